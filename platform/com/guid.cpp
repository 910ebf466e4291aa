#include "platform/com/guid.h"

#include <cstdio>
#include <random>

namespace kestrola::com {

std::optional<GUID> parseGuid(std::string_view text) {
    return detail::parseGuid(text);
}

std::optional<GUID> parseGuid(std::u16string_view text) {
    return detail::parseGuid(text);
}

std::string guidToString(const GUID& g) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  g.Data1, g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3],
                  g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return buffer;
}

std::u16string guidToU16String(const GUID& guid) {
    const std::string narrow = guidToString(guid);
    return std::u16string(narrow.begin(), narrow.end());
}

HRESULT CLSIDFromString(const char16_t* text, CLSID* clsid) {
    if (!clsid) return E_POINTER;
    if (!text) return CO_E_CLASSSTRING;
    const auto parsed = parseGuid(std::u16string_view(text));
    if (!parsed || std::u16string_view(text).size() != 38) return CO_E_CLASSSTRING;
    *clsid = *parsed;
    return S_OK;
}

HRESULT IIDFromString(const char16_t* text, IID* iid) {
    const HRESULT hr = CLSIDFromString(text, iid);
    return hr == CO_E_CLASSSTRING ? E_INVALIDARG : hr;
}

GUID newGuid() {
    static thread_local std::mt19937_64 engine{std::random_device{}()};
    const uint64_t a = engine(), b = engine();
    GUID g;
    g.Data1 = static_cast<uint32_t>(a >> 32);
    g.Data2 = static_cast<uint16_t>(a >> 16);
    g.Data3 = static_cast<uint16_t>((a & 0x0FFF) | 0x4000);
    for (int i = 0; i < 8; ++i) g.Data4[i] = static_cast<uint8_t>(b >> (8 * i));
    g.Data4[0] = static_cast<uint8_t>((g.Data4[0] & 0x3F) | 0x80);
    return g;
}

}  // namespace kestrola::com
