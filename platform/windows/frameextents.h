#pragma once

#include <QMargins>
#include <QSize>

#include <cstdint>
#include <optional>
#include <vector>

namespace morvane {

// The frame a window manager says it drew around a window, from the window's
// _NET_FRAME_EXTENTS (left, right, top, bottom), on a screen of `screen`'s size. Nothing when the
// values cannot be a frame, as any client may write any numbers there: not four of them, one
// negative as the signed numbers of X geometry, or a frame wider or taller than the screen.
std::optional<QMargins> frameExtents(const std::vector<std::uint32_t>& values, QSize screen);

} // namespace morvane
