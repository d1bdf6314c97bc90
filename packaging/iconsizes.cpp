// Writes the application icon at the sizes of the hicolor icon theme from its pixel art. Each
// pixel of the output takes the colour of the source pixel it falls in, so the art stays crisp:
// at whole multiples every source pixel becomes a square block, and at 1.5 times (48 from 32)
// every other source row and column is doubled.
//
// Usage: morvane_iconsizes SOURCE FOLDER SIZE...
// Writes FOLDER/SIZExSIZE/apps/morvane.png for each SIZE, none smaller than the source.
#include <QDir>
#include <QImage>
#include <QString>

#include <cstdio>

namespace {

QImage enlarged(const QImage& source, int size) {
    QImage out(size, size, QImage::Format_ARGB32);
    for (int y = 0; y < size; ++y) {
        const auto* from =
            reinterpret_cast<const QRgb*>(source.constScanLine(y * source.height() / size));
        auto* to = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < size; ++x)
            to[x] = from[x * source.width() / size];
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s SOURCE FOLDER SIZE...\n", argv[0]);
        return 2;
    }
    const QImage source =
        QImage(QString::fromLocal8Bit(argv[1])).convertToFormat(QImage::Format_ARGB32);
    if (source.isNull()) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
        return 1;
    }
    for (int i = 3; i < argc; ++i) {
        bool number = false;
        const int size = QString::fromLocal8Bit(argv[i]).toInt(&number);
        if (!number || size < source.width() || size < source.height()) {
            std::fprintf(stderr, "%s: size %s is not a number at least the source's\n", argv[0],
                         argv[i]);
            return 2;
        }
        const QString folder =
            QStringLiteral("%1/%2x%2/apps").arg(QString::fromLocal8Bit(argv[2])).arg(size);
        const QString path = folder + QStringLiteral("/morvane.png");
        if (!QDir().mkpath(folder) || !enlarged(source, size).save(path, "PNG")) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], qPrintable(path));
            return 1;
        }
    }
    return 0;
}
