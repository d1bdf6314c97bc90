#include "platform/windows/frameextents.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using morvane::frameExtents;

// Any client may write any numbers to a window's _NET_FRAME_EXTENTS: only a frame that can be
// one is taken, the rest read as no frame reported (then the frame window is measured instead).
TEST(FrameExtents, OnlyAFrameThatFitsTheScreenIsTaken) {
    struct Case {
        const char* proves;
        std::vector<std::uint32_t> values; // left, right, top, bottom
        QSize screen;
        std::optional<QMargins> frame; // left, top, right, bottom
    };
    const QSize screen(1920, 1080);
    const Case cases[] = {
        {"a window manager's usual frame", {4, 4, 24, 4}, screen, QMargins(4, 24, 4, 4)},
        {"no frame at all", {0, 0, 0, 0}, screen, QMargins()},
        {"sides that differ stay apart", {1, 2, 3, 4}, screen, QMargins(1, 3, 2, 4)},
        {"a frame as wide and as tall as the screen",
         {960, 960, 540, 540},
         screen,
         QMargins(960, 540, 960, 540)},
        {"0x80000000, the lowest int, on the left", {0x80000000u, 0, 0, 0}, screen, {}},
        {"0x80000000 at the bottom", {0, 0, 0, 0x80000000u}, screen, {}},
        {"0xFFFFFFFF, -1 as a signed number", {4, 0xFFFFFFFFu, 24, 4}, screen, {}},
        {"the largest int, positive but far larger than the screen",
         {0x7FFFFFFFu, 0, 0, 0},
         screen,
         {}},
        {"two sides that overflow 32 bits together", {0x7FFFFFFFu, 0x7FFFFFFFu, 0, 0}, screen, {}},
        {"one pixel wider than the screen", {960, 961, 0, 0}, screen, {}},
        {"one pixel taller than the screen", {0, 0, 1080, 1}, screen, {}},
        {"too few values", {4, 4, 24}, screen, {}},
        {"too many values", {4, 4, 24, 4, 4}, screen, {}},
        {"nothing reported", {}, screen, {}},
        {"a screen of unknown size", {4, 4, 24, 4}, QSize(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.proves);
        EXPECT_EQ(frameExtents(c.values, c.screen), c.frame);
    }
}

} // namespace
