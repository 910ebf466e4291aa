#pragma once
// The per-thread error record: a failing operation describes the failure
// (source, description, help file and context, interface GUID) and the caller
// on the same thread picks it up right after the call. Taking the record
// clears it.

#include <cstdint>

#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "platform/com/unknown.h"

namespace kestrola::com {

struct IErrorInfo : IUnknown {
    static constexpr IID iid = makeGuid("{1CF2B120-547D-101B-8E65-08002B2BF9B0}");
    using Base = IUnknown;
    virtual HRESULT GetGUID(GUID* guid) = 0;
    virtual HRESULT GetSource(BSTR* source) = 0;
    virtual HRESULT GetDescription(BSTR* description) = 0;
    virtual HRESULT GetHelpFile(BSTR* helpFile) = 0;
    virtual HRESULT GetHelpContext(uint32_t* helpContext) = 0;
};

struct ICreateErrorInfo : IUnknown {
    static constexpr IID iid = makeGuid("{22F03340-547D-101B-8E65-08002B2BF9B0}");
    using Base = IUnknown;
    virtual HRESULT SetGUID(REFIID guid) = 0;
    virtual HRESULT SetSource(const char16_t* source) = 0;
    virtual HRESULT SetDescription(const char16_t* description) = 0;
    virtual HRESULT SetHelpFile(const char16_t* helpFile) = 0;
    virtual HRESULT SetHelpContext(uint32_t helpContext) = 0;
};

// Answers S_OK for the interfaces whose failures set the error record.
struct ISupportErrorInfo : IUnknown {
    static constexpr IID iid = makeGuid("{DF0B3D60-548F-101B-8E65-08002B2BF9B0}");
    using Base = IUnknown;
    virtual HRESULT InterfaceSupportsErrorInfo(REFIID iid) = 0;
};

// ISupportErrorInfo answering S_OK for the listed interfaces:
//   class CThing : public Object<IThing, SupportErrorInfoImpl<IThing::iid>> ...
template <const IID&... Supported>
class SupportErrorInfoImpl : public ISupportErrorInfo {
public:
    HRESULT InterfaceSupportsErrorInfo(REFIID iid) override {
        return ((iid == Supported) || ...) ? S_OK : S_FALSE;
    }
};

// A fresh, empty record to fill and hand to SetErrorInfo.
HRESULT CreateErrorInfo(ICreateErrorInfo** record);
// Replaces this thread's record (null clears it). `reserved` must be 0.
HRESULT SetErrorInfo(uint32_t reserved, IErrorInfo* record);
// Takes this thread's record: S_FALSE and null when there is none.
HRESULT GetErrorInfo(uint32_t reserved, IErrorInfo** record);

// Sets this thread's record and returns `hr`, for `return reportError(...)`.
HRESULT reportError(const char16_t* source, const char16_t* description, REFIID iid, HRESULT hr,
                    const char16_t* helpFile = nullptr, uint32_t helpContext = 0);

}  // namespace kestrola::com
