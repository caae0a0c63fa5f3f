#include "ui/skin/region.h"

#include <QRect>
#include <vector>

namespace kestrel {

namespace {

// Runs of one row as [start, end) pairs.
using Runs = std::vector<std::pair<int, int>>;

void RowRuns(const QRgb* row, int width, QRgb key, Runs& runs) {
    runs.clear();
    int x = 0;
    while (x < width) {
        auto isKey = [&](int i) { return qAlpha(row[i]) == 0 || (row[i] | 0xFF000000u) == key; };
        while (x < width && isKey(x)) ++x;
        const int start = x;
        while (x < width && !isKey(x)) ++x;
        if (x > start) runs.emplace_back(start, x);
    }
}

}  // namespace

QRegion CreateRegionFromBitmap(const QImage& image, QRgb key) {
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) return {};
    // One pixel format for every depth (8-bit images through their colour
    // table); the key compares without alpha.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    key |= 0xFF000000u;

    // Rows with the same runs as the row above extend its rectangles, which
    // keeps the band list short (a rounded frame has a few distinct rows at
    // the top and bottom and one band between them).
    std::vector<QRect> rects;
    Runs previous;
    Runs runs;
    size_t bandStart = 0;
    for (int y = 0; y < argb.height(); ++y) {
        RowRuns(reinterpret_cast<const QRgb*>(argb.constScanLine(y)), argb.width(), key, runs);
        if (y > 0 && runs == previous && !runs.empty()) {
            for (size_t i = bandStart; i < rects.size(); ++i) rects[i].setBottom(y);
            continue;
        }
        bandStart = rects.size();
        for (const auto& [start, end] : runs) rects.emplace_back(start, y, end - start, 1);
        previous.swap(runs);
    }
    QRegion region;
    if (!rects.empty()) region.setRects(rects.data(), int(rects.size()));
    return region;
}

}  // namespace kestrel
