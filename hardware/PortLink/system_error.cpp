#include "hardware/PortLink/system_error.h"

#include <cstring>

namespace kestrola::hw {

std::string systemErrorMessage(int code) {
    char buffer[256] = {};
    const char* text = strerror_r(code, buffer, sizeof buffer);
    if (!text || std::strncmp(text, "Unknown error", 13) == 0) return {};
    return text;
}

}  // namespace kestrola::hw
