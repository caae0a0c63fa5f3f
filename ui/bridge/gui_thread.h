#pragma once
// The hop from any thread to the GUI thread.
#include <functional>

namespace kestrel::ui {

// True on the thread that runs the application's event loop.
bool OnGuiThread();

// Runs fn on the GUI thread and returns when it has run. On the GUI thread it
// is a plain call (a blocking hop to the own thread would wait forever);
// from a worker it is a blocking queued call, so only the worker waits while
// the GUI thread keeps serving its event loop. Without an application object
// (shut down) fn runs on the caller's thread.
void RunOnGuiThread(const std::function<void()>& fn);

}  // namespace kestrel::ui
