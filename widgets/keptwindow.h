#pragma once

#include <QCloseEvent>
#include <QWidget>

namespace morvane {

// For the windows kept from one capture to the next: a close asked for hides the window instead.
// A close that Qt carries out, as after the window manager's close box or Alt+F4, destroys the
// native window, which the next capture would then make again.
inline void hideRatherThanClose(QWidget& window, QCloseEvent& event) {
    event.ignore();
    window.hide();
}

} // namespace morvane
