#pragma once
// The frame of the fluorescence accessories' one-character protocols: the
// command byte, its argument bytes, and a closing zero unless the last
// argument byte is itself zero (the controllers once sent frames as
// zero-terminated texts, and the instruments expect exactly these bytes).

#include <cstdint>
#include <vector>

inline std::vector<uint8_t> QVZeroClosedFrame(uint8_t command,
                                              const std::vector<uint8_t>& arguments) {
    std::vector<uint8_t> bytes(1, command);
    for (uint8_t a : arguments) bytes.push_back(a);
    if (bytes.back() != 0) bytes.push_back(0);
    return bytes;
}
