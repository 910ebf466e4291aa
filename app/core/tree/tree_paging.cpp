#include "app/core/tree/tree_paging.h"

#include <fcntl.h>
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
    if (count < page->count && page->borrowed) makePrivate(page);
    std::lock_guard guard(m_lock);
    if (count < page->count && page->fd >= 0 && !page->borrowed) {
        // elements beyond the new end must read as zeros if the block grows again
        (void)!ftruncate(page->fd, page->base + 4 * static_cast<int64_t>(count));
    }
    page->count = count;
}

void VQPagingStore::Drop(VQBlockHeader* block) {
    std::lock_guard guard(m_lock);
    m_pages.erase(block);
    m_nPages = m_pages.size();
}

bool VQPagingStore::ReadTail(const VQBlockHeader* block, int64_t first, int64_t n,
                             float* out) const {
    PagePtr page = find(block);
    if (!page || page->fd < 0) {
        std::fill(out, out + n, 0.0f);
        return page != nullptr;
    }
    const bool ok = preadAll(page->fd, out, static_cast<size_t>(n) * 4, page->base + 4 * first);
    if (!ok) std::fill(out, out + n, 0.0f);
    return ok;
}

bool VQPagingStore::makePrivate(const PagePtr& page) {
    std::lock_guard guard(m_lock);
    if (!page->borrowed && page->fd >= 0) return true;
    const int fd = CreateTreeTempFile(true);
    if (fd < 0) return false;
    if (page->borrowed) {
        std::vector<float> buffer(kChunk);
        for (int64_t k = VQ_PAGE_ELEMENTS; k < page->count; k += kChunk) {
            const int64_t n = std::min<int64_t>(kChunk, page->count - k);
            if (!preadAll(page->fd, buffer.data(), n * 4, page->base + 4 * k) ||
                !pwriteAll(fd, buffer.data(), n * 4, 4 * k)) {
                close(fd);
                return false;
            }
        }
        close(page->fd);
    }
    page->fd = fd;
    page->borrowed = false;
    page->file.clear();
    page->base = 0;
    return true;
}

bool VQPagingStore::WriteTail(VQBlockHeader* block, int64_t first, int64_t n, const float* in) {
    PagePtr page = find(block);
    if (!page || !makePrivate(page)) return false;
    return pwriteAll(page->fd, in, static_cast<size_t>(n) * 4, page->base + 4 * first);
}

bool VQPagingStore::CopyTail(const VQBlockHeader* from, VQBlockHeader* to, int32_t count) {
    std::vector<float> buffer(kChunk);
    bool ok = true;
    for (int64_t k = VQ_PAGE_ELEMENTS; k < count; k += kChunk) {
        const int64_t n = std::min<int64_t>(kChunk, count - k);
        ok = ReadTail(from, k, n, buffer.data()) && WriteTail(to, k, n, buffer.data()) && ok;
    }
    return ok;
}

void VQPagingStore::UnborrowFile(const std::string& file) {
    std::vector<PagePtr> borrowed;
    {
        std::lock_guard guard(m_lock);
        for (auto& [block, page] : m_pages)
            if (page->borrowed && page->file == file) borrowed.push_back(page);
    }
    for (auto& page : borrowed) makePrivate(page);
}

std::string VQPagingStore::BorrowedFile(const VQBlockHeader* block) const {
    PagePtr page = find(block);
    return page && page->borrowed ? page->file : std::string();
}

bool VQPagingStore::HasPageFile(const VQBlockHeader* block) const {
    PagePtr page = find(block);
    return page && page->fd >= 0;
}

int VQPagingStore::DuplicateTail(const VQBlockHeader* block, int64_t& tailPosition) const {
    PagePtr page = find(block);
    if (!page || page->fd < 0) return -1;
    tailPosition = page->base + 4 * static_cast<int64_t>(VQ_PAGE_ELEMENTS);
    return fcntl(page->fd, F_DUPFD_CLOEXEC, 0);
}

void VQPagingStore::ResetForTests() {
    std::lock_guard guard(m_lock);
    m_pages.clear();
    m_nPages = 0;
}
