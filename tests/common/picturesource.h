#pragma once

#include "platform/screen/screensource.h"

namespace morvane {

// A desktop that shows a fixed picture, its pixel (0, 0) at the desktop's origin: the screen of
// the widget tests. It counts its grabs.
class PictureSource : public ScreenSource {
public:
    explicit PictureSource(QImage picture)
        : picture_(picture.convertToFormat(QImage::Format_RGB32)) {}

    Frame grab(const QRect& area) override {
        ++grabs;
        const QRect inside = area & picture_.rect();
        if (inside.isEmpty())
            return {};
        return Frame(picture_.copy(inside), inside.topLeft());
    }

    int grabs = 0;

private:
    QImage picture_;
};

} // namespace morvane
