/*
 * Writes a subtree to a byte sink and rebuilds it from a byte source. Each node becomes a
 * fixed-size record; a branch writes the records of its children first and then their contents one
 * after another, and the reader walks in the same order. Blocks are named by ids, so a block that
 * several nodes share is stored once and shared again on reading. Large float blocks may go to
 * part files, or stay in the source file with just their head in memory. A failed read clears what
 * was built; attaching the result to a tree is a separate step.
 */
#include "app/core/tree/tree_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/core/tree/tree_paging.h"
#include "app/core/tree/tree_part_files.h"
#include "app/core/tree/tree_state.h"
#include "app/core/tree/tree_storage.h"

static_assert(std::endian::native == std::endian::little,
              "blocks of elements are transferred as they lie in memory");

namespace {

// A node with this key is stored as its bare record, without content, and reads back empty.
const int32_t kTempKey = static_cast<int32_t>(GetHash("Temp"));
const int32_t kValuesKey = static_cast<int32_t>(GetHash("Values"));

void put32(uint8_t* out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t get32(const uint8_t* in) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(in[i]) << (8 * i);
    return value;
}

int32_t FileElementSize(int32_t kind) {
    return kind == VQ_BRANCH ? static_cast<int32_t>(VQ_FILE_RECORD_SIZE) : GetKindSize(kind);
}

// ---- writing ----

// A child float block the part option puts into a part file.
bool goesToPart(const VQNodeRecord& node) {
    return node.Kind() == VQ_FLOAT && node.HasBlock() && node.v.block.nCount > VQ_PAGE_ELEMENTS;
}

// One Writer serves one subtree, as the ids and the written set live in it. Record must come
// before Content for the same node, since the reader needs kind, id and count to know what bytes
// follow. For a root with children A and B, A holding a1, the stream is root, A, B, a1, a1's
// content, then B's content.
class Writer {
public:
    Writer(VQTreeSink& sink, VQPartFiles* parts)
        : m_sink(sink), m_parts(parts && parts->Enabled() ? parts : nullptr) {}

    // child: a record inside a branch block (only those may go to part files).
    bool Record(VQNodeRecord& node, bool child = false) {
        auto& counters = TreeCounters();
        // Writing then changes the tree itself: with the counter at 7 the node gets stamp 7 and
        // the counter becomes 8.
        if (counters.bStampsOnRead) {
            node.nStamp = counters.nStamp;
            raiseCounter(node.nStamp);
        }
        // The part flag describes the file only: it is taken off whatever the node carries and set
        // again by the same test Content uses, so the flag and the place of the elements agree.
        int32_t kind = node.nKind & ~VQ_PART_FLAG;
        if (child && m_parts && goesToPart(node)) kind |= VQ_PART_FLAG;
        uint8_t out[VQ_FILE_RECORD_SIZE];
        put32(out, static_cast<uint32_t>(kind));
        put32(out + 4, static_cast<uint32_t>(node.nStamp));
        put32(out + 8, static_cast<uint32_t>(node.nKey));
        put32(out + 12, static_cast<uint32_t>(node.nReserved));
        if (node.nKind & VQ_BLOCK_FLAG) {
            // A pointer is useless in a file, so the value's eight bytes carry the block's id and
            // element count.
            put32(out + 16, identity(node));
            put32(out + 20, static_cast<uint32_t>(node.Count()));
        } else {
            std::memcpy(out + 16, node.v.aRaw, 8);
        }
        return m_sink.Write(out, sizeof out);
    }

    bool Content(VQNodeRecord& node, bool child = false) {
        if (node.nKey == kTempKey || !node.HasBlock()) return true;
        VQBlockHeader* header = BlockHeaderOf(node);
        // Marked before the walk goes down; a second node on the same block writes no content, as
        // the reader already knows the id from the first.
        if (!m_written.emplace(header, true).second) return true;
        const int32_t count = node.v.block.nCount;
        if (node.IsBranch()) {
            VQNodeRecord* children = node.Children();
            for (int32_t i = 0; i < count; ++i)
                if (!Record(children[i], true)) return false;
            for (int32_t i = 0; i < count; ++i)
                if (!Content(children[i], true)) return false;
            return true;
        }
        // The elements go to the part file alone; the main stream holds just the record.
        if (child && m_parts && goesToPart(node)) return m_parts->Write(header, count);
        const bool paged = VQPagingStore::Instance().IsPaged(header);
        const int64_t inMemory = paged ? std::min(count, VQ_PAGE_ELEMENTS) : count;
        if (!m_sink.Write(node.v.block.pElements,
                          static_cast<size_t>(inMemory) * GetKindSize(node.nKind)))
            return false;
        return !paged || m_sink.WriteTail(header, count);
    }

private:
    static void raiseCounter(int32_t stamp) {
        auto& counters = TreeCounters();
        // At the largest int32 the counter stays put, since stamp + 1 would overflow.
        if (stamp < std::numeric_limits<int32_t>::max() && counters.nStamp < stamp + 1)
            counters.nStamp = stamp + 1;
    }

