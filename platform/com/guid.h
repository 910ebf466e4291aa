#pragma once
// 128-bit identifiers of interfaces and classes, written as
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/com/hresult.h"

namespace kestrola::com {

struct GUID {
    uint32_t Data1 = 0;
    uint16_t Data2 = 0;
    uint16_t Data3 = 0;
    uint8_t Data4[8] = {};

    friend constexpr bool operator==(const GUID& a, const GUID& b) {
        if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
        for (int i = 0; i < 8; ++i)
            if (a.Data4[i] != b.Data4[i]) return false;
        return true;
    }
    friend constexpr bool operator<(const GUID& a, const GUID& b) {
        if (a.Data1 != b.Data1) return a.Data1 < b.Data1;
        if (a.Data2 != b.Data2) return a.Data2 < b.Data2;
        if (a.Data3 != b.Data3) return a.Data3 < b.Data3;
        for (int i = 0; i < 8; ++i)
            if (a.Data4[i] != b.Data4[i]) return a.Data4[i] < b.Data4[i];
        return false;
    }
};

using IID = GUID;
using CLSID = GUID;
using REFIID = const GUID&;
using REFCLSID = const GUID&;

inline constexpr GUID GUID_NULL{};
inline constexpr GUID IID_NULL{};

namespace detail {

constexpr int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Parses the 38-character braced form (or the 36-character bare form).
template <class Char>
constexpr std::optional<GUID> parseGuid(std::basic_string_view<Char> text) {
    if (text.size() == 38) {
        if (text.front() != Char('{') || text.back() != Char('}')) return std::nullopt;
        text = text.substr(1, 36);
    }
    if (text.size() != 36) return std::nullopt;
    uint8_t bytes[16] = {};
    size_t byte = 0;
    for (size_t i = 0; i < 36;) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != Char('-')) return std::nullopt;
            ++i;
            continue;
        }
        const auto hi = text[i], lo = text[i + 1];
        if (hi > 0x7F || lo > 0x7F) return std::nullopt;
        const int h = hexDigit(static_cast<char>(hi)), l = hexDigit(static_cast<char>(lo));
        if (h < 0 || l < 0) return std::nullopt;
        bytes[byte++] = static_cast<uint8_t>(h * 16 + l);
        i += 2;
    }
    GUID g;
    g.Data1 = (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) |
              bytes[3];
    g.Data2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
    g.Data3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
    for (int i = 0; i < 8; ++i) g.Data4[i] = bytes[8 + i];
    return g;
}

}  // namespace detail

// For identifiers written in the source: a malformed literal fails to compile.
consteval GUID makeGuid(const char* text) {
    size_t n = 0;
    while (text[n]) ++n;
    const auto g = detail::parseGuid(std::string_view(text, n));
    if (!g) throw "malformed GUID literal";
    return *g;
}

std::optional<GUID> parseGuid(std::string_view text);
std::optional<GUID> parseGuid(std::u16string_view text);

// Upper-case braced form, as the registry stores it.
std::string guidToString(const GUID& guid);
std::u16string guidToU16String(const GUID& guid);

// The COM-style entry points: CO_E_CLASSSTRING for a malformed text.
HRESULT CLSIDFromString(const char16_t* text, CLSID* clsid);
HRESULT IIDFromString(const char16_t* text, IID* iid);

inline bool IsEqualGUID(const GUID& a, const GUID& b) {
    return a == b;
}
inline bool IsEqualIID(const IID& a, const IID& b) {
    return a == b;
}
inline bool IsEqualCLSID(const CLSID& a, const CLSID& b) {
    return a == b;
}

// A new random identifier (version 4).
GUID newGuid();

}  // namespace kestrola::com

template <>
struct std::hash<kestrola::com::GUID> {
    size_t operator()(const kestrola::com::GUID& g) const noexcept {
        uint64_t h = (uint64_t(g.Data1) << 32) ^ (uint64_t(g.Data2) << 16) ^ g.Data3;
        for (int i = 0; i < 8; ++i) h = h * 1099511628211ull ^ g.Data4[i];
        return static_cast<size_t>(h);
    }
};
