// Writes the busy desktop of the screen benchmarks as a PNG of the given size: tests/common's
// setroot then puts it on an Xvfb's root window, so that grabs and encodings see real pixels
// rather than Xvfb's black, and a Wayland session shows it as its output's background.
// Usage: busydesktop FILE WxH
#include "pictures.h"

#include <QGuiApplication>
#include <cstdio>

int main(int argc, char** argv) {
    int width = 0;
    int height = 0;
    if (argc != 3 || std::sscanf(argv[2], "%dx%d", &width, &height) != 2 || width <= 0 ||
        height <= 0) {
        std::fprintf(stderr, "usage: %s FILE WxH\n", argv[0]);
        return 2;
    }
    // The text of the picture needs fonts, which need a GUI application; none is shown.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (!bench::screenLike(QSize(width, height)).save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "busydesktop: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
