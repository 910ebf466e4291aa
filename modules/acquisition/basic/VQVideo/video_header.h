#pragma once
// The frame format record: a bitmap header inside a video-info header, the
// 88 bytes stored per camera under "Format[<camera>]" of VQVideo.ini. Fields
// have fixed widths and are packed and unpacked one by one (little-endian),
// so the stored bytes do not depend on the compiler's layout.

#include <array>
#include <cstdint>

struct VQBitmapHeader {
    uint32_t size = 40;
    int32_t width = 0;
    int32_t height = 0;  // negative: rows top-down
    uint16_t planes = 1;
    uint16_t bitCount = 0;
    uint32_t compression = 0;
    uint32_t imageSize = 0;
    int32_t xPelsPerMeter = 0;
    int32_t yPelsPerMeter = 0;
    uint32_t colorsUsed = 0;
    uint32_t colorsImportant = 0;
};

struct VQVideoInfoHeader {
    int32_t source[4] = {};  // left, top, right, bottom
    int32_t target[4] = {};
    uint32_t bitRate = 0;
    uint32_t bitErrorRate = 0;
    int64_t averageTimePerFrame = 0;  // 100 ns units
    VQBitmapHeader bitmap;
};

inline constexpr uint32_t kVideoInfoBytes = 88;

std::array<uint8_t, kVideoInfoBytes> PackVideoInfo(const VQVideoInfoHeader& info);
VQVideoInfoHeader UnpackVideoInfo(const uint8_t* bytes);
