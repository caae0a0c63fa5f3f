#pragma once
// The desktop program's life: start-up up to the main window, the window's
// run, and the wind-down after it closed.
#include <functional>

class QApplication;

namespace kestrel::ui {

// Maps the dialog font names the pages use ("System", "MS Shell Dlg", "MS
// Sans Serif", "Courier New") to installed families with Chinese glyphs and
// gives the application a CJK-capable default font.
void SetUpFonts(QApplication& app);

// The application icon from the program's resources.
void SetUpAppIcon(QApplication& app);

// Serves the event loop until ready() holds (checked every 50 ms) or
// timeoutMs passed (never when negative): how the GUI thread waits for
// another thread without blocking it. True when ready() held.
bool WaitUntil(const std::function<bool()>& ready, int timeoutMs);

// Waits until no worker thread is alive or timeoutMs passed. True when
// every worker ended.
bool WaitForWorkers(int timeoutMs);

// Runs fn on a thread of its own while the calling (GUI) thread serves its
// event loop, and returns when fn returned: for work that waits on other
// threads or the network, such as the application's shutdown.
void RunOffGuiThread(const std::function<void()>& fn);

// The whole program; returns the process exit code.
int RunDesktopApp(int argc, char** argv);

}  // namespace kestrel::ui
