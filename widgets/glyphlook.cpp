/*
 * Makes the enabled and disabled forms of a button glyph, pixel by pixel on ARGB32 copies, so the
 * caller's image stays as it was.
 */
#include "widgets/glyphlook.h"

namespace morvane {

QImage keyedGlyph(const QImage& glyph) {
    QImage result = glyph.convertToFormat(QImage::Format_ARGB32);
    if (result.isNull())
        return result;
    // Alpha is forced to 255 on both sides of the comparison, so colour alone decides: 0x00C0C0C0
    // and 0xFFC0C0C0 both match.
    const QRgb background = result.pixel(0, result.height() - 1) | 0xFF000000u;
    for (int y = 0; y < result.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < result.width(); ++x)
            if ((row[x] | 0xFF000000u) == background)
                row[x] = 0;
    }
    return result;
}

QImage etchedGlyph(const QImage& glyph, const QColor& highlight, const QColor& shadow) {
    const QImage source = glyph.convertToFormat(QImage::Format_ARGB32);
    // The extra column and row hold the highlights of the last ones: in a 16 x 16 glyph, black at
    // (15, 15) puts its highlight at (16, 16).
    QImage result(source.width() + 1, source.height() + 1, QImage::Format_ARGB32);
    result.fill(0);
    auto isBlack = [&](int x, int y) {
        const QRgb p = source.pixel(x, y);
        return qAlpha(p) == 255 && (p & 0xFFFFFFu) == 0;
    };
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x)
            if (isBlack(x, y))
                result.setPixel(x + 1, y + 1, highlight.rgb());
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x)
            if (isBlack(x, y))
                result.setPixel(x, y, shadow.rgb());
    return result;
}

} // namespace morvane
