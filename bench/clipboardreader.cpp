/*
 * Plays the pasting side of a clipboard transfer from a window that is never mapped, and times it.
 * The constructor subscribes to changes of owner and property. Each later operation then waits
 * while a single handler turns incoming events into counters, flags and moments, until these meet
 * its condition. Events are handled only during such a wait, so whatever arrives in between stays
 * queued and is timed when it is read.
 */
#include "clipboardreader.h"

#include "platform/x11/connection.h"

#include <stdexcept>
#include <xcb/xfixes.h>

namespace bench {

using morvane::x11::Reply;

ClipboardReader::ClipboardReader() {
    const xcb_screen_t* screen = display_.screen();
    const xcb_query_extension_reply_t* fixes =
        screen ? xcb_get_extension_data(connection_, &xcb_xfixes_id) : nullptr;
    if (!fixes || !fixes->present)
        throw std::runtime_error("cannot open the display, or it has no XFIXES extension");
    Reply<xcb_xfixes_query_version_reply_t>(xcb_xfixes_query_version_reply(
        connection_, xcb_xfixes_query_version(connection_, 5, 0), nullptr));
    fixesEvent_ = fixes->first_event + XCB_XFIXES_SELECTION_NOTIFY;
    clipboard_ = atom("CLIPBOARD");
    incr_ = atom("INCR");
    property_ = atom("MORVANE_BENCH_PASTE");

    window_ = xcb_generate_id(connection_);
    // The pieces of an incremental transfer are announced by PropertyNotify alone; without this
    // mask read() would wait for them until its deadline.
    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                      &events);
    xcb_xfixes_select_selection_input(connection_, window_, clipboard_,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    // Asked after subscribing, so that a change of owner between the two requests still arrives as
    // an event.
    Reply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
        connection_, xcb_get_selection_owner(connection_, clipboard_), nullptr));
    owner_ = owner ? owner->owner : XCB_NONE;
}

ClipboardReader::~ClipboardReader() = default;

xcb_atom_t ClipboardReader::atom(const char* name) {
    return morvane::x11::atom(connection_, name);
}

void ClipboardReader::handle(const xcb_generic_event_t* event, Clock::time_point at) {
    // The top bit marks events another client sent with SendEvent, as an owner's SelectionNotify
    // is: 159 becomes 31, XCB_SELECTION_NOTIFY.
    const std::uint8_t type = event->response_type & 0x7f;
    if (type == fixesEvent_) {
        const auto* e = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event);
        if (e->selection == clipboard_) {
            owner_ = e->owner;
            ownerSince_ = at;
            ++ownerChanges_;
        }
        return;
    }
    switch (type) {
    case XCB_SELECTION_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_selection_notify_event_t*>(event);
        if (e->requestor == window_ && e->selection == clipboard_) {
            answered_ = true;
            answeredProperty_ = e->property;
            answeredAt_ = at;
        }
        break;
    }
    case XCB_PROPERTY_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        // The deletions made by read() raise PropertyNotify too; counting them would pass a
        // deletion off as the next piece.
        if (e->window == window_ && e->atom == property_ && e->state == XCB_PROPERTY_NEW_VALUE) {
            ++newValues_;
        }
        break;
    }
    case XCB_SELECTION_REQUEST: {
        // While it owns the selection, this client has nothing to give.
        const auto* e = reinterpret_cast<const xcb_selection_request_event_t*>(event);
        // With no property named, the notification tells the requestor that it gets no data, so it
        // need not wait for any.
        xcb_selection_notify_event_t refusal{};
        refusal.response_type = XCB_SELECTION_NOTIFY;
        refusal.time = e->time;
        refusal.requestor = e->requestor;
        refusal.selection = e->selection;
        refusal.target = e->target;
        refusal.property = XCB_NONE;
        xcb_send_event(connection_, false, e->requestor, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&refusal));
        xcb_flush(connection_);
        break;
    }
    default:
        break;
    }
}

