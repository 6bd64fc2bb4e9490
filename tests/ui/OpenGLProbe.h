#pragma once

// Whether a real player's picture can be drawn here: it is only where OpenGL is (under xvfb-run).

#include "ui/PreviewPlayer.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>

namespace orvane::ui::testing {

inline bool openGLAvailable() {
    QOpenGLContext context;
    if (!context.create()) return false;
    QOffscreenSurface surface;
    surface.create();
    return context.makeCurrent(&surface) && openGLWidgetsAvailable();
}

}  // namespace orvane::ui::testing
