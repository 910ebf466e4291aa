#include "app/core/tree/tree_part_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/core/tree/tree_paging.h"
#include "app/core/tree/tree_state.h"
#include "app/core/tree/tree_storage.h"

namespace {

constexpr int32_t kCounted = 256;     // part numbers with a counter in "%s_r"
constexpr uint8_t kUnusedWrites = 5;  // a part unused by more writes than this goes
constexpr int64_t kChunk = 16384;     // floats per transfer

bool writeAll(int fd, const void* data, size_t bytes, int64_t at) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (bytes > 0) {
        const ssize_t n = pwrite(fd, p, bytes, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        at += n;
        bytes -= static_cast<size_t>(n);
    }
    return true;
}

bool exists(const std::string& name) {
    struct stat st {};
    return stat(name.c_str(), &st) == 0;
}

// A new file beside name, filled by fill and renamed over name, so that a
// reader never meets half a file.
template <typename Fill>
bool replaceFile(const std::string& name, Fill fill) {
    std::vector<char> temp(name.begin(), name.end());
    const char suffix[] = ".XXXXXX";
    temp.insert(temp.end(), suffix, suffix + sizeof suffix);
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = fill(fd) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (ok) ok = rename(temp.data(), name.c_str()) == 0;
    if (!ok) unlink(temp.data());
    return ok;
}

// The elements held in memory, into a part the block already lives in.
bool writeHead(const std::string& name, const float* head, int64_t inMemory, int32_t count) {
    const int fd = open(name.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    const size_t bytes = 4 * static_cast<size_t>(inMemory);
    std::vector<uint8_t> stored(bytes);
    bool ok = pread(fd, stored.data(), bytes, 0) == static_cast<ssize_t>(bytes) &&
              std::memcmp(stored.data(), head, bytes) == 0;
    if (!ok) ok = writeAll(fd, head, bytes, 0);  // changed since it was read
    struct stat st {};
    const int64_t length = 4 * static_cast<int64_t>(count);
    if (ok && fstat(fd, &st) == 0 && st.st_size < length) ok = ftruncate(fd, length) == 0;
    ok = fsync(fd) == 0 && ok;
    return close(fd) == 0 && ok;
}

}  // namespace

bool VQPartFiles::Write(VQBlockHeader* block, int32_t count) {
    const std::string name = PartName(m_nNext++);
    auto& paging = VQPagingStore::Instance();
    const bool paged = paging.IsPaged(block);
    const auto* elements = reinterpret_cast<const float*>(block + 1);
    const int64_t inMemory = paged ? std::min(count, VQ_PAGE_ELEMENTS) : count;
    struct stat st {};
    bool ok = false;
    if (paged && stat(name.c_str(), &st) == 0 && paging.LivesIn(block, st.st_dev, st.st_ino)) {
        ok = writeHead(name, elements, inMemory, count);
    } else {
        ok = replaceFile(name, [&](int fd) {
            if (!writeAll(fd, elements, 4 * static_cast<size_t>(inMemory), 0)) return false;
            std::vector<float> chunk(static_cast<size_t>(kChunk));
            for (int64_t k = inMemory; k < count; k += kChunk) {
                const int64_t n = std::min<int64_t>(kChunk, count - k);
                if (!paging.ReadTail(block, k, n, chunk.data()) ||
                    !writeAll(fd, chunk.data(), 4 * static_cast<size_t>(n), 4 * k))
                    return false;
            }
            return ftruncate(fd, 4 * static_cast<int64_t>(count)) == 0;
        });
        if (ok && stat(name.c_str(), &st) == 0) {
            const std::string canonical = CanonicalFileName(name);
            // pages read from the part this one replaced keep that file open
            paging.ForgetReplacedFile(canonical, st.st_dev, st.st_ino);
            // the page moves into its part: no second copy of the tail
            if (paged) paging.MoveToFile(block, canonical);
        }
    }
    if (!ok) ++TreeCounters().nWriteErrors;
    return ok;
}

void VQPartFiles::Finish() {
    if (!Enabled()) return;
    uint8_t counters[kCounted] = {};
    const std::string counterName = CounterName();
    if (const int fd = open(counterName.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
        if (read(fd, counters, sizeof counters) < 0) std::memset(counters, 0, sizeof counters);
        close(fd);
    }
    bool changed = false;
    auto set = [&](int32_t i, uint8_t value) {
        if (counters[i] == value) return;
        counters[i] = value;
        changed = true;
    };
    const int32_t used = std::min(m_nNext, kCounted);
    for (int32_t i = 0; i < used; ++i) set(i, 0);
    int32_t missing = 0;
    bool seen = false;
    for (int32_t i = used; i < kCounted; ++i) {
        const std::string part = PartName(i);
        if (!exists(part)) {
            set(i, 0);
            if (++missing >= (seen ? 3 : 4)) break;
            continue;
        }
        seen = true;
        missing = 0;
        const auto unused = static_cast<uint8_t>(counters[i] + 1);
        if (unused > kUnusedWrites) {
            unlink(part.c_str());  // pages still reading it keep their handle
            set(i, 0);
        } else {
            set(i, unused);
        }
    }
    if (!changed) return;
    if (!replaceFile(counterName,
                     [&](int fd) { return writeAll(fd, counters, sizeof counters, 0); }))
        ++TreeCounters().nWriteErrors;
}

std::string VQPartFiles::NextName() {
    return Enabled() ? PartName(m_nNext++) : std::string();
}
