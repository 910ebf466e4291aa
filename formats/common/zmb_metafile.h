#pragma once
// A picture drawn into a Windows metafile (".wmf", the disk form): the
// header, the drawing records in the order they are made, and the closing
// record. Coordinates are 16-bit logical units; the window origin and
// extent map them onto the picture.

#include <cstdint>
#include <string>
#include <vector>

class CZMBMetafile {
public:
    // MM_ANISOTROPIC, the logical window from (x, y) over width x height.
    void SetMapMode(int16_t mode);
    void SetWindowOrg(int16_t x, int16_t y);
    void SetWindowExt(int16_t width, int16_t height);
    void MoveTo(int16_t x, int16_t y);
    void LineTo(int16_t x, int16_t y);
    // At most 32,767 points a record.
    void Polyline(const std::vector<std::pair<int16_t, int16_t>>& points);
    void TextOut(int16_t x, int16_t y, const std::string& text);
    // The whole file: header, records, closing record.
    std::vector<uint8_t> Bytes() const;

private:
    void Record(uint16_t function, const std::vector<uint16_t>& words);
    std::vector<uint16_t> m_Words;  // the records
    uint32_t m_nLargest = 3;        // the largest record in words
};

inline constexpr int16_t ZMB_MM_ANISOTROPIC = 8;
