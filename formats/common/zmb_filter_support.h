#pragma once
// What the file filters of every library share: their object list, the
// creation of data matrices and tables through the root, table cells as
// text, and whole-file reading and writing.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "formats/common/zmb_object.h"

// A filter's own list of the objects its last Load made (the host owns them).
class CZMBFilterBase : public IZMBFileFilter {
public:
    explicit CZMBFilterBase(IZMBRoot* root) : m_pRoot(root) {}

protected:
    void StartLoad(IZMBObject*** objects, int32_t* count, int32_t* reserved);
    void HandOut(IZMBObject*** objects, int32_t* count);

    IZMBRoot* m_pRoot;
    std::vector<IZMBObject*> m_Objects;
};

// "DataMatrix" made through the root with the filter as creator.
IZMBDataMatrix* ZMBCreateMatrix(IZMBRoot* root, const char* instance, const char* path,
                                IZMBObject* creator, HRESULT* status = nullptr);
// The table of that name under parent: found, or made (GetObject); null
// when no "Table" class is available.
IZMBTable* ZMBTableOf(IZMBRoot* root, IZMBObject* parent, const char* name, bool create);
// One cell as text, empty when absent.
std::string ZMBCellText(IZMBTable* table, const std::string& entry, const char* field);
void ZMBSetCellText(IZMBTable* table, const std::string& entry, const char* field,
                    const std::string& text);

// The whole file, refused above limit bytes.
bool ZMBReadFile(const char* path, std::vector<uint8_t>& bytes, uint64_t limit = 1ull << 33);
// Replaces the file whole (the earlier one stays when the write fails): S_OK,
// or the failure's code (platform/os/save_status.h), which says why.
HRESULT ZMBSaveFile(const char* path, const std::vector<uint8_t>& bytes);
// The whole file, read-only: a large one mapped into memory (its pages
// come in as they are first read, with no copy), a small one or one that
// cannot be mapped read into a buffer.
class CZMBFileBytes {
public:
    CZMBFileBytes() = default;
    ~CZMBFileBytes();
    CZMBFileBytes(const CZMBFileBytes&) = delete;
    CZMBFileBytes& operator=(const CZMBFileBytes&) = delete;
    const uint8_t* Data() const { return m_pMapped ? m_pMapped : m_Buffer.get(); }
    size_t size = 0;

private:
    friend bool ZMBReadFile(const char* path, CZMBFileBytes& bytes, uint64_t limit);
    void Clear();
    std::unique_ptr<uint8_t[]> m_Buffer;
    const uint8_t* m_pMapped = nullptr;
};
bool ZMBReadFile(const char* path, CZMBFileBytes& bytes, uint64_t limit = 1ull << 33);
