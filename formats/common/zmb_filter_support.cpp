#include "formats/common/zmb_filter_support.h"

#include <new>

#include <cstdio>

void CZMBFilterBase::StartLoad(IZMBObject*** objects, int32_t* count, int32_t* reserved) {
    m_Objects.clear();
    if (reserved) *reserved = 0;
    if (count) *count = 0;
    if (objects) *objects = m_Objects.data();
}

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

bool ZMBReadFile(const char* path, std::vector<uint8_t>& bytes, uint64_t limit) {
    if (!path || !*path) return false;
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    bool ok = std::fseek(f, 0, SEEK_END) == 0;
    const long size = ok ? std::ftell(f) : -1;
    ok = ok && size >= 0 && static_cast<uint64_t>(size) <= limit && std::fseek(f, 0, SEEK_SET) == 0;
    if (ok) {
        bytes.resize(static_cast<size_t>(size));
        ok = std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
    }
    std::fclose(f);
    return ok;
}

bool ZMBReadFile(const char* path, CZMBFileBytes& bytes, uint64_t limit) {
    if (!path || !*path) return false;
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    bool ok = std::fseek(f, 0, SEEK_END) == 0;
    const long size = ok ? std::ftell(f) : -1;
    ok = ok && size >= 0 && static_cast<uint64_t>(size) <= limit && std::fseek(f, 0, SEEK_SET) == 0;
    if (ok) {
        bytes.size = static_cast<size_t>(size);
        bytes.data.reset(new (std::nothrow) uint8_t[bytes.size ? bytes.size : 1]);
        ok = bytes.data && std::fread(bytes.data.get(), 1, bytes.size, f) == bytes.size;
    }
    if (!ok) bytes = {};
    std::fclose(f);
    return ok;
}

bool ZMBWriteFile(const char* path, const std::vector<uint8_t>& bytes) {
    if (!path || !*path) return false;
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fclose(f) == 0 && ok;
    return ok;
}
