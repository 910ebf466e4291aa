/*
 * Converts between an SpcFile and the bytes of an SPC file, entirely in memory. WriteSpcFile fills
 * a zeroed header by offset, then appends the X array and one subheader with Y values per subfile.
 * ReadSpcFile walks the same layout with a running offset `at`. Both use the same literal offsets,
 * so a field moved in one has to move in the other. The writer emits Y values as floats, while the
 * reader also accepts scaled integers.
 */
#include "hardware/QVCommonObjects/spc_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace QVCOMMONOBJECTSLib {

namespace {

template <class T>
void Put(std::string& bytes, size_t offset, T value) {
    // The format is little-endian, as this machine is.
    std::memcpy(bytes.data() + offset, &value, sizeof(T));
}

// Copies instead of casting the pointer, because fields and values may lie unaligned. The caller
// must have checked that offset + sizeof(T) is inside `bytes`.
template <class T>
T Get(std::string_view bytes, size_t offset) {
    T value{};
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

void Append(std::string& bytes, const std::vector<float>& values) {
    const size_t at = bytes.size();
    bytes.resize(at + values.size() * sizeof(float));
    if (!values.empty())
        std::memcpy(bytes.data() + at, values.data(), values.size() * sizeof(float));
}

}  // namespace

std::string WriteSpcFile(const SpcFile& file) {
    std::string bytes(kSpcHeaderSize, '\0');
    // The two multifile bits come from the subfile count, not from the caller: 0x94 with one
    // subfile is written as 0x80, and 0x80 with two as 0x94.
    uint8_t flags = file.flags & static_cast<uint8_t>(~(kSpcMultifile | kSpcOrderedZ));
    if (file.subfiles.size() > 1) flags |= kSpcMultifile | kSpcOrderedZ;
    Put<uint8_t>(bytes, 0, flags);
    Put<uint8_t>(bytes, 1, kSpcNewFormat);
    Put<uint8_t>(bytes, 2, file.technique);
    Put<uint8_t>(bytes, 3, 0x80);
    Put<int32_t>(bytes, 4, file.points);
    Put<double>(bytes, 8, file.first);
    Put<double>(bytes, 16, file.last);
    Put<int32_t>(bytes, 24, static_cast<int32_t>(file.subfiles.size()));
    Put<uint8_t>(bytes, 28, file.xType);
    Put<uint8_t>(bytes, 29, file.yType);
    Put<uint8_t>(bytes, 30, file.zType);
    Put<uint32_t>(bytes, 32, file.date);
    // The comment field ends with a zero byte.
    file.comment.copy(bytes.data() + kSpcCommentOffset,
                      std::min(file.comment.size(), kSpcCommentSize - 1));
    // file.x must hold `points` values, since the reader takes that many before the first
    // subheader.
    if (flags & kSpcXValues) Append(bytes, file.x);
    for (size_t index = 0; index < file.subfiles.size(); ++index) {
        const SpcSubfile& subfile = file.subfiles[index];
        std::string header(kSpcSubheaderSize, '\0');
        Put<uint8_t>(header, 1, 0x80);
        Put<uint16_t>(header, 2, static_cast<uint16_t>(index));
        Put<float>(header, 4, subfile.z);
        Put<float>(header, 8, subfile.zNext);
        Put<int32_t>(header, 16, file.points);
        bytes += header;
        Append(bytes, subfile.y);
    }
    return bytes;
}

// `file` is assigned only after everything was read, so a refusal leaves it as it was; `error` is
// written only on refusal.
bool ReadSpcFile(std::string_view bytes, SpcFile* file, std::string* error) {
    auto fail = [error](const char* why) {
        *error = why;
        return false;
    };
    if (bytes.size() < kSpcHeaderSize) return fail("The file is too short for an SPC header.");
    SpcFile read;
    read.flags = Get<uint8_t>(bytes, 0);
    if (Get<uint8_t>(bytes, 1) != kSpcNewFormat) return fail("Unhandled spc file format.");
    if (read.flags & kSpcXYPerSubfile) return fail("Unhandled spc file format (XYXY).");
    read.points = Get<int32_t>(bytes, 4);
    read.first = Get<double>(bytes, 8);
    read.last = Get<double>(bytes, 16);
    int32_t subfiles = Get<int32_t>(bytes, 24);
    read.xType = Get<uint8_t>(bytes, 28);
    read.yType = Get<uint8_t>(bytes, 29);
    read.zType = Get<uint8_t>(bytes, 30);
    read.technique = Get<uint8_t>(bytes, 2);
    read.date = Get<uint32_t>(bytes, 32);
    // Without a zero byte find gives npos and all 130 bytes are kept.
    const std::string_view comment = bytes.substr(kSpcCommentOffset, kSpcCommentSize);
    read.comment = std::string(comment.substr(0, comment.find('\0')));
    // The stored count matters only with the multifile flag; 0 or less also reads as one subfile.
    if (!(read.flags & kSpcMultifile) || subfiles < 1) subfiles = 1;
    if (read.points < 1) return fail("The SPC file has no points.");

    const bool sixteenBit = read.flags & kSpcSixteenBit;
    const size_t points = static_cast<size_t>(read.points);
    const size_t valueSize = sixteenBit ? 2 : 4;
    size_t at = kSpcHeaderSize;
    // Sizes are checked against the file before anything is allocated.
    auto fits = [&](size_t count, size_t size) { return count <= (bytes.size() - at) / size; };
    if (read.flags & kSpcXValues) {
        // Dividing the bytes left avoids overflow in count * size: in a 1000-byte file 488 remain
        // after the header, room for 122 floats.
        if (!fits(points, sizeof(float))) return fail("The SPC file ends inside its X values.");
        read.x.resize(points);
        std::memcpy(read.x.data(), bytes.data() + at, points * sizeof(float));
        at += points * sizeof(float);
    }
    for (int32_t index = 0; index < subfiles; ++index) {
        if (!fits(1, kSpcSubheaderSize)) return fail("The SPC file ends inside a subfile header.");
        const std::string_view header = bytes.substr(at, kSpcSubheaderSize);
        at += kSpcSubheaderSize;
        const int8_t exponent = Get<int8_t>(header, 1);
        SpcSubfile subfile;
        subfile.z = Get<float>(header, 4);
        subfile.zNext = Get<float>(header, 8);
        const bool floats = static_cast<uint8_t>(exponent) == 0x80;
        // Float values take 4 bytes even when the 16-bit flag is set, so the size is chosen per
        // subfile.
        const size_t size = floats ? 4 : valueSize;
        if (!fits(points, size)) return fail("The SPC file ends inside a subfile's values.");
        subfile.y.resize(points);
        for (size_t i = 0; i < points; ++i, at += size) {
            if (floats) {
                subfile.y[i] = Get<float>(bytes, at);
            } else {
                // With exponent 2, a 16-bit 16384 becomes 16384 * 2^(2-16) = 1. A double holds any
                // 32-bit integer exactly, so rounding happens only in the cast to float.
                const double whole = sixteenBit ? Get<int16_t>(bytes, at) : Get<int32_t>(bytes, at);
                subfile.y[i] =
                    static_cast<float>(std::ldexp(whole, exponent - static_cast<int>(size * 8)));
            }
        }
        read.subfiles.push_back(std::move(subfile));
    }
    *file = std::move(read);
    return true;
}

}  // namespace QVCOMMONOBJECTSLib
