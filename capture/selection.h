#pragma once

#include <QImage>
#include <QPoint>
#include <QSize>
#include <optional>

namespace morvane {

// Left, top, right, bottom; right < left or bottom < top is allowed and kept as given, because
// the sign of each extent is what tells a copy not to mirror.
struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

// What a release between two corners copies, and where it lands.
struct Extraction {
    Rect source;      // the corners as pressed and last moved to, in that order
    Rect destination; // same extents as source, placed at the preview's top-left
    QSize size;       // |dx| x |dy|
    QPoint origin;    // the frozen pixel that becomes preview pixel (0, 0)
    friend bool operator==(const Extraction&, const Extraction&) = default;
};

// Nothing when the block has no width or no height: such a release selects no pixels.
std::optional<Extraction> extractionFor(QPoint start, QPoint end);

// preview(x, y) = frozen(origin.x + x, origin.y + y) for the block of `size`, restricted to the
// pixels both pictures have: preview pixels whose source lies off the frozen picture keep their
// colour, and a preview smaller than the block is not grown. Both pictures are 32 bits per pixel.
void copyBlock(const QImage& frozen, QImage& preview, QPoint origin, QSize size);

} // namespace morvane
