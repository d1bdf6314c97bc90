/*
 * Checks how a fixed toolbar design is scaled to a screen density and where a window is placed on
 * the screen. Each density case turns a dpi into a scale with layoutScaleForDpi and feeds the
 * design rectangles through it, once against hand-worked results and once for gaps. Rounding and
 * centring have their own tests.
 */
#include "core/layout.h"

#include <gtest/gtest.h>

using namespace morvane;

namespace {

struct DensityCase {
    const char* what;
    double dpi;
    int fontPixels;
    int textHeight;
    QSize client;
    QRect copy, swap, save, exit;
};

// The toolbar's design: client 222 x 34, four touching 55 x 33 buttons, CopyBtn one pixel higher.
const QSize Client(222, 34);
const QRect Copy(1, -1, 55, 33), Swap(56, 0, 55, 33), Save(111, 0, 55, 33), Exit(166, 0, 55, 33);

const DensityCase Densities[] = {
    {"design density: nothing moves", 120, 13, 16, Client, Copy, Swap, Save, Exit},
    {"96 dpi: T = 13, edges rounded half away from zero", 96, 10, 13, QSize(180, 28),
     QRect(1, -1, 45, 27), QRect(46, 0, 44, 27), QRect(90, 0, 45, 27), QRect(135, 0, 45, 27)},
    {"144 dpi: T = 19", 144, 16, 19, QSize(264, 40), QRect(1, -1, 66, 39), QRect(67, 0, 65, 39),
     QRect(132, 0, 65, 39), QRect(197, 0, 65, 39)},
    {"192 dpi: T = 26", 192, 21, 26, QSize(361, 55), QRect(2, -2, 89, 54), QRect(91, 0, 89, 54),
     QRect(180, 0, 90, 54), QRect(270, 0, 89, 54)},
};

class LayoutAtDensity : public testing::TestWithParam<DensityCase> {};

TEST_P(LayoutAtDensity, ScalesFontButtonsAndClient) {
    const DensityCase& c = GetParam();
    const LayoutScale scale = layoutScaleForDpi(c.dpi);
    EXPECT_EQ(scale.fontPixels, c.fontPixels);
    EXPECT_EQ(scale.textHeight, c.textHeight);
    EXPECT_EQ(scaleClient(Client, scale), c.client);
    // Both edges are rounded and the width is their difference. At 96 dpi Copy runs from 1 * 13 /
    // 16 = 0.8125, giving 1, to 56 * 13 / 16 = 45.5, giving 46, so it is 45 wide while Swap, 46 to
    // 90, is 44.
    EXPECT_EQ(scaleControl(Copy, scale), c.copy);
    EXPECT_EQ(scaleControl(Swap, scale), c.swap);
    EXPECT_EQ(scaleControl(Save, scale), c.save);
    EXPECT_EQ(scaleControl(Exit, scale), c.exit);
}

TEST_P(LayoutAtDensity, TouchingButtonsStayTouching) {
    const LayoutScale scale = layoutScaleForDpi(GetParam().dpi);
    const QRect buttons[] = {scaleControl(Copy, scale), scaleControl(Swap, scale),
                             scaleControl(Save, scale), scaleControl(Exit, scale)};
    // Adds x and width because QRect::right() is one less than the edge the next button starts on.
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(buttons[i - 1].x() + buttons[i - 1].width(), buttons[i].x()) << i;
}

INSTANTIATE_TEST_SUITE_P(Densities, LayoutAtDensity, testing::ValuesIn(Densities),
                         [](const auto& info) {
                             // A gtest name may hold only letters, digits and underscores and must
                             // be unique, so two densities with the same whole part would clash.
                             return "dpi" + std::to_string(int(info.param.dpi));
                         });

TEST(RoundHalfAway, HalvesGoAwayFromZero) {
    EXPECT_EQ(roundHalfAway(45.5), 46);
    EXPECT_EQ(roundHalfAway(-45.5), -46);
    EXPECT_EQ(roundHalfAway(-0.8125), -1);
    EXPECT_EQ(roundHalfAway(2.4999), 2);
}

struct CentringCase {
    const char* what;
    QSize screen, outer;
    QPoint expected;
};

// Half of what the outer size leaves, never below 0: (1080 - 73) / 2 = 503.5 gives 503.
const CentringCase Centrings[] = {
    {"a small window in the middle", {1920, 1080}, {102, 73}, {909, 503}},
    {"odd leftovers round down", {1920, 1080}, {101, 72}, {909, 504}},
    {"wider than the screen: left is 0", {1920, 1080}, {2000, 100}, {0, 490}},
    {"taller than the screen: top is 0", {1920, 1080}, {100, 1200}, {910, 0}},
    {"larger both ways", {800, 600}, {1920, 1080}, {0, 0}},
};

TEST(CentredTopLeft, FollowsTheScreenAndNeverGoesNegative) {
    for (const CentringCase& c : Centrings)
        EXPECT_EQ(centredTopLeft(c.screen, c.outer), c.expected) << c.what;
}

} // namespace
