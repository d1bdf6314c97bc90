#pragma once

#include <string>

namespace morvane {

// The system's text for an errno value, without trailing blanks, line breaks and full stops.
std::string systemReason(int errnoValue);

} // namespace morvane
