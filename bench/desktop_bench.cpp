// The screen-facing figures on a real X server: the grab by turns with a raw MIT-SHM grab, Qt's
// grab and plain GetImage; the freeze inside the program, from the capture command to the
// overlay's first full paint on the server, in parts; the move of the rubber band's outline.
// run.sh starts it inside a private Xvfb.
#include "alternate.h"
#include "rawgrab.h"

#include "app/tform1.h"
#include "app/windows.h"
#include "capture/frozenimage.h"
#include "capture/tform3.h"
#include "platform/screen/screenchoice.h"
#include "platform/screen/x11/x11screensource.h"
#include "platform/windows/ewmhhints.h"
#include "platform/windows/x11windowsystem.h"
#include "platform/x11/connection.h"
#include "preview/tform2.h"
#include "widgets/application.h"

#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <string>

using namespace morvane;

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

constexpr double GrabDelaySeconds = std::chrono::duration<double>(GrabDelay).count();

// The whole desktop, every monitor.
QSize screenSize() {
    return QGuiApplication::primaryScreen()->virtualGeometry().size();
}

QRect screenRect() {
    return QRect(QPoint(0, 0), screenSize());
}

// Watches every event of the application for the overlay's paints and its show (the grab is done
// just before). Qt paints the picture's native window as soon as that window itself is mapped,
// which may be before the window manager has put the overlay on the screen: such a paint reaches
// no pixel of the screen. A capture ends when the paints made while the picture's window was
// viewable, as the X server says, cover the picture everywhere but under the toolbar (which is
// back above the overlay by then, and whose pixels are not the overlay's to paint).
class Watch : public QObject {
public:
    int paints = 0;
    bool fullPaint = false;       // the whole picture painted while on the screen
    int unviewableFullPaints = 0; // the whole picture painted while not on the screen
    qint64 paintedPixels = 0;
    QRegion onScreen; // painted while viewable
    Clock::time_point overlayShown;
    Clock::time_point firstFullPaint; // on the screen or not

    void reset() {
        paints = 0;
        fullPaint = false;
        unviewableFullPaints = 0;
        paintedPixels = 0;
        onScreen = QRegion();
    }

protected:
    static bool viewable(QWidget* widget) {
        xcb_connection_t* c = x11::applicationConnection();
        x11::Reply<xcb_get_window_attributes_reply_t> reply(xcb_get_window_attributes_reply(
            c, xcb_get_window_attributes(c, xcb_window_t(widget->winId())), nullptr));
        return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            if (auto* image = qobject_cast<FrozenImage*>(watched)) {
                const QRegion& region = static_cast<QPaintEvent*>(event)->region();
                ++paints;
                for (const QRect& r : region)
                    paintedPixels += qint64(r.width()) * r.height();
                if (!image->hasPicture())
                    return false;
                const bool whole = (QRegion(image->rect()) - region).isEmpty();
                if (whole && !fullPaint && unviewableFullPaints == 0)
                    firstFullPaint = Clock::now();
                if (!viewable(image)) {
                    unviewableFullPaints += whole;
                    return false;
                }
                onScreen += region;
                QRegion covered = onScreen;
                if (Form1 && Form1->isVisible())
                    covered += QRect(image->mapFromGlobal(Form1->frameGeometry().topLeft()),
                                     Form1->frameGeometry().size());
                fullPaint = (QRegion(image->rect()) - covered).isEmpty();
            }
        } else if (event->type() == QEvent::Show) {
            if (qobject_cast<TForm3*>(watched))
                overlayShown = Clock::now();
        }
        return false;
    }
};

Watch* watch = nullptr;
int captures = 0;
bool failed = false;

