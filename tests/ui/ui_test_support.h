#pragma once
// Helpers of the desktop program's tests: the offscreen screen they run on,
// the program's fonts, answering a modal box from a timer.
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/progress_dialog.h"
#include "app/user_interaction.h"
#include "ui/bridge/gui_progress_dialog.h"
#include "ui/bridge/gui_user_interaction.h"
#include "ui/shell/desktop_app.h"

namespace kestrel::ui::test {

// The object that owns the watchers of the running test function: deleted
// in cleanup(), so no watcher outlives the variables it refers to.
inline std::unique_ptr<QObject>& TestScope() {
    static std::unique_ptr<QObject> scope;
    return scope;
}
inline void BeginTestScope() { TestScope() = std::make_unique<QObject>(); }
inline void EndTestScope() { TestScope().reset(); }

// Runs fn on the first modal widget that is up within timeoutMs (checked every
// 20 ms); the test fails later if it never came.
inline void WhenModalShows(std::function<void(QWidget*)> fn, int timeoutMs = 5000) {
    auto* timer = new QTimer(TestScope().get());
    const QDeadlineTimer deadline(timeoutMs);
    QObject::connect(timer, &QTimer::timeout, [timer, fn, deadline] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            timer->stop();
            timer->deleteLater();
            fn(w);
        } else if (deadline.hasExpired()) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(20);
}

// The test executables start with a 1024 x 600 offscreen screen unless the
// caller set a platform: the size the window rule is checked against.
inline void UseOffscreenScreen(int width, int height) {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && platform != "offscreen") return;
    const QString path = QDir::temp().filePath(
        QStringLiteral("kestrel-ui-screen-%1x%2.json").arg(width).arg(height));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        f.write(QStringLiteral("{\"screens\":[{\"name\":\"test\",\"x\":0,\"y\":0,\"width\":%1,"
                               "\"height\":%2,\"logicalDpi\":96,\"dpr\":1}]}")
                    .arg(width)
                    .arg(height)
                    .toUtf8());
        f.close();
    }
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + path).toUtf8());
}

}  // namespace kestrel::ui::test

// A QTest main on a 1024 x 600 screen with the program's fonts, and the
// engine's questions and progress dialog answered by the program's dialogs.
#define KESTREL_UI_TEST_MAIN(TestClass)                          \
    int main(int argc, char** argv) {                            \
        kestrel::ui::test::UseOffscreenScreen(1024, 600);        \
        QApplication app(argc, argv);                            \
        kestrel::ui::SetUpAppIcon(app);                          \
        kestrel::ui::SetUpFonts(app);                            \
        kestrel::ui::GuiUserInteraction questions;               \
        kestrel::ui::GuiProgressDialog progress;                 \
        kestrel::SetUserInteraction(&questions);                 \
        kestrel::SetProgressDialog(&progress);                   \
        TestClass tc;                                            \
        QTEST_SET_MAIN_SOURCE_PATH                               \
        const int rc = QTest::qExec(&tc, argc, argv);            \
        kestrel::SetUserInteraction(nullptr);                    \
        kestrel::SetProgressDialog(nullptr);                     \
        return rc;                                               \
    }
