#include "preview/savecommand.h"

#include "core/errors.h"
#include "platform/files/atomicfile.h"
#include "preview/jpegencoder.h"
#include "widgets/imagecontrol.h"

#include <QFile>
#include <QFileInfo>

namespace morvane {

void savePictureAsJpeg(const ImageControl& image, const QString& path) {
    if (!image.hasPicture())
        throw ConvertError("Cannot assign a nil to a TJPEGImage");
    const QImage& picture = image.picture();
    if (picture.width() <= 0 || picture.height() <= 0)
        throw Error("Cannot save a picture of " + std::to_string(picture.width()) + " x " +
                    std::to_string(picture.height()) + " pixels: it holds no pixels");

    // The output is created before encoding so that a path that cannot be written is reported
    // before the work; nothing reaches the target until the whole file is encoded.
    AtomicFile file(QFile::encodeName(QFileInfo(path).absoluteFilePath()).toStdString());
    const std::vector<unsigned char> bytes =
        encodeJpeg(picture.constBits(), picture.width(), picture.height(), picture.bytesPerLine());
    file.commit(bytes.data(), bytes.size());
}

} // namespace morvane
