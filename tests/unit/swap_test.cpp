#include "core/colours.h"
#include "preview/swap.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace morvane;

namespace {

// Every row and every column holds colours the swap changes and near neighbours of them that it
// must not, so an area one pixel too wide or too high, or a row read with the wrong stride, shows.
constexpr int Width = 4;
constexpr int Height = 3;
const Colour Sample[Height][Width] = {
    {White, Black, Grey, 0x7F8080},
    {0x000001, White, 0x808081, Black},
    {Grey, 0xFFFFFE, Black, 0x123456},
};

QImage sample() {
    QImage image(Width, Height, QImage::Format_RGB32);
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x)
            image.setPixel(x, y, toQRgb(Sample[y][x]));
    return image;
}

Colour at(const QImage& image, int x, int y) {
    return fromQRgb(image.pixel(x, y));
}

// The rule: black and white change places, grey turns black, every other colour stays.
Colour swapped(Colour c) {
    return c == White || c == Grey ? Black : c == Black ? White : c;
}

struct SwapCase {
    const char* what;
    QSize area;
    int runs;
};

const SwapCase Cases[] = {
    {"the whole picture", {Width, Height}, 1},
    {"twice: black and white back, former grey ends white", {Width, Height}, 2},
    {"the top-left 2 x 1 leaves the row below and the column beside", {2, 1}, 1},
    {"the top-left 1 x 2 leaves the column beside and the row below", {1, 2}, 1},
    {"the top-left 3 x 2 leaves the last row and column", {3, 2}, 1},
    {"an area larger than the picture stops at its edge", {100, 100}, 1},
    {"a 0-wide area changes nothing", {0, Height}, 1},
    {"a 0-high area changes nothing", {Width, 0}, 1},
    {"a negative area changes nothing", {-1, -1}, 1},
};

void PrintTo(const SwapCase& c, std::ostream* out) {
    *out << c.what;
}

class Swap : public testing::TestWithParam<SwapCase> {};

TEST_P(Swap, MapsOnlyExactColoursInsideTheArea) {
    const SwapCase& c = GetParam();
    QImage image = sample();
    for (int i = 0; i < c.runs; ++i)
        swapBlackWhite(image, c.area);
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) {
            Colour expected = Sample[y][x];
            if (x < c.area.width() && y < c.area.height())
                for (int i = 0; i < c.runs; ++i)
                    expected = swapped(expected);
            EXPECT_EQ(at(image, x, y), expected) << "pixel " << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P(Cases, Swap, testing::ValuesIn(Cases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(SwapPadding, TheUnusedByteOfAPixelIsKeptAndIgnored) {
    // Pixels read from the X server carry 0 in the padding byte: they still match.
    QImage image(2, 1, QImage::Format_RGB32);
    auto* row = reinterpret_cast<std::uint32_t*>(image.scanLine(0));
    row[0] = 0x00FFFFFFu;
    row[1] = 0x00000000u;
    swapBlackWhite(image, image.size());
    EXPECT_EQ(row[0], 0x00000000u);
    EXPECT_EQ(row[1], 0x00FFFFFFu);
}

TEST(SwapWideRows, EveryPixelOfAWideRowIsVisited) {
    // Wide enough for the vectorised loop and its tail.
    QImage image(1027, 3, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y,
                           toQRgb((x + y) % 3 == 0   ? White
                                  : (x + y) % 3 == 1 ? Black
                                                     : 0x10));
    swapBlackWhite(image, image.size());
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const Colour expected = (x + y) % 3 == 0 ? Black : (x + y) % 3 == 1 ? White : 0x10;
            ASSERT_EQ(at(image, x, y), expected) << x << "," << y;
        }
}

} // namespace
