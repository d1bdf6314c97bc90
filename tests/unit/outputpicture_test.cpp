/*
 * Checks how copies of single outputs become one desktop picture. uprightPixels undoes an output's
 * transform and row order, and desktopPicture scales the copies to their places and cuts out the
 * wanted area. A copy whose proportions differ from its place raises ScreenError.
 */
#include "core/errors.h"
#include "core/outputpicture.h"

#include "common/pattern.h"

#include <gtest/gtest.h>

using namespace morvane;

namespace {

QImage filled(QSize size, QRgb colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

} // namespace

// Each transform undone: the copy of an output that shows `shown` turns back into `shown`.
TEST(OutputPicture, ACopyIsTurnedBackAsTheOutputShowsIt) {
    // The picture is not square, so a missing or extra quarter turn also shows as a wrong size.
    const QImage shown = testPattern(QSize(6, 4));
    const QImage flipped = shown.mirrored(true, false);
    // QTransform turns clockwise for positive angles because y points down, hence the minus sign.
    const auto turned = [](const QImage& image, int counterClockwiseQuarters) {
        return image.transformed(QTransform().rotate(-90.0 * counterClockwiseQuarters));
    };
    for (int transform = 0; transform < 8; ++transform) {
        // How the compositor made the copy from what the output shows: the transform undone.
        const QImage base = transform >= 4 ? flipped : shown;
        // Transform 1 is undone by three more quarters, which complete the full turn; transform 0
        // gives four quarters, which change nothing. Transforms 4 to 7 repeat the turns on the
        // mirrored picture.
        const QImage copy = turned(base, 4 - transform % 4);
        EXPECT_EQ(uprightPixels({copy, transform, false, {}}), shown) << "transform " << transform;
        EXPECT_EQ(uprightPixels({copy.mirrored(false, true), transform, true, {}}), shown)
            << "transform " << transform << ", rows bottom up";
    }
}

TEST(OutputPicture, OutputsArePlacedScaledAndCut) {
    const QImage left = testPattern(QSize(40, 30));
    // One flat colour keeps the expected pixels independent of how the scaling filters.
    const QImage right = filled(QSize(40, 20), qRgb(10, 20, 30)); // scaled by 2 onto 20 x 10
    const std::vector<OutputCopy> outputs{{left, 0, false, QRect(0, 0, 40, 30)},
                                          {right, 0, false, QRect(40, 0, 20, 10)}};
    const QImage whole = desktopPicture(outputs, QRect(0, 0, 60, 30));
    ASSERT_EQ(whole.size(), QSize(60, 30));
    EXPECT_EQ(whole.copy(0, 0, 40, 30), left);
    EXPECT_EQ(whole.copy(40, 0, 20, 10), filled(QSize(20, 10), qRgb(10, 20, 30)));
    EXPECT_EQ(whole.copy(40, 10, 20, 20), filled(QSize(20, 20), qRgb(0, 0, 0)))
        << "what no output covers is black";
    // Takes columns 30 to 49 and rows 5 to 14, so it holds a part of both outputs and, from row 10
    // on the right, uncovered black.
    EXPECT_EQ(desktopPicture(outputs, QRect(30, 5, 20, 10)), whole.copy(30, 5, 20, 10))
        << "a block across the seam";
}

TEST(OutputPicture, ACopyThatDoesNotFitItsPlaceIsAnError) {
    // Fitting 30 x 30 into 40 x 30 would need different factors across and down.
    const std::vector<OutputCopy> outputs{
        {filled(QSize(30, 30), qRgb(0, 0, 0)), 0, false, QRect(0, 0, 40, 30)}};
    EXPECT_THROW(desktopPicture(outputs, QRect(0, 0, 40, 30)), ScreenError);
}
