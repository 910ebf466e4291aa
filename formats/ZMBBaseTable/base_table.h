#pragma once
// The parameter table, class "Table": entries (rows) by name, fields
// (columns) by name, every cell kept as text; numbers are parsed on demand.

#include <string>
#include <vector>

#include "formats/common/zmb_object.h"

class CZMBBaseTable : public IZMBTable {
public:
    HRESULT Serialize(CZMBArchive& ar) override;
    HRESULT GetCount(int32_t* entries, int32_t* fields) override;
    HRESULT GetEntryName(int32_t entry, const char** name) override;
    HRESULT SetEntryName(int32_t entry, const char* name) override;
    HRESULT GetFieldName(int32_t field, const char** name, int32_t) override;
    HRESULT SetFieldName(int32_t field, const char* name, int32_t) override;
    HRESULT GetField(const char* entry, const int32_t* entryIndex, const char* field,
                     const int32_t* fieldIndex, void* value, int32_t type) override;
    HRESULT SetField(const char* entry, const int32_t* entryIndex, const char* field,
                     const int32_t* fieldIndex, const void* value, int32_t type) override;

private:
    // Index of a named entry or field, made when asked to; -1 when absent.
    static int32_t Find(std::vector<std::string>& names, const char* name, bool make);
    int32_t EntryOf(const char* name, const int32_t* index, bool make);
    int32_t FieldOf(const char* name, const int32_t* index, bool make);
    std::string* Cell(int32_t entry, int32_t field);

    std::vector<std::string> m_Entries, m_Fields;
    std::vector<std::vector<std::string>> m_Cells;  // [entry][field]
    std::vector<std::vector<bool>> m_Set;
};
