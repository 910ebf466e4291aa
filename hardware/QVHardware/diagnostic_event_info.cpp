/*
 * Keeps three token-and-text pairs behind a single mutex, so a pair is replaced as one step. The
 * COM-style methods check pointers and convert BSTRs, then either lock and copy the text out or
 * hand over to the native overloads, which do the locking. SetStatusNarrow writes the same status
 * pair from 8-bit text, with a fast path for plain ASCII.
 */
#include "hardware/QVHardware/diagnostic_event_info.h"

#include <cstdint>
#include <cstring>

#include "hardware/QVHardware/qvhardware_library.h"
#include "platform/os/text.h"

using kestrola::com::BSTR;

const kestrola::com::InterfaceInfo& CQVDiagnosticEventInfo::dispatchInfo() {
    return qvDiagnosticEventInfoInfo();
}

namespace {

// Each call allocates a new BSTR that the caller has to free. The callers hold m_Lock, so the text
// can't change during the copy.
HRESULT giveText(const std::u16string& text, BSTR* out) {
    if (!out) return E_POINTER;
    *out = kestrola::com::allocBstr(text);
    return S_OK;
}

}  // namespace

HRESULT CQVDiagnosticEventInfo::GetStatus(int32_t* statusToken, BSTR* statusText) {
    // Both pointers are tested before anything is written, so a null one leaves the other output
    // untouched.
    if (!statusToken || !statusText) return E_POINTER;
    std::lock_guard guard(m_Lock);
    *statusToken = m_nStatus;
    return giveText(m_strStatus, statusText);
}

HRESULT CQVDiagnosticEventInfo::SetStatus(int32_t statusToken, BSTR statusText) {
    // The view selects the overload that takes the lock. Locking here as well would deadlock,
    // since std::mutex is not recursive.
    SetStatus(statusToken, kestrola::com::bstrView(statusText));
    return S_OK;
}

HRESULT CQVDiagnosticEventInfo::GetBoardToken(int32_t* token) {
    if (!token) return E_POINTER;
    *token = GetBoardToken();
    return S_OK;
}

HRESULT CQVDiagnosticEventInfo::GetBoardDescription(BSTR* description) {
    std::lock_guard guard(m_Lock);
    return giveText(m_strBoard, description);
}

HRESULT CQVDiagnosticEventInfo::GetTestToken(int32_t* token) {
    if (!token) return E_POINTER;
    *token = GetTestToken();
    return S_OK;
}

HRESULT CQVDiagnosticEventInfo::GetTestDescription(BSTR* description) {
    std::lock_guard guard(m_Lock);
    return giveText(m_strTest, description);
}

HRESULT CQVDiagnosticEventInfo::SetTestInfo(int32_t token, BSTR description) {
    SetTestInfo(token, kestrola::com::bstrView(description));
    return S_OK;
}

HRESULT CQVDiagnosticEventInfo::SetBoardInfo(int32_t token, BSTR description) {
    SetBoardInfo(token, kestrola::com::bstrView(description));
    return S_OK;
}

void CQVDiagnosticEventInfo::SetStatus(int32_t token, std::u16string_view text) {
    std::lock_guard guard(m_Lock);
    m_nStatus = token;
    m_strStatus = text;
}

void CQVDiagnosticEventInfo::SetStatusNarrow(int32_t token, std::string_view text) {
    std::lock_guard guard(m_Lock);
    m_nStatus = token;
    // ASCII is the same in cp1252 and UTF-16: widened in place in one pass
    // (the storage kept from report to report) that also notes any byte
    // past ASCII; such a text goes by the code page.
    const size_t n = text.size();
    m_strStatus.resize(n);
    char16_t* to = m_strStatus.data();
    const auto* from = reinterpret_cast<const unsigned char*>(text.data());
    // Sixteen bytes at a time in vector registers, the rest one by one.
    using Bytes = unsigned char __attribute__((vector_size(16)));
    using Units = uint16_t __attribute__((vector_size(32)));
    Bytes seen = {};
    size_t i = 0;
    // With 35 bytes, two rounds cover 0 to 31 and the loop below takes 32 to 34.
    for (; i + 16 <= n; i += 16) {
        Bytes bytes;
        // memcpy is used because neither buffer need be aligned for vector access.
        std::memcpy(&bytes, from + i, sizeof bytes);
        seen |= bytes;
        // Each byte is zero-extended to one UTF-16 unit, so 0x41 becomes 0x0041.
        const Units units = __builtin_convertvector(bytes, Units);
        std::memcpy(to + i, &units, sizeof units);
    }
    uint64_t halves[2];
    std::memcpy(halves, &seen, sizeof halves);
    uint64_t high = halves[0] | halves[1];
    for (; i < n; ++i) {
        high |= from[i];
        to[i] = from[i];
    }
    // The mask is the top bit of each byte. Byte 0x80 sets it: widening gave U+0080, but cp1252
    // means U+20AC, so the whole text is converted again.
    if (high & 0x8080808080808080u) m_strStatus = kestrola::os::cp1252ToUtf16(text);
}

void CQVDiagnosticEventInfo::SetBoardInfo(int32_t token, std::u16string_view text) {
    std::lock_guard guard(m_Lock);
    m_nBoard = token;
    m_strBoard = text;
}

void CQVDiagnosticEventInfo::SetTestInfo(int32_t token, std::u16string_view text) {
    std::lock_guard guard(m_Lock);
    m_nTest = token;
    m_strTest = text;
}

int32_t CQVDiagnosticEventInfo::GetStatusToken() const {
    std::lock_guard guard(m_Lock);
    return m_nStatus;
}

// Returned by value, so the copy is complete before the guard lets go.
std::u16string CQVDiagnosticEventInfo::GetStatusText() const {
    std::lock_guard guard(m_Lock);
    return m_strStatus;
}

int32_t CQVDiagnosticEventInfo::GetBoardToken() const {
    std::lock_guard guard(m_Lock);
    return m_nBoard;
}

std::u16string CQVDiagnosticEventInfo::GetBoardDescription() const {
    std::lock_guard guard(m_Lock);
    return m_strBoard;
}

int32_t CQVDiagnosticEventInfo::GetTestToken() const {
    std::lock_guard guard(m_Lock);
    return m_nTest;
}

std::u16string CQVDiagnosticEventInfo::GetTestDescription() const {
    std::lock_guard guard(m_Lock);
    return m_strTest;
}
