/*
 * Checks the rectangle outline that is drawn by inverting red and green in place and erased by
 * drawing it again. The same table of shapes drives the strips that make up the border, the region
 * that covers it and the flip itself, with onBorder as the pixel-by-pixel reference. The flip
 * tests then look at exact colours, restoration, tiles that hold part of the desktop, and outlines
 * that cross.
 */
#include "capture/outline.h"
#include "core/colours.h"

#include "common/border.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

using morvane::flipOutline;
using morvane::outlineRegion;
using morvane::outlineStrips;

// The corners bound a half-open block: the larger x and y lie just outside it. From {3, 4} to {13,
// 10} is 10 x 6 pixels, whose border is two full rows of 10 and two columns of the 4 rows between
// them, 28 in all.
struct Shape {
    const char* proves;
    QPoint a, b;
    int borderPixels;
};

const Shape shapes[] = {
    {"normal block", {3, 4}, {13, 10}, 2 * 10 + 2 * 4},
    {"one pixel wide", {5, 2}, {6, 9}, 7},
    {"one pixel high", {2, 5}, {11, 6}, 9},
    {"two by two: four pixels once each", {7, 7}, {9, 9}, 4},
    {"two wide", {4, 1}, {6, 8}, 14},
    {"two high", {1, 4}, {9, 6}, 16},
    {"three by three: one inside pixel left alone", {2, 2}, {5, 5}, 8},
    {"single pixel", {8, 3}, {9, 4}, 1},
    {"zero width draws nothing", {6, 2}, {6, 12}, 0},
    {"zero height draws nothing", {2, 6}, {12, 6}, 0},
    {"both corners equal", {4, 4}, {4, 4}, 0},
    {"corners at negative coordinates", {-6, -5}, {2, 1}, 2 * 8 + 2 * 4},
};

// All four orders in which the same two corners can be given.
std::array<std::pair<QPoint, QPoint>, 4> orders(QPoint a, QPoint b) {
    // The last two swap one coordinate between the corners, which gives the other diagonal of the
    // same block. The result must not depend on which corner a drag began at.
    return {{{a, b},
             {b, a},
             {QPoint(a.x(), b.y()), QPoint(b.x(), a.y())},
             {QPoint(b.x(), a.y()), QPoint(a.x(), b.y())}}};
}

// Reaches from -10 to 29 both ways, so every shape lies inside it with a margin where a stray
// strip would be noticed.
const QRect grid(-10, -10, 40, 40);

TEST(OutlineStrips, CoverTheBorderOncePerPixel) {
    for (const auto& s : shapes)
        for (const auto& [a, b] : orders(s.a, s.b)) {
            SCOPED_TRACE(testing::Message() << s.proves << " from (" << a.x() << "," << a.y()
                                            << ") to (" << b.x() << "," << b.y() << ")");
            const auto strips = outlineStrips(a, b);
            int covered = 0;
            for (int y = grid.top(); y <= grid.bottom(); ++y)
                for (int x = grid.left(); x <= grid.right(); ++x) {
                    const QPoint p(x, y);
                    const auto hits = std::count_if(strips.begin(), strips.end(),
                                                    [&](const QRect& r) { return r.contains(p); });
                    // Exactly one hit matters, not just some hit: a pixel in two strips would be
                    // inverted twice and so show no outline there.
                    ASSERT_EQ(hits, onBorder(p, a, b) ? 1 : 0) << "at " << x << "," << y;
                    covered += int(hits);
                }
            EXPECT_EQ(covered, s.borderPixels);
            // An empty QRect contains no pixel, so the count above cannot notice one and it needs
            // its own check.
            for (const QRect& r : strips)
                EXPECT_FALSE(r.isEmpty());
        }
}

constexpr QRgb White = morvane::toQRgb(morvane::White);
constexpr QRgb Black = morvane::toQRgb(morvane::Black);
constexpr QRgb BluePixel = 0xFF0000FFu;   // $FF0000 as Qt stores it
constexpr QRgb YellowPixel = 0xFFFFFF00u; // red and green full, no blue

