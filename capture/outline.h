#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <vector>

namespace morvane {

// The one-pixel border of the block between two corners (in any order) as disjoint strips that
// cover each border pixel exactly once, corners included: with x0 < x1 and y0 < y1 the columns
// x0 and x1 - 1 and the rows y0 and y1 - 1. No strips when the block has no width or height.
std::vector<QRect> outlineStrips(QPoint a, QPoint b);

// Draws (or, applied again, erases) the outline between a and b in not-xor mode with the blue pen
// onto `tile`, a 32-bit picture whose pixel (0, 0) is picture pixel `tileOrigin`: red and green of
// each border pixel inside the tile are inverted, blue and the padding byte are kept.
void flipOutline(QImage& tile, QPoint tileOrigin, QPoint a, QPoint b);

// The area one outline covers, for repainting just its strips.
QRegion outlineRegion(QPoint a, QPoint b);

} // namespace morvane
