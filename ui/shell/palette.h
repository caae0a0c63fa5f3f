#pragma once
// The colours of the program's pages, taken from the list palette of the
// control set so that every window speaks one visual language.
#include <QColor>

namespace kestrel::ui {

inline const QColor kCaptionBlue(30, 60, 115);      // caption, selection
inline const QColor kPageBackground(241, 244, 248);  // pages, dialogs
inline const QColor kHotColour(207, 228, 249);       // hover
inline const QColor kFrameColour(127, 157, 185);     // hairline borders
inline const QColor kAccentBlue(58, 142, 230);       // primary actions
inline const QColor kTextColour(32, 40, 56);
inline const QColor kDisabledText(172, 168, 153);

}  // namespace kestrel::ui
