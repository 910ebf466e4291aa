#pragma once
// The binary form of a sub-tree: its root record, then pre-order for every
// node its block's elements (a branch's elements are its children's 24-byte
// records), each shared block once at its first occurrence, "Temp" branches
// as their record only. All integers 32-bit little-endian, written field by
// field; a block identity in a file is a counter, never an address.
//
// The reader never trusts the file: it builds the sub-tree apart and attaches
// it only when the whole of it was good; otherwise the target stays as it was
// and the read-corruption count goes up ("File structure was corrupted.").

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "app/core/tree/tree_node.h"
#include "sdk/vq_tree.h"

inline constexpr size_t VQ_FILE_RECORD_SIZE = 24;
inline constexpr size_t VQ_FILE_PATH_SIZE = 56;
inline constexpr int VQ_FILE_MAX_DEPTH = 64;

class VQTreeSink {
public:
    virtual bool Write(const void* data, size_t bytes) = 0;
    // The tail of a paged float block (elements 65,536 .. count - 1).
    virtual bool WriteTail(const VQBlockHeader* block, int32_t count);

protected:
    ~VQTreeSink() = default;
};

class VQTreeSource {
public:
    virtual bool Read(void* data, size_t bytes) = 0;
    virtual bool Skip(int64_t bytes) = 0;
    // Bytes left, or -1 when the source cannot tell.
    virtual int64_t Remaining() = 0;
    virtual int64_t Position() = 0;
    // The file a paged block's tail may stay in (empty: read every block whole).
    virtual std::string PageFile() { return {}; }

protected:
    ~VQTreeSource() = default;
};

class VQStreamSink final : public VQTreeSink {
public:
    explicit VQStreamSink(FILE* stream) : m_pStream(stream) {}
    bool Write(const void* data, size_t bytes) override;

private:
    FILE* m_pStream;
};

class VQStreamSource final : public VQTreeSource {
public:
    explicit VQStreamSource(FILE* stream);
    bool Read(void* data, size_t bytes) override;
    bool Skip(int64_t bytes) override;
    int64_t Remaining() override;
    int64_t Position() override;

private:
    FILE* m_pStream;
    int64_t m_nEnd = -1;
};

class VQPartFiles;

// Mode word of operations 28 and 29 (their options; none reads as 0; its
// bits are declared in sdk/vq_tree.h). With VQ_FILE_MODE_PARTS the writer keeps each float block of
// more than 65,536 elements below the root in an outside part file beside the main file (the
// settings files write so). The other bits belong to the caller (the settings
// files pass the observer's there) and change nothing here. With a mode word
// the second argument may name the main file (wide, a full native path), as a
// file written to a twin first must; otherwise the stream's own file names
// the parts.

// The 56-byte path record.
bool WriteTreePath(VQTreeSink& sink, const CVQVar& path);
bool ReadTreePath(VQTreeSource& source, CVQVar& path);

// Whether the reader would take the sub-tree back: it refuses nesting deeper
// than 64 levels, so the writers refuse to write it (nothing is written and
// the write-error count goes up).
bool SubTreeFitsFile(const VQNodeRecord& node);

// Writes node and sub-tree. False when the sink refused bytes. With parts,
// large float blocks below the root go to part files.
bool WriteSubTree(VQTreeSink& sink, VQNodeRecord& node, VQPartFiles* parts = nullptr);

// Reads a sub-tree into a detached node whose key becomes rootKey. With
// pagedMatrices, "Axis"/0/"Values" float blocks keep their tails in the
// source's page file; parts names the part files of records with bit 14.
// False when the input was damaged: nothing is kept and the read-corruption
// count goes up.
bool ReadSubTree(VQTreeSource& source, VQNodeRecord& detached, int32_t rootKey,
                 bool pagedMatrices = false, VQPartFiles* parts = nullptr);

// The detached sub-tree replaces target's value (target keeps its key).
void AttachSubTree(VQNodeRecord& target, VQNodeRecord& detached);
