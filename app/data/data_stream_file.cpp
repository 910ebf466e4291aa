#include "app/data/data_stream_file.h"

#include <algorithm>
#include <cstring>

#include "app/core/tree/tree_storage.h"

int64_t StorageStreamFile::Read(void* buffer, int64_t count) {
    if (count <= 0) return 0;
    return VQTreeStorage::Instance().ReadWrite(false, buffer, 1, count, file_);
}

bool StorageStreamFile::Write(const void* data, int64_t count) {
    if (count <= 0) return true;
    return VQTreeStorage::Instance().ReadWrite(true, const_cast<void*>(data), 1, count, file_) ==
           count;
}

int64_t StorageStreamFile::Tell() {
    return VQTreeStorage::Instance().Tell(file_);
}

int64_t StorageStreamFile::GetLength() {
    return VQTreeStorage::Instance().GetLength(file_);
}

int64_t MemoryStreamFile::Read(void* buffer, int64_t count) {
    if (count <= 0 || position_ >= bytes_.size()) return 0;
    const size_t n = std::min(static_cast<size_t>(count), bytes_.size() - position_);
    std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += n;
    return static_cast<int64_t>(n);
}

bool MemoryStreamFile::Write(const void* data, int64_t count) {
    if (count <= 0) return true;
    const auto* p = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + count);
    return true;
}
