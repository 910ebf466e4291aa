#pragma once
// The COM error exception of the hardware layer: an HRESULT with the error
// object that describes it. Error records throw it from PostErrorInfo, and
// every COM method of a component catches it, adopts it and returns its
// HRESULT; it never crosses a server library's entry points.

#include <string>

#include "platform/com/com_ptr.h"
#include "platform/com/error_info.h"

class _com_error {
public:
    // Takes over the caller's reference on `info` (may be null), or adds one
    // when `addRef` is set.
    explicit _com_error(HRESULT hr, kestrola::com::IErrorInfo* info = nullptr, bool addRef = false);

    HRESULT Error() const { return m_hr; }
    // The error object, with a reference for the caller; null when none.
    kestrola::com::IErrorInfo* ErrorInfo() const;
    // Texts and interface of the error object; empty (GUID_NULL) without one.
    std::u16string Description() const;
    std::u16string Source() const;
    kestrola::com::GUID GUID() const;
    // The standard text of the HRESULT (QVStandardErrorText).
    std::u16string ErrorMessage() const;

private:
    HRESULT m_hr;
    kestrola::com::ComPtr<kestrola::com::IErrorInfo> m_info;
};

// The standard text of a status: the system's message for it without a
// trailing line break; without one, "IDispatch error #<n>" for 0x80040200 to
// 0x8004FFFF (n = hr - 0x80040200), else "Unknown error 0x<HR>".
std::u16string QVStandardErrorText(HRESULT hr);
