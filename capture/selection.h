#pragma once

#include <QImage>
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

// preview(x, y) = frozen(origin.x + x, origin.y + y) for the block of `size`, restricted to the
// pixels both pictures have: preview pixels whose source lies off the frozen picture keep their
// colour, and a preview smaller than the block is not grown. Both pictures are 32 bits per pixel.
void copyBlock(const QImage& frozen, QImage& preview, QPoint origin, QSize size);

} // namespace morvane
