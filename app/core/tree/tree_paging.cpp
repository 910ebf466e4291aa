#include "app/core/tree/tree_paging.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/core/tree/tree_temp_files.h"

namespace {

constexpr int64_t kChunk = 16384;  // floats per transfer when copying pages

bool preadAll(int fd, void* out, size_t bytes, int64_t pos) {
    auto* p = static_cast<uint8_t*>(out);
    while (bytes > 0) {
        const ssize_t got = pread(fd, p, bytes, pos);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (got == 0) {  // beyond the end: never written, reads as zeros
            std::memset(p, 0, bytes);
            return true;
        }
        p += got;
        bytes -= static_cast<size_t>(got);
        pos += got;
    }
    return true;
}

bool pwriteAll(int fd, const void* in, size_t bytes, int64_t pos) {
    auto* p = static_cast<const uint8_t*>(in);
    while (bytes > 0) {
        const ssize_t put = pwrite(fd, p, bytes, pos);
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += put;
        bytes -= static_cast<size_t>(put);
        pos += put;
    }
    return true;
}

}  // namespace

VQPagingStore::Page::~Page() {
    if (fd >= 0) close(fd);
}

VQPagingStore& VQPagingStore::Instance() {
    static VQPagingStore store;
    return store;
}

VQPagingStore::PagePtr VQPagingStore::find(const VQBlockHeader* block) const {
    std::lock_guard guard(m_lock);
    auto it = m_pages.find(block);
    return it == m_pages.end() ? nullptr : it->second;
}

bool VQPagingStore::IsPaged(const VQBlockHeader* block) const {
    return block && m_nPages.load(std::memory_order_acquire) != 0 && find(block) != nullptr;
}

size_t VQPagingStore::PageCount() const {
    std::lock_guard guard(m_lock);
    return m_pages.size();
}

bool VQPagingStore::CanMakePageFiles() const {
    return !TreeTempFolder().empty();
}

void VQPagingStore::Register(VQBlockHeader* block, int32_t count) {
    auto page = std::make_shared<Page>();
    page->count = count;
    std::lock_guard guard(m_lock);
    m_pages[block] = page;
    m_nPages = m_pages.size();
}

bool VQPagingStore::RegisterBorrowed(VQBlockHeader* block, int32_t count, const std::string& file,
                                     int64_t base) {
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    auto page = std::make_shared<Page>();
    page->fd = fd;
    page->borrowed = true;
    page->file = file;
    page->count = count;
    page->base = base;
    page->held = count;
    std::lock_guard guard(m_lock);
    m_pages[block] = page;
    m_nPages = m_pages.size();
    return true;
}

void VQPagingStore::Move(VQBlockHeader* from, VQBlockHeader* to) {
    if (from == to) return;
    std::lock_guard guard(m_lock);
    auto it = m_pages.find(from);
    if (it == m_pages.end()) return;
    PagePtr page = it->second;
    m_pages.erase(it);
    m_pages[to] = page;
}

void VQPagingStore::SetCount(VQBlockHeader* block, int32_t count) {
    PagePtr page = find(block);
    if (!page) return;
    if (count < page->count) settle(page);
    if (count < page->count && isBorrowed(page)) makePrivate(page);
    std::unique_lock resizing(page->io);
    std::lock_guard guard(m_lock);
    // still borrowed (no private file could be made): the elements cut off
    // must not come back from the borrowed file if the block grows again
    if (page->borrowed) page->held = std::min<int64_t>(page->held, count);
    if (count < page->count && page->fd >= 0 && !page->borrowed) {
        // elements beyond the new end must read as zeros if the block grows again
        (void)!ftruncate(page->fd, page->base + 4 * static_cast<int64_t>(count));
    }
    page->count = count;
}

void VQPagingStore::Drop(VQBlockHeader* block) {
    std::lock_guard guard(m_lock);
    auto it = m_pages.find(block);
    if (it == m_pages.end()) return;
    // nobody reads the page any more: its copy may stop, unless a later copy
    // still reads from it
    const Page& page = *it->second;
    const bool read = std::any_of(page.outgoing.begin(), page.outgoing.end(), [](const auto& weak) {
        const VQBackgroundCopyPtr copy = weak.lock();
        return copy && !copy->finished;
    });
    if (page.incoming && !read) page.incoming->cancelled = true;
    m_pages.erase(it);
    m_nPages = m_pages.size();
}

