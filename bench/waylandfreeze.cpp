// The freeze on XWayland, seen from outside as the user sees it: run by bench/run.sh inside a
// headless Wayland session (scripts/waylandsession.sh). The real program is launched, its "&C"
// clicked through XTEST and the overlay watched with DAMAGE: from the click to the overlay on the
// screen, and to its picture drawn whole (drawings into the overlay's picture window covering it,
// besides the toolbar's frame above it). An X client cannot read a Wayland screen, so the picture
// itself is not compared here: the desktop tests prove it exact. Each capture is cancelled as
// Alt+F4 would (WM_DELETE_WINDOW); then, by turns with it, grim writes the same output as PPM,
// where the compositor offers grim's screen copy (not on GNOME). On GNOME, where the program goes
// through the Screenshot portal, dbus-monitor watches the session bus meanwhile: the program's
// Screenshot call and the Response to it give the portal's own time for the very request each
// capture makes, and what is left of the freeze is the program's; on KDE Plasma, where the program
// asks KWin itself, the same for its CaptureWorkspace call and KWin's reply. The first capture of
// the process is reported apart.
//
// Usage: waylandfreeze MORVANE OUT.json PROGRAM_LOG [CAPTURES]
#include "busmonitor.h"
#include "child.h"
#include "jsonfile.h"
#include "outside.h"
#include "xwatch.h"

#include "platform/windows/windowplacement.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

using namespace bench;
using namespace std::chrono_literals;

namespace {

const std::string ToolbarTitle = "Morvane專用";
const std::string OverlayTitle = "Form3";

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

Seen& must(Seen* window) {
    if (!window)
        throw std::runtime_error("a window of the program went away");
    return *window;
}

// Runs grim writing the whole screen as PPM; its time in ms, or -1 when grim is not to be had.
double grimPpm() {
    const std::vector<std::string> command{"grim", "-t", "ppm", "/tmp/waylandfreeze.ppm"};
    const std::vector<char*> argv = argvOf(command);
    const Clock::time_point start = Clock::now();
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    const double took = ms(Clock::now() - start);
    std::remove("/tmp/waylandfreeze.ppm");
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? took : -1;
}

struct Capture {
    double mapped = -1;
    double painted = -1;
    double grim = -1;   // the limit on sway, measured right after
    double toCall = -1; // on GNOME and KDE: the click to the program's request
    double portal = -1; // its answer less the call: the back end's own time for the request
};

// The program's Screenshot request among the bus's messages: its call and the Response to it,
// in seconds on the wall clock.
std::optional<std::pair<double, double>> portalRequest(BusMonitor& bus) {
    const bool answered =
        bus.waitFor([](const BusMonitor::Message& m) {
               return m.member == QLatin1String("Response") &&
                      m.interface == QLatin1String("org.freedesktop.portal.Request");
           })
            .has_value();
    std::optional<BusMonitor::Message> call;
    for (const BusMonitor::Message& m : bus.take()) {
        if (!call && m.type == QLatin1String("mc") && m.member == QLatin1String("Screenshot") &&
            m.interface == QLatin1String("org.freedesktop.portal.Screenshot")) {
            call = m;
        } else if (answered && call && m.member == QLatin1String("Response") &&
                   m.path.contains(QLatin1String("/request/") +
                                   call->sender.mid(1).replace(QLatin1Char('.'), QLatin1Char('_')) +
                                   QLatin1Char('/'))) {
            return std::make_pair(call->at, m.at);
        }
    }
    return std::nullopt;
}

// The program's CaptureWorkspace call to KWin and KWin's reply to it, in seconds on the wall
// clock.
std::optional<std::pair<double, double>> kwinRequest(BusMonitor& bus) {
    std::optional<BusMonitor::Message> call;
    const auto reply = bus.waitFor([&](const BusMonitor::Message& m) {
        if (!call && m.type == QLatin1String("mc") &&
            m.member == QLatin1String("CaptureWorkspace") &&
            m.interface == QLatin1String("org.kde.KWin.ScreenShot2"))
            call = m;
        return call && m.type == QLatin1String("mr") && m.replyTo == call->serial &&
               m.destination == call->sender;
    });
    bus.take();
    if (!reply)
        return std::nullopt;
    return std::make_pair(call->at, reply->at);
}

class Session {
public:
    // On GNOME and KDE the bus is watched: the back end's part of each capture.
    explicit Session(const QString& desktop) : desktop_(desktop) {
        if (desktop_ == QLatin1String("gnome") || desktop_ == QLatin1String("kde"))
            bus_.emplace();
    }

