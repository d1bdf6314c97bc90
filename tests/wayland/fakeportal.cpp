// A stand-in for the desktop's Screenshot portal, for tests of how the program copes with its
// answers. It owns org.freedesktop.portal.Desktop on the session bus and answers each
// org.freedesktop.portal.Screenshot.Screenshot call the way it is told on its command line, with
// the Response signal sent to the caller on the request path made from its unique name and its
// handle_token, as the real portal does.
//
// Usage: fakeportal [--delay MS] [--reply-delay MS] [--owner UID] MODE [ARGS]
//   picture FILE DIR   answer 0 with a copy of FILE, written to a new file in DIR
//   size WxH DIR       answer 0 with a new PNG of that size in DIR
//   code N             answer N with no results (1: cancelled, 2: failed)
//   silent             never answer
//   missing DIR        answer 0 with the URI of a file in DIR that does not exist
//   unreadable DIR     answer 0 with a PNG in DIR that nobody may read (mode 000)
//   notpicture DIR     answer 0 with a file in DIR that is not a picture
//   existing FILE      answer 0 with the URI of FILE, as it is (the user's file, say)
//   link WxH DIR       answer 0 with a new symbolic link in DIR to a new PNG of that size there
//   fifo DIR           answer 0 with a new FIFO in DIR
//   folder DIR         answer 0 with a new folder in DIR
//   growing WxH DIR    answer 0 with a PNG of that size in DIR still being written: a quarter of
//                      it is there, and it grows to three quarters while the answer is read
// --reply-delay holds back the reply to the call itself (the answer's delay counts from the
// reply); --owner gives the new file to that user and group (root only). It prints nothing while
// all goes well and ends cleanly on SIGTERM or SIGINT.

#include <QBuffer>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTemporaryFile>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr auto kObjectPath = "/org/freedesktop/portal/desktop";

struct Mode {
    QString name;
    QStringList args;
    int delayMs = 0;
    int replyDelayMs = 0;
    int owner = -1;
};

[[noreturn]] void usage() {
    std::fputs("usage: fakeportal [--delay MS] [--reply-delay MS] [--owner UID] picture FILE DIR | "
               "size WxH DIR"
               " | code N | silent | missing DIR | unreadable DIR | notpicture DIR"
               " | existing FILE | link WxH DIR | fifo DIR | folder DIR | growing WxH DIR\n",
               stderr);
    std::exit(2);
}

Mode parseArguments(QStringList args) {
    Mode mode;
    const QHash<QString, int Mode::*> options = {{"--delay", &Mode::delayMs},
                                                 {"--reply-delay", &Mode::replyDelayMs},
                                                 {"--owner", &Mode::owner}};
    while (args.size() >= 2 && options.contains(args[0])) {
        bool ok = false;
        const int value = args[1].toInt(&ok);
        if (!ok || value < 0) {
            usage();
        }
        mode.*options.value(args[0]) = value;
        args = args.mid(2);
    }
    if (args.isEmpty()) {
        usage();
    }
    mode.name = args.takeFirst();
    mode.args = args;
    const QHash<QString, int> argumentCounts = {
        {"picture", 2}, {"size", 2},       {"code", 1},       {"silent", 0},
        {"missing", 1}, {"unreadable", 1}, {"notpicture", 1}, {"existing", 1},
        {"link", 2},    {"fifo", 1},       {"folder", 1},     {"growing", 2},
    };
    if (argumentCounts.value(mode.name, -1) != mode.args.size()) {
        usage();
    }
    return mode;
}

// A new file in dir whose name nobody else has taken; empty on failure.
QString newFile(const QString& dir) {
    QTemporaryFile file(QDir(dir).absoluteFilePath("fakeportal-XXXXXX.png"));
    file.setAutoRemove(false);
    return file.open() ? file.fileName() : QString();
}

QImage pattern(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            line[x] = qRgb(x * 7 % 256, y * 5 % 256, (x + y) * 3 % 256);
        }
    }
    return image;
}

