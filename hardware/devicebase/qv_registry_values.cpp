#include "hardware/devicebase/qv_registry_values.h"

#include <cstdio>
#include <vector>

#include "platform/com/variant.h"
#include "platform/os/text.h"

namespace os = kestrola::os;
namespace com = kestrola::com;

namespace {

// Numbers are read from a zeroed buffer of this size; a longer value counts
// as missing.
constexpr uint32_t kNumberBufferSize = 260;

std::vector<uint8_t> wideBytes(std::u16string_view text) {
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size() * 2);
    for (const char16_t unit : text) {
        bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<uint8_t>(unit >> 8));
    }
    return bytes;
}

}  // namespace

LSTATUS WriteRegistryDword(HKEY key, const char16_t* name, uint32_t value) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    return os::regSetValue(key, name, REG_DWORD, bytes, sizeof bytes);
}

std::string FormatRegistryDouble(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.10g", value);
    std::string result = text;
    // The stored values carry at least three exponent digits ("1e-005").
    const size_t e = result.find_first_of("eE");
    if (e != std::string::npos && e + 1 < result.size()) {
        const size_t digits = e + 2;
        const size_t count = result.size() - digits;
        if (count < 3) result.insert(digits, 3 - count, '0');
    }
    return result;
}

LSTATUS WriteRegistryDoubleText(HKEY key, const char16_t* name, double value) {
    return WriteRegistryText(key, name, FormatRegistryDouble(value));
}

LSTATUS WriteRegistryText(HKEY key, const char16_t* name, std::string_view text) {
    return WriteRegistryWideText(key, name, os::cp1252ToUtf16(text));
}

LSTATUS WriteRegistryWideText(HKEY key, const char16_t* name, std::u16string_view text) {
    const std::vector<uint8_t> bytes = wideBytes(text);
    return os::regSetValue(key, name, REG_SZ, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

std::optional<uint32_t> QueryRegistryDword(HKEY key, const char16_t* name) {
    uint8_t buffer[kNumberBufferSize] = {};
    uint32_t size = sizeof buffer;
    uint32_t type = 0;
    if (os::regQueryValue(key, name, &type, buffer, &size) != ERROR_SUCCESS) return std::nullopt;
    // A value of another kind (a text, a block) is no number: it counts as missing.
    if (type != REG_DWORD) return std::nullopt;
    return uint32_t{buffer[0]} | uint32_t{buffer[1]} << 8 | uint32_t{buffer[2]} << 16 |
           uint32_t{buffer[3]} << 24;
}

std::optional<std::u16string> QueryRegistryWideText(HKEY key, const char16_t* name) {
    // Read whole, whatever its length: a setting we wrote is never lost on
    // the way back.
    uint32_t size = 0;
    uint32_t type = 0;
    if (os::regQueryValue(key, name, &type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
    // A number or a block is no text: it counts as missing.
    if (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_MULTI_SZ) return std::nullopt;
    std::vector<uint8_t> bytes(size + 2, 0);
    if (os::regQueryValue(key, name, &type, bytes.data(), &size) != ERROR_SUCCESS)
        return std::nullopt;
    std::u16string text;
    for (size_t i = 0; i + 1 < size; i += 2) {
        const auto unit = static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8);
        if (unit == 0) break;
        text += unit;
    }
    return text;
}

uint32_t ReadRegistryDword(HKEY key, const char16_t* name) {
    return QueryRegistryDword(key, name).value_or(0);
}

double ReadRegistryDouble(HKEY key, const char16_t* name) {
    const auto text = QueryRegistryWideText(key, name);
    if (!text) return 0;
    com::Variant value(*text);
    return SUCCEEDED(value.changeType(VT_R8)) ? value.dblVal : 0;
}

std::string ReadRegistryText(HKEY key, const char16_t* name) {
    const auto text = QueryRegistryWideText(key, name);
    return text ? os::utf16ToCp1252(*text) : std::string();
}
