#include "ui/shell/desktop_app.h"

#include <QApplication>
#include <QEventLoop>
#include <QIcon>
#include <QTimer>
#include <atomic>
#include <thread>

#include "app/kestrel_app.h"
#include "app/report_network.h"
#include "app/run_state.h"
#include "carving/type_catalogue.h"
#include "fs/result_set.h"
#include "results/class_views.h"
#include "results/file_filter.h"
#include "ui/bridge/gui_progress_dialog.h"
#include "ui/bridge/gui_user_interaction.h"
#include "ui/bridge/observer_adapter.h"
#include "ui/pages/fdrex_dlg.h"
#include "ui/pages/kestrel_dlg.h"
#include "ui/skin/skin_fonts.h"

// The program's resources live in a static library: register them by hand.
static void InitUiResources() { Q_INIT_RESOURCE(kestrel_ui); }

namespace kestrel::ui {
namespace {

// Workers end their loops at their next check of the stop word; a read that
// hangs on a failing disk may keep one longer, but not the process forever.
constexpr int kWorkerWindDownMs = 30000;

}  // namespace

void SetUpFonts(QApplication& app) {
    kestrel::InstallSkinFontSubstitutions();
    app.setFont(kestrel::SkinDialogFont(13));
}

void SetUpAppIcon(QApplication& app) {
    InitUiResources();
    QIcon icon(QStringLiteral(":/kestrel/kestrel.svg"));
    app.setWindowIcon(icon);
}

bool WaitUntil(const std::function<bool()>& ready, int timeoutMs) {
    if (ready()) return true;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&loop, &ready] {
        if (ready()) loop.quit();
    });
    if (timeoutMs >= 0) QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    poll.start();
    loop.exec();
    return ready();
}

bool WaitForWorkers(int timeoutMs) {
    return WaitUntil([] { return kestrel::Run().LiveThreadCount.load() <= 0; }, timeoutMs);
}

void RunOffGuiThread(const std::function<void()>& fn) {
    std::atomic<bool> done{false};
    std::thread worker([&fn, &done] {
        fn();
        done.store(true);
    });
    WaitUntil([&done] { return done.load(); }, -1);
    worker.join();  // fn has returned: this only reaps the thread
}

int RunDesktopApp(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kestrel"));
    QApplication::setOrganizationName(QString::fromLatin1(kestrel::kCompanyName));
    QGuiApplication::setDesktopFileName(QStringLiteral("kestrel"));
    SetUpAppIcon(app);
    SetUpFonts(app);

    GuiUserInteraction questions;
    GuiProgressDialog progress;
    kestrel::SetUserInteraction(&questions);
    kestrel::SetProgressDialog(&progress);
    // The desktop program sends its diagnostic reports to the report server.
    kestrel::SetReportSink(&kestrel::NetworkReportSink());

    kestrel::ResultSet results;
    int exitCode = 0;
    {
        kestrel::CKestrelApp kapp;
        kapp.AddStartupHook([] {
            kestrel::BuildTypeCatalogue();
            kestrel::InstallClassificationViews();
            kestrel::RunFileFilter();  // the filter's defaults: today's date ranges
        });
        // Runs after the workers wound down (below), so nothing reads the
        // results while they are freed.
        kapp.AddShutdownHook([&results] { kestrel::ClearResultSet(results); });
        if (!kapp.Startup()) {
            exitCode = 1;  // another instance runs; the message was shown
        } else {
            CKestrelDlg window(MakerLinks::Load());
            questions.SetParent(&window);
            progress.SetParent(&window);
            results.mainWindow = window.observer();
            QApplication::setQuitOnLastWindowClosed(false);
            QObject::connect(&window, &CKestrelDlg::closeAccepted, &app, &QApplication::quit,
                             Qt::QueuedConnection);
            window.show();
            app.exec();

            // Wind-down: the window is gone, the scan is asked to stop, and the
            // workers end while this thread keeps serving their questions.
            window.hide();
            window.browserPage()->scanState().store(kestrel::kScanStopRequested);
            WaitForWorkers(kWorkerWindDownMs);
            results.mainWindow = nullptr;
            questions.SetParent(nullptr);
            progress.SetParent(nullptr);
            // The shutdown waits for the start-up thread and sends the exit
            // report over the network: both off this thread, which keeps
            // answering whatever a worker still asks.
            RunOffGuiThread([&kapp] { kapp.Shutdown(nullptr, 0); });
        }
    }
    kestrel::SetReportSink(nullptr);
    kestrel::SetUserInteraction(nullptr);
    kestrel::SetProgressDialog(nullptr);
    return exitCode;
}

}  // namespace kestrel::ui
