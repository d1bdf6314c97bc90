#pragma once

#include "platform/windows/windowsystem.h"

#include <QMap>
#include <QMargins>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <functional>

// A window manager in a script: what it does with the program's windows, behaviour by behaviour,
// as the real ones of the desktop tests do. It logs every request the program makes, in order,
// and answers through the event loop, some time after the request, as a real one does.
namespace fakewm {

using std::chrono::milliseconds;

struct Behaviour {
    bool runs = true; // a window manager runs at all
    // It runs, but says nothing of itself (no EWMH): the program reckons with no window manager,
    // and cannot read which window it counts focused (xmonad's defaults).
    bool silent = false;
    bool compositor = false; // and a compositor, which fades windows in
    // A full-screen window goes over every monitor when asked by the spanning hint, or else on
    // the first monitor.
    bool honoursSpanning = true;
    bool listsSpanning = true;     // says it supports the spanning hint
    bool honoursMoveResize = true; // moves a full-screen window where told
    // Maps a window that asked to be full screen before the map as a plain one (at the place it
    // asked for), and makes it full screen when asked once it is mapped (WindowMaker).
    bool overlooksFullScreenBeforeMap = false;
    // Reads only the first of the states a window asks for before the map, where the toolkit puts
    // its own (off the taskbar, off the pager) ahead of full screen unless told otherwise (dwm).
    bool readsFirstStateOnly = false;
    // Writes a window's states some time after the window is on the screen: until then they read
    // as the window itself set them before the map (WindowMaker when busy).
    bool writesStatesLate = false;
    // Stacks full-screen windows in a level above all others, their transients included, and
    // puts a window in another level on request (WindowMaker).
    bool levelAboveFullScreen = false;
    bool globalFullScreen = false; // a full screen of its own over every monitor (i3)
    // Knows a newly mapped window only this long after it is on the screen: until then it
    // refuses the requests through its socket that name the window and ignores its activation;
    // then it writes the window's states, and activates it as it maps (sway takes an X window in
    // once the window has drawn).
    milliseconds takesInAfter{0};
    // Puts a window it maps by its own rules (on the last monitor, out of others' way), not
    // where the window asked to be; it moves it on request afterwards.
    bool placesNewWindows = false;
    // Puts a window it maps this far from where the window asked to be (a frame other than the
    // one the program reckoned with: fluxbox's preview), and moves it on request afterwards.
    QPoint placesOff;
    // Maps a new window inside a frame it has not yet placed nor shown: the window is exposed
    // while its frame is not on the screen (the X server tells of a 1x1 frame at 0,0, which the
    // window system reports as none), and framed a moment later, with placesOff then (KWin).
    bool framesLate = false;
    // Activation: how an activation request is taken. MarkedOnly: the window is marked active, the
    // keyboard focus left where it is; a request for the window marked active already is taken
    // for one with nothing to do; and as a window closes the next one of the program is marked
    // active, the keyboard focus left on a window of the window manager's own (xfwm4 when busy).
    // FromUserOnly: only a request as the user's own doing, as a pager makes it (spectrwm).
    enum class Activation { Honoured, Late, Refused, MarkedOnly, FromUserOnly };
    Activation activation = Activation::Honoured;
    bool activatesOnMap = true; // a window shown to be active becomes active as it maps
    // Marks every window it maps active, also one shown without activation, and leaves the
    // keyboard where it is (herbstluftwm).
    bool marksMappedActive = false;
    // Focuses every window it maps, also one shown without activation (dwm, spectrwm, xmonad).
    bool focusesNewWindows = false;
    // Focuses the window the pointer enters (dwm; xmonad, where the pointer is over it).
    bool focusesEntered = false;
    // Gives the keyboard back to the window it counts focused when another takes it (dwm).
    bool keepsOwnFocus = false;
    bool minimisesOwner = false; // a transient minimised takes its owner along
    bool raisesFocused = false;  // raises the window that takes the keyboard over all others
    bool focusesRaised = false;  // gives the keyboard to a window raised (cwm)
    bool dropsAbove = false;     // a window that asks to stay above is not kept above
    bool reportsFrame = true;    // the frame it draws is known to the program beforehand
    // Reporting no frame, maps a window with its client where it asked to be, but takes the place
    // a mapped window asks for for its frame's (pekwm).
    bool misreadsMoves = false;
    // Tiles a window as large as the desktop inside this border, full screen or not, and floats
    // smaller ones; it ignores a tiled window's requests to move, and answers each with where the
    // window is (xmonad, where the tile is the screen less a one-pixel X border).
    int tilesInBorder = 0;
    // Gives a new window it does not tile the size it asked for less twice this border, which it
    // then draws round it; a later request for the size it honours (xmonad floats a window by the
    // size it had before its border).
    int shrinksNewByBorder = 0;
    // Draws an X border this wide round the client itself, with no frame of its own: a window's
    // own corner, the one a move request places, is outside the border (bspwm).
    int xBorder = 0;
    QMargins frame{4, 24, 4, 4}; // the frame it draws around a managed window
};

class FakeWindowManager : public morvane::WindowSystem {
public:
    FakeWindowManager(Behaviour behaviour, std::vector<QRect> monitors)
        : behaviour_(behaviour), monitors_(std::move(monitors)) {}

