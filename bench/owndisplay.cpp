#include "owndisplay.h"

#include "platform/x11.h"

namespace bench {

OwnDisplay::OwnDisplay() : connection_(xcb_connect(nullptr, &screenNumber_)) {
    if (!xcb_connection_has_error(connection_))
        screen_ = morvane::x11::screenOf(connection_, screenNumber_);
}

OwnDisplay::~OwnDisplay() {
    xcb_disconnect(connection_);
}

} // namespace bench
