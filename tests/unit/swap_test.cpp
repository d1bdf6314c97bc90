#include "core/colours.h"
#include "preview/swap.h"

#include <gtest/gtest.h>

using namespace morvane;

namespace {

// Row 0 holds the colours that change, row 1 their nearest neighbours that must not.
const Colour Row0[] = {White, Black, Grey, 0x123456};
const Colour Row1[] = {0xFFFFFE, 0x000001, 0x808081, 0x7F8080};

QImage sample() {
    QImage image(4, 2, QImage::Format_RGB32);
    for (int x = 0; x < 4; ++x) {
        image.setPixel(x, 0, toQRgb(Row0[x]));
        image.setPixel(x, 1, toQRgb(Row1[x]));
    }
    return image;
}

Colour at(const QImage& image, int x, int y) {
    return fromQRgb(image.pixel(x, y));
}

struct SwapCase {
    const char* what;
    QSize area;
    int runs;
    Colour expectedRow0[4];
};

const SwapCase Cases[] = {
    {"black and white exchanged, grey ends black", {4, 2}, 1, {Black, White, Black, 0x123456}},
    {"twice: black and white back, former grey ends white",
     {4, 2},
     2,
     {White, Black, White, 0x123456}},
    {"an area smaller than the picture leaves the rest", {2, 1}, 1, {Black, White, Grey, 0x123456}},
    {"an area larger than the picture stops at its edge",
     {100, 100},
     1,
     {Black, White, Black, 0x123456}},
    {"a 0-wide area changes nothing", {0, 2}, 1, {White, Black, Grey, 0x123456}},
    {"a 0-high area changes nothing", {4, 0}, 1, {White, Black, Grey, 0x123456}},
    {"a negative area changes nothing", {-1, -1}, 1, {White, Black, Grey, 0x123456}},
};

class Swap : public testing::TestWithParam<SwapCase> {};

TEST_P(Swap, MapsOnlyExactColoursInsideTheArea) {
    const SwapCase& c = GetParam();
    QImage image = sample();
    for (int i = 0; i < c.runs; ++i)
        swapBlackWhite(image, c.area);
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(at(image, x, 0), c.expectedRow0[x]) << "column " << x;
        EXPECT_EQ(at(image, x, 1), Row1[x]) << "neighbour in column " << x;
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
