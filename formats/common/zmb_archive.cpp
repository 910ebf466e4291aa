/*
 * Keeps one byte buffer and one position that both the write and the read calls move forward.
 * Numbers are copied as they lie in memory, which gives the little-endian layout on a
 * little-endian machine. A failed read leaves a flag set, and later reads then yield zeros, so a
 * loader can read a whole record and test Good() once.
 */
#include "formats/common/zmb_archive.h"

#include <cstring>

#include "platform/os/text.h"

void CZMBArchive::Seek(size_t position) {
    if (m_bLoading && position > m_Bytes.size()) {
        m_bFailed = true;
        position = m_Bytes.size();
    }
    // When storing, a position past the end is allowed, and the next non-empty write fills the gap
    // with zeros.
    m_nPos = position;
}

void CZMBArchive::WriteBytes(const void* data, size_t size) {
    if (size == 0) return;
    if (m_nPos + size > m_Bytes.size()) m_Bytes.resize(m_nPos + size);
    std::memcpy(m_Bytes.data() + m_nPos, data, size);
    m_nPos += size;
}

void CZMBArchive::WriteCount(uint32_t count) {
    // 65534 takes two bytes, 65535 takes six, because 0xFFFF marks the long form.
    if (count < 0xFFFF) {
        WriteU16(static_cast<uint16_t>(count));
        return;
    }
    WriteU16(0xFFFF);
    WriteU32(count);
}

void CZMBArchive::WriteText(std::string_view utf8) {
    const std::string bytes = kestrola::os::utf8ToCp1252(utf8);
    const size_t n = bytes.size();
    if (n < 255) {
        const uint8_t b = static_cast<uint8_t>(n);
        WriteBytes(&b, 1);
    } else {
        const uint8_t ff = 0xFF;
        WriteBytes(&ff, 1);
        // 65534 already takes the long form, so a two-byte length ends at 65533.
        if (n < 0xFFFE) {
            WriteU16(static_cast<uint16_t>(n));
        } else {
            WriteU16(0xFFFF);
            WriteU32(static_cast<uint32_t>(n));
        }
    }
    WriteBytes(bytes.data(), n);
}

void CZMBArchive::PatchU32(size_t position, uint32_t v) {
    if (position + 4 > m_Bytes.size()) return;
    std::memcpy(m_Bytes.data() + position, &v, 4);
}

bool CZMBArchive::ReadBytes(void* data, size_t size) {
    if (m_bFailed || size > Remaining()) {
        // The position stays put, so nothing is half consumed.
        m_bFailed = true;
        if (size) std::memset(data, 0, size);
        return false;
    }
    if (size) std::memcpy(data, m_Bytes.data() + m_nPos, size);
    m_nPos += size;
    return true;
}

uint16_t CZMBArchive::ReadU16() {
    uint16_t v = 0;
    ReadBytes(&v, 2);
    return v;
}

uint32_t CZMBArchive::ReadU32() {
    uint32_t v = 0;
    ReadBytes(&v, 4);
    return v;
}

float CZMBArchive::ReadF32() {
    float v = 0;
    ReadBytes(&v, 4);
    return v;
}

uint32_t CZMBArchive::ReadCount() {
    const uint16_t small = ReadU16();
    return small != 0xFFFF ? small : ReadU32();
}

std::string CZMBArchive::ReadText() {
    uint8_t b = 0;
    ReadBytes(&b, 1);
    uint32_t n = b;
    if (b == 0xFF) {
        n = ReadU16();
        if (n == 0xFFFF) n = ReadU32();
    }
    // Checked before allocating, so a damaged length cannot demand gigabytes.
    if (n > Remaining()) {
        m_bFailed = true;
        return {};
    }
    std::string bytes(n, '\0');
    ReadBytes(bytes.data(), n);
    return kestrola::os::cp1252ToUtf8(bytes);
}

bool CZMBArchive::ReadFittingCount(size_t elementSize, uint32_t& count) {
    count = ReadCount();
    // Dividing avoids overflow: with 10 bytes left and 4-byte elements, 2 passes and 3 fails.
    if (!Good() || (elementSize && count > Remaining() / elementSize)) {
        m_bFailed = true;
        count = 0;
        return false;
    }
    return true;
}
