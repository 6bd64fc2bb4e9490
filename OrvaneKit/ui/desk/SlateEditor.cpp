/*
 * Edits the camera slate of the clip the dailies page shows: scene, take and roll text, the clap
 * point as a frame number, and MOS and tail flags. The clap is stored in seconds and shown as a
 * frame, frame = round(seconds × rate), with the clip's rate raised to at least 1. showClip fills
 * the form when setShown reports a change, save turns the form back into a slate for the model,
 * and readAgain reloads the form once the model's re-read finishes.
 */
#include "ui/desk/SlateEditor.h"

#include "ui/desk/DeskState.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace orvane::ui {

namespace {

// A typed clap frame: an optional "+" or "-" and then decimal digits only; nothing for any other text.
std::optional<std::int64_t> frameNumber(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Spaces, decimal points and empty text are refused here: "12.0", " 12" and a lone "+" all
    // give nothing.
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Digit strings too long for a 64-bit value fail with result_out_of_range and give nothing.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    // value is never negative here, so negating it cannot overflow; "-0" gives 0.
    return negative ? -value : value;
}

// A clip below one frame per second counts one.
double slateRate(const VideoClip& clip) { return std::max(clip.fps, 1.0); }

QString frameText(double clap, double rate) {
    // std::round takes halves away from zero; a negative zero reads as 0.
    const double frame = std::round(clap * rate) + 0.0;
    // A clap of 2.5 s at 23.976 fps gives 59.94, shown as 60; a non-finite product leaves the
    // field empty.
    return std::isfinite(frame) ? QString::number(frame, 'f', 0) : QString();
}

// Lays the given widgets out left to right in a new holder, moving them into it, with a trailing
// stretch that keeps them at the left.
QWidget* row(QWidget* parent, std::initializer_list<QWidget*> items) {
    auto* holder = new QWidget(parent);
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    for (QWidget* item : items) {
        item->setParent(holder);
        layout->addWidget(item, 0, Qt::AlignVCenter);
    }
    layout->addStretch(1);
    return holder;
}

}  // namespace

// The form starts empty and is filled only through showClip.
SlateEditor::SlateEditor(app::OrvaneViewModel& model, DailiesPreview play, QWidget* parent)
    : DailiesClipPanel(model, parent), model_(model), play_(std::move(play)) {
    setObjectName("slateEditor");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* inspect = desk::button("Inspect slate frame", this, "inspectSlate");
    connect(inspect, &QPushButton::clicked, this, [this] { this->inspect(); });
    column->addWidget(inspect, 0, Qt::AlignLeft);

    scene_ = desk::field("Scene", "slateScene", this);
    take_ = desk::field("Take", "slateTake", this);
    roll_ = desk::field("Roll", "slateRoll", this);
    column->addWidget(row(this, {scene_, take_, roll_}));

    frame_ = desk::field("Clap frame", "slateFrame", this);
    mos_ = new QCheckBox(QStringLiteral("MOS"), this);
    mos_->setObjectName("slateMos");
    tail_ = new QCheckBox(QStringLiteral("Tail slate"), this);
    tail_->setObjectName("slateTail");
    column->addWidget(row(this, {frame_, mos_, tail_}));

    auto* again = desk::button("Read slate again", this, "readSlate");
    connect(again, &QPushButton::clicked, this, [this] { readAgain(); });
    auto* save = desk::button("Save slate", this, "saveSlate");
    connect(save, &QPushButton::clicked, this, [this] { this->save(); });
    column->addWidget(row(this, {again, save}));
}

void SlateEditor::showClip(const VideoClip* clip) {
    if (setShown(clip)) reload();
}

void SlateEditor::reload() {
    const VideoClip* clip = current();
    // No clip, or a clip without a slate, clears every field and unchecks both boxes.
    const CameraSlate* slate = clip && clip->slate ? &*clip->slate : nullptr;
    scene_->setText(slate ? QString::fromStdString(slate->scene) : QString());
    take_->setText(slate ? QString::fromStdString(slate->take) : QString());
    roll_->setText(slate ? QString::fromStdString(slate->roll) : QString());
    frame_->setText(slate && slate->clap ? frameText(*slate->clap, slateRate(*clip)) : QString());
    mos_->setChecked(slate && slate->mos);
    tail_->setChecked(slate && slate->tail);
}

void SlateEditor::inspect() {
    const VideoClip* clip = current();
    if (!clip || !play_) return;
    // Plays from the slate's observed second, or from 0 when the clip has no slate.
    play_(*clip, clip->slate ? clip->slate->observed : 0);
}

void SlateEditor::save() {
    const VideoClip* clip = current();
    if (!clip) return;
    const double rate = slateRate(*clip);
    const std::string typed = frame_->text().toStdString();
    const std::optional<std::int64_t> frame = frameNumber(typed);
    const bool mos = mos_->isChecked();
    // MOS or an empty field skips the check. At 25 fps in a 10-second clip, frames 0 to 249 pass;
    // 250 is 10.0 s, not before the end, and fails. Text that is no frame number fails too.
    if (!mos && !typed.empty()) {
        // A clip of unknown length takes any frame that is a whole number at or after the start.
        const bool inside = frame && *frame >= 0 &&
                            (clip->duration <= 0 || static_cast<double>(*frame) / rate < clip->duration);
        if (!inside) {
            model_.setErrorMessage(std::string("Enter a frame inside the clip."));
            return;
        }
    }
    CameraSlate next{.scene = scene_->text().toStdString(),
                     .take = take_->text().toStdString(),
                     .roll = roll_->text().toStdString(),
                     .observed = clip->slate ? clip->slate->observed : 0,
                     .clap = !mos && frame ? std::optional(static_cast<double>(*frame) / rate) : std::nullopt,
                     .mos = mos,
                     .tail = tail_->isChecked()};
    model_.saveSlate(clip->id, std::move(next));
}

void SlateEditor::readAgain() {
    const VideoClip* clip = current();
    if (!clip) return;
    const Uuid id = clip->id;
    // The QPointer makes the callback do nothing once the editor is gone, and the id check keeps a
    // late result from reloading the form over a different clip.
    model_.readSlateAgain(id, [id, editor = QPointer<SlateEditor>(this)] {
        if (editor && editor->shownID() == id) editor->reload();
    });
}

}  // namespace orvane::ui

namespace orvane::ui {

DailiesClipPanel* makeSlateEditor(app::OrvaneViewModel& model, DailiesPreview play, QWidget* parent) {
    return new SlateEditor(model, std::move(play), parent);
}

}  // namespace orvane::ui
