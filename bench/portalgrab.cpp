// The grab through the desktop's Screenshot portal, as the program makes it on XWayland: run by
// bench/run.sh inside a headless Wayland session (scripts/waylandsession.sh: sway, XWayland,
// xdg-desktop-portal with its wlr back end). Each round times PortalScreenSource::grab of the
// whole desktop, then takes it apart:
//   call       the Screenshot method call to its reply (the portal has taken the request)
//   response   the reply to the Response signal: the back end runs grim, which reads the output
//              through the compositor, encodes it as PNG and writes the file
//   read       the PNG read back and decoded (QImageReader, as the grab does)
// and beside them grim run alone, as the wlr back end runs it, writing PNG and writing PPM (no
// encoding): what the screenshot tool itself costs, and how much of that is the PNG encoding.
// The first grab of the process is reported apart.
//
// Usage: portalgrab OUT.json [ROUNDS]
#include "platform/portalscreensource.h"
#include "platform/x11.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QTimer>
#include <QUrl>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

using namespace morvane;

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// One Screenshot request made by hand, as the program makes it, with its moments.
class PortalCall : public QObject {
    Q_OBJECT
public:
    struct Times {
        double call = 0;
        double response = 0;
        QString path; // the picture file the portal wrote
    };

    Times run(int number) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        const QString token = QStringLiteral("bench%1").arg(number);
        const QString sender = bus.baseService().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString path =
            QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
        bus.connect(QString(), path, QStringLiteral("org.freedesktop.portal.Request"),
                    QStringLiteral("Response"), this, SLOT(response(uint, QVariantMap)));
        answered_ = false;
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.portal.Desktop"),
            QStringLiteral("/org/freedesktop/portal/desktop"),
            QStringLiteral("org.freedesktop.portal.Screenshot"), QStringLiteral("Screenshot"));
        call << QString()
             << QVariantMap{{QStringLiteral("handle_token"), token},
                            {QStringLiteral("interactive"), false},
                            {QStringLiteral("modal"), false}};
        const Clock::time_point start = Clock::now();
        const QDBusMessage reply = bus.call(call, QDBus::Block, 60000);
        const Clock::time_point replied = Clock::now();
        if (reply.type() != QDBusMessage::ReplyMessage)
            throw std::runtime_error("the Screenshot call failed: " +
                                     reply.errorMessage().toStdString());
        if (!answered_) {
            QTimer::singleShot(60000, &loop_, &QEventLoop::quit);
            loop_.exec(QEventLoop::ExcludeUserInputEvents);
        }
        bus.disconnect(QString(), path, QStringLiteral("org.freedesktop.portal.Request"),
                       QStringLiteral("Response"), this, SLOT(response(uint, QVariantMap)));
        if (!answered_ || code_ != 0)
            throw std::runtime_error("the portal gave no picture");
        return {ms(replied - start), ms(answeredAt_ - replied),
                QUrl(results_.value(QStringLiteral("uri")).toString()).toLocalFile()};
    }

private slots:
    void response(uint code, const QVariantMap& results) {
        answeredAt_ = Clock::now();
        answered_ = true;
        code_ = code;
        results_ = results;
        loop_.quit();
    }

private:
    QEventLoop loop_;
    bool answered_ = false;
    Clock::time_point answeredAt_;
    uint code_ = 0;
    QVariantMap results_;
};

// Runs a command to its end; its time in ms. Throws when it fails.
double runTimed(const std::vector<std::string>& command) {
    std::vector<char*> argv;
    for (const std::string& word : command)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    const Clock::time_point start = Clock::now();
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start " + command.front());
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    const double took = ms(Clock::now() - start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(command.front() + " failed");
    return took;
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

void write(const std::string& path, QSize size, double first, const std::vector<Round>& rounds,
           const std::string& failure) {
    FILE* out = std::fopen(path.c_str(), "w");
    if (!out)
        throw std::runtime_error("cannot write " + path);
    std::fprintf(out, "{\n  \"width\": %d,\n  \"height\": %d,\n  \"first_ms\": %.3f,\n",
                 size.width(), size.height(), first);
    std::fprintf(out, "  \"rounds\": [");
    for (std::size_t i = 0; i < rounds.size(); ++i) {
        const Round& r = rounds[i];
        std::fprintf(out,
                     "%s\n    {\"grab_ms\": %.3f, \"call_ms\": %.3f, \"response_ms\": %.3f, "
                     "\"read_ms\": %.3f, \"png_bytes\": %lld, \"grim_png_ms\": %.3f, "
                     "\"grim_ppm_ms\": %.3f}",
                     i ? "," : "", r.grab, r.call, r.response, r.read,
                     static_cast<long long>(r.pngBytes), r.grimPng, r.grimPpm);
    }
    std::string quoted;
    for (char c : failure)
        quoted += (c == '"' || c == '\\') ? '\'' : c;
    std::fprintf(out, "\n  ],\n  \"failure\": \"%s\"\n}\n", quoted.c_str());
    if (std::fclose(out) != 0)
        throw std::runtime_error("cannot write " + path);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUT.json [ROUNDS]\n", argv[0]);
        return 2;
    }
    const int count = argc > 2 ? std::atoi(argv[2]) : 6;
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    QGuiApplication app(argc, argv);
    xcb_connection_t* connection = x11::applicationConnection();
    const xcb_screen_t* root =
        connection ? x11::screenOf(connection, x11::applicationScreenNumber()) : nullptr;
    if (!root) {
        std::fprintf(stderr, "portalgrab: no X display\n");
        return 1;
    }
    const QSize desktop = x11::rootSize(connection, root);
    const QRect whole(QPoint(0, 0), desktop);
    PortalScreenSource source([&] { return x11::rootSize(connection, root); });
    const QString grimFile = QStringLiteral("/tmp/portalgrab-grim");

    double first = -1;
    std::vector<Round> rounds;
    std::string failure;
    try {
        const auto grab = [&] {
            const Clock::time_point start = Clock::now();
            const Frame frame = source.grab(whole);
            const double took = ms(Clock::now() - start);
            if (frame.area() != whole)
                throw std::runtime_error("the portal's picture is not the whole desktop");
            return took;
        };
        first = grab();
        PortalCall call;
        for (int i = 0; i < count; ++i) {
            Round round;
            round.grab = grab();

            const PortalCall::Times times = call.run(i + 1);
            round.call = times.call;
            round.response = times.response;
            round.pngBytes = QFileInfo(times.path).size();
            const Clock::time_point start = Clock::now();
            QImageReader reader(times.path);
            const QImage picture = reader.read();
            round.read = ms(Clock::now() - start);
            reader.setFileName(QString());
            QFile::remove(times.path);
            if (picture.size() != desktop)
                throw std::runtime_error("the portal's file does not hold the desktop");

            round.grimPng = runTimed({"grim", (grimFile + ".png").toStdString()});
            round.grimPpm = runTimed({"grim", "-t", "ppm", (grimFile + ".ppm").toStdString()});
            QFile::remove(grimFile + ".png");
            QFile::remove(grimFile + ".ppm");
            rounds.push_back(round);
        }
    } catch (const std::runtime_error& e) { // ScreenError too
        failure = e.what();
    }
    try {
        write(argv[1], desktop, first, rounds, failure);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "portalgrab: %s\n", e.what());
        return 1;
    }
    if (!failure.empty())
        std::fprintf(stderr, "portalgrab: %s\n", failure.c_str());
    return failure.empty() ? 0 : 1;
}

#include "portalgrab.moc"
