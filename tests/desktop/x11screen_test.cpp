// The X11 screen sources and the presentation of pictures on native windows, on a real X server:
// what is put on the screen is read back by every source, pixel for pixel.
#include "core/errors.h"
#include "platform/screen/x11/x11presenter.h"
#include "platform/screen/x11/x11screensource.h"
#include "platform/windows/ewmhhints.h"
#include "platform/x11/connection.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>
#include <QtTest>

#include <sys/socket.h>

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

std::unique_ptr<ScreenSource> sourceFor(bool sharedMemory) {
    xcb_connection_t* c = x11::applicationConnection();
    if (sharedMemory)
        return std::make_unique<X11ShmSource>(c, 0);
    return std::make_unique<X11GetImageSource>(c, 0);
}

class X11ScreenTest : public QObject {
    Q_OBJECT

    QSize screenSize() const { return QGuiApplication::primaryScreen()->geometry().size(); }
    QRect screenRect() const { return QRect(QPoint(0, 0), screenSize()); }

private slots:
    void initTestCase() {
        QVERIFY2(x11::applicationConnection(), "needs the xcb platform on an X server");
        QVERIFY(X11ShmSource(x11::applicationConnection(), 0).usable());
        QVERIFY(X11Presenter(x11::applicationConnection(), 0).usable());
    }

    void presentedPicturesAreGrabbedBack_data() {
        QTest::addColumn<bool>("sharedMemory");
        QTest::addColumn<bool>("fromFrame");
        QTest::newRow("shared memory grab, picture from its frame") << true << true;
        QTest::newRow("shared memory grab, picture from ordinary memory") << true << false;
        QTest::newRow("GetImage grab, picture from its frame") << false << true;
        QTest::newRow("GetImage grab, picture from ordinary memory") << false << false;
    }

    void presentedPicturesAreGrabbedBack() {
        QFETCH(bool, sharedMemory);
        QFETCH(bool, fromFrame);
        const std::unique_ptr<ScreenSource> source = sourceFor(sharedMemory);
        X11Presenter presenter(x11::applicationConnection(), 0);

        Surface surface(screenSize());
        surface.show();
        QVERIFY(QTest::qWaitForWindowExposed(&surface));

        // A whole screen, from ordinary memory: more than one request's worth of rows.
        const QImage picture = pattern(screenSize(), sharedMemory * 31 + fromFrame);
        presenter.present(picture, nullptr, picture.rect(), surface.winId(), {0, 0});
        syncWindowSystem();
        const Frame grabbed = source->grab(screenRect());
        QVERIFY(!grabbed.isNull());
        QCOMPARE(grabbed.area(), screenRect());
        QVERIFY(sameColours(grabbed.image(), picture));

        // Part of a picture, placed elsewhere: only that block changes.
        const QImage other = pattern({300, 200}, 99);
        const QRect part(40, 30, 120, 70);
        const QImage& shown = fromFrame ? grabbed.image() : other;
        QImage expected = grabbed.image().copy();
        const QImage block = shown.copy(part);
        for (int y = 0; y < block.height(); ++y)
            std::memcpy(expected.scanLine(500 + y) + 700 * 4, block.constScanLine(y),
                        std::size_t(block.width()) * 4);
        presenter.present(shown, fromFrame ? grabbed.memory() : nullptr, part, surface.winId(),
                          {700, 500});
        syncWindowSystem();
        QVERIFY(sameColours(source->grab(screenRect()).image(), expected));
    }

    void aGrabReadsTheScreenAsAnyClientSeesIt() {
        // Both sources read the same pixels, from any rectangle of the desktop.
        X11ShmSource shared(x11::applicationConnection(), 0);
        X11GetImageSource plain(x11::applicationConnection(), 0);
        Surface surface(screenSize());
        surface.show();
        QVERIFY(QTest::qWaitForWindowExposed(&surface));
        const QImage picture = pattern(screenSize(), 5);
        X11Presenter(x11::applicationConnection(), 0)
            .present(picture, nullptr, picture.rect(), surface.winId(), {0, 0});
        syncWindowSystem();
        QVERIFY(sameColours(shared.grab(screenRect()).image(), plain.grab(screenRect()).image()));
        const QRect block(120, 45, 333, 77);
        for (ScreenSource* source :
             {static_cast<ScreenSource*>(&shared), static_cast<ScreenSource*>(&plain)}) {
            const Frame frame = source->grab(block);
            QCOMPARE(frame.area(), block);
            QVERIFY(sameColours(frame.image(), picture.copy(block)));
            // Beyond the desktop: cut to it.
            QCOMPARE(source->grab(screenRect().adjusted(-10, -20, 10, 10)).area(), screenRect());
        }
    }

    // A grab that gets no pixels (here: the connection to the server is cut) is an error that
    // says so, on both sources, never a null frame that the overlay would show white.
    void aFailedGrabIsAnError() {
        int number = 0;
        xcb_connection_t* connection = xcb_connect(nullptr, &number);
        QVERIFY(!xcb_connection_has_error(connection));
        X11ShmSource shared(connection, number);
        X11GetImageSource plain(connection, number);
        QVERIFY(!shared.grab(screenRect()).isNull());
        ::shutdown(xcb_get_file_descriptor(connection), SHUT_RDWR);
        for (ScreenSource* source :
             {static_cast<ScreenSource*>(&shared), static_cast<ScreenSource*>(&plain)}) {
            QString message;
            try {
                source->grab(screenRect());
            } catch (const ScreenError& e) {
                message = QString::fromStdString(e.what());
            }
            QVERIFY2(message.contains("connection to the X server is lost"), qPrintable(message));
        }
        xcb_disconnect(connection);
    }

    void aLiveFrameIsNeverWrittenOver() {
        // A frame keeps its pixels, and every shallow copy of its image keeps them alive, while
        // later grabs read the changed screen into other memory.
        X11ShmSource source(x11::applicationConnection(), 0);
        X11Presenter presenter(x11::applicationConnection(), 0);
        Surface surface(screenSize());
        surface.show();
        QVERIFY(QTest::qWaitForWindowExposed(&surface));
        const QImage first = pattern(screenSize(), 1);
        const QImage second = pattern(screenSize(), 2);
        presenter.present(first, nullptr, first.rect(), surface.winId(), {0, 0});
        syncWindowSystem();
        QImage copy;
        {
            Frame frame = source.grab(screenRect());
            copy = frame.image();
        }
        presenter.present(second, nullptr, second.rect(), surface.winId(), {0, 0});
        syncWindowSystem();
        Frame later = source.grab(screenRect());
        QVERIFY(sameColours(later.image(), second));
        QVERIFY(later.image().constBits() != copy.constBits());
        QVERIFY(sameColours(copy, first));
        // Memory that no frame uses any more is taken again: no new segment for each grab.
        const uchar* bits = later.image().constBits();
        later = Frame();
        QCOMPARE(source.grab(screenRect()).image().constBits(), bits);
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
