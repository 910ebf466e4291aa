/*
 * Turns the frame format record into its 88 stored bytes and back. Writer and Reader each move a
 * pointer through the bytes, so the two functions must name the fields in the same order and with
 * the same widths.
 */
#include "video_header.h"

#include <cstring>

namespace {

class Writer {
public:
    explicit Writer(uint8_t* out) : m_pOut(out) {}
    template <typename T>
    void Put(T value) {
        auto bits = static_cast<uint64_t>(value);
        // Lowest byte first: a width of 640 (0x280) becomes 80 02 00 00. A height of -480 is
        // sign-extended and its low four bytes, 20 FE FF FF, are kept.
        for (size_t i = 0; i < sizeof(T); ++i) *m_pOut++ = static_cast<uint8_t>(bits >> (8 * i));
    }

private:
    uint8_t* m_pOut;
};

class Reader {
public:
    explicit Reader(const uint8_t* in) : m_pIn(in) {}
    template <typename T>
    T Get() {
        uint64_t bits = 0;
        for (size_t i = 0; i < sizeof(T); ++i) bits |= static_cast<uint64_t>(*m_pIn++) << (8 * i);
        // The cast back to T restores the sign, so those bytes read as int32_t give -480 again.
        return static_cast<T>(bits);
    }

private:
    const uint8_t* m_pIn;
};

}  // namespace

// The fields fill the array exactly: 48 bytes up to the frame time, then 40 for the bitmap header.
// Writer does not check the end, so a new field needs a larger kVideoInfoBytes.
std::array<uint8_t, kVideoInfoBytes> PackVideoInfo(const VQVideoInfoHeader& info) {
    std::array<uint8_t, kVideoInfoBytes> bytes{};
    Writer w(bytes.data());
    for (int32_t v : info.source) w.Put(v);
    for (int32_t v : info.target) w.Put(v);
    w.Put(info.bitRate);
    w.Put(info.bitErrorRate);
    w.Put(info.averageTimePerFrame);
    const VQBitmapHeader& b = info.bitmap;
    w.Put(b.size), w.Put(b.width), w.Put(b.height), w.Put(b.planes), w.Put(b.bitCount);
    w.Put(b.compression), w.Put(b.imageSize), w.Put(b.xPelsPerMeter), w.Put(b.yPelsPerMeter);
    w.Put(b.colorsUsed), w.Put(b.colorsImportant);
    return bytes;
}

// The caller must supply at least 88 readable bytes, as no length is passed.
VQVideoInfoHeader UnpackVideoInfo(const uint8_t* bytes) {
    VQVideoInfoHeader info;
    Reader r(bytes);
    for (int32_t& v : info.source) v = r.Get<int32_t>();
    for (int32_t& v : info.target) v = r.Get<int32_t>();
    info.bitRate = r.Get<uint32_t>();
    info.bitErrorRate = r.Get<uint32_t>();
    info.averageTimePerFrame = r.Get<int64_t>();
    VQBitmapHeader& b = info.bitmap;
    b.size = r.Get<uint32_t>(), b.width = r.Get<int32_t>(), b.height = r.Get<int32_t>();
    b.planes = r.Get<uint16_t>(), b.bitCount = r.Get<uint16_t>();
    b.compression = r.Get<uint32_t>(), b.imageSize = r.Get<uint32_t>();
    b.xPelsPerMeter = r.Get<int32_t>(), b.yPelsPerMeter = r.Get<int32_t>();
    b.colorsUsed = r.Get<uint32_t>(), b.colorsImportant = r.Get<uint32_t>();
    return info;
}
