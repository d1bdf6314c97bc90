// A Wayland compositor that offers nothing but shared memory: no outputs, no screen copy. A
// program that finds it under WAYLAND_DISPLAY must go to the Screenshot portal. Prints the name
// of its socket (in XDG_RUNTIME_DIR) on standard output, then serves until it is ended.
#include <wayland-server.h>

#include <cstdio>

int main() {
    wl_display* display = wl_display_create();
    if (!display || wl_display_init_shm(display) != 0)
        return 1;
    const char* socket = wl_display_add_socket_auto(display);
    if (!socket)
        return 1;
    std::printf("%s\n", socket);
    std::fflush(stdout);
    wl_display_run(display);
    wl_display_destroy(display);
    return 0;
}