    uint32_t identity(const VQNodeRecord& node) {
        const VQBlockHeader* header = BlockHeaderOf(node);
        if (!header) return 0;
        // Ids start at 1 in the order blocks are first met; emplace leaves an existing entry
        // alone, so a shared block keeps its id. 0 stands for a flagged node without a block.
        auto [it, added] = m_ids.emplace(header, static_cast<uint32_t>(m_ids.size() + 1));
        return it->second;
    }

    VQTreeSink& m_sink;
    VQPartFiles* m_parts;
    std::unordered_map<const VQBlockHeader*, uint32_t> m_ids;
    std::unordered_map<const VQBlockHeader*, bool> m_written;
};

// The nesting the reader takes: the writer's walk, level by level.
bool fitsDepth(const VQNodeRecord& node, int depth,
               std::unordered_set<const VQBlockHeader*>& seen) {
    // Tested before the Temp and shared-block exits, as Reader::Content does, so a leaf one level
    // too deep fails as well.
    if (depth > VQ_FILE_MAX_DEPTH) return false;
    if (node.nKey == kTempKey || !node.HasBlock() || !node.IsBranch()) return true;
    if (!seen.insert(BlockHeaderOf(node)).second) return true;
    for (int32_t i = 0; i < node.ChildCount(); ++i)
        if (!fitsDepth(node.Children()[i], depth + 1, seen)) return false;
    return true;
}

// ---- reading ----

struct RawRecord {
    int32_t kind, stamp, key, reserved;
    uint8_t value[8];
};

RawRecord parseRecord(const uint8_t* in) {
    RawRecord r;
    r.kind = static_cast<int32_t>(get32(in));
    r.stamp = static_cast<int32_t>(get32(in + 4));
    r.key = static_cast<int32_t>(get32(in + 8));
    r.reserved = static_cast<int32_t>(get32(in + 12));
    std::memcpy(r.value, in + 16, 8);
    return r;
}

// What the reader remembers under a block's id, so that a later record with that id joins the same
// block instead of expecting content again.
struct KnownBlock {
    VQBlockHeader* header;  // null: the block could not be allocated
    int32_t kind;
    int32_t count;
    bool complete;  // a branch whose children are all read (never shared with an ancestor)
};

// RecordInto fills a node's fields, Content later its value. A false result ends the whole read,
// and ReadSubTree then clears the partial tree.
class Reader {
public:
    // Paging needs a file to fetch the tail from later, so without a page file name the matrices
    // of the main stream are read in full.
    Reader(VQTreeSource& source, bool pagedMatrices, VQPartFiles* parts)
        : m_source(source), m_paged(pagedMatrices && !source.PageFile().empty()), m_parts(parts) {}

    bool RecordInto(VQNodeRecord& node, RawRecord& raw) {
        uint8_t in[VQ_FILE_RECORD_SIZE];
        if (!m_source.Read(in, sizeof in)) return false;
        raw = parseRecord(in);
        start(node, raw);
        return true;
    }

