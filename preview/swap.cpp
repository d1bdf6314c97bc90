#include "preview/swap.h"

#include "core/colours.h"

#include <algorithm>
#include <cstdint>

namespace morvane {

namespace {

// The colours as they sit in a Format_RGB32 word, without its padding byte.
constexpr std::uint32_t ColourBits = 0x00FFFFFFu;
constexpr std::uint32_t WhiteBits = toQRgb(White) & ColourBits;
constexpr std::uint32_t BlackBits = toQRgb(Black) & ColourBits;
constexpr std::uint32_t GreyBits = toQRgb(Grey) & ColourBits;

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
        const std::uint32_t rgb = p & ColourBits;
        const std::uint32_t pad = p & ~ColourBits;
        const bool toBlack = rgb == WhiteBits || rgb == GreyBits;
        const bool toWhite = rgb == BlackBits;
        const std::uint32_t swapped = pad | (toWhite ? WhiteBits : BlackBits);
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
