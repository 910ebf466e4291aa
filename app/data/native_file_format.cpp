#include "app/data/native_file_format.h"

#include <cstring>

bool WriteInt32(std::FILE* file, int32_t value) {
    const auto v = static_cast<uint32_t>(value);
    const uint8_t bytes[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    return std::fwrite(bytes, 1, 4, file) == 4;
}

bool ReadInt32(std::FILE* file, int32_t& value) {
    uint8_t b[4];
    if (std::fread(b, 1, 4, file) != 4) return false;
    value = static_cast<int32_t>(b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24);
    return true;
}

bool WriteSignature(std::FILE* file) {
    char bytes[kSignatureSize] = {};
    std::memcpy(bytes, kNativeSignature, sizeof kNativeSignature - 1);
    return std::fwrite(bytes, 1, kSignatureSize, file) == kSignatureSize;
}

bool ReadSignature(std::FILE* file) {
    char bytes[kSignatureSize + 1] = {};
    if (std::fread(bytes, 1, kSignatureSize, file) != kSignatureSize) return false;
    bytes[kSignatureSize - 1] = 0;
    return std::strcmp(bytes, kNativeSignature) == 0;
}

bool WriteClosingPath(std::FILE* file) {
    const uint8_t zeros[kPathRecordSize] = {};
    return std::fwrite(zeros, 1, kPathRecordSize, file) == kPathRecordSize;
}

bool ReadPathRecord(std::FILE* file, PathRecord& record) {
    for (auto& c : record.components) {
        if (!ReadInt32(file, c)) return false;
    }
    int32_t reserved = 0;
    return ReadInt32(file, record.count) && ReadInt32(file, reserved);
}

bool IsClosingPath(const PathRecord& record) {
    if (record.count != 0) return false;
    for (int32_t c : record.components) {
        if (c != 0) return false;
    }
    return true;
}
