#pragma once
// Wire and file records read and written field by field with an explicit
// byte order, never by overlaying a struct. A read past the end gives 0 and
// marks the reader as short, so a truncated record is seen, not guessed.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

enum class QVByteOrder { little, big };

class CQVByteReader {
public:
    CQVByteReader(std::span<const uint8_t> bytes, QVByteOrder order) : m_bytes(bytes), m_order(order) {}

    uint32_t Unsigned(size_t width) {
        if (m_at + width > m_bytes.size()) {
            m_short = true;
            m_at = m_bytes.size();
            return 0;
        }
        uint32_t value = 0;
        for (size_t i = 0; i < width; ++i) {
            const size_t b = m_order == QVByteOrder::little ? width - 1 - i : i;
            value = value << 8 | m_bytes[m_at + b];
        }
        m_at += width;
        return value;
    }
    uint8_t U8() { return static_cast<uint8_t>(Unsigned(1)); }
    uint16_t U16() { return static_cast<uint16_t>(Unsigned(2)); }
    int16_t I16() { return static_cast<int16_t>(Unsigned(2)); }
    uint32_t U32() { return Unsigned(4); }
    int32_t I32() { return static_cast<int32_t>(Unsigned(4)); }
    void Skip(size_t n) { m_at = n > Remaining() ? (m_short = true, m_bytes.size()) : m_at + n; }
    void Seek(size_t at) { m_at = at > m_bytes.size() ? (m_short = true, m_bytes.size()) : at; }
    size_t Position() const { return m_at; }
    size_t Remaining() const { return m_bytes.size() - m_at; }
    // True once a read went past the end.
    bool Short() const { return m_short; }

private:
    std::span<const uint8_t> m_bytes;
    QVByteOrder m_order;
    size_t m_at = 0;
    bool m_short = false;
};

class CQVByteWriter {
public:
    explicit CQVByteWriter(QVByteOrder order) : m_order(order) {}

    CQVByteWriter& Unsigned(uint32_t value, size_t width) {
        for (size_t i = 0; i < width; ++i) {
            const size_t shift = m_order == QVByteOrder::little ? i : width - 1 - i;
            m_bytes.push_back(static_cast<uint8_t>(value >> (8 * shift)));
        }
        return *this;
    }
    CQVByteWriter& U8(uint8_t v) { return Unsigned(v, 1); }
    CQVByteWriter& U16(uint16_t v) { return Unsigned(v, 2); }
    CQVByteWriter& I16(int16_t v) { return Unsigned(static_cast<uint16_t>(v), 2); }
    CQVByteWriter& U32(uint32_t v) { return Unsigned(v, 4); }
    CQVByteWriter& I32(int32_t v) { return Unsigned(static_cast<uint32_t>(v), 4); }
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }

private:
    QVByteOrder m_order;
    std::vector<uint8_t> m_bytes;
};
