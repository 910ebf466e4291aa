#pragma once
// Byte-plane split of a chunk: plane p holds the bytes at p, p + 4, p + 8 ...
// so the exponent bytes of little-endian floats end up side by side.

#include <cstddef>
#include <cstdint>

// `count` must be a multiple of 4.
void SplitPlanes(const uint8_t* in, size_t count, uint8_t* out);
void JoinPlanes(const uint8_t* in, size_t count, uint8_t* out);
