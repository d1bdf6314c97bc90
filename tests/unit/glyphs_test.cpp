#include "widgets/glyphlook.h"

#include <QImage>
#include <QPoint>
#include <QSet>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using namespace morvane;

namespace {

struct GlyphCase {
    const char* name;
    const char* path;
    QRgb background;
    int maxColours;
};

void PrintTo(const GlyphCase& c, std::ostream* os) {
    *os << c.path;
}

const GlyphCase GlyphCases[] = {
    {"camera", ":/glyphs/camera.xpm", qRgb(255, 0, 255), 256},
    {"plasma", ":/glyphs/plasma.xpm", qRgb(0, 255, 255), 16},
    {"floppy", ":/glyphs/floppy.xpm", qRgb(255, 0, 255), 16},
    {"door", ":/glyphs/door.xpm", qRgb(192, 192, 192), 16},
};

QImage load(const char* path) {
    return QImage(QString::fromLatin1(path)).convertToFormat(QImage::Format_RGB32);
}

int countPixels(const QImage& image, auto&& predicate) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += predicate(image.pixel(x, y)) ? 1 : 0;
    return count;
}

// Background pixels that cannot be reached from the picture's edge through other background
// pixels: holes inside the picture where the button face would show through.
int enclosedBackgroundPixels(const QImage& image, QRgb background) {
    const int w = image.width(), h = image.height();
    std::vector<char> reached(w * h, 0);
    std::vector<QPoint> pending;
    auto visit = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= w || y >= h || reached[y * w + x] ||
            image.pixel(x, y) != background)
            return;
        reached[y * w + x] = 1;
        pending.emplace_back(x, y);
    };
    for (int x = 0; x < w; ++x) {
        visit(x, 0);
        visit(x, h - 1);
    }
    for (int y = 0; y < h; ++y) {
        visit(0, y);
        visit(w - 1, y);
    }
    while (!pending.empty()) {
        const QPoint p = pending.back();
        pending.pop_back();
        visit(p.x() - 1, p.y());
        visit(p.x() + 1, p.y());
        visit(p.x(), p.y() - 1);
        visit(p.x(), p.y() + 1);
    }
    int enclosed = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            enclosed += image.pixel(x, y) == background && !reached[y * w + x];
    return enclosed;
}

class Glyph : public testing::TestWithParam<GlyphCase> {};

// Each glyph loads from the compiled-in resources as a 32 x 32 picture whose bottom-left pixel is
// its background, within its colour budget, with no background-coloured holes inside it.
TEST_P(Glyph, IsA32By32PictureOnItsBackground) {
    const GlyphCase& c = GetParam();
    const QImage image = load(c.path);
    ASSERT_FALSE(image.isNull()) << c.path << " does not load";
    ASSERT_EQ(image.size(), QSize(32, 32));
    EXPECT_EQ(image.pixel(0, 31), c.background);

    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            colours.insert(image.pixel(x, y));
    EXPECT_LE(colours.size(), c.maxColours);
    EXPECT_GT(countPixels(image, [&](QRgb p) { return p != c.background; }), 32 * 32 / 4)
        << "the picture covers at least a quarter of the glyph";
    EXPECT_EQ(enclosedBackgroundPixels(image, c.background), 0);
}

// A disabled button shows only the glyph's pure-black pixels, so each glyph needs some.
TEST_P(Glyph, HasADisabledLook) {
    const GlyphCase& c = GetParam();
    const QImage image = load(c.path);
    ASSERT_FALSE(image.isNull()) << c.path << " does not load";
    EXPECT_GT(countPixels(image, [](QRgb p) { return p == qRgb(0, 0, 0); }), 0);

    const QImage etched = etchedGlyph(image, Qt::white, Qt::darkGray);
    EXPECT_GT(countPixels(etched, [](QRgb p) { return qAlpha(p) != 0; }), 0);
}

INSTANTIATE_TEST_SUITE_P(AllGlyphs, Glyph, testing::ValuesIn(GlyphCases),
                         [](const testing::TestParamInfo<GlyphCase>& info) {
                             return std::string(info.param.name);
                         });

// The application icon is the camera glyph as a button draws it: window managers and menus show
// an icon as it is, so its background is transparent in the file itself.
TEST(ApplicationIcon, IsTheCameraWithoutItsBackground) {
    const QImage icon =
        QImage(QStringLiteral(":/icons/morvane.xpm")).convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(icon.isNull());
    const QImage camera = keyedGlyph(load(":/glyphs/camera.xpm"));
    ASSERT_EQ(icon.size(), camera.size());
    for (int y = 0; y < icon.height(); ++y)
        for (int x = 0; x < icon.width(); ++x) {
            const QRgb want = camera.pixel(x, y), got = icon.pixel(x, y);
            ASSERT_EQ(qAlpha(got), qAlpha(want)) << "at " << x << ", " << y;
            if (qAlpha(want) != 0) {
                ASSERT_EQ(got, want) << "at " << x << ", " << y;
            }
        }
}

} // namespace
