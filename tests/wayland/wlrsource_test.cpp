// The direct screen source on a real wlroots compositor (run inside scripts/waylandsession.sh's
// headless sway, through in-sway.sh): its picture of the desktop is grim's, scaled down as the
// portal's is where an output is scaled, for outputs turned, flipped, rescaled, side by side and
// added, all while one source lives, as the program's does; and where the compositor offers
// no screen copy, there is no such source, so the program goes to the portal. BARECOMPOSITOR
// names a stand-in compositor without the screen copy.
#include "core/errors.h"
#include "platform/screen/wayland/wlrscreensource.h"
#include "platform/x11/connection.h"

#include <QProcess>
#include <QtTest>

using namespace morvane;
using namespace std::chrono_literals;

namespace {

// How many more allocations of this thread succeed before one fails; -1: none fails.
thread_local long allocationsLeft = -1;

} // namespace

// Every allocation of the test, counted, so that one can be made to fail.
void* operator new(std::size_t size) {
    if (allocationsLeft >= 0 && allocationsLeft-- == 0)
        throw std::bad_alloc();
    if (void* memory = std::malloc(size ? size : 1))
        return memory;
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}

namespace {

QSize desktopSize() {
    xcb_connection_t* connection = x11::applicationConnection();
    return x11::rootSize(connection, x11::screenOf(connection, x11::applicationScreenNumber()));
}

bool sway(const QString& command) {
    QProcess process;
    process.start("swaymsg", {command});
    return process.waitForFinished(20000) && process.exitCode() == 0;
}

// The compositor's own picture of the whole desktop, at the outputs' pixels, from grim.
QImage grim() {
    QProcess process;
    process.start("grim", {"-t", "ppm", "-"});
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return {};
    return QImage::fromData(process.readAllStandardOutput(), "PPM")
        .convertToFormat(QImage::Format_RGB32);
}

// A stand-in compositor under a socket of its own, while the object lives.
class BareCompositor {
public:
    BareCompositor() {
        process_.start(qEnvironmentVariable("BARECOMPOSITOR"), {});
        if (process_.waitForReadyRead(20000))
            socket_ = QString::fromUtf8(process_.readLine()).trimmed();
    }
    ~BareCompositor() {
        process_.terminate();
        process_.waitForFinished();
    }
    QString socket() const { return socket_; }

private:
    QProcess process_;
    QString socket_;
};

} // namespace

class WlrSourceTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY2(!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"), "runs in a Wayland session");
        QVERIFY2(x11::applicationConnection(), "runs on XWayland");
        wayland_ = qgetenv("WAYLAND_DISPLAY");
        source_ = WlrScreenSource::open(desktopSize);
        QVERIFY(source_);
    }

    void cleanup() { qputenv("WAYLAND_DISPLAY", wayland_); }

    // The overlay holds its frozen picture while the next capture begins: the compositor must
    // copy that one elsewhere.
    void aFrameStillHeldIsNotWrittenOver() {
        const std::unique_ptr<WlrScreenSource> source = WlrScreenSource::open(desktopSize);
        QVERIFY(source);
        const QRect whole(QPoint(0, 0), desktopSize());
        const Frame held = source->grab(whole);
        const Frame next = source->grab(whole);
        QVERIFY(held.memory());
        QVERIFY(held.memory() != next.memory());
        QCOMPARE(held.image(), next.image());
    }

    // Memory that runs out at any allocation of a grab ends that grab: as a failed grab
    // (ScreenError) where it runs out inside libwayland's callbacks, through whose C frames no
    // exception may unwind. The source works on. (On the one output the session starts with,
    // where no picture is scaled: Qt's scaling is not safe from a failed allocation.)
    void memoryRunningOutFailsOneGrab() {
        const QRect whole(QPoint(0, 0), desktopSize());
        int failedGrabs = 0;
        for (long allowed = 0; allowed < 40; ++allowed) {
            // The frame held makes the next grab ask for memory of its own for every output.
            const Frame held = source_->grab(whole);
            allocationsLeft = allowed;
            try {
                source_->grab(whole);
            } catch (const ScreenError& e) {
                QVERIFY2(std::string(e.what()).find("out of memory") != std::string::npos,
                         e.what());
                ++failedGrabs;
            } catch (const std::bad_alloc&) {
            }
            allocationsLeft = -1;
        }
        QVERIFY(failedGrabs > 0);
        QCOMPARE(source_->grab(whole).area(), whole);
    }

    // The rows change the session's outputs in turn, each from the last one's layout, under the
    // source made at the start.
    void theGrabIsTheCompositorsPicture_data() {
        QTest::addColumn<QStringList>("commands"); // to sway, before the grab
        QTest::addColumn<QSize>("desktop");        // the X desktop that XWayland then has
        QTest::newRow("one output, pixel for pixel") << QStringList() << QSize(1920, 1080);
        QTest::newRow("scaled by 2: scaled down as the portal's picture")
            << QStringList{"output HEADLESS-1 scale 2"} << QSize(960, 540);
        QTest::newRow("scaled by 1.5")
            << QStringList{"output HEADLESS-1 scale 1.5"} << QSize(1280, 720);
        QTest::newRow("turned by 90 degrees")
            << QStringList{"output HEADLESS-1 scale 1 transform 90"} << QSize(1080, 1920);
        QTest::newRow("turned by 180 degrees")
            << QStringList{"output HEADLESS-1 transform 180"} << QSize(1920, 1080);
        QTest::newRow("flipped and turned by 270 degrees")
            << QStringList{"output HEADLESS-1 transform flipped-270"} << QSize(1080, 1920);
        QTest::newRow("flipped") << QStringList{"output HEADLESS-1 transform flipped"}
                                 << QSize(1920, 1080);
        QTest::newRow("an output added beside, of another size")
            << QStringList{"output HEADLESS-1 transform normal", "create_output",
                           "output HEADLESS-2 mode 1280x720 position 1920 0"}
            << QSize(3200, 1080);
        QTest::newRow("the first of two turned, the second moved beside it")
            << QStringList{"output HEADLESS-1 transform 90", "output HEADLESS-2 position 1080 0"}
            << QSize(2360, 1920);
        // (sway 1.7's headless outputs cannot be taken away: "disable" leaves them on)
        // (grim's picture of outputs of two scales enlarges the one of scale 1 with a filter
        // of its own: no picture to compare with)
        QTest::newRow("both rescaled by 2, the first turned back")
            << QStringList{"output HEADLESS-1 transform normal scale 2",
                           "output HEADLESS-2 scale 2 position 960 0"}
            << QSize(1600, 540);
    }

    void theGrabIsTheCompositorsPicture() {
        QFETCH(QStringList, commands);
        QFETCH(QSize, desktop);
        for (const QString& command : commands)
            QVERIFY2(sway(command), qPrintable(command));
        QTRY_COMPARE_WITH_TIMEOUT(desktopSize(), desktop, 20000);
        WlrScreenSource* source = source_.get();
        const QRect whole(QPoint(0, 0), desktop);

        // The screen settles after a change of outputs: grim before and after agree once it has.
        Frame frame;
        QImage before, after;
        QTRY_VERIFY_WITH_TIMEOUT((before = grim(), frame = source->grab(whole), after = grim(),
                                  !before.isNull() && before == after),
                                 20000);
        QCOMPARE(frame.area(), whole);
        const QImage expected =
            before.size() == desktop
                ? before
                : before.scaled(desktop, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        QCOMPARE(frame.image(), expected);

        const QRect block(desktop.width() / 4, desktop.height() / 3, desktop.width() / 2,
                          desktop.height() / 3);
        const Frame part = source->grab(block);
        QCOMPARE(part.area(), block);
        QCOMPARE(part.image(), expected.copy(block));
        const Frame beyond = source->grab(whole.translated(desktop.width() / 2, 0));
        QCOMPARE(beyond.area(), QRect(desktop.width() / 2, 0, desktop.width() - desktop.width() / 2,
                                      desktop.height()));
    }

    void aDesktopOfOtherOutputsIsAnError() {
        const std::unique_ptr<WlrScreenSource> source =
            WlrScreenSource::open([] { return QSize(1000, 1000); });
        QVERIFY(source);
        QString message;
        try {
            source->grab(QRect(0, 0, 1000, 1000));
        } catch (const ScreenError& e) {
            message = QString::fromStdString(e.what());
        }
        QVERIFY2(message.contains("not the X desktop's 1000 x 1000"), qPrintable(message));
    }

    void noScreenCopyNoSource_data() {
        QTest::addColumn<QString>("display"); // WAYLAND_DISPLAY; BARE for the stand-in's
        QTest::newRow("no WAYLAND_DISPLAY") << QString();
        QTest::newRow("no compositor at that name") << "morvane-nobody-here";
        QTest::newRow("a compositor without the screen copy") << "BARE";
    }

    void noScreenCopyNoSource() {
        QFETCH(QString, display);
        std::unique_ptr<BareCompositor> bare;
        if (display == "BARE") {
            bare = std::make_unique<BareCompositor>();
            QVERIFY2(!bare->socket().isEmpty(), "the stand-in compositor did not start");
            display = bare->socket();
        }
        if (display.isEmpty())
            qunsetenv("WAYLAND_DISPLAY");
        else
            qputenv("WAYLAND_DISPLAY", display.toUtf8());
        QVERIFY(!WlrScreenSource::open(desktopSize, 2s));
    }

private:
    QByteArray wayland_;
    std::unique_ptr<WlrScreenSource> source_;
};

QTEST_MAIN(WlrSourceTest)
#include "wlrsource_test.moc"
