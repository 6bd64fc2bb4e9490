/*
 * Builds the destinations panel: a primary and a backup DestinationSlot, plus a list of mounted
 * external drives whose buttons can fill either slot. Each slot reports to the model through its
 * pick and clear callbacks. It shows the chosen folder with a check mark or a warning, taken from
 * the model's destination problem and judged state. refresh only repaints the slots, while
 * refreshVolumes first asks the model to judge the destinations again, repaints, and then rebuilds
 * the drive rows when the monitor's list has changed.
 */
#include "ui/workspaces/DestinationsPanel.h"

#include "offload/VolumeMonitor.h"
#include "ui/Controls.h"
#include "ui/ElidedLabel.h"
#include "ui/Labels.h"
#include "ui/QtTheme.h"
#include "ui/workspaces/OffloadContent.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cctype>
#include <filesystem>

namespace orvane::ui {
namespace Theme = app::OrvaneTheme;

DestinationSlot::DestinationSlot(Look look, std::function<void()> pick, std::function<void()> clear, QWidget* parent)
    : PanelFrame({qColor(Theme::elevatedBg), std::nullopt, 9, 11}, parent) {
    auto* column = this->column(6);
    auto* header = new QHBoxLayout;
    header->addWidget(plainLabel(look.title, systemFont(12, QFont::DemiBold), Qt::white, this));
    header->addStretch(1);
    clear_ = plainButton(this);
    clear_->setObjectName("clearButton");
    clear_->setText(QStringLiteral("Clear"));
    clear_->setFont(systemFont(11));
    // The appended rule colours the text with the secondary colour and keeps whatever style
    // plainButton already set.
    clear_->setStyleSheet(clear_->styleSheet() + QStringLiteral("QPushButton { color: %1; padding: 0 4px; }").arg(secondaryColour().name(QColor::HexArgb)));
    // Each callback is moved into its lambda, which then owns it for as long as the connection
    // lasts.
    connect(clear_, &QPushButton::clicked, this, [clear = std::move(clear)] { clear(); });
    header->addWidget(clear_);
    // The button's text is set in show(), to "Choose…" or "Change".
    choose_ = borderedButton({}, ControlSize::small, this);
    choose_->setObjectName("chooseButton");
    connect(choose_, &QPushButton::clicked, this, [pick = std::move(pick)] { pick(); });
    header->addWidget(choose_);
    column->addLayout(header);

    subtitle_ = plainLabel(look.subtitle, systemFont(11), qColor(Theme::subtleText), this);
    subtitle_->setObjectName("slotSubtitle");
    column->addWidget(subtitle_);
    chosen_ = new QWidget(this);
    auto* line = new QHBoxLayout(chosen_);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    // The check and the warning share this line, and show() makes at most one of them visible.
    check_ = symbolLabel("checkmark.circle.fill", look.accent, 13, chosen_);
    check_->setObjectName("slotCheck");
    line->addWidget(check_);
    missing_ = symbolLabel("exclamationmark.triangle.fill", systemOrange(), 13, chosen_);
    missing_->setObjectName("slotMissing");
    missing_->setToolTip(QStringLiteral("Not connected"));
    line->addWidget(missing_);
    // One line: a long path gives way in its middle, so that its drive and its last folder show.
    auto* path = new ElidedLabel({}, monospacedFont(10), Qt::white, chosen_);
    path->setElideMode(Qt::ElideMiddle);
    path_ = path;
    path_->setObjectName("slotPath");
    line->addWidget(path_, 1);
    column->addWidget(chosen_);
}

void DestinationSlot::show(const std::optional<std::filesystem::path>& folder, const std::optional<std::string>& problem,
                           bool judged) {
    // With no folder, only the subtitle and the "Choose…" button show; the clear button and the
    // path line are hidden.
    clear_->setVisible(folder.has_value());
    choose_->setText(folder ? QStringLiteral("Change") : QString::fromUtf8("Choose…"));
    subtitle_->setVisible(!folder);
    chosen_->setVisible(folder.has_value());
    // The path and the marks keep their last values while hidden.
    if (!folder) return;
    const QString path = qText(offload::pathText(*folder));
    path_->setText(path);
    path_->setToolTip(path);
    // The check mark is kept for a folder that is ready now: there, writable, and the very drive it
    // names; one still being judged shows neither mark.
    check_->setVisible(judged && !problem);
    missing_->setVisible(problem.has_value());
    std::string why = problem.value_or("");
    // Only the first byte is raised, so "not writable" reads "Not writable"; the unsigned char
    // cast keeps toupper defined for bytes above 127. An absent problem leaves an empty tooltip.
    if (!why.empty()) why[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(why[0])));
    missing_->setToolTip(qText(why));
}

