#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace morvane {

// Every window is laid out for a screen of 120 pixels per inch, on which the window font's "0"
// is 16 pixels high. On another density the font follows the density, and when the text height
// changes, controls and client areas are scaled by the new text height over 16.
inline constexpr double DesignDpi = 120.0;
inline constexpr int DesignTextHeight = 16;
inline constexpr int DesignFontPixels = 13;

// Rounds to the nearest integer, halves away from zero.
int roundHalfAway(double value);

struct LayoutScale {
    int fontPixels = DesignFontPixels; // pixel height of the window font
    int textHeight = DesignTextHeight; // height of "0" in that font: the scaling numerator
};

LayoutScale layoutScaleForDpi(double dpi);

// A control's geometry: left and top scaled, width and height the scaled right and bottom edges
// less the scaled left and top, so that touching controls stay touching.
QRect scaleControl(const QRect& design, const LayoutScale& scale);
QSize scaleClient(const QSize& design, const LayoutScale& scale);

// Top-left of a window of the given outer size centred on the screen, never negative.
QPoint centredTopLeft(const QSize& screen, const QSize& outer);

} // namespace morvane
