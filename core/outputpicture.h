#pragma once

#include <QImage>
#include <QRect>

#include <vector>

namespace morvane {

// One output's picture as a Wayland compositor copies it: the output's own pixels
// (Format_RGB32), in the orientation of its mode, before the output's transform.
struct OutputCopy {
    QImage pixels;
    // As Wayland numbers an output's transform: 0 none, 1 to 3 turned by 90, 180 and 270 degrees
    // counter-clockwise, 4 to 7 the same after a flip about the vertical axis.
    int transform = 0;
    bool yInverted = false; // the compositor gave the rows bottom up
    QRect place;            // where the output lies on the desktop, in the desktop's pixels
};

// The copy as the output shows it: flipped and turned by the output's transform.
QImage uprightPixels(const OutputCopy& copy);

// The pixels of `area` of the desktop from its outputs' copies. An output whose pixels are more
// than its place's (a scaled output) is scaled down onto its place, smoothly, as the Screenshot
// portal's picture of a scaled desktop is. What no output covers is black. Throws ScreenError for
// a copy that does not fit its place.
QImage desktopPicture(const std::vector<OutputCopy>& outputs, const QRect& area);

} // namespace morvane
