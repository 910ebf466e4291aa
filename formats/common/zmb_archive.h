#pragma once
// The archive of the native files: little-endian numbers, and counts and
// texts encoded as the previous version's class library encoded them (texts
// in Windows-1252 on disk, UTF-8 in memory). Reading never runs past the
// end: an overrun marks the archive failed and reads zeros, so a damaged
// file is refused instead of trusted.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CZMBArchive {
public:
    // An archive that stores into a growing buffer.
    CZMBArchive() = default;
    // An archive that loads from bytes.
    explicit CZMBArchive(std::vector<uint8_t> bytes)
        : m_Bytes(std::move(bytes)), m_bLoading(true) {}

    bool IsStoring() const { return !m_bLoading; }
    bool IsLoading() const { return m_bLoading; }
    bool Good() const { return !m_bFailed; }
    void Fail() { m_bFailed = true; }

    size_t Position() const { return m_nPos; }
    size_t Size() const { return m_Bytes.size(); }
    size_t Remaining() const { return m_nPos < m_Bytes.size() ? m_Bytes.size() - m_nPos : 0; }
    // Moves to an absolute position; past the end fails (loading).
    void Seek(size_t position);
    const std::vector<uint8_t>& Bytes() const { return m_Bytes; }

    void WriteBytes(const void* data, size_t size);
    void WriteU16(uint16_t v) { WriteBytes(&v, 2); }
    void WriteU32(uint32_t v) { WriteBytes(&v, 4); }
    void WriteI32(int32_t v) { WriteBytes(&v, 4); }
    void WriteF32(float v) { WriteBytes(&v, 4); }
    void WriteCount(uint32_t count);
    void WriteText(std::string_view utf8);
    // Overwrites 4 bytes already written.
    void PatchU32(size_t position, uint32_t v);

    bool ReadBytes(void* data, size_t size);
    uint16_t ReadU16();
    uint32_t ReadU32();
    int32_t ReadI32() { return static_cast<int32_t>(ReadU32()); }
    float ReadF32();
    uint32_t ReadCount();
    std::string ReadText();
    // A count of elements of elementSize bytes that must fit in what remains.
    bool ReadFittingCount(size_t elementSize, uint32_t& count);

private:
    std::vector<uint8_t> m_Bytes;
    size_t m_nPos = 0;
    bool m_bLoading = false;
    bool m_bFailed = false;
};
