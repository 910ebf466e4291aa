#pragma once
// Counted UTF-16 text strings. A BSTR points at the first character; the
// length in bytes sits in the 32-bit word before it and a terminating zero
// follows the text. A null BSTR is a valid empty text. Whoever receives a BSTR
// as a result owns it and frees it with SysFreeString.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/com/hresult.h"

namespace kestrola::com {

using BSTR = char16_t*;
using OLECHAR = char16_t;
using LPCOLESTR = const char16_t*;

BSTR SysAllocString(const char16_t* text);
BSTR SysAllocStringLen(const char16_t* text, uint32_t length);
// Narrow bytes kept as they are (length in bytes), as Win32's
// byte-string conversion does.
BSTR SysAllocStringByteLen(const char* bytes, uint32_t length);
// Returns 0 when out of memory, as Win32's does; *target is kept then.
int SysReAllocString(BSTR* target, const char16_t* text);
int SysReAllocStringLen(BSTR* target, const char16_t* text, uint32_t length);
void SysFreeString(BSTR text);
uint32_t SysStringLen(BSTR text);
uint32_t SysStringByteLen(BSTR text);

inline BSTR allocBstr(std::u16string_view text) {
    return SysAllocStringLen(text.data(), static_cast<uint32_t>(text.size()));
}
inline std::u16string_view bstrView(BSTR text) {
    return {text ? text : u"", SysStringLen(text)};
}

// Owning wrapper.
class BStr {
public:
    BStr() = default;
    explicit BStr(std::u16string_view text) : s_(allocBstr(text)) {}
    explicit BStr(const char16_t* text) : s_(SysAllocString(text)) {}
    BStr(const BStr& other) : s_(other.copy()) {}
    BStr(BStr&& other) noexcept : s_(std::exchange(other.s_, nullptr)) {}
    ~BStr() { SysFreeString(s_); }
    BStr& operator=(BStr other) noexcept {
        std::swap(s_, other.s_);
        return *this;
    }

    static BStr adopt(BSTR s) {
        BStr result;
        result.s_ = s;
        return result;
    }
    BSTR get() const { return s_; }
    [[nodiscard]] BSTR detach() { return std::exchange(s_, nullptr); }
    [[nodiscard]] BSTR copy() const { return s_ ? SysAllocStringLen(s_, length()) : nullptr; }
    BSTR* put() {
        SysFreeString(std::exchange(s_, nullptr));
        return &s_;
    }
    // For an in/out argument: the callee may free and replace the text.
    BSTR* inout() { return &s_; }
    uint32_t length() const { return SysStringLen(s_); }
    bool empty() const { return length() == 0; }
    std::u16string_view view() const { return bstrView(s_); }
    std::u16string str() const { return std::u16string(view()); }

    friend bool operator==(const BStr& a, const BStr& b) { return a.view() == b.view(); }
    friend bool operator==(const BStr& a, std::u16string_view b) { return a.view() == b; }

private:
    BSTR s_ = nullptr;
};

// A reusable buffer lent as a BSTR to a callee that only reads it (an
// input argument): filling it again reuses the block once it is large
// enough. The text lent stays valid until the next fill or the end of the
// scratch; nobody may free it with SysFreeString.
class BstrScratch {
public:
    BstrScratch() = default;
    BstrScratch(const BstrScratch&) = delete;
    BstrScratch& operator=(const BstrScratch&) = delete;
    ~BstrScratch();
    // The text as a BSTR, or null when out of memory.
    BSTR fill(std::u16string_view text);
    // Characters the buffer holds without growing.
    uint32_t capacity() const { return capacity_; }

private:
    char* block_ = nullptr;
    uint32_t capacity_ = 0;  // characters the block holds besides its terminator
};

}  // namespace kestrola::com
