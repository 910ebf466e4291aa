#pragma once
// A stand-in for the control that answers type information from the real
// one and counts every call, so a test can tell that nothing was run.

#include "platform/com/object.h"
#include "platform/com/variant.h"

class CountingControl final : public kestrola::com::Object<kestrola::com::IDispatch> {
public:
    explicit CountingControl(kestrola::com::IDispatch* real) : m_Real(real) {}
    HRESULT GetTypeInfoCount(uint32_t* count) override { return m_Real->GetTypeInfoCount(count); }
    HRESULT GetTypeInfo(uint32_t index, kestrola::com::LCID lcid,
                        kestrola::com::ITypeInfo** info) override {
        return m_Real->GetTypeInfo(index, lcid, info);
    }
    HRESULT GetIDsOfNames(kestrola::com::REFIID iid, const char16_t* const* names, uint32_t count,
                          kestrola::com::LCID lcid, kestrola::com::DISPID* ids) override {
        ++calls;
        return m_Real->GetIDsOfNames(iid, names, count, lcid, ids);
    }
    HRESULT Invoke(kestrola::com::DISPID, kestrola::com::REFIID, kestrola::com::LCID, uint16_t,
                   kestrola::com::DISPPARAMS*, kestrola::com::VARIANT* result,
                   kestrola::com::EXCEPINFO*, uint32_t*) override {
        ++calls;
        if (result) kestrola::com::VariantClear(result);
        return S_OK;
    }
    int32_t calls = 0;

private:
    kestrola::com::IDispatch* m_Real;
};
