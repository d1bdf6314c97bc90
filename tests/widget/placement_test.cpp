// The window placement against a scripted window manager: one row for each behaviour of the
// window managers the desktop tests have met. Each row runs the same life (start-up, a capture,
// something the user does during it, its end) and checks what the user sees at each step (the
// toolbar home and active, the overlay over the whole desktop and active with the toolbar above
// it, the preview centred) and the requests made: those the row needs, in their order, with
// others allowed between them only within bounds (see misfit()).
#include "widget/fakewindowmanager.h"
#include "widget/widgettest.h"

#include "platform/windows/windowplacement.h"

#include <QWidget>

using namespace morvane;
using fakewm::Behaviour;
using fakewm::FakeWindowManager;

namespace {

const QRect Primary(0, 0, 1920, 1080);
const QRect Right(1920, 0, 1920, 1080);
const QPoint Home(700, 1);
const QSize ToolbarSize(222, 34);
const QSize PreviewSize(300, 200);

enum class During { Nothing, MinimiseToolbar, ClickToolbar };
enum class Ending { Cancel, Selection, SelectionThenMinimisePreview };

struct Row {
    Behaviour behaviour;
    std::vector<QRect> monitors;
    During during = During::Nothing;
    Ending ending = Ending::Selection;
    // The requests the row needs, in this order; others may come between them.
    QStringList needs;
    // The window manager keeps the toolbar under the active overlay, which the program lets be.
    bool toolbarCovered = false;
    // Where the window manager keeps the overlay, where it is not over the whole desktop.
    QRect overlayKept{};
};

PlacementTimes quickTimes() {
    PlacementTimes times;
    times.placing = std::chrono::milliseconds(5);
    times.activation = std::chrono::milliseconds(40);
    times.takeIn = std::chrono::milliseconds(5);
    times.showLimit = std::chrono::milliseconds(60);
    return times;
}

// Until the window manager has given every answer it scheduled and the placement waits on
// nothing; generously bounded.
bool settle(const FakeWindowManager& wm, const WindowPlacement& placement) {
    QTimer limit; // wakes the wait at the latest then
    limit.setSingleShot(true);
    limit.start(std::chrono::seconds(10));
    while (!(wm.idle() && placement.settled()) && limit.isActive())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return wm.idle() && placement.settled();
}

// The requests that only a fallback or a correction makes: a row that does not list one of them
// must not see it at all.
bool correction(const QString& request) {
    static const QStringList ordinary{"show ",         "hide ",        "raise ",
                                      "activate ",     "transient ",   "wait until gone ",
                                      "shape overlay", "first states "};
    return !std::any_of(ordinary.begin(), ordinary.end(), [&](const QString& kind) {
        return request.startsWith(kind) && !request.endsWith(" plain");
    });
}

// What is wrong with the requests made, or nothing: the row's needs must come in their order;
// no request may come more often than the row lists it, and one it does not list at most once,
// and only an ordinary one (no fallback nor correction the row does not expect).
QString misfit(const QStringList& log, const QStringList& needs) {
    qsizetype at = 0;
    for (const QString& need : needs) {
        at = log.indexOf(need, at);
        if (at < 0)
            return QStringLiteral("missing, or out of order: ") + need;
        ++at;
    }
    for (const QString& request : log) {
        const qsizetype listed = needs.count(request);
        if (listed == 0 && correction(request))
            return QStringLiteral("not expected: ") + request;
        if (log.count(request) > std::max<qsizetype>(listed, 1))
            return QStringLiteral("made %1 times: %2").arg(log.count(request)).arg(request);
    }
    return {};
}

} // namespace

Q_DECLARE_METATYPE(Row)

class PlacementTest : public QObject {
    Q_OBJECT

private slots:
    void theWindowsEndWhereTheyBelong_data();
    void theWindowsEndWhereTheyBelong();
};

