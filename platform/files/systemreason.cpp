#include "platform/files/systemreason.h"

#include <cstring>
#include <string_view>

namespace morvane {

namespace {

// strerror_r comes in the XSI form (returns int) or the GNU form (returns the text).
[[maybe_unused]] const char* messageOf(int result, const char* buffer) {
    return result == 0 ? buffer : "Unknown error";
}
[[maybe_unused]] const char* messageOf(const char* result, const char*) {
    return result;
}

} // namespace

std::string systemReason(int errnoValue) {
    char buffer[256] = {};
    std::string text = messageOf(::strerror_r(errnoValue, buffer, sizeof buffer), buffer);
    while (!text.empty() &&
           std::string_view(" \t\r\n.").find(text.back()) != std::string_view::npos)
        text.pop_back();
    return text;
}

} // namespace morvane