void VQPagingStore::awaitIncoming(const PagePtr& page, int64_t end) {
    VQBackgroundCopyPtr copy = page->incoming;  // set once, when the page is made
    if (!copy || copy->finished) return;
    VQTreeStorage::Instance().WaitForBackground(copy, 4 * (end - VQ_PAGE_ELEMENTS));
}

void VQPagingStore::settle(const PagePtr& page) const {
    awaitIncoming(page, INT64_MAX / 8);
    std::vector<VQBackgroundCopyPtr> readers;
    {
        std::lock_guard guard(m_lock);
        for (const auto& weak : page->outgoing)
            if (VQBackgroundCopyPtr copy = weak.lock(); copy && !copy->finished)
                readers.push_back(copy);
        page->outgoing.clear();
    }
    for (const auto& copy : readers) VQTreeStorage::Instance().WaitForBackground(copy, INT64_MAX);
}

bool VQPagingStore::ReadTail(const VQBlockHeader* block, int64_t first, int64_t n,
                             float* out) const {
    PagePtr page = find(block);
    if (page) awaitIncoming(page, first + n);
    std::shared_lock<std::shared_mutex> reading;
    if (page) reading = std::shared_lock(page->io);
    if (!page || page->fd < 0) {
        std::fill(out, out + n, 0.0f);
        return page != nullptr;
    }
    // elements the file does not hold for the block read as zeros
    const int64_t stored = std::clamp<int64_t>(page->held - first, 0, n);
    std::fill(out + stored, out + n, 0.0f);
    const bool ok =
        preadAll(page->fd, out, static_cast<size_t>(stored) * 4, page->base + 4 * first);
    if (!ok) std::fill(out, out + n, 0.0f);
    return ok;
}

bool VQPagingStore::isBorrowed(const PagePtr& page) const {
    std::lock_guard guard(m_lock);
    return page->borrowed;
}

bool VQPagingStore::makePrivate(const PagePtr& page) {
    // Holding change keeps the file still, so the copy needs neither io nor the
    // store's lock: readers go on reading the borrowed file while it runs and
    // wait only for the swap below.
    std::lock_guard changing(page->change);
    int64_t count = 0;
    {
        std::lock_guard guard(m_lock);
        if (!page->borrowed && page->fd >= 0) return true;
        count = std::min<int64_t>(page->count, page->held);
    }
    const int fd = CreateTreeTempFile(true);
    if (fd < 0) return false;
    if (page->borrowed) {
        std::vector<float> buffer(kChunk);
        for (int64_t k = VQ_PAGE_ELEMENTS; k < count; k += kChunk) {
            const int64_t n = std::min<int64_t>(kChunk, count - k);
            if (!preadAll(page->fd, buffer.data(), n * 4, page->base + 4 * k) ||
                !pwriteAll(fd, buffer.data(), n * 4, 4 * k)) {
                close(fd);
                return false;
            }
        }
    }
    std::unique_lock swapping(page->io);
    std::lock_guard guard(m_lock);
    if (page->borrowed) close(page->fd);
    page->fd = fd;
    page->borrowed = false;
    page->file.clear();
    page->base = 0;
    page->held = INT64_MAX;
    return true;
}

bool VQPagingStore::WriteTail(VQBlockHeader* block, int64_t first, int64_t n, const float* in) {
    PagePtr page = find(block);
    if (!page) return false;
    settle(page);
    if (!makePrivate(page)) return false;
    std::shared_lock writing(page->io);
    return pwriteAll(page->fd, in, static_cast<size_t>(n) * 4, page->base + 4 * first);
}

