#pragma once

#include "platform/screen/screensource.h"

#include <memory>

namespace morvane {

// Where the program reads the screen and how it shows the frozen picture, chosen once at start-up.
struct ScreenAccess {
    std::unique_ptr<ScreenSource> source;
    std::unique_ptr<FramePresenter> presenter; // null: the toolkit paints the frozen picture
};

ScreenAccess chooseScreenAccess();

} // namespace morvane
