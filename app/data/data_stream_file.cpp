#include "app/data/data_stream_file.h"

#include <algorithm>
#include <cstring>

int64_t StdioStreamFile::Read(void* buffer, int64_t count) {
    if (count <= 0) return 0;
    return static_cast<int64_t>(std::fread(buffer, 1, static_cast<size_t>(count), file_));
}

bool StdioStreamFile::Write(const void* data, int64_t count) {
    if (count <= 0) return true;
    return std::fwrite(data, 1, static_cast<size_t>(count), file_) == static_cast<size_t>(count);
}

int64_t StdioStreamFile::Tell() {
    return static_cast<int64_t>(ftello(file_));
}

int64_t StdioStreamFile::GetLength() {
    const off_t here = ftello(file_);
    if (here < 0 || fseeko(file_, 0, SEEK_END) != 0) return -1;
    const off_t end = ftello(file_);
    fseeko(file_, here, SEEK_SET);
    return static_cast<int64_t>(end);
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
