#pragma once

#include <QString>

namespace morvane {

// The application title: the executable's file name without its folder, cut at its first full
// stop, every character after the first in lower case.
QString applicationTitle(const QString& executablePath);

} // namespace morvane
