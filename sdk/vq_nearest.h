#pragma once
// The index of the value nearest to x in a rising or falling array of n
// floats, by bisection; a tie gives the lower index, an empty array 0. The
// numeric service `FindNearest` of the root and the main program's own
// searches share it.

#include <cmath>
#include <cstdint>

inline int32_t VQFindNearest(const float* v, int32_t n, double x) {
    if (!v) return 0;
    int32_t base = 0;
    while (n > 1) {
        if (n == 2) return std::fabs(x - v[1]) < std::fabs(x - v[0]) ? base + 1 : base;
        const int32_t m = n / 2;
        const double side = (x - v[m]) * (static_cast<double>(v[0]) - v[n - 1]);
        if (side > 0) {
            n = m + 1;
        } else if (side < 0) {
            base += m;
            v += m;
            n -= m;
        } else {
            return base + m;
        }
    }
    return base;
}
