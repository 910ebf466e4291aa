#include "hardware/QVDeviceConfig/device_database_paths.h"

#include <charconv>
#include <cstdint>
#include <string>

#include "platform/os/folders.h"
#include "platform/os/registry.h"

namespace os = kestrola::os;

std::filesystem::path QVInstallRoot() {
    const auto root =
        os::regGetString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tarvek Ulmen", u"szPellwinRootDir");
    if (root && !root->empty()) return os::mapPath(*root);
    return os::resolveCaseInsensitive(os::installRoot(), u"Register/Acquisition");
}

std::filesystem::path QVComponentsDatabasePath(std::u16string_view relative) {
    std::u16string path = u"Common/QV Components/";
    path += relative;
    return os::resolveCaseInsensitive(QVInstallRoot(), path);
}

int32_t QVLeadingInteger(std::u16string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i] - u'0');
        if (value > INT32_MAX) {
            value = int64_t{INT32_MAX} + (negative ? 1 : 0);
            break;
        }
    }
    return static_cast<int32_t>(negative ? -value : value);
}

double QVDecimalNumber(std::u16string_view text, double fallback) {
    std::string narrow;
    for (char16_t c : text) {
        if (c > 0x7F) break;
        narrow += static_cast<char>(c);
    }
    const size_t start = narrow.find_first_not_of(" \t\r\n");
    if (start == std::string::npos) return fallback;
    const char* first = narrow.data() + start;
    if (*first == '+') ++first;
    double value = 0;
    const auto result = std::from_chars(first, narrow.data() + narrow.size(), value);
    return result.ec == std::errc() ? value : fallback;
}
