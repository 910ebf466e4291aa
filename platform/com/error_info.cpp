#include "platform/com/error_info.h"

#include "platform/com/object.h"
#include "platform/com/process_services.h"

namespace kestrola::com {

namespace {

class ErrorRecord final : public Object<IErrorInfo, ICreateErrorInfo> {
public:
    HRESULT GetGUID(GUID* guid) override {
        if (!guid) return E_POINTER;
        *guid = guid_;
        return S_OK;
    }
    HRESULT GetSource(BSTR* out) override { return copyOut(source_, out); }
    HRESULT GetDescription(BSTR* out) override { return copyOut(description_, out); }
    HRESULT GetHelpFile(BSTR* out) override { return copyOut(helpFile_, out); }
    HRESULT GetHelpContext(uint32_t* out) override {
        if (!out) return E_POINTER;
        *out = helpContext_;
        return S_OK;
    }

    HRESULT SetGUID(REFIID guid) override {
        guid_ = guid;
        return S_OK;
    }
    HRESULT SetSource(const char16_t* text) override { return store(source_, text); }
    HRESULT SetDescription(const char16_t* text) override { return store(description_, text); }
    HRESULT SetHelpFile(const char16_t* text) override { return store(helpFile_, text); }
    HRESULT SetHelpContext(uint32_t context) override {
        helpContext_ = context;
        return S_OK;
    }

private:
    static HRESULT copyOut(const BStr& text, BSTR* out) {
        if (!out) return E_POINTER;
        *out = text.copy();
        return S_OK;
    }
    static HRESULT store(BStr& target, const char16_t* text) {
        target = BStr(text ? text : u"");
        return S_OK;
    }

    GUID guid_;
    BStr source_, description_, helpFile_;
    uint32_t helpContext_ = 0;
};

}  // namespace

HRESULT CreateErrorInfo(ICreateErrorInfo** record) {
    if (!record) return E_POINTER;
    auto created = makeObject<ErrorRecord>();
    if (!created) return E_OUTOFMEMORY;
    *record = static_cast<ICreateErrorInfo*>(created.detach());
    return S_OK;
}

HRESULT SetErrorInfo(uint32_t reserved, IErrorInfo* record) {
    if (reserved != 0) return E_INVALIDARG;
    processServices().setErrorInfo(record);
    return S_OK;
}

HRESULT GetErrorInfo(uint32_t reserved, IErrorInfo** record) {
    if (!record) return E_POINTER;
    *record = nullptr;
    if (reserved != 0) return E_INVALIDARG;
    *record = processServices().takeErrorInfo();
    return *record ? S_OK : S_FALSE;
}

HRESULT reportError(const char16_t* source, const char16_t* description, REFIID iid, HRESULT hr,
                    const char16_t* helpFile, uint32_t helpContext) {
    ComPtr<ICreateErrorInfo> create;
    if (FAILED(CreateErrorInfo(create.put()))) return hr;
    create->SetGUID(iid);
    create->SetSource(source);
    create->SetDescription(description);
    create->SetHelpFile(helpFile);
    create->SetHelpContext(helpContext);
    if (auto record = create.as<IErrorInfo>()) SetErrorInfo(0, record.get());
    return hr;
}

}  // namespace kestrola::com
