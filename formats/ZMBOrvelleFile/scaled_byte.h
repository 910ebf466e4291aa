#pragma once
// A value's byte on a picture's 0-255 scale: (value - lowest) x 255 / range,
// truncated and held to the scale; a value that is no number is 0 (black).

#include <cmath>
#include <cstdint>

template <class T>
inline uint8_t ZMBScaledByte(T value, T lowest, T range) {
    const T scaled = std::trunc((value - lowest) * 255 / range);
    if (!(scaled > 0)) return 0;
    return scaled >= 255 ? uint8_t{255} : static_cast<uint8_t>(scaled);
}
