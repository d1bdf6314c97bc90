// Screen to JPEG file in one short process, with the program's own parts: the X11 grab (MIT-SHM,
// fresh segment as in any new process), the encoder and the atomic file write. These are the
// steps of savePictureAsJpeg without the image control, which would need a QApplication.
// Usage: screentojpeg FILE
#include "owndisplay.h"

#include "platform/files/atomicfile.h"
#include "platform/screen/x11/x11screensource.h"
#include "preview/jpegencoder.h"

#include <cstdio>
#include <stdexcept>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    const bench::OwnDisplay display;
    const xcb_screen_t* root = display.screen();
    if (!root) {
        std::fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    const QSize size(root->width_in_pixels, root->height_in_pixels);
    try {
        morvane::X11ShmSource source(display.connection(), display.screenNumber());
        const morvane::Frame frame = source.grab(QRect(QPoint(0, 0), size));
        const QImage& screen = frame.image();
        if (screen.isNull())
            throw std::runtime_error("the grab failed");
        morvane::AtomicFile file(argv[1]);
        const std::vector<unsigned char> bytes = morvane::encodeJpeg(
            screen.constBits(), screen.width(), screen.height(), screen.bytesPerLine());
        file.commit(bytes.data(), bytes.size());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
