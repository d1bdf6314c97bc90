#include "platform/screen/portal/portalscreensource.h"

#include "core/errors.h"
#include "core/screenfit.h"
#include "platform/screen/portal/portalfile.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QEventLoop>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <optional>

namespace morvane {

namespace {

const QString PortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString PortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString ScreenshotInterface = QStringLiteral("org.freedesktop.portal.Screenshot");
const QString RequestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString PermissionStore = QStringLiteral("org.freedesktop.impl.portal.PermissionStore");
const QString PermissionStorePath = QStringLiteral("/org/freedesktop/impl/portal/PermissionStore");

std::string text(const QString& s) {
    return s.toStdString();
}

// Whether the desktop keeps a refusal of screenshots to this program: the answer "Deny" to
// GNOME's question, which the portal then gives for good without asking again. A program
// outside a sandbox has the empty application id there.
bool screenshotsRefused(const QDBusConnection& bus, std::chrono::milliseconds limit) {
    QDBusMessage lookup = QDBusMessage::createMethodCall(PermissionStore, PermissionStorePath,
                                                         PermissionStore, QStringLiteral("Lookup"));
    lookup << QStringLiteral("screenshot") << QStringLiteral("screenshot");
    const QDBusMessage reply = bus.call(lookup, QDBus::Block, int(limit.count()));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    const auto permissions = qdbus_cast<QMap<QString, QStringList>>(reply.arguments().constFirst());
    return permissions.value(QString()).contains(QStringLiteral("no"));
}

} // namespace

// One Screenshot request: its Response signal, waited for in a local event loop. The toolkit
// delivers D-Bus signals through the event loop; user input is held back meanwhile.
//
// The signal is heard from any sender and then checked against the portal's unique name: the
// toolkit's own filter by the portal's well-known name can miss the answer of a portal that the
// call itself has just started.
class PortalRequest : public QObject, protected QDBusContext {
    Q_OBJECT
public:
    explicit PortalRequest(QDBusConnection bus) : bus_(std::move(bus)) {}
    ~PortalRequest() override { unwatch(); }

    void watch(const QString& path) {
        unwatch();
        path_ = path;
        bus_.connect(QString(), path_, RequestInterface, QStringLiteral("Response"), this,
                     SLOT(response(uint, QVariantMap)));
    }

    // The answer from `portal` (a unique bus name), or nothing when none came within the limit.
    std::optional<std::pair<uint, QVariantMap>> wait(const QString& portal,
                                                     std::chrono::milliseconds limit) {
        portal_ = portal;
        if (answerSender_ != portal_)
            answer_.reset();
        if (!answer_) {
            QTimer::singleShot(limit, &loop_, &QEventLoop::quit);
            loop_.exec(QEventLoop::ExcludeUserInputEvents);
        }
        return answer_;
    }

    // Tells the portal that nobody waits for the answer any more.
    void close() {
        bus_.call(QDBusMessage::createMethodCall(PortalService, path_, RequestInterface,
                                                 QStringLiteral("Close")),
                  QDBus::NoBlock);
    }

private slots:
    void response(uint code, const QVariantMap& results) {
        const QString sender = message().service();
        if (!portal_.isEmpty() && sender != portal_)
            return;
        answer_ = std::make_pair(code, results);
        answerSender_ = sender;
        loop_.quit();
    }

private:
    void unwatch() {
        if (!path_.isEmpty())
            bus_.disconnect(PortalService, path_, RequestInterface, QStringLiteral("Response"),
                            this, SLOT(response(uint, QVariantMap)));
        path_.clear();
    }

    QDBusConnection bus_;
    QString path_;
    QString portal_; // the unique name whose answer counts; any before it is known
    QEventLoop loop_;
    std::optional<std::pair<uint, QVariantMap>> answer_;
    QString answerSender_;
};

PortalScreenSource::PortalScreenSource(std::function<QSize()> desktopSize,
                                       std::chrono::milliseconds limit)
    : desktopSize_(std::move(desktopSize)), limit_(limit) {}

Frame PortalScreenSource::grab(const QRect& area) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        throw ScreenError("Cannot take a picture of the screen: the desktop's session bus cannot "
                          "be reached (" +
                          text(bus.lastError().message()) + ")");

