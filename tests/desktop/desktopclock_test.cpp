// The server's clock on a real X server, also while another client holds the server grabbed
// and nothing of ours is answered.
#include "platform/windows/desktopclock.h"

#include <QGuiApplication>
#include <QtTest>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

using namespace morvane;
using namespace std::chrono_literals;

namespace {

// Another client with a clock of its own: the server's time through one of its windows.
class OtherClient {
public:
    OtherClient() : c_(xcb_connect(nullptr, nullptr)) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        window_ = xcb_generate_id(c_);
        const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, -1, -1, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                          &events);
    }
    ~OtherClient() { xcb_disconnect(c_); }

    std::uint32_t now() {
        xcb_change_property(c_, XCB_PROP_MODE_APPEND, window_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            0, nullptr);
        xcb_flush(c_);
        while (xcb_generic_event_t* event = xcb_wait_for_event(c_)) {
            const bool notify = (event->response_type & ~0x80) == XCB_PROPERTY_NOTIFY;
            const std::uint32_t time =
                notify ? reinterpret_cast<xcb_property_notify_event_t*>(event)->time : 0;
            std::free(event);
            if (notify)
                return time;
        }
        return 0;
    }
    void grab(bool on) {
        if (on)
            xcb_grab_server(c_);
        else
            xcb_ungrab_server(c_);
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }

private:
    xcb_connection_t* c_;
    xcb_window_t window_ = 0;
};

// X times are milliseconds in 32 bits that wrap: a is not after b.
bool notAfter(std::uint32_t a, std::uint32_t b) {
    return std::int32_t(b - a) >= 0;
}

} // namespace

class DesktopClockTest : public QObject {
    Q_OBJECT

private slots:
    // A server that does not answer (another client grabbed it) holds the reading up to its
    // limit only, and the time it gives is a fair one: after the last real one, not ahead of
    // the server. The answers that come late are not taken for later readings.
    void aReadingWaitsForTheServerOnlyUpToItsLimit() {
        constexpr auto Limit = 200ms;
        DesktopClock clock(Limit);
        OtherClient other;
        const std::uint32_t first = clock.now();
        QVERIFY(first != 0);

        other.grab(true);
        auto start = std::chrono::steady_clock::now();
        const std::uint32_t guessed = clock.now();
        auto took = std::chrono::steady_clock::now() - start;
        const std::uint32_t grabbedAt = other.now(); // the grabbing client is still answered
        QVERIFY2(took >= Limit, "given up before the limit");
        QVERIFY2(took < 5s, "a hang");
        QVERIFY2(notAfter(first, guessed), "before the last real time");
        QVERIFY2(notAfter(guessed, grabbedAt), "ahead of the server");
        other.grab(false);

        // Time enough for the server to have answered the reading it was held from.
        std::uint32_t later = other.now();
        QTRY_VERIFY_WITH_TIMEOUT(std::int32_t((later = other.now()) - grabbedAt) > 200, 10000);
        start = std::chrono::steady_clock::now();
        const std::uint32_t fresh = clock.now();
        took = std::chrono::steady_clock::now() - start;
        QVERIFY2(took < 5s, "a hang");
        QVERIFY2(notAfter(later, fresh), "the late answer to the held reading taken for a new one");
    }
};

QTEST_MAIN(DesktopClockTest)
#include "desktopclock_test.moc"
