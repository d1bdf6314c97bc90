// Input for the desktop tests on GNOME, sent through mutter's own remote-desktop API
// (org.gnome.Mutter.RemoteDesktop on the session bus) as a remote-desktop client would: keys and
// clicks that pass through the compositor, which XTEST's never do there (XTEST can neither leave
// GNOME's overview nor answer its questions, and a focus change mutter does not see gives an X
// window no keyboard).
//
// mutter takes a session's input only from the connection that made the session, and its
// virtual keyboard lives only as long as the session: one server process owns one session for
// the whole test, and the test's commands reach it through a socket.
//
// Usage: mutterinput serve SOCKET WIDTH HEIGHT   makes the session (absolute pointer motion
//                                                over the stage's WIDTH x HEIGHT pixels), then
//                                                listens on SOCKET until SIGTERM; SOCKET
//                                                appears once input can be sent
//        mutterinput SOCKET COMMAND [ARGS...]     one command; returns once mutter has taken it
// Commands:
//   key COMBO...          each combination pressed and released in turn: keysym names joined
//                         by "+", the last one the key (Escape, c, alt+F4, shift+Tab)
//   type TEXT             each character of TEXT (printable ASCII) pressed and released
//   move X Y              the pointer to X,Y
//   press [N] / release [N]   button N (1 left, 2 middle, 3 right; 1 unless told)
//   click X Y [N]         move, press, release
//   drag X0 Y0 X1 Y1 [N]  press at the first point, move in steps to the second, release
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

const QString RemoteDesktopService = "org.gnome.Mutter.RemoteDesktop";
const QString ScreenCastService = "org.gnome.Mutter.ScreenCast";
const QString SessionInterface = "org.gnome.Mutter.RemoteDesktop.Session";

// Linux's input event codes of the mouse buttons (BTN_LEFT, BTN_MIDDLE, BTN_RIGHT).
constexpr int ButtonCodes[] = {0x110, 0x112, 0x111};

std::string text(const QString& s) {
    return s.toStdString();
}

// A method call that must succeed; its reply.
QDBusMessage call(const QString& service, const QString& path, const QString& interface,
                  const QString& method, const QVariantList& arguments = {}) {
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    const QDBusMessage reply = QDBusConnection::sessionBus().call(message, QDBus::Block, 20000);
    if (reply.type() != QDBusMessage::ReplyMessage)
        throw std::runtime_error(
            text(method + ": " + reply.errorName() + " " + reply.errorMessage()));
    return reply;
}

unsigned keysym(const QString& name) {
    const KeySym sym = XStringToKeysym(name.toLatin1().constData());
    if (sym == NoSymbol)
        throw std::runtime_error("no keysym named " + text(name));
    return unsigned(sym);
}

// Keysym names of the modifiers a combination may name.
QString modifierName(const QString& name) {
    const QString lower = name.toLower();
    if (lower == "alt")
        return "Alt_L";
    if (lower == "ctrl" || lower == "control")
        return "Control_L";
    if (lower == "shift")
        return "Shift_L";
    if (lower == "super")
        return "Super_L";
    return name;
}

class Session : public QObject {
    Q_OBJECT
public:
    Session(int width, int height) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            throw std::runtime_error("no session bus");
        path_ = call(RemoteDesktopService, "/org/gnome/Mutter/RemoteDesktop",
                     "org.gnome.Mutter.RemoteDesktop", "CreateSession")
                    .arguments()
                    .value(0)
                    .value<QDBusObjectPath>()
                    .path();
        const QDBusMessage id = call(RemoteDesktopService, path_, "org.freedesktop.DBus.Properties",
                                     "Get", {SessionInterface, QString("SessionId")});
        const QString sessionId =
            id.arguments().value(0).value<QDBusVariant>().variant().toString();
        // Absolute motion is given in a screen cast's stream's coordinates: a stream of the whole
        // stage, tied to this session.
        const QString cast =
            call(ScreenCastService, "/org/gnome/Mutter/ScreenCast", "org.gnome.Mutter.ScreenCast",
                 "CreateSession", {QVariantMap{{"remote-desktop-session-id", sessionId}}})
                .arguments()
                .value(0)
                .value<QDBusObjectPath>()
                .path();
        stream_ = call(ScreenCastService, cast, "org.gnome.Mutter.ScreenCast.Session", "RecordArea",
                       {0, 0, width, height, QVariantMap()})
                      .arguments()
                      .value(0)
                      .value<QDBusObjectPath>()
                      .path();
        bus.connect(ScreenCastService, stream_, "org.gnome.Mutter.ScreenCast.Stream",
                    "PipeWireStreamAdded", this, SLOT(streamAdded(uint)));
        call(RemoteDesktopService, path_, SessionInterface, "Start");
        // Motion before the stream is there is dropped.
        QElapsedTimer clock;
        clock.start();
        while (!streaming_ && clock.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        if (!streaming_)
            throw std::runtime_error("the screen cast stream never started (is PipeWire running?)");
        // The virtual keyboard comes with the first key, and XWayland's keyboard with it; the key
        // right after may arrive as a release only.
        notify("NotifyKeyboardKeysym", {keysym("Shift_L"), true});
        notify("NotifyKeyboardKeysym", {keysym("Shift_L"), false});
        notify("NotifyPointerMotionRelative", {0.0, 0.0});
        QThread::msleep(500);
    }

    ~Session() override {
        QDBusMessage stop =
            QDBusMessage::createMethodCall(RemoteDesktopService, path_, SessionInterface, "Stop");
        QDBusConnection::sessionBus().call(stop, QDBus::Block, 5000);
    }