// Runs the event loop until done() holds, sleeping while no event comes. A slow timer wakes the
// loop now and then so that a condition met without an event is still seen.
template <class Done> bool waitFor(Done done, int timeoutMs = 20000) {
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer wake;
    wake.start(5);
    while (!done()) {
        if (elapsed.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

void settle(int ms) {
    QElapsedTimer elapsed;
    elapsed.start();
    waitFor([&] { return elapsed.elapsed() >= ms; });
}

// The program as main() puts it together; the toolbar is destroyed first.
std::unique_ptr<X11WindowSystem> windowSystem;
std::unique_ptr<TForm1> toolbar;

// The toolbar, wired as main() does it, with the grab's memory prepared ahead.
bool ensureToolbar() {
    if (Form1)
        return true;
    ScreenAccess screen = chooseScreenAccess();
    windowSystem = std::make_unique<X11WindowSystem>();
    toolbar = std::make_unique<TForm1>(*windowSystem, std::move(screen.source), askJpegSavePath,
                                       std::move(screen.presenter));
    Form1 = toolbar.get();
    Form1->session().prepare();
    Form1->show();
    const bool shown = waitFor([] { return Form1->windowHandle()->isExposed(); });
    settle(100);
    return shown;
}

struct CaptureTimes {
    double total = 0;        // command to the first full paint on the screen, seen by the server
    double toShow = 0;       // command to the overlay's show: hide, wait, grab
    double toFirstPaint = 0; // the show to the first full paint, on the screen or not
    int unviewableFullPaints = 0;
};

// One capture through the toolbar's command, until the overlay's first full paint on the screen
// has been flushed and the server has answered a round trip after it.
bool capture(CaptureTimes& times) {
    watch->reset();
    const auto start = Clock::now();
    Form1->CopyBtnClick();
    if (!waitFor([] { return watch->fullPaint; }))
        return false;
    // The flush follows the paint within the same event, so it is done here; the round trip
    // makes sure the server has handled it.
    syncWindowSystem();
    const auto end = Clock::now();
    ++captures;
    times.total = seconds(start, end);
    times.toShow = seconds(start, watch->overlayShown);
    times.toFirstPaint = seconds(watch->overlayShown, watch->firstFullPaint);
    times.unviewableFullPaints = watch->unviewableFullPaints;
    return true;
}

// Cancels the capture as Alt+F4 would, and waits until both its windows are gone and the
// toolbar is back.
bool endCapture() {
    if (Form3)
        Form3->close();
    const bool gone = waitFor([] {
        return !Form3->isVisible() && !Form2->isVisible() && Form1->isVisible() &&
               Form1->windowHandle()->isExposed();
    });
    syncWindowSystem();
    settle(50);
    return gone;
}

void grabRawShm(benchmark::State& state) {
    bench::RawShmGrab grab;
    if (!grab.valid() || !grab.grab()) {
        state.SkipWithError("no MIT-SHM");
        return;
    }
    for (auto _ : state)
        if (!grab.grab())
            state.SkipWithError("the grab failed");
}

void grabProgram(benchmark::State& state) {
    X11ShmSource source(x11::applicationConnection(), x11::applicationScreenNumber());
    source.prepare(screenRect());
    if (source.grab(screenRect()).isNull() || !source.usable()) {
        state.SkipWithError("the program's grab does not use MIT-SHM");
        return;
    }
    for (auto _ : state) {
        Frame frame = source.grab(screenRect());
        benchmark::DoNotOptimize(frame.image().constBits());
    }
}

// The program's fallback where the server has no MIT-SHM, on a connection of its own.
void grabProgramGetImage(benchmark::State& state) {
    const bench::OwnDisplay display;
    X11GetImageSource source(display.connection(), display.screenNumber());
    source.grab(screenRect());
    for (auto _ : state) {
        Frame frame = source.grab(screenRect());
        benchmark::DoNotOptimize(frame.image().constBits());
    }
}

void grabRawGetImage(benchmark::State& state) {
    bench::RawGetImage grab;
    for (auto _ : state)
        if (grab.grab() == 0)
            state.SkipWithError("the grab failed");
}

// What a screenshot tool written on Qt alone does.
void grabQt(benchmark::State& state) {
    QScreen* screen = QGuiApplication::primaryScreen();
    for (auto _ : state) {
        QImage image = screen->grabWindow(0).toImage();
        benchmark::DoNotOptimize(image.constBits());
    }
}

void reportBreakdown(benchmark::State& state, const CaptureTimes& sum, int count) {
    state.counters["to_show_less_wait_ms"] = 1000 * (sum.toShow / count - GrabDelaySeconds);
    state.counters["show_to_first_full_paint_ms"] = 1000 * sum.toFirstPaint / count;
    state.counters["show_to_paint_on_screen_ms"] = 1000 * (sum.total - sum.toShow) / count;
    state.counters["unviewable_full_paints"] = double(sum.unviewableFullPaints) / count;
}

// Each iteration one whole capture, less the overlay's fixed wait, with its parts as counters.
void measureCaptures(benchmark::State& state) {
    CaptureTimes sum;
    int count = 0;
    for (auto _ : state) {
        CaptureTimes times;
        if (!capture(times) || !endCapture()) {
            state.SkipWithError("the overlay was never painted");
            return;
        }
        state.SetIterationTime(times.total - GrabDelaySeconds);
        sum.total += times.total;
        sum.toShow += times.toShow;
        sum.toFirstPaint += times.toFirstPaint;
        sum.unviewableFullPaints += times.unviewableFullPaints;
        ++count;
    }
    reportBreakdown(state, sum, count);
}

// Second and later captures, inside the program: the first capture of a process is measured
// from outside, by bench/fromoutside.
void freeze(benchmark::State& state) {
    CaptureTimes warmup;
    if (!ensureToolbar() || (captures == 0 && !(capture(warmup) && endCapture()))) {
        state.SkipWithError("no toolbar or no capture");
        return;
    }
    measureCaptures(state);
}

void sendMouse(QWidget* target, QEvent::Type type, QPoint at, Qt::MouseButton button,
               Qt::MouseButtons buttons) {
    const QPointF local(at);
    QMouseEvent event(type, local, local, target->mapToGlobal(local), button, buttons,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
}

// The outline of a 1000 x 600 block grown by one pixel and back, one move an iteration: both
// outlines' strips invalidated, painted, flushed and seen by the server.
void outlineMove(benchmark::State& state) {
    CaptureTimes times;
    if (!ensureToolbar() || !capture(times)) {
        state.SkipWithError("no overlay");
        return;
    }
    QWidget* image = Form3->Image1;
    const QPoint start(100, 100);
    const QPoint small = start + QPoint(1000, 600);
    const QPoint grown = small + QPoint(1, 1);
    sendMouse(image, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    watch->reset();
    sendMouse(image, QEvent::MouseMove, small, Qt::NoButton, Qt::LeftButton);
    waitFor([] { return watch->paints > 0; });
    syncWindowSystem();
    settle(50);

    qint64 pixels = 0;
    bool toGrown = true;
    for (auto _ : state) {
        watch->reset();
        const auto begin = Clock::now();
        sendMouse(image, QEvent::MouseMove, toGrown ? grown : small, Qt::NoButton, Qt::LeftButton);
        if (!waitFor([] { return watch->paints > 0; })) {
            state.SkipWithError("the outline was never painted");
            break;
        }
        syncWindowSystem();
        state.SetIterationTime(seconds(begin, Clock::now()));
        pixels += watch->paintedPixels;
        toGrown = !toGrown;
    }
    state.counters["painted_px"] =
        double(pixels) / double(std::max<std::int64_t>(1, state.iterations()));
    endCapture();
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    qputenv("QT_QPA_PLATFORM", "xcb");
    Application app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    app.setErrorHandler([](const QString& message) {
        std::fprintf(stderr, "morvane error: %s\n", qPrintable(message));
        failed = true;
    });
    Watch events;
    watch = &events;
    app.installEventFilter(&events);

    // Each figure and its limit by turns; the report pairs them round by round.
    using bench::alternate;
    using bench::Side;
    constexpr int Rounds = 7;
    const Side rawShm{grabRawShm, 30};
    const Side program{grabProgram, 30};
    alternate("grab.program", program, rawShm, Rounds);
    alternate("grab.qt", Side{grabQt, 4}, program, Rounds);
    alternate("grab.fallback", Side{grabProgramGetImage, 8}, rawShm, Rounds);
    alternate("grab.getimage", Side{grabRawGetImage, 8}, rawShm, Rounds);
    alternate("freeze.inside", Side{freeze, 4, true}, rawShm, 5);
    benchmark::RegisterBenchmark("outlineMove", outlineMove)
        ->Iterations(100)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::AddCustomContext("grab_delay_ms", std::to_string(GrabDelay.count()));

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    toolbar.reset();
    windowSystem.reset();
    return failed ? 1 : 0;
}