    Behaviour behaviour_;
    std::vector<QRect> monitors_;
    QStringList log;
    QMap<QWidget*, QString> names;

    struct Window {
        bool shown = false;
        QRect asked;                    // the client area asked for
        QRect client;                   // where it is
        bool fullScreen = false;        // asked to be
        std::vector<State> firstStates; // asked for before the map ahead of the toolkit's own
        bool takenIn = true;            // known to the window manager since its map
        bool overlooked = false;        // but the window manager did not take it in
        bool framing = false;           // mapped, its frame not yet on the screen
        bool statesWritten = true;      // by the window manager, since the window was mapped
        bool minimised = false;
        bool above = false;
        bool raisedWhenCovered = false;
        bool aboveFullScreen = false; // put in the level above full-screen windows
        double opacity = 1.0;
        QWidget* owner = nullptr;
    };
    QMap<QWidget*, Window> windows;
    QWidget* focus = nullptr; // the keyboard focus
    // The window the window manager counts active (focused), where its close goes.
    QWidget* markedActive = nullptr;
    std::vector<QWidget*> stacking; // bottom first

    // --- what the user does --------------------------------------------------------------------
    void userMinimises(QWidget* w) {
        minimise(w);
        if (behaviour_.minimisesOwner && windows[w].owner)
            minimise(windows[w].owner);
    }
    void userClicks(QWidget* w) { setFocus(w, milliseconds(0)); }
    void userCloses(QWidget* w) { hide(w); }