    // Runs one command line; throws what went wrong.
    void run(const QStringList& words) {
        const QString command = words.value(0);
        const QStringList args = words.mid(1);
        const auto number = [&](int i) {
            bool ok = false;
            const int value = args.value(i).toInt(&ok);
            if (!ok)
                throw std::runtime_error("not a number: \"" + text(args.value(i)) + "\"");
            return value;
        };
        const auto button = [&](int i) {
            const int n = args.size() > i ? number(i) : 1;
            if (n < 1 || n > 3)
                throw std::runtime_error("no button " + std::to_string(n));
            return ButtonCodes[n - 1];
        };
        if (command == "key" && !args.isEmpty()) {
            for (const QString& combination : args)
                key(combination);
        } else if (command == "type" && args.size() == 1) {
            for (const QChar c : args[0]) {
                if (c.unicode() < 0x20 || c.unicode() > 0x7e)
                    throw std::runtime_error("only printable ASCII can be typed");
                tap(c.unicode());
            }
        } else if (command == "move" && args.size() == 2) {
            move(number(0), number(1));
        } else if ((command == "press" || command == "release") && args.size() <= 1) {
            notify("NotifyPointerButton", {button(0), command == "press"});
        } else if (command == "click" && (args.size() == 2 || args.size() == 3)) {
            move(number(0), number(1));
            notify("NotifyPointerButton", {button(2), true});
            notify("NotifyPointerButton", {button(2), false});
        } else if (command == "drag" && (args.size() == 4 || args.size() == 5)) {
            const int x0 = number(0), y0 = number(1), x1 = number(2), y1 = number(3);
            move(x0, y0);
            notify("NotifyPointerButton", {button(4), true});
            constexpr int Steps = 8;
            for (int i = 1; i <= Steps; ++i) {
                QThread::msleep(10);
                move(x0 + (x1 - x0) * i / Steps, y0 + (y1 - y0) * i / Steps);
            }
            QThread::msleep(10);
            notify("NotifyPointerButton", {button(4), false});
        } else {
            throw std::runtime_error("unknown command: " + text(words.join(' ')));
        }
    }

private slots:
    void streamAdded(uint) { streaming_ = true; }

private:
    void notify(const QString& method, const QVariantList& arguments) {
        call(RemoteDesktopService, path_, SessionInterface, method, arguments);
    }

    void move(int x, int y) {
        notify("NotifyPointerMotionAbsolute", {stream_, double(x), double(y)});
    }

    void tap(unsigned sym) {
        notify("NotifyKeyboardKeysym", {sym, true});
        notify("NotifyKeyboardKeysym", {sym, false});
    }

    void key(const QString& combination) {
        const QStringList names = combination.split('+');
        QList<unsigned> held;
        for (const QString& name : names.mid(0, names.size() - 1)) {
            held.append(keysym(modifierName(name)));
            notify("NotifyKeyboardKeysym", {held.last(), true});
        }
        tap(keysym(names.last()));
        for (auto it = held.rbegin(); it != held.rend(); ++it)
            notify("NotifyKeyboardKeysym", {*it, false});
    }

    QString path_;
    QString stream_;
    bool streaming_ = false;
};

// SIGTERM and SIGINT end the event loop, through a signalfd the loop watches.
void quitOnSignals() {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    sigprocmask(SIG_BLOCK, &stop, nullptr);
    const int fd = signalfd(-1, &stop, SFD_CLOEXEC);
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, [] { QCoreApplication::quit(); });
}

int serve(const QString& socket, int width, int height) {
    quitOnSignals();
    std::unique_ptr<Session> session;
    try {
        session = std::make_unique<Session>(width, height);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mutterinput: %s\n", e.what());
        return 1;
    }
    QLocalServer server;
    server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!server.listen(socket)) {
        std::fprintf(stderr, "mutterinput: cannot listen on %s: %s\n", qPrintable(socket),
                     qPrintable(server.errorString()));
        return 1;
    }
    QObject::connect(&server, &QLocalServer::newConnection, [&] {
        QLocalSocket* client = server.nextPendingConnection();
        QObject::connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        QObject::connect(client, &QLocalSocket::readyRead, [client, &session] {
            while (client->canReadLine()) {
                const QString line = QString::fromUtf8(client->readLine()).trimmed();
                QString answer = "ok";
                try {
                    session->run(line.split('\t'));
                } catch (const std::exception& e) {
                    answer = "error " + QString::fromStdString(e.what());
                }
                client->write((answer + '\n').toUtf8());
                client->flush();
            }
        });
    });
    return QCoreApplication::exec();
}

int send(const QString& socket, const QStringList& words) {
    QLocalSocket client;
    client.connectToServer(socket);
    if (!client.waitForConnected(10000)) {
        std::fprintf(stderr, "mutterinput: no server at %s\n", qPrintable(socket));
        return 1;
    }
    client.write((words.join('\t') + '\n').toUtf8());
    while (!client.canReadLine())
        if (!client.waitForReadyRead(30000)) {
            std::fprintf(stderr, "mutterinput: no answer to %s\n", qPrintable(words.join(' ')));
            return 1;
        }
    const QString answer = QString::fromUtf8(client.readLine()).trimmed();
    if (answer != "ok") {
        std::fprintf(stderr, "mutterinput: %s\n", qPrintable(answer));
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 4 && args[0] == "serve")
        return serve(args[1], args[2].toInt(), args[3].toInt());
    if (args.size() >= 2 && args[0] != "serve")
        return send(args[0], args.mid(1));
    std::fputs("usage: mutterinput serve SOCKET WIDTH HEIGHT | mutterinput SOCKET COMMAND...\n",
               stderr);
    return 2;
}

#include "mutterinput.moc"
