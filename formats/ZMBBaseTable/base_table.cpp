#include "formats/ZMBBaseTable/base_table.h"

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "formats/common/zmb_archive.h"
#include "formats/common/zmb_names.h"

namespace {

// The whole text as a number (blanks around allowed); a number past the
// double range is none, one below the normal range is kept as it is read.
bool WholeDouble(const std::string& text, double& v) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    v = std::strtod(text.c_str(), &end);
    while (end && (*end == ' ' || *end == '\t')) ++end;
    const bool overflow = errno == ERANGE && std::fabs(v) == HUGE_VAL;
    return end != text.c_str() && end && *end == 0 && !overflow;
}

bool WholeInteger(const std::string& text, long& v) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    v = std::strtol(text.c_str(), &end, 10);
    while (end && (*end == ' ' || *end == '\t')) ++end;
    return end != text.c_str() && end && *end == 0 && errno == 0 && v >= INT32_MIN &&
           v <= INT32_MAX;
}

}  // namespace

int32_t CZMBBaseTable::Find(std::vector<std::string>& names, const char* name, bool make) {
    for (size_t i = 0; i < names.size(); ++i)
        if (ZMBSameName(names[i].c_str(), name)) return static_cast<int32_t>(i);
    if (!make) return -1;
    names.emplace_back(name);
    return static_cast<int32_t>(names.size() - 1);
}

int32_t CZMBBaseTable::EntryOf(const char* name, const int32_t* index, bool make) {
    if (name) return Find(m_Entries, name, make);
    if (!index || *index < 0) return -1;
    if (*index >= static_cast<int32_t>(m_Entries.size())) {
        if (!make || *index > 100000) return -1;
        m_Entries.resize(static_cast<size_t>(*index) + 1);
    }
    return *index;
}

int32_t CZMBBaseTable::FieldOf(const char* name, const int32_t* index, bool make) {
    if (name) return Find(m_Fields, name, make);
    if (!index || *index < 0) return -1;
    if (*index >= static_cast<int32_t>(m_Fields.size())) {
        if (!make || *index > 1000) return -1;
        m_Fields.resize(static_cast<size_t>(*index) + 1);
    }
    return *index;
}

std::string* CZMBBaseTable::Cell(int32_t entry, int32_t field) {
    if (entry < 0 || field < 0) return nullptr;
    if (m_Cells.size() <= static_cast<size_t>(entry)) {
        m_Cells.resize(static_cast<size_t>(entry) + 1);
        m_Set.resize(static_cast<size_t>(entry) + 1);
    }
    auto& row = m_Cells[static_cast<size_t>(entry)];
    auto& set = m_Set[static_cast<size_t>(entry)];
    if (row.size() <= static_cast<size_t>(field)) {
        row.resize(static_cast<size_t>(field) + 1);
        set.resize(static_cast<size_t>(field) + 1, false);
    }
    return &row[static_cast<size_t>(field)];
}

HRESULT CZMBBaseTable::GetCount(int32_t* entries, int32_t* fields) {
    if (entries) *entries = static_cast<int32_t>(m_Entries.size());
    if (fields) *fields = static_cast<int32_t>(m_Fields.size());
    return S_OK;
}

HRESULT CZMBBaseTable::GetEntryName(int32_t entry, const char** name) {
    if (!name) return E_FAIL;
    const bool inside = entry >= 0 && entry < static_cast<int32_t>(m_Entries.size());
    *name = inside ? m_Entries[static_cast<size_t>(entry)].c_str() : nullptr;
    return inside ? S_OK : E_FAIL;
}

HRESULT CZMBBaseTable::SetEntryName(int32_t entry, const char* name) {
    if (!name) return E_FAIL;
    const int32_t e = EntryOf(nullptr, &entry, true);
    if (e < 0) return E_FAIL;
    m_Entries[static_cast<size_t>(e)] = name;
    ++m_nChanges;
    return S_OK;
}

HRESULT CZMBBaseTable::GetFieldName(int32_t field, const char** name, int32_t) {
    if (!name) return E_FAIL;
    const bool inside = field >= 0 && field < static_cast<int32_t>(m_Fields.size());
    *name = inside ? m_Fields[static_cast<size_t>(field)].c_str() : nullptr;
    return inside ? S_OK : E_FAIL;
}

HRESULT CZMBBaseTable::SetFieldName(int32_t field, const char* name, int32_t) {
    if (!name) return E_FAIL;
    const int32_t f = FieldOf(nullptr, &field, true);
    if (f < 0) return E_FAIL;
    m_Fields[static_cast<size_t>(f)] = name;
    ++m_nChanges;
    return S_OK;
}

