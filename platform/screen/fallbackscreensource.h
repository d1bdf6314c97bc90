#pragma once

#include "core/errors.h"
#include "platform/screen/screensource.h"

#include <memory>

namespace morvane {

// Reads the screen through a first source and, whenever that one fails, through a second: a fast
// way that some desktops offer and others refuse, and the way every desktop offers.
class FallbackScreenSource : public ScreenSource {
public:
    FallbackScreenSource(std::unique_ptr<ScreenSource> first, std::unique_ptr<ScreenSource> second)
        : first_(std::move(first)), second_(std::move(second)) {}

    void prepare(const QRect& area) override { first_->prepare(area); }

    // The second source's picture, or its error, when the first cannot give one.
    Frame grab(const QRect& area) override {
        try {
            return first_->grab(area);
        } catch (const ScreenError&) {
            return second_->grab(area);
        }
    }

private:
    std::unique_ptr<ScreenSource> first_;
    std::unique_ptr<ScreenSource> second_;
};

} // namespace morvane
