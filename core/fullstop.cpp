/*
 * Appends a full stop by character code: "Failed!" stays, "Failed?" gains one.
 */
#include "core/fullstop.h"

namespace morvane {

QString withFullStop(const QString& message) {
    if (message.isEmpty() || message.back().unicode() <= u'.')
        return message;
    return message + QLatin1Char('.');
}

} // namespace morvane
