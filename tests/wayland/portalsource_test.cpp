// The Screenshot portal source against a stand-in portal on a private session bus (run under
// dbus-run-session; FAKEPORTAL names the stand-in): every answer of the desktop that is not a
// true picture of the screen ends in an error that says what the desktop answered, and only the
// file the portal has made for the request is ever removed.
#include "common/folder.h"
#include "common/pattern.h"
#include "wayland/busstandin.h"

#include "core/errors.h"
#include "platform/screen/portal/portalfile.h"
#include "platform/screen/portal/portalscreensource.h"

#include <QDBusConnection>
#include <QDBusMetaType>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace morvane;
using namespace std::chrono_literals;

namespace {

const QSize Desktop(320, 200);

// The stand-in with one way of answering, for as long as the object lives.
class FakePortal : public BusStandIn {
public:
    explicit FakePortal(const QStringList& mode)
        : BusStandIn("FAKEPORTAL", QStringLiteral("org.freedesktop.portal.Desktop"), mode) {}
};

// The permission store of a desktop where the user answered Deny to the question whether
// programs may take screenshots, on the test's own connection, while the object lives.
class RefusingPermissionStore : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.impl.portal.PermissionStore")
public:
    RefusingPermissionStore() {
        qDBusRegisterMetaType<QMap<QString, QStringList>>();
        QDBusConnection bus = QDBusConnection::sessionBus();
        ready_ = bus.registerObject(Path, this, QDBusConnection::ExportAllSlots) &&
                 bus.registerService(Service);
    }
    ~RefusingPermissionStore() override {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterService(Service);
        bus.unregisterObject(Path);
    }
    bool ready() const { return ready_; }

public slots:
    QMap<QString, QStringList> Lookup(const QString& table, const QString& id, QDBusVariant& data) {
        data = QDBusVariant(QVariant(QByteArray()));
        QMap<QString, QStringList> permissions;
        if (table == "screenshot" && id == "screenshot")
            permissions.insert(QString(), {"no"});
        return permissions;
    }

private:
    static constexpr const char* Service = "org.freedesktop.impl.portal.PermissionStore";
    static constexpr const char* Path = "/org/freedesktop/impl/portal/PermissionStore";
    bool ready_ = false;
};

QString folderName(const testfolder::TemporaryFolder& folder) {
    return QString::fromStdString(folder.path().string());
}

// Waits until the file system's clock has passed the file's last change: a request that
// begins then comes after it.
bool changedBeforeNow(const QString& path) {
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return false;
    return QTest::qWaitFor([&] {
        const timespec now = fileSystemNow();
        return now.tv_sec != status.st_ctim.tv_sec ? now.tv_sec > status.st_ctim.tv_sec
                                                   : now.tv_nsec > status.st_ctim.tv_nsec;
    });
}

} // namespace

class PortalSourceTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "needs a session bus");
        QVERIFY2(!qEnvironmentVariableIsEmpty("FAKEPORTAL"), "FAKEPORTAL names the stand-in");
    }

    void aTruePictureIsTakenAndItsFileRemoved_data() {
        QTest::addColumn<QSize>("picture");
        QTest::newRow("the desktop's own size: pixel for pixel") << Desktop;
        QTest::newRow("a desktop scaled by 2: the picture is scaled down") << Desktop * 2;
        QTest::newRow("scaled by 1.5") << QSize(480, 300);
    }

    void aTruePictureIsTakenAndItsFileRemoved() {
        QFETCH(QSize, picture);
        const testfolder::TemporaryFolder folder;
        const QImage screen = testPattern(picture);
        const QString file = QString::fromStdString((folder / "screen.png").string());
        QVERIFY(screen.save(file));
        const testfolder::TemporaryFolder out;
        FakePortal portal({"picture", file, folderName(out)});
        QVERIFY(portal.ready());

        PortalScreenSource source([] { return Desktop; }, 5s);
        const QRect area(10, 20, 100, 50);
        const Frame frame = source.grab(area);
        QCOMPARE(frame.area(), area);
        const QImage expected =
            screen.scaled(Desktop, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).copy(area);
        QCOMPARE(frame.image(), expected.convertToFormat(QImage::Format_RGB32));
        if (picture == Desktop)
            QCOMPARE(frame.image(), screen.copy(area));
        QVERIFY(testfolder::snapshot(out.path()).empty());
    }

    void everyOtherAnswerIsAnErrorThatSaysWhat_data() {
        QTest::addColumn<QStringList>("mode"); // the stand-in's arguments; DIR is the out folder
        QTest::addColumn<QString>("error");    // a part of the message that must be there
        QTest::newRow("no portal on the bus") << QStringList() << "portal is not available: ";
        QTest::newRow("cancelled, nobody asked (response 1): not called a refusal")
            << QStringList{"code", "1"}
            << "gave no picture of the screen (its screenshot portal answered: cancelled)";
        QTest::newRow("the desktop failed (response 2)")
            << QStringList{"code", "2"}
            << "could not take a picture of the screen (its screenshot portal answered 2)";
        QTest::newRow("refused for good (response 2, the permission store says no)")
            << QStringList{"code", "2", "REFUSED"}
            << "refuses screenshots to this program: it keeps the answer Deny to its question "
               "whether programs may take screenshots. To be asked again, run\ngdbus call "
               "--session --dest org.freedesktop.impl.portal.PermissionStore --object-path "
               "/org/freedesktop/impl/portal/PermissionStore --method "
               "org.freedesktop.impl.portal.PermissionStore.DeletePermission screenshot "
               "screenshot ''\nand answer Allow";
        QTest::newRow("no answer within the limit")
            << QStringList{"silent"} << "gave no answer within 1.5 seconds";
    }

    void everyOtherAnswerIsAnErrorThatSaysWhat() {
        QFETCH(QStringList, mode);
        QFETCH(QString, error);
        const testfolder::TemporaryFolder out;
        mode.replaceInStrings(QRegularExpression("^DIR$"), folderName(out));
        std::unique_ptr<RefusingPermissionStore> store;
        if (mode.removeAll("REFUSED") > 0) {
            store = std::make_unique<RefusingPermissionStore>();
            QVERIFY(store->ready());
        }
        std::unique_ptr<FakePortal> portal;
        if (!mode.isEmpty()) {
            portal = std::make_unique<FakePortal>(mode);
            QVERIFY(portal->ready());
        }

        PortalScreenSource source([] { return Desktop; }, 1500ms);
        QString message;
        try {
            source.grab(QRect(QPoint(0, 0), Desktop));
        } catch (const ScreenError& e) {
            message = QString::fromStdString(e.what());
        }
        QVERIFY2(message.contains(error), qPrintable(message));
        QVERIFY(!message.endsWith('.')); // the error box adds the full stop
        QVERIFY(testfolder::snapshot(out.path()).empty());
    }

    // The limit holds for the whole request: a portal slow to take the call leaves only the rest
    // of it for the answer.
    void oneLimitForTheCallAndTheAnswer() {
        FakePortal portal({"--reply-delay", "1800", "silent"});
        QVERIFY(portal.ready());
        PortalScreenSource source([] { return Desktop; }, 2s);
        QElapsedTimer clock;
        clock.start();
        QString message;
        try {
            source.grab(QRect(QPoint(0, 0), Desktop));
        } catch (const ScreenError& e) {
            message = QString::fromStdString(e.what());
        }
        const qint64 took = clock.elapsed();
        QVERIFY2(message.contains("gave no answer within 2 seconds"), qPrintable(message));
        // A limit for each part would give up only after 3.8 seconds.
        QVERIFY2(took < 3300, qPrintable(QString::number(took)));
    }

    // Each answer that names a file, with what the grab gives and whether the file is still
    // there afterwards: only a file the portal has just made for this request, holding a picture
    // that fits, is removed. Anything else stays, and the message names it.
    void onlyTheFileThePortalMadeForTheRequestIsRemoved_data() {
        // The stand-in's arguments: DIR is the folder it writes to; THESIS and PICTURE are the
        // user's files thesis.txt and important.png (a picture of the desktop's size), both
        // there before the request.
        QTest::addColumn<QStringList>("mode");
        QTest::addColumn<QString>("error"); // a part of the message; empty: a picture is taken
        QTest::addColumn<bool>("remains");  // what the portal named is still there afterwards

        const QString notMade = "which is not a picture it has just made: ";
        const QString cannotRead = "Cannot read the desktop's picture of the screen \"";
        QTest::newRow("a regular file of ours, made for the request: taken and removed")
            << QStringList{"size", "320x200", "DIR"} << QString() << false;
        QTest::newRow("the user's file")
            << QStringList{"existing", "THESIS"}
            << notMade + "it was last changed before the picture was asked for" << true;
        QTest::newRow("the user's picture, of the desktop's size")
            << QStringList{"existing", "PICTURE"}
            << notMade + "it was last changed before the picture was asked for" << true;
        QTest::newRow("a symbolic link, new, to a new picture that fits")
            << QStringList{"link", "320x200", "DIR"} << notMade + "it is a symbolic link" << true;
        QTest::newRow("another owner's file (as root)")
            << QStringList{"--owner", "4242", "size", "320x200", "DIR"}
            << notMade + "it belongs to another user (4242)" << true;
        QTest::newRow("a FIFO, which would block a reader for good")
            << QStringList{"fifo", "DIR"} << notMade + "it is a FIFO (named pipe)" << true;
        QTest::newRow("a folder") << QStringList{"folder", "DIR"} << notMade + "it is a folder"
                                  << true;
        QTest::newRow("a file that grows while it is read")
            << QStringList{"growing", "320x200", "DIR"} << cannotRead << true;
        QTest::newRow("a file that is not a picture")
            << QStringList{"notpicture", "DIR"} << cannotRead << true;
        QTest::newRow("a file that may not be read (not as root)")
            << QStringList{"unreadable", "DIR"} << "Permission denied" << true;
        QTest::newRow("a picture smaller than the desktop")
            << QStringList{"size", "160x100", "DIR"}
            << "is 160 x 100 pixels, which does not fit the 320 x 200 of the X desktop" << true;
        QTest::newRow("a picture of another shape")
            << QStringList{"size", "640x300", "DIR"} << "is 640 x 300 pixels, which does not fit"
            << true;
        QTest::newRow("a file that does not exist")
            << QStringList{"missing", "DIR"} << cannotRead << false;
    }

    void onlyTheFileThePortalMadeForTheRequestIsRemoved() {
        QFETCH(QStringList, mode);
        QFETCH(QString, error);
        QFETCH(bool, remains);
        if (mode.contains("--owner") && ::geteuid() != 0)
            QSKIP("only root may give a file to another user");
        if (mode.contains("unreadable") && ::geteuid() == 0)
            QSKIP("the superuser reads every file");
        const testfolder::TemporaryFolder out;
        const testfolder::TemporaryFolder home;
        const QString thesis = QString::fromStdString((home / "thesis.txt").string());
        const QString picture = QString::fromStdString((home / "important.png").string());
        QFile file(thesis);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("Chapter 1\n") > 0);
        file.close();
        QVERIFY(testPattern(Desktop).save(picture));
        QVERIFY(changedBeforeNow(thesis) && changedBeforeNow(picture));
        const auto homeBefore = testfolder::snapshot(home.path());
        mode.replaceInStrings(QRegularExpression("^DIR$"), folderName(out));
        mode.replaceInStrings(QRegularExpression("^THESIS$"), thesis);
        mode.replaceInStrings(QRegularExpression("^PICTURE$"), picture);
        FakePortal portal(mode);
        QVERIFY(portal.ready());

        PortalScreenSource source([] { return Desktop; }, 5s);
        QString message;
        try {
            const Frame frame = source.grab(QRect(QPoint(0, 0), Desktop));
            QCOMPARE(frame.image().size(), Desktop);
        } catch (const ScreenError& e) {
            message = QString::fromStdString(e.what());
        }
        QCOMPARE(testfolder::snapshot(home.path()), homeBefore);
        if (error.isEmpty()) {
            QCOMPARE(message, QString());
            QVERIFY(testfolder::snapshot(out.path()).empty());
            return;
        }
        QVERIFY2(message.contains(error), qPrintable(message));
        QVERIFY(!message.endsWith('.')); // the error box adds the full stop
        const QString named = message.section('"', 1, 1);
        QVERIFY2(named.startsWith(folderName(out) + '/') || named == thesis || named == picture,
                 qPrintable(message));
        struct stat status {};
        QCOMPARE(::lstat(QFile::encodeName(named).constData(), &status) == 0, remains);
        QCOMPARE(message.endsWith("The file is left where it is"), remains);
    }
};

QTEST_GUILESS_MAIN(PortalSourceTest)
#include "portalsource_test.moc"
