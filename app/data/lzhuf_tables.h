#pragma once
// Constants and position-code tables of the chunk coder.

#include <array>
#include <cstdint>

namespace lzhuf {

inline constexpr int N = 4096;                         // window
inline constexpr int F = 60;                           // look-ahead
inline constexpr int kThreshold = 2;                   // matches longer than this are coded
inline constexpr int kNil = N;                         // empty tree link
inline constexpr int kSymbols = 256 - kThreshold + F;  // 314
inline constexpr int T = kSymbols * 2 - 1;             // 627 code-tree nodes
inline constexpr int R = T - 1;                        // root
inline constexpr uint32_t kMaxFreq = 0x8000;

struct PositionTables {
    std::array<uint8_t, 64> encodeLength{};
    std::array<uint8_t, 64> encodeCode{};
    std::array<uint8_t, 256> decodeCode{};
    std::array<uint8_t, 256> decodeLength{};
};

// Prefix lengths by the upper six position bits; codes and decode tables
// follow from them (each code covers 2^(8 - length) byte values).
constexpr PositionTables makePositionTables() {
    PositionTables t;
    int i = 0;
    auto fill = [&](int n, uint8_t len) {
        for (int k = 0; k < n; ++k) t.encodeLength[i++] = len;
    };
    fill(1, 3);
    fill(3, 4);
    fill(8, 5);
    fill(12, 6);
    fill(24, 7);
    fill(16, 8);
    int code = 0;
    for (int c = 0; c < 64; ++c) {
        t.encodeCode[c] = static_cast<uint8_t>(code);
        const int span = 1 << (8 - t.encodeLength[c]);
        for (int b = 0; b < span; ++b) {
            t.decodeCode[code + b] = static_cast<uint8_t>(c);
            t.decodeLength[code + b] = t.encodeLength[c];
        }
        code += span;
    }
    return t;
}

inline constexpr PositionTables kPositionTables = makePositionTables();

}  // namespace lzhuf
