#pragma once
// The names of a formula in the order the parser meets them: at most 32
// lower-case names of at most 7 characters, each in an 8-byte slot.

#include <cstdint>
#include <cstring>

struct VQNameList {
    static constexpr int32_t kCapacity = 32;
    static constexpr int32_t kSlotSize = 8;

    char m_aSlots[kCapacity][kSlotSize] = {};
    int32_t m_nCount = 0;

    const char* operator[](int32_t i) const { return m_aSlots[i]; }
    // Index of the name (compared without regard to case), -1 when absent.
    int32_t Find(const char* name) const;
    // Appends a name that fits its slot; false when full or too long.
    bool Add(const char* name, size_t length);
};
