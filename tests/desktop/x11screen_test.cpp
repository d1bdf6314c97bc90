// The X11 screen grab and the presentation of pictures on native windows, on a real X server:
// what is put on the screen is read back by every grab method, pixel for pixel.
#include "platform/x11screengrabber.h"
#include "platform/desktop.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>
#include <QtTest>

using namespace morvane;

namespace {

// Every pixel differs from its neighbours, and the pad byte is set as X11 reads it back.
QImage pattern(QSize size, int seed) {
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            row[x] = qRgb((x * 7 + seed) & 0xFF, (y * 5 + x * 3) & 0xFF, (x ^ y ^ seed) & 0xFF);
    }
    return image;
}

// The colour bits only: the server fills the pad byte as it likes.
bool sameColours(const QImage& a, const QImage& b) {
    if (a.size() != b.size())
        return false;
    for (int y = 0; y < a.height(); ++y) {
        const auto* ra = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* rb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            if ((ra[x] & 0xFFFFFF) != (rb[x] & 0xFFFFFF))
                return false;
    }
    return true;
}

// A bare native window at the screen's top-left that paints nothing itself.
class Surface : public QWidget {
public:
    explicit Surface(QSize size)
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint) {
        setAttribute(Qt::WA_PaintOnScreen);
        setAttribute(Qt::WA_NoSystemBackground);
        setGeometry(QRect(QPoint(0, 0), size));
    }
    QPaintEngine* paintEngine() const override { return nullptr; }

protected:
    void paintEvent(QPaintEvent*) override {}
};

} // namespace

class X11ScreenTest : public QObject {
    Q_OBJECT

    QSize screenSize() const { return QGuiApplication::primaryScreen()->geometry().size(); }

private slots:
    void initTestCase() {
        QVERIFY2(X11ScreenGrabber::forApplication(), "needs the xcb platform on an X server");
    }

    void presentedPicturesAreGrabbedBack_data() {
        QTest::addColumn<int>("method");
        QTest::addColumn<bool>("fromSegment");
        QTest::newRow("shared memory grab, picture from the segment")
            << int(X11ScreenGrabber::Method::SharedMemory) << true;
        QTest::newRow("shared memory grab, picture from ordinary memory")
            << int(X11ScreenGrabber::Method::SharedMemory) << false;
        QTest::newRow("plain GetImage grab, picture from ordinary memory")
            << int(X11ScreenGrabber::Method::GetImage) << false;
    }

    void presentedPicturesAreGrabbedBack() {
        QFETCH(int, method);
        QFETCH(bool, fromSegment);
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        X11ScreenGrabber grabber(x11->connection(), 0, X11ScreenGrabber::Method(method));
        QVERIFY(grabber.canPresent());

        const QSize size = screenSize();
        Surface surface(size);
        surface.show();
        QVERIFY(QTest::qWaitForWindowExposed(&surface));

        // A whole screen, from ordinary memory: more than one request's worth of rows.
        const QImage picture = pattern(size, method * 31 + fromSegment);
        grabber.present(picture, picture.rect(), surface.winId(), {0, 0});
        syncWindowSystem();
        QImage grabbed = grabber.grab(size);
        QVERIFY(!grabbed.isNull());
        QVERIFY(sameColours(grabbed, picture));

        // Part of a picture, placed elsewhere: only that block changes.
        const QImage other = pattern({300, 200}, 99);
        const QRect part(40, 30, 120, 70);
        const QImage source = fromSegment ? grabbed : other;
        QImage expected = grabbed.copy();
        const QImage block = source.copy(part);
        for (int y = 0; y < block.height(); ++y)
            std::memcpy(expected.scanLine(500 + y) + 700 * 4, block.constScanLine(y),
                        std::size_t(block.width()) * 4);
        grabber.present(source, part, surface.winId(), {700, 500});
        syncWindowSystem();
        QVERIFY(sameColours(grabber.grab(size), expected));
    }

    void aGrabReadsTheScreenAsAnyClientSeesIt() {
        // Both methods read the same pixels, and a block smaller than the screen is its top-left.
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        X11ScreenGrabber shared(x11->connection(), 0, X11ScreenGrabber::Method::SharedMemory);
        X11ScreenGrabber plain(x11->connection(), 0, X11ScreenGrabber::Method::GetImage);
        Surface surface(screenSize());
        surface.show();
        QVERIFY(QTest::qWaitForWindowExposed(&surface));
        const QImage picture = pattern(screenSize(), 5);
        plain.present(picture, picture.rect(), surface.winId(), {0, 0});
        syncWindowSystem();
        QVERIFY(shared.usesSharedMemory());
        QVERIFY(sameColours(shared.grab(screenSize()), plain.grab(screenSize())));
        QVERIFY(sameColours(shared.grab({333, 77}), picture.copy(0, 0, 333, 77)));
        QVERIFY(sameColours(plain.grab({333, 77}), picture.copy(0, 0, 333, 77)));
        // Larger than the screen: cut to the screen.
        QCOMPARE(shared.grab(screenSize() + QSize(10, 10)).size(), screenSize());
    }
};

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    QApplication app(argc, argv);
    X11ScreenTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "x11screen_test.moc"
