/*
 * Builds the dailies desk page and the helpers it relies on. The view stores only the selected
 * clip id; clip() resolves that id against the open shoot on every call, and refresh pushes the
 * resolved clip into each control and into both hosted panels. Edits build a changed copy of the
 * clip and pass it to change, which writes it into a copy of the session through writeBack and
 * saveProduction; a failed save triggers a refresh so the controls show what is stored. The
 * constructor registers a model observer and the destructor removes it. File choice goes through a
 * replaceable chooser that defaults to chooseFile.
 */
#include "ui/desk/DailiesPage.h"

#include "dailies/ViewingLook.h"
#include "ingest/IngestPipeline.h"
#include "platform/fs/FileContents.h"
#include "ui/Controls.h"
#include "ui/Labels.h"
#include "ui/QtTheme.h"
#include "ui/desk/DailiesPanels.h"
#include "ui/desk/DeskState.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <memory>

namespace orvane::ui {
namespace fs = std::filesystem;

namespace dailies {

const std::vector<std::string>& formats() {
    // Built once. A combo index equals an index into this list, which both the activated handler
    // and refresh's codec mapping depend on.
    static const std::vector<std::string> list{"Off", "1080p HEVC", "ProRes Proxy"};
    return list;
}

std::string lookLabel(const VideoClip& clip) {
    // The off flag is checked first, so a clip switched off with its cube still kept reads "Off".
    if (clip.lookDisabled == true) return "Off";
    if (clip.customLook) return "Custom cube";
    if (clip.colorProfile) return *clip.colorProfile;
    return "No profile identified";
}

bool takesCompanion(const VideoClip& clip) {
    const auto path = clip.sourceURL.path();
    // Uses the URL's path when it has one, else its raw text. "A001.BRAW" yields "braw", which
    // counts as RAW.
    std::string extension = fs::path(path.value_or(clip.sourceURL.text)).extension().string();
    if (extension.empty()) return false;
    extension.erase(0, 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == "braw" || extension == "r3d" || extension == "crm" || extension == "ari";
}

VideoClip withLook(VideoClip clip, const std::optional<std::string>& name, const std::optional<Bytes>& custom) {
    if (name == "Off") {
        // The imported cube may exist nowhere else: switching off keeps it.
        clip.lookDisabled = true;
    } else {
        // custom is empty for a built-in name, so a built-in clears the cube. An unknown name
        // leaves the profile unchanged.
        clip.customLook = custom;
        clip.lookDisabled = false;
        const auto& profiles = ViewingLook::profiles();
        if (name && std::find(profiles.begin(), profiles.end(), *name) != profiles.end()) clip.colorProfile = *name;
    }
    // The daily is forgotten on both branches, "Off" included.
    clip.dailyURL.reset();
    return clip;
}

}  // namespace dailies


namespace {

// False when the save failed: the controller has said why, and the open shoot is as it was.
bool writeBack(app::OrvaneViewModel& model, const VideoClip& clip) {
    // Works on a copy, so the model's session is untouched until the save succeeds.
    ShootSession copy = model.session();
    const auto found =
        std::find_if(copy.clips.begin(), copy.clips.end(), [&](const VideoClip& c) { return c.id == clip.id; });
    // A missing clip counts as success, so change does not refresh.
    if (found == copy.clips.end()) return true;
    *found = clip;
    return model.saveProduction(copy);
}

}  // namespace

DailiesView::DailiesView(app::OrvaneViewModel& model, DailiesPreview play, QWidget* parent)
    : QWidget(parent), model_(model), choose_(&DailiesView::chooseFile) {
    setObjectName("dailiesPage");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    stack_ = new QWidget(this);
    stack_->setObjectName("dailiesStack");
    outer->addWidget(stack_);
    auto* column = new QVBoxLayout(stack_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(desk::title(QStringLiteral("Dailies and slate"), stack_));

    auto* formatRow = new QHBoxLayout;
    formatRow->addWidget(plainLabel(QStringLiteral("During analyzed offload"), systemFont(13), Qt::white, stack_));
    format_ = new QComboBox(stack_);
    format_->setObjectName("dailyFormat");
    for (const std::string& name : dailies::formats()) format_->addItem(qText(name));
    // activated fires only on a user choice, so setCurrentIndex in refresh never re-enters this
    // handler. The bounds check rejects -1 and any index past the list.
    connect(format_, &QComboBox::activated, this, [this](int index) {
        if (index < 0 || index >= static_cast<int>(dailies::formats().size())) return;
        model_.setDailyFormat(dailies::formats()[static_cast<std::size_t>(index)]);
        refresh();
    });
    formatRow->addWidget(format_);
    formatRow->addStretch(1);
    column->addLayout(formatRow);

    burn_ = new QCheckBox(QStringLiteral("Burn source timecode into dailies"), stack_);
    burn_->setObjectName("burnTimecode");
    // clicked rather than toggled: the setChecked call in refresh does not call back into the
    // model.
    connect(burn_, &QCheckBox::clicked, this, [this](bool on) {
        model_.setBurnTimecode(on);
        refresh();
    });
    column->addWidget(burn_);

    auto* reviewRow = new QHBoxLayout;
    exportReview_ = desk::button("Export offline review…", stack_, "exportOfflineReview");
    connect(exportReview_, &QPushButton::clicked, this, [this] { model_.exportOfflineDailies(); });
    reviewRow->addWidget(exportReview_);
    auto* importSelects = desk::button("Import selects…", stack_, "importSelects");
    connect(importSelects, &QPushButton::clicked, this, [this] { model_.importOfflineSelects(); });
    reviewRow->addWidget(importSelects);
    reviewRow->addStretch(1);
    column->addLayout(reviewRow);

    clipSection_ = new QWidget(stack_);
    clipSection_->setObjectName("dailiesClip");
    auto* clipColumn = new QVBoxLayout(clipSection_);
    clipColumn->setContentsMargins(0, 0, 0, 0);
    clipColumn->setSpacing(10);

    auto* pickerRow = new QHBoxLayout;
    pickerRow->addWidget(plainLabel(QStringLiteral("Clip"), systemFont(13), Qt::white, clipSection_));
    clipPicker_ = new QComboBox(clipSection_);
    clipPicker_->setObjectName("clipPicker");
    clipPicker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    connect(clipPicker_, &QComboBox::activated, this, [this](int index) {
        if (index < 0) return;
        // The item data holds the id text. If that id later leaves the shoot, clip() falls back to
        // the first clip.
        selected_ = Uuid::parse(clipPicker_->itemData(index).toString().toStdString());
        refresh();
    });
    pickerRow->addWidget(clipPicker_);
    pickerRow->addStretch(1);
    clipColumn->addLayout(pickerRow);

    auto* dailyRow = new QHBoxLayout;
    showDaily_ = desk::button("Show daily in File Manager", clipSection_, "showDaily");
    connect(showDaily_, &QPushButton::clicked, this, [this] {
        const auto current = clip();
        // Does nothing without a daily, or when the daily URL has no path.
        if (!current || !current->dailyURL) return;
        if (const auto path = current->dailyURL->path()) model_.revealInFileManager(*path);
    });
    dailyRow->addWidget(showDaily_);
    dailyRow->addStretch(1);
    clipColumn->addLayout(dailyRow);

    lookLine_ = plainLabel({}, systemFont(13), Qt::white, clipSection_);
    lookLine_->setObjectName("lookLine");
    clipColumn->addWidget(lookLine_);

    auto* lookRow = new QHBoxLayout;
    lookButton_ = desk::button("Set viewing LUT", clipSection_, "setViewingLUT");
    lookMenu_ = new QMenu(lookButton_);
    lookMenu_->setObjectName("lookMenu");
    connect(lookMenu_->addAction(QStringLiteral("Detect from metadata")), &QAction::triggered, this,
            [this] { detectLook(); });
    connect(lookMenu_->addAction(QStringLiteral("Off")), &QAction::triggered, this,
            [this] { look(std::string("Off"), std::nullopt); });
    // Kept as a member so refresh can hide it for clips without a stored cube.
    customCube_ = lookMenu_->addAction(QStringLiteral("Custom cube"));
    connect(customCube_, &QAction::triggered, this, [this] {
        const auto current = clip();
        // Re-applies the clip's own cube with no name, which withLook treats as switching the look
        // back on.
        if (current && current->customLook) look(std::nullopt, current->customLook);
    });
    for (const std::string& name : ViewingLook::profiles())
        connect(lookMenu_->addAction(qText(name)), &QAction::triggered, this, [this, name] { look(name, std::nullopt); });
    connect(lookMenu_->addAction(QStringLiteral("Import .cube…")), &QAction::triggered, this, [this] { importCube(); });
    lookButton_->setMenu(lookMenu_);
    lookRow->addWidget(lookButton_);
    lookRow->addStretch(1);
    clipColumn->addLayout(lookRow);

    auto* companionRow = new QHBoxLayout;
    companion_ = desk::button("Choose decoded RAW companion…", clipSection_, "companion");
    connect(companion_, &QPushButton::clicked, this, [this] { chooseCompanion(); });
    companionRow->addWidget(companion_);
    companionRow->addStretch(1);
    clipColumn->addLayout(companionRow);

    // play is moved into the slate editor; the view keeps no copy.
    slate_ = makeSlateEditor(model_, std::move(play), clipSection_);
    clipColumn->addWidget(slate_);
    upload_ = makeFrameIoPanel(model_, clipSection_);
    clipColumn->addWidget(upload_);
    column->addWidget(clipSection_);
    column->addStretch(1);

    // The id is kept for unobserve. Changes to fields not listed here do not refresh the page.
    observer_ = model_.observe([this](app::Field field) {
        switch (field) {
            case app::Field::session:
            case app::Field::dailyFormat:
            case app::Field::burnTimecode:
            case app::Field::backgroundOperation:
            case app::Field::isRunningPipeline:
                refresh();
                break;
            default:
                break;
        }
    });
    refresh();
}

// Unregisters so the model never calls into a destroyed view.
DailiesView::~DailiesView() { model_.unobserve(observer_); }

std::optional<VideoClip> DailiesView::clip() const {
    const auto& clips = model_.session().clips;
    if (clips.empty()) return std::nullopt;
    if (selected_)
        for (const VideoClip& c : clips)
            if (c.id == *selected_) return c;
    // Returns a copy, re-resolved on every call, so it never points into the session.
    return clips.front();
}

void DailiesView::refresh() {
    // Disabling the stack also disables the hosted panels while the desk is busy.
    stack_->setEnabled(!model_.deskBusy());
    const auto codec = IngestPipeline::dailyCodec(model_.dailyFormat());
    // Maps back to combo indices: no codec gives 0 ("Off"), ProRes proxy gives 2, and any other
    // codec gives 1. These must match the order in formats().
    format_->setCurrentIndex(!codec ? 0 : *codec == IngestPipeline::DailyCodec::proResProxy ? 2 : 1);
    burn_->setChecked(model_.burnTimecode());
    const auto& clips = model_.session().clips;
    exportReview_->setEnabled(!clips.empty());

    const auto current = clip();
    clipSection_->setVisible(current.has_value());
    // The pointer is valid only for this call, since current is a local copy; the panels keep just
    // the id.
    slate_->showClip(current ? &*current : nullptr);
    upload_->showClip(current ? &*current : nullptr);
    if (!current) return;

    // The list is filled again only when the clips changed, so an open list is left alone.
    bool same = clipPicker_->count() == static_cast<int>(clips.size());
    for (int i = 0; same && i < clipPicker_->count(); ++i) {
        const VideoClip& c = clips[static_cast<std::size_t>(i)];
        // Both the id and the file name must match at each index, so a renamed clip also refills
        // the list.
        same = clipPicker_->itemData(i).toString() == qText(c.id.text()) && clipPicker_->itemText(i) == qText(c.fileName);
    }
    if (!same) {
        clipPicker_->clear();
        for (const VideoClip& c : clips) clipPicker_->addItem(qText(c.fileName), qText(c.id.text()));
    }
    clipPicker_->setCurrentIndex(clipPicker_->findData(qText(current->id.text())));

    showDaily_->setVisible(current->dailyURL.has_value());
    lookLine_->setText(QStringLiteral("Viewing LUT \u00B7 ") + qText(dailies::lookLabel(*current)));
    customCube_->setVisible(current->customLook.has_value());
    companion_->setVisible(dailies::takesCompanion(*current));
    // Shows the attached companion's file name, else the default prompt.
    companion_->setText(current->decodedCompanion ? actionText(desk::lastComponent(*current->decodedCompanion))
                                                  : QStringLiteral("Choose decoded RAW companion…"));
}

void DailiesView::change(const VideoClip& clip) {
    // A failed save leaves the shoot as it was, and the page shows the clip as stored.
    if (!writeBack(model_, clip)) refresh();
}

void DailiesView::look(const std::optional<std::string>& name, const std::optional<Bytes>& custom) {
    const auto current = clip();
    if (!current) return;
    VideoClip changed = dailies::withLook(*current, name, custom);
    // Thumbnails are regenerated on the changed copy before saving, so the saved clip carries
    // them.
    ViewingLook::refreshThumbnails(changed);
    change(changed);
}

void DailiesView::detectLook() {
    if (const auto current = clip()) model_.detectLook(current->id);
}

void DailiesView::importCube() {
    if (!choose_) return;
    const auto file = choose_(this, FileKind::cube);
    if (!file) return;
    Bytes bytes;
    // Reading and parsing share one try block. The parsed cube is thrown away and is used only to
    // reject an invalid file before the clip is touched.
    try {
        const std::string contents = FileSystem::readContents(*file);
        bytes.assign(contents.begin(), contents.end());
        (void)ViewingLook::cube(bytes);
    } catch (const std::exception& error) {
        model_.setErrorMessage(std::string(error.what()));
        return;
    }
    // Resolved again after the dialog, because the shoot may have changed while it was open.
    auto current = clip();
    if (!current) return;
    // Switches the imported cube on and forgets the daily, as withLook does with no name; the
    // profile is left unchanged.
    current->customLook = std::move(bytes);
    current->lookDisabled = false;
    current->dailyURL.reset();
    ViewingLook::refreshThumbnails(*current);
    change(*current);
}

void DailiesView::chooseCompanion() {
    const auto current = clip();
    if (!current || !choose_) return;
    const auto file = choose_(this, FileKind::movie);
    if (!file) return;
    // Only the id is passed, so the model works on its own current version of the clip.
    model_.attachCompanion(current->id, *file);
}

std::optional<fs::path> DailiesView::chooseFile(QWidget* parent, FileKind kind) {
    const bool cube = kind == FileKind::cube;
    QFileDialog dialog(parent, cube ? QStringLiteral("Import .cube") : QStringLiteral("Choose decoded RAW companion"));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({cube ? QStringLiteral("3D LUT (*.cube *.CUBE)")
                                : QStringLiteral("Movies (*.mov *.MOV *.mp4 *.MP4 *.m4v *.mxf *.MXF *.mkv)"),
                           QStringLiteral("All files (*)")});
    // Returns nothing on cancel or an empty selection; otherwise only the first selected file is
    // used.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return fs::path(dialog.selectedFiles().front().toStdString());
}

QWidget* makeDailiesPage(app::OrvaneViewModel& model, DailiesPreview play, QWidget* parent) {
    // The parent takes ownership, and callers see only a QWidget.
    return new DailiesView(model, std::move(play), parent);
}

}  // namespace orvane::ui