void PlacementTest::theWindowsEndWhereTheyBelong_data() {
    QTest::addColumn<Row>("row");
    const std::vector<QRect> one{Primary};
    const std::vector<QRect> two{Primary, Right};
    const QString desktop2 = QStringLiteral("0,0 3840x1080");
    const QString desktop1 = QStringLiteral("0,0 1920x1080");

    // The requests every row makes at start-up and as a capture begins, on one monitor.
    const QStringList start{"show toolbar", "activate toolbar"};
    auto freeze = [](const QString& desktop, const char* shape) {
        return QStringList{"hide toolbar",
                           QStringLiteral("shape overlay %1 %2").arg(desktop, shape),
                           "wait until gone toolbar",
                           "show overlay",
                           "transient toolbar overlay",
                           "show toolbar without activating"};
    };
    // On two monitors, where the window manager lists the spanning hint: asked for before the
    // overlay's map, and again once it is on the screen.
    const QStringList spanning{"hide toolbar",
                               "shape overlay " + desktop2 + " full screen",
                               "span monitors overlay",
                               "wait until gone toolbar",
                               "show overlay",
                               "transient toolbar overlay",
                               "show toolbar without activating",
                               "span monitors overlay"};
    const QStringList back{"transient toolbar none", "show toolbar", "raise toolbar",
                           "activate toolbar"};
    const QStringList preview{"show preview without activating"};
    // Where the window manager carries out no activation an application asks for, each is asked
    // for again as the user's own doing; with none, or one that says nothing of itself, the
    // toolbar also raises itself from the start.
    const QStringList overlayAsUser{"activate overlay", "activate as user overlay"};
    const QStringList toolbarAsUser{"activate as user toolbar"};
    const QStringList startRaising{"show toolbar", "raise when covered toolbar on",
                                   "activate toolbar", "activate as user toolbar"};

    {
        Behaviour b; // openbox, metacity, fluxbox on one monitor
        QTest::newRow("honours everything")
            << Row{b, one, During::Nothing, Ending::Selection,
                   start + freeze(desktop1, "full screen") + QStringList{"activate overlay"} +
                       back + preview};
    }
    {
        Behaviour b; // xfwm4 and metacity with two monitors
        QTest::newRow("stretches a full-screen window over several monitors")
            << Row{b, two, During::Nothing, Ending::Selection,
                   start + spanning + QStringList{"activate overlay"} + back + preview};
    }
    {
        Behaviour b;
        b.honoursSpanning = false; // lists the hint, puts the window on one monitor
        QTest::newRow("puts full screen on one monitor, moves it on request") << Row{
            b, two, During::Nothing, Ending::Cancel,
            start + spanning +
                QStringList{"activate overlay", "move-resize overlay " + desktop2, "hide overlay"} +
                back};
    }
    {
        Behaviour b;
        b.honoursSpanning = false;
        b.honoursMoveResize = false; // only a plain window may cover the desktop
        QTest::newRow("lets only a plain window cover the desktop")
            << Row{b, two, During::Nothing, Ending::Selection,
                   start + spanning +
                       QStringList{"activate overlay", "move-resize overlay " + desktop2,
                                   "shape overlay " + desktop2 + " plain"} +
                       back + preview};
    }
    {
        Behaviour b; // openbox, fluxbox with several monitors: no spanning hint at all
        b.listsSpanning = false;
        QTest::newRow("cannot span monitors: a plain window from the start") << Row{
            b, two, During::Nothing, Ending::Selection,
            start + freeze(desktop2, "plain") + QStringList{"activate overlay"} + back + preview};
    }
    {
        Behaviour b;
        b.activation = Behaviour::Activation::Late;
        QTest::newRow("activates late")
            << Row{b, one, During::Nothing, Ending::Cancel,
                   start + freeze(desktop1, "full screen") +
                       QStringList{"activate overlay", "hide overlay"} + back};
    }
    {
        Behaviour b; // herbstluftwm: focus stealing prevention
        b.activation = Behaviour::Activation::Refused;
        b.activatesOnMap = false;
        b.raisesFocused = true;
        QTest::newRow("refuses activation")
            << Row{b, one, During::Nothing, Ending::Cancel,
                   start +
                       QStringList{"activate as user toolbar", "activate toolbar",
                                   "give keyboard focus toolbar"} +
                       freeze(desktop1, "full screen") +
                       QStringList{"activate overlay", "activate as user overlay",
                                   "give keyboard focus overlay", "raise toolbar", "hide overlay"} +
                       back +
                       QStringList{"activate as user toolbar", "activate toolbar",
                                   "give keyboard focus toolbar"}};
    }
    {
        Behaviour b; // herbstluftwm, with a selection: the new preview marked active
        b.activation = Behaviour::Activation::Refused;
        b.activatesOnMap = false;
        b.raisesFocused = true;
        b.marksMappedActive = true;
        QTest::newRow("marks the new preview active without the keyboard") << Row{
            b, one, During::Nothing, Ending::Selection,
            start + QStringList{"activate toolbar", "give keyboard focus toolbar"} +
                freeze(desktop1, "full screen") +
                QStringList{"activate overlay", "give keyboard focus overlay", "raise toolbar"} +
                back + preview + QStringList{"activate toolbar", "give keyboard focus toolbar"}};
    }
    {
        Behaviour b; // cwm: the window raised takes the keyboard, and is raised
        b.raisesFocused = true;
        b.focusesRaised = true;
        // The program raises the toolbar over the overlay a few times (twice for each of the
        // overlay's activations it hears of), activating the overlay after each, and then lets
        // the window manager have its way.
        QStringList fight;
        for (int i = 0; i < 2; ++i)
            fight << "raise toolbar"
                  << "raise toolbar"
                  << "activate overlay"
                  << "activate overlay";
        QTest::newRow("activates the window raised, raises the window activated")
            << Row{b,
                   one,
                   During::Nothing,
                   Ending::Cancel,
                   start + freeze(desktop1, "full screen") + QStringList{"activate overlay"} +
                       fight + QStringList{"hide overlay"} + back,
                   true};
    }
    {
        Behaviour b; // xfwm4 when busy
        b.activation = Behaviour::Activation::MarkedOnly;
        QTest::newRow("marks a window active but leaves the keyboard elsewhere")
            << Row{b, one, During::Nothing, Ending::Cancel,
                   start + freeze(desktop1, "full screen") +
                       QStringList{"activate overlay", "hide overlay"} + back +
                       QStringList{"give keyboard focus toolbar"}};
    }
    {
        Behaviour b; // kwin, marco, metacity: a new window is not made active
        b.activatesOnMap = false;
        QTest::newRow("leaves a new window inactive")
            << Row{b, one, During::Nothing, Ending::Selection,
                   start + freeze(desktop1, "full screen") + QStringList{"activate overlay"} +
                       back + preview};
    }
    {
        Behaviour b; // icewm, openbox
        b.minimisesOwner = true;
        QTest::newRow("minimises the transients' owner")
            << Row{b, one, During::MinimiseToolbar, Ending::Cancel,
                   start + freeze(desktop1, "full screen") +
                       QStringList{"activate overlay", "restore overlay", "raise overlay",
                                   "activate overlay", "raise toolbar", "hide overlay"} +
                       back};
    }
    {
        Behaviour b;
        QTest::newRow("the toolbar clicked during a capture")
            << Row{b, one, During::ClickToolbar, Ending::Cancel,
                   start + freeze(desktop1, "full screen") +
                       QStringList{"activate overlay", "activate overlay", "hide overlay"} + back};
    }
    {
        Behaviour b;
        b.runs = false;
        QTest::newRow("no window manager")
            << Row{b, one, During::Nothing, Ending::Selection,
                   startRaising + freeze(desktop1, "full screen") + overlayAsUser + back + preview +
                       toolbarAsUser};
    }
    {
        Behaviour b; // xcompmgr, picom, xfwm4's and metacity's own
        b.compositor = true;
        QTest::newRow("a compositor that fades")
            << Row{b, one, During::Nothing, Ending::Selection,
                   start +
                       QStringList{"hide toolbar", "shape overlay " + desktop1 + " full screen",
                                   "opacity overlay 0", "wait until gone toolbar", "show overlay",
                                   "transient toolbar overlay", "show toolbar without activating",
                                   "activate overlay", "opacity overlay 1"} +
                       back + preview};
    }
    {
        Behaviour b; // fvwm3
        b.dropsAbove = true;
        QTest::newRow("drops the toolbar's request to stay above") << Row{
            b, one, During::Nothing, Ending::Cancel,
            start + QStringList{"raise when covered toolbar on"} + freeze(desktop1, "full screen") +
                QStringList{"activate overlay", "hide overlay"} + back};
    }
    {
        Behaviour b; // i3: no frame reported, the frame put where the client asked to be
        b.reportsFrame = false;
        QTest::newRow("puts the frame where the client asked to be") << Row{
            b, one, During::Nothing, Ending::Selection,
            start + QStringList{"hide toolbar", "shape overlay " + desktop1 + " full screen",
                                "wait until gone toolbar", "show overlay",
                                "transient toolbar overlay", "move frame toolbar 700,1",
                                "show toolbar without activating", "activate overlay",
                                "transient toolbar none", "move frame toolbar 700,1",
                                "show toolbar", "raise toolbar", "activate toolbar",
                                "show preview without activating", "move frame preview 806,426"}};
    }
    {
        Behaviour b; // pekwm: no frame reported, a move request read as the frame's place
        b.reportsFrame = false;
        b.misreadsMoves = true;
        // Each time the toolbar is mapped it lands a frame's width off, and the first request
        // puts it as far off the other way.
        QTest::newRow("reads a mapped window's move as its frame's place") << Row{
            b, one, During::Nothing, Ending::Cancel,
            QStringList{"show toolbar", "move frame toolbar 700,1", "activate toolbar",
                        "move frame toolbar 696,-23"} +
                QStringList{"hide toolbar", "shape overlay " + desktop1 + " full screen",
                            "wait until gone toolbar", "show overlay", "transient toolbar overlay",
                            "move frame toolbar 700,1", "show toolbar without activating",
                            "activate overlay", "move frame toolbar 700,1",
                            "move frame toolbar 696,-23", "hide overlay"} +
                back};
    }
    {
        Behaviour b; // i3 with two outputs: full screen on one, or its own over all of them
        b.listsSpanning = false;
        b.globalFullScreen = true;
        QTest::newRow("full screen of its own over every monitor") << Row{
            b, two, During::Nothing, Ending::Cancel,
            start + freeze(desktop2, "full screen") +
                QStringList{"global full screen overlay", "activate overlay", "hide overlay"} +
                back};
    }
    {
        Behaviour b; // sway with two outputs: its socket knows the overlay only once it has drawn
        b.listsSpanning = false;
        b.honoursMoveResize = false;
        b.globalFullScreen = true;
        b.takesInAfter = std::chrono::milliseconds(20);
        QTest::newRow("takes a new window in late, its own full screen refused until then")
            << Row{b, two, During::Nothing, Ending::Selection,
                   start + freeze(desktop2, "full screen") +
                       QStringList{"global full screen overlay", "activate overlay",
                                   "global full screen overlay"} +
                       back + preview};
    }
    {
        Behaviour b; // i3 on two monitors (the focused one), herbstluftwm (out of others' way)
        b.placesNewWindows = true;
        QTest::newRow("places new windows by its own rules") << Row{
            b, two, During::Nothing, Ending::Selection,
            QStringList{"show toolbar", "move frame toolbar 700,1", "activate toolbar"} + spanning +
                QStringList{"activate overlay", "move frame toolbar 700,1"} + back +
                QStringList{"show preview without activating", "move frame preview 806,426"}};
    }
    {
        Behaviour b; // fluxbox: the preview's frame is not the toolbar's
        b.placesOff = QPoint(0, 2);
        QTest::newRow("puts a new window two pixels from where it asked") << Row{
            b, one, During::Nothing, Ending::Selection,
            QStringList{"show toolbar", "move frame toolbar 700,1", "activate toolbar"} +
                freeze(desktop1, "full screen") +
                QStringList{"activate overlay", "move frame toolbar 700,1"} + back +
                QStringList{"show preview without activating", "move frame preview 806,426"}};
    }
    {
        Behaviour b; // KWin, busy: the frame placed and shown after the window is exposed
        b.framesLate = true;
        b.placesOff = QPoint(0, 2);
        QTest::newRow("frames a new window after it is exposed, elsewhere") << Row{
            b, one, During::Nothing, Ending::Selection,
            QStringList{"show toolbar", "activate toolbar", "move frame toolbar 700,1"} +
                freeze(desktop1, "full screen") +
                QStringList{"activate overlay", "move frame toolbar 700,1"} + back +
                QStringList{"show preview without activating", "move frame preview 806,426"}};
    }
    {
        Behaviour b; // WindowMaker: a dock above a window that is not full screen
        b.overlooksFullScreenBeforeMap = true;
        b.levelAboveFullScreen = true;
        QTest::newRow("overlooks full screen asked before the map; full screen above transients")
            << Row{b, one, During::Nothing, Ending::Selection,
                   start + freeze(desktop1, "full screen") +
                       QStringList{"full screen overlay", "activate overlay",
                                   "level above full screen toolbar on", "transient toolbar none",
                                   "level above full screen toolbar off", "show toolbar",
                                   "raise toolbar", "activate toolbar"} +
                       preview};
    }
    {
        Behaviour b; // WindowMaker, busy: the overlay's states read as it set them, at first
        b.overlooksFullScreenBeforeMap = true;
        b.levelAboveFullScreen = true;
        b.writesStatesLate = true;
        QTest::newRow("overlooks full screen asked before the map, says so late")
            << Row{b, one, During::Nothing, Ending::Cancel,
                   start + freeze(desktop1, "full screen") +
                       QStringList{"activate overlay", "level above full screen toolbar on",
                                   "full screen overlay", "hide overlay", "transient toolbar none",
                                   "level above full screen toolbar off", "show toolbar",
                                   "activate toolbar"}};
    }
    {
        Behaviour b; // dwm
        b.readsFirstStateOnly = true;
        QTest::newRow("reads only the first state a window asks for before the map")
            << Row{b, one, During::Nothing, Ending::Cancel,
                   start +
                       QStringList{"hide toolbar", "shape overlay " + desktop1 + " full screen",
                                   "first states overlay full screen", "wait until gone toolbar",
                                   "show overlay"} +
                       QStringList{"activate overlay", "hide overlay"} + back};
    }
    {
        Behaviour b; // dwm: _NET_ACTIVE_WINDOW only marks a window urgent
        b.readsFirstStateOnly = true;
        b.activation = Behaviour::Activation::Refused;
        b.focusesNewWindows = true;
        b.focusesEntered = true;
        b.keepsOwnFocus = true;
        QTest::newRow("focuses each new window and the one the pointer enters, and no other")
            << Row{b, one, During::ClickToolbar, Ending::Selection,
                   start + freeze(desktop1, "full screen") + overlayAsUser + overlayAsUser + back +
                       preview + toolbarAsUser};
    }
    {
        Behaviour b; // spectrwm: an activation only from a pager
        b.activation = Behaviour::Activation::FromUserOnly;
        b.focusesNewWindows = true;
        QTest::newRow("focuses each new window, activates only as the user asks")
            << Row{b, one, During::Nothing, Ending::Selection,
                   start + freeze(desktop1, "full screen") + overlayAsUser + back + preview +
                       toolbarAsUser};
    }
    {
        Behaviour b; // xmonad's defaults: no EWMH, focus on map and where the pointer enters
        b.silent = true;
        b.focusesNewWindows = true;
        b.focusesEntered = true;
        QTest::newRow("says nothing of itself, focuses each new window and the one entered")
            << Row{b, one, During::Nothing, Ending::Selection,
                   startRaising + freeze(desktop1, "full screen") + overlayAsUser + back + preview +
                       toolbarAsUser};
    }
    {
        Behaviour b; // xmonad
        b.tilesInBorder = 1;
        b.shrinksNewByBorder = 1;
        b.frame = QMargins(1, 1, 1, 1);
        b.honoursMoveResize = false;
        QTest::newRow("tiles the overlay in a border, ignoring full screen and moves")
            << Row{b,
                   one,
                   During::Nothing,
                   Ending::Selection,
                   start + freeze(desktop1, "full screen") +
                       QStringList{"full screen overlay", "activate overlay",
                                   "move-resize overlay " + desktop1,
                                   "shape overlay " + desktop1 + " plain"} +
                       back + preview + QStringList{"resize preview 300x200"},
                   false,
                   Primary.adjusted(1, 1, -1, -1)};
    }
    {
        Behaviour b; // bspwm: an X border round the client, the new preview put off centre
        b.xBorder = 2;
        b.frame = QMargins(2, 2, 2, 2);
        b.placesOff = QPoint(0, 2);
        QTest::newRow("draws an X border round the client") << Row{
            b, one, During::Nothing, Ending::Selection,
            QStringList{"show toolbar", "move frame toolbar 700,1", "activate toolbar"} +
                freeze(desktop1, "full screen") +
                QStringList{"activate overlay", "move frame toolbar 700,1"} + back +
                QStringList{"show preview without activating", "move frame preview 808,438"}};
    }
    {
        Behaviour b; // openbox offers the preview a minimise button
        QTest::newRow("the preview minimised")
            << Row{b, one, During::Nothing, Ending::SelectionThenMinimisePreview,
                   start + freeze(desktop1, "full screen") + QStringList{"activate overlay"} +
                       back + preview + QStringList{"restore preview", "raise preview"}};
    }
}

