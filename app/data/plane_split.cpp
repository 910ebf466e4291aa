#include "app/data/plane_split.h"

void SplitPlanes(const uint8_t* in, size_t count, uint8_t* out) {
    const size_t plane = count / 4;
    for (size_t i = 0; i < plane; ++i) {
        for (size_t p = 0; p < 4; ++p) out[p * plane + i] = in[i * 4 + p];
    }
}

void JoinPlanes(const uint8_t* in, size_t count, uint8_t* out) {
    const size_t plane = count / 4;
    for (size_t i = 0; i < plane; ++i) {
        for (size_t p = 0; p < 4; ++p) out[i * 4 + p] = in[p * plane + i];
    }
}
