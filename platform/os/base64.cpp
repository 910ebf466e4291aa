/*
 * Turns bytes into base64 text and back, each function in one pass with no shared state. Encoding
 * packs three bytes into a 24-bit word and cuts it into four digits; decoding collects six bits
 * per digit and emits a byte whenever eight are there.
 */
#include "platform/os/base64.h"

#include <cstdint>

namespace kestrola::os {

std::string encodeBase64(std::string_view bytes) {
    static const char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const uint32_t b0 = static_cast<uint8_t>(bytes[i]);
        const uint32_t b1 = i + 1 < bytes.size() ? static_cast<uint8_t>(bytes[i + 1]) : 0;
        const uint32_t b2 = i + 2 < bytes.size() ? static_cast<uint8_t>(bytes[i + 2]) : 0;
        const uint32_t word = (b0 << 16) | (b1 << 8) | b2;
        out += kDigits[(word >> 18) & 63];
        out += kDigits[(word >> 12) & 63];
        // Missing bytes were read as zero, and their digits become padding: the single byte "M"
        // gives "TQ==".
        out += i + 1 < bytes.size() ? kDigits[(word >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kDigits[word & 63] : '=';
    }
    return out;
}

std::string decodeBase64(std::string_view text) {
    std::string out;
    uint32_t word = 0;
    int bits = 0;
    for (char c : text) {
        int value;
        if (c >= 'A' && c <= 'Z')
            value = c - 'A';
        else if (c >= 'a' && c <= 'z')
            value = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            value = c - '0' + 52;
        else if (c == '+')
            value = 62;
        else if (c == '/')
            value = 63;
        else if (c == '=')
            break;
        else
            return {};
        // Old bits may run off the top, since at most six unread bits are carried into each step.
        word = (word << 6) | static_cast<uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((word >> bits) & 0xFF);
        }
    }
    // Leftover bits short of a byte are dropped, so missing padding is accepted.
    return out;
}

}  // namespace kestrola::os
