/*
 * Checks how screenFit sorts a picture's size against the desktop's into exact, evenly scaled up,
 * or mismatched.
 */
#include "core/screenfit.h"

#include <gtest/gtest.h>

using morvane::ScreenFit;
using morvane::screenFit;

TEST(ScreenFit, HowTheDesktopsPictureLiesOnTheXDesktop) {
    // Equal factors need some tolerance, because desktop sizes are whole pixels: 1366 / 1.25 =
    // 1092.8 is rounded to 1093 and 768 / 1.25 = 614.4 to 614, so the ratios are about 1.2498 and
    // 1.2508. An empty size on either side is a mismatch.
    struct Case {
        const char* proves;
        QSize picture, desktop;
        ScreenFit fit;
    } cases[] = {
        {"the same size: pixel for pixel", {1920, 1080}, {1920, 1080}, ScreenFit::Exact},
        {"a desktop scaled by 2", {3840, 2160}, {1920, 1080}, ScreenFit::Scaled},
        {"scaled by 1.5", {1920, 1080}, {1280, 720}, ScreenFit::Scaled},
        {"scaled by 1.25, the desktop's size rounded", {1366, 768}, {1093, 614}, ScreenFit::Scaled},
        {"smaller than the desktop", {960, 540}, {1920, 1080}, ScreenFit::Mismatch},
        {"larger one way only", {3840, 1080}, {1920, 1080}, ScreenFit::Mismatch},
        {"larger both ways by different factors", {3840, 1620}, {1920, 1080}, ScreenFit::Mismatch},
        {"wider, narrower", {2000, 1000}, {1920, 1080}, ScreenFit::Mismatch},
        {"no picture", {0, 0}, {1920, 1080}, ScreenFit::Mismatch},
        {"no desktop", {1920, 1080}, {0, 0}, ScreenFit::Mismatch},
    };
    for (const Case& c : cases)
        EXPECT_EQ(screenFit(c.picture, c.desktop), c.fit) << c.proves;
}
