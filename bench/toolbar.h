#pragma once

#include "child.h"
#include "xwatch.h"

#include <string>

namespace bench {

// The titles of the program's windows, as another client finds them.
inline const std::string ToolbarTitle = "Morvane專用";
inline const std::string OverlayTitle = "Form3";

// Clicks the toolbar's "&C", the first of its four buttons, as a user does; returns the moment
// the button was released, when the program starts the capture.
inline Clock::time_point clickCopyButton(WindowWatch& watch, const Seen& toolbar) {
    using namespace std::chrono_literals;
    const Box bar = watch.onRoot(toolbar);
    watch.movePointer(bar.x + bar.width * 28 / 222, bar.y + bar.height / 2);
    watch.settle(30ms);
    watch.button(true);
    watch.settle(10ms);
    return watch.button(false);
}

// Waits until the program holds its grab's shared memory, a screen of `bytes`, which it prepares
// and touches once the toolbar has been painted: a click before that waits for it. The watch
// handles its events meanwhile. Returns whether the memory came before the timeout.
inline bool waitForGrabMemory(WindowWatch& watch, const Child& program, std::size_t bytes,
                              std::chrono::milliseconds timeout) {
    const Clock::time_point end = Clock::now() + timeout;
    while (program.statusKb("RssShmem") < long(bytes / 1024)) {
        if (Clock::now() >= end)
            return false;
        watch.settle(std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace bench
