#include "widget/widgettest.h"

#include "app/tform1.h"
#include "app/windows.h"
#include "capture/frozenimage.h"
#include "capture/tform3.h"
#include "core/layout.h"
#include "platform/screengrabber.h"
#include "widgets/speedbutton.h"
#include "preview/tform2.h"

#include <QScreen>
#include <QSignalSpy>

using namespace morvane;

namespace {

QImage screenPattern() {
    const QSize size = QGuiApplication::primaryScreen()->geometry().size();
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb(x & 0xFF, y & 0xFF, (x >> 8) | ((y >> 8) << 4)));
    return image;
}

} // namespace

class ToolbarTest : public QObject {
    Q_OBJECT

    int dialogRuns = 0;

    void makeToolbar() {
        createForm(Form1, std::make_unique<PictureScreen>(screenPattern()),
                   [this](QWidget*, const QString&) -> std::optional<QString> {
                       ++dialogRuns;
                       return std::nullopt;
                   });
        Form1->show();
        dialogRuns = 0;
        widgettest::reportedErrors().clear();
    }

private slots:
    void init() { makeToolbar(); }

    void cleanup() {
        destroyWindows();
        widgettest::settle();
    }

    void layoutFollowsTheDensityRuleAndStaysAtItsPosition() {
        const LayoutScale scale =
            layoutScaleForDpi(QGuiApplication::primaryScreen()->logicalDotsPerInch());
        QCOMPARE(Form1->size(), scaleClient(QSize(222, 34), scale));
        QCOMPARE(Form1->CopyBtn->geometry(), scaleControl(QRect(1, -1, 55, 33), scale));
        QCOMPARE(Form1->SpeedButton1->geometry(), scaleControl(QRect(56, 0, 55, 33), scale));
        QCOMPARE(Form1->SaveBtn->geometry(), scaleControl(QRect(111, 0, 55, 33), scale));
        QCOMPARE(Form1->ExitBtn->geometry(), scaleControl(QRect(166, 0, 55, 33), scale));
        QCOMPARE(Form1->font().pixelSize(), scale.fontPixels);
        QCOMPARE(Form1->windowTitle(), QStringLiteral("Morvane專用"));
        QCOMPARE(Form1->frameGeometry().topLeft(), QPoint(700, 1));
        QVERIFY(Form1->windowFlags() & Qt::WindowStaysOnTopHint);
    }

