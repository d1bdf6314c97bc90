// A window's frame as the X server tells it, on a real X server without a window manager: the test
// frames the window itself, as a window manager does, step by step.
#include "platform/windows/ewmhhints.h"

#include <QApplication>
#include <QWidget>
#include <QWindow>
#include <QtTest>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

using namespace morvane;

namespace {

// A window manager's frame round a client, on a connection of its own.
class Framer {
public:
    Framer() : c_(xcb_connect(nullptr, nullptr)) {
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        frame_ = xcb_generate_id(c_);
        const std::uint32_t overrideRedirect = 1;
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, frame_, screen_->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                          XCB_CW_OVERRIDE_REDIRECT, &overrideRedirect);
    }
    ~Framer() { xcb_disconnect(c_); }
    Framer(const Framer&) = delete;
    Framer& operator=(const Framer&) = delete;

    // The client goes into the frame, which is still 1x1 at 0,0 and not on the screen: KWin's
    // first step, after which the client is mapped and the toolkit counts it exposed.
    void takeIn(xcb_window_t client, QPoint offset) {
        xcb_reparent_window(c_, client, frame_, std::int16_t(offset.x()), std::int16_t(offset.y()));
        xcb_map_window(c_, client);
        sync();
    }
    // The frame placed and shown, its extents told on the client.
    void show(xcb_window_t client, const QRect& frame, const QMargins& extents) {
        const std::uint32_t geometry[] = {std::uint32_t(frame.x()), std::uint32_t(frame.y()),
                                          std::uint32_t(frame.width()),
                                          std::uint32_t(frame.height())};
        xcb_configure_window(c_, frame_,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT,
                             geometry);
        const std::uint32_t values[] = {
            std::uint32_t(extents.left()), std::uint32_t(extents.right()),
            std::uint32_t(extents.top()), std::uint32_t(extents.bottom())};
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, client, atom("_NET_FRAME_EXTENTS"),
                            XCB_ATOM_CARDINAL, 32, 4, values);
        xcb_map_window(c_, frame_);
        sync();
    }

private:
    xcb_atom_t atom(const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, std::uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return atom;
    }
    void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

    xcb_connection_t* c_;
    xcb_screen_t* screen_;
    xcb_window_t frame_;
};

} // namespace

class WindowFrameTest : public QObject {
    Q_OBJECT

private slots:
    // While the frame is not on the screen there is no frame to count from: a move reckoned
    // from the 1x1 frame at 0,0 sends the window twice as far as it should go.
    void noFrameUntilTheFrameIsOnTheScreen() {
        QWidget window;
        window.setGeometry(600, 400, 200, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const auto client = xcb_window_t(window.winId());
        // Unframed, the client area itself, in the X server's pixels.
        const QRect unframed = frameRect(&window);
        QVERIFY(!unframed.isEmpty());

        Framer framer;
        framer.takeIn(client, QPoint(1, 29));
        QVERIFY(frameRect(&window).isEmpty());

        const QRect frame(500, 300, unframed.width() + 2, unframed.height() + 29);
        framer.show(client, frame, QMargins(1, 29, 1, 0));
        QCOMPARE(frameRect(&window), frame);
    }
};

QTEST_MAIN(WindowFrameTest)
#include "windowframe_test.moc"
