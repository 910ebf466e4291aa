#pragma once
// One chunk of the data-block codec: delta code plus LZSS with an adaptive
// Huffman code (window 4096, look-ahead 60, 314 symbols). Every call owns its
// working state, so any number of threads may code chunks at once.

#include <cstddef>
#include <cstdint>

// Result codes of the chunk coder.
inline constexpr int kChunkOk = 0;
inline constexpr int kChunkBadCount = -1;
inline constexpr int kChunkNoMemory = -2;
// The decoder needed bits beyond the end of its input: the block was cut short
// or damaged. The output is still filled (missing bits read as zero).
inline constexpr int kChunkOverrun = -3;

// Codes `count` bytes of `input` into `output`, which holds `*outLength` bytes
// on entry. On success `*outLength` is the coded length. When the coded form
// would not be shorter than the capacity, returns kChunkBadCount: the caller
// then stores the chunk raw.
int EncodeChunk(const uint8_t* input, size_t count, uint8_t* output, size_t* outLength);

// Decodes `count` coded bytes into exactly `*outLength` bytes of `output`.
int DecodeChunk(const uint8_t* input, size_t count, uint8_t* output, size_t* outLength);
