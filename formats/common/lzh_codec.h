#pragma once
// The LZH sample codec of the previous version's files: LZSS over a
// 4096-byte zero-filled ring with an adaptive Huffman code for literals and
// match lengths and a fixed prefix code for the upper six bits of match
// positions, behind a 4-byte little-endian block header (the number of coded
// bytes that follow). Samples are turned into bytes first: byte samples
// (types 1 and 5) as differences modulo 256, float samples as 16-bit
// quantised values between the caller's min and max.
//
// Coding 4101 takes matches of up to 60 bytes, 4102 up to 14; the block does
// not record which. Each call keeps its working state to itself.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

inline constexpr int16_t kLzhCoding60 = 4101;
inline constexpr int16_t kLzhCoding14 = 4102;

// Receives sample number index: a byte (size 1) or a float (size 4).
using LzhSampleSink = std::function<void(const void* sample, int size)>;
// Copies sample number index into destination (size 1 or 4).
using LzhSampleSource = std::function<void(void* destination, int32_t index, int size)>;

// Decodes count samples from the block at data (available bytes from the
// header on). Returns 0, or -1 when count is not positive, when the header
// announces more bytes than are available, when count could not come from a
// block of that length, or when the memory for count samples cannot be had.
// Bits past the announced length read as zeros.
// *used receives the header plus the announced length.
int LZHDecode(int16_t sampleType, int32_t count, int16_t coding, float min, float max,
              const uint8_t* data, size_t available, const LzhSampleSink& sink,
              size_t* used = nullptr);

// The same into samples (count bytes, or count floats).
int LZHDecodeInto(int16_t sampleType, int32_t count, int16_t coding, float min, float max,
                  const uint8_t* data, size_t available, void* samples, size_t* used = nullptr);

// Appends one block for count samples to out. Returns 0, or -1 with out as
// it was when a float sample has no 16-bit value (it is not a number, or it
// and a limit are infinite, or a limit is not a number) or the block's
// memory cannot be had.
int LZHEncode(int16_t sampleType, int32_t count, int16_t coding, float min, float max,
              const LzhSampleSource& source, std::vector<uint8_t>& out);

// The scale of the float transform: the largest power of two not above
// 65534 / |max - min| (32768 when they are equal; the decoder then takes 0.5).
double LZHScale(float min, float max);

// The most samples a block of that many coded bytes holds when it was
// written by LZHEncode (the cap for counts read from a file).
uint64_t LZHMostSamples(int16_t sampleType, uint64_t codedBytes);
