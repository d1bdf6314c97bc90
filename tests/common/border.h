#pragma once

#include <QPoint>

#include <algorithm>

// Whether p lies on the one-pixel border of the block between corners a and b (in any order):
// with x0 < x1 and y0 < y1 the columns x0 and x1 - 1 and the rows y0 and y1 - 1, inside the block.
inline bool onBorder(QPoint p, QPoint a, QPoint b) {
    const int x0 = std::min(a.x(), b.x()), x1 = std::max(a.x(), b.x());
    const int y0 = std::min(a.y(), b.y()), y1 = std::max(a.y(), b.y());
    const bool inside = p.x() >= x0 && p.x() < x1 && p.y() >= y0 && p.y() < y1;
    return inside && (p.x() == x0 || p.x() == x1 - 1 || p.y() == y0 || p.y() == y1 - 1);
}