    // One capture: click "&C", watch the overlay come and be drawn whole, cancel it.
    Capture freeze(xcb_window_t toolbar) {
        Capture capture;
        const Box bar = watch_.onRoot(must(watch_.seen(toolbar)));
        const Box frame = watch_.frameOf(must(watch_.seen(toolbar)));
        watch_.movePointer(bar.x + bar.width * 28 / 222, bar.y + bar.height / 2);
        watch_.settle(30ms);
        const auto overlay = [&] { return watch_.find(OverlayTitle); };
        const auto picture = [&] { return watch_.largestChild(OverlayTitle); };
        if (Seen* p = picture())
            watch_.forgetDamage(*p);
        if (bus_)
            bus_->take();
        watch_.button(true);
        watch_.settle(10ms);
        const Clock::time_point click = watch_.button(false);
        const double clickWall = bench::now();

        std::optional<Clock::time_point> mapped, painted;
        const bool seen = watch_.waitUntil(
            [&] {
                Seen* o = overlay();
                if (!mapped && o && o->viewable)
                    mapped = o->shownAt;
                Seen* p = picture();
                if (!mapped || !p || p->width < bar.width * 2)
                    return false;
                const Box at = watch_.onRoot(*p);
                std::vector<Box> parts = p->damage;
                parts.push_back({frame.x - at.x, frame.y - at.y, frame.width, frame.height});
                if (covers(parts, {0, 0, p->width, p->height}))
                    painted = std::max(p->damagedAt, *mapped);
                return painted.has_value();
            },
            10s);
        if (!seen)
            throw std::runtime_error(mapped ? "the frozen picture was never drawn whole"
                                            : "the overlay never came on the screen");
        capture.mapped = ms(*mapped - click);
        capture.painted = ms(*painted - click);
        if (bus_) {
            const auto request =
                desktop_ == QLatin1String("kde") ? kwinRequest(*bus_) : portalRequest(*bus_);
            if (!request)
                throw std::runtime_error("dbus-monitor saw no request of the program's and its "
                                         "answer");
            capture.toCall = (request->first - clickWall) * 1000;
            capture.portal = (request->second - request->first) * 1000;
        }
        watch_.settle(100ms);
        watch_.askToClose(must(overlay()));
        if (!watch_.waitUntil(
                [&] {
                    const Seen* o = overlay();
                    return (!o || !o->viewable) && must(watch_.seen(toolbar)).viewable;
                },
                5s))
            throw std::runtime_error("the capture did not end on WM_DELETE_WINDOW");
        watch_.settle(200ms);
        return capture;
    }

    WindowWatch watch_;
    QString desktop_;
    std::optional<BusMonitor> bus_;
};

QJsonObject figures(double first, const std::vector<Capture>& captures) {
    QJsonArray rounds;
    for (const Capture& capture : captures)
        rounds.append(QJsonObject{{"mapped_ms", capture.mapped},
                                  {"painted_ms", capture.painted},
                                  {"grim_ppm_ms", capture.grim},
                                  {"to_call_ms", capture.toCall},
                                  {"portal_ms", capture.portal}});
    return {{"grab_delay_ms", qint64(morvane::GrabDelay.count())},
            {"first_ms", first},
            {"rounds", rounds}};
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv); // for dbus-monitor's process
    return runOutside(argc, argv, "MORVANE OUT.json PROGRAM_LOG [CAPTURES]", 3, 1,
                      [](const Arguments& args) {
                          const int count = args.count(3, 10);
                          double first = -1;
                          std::vector<Capture> captures;
                          std::string failure;
                          try {
                              Session session(qEnvironmentVariable("WAYLANDSESSION_DESKTOP"));
                              Child child({args[0]}, args[2]);
                              if (!session.watch_.waitUntil(
                                      [&] { return session.watch_.find(ToolbarTitle); }, 20s))
                                  throw std::runtime_error("no toolbar appeared");
                              const xcb_window_t toolbar = session.watch_.find(ToolbarTitle)->id;
                              // The start-up prepares the first grab once the toolbar is painted.
                              session.watch_.settle(1500ms);
                              first = session.freeze(toolbar).painted;
                              for (int i = 0; i < count; ++i) {
                                  Capture capture = session.freeze(toolbar);
                                  capture.grim = grimPpm();
                                  captures.push_back(capture);
                              }
                              session.watch_.askToClose(must(session.watch_.seen(toolbar)));
                              child.wait(5s);
                          } catch (const std::exception& e) {
                              failure = e.what();
                          }
                          return Measured{figures(first, captures), failure};
                      });
}
