/*
 * Checks the conversion of raw pixel rows, described by bits per pixel, three channel masks and a
 * byte order, into RGB32 images. The first table holds formats with their bytes and the exact
 * colours expected, and the second holds formats that must be refused. canConvert answers for a
 * format beforehand, and toRgb32 has to agree with it by returning a null image for a refused one.
 */
#include "core/pixelformat.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using morvane::canConvert;
using morvane::PixelFormat;
using morvane::toRgb32;

namespace {

// The masks apply to the pixel's value after its bytes are put together in the format's order, so
// the same masks serve both byte orders. With the last field false, the bytes 56 34 12 make
// 0x123456, and red is 0x12.
constexpr PixelFormat Rgb24{24, 0xFF0000, 0x00FF00, 0x0000FF, false};
constexpr PixelFormat Rgb32{32, 0xFF0000, 0x00FF00, 0x0000FF, false};
constexpr PixelFormat Bgr32{32, 0x0000FF, 0x00FF00, 0xFF0000, false};
constexpr PixelFormat Rgb565{16, 0xF800, 0x07E0, 0x001F, false};
constexpr PixelFormat Rgb555{16, 0x7C00, 0x03E0, 0x001F, false};
constexpr PixelFormat Rgb30{32, 0x3FF00000, 0x000FFC00, 0x000003FF, false};

// Takes the format by value, so the shared constants stay least significant byte first.
PixelFormat mostSignificantFirst(PixelFormat format) {
    format.bigEndian = true;
    return format;
}

// A picture two pixels wide and two high, as the X server sends it: each row's bytes in memory
// order, and the four colours it must give, row by row.
struct VisualCase {
    const char* visual;
    PixelFormat format;
    std::vector<std::uint8_t> row0, row1;
    QRgb expected[4];
};

// The n-bit channel values scale to 8 bits as v * 255 / (2^n - 1), rounded to nearest: 5 bits:
// 16 -> 132, 1 -> 8; 6 bits: 32 -> 130; 10 bits: 512 -> 128, 3 -> 1, 1 -> 0.
const VisualCase VisualCases[] = {
    {"24-bit packed, least significant byte first",
     Rgb24,
     {0x56, 0x34, 0x12, 0xFF, 0x00, 0x80},
     {0x03, 0x02, 0x01, 0x00, 0x00, 0x00},
     {qRgb(0x12, 0x34, 0x56), qRgb(0x80, 0x00, 0xFF), qRgb(1, 2, 3), qRgb(0, 0, 0)}},
    {"24-bit packed, most significant byte first",
     mostSignificantFirst(Rgb24),
     {0x12, 0x34, 0x56, 0x80, 0x00, 0xFF},
     {0x01, 0x02, 0x03, 0x00, 0x00, 0x00},
     {qRgb(0x12, 0x34, 0x56), qRgb(0x80, 0x00, 0xFF), qRgb(1, 2, 3), qRgb(0, 0, 0)}},
    {"32-bit, least significant byte first, the padding byte ignored",
     Rgb32,
     {0x56, 0x34, 0x12, 0xAB, 0xFF, 0xFF, 0xFF, 0x00},
     {0x00, 0x00, 0x00, 0xFF, 0x80, 0x80, 0x80, 0x01},
     {qRgb(0x12, 0x34, 0x56), qRgb(255, 255, 255), qRgb(0, 0, 0), qRgb(128, 128, 128)}},
    {"32-bit, most significant byte first, the padding byte ignored",
     mostSignificantFirst(Rgb32),
     {0xAB, 0x12, 0x34, 0x56, 0x00, 0xFF, 0xFF, 0xFF},
     {0xFF, 0x00, 0x00, 0x00, 0x01, 0x80, 0x80, 0x80},
     {qRgb(0x12, 0x34, 0x56), qRgb(255, 255, 255), qRgb(0, 0, 0), qRgb(128, 128, 128)}},
    {"32-bit with red in the low byte",
     Bgr32,
     {0x12, 0x34, 0x56, 0x00, 0xFF, 0x00, 0x00, 0x00},
     {0x00, 0x00, 0xFF, 0x00, 0x00, 0xFF, 0x00, 0x00},
     {qRgb(0x12, 0x34, 0x56), qRgb(255, 0, 0), qRgb(0, 0, 255), qRgb(0, 255, 0)}},
    // 0xF800 red, 0x07E0 green, 0x001F blue, 0x8401 red 16, green 32, blue 1.
    {"16-bit 5-6-5, least significant byte first",
     Rgb565,
     {0x00, 0xF8, 0xE0, 0x07},
     {0x1F, 0x00, 0x01, 0x84},
     {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(132, 130, 8)}},
    {"16-bit 5-6-5, most significant byte first",
     mostSignificantFirst(Rgb565),
     {0xF8, 0x00, 0x07, 0xE0},
     {0x00, 0x1F, 0x84, 0x01},
     {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(132, 130, 8)}},
    // 0x7C00 red, 0x03E0 green, 0x001F blue, 0xC201 red 16, green 16, blue 1 and the unused top
    // bit set.
    {"16-bit 5-5-5, least significant byte first",
     Rgb555,
     {0x00, 0x7C, 0xE0, 0x03},
     {0x1F, 0x00, 0x01, 0xC2},
     {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(132, 132, 8)}},
    {"16-bit 5-5-5, most significant byte first",
     mostSignificantFirst(Rgb555),
     {0x7C, 0x00, 0x03, 0xE0},
     {0x00, 0x1F, 0xC2, 0x01},
     {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(132, 132, 8)}},
    // 0x3FF00000 red, 0x20000C01 red 512, green 3, blue 1, 0x000FFC00 green, 0xC00003FF blue and
    // the two unused top bits set.
    {"30-bit, least significant byte first",
     Rgb30,
     {0x00, 0x00, 0xF0, 0x3F, 0x01, 0x0C, 0x00, 0x20},
     {0x00, 0xFC, 0x0F, 0x00, 0xFF, 0x03, 0x00, 0xC0},
     {qRgb(255, 0, 0), qRgb(128, 1, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)}},
    {"30-bit, most significant byte first",
     mostSignificantFirst(Rgb30),
     {0x3F, 0xF0, 0x00, 0x00, 0x20, 0x00, 0x0C, 0x01},
     {0x00, 0x0F, 0xFC, 0x00, 0xC0, 0x00, 0x03, 0xFF},
     {qRgb(255, 0, 0), qRgb(128, 1, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)}},
};

TEST(ToRgb32, EachVisualGivesExactColours) {
    for (const VisualCase& c : VisualCases) {
        SCOPED_TRACE(c.visual);
        ASSERT_TRUE(canConvert(c.format));
        // Rows padded past their pixels with bytes that must not be read as pixels.
        const std::size_t stride = c.row0.size() + 5;
        // The strides come to 9, 11 or 13 bytes, all odd, so the second row starts off any 2- or
        // 4-byte boundary as well. A converter that worked out the row length from the width, or
        // read on into the padding, would meet 0x5A bytes and give wrong colours.
        std::vector<std::uint8_t> bits(2 * stride, 0x5A);
        std::copy(c.row0.begin(), c.row0.end(), bits.begin());
        std::copy(c.row1.begin(), c.row1.end(), bits.begin() + std::ptrdiff_t(stride));

        const QImage picture = toRgb32(bits.data(), QSize(2, 2), std::ptrdiff_t(stride), c.format);
        // Format and size stop the test when wrong, since the pixel reads below need a real 2 x 2
        // picture.
        ASSERT_EQ(picture.format(), QImage::Format_RGB32);
        ASSERT_EQ(picture.size(), QSize(2, 2));
        // Counts row by row: i = 2 is column 0 of row 1.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(picture.pixel(i % 2, i / 2), c.expected[i])
                << "pixel " << i % 2 << "," << i / 2 << ": " << std::hex
                << picture.pixel(i % 2, i / 2) << " instead of " << c.expected[i];
    }
}

struct Refusal {
    const char* why;
    PixelFormat format;
};

// Each entry is meant to break one rule while the rest of the format holds. The masks of the 8-bit
// entry are whole and separate, so its depth alone rules it out. 0x00F0F0 has a gap between its
// two runs of bits. 0xFFFF00 and 0x00FF00 share bits 8 to 15. 0xFFFF8000 covers bits 15 to 31,
// which is 17 bits, and touches neither of the other masks.
const Refusal Refusals[] = {
    {"8 bits per pixel", {8, 0xE0, 0x1C, 0x03, false}},
    {"bits per pixel that are no whole bytes", {15, 0x7C00, 0x03E0, 0x001F, false}},
    {"no red", {32, 0, 0x00FF00, 0x0000FF, false}},
    {"no blue", {16, 0xF800, 0x07E0, 0, false}},
    {"a green mask in two pieces", {32, 0xFF0000, 0x00F0F0, 0x00000F, false}},
    {"red and green overlapping", {32, 0xFFFF00, 0x00FF00, 0x0000FF, false}},
    {"red beyond the pixel's 16 bits", {16, 0xFF0000, 0x07E0, 0x001F, false}},
    {"a channel of 17 bits", {32, 0xFFFF8000, 0x00007F80, 0x0000007F, false}},
};

TEST(CanConvert, RefusesWhatItCannotConvert) {
    // Eight zero bytes are enough for one pixel of any size listed, so even a conversion that
    // wrongly went ahead would stay inside the array.
    const std::uint8_t bits[8] = {};
    for (const Refusal& r : Refusals) {
        SCOPED_TRACE(r.why);
        EXPECT_FALSE(canConvert(r.format));
        // Called despite the refusal above: toRgb32 must check the format itself and not rely on
        // its caller having asked.
        EXPECT_TRUE(toRgb32(bits, QSize(1, 1), 8, r.format).isNull());
    }
}

} // namespace
