/*
 * Builds the clean-trim panel and the bar strip it draws, and turns slider drags and button clicks
 * into calls on the view model. show() stores a copy of the clip. It then fills the readout, the
 * strip, the slider ranges and the button tints, with the sliders' signals blocked, so only the
 * user's moves reach sliderMoved. sliderMoved sends the new In or Out point in seconds and keeps
 * the other point as it was. A drag opens with trimEditingChanged(true) when a knob is pressed and
 * closes with trimEditingChanged(false) in endDrag. endDrag is reached from a knob release, from
 * hiding, from showing another clip and from destruction. The action row places its children by
 * hand, so the bin menu can drop to a second line.
 */
#include "ui/workspaces/TrimPanel.h"

#include "ui/ElidedLabel.h"
#include "ui/QtTheme.h"
#include "ui/SymbolIcons.h"
#include "ui/workspaces/CullRules.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>
#include <cmath>

namespace orvane::ui {

using namespace app::OrvaneTheme;

namespace {

// Turns seconds into whole slider milliseconds. NaN and the infinities become 0, and the clamp to
// ±2,000,000 s keeps the product (at most 2e9) inside int range. For example, 14.5 gives 14500 and
// 1e9 gives 2000000000.
int milliseconds(double seconds) {
    if (!std::isfinite(seconds)) return 0;
    return static_cast<int>(std::lround(std::clamp(seconds, -2.0e6, 2.0e6) * 1000));
}

// Buttons from the left and one part at the right, 8 px apart; the right part goes down to a line of
// its own when the row is too narrow for both.
class WrappingRow : public QWidget {
public:
    // Reparents every part to this row, which positions them itself in place() without a layout.
    // Marking the policy height-for-width makes the enclosing layout ask heightForWidth.
    WrappingRow(std::vector<QWidget*> left, QWidget* right, QWidget* parent) : QWidget(parent), left_(std::move(left)), right_(right) {
        for (QWidget* part : left_) part->setParent(this);
        right_->setParent(this);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    // Everything fits on one line, or the row takes two lines with spacing between them. For
    // example, left parts 100 and 120 wide give 228, and with a 145-wide right part the row needs
    // 228+8+145=381, so at width 380 the height is 2*line+8.
    int heightForWidth(int width) const override {
        return oneLine(width) ? lineHeight() : 2 * lineHeight() + spacing;
    }
    QSize sizeHint() const override { return {leftWidth() + spacing + rightWidth(), lineHeight()}; }
    // The narrowest width worth having is the wider of the two groups, paired with the height
    // heightForWidth gives at that width.
    QSize minimumSizeHint() const override {
        const int width = std::max(leftWidth(), rightWidth());
        return {width, heightForWidth(width)};
    }

protected:
    // A LayoutRequest arrives when a child's size hint changes, such as a button taking new text.
    // updateGeometry makes the parent layout ask again, and place() moves the children at once.
    bool event(QEvent* event) override {
        // A part's new text changes what the row needs.
        if (event->type() == QEvent::LayoutRequest) {
            updateGeometry();
            place();
        }
        return QWidget::event(event);
    }
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        place();
    }

private:
    static constexpr int spacing = 8;
    int leftWidth() const {
        int width = 0;
        for (const QWidget* part : left_) width += part->sizeHint().width();
        return width + spacing * std::max(static_cast<int>(left_.size()) - 1, 0);
    }
    // The right part never gets narrower than its minimum width, so a fixed-width part such as the
    // 145-px bin button keeps its full size even if its hint is smaller.
    int rightWidth() const { return std::max(right_->sizeHint().width(), right_->minimumWidth()); }
    int lineHeight() const {
        int height = right_->sizeHint().height();
        for (const QWidget* part : left_) height = std::max(height, part->sizeHint().height());
        return height;
    }
    bool oneLine(int width) const { return leftWidth() + spacing + rightWidth() <= width; }
    // Left parts go from x = 0 in order, each centred vertically on the line. The right part is
    // aligned to the right edge, either on the first line or moved down by line + spacing onto the
    // second.
    void place() {
        const int line = lineHeight();
        int x = 0;
        for (QWidget* part : left_) {
            const QSize size = part->sizeHint();
            part->setGeometry(x, (line - size.height()) / 2, size.width(), size.height());
            x += size.width() + spacing;
        }
        const int top = oneLine(width()) ? 0 : line + spacing;
        const QSize size(rightWidth(), right_->sizeHint().height());
        right_->setGeometry(width() - size.width(), top + (line - size.height()) / 2, size.width(), size.height());
    }

