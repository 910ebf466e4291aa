#include "app/data/native_file_format.h"

#include <cstring>

#include "app/core/tree/tree_storage.h"

namespace {

bool transfer(bool write, VQStorageFile* file, void* bytes, int64_t count) {
    return VQTreeStorage::Instance().ReadWrite(write, bytes, 1, count, file) == count;
}

}  // namespace

bool WriteInt32(VQStorageFile* file, int32_t value) {
    const auto v = static_cast<uint32_t>(value);
    uint8_t bytes[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    return transfer(true, file, bytes, 4);
}

bool ReadInt32(VQStorageFile* file, int32_t& value) {
    uint8_t b[4];
    if (!transfer(false, file, b, 4)) return false;
    value = static_cast<int32_t>(b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24);
    return true;
}

bool WriteSignature(VQStorageFile* file) {
    char bytes[kSignatureSize] = {};
    std::memcpy(bytes, kNativeSignature, sizeof kNativeSignature - 1);
    return transfer(true, file, bytes, kSignatureSize);
}

bool ReadSignature(VQStorageFile* file) {
    char bytes[kSignatureSize + 1] = {};
    if (!transfer(false, file, bytes, kSignatureSize)) return false;
    bytes[kSignatureSize - 1] = 0;
    return std::strcmp(bytes, kNativeSignature) == 0;
}

bool WriteClosingPath(VQStorageFile* file) {
    uint8_t zeros[kPathRecordSize] = {};
    return transfer(true, file, zeros, kPathRecordSize);
}

bool ReadPathRecord(VQStorageFile* file, PathRecord& record) {
    uint8_t bytes[kPathRecordSize];
    if (!transfer(false, file, bytes, kPathRecordSize)) return false;
    auto field = [&](int i) {
        const uint8_t* b = bytes + 4 * i;
        return static_cast<int32_t>(b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24);
    };
    for (int i = 0; i < 12; ++i) record.components[size_t(i)] = field(i);
    record.count = field(12);  // the last four bytes mean nothing in a file
    return true;
}

bool IsClosingPath(const PathRecord& record) {
    if (record.count != 0) return false;
    for (int32_t c : record.components) {
        if (c != 0) return false;
    }
    return true;
}