QByteArray png(const QString& size) {
    const auto match = QRegularExpression("^(\\d+)x(\\d+)$").match(size);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (match.hasMatch()) {
        pattern(match.captured(1).toInt(), match.captured(2).toInt()).save(&buffer, "PNG");
    }
    return bytes;
}

bool writeFile(const QString& path, const QByteArray& bytes, QIODevice::OpenMode mode) {
    QFile file(path);
    return !bytes.isEmpty() && file.open(mode) && file.write(bytes) == bytes.size();
}

// Makes what the mode answers with: the response code and the results. A file still being
// written keeps growing under `context`.
std::pair<uint, QVariantMap> makeAnswer(const Mode& mode, QObject* context) {
    if (mode.name == "code") {
        return {mode.args[0].toUInt(), {}};
    }
    if (mode.name == "existing") {
        return {0, {{"uri", QUrl::fromLocalFile(mode.args[0]).toString()}}};
    }
    const QString dir = mode.args.last();
    QString path = newFile(dir);
    if (path.isEmpty()) {
        std::fprintf(stderr, "fakeportal: cannot make a file in %s\n", qPrintable(dir));
        return {2, {}};
    }
    bool written = true;
    if (mode.name == "picture") {
        QFile::remove(path);
        written = QFile::copy(mode.args[0], path);
    } else if (mode.name == "size") {
        written = writeFile(path, png(mode.args[0]), QIODevice::WriteOnly);
    } else if (mode.name == "link") {
        const QString link = newFile(dir);
        written = writeFile(path, png(mode.args[0]), QIODevice::WriteOnly) && QFile::remove(link) &&
                  QFile::link(path, link);
        path = link;
    } else if (mode.name == "fifo") {
        written = QFile::remove(path) && ::mkfifo(QFile::encodeName(path).constData(), 0644) == 0;
    } else if (mode.name == "folder") {
        written = QFile::remove(path) && QDir().mkdir(path);
    } else if (mode.name == "growing") {
        const QByteArray bytes = png(mode.args[0]);
        qsizetype sofar = bytes.size() / 4;
        written = writeFile(path, bytes.left(sofar), QIODevice::WriteOnly);
        auto* growth = new QTimer(context);
        QObject::connect(growth, &QTimer::timeout, [=]() mutable {
            const qsizetype next = std::min<qsizetype>(sofar + 64, bytes.size() * 3 / 4);
            writeFile(path, bytes.mid(sofar, next - sofar), QIODevice::Append);
            sofar = next;
            if (sofar == bytes.size() * 3 / 4) {
                growth->stop();
            }
        });
        growth->start(2);
    } else if (mode.name == "missing") {
        QFile::remove(path);
    } else if (mode.name == "unreadable") {
        written = pattern(64, 48).save(path, "PNG") && QFile::setPermissions(path, {});
    } else if (mode.name == "notpicture") {
        QFile file(path);
        written = file.open(QIODevice::WriteOnly) && file.write("this is no picture\n") > 0;
    }
    if (!written) {
        std::fprintf(stderr, "fakeportal: cannot write %s\n", qPrintable(path));
        return {2, {}};
    }
    // Readable by all, as the real portal leaves it, but for the one made to be unreadable.
    if (mode.name != "unreadable" && mode.name != "missing" && mode.name != "link" &&
        mode.name != "fifo" && mode.name != "folder") {
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                        QFile::ReadOther);
    }
    if (mode.owner >= 0 &&
        ::lchown(QFile::encodeName(path).constData(), uid_t(mode.owner), gid_t(mode.owner)) != 0) {
        std::fprintf(stderr, "fakeportal: cannot give %s away\n", qPrintable(path));
        return {2, {}};
    }
    return {0, {{"uri", QUrl::fromLocalFile(path).toString()}}};
}

// What the portal leaves on the bus while a request is open: the client may close it.
class Request : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")

public:
    using QObject::QObject;
    bool closed = false;

public slots:
    void Close() { closed = true; }
};

class ScreenshotPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Screenshot")
    Q_PROPERTY(uint version READ version)

