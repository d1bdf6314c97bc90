#pragma once

#include <QImage>
#include <QMimeData>

namespace morvane {

// A picture on the clipboard. It is offered as the toolkit's image, from which the clipboard
// offers image/png and the other picture formats; nothing is encoded until a program asks for a
// format, and PNG, the one most programs take, is made quickly and only once. (Listing PNG as a
// format of its own would keep xfce4-clipman, the clipboard manager, from taking it over when the
// program quits.)
class ClipboardPicture : public QMimeData {
    Q_OBJECT
public:
    explicit ClipboardPicture(QImage picture);

    QStringList formats() const override;
    bool hasFormat(const QString& mimeType) const override;

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    QImage picture_;
    mutable QByteArray png_;
};

// Encodes a picture as PNG with the fast end of zlib's range: a screen picture is handed over
// in a fraction of the default level's time for a few per cent more bytes.
QByteArray encodePng(const QImage& picture);

} // namespace morvane
