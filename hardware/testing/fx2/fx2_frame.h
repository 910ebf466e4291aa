#pragma once
// Frames as a detector board sends them on its bulk pipe: rows of samples
// with prefix samples before the image and overscan samples after it,
// dummy rows before and after the image rows, an optional header and
// trailer of raw bytes, 1 to 4 bytes per sample in either byte order.
// The image's values come from a function of (x, y, frame number); prefix,
// overscan and dummy samples carry fixed values so a test can see which of
// them a controller kept.

#include <cstdint>
#include <functional>
#include <vector>

namespace kestrola::hw::testing {

struct Fx2FrameLayout {
    uint32_t width = 0;           // image samples per row
    uint32_t height = 0;          // image rows
    uint32_t prefixPixels = 0;    // samples before the image in every row
    uint32_t overscanPixels = 0;  // samples after the image in every row
    uint32_t leadingDummyRows = 0;
    uint32_t trailingDummyRows = 0;
    uint32_t headerBytes = 0;   // raw bytes before the first row
    uint32_t trailerBytes = 0;  // raw bytes after the last row
    uint32_t bytesPerSample = 2;
    bool bigEndian = false;
    uint32_t prefixValue = 0xAAAA;
    uint32_t overscanValue = 0xBBBB;
    uint32_t dummyValue = 0xCCCC;
    uint8_t padByte = 0xEE;  // header and trailer

    uint32_t samplesPerRow() const { return prefixPixels + width + overscanPixels; }
    uint32_t rows() const { return leadingDummyRows + height + trailingDummyRows; }
    size_t frameBytes() const;
    // Byte offset of image sample (x, y) in the frame.
    size_t offsetOf(uint32_t x, uint32_t y) const;
};

class Fx2FrameGenerator {
public:
    using PixelFunction = std::function<uint32_t(uint32_t x, uint32_t y, uint32_t frame)>;

    // Default image: x + y * width + frame (truncated to the sample size).
    explicit Fx2FrameGenerator(Fx2FrameLayout layout);
    void setPixels(PixelFunction pixels) { pixels_ = std::move(pixels); }
    void setLayout(const Fx2FrameLayout& layout) { layout_ = layout; }
    const Fx2FrameLayout& layout() const { return layout_; }

    // The next frame's bytes (frame numbers count from 0).
    std::vector<uint8_t> next();
    uint32_t framesMade() const { return frame_; }

private:
    void put(std::vector<uint8_t>& out, size_t at, uint32_t value) const;

    Fx2FrameLayout layout_;
    PixelFunction pixels_;
    uint32_t frame_ = 0;
};

}  // namespace kestrola::hw::testing