    // The portal answers on a path made from our name on the bus and a token of ours; listening
    // there before the call means no answer can come too early to be heard.
    const QString token = QStringLiteral("morvane%1").arg(++requests_);
    const QString sender = bus.baseService().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
    PortalRequest request(bus);
    request.watch(PortalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token);

    QDBusMessage call = QDBusMessage::createMethodCall(
        PortalService, PortalPath, ScreenshotInterface, QStringLiteral("Screenshot"));
    call << QString()
         << QVariantMap{{QStringLiteral("handle_token"), token},
                        {QStringLiteral("interactive"), false},
                        {QStringLiteral("modal"), false}};
    // Before the call: the portal's file must be newer, and the whole request, the call, the
    // wait for its answer and the reading of the file, ends within the one limit.
    const timespec asked = fileSystemNow();
    const auto deadline = std::chrono::steady_clock::now() + limit_;
    const auto left = [deadline] {
        return std::max(std::chrono::milliseconds(1),
                        std::chrono::ceil<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now()));
    };
    const QDBusMessage reply = bus.call(call, QDBus::Block, int(left().count()));
    if (reply.type() != QDBusMessage::ReplyMessage)
        throw ScreenError(
            "The desktop's screenshot portal is not available: " +
            text(reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage()));
    // Portals older than the handle token answer on a path of their own choosing.
    const QString handle = reply.arguments().value(0).value<QDBusObjectPath>().path();
    if (!handle.isEmpty())
        request.watch(handle);

    const auto answer = request.wait(reply.service(), left());
    if (!answer) {
        request.close();
        throw ScreenError("The desktop's screenshot portal gave no answer within " +
                          text(QString::number(double(limit_.count()) / 1000.0)) +
                          " seconds (where the desktop asks whether this program may take "
                          "screenshots, the question must be answered within 25 seconds)");
    }
    const auto& [code, results] = *answer;
    if (code != 0 && screenshotsRefused(bus, std::min(left(), std::chrono::milliseconds(2000))))
        throw ScreenError(
            "The desktop refuses screenshots to this program: it keeps the answer Deny to its "
            "question whether programs may take screenshots. To be asked again, run\n"
            "gdbus call --session --dest org.freedesktop.impl.portal.PermissionStore "
            "--object-path /org/freedesktop/impl/portal/PermissionStore --method "
            "org.freedesktop.impl.portal.PermissionStore.DeletePermission screenshot screenshot "
            "''\nand answer Allow at the next capture");
    // Nobody was asked: "cancelled" says only that no picture came.
    if (code == 1)
        throw ScreenError("The desktop gave no picture of the screen (its screenshot portal "
                          "answered: cancelled)");
    if (code != 0)
        throw ScreenError("The desktop could not take a picture of the screen (its screenshot "
                          "portal answered " +
                          std::to_string(code) + ")");

    const QUrl uri(results.value(QStringLiteral("uri")).toString());
    if (!uri.isLocalFile())
        throw ScreenError("The desktop's screenshot portal gave no picture file (uri \"" +
                          text(uri.toString()) + "\")");
    const QSize desktop = desktopSize_();
    QImage picture = takePortalPicture(uri.toLocalFile(), asked, desktop, deadline);
    if (screenFit(picture.size(), desktop) == ScreenFit::Scaled)
        picture = picture.scaled(desktop, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QRect inside = area & QRect(QPoint(0, 0), desktop);
    if (inside.isEmpty())
        return {};
    return Frame(picture.copy(inside), inside.topLeft());
}

} // namespace morvane

#include "portalscreensource.moc"
