#include "core/screenfit.h"

#include <algorithm>
#include <utility>

namespace morvane {

ScreenFit screenFit(QSize picture, QSize desktop) {
    if (picture.isEmpty() || desktop.isEmpty())
        return ScreenFit::Mismatch;
    if (picture == desktop)
        return ScreenFit::Exact;
    if (picture.width() <= desktop.width() || picture.height() <= desktop.height())
        return ScreenFit::Mismatch;
    // The factors k for which each side of the desktop is its picture's side over k, give or take
    // the pixel that rounding the desktop's size can cost; scaled when both sides allow one k.
    auto factors = [](int pictureSide, int desktopSide) {
        return std::pair(pictureSide / (desktopSide + 1.0), pictureSide / (desktopSide - 1.0));
    };
    const auto [wLow, wHigh] = factors(picture.width(), desktop.width());
    const auto [hLow, hHigh] = factors(picture.height(), desktop.height());
    return std::max(wLow, hLow) <= std::min(wHigh, hHigh) ? ScreenFit::Scaled : ScreenFit::Mismatch;
}

} // namespace morvane
