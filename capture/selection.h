#pragma once

#include <QPoint>
#include <QSize>
#include <optional>

namespace morvane {

// The block of pixels a release between two corners copies: columns from the smaller x up to, not
// including, the larger, and rows likewise, whichever way the drag went.
struct Block {
    QPoint origin; // the frozen pixel that becomes preview pixel (0, 0)
    QSize size;    // |dx| x |dy|
    friend bool operator==(const Block&, const Block&) = default;
};

// Nothing when the block has no width or no height: such a release selects no pixels.
std::optional<Block> blockBetween(QPoint start, QPoint end);
} // namespace morvane
