#include "preview/swap.h"

#include <algorithm>
#include <cstdint>

namespace morvane {

namespace {

// One pass with a branch-free select per pixel, so the compiler vectorises the row. The result
// equals three passes (white to the grey mark, black to white, mark to black): white and the grey
// end black, black ends white.
// Built for AVX2 as well where the processor has it: twice the pixels per instruction.
#if defined(__x86_64__) && defined(__has_attribute)
#if __has_attribute(target_clones)
__attribute__((target_clones("avx2", "default")))
#endif
#endif
void swapRow(std::uint32_t* row, int count) {
    for (int x = 0; x < count; ++x) {
        const std::uint32_t p = row[x];
        const std::uint32_t rgb = p & 0x00FFFFFFu;
        const std::uint32_t pad = p & 0xFF000000u;
        const bool toBlack = rgb == 0x00FFFFFFu || rgb == 0x00808080u;
        const bool toWhite = rgb == 0;
        const std::uint32_t swapped = toWhite ? (pad | 0x00FFFFFFu) : pad;
        row[x] = (toBlack || toWhite) ? swapped : p;
    }
}

} // namespace

void swapBlackWhite(QImage& picture, const QSize& area) {
    const int width = std::min(area.width(), picture.width());
    const int height = std::min(area.height(), picture.height());
    if (width <= 0 || height <= 0)
        return;
    for (int y = 0; y < height; ++y)
        swapRow(reinterpret_cast<std::uint32_t*>(picture.scanLine(y)), width);
}

} // namespace morvane
