/*
 * Builds two repeatable test images from seeded pseudo-random numbers. One is painted in layers
 * with QPainter and then has a noisy block written straight into its rows; the other is filled
 * pixel by pixel. Each image starts its own generator, and every draw advances it, so reordering
 * the drawing steps changes the pixels that follow.
 */
#include "pictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <cstdint>

namespace bench {

namespace {

// A fixed generator, so that every run encodes and swaps the same pixels.
struct Random {
    // Must not start at zero: shifts and xors would then give zero for ever.
    std::uint64_t state;
    std::uint32_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return std::uint32_t(state >> 16);
    }
};

void drawWindow(QPainter& painter, const QRect& frame, Random& random) {
    painter.fillRect(frame, QColor(0x80, 0x80, 0x80));
    // Leaves a 28 pixel bar at the top and a 4 pixel border in grey.
    const QRect page = frame.adjusted(4, 28, -4, -4);
    painter.fillRect(page, Qt::white);
    painter.setPen(Qt::black);
    QFont font = painter.font();
    font.setPixelSize(14);
    painter.setFont(font);
    static const char* const words[] = {"capture", "the",    "screen", "region",  "window",
                                        "pixels",  "frozen", "save",   "preview", "and"};
    for (int y = page.top() + 18; y < page.bottom() - 4; y += 20) {
        QString line;
        // Adds whole words until the line has an eighth as many characters as the page has pixels:
        // a page 1912 wide gets at least 239.
        while (line.size() < page.width() / 8)
            line += QLatin1String(words[random.next() % 10]) + QLatin1Char(' ');
        painter.drawText(page.left() + 6, y, line);
    }
    for (int i = 0; i < 4; ++i)
        painter.fillRect(QRect(frame.right() - 24 * (i + 1), frame.top() + 4, 20, 20),
                         QColor::fromHsv(int(random.next() % 360), 160, 220));
}

} // namespace

QImage screenLike(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient wallpaper(0, 0, size.width(), size.height());
    wallpaper.setColorAt(0, QColor(20, 60, 120));
    wallpaper.setColorAt(1, QColor(180, 90, 40));
    painter.fillRect(image.rect(), wallpaper);

    Random random{0x9E3779B97F4A7C15ull};
    const int w = size.width();
    const int h = size.height();
    drawWindow(painter, QRect(w / 20, h / 20, w / 2, h * 3 / 5), random);
    drawWindow(painter, QRect(w * 2 / 5, h / 3, w / 2, h / 2), random);
    drawWindow(painter, QRect(w / 10, h * 3 / 5, w / 3, h / 3), random);
    // Painting has to be finished before the rows are written directly.
    painter.end();

    // A photograph: smooth colour with grain, a sixth of the screen.
    const QRect photo(w * 5 / 8, h / 16, w / 3, h / 4);
    // QRect's bottom and right are the last pixels inside, hence <=. Nothing clips these writes,
    // so the block must lie within the image: at a width of 3840 it spans columns 2400 to 3679.
    for (int y = photo.top(); y <= photo.bottom(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = photo.left(); x <= photo.right(); ++x) {
            // From -12 to 11, and the same for all three channels, so the clamps keep sums near
            // the edges in range.
            const int grain = int(random.next() % 24) - 12;
            line[x] =
                qRgb(std::clamp(x * 255 / w + grain, 0, 255),
                     std::clamp(y * 255 / h + grain, 0, 255), std::clamp(128 + grain, 0, 255));
        }
    }
    return image;
}

QImage randomMix(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    Random random{0xD1B54A32D192ED03ull};
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const std::uint32_t r = random.next();
            // The two lowest bits choose the case; the default takes its colour from the upper 24,
            // which leaves the choice out of it.
            switch (r & 3) {
            case 0:
                line[x] = 0xFF000000u;
                break;
            case 1:
                line[x] = 0xFFFFFFFFu;
                break;
            case 2:
                line[x] = 0xFF808080u;
                break;
            default:
                line[x] = 0xFF000000u | (r >> 8);
                break;
            }
        }
    }
    return image;
}

} // namespace bench
