#pragma once

#include <QString>

namespace morvane {

// An error message as the error box shows it: a full stop appended when the message is not empty
// and its last character's code is above the full stop's.
QString withFullStop(const QString& message);

} // namespace morvane