    // --- the interface -------------------------------------------------------------------------
    void setListener(Listener* listener) override { listener_ = listener; }
    void watch(QWidget* window) override { windows[window]; }
    void unwatch(QWidget* window) override {
        windows.remove(window);
        stacking.erase(std::remove(stacking.begin(), stacking.end(), window), stacking.end());
        if (focus == window)
            focus = nullptr;
        if (markedActive == window)
            markedActive = nullptr;
    }
    QRect desktop() override {
        QRect all;
        for (const QRect& m : monitors_)
            all |= m;
        return all;
    }
    std::vector<QRect> monitors() override { return monitors_; }
    QRect primaryMonitor() override { return monitors_.front(); }
    QRect workArea() override { return behaviour_.runs ? desktop() : QRect(); }
    // What this window manager offers, through the program's own detection table.
    morvane::PlacementStrategies strategies() override {
        morvane::DesktopOffers offers;
        offers.windowManager = reckonedRunning();
        offers.compositor = behaviour_.compositor;
        offers.monitors = monitors_.size();
        offers.fullScreenOverMonitors = behaviour_.runs && behaviour_.listsSpanning;
        offers.globalFullScreen = behaviour_.runs && behaviour_.globalFullScreen;
        offers.levelAboveFullScreen = behaviour_.runs && behaviour_.levelAboveFullScreen;
        return morvane::chooseStrategies(offers);
    }
    bool isShown(QWidget* w) override { return windows[w].shown; }
    QRect geometry(QWidget* w) override { return windows[w].client; }
    QRect frame(QWidget* w) override {
        const Window& window = windows[w];
        if (window.framing)
            return {};
        return managed(window) ? window.client.marginsAdded(behaviour_.frame) : window.client;
    }
    States states(QWidget* w) override {
        const Window& window = windows[w];
        const bool asWindowSetThem = !window.statesWritten && window.fullScreen;
        return {window.minimised, isFullScreen(window) || asWindowSetThem,
                window.above && !behaviour_.dropsAbove && behaviour_.runs};
    }
    bool hasKeyboardFocus(QWidget* w) override { return focus == w; }
    // (Where the window manager says nothing of itself, the program reads the keyboard focus.)
    bool isActive(QWidget* w) override {
        return reckonedRunning() ? markedActive == w : focus == w;
    }
    QPoint windowCorner(QWidget* w) override {
        return windows[w].client.topLeft() - QPoint(behaviour_.xBorder, behaviour_.xBorder);
    }
    bool stackedAbove(QWidget* upper, QWidget* lower) override {
        const auto u = std::find(stacking.begin(), stacking.end(), upper);
        const auto l = std::find(stacking.begin(), stacking.end(), lower);
        if (u == stacking.end() || l == stacking.end())
            return false;
        if (level(upper) != level(lower))
            return level(upper) > level(lower);
        return u > l;
    }

