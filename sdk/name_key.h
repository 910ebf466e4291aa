#pragma once
// Name keys: every node, module, service, hook and named parameter is addressed
// by a 32-bit key computed from its name. Keys always carry bit 27, so they can
// never be mistaken for a child position (positions are below 4096).

#include <cstdint>

inline constexpr uint32_t VQ_KEY_BIT = 0x08000000u;

// Key of a narrow name. Bytes are taken as signed values (0x80-0xFF are
// negative), 'A'..'Z' fold to lower case unless the low byte of caseFlag is set.
// A null name gives 0.
uint32_t GetHash(const char* name, int caseFlag = 0);

// Key of a wide name; 16-bit characters are taken unsigned.
uint32_t GetHashW(const char16_t* name, int caseFlag = 0);
