#pragma once

#include <QString>

namespace morvane {

// The application title: the executable's file name without its folder, cut at its first full
// stop, every character after the first in lower case.
QString applicationTitle(const QString& executablePath);

// An error message as the error box shows it: a full stop appended when the message is not empty
// and its last character's code is above the full stop's.
QString withFullStop(const QString& message);

} // namespace morvane
