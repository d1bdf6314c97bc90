#pragma once

#include <QString>

namespace morvane {

class ImageControl;

// Writes the image control's picture to `path` as a baseline JFIF file at quality 90. The file is
// written whole or not at all: on any error the target is left as it was and the error thrown.
void savePictureAsJpeg(const ImageControl& image, const QString& path);

} // namespace morvane
