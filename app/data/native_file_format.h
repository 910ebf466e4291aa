#pragma once
// The fixed parts of a native data file: the 12-byte signature, the flags word,
// the event block, 56-byte path records and the zero closing path. Every field
// is written and read little-endian, one at a time, through the tree storage.

#include <array>
#include <cstdint>

struct VQStorageFile;

inline constexpr char kNativeSignature[] = "Kestrola6";
inline constexpr int kSignatureSize = 12;
inline constexpr int kPathRecordSize = 56;

struct PathRecord {
    std::array<int32_t, 12> components{};
    int32_t count = 0;
};

bool WriteInt32(VQStorageFile* file, int32_t value);
bool ReadInt32(VQStorageFile* file, int32_t& value);
bool WriteSignature(VQStorageFile* file);
// True when the 12 bytes read hold the signature (the 12th byte counts as NUL).
bool ReadSignature(VQStorageFile* file);
bool WriteClosingPath(VQStorageFile* file);
// False on a short read.
bool ReadPathRecord(VQStorageFile* file, PathRecord& record);
bool IsClosingPath(const PathRecord& record);
