#include "widget/widgettest.h"

#include "common/border.h"

#include "capture/frozenimage.h"
#include "capture/tform3.h"
#include "common/picturesource.h"
#include "core/colours.h"
#include "preview/tform2.h"
#include "widgets/imagecontrol.h"

#include <QMouseEvent>
#include <QSignalSpy>

using namespace morvane;
using widgettest::screenPattern;
using widgettest::screenRect;

namespace {

QImage filled(QRgb colour) {
    QImage image(screenRect().size(), QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// What the window system shows of the overlay's picture, as the X11 presenter puts it there:
// the background picture wherever the window is (it is exposed whole once, as it is mapped), and
// whatever is presented on top of it. Only the program's presents restore a pixel it changed.
struct WindowSystemScreen : FramePresenter {
    QImage shown;
    void present(const QImage& picture, const FrameMemory*, const QRect& area, WId,
                 QPoint at) override {
        for (int y = 0; y < area.height(); ++y)
            for (int x = 0; x < area.width(); ++x)
                shown.setPixel(at + QPoint(x, y), picture.pixel(area.topLeft() + QPoint(x, y)));
    }
    bool setBackground(WId, const QImage& picture, const FrameMemory*) override {
        shown = picture.copy();
        return true;
    }
};

// One capture without the toolbar: the overlay over a synthetic screen, its selection going to
// a hidden preview as the capture session has it.
struct Capture {
    explicit Capture(QImage screenPicture, FramePresenter* presenter = nullptr)
        : screen(std::move(screenPicture)), overlay(presenter),
          closing(&overlay, &TForm3::closing) {
        QObject::connect(&overlay, &TForm3::selected, &preview, &TForm2::showBlock);
        freeze();
    }
    void freeze() {
        overlay.freeze(screen.grab(screenRect()), screenRect());
        overlay.setGeometry(screenRect());
        overlay.show();
    }
    ~Capture() { widgettest::settle(); }
    QWidget* image() const { return overlay.Image1; }
    void press(QPoint at, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mousePress(image(), button, {}, at);
    }
    void move(QPoint at) { QTest::mouseMove(image(), at); }
    void release(QPoint at, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mouseRelease(image(), button, {}, at);
    }
    void drag(QPoint from, QPoint to, Qt::MouseButton button = Qt::LeftButton) {
        press(from, button);
        move(to);
        release(to, button);
    }
    QImage shown() const {
        return overlay.Image1->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    PictureSource screen;
    TForm2 preview;
    TForm3 overlay;
    QSignalSpy closing;
};

// Checks every pixel near the outlines: the border pixels flipped, all others as the picture.
void verifyOutlines(const QImage& shown, const QImage& picture,
                    const std::vector<std::pair<QPoint, QPoint>>& outlines) {
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 160; ++x) {
            int flips = 0;
            for (const auto& [a, b] : outlines)
                flips += onBorder({x, y}, a, b);
            const QRgb original = picture.pixel(x, y);
            const QRgb expected = flips % 2 ? (original ^ 0x00FFFF00u) | 0xFF000000u : original;
            QVERIFY2(shown.pixel(x, y) == expected,
                     qPrintable(QString("pixel %1,%2: %3 instead of %4")
                                    .arg(x)
                                    .arg(y)
                                    .arg(shown.pixel(x, y), 8, 16)
                                    .arg(expected, 8, 16)));
        }
}

} // namespace

class OverlayTest : public QObject {
    Q_OBJECT

private slots:
    void init() { widgettest::reportedErrors().clear(); }
    void cleanup() { QVERIFY(widgettest::reportedErrors().isEmpty()); }

    void theOverlayShowsTheFrozenScreen() {
        Capture capture(screenPattern());
        QCOMPARE(capture.screen.grabs, 1);
        QVERIFY(capture.overlay.isVisible());
        QCOMPARE(capture.overlay.Image1->picture(), screenPattern());
        QCOMPARE(capture.shown(), screenPattern());
    }

    void theWindowManagersCloseCancelsAndKeepsTheNativeWindow() {
        // As Alt+F4 closes it: the capture ends without a selection, and the native window
        // stays for the next capture instead of being destroyed.
        Capture capture(screenPattern());
        const QPlatformWindow* native = capture.overlay.windowHandle()->handle();
        QVERIFY(native);
        capture.overlay.windowHandle()->close(); // through the platform, as the WM's close comes
        QVERIFY(!capture.overlay.isVisible());
        QCOMPARE(capture.closing.count(), 1);
        QCOMPARE(capture.closing.first().first().toBool(), false);
        QVERIFY(!capture.overlay.Image1->hasPicture());
        QCOMPARE(capture.overlay.windowHandle()->handle(), native);
    }

    void everyFreezeStartsAfresh() {
        Capture capture(filled(qRgb(255, 255, 255)));
        capture.press({10, 10});
        capture.move({50, 40});
        capture.overlay.close();
        QVERIFY(!capture.overlay.isVisible());
        QVERIFY(!capture.overlay.Image1->hasPicture());
        QCOMPARE(capture.closing.count(), 1);
        QCOMPARE(capture.closing.first().first().toBool(), false);

        capture.freeze();
        QCOMPARE(capture.screen.grabs, 2);
        QVERIFY(!capture.overlay.Selecting);
        QCOMPARE(capture.overlay.StartPt, QPoint());
        verifyOutlines(capture.shown(), filled(qRgb(255, 255, 255)), {});
    }

    void aDragCopiesTheBlockUpright_data() {
        QTest::addColumn<QPoint>("press");
        QTest::addColumn<QList<QPoint>>("moves");
        QTest::addColumn<QPoint>("release");
        QTest::addColumn<int>("button");
        QTest::addColumn<QRect>("block");
        const QRect block(10, 20, 100, 50);
        QTest::newRow("down-right") << QPoint(10, 20) << QList<QPoint>{{110, 70}} << QPoint(110, 70)
                                    << int(Qt::LeftButton) << block;
        QTest::newRow("up-left") << QPoint(110, 70) << QList<QPoint>{{10, 20}} << QPoint(10, 20)
                                 << int(Qt::LeftButton) << block;
        QTest::newRow("down-left") << QPoint(110, 20) << QList<QPoint>{{10, 70}} << QPoint(10, 70)
                                   << int(Qt::LeftButton) << block;
        QTest::newRow("up-right") << QPoint(10, 70) << QList<QPoint>{{110, 20}} << QPoint(110, 20)
                                  << int(Qt::LeftButton) << block;
        QTest::newRow("right button") << QPoint(10, 20) << QList<QPoint>{{110, 70}}
                                      << QPoint(110, 70) << int(Qt::RightButton) << block;
        QTest::newRow("middle button") << QPoint(110, 70) << QList<QPoint>{{10, 20}}
                                       << QPoint(10, 20) << int(Qt::MiddleButton) << block;
        // The outlines drawn on the way never reach the preview.
        QTest::newRow("several moves") << QPoint(10, 20) << QList<QPoint>{{60, 50}, {110, 70}}
                                       << QPoint(110, 70) << int(Qt::LeftButton) << block;
        QTest::newRow("the last move counts, not the release")
            << QPoint(100, 50) << QList<QPoint>{{70, 60}, {40, 80}} << QPoint(300, 300)
            << int(Qt::LeftButton) << QRect(40, 50, 60, 30);
        QTest::newRow("one by one") << QPoint(33, 44) << QList<QPoint>{{34, 45}} << QPoint(34, 45)
                                    << int(Qt::LeftButton) << QRect(33, 44, 1, 1);
    }

    void aDragCopiesTheBlockUpright() {
        QFETCH(QPoint, press);
        QFETCH(QList<QPoint>, moves);
        QFETCH(QPoint, release);
        QFETCH(int, button);
        QFETCH(QRect, block);
        Capture capture(screenPattern());
        capture.press(press, Qt::MouseButton(button));
        for (const QPoint& at : moves)
            capture.move(at);
        capture.release(release, Qt::MouseButton(button));

        QVERIFY(capture.preview.isVisible());
        QCOMPARE(capture.preview.windowTitle(),
                 QStringLiteral("%1 x %2").arg(block.width()).arg(block.height()));
        QCOMPARE(capture.preview.size(), block.size());
        QCOMPARE(capture.preview.Image1->picture(), screenPattern().copy(block));
        QCOMPARE(capture.closing.count(), 1);
        QCOMPARE(capture.closing.first().first().toBool(), true);
        QVERIFY(!capture.overlay.isVisible());
    }

    void aReleaseWithoutABlockKeepsTheCaptureGoing_data() {
        QTest::addColumn<QPoint>("from");
        QTest::addColumn<QPoint>("to");
        QTest::newRow("a click") << QPoint(50, 50) << QPoint(50, 50);
        QTest::newRow("along a row") << QPoint(10, 50) << QPoint(90, 50);
        QTest::newRow("along a column") << QPoint(50, 10) << QPoint(50, 90);
    }

    void aReleaseWithoutABlockKeepsTheCaptureGoing() {
        QFETCH(QPoint, from);
        QFETCH(QPoint, to);
        Capture capture(screenPattern());
        capture.drag(from, to);
        QVERIFY(capture.overlay.isVisible());
        QVERIFY(!capture.overlay.Selecting);
        QVERIFY(!capture.preview.isVisible());
        QVERIFY(!capture.preview.Image1->hasPicture());

        capture.drag({10, 10}, {20, 30}); // the user can try again
        QCOMPARE(capture.preview.windowTitle(), QStringLiteral("10 x 20"));
    }

    void aReleaseWithNoPressSelectsNothing() {
        Capture capture(screenPattern());
        capture.move({40, 40});
        capture.release({40, 40});
        QVERIFY(capture.overlay.isVisible());
        QVERIFY(!capture.preview.isVisible());
    }

    void theOutlineFollowsThePointer() {
        // White on the left half, black on the right: blue over white, yellow over black.
        QImage picture = filled(qRgb(255, 255, 255));
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 80; x < picture.width(); ++x)
                picture.setPixel(x, y, qRgb(0, 0, 0));
        Capture capture(picture);
        capture.press({20, 10});
        capture.move({20, 10});
        verifyOutlines(capture.shown(), picture, {}); // the first move draws nothing yet

        capture.move({120, 60});
        const QImage shown = capture.shown();
        QCOMPARE(fromQRgb(shown.pixel(20, 30)), Blue);
        QCOMPARE(shown.pixel(119, 30), qRgb(255, 255, 0)); // yellow over black
        verifyOutlines(shown, picture, {{{20, 10}, {120, 60}}});

        capture.move({60, 90});
        verifyOutlines(capture.shown(), picture, {{{20, 10}, {60, 90}}});
        QVERIFY(capture.overlay.Image1->picture() == picture); // never drawn into
    }

    void aMoveRestoresWhatTheOldOutlineCoveredOnTheWindowSystemsScreen() {
        // The frozen picture is the window's background there: the window system painted it at
        // the mapping, and the program must put back what an outline leaves, also where the
        // new block does not reach.
        QImage picture = filled(qRgb(255, 255, 255));
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); x += 3)
                picture.setPixel(x, y, qRgb(x % 256, y % 256, 40));
        WindowSystemScreen windowSystem;
        Capture capture(picture, &windowSystem);
        QVERIFY(QTest::qWaitForWindowExposed(&capture.overlay));
        capture.press({80, 60});
        // Each move painted before the next, as the pointer goes slowly.
        for (const QPoint at :
             {QPoint(150, 110), QPoint(120, 90), QPoint(20, 10), QPoint(5, 100)}) {
            capture.move(at);
            widgettest::settle();
        }
        verifyOutlines(windowSystem.shown, picture, {{{80, 60}, {5, 100}}});
    }

    void aSecondPressLeavesTheOldOutline() {
        const QImage picture = filled(qRgb(255, 255, 255));
        Capture capture(picture);
        capture.press({10, 10});
        capture.move({50, 40});
        capture.press({70, 60});
        capture.move({100, 100});
        verifyOutlines(capture.shown(), picture, {{{10, 10}, {50, 40}}, {{70, 60}, {100, 100}}});
        capture.release({100, 100});
        QCOMPARE(capture.preview.Image1->picture(), picture.copy(70, 60, 30, 40));
    }

    void aPreviewMadeBeforeTheSelectionKeepsItsSize() {
        Capture capture(screenPattern());
        // The swap pressed while the overlay is up: a white picture of the laid-out size, black.
        ImageControl* image = capture.preview.Image1;
        capture.preview.swapBlackAndWhite();
        const QSize laidOut(554, 396); // 682 x 487 at 96 dots per inch
        QCOMPARE(image->pictureSize(), laidOut);

        capture.drag({10, 20}, {110, 70});
        QCOMPARE(image->pictureSize(), laidOut);
        QCOMPARE(capture.preview.windowTitle(),
                 QStringLiteral("%1 x %2").arg(laidOut.width()).arg(laidOut.height()));
        QCOMPARE(capture.preview.size(), laidOut);
        QCOMPARE(image->size(), QSize(100, 50));
        QCOMPARE(image->picture().copy(0, 0, 100, 50), screenPattern().copy(10, 20, 100, 50));
        QCOMPARE(image->picture().pixel(100, 0), qRgb(0, 0, 0));
        QCOMPARE(image->picture().pixel(0, 50), qRgb(0, 0, 0));
    }

    void theFrozenPictureLinesUpWhereverTheOverlayLands_data() {
        QTest::addColumn<QRect>("placed");   // the overlay's client area on the screen
        QTest::addColumn<bool>("onceShown"); // moved there once it is on the screen
        QTest::addColumn<QPoint>("from");    // the drag, in points of the screen
        QTest::addColumn<QPoint>("to");
        const QRect screen = screenRect();
        const QRect inBorder = screen.adjusted(1, 1, -1, -1);
        QTest::newRow("over the whole screen")
            << screen << false << QPoint(100, 150) << QPoint(300, 250);
        QTest::newRow("inside a 1-pixel border (xmonad)")
            << inBorder << false << QPoint(100, 150) << QPoint(300, 250);
        // The press on the border, outside the client area, is the desktop's edge pixel.
        QTest::newRow("from the border to the inside")
            << inBorder << false << QPoint(0, 150) << QPoint(200, 250);
        QTest::newRow("from the inside to the border")
            << inBorder << false << QPoint(200, 250) << QPoint(0, 0);
        QTest::newRow("below a bar (dwm)") << QRect(1, 26, screen.width() - 2, screen.height() - 27)
                                           << false << QPoint(10, 100) << QPoint(110, 30);
        QTest::newRow("moved into a border once shown")
            << inBorder << true << QPoint(100, 150) << QPoint(300, 250);
        QTest::newRow("larger than the screen")
            << screen.adjusted(-7, -5, 9, 3) << true << QPoint(40, 50) << QPoint(5, 6);
    }

    void theFrozenPictureLinesUpWhereverTheOverlayLands() {
        // Each pixel of the frozen picture shows at its own place on the screen, wherever the
        // window manager put the overlay, and a drag between two points of the screen copies the
        // block between them.
        QFETCH(QRect, placed);
        QFETCH(bool, onceShown);
        QFETCH(QPoint, from);
        QFETCH(QPoint, to);
        Capture capture(screenPattern());
        if (!onceShown) {
            capture.overlay.hide();
            capture.overlay.freeze(capture.screen.grab(screenRect()), screenRect());
        }
        capture.overlay.setGeometry(placed);
        capture.overlay.show();
        QTRY_COMPARE(capture.overlay.geometry(), placed);

        const QImage shown = capture.overlay.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRect visible = placed & screenRect();
        QCOMPARE(shown.copy(visible.translated(-placed.topLeft())), screenPattern().copy(visible));

        // The window system gives the drag's events to the window under the press, in its own
        // points, wherever the pointer goes: the frozen picture's window, or the overlay's own
        // where the press is on its border.
        QWidget* under = placed.contains(from) ? capture.image() : &capture.overlay;
        const QPoint origin = under->mapToGlobal(QPoint(0, 0));
        auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
            QMouseEvent event(type, QPointF(at - origin), QPointF(at), Qt::LeftButton, buttons,
                              Qt::NoModifier);
            QCoreApplication::sendEvent(under, &event);
        };
        send(QEvent::MouseButtonPress, from, Qt::LeftButton);
        send(QEvent::MouseMove, to, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, to, Qt::NoButton);
        const QRect block(QPoint(std::min(from.x(), to.x()), std::min(from.y(), to.y())),
                          QSize(std::abs(to.x() - from.x()), std::abs(to.y() - from.y())));
        QVERIFY(capture.preview.isVisible());
        QCOMPARE(capture.preview.Image1->picture(), screenPattern().copy(block));
    }

    void aFailedGrabGivesWhitePixels() {
        Capture capture{QImage()};
        capture.drag({10, 10}, {30, 20});
        const QImage block = capture.preview.Image1->picture();
        QCOMPARE(block.size(), QSize(20, 10));
        for (int y = 0; y < block.height(); ++y)
            for (int x = 0; x < block.width(); ++x)
                QCOMPARE(block.pixel(x, y), qRgb(255, 255, 255));
    }
};

MORVANE_WIDGET_TEST_MAIN(OverlayTest)
#include "overlay_test.moc"
