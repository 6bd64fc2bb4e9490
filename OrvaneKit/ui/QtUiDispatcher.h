#pragma once

#include "platform/concurrency/UiDispatcher.h"

#include <QObject>

namespace orvane::ui {

// Posts work to the Qt event loop of the thread that made it (the UI thread); callable from any thread.
class QtUiDispatcher final : public UiDispatcher {
public:
    QtUiDispatcher();
    void post(std::function<void()> work) override;

private:
    // Lives on the UI thread; queued calls through it run there.
    QObject receiver_;
};

}  // namespace orvane::ui
