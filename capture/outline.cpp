#include "capture/outline.h"

#include "core/colours.h"

#include <algorithm>

namespace morvane {

namespace {

// NOT(p XOR pen) over the 24 colour bits is p XOR (NOT pen); with the blue pen that inverts red
// and green. Kept out of the padding byte so a Format_RGB32 pixel stays opaque.
constexpr QRgb NotXorMask = toQRgb(~Blue & 0xFFFFFFu) & 0x00FFFFFFu;
static_assert(NotXorMask == 0x00FFFF00u);

} // namespace

std::vector<QRect> outlineStrips(QPoint a, QPoint b) {
    const int x0 = std::min(a.x(), b.x());
    const int x1 = std::max(a.x(), b.x());
    const int y0 = std::min(a.y(), b.y());
    const int y1 = std::max(a.y(), b.y());
    const int w = x1 - x0;
    const int h = y1 - y0;
    if (w == 0 || h == 0)
        return {};
    // A block one pixel thin is all border: its two opposite sides are the same pixels, which
    // must still be flipped only once.
    if (w == 1 || h == 1)
        return {QRect(x0, y0, w, h)};
    std::vector<QRect> strips{QRect(x0, y0, w, 1), QRect(x0, y1 - 1, w, 1)};
    if (h > 2) {
        strips.emplace_back(x0, y0 + 1, 1, h - 2);
        strips.emplace_back(x1 - 1, y0 + 1, 1, h - 2);
    }
    return strips;
}

void flipOutline(QImage& tile, QPoint tileOrigin, QPoint a, QPoint b) {
    Q_ASSERT(tile.depth() == 32);
    const QRect bounds = tile.rect();
    const auto strips = outlineStrips(a, b);
    if (strips.empty() || bounds.isEmpty())
        return;
    uchar* bits = tile.bits();
    const qsizetype stride = tile.bytesPerLine();
    for (const QRect& strip : strips) {
        const QRect r = strip.translated(-tileOrigin) & bounds;
        if (r.isEmpty())
            continue;
        for (int y = r.top(); y <= r.bottom(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(bits + y * stride);
            for (int x = r.left(); x <= r.right(); ++x)
                line[x] ^= NotXorMask;
        }
    }
}

QRegion outlineRegion(QPoint a, QPoint b) {
    QRegion region;
    for (const QRect& strip : outlineStrips(a, b))
        region += strip;
    return region;
}

} // namespace morvane