    // node holds the record's fields (no value yet); raw its stored value.
    bool Content(VQNodeRecord& node, const RawRecord& raw, int depth, int32_t parentKey) {
        if (depth > VQ_FILE_MAX_DEPTH) return false;
        if (node.nKey == kTempKey) {
            node.nKind = 0;
            return true;
        }
        applyStamp(node);
        const int32_t kind = raw.kind & VQ_KIND_MASK;
        if (kind > VQ_PAIR) return false;
        if (!(raw.kind & VQ_BLOCK_FLAG)) {
            node.nKind = raw.kind & ~VQ_PART_FLAG;
            std::memcpy(node.v.aRaw, raw.value, 8);
            return true;
        }
        const uint32_t id = get32(raw.value);
        const int32_t count = static_cast<int32_t>(get32(raw.value + 4));
        // A flagged node that had no block when written: the kind is kept and there is nothing to
        // read.
        if (id == 0) {
            node.nKind = raw.kind;
            return true;
        }
        if (auto it = m_blocks.find(id); it != m_blocks.end())
            return share(node, raw, it->second, count);
        if (count < 0) return false;
        if ((raw.kind & VQ_PART_FLAG) && kind == VQ_FLOAT)
            return partElements(node, raw, id, count);
        const int64_t bytes = static_cast<int64_t>(count) * FileElementSize(kind);
        const int64_t remaining = m_source.Remaining();
        // Only large float blocks under Values whose parent has key 0 are paged here; ReadSubTree
        // passes -1 for the root, so the root itself never is.
        const bool pageable = m_paged && kind == VQ_FLOAT && count > VQ_PAGE_ELEMENTS &&
                              node.nKey == kValuesKey && parentKey == 0;
        // A damaged count is caught before memory is asked for: 1000 floats need 4000 bytes, and
        // with 3999 left the read fails. A source that cannot tell its length returns -1 and skips
        // the test.
        if (remaining >= 0 && bytes > remaining) return false;
        if (!AllocateBlock(node, kind, count, pageable ? VQT_NEW_BLOCK_PAGED : 0)) {
            // Remembered without a header, so later records with this id come back empty instead
            // of failing.
            m_blocks[id] = {nullptr, raw.kind & 0x10FF, count, true};
            return m_source.Skip(bytes);
        }
        node.nKind = (raw.kind & ~VQ_PART_FLAG) | VQ_BLOCK_FLAG;
        VQBlockHeader* header = BlockHeaderOf(node);
        // A branch is entered as incomplete until its children are read. A record below it that
        // names its id is refused by share, so input cannot make a branch its own descendant.
        m_blocks[id] = {header, raw.kind & 0x10FF, count, kind != VQ_BRANCH};
        if (kind == VQ_BRANCH) {
            if (!children(node, count, depth)) return false;
            m_blocks[id].complete = true;
            return true;
        }
        if (pageable) return pagedElements(node, count);
        return m_source.Read(node.v.block.pElements, static_cast<size_t>(bytes));
    }

private:
    void start(VQNodeRecord& node, const RawRecord& raw) {
        // A node without kind or value is well formed, so the clean-up can pass over children
        // whose Content was never reached.
        node.nKind = 0;
        node.nStamp = raw.stamp;
        node.nKey = raw.key;
        node.nReserved = raw.reserved;
        std::memset(&node.v, 0, sizeof node.v);
    }

    // The stamp from the file stays unless bStampsOnRead replaces it with the current one. Either
    // way the counter ends above it, except at the int32 maximum: with the counter at 5 and a
    // stored 9, it becomes 10.
    static void applyStamp(VQNodeRecord& node) {
        auto& counters = TreeCounters();
        if (counters.bStampsOnRead) node.nStamp = counters.nStamp;
        if (node.nStamp < std::numeric_limits<int32_t>::max() && counters.nStamp < node.nStamp + 1)
            counters.nStamp = node.nStamp + 1;
    }

    bool share(VQNodeRecord& node, const RawRecord& raw, const KnownBlock& known, int32_t count) {
        if (known.kind != (raw.kind & 0x10FF) || known.count != count || !known.complete)
            return false;
        node.nKind = raw.kind & ~VQ_PART_FLAG;
        if (!known.header) {
            node.nKind = 0;
            return true;
        }
        node.v.block.pElements = reinterpret_cast<uint8_t*>(known.header + 1);
        node.v.block.nCount = count;
        AddRef(node, 0);
        return true;
    }

    bool children(VQNodeRecord& node, int32_t count, int depth) {
        // records first, values attached one by one so a failure leaves only
        // well-formed nodes for the clean-up
        std::vector<RawRecord> raws(static_cast<size_t>(count));
        VQNodeRecord* list = node.Children();
        for (int32_t i = 0; i < count; ++i)
            if (!RecordInto(list[i], raws[static_cast<size_t>(i)])) return false;
        for (int32_t i = 0; i < count; ++i)
            if (!Content(list[i], raws[static_cast<size_t>(i)], depth + 1, node.nKey)) return false;
        return true;
    }

