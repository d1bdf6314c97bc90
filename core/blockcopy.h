#pragma once

#include <QImage>
#include <QPoint>
#include <QSize>

namespace morvane {

// preview(x, y) = frozen(origin.x + x, origin.y + y) for the block of `size`, restricted to the
// pixels both pictures have: preview pixels whose source lies off the frozen picture keep their
// colour, and a preview smaller than the block is not grown. Both pictures are 32 bits per pixel.
void copyBlock(const QImage& frozen, QImage& preview, QPoint origin, QSize size);

} // namespace morvane
