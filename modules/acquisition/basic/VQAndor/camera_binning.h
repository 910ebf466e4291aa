#pragma once
// Soft EM binning: output sample i = the sum of the b samples from i * b on,
// minus dark * (b - 1) (the dark level counted once per output). The usual
// binnings get a loop of their own width, which the compiler unrolls.

#include <cstddef>
#include <cstdint>
#include <utility>

namespace camera {

template <int32_t B, size_t... J>
inline void SoftBinFixed(const int32_t* source, int32_t* out, int32_t count, int32_t less,
                         std::index_sequence<J...>) {
    for (size_t i = 0; i < static_cast<size_t>(count); ++i) out[i] = (source[B * i + J] + ...) - less;
}

template <int32_t B>
inline void SoftBinFixed(const int32_t* source, int32_t* out, int32_t count, int32_t less) {
    SoftBinFixed<B>(source, out, count, less, std::make_index_sequence<B>{});
}

inline void SoftBin(const int32_t* source, int32_t* out, int32_t count, int32_t b, int32_t dark) {
    const int32_t less = dark * (b - 1);
    switch (b) {
        case 2: return SoftBinFixed<2>(source, out, count, less);
        case 4: return SoftBinFixed<4>(source, out, count, less);
        case 8: return SoftBinFixed<8>(source, out, count, less);
        default: break;
    }
    for (int32_t i = 0; i < count; ++i) {
        const int32_t* s = source + static_cast<ptrdiff_t>(i) * b;
        int32_t sum = 0;
        for (int32_t j = 0; j < b; ++j) sum += s[j];
        out[i] = sum - less;
    }
}

}  // namespace camera
