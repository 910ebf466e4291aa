/*
 * Packs names into 32-bit keys through one template, so that plain ASCII names get the same key
 * narrow or wide.
 */
#include "sdk/name_key.h"

namespace {

template <typename Unit>
uint32_t hashUnits(const Unit* name, int caseFlag) {
    if (!name) return 0;
    const bool foldCase = (caseFlag & 0xFF) == 0;
    uint32_t sum = 0;
    for (unsigned i = 0; name[i]; ++i) {
        int32_t c = static_cast<int32_t>(name[i]);
        if (foldCase && c >= 'A' && c <= 'Z') c += 32;
        // Characters go round the four bytes and add with carry: "Datas" gives 0x61746164 + 0x73 =
        // 0x617461D7, and the key bit then makes 0x697461D7.
        sum += static_cast<uint32_t>(c) << (8 * (i % 4));
    }
    return sum | VQ_KEY_BIT;
}

}  // namespace

uint32_t GetHash(const char* name, int caseFlag) {
    // signed char: bytes above 0x7F sign-extend, as plain char does on Win32
    return hashUnits(reinterpret_cast<const signed char*>(name), caseFlag);
}

uint32_t GetHashW(const char16_t* name, int caseFlag) {
    return hashUnits(name, caseFlag);
}
