#include "platform/screen/kwin/kwinscreensource.h"

#include "core/errors.h"
#include "core/screenfit.h"
#include "platform/files/descriptorio.h"
#include "platform/files/filedescriptor.h"
#include "platform/files/systemreason.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

namespace morvane {

namespace {

const QString Service = QStringLiteral("org.kde.KWin");
const QString Path = QStringLiteral("/org/kde/KWin/ScreenShot2");
const QString Interface = QStringLiteral("org.kde.KWin.ScreenShot2");

// Larger than any screen; a description beyond it is not a picture of one.
constexpr uint MaxSide = 1 << 15;

std::string text(const QString& s) {
    return s.toStdString();
}

// The pixels of a raw picture as KWin describes them in its answer.
struct RawPicture {
    int width = 0;
    int height = 0;
    qsizetype stride = 0;
    QImage::Format format = QImage::Format_Invalid;
};

// The answer's description of the picture, or a ScreenError when it describes none this source
// can take: only 32-bit pixels, rows no shorter than the width.
RawPicture rawPicture(const QVariantMap& results) {
    const QString type = results.value(QStringLiteral("type")).toString();
    if (type != QStringLiteral("raw"))
        throw ScreenError("KWin gave its picture of the screen in a form this program cannot "
                          "read (\"" +
                          text(type) + "\")");
    const uint width = results.value(QStringLiteral("width")).toUInt();
    const uint height = results.value(QStringLiteral("height")).toUInt();
    const uint stride = results.value(QStringLiteral("stride")).toUInt();
    const uint format = results.value(QStringLiteral("format")).toUInt();
    const bool formatKnown = format > QImage::Format_Invalid && format < QImage::NImageFormats &&
                             QImage::toPixelFormat(QImage::Format(format)).bitsPerPixel() == 32;
    if (width == 0 || height == 0 || width > MaxSide || height > MaxSide || !formatKnown ||
        stride < width * 4 || stride > width * 4 + 4096)
        throw ScreenError("KWin described a picture of the screen that this program cannot read (" +
                          std::to_string(width) + "x" + std::to_string(height) + ", " +
                          std::to_string(stride) + " bytes a row, format " +
                          std::to_string(format) + ")");
    return {int(width), int(height), qsizetype(stride), QImage::Format(format)};
}

// Reads the picture's rows from the pipe, until the deadline, as an RGB32 image.
QImage readPicture(int fd, const RawPicture& raw, IoDeadline deadline) {
    QImage image(raw.width, raw.height, raw.format);
    if (image.isNull())
        throw ScreenError("Not enough memory for KWin's picture of the screen");
    const auto size = std::size_t(raw.stride) * std::size_t(raw.height);
    int error = 0;
    if (image.bytesPerLine() == raw.stride) {
        error = readExactly(fd, image.bits(), size, deadline);
    } else {
        QByteArray rows(qsizetype(size), Qt::Uninitialized);
        error = readExactly(fd, rows.data(), size, deadline);
        for (int y = 0; error == 0 && y < raw.height; ++y)
            std::copy_n(rows.constData() + y * raw.stride, image.bytesPerLine(),
                        reinterpret_cast<char*>(image.scanLine(y)));
    }
    if (error == ETIMEDOUT)
        throw ScreenError("KWin did not hand over its picture of the screen in time");
    if (error == ENODATA)
        throw ScreenError("KWin's picture of the screen ended early");
    if (error != 0)
        throw ScreenError("KWin's picture of the screen could not be read: " + systemReason(error));
    image.convertTo(QImage::Format_RGB32);
    return image;
}

} // namespace

KWinScreenSource::KWinScreenSource(std::function<QSize()> desktopSize,
                                   std::chrono::milliseconds limit)
    : desktopSize_(std::move(desktopSize)), limit_(limit) {}

std::unique_ptr<KWinScreenSource> KWinScreenSource::open(std::function<QSize()> desktopSize,
                                                         std::chrono::milliseconds limit) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() ||
        !(bus.connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing))
        return nullptr;
    // Whether KWin runs at all the bus itself answers, also while KWin is busy.
    const QDBusReply<bool> running = bus.interface()->isServiceRegistered(Service);
    if (!running.isValid() || !running.value())
        return nullptr;
    // Asking for the interface's version tells whether it is there, without starting anything.
    QDBusMessage version = QDBusMessage::createMethodCall(
        Service, Path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    version << Interface << QStringLiteral("Version");
    version.setAutoStartService(false);
    const QDBusMessage reply = bus.call(version, QDBus::Block, 2000);
    // A KWin too busy to answer in time (starting the session, rendering in software) is taken to
    // offer it: a capture it cannot serve falls back to the portal, where not trying would leave
    // the program with the portal for good.
    const bool busy = reply.type() == QDBusMessage::ErrorMessage &&
                      (reply.errorName() == QStringLiteral("org.freedesktop.DBus.Error.NoReply") ||
                       reply.errorName() == QStringLiteral("org.freedesktop.DBus.Error.Timeout") ||
                       reply.errorName() == QStringLiteral("org.freedesktop.DBus.Error.TimedOut"));
    if (reply.type() != QDBusMessage::ReplyMessage && !busy)
        return nullptr;
    return std::unique_ptr<KWinScreenSource>(new KWinScreenSource(std::move(desktopSize), limit));
}

