// Well names of a plate's skip list.

#include <cctype>
#include <cstdio>
#include <cstring>

#include "plate_overlay.h"

namespace mw {

// Builds the well's name and accepts a match only where the column number ends there.
int32_t IsWellListed(const char* skip, int32_t column, int32_t row) {
    if (!skip || !*skip) return 0;
    char name[32];
    std::snprintf(name, sizeof name, "%c%i", 'A' + row, column + 1);
    const size_t length = std::strlen(name);
    // For A1, the match in "A10" precedes a 0, so searching continues.
    for (const char* p = std::strstr(skip, name); p; p = std::strstr(p + 1, name))
        if (!std::isdigit(static_cast<unsigned char>(p[length]))) return 1;
    return 0;
}

}  // namespace mw
