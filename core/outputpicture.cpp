/*
 * Assembles a picture of a desktop area from copies of its outputs. Each output that meets the
 * area is turned upright, fitted to its place and painted in list order, so a later one wins where
 * places overlap.
 */
#include "core/outputpicture.h"

#include "core/errors.h"
#include "core/screenfit.h"

#include <QPainter>
#include <QTransform>

#include <string>

namespace morvane {

namespace {

std::string sizeText(QSize size) {
    return std::to_string(size.width()) + " x " + std::to_string(size.height());
}

} // namespace

QImage uprightPixels(const OutputCopy& copy) {
    // Row order is put right first, because the transform describes a top-down picture.
    QImage pixels = copy.yInverted ? copy.pixels.mirrored(false, true) : copy.pixels;
    // The output flips, then turns its picture counter-clockwise to show it; the copy comes as
    // the mode has it, so it is undone in the other order: turned clockwise (as QTransform
    // turns), then flipped.
    const int quarterTurns = copy.transform % 4;
    // Transform 5 gives one quarter turn here and the flip below. An odd number of turns swaps
    // width and height, so the fit can only be judged afterwards.
    if (quarterTurns != 0)
        pixels = pixels.transformed(QTransform().rotate(90.0 * quarterTurns));
    if (copy.transform >= 4)
        pixels = pixels.mirrored(true, false);
    return pixels;
}

QImage desktopPicture(const std::vector<OutputCopy>& outputs, const QRect& area) {
    QImage picture(area.size(), QImage::Format_RGB32);
    picture.fill(Qt::black);
    QPainter painter(&picture);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (const OutputCopy& output : outputs) {
        // An output outside the area is skipped before its fit is checked, so it cannot make the
        // call throw.
        const QRect inside = output.place & area;
        if (inside.isEmpty())
            continue;
        QImage pixels = uprightPixels(output);
        switch (screenFit(pixels.size(), output.place.size())) {
        case ScreenFit::Exact:
            break;
        case ScreenFit::Scaled:
            pixels =
                pixels.scaled(output.place.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            break;
        case ScreenFit::Mismatch:
            throw ScreenError("The compositor's picture of an output is " +
                              sizeText(pixels.size()) + " pixels, which does not fit its " +
                              sizeText(output.place.size()) + " on the desktop");
        }
        // For an output at x = 1920 and an area from x = 2000, source column 80 lands in picture
        // column 0.
        painter.drawImage(inside.topLeft() - area.topLeft(), pixels,
                          inside.translated(-output.place.topLeft()));
    }
    return picture;
}

} // namespace morvane
