#pragma once

#include "core/layout.h"

#include <QRect>

#include <vector>

// Where the monitors are: the rectangles every placement rule of the program starts from, and the
// density the windows are laid out for.
namespace morvane {

// The primary monitor's rectangle in desktop coordinates: "the screen" of every placement rule.
// Empty without a screen.
QRect primaryMonitor();

// The whole virtual desktop: on X11 the root window, which every monitor shows part of (and which
// may have parts no monitor shows). Empty without a screen.
QRect desktop();

// The active monitors' rectangles; on X11 in RandR's order, which is the index the window
// manager's hints name them by. At least the desktop when nothing better is known.
std::vector<QRect> monitors();

// The layout scale for the primary monitor's density, the design's without a screen.
LayoutScale primaryLayoutScale();

} // namespace morvane
