#pragma once

#include "widget/widgettest.h"

#include "app/tform1.h"
#include "app/windows.h"
#include "capture/frozenimage.h"
#include "capture/tform3.h"
#include "preview/jpegencoder.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTest>

// What the save tests share: a synthetic screen and the bytes a save must write.
namespace savefixture {

// A screen-sized picture with white, black and coloured pixels, no two neighbours alike.
inline QImage screenPattern() {
    const QSize size = QGuiApplication::primaryScreen()->geometry().size();
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y,
                           (x / 7 + y / 5) % 3 == 0 ? qRgb(255, 255, 255)
                           : (x + y) % 4 == 0       ? qRgb(0, 0, 0)
                                                    : qRgb(x & 0xFF, y & 0xFF, 90));
    return image;
}

// C on the toolbar, then a left drag on the overlay from one point to the other.
inline void capture(QPoint from, QPoint to) {
    QTest::keyClick(Form1.data(), Qt::Key_C);
    QWidget* image = Form3->Image1;
    QTest::mousePress(image, Qt::LeftButton, {}, from);
    QTest::mouseMove(image, to);
    QTest::mouseRelease(image, Qt::LeftButton, {}, to);
    widgettest::settle();
}

inline QByteArray jpegOf(const QImage& picture) {
    const std::vector<unsigned char> bytes = morvane::encodeJpeg(
        picture.constBits(), picture.width(), picture.height(), picture.bytesPerLine());
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

inline QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace savefixture
