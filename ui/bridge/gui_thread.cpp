/*
 * Tells whether the caller is on the application's thread and moves work there; without an
 * application object both fall back to the caller's thread.
 */
#include "ui/bridge/gui_thread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace kestrel::ui {

bool OnGuiThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void RunOnGuiThread(const std::function<void()>& fn) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        fn();
        return;
    }
    // Capturing fn by reference holds because the blocking call returns only after fn has run.
    QMetaObject::invokeMethod(app, [&fn] { fn(); }, Qt::BlockingQueuedConnection);
}

}  // namespace kestrel::ui
