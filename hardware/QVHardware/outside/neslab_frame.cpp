/*
 * Builds and checks the frames exchanged with the bath and converts values to and from their two
 * data bytes. Checksum serves both directions, so a change to it alters what is sent as well as
 * what is accepted.
 */
#include "hardware/QVHardware/outside/neslab_frame.h"

#include <cmath>

namespace qvneslab {

uint8_t Checksum(const uint8_t* from, size_t count) {
    uint8_t sum = 0;
    for (size_t i = 0; i < count; ++i) sum = static_cast<uint8_t>(sum + from[i]);
    return static_cast<uint8_t>(~sum);
}

// frame[1] keeps the 0x00 it was created with. The checksum leaves out the lead byte: for command
// 0x09 without data the sum 00+01+09+00 is 0x0A and the last byte 0xF5.
std::vector<uint8_t> Frame(uint8_t command, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> frame(5 + data.size() + 1, 0);
    frame[0] = kLead;
    frame[2] = 0x01;
    frame[3] = command;
    frame[4] = static_cast<uint8_t>(data.size());
    for (size_t i = 0; i < data.size(); ++i) frame[5 + i] = data[i];
    frame.pop_back();
    frame.push_back(Checksum(frame.data() + 1, frame.size() - 1));
    return frame;
}

// With factor 10, 37.5 becomes 375, bytes 0x01 0x77, and -5.0 becomes -50, bytes 0xFF 0xCE. The
// clamp keeps the cast to int16_t defined; a NaN comes out of it as 32767.
void Encode(double value, int32_t factor, uint8_t* high, uint8_t* low) {
    double scaled = std::round(value * factor);
    scaled = std::fmax(-32768.0, std::fmin(32767.0, scaled));
    const auto count = static_cast<uint16_t>(static_cast<int16_t>(scaled));
    *high = static_cast<uint8_t>(count >> 8);
    *low = static_cast<uint8_t>(count & 0xFF);
}

bool Fits(double value, int32_t factor) {
    const double scaled = std::round(value * factor);
    return scaled >= -32768.0 && scaled <= 32767.0;  // false for a value that is no number
}

// Going through int16_t restores the sign: 0xFF 0xCE is -50, or -5.0 with factor 10. A factor of 0
// divides by 1.
double Decode(uint8_t high, uint8_t low, int32_t factor) {
    const auto count = static_cast<int16_t>(static_cast<uint16_t>(high << 8 | low));
    return static_cast<double>(count) / (factor ? factor : 1);
}

// The size is tested before each indexed access. With n = 3 the reply needs 9 bytes and its
// checksum is at index 8; bytes after that are ignored.
bool IsGoodReply(const std::vector<uint8_t>& reply, uint8_t command) {
    if (reply.size() < 6 || reply[0] != kLead || reply[3] != command) return false;
    const size_t n = reply[4];
    if (reply.size() < 6 + n) return false;
    return Checksum(reply.data() + 1, 4 + n) == reply[5 + n];
}

}  // namespace qvneslab
