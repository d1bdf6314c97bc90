// The program's start-up and its freeze as the user sees them, measured from outside by another X
// client: the real program is launched, clicked through XTEST and watched with DAMAGE.
//
// Start-up: from the launch to the toolbar on the screen (its window and its frame mapped), and
// to the toolbar painted (drawings into its window covering all of it).
// Freeze: from the click on "&C" to the overlay on the screen, and to the frozen picture painted:
// the overlay's picture window (the native child it shows the frozen screen in) placed over the
// whole root window, every monitor, and drawings into it covering all of it, after which a grab
// of the screen must equal the desktop as it was before the program started everywhere but
// around the toolbar. Without that check a window that had drawn nothing would pass: its old
// pixels are the very desktop that was frozen; and without the place, an overlay over one
// monitor of several would pass, since the others still show the desktop. Each capture is
// cancelled as Alt+F4 would (WM_DELETE_WINDOW), and then a raw MIT-SHM grab of the whole screen
// is timed: the capture and its limit alternate.
//
// Usage: fromoutside MORVANE OUT.json LOG [LAUNCHES [CAPTURES]]
// Writes the moments of every launch and capture as JSON, in milliseconds.
#include "child.h"
#include "jsonfile.h"
#include "outside.h"
#include "rawgrab.h"
#include "toolbar.h"
#include "xwatch.h"

#include "platform/windows/windowplacement.h"

#include <QJsonArray>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

using namespace bench;
using namespace std::chrono_literals;

namespace {

// The screen as it is now beside the desktop as it was before the program started.
class ScreenCheck {
public:
    explicit ScreenCheck(RawShmGrab& grab) : grab_(grab) {
        if (!grab_.valid() || !grab_.grab())
            throw std::runtime_error("no MIT-SHM grab of the screen");
        const std::size_t bytes = std::size_t(grab_.width()) * grab_.height() * 4;
        reference_.assign(grab_.data(), grab_.data() + bytes);
    }

    // The number of pixels that differ from the desktop, outside `except`.
    long differences(const Box& except) {
        if (!grab_.grab())
            return -1;
        const int width = grab_.width();
        const int left = std::clamp(except.x, 0, width);
        const int right = std::clamp(except.x + except.width, 0, width);
        long count = 0;
        for (int y = 0; y < grab_.height(); ++y) {
            const std::size_t row = std::size_t(y) * width;
            const bool cut = y >= except.y && y < except.y + except.height;
            const auto differ = [&](int from, int to) {
                for (int x = from; x < to; ++x)
                    if (std::memcmp(grab_.data() + (row + x) * 4, &reference_[(row + x) * 4], 3))
                        ++count;
            };
            if (!cut && !std::memcmp(grab_.data() + row * 4, &reference_[row * 4], width * 4))
                continue;
            differ(0, cut ? left : width);
            if (cut)
                differ(right, width);
        }
        return count;
    }

private:
    RawShmGrab& grab_;
    std::vector<unsigned char> reference_;
};

struct Launch {
    double mapped = -1;  // launch to the toolbar on the screen
    double painted = -1; // launch to the toolbar painted
};

struct Capture {
    int launch = 0;
    int index = 0; // 0: the first capture of the process
    // From the click:
    double hidden = -1;    // the toolbar off the screen
    double withdrawn = -1; // the window manager has let go of the toolbar (WM_STATE)
    double begun = -1;     // the program began on the overlay (the grab and its show follow):
                           // made its window or set a property of it
    double mapped = -1;    // the overlay on the screen
    double covering = -1;  // its picture window over the whole root window
    double painted = -1;   // the frozen picture painted, and checked
    double back = -1;      // the toolbar on the screen again
    long mismatches = 0;   // full paints whose screen was not the desktop
    bool made = false;     // the overlay's window was made during the capture
    double rawGrab = -1;   // the limit measured after it: one raw MIT-SHM grab
    std::string failure;
};

class Session {
public:
    Session(WindowWatch& watch, RawShmGrab& grab, ScreenCheck& check)
        : watch_(watch), grab_(grab), check_(check) {}

