#pragma once
// Numbers shared by the skinned controls and the pages built from them:
// button states, the hover notification, the caption-button ids and the ids
// of the images the skin draws.
#include <QRgb>

namespace kestrel {

// State images of a button, in this order.
enum SkinState : int {
    kStateNormal = 0,
    kStateHot = 1,  // mouse over
    kStatePressed = 2,
    kStateDisabled = 3,
    kStateFocused = 4,
};
constexpr int kSkinStateCount = 5;

// Sent by CSkinButton and CBmpButton to their parent: code 1 when the mouse
// enters the button (once per entry), code 2 when it leaves.
constexpr int kSkinHoverMessage = 2024;
constexpr int kHoverEnter = 1;
constexpr int kHoverLeave = 2;

// Caption buttons of a skinned top-level dialog.
constexpr int kCaptionCloseId = 10024;
constexpr int kCaptionMaximiseId = 10025;
constexpr int kCaptionMinimiseId = 10026;

// Pixels of this colour in a skin image are transparent.
constexpr QRgb kSkinKeyColor = 0xFFFF00FF;  // RGB(255,0,255)

// Ids of the images the skin draws (SkinImages). Pages name images by these
// ids; each id stands for a family of five state images.
enum SkinImageId : int {
    kImgNone = 0,
    // Push buttons of any size: plain (white with a hairline frame) and
    // primary (the accent blue).
    kImgPushButton = 3001,
    kImgPrimaryButton = 3002,
    // The flat text buttons of the main window's bottom bar (85 x 25).
    kImgBarButton = 3003,
    // The main-menu cards, 139 x 184: a large pictogram above the caption.
    kImgMenuDeletedFiles = 3010,    // a bin with an arrow
    kImgMenuPartitionFiles = 3011,  // a partition of a disk
    kImgMenuDiskFiles = 3012,       // a whole disk
    kImgMenuHelp = 3013,            // a question mark
    // Caption buttons (shaped by the key colour).
    kImgCaptionClose = 3020,
    kImgCaptionMaximise = 3021,
    kImgCaptionRestore = 3022,
    kImgCaptionMinimise = 3023,
    // Boxes of check boxes and radio buttons, 17 x 17 cells.
    kImgCheckOff = 3030,
    kImgCheckOn = 3031,
    kImgRadioOff = 3032,
    kImgRadioOn = 3033,
    // The frame of a skinned top-level dialog (drawn at the window's size)
    // and the background of a child page.
    kImgDialogFrame = 3040,
    kImgPageBackground = 3041,
    // A section of a list header.
    kImgHeaderSection = 3050,
};

}  // namespace kestrel
