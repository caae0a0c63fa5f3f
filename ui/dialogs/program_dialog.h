#pragma once
// The program's metrics for its skinned dialogs (main window, message boxes,
// progress dialog, About): a 28-pixel caption with the application icon.
class QWidget;

namespace kestrel {
class CSkinDialogEx;
}

namespace kestrel::ui {

constexpr int kCaptionHeight = 28;

// Gives a skinned dialog the program's caption: its height, the application
// icon, and a minimise button on the main window only.
void SetUpProgramDialog(kestrel::CSkinDialogEx& dialog);

// Centres a top-level widget over its parent's window when that is shown,
// else on the parent's screen or the primary screen.
void CentreOnScreen(QWidget* window, QWidget* parent = nullptr);

}  // namespace kestrel::ui
