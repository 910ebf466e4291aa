// The controller image of the serial controllers and its conversions: byte
// order, the standard and extended views of the one-monochromator layout,
// and the image to and from the 87-integer configuration block.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "hardware/QVHardware/config_hardware.h"

namespace {

using ImageBytes = std::array<uint8_t, 68>;

// The image holds its 16-bit fields low byte first, so bytes 0x34, 0x12 read as 0x1234 whatever
// the host's own order. Callers pass offsets up to 66, because neither this nor the other
// accessors check the range.
uint16_t get16(const ImageBytes& img, size_t at) {
    return static_cast<uint16_t>(img[at] | (img[at + 1] << 8));
}
// For fields that can be negative: bytes 0xFF, 0xFF give -1 here and 65535 through get16.
int16_t gets16(const ImageBytes& img, size_t at) {
    return static_cast<int16_t>(get16(img, at));
}
// Keeps the low 16 bits and drops the rest without a report: 0x12345 is stored as 0x2345, and -1
// as 0xFFFF, which gets16 turns back into -1.
void set16(ImageBytes& img, size_t at, int32_t value) {
    img[at] = static_cast<uint8_t>(value);
    img[at + 1] = static_cast<uint8_t>(value >> 8);
}
// Gathered in an unsigned value, since shifting a byte of 0x80 or more into the top of a signed
// int would overflow.
int32_t get32(const ImageBytes& img, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(img[at + i]) << (8 * i);
    return static_cast<int32_t>(v);
}
void set32(ImageBytes& img, size_t at, int32_t value) {
    for (int i = 0; i < 4; ++i) img[at + i] = static_cast<uint8_t>(uint32_t(value) >> (8 * i));
}
// A grating density kept as float bits, as the whole number the image holds:
// rounded toward zero as a conversion does, a value past the integers'
// range held at its end and one that is no number as 0 (the bits come from
// a controller or a parameter list and may be anything).
int32_t wholeDensity(int32_t bits) {
    float density;
    std::memcpy(&density, &bits, 4);
    if (std::isnan(density)) return 0;
    // The literal rounds to 2147483648.0f, the nearest float, so this test catches exactly the
    // values the cast below could not hold. The lower limit is itself a float and needs no such
    // care.
    if (density >= 2147483647.0f) return INT32_MAX;
    if (density <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(density);
}
void reverse(ImageBytes& img, size_t at, size_t width) {
    std::reverse(img.begin() + at, img.begin() + at + width);
}
bool in(int32_t v, int32_t low, int32_t high) {
    return v >= low && v <= high;
}
bool oneOf(int32_t v, std::initializer_list<int32_t> values) {
    return std::find(values.begin(), values.end(), v) != values.end();
}

// In the one-monochromator layouts this word says which view the image is in. The
// two-monochromator formats 1, 5 and 9 keep the second monochromator's flags in the same two
// bytes, so the marker may not be written there.
constexpr size_t kMarker = 12;
// Both bytes of each marker are equal, so the marker reads the same before and after
// SwapByteOrder.
constexpr uint16_t kStandard = 0x5A5A, kExtended = 0xA5A5;
// Where the extended view keeps motors 2 to 5. The standard view has the same motors, in this
// order, at bytes 14 to 17, and their flags are bits 1 to 4.
constexpr size_t kMotors2to5[] = {1, 6, 7, 8};

}  // namespace

// Reverses each multi-byte field in place, so a second call with the same format undoes the first.
// Exactly one call belongs between the controller's order and the low-byte-first order the
// accessors expect.
void CConfigHardware::SwapByteOrder(ImageBytes& img) const {
    switch (m_nFormat) {
        case 1:
        case 5:
        case 9:
            for (size_t at : {2, 4, 10, 27, 6, 8, 12, 29, 23, 25}) reverse(img, at, 2);
            return;
        case 2:
        case 4:
        case 6:
        case 7:
        case 8:
        case 10:
            // The density floats of formats 8 and 10, from byte 39 or 45 on, are not in these
            // lists and keep their byte order.
            for (size_t at : {2, 4, 10, 27, 12}) reverse(img, at, 2);
            if (m_nFormat == 8)
                for (size_t at : {33, 35, 37}) reverse(img, at, 2);
            if (m_nFormat == 10)
                for (size_t at : {33, 37, 41}) reverse(img, at, 4);
            return;
        // An unknown format leaves the image as it is.
        default:
            return;
    }
}

// Turns the extended view's type codes into small motor numbers plus a flag word, then clears the
// bytes only the extended view uses. Field sets other than 4, 7, 8 and 10 get a zero marker and no
// drive settings instead.
void CConfigHardware::ToStandardView() {
    ImageBytes& img = m_Image;
    if (oneOf(m_nFieldSet, {4, 7, 8, 10})) {
        // An image that is not marked extended keeps its flag word and motor bytes; only the
        // marker and the clearing below apply to it.
        if (get16(img, kMarker) == kExtended) {
            uint16_t flags = 0;
            // A drive type 0 is no drive (the write side asks 0 < type < 22).
            if (in(img[0], 1, 21))
                flags |= 1;
            else
                img[0] = 0;
            for (size_t j = 0; j < 4; ++j) {
                const uint8_t motor = img[kMotors2to5[j]];
                // The standard view drops the offset of 64: a code of 67 in byte 6 (j = 1) becomes
                // 3 in byte 15 and sets flag bit 2. A code outside the range counts as no motor.
                if (in(motor, 64, 74)) {
                    img[14 + j] = static_cast<uint8_t>(motor - 64);
                    flags |= static_cast<uint16_t>(1u << (1 + j));
                } else {
                    img[14 + j] = 0;
                }
            }
            // The value in byte 9 stays where it is, as both views use that byte; only its
            // presence goes into bit 10.
            if (in(img[9], 97, 100)) flags |= 1u << 10;
            // Several codes fold into one flag here and in the next four lines, so the exact code
            // is lost: a 9 in byte 22 comes back from ToExtendedView as 10.
            if (oneOf(img[22], {9, 10})) flags |= 1u << 5;
            if (oneOf(img[23], {9, 11})) flags |= 1u << 6;
            if (oneOf(img[24], {2, 3, 5})) flags |= 1u << 7;
            if (oneOf(img[25], {2, 4, 6})) flags |= 1u << 8;
            if (oneOf(img[26], {7, 8})) flags |= 1u << 9;
            // The word is built from nothing, so bits 11 to 15 of the old flags end up 0.
            set16(img, 10, flags);
        }
        set16(img, kMarker, kStandard);
    } else {
        set16(img, kMarker, 0);
        img[21] = 0;
    }
    // This has to come last, because the flags above are worked out from several of these bytes.
    for (size_t at : {1, 6, 7, 8, 18, 19, 20, 22, 23, 24, 25, 26, 29, 30}) img[at] = 0;
}

// The way back from ToStandardView. Type codes are rebuilt from the flags and motor numbers; an
// image not marked standard only gets the new marker.
void CConfigHardware::ToExtendedView() {
    ImageBytes& img = m_Image;
    if (get16(img, kMarker) == kStandard) {
        const uint16_t flags = get16(img, 10);
        // Drive value 1 in the low three bits of byte 21 picks the codes 5, 6 and 8 for bytes 24
        // to 26; any other value picks 3, 4 and 7.
        const bool drive1 = (img[21] & 7) == 1;
        auto bit = [&](int b) { return (flags >> b) & 1; };
        if (!bit(0)) img[0] = 0;
        for (size_t j = 0; j < 4; ++j)
            img[kMotors2to5[j]] =
                bit(static_cast<int>(1 + j)) ? static_cast<uint8_t>(img[14 + j] + 64) : 0;
        if (!bit(10)) img[9] = 0;
        img[22] = bit(5) ? 10 : 0;
        img[23] = bit(6) ? 11 : 0;
        img[24] = bit(7) ? (drive1 ? 5 : 3) : 0;
        img[25] = bit(8) ? (drive1 ? 6 : 4) : 0;
        img[26] = bit(9) ? (drive1 ? 8 : 7) : 0;
        // The standard view has nothing to fill these bytes from, so old contents must not pass
        // for codes.
        for (size_t at : {18, 19, 20, 29, 30}) img[at] = 0;
    }
    set16(img, kMarker, kExtended);
}

// Unpacks monochromator m into its 24 integers from b[24 * m] on. For m = 1 that is b[24] to
// b[47], read from the words at 6 and 8, the motors at bytes 18 to 21, the signed word at 29 and
// the flags at 12.
void CConfigHardware::monoToBlock(int m) {
    const ImageBytes& img = m_Image;
    Block& b = m_Block;
    const size_t r = 24 * static_cast<size_t>(m), k = 4 * static_cast<size_t>(m);
    const uint16_t flags = get16(img, m == 0 ? 10 : 12);
    for (size_t i = 0; i < 16; ++i) b[r + i] = (flags >> i) & 1;
    b[r + 16] = img[static_cast<size_t>(m)];
    // Only the low half is the motor number; the high half can carry the settings read at the end
    // of this method.
    for (size_t j = 0; j < 4; ++j) b[r + 17 + j] = img[14 + k + j] & 0x0F;
    b[r + 21] = get16(img, 2 + k);
    b[r + 22] = get16(img, 4 + k);
    b[r + 23] = gets16(img, 27 + 2 * static_cast<size_t>(m));
    // Four settings per monochromator: b[75] to b[78] for the first, b[79] to b[82] for the
    // second.
    const size_t x = 75 + k;
    // This test and the next can both hold: field set 4 passes through both, while field set 7
    // passes only the second and leaves b[x] alone.
    if (m_nFieldSet == 4 || m_nFormat == 8 || m_nFormat == 10) {
        b[x] = img[21] & 7;
        // Byte 9 carries an offset of 96, so 97 gives 1; BlockToImage adds it again.
        b[x + 3] = img[9] - 96;
    }
    if (m_nFieldSet == 4 || m_nFieldSet == 7) {
        b[x + 1] = (img[21] >> 3) & 7;
        b[x + 3] = img[9] - 96;
        b[x + 2] = (img[21] >> 7) & 1;
    }
    // Here the settings sit in the high halves of the motor bytes. The third byte feeds b[x + 3]
    // and the top bit of the fourth feeds b[x + 2], so the two are crossed.
    if (m_nFieldSet == 5 || m_nFormat == 9) {
        b[x] = img[14 + k] >> 4;
        b[x + 1] = img[15 + k] >> 4;
        b[x + 3] = img[16 + k] >> 4;
        b[x + 2] = (img[17 + k] >> 7) & 1;
    }
}

// Nothing is cleared first: integers that the current format does not cover keep their earlier
// values.
void CConfigHardware::ImageToBlock() {
    const ImageBytes& img = m_Image;
    Block& b = m_Block;
    switch (m_nFormat) {
        case 1:
        case 5:
        case 9:
            monoToBlock(0);
            monoToBlock(1);
            for (size_t i = 0; i < 8; ++i) b[48 + i] = (img[22] >> i) & 1;
            b[56] = get16(img, 23);
            b[57] = get16(img, 25);
            // The upper three bits are masked off because BlockToImage sets some of them for
            // formats 5 and 9.
            b[58] = img[31] & 0x1F;
            break;
        case 2:
        case 6:
        case 8:
        case 10:
            monoToBlock(0);
            b[58] = img[31] & 0x1F;
            if (m_nFormat == 8 || m_nFormat == 10) {
                b[75] = img[21] & 7;
                b[77] = (img[21] >> 7) & 1;
                b[83] = b[9];
                // The densities follow three numbers that start at byte 33: 16-bit ones end at 33
                // + 3 * 2 = 39, 32-bit ones at 33 + 3 * 4 = 45.
                size_t densities = 39;
                if (m_nFormat == 10) {
                    for (size_t i = 0; i < 3; ++i) m_ExtraB[i] = get32(img, 33 + 4 * i);
                    densities = 45;
                } else {
                    for (size_t i = 0; i < 3; ++i) b[84 + i] = gets16(img, 33 + 2 * i);
                }
                // Densities are floats kept as they are; an erased one reads 0.
                for (size_t i = 0; i < 3; ++i) {
                    uint32_t raw;
                    std::memcpy(&raw, &img[densities + 4 * i], 4);
                    m_ExtraA[i] = raw == 0xFFFFFFFFu ? 0 : static_cast<int32_t>(raw);
                }
            }
            break;
        case 4:
        case 7: {
            // The order of these offsets fixes the order in the block, b[59] to b[67] and then
            // b[68] to b[74]. BlockToImage has the same two lists, and they must change together.
            const size_t motors[] = {0, 1, 6, 7, 8, 9, 18, 19, 20};
            const size_t binaries[] = {22, 23, 24, 25, 26, 29, 30};
            for (size_t i = 0; i < 9; ++i) b[59 + i] = img[motors[i]];
            for (size_t i = 0; i < 7; ++i) b[68 + i] = img[binaries[i]];
            b[21] = get16(img, 2);
            b[22] = get16(img, 4);
            b[23] = gets16(img, 27);
            const uint16_t flags = get16(img, 10);
            for (size_t i = 0; i < 16; ++i) b[i] = (flags >> i) & 1;
            if (m_nFormat == 4) b[75] = img[21] & 7;
            b[76] = (img[21] >> 3) & 7;
            b[77] = (img[21] >> 7) & 1;
            b[58] = img[31] & 0x1F;
            break;
        }
        default:
            break;
    }
}

// The reverse of monoToBlock for the common fields. It writes the motor bytes whole, so settings
// kept in their high halves have to be added after this call.
void CConfigHardware::monoToImage(int m) {
    ImageBytes& img = m_Image;
    const Block& b = m_Block;
    const size_t r = 24 * static_cast<size_t>(m), k = 4 * static_cast<size_t>(m);
    img[static_cast<size_t>(m)] = static_cast<uint8_t>(b[r + 16]);
    for (size_t j = 0; j < 4; ++j) img[14 + k + j] = static_cast<uint8_t>(b[r + 17 + j]);
    set16(img, 2 + k, b[r + 21]);
    set16(img, 4 + k, b[r + 22]);
    set16(img, 27 + 2 * static_cast<size_t>(m), b[r + 23]);
    uint16_t flags = 0;
    // A flag is stored only if its type byte is not 0. The test reads the image, so the bytes must
    // be written first and a value is judged after its cut to 8 bits.
    if (b[r] && img[static_cast<size_t>(m)]) flags |= 1;
    for (size_t j = 1; j <= 4; ++j)
        if (b[r + j] && img[14 + k + j - 1]) flags |= static_cast<uint16_t>(1u << j);
    for (size_t i = 5; i < 16; ++i)
        if (b[r + i]) flags |= static_cast<uint16_t>(1u << i);
    set16(img, m == 0 ? 10 : 12, flags);
}

void CConfigHardware::BlockToImage() {
    ImageBytes& img = m_Image;
    Block& b = m_Block;
    // Packs b[75] into bits 0 to 2, b[76] into bits 3 to 5 and b[77] into bit 7: values 2, 0 and 1
    // give 0x82. It then marks the image as the standard view, which overwrites bytes 12 and 13.
    auto oneMonoFieldSet = [&](bool withDrive) {
        img[21] = static_cast<uint8_t>(((b[76] & 7) << 3) | (withDrive ? (b[75] & 7) : 0) |
                                       (b[77] ? 0x80 : 0));
        set16(img, kMarker, kStandard);
        img[9] = static_cast<uint8_t>(static_cast<uint32_t>(b[78]) + 96u);  // no signed overflow
    };
    switch (m_nFormat) {
        case 1:
        case 5:
        case 9:
            monoToImage(0);
            monoToImage(1);
            img[22] = 0;
            for (size_t i = 0; i < 8; ++i)
                if (b[48 + i]) img[22] |= static_cast<uint8_t>(1u << i);
            set16(img, 23, b[56]);
            set16(img, 25, b[57]);
            img[31] = static_cast<uint8_t>(b[58]);
            if (m_nFormat != 1) {
                // Merges the settings into the high halves of the bytes monoToImage just wrote:
                // motor 3 with setting 2 becomes 0x23.
                for (size_t m = 0; m < 2; ++m) {
                    const size_t k = 4 * m, x = 75 + k;
                    img[14 + k] = static_cast<uint8_t>((img[14 + k] & 0x0F) | ((b[x] & 0xF) << 4));
                    img[15 + k] =
                        static_cast<uint8_t>((img[15 + k] & 0x0F) | ((b[x + 1] & 0xF) << 4));
                    img[16 + k] =
                        static_cast<uint8_t>((img[16 + k] & 0x0F) | ((b[x + 3] & 0xF) << 4));
                    if (b[x + 2]) img[17 + k] |= 0x80;
                }
                img[31] = static_cast<uint8_t>((img[31] & 0x1F) | 0xA0);
            }
            break;
        case 2:
        case 6:
            monoToImage(0);
            img[31] = static_cast<uint8_t>(b[58]);
            // With other field sets the marker and bytes 9 and 21 stay as they were.
            if (m_nFieldSet == 4 || m_nFieldSet == 7) oneMonoFieldSet(m_nFieldSet == 4);
            break;
        case 4:
        case 7: {
            const size_t motors[] = {0, 1, 6, 7, 8, 9, 18, 19, 20};
            const size_t binaries[] = {22, 23, 24, 25, 26, 29, 30};
            for (size_t i = 0; i < 9; ++i) img[motors[i]] = static_cast<uint8_t>(b[59 + i]);
            for (size_t i = 0; i < 7; ++i) img[binaries[i]] = static_cast<uint8_t>(b[68 + i]);
            set16(img, 2, b[21]);
            set16(img, 4, b[22]);
            set16(img, 27, b[23]);
            img[21] = static_cast<uint8_t>(
                ((b[76] & 7) << 3) | (m_nFieldSet == 4 ? (b[75] & 7) : 0) | (b[77] ? 0x80 : 0));
            img[31] = static_cast<uint8_t>(b[58]);
            set16(img, kMarker, kExtended);
            uint16_t flags = 0;
            // Field set 7 accepts drive types 1 to 9, the others 1 to 21.
            if (b[59] > 0 && b[59] < (m_nFieldSet == 7 ? 10 : 22)) flags |= 1;
            for (size_t j = 0; j < 4; ++j)
                if (in(b[60 + j], 65, 74)) flags |= static_cast<uint16_t>(1u << (1 + j));
            if (oneOf(b[68], {9, 10})) flags |= 1u << 5;
            if (oneOf(b[69], {9, 11})) flags |= 1u << 6;
            if (oneOf(b[70], {2, 3, 5})) flags |= 1u << 7;
            if (oneOf(b[71], {2, 4, 6})) flags |= 1u << 8;
            if (oneOf(b[72], {7, 8})) flags |= 1u << 9;
            if (in(b[64], 97, 100) || in(b[59], 97, 100)) flags |= 1u << 10;
            set16(img, 10, flags);
            for (size_t j = 0; j < 4; ++j) img[14 + j] = static_cast<uint8_t>(b[1 + j]);
            break;
        }
        case 8:
        case 10: {
            // These formats fix the settings themselves, so the caller's block is changed too and
            // not only the image.
            b[75] = 2;
            b[76] = 0;
            b[77] = m_bSelfCalibrating ? 1 : 0;
            monoToImage(0);
            img[31] = static_cast<uint8_t>(b[58]);
            oneMonoFieldSet(true);
            // monoToImage filled these three words from b[21] to b[23]. They are replaced after
            // it, the density words by whole numbers of which set16 keeps the low 16 bits.
            set16(img, 27, 0);
            set16(img, 2, wholeDensity(m_ExtraA[0]));
            set16(img, 4, wholeDensity(m_ExtraA[1]));
            img[32] = static_cast<uint8_t>(b[9]);
            if (m_nFormat == 10) {
                for (size_t i = 0; i < 3; ++i) set32(img, 33 + 4 * i, m_ExtraB[i]);
                // The float bits are copied unchanged next to the whole numbers, so a fractional
                // density is not lost.
                for (size_t i = 0; i < 3; ++i) std::memcpy(&img[45 + 4 * i], &m_ExtraA[i], 4);
            } else {
                for (size_t i = 0; i < 3; ++i) set16(img, 33 + 2 * i, b[84 + i]);
                for (size_t i = 0; i < 3; ++i) std::memcpy(&img[39 + 4 * i], &m_ExtraA[i], 4);
            }
            break;
        }
        default:
            break;
    }
}