HRESULT CZMBBaseTable::GetField(const char* entry, const int32_t* entryIndex, const char* field,
                                const int32_t* fieldIndex, void* value, int32_t type) {
    const int32_t e = EntryOf(entry, entryIndex, false);
    const int32_t f = FieldOf(field, fieldIndex, false);
    if (e < 0 || f < 0 || !value) return E_FAIL;
    if (static_cast<size_t>(e) >= m_Set.size() ||
        static_cast<size_t>(f) >= m_Set[static_cast<size_t>(e)].size() ||
        !m_Set[static_cast<size_t>(e)][static_cast<size_t>(f)])
        return E_FAIL;
    const std::string& text = m_Cells[static_cast<size_t>(e)][static_cast<size_t>(f)];
    double d = 0;
    long i = 0;
    switch (type) {
        case ZMB_CELL_TEXT:
            *static_cast<const char**>(value) = text.c_str();
            return S_OK;
        case ZMB_CELL_INT:
        case ZMB_CELL_TIME:
            if (!WholeInteger(text, i)) return E_FAIL;
            *static_cast<int32_t*>(value) = static_cast<int32_t>(i);
            return S_OK;
        case ZMB_CELL_FLOAT:
            // A finite number past the float range cannot be given as one.
            if (!WholeDouble(text, d) || (std::isfinite(d) && std::fabs(d) > FLT_MAX))
                return E_FAIL;
            *static_cast<float*>(value) = static_cast<float>(d);
            return S_OK;
        case ZMB_CELL_DOUBLE:
            if (!WholeDouble(text, d)) return E_FAIL;
            *static_cast<double*>(value) = d;
            return S_OK;
        default:
            return E_FAIL;
    }
}

HRESULT CZMBBaseTable::SetField(const char* entry, const int32_t* entryIndex, const char* field,
                                const int32_t* fieldIndex, const void* value, int32_t type) {
    if (!value) return E_FAIL;
    char number[64];
    const char* text = nullptr;
    switch (type) {
        case ZMB_CELL_TEXT:
        case ZMB_CELL_NUMBER:
            text = static_cast<const char*>(value);
            break;
        case ZMB_CELL_INT:
        case ZMB_CELL_TIME:
            std::snprintf(number, sizeof number, "%i", *static_cast<const int32_t*>(value));
            text = number;
            break;
        case ZMB_CELL_FLOAT:
            std::snprintf(number, sizeof number, "%.9g", *static_cast<const float*>(value));
            text = number;
            break;
        case ZMB_CELL_DOUBLE:
            std::snprintf(number, sizeof number, "%.17g", *static_cast<const double*>(value));
            text = number;
            break;
        default:
            return E_FAIL;
    }
    // A write that fails adds no entry or field.
    const size_t entries = m_Entries.size(), fields = m_Fields.size();
    const int32_t e = EntryOf(entry, entryIndex, true);
    const int32_t f = FieldOf(field, fieldIndex, true);
    std::string* cell = Cell(e, f);
    if (!cell) {
        m_Entries.resize(std::min(entries, m_Entries.size()));
        m_Fields.resize(std::min(fields, m_Fields.size()));
        return E_FAIL;
    }
    *cell = text;
    m_Set[static_cast<size_t>(e)][static_cast<size_t>(f)] = true;
    ++m_nChanges;
    return S_OK;
}

// Our own storage: the names, then per entry and field a flag and a text.
HRESULT CZMBBaseTable::Serialize(CZMBArchive& ar) {
    if (ar.IsStoring()) {
        ar.WriteCount(static_cast<uint32_t>(m_Entries.size()));
        for (const std::string& e : m_Entries) ar.WriteText(e);
        ar.WriteCount(static_cast<uint32_t>(m_Fields.size()));
        for (const std::string& f : m_Fields) ar.WriteText(f);
        for (size_t e = 0; e < m_Entries.size(); ++e)
            for (size_t f = 0; f < m_Fields.size(); ++f) {
                const bool set = e < m_Set.size() && f < m_Set[e].size() && m_Set[e][f];
                const uint8_t flag = set ? 1 : 0;
                ar.WriteBytes(&flag, 1);
                if (set) ar.WriteText(m_Cells[e][f]);
            }
        return S_OK;
    }
    uint32_t entries = 0, fields = 0;
    std::vector<std::string> entryNames, fieldNames;
    if (!ar.ReadFittingCount(1, entries)) return E_FAIL;
    for (uint32_t i = 0; i < entries; ++i) entryNames.push_back(ar.ReadText());
    if (!ar.ReadFittingCount(1, fields)) return E_FAIL;
    for (uint32_t i = 0; i < fields; ++i) fieldNames.push_back(ar.ReadText());
    if (!ar.Good() || (fields && entries > ar.Remaining() / fields)) return E_FAIL;
    CZMBBaseTable loaded;
    loaded.m_Entries = entryNames;
    loaded.m_Fields = fieldNames;
    for (int32_t e = 0; e < static_cast<int32_t>(entries); ++e)
        for (int32_t f = 0; f < static_cast<int32_t>(fields); ++f) {
            uint8_t flag = 0;
            ar.ReadBytes(&flag, 1);
            if (!flag) continue;
            *loaded.Cell(e, f) = ar.ReadText();
            loaded.m_Set[static_cast<size_t>(e)][static_cast<size_t>(f)] = true;
        }
    if (!ar.Good()) return E_FAIL;
    m_Entries.swap(loaded.m_Entries);
    m_Fields.swap(loaded.m_Fields);
    m_Cells.swap(loaded.m_Cells);
    m_Set.swap(loaded.m_Set);
    return S_OK;
}