void PlacementTest::theWindowsEndWhereTheyBelong() {
    QFETCH(Row, row);
    FakeWindowManager wm(row.behaviour, row.monitors);
    QWidget toolbar, overlay, preview;
    wm.names = {{&toolbar, "toolbar"}, {&overlay, "overlay"}, {&preview, "preview"}};
    WindowPlacement placement(wm, &toolbar, Home, quickTimes());
    placement.adopt(&overlay, &preview);
    const QRect desktop = wm.desktop();
    const QPoint frameOffset(row.behaviour.frame.left(), row.behaviour.frame.top());
    const QPoint toolbarClient =
        Home + (row.behaviour.runs && row.behaviour.reportsFrame ? frameOffset : QPoint());
    wm.windows[&toolbar].asked = QRect(toolbarClient, ToolbarSize);
    wm.windows[&toolbar].above = true;

    // Start-up shows the toolbar.
    wm.show(&toolbar, true);
    QVERIFY(settle(wm, placement));
    QVERIFY2(wm.hasKeyboardFocus(&toolbar), "the toolbar is active at start");
    QCOMPARE(wm.frame(&toolbar).topLeft(), Home);
    QVERIFY2(wm.keptAbove(&toolbar), "the toolbar stays above other windows");

    // A capture.
    placement.clearForGrab(std::chrono::milliseconds(0));
    placement.showOverlay();
    QTRY_VERIFY(wm.isShown(&overlay));
    placement.overlayPictureShown();
    QVERIFY(settle(wm, placement));
    auto checkFrozen = [&] {
        QCOMPARE(wm.geometry(&overlay), row.overlayKept.isNull() ? desktop : row.overlayKept);
        QCOMPARE(wm.frame(&toolbar).topLeft(), Home);
        QVERIFY2(!row.behaviour.runs || !wm.windows[&overlay].fullScreen ||
                     wm.states(&overlay).fullScreen,
                 "the overlay is full screen as it asked, above the desktop's docks");
        QVERIFY2(wm.hasKeyboardFocus(&overlay), "the overlay is active");
        QVERIFY2(!row.behaviour.runs || wm.markedActive == &overlay,
                 "the window manager counts the overlay focused: its close and the first click go "
                 "there");
        QVERIFY2(wm.isShown(&toolbar) &&
                     (row.toolbarCovered || wm.stackedAbove(&toolbar, &overlay)),
                 "the toolbar is visible above the overlay");
        QCOMPARE(wm.windows[&overlay].opacity, 1.0);
    };
    checkFrozen();
    if (QTest::currentTestFailed())
        return;

    switch (row.during) {
    case During::Nothing:
        break;
    case During::MinimiseToolbar:
        wm.userMinimises(&toolbar);
        QVERIFY(settle(wm, placement));
        QVERIFY(!wm.windows[&overlay].minimised);
        break;
    case During::ClickToolbar:
        wm.userClicks(&toolbar);
        QVERIFY(settle(wm, placement));
        break;
    }
    checkFrozen();
    if (QTest::currentTestFailed())
        return;

    // Its end: the overlay goes, the toolbar comes back, with the preview after a selection.
    if (row.ending == Ending::Cancel)
        wm.userCloses(&overlay);
    else
        wm.windows[&overlay].shown = false;
    placement.giveToolbarBack();
    if (row.ending != Ending::Cancel) {
        // Asked for as the preview asks: centred by the frame the toolbar showed it has.
        const QMargins frame =
            row.behaviour.runs && row.behaviour.reportsFrame ? row.behaviour.frame : QMargins();
        const QSize outer = PreviewSize.grownBy(frame);
        const QPoint centred((Primary.width() - outer.width()) / 2,
                             (Primary.height() - outer.height()) / 2);
        wm.windows[&preview].asked =
            QRect(centred + QPoint(frame.left(), frame.top()), PreviewSize);
        wm.show(&preview, false);
    }
    QVERIFY(settle(wm, placement));
    QVERIFY2(wm.isShown(&toolbar), "the toolbar is back");
    QVERIFY2(wm.hasKeyboardFocus(&toolbar), "the toolbar is active after the capture");
    // (A window manager that says nothing of itself cannot be asked which window it counts
    // focused.)
    QVERIFY2(!row.behaviour.runs || row.behaviour.silent || wm.markedActive == &toolbar,
             "the window manager counts the toolbar focused after the capture");
    QCOMPARE(wm.frame(&toolbar).topLeft(), Home);
    if (row.ending != Ending::Cancel) {
        QCOMPARE(wm.geometry(&preview).size(), PreviewSize);
        const QRect frame = wm.frame(&preview);
        QCOMPARE(frame.topLeft(), QPoint((Primary.width() - frame.width()) / 2,
                                         (Primary.height() - frame.height()) / 2));
    }
    if (row.ending == Ending::SelectionThenMinimisePreview) {
        wm.userMinimises(&preview);
        QVERIFY(settle(wm, placement));
        QVERIFY2(!wm.windows[&preview].minimised && wm.isShown(&preview),
                 "the minimised preview came back");
    }
    const QString wrong = misfit(wm.log, row.needs);
    if (!wrong.isEmpty())
        qInfo().noquote() << "requests made:\n  " + wm.log.join("\n  ");
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
}

MORVANE_WIDGET_TEST_MAIN(PlacementTest)
#include "placement_test.moc"
