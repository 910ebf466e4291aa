/*
 * Builds simulated detector frames as flat byte vectors and computes where an image sample lands
 * in them. The generator walks the layout row by row, picks a fixed or computed value for each
 * sample and encodes it in the layout's byte order.
 */
#include "hardware/testing/fx2/fx2_frame.h"

namespace kestrola::hw::testing {

size_t Fx2FrameLayout::frameBytes() const {
    return headerBytes + size_t(samplesPerRow()) * rows() * bytesPerSample + trailerBytes;
}

size_t Fx2FrameLayout::offsetOf(uint32_t x, uint32_t y) const {
    // With 7 samples a row, 1 prefix sample, 1 leading dummy row, no header and 2-byte samples,
    // (3, 1) gives (2 * 7 + 1 + 3) * 2 = 36.
    const size_t row = size_t(leadingDummyRows) + y;
    return headerBytes + (row * samplesPerRow() + prefixPixels + x) * bytesPerSample;
}

Fx2FrameGenerator::Fx2FrameGenerator(Fx2FrameLayout layout) : layout_(layout) {
    pixels_ = [this](uint32_t x, uint32_t y, uint32_t frame) {
        return x + y * layout_.width + frame;
    };
}

void Fx2FrameGenerator::put(std::vector<uint8_t>& out, size_t at, uint32_t value) const {
    const uint32_t n = layout_.bytesPerSample;
    for (uint32_t b = 0; b < n; ++b) {
        const uint8_t byte = static_cast<uint8_t>(value >> (8 * b));
        // Big-endian 0x1234 in two bytes: b = 0 puts 0x34 at at + 1.
        out[at + (layout_.bigEndian ? n - 1 - b : b)] = byte;
    }
}

std::vector<uint8_t> Fx2FrameGenerator::next() {
    const Fx2FrameLayout& l = layout_;
    // Header and trailer keep this fill; the loop overwrites only the rows.
    std::vector<uint8_t> out(l.frameBytes(), l.padByte);
    size_t at = l.headerBytes;
    for (uint32_t row = 0; row < l.rows(); ++row) {
        const bool image = row >= l.leadingDummyRows && row < l.leadingDummyRows + l.height;
        for (uint32_t s = 0; s < l.samplesPerRow(); ++s, at += l.bytesPerSample) {
            uint32_t value = l.dummyValue;
            if (image) {
                if (s < l.prefixPixels)
                    value = l.prefixValue;
                else if (s >= l.prefixPixels + l.width)
                    value = l.overscanValue;
                else
                    value = pixels_(s - l.prefixPixels, row - l.leadingDummyRows, frame_);
            }
            put(out, at, value);
        }
    }
    ++frame_;
    return out;
}

}  // namespace kestrola::hw::testing
