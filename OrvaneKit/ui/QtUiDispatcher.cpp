/*
 * Queues each posted callable on the receiver object, so Qt's event loop runs it later on that
 * object's thread.
 */
#include "ui/QtUiDispatcher.h"

#include <QMetaObject>

namespace orvane::ui {

QtUiDispatcher::QtUiDispatcher() = default;

void QtUiDispatcher::post(std::function<void()> work) {
    QMetaObject::invokeMethod(&receiver_, [work = std::move(work)] { work(); }, Qt::QueuedConnection);
}

}  // namespace orvane::ui
