#pragma once
// What the members share: narrow texts in the Windows code page, names
// compared ignoring case, and the readers that take numbers, texts and
// arrays out of a caller's VARIANT. A conversion that fails throws
// CVQAutomationError; the member's guard turns it into its failure status,
// which late-bound callers receive as DISP_E_EXCEPTION.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/com/safe_array.h"
#include "platform/com/variant.h"

namespace VQAUTOMATIONLib {

struct CVQAutomationError {
    HRESULT hr;
};

// Runs a member's work; a conversion failure becomes its status.
template <class Work>
HRESULT Guarded(Work&& work) {
    try {
        work();
        return 0;
    } catch (const CVQAutomationError& e) {
        return e.hr;
    }
}

std::string Narrow(kestrola::com::BSTR text);
std::string Narrow(std::u16string_view text);
std::u16string Wide(std::string_view narrow);
// Names compare ignoring ASCII case. Inline: the member lists compare one
// name against dozens of literals on every call.
inline bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

// Finds an entry of a constant table by its name, ignoring ASCII case, as
// a walk of the table with SameName would (the first of equal names wins),
// in one hashed look-up instead of dozens of comparisons.
template <class Entry>
class CVQNameIndex {
public:
    template <size_t N>
    explicit CVQNameIndex(const Entry (&entries)[N]) {
        m_Keys.reserve(N);
        for (const Entry& entry : entries) {
            std::string key(entry.name);
            for (char& c : key) c = Lower(c);
            m_Longest = std::max(m_Longest, key.size());
            m_Keys.push_back(std::move(key));
            m_Entries.emplace(m_Keys.back(), &entry);
        }
    }
    const Entry* Find(std::string_view name) const {
        char key[kMaxKey];
        if (name.size() > m_Longest || name.size() > kMaxKey) return nullptr;
        for (size_t i = 0; i < name.size(); ++i) key[i] = Lower(name[i]);
        const auto it = m_Entries.find(std::string_view(key, name.size()));
        return it == m_Entries.end() ? nullptr : it->second;
    }

private:
    static constexpr size_t kMaxKey = 128;
    static char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
    std::vector<std::string> m_Keys;  // reserved once: the views below stay valid
    std::unordered_map<std::string_view, const Entry*> m_Entries;
    size_t m_Longest = 0;
};

// Reads a caller's VARIANT through a scratch VARIANT of its own; the
// caller's value is never changed.
class CVQVariantReader {
public:
    explicit CVQVariantReader(const kestrola::com::VARIANT* value) : m_pValue(value) {}
    int32_t AsLong();
    double AsDouble();
    std::string AsString();  // the OLE conversion to text, narrowed

private:
    const kestrola::com::VARIANT* m_pValue;
    kestrola::com::Variant m_Scratch;
};

// The value without a reference level.
const kestrola::com::VARIANT& Deref(const kestrola::com::VARIANT& value);
// VT_I2 or VT_I4 as they are, anything else 0.
int32_t StatusInteger(const kestrola::com::VARIANT& value);
// A VT_BSTR's narrow text; false for any other type.
bool StringOf(const kestrola::com::VARIANT& value, std::string* text);
// The array of VARIANTs a value holds (VT_ARRAY | VT_VARIANT), else null.
kestrola::com::SAFEARRAY* VariantArrayOf(const kestrola::com::VARIANT& value);

// Element access to an array of VARIANTs in memory order, as one flat list.
class CVQArrayElements {
public:
    explicit CVQArrayElements(kestrola::com::SAFEARRAY* array);
    ~CVQArrayElements();
    CVQArrayElements(const CVQArrayElements&) = delete;
    CVQArrayElements& operator=(const CVQArrayElements&) = delete;
    uint64_t Count() const { return m_nCount; }
    const kestrola::com::VARIANT* At(uint64_t index) const {
        return index < m_nCount ? m_pData + index : nullptr;
    }
    // Element index as a double (VT_R8 unchanged, others by the OLE conversion).
    double Double(uint64_t index) const;

private:
    kestrola::com::SAFEARRAY* m_pArray;
    kestrola::com::VARIANT* m_pData = nullptr;
    uint64_t m_nCount = 0;
    bool m_bAccessed = false;
};

// A new one-dimensional array of count VARIANTs (all VT_EMPTY) in out,
// with direct access to its elements while the builder lives.
class CVQSafeArray {
public:
    CVQSafeArray(kestrola::com::VARIANT* out, uint32_t count);
    // A two-dimensional array {columns, rows}: element (c, r) at c + columns * r.
    CVQSafeArray(kestrola::com::VARIANT* out, uint32_t columns, uint32_t rows);
    ~CVQSafeArray();
    CVQSafeArray(const CVQSafeArray&) = delete;
    CVQSafeArray& operator=(const CVQSafeArray&) = delete;
    kestrola::com::VARIANT* Elements() { return m_pData; }
    kestrola::com::VARIANT& operator[](size_t i) { return m_pData[i]; }
    uint64_t Count() const { return m_nCount; }
    bool IsValid() const { return m_pData != nullptr || m_nCount == 0; }

private:
    void Make(kestrola::com::VARIANT* out, kestrola::com::SAFEARRAY* array);
    kestrola::com::SAFEARRAY* m_pArray = nullptr;
    kestrola::com::VARIANT* m_pData = nullptr;
    uint64_t m_nCount = 0;
    bool m_bAccessed = false;
};

void SetDouble(kestrola::com::VARIANT& v, double value);
void SetLong(kestrola::com::VARIANT& v, int32_t value);
void SetShort(kestrola::com::VARIANT& v, int32_t value);
void SetText(kestrola::com::VARIANT& v, std::string_view narrow);

}  // namespace VQAUTOMATIONLib
