#pragma once
// Fonts of the skin. The pages name the Windows families their layouts were
// made with ("MS Shell Dlg", "MS Sans Serif", "System", "Courier New");
// InstallSkinFontSubstitutions maps them to families that exist here, CJK
// first so that Chinese text never falls back to boxes.
#include <QFont>
#include <QStringList>

namespace kestrel {

// Call once at start-up, after QApplication exists and before any window.
void InstallSkinFontSubstitutions();
// The installed families the UI families map to, best first.
QStringList SkinUiFamilies();
QStringList SkinMonoFamilies();

// Caption of skinned dialogs and child pages: "MS Shell Dlg", 15 px, bold.
QFont SkinCaptionFont();
// Caption of a group box: "MS Sans Serif", normal weight.
QFont SkinGroupBoxFont();
// The general dialog font at `pixelSize`.
QFont SkinDialogFont(int pixelSize = 12, bool bold = false);

}  // namespace kestrel
