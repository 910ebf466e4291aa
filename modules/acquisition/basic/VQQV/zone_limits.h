#pragma once
// The limits of the manual read-out zones kept in order: a list of pairs
// (From 0, To 0, From 1, To 1, ...) of rows 1 ... size - 1 sorted as one
// list, lowered from the top so each zone fits below the next, then raised
// from the bottom so no zone overlaps the one before.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace vqqv {

inline int32_t CompareInts(const void* a, const void* b) {
    return *static_cast<const int32_t*>(a) - *static_cast<const int32_t*>(b);
}

// False (nothing changed) unless 1 <= pairs <= 100 and size >= 2.
inline bool ArrangeLimits(std::vector<int32_t>& v, int32_t size) {
    const int32_t count = static_cast<int32_t>(v.size() / 2);
    if (count < 1 || count > 100 || size < 2 || v.size() % 2) return false;
    for (int32_t& x : v) x = std::clamp(x, 1, size - 1);
    std::qsort(v.data(), v.size(), sizeof(int32_t), CompareInts);
    const auto from = [&v](int32_t i) -> int32_t& { return v[static_cast<size_t>(2 * i)]; };
    const auto to = [&v](int32_t i) -> int32_t& { return v[static_cast<size_t>(2 * i + 1)]; };
    // Room at the top: the last but one pair ends by size - 2, each one below a row earlier.
    for (int32_t i = count - 2, top = size - 2; i >= 0; --i, --top) {
        const bool within = from(i) <= top;
        from(i) = std::min(from(i), top);
        to(i) = std::min(to(i), top);
        if (within) break;
    }
    for (int32_t i = 0; i < count; ++i) {
        if (i > 0) from(i) = std::max(from(i), to(i - 1) + 1);
        to(i) = std::max(to(i), from(i));
    }
    return true;
}

}  // namespace vqqv
