#pragma once
// Change stamps run up to the top of their range in a long session, and a
// file can bring them so: a sum of stamps wraps as an unsigned word instead
// of overflowing, and stays a fine key to compare.

#include <cstdint>

inline int32_t VQStampSum(int64_t a, int64_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
