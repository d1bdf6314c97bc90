#include "widget/savefixture.h"
#include "widget/widgettest.h"

#include <QSignalSpy>

using namespace morvane;
using savefixture::livePreview;
using widgettest::screenPattern;

class ToolbarTest : public QObject {
    Q_OBJECT

    int dialogRuns = 0;

    std::optional<QString> answer; // what the dialog returns; nothing is a cancel

    void makeToolbar() {
        savefixture::makeToolbar([this](QWidget*, const QString&) {
            ++dialogRuns;
            return answer;
        });
        answer.reset();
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
        // The offscreen screen has 96 dots per inch: "0" is 13 pixels high instead of 16, and
        // every edge is scaled by 13/16, halves rounded away from zero.
        QCOMPARE(QGuiApplication::primaryScreen()->logicalDotsPerInch(), 96.0);
        QCOMPARE(Form1->size(), QSize(180, 28));
        QCOMPARE(Form1->CopyBtn->geometry(), QRect(1, -1, 45, 27));
        QCOMPARE(Form1->SpeedButton1->geometry(), QRect(46, 0, 44, 27));
        QCOMPARE(Form1->SaveBtn->geometry(), QRect(90, 0, 45, 27));
        QCOMPARE(Form1->ExitBtn->geometry(), QRect(135, 0, 45, 27));
        QCOMPARE(Form1->font().pixelSize(), 10);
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
        QCOMPARE(Form1->session().state(), CaptureSession::State::Frozen);
        QVERIFY(Form3->isVisible());
        QVERIFY(!Form2->isVisible());
        QVERIFY(!Form2->Image1->hasPicture());
        QVERIFY(Form1->isVisible());
        QVERIFY(!Form1->CopyBtn->isEnabled());
        QCOMPARE(Form3->Image1->picture(), screenPattern());

        // A disabled C, typed or clicked, starts nothing: the screen is not read again.
        auto& source = static_cast<PictureSource&>(Form1->session().source());
        QCOMPARE(source.grabs, 1);
        QTest::keyClick(Form1.data(), Qt::Key_C);
        QTest::mouseClick(Form1->CopyBtn, Qt::LeftButton, {}, Form1->CopyBtn->rect().center());
        QCOMPARE(source.grabs, 1);
    }

    void closingTheOverlayWithoutASelectionCancelsTheCapture() {
        QTest::keyClick(Form1.data(), Qt::Key_M); // the swap of a capture-to-be must not last
        QTest::keyClick(Form1.data(), Qt::Key_C);
        QTest::keyClick(Form1.data(), Qt::Key_M);
        QVERIFY(Form2->Image1->hasPicture());
        Form3->close();
        widgettest::settle();
        QCOMPARE(Form1->session().state(), CaptureSession::State::Idle);
        QVERIFY(!Form3->isVisible());
        QVERIFY(!Form3->Image1->hasPicture()); // the frozen screen is let go
        QVERIFY(!Form2->isVisible());
        QVERIFY(!Form2->Image1->hasPicture());
        QVERIFY(Form1->CopyBtn->isEnabled());
        QVERIFY(Form1->isVisible());

        // The next capture starts afresh.
        QTest::keyClick(Form1.data(), Qt::Key_C);
        QVERIFY(Form3->isVisible());
        QVERIFY(!Form2->Image1->hasPicture());
        QCOMPARE(Form2->windowTitle(), QStringLiteral("Form2"));
    }

    void eachCaptureSizesTitlesAndCentresItsPreviewAfresh() {
        const QSize screen = widgettest::screenRect().size();
        savefixture::capture({10, 20}, {110, 70});
        QCOMPARE(Form2->windowTitle(), QStringLiteral("100 x 50"));
        QCOMPARE(Form2->Image1->picture(), screenPattern().copy(10, 20, 100, 50));
        Form2->move(0, 0); // the user moves it away
        Form2->close();
        widgettest::settle();
        QVERIFY(!livePreview());

        savefixture::capture({5, 5}, {45, 35});
        QCOMPARE(Form2->windowTitle(), QStringLiteral("40 x 30"));
        QCOMPARE(Form2->size(), QSize(40, 30));
        QCOMPARE(Form2->Image1->picture(), screenPattern().copy(5, 5, 40, 30));
        QCOMPARE(Form2->geometry().topLeft(),
                 QPoint((screen.width() - 40) / 2, (screen.height() - 30) / 2));
    }

    void swapAndSaveWithoutALivePreviewDoNothing() {
        QTest::keyClick(Form1.data(), Qt::Key_M);
        QTest::keyClick(Form1.data(), Qt::Key_S);
        QCOMPARE(dialogRuns, 0);
        QVERIFY(widgettest::reportedErrors().isEmpty());

        // Nor after a preview closed: the kept window is no live preview.
        savefixture::capture({10, 20}, {110, 70});
        Form2->close();
        widgettest::settle();
        QTest::keyClick(Form1.data(), Qt::Key_M);
        QTest::keyClick(Form1.data(), Qt::Key_S);
        QCOMPARE(dialogRuns, 0);
        QVERIFY(widgettest::reportedErrors().isEmpty());
        QVERIFY(!Form2->isVisible());
    }

    void anErrorIsReportedAndTheProgramGoesOn() {
        // The save while the overlay is up and the preview still empty fails after the dialog.
        const testfolder::TemporaryFolder folder;
        const QString path = savefixture::pathIn(folder, "never.jpg");
        answer = path;
        QTest::keyClick(Form1.data(), Qt::Key_C);
        QTest::keyClick(Form1.data(), Qt::Key_S);
        QCOMPARE(widgettest::reportedErrors(),
                 QStringList{QStringLiteral("Cannot assign a nil to a TJPEGImage")});
        QVERIFY(testfolder::snapshot(folder.path()).empty());
        QVERIFY(Form3->isVisible());
        QCOMPARE(Form1->SavePictureDialog1.FileName, path);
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
