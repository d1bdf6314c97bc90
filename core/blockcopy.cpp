/*
 * Clips the block to both pictures, then copies what remains row by row, since the two strides may
 * differ.
 */
#include "core/blockcopy.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace morvane {

void copyBlock(const QImage& frozen, QImage& preview, QPoint origin, QSize size) {
    Q_ASSERT(frozen.depth() == 32 && preview.depth() == 32);
    // 64-bit bounds: corners far off the picture must not wrap around into it.
    using i64 = std::int64_t;
    const i64 ox = origin.x();
    const i64 oy = origin.y();
    const i64 w = std::min<i64>(size.width(), preview.width());
    const i64 h = std::min<i64>(size.height(), preview.height());
    // With ox = -3 and w = 10, left is 0 and right at most 7: the copy starts at preview column 3.
    const i64 left = std::max<i64>(ox, 0);
    const i64 top = std::max<i64>(oy, 0);
    const i64 right = std::min<i64>(ox + w, frozen.width());
    const i64 bottom = std::min<i64>(oy + h, frozen.height());
    // Leaving here keeps the pointers below inside both pictures and rowBytes from wrapping.
    if (left >= right || top >= bottom)
        return;

    const std::size_t rowBytes = std::size_t(right - left) * 4;
    const qsizetype srcStride = frozen.bytesPerLine();
    const qsizetype dstStride = preview.bytesPerLine();
    const uchar* src = frozen.constBits() + top * srcStride + left * 4;
    // bits() detaches a shared preview, so other copies of that QImage keep their pixels.
    uchar* dst = preview.bits() + (top - oy) * dstStride + (left - ox) * 4;
    for (i64 y = top; y < bottom; ++y) {
        std::memcpy(dst, src, rowBytes);
        src += srcStride;
        dst += dstStride;
    }
}

} // namespace morvane
