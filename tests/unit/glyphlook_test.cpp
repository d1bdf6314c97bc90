/*
 * Checks on a tiny hand-made picture which pixels two ways of drawing a glyph keep: one drops the
 * background colour, the other leaves only an engraving of pure black, one pixel larger in both
 * directions.
 */
#include "widgets/glyphlook.h"

#include <gtest/gtest.h>

using namespace morvane;

namespace {

// A 4 x 3 glyph on magenta: a pure-black pixel, a nearly black one, a red one.
QImage sampleGlyph() {
    QImage glyph(4, 3, QImage::Format_RGB32);
    glyph.fill(qRgb(255, 0, 255));
    glyph.setPixel(0, 0, qRgb(0, 0, 0));
    glyph.setPixel(1, 0, qRgb(1, 0, 0));
    glyph.setPixel(2, 1, qRgb(255, 0, 0));
    return glyph;
}

TEST(KeyedGlyph, TheBottomLeftColourIsNotDrawn) {
    const QImage keyed = keyedGlyph(sampleGlyph());
    ASSERT_EQ(keyed.size(), QSize(4, 3));
    EXPECT_EQ(qAlpha(keyed.pixel(0, 2)), 0);
    // A far corner is transparent too, because it has the same magenta as (0, 2).
    EXPECT_EQ(qAlpha(keyed.pixel(3, 0)), 0);
    EXPECT_EQ(keyed.pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(keyed.pixel(2, 1), qRgb(255, 0, 0));
}

TEST(EtchedGlyph, OnlyPureBlackPixelsShowAsAnEngraving) {
    const QColor light(255, 255, 255), dark(128, 128, 128);
    const QImage etched = etchedGlyph(sampleGlyph(), light, dark);
    ASSERT_EQ(etched.size(), QSize(5, 4));
    EXPECT_EQ(etched.pixel(0, 0), dark.rgb()) << "the black pixel itself in the shadow colour";
    EXPECT_EQ(etched.pixel(1, 1), light.rgb()) << "its highlight one pixel down and right";
    // The sum is 2: shadow at (0, 0), highlight at (1, 1). Engraving the nearly black (1, 0) as
    // well would raise it.
    int drawn = 0;
    for (int y = 0; y < etched.height(); ++y)
        for (int x = 0; x < etched.width(); ++x)
            drawn += qAlpha(etched.pixel(x, y)) != 0;
    EXPECT_EQ(drawn, 2) << "nearly black, red and background pixels do not show";
}

} // namespace
