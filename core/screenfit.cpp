#include "core/screenfit.h"

#include <cstdint>
#include <cstdlib>

namespace morvane {

ScreenFit screenFit(QSize picture, QSize desktop) {
    if (picture.isEmpty() || desktop.isEmpty())
        return ScreenFit::Mismatch;
    if (picture == desktop)
        return ScreenFit::Exact;
    if (picture.width() <= desktop.width() || picture.height() <= desktop.height())
        return ScreenFit::Mismatch;
    // The width the height's factor predicts is off by |cross| / desktop height pixels, and the
    // height the width's factor predicts by |cross| / desktop width.
    const std::int64_t cross = std::int64_t(picture.width()) * desktop.height() -
                               std::int64_t(picture.height()) * desktop.width();
    const std::int64_t off = std::llabs(cross);
    return off <= desktop.height() && off <= desktop.width() ? ScreenFit::Scaled
                                                             : ScreenFit::Mismatch;
}

} // namespace morvane
