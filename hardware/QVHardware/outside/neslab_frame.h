#pragma once
// The binary frame of the NESLAB baths: lead 0xCA, address 0x00 0x01, the
// command byte, the count n of data bytes, the data, and the checksum (the
// bitwise NOT of the 8-bit sum of the address, command, count and data).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qvneslab {

inline constexpr uint8_t kLead = 0xCA;

uint8_t Checksum(const uint8_t* from, size_t count);
std::vector<uint8_t> Frame(uint8_t command, const std::vector<uint8_t>& data = {});
// A value in tenths (or another factor) as a 16-bit two's-complement count,
// high byte first, rounded to the nearest count.
void Encode(double value, int32_t factor, uint8_t* high, uint8_t* low);
// Whether `value` is a number whose count fits the two bytes (Encode would
// otherwise send the nearest end).
bool Fits(double value, int32_t factor);
double Decode(uint8_t high, uint8_t low, int32_t factor);
// A reply is good when it is at least 6 + n bytes, leads with 0xCA, carries
// `command` and its checksum matches.
bool IsGoodReply(const std::vector<uint8_t>& reply, uint8_t command);

}  // namespace qvneslab