    // Launches the program, measures its start-up and then `captures` captures.
    void run(const std::string& program, const std::string& log, int number, int captures,
             std::vector<Launch>& launches, std::vector<Capture>& done) {
        Child child({program}, log);
        const Clock::time_point start = child.startedAt();
        Launch launch;
        xcb_window_t toolbar = XCB_NONE;
        if (!watch_.waitUntil(
                [&] {
                    const Seen* t = watch_.find(ToolbarTitle);
                    toolbar = t ? t->id : XCB_NONE;
                    return t && t->viewable;
                },
                20s))
            throw std::runtime_error("the toolbar never came on the screen");
        launch.mapped = ms(watch_.alive(toolbar).shownAt - start);
        if (!watch_.waitUntil(
                [&] {
                    const Seen& t = watch_.alive(toolbar);
                    return covers(t.damage, {0, 0, t.width, t.height});
                },
                10s))
            throw std::runtime_error("the toolbar was never painted whole");
        launch.painted = ms(watch_.alive(toolbar).damagedAt - start);
        launches.push_back(launch);

        // The overlay's windows are made once the toolbar has been painted; the grab's memory
        // is prepared right after.
        if (!watch_.waitUntil([&] { return watch_.find(OverlayTitle) != nullptr; }, 10s))
            throw std::runtime_error("the overlay's window was never made");
        if (!waitForGrabMemory(watch_, child, std::size_t(grab_.width()) * grab_.height() * 4, 20s))
            throw std::runtime_error("the program never held its grab's memory");
        watch_.settle(500ms);

        for (int i = 0; i < captures; ++i) {
            Capture capture = freeze(toolbar);
            capture.launch = number;
            capture.index = i;
            const bool failed = !capture.failure.empty();
            done.push_back(capture);
            if (failed)
                break;
        }
        watch_.askToClose(watch_.alive(toolbar));
        if (child.wait(5s) != 0)
            std::fprintf(stderr, "fromoutside: the program did not end cleanly\n");
    }

private:
    // One capture: click "&C", watch the overlay come and be painted, cancel it, then time the
    // limit.
    Capture freeze(xcb_window_t toolbar) {
        Capture capture;
        // The toolbar comes back above the overlay, and drawings under it never reach the
        // screen: the picture is whole when its drawings and the toolbar's frame cover it.
        const Box frame = watch_.frameOf(watch_.alive(toolbar));
        // The screen is checked around the toolbar's frame, with a margin for its shadow.
        const Box except{frame.x - 16, frame.y - 16, frame.width + 32, frame.height + 32};
        // The overlay's windows may be there from an earlier capture, or be made during this one.
        const auto overlay = [&] { return watch_.find(OverlayTitle); };
        const auto picture = [&] { return watch_.largestChild(OverlayTitle); };
        if (Seen* p = picture())
            watch_.forgetDamage(*p);
        const Clock::time_point click = clickCopyButton(watch_, watch_.alive(toolbar));

        std::optional<Clock::time_point> hidden, withdrawn, begun, mapped, covering, painted;
        const Box screen{0, 0, grab_.width(), grab_.height()};
        // What the last check of the screen saw: the drawings and the windows' last changes.
        std::tuple<int, Clock::time_point, Clock::time_point> checkedState{-1, {}, {}};
        const bool seen = watch_.waitUntil(
            [&] {
                const Seen& t = watch_.alive(toolbar);
                if (!hidden && !t.viewable)
                    hidden = t.hiddenAt;
                if (!withdrawn && t.wmState == 0 && t.stateAt > click)
                    withdrawn = t.stateAt;
                const Seen* o = overlay();
                if (!begun && o && o->madeAt > click)
                    begun = o->madeAt;
                if (!begun && o && o->propertyAt > click)
                    begun = o->propertyAt;
                if (!mapped && o && o->viewable) {
                    mapped = o->shownAt;
                    capture.made = o->madeAt > click;
                }
                const Seen* p = picture();
                if (!mapped || !p || !o)
                    return false;
                // Placed over the whole desktop: its latest move or resize, or its map.
                const Clock::time_point placed =
                    std::max({*mapped, o->configuredAt, p->configuredAt});
                const auto state = std::tuple(p->drawings, o->configuredAt, p->configuredAt);
                if (p->width != screen.width || p->height != screen.height ||
                    !sameBox(watch_.onRoot(*p), screen))
                    return false;
                if (!covering)
                    covering = placed;
                if (state != checkedState && coveredBesides(*p, frame)) {
                    checkedState = state;
                    const Clock::time_point at = std::max(p->damagedAt, placed);
                    if (check_.differences(except) == 0)
                        painted = at;
                    else
                        ++capture.mismatches;
                }
                return painted.has_value();
            },
            5s);
        const auto since = [&](const std::optional<Clock::time_point>& at) {
            return at ? ms(*at - click) : -1.0;
        };
        capture.hidden = since(hidden);
        capture.withdrawn = since(withdrawn);
        capture.begun = since(begun);
        capture.mapped = since(mapped);
        capture.covering = since(covering);
        capture.painted = since(painted);
        if (!seen) {
            capture.failure = !mapped     ? "the overlay never came on the screen"
                              : !covering ? "the overlay never covered the whole desktop"
                                          : "the frozen picture was never painted whole";
            return capture;
        }
        if (watch_.waitUntil([&] { return watch_.alive(toolbar).viewable; }, 2s))
            capture.back = ms(watch_.alive(toolbar).shownAt - click);
        watch_.settle(100ms);

        watch_.askToClose(*overlay());
        if (!watch_.waitUntil(
                [&] {
                    const Seen* o = overlay();
                    return (!o || !o->viewable) && watch_.alive(toolbar).viewable;
                },
                3s)) {
            capture.failure = "the overlay did not close";
            return capture;
        }
        watch_.settle(200ms);

        constexpr int Grabs = 10;
        const Clock::time_point from = Clock::now();
        for (int i = 0; i < Grabs; ++i)
            grab_.grab();
        capture.rawGrab = ms(Clock::now() - from) / Grabs;
        return capture;
    }

