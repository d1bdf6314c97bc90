// A stand-in for KWin's screenshot interface (org.kde.KWin.ScreenShot2 on the session bus), for
// tests of how the program copes with its answers. It owns org.kde.KWin and answers each
// CaptureWorkspace call the way it is told on its command line; the picture it writes is
// testPattern() of common/pattern.h.
//
// Usage: fakekwin [busy MS] MODE [ARGS]
//   busy MS                 the first question (the interface's version) is answered MS
//                           milliseconds late, everything else held up meanwhile
//   raw WxH FORMAT STRIDE   answer with a raw picture: QImage format number FORMAT, STRIDE bytes
//                           a row (the rows' padding is 0xee), written whole after the answer
//   short WxH               describe a raw RGB32 picture of WxH, write half of it, close the pipe
//   png WxH                 answer with the type "png" and write the picture as a PNG
//   refuse                  refuse as KWin refuses a program its desktop entry does not allow
//   silent                  never answer
//   none                    own org.kde.KWin without the screenshot interface
// It prints nothing while all goes well and ends on SIGTERM.

#include "common/pattern.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QImage>
#include <QRegularExpression>

#include <csignal>
#include <cstdio>
#include <unistd.h>
#include <utility>

namespace {

QSize parseSize(const QString& text) {
    const auto match = QRegularExpression(QStringLiteral("^(\\d+)x(\\d+)$")).match(text);
    return match.hasMatch() ? QSize(match.captured(1).toInt(), match.captured(2).toInt()) : QSize();
}

void writeAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n <= 0)
            return;
        done += n;
    }
}

} // namespace

class ScreenShot2 : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.KWin.ScreenShot2")
    Q_PROPERTY(uint Version READ version)
public:
    ScreenShot2(QStringList mode, int busyMs) : mode_(std::move(mode)), busyMs_(busyMs) {}
    uint version() const {
        if (busyMs_ > 0)
            ::usleep(useconds_t(std::exchange(busyMs_, 0)) * 1000);
        return 4;
    }

public slots:
    QVariantMap CaptureWorkspace(const QVariantMap& options, const QDBusUnixFileDescriptor& pipe) {
        const QString name = mode_.value(0);
        if (name == "refuse") {
            sendErrorReply("org.kde.KWin.ScreenShot2.Error.NoAuthorized",
                           "The process is not authorized to take a screenshot");
            return {};
        }
        setDelayedReply(true);
        if (name == "silent") {
            held_ = message();
            return {};
        }
        const QSize size = parseSize(mode_.value(1));
        QImage picture = testPattern(size);
        QVariantMap results{{"type", "raw"},
                            {"width", uint(size.width())},
                            {"height", uint(size.height())},
                            {"scale", 1.0}};
        QByteArray bytes;
        if (name == "raw") {
            picture.convertTo(QImage::Format(mode_.value(2).toInt()));
            const int stride = mode_.value(3).toInt();
            results.insert("format", uint(picture.format()));
            results.insert("stride", uint(stride));
            for (int y = 0; y < picture.height(); ++y) {
                QByteArray row(reinterpret_cast<const char*>(picture.constScanLine(y)),
                               picture.width() * 4);
                row.append(stride - row.size(), char(0xee));
                bytes += row;
            }
        } else if (name == "short") {
            results.insert("format", uint(QImage::Format_RGB32));
            results.insert("stride", uint(picture.bytesPerLine()));
            bytes = QByteArray(reinterpret_cast<const char*>(picture.constBits()),
                               picture.sizeInBytes() / 2);
        } else {
            results.insert("type", "png");
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            picture.save(&buffer, "PNG");
        }
        Q_UNUSED(options);
        connection().send(message().createReply(QVariant(results)));
        // The bus's own thread sends the answer; the pixels follow, as KWin's writer does.
        writeAll(pipe.fileDescriptor(), bytes);
        return {};
    }

private:
    QStringList mode_;
    mutable int busyMs_;
    QDBusMessage held_;
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::signal(SIGTERM, [](int) { _exit(0); });
    std::signal(SIGPIPE, SIG_IGN);
    QStringList mode = app.arguments().mid(1);
    int busyMs = 0;
    if (mode.value(0) == "busy") {
        busyMs = mode.value(1).toInt();
        mode = mode.mid(2);
    }
    if (mode.isEmpty())
        return 2;
    ScreenShot2 screenshot(mode, busyMs);
    QDBusConnection bus = QDBusConnection::sessionBus();
    const bool served =
        mode.value(0) == "none" ||
        bus.registerObject("/org/kde/KWin/ScreenShot2", &screenshot,
                           QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties);
    if (!served || !bus.registerService("org.kde.KWin")) {
        std::fputs("fakekwin: cannot take org.kde.KWin on the session bus\n", stderr);
        return 1;
    }
    return app.exec();
}

#include "fakekwin.moc"