    void lettersRunTheirButtons_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("quits");
        QTest::newRow("q") << int(Qt::Key_Q) << int(Qt::NoModifier) << true;
        QTest::newRow("Shift+Q") << int(Qt::Key_Q) << int(Qt::ShiftModifier) << true;
        QTest::newRow("Alt+Q") << int(Qt::Key_Q) << int(Qt::AltModifier) << true;
        QTest::newRow("Ctrl+Q does nothing") << int(Qt::Key_Q) << int(Qt::ControlModifier) << false;
        QTest::newRow("Escape does nothing") << int(Qt::Key_Escape) << int(Qt::NoModifier) << false;
        QTest::newRow("Enter does nothing") << int(Qt::Key_Return) << int(Qt::NoModifier) << false;
    }

    void lettersRunTheirButtons() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, quits);
        QTest::keyClick(Form1.data(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(Form1->isVisible(), !quits);
    }

    void aClickCountsOnlyWhenReleasedOverTheButtonWithTheLeftButton() {
        SpeedButton* button = Form1->SpeedButton1;
        QSignalSpy clicks(button, &SpeedButton::clicked);
        const QPoint inside = button->rect().center();

        QTest::mouseClick(button, Qt::LeftButton, {}, inside);
        QCOMPARE(clicks.count(), 1);

        QTest::mouseClick(button, Qt::RightButton, {}, inside);
        QTest::mouseClick(button, Qt::MiddleButton, {}, inside);
        QCOMPARE(clicks.count(), 1);

        QTest::mousePress(button, Qt::LeftButton, {}, inside);
        QVERIFY(button->isDown());
        QTest::mouseMove(button, QPoint(-20, -20));
        QVERIFY(!button->isDown());
        QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(-20, -20));
        QCOMPARE(clicks.count(), 1);

        // A double click as the window system delivers it: press, release, double-click, release.
        QTest::mouseClick(button, Qt::LeftButton, {}, inside);
        QMouseEvent dblClick(QEvent::MouseButtonDblClick, QPointF(inside),
                             button->mapToGlobal(QPointF(inside)), Qt::LeftButton, Qt::LeftButton,
                             Qt::NoModifier);
        QCoreApplication::sendEvent(button, &dblClick);
        QTest::mouseRelease(button, Qt::LeftButton, {}, inside);
        QCOMPARE(clicks.count(), 3);
        QCOMPARE(button->focusPolicy(), Qt::NoFocus);
    }

    void captureFreezesTheScreenAndDisablesCopy() {
        QTest::keyClick(Form1.data(), Qt::Key_C);
        QVERIFY(Form2);
        QVERIFY(Form3);
        QVERIFY(Form3->isVisible());
        QVERIFY(!Form2->isVisible());
        QVERIFY(!Form2->Image1->hasPicture());
        QVERIFY(Form1->isVisible());
        QVERIFY(!Form1->CopyBtn->isEnabled());
        QCOMPARE(Form3->Image1->picture(), screenPattern());

        TForm3* overlay = Form3;
        QTest::keyClick(Form1.data(), Qt::Key_C);
        QTest::mouseClick(Form1->CopyBtn, Qt::LeftButton, {}, Form1->CopyBtn->rect().center());
        QCOMPARE(Form3.data(), overlay);
    }

    void closingTheOverlayWithoutASelectionCancelsTheCapture() {
        QTest::keyClick(Form1.data(), Qt::Key_C);
        QPointer<TForm2> preview = Form2.data();
        Form3->close();
        widgettest::settle();
        QVERIFY(!Form3);
        QVERIFY(!preview);
        QVERIFY(Form1->CopyBtn->isEnabled());
        QVERIFY(Form1->isVisible());

        QTest::keyClick(Form1.data(), Qt::Key_C);
        QVERIFY(Form3 && Form3->isVisible());
    }

    void swapAndSaveWithoutALivePreviewDoNothing() {
        QTest::keyClick(Form1.data(), Qt::Key_M);
        QTest::keyClick(Form1.data(), Qt::Key_S);
        QCOMPARE(dialogRuns, 0);
        QVERIFY(widgettest::reportedErrors().isEmpty());

        QTest::keyClick(Form1.data(), Qt::Key_C);
        Form3->close();
        widgettest::settle();
        QTest::keyClick(Form1.data(), Qt::Key_M);
        QTest::keyClick(Form1.data(), Qt::Key_S);
        QCOMPARE(dialogRuns, 0);
        QVERIFY(widgettest::reportedErrors().isEmpty());
    }

    void anErrorIsReportedAndTheProgramGoesOn() {
        // The save while the overlay is up and the preview still empty fails after the dialog.
        Form1->SavePictureDialog1 = SavePictureDialog(
            [](QWidget*, const QString&) { return std::optional<QString>("/tmp/never.jpg"); });
        QTest::keyClick(Form1.data(), Qt::Key_C);
        QTest::keyClick(Form1.data(), Qt::Key_S);
        QCOMPARE(widgettest::reportedErrors(),
                 QStringList{QStringLiteral("Cannot assign a nil to a TJPEGImage")});
        QVERIFY(!QFile::exists("/tmp/never.jpg"));
        QVERIFY(Form3 && Form3->isVisible());
        QVERIFY(Form2);
        QCOMPARE(Form1->SavePictureDialog1.FileName, QStringLiteral("/tmp/never.jpg"));
        QTest::keyClick(Form1.data(), Qt::Key_M); // the toolbar still works
        QVERIFY(Form2->Image1->hasPicture());
    }

    void disabledCopyShowsOnlyTheGlyphsBlackPixelsEtched() {
        const QImage enabled = Form1->CopyBtn->grab().toImage();
        Form1->CopyBtn->setEnabled(false);
        const QImage disabled = Form1->CopyBtn->grab().toImage();
        QVERIFY(enabled != disabled);
        // No pixel of the disabled look has a colour of its own: the glyph's red lamp is gone.
        for (int y = 0; y < disabled.height(); ++y)
            for (int x = 0; x < disabled.width(); ++x) {
                const QRgb p = disabled.pixel(x, y);
                QVERIFY2(qAbs(qRed(p) - qGreen(p)) < 16 && qAbs(qGreen(p) - qBlue(p)) < 16,
                         qPrintable(QString("colour at %1,%2").arg(x).arg(y)));
            }
    }
};

MORVANE_WIDGET_TEST_MAIN(ToolbarTest)
#include "toolbar_test.moc"