    static bool sameBox(const Box& a, const Box& b) {
        return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
    }

    // Whether the window's drawings and `above`, a box on the root window, cover the window.
    bool coveredBesides(const Seen& window, const Box& above) {
        const Box at = watch_.onRoot(window);
        std::vector<Box> parts = window.damage;
        parts.push_back({above.x - at.x, above.y - at.y, above.width, above.height});
        return covers(parts, {0, 0, window.width, window.height});
    }

    WindowWatch& watch_;
    RawShmGrab& grab_;
    ScreenCheck& check_;
};

QJsonObject figures(int width, int height, const std::vector<Launch>& launches,
                    const std::vector<Capture>& captures) {
    QJsonArray launchList;
    for (const Launch& l : launches)
        launchList.append(QJsonObject{{"mapped_ms", l.mapped}, {"painted_ms", l.painted}});
    QJsonArray captureList;
    for (const Capture& c : captures)
        captureList.append(QJsonObject{{"launch", c.launch},
                                       {"index", c.index},
                                       {"hidden_ms", c.hidden},
                                       {"withdrawn_ms", c.withdrawn},
                                       {"begun_ms", c.begun},
                                       {"mapped_ms", c.mapped},
                                       {"covering_ms", c.covering},
                                       {"painted_ms", c.painted},
                                       {"back_ms", c.back},
                                       {"mismatched_paints", qint64(c.mismatches)},
                                       {"overlay_made", c.made},
                                       {"raw_grab_ms", c.rawGrab},
                                       {"failure", text(c.failure)}});
    return {{"grab_delay_ms", qint64(morvane::GrabDelay.count())},
            {"width", width},
            {"height", height},
            {"launches", launchList},
            {"captures", captureList}};
}

} // namespace

int main(int argc, char** argv) {
    return runOutside(
        argc, argv, "MORVANE OUT.json LOG [LAUNCHES [CAPTURES]]", 3, 1, [](const Arguments& args) {
            const int launchCount = args.count(3, 8);
            const int captureCount = args.count(4, 4);
            WindowWatch watch;
            RawShmGrab grab;
            ScreenCheck check(grab);
            Session session(watch, grab, check);
            std::vector<Launch> launches;
            std::vector<Capture> captures;
            std::string failure;
            for (int i = 0; i < launchCount && failure.empty(); ++i) {
                try {
                    session.run(args[0], args[2], i, captureCount, launches, captures);
                    if (!captures.empty())
                        failure = captures.back().failure;
                } catch (const std::runtime_error& e) {
                    failure = e.what();
                }
                watch.settle(300ms);
            }
            return Measured{figures(grab.width(), grab.height(), launches, captures), failure};
        });
}
