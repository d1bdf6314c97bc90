/*
 * Drives the preview window and the image control inside it directly, with no toolbar or capture
 * around them. Each test builds its own control or window, gives it a picture through setPicture
 * or canvas, acts on it, then reads back pixels, geometry, title, clipboard or signals. The
 * control holds the picture, while the window takes its client size from what it is told and its
 * title from the picture when shown.
 */
#include "widget/widgettest.h"

#include "core/layout.h"
#include "preview/swap.h"
#include "preview/tform2.h"
#include "widgets/imagecontrol.h"

#include <QClipboard>
#include <QMimeData>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>

using namespace morvane;

// Qt Test runs each private slot as a test of its own; a slot named like another plus _data only
// supplies that test's rows, and the test then runs once per row.
class PreviewTest : public QObject {
    Q_OBJECT

private slots:
    void canvasCreatesAWhitePictureAtTheControlsSizeOnce() {
        ImageControl control;
        control.resize(7, 5);
        QVERIFY(!control.hasPicture());
        QCOMPARE(control.pictureSize(), QSize(0, 0));

        // With no picture set, canvas() makes one at the control's present size, so the resize
        // above has to come first.
        QImage& canvas = control.canvas();
        QCOMPARE(canvas.size(), QSize(7, 5));
        QCOMPARE(canvas.format(), QImage::Format_RGB32);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x)
                QCOMPARE(canvas.pixel(x, y), qRgb(255, 255, 255));

        // A marked pixel tells the same picture from a fresh white one of equal size after the
        // control grows.
        canvas.setPixel(3, 3, qRgb(1, 2, 3));
        control.resize(20, 20);
        QCOMPARE(control.canvas().size(), QSize(7, 5)); // the picture keeps its size
        QCOMPARE(control.canvas().pixel(3, 3), qRgb(1, 2, 3));

