#pragma once

#include <QImage>

// The test picture of the unit and widget tests. Most pixels tell their own coordinates, so a
// block that is shifted, mirrored or cut wrong cannot match; pure white, pure black and grey
// #808080 pixels are sprinkled in for the black-and-white swap.
inline QImage testPattern(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const int mark = (x / 7 + y / 5) % 11;
            row[x] = mark == 0   ? qRgb(255, 255, 255)
                     : mark == 4 ? qRgb(0, 0, 0)
                     : mark == 8 ? qRgb(128, 128, 128)
                                 : qRgb(x & 0xFF, y & 0xFF, ((x >> 8) << 4) | (y >> 8));
        }
    }
    return image;
}
