#include "hardware/support/com_error.h"

#include <cstdio>
#include <cstring>

#include "platform/os/text.h"

namespace com = kestrola::com;

_com_error::_com_error(HRESULT hr, com::IErrorInfo* info, bool addRef) : m_hr(hr) {
    if (addRef)
        m_info = info;
    else
        m_info = com::ComPtr<com::IErrorInfo>::adopt(info);
}

com::IErrorInfo* _com_error::ErrorInfo() const {
    com::IErrorInfo* info = nullptr;
    m_info.copyTo(&info);
    return info;
}

namespace {

std::u16string takeText(com::BSTR text) {
    const com::BStr owned = com::BStr::adopt(text);
    return owned.str();
}

}  // namespace

std::u16string _com_error::Description() const {
    com::BSTR text = nullptr;
    if (m_info) m_info->GetDescription(&text);
    return takeText(text);
}

std::u16string _com_error::Source() const {
    com::BSTR text = nullptr;
    if (m_info) m_info->GetSource(&text);
    return takeText(text);
}

com::GUID _com_error::GUID() const {
    com::GUID guid;
    if (m_info) m_info->GetGUID(&guid);
    return guid;
}

std::u16string _com_error::ErrorMessage() const {
    return QVStandardErrorText(m_hr);
}

namespace {

struct KnownText {
    HRESULT hr;
    const char* text;
};

// The system's messages for the statuses of the object layer, as the public
// documentation gives them.
constexpr KnownText kKnownTexts[] = {
    {S_OK, "The operation completed successfully."},
    {E_NOTIMPL, "Not implemented"},
    {E_NOINTERFACE, "No such interface supported"},
    {E_POINTER, "Invalid pointer"},
    {E_ABORT, "Operation aborted"},
    {E_FAIL, "Unspecified error"},
    {E_UNEXPECTED, "Catastrophic failure"},
    {E_ACCESSDENIED, "Access is denied."},
    {E_HANDLE, "The handle is invalid."},
    {E_OUTOFMEMORY, "Not enough memory resources are available to complete this operation."},
    {E_INVALIDARG, "The parameter is incorrect."},
    {CLASS_E_NOAGGREGATION, "Class does not support aggregation (or class object is remote)"},
    {CLASS_E_CLASSNOTAVAILABLE, "ClassFactory cannot supply requested class"},
    {REGDB_E_CLASSNOTREG, "Class not registered"},
    {CO_E_CLASSSTRING, "Invalid class string"},
    {DISP_E_UNKNOWNINTERFACE, "Unknown interface."},
    {DISP_E_MEMBERNOTFOUND, "Member not found."},
    {DISP_E_PARAMNOTFOUND, "Parameter not found."},
    {DISP_E_TYPEMISMATCH, "Type mismatch."},
    {DISP_E_UNKNOWNNAME, "Unknown name."},
    {DISP_E_NONAMEDARGS, "No named arguments."},
    {DISP_E_BADVARTYPE, "Bad variable type."},
    {DISP_E_EXCEPTION, "Exception occurred."},
    {DISP_E_OVERFLOW, "Out of present range."},
    {DISP_E_BADINDEX, "Invalid index."},
    {DISP_E_BADPARAMCOUNT, "Invalid number of parameters."},
    {DISP_E_PARAMNOTOPTIONAL, "Parameter not optional."},
    {DISP_E_DIVBYZERO, "Division by zero."},
};

// Transports put the C library's error number in the low word of a
// 0x8007xxxx status; its message is the system's text for it.
std::u16string systemErrorText(uint32_t code) {
    char buffer[256] = {};
    const char* text = strerror_r(static_cast<int>(code), buffer, sizeof buffer);
    if (!text || !*text || std::strncmp(text, "Unknown error", 13) == 0) return {};
    return kestrola::os::utf8ToUtf16(text);
}

}  // namespace

std::u16string QVStandardErrorText(HRESULT hr) {
    for (const KnownText& known : kKnownTexts)
        if (known.hr == hr) return kestrola::os::utf8ToUtf16(known.text);
    const uint32_t value = static_cast<uint32_t>(hr);
    if ((value & 0xFFFF0000u) == 0x80070000u && (value & 0xFFFFu) != 0) {
        std::u16string text = systemErrorText(value & 0xFFFFu);
        if (!text.empty()) return text;
    }
    char buffer[64];
    if (value >= 0x80040200u && value <= 0x8004FFFFu)
        std::snprintf(buffer, sizeof buffer, "IDispatch error #%u", value - 0x80040200u);
    else
        std::snprintf(buffer, sizeof buffer, "Unknown error 0x%X", value);
    return kestrola::os::utf8ToUtf16(buffer);
}
