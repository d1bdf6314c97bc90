/*
 * Turns the two corners of a drag into a block: (7, 2) and (3, 5) give origin (3, 2) and size 4 x
 * 3.
 */
#include "capture/selection.h"

#include <algorithm>
#include <cstdlib>

namespace morvane {

std::optional<Block> blockBetween(QPoint start, QPoint end) {
    const int dx = end.x() - start.x();
    const int dy = end.y() - start.y();
    if (dx == 0 || dy == 0)
        return std::nullopt;
    return Block{QPoint(std::min(start.x(), end.x()), std::min(start.y(), end.y())),
                 QSize(std::abs(dx), std::abs(dy))};
}
} // namespace morvane
