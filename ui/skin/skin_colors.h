#pragma once
// The skin's palette: one visual language for every page. The list colours
// are the ones the list control paints with; the rest is chosen to match them
// (deep-blue caption, light blue-grey pages, white panes, one accent blue).
#include <QColor>

namespace kestrel::skin_colors {

inline QColor Caption() { return QColor(30, 60, 115); }  // caption bar
inline QColor CaptionText() { return QColor(255, 255, 255); }
inline QColor CaptionButtonHot() { return QColor(58, 92, 150); }
inline QColor CaptionClosePressed() { return QColor(196, 43, 28); }
inline QColor CaptionCloseHot() { return QColor(232, 17, 35); }
inline QColor PageBackground() { return QColor(236, 241, 247); }  // light blue-grey
inline QColor Pane() { return QColor(255, 255, 255); }
inline QColor Frame() { return QColor(127, 157, 185); }  // hairline borders
inline QColor Accent() { return QColor(33, 102, 196); }  // primary actions
inline QColor AccentHot() { return QColor(52, 124, 222); }
inline QColor AccentPressed() { return QColor(24, 78, 156); }
inline QColor Hot() { return QColor(207, 228, 249); }  // hover fill
inline QColor Pressed() { return QColor(176, 204, 236); }
inline QColor DisabledFill() { return QColor(236, 233, 216); }
inline QColor DisabledText() { return QColor(172, 168, 153); }
inline QColor Text() { return QColor(0, 0, 0); }
inline QColor SecondaryText() { return QColor(70, 84, 104); }
inline QColor Pictogram() { return QColor(30, 60, 115); }
inline QColor FocusRing() { return QColor(33, 102, 196); }
inline QColor EditFrame() { return QColor(128, 128, 128); }

}  // namespace kestrel::skin_colors