        control.clearPicture();
        QCOMPARE(control.pictureSize(), QSize(0, 0));
        // Once cleared, the next canvas() takes the control's size of that moment, 20 x 20, and
        // not the 7 x 5 of the picture before.
        QCOMPARE(control.canvas().size(), QSize(20, 20));
    }

    void paintsThePictureUnscaledAndTheBackgroundBeyondIt() {
        ImageControl control;
        control.resize(6, 4);
        control.setBackground(QColor(10, 20, 30));
        QImage picture(4, 3, QImage::Format_RGB32);
        picture.fill(qRgb(200, 100, 50));
        picture.setPixel(0, 0, qRgb(1, 1, 1));
        control.setPicture(picture);

        const QImage shown = control.grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The 4 x 3 picture covers x 0 to 3 and y 0 to 2. So (3, 2) is its last pixel, and (4, 0)
        // and (0, 3) are the first ones beyond its right and bottom edges; a scaled picture would
        // cover those as well.
        QCOMPARE(shown.pixel(0, 0), qRgb(1, 1, 1));
        QCOMPARE(shown.pixel(3, 2), qRgb(200, 100, 50));
        QCOMPARE(shown.pixel(4, 0), qRgb(10, 20, 30));
        QCOMPARE(shown.pixel(0, 3), qRgb(10, 20, 30));
    }

    void laidOutSizesFollowTheScreenDensity() {
        // 682 x 490 and 682 x 487 scaled by 13/16 for the offscreen screen's 96 dots per inch.
        TForm2 preview;
        // 682 * 13/16 = 554.125 gives 554 and 490 * 13/16 = 398.125 gives 398; for the image, 487
        // * 13/16 = 395.6875 rounds up to 396.
        QCOMPARE(preview.size(), QSize(554, 398));
        QCOMPARE(preview.Image1->geometry(), QRect(0, 0, 554, 396));
        QCOMPARE(preview.windowTitle(), QStringLiteral("Form2"));
    }

    void resetStartsLikeANewWindow() {
        TForm2 preview;
        // Size, picture, title and visibility are all moved off their starting values first, so
        // that each check after reset() can fail.
        preview.Image1->resize(30, 20);
        preview.Image1->canvas();
        preview.setClientSize({30, 20});
        preview.show();
        QCOMPARE(preview.windowTitle(), QStringLiteral("30 x 20"));

        preview.reset();
        QVERIFY(!preview.isVisible());
        QVERIFY(!preview.Image1->hasPicture());
        QCOMPARE(preview.size(), QSize(554, 398));
        QCOMPARE(preview.Image1->geometry(), QRect(0, 0, 554, 396));
        QCOMPARE(preview.windowTitle(), QStringLiteral("Form2"));
    }

    void showTitlesWithThePictureSizeAndCentres_data() {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QSize>("control");
        QTest::addColumn<QString>("title");
        QTest::newRow("a normal capture") << QSize(640, 480) << QSize(640, 480) << "640 x 480";
        QTest::newRow("one pixel") << QSize(1, 1) << QSize(1, 1) << "1 x 1";
        QTest::newRow("the picture's size, not the control's")
            << QSize(300, 200) << QSize(50, 40) << "300 x 200";
        QTest::newRow("larger than the screen")
            << QSize(5000, 3000) << QSize(5000, 3000) << "5000 x 3000";
    }

    void showTitlesWithThePictureSizeAndCentres() {
        QFETCH(QSize, picture);
        QFETCH(QSize, control);
        QFETCH(QString, title);
        auto* preview = new TForm2;
        const QMargins frame(1, 22, 1, 1);
        preview->setFrameMarginsHint(frame);
        // The control has the picture's size only while canvas() creates the picture; the resize
        // after it leaves the picture alone, which lets a row give the two different sizes.
        preview->Image1->resize(picture);
        preview->Image1->canvas();
        preview->Image1->resize(control);
        preview->setClientSize(preview->Image1->pictureSize());
        preview->show();

        QCOMPARE(preview->windowTitle(), title);
        const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
        // The client sits inside the frame the window manager will draw around it, and that
        // frame is centred, never off the top or left edge.
        const QPoint frameTopLeft =
            preview->geometry().topLeft() - QPoint(frame.left(), frame.top());
        // The frame adds 1 + 1 to the width and 22 + 1 to the height, so a 640 x 480 picture is
        // centred as 642 x 503.
        QCOMPARE(frameTopLeft, centredTopLeft(screen, picture.grownBy(frame)));
        // Checked apart from centredTopLeft, which supplies the expected value above; it matters
        // for the 5000 x 3000 row, where plain centring would give negative coordinates.
        QVERIFY(frameTopLeft.x() >= 0 && frameTopLeft.y() >= 0);
        delete preview;
    }

    void ctrlCPutsThePictureOnTheClipboardAsPng_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("copies");
        QTest::newRow("Ctrl+C") << int(Qt::Key_C) << int(Qt::ControlModifier) << true;
        QTest::newRow("Ctrl+Insert") << int(Qt::Key_Insert) << int(Qt::ControlModifier) << true;
        QTest::newRow("C alone") << int(Qt::Key_C) << int(Qt::NoModifier) << false;
        QTest::newRow("Alt+C") << int(Qt::Key_C) << int(Qt::AltModifier) << false;
    }

    void ctrlCPutsThePictureOnTheClipboardAsPng() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, copies);
        QClipboard* clipboard = QGuiApplication::clipboard();
        // Known text goes in first, so a key that must not copy can be seen to have left the
        // clipboard alone.
        clipboard->setText(QStringLiteral("what was there"));
        TForm2 preview;
        const QImage picture = testPattern({123, 45});
        preview.Image1->setPicture(picture);
        preview.show();

        QTest::keyClick(&preview, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        if (!copies) {
            QCOMPARE(clipboard->text(), QStringLiteral("what was there"));
            return;
        }
        const QMimeData* data = clipboard->mimeData();
        QVERIFY(data->hasImage());
        // PNG is lossless, so the pixels must match exactly; the conversion is needed because
        // QImage's comparison also takes the format into account, and the decoder may choose
        // another one.
        const QImage pasted = QImage::fromData(data->data(QStringLiteral("image/png")), "PNG");
        QCOMPARE(pasted.convertToFormat(QImage::Format_RGB32), picture);
        // What was copied stays as it was: a later swap and the closing of the window change
        // the preview, not the clipboard.
        swapBlackWhite(preview.Image1->canvas(), preview.Image1->size());
        preview.close();
        QCOMPARE(QImage::fromData(clipboard->mimeData()->data(QStringLiteral("image/png")), "PNG")
                     .convertToFormat(QImage::Format_RGB32),
                 picture);
        QCOMPARE(clipboard->image().convertToFormat(QImage::Format_RGB32), picture);
    }

    void closingEmptiesThePictureSignalsAndHidesTheWindow() {
        TForm2 preview;
        QSignalSpy closing(&preview, &TForm2::closing);
        bool emptyWhenSignalled = false;
        // The slot runs during the emission, so it sees whether the picture was already gone at
        // that moment; a check after close() could not tell the order. The flag starts false, so a
        // missing signal fails too.
        connect(&preview, &TForm2::closing, this,
                [&] { emptyWhenSignalled = !preview.Image1->hasPicture(); });
        preview.Image1->resize(10, 10);
        preview.Image1->canvas();
        preview.show();

        // Taken after show(), when the platform window exists, and used only to compare addresses:
        // an equal pointer after the close means the window was hidden and not destroyed.
        const QPlatformWindow* native = preview.windowHandle()->handle();
        preview.windowHandle()->close(); // through the platform, as the window manager's close
        QCOMPARE(closing.count(), 1);
        QVERIFY(emptyWhenSignalled);
        QVERIFY(!preview.isVisible());
        QCOMPARE(preview.windowHandle()->handle(), native); // kept for the next capture
    }
};

// The class with Q_OBJECT is defined in a source file, so the moc output has to be included after
// it, as below.
MORVANE_WIDGET_TEST_MAIN(PreviewTest)
#include "preview_test.moc"