    void show(QWidget* w, bool activating) override {
        Window& window = windows[w];
        record("show", w, activating ? "" : "without activating");
        if (window.minimised)
            window.minimised = false;
        if (window.shown)
            return;
        window.shown = true;
        const bool fullScreenFirst =
            !window.firstStates.empty() && window.firstStates.front() == State::FullScreen;
        window.overlooked =
            window.fullScreen && (behaviour_.overlooksFullScreenBeforeMap ||
                                  (behaviour_.readsFirstStateOnly && !fullScreenFirst));
        if (behaviour_.runs && behaviour_.takesInAfter > milliseconds(0)) {
            window.takenIn = false;
            later(behaviour_.takesInAfter, [this, w] {
                windows[w].takenIn = true;
                if (windows[w].shown && listener_)
                    listener_->statesChanged(w);
            });
        }
        if (behaviour_.runs && behaviour_.writesStatesLate) {
            window.statesWritten = false;
            later(milliseconds(5), [this, w] {
                windows[w].statesWritten = true;
                if (listener_)
                    listener_->statesChanged(w);
            });
        }
        if (behaviour_.placesNewWindows && managed(window)) {
            // The toolkit learns of the place as the window appears, and asks for it from then.
            window.asked.moveTopLeft(monitors_.back().topLeft() + QPoint(5, 5) +
                                     QPoint(behaviour_.frame.left(), behaviour_.frame.top()));
        }
        const bool framesLate = behaviour_.framesLate && managed(window);
        if (!behaviour_.placesOff.isNull() && managed(window) && !framesLate)
            window.asked.translate(behaviour_.placesOff);
        place(w);
        if (behaviour_.runs && behaviour_.shrinksNewByBorder > 0 && !tiled(window)) {
            const int border = behaviour_.shrinksNewByBorder;
            window.client.setSize(window.client.size() - QSize(2 * border, 2 * border));
            announcePlaced(w);
        }
        stacking.push_back(w);
        if (framesLate) {
            window.framing = true;
            later(milliseconds(5), [this, w] {
                Window& framed = windows[w];
                framed.framing = false;
                if (!framed.shown)
                    return;
                framed.asked.translate(behaviour_.placesOff);
                place(w);
                if (listener_)
                    listener_->exposed(w);
            });
        }
        later(milliseconds(1), [this, w] {
            if (windows[w].shown && listener_)
                listener_->exposed(w);
        });
        if (behaviour_.runs && behaviour_.marksMappedActive)
            later(milliseconds(1), [this, w] {
                if (windows[w].shown)
                    markedActive = w;
            });
        if (activating && behaviour_.runs &&
            (behaviour_.activatesOnMap || behaviour_.focusesNewWindows))
            setFocus(w, std::max(milliseconds(2), behaviour_.takesInAfter + milliseconds(1)));
        else if (behaviour_.runs && behaviour_.focusesNewWindows)
            // A window shown without activation does not take the keyboard as it appears.
            later(milliseconds(2), [this, w] {
                if (windows[w].shown)
                    markedActive = w;
            });
    }
    void hide(QWidget* w) override {
        record("hide", w);
        Window& window = windows[w];
        window.shown = false;
        stacking.erase(std::remove(stacking.begin(), stacking.end(), w), stacking.end());
        if (focus == w)
            focus = nullptr;
        if (markedActive == w) {
            markedActive = nullptr;
            if (behaviour_.runs && behaviour_.activation == Behaviour::Activation::MarkedOnly &&
                !stacking.empty()) {
                markedActive = stacking.back();
                focus = nullptr;
            }
        }
    }
    void waitUntilGone(QWidget* w, QDeadlineTimer, QDeadlineTimer) override {
        record("wait until gone", w);
    }
    void setShape(QWidget* w, const QRect& rect, bool fullScreen) override {
        record("shape", w,
               QStringLiteral("%1 %2").arg(text(rect), fullScreen ? "full screen" : "plain"));
        Window& window = windows[w];
        window.asked = rect;
        window.fullScreen = fullScreen;
        if (window.shown)
            place(w);
    }
    void askStatesFirst(QWidget* w, const std::vector<State>& states) override {
        QStringList named;
        for (const State state : states)
            named << (state == State::FullScreen ? "full screen" : "?");
        record("first states", w, named.isEmpty() ? QStringLiteral("none") : named.join(", "));
        windows[w].firstStates = states;
    }
    void moveFrame(QWidget* w, QPoint topLeft) override {
        Window& window = windows[w];
        // The toolkit asks for a window by the frame it knows of: none, where the window manager
        // reports none.
        const QPoint frameOffset = managed(window) && behaviour_.reportsFrame
                                       ? QPoint(behaviour_.frame.left(), behaviour_.frame.top())
                                       : QPoint();
        if (behaviour_.misreadsMoves && window.shown && managed(window)) {
            if (frame(w).topLeft() == topLeft)
                return;
            // The window system asks for the client the frame's width further in than it is
            // from the frame, which this window manager takes for the frame's place.
            record("move frame", w, QStringLiteral("%1,%2").arg(topLeft.x()).arg(topLeft.y()));
            const QPoint inset(behaviour_.frame.left(), behaviour_.frame.top());
            window.asked.moveTopLeft(topLeft + 2 * inset);
            place(w);
            return;
        }
        if (window.asked.topLeft() - frameOffset == topLeft)
            return;
        record("move frame", w, QStringLiteral("%1,%2").arg(topLeft.x()).arg(topLeft.y()));
        window.asked.moveTopLeft(topLeft + frameOffset);
        if (window.shown)
            place(w);
    }
    QSize fixedSize(QWidget* w) override { return windows[w].asked.size(); }
    void resize(QWidget* w, QSize size) override {
        record("resize", w, QStringLiteral("%1x%2").arg(size.width()).arg(size.height()));
        Window& window = windows[w];
        window.asked.setSize(size);
        if (window.shown && !tiled(window)) {
            window.client.setSize(size);
            announcePlaced(w);
        }
    }
    void moveWindow(QWidget* w, QPoint corner) override {
        // The frame goes as far as the window's corner does.
        moveFrame(w, frame(w).topLeft() + (corner - windowCorner(w)));
    }
    void setOpacity(QWidget* w, double opacity) override {
        if (windows[w].opacity == opacity)
            return;
        record("opacity", w, QString::number(opacity));
        windows[w].opacity = opacity;
    }
    void setTransientFor(QWidget* w, QWidget* owner) override {
        record("transient", w, owner ? names.value(owner) : QStringLiteral("none"));
        windows[w].owner = owner;
    }
    void raise(QWidget* w) override {
        record("raise", w);
        if (!windows[w].shown)
            return;
        stacking.erase(std::remove(stacking.begin(), stacking.end(), w), stacking.end());
        stacking.push_back(w);
        if (behaviour_.runs && behaviour_.focusesRaised)
            setFocus(w, milliseconds(1));
    }
    void restore(QWidget* w) override {
        record("restore", w);
        windows[w].minimised = false;
        if (windows[w].shown)
            raise(w);
    }
    void raiseWhenCovered(QWidget* w, bool on) override {
        record("raise when covered", w, on ? "on" : "off");
        windows[w].raisedWhenCovered = on;
    }
    void activate(QWidget* w) override {
        record("activate", w);
        if (!behaviour_.runs) {
            setFocus(w, milliseconds(0));
            return;
        }
        // Where the program reckons with no window manager it gives the keyboard focus itself.
        if (!reckonedRunning()) {
            takeKeyboardFocus(w);
            return;
        }
        if (!windows[w].takenIn)
            return;
        switch (behaviour_.activation) {
        case Behaviour::Activation::Honoured:
            setFocus(w, milliseconds(1));
            break;
        case Behaviour::Activation::Late:
            setFocus(w, milliseconds(15));
            break;
        case Behaviour::Activation::Refused:
        case Behaviour::Activation::FromUserOnly:
            break;
        case Behaviour::Activation::MarkedOnly:
            if (windows[w].shown)
                markedActive = w;
            break;
        }
    }
    void activateAsUser(QWidget* w) override {
        record("activate as user", w);
        if (!behaviour_.runs) {
            setFocus(w, milliseconds(0));
            return;
        }
        if (!reckonedRunning())
            takeKeyboardFocus(w);
        if (!windows[w].takenIn)
            return;
        const Behaviour::Activation a = behaviour_.activation;
        if (behaviour_.focusesEntered || a == Behaviour::Activation::Honoured ||
            a == Behaviour::Activation::FromUserOnly)
            setFocus(w, milliseconds(1));
        else if (a == Behaviour::Activation::Late)
            setFocus(w, milliseconds(15));
        else if (a == Behaviour::Activation::MarkedOnly && windows[w].shown)
            markedActive = w;
    }
    void giveKeyboardFocus(QWidget* w) override {
        record("give keyboard focus", w);
        takeKeyboardFocus(w);
    }
    void spanMonitors(QWidget* w) override {
        record("span monitors", w);
        if (windows[w].shown)
            place(w);
    }
    void requestFullScreen(QWidget* w) override {
        record("full screen", w);
        Window& window = windows[w];
        window.fullScreen = true;
        window.overlooked = false;
        if (window.shown) {
            place(w);
            later(milliseconds(1), [this, w] {
                if (listener_)
                    listener_->statesChanged(w);
            });
        }
    }
    void setLevelAboveFullScreen(QWidget* w, bool on) override {
        record("level above full screen", w, on ? "on" : "off");
        if (behaviour_.levelAboveFullScreen)
            windows[w].aboveFullScreen = on;
    }
    void moveResize(QWidget* w, const QRect& rect) override {
        record("move-resize", w, text(rect));
        if (behaviour_.runs && behaviour_.honoursMoveResize && !tiled(windows[w])) {
            windows[w].client = rect;
            announcePlaced(w);
        } else if (tiled(windows[w])) {
            announcePlaced(w);
        }
    }
    bool requestGlobalFullScreen(QWidget* w) override {
        record("global full screen", w);
        if (!behaviour_.globalFullScreen || !windows[w].shown || !windows[w].takenIn)
            return false;
        windows[w].client = desktop();
        announcePlaced(w);
        return true;
    }

