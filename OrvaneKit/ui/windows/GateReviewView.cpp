/*
 * Builds the "Check the Gate" panel: a scrolling list of status lines and finding links for each
 * clip, beside an inspection player kept at 16:9. The constructor lays out the widgets once and
 * subscribes to the view model. Each change to the session, the NLE options, the background work
 * or the pipeline state rebuilds the list through refresh. Clicking a finding looks up its clip
 * again by id and calls inspect, which reloads the player at the finding's time and stores the
 * caption. Hiding or destroying the panel pauses and unloads the player.
 */
#include "ui/windows/GateReviewView.h"

#include "analysis/ShootWarnings.h"
#include "platform/player/Player.h"
#include "ui/Controls.h"
#include "ui/Labels.h"
#include "ui/QtTheme.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QScreen>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>

namespace orvane::ui {
using app::Field;

namespace gate {

// A missing measured rate is passed to ShootWarnings::rate as 0. "Channel checks pending" appears
// only when there is no roll audio issue. "No anomalies detected" needs both alert lists to be set
// and empty and no rate line. Example: video alerts unset, audio alerts empty, no issue and no
// rate line gives only "Picture checks pending".
std::vector<std::string> statusLines(const VideoClip& clip, double projectRate) {
    std::vector<std::string> lines;
    const auto rateLine = ShootWarnings::rate(clip.measuredFPS.value_or(0), projectRate);
    if (rateLine) lines.push_back(*rateLine);
    if (clip.rollAudioIssue) lines.push_back(*clip.rollAudioIssue);
    if (!clip.videoGateAlerts) lines.emplace_back("Picture checks pending");
    if (!clip.rollAudioIssue && !clip.audioGateAlerts) lines.emplace_back("Channel checks pending");
    if (clip.videoGateAlerts && clip.audioGateAlerts && clip.videoGateAlerts->empty() && clip.audioGateAlerts->empty() && !rateLine)
        lines.emplace_back("No anomalies detected");
    return lines;
}

std::vector<GateAlert> findings(const VideoClip& clip) {
    // An unset list counts as empty, so a clip with neither list gives no findings.
    std::vector<GateAlert> all = clip.videoGateAlerts.value_or(std::vector<GateAlert>{});
    const auto sound = clip.audioGateAlerts.value_or(std::vector<GateAlert>{});
    all.insert(all.end(), sound.begin(), sound.end());
    return all;
}

}  // namespace gate

namespace {

// Used when no real player exists: a black widget on which every call does nothing.
class BlackInspectionPlayer : public InspectionPlayer {
public:
    explicit BlackInspectionPlayer(QWidget* parent) : view_(new QWidget(parent)) {
        view_->setObjectName("inspectionPicture");
        view_->setStyleSheet(QStringLiteral("background: black;"));
    }
    void pause() override {}
    void load(const VideoClip&, const Url&, double) override {}
    void seekExactly(double) override {}
    void unload() override {}
    QWidget* view() override { return view_; }

private:
    QWidget* view_;
};

// Keeps its one child at 16:9, as large as fits.
class AspectBox : public QWidget {
public:
    AspectBox(QWidget* child, QWidget* parent) : QWidget(parent), child_(child) {
        if (child_) child_->setParent(this);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

protected:
    // Example: an 800×600 box gives w=800 and h=450, which fits. An 800×300 box gives h=450 > 300,
    // so h=300 and w=533, placed at x=133 and aligned to the top. Integer division truncates.
    void resizeEvent(QResizeEvent*) override {
        if (!child_) return;
        int w = width(), h = w * 9 / 16;
        if (h > height()) {
            h = height();
            w = h * 16 / 9;
        }
        child_->setGeometry((width() - w) / 2, 0, w, h);
    }

private:
    QWidget* child_;
};

// The object name marks the kind of line, such as camera, status or recorder, so each can be told
// apart.
QLabel* line(const std::string& text, const QColor& colour, QWidget* parent, const char* name = "statusLine") {
    auto* label = plainLabel(qText(text), systemFont(12), colour, parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    return label;
}

}  // namespace

GateReviewView::GateReviewView(app::OrvaneViewModel& model, std::function<void()> done, InspectionPlayerFactory player,
                               QWidget* parent)
    : QWidget(parent), model_(model) {
    setObjectName("gateReviewView");
    setMinimumSize(720, 430);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    const SheetHeader header = addSheetHeader(this, column, QStringLiteral("Check the Gate"),
                                              QStringLiteral("Recheck source media"), QStringLiteral("recheckButton"),
                                              std::move(done));
    recheck_ = header.action;
    connect(recheck_, &QPushButton::clicked, this, [this] { model_.recheckGate(); });
    busy_ = header.busy;

    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setChildrenCollapsible(false);
    auto* scroll = new QScrollArea(split);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setMinimumWidth(330);
    auto* list = new QWidget;
    auto* listColumn = new QVBoxLayout(list);
    listColumn->setContentsMargins(6, 6, 6, 6);
    auto* linesHolder = new QWidget(list);
    lines_ = new QVBoxLayout(linesHolder);
    lines_->setContentsMargins(0, 0, 0, 0);
    lines_->setSpacing(10);
    listColumn->addWidget(linesHolder);
    listColumn->addStretch(1);
    scroll->setWidget(list);
    split->addWidget(scroll);
    auto* pane = new QWidget(split);
    pane->setMinimumWidth(300);
    auto* paneColumn = new QVBoxLayout(pane);
    paneColumn->setContentsMargins(0, 0, 0, 0);
    // A null factory falls back to silentPlayer. If the factory returns null, the AspectBox stays
    // empty and inspect returns at once. Otherwise the AspectBox reparents the player's view.
    player_ = (player ? player : silentPlayer())(pane);
    paneColumn->addWidget(new AspectBox(player_ ? player_->view() : nullptr, pane), 1);
    caption_ = plainLabel({}, systemFont(11), secondaryColour(), pane);
    caption_->setObjectName("inspectionCaption");
    caption_->setWordWrap(true);
    paneColumn->addWidget(caption_);
    split->addWidget(pane);
    // Both sides grow with the panel, the lines a little more, so that a larger panel shows
    // longer lines whole rather than only a larger picture.
    split->setStretchFactor(0, 11);
    split->setStretchFactor(1, 9);
    split->setSizes({550, 450});
    column->addWidget(split, 1);

    // The returned id is kept so the destructor can unobserve it.
    observer_ = model_.observe([this](Field field) {
        if (field == Field::session || field == Field::nleOptions || field == Field::backgroundOperation ||
            field == Field::isRunningPipeline)
            refresh();
    });
    refresh();
}

GateReviewView::~GateReviewView() {
    model_.unobserve(observer_);
    // Playback stops and the item is released before the player is destroyed with the panel.
    if (player_) {
        player_->pause();
        player_->unload();
    }
}

QSize GateReviewView::sizeHint() const {
    QSize size(1040, 660);
    // Never larger than the screen it opens on.
    if (const QScreen* screen = this->screen()) size = size.boundedTo(screen->availableSize() * 0.92);
    return size.expandedTo(minimumSize());
}

SheetFactory GateReviewView::sheet(InspectionPlayerFactory player) {
    // The factory is captured by value, so every sheet made from it builds its own player.
    return [player](app::OrvaneViewModel& model, std::function<void()> done, QWidget* parent) -> QWidget* {
        auto* view = new GateReviewView(model, std::move(done), player, parent);
        // Sized before it shows: left to itself the sheet would open at a fraction of the screen.
        if (parent && parent->isWindow()) parent->resize(view->sizeHint());
        return view;
    };
}

InspectionPlayerFactory GateReviewView::silentPlayer() {
    return [](QWidget* parent) -> std::unique_ptr<InspectionPlayer> { return std::make_unique<BlackInspectionPlayer>(parent); };
}

QString GateReviewView::caption() const { return caption_->text(); }

void GateReviewView::inspect(const VideoClip& clip, const GateAlert& alert) {
    if (!player_) return;
    player_->pause();
    // An alert with no time opens at 0.
    const double at = player::atTimescale(alert.second.value_or(0), 60000);
    // A new item on every click, also for the clip already loaded. It opens at the finding, so that
    // its frame is the first one drawn, even where a picture comes up after the seek was made.
    player_->load(clip, clip.playbackURL(), at);
    player_->seekExactly(at);
    // The caption is kept in inspecting_ so that refresh can restore it after rebuilding the list.
    inspecting_ = clip.fileName + " \u00B7 " + alert.label();
    caption_->setText(qText(inspecting_));
}

void GateReviewView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // No sound goes on after the sheet closes.
    if (player_ && !event->spontaneous()) {
        player_->pause();
        player_->unload();
    }
}

void GateReviewView::refresh() {
    const ShootSession& shoot = model_.session();
    // Recheck is disabled while the desk is busy or while any clip is still waiting for analysis.
    const bool pending = std::any_of(shoot.clips.begin(), shoot.clips.end(),
                                     [](const VideoClip& c) { return c.analysisPending.value_or(false); });
    recheck_->setEnabled(!model_.deskBusy() && !pending);
    busy_->setVisible(model_.backgroundOperation().has_value());
    busy_->setText(qText(model_.backgroundOperation().value_or("")));
    // A changed shoot leaves the player and its caption as they are.
    caption_->setText(inspecting_.empty() ? QStringLiteral("Select a clip alert to inspect its frame or listen.") : qText(inspecting_));

    // The list is rebuilt from scratch in this order: camera-format lines, then one block and
    // divider for each clip, then recorder warnings last.
    clearRows(lines_);
    QWidget* holder = lines_->parentWidget();
    for (const std::string& text : ShootWarnings::cameraFormats(shoot.clips)) lines_->addWidget(line(text, Qt::white, holder, "cameraLine"));
    const double project = model_.nleOptions().sequenceFPS;
    for (const VideoClip& clip : shoot.clips) {
        auto* block = new QWidget(holder);
        block->setObjectName("clipBlock");
        block->setProperty("clip", qText(clip.id.text()));
        auto* rows = new QVBoxLayout(block);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(3);
        auto* name = plainLabel(qText(clip.fileName), systemFont(13, QFont::Bold), Qt::white, block);
        name->setObjectName("clipName");
        rows->addWidget(name);
        for (const std::string& text : gate::statusLines(clip, project)) {
            // Dimming depends on the exact texts that gate::statusLines produces, so changing a
            // text there means changing it here too.
            const bool dim = text == "Picture checks pending" || text == "Channel checks pending" || text == "No anomalies detected";
            rows->addWidget(line(text, dim ? secondaryColour() : QColor(Qt::white), block));
        }
        for (const GateAlert& alert : gate::findings(clip)) {
            auto* link = plainButton(block);
            link->setObjectName("findingLink");
            // A flat link; the label is data, so "&" stays itself.
            link->setText(actionText(alert.label()));
            link->setCursor(Qt::PointingHandCursor);
            link->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: %1; text-align: left; padding: 0; }")
                                    .arg(qColor(app::OrvaneTheme::accentCyan).name()));
            // Only the id is captured. A click finds the clip in the session as it is at that
            // moment, and does nothing if the clip is gone.
            const Uuid id = clip.id;
            connect(link, &QPushButton::clicked, this, [this, id, alert] {
                for (const VideoClip& c : model_.session().clips)
                    if (c.id == id) return inspect(c, alert);
            });
            rows->addWidget(link, 0, Qt::AlignLeft);
        }
        lines_->addWidget(block);
        lines_->addWidget(divider(holder));
    }
    for (const std::string& text : shoot.recorderWarnings.value_or(std::vector<std::string>{}))
        lines_->addWidget(line(text, Qt::white, holder, "recorderLine"));
}

}  // namespace orvane::ui