// Blue is held as 0x00BBGGRR and QRgb as 0xAARRGGBB, so this pins the channel order that the
// expected colours below rely on.
static_assert(morvane::toQRgb(morvane::Blue) == BluePixel);

// The raw 32-bit word, padding byte included, as it lies in the picture's memory.
quint32 rawPixel(const QImage& img, int x, int y) {
    quint32 word;
    // QImage::pixel() reports an RGB32 pixel as opaque whatever its top byte holds, so the word is
    // read straight from the row to show a changed padding byte.
    std::memcpy(&word, img.constScanLine(y) + x * 4, 4);
    return word;
}

QImage filled(QSize size, QRgb colour) {
    QImage img(size, QImage::Format_RGB32);
    img.fill(colour);
    return img;
}

TEST(FlipOutline, ColoursOverPlainBackgrounds) {
    struct Case {
        const char* proves;
        QRgb background, border;
    } cases[] = {
        {"blue over white", White, BluePixel},
        {"yellow over black", Black, YellowPixel},
        {"grey: red and green inverted, blue kept", morvane::toQRgb(morvane::Grey), 0xFF7F7F80u},
        {"arbitrary colour keeps its blue channel", 0xFF123456u, 0xFFEDCB56u},
    };
    const QPoint a(5, 4), b(25, 20);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.proves);
        QImage tile = filled({40, 30}, c.background);
        flipOutline(tile, {0, 0}, a, b);
        EXPECT_EQ(tile.format(), QImage::Format_RGB32);
        for (int y = 0; y < tile.height(); ++y)
            for (int x = 0; x < tile.width(); ++x) {
                // The block ends before b, so the last border column is 24 and the last border row
                // is 19. The interior and the surroundings must keep the background.
                const QRgb want = onBorder({x, y}, a, b) ? c.border : c.background;
                ASSERT_EQ(rawPixel(tile, x, y), want) << "at " << x << "," << y;
            }
    }
}

TEST(FlipOutline, MatchesNotXorWithTheBluePen) {
    // Every byte value in every channel, compared with the 0x00BBGGRR definition.
    QImage tile(256, 3, QImage::Format_RGB32);
    for (int x = 0; x < 256; ++x) {
        tile.setPixel(x, 0, qRgb(x, 0, 0));
        tile.setPixel(x, 1, qRgb(0, x, 0));
        tile.setPixel(x, 2, qRgb(0, 0, x));
    }
    // The flips work in place, so the expected values have to come from a separate copy of the
    // pixels.
    const QImage before = tile.copy();
    for (int y = 0; y < 3; ++y) // a one-row block is all border
        flipOutline(tile, {0, 0}, {0, y}, {256, y + 1});
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 256; ++x) {
            const morvane::Colour p = morvane::fromQRgb(before.pixel(x, y));
            // The complement also sets the top byte, which the mask clears again. For red 0x10
            // alone, p is 0x000010, p ^ Blue is 0xFF0010 and the result 0x00FFEF: red 0xEF, green
            // 0xFF, blue 0.
            const morvane::Colour want = ~(p ^ morvane::Blue) & 0xFFFFFFu;
            ASSERT_EQ(rawPixel(tile, x, y), morvane::toQRgb(want)) << "at " << x << "," << y;
        }
}

// A fixed seed gives the same picture on each run, so a failure can be repeated. The state wraps
// modulo 2^32, and the shift drops its low bits, which vary least in such a generator, leaving 24
// bits of colour.
QImage noise(QSize size) {
    QImage img(size, QImage::Format_RGB32);
    quint32 state = 12345;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            state = state * 1664525u + 1013904223u;
            img.setPixel(x, y, 0xFF000000u | (state >> 8));
        }
    return img;
}

