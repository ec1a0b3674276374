/*
 * Passes a closure to the main thread; an empty one is dropped first, so neither the direct call
 * nor the queue meets it.
 */
#include "core/RunMain.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

void RunMain(std::function<void()> work) {
    if (!work) {
        return;
    }
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr || QThread::currentThread() == application->thread()) {
        work();
        return;
    }
    QMetaObject::invokeMethod(application, std::move(work), Qt::QueuedConnection);
}
