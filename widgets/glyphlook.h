#pragma once

#include <QColor>
#include <QImage>

namespace morvane {

// A glyph's background is the colour of its bottom-left pixel; those pixels are not drawn.
// Returns the glyph as ARGB32 with its background transparent.
QImage keyedGlyph(const QImage& glyph);

// The disabled look: only the glyph's pure-black pixels show, engraved: the highlight one pixel
// down and to the right, the shadow on top at the pixel itself. The result is one pixel wider and
// higher than the glyph, transparent elsewhere.
QImage etchedGlyph(const QImage& glyph, const QColor& highlight, const QColor& shadow);

} // namespace morvane