void ClipboardReader::waitFor(const std::function<bool()>& done, Clock::time_point deadline,
                              const char* what) {
    if (!display_.readEvents(
            [this](const xcb_generic_event_t* e, Clock::time_point at) { handle(e, at); }, done,
            deadline))
        throw std::runtime_error(what);
}

void ClipboardReader::own() {
    // The request has no reply; the XFIXES event naming window_ as the owner confirms it.
    xcb_set_selection_owner(connection_, window_, clipboard_, XCB_CURRENT_TIME);
    xcb_flush(connection_);
    waitFor([&] { return owner_ == window_; }, Clock::now() + std::chrono::seconds(5),
            "the reader could not take the clipboard");
}

ClipboardReader::Clock::time_point
ClipboardReader::waitForOtherOwner(std::chrono::milliseconds timeout) {
    // The count rules out an owner already heard of before this call. With 4 changes so far, a
    // fifth that leaves no owner keeps the wait going, and a sixth to another client's window ends
    // it with that event's moment.
    const int before = ownerChanges_;
    waitFor([&] { return ownerChanges_ > before && owner_ != window_ && owner_ != XCB_NONE; },
            Clock::now() + timeout, "nobody took the clipboard");
    return ownerSince_;
}

ClipboardReader::Transfer ClipboardReader::read(const std::string& target,
                                                std::chrono::milliseconds timeout) {
    // One deadline covers the answer and all the pieces together, not each wait anew.
    const Clock::time_point deadline = Clock::now() + timeout;
    answered_ = false;
    xcb_delete_property(connection_, window_, property_);
    xcb_convert_selection(connection_, window_, clipboard_, atom(target.c_str()), property_,
                          XCB_CURRENT_TIME);
    xcb_flush(connection_);
    waitFor([&] { return answered_; }, deadline, "the clipboard's owner never answered");
    if (answeredProperty_ == XCB_NONE)
        throw std::runtime_error("the clipboard's owner refused " + target);

    Transfer transfer;
    transfer.answered = answeredAt_;
    // Reads and deletes the property: for an incremental transfer the deletion asks for the next
    // piece.
    const auto take = [&](bool& incremental) {
        // The length is in units of four bytes: 0x1fffffff of them are 2147483644 bytes, just
        // under 2^31, so one request fetches the whole property. The server deletes it only once
        // nothing is left unread.
        Reply<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(connection_,
                                   xcb_get_property(connection_, true, window_, property_,
                                                    XCB_GET_PROPERTY_TYPE_ANY, 0, 0x1fffffff),
                                   nullptr));
        if (!reply)
            throw std::runtime_error("the pasted property could not be read");
        // A property of type INCR only announces the transfer; its value is no part of the picture
        // and is not appended.
        incremental = reply->type == incr_;
        const auto* data = static_cast<const std::uint8_t*>(xcb_get_property_value(reply.get()));
        const int length = xcb_get_property_value_length(reply.get());
        if (!incremental)
            transfer.bytes.insert(transfer.bytes.end(), data, data + length);
        xcb_flush(connection_);
        return length;
    };
    take(transfer.incremental);
    transfer.pieces = 1;
    transfer.last = Clock::now();
    if (!transfer.incremental)
        return transfer;
    transfer.pieces = 0;
    for (;;) {
        // Taken after the deletion that asks for the next piece, yet it cannot miss that piece:
        // its event stays queued until waitFor() handles it.
        const int before = newValues_;
        waitFor([&] { return newValues_ > before; }, deadline,
                "the clipboard's owner stopped sending before the end");
        bool incremental = false;
        const int length = take(incremental);
        transfer.last = Clock::now();
        // An empty piece marks the end and is not counted, though its reading sets the last
        // moment. Pieces of 100, 100 and 40 bytes and then an empty one give 240 bytes in 3
        // pieces.
        if (length == 0)
            return transfer;
        ++transfer.pieces;
    }
}

} // namespace bench
