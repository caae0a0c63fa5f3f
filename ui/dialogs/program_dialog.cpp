/*
 * Applies the shared caption setup to skinned dialogs and places top-level windows. Neither
 * function keeps state; CentreOnScreen works from the window's current size.
 */
#include "ui/dialogs/program_dialog.h"

#include <QApplication>
#include <QScreen>
#include <QWindow>

#include "ui/skin/skin_dialog.h"

namespace kestrel::ui {

void SetUpProgramDialog(kestrel::CSkinDialogEx& dialog) {
    dialog.SetCaptionHeight(kCaptionHeight);
    dialog.SetCaptionIcon(QApplication::windowIcon());
    dialog.setWindowIcon(QApplication::windowIcon());
    // Only the main window (the one resizable window) can be minimised.
    if (!dialog.IsResizable()) dialog.SetMinimiseButton(false);
}

void CentreOnScreen(QWidget* window, QWidget* parent) {
    QRect g(QPoint(0, 0), window->size());
    // A visible parent window takes precedence. Otherwise the parent's screen is used, then the
    // primary screen; with no screen at all the window stays where it is.
    if (parent && parent->window()->isVisible()) {
        g.moveCenter(parent->window()->geometry().center());
        window->move(g.topLeft());
        return;
    }
    QScreen* screen = nullptr;
    if (parent && parent->window()->windowHandle()) screen = parent->window()->windowHandle()->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    g.moveCenter(area.center());
    window->move(g.topLeft());
}

}  // namespace kestrel::ui
