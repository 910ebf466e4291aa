#pragma once
// What the members share: narrow texts in the Windows code page, names
// compared ignoring case, and the readers that take numbers, texts and
// arrays out of a caller's VARIANT. A conversion that fails throws
// CVQAutomationError; the member's guard turns it into its failure status,
// which late-bound callers receive as DISP_E_EXCEPTION.

#include <algorithm>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/com/bstr.h"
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
        size_t slots = 16;
        while (slots < 2 * N) slots *= 2;
        m_Slots.assign(slots, nullptr);
        m_nMask = slots - 1;
        for (const Entry& entry : entries) {
            m_Longest = std::max(m_Longest, entry.name.size());
            // Open addressing: the first of equal names keeps the slot.
            for (size_t at = Hash(entry.name) & m_nMask;; at = (at + 1) & m_nMask) {
                if (!m_Slots[at]) {
                    m_Slots[at] = &entry;
                    break;
                }
                if (SameName(m_Slots[at]->name, entry.name)) break;
            }
        }
    }
    const Entry* Find(std::string_view name) const {
        if (name.size() > m_Longest) return nullptr;
        for (size_t at = Hash(name) & m_nMask;; at = (at + 1) & m_nMask) {
            const Entry* entry = m_Slots[at];
            if (!entry) return nullptr;
            if (Same(entry->name, name)) return entry;
        }
    }

private:
    static char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
    // The length and four letters in lower case: the names of one table
    // differ in these nearly always, and a few slots are probed otherwise.
    static size_t Hash(std::string_view name) {
        const size_t n = name.size();
        if (n == 0) return 0;
        auto at = [&](size_t i) { return static_cast<uint8_t>(Lower(name[i])); };
        const uint32_t h = static_cast<uint32_t>(n) * 0x9E3779B1u ^ at(0) * 0x85EBCA77u ^
                           at(n - 1) * 0xC2B2AE3Du ^ at(n / 2) * 0x27D4EB2Fu ^
                           at(n / 3) * 0x165667B1u;
        return h ^ (h >> 16);
    }
    // Scripts mostly spell a name as the table does.
    static bool Same(std::string_view known, std::string_view name) {
        return known == name || SameName(known, name);
    }
    std::vector<const Entry*> m_Slots;
    size_t m_nMask = 0;
    size_t m_Longest = 0;
};

// A member's name argument narrowed as Narrow does, kept on the stack when
// it is short and plain ASCII (every fixed name is).
class CVQNarrowName {
public:
    explicit CVQNarrowName(kestrola::com::BSTR text) {
        const std::u16string_view wide = text ? kestrola::com::bstrView(text) : std::u16string_view();
        bool ascii = wide.size() <= sizeof m_szShort;
        if (ascii) ascii = NarrowPlain(wide, m_szShort);
        if (ascii) {
            m_View = std::string_view(m_szShort, wide.size());
        } else {
            m_Long = Narrow(wide);
            m_View = m_Long;
        }
    }
    CVQNarrowName(const CVQNarrowName&) = delete;
    // The low bytes of the letters into out; false when any letter is 0x80 or more.
    static bool NarrowPlain(std::u16string_view wide, char* out) {
        const size_t n = wide.size();
        size_t i = 0;
#if defined(__SSE2__)
        // Eight letters at a time.
        __m128i high = _mm_setzero_si128();
        for (; i + 8 <= n; i += 8) {
            const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(wide.data() + i));
            high = _mm_or_si128(high, w);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i),
                             _mm_packus_epi16(_mm_and_si128(w, _mm_set1_epi16(0xFF)), w));
        }
        uint16_t seen = 0;
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(high, _mm_set1_epi16(
                                  static_cast<short>(0xFF80))), _mm_setzero_si128())) != 0xFFFF)
            seen = 0x80;
#else
        uint16_t seen = 0;
#endif
        for (; i < n; ++i) {
            seen |= wide[i];
            out[i] = static_cast<char>(wide[i]);
        }
        return seen < 0x80;
    }
    CVQNarrowName& operator=(const CVQNarrowName&) = delete;
    std::string_view view() const { return m_View; }
    operator std::string_view() const { return m_View; }

private:
    char m_szShort[64];
    std::string m_Long;
    std::string_view m_View;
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
// The variable a by-reference argument leads to, through every level; the
// argument itself where a reference refers to nothing.
kestrola::com::VARIANT* ReferencedVariable(kestrola::com::VARIANT* argument);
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

// The host, path and port of a web address of Send: "http://" (any case)
// dropped; the path from the first "/" after the host's first character
// ("/" when none); a port after a ":" at position 1 or later of the host,
// read from its leading digits (0 when there are none; held to the 32-bit
// range), else 80.
struct CVQWebAddress {
    std::string host;
    std::string path = "/";
    int32_t port = 80;
};
CVQWebAddress ParseWebAddress(std::string text);

}  // namespace VQAUTOMATIONLib