    // Whether the window manager would keep the window above all others: it asked and the window
    // manager honours that, or the window raises itself.
    bool keptAbove(QWidget* w) {
        const Window& window = windows[w];
        return window.raisedWhenCovered ||
               (window.above && behaviour_.runs && !behaviour_.dropsAbove);
    }

    // Whether every answer the window manager has scheduled has been given.
    bool idle() const { return pending_ == 0; }

private:
    Listener* listener_ = nullptr;
    QObject answers_;
    int pending_ = 0;

    bool reckonedRunning() const { return behaviour_.runs && !behaviour_.silent; }

    // The keyboard focus given by the program itself, whatever the window manager thinks.
    void takeKeyboardFocus(QWidget* w) {
        // The X server takes the focus request in order: whoever asks next finds it done.
        if (windows[w].shown)
            focus = w;
        if (!behaviour_.runs || !(behaviour_.keepsOwnFocus || behaviour_.silent)) {
            setFocus(w, milliseconds(0));
            return;
        }
        if (behaviour_.keepsOwnFocus)
            later(milliseconds(1), [this] {
                if (markedActive && windows[markedActive].shown)
                    focus = markedActive;
            });
    }

    bool isFullScreen(const Window& window) const {
        return behaviour_.runs && window.fullScreen && !window.overlooked && window.shown &&
               behaviour_.tilesInBorder == 0;
    }
    bool tiled(const Window& window) {
        return behaviour_.runs && behaviour_.tilesInBorder > 0 && window.shown &&
               window.asked.size() == desktop().size();
    }
    bool managed(const Window& window) const { return behaviour_.runs && !isFullScreen(window); }
    // The stacking level: only a window manager with levels has more than one.
    int level(QWidget* w) {
        const Window& window = windows[w];
        if (!behaviour_.levelAboveFullScreen)
            return 0;
        return window.aboveFullScreen ? 2 : isFullScreen(window) ? 1 : 0;
    }

