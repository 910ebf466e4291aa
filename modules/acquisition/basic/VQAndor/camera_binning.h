#pragma once
// Soft EM binning: output sample i = the sum of the b samples from i * b on,
// minus dark * (b - 1) (the dark level counted once per output). The usual
// binnings get a loop of their own width, which the compiler unrolls. Sums
// are taken in 64 bits and a result past a sample's range stands at its end,
// so a stored dark level or bright columns never overflow.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>

namespace camera {

inline int32_t SampleOf(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

template <int32_t B, size_t... J>
inline void SoftBinFixed(const int32_t* source, int32_t* out, int32_t count, int64_t less,
                         std::index_sequence<J...>) {
    for (size_t i = 0; i < static_cast<size_t>(count); ++i)
        out[i] = SampleOf((int64_t{source[B * i + J]} + ...) - less);
}

template <int32_t B>
inline void SoftBinFixed(const int32_t* source, int32_t* out, int32_t count, int64_t less) {
    SoftBinFixed<B>(source, out, count, less, std::make_index_sequence<B>{});
}

inline void SoftBin(const int32_t* source, int32_t* out, int32_t count, int32_t b, int32_t dark) {
    const int64_t less = int64_t{dark} * (b - 1);
    switch (b) {
        case 2: return SoftBinFixed<2>(source, out, count, less);
        case 4: return SoftBinFixed<4>(source, out, count, less);
        case 8: return SoftBinFixed<8>(source, out, count, less);
        default: break;
    }
    for (int32_t i = 0; i < count; ++i) {
        const int32_t* s = source + static_cast<ptrdiff_t>(i) * b;
        int64_t sum = 0;
        for (int32_t j = 0; j < b; ++j) sum += s[j];
        out[i] = SampleOf(sum - less);
    }
}

}  // namespace camera