TEST(FlipOutline, TwiceRestoresEveryPixel) {
    for (const auto& s : shapes) {
        SCOPED_TRACE(s.proves);
        const QImage original = noise({20, 16});
        QImage tile = original.copy();
        flipOutline(tile, {0, 0}, s.a, s.b);
        // The bottom-left corner is always a border pixel; where it is on the tile, it changed.
        const QPoint corner(std::min(s.a.x(), s.b.x()), std::max(s.a.y(), s.b.y()) - 1);
        // Without this check a flip that did nothing at all would pass the test. The shape at
        // negative coordinates has its corner at (-6, 0), off the tile, and is skipped here.
        if (s.borderPixels > 0 && tile.rect().contains(corner)) {
            EXPECT_NE(tile, original);
        }
        flipOutline(tile, {0, 0}, s.a, s.b);
        EXPECT_EQ(tile, original);
        // QImage's comparison ignores the padding byte of RGB32, so the raw words are compared
        // too: that byte must still be 0xFF.
        for (int y = 0; y < tile.height(); ++y)
            for (int x = 0; x < tile.width(); ++x)
                ASSERT_EQ(rawPixel(tile, x, y), original.pixel(x, y));
    }
}

// The corners are in desktop coordinates and the origin says which desktop pixel the tile's (0, 0)
// is. With the tile at (-10, -10) the block's top-left corner (5, 4) would be tile pixel (15, 14),
// and the one at (44, 34) holds just the last border pixel.
TEST(FlipOutline, TileAtAnOriginClipsToItself) {
    const QPoint a(5, 4), b(45, 35);
    struct Case {
        const char* proves;
        QPoint origin;
        QSize size;
    } cases[] = {
        {"tile over the top-left corner", {0, 0}, {20, 15}},
        {"tile across the right side", {40, 10}, {12, 8}},
        {"tile across the bottom-right corner", {38, 30}, {20, 20}},
        {"tile wholly inside the block: untouched", {10, 10}, {20, 15}},
        {"tile wholly outside the block: untouched", {60, 50}, {10, 10}},
        {"tile at a negative origin", {-10, -10}, {20, 20}},
        {"one-pixel tile on a corner", {44, 34}, {1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.proves);
        QImage tile = filled(c.size, White);
        flipOutline(tile, c.origin, a, b);
        for (int y = 0; y < tile.height(); ++y)
            for (int x = 0; x < tile.width(); ++x) {
                const bool border = onBorder(c.origin + QPoint(x, y), a, b);
                ASSERT_EQ(tile.pixel(x, y), border ? BluePixel : White) << "at " << x << "," << y;
            }
    }
}

// The two borders meet at (19, 5) and (10, 17). Such a pixel is inverted twice and shows its old
// colour while both outlines are up. Because the inversions can be undone in either order,
// removing the first must leave just what drawing the second alone gives.
TEST(FlipOutline, CrossingOutlinesAreEachUndone) {
    // Two outlines that cross, erased in the other order, still leave the picture as it was.
    const QImage original = noise({30, 30});
    QImage tile = original.copy();
    flipOutline(tile, {0, 0}, {2, 2}, {20, 18});
    flipOutline(tile, {0, 0}, {10, 5}, {28, 25});
    flipOutline(tile, {0, 0}, {2, 2}, {20, 18});
    QImage onlySecond = original.copy();
    flipOutline(onlySecond, {0, 0}, {10, 5}, {28, 25});
    EXPECT_EQ(tile, onlySecond);
    flipOutline(tile, {0, 0}, {10, 5}, {28, 25});
    EXPECT_EQ(tile, original);
}

TEST(OutlineRegion, CoversExactlyTheBorder) {
    for (const auto& s : shapes)
        for (const auto& [a, b] : orders(s.a, s.b)) {
            SCOPED_TRACE(s.proves);
            const QRegion region = outlineRegion(a, b);
            // A region is a set of points, so overlaps are invisible here; the strips test covers
            // those. The limit keeps it to at most one rectangle per side.
            EXPECT_LE(region.rectCount(), 4);
            for (int y = grid.top(); y <= grid.bottom(); ++y)
                for (int x = grid.left(); x <= grid.right(); ++x)
                    ASSERT_EQ(region.contains(QPoint(x, y)), onBorder({x, y}, a, b))
                        << "at " << x << "," << y;
        }
}

} // namespace
