#include "widget/fakewindowmanager.h"
#include "widget/savefixture.h"
#include "widget/widgettest.h"

#include "app/errorbox.h"
#include "core/errors.h"
#include "preview/swap.h"

#include <QAbstractEventDispatcher>
#include <QClipboard>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTimer>
#include <QWindow>

#include <xcb/xcb.h>

using namespace morvane;
using savefixture::livePreview;
using widgettest::screenPattern;

class ToolbarTest : public QObject {
    Q_OBJECT

    std::unique_ptr<savefixture::Program> program;

    int dialogRuns = 0;

    std::optional<QString> answer; // what the dialog returns; nothing is a cancel

    void makeToolbar() {
        program = savefixture::makeToolbar([this](QWidget*, const QString&) {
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
        program.reset();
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

    // The button each letter runs, in the order of the buttons() list below; -1 for none.
    QList<SpeedButton*> buttons() const {
        return {Form1->CopyBtn, Form1->SpeedButton1, Form1->SaveBtn, Form1->ExitBtn};
    }

    void lettersRunTheirButtons_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("button");
        const std::pair<const char*, Qt::Key> letters[] = {
            {"C", Qt::Key_C}, {"M", Qt::Key_M}, {"S", Qt::Key_S}, {"Q", Qt::Key_Q}};
        const std::pair<const char*, Qt::KeyboardModifiers> modifiers[] = {
            {"", Qt::NoModifier},
            {"Shift+", Qt::ShiftModifier},
            {"Alt+", Qt::AltModifier},
            {"Ctrl+", Qt::ControlModifier}};
        for (int button = 0; button < 4; ++button)
            for (const auto& [prefix, modifier] : modifiers) {
                const bool runs = modifier != Qt::ControlModifier;
                QTest::addRow("%s%s", prefix, letters[button].first)
                    << int(letters[button].second) << int(modifier) << (runs ? button : -1);
            }
        QTest::newRow("Escape") << int(Qt::Key_Escape) << int(Qt::NoModifier) << -1;
        QTest::newRow("Enter") << int(Qt::Key_Return) << int(Qt::NoModifier) << -1;
    }

    void lettersRunTheirButtons() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, button);
        std::vector<std::unique_ptr<QSignalSpy>> clicks;
        for (SpeedButton* b : buttons())
            clicks.push_back(std::make_unique<QSignalSpy>(b, &SpeedButton::clicked));
        QTest::keyClick(Form1.data(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        for (int b = 0; b < 4; ++b)
            QCOMPARE(clicks[b]->count(), b == button ? 1 : 0);
        QCOMPARE(Form1->isVisible(), button != 3);
    }

    void lettersDoNothingWhileTheOverlayIsUp() {
        // Wherever the window manager leaves the keyboard during a freeze, a letter must neither
        // quit nor swap nor save; the buttons still take clicks.
        QTest::keyClick(Form1.data(), Qt::Key_C);
        QVERIFY(Form3->isVisible());
        std::vector<std::unique_ptr<QSignalSpy>> clicks;
        for (SpeedButton* b : buttons())
            clicks.push_back(std::make_unique<QSignalSpy>(b, &SpeedButton::clicked));
        for (const Qt::Key key : {Qt::Key_C, Qt::Key_M, Qt::Key_S, Qt::Key_Q})
            for (const Qt::KeyboardModifier modifier :
                 {Qt::NoModifier, Qt::ShiftModifier, Qt::AltModifier})
                QTest::keyClick(Form1.data(), key, modifier);
        for (const auto& spy : clicks)
            QCOMPARE(spy->count(), 0);
        QVERIFY(Form1->isVisible());
        QVERIFY(Form3->isVisible());
        QVERIFY(!Form2->Image1->hasPicture());
        QCOMPARE(dialogRuns, 0);
        QTest::mouseClick(Form1->SpeedButton1, Qt::LeftButton, {},
                          Form1->SpeedButton1->rect().center());
        QVERIFY(Form2->Image1->hasPicture());
    }

    void thePreviewPassesTheToolbarsLettersOn() {
        // Some window managers give the new preview the keyboard: M and S act from there.
        savefixture::capture({10, 20}, {110, 70});
        QVERIFY(livePreview());
        QTest::keyClick(Form2.data(), Qt::Key_M);
        QCOMPARE(Form2->Image1->picture(), [] {
            QImage block = screenPattern().copy(10, 20, 100, 50);
            swapBlackWhite(block, block.size());
            return block;
        }());
        QTest::keyClick(Form2.data(), Qt::Key_S);
        QCOMPARE(dialogRuns, 1);
    }

    void qAndCOnThePreviewDoNothing() {
        // Only the preview's own letters pass on: a Q there would drop the picture unsaved.
        savefixture::capture({10, 20}, {110, 70});
        QVERIFY(livePreview());
        QSignalSpy quits(Form1->ExitBtn, &SpeedButton::clicked);
        QSignalSpy copies(Form1->CopyBtn, &SpeedButton::clicked);
        QTest::keyClick(Form2.data(), Qt::Key_Q);
        QTest::keyClick(Form2.data(), Qt::Key_C);
        QCOMPARE(quits.count(), 0);
        QCOMPARE(copies.count(), 0);
        QVERIFY(livePreview());
        QVERIFY(!Form3->isVisible());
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
        QTest::mouseClick(Form1->SpeedButton1, Qt::LeftButton, {},
                          Form1->SpeedButton1->rect().center());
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

    void theWindowManagersCloseOnTheToolbar_data() {
        QTest::addColumn<int>("state");
        // Some window managers send their close to the toolbar during a freeze, the window they
        // count focused (xmonad, dwm, spectrwm): it is meant for the frozen screen.
        QTest::newRow("frozen: the capture is cancelled, the program goes on")
            << int(CaptureSession::State::Frozen);
        QTest::newRow("idle: the program ends") << int(CaptureSession::State::Idle);
        QTest::newRow("previewing: the program ends") << int(CaptureSession::State::Previewing);
    }

    void theWindowManagersCloseOnTheToolbar() {
        QFETCH(int, state);
        if (state == int(CaptureSession::State::Frozen))
            QTest::keyClick(Form1.data(), Qt::Key_C);
        else if (state == int(CaptureSession::State::Previewing))
            savefixture::capture({10, 20}, {110, 70});
        QCOMPARE(int(Form1->session().state()), state);
        Form1->windowHandle()->close(); // through the platform, as the window manager's close comes
        widgettest::settle();
        const bool frozen = state == int(CaptureSession::State::Frozen);
        QCOMPARE(Form1->isVisible(), frozen);
        if (!frozen)
            return;
        QCOMPARE(Form1->session().state(), CaptureSession::State::Idle);
        QVERIFY(!Form3->isVisible());
        QVERIFY(!Form3->Image1->hasPicture());
        QVERIFY(Form1->CopyBtn->isEnabled());
        savefixture::capture({10, 20}, {110, 70}); // and the next capture works
        QVERIFY(livePreview());
    }

    void theQuitButtonQuitsAlsoDuringAFreeze() {
        QTest::keyClick(Form1.data(), Qt::Key_C);
        QVERIFY(Form3->isVisible());
        // The program's own event loop ends with 0: a quit that a window refuses leaves it running.
        QTimer::singleShot(0, qApp, [] {
            QTest::mouseClick(Form1->ExitBtn, Qt::LeftButton, {}, Form1->ExitBtn->rect().center());
        });
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
        limit.start(5000);
        QCOMPARE(QCoreApplication::exec(), 0);
        QVERIFY(!Form1->isVisible());
    }

    void aPreviewDestroyedByAnotherProgramEndsTheCapture() {
        // As `xdotool windowclose` destroys it: the X server tells the program so.
        savefixture::capture({10, 20}, {110, 70});
        QVERIFY(livePreview());
        const auto dead = xcb_window_t(Form2->internalWinId());
        QVERIFY(dead != XCB_NONE);
        QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
        qintptr result = 0;
        xcb_destroy_notify_event_t destroyed{};
        destroyed.response_type = XCB_DESTROY_NOTIFY;
        destroyed.event = destroyed.window = dead;
        dispatcher->filterNativeEvent("xcb_generic_event_t", &destroyed, &result);
        widgettest::settle();
        QVERIFY(!livePreview());
        QVERIFY(!Form2->isVisible());
        QVERIFY(Form1->CopyBtn->isEnabled());
        QVERIFY(Form2->internalWinId() != WId(dead));

        // The errors that the toolkit's last requests on the dead window bring are the other
        // program's doing; any other error is not.
        xcb_generic_error_t error{};
        error.error_code = XCB_WINDOW;
        error.resource_id = dead;
        QVERIFY(dispatcher->filterNativeEvent("xcb_generic_event_t", &error, &result));
        error.resource_id = dead + 1;
        QVERIFY(!dispatcher->filterNativeEvent("xcb_generic_event_t", &error, &result));

        // The next capture shows its block in a new window.
        savefixture::capture({5, 5}, {45, 35});
        QVERIFY(livePreview());
        QVERIFY(Form2->isVisible());
        QCOMPARE(Form2->Image1->picture(), screenPattern().copy(5, 5, 40, 30));
        QVERIFY(widgettest::reportedErrors().isEmpty());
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
        QTest::mouseClick(Form1->SaveBtn, Qt::LeftButton, {}, Form1->SaveBtn->rect().center());
        QCOMPARE(widgettest::reportedErrors(),
                 QStringList{QStringLiteral("Cannot assign a nil to a TJPEGImage")});
        QVERIFY(testfolder::snapshot(folder.path()).empty());
        QVERIFY(Form3->isVisible());
        QCOMPARE(Form1->SavePictureDialog1.FileName, path);
        // The toolbar still works.
        QTest::mouseClick(Form1->SpeedButton1, Qt::LeftButton, {},
                          Form1->SpeedButton1->rect().center());
        QVERIFY(Form2->Image1->hasPicture());
    }

    // A source that fails says why, or gives no picture at all (a grab that failed without a
    // word): either way an error box, never a white or black overlay.
    void aScreenThatCannotBeReadCancelsTheCapture_data() {
        QTest::addColumn<QString>("refusal"); // what the source throws; empty: a null frame
        QTest::addColumn<QString>("error");   // what the box says
        QTest::newRow("the source says why")
            << "The desktop refused to take a picture of the screen"
            << "The desktop refused to take a picture of the screen";
        QTest::newRow("no picture, no word")
            << QString() << "Cannot read the screen: no picture of it came";
    }

    void aScreenThatCannotBeReadCancelsTheCapture() {
        QFETCH(QString, refusal);
        QFETCH(QString, error);
        struct Failing : ScreenSource {
            explicit Failing(QString r) : refusal(std::move(r)) {}
            Frame grab(const QRect&) override {
                if (!refusal.isEmpty())
                    throw ScreenError(refusal.toStdString());
                return {};
            }
            QString refusal;
        };
        program.reset();
        program = std::make_unique<savefixture::Program>(morvane::askJpegSavePath,
                                                         std::make_unique<Failing>(refusal));
        widgettest::reportedErrors().clear();

        QTest::keyClick(Form1.data(), Qt::Key_C);
        QCOMPARE(widgettest::reportedErrors(), QStringList{error});
        QCOMPARE(Form1->session().state(), CaptureSession::State::Idle);
        QVERIFY(Form1->isVisible());
        QVERIFY(Form1->CopyBtn->isEnabled());
        QVERIFY(!Form3->isVisible());
        QVERIFY(!Form3->Image1->hasPicture());
        QVERIFY(!Form2->isVisible());
        QTest::keyClick(Form1.data(), Qt::Key_C); // and C can be tried again
        QCOMPARE(widgettest::reportedErrors().size(), 2);
        widgettest::reportedErrors().clear();
    }

    void theScreenIsReadBetweenTheToolbarsLeavingAndTheOverlaysShowing_data() {
        QTest::addColumn<bool>("readable");
        QTest::newRow("the screen read") << true;
        QTest::newRow("the screen refused") << false;
    }

    void theScreenIsReadBetweenTheToolbarsLeavingAndTheOverlaysShowing() {
        // The program over a scripted window manager, which logs the grab among the requests
        // made of it: the toolbar is off the screen before it is read, and the overlay shows
        // only what was read; a screen that cannot be read gives the toolbar back, active.
        QFETCH(bool, readable);
        program.reset();
        fakewm::FakeWindowManager wm(fakewm::Behaviour{}, {widgettest::screenRect()});
        struct Logged : PictureSource {
            Logged(QStringList& log, bool readable)
                : PictureSource(screenPattern()), log(log), readable(readable) {}
            Frame grab(const QRect& area) override {
                log << "grab";
                if (!readable)
                    throw ScreenError("The desktop refused to take a picture of the screen");
                return PictureSource::grab(area);
            }
            QStringList& log;
            bool readable;
        };
        TForm1 toolbar(wm, std::make_unique<Logged>(wm.log, readable));
        toolbar.session().prepare();
        wm.names = {{&toolbar, "toolbar"}, {Form2.data(), "preview"}, {Form3.data(), "overlay"}};
        widgettest::reportedErrors().clear();

        emit toolbar.CopyBtn->clicked();
        const QStringList order =
            readable ? QStringList{"hide toolbar", "wait until gone toolbar", "grab",
                                   "show overlay", "show toolbar without activating"}
                     : QStringList{"hide toolbar", "wait until gone toolbar", "grab",
                                   "show toolbar", "activate toolbar"};
        qsizetype at = 0;
        for (const QString& request : order) {
            at = wm.log.indexOf(request, at);
            QVERIFY2(at >= 0,
                     qPrintable(request + " after the steps before it, in: " + wm.log.join(", ")));
        }
        QCOMPARE(wm.log.contains("show overlay"), readable);
        QCOMPARE(widgettest::reportedErrors().size(), readable ? 0 : 1);
        widgettest::reportedErrors().clear();
    }

    // The box may name a command to run: Ctrl+C copies its whole message.
    void theErrorBoxCopiesItsMessage() {
        QGuiApplication::clipboard()->clear();
        bool copied = false;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            QVERIFY(QTest::qWaitForWindowActive(box));
            QTest::keyClick(box, Qt::Key_C, Qt::ControlModifier);
            copied = QGuiApplication::clipboard()->text() == "The desktop refuses\nrun this.";
            box->accept();
        });
        showErrorBox(nullptr, "The desktop refuses\nrun this");
        QVERIFY2(copied, qPrintable(QGuiApplication::clipboard()->text()));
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
        // The frame looks as when enabled. At this density the glyph and the caption overlap it,
        // so the frame is looked at on a button made large enough to leave it free.
        Form1->CopyBtn->resize(120, 60);
        const QImage largeDisabled = Form1->CopyBtn->grab().toImage();
        Form1->CopyBtn->setEnabled(true);
        const QImage largeEnabled = Form1->CopyBtn->grab().toImage();
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 120; ++x)
                if (x < 2 || y < 2 || x >= 118 || y >= 58)
                    QVERIFY2(largeDisabled.pixel(x, y) == largeEnabled.pixel(x, y),
                             qPrintable(QString("frame at %1,%2").arg(x).arg(y)));
    }
};

MORVANE_WIDGET_TEST_MAIN(ToolbarTest)
#include "toolbar_test.moc"
