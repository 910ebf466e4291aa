// The serial controller's stored hardware configuration comes from outside
// twice: as the controller image a controller sends (any bytes), and as the
// block of integers a parameter list or a configuration file hands to a
// write (any values). Input: a format byte, a direction byte (bit 0 set: the
// bytes that follow are a controller image; clear: they are the block's 87
// integers and the two extra blocks, little-endian, missing ones 0). Either
// way the conversions, and a read of the image they give, run without fault
// and within the image. (A block need not come back as it went: the
// extended view rebuilds flags from the motor types, and values outside a
// field's range keep their low bits.)

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hardware/QVHardware/config_hardware.h"

namespace {

void Require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "fuzz property does not hold: %s\n", what);
    std::abort();
}

struct Format {
    int32_t format, fieldSet;
};
// The formats and field sets the controllers use.
constexpr Format kFormats[] = {{1, 1}, {2, 2}, {2, 4}, {4, 4}, {5, 5},
                               {6, 7}, {7, 7}, {8, 8}, {9, 9}, {10, 8}};

int32_t Int(const uint8_t* data, size_t size, size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i)
        if (at + i < size) v |= static_cast<uint32_t>(data[at + i]) << (8 * i);
    int32_t out;
    std::memcpy(&out, &v, 4);
    return out;
}

void View(CConfigHardware& c, int32_t format) {
    if (format == 2 || format == 6 || format == 8 || format == 10)
        c.ToStandardView();
    else if (format == 4 || format == 7)
        c.ToExtendedView();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const Format f = kFormats[data[0] % (sizeof kFormats / sizeof kFormats[0])];
    const bool fromController = (data[1] & 1) != 0;
    const bool selfCalibrating = (data[1] & 2) != 0;
    data += 2;
    size -= 2;

    qvstream stream;
    CConfigHardware c(nullptr, stream);
    c.SetFormats(f.format, f.fieldSet);
    c.SetSelfCalibrating(selfCalibrating);
    if (fromController) {
        std::array<uint8_t, 68>& image = c.Image();
        image.fill(0);
        std::memcpy(image.data(), data, size < image.size() ? size : image.size());
        c.SwapByteOrder(image);
        View(c, f.format);
        c.ImageToBlock();
    } else {
        CConfigHardware::Block block{};
        for (size_t i = 0; i < block.size(); ++i) block[i] = Int(data, size, 4 * i);
        CConfigHardware::Extra a{}, b{};
        for (size_t i = 0; i < 3; ++i) {
            a[i] = Int(data, size, 4 * (block.size() + i));
            b[i] = Int(data, size, 4 * (block.size() + 3 + i));
        }
        c.SetConfigurationBlocks(block, b, a);
    }
    // Block to image, and that image read again as a controller's.
    c.BlockToImage();
    std::array<uint8_t, 68> image = c.Image();
    Require(c.ImageLength() <= image.size(), "the image fits its buffer");
    c.SwapByteOrder(image);

    CConfigHardware again(nullptr, stream);
    again.SetFormats(f.format, f.fieldSet);
    again.SetSelfCalibrating(selfCalibrating);
    again.Image() = image;
    again.SwapByteOrder(again.Image());
    View(again, f.format);
    again.ImageToBlock();
    again.BlockToImage();
    return 0;
}
