/*
 * Turns four raw numbers into margins, provided each fits an int and opposite sides together fit
 * the screen.
 */
#include "platform/windows/frameextents.h"

#include <algorithm>
#include <climits>

namespace morvane {

std::optional<QMargins> frameExtents(const std::vector<std::uint32_t>& values, QSize screen) {
    if (values.size() != 4 || screen.isEmpty())
        return std::nullopt;
    if (std::any_of(values.begin(), values.end(),
                    [](std::uint32_t value) { return value > std::uint32_t(INT_MAX); }))
        return std::nullopt;
    // Wide enough that adding two values near INT_MAX cannot overflow.
    const std::uint64_t left = values[0], right = values[1], top = values[2], bottom = values[3];
    if (left + right > std::uint64_t(screen.width()) ||
        top + bottom > std::uint64_t(screen.height()))
        return std::nullopt;
    // QMargins takes left, top, right, bottom, unlike the input.
    return QMargins(int(left), int(top), int(right), int(bottom));
}

} // namespace morvane
