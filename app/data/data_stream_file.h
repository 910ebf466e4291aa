#pragma once
// Byte streams the data-block codec reads and writes: a file of the tree
// storage or a growable memory buffer. Reads return the count of bytes
// delivered (short at the end); writes report whether every byte went out.

#include <cstddef>
#include <cstdint>
#include <vector>

struct VQStorageFile;

class DataStreamFile {
public:
    virtual ~DataStreamFile() = default;
    virtual int64_t Read(void* buffer, int64_t count) = 0;
    virtual bool Write(const void* data, int64_t count) = 0;
    virtual int64_t Tell() = 0;
    virtual int64_t GetLength() = 0;
};

// Over a file of the tree storage that the caller opened and closes.
class StorageStreamFile final : public DataStreamFile {
public:
    explicit StorageStreamFile(VQStorageFile* file) : file_(file) {}
    int64_t Read(void* buffer, int64_t count) override;
    bool Write(const void* data, int64_t count) override;
    int64_t Tell() override;
    int64_t GetLength() override;

private:
    VQStorageFile* file_;
};

// Over a byte vector; reads start at the front, writes append.
class MemoryStreamFile final : public DataStreamFile {
public:
    MemoryStreamFile() = default;
    explicit MemoryStreamFile(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    int64_t Read(void* buffer, int64_t count) override;
    bool Write(const void* data, int64_t count) override;
    int64_t Tell() override { return static_cast<int64_t>(position_); }
    int64_t GetLength() override { return static_cast<int64_t>(bytes_.size()); }

    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    size_t position_ = 0;
};
