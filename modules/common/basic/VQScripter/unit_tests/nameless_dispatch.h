#pragma once
// A base for test objects reached by dispatch identifier only: they have no
// type information and know no names. `More` are further interfaces the
// object answers.

#include "platform/com/object.h"

template <class... More>
class NamelessDispatch : public kestrola::com::Object<kestrola::com::IDispatch, More...> {
public:
    HRESULT GetTypeInfoCount(uint32_t* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(uint32_t, kestrola::com::LCID, kestrola::com::ITypeInfo**) override {
        return E_NOTIMPL;
    }
    HRESULT GetIDsOfNames(kestrola::com::REFIID, const char16_t* const*, uint32_t,
                          kestrola::com::LCID, kestrola::com::DISPID*) override {
        return DISP_E_UNKNOWNNAME;
    }
};
