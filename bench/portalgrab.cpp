// The grab through the desktop's Screenshot portal, as the program makes it on XWayland: run by
// bench/run.sh inside a headless Wayland session (scripts/waylandsession.sh: sway, XWayland,
// xdg-desktop-portal with its wlr back end). Each round times PortalScreenSource::grab of the
// whole desktop and takes it apart by what dbus-monitor saw on the session bus meanwhile:
//   call       the Screenshot method call to its reply (the portal has taken the request)
//   response   the reply to the Response signal: the back end runs grim, which reads the output
//              through the compositor, encodes it as PNG and writes the file
//   read       the Response to the end of the grab: the PNG read back, decoded and removed
// and beside them grim run alone, as the wlr back end runs it, writing PNG and writing PPM (no
// encoding): what the screenshot tool itself costs, and how much of that is the PNG encoding.
// The PNG's size is that of grim's own, of the same output. The first grab of the process is
// reported apart.
//
// Usage: portalgrab OUT.json [ROUNDS]
#include "busmonitor.h"
#include "outside.h"

#include "platform/screen/portal/portalscreensource.h"
#include "platform/x11/connection.h"

#include <QDBusConnection>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QProcess>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using namespace morvane;
using bench::BusMonitor;
using bench::now;

namespace {

// Runs a command to its end; its time in ms. Throws when it fails.
double runTimed(const QString& program, const QStringList& arguments) {
    QProcess process;
    const double start = now();
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        throw std::runtime_error(program.toStdString() + " failed");
    return (now() - start) * 1000;
}

struct Round {
    double grab = -1;
    double call = -1;
    double response = -1;
    double read = -1;
    qint64 pngBytes = 0;
    double grimPng = -1;
    double grimPpm = -1;
};

// The parts of one grab, from the bus's messages seen during it: the Screenshot call that this
// process made, its reply, and the Response on the request's object (whose path the portal
// makes from the caller's name on the bus).
void takeApart(Round& round, BusMonitor& bus, double end) {
    const QString self = QDBusConnection::sessionBus().baseService();
    const QString requests = QStringLiteral("/org/freedesktop/portal/desktop/request/") +
                             self.mid(1).replace(QLatin1Char('.'), QLatin1Char('_')) +
                             QLatin1Char('/');
    const bool answered =
        bus.waitFor([&](const BusMonitor::Message& m) {
               return m.member == QLatin1String("Response") && m.path.startsWith(requests);
           })
            .has_value();
    std::optional<BusMonitor::Message> call, reply, response;
    for (const BusMonitor::Message& m : bus.take()) {
        if (!call && m.type == QLatin1String("mc") && m.sender == self &&
            m.member == QLatin1String("Screenshot"))
            call = m;
        else if (call && !reply && m.type == QLatin1String("mr") && m.destination == self &&
                 m.replyTo == call->serial)
            reply = m;
        else if (reply && !response && m.member == QLatin1String("Response") &&
                 m.path.startsWith(requests))
            response = m;
    }
    if (!answered || !response)
        throw std::runtime_error("dbus-monitor did not see the Screenshot call and its answer");
    round.call = (reply->at - call->at) * 1000;
    round.response = (response->at - reply->at) * 1000;
    round.read = (end - response->at) * 1000;
}

QJsonObject figures(QSize size, double first, const std::vector<Round>& rounds) {
    QJsonArray list;
    for (const Round& r : rounds)
        list.append(QJsonObject{{"grab_ms", r.grab},
                                {"call_ms", r.call},
                                {"response_ms", r.response},
                                {"read_ms", r.read},
                                {"png_bytes", r.pngBytes},
                                {"grim_png_ms", r.grimPng},
                                {"grim_ppm_ms", r.grimPpm}});
    return {
        {"width", size.width()}, {"height", size.height()}, {"first_ms", first}, {"rounds", list}};
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    QGuiApplication app(argc, argv);
    return bench::runOutside(
        argc, argv, "OUT.json [ROUNDS]", 1, 0, [](const bench::Arguments& args) {
            const int count = args.count(1, 6);
            xcb_connection_t* connection = x11::applicationConnection();
            const xcb_screen_t* root =
                connection ? x11::screenOf(connection, x11::applicationScreenNumber()) : nullptr;
            if (!root)
                throw std::runtime_error("no X display");
            const QSize desktop = x11::rootSize(connection, root);
            const QRect whole(QPoint(0, 0), desktop);
            PortalScreenSource source([&] { return x11::rootSize(connection, root); });
            const QString grimFile = QStringLiteral("/tmp/portalgrab-grim");

            double first = -1;
            std::vector<Round> rounds;
            std::string failure;
            try {
                // Times one grab; returns its end on the wall clock.
                const auto grab = [&](double& took) {
                    const double start = now();
                    const Frame frame = source.grab(whole);
                    const double end = now();
                    took = (end - start) * 1000;
                    if (frame.area() != whole)
                        throw std::runtime_error("the portal's picture is not the whole desktop");
                    return end;
                };
                grab(first);
                BusMonitor bus;
                for (int i = 0; i < count; ++i) {
                    Round round;
                    bus.take();
                    const double end = grab(round.grab);
                    takeApart(round, bus, end);

                    round.grimPng =
                        runTimed(QStringLiteral("grim"), {grimFile + QStringLiteral(".png")});
                    round.grimPpm = runTimed(QStringLiteral("grim"),
                                             {QStringLiteral("-t"), QStringLiteral("ppm"),
                                              grimFile + QStringLiteral(".ppm")});
                    round.pngBytes = QFileInfo(grimFile + QStringLiteral(".png")).size();
                    QFile::remove(grimFile + QStringLiteral(".png"));
                    QFile::remove(grimFile + QStringLiteral(".ppm"));
                    rounds.push_back(round);
                }
            } catch (const std::runtime_error& e) { // ScreenError too
                failure = e.what();
            }
            return bench::Measured{figures(desktop, first, rounds), failure};
        });
}