bool VQPagingStore::CopyPage(const VQBlockHeader* from, VQBlockHeader* to, int32_t count) {
    PagePtr source = find(from), target = find(to);
    if (!source || !target) return false;
    if (count <= VQ_PAGE_ELEMENTS) return true;
    VQBackgroundCopyPtr copy;
    {
        std::lock_guard changing(target->change);
        std::unique_lock swapping(target->io);
        std::lock_guard guard(m_lock);
        if (source->fd < 0) return true;  // never written: the copy's tail is zeros as well
        const int fd = CreateTreeTempFile(true);
        if (fd < 0) return false;
        target->fd = fd;
        copy = std::make_shared<VQBackgroundCopy>();
        copy->sourceFd = fcntl(source->fd, F_DUPFD_CLOEXEC, 0);
        copy->destinationFd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
        copy->sourcePos = source->base + 4 * static_cast<int64_t>(VQ_PAGE_ELEMENTS);
        copy->destinationPos = target->base + 4 * static_cast<int64_t>(VQ_PAGE_ELEMENTS);
        // what the source's file holds for it; the rest of the copy's tail is zeros
        copy->bytes =
            4 * std::max<int64_t>(0, std::min<int64_t>(count, source->held) - VQ_PAGE_ELEMENTS);
        if (copy->sourceFd < 0 || copy->destinationFd < 0) {
            if (copy->sourceFd >= 0) close(copy->sourceFd);
            if (copy->destinationFd >= 0) close(copy->destinationFd);
            close(fd);
            target->fd = -1;
            return false;
        }
        target->incoming = copy;
        source->outgoing.push_back(copy);
    }
    VQTreeStorage::Instance().QueueBackground(copy);
    return true;
}

bool VQPagingStore::UnborrowFile(const std::string& file) {
    // the file by its name, and by what it is: a data file renamed since it
    // was read, or reached through another link, is still the pages' file
    struct stat target {};
    const bool exists = stat(file.c_str(), &target) == 0;
    std::vector<PagePtr> borrowed;
    {
        std::lock_guard guard(m_lock);
        for (auto& [block, page] : m_pages) {
            if (!page->borrowed) continue;
            struct stat st {};
            if (page->file == file ||
                (exists && page->fd >= 0 && fstat(page->fd, &st) == 0 &&
                 st.st_dev == target.st_dev && st.st_ino == target.st_ino))
                borrowed.push_back(page);
        }
    }
    if (borrowed.empty()) return true;
    // background copies may still read from the file that is about to change
    VQTreeStorage::Instance().WaitForAllBackground();
    bool all = true;
    for (auto& page : borrowed) all = makePrivate(page) && all;
    return all;
}

bool VQPagingStore::LivesIn(const VQBlockHeader* block, dev_t device, ino_t inode) const {
    PagePtr page = find(block);
    if (!page) return false;
    std::shared_lock reading(page->io);
    struct stat st {};
    return page->fd >= 0 && fstat(page->fd, &st) == 0 && st.st_dev == device && st.st_ino == inode;
}

bool VQPagingStore::MoveToFile(VQBlockHeader* block, const std::string& file) {
    PagePtr page = find(block);
    if (!page) return false;
    settle(page);
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::lock_guard changing(page->change);
    std::unique_lock swapping(page->io);
    std::lock_guard guard(m_lock);
    if (page->fd >= 0) close(page->fd);
    page->fd = fd;
    page->borrowed = true;
    page->file = file;
    page->base = 0;
    page->held = page->count;
    return true;
}

void VQPagingStore::ForgetReplacedFile(const std::string& file, dev_t device, ino_t inode) {
    std::lock_guard guard(m_lock);
    for (auto& [block, page] : m_pages) {
        if (!page->borrowed || page->file != file) continue;
        struct stat st {};
        if (fstat(page->fd, &st) == 0 && st.st_dev == device && st.st_ino == inode) continue;
        page->file.clear();
    }
}

std::string VQPagingStore::BorrowedFile(const VQBlockHeader* block) const {
    PagePtr page = find(block);
    if (!page) return std::string();
    std::lock_guard guard(m_lock);
    return page->borrowed ? page->file : std::string();
}

bool VQPagingStore::HasPageFile(const VQBlockHeader* block) const {
    PagePtr page = find(block);
    if (!page) return false;
    std::lock_guard guard(m_lock);
    return page->fd >= 0;
}

int VQPagingStore::DuplicateTail(const VQBlockHeader* block, int64_t& tailPosition,
                                 int64_t* heldBytes) const {
    PagePtr page = find(block);
    if (!page) return -1;
    awaitIncoming(page, page->count);
    std::shared_lock reading(page->io);
    if (page->fd < 0) return -1;
    tailPosition = page->base + 4 * static_cast<int64_t>(VQ_PAGE_ELEMENTS);
    if (heldBytes)
        *heldBytes = page->held == INT64_MAX
                         ? INT64_MAX
                         : 4 * std::max<int64_t>(0, page->held - VQ_PAGE_ELEMENTS);
    return fcntl(page->fd, F_DUPFD_CLOEXEC, 0);
}

void VQPagingStore::ResetForTests() {
    std::lock_guard guard(m_lock);
    m_pages.clear();
    m_nPages = 0;
}
