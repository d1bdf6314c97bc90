#pragma once

#include <QSize>

namespace morvane {

// How a picture of the whole screen, taken by the desktop itself, lies on the program's desktop:
// at the same size, pixel for pixel; larger by one factor both ways (a scaled desktop, whose
// picture has the monitors' own pixels), to be scaled down onto the desktop's; or not at all.
enum class ScreenFit { Exact, Scaled, Mismatch };

// A picture counts as scaled when each side is larger and the two sides agree on the factor to
// within a pixel, as rounding the desktop's size leaves them.
ScreenFit screenFit(QSize picture, QSize desktop);

} // namespace morvane
