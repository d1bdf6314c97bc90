#pragma once

#include <wayland-client.h>

#include <chrono>
#include <functional>
#include <memory>

namespace morvane::wayland {

// Frees a Wayland object with the request or call that belongs to its kind.
struct Deleter {
    void operator()(wl_display* display) const { wl_display_disconnect(display); }
    void operator()(wl_registry* registry) const { wl_registry_destroy(registry); }
    void operator()(wl_callback* callback) const { wl_callback_destroy(callback); }
    void operator()(wl_shm* shm) const { wl_shm_destroy(shm); }
    void operator()(wl_shm_pool* pool) const { wl_shm_pool_destroy(pool); }
    void operator()(wl_buffer* buffer) const { wl_buffer_destroy(buffer); }
    void operator()(wl_output* output) const { wl_output_destroy(output); }
};
template <typename T, typename D = Deleter> using Owned = std::unique_ptr<T, D>;

using Display = Owned<wl_display>;
using Registry = Owned<wl_registry>;
using Shm = Owned<wl_shm>;
using ShmPool = Owned<wl_shm_pool>;
using Buffer = Owned<wl_buffer>;
using Output = Owned<wl_output>;

using Clock = std::chrono::steady_clock;

// Reads and dispatches the compositor's events until `done` holds. False when the deadline
// passes first or the connection fails (wl_display_get_error then says why).
bool dispatchUntil(wl_display* display, const std::function<bool()>& done,
                   Clock::time_point deadline);

// Waits until the compositor has handled every request sent so far and every event it sent
// before has been dispatched; false as dispatchUntil.
bool roundtrip(wl_display* display, Clock::time_point deadline);

} // namespace morvane::wayland