    std::vector<QWidget*> left_;
    QWidget* right_;
};

}  // namespace

// The fixed 36-px height matches paintEvent, which draws a 34-px bar row with 1 px above and
// below.
SampleStrip::SampleStrip(QWidget* parent) : QWidget(parent) {
    setObjectName("sampleStrip");
    setFixedHeight(36);
}

// Keeps its own copy of the clip, so later model changes show only after the next show(); update()
// schedules the repaint.
void SampleStrip::show(const VideoClip& clip) {
    clip_ = clip;
    update();
}

void SampleStrip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath background;
    background.addRoundedRect(QRectF(rect()), 6, 6);
    p.fillPath(background, qColor(surfaceBg));
    // The width is floored at 1 px before it goes to cull::barSpan and cull::cleanMark.
    const double width = std::max(static_cast<double>(this->width()), 1.0);
    const std::size_t count = clip_.samples.size();
    // Draws one bar per sample: its position and width come from cull::barSpan over the sample
    // count, its height from the sample's sharpness and its colour from cull::barTone.
    for (std::size_t i = 0; i < count; ++i) {
        const TimelineSample& sample = clip_.samples[i];
        const cull::Span span = cull::barSpan(i, count, width);
        const double h = cull::barHeight(sample.sharpness);
        // 34-px row centred in the 36-px strip, bars standing on its bottom.
        const QRectF bar(span.x, 1 + 34 - h, span.width, h);
        QColor fill;
        switch (cull::barTone(sample)) {
            case cull::BarTone::audioClip: fill = qColor(accentRose); break;
            case cull::BarTone::clean: fill = qColor(accentEmerald, 0.65); break;
            case cull::BarTone::other: fill = qColor(accentAmber, 0.55); break;
        }
        QPainterPath path;
        path.addRoundedRect(bar, 1, 1);
        p.fillPath(path, fill);
    }
    // The clean range is painted after the bars, so its translucent cyan fill and 2-px outline lie
    // over them. The outline is inset by 1 px so the pen stays inside the strip.
    const cull::Span mark = cull::cleanMark(width, clip_.duration, clip_.cleanIn, clip_.cleanOut);
    const QRectF box(mark.x, 0, mark.width, 36);
    p.fillRect(box, qColor(accentCyan, 0.16));
    p.setPen(QPen(qColor(accentCyan), 2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(box.adjusted(1, 1, -1, -1));
}

// clip_ is empty until the first show(), so every handler wired up here checks it before touching
// the model.
TrimPanel::TrimPanel(app::OrvaneViewModel& model, std::function<void(const VideoClip&)> playCleanRange, QWidget* parent)
    : PanelFrame({qColor(panelBg), qColor(border), 10, 0}, parent), model_(model), playCleanRange_(std::move(playCleanRange)) {
    setObjectName("trimPanel");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->addWidget(cull::plainLabel("CLEAN IN / OUT AUTO-TRIM", monospacedFont(10, QFont::Bold), qColor(accentCyan), this));
    header->addSpacing(12);
    // At the narrowest inspector the readout gives way, ending in an ellipsis.
    auto* readout = new ElidedLabel({}, monospacedFont(11), Qt::white, this);
    readout->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    readout_ = readout;
    readout_->setObjectName("trimReadout");
    header->addWidget(readout_, 1);
    column->addLayout(header);

    strip_ = new SampleStrip(this);
    column->addWidget(strip_);

    auto* sliders = new QHBoxLayout;
    sliders->setSpacing(14);
    // For each slider, a press opens the drag only once, since dragging_ is shared by both
    // sliders. The release closes it, and valueChanged forwards the value with the side it came
    // from.
    auto addSlider = [&](const char* label, const char* name, bool isIn) {
        auto* half = new QHBoxLayout;
        half->setSpacing(6);
        half->addWidget(cull::plainLabel(label, systemFont(11), secondaryColour(), this));
        auto* slider = new QSlider(Qt::Horizontal, this);
        slider->setObjectName(name);
        half->addWidget(slider, 1);
        sliders->addLayout(half, 1);
        connect(slider, &QSlider::sliderPressed, this, [this] {
            if (dragging_) return;
            dragging_ = true;
            model_.trimEditingChanged(true);
        });
        connect(slider, &QSlider::sliderReleased, this, [this] { endDrag(); });
        // Programmatic values are set under a signal blocker: what arrives here is the user's.
        connect(slider, &QSlider::valueChanged, this, [this, isIn](int value) { sliderMoved(isIn, value); });
        return slider;
    };
    in_ = addSlider("In", "trimIn", true);
    out_ = addSlider("Out", "trimOut", false);
    column->addLayout(sliders);

    play_ = cull::tintedButton("Play Clean Range", qColor(accentCyan), true, this, "play.fill");
    play_->setObjectName("playCleanRange");
    keep_ = new QPushButton(this);
    keep_->setObjectName("keepButton");
    reject_ = new QPushButton(actionText("Reject (X)"), this);
    reject_->setObjectName("rejectButton");
    bin_ = new QPushButton(this);
    bin_->setObjectName("binMenu");
    bin_->setFixedWidth(145);
    auto* menu = new QMenu(bin_);
    // Adds one menu item per bin case. The item sets that bin on whichever clip is shown when it
    // is chosen, not on the clip shown when the menu was built.
    for (const ShotBin bin : EnumCases<ShotBin>::all) {
        QAction* action = menu->addAction(actionText(std::string(rawValue(bin))));
        connect(action, &QAction::triggered, this, [this, bin] {
            if (clip_) model_.setBin(bin, clip_->id);
        });
    }
    bin_->setMenu(menu);
    // Play, Keep and Reject sit on the left and the bin menu on the right; the bin menu moves
    // below them when the row is too narrow.
    auto* actions = new WrappingRow({play_, keep_, reject_}, bin_, this);
    actions->setObjectName("trimActions");
    column->addWidget(actions);

    connect(play_, &QPushButton::clicked, this, [this] {
        if (clip_ && playCleanRange_) playCleanRange_(*clip_);
    });
    connect(keep_, &QPushButton::clicked, this, [this] {
        if (clip_) model_.setDecision(CullDecision::keep, clip_->id);
    });
    connect(reject_, &QPushButton::clicked, this, [this] {
        if (clip_) model_.setDecision(CullDecision::reject, clip_->id);
    });
}

// Ends an open drag, so the model gets trimEditingChanged(false) before the panel goes away.
TrimPanel::~TrimPanel() { endDrag(); }

// The drag is ended before the base class handles the hide.
void TrimPanel::hideEvent(QHideEvent* event) {
    endDrag();
    PanelFrame::hideEvent(event);
}

// Each slider still held down gets a synthetic release. If that release emits sliderReleased,
// endDrag runs again inside this call and does the model call itself, and the dragging_ check
// below then keeps the model from being told twice. A slider that still reports down is forced up
// with its signals blocked.
void TrimPanel::endDrag() {
    for (QSlider* slider : {in_, out_}) {
        if (!slider->isSliderDown()) continue;
        // Let go of the knob, so that the mouse still held moves nothing any more.
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(), QPointF(), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(slider, &release);
        if (slider->isSliderDown()) {
            const QSignalBlocker block(slider);
            slider->setSliderDown(false);
        }
    }
    if (!dragging_) return;
    dragging_ = false;
    model_.trimEditingChanged(false);
}

// The slider value is in milliseconds. Only the moved end changes, and the other end comes from
// the stored clip copy, which is updated only when show() is called again.
void TrimPanel::sliderMoved(bool isIn, int value) {
    if (!clip_) return;
    const double seconds = value / 1000.0;
    if (isIn) model_.updateCleanTrim(clip_->id, seconds, clip_->cleanOut);
    else model_.updateCleanTrim(clip_->id, clip_->cleanIn, seconds);
}

void TrimPanel::show(const VideoClip& clip) {
    // Another clip ends the drag on the one before, so its trim is one step of its own.
    if (clip_ && clip_->id != clip.id) endDrag();
    clip_ = clip;
    readout_->setText(qText(cull::trimReadout(clip)));
    strip_->show(clip);
    // The ranges come from cull and depend only on the duration. The blockers matter because
    // setRange can clamp the value and setValue changes it, and either would otherwise emit
    // valueChanged and be taken as a user edit.
    const cull::Range inRange = cull::inSliderRange(clip.duration);
    const cull::Range outRange = cull::outSliderRange(clip.duration);
    {
        const QSignalBlocker blockIn(in_);
        const QSignalBlocker blockOut(out_);
        in_->setRange(milliseconds(inRange.low), milliseconds(inRange.high));
        out_->setRange(milliseconds(outRange.low), milliseconds(outRange.high));
        in_->setValue(milliseconds(clip.cleanIn));
        out_->setValue(milliseconds(clip.cleanOut));
    }
    keep_->setText(actionText(cull::keepTitle(clip)));
    // A best take counts as kept, so the Keep button is tinted for it too.
    const bool kept = clip.decision == CullDecision::keep || clip.decision == CullDecision::bestTake;
    auto tint = [](QPushButton* button, const QColor& colour, const char* symbol) {
        QPalette palette = button->palette();
        palette.setColor(QPalette::ButtonText, colour);
        button->setPalette(palette);
        button->setIcon(symbolIcon(symbol, colour, 14));
    };
    tint(keep_, kept ? qColor(accentEmerald) : secondaryColour(), "checkmark.circle");
    tint(reject_, clip.decision == CullDecision::reject ? qColor(accentRose) : secondaryColour(), "trash");
    bin_->setText(actionText("Bin: " + std::string(rawValue(clip.bin))));
}

}  // namespace orvane::ui
