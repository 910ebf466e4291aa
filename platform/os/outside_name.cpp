#include "platform/os/outside_name.h"

#include "platform/os/folders.h"
#include "platform/os/text.h"

namespace kestrola::os {

namespace {

bool isSeparator(char16_t c) {
    return c == u'/' || c == u'\\';
}

bool isControl(char16_t c) {
    return c < 0x20 || c == 0x7F;
}

bool onlyDots(std::u16string_view name) {
    return name.find_first_not_of(u'.') == std::u16string_view::npos;
}

}  // namespace

bool isPlainName(std::u16string_view name) {
    if (name.empty() || onlyDots(name)) return false;
    for (char16_t c : name)
        if (isSeparator(c) || isControl(c)) return false;
    return true;
}

bool isPlainName(std::string_view name) {
    return isPlainName(narrowPathToUtf16(name));
}

std::optional<std::filesystem::path> childPath(const std::filesystem::path& base,
                                               std::u16string_view name) {
    if (!isPlainName(name)) return std::nullopt;
    return base / utf16ToUtf8(name);
}

std::optional<std::filesystem::path> childPath(const std::filesystem::path& base,
                                               std::string_view name) {
    return childPath(base, narrowPathToUtf16(name));
}

}  // namespace kestrola::os
