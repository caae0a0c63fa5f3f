#pragma once
// The shape of a window from an image: every pixel that is not the key
// colour belongs to it.
#include <QImage>
#include <QRegion>

#include "ui/skin/skin_ids.h"

namespace kestrel {

// The union of the runs of non-key pixels of each row, one pixel high, in
// the image's pixel coordinates. Fully transparent pixels count as key
// pixels. An empty or null image gives an empty region (the caller keeps
// the window rectangular).
QRegion CreateRegionFromBitmap(const QImage& image, QRgb key = kSkinKeyColor);

}  // namespace kestrel
