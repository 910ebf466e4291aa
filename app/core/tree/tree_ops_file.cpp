// Sub-tree transfers: binary form on a C stream (28, 29), through the tree
// storage (43, 44), ini form (30, 31).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "app/core/tree/tree_files.h"
#include "app/core/tree/tree_ini.h"
#include "app/core/tree/tree_object.h"
#include "app/core/tree/tree_paging.h"
#include "app/core/tree/tree_part_files.h"
#include "app/core/tree/tree_state.h"
#include "app/core/tree/tree_storage.h"
#include "app/core/tree/tree_temp_files.h"
#include "platform/os/text.h"

namespace {

std::string narrowName(const char16_t* wide) {
    return wide ? kestrola::os::utf16ToUtf8(wide) : std::string();
}

// The native name of the file behind a stream ("" when it has none).
std::string streamFileName(FILE* stream) {
    if (!stream) return {};
    const std::string link = "/proc/self/fd/" + std::to_string(::fileno(stream));
    char name[4096];
    const ssize_t n = ::readlink(link.c_str(), name, sizeof name - 1);
    if (n <= 0 || name[0] != '/') return {};
    const std::string found(name, static_cast<size_t>(n));
    if (found.ends_with(" (deleted)")) return {};
    return found;
}

int32_t modeOf(const void* options) {
    return options ? *static_cast<const int32_t*>(options) : 0;
}

// The main file that names the part files: the caller's full name given with
// a mode word, else the stream's own.
std::string mainFileName(FILE* stream, const void* options, const void* second) {
    if (options && second) {
        std::string name = narrowName(static_cast<const char16_t*>(second));
        if (name.starts_with('/')) return name;
    }
    return streamFileName(stream);
}

// The reader would refuse the sub-tree: nothing is written.
bool refusedForDepth(const VQNodeRecord& node) {
    if (SubTreeFitsFile(node)) return false;
    ++TreeCounters().nWriteErrors;
    return true;
}

class StorageSource final : public VQTreeSource {
public:
    StorageSource(VQStorageFile* file, std::string pageFile)
        : m_file(file), m_pageFile(std::move(pageFile)) {}
    bool Read(void* data, size_t bytes) override {
        auto& storage = VQTreeStorage::Instance();
        storage.m_nBlockReading = 1;
        const bool ok = storage.ReadWrite(false, data, 1, static_cast<int64_t>(bytes), m_file) ==
                        static_cast<int64_t>(bytes);
        storage.m_nBlockReading = 0;
        return ok;
    }
    bool Skip(int64_t bytes) override {
        if (bytes < 0 || bytes > Remaining()) return false;
        return VQTreeStorage::Instance().Seek(m_file, bytes, 1) >= 0;
    }
    int64_t Remaining() override {
        auto& storage = VQTreeStorage::Instance();
        return storage.GetLength(m_file) - storage.Tell(m_file);
    }
    int64_t Position() override { return VQTreeStorage::Instance().Tell(m_file); }
    std::string PageFile() override { return m_pageFile; }

private:
    VQStorageFile* m_file;
    std::string m_pageFile;
};

// Serialises into a private temporary file; each paged tail becomes a copy
// job straight from its page file, between jobs for the temporary pieces.
class StorageSink final : public VQTreeSink {
public:
    explicit StorageSink(VQStorageFile* destination)
        : m_destination(destination), m_temp(CreateTreeTempFile(true)) {}
    ~StorageSink() {
        if (m_temp >= 0) ::close(m_temp);
    }
    bool Write(const void* data, size_t bytes) override {
        if (m_temp < 0) {
            // no temporary file could be made: nothing of the sub-tree is written
            ++TreeCounters().nWriteErrors;
            return false;
        }
        const auto* p = static_cast<const uint8_t*>(data);
        size_t done = 0;
        while (done < bytes) {
            const ssize_t n = ::write(m_temp, p + done, bytes - done);
            if (n <= 0) {
                ++TreeCounters().nWriteErrors;
                return false;
            }
            done += static_cast<size_t>(n);
        }
        m_nWritten += static_cast<int64_t>(bytes);
        return true;
    }
    bool WriteTail(const VQBlockHeader* block, int32_t count) override {
        queuePiece();
        int64_t position = 0;
        int64_t stored = INT64_MAX;
        const int fd = VQPagingStore::Instance().DuplicateTail(block, position, &stored);
        const int64_t bytes = 4 * (static_cast<int64_t>(count) - VQ_PAGE_ELEMENTS);
        // A page file ends after the last element written (an acquisition
        // stopped early), a borrowed one may hold less than a grown block: the
        // elements beyond are zeros.
        struct stat st {};
        const int64_t held =
            fd >= 0 && fstat(fd, &st) == 0
                ? std::clamp<int64_t>(std::min(st.st_size - position, stored), 0, bytes)
                : 0;
        if (held > 0)
            VQTreeStorage::Instance().QueueCopy({m_destination, fd, position, held, 0});
        else if (fd >= 0)
            ::close(fd);
        if (held < bytes)
            VQTreeStorage::Instance().QueueCopy({m_destination, -1, 0, -1, bytes - held});
        return true;
    }
    void Finish() { queuePiece(); }

private:
    void queuePiece() {
        if (m_nWritten == m_nQueued || m_temp < 0) return;
        const int fd = fcntl(m_temp, F_DUPFD_CLOEXEC, 0);
        if (fd < 0) ++TreeCounters().nWriteErrors;
        VQTreeStorage::Instance().QueueCopy(
            {m_destination, fd, m_nQueued, m_nWritten - m_nQueued, 0});
        m_nQueued = m_nWritten;
    }