    bool pagedElements(VQNodeRecord& node, int32_t count) {
        // Taken before the read moves the source: this is where element 0 lies in the page file.
        const int64_t base = m_source.Position();
        if (!m_source.Read(node.v.block.pElements, 4 * static_cast<size_t>(VQ_PAGE_ELEMENTS)))
            return false;
        VQBlockHeader* header = BlockHeaderOf(node);
        auto& paging = VQPagingStore::Instance();
        paging.Drop(header);
        if (!paging.RegisterBorrowed(header, count, m_source.PageFile(), base)) return false;
        return m_source.Skip(4 * (static_cast<int64_t>(count) - VQ_PAGE_ELEMENTS));
    }

    // A float block kept in the next part file: its elements in memory come
    // from there and its tail stays there. A missing or short part is damage.
    bool partElements(VQNodeRecord& node, const RawRecord& raw, uint32_t id, int32_t count) {
        // Names are handed out in sequence, so parts have to be asked for in the order the Writer
        // filled them.
        const std::string name = m_parts ? m_parts->NextName() : std::string();
        if (name.empty()) return false;
        const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        struct stat st {};
        const int64_t bytes = 4 * static_cast<int64_t>(count);
        const bool paged = count > VQ_PAGE_ELEMENTS;
        const int64_t inMemory = paged ? VQ_PAGE_ELEMENTS : count;
        bool ok = fstat(fd, &st) == 0 && st.st_size >= bytes;
        if (ok && !AllocateBlock(node, VQ_FLOAT, count, paged ? VQT_NEW_BLOCK_PAGED : 0)) {
            ::close(fd);
            // Nothing has to be skipped in the main stream, as the elements are in the part file.
            m_blocks[id] = {nullptr, raw.kind & 0x10FF, count, true};
            return true;
        }
        if (ok) {
            node.nKind = (raw.kind & ~VQ_PART_FLAG) | VQ_BLOCK_FLAG;
            m_blocks[id] = {BlockHeaderOf(node), raw.kind & 0x10FF, count, true};
            const auto want = static_cast<size_t>(4 * inMemory);
            ok = ::pread(fd, node.v.block.pElements, want, 0) == static_cast<ssize_t>(want);
        }
        ::close(fd);
        if (!ok || !paged) return ok;
        VQBlockHeader* header = BlockHeaderOf(node);
        auto& paging = VQPagingStore::Instance();
        paging.Drop(header);
        // A part file starts with element 0, hence the base of 0.
        return paging.RegisterBorrowed(header, count, CanonicalFileName(name), 0);
    }

    VQTreeSource& m_source;
    bool m_paged;
    VQPartFiles* m_parts;
    std::unordered_map<uint32_t, KnownBlock> m_blocks;
};

}  // namespace

bool VQTreeSink::WriteTail(const VQBlockHeader* block, int32_t count) {
    // A tail of 40000 elements goes out as 16384, 16384 and 7232.
    std::vector<float> chunk(16384);
    for (int64_t k = VQ_PAGE_ELEMENTS; k < count; k += static_cast<int64_t>(chunk.size())) {
        const int64_t n = std::min<int64_t>(static_cast<int64_t>(chunk.size()), count - k);
        // a tail that cannot be read is not written as zeros: the write fails
        if (!VQPagingStore::Instance().ReadTail(block, k, n, chunk.data())) {
            ++TreeCounters().nWriteErrors;
            return false;
        }
        if (!Write(chunk.data(), 4 * static_cast<size_t>(n))) return false;
    }
    return true;
}

bool VQStreamSink::Write(const void* data, size_t bytes) {
    if (bytes == 0) return true;
    if (m_pStream && std::fwrite(data, 1, bytes, m_pStream) == bytes) return true;
    ++TreeCounters().nWriteErrors;
    return false;
}

VQStreamSource::VQStreamSource(FILE* stream) : m_pStream(stream) {
    if (!stream) return;
    const long here = std::ftell(stream);
    // A stream that cannot seek, such as a pipe, returns here before m_nEnd is set.
    if (here < 0 || std::fseek(stream, 0, SEEK_END) != 0) return;
    m_nEnd = std::ftell(stream);
    std::fseek(stream, here, SEEK_SET);
}

bool VQStreamSource::Read(void* data, size_t bytes) {
    return m_pStream && std::fread(data, 1, bytes, m_pStream) == bytes;
}

