/*
 * Lists one format but answers more: the toolkit's image is the held QImage, image/png is encoded
 * on request and kept, and the rest goes to QMimeData.
 */
#include "preview/clipboardpicture.h"

#include <QBuffer>
#include <QImageWriter>

namespace morvane {

namespace {
const QString Png = QStringLiteral("image/png");
const QString ToolkitImage = QStringLiteral("application/x-qt-image");
} // namespace

QByteArray encodePng(const QImage& picture) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    // The PNG writer takes its zlib level from the quality: (100 - quality) * 9 / 91, here 1.
    writer.setQuality(80);
    // A failed write gives an empty array, not the partial output.
    if (!writer.write(picture))
        return {};
    return bytes;
}

ClipboardPicture::ClipboardPicture(QImage picture) : picture_(std::move(picture)) {}

QStringList ClipboardPicture::formats() const {
    return {ToolkitImage};
}

bool ClipboardPicture::hasFormat(const QString& mimeType) const {
    return mimeType == ToolkitImage;
}

QVariant ClipboardPicture::retrieveData(const QString& mimeType, QMetaType type) const {
    if (mimeType == Png) {
        // Empty means not encoded yet, so a failed encoding is tried again next time. The kept
        // bytes stay right because picture_ is set only at construction.
        if (png_.isEmpty())
            png_ = encodePng(picture_);
        return png_;
    }
    if (mimeType == ToolkitImage)
        return picture_;
    return QMimeData::retrieveData(mimeType, type);
}

} // namespace morvane