    VQStorageFile* m_destination;
    int m_temp;
    int64_t m_nWritten = 0;
    int64_t m_nQueued = 0;
};

class StorageFileSink final : public VQTreeSink {
public:
    explicit StorageFileSink(VQStorageFile* file) : m_file(file) {}
    bool Write(const void* data, size_t bytes) override {
        return VQTreeStorage::Instance().ReadWrite(true, const_cast<void*>(data), 1,
                                                   static_cast<int64_t>(bytes),
                                                   m_file) == static_cast<int64_t>(bytes);
    }

private:
    VQStorageFile* m_file;
};

int32_t writeStore(VQOpContext& op) {
    auto* file = static_cast<VQStorageFile*>(op.inOut);
    if (!file || refusedForDepth(*op.where.pNode)) return 0;
    StorageFileSink direct(file);
    if (!WriteTreePath(direct, op.path)) return 0;
    StorageSink sink(file);
    WriteSubTree(sink, *op.where.pNode);
    sink.Finish();
    return 0;
}

// The sub-tree is read apart first; the target is made (and replaced) only
// when the whole input was good.
int32_t readInto(CVQTree& tree, const CVQVar& path, VQTreeSource& source, bool paged,
                 VQPartFiles* parts = nullptr) {
    const int32_t rootKey = path.m_nCount > 0 ? path.m_aKeys[path.m_nCount - 1] : 0;
    VQNodeRecord detached;
    if (!ReadSubTree(source, detached, rootKey, paged, parts)) return 0;
    VQResolution where;
    if (!tree.Resolve(path, true, VQT_READ_FILE, where)) {
        Clear(detached);
        return 0;
    }
    AttachSubTree(*where.pNode, detached);
    tree.RenewStamps(path, where, path.m_nCount);
    return 0;
}

}  // namespace

int32_t ReadSubTreeOperation(CVQTree& tree, const CVQVar& path, int32_t code, void* inOut,
                             void* options, void* second) {
    if (!inOut) return 0;
    if (code == VQT_READ_FILE) {
        auto* stream = static_cast<FILE*>(inOut);
        VQStreamSource source(stream);
        VQPartFiles parts(mainFileName(stream, options, second));
        return readInto(tree, path, source, false, &parts);
    }
    auto* file = static_cast<VQStorageFile*>(inOut);
    const std::string name =
        options ? narrowName(static_cast<const char16_t*>(options)) : file->name;
    StorageSource source(file, CanonicalFileName(name));
    return readInto(tree, path, source, true);
}

int32_t RunFileOperation(VQOpContext& op) {
    switch (op.code) {
        case VQT_WRITE_FILE: {
            auto* stream = static_cast<FILE*>(op.inOut);
            if (!stream || refusedForDepth(*op.where.pNode)) return 0;
            VQStreamSink sink(stream);
            VQPartFiles parts((modeOf(op.options) & VQ_FILE_MODE_PARTS)
                                  ? mainFileName(stream, op.options, op.second)
                                  : std::string());
            // the main file is complete on the stream before the counters
            // decide which parts are no longer used
            if (WriteTreePath(sink, op.path) && WriteSubTree(sink, *op.where.pNode, &parts))
                parts.Finish();
            return 0;
        }
        case VQT_WRITE_STORE:
            return writeStore(op);
        case VQT_READ_INI:
            op.changed = ReadIniTree(*op.where.pNode, static_cast<const char16_t*>(op.inOut));
            return 0;
        case VQT_WRITE_INI: {
            VQResolution only;
            const auto* onlyPath = static_cast<const CVQVar*>(op.second);
            const VQNodeRecord* onlyNode = nullptr;
            // the path is resolved in its own tree: a node of another tree lies
            // outside this sub-tree, a path that leads nowhere names no node
            auto* owner = onlyPath ? dynamic_cast<CVQTree*>(onlyPath->m_pTree) : nullptr;
            if (owner && owner->Resolve(*onlyPath, false, VQT_WRITE_INI, only))
                onlyNode = only.pNode;
            return WriteIniTree(*op.where.pNode, static_cast<const char16_t*>(op.inOut),
                                static_cast<VQIniEntries*>(op.options), onlyNode);
        }
        default:
            return 0;
    }
}
