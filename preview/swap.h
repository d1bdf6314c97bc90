#pragma once

#include <QImage>
#include <QSize>

namespace morvane {

// Swaps pure black and pure white, and turns the grey 808080 black, in the part of the picture
// inside `area` (columns 0 to area.width - 1, rows 0 to area.height - 1). Every other colour is
// left alone; colours are matched on red, green and blue exactly. The picture must be
// Format_RGB32.
void swapBlackWhite(QImage& picture, const QSize& area);

} // namespace morvane