Frame KWinScreenSource::grab(const QRect& area) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        throw ScreenError("Cannot take a picture of the screen: the desktop's session bus cannot "
                          "be reached (" +
                          text(bus.lastError().message()) + ")");
    const auto deadline = std::chrono::steady_clock::now() + limit_;

    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw ScreenError("Cannot take a picture of the screen: no pipe for KWin's picture (" +
                          systemReason(errno) + ")");
    FileDescriptor readEnd(ends[0]);
    FileDescriptor writeEnd(ends[1]);
    // A larger pipe lets KWin write the picture in fewer turns; it works with any size.
    ::fcntl(readEnd.get(), F_SETPIPE_SZ, 1 << 20);

    QDBusMessage reply;
    {
        QDBusMessage call = QDBusMessage::createMethodCall(Service, Path, Interface,
                                                           QStringLiteral("CaptureWorkspace"));
        call << QVariantMap{{QStringLiteral("include-cursor"), false}}
             << QVariant::fromValue(QDBusUnixFileDescriptor(writeEnd.get()));
        // The message holds a copy of the write end; both go before the pipe is read, so that a
        // KWin that stops writing ends the pipe instead of leaving the read to wait.
        writeEnd.close();
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        reply = bus.call(call, QDBus::Block, int(std::max<qint64>(1, left.count())));
    }
    if (reply.type() != QDBusMessage::ReplyMessage) {
        if (reply.errorName() == Interface + QStringLiteral(".Error.NoAuthorized"))
            throw ScreenError("KWin does not let this program take pictures of the screen: it "
                              "serves only programs whose desktop entry declares "
                              "X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2");
        throw ScreenError(
            "KWin gave no picture of the screen: " +
            text(reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage()));
    }
    const RawPicture raw = rawPicture(qdbus_cast<QVariantMap>(reply.arguments().value(0)));
    QImage picture = readPicture(readEnd.get(), raw, deadline);

    const QSize desktop = desktopSize_();
    switch (screenFit(picture.size(), desktop)) {
    case ScreenFit::Exact:
        break;
    case ScreenFit::Scaled:
        picture = picture.scaled(desktop, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        break;
    case ScreenFit::Mismatch:
        throw ScreenError("KWin's picture of the screen is " + std::to_string(picture.width()) +
                          "x" + std::to_string(picture.height()) + ", but the desktop is " +
                          std::to_string(desktop.width()) + "x" + std::to_string(desktop.height()));
    }
    const QRect inside = area & QRect(QPoint(0, 0), desktop);
    if (inside.isEmpty())
        return {};
    if (inside.size() == picture.size())
        return Frame(std::move(picture), inside.topLeft());
    return Frame(picture.copy(inside), inside.topLeft());
}

} // namespace morvane
