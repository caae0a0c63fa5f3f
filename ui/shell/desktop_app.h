#pragma once
// The desktop program's life: start-up up to the main window, the window's
// run, and the wind-down after it closed.
class QApplication;

namespace kestrel::ui {

// Maps the dialog font names the pages use ("System", "MS Shell Dlg", "MS
// Sans Serif", "Courier New") to installed families with Chinese glyphs and
// gives the application a CJK-capable default font.
void SetUpFonts(QApplication& app);

// The application icon from the program's resources.
void SetUpAppIcon(QApplication& app);

// Waits until no worker thread is alive or timeoutMs passed, serving the
// event loop meanwhile (the GUI thread never sleeps on a worker). True when
// every worker ended.
bool WaitForWorkers(int timeoutMs);

// The whole program; returns the process exit code.
int RunDesktopApp(int argc, char** argv);

}  // namespace kestrel::ui
