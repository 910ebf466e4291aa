/*
 * Turns each drawing call into a record of 16-bit words, gathered by Record in m_Words. Bytes then
 * puts the header in front, adds the closing record and writes the words out low byte first. Sizes
 * in the records and the header count words, not bytes.
 */
#include "formats/common/zmb_metafile.h"

#include <algorithm>

namespace {

constexpr uint16_t kSetMapMode = 0x0103, kSetWindowOrg = 0x020B, kSetWindowExt = 0x020C,
                   kMoveTo = 0x0214, kLineTo = 0x0213, kPolyline = 0x0325, kTextOut = 0x0521;

// Keeps the bit pattern of negative coordinates: -1 becomes 0xFFFF.
uint16_t Word(int16_t value) { return static_cast<uint16_t>(value); }

void Put16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t value) {
    Put16(out, static_cast<uint16_t>(value & 0xFFFF));
    Put16(out, static_cast<uint16_t>(value >> 16));
}

}  // namespace

// The size covers its own two words and the function word: LineTo passes 2 words, so its record
// has size 5. The low half goes first, matching Put32.
void CZMBMetafile::Record(uint16_t function, const std::vector<uint16_t>& words) {
    const uint32_t size = 3 + static_cast<uint32_t>(words.size());
    m_Words.push_back(static_cast<uint16_t>(size & 0xFFFF));
    m_Words.push_back(static_cast<uint16_t>(size >> 16));
    m_Words.push_back(function);
    m_Words.insert(m_Words.end(), words.begin(), words.end());
    if (size > m_nLargest) m_nLargest = size;
}

void CZMBMetafile::SetMapMode(int16_t mode) { Record(kSetMapMode, {Word(mode)}); }
// The records hold y before x.
void CZMBMetafile::SetWindowOrg(int16_t x, int16_t y) { Record(kSetWindowOrg, {Word(y), Word(x)}); }
void CZMBMetafile::SetWindowExt(int16_t width, int16_t height) {
    Record(kSetWindowExt, {Word(height), Word(width)});
}
void CZMBMetafile::MoveTo(int16_t x, int16_t y) { Record(kMoveTo, {Word(y), Word(x)}); }
void CZMBMetafile::LineTo(int16_t x, int16_t y) { Record(kLineTo, {Word(y), Word(x)}); }

void CZMBMetafile::Polyline(const std::vector<std::pair<int16_t, int16_t>>& points) {
    for (size_t from = 0; from < points.size(); from += 32767) {
        const size_t n = std::min<size_t>(32767, points.size() - from);
        std::vector<uint16_t> words{static_cast<uint16_t>(n)};
        for (size_t i = from; i < from + n; ++i) {
            // Here x comes before y, unlike in the MoveTo and LineTo records.
            words.push_back(Word(points[i].first));
            words.push_back(Word(points[i].second));
        }
        Record(kPolyline, words);
    }
}

// The count is in bytes, and an odd length is padded with a zero byte to fill the last word. "ABC"
// gives 3, 0x4241, 0x0043, then y and x, a record of 8 words.
void CZMBMetafile::TextOut(int16_t x, int16_t y, const std::string& text) {
    const size_t length = std::min<size_t>(text.size(), 32767);
    std::vector<uint16_t> words{static_cast<uint16_t>(length)};
    for (size_t i = 0; i < length; i += 2) {
        const uint8_t low = static_cast<uint8_t>(text[i]);
        const uint8_t high = i + 1 < length ? static_cast<uint8_t>(text[i + 1]) : 0;
        words.push_back(static_cast<uint16_t>(low | (high << 8)));
    }
    words.push_back(Word(y));
    words.push_back(Word(x));
    Record(kTextOut, words);
}

std::vector<uint8_t> CZMBMetafile::Bytes() const {
    std::vector<uint8_t> out;
    // 9 header words, the records and 3 closing words: a picture with one LineTo has 9 + 5 + 3 =
    // 17 words, or 34 bytes.
    const uint32_t total = 9 + static_cast<uint32_t>(m_Words.size()) + 3;
    Put16(out, 2);       // on disk
    Put16(out, 9);       // header words
    Put16(out, 0x0300);  // version
    Put32(out, total);
    // Zero because no record made here creates a pen, brush or font.
    Put16(out, 0);  // objects
    Put32(out, m_nLargest);
    Put16(out, 0);
    for (uint16_t w : m_Words) Put16(out, w);
    Put32(out, 3);  // the closing record
    Put16(out, 0);
    return out;
}