DestinationsPanel::DestinationsPanel(app::OrvaneViewModel& model, VolumeMonitor& volumes, QWidget* parent)
    : PanelFrame(PanelFrame::panel(), parent), model_(model), volumes_(volumes) {
    setObjectName("destinationsPanel");
    auto* column = this->column(12);
    column->addWidget(titledSymbol("externaldrive.fill.badge.checkmark", QStringLiteral("3. Dual SSD Destinations"),
                                   systemFont(13, QFont::Bold), qColor(Theme::accentEmerald), this));
    primary_ = new DestinationSlot(
        {QStringLiteral("Primary Editing SSD (NVMe)"), QStringLiteral("Working drive + NLE media link target"),
         qColor(Theme::accentEmerald)},
        [this] { model_.chooseDestinationPanel(false); }, [this] { model_.setPrimaryDestinationURL(std::nullopt); },
        this);
    primary_->setObjectName("primarySlot");
    backup_ = new DestinationSlot(
        {QStringLiteral("Backup Mirror SSD (RAID / Shuttle)"), QStringLiteral("Required for green Safe-to-Format proof"),
         qColor(Theme::accentCyan)},
        [this] { model_.chooseDestinationPanel(true); }, [this] { model_.setBackupDestinationURL(std::nullopt); }, this);
    backup_->setObjectName("backupSlot");
    column->addWidget(primary_);
    column->addWidget(backup_);

    const RowsSection drives = rowsSection(QStringLiteral("MOUNTED EXTERNAL SSDS"), "drivesHeading", this);
    drives_ = drives.widget;
    driveRows_ = drives.rows;
    column->addWidget(drives_);
    column->addStretch(1);
    refresh();
    refreshVolumes();
}

void DestinationsPanel::refresh() {
    const auto show = [this](DestinationSlot* slot, const std::optional<std::filesystem::path>& folder) {
        // The problem and the judged state are looked up only for a chosen folder; an empty slot
        // gets no problem and false.
        slot->show(folder, folder ? model_.destinationProblem(*folder) : std::nullopt,
                   folder && model_.destinationJudged(*folder));
    };
    show(primary_, model_.primaryDestinationURL());
    show(backup_, model_.backupDestinationURL());
}

void DestinationsPanel::refreshVolumes() {
    // A drive mounted or unmounted changes what the slots say: judged again, off this thread.
    model_.judgeDestinations();
    refresh();
    const auto list = volumes_.externalDrives();
    // The drives section is shown only when at least one drive is mounted.
    drives_->setVisible(!list.empty());
    // Rows are rebuilt only when the drive list differs from the one last shown, while the slots
    // above are refreshed either way.
    if (!shownDrives_.changed(list)) return;
    clearRows(driveRows_);
    for (const MountedVolume& drive : list) {
        auto* rowWidget = new QWidget(drives_);
        rowWidget->setObjectName("driveRow");
        auto* row = new QHBoxLayout(rowWidget);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(symbolLabel("externaldrive.fill", qColor(Theme::accentCyan), 14, rowWidget));
        auto* name = new ElidedLabel(qText(drive.name), systemFont(12, QFont::Medium), Qt::white, rowWidget);
        name->setObjectName("driveName");
        name->setElideMode(Qt::ElideMiddle);
        row->addWidget(name, 1);
        // Each drive's root is copied into its buttons' lambdas, so the buttons do not refer back
        // to the list.
        const std::filesystem::path root = drive.url;
        auto* first = borderedButton(QStringLiteral("SSD 1"), ControlSize::mini, rowWidget);
        first->setObjectName("ssd1Button");
        // SSD 1 fills the primary slot and SSD 2 fills the backup slot.
        connect(first, &QPushButton::clicked, this, [this, root] { model_.setPrimaryDestinationURL(root); });
        auto* second = borderedButton(QStringLiteral("SSD 2"), ControlSize::mini, rowWidget);
        second->setObjectName("ssd2Button");
        connect(second, &QPushButton::clicked, this, [this, root] { model_.setBackupDestinationURL(root); });
        row->addWidget(first);
        row->addWidget(second);
        driveRows_->addWidget(rowWidget);
    }
}

}  // namespace orvane::ui
