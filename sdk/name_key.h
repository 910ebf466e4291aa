#pragma once
// Name keys: every node, module, service, hook and named parameter is addressed
// by a 32-bit key computed from its name. Keys always carry bit 27, so they can
// never be mistaken for a child position (positions are below 4096).

#include <cstdint>
#include <limits>

inline constexpr uint32_t VQ_KEY_BIT = 0x08000000u;

// Key of a narrow name. Bytes are taken as signed values (0x80-0xFF are
// negative), 'A'..'Z' fold to lower case unless the low byte of caseFlag is set.
// A null name gives 0.
uint32_t GetHash(const char* name, int caseFlag = 0);

// Key of a wide name; 16-bit characters are taken unsigned.
uint32_t GetHashW(const char16_t* name, int caseFlag = 0);

// A name key handed as a real (a selector's value through the motor service):
// the key, or 0 when the real holds none (no key bit, out of the 32-bit
// range, not a number).
inline int32_t VQNameKeyOf(double value) {
    if (!(value >= std::numeric_limits<int32_t>::min() &&
          value <= std::numeric_limits<int32_t>::max()))
        return 0;
    const auto key = static_cast<int32_t>(value);
    return (static_cast<uint32_t>(key) & VQ_KEY_BIT) ? key : 0;
}
