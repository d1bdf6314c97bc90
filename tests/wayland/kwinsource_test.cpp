// The KWin source against a stand-in for KWin's screenshot interface on a private session bus
// (run under dbus-run-session; FAKEKWIN names the stand-in): a raw picture in any of the forms
// KWin writes is the screen, pixel for pixel; every answer that is not a true picture ends in an
// error that says what KWin answered, in time.
#include "common/pattern.h"
#include "wayland/busstandin.h"

#include "core/errors.h"
#include "platform/screen/kwin/kwinscreensource.h"

#include <QDBusConnection>
#include <QtTest>

using namespace morvane;
using namespace std::chrono_literals;

namespace {

const QSize Desktop(320, 200);

// The stand-in with one way of answering, for as long as the object lives.
class FakeKWin : public BusStandIn {
public:
    explicit FakeKWin(const QStringList& mode)
        : BusStandIn("FAKEKWIN", QStringLiteral("org.kde.KWin"), mode) {}
};

QString sizeText(QSize size) {
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

} // namespace

class KWinSourceTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "needs a session bus");
        QVERIFY2(!qEnvironmentVariableIsEmpty("FAKEKWIN"), "FAKEKWIN names the stand-in");
    }

    void noKWinNoSource() {
        QVERIFY(!KWinScreenSource::open([] { return Desktop; }));
    }

    // A KWin without the interface (KWin without compositing has none) gives no source; one too
    // busy to answer at the program's start is taken at its word, and serves once it answers.
    void aKWinWithoutTheInterfaceGivesNoSource() {
        FakeKWin kwin({"none"});
        QVERIFY(kwin.ready());
        QVERIFY(!KWinScreenSource::open([] { return Desktop; }));
    }
    void aBusyKWinIsTakenAtItsWord() {
        FakeKWin kwin({"busy", "3000", "raw", sizeText(Desktop),
                       QString::number(int(QImage::Format_RGB32)),
                       QString::number(Desktop.width() * 4)});
        QVERIFY(kwin.ready());
        auto source = KWinScreenSource::open([] { return Desktop; }, 5s);
        QVERIFY(source);
        QCOMPARE(source->grab(QRect(QPoint(0, 0), Desktop)).image(),
                 testPattern(Desktop).convertToFormat(QImage::Format_RGB32));
    }

    void aRawPictureIsTheScreen_data() {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("stride");
        const int row = Desktop.width() * 4;
        QTest::newRow("premultiplied ARGB, as KWin writes it")
            << Desktop << int(QImage::Format_ARGB32_Premultiplied) << row;
        QTest::newRow("RGB32") << Desktop << int(QImage::Format_RGB32) << row;
        QTest::newRow("RGBA8888, bytes in another order")
            << Desktop << int(QImage::Format_RGBA8888) << row;
        QTest::newRow("rows padded") << Desktop << int(QImage::Format_RGB32) << row + 64;
        QTest::newRow("a desktop scaled by 2: the picture is scaled down")
            << Desktop * 2 << int(QImage::Format_ARGB32_Premultiplied) << row * 2;
    }
    void aRawPictureIsTheScreen() {
        QFETCH(QSize, picture);
        QFETCH(int, format);
        QFETCH(int, stride);
        FakeKWin kwin({"raw", sizeText(picture), QString::number(format), QString::number(stride)});
        QVERIFY(kwin.ready());
        auto source = KWinScreenSource::open([] { return Desktop; }, 5s);
        QVERIFY(source);
        const QRect area(30, 40, 100, 50);
        const Frame frame = source->grab(area);
        QCOMPARE(frame.area(), area);
        QCOMPARE(frame.image().format(), QImage::Format_RGB32);
        const QImage screen = testPattern(picture);
        const QImage expected =
            picture == Desktop
                ? screen.copy(area)
                : screen.scaled(Desktop, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                      .copy(area);
        QCOMPARE(frame.image(), expected);
        // The whole desktop, and an area partly off it, cut to the desktop.
        QCOMPARE(source->grab(QRect(QPoint(0, 0), Desktop)).image().size(), Desktop);
        QCOMPARE(source->grab(QRect(300, 190, 50, 50)).area(), QRect(300, 190, 20, 10));
    }

    void noTruePictureIsAnError_data() {
        QTest::addColumn<QStringList>("mode");
        QTest::addColumn<QString>("says");
        QTest::newRow("refused: the desktop entry does not allow the program")
            << QStringList{"refuse"} << "X-KDE-DBUS-Restricted-Interfaces";
        QTest::newRow("the pixels end early")
            << QStringList{"short", sizeText(Desktop)} << "ended early";
        QTest::newRow("an encoded picture") << QStringList{"png", sizeText(Desktop)} << "\"png\"";
        QTest::newRow("a picture of another desktop")
            << QStringList{"raw", "300x200", QString::number(int(QImage::Format_RGB32)), "1200"}
            << "300x200";
        QTest::newRow("no answer") << QStringList{"silent"} << "no picture";
    }
    void noTruePictureIsAnError() {
        QFETCH(QStringList, mode);
        QFETCH(QString, says);
        FakeKWin kwin(mode);
        QVERIFY(kwin.ready());
        auto source = KWinScreenSource::open([] { return Desktop; }, 1500ms);
        QVERIFY(source);
        QElapsedTimer timer;
        timer.start();
        try {
            source->grab(QRect(QPoint(0, 0), Desktop));
            QFAIL("a grab without a true picture succeeded");
        } catch (const ScreenError& error) {
            QVERIFY2(QString::fromUtf8(error.what()).contains(says), error.what());
        }
        QVERIFY2(timer.elapsed() < 5000, "the grab outlived its limit");
    }
};

QTEST_GUILESS_MAIN(KWinSourceTest)
#include "kwinsource_test.moc"