public:
    explicit ScreenshotPortal(Mode mode) : mode_(std::move(mode)) {}
    uint version() const { return 2; }

public slots:
    QDBusObjectPath Screenshot(const QString& parentWindow, const QVariantMap& options,
                               const QDBusMessage& call) {
        QString token = options.value("handle_token").toString();
        if (token.isEmpty()) {
            token = QString("fakeportal%1").arg(++requests_);
        }
        if (!QRegularExpression("^[A-Za-z0-9_]+$").match(token).hasMatch()) {
            call.setDelayedReply(true);
            QDBusConnection::sessionBus().send(call.createErrorReply(
                "org.freedesktop.portal.Error.InvalidArgument", "Invalid token"));
            return {};
        }
        const QString caller = call.service();
        const QString path =
            QString("%1/request/%2/%3").arg(kObjectPath, caller.mid(1).replace('.', '_'), token);
        auto* request = new Request(this);
        QDBusConnection::sessionBus().registerObject(path, request,
                                                     QDBusConnection::ExportAllSlots);
        const auto answerLater = [this, caller, path, request] {
            if (mode_.name != "silent") {
                QTimer::singleShot(mode_.delayMs, this, [this, caller, path, request] {
                    answer(caller, path, request);
                });
            }
        };
        if (mode_.replyDelayMs > 0) {
            call.setDelayedReply(true);
            QTimer::singleShot(mode_.replyDelayMs, this, [call, path, answerLater] {
                QDBusConnection::sessionBus().send(
                    call.createReply(QVariant::fromValue(QDBusObjectPath(path))));
                answerLater();
            });
            return {};
        }
        answerLater();
        return QDBusObjectPath(path);
    }

private:
    void answer(const QString& caller, const QString& path, Request* request) {
        QDBusConnection::sessionBus().unregisterObject(path);
        const bool closed = request->closed;
        request->deleteLater();
        if (closed) {
            return;
        }
        const auto [code, results] = makeAnswer(mode_, this);
        QDBusMessage response = QDBusMessage::createTargetedSignal(
            caller, path, "org.freedesktop.portal.Request", "Response");
        response << code << results;
        QDBusConnection::sessionBus().send(response);
    }

    Mode mode_;
    int requests_ = 0;
};

// SIGTERM and SIGINT end the event loop, through a signalfd the loop watches.
class QuitOnSignals {
public:
    QuitOnSignals() {
        sigset_t stopSignals;
        sigemptyset(&stopSignals);
        sigaddset(&stopSignals, SIGTERM);
        sigaddset(&stopSignals, SIGINT);
        sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
        fd_ = signalfd(-1, &stopSignals, SFD_CLOEXEC);
        notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated,
                         [] { QCoreApplication::quit(); });
    }
    ~QuitOnSignals() {
        notifier_.reset();
        close(fd_);
    }
    QuitOnSignals(const QuitOnSignals&) = delete;
    QuitOnSignals& operator=(const QuitOnSignals&) = delete;

private:
    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const Mode mode = parseArguments(app.arguments().mid(1));
    // Before the bus starts its thread, which must inherit the blocked signals.
    QuitOnSignals quitOnSignals;

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "fakeportal: no session bus: %s\n",
                     qPrintable(bus.lastError().message()));
        return 1;
    }
    ScreenshotPortal portal(mode);
    if (!bus.registerObject(kObjectPath, &portal,
                            QDBusConnection::ExportAllSlots |
                                QDBusConnection::ExportAllProperties)) {
        std::fprintf(stderr, "fakeportal: cannot serve %s\n", kObjectPath);
        return 1;
    }
    // Last, so that whoever waits for the name finds the portal ready.
    if (!bus.registerService("org.freedesktop.portal.Desktop")) {
        std::fprintf(stderr, "fakeportal: cannot own org.freedesktop.portal.Desktop: %s\n",
                     qPrintable(bus.lastError().message()));
        return 1;
    }
    return app.exec();
}

#include "fakeportal.moc"
