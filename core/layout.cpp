/*
 * Scales design geometry by the text height and centres windows. layoutScaleForDpi comes first;
 * the scaling functions take its result.
 */
#include "core/layout.h"

#include <cmath>

namespace morvane {

int roundHalfAway(double value) {
    return static_cast<int>(std::round(value));
}

// At 96 dpi the font is 10.4, so 10 pixels, and the text height 12.8, so 13.
LayoutScale layoutScaleForDpi(double dpi) {
    return {roundHalfAway(DesignFontPixels * dpi / DesignDpi),
            roundHalfAway(DesignTextHeight * dpi / DesignDpi)};
}

namespace {
int scaled(int value, const LayoutScale& scale) {
    return roundHalfAway(static_cast<double>(value) * scale.textHeight / DesignTextHeight);
}
} // namespace

QRect scaleControl(const QRect& design, const LayoutScale& scale) {
    if (scale.textHeight == DesignTextHeight)
        return design;
    const int left = scaled(design.x(), scale);
    const int top = scaled(design.y(), scale);
    // At text height 13, x = 3 and width 5 give edges 2 and 7, hence width 5, where scaling the
    // width alone would give 4.
    const int right = scaled(design.x() + design.width(), scale);
    const int bottom = scaled(design.y() + design.height(), scale);
    return QRect(left, top, right - left, bottom - top);
}

QSize scaleClient(const QSize& design, const LayoutScale& scale) {
    if (scale.textHeight == DesignTextHeight)
        return design;
    return QSize(scaled(design.width(), scale), scaled(design.height(), scale));
}

QPoint centredTopLeft(const QSize& screen, const QSize& outer) {
    // Integer division rounds toward zero; the results are raised to 0 when negative anyway.
    const int left = (screen.width() - outer.width()) / 2;
    const int top = (screen.height() - outer.height()) / 2;
    // A window larger than the screen starts at 0, so its top-left corner stays visible.
    return QPoint(left < 0 ? 0 : left, top < 0 ? 0 : top);
}

} // namespace morvane