bool VQStreamSource::Skip(int64_t bytes) {
    if (!m_pStream || bytes < 0) return false;
    if (m_nEnd >= 0) {
        // fseek can move past the end without an error, so a skip longer than the rest has to be
        // refused here.
        if (bytes > Remaining()) return false;
        return std::fseek(m_pStream, static_cast<long>(bytes), SEEK_CUR) == 0;
    }
    char buffer[4096];
    while (bytes > 0) {
        const size_t n = static_cast<size_t>(std::min<int64_t>(bytes, sizeof buffer));
        if (std::fread(buffer, 1, n, m_pStream) != n) return false;
        bytes -= static_cast<int64_t>(n);
    }
    return true;
}

int64_t VQStreamSource::Remaining() {
    if (m_nEnd < 0 || !m_pStream) return -1;
    const long here = std::ftell(m_pStream);
    return here < 0 ? -1 : m_nEnd - here;
}

int64_t VQStreamSource::Position() {
    return m_pStream ? std::ftell(m_pStream) : -1;
}

bool WriteTreePath(VQTreeSink& sink, const CVQVar& path) {
    uint8_t out[VQ_FILE_PATH_SIZE] = {};
    for (int i = 0; i < VQ_MAX_PATH; ++i)
        put32(out + 4 * i, static_cast<uint32_t>(path.m_aKeys[i]));
    put32(out + 48, static_cast<uint32_t>(path.m_nCount));
    put32(out + 52, 0);  // the writer's tree reference means nothing in a file
    return sink.Write(out, sizeof out);
}

bool ReadTreePath(VQTreeSource& source, CVQVar& path) {
    uint8_t in[VQ_FILE_PATH_SIZE];
    if (!source.Read(in, sizeof in)) return false;
    const int32_t count = static_cast<int32_t>(get32(in + 48));
    // Checked before path is touched, so a refused path stays as it was.
    if (count < 0 || count > VQ_MAX_PATH) return false;
    for (int i = 0; i < VQ_MAX_PATH; ++i) path.m_aKeys[i] = static_cast<int32_t>(get32(in + 4 * i));
    path.m_nCount = count;
    return true;
}

// To be asked before writing: WriteSubTree does not test the depth, while ReadSubTree refuses a
// tree that nests deeper.
bool SubTreeFitsFile(const VQNodeRecord& node) {
    std::unordered_set<const VQBlockHeader*> seen;
    return fitsDepth(node, 0, seen);
}

bool WriteSubTree(VQTreeSink& sink, VQNodeRecord& node, VQPartFiles* parts) {
    // A new Writer numbers blocks from 1 again, so sharing survives within one subtree but not
    // between two calls. The root is recorded with child false and thus never goes to a part file.
    Writer writer(sink, parts);
    return writer.Record(node) && writer.Content(node);
}

bool ReadSubTree(VQTreeSource& source, VQNodeRecord& detached, int32_t rootKey, bool pagedMatrices,
                 VQPartFiles* parts) {
    const int32_t stampBefore = TreeCounters().nStamp;
    Reader reader(source, pagedMatrices, parts);
    // Overwritten, not cleared: the caller has to pass a node that owns no block.
    detached = VQNodeRecord{};
    RawRecord raw{};
    bool ok = reader.RecordInto(detached, raw);
    if (ok && raw.key == kTempKey) {
        // the writer wrote a "Temp" root as its record alone: it comes back empty
        detached.nKind = 0;
        detached.nKey = rootKey;
    } else if (ok) {
        detached.nKey = rootKey;  // the stored key of the root is discarded
        ok = reader.Content(detached, raw, 0, -1);
    }
    if (!ok) {
        // Clear lets go of the blocks attached so far, and the stamp counter goes back to its
        // value before the read.
        Clear(detached);
        TreeCounters().nStamp = stampBefore;
        ++TreeCounters().nReadCorruption;
    }
    return ok;
}

// Moves the subtree instead of copying it: no reference is added, so detached is reset to leave
// one owner. The target's key is saved first, as it belongs to the place in the tree and not to
// the new content.
void AttachSubTree(VQNodeRecord& target, VQNodeRecord& detached) {
    const int32_t key = target.nKey;
    Clear(target);
    target = detached;
    target.nKey = key;
    detached = VQNodeRecord{};
}
