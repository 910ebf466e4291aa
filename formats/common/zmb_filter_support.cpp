/*
 * Gives filters their common steps: handing out the loaded objects, reaching matrices and tables
 * through the root, and moving whole files between disk and memory. Failed lookups come back as
 * null, and the cell functions accept a null table, so a caller can pass on the result of
 * ZMBTableOf unchecked. One reader copies into a vector, the other fills a CZMBFileBytes that
 * either maps the file or owns a buffer.
 */
#include "formats/common/zmb_filter_support.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>
#include <string_view>

#include "platform/os/files.h"
#include "platform/os/save_status.h"

// Resets the outputs along with the list, so a load that stops early reports zero objects.
void CZMBFilterBase::StartLoad(IZMBObject*** objects, int32_t* count, int32_t* reserved) {
    m_Objects.clear();
    if (reserved) *reserved = 0;
    if (count) *count = 0;
    if (objects) *objects = m_Objects.data();
}

// The caller gets the list's own storage, not a copy, so this belongs after the last object has
// been added.
void CZMBFilterBase::HandOut(IZMBObject*** objects, int32_t* count) {
    if (objects) *objects = m_Objects.data();
    if (count) *count = static_cast<int32_t>(m_Objects.size());
}

IZMBDataMatrix* ZMBCreateMatrix(IZMBRoot* root, const char* instance, const char* path,
                                IZMBObject* creator, HRESULT* status) {
    IZMBObject* object = nullptr;
    const HRESULT hr = root ? root->CreateObject("DataMatrix", instance, &object, nullptr, nullptr,
                                                 nullptr, path, creator)
                            : E_FAIL;
    // Success without an object is reported as E_FAIL, so S_OK here means the returned pointer is
    // not null.
    if (status) *status = FAILED(hr) ? hr : object ? S_OK : E_FAIL;
    return SUCCEEDED(hr) ? static_cast<IZMBDataMatrix*>(object) : nullptr;
}

IZMBTable* ZMBTableOf(IZMBRoot* root, IZMBObject* parent, const char* name, bool create) {
    if (!root) return nullptr;
    IZMBObject* object = nullptr;
    const HRESULT hr = create ? root->GetObject("Table", name, &object, parent, nullptr)
                              : root->FindObject("Table", name, nullptr, &object, parent, nullptr);
    return SUCCEEDED(hr) ? static_cast<IZMBTable*>(object) : nullptr;
}

// A missing table, a failed lookup and a null text all give an empty string, so the caller cannot
// tell them from an empty cell.
std::string ZMBCellText(IZMBTable* table, const std::string& entry, const char* field) {
    const char* text = nullptr;
    if (!table || FAILED(table->GetField(entry.c_str(), nullptr, field, nullptr, &text,
                                         ZMB_CELL_TEXT)) ||
        !text)
        return {};
    return text;
}

void ZMBSetCellText(IZMBTable* table, const std::string& entry, const char* field,
                    const std::string& text) {
    if (table) table->SetField(entry.c_str(), nullptr, field, nullptr, text.c_str(), ZMB_CELL_TEXT);
}

// On failure bytes may keep its old content or hold a partial read, so only the return value
// counts.
bool ZMBReadFile(const char* path, std::vector<uint8_t>& bytes, uint64_t limit) {
    if (!path || !*path) return false;
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    bool ok = std::fseek(f, 0, SEEK_END) == 0;
    const long size = ok ? std::ftell(f) : -1;
    ok = ok && size >= 0 && static_cast<uint64_t>(size) <= limit && std::fseek(f, 0, SEEK_SET) == 0;
    if (ok) {
        // A file larger than the memory there is cannot be read.
        try {
            bytes.resize(static_cast<size_t>(size));
        } catch (const std::bad_alloc&) {
            ok = false;
        }
        ok = ok && std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
    }
    std::fclose(f);
    return ok;
}

CZMBFileBytes::~CZMBFileBytes() {
    Clear();
}

void CZMBFileBytes::Clear() {
    // Unmapping needs the mapped length, so size is zeroed only afterwards.
    if (m_pMapped) ::munmap(const_cast<uint8_t*>(m_pMapped), size);
    m_pMapped = nullptr;
    m_Buffer.reset();
    size = 0;
}

bool ZMBReadFile(const char* path, CZMBFileBytes& bytes, uint64_t limit) {
    bytes.Clear();
    if (!path || !*path) return false;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    // Only a regular file has a size that tells how much to read, so pipes and directories are
    // refused.
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 0 &&
              static_cast<uint64_t>(info.st_size) <= limit;
    if (ok) {
        bytes.size = static_cast<size_t>(info.st_size);
        // Below a megabyte a read costs less than setting up the mapping.
        if (bytes.size >= (size_t{1} << 20)) {
            void* mapped = ::mmap(nullptr, bytes.size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
            // A failed mapping is no error: m_pMapped stays null and the buffered read below takes
            // over. A mapping that succeeds outlives the closing of fd.
            if (mapped != MAP_FAILED) bytes.m_pMapped = static_cast<const uint8_t*>(mapped);
        }
        if (!bytes.m_pMapped) {
            // An empty file still gets one byte, so a null buffer can only mean that memory ran
            // out.
            bytes.m_Buffer.reset(new (std::nothrow) uint8_t[bytes.size ? bytes.size : 1]);
            ok = bytes.m_Buffer != nullptr;
            for (size_t done = 0; ok && done < bytes.size;) {
                const ssize_t got = ::read(fd, bytes.m_Buffer.get() + done, bytes.size - done);
                if (got < 0 && errno == EINTR) continue;
                // A read may return less than asked, so the loop continues from done. Zero means
                // the file ended before the size taken above, which fails instead of passing on
                // unfilled bytes.
                ok = got > 0;
                if (ok) done += static_cast<size_t>(got);
            }
        }
    }
    ::close(fd);
    if (!ok) bytes.Clear();
    return ok;
}

HRESULT ZMBSaveFile(const char* path, const std::vector<uint8_t>& bytes) {
    if (!path || !*path) return E_FAIL;
    // The view carries its length, so zero bytes in the data do not cut it short.
    return kestrola::os::saveFailureCode(kestrola::os::replaceFileAtomically(
        path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
}