    static QString text(const QRect& r) {
        return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    }

    void record(const char* what, QWidget* w, const QString& detail = {}) {
        QString line = QString::fromLatin1(what) + ' ' + names.value(w, QStringLiteral("?"));
        if (!detail.isEmpty())
            line += ' ' + detail;
        log << line;
    }

    // An answer some time from now; the window manager's own object lets go of those still
    // pending when it goes.
    void later(milliseconds delay, std::function<void()> action) {
        ++pending_;
        QTimer::singleShot(delay, &answers_, [this, action = std::move(action)] {
            --pending_;
            action();
        });
    }

    // Where a shown window goes, by the rules of this window manager.
    void place(QWidget* w) {
        Window& window = windows[w];
        const QRect before = window.client;
        if (tiled(window)) {
            const int border = behaviour_.tilesInBorder;
            window.client = desktop().adjusted(border, border, -border, -border);
            announcePlaced(w);
            return;
        }
        if (isFullScreen(window)) {
            const bool everywhere = behaviour_.listsSpanning && behaviour_.honoursSpanning;
            window.client = everywhere ? desktop() : monitors_.front();
        } else if (managed(window) && behaviour_.misreadsMoves) {
            window.client = window.asked;
        } else if (managed(window) && !behaviour_.reportsFrame) {
            // It puts its frame where the client asked to be; the toolkit, told of no frame,
            // takes the client's place for the frame's and asks for that next time.
            window.client =
                window.asked.translated(behaviour_.frame.left(), behaviour_.frame.top());
            window.asked = window.client;
        } else {
            window.client = window.asked;
        }
        if (window.client != before)
            announcePlaced(w);
    }

    void announcePlaced(QWidget* w) {
        later(milliseconds(1), [this, w] {
            if (listener_)
                listener_->placed(w);
        });
    }

    void minimise(QWidget* w) {
        windows[w].minimised = true;
        if (focus == w)
            focus = nullptr;
        if (markedActive == w)
            markedActive = nullptr;
        later(milliseconds(1), [this, w] {
            if (listener_)
                listener_->statesChanged(w);
        });
    }

    void setFocus(QWidget* w, milliseconds delay) {
        later(delay, [this, w] {
            if (!windows[w].shown)
                return;
            focus = w;
            markedActive = w;
            if (behaviour_.raisesFocused) {
                stacking.erase(std::remove(stacking.begin(), stacking.end(), w), stacking.end());
                stacking.push_back(w);
            }
            if (listener_)
                listener_->activated(w);
        });
    }
};

} // namespace fakewm
