#pragma once

#include "app/OrvaneViewModel.h"
#include "model/VideoClip.h"

#include <functional>

class QWidget;

namespace orvane::ui {

// Shows a clip paused at a second in the desk's player.
using DailiesPreview = std::function<void(const VideoClip& clip, double second)>;
// Plays a clip from a start second to an end second in the desk's player.
using SplitterPreview = std::function<void(const VideoClip& clip, double start, double end)>;

// The desk's two pages that keep state of their own; each is built afresh when its page is chosen.
QWidget* makeDailiesPage(app::OrvaneViewModel& model, DailiesPreview play, QWidget* parent);
QWidget* makeRollSplitterPage(app::OrvaneViewModel& model, SplitterPreview preview, QWidget* parent);

}  // namespace orvane::ui
