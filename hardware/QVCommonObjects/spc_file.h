#pragma once
// Spectra in the published SPC file format (new format, version byte 0x4B,
// little-endian): a 512-byte main header, an optional X array of floats,
// then one subfile per spectrum, each a 32-byte subheader and its Y values.
//
// Main header fields used: ftflgs (0), fversn (1), fexper (2, the
// technique), fexp (3), fnpts (4), ffirst and flast (8, 16, doubles), fnsub
// (24), fxtype, fytype, fztype (28-30), fdate (32: minute in bits 0-5, hour
// 6-10, day 11-15, month 16-19, year from bit 20), fcmnt (88, 130 bytes). Subheader: subexp (1; 0x80 for floats), subindx (2), subtime and
// subnext (4, 8: the Z values), subnpts (16). Integer Y values (16-bit with
// TSPREC, else 32-bit) are scaled by 2^(subexp - bits).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace QVCOMMONOBJECTSLib {

inline constexpr uint8_t kSpcSixteenBit = 0x01;    // TSPREC
inline constexpr uint8_t kSpcMultifile = 0x04;     // TMULTI
inline constexpr uint8_t kSpcOrderedZ = 0x10;      // TORDRD
inline constexpr uint8_t kSpcXYPerSubfile = 0x40;  // TXYXYS
inline constexpr uint8_t kSpcXValues = 0x80;       // TXVALS
inline constexpr uint8_t kSpcNewFormat = 0x4B;
inline constexpr size_t kSpcHeaderSize = 512;
inline constexpr size_t kSpcSubheaderSize = 32;
inline constexpr size_t kSpcCommentOffset = 88, kSpcCommentSize = 130;

struct SpcSubfile {
    float z = 0, zNext = 0;
    std::vector<float> y;
};

struct SpcFile {
    uint8_t flags = 0;
    uint8_t xType = 0, yType = 0, zType = 0;
    uint8_t technique = 0;
    uint32_t date = 0;     // packed as fdate
    std::string comment;   // at most 129 bytes are kept
    double first = 0, last = 0;
    int32_t points = 0;
    std::vector<float> x;  // with kSpcXValues
    std::vector<SpcSubfile> subfiles;
};

// The file's bytes: flags, X array and subfiles as given (every subfile
// holds `points` values; the multifile flag follows the subfile count).
std::string WriteSpcFile(const SpcFile& file);

// Reads a whole file. Files with an X array per subfile (TXYXYS) and the
// old format are refused, as are damaged ones; `error` says why.
bool ReadSpcFile(std::string_view bytes, SpcFile* file, std::string* error);

}  // namespace QVCOMMONOBJECTSLib
