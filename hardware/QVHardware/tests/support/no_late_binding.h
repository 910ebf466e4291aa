/*
 * Derives from the interface it is given and answers its four IDispatch methods with E_NOTIMPL,
 * which leaves a test object only the interface's own methods to write.
 */
#pragma once
// IDispatch for test objects reached only through their vtables.

#include "platform/com/dispatch.h"

namespace qvhardware_testing {

template <class Interface>
class NoLateBinding : public Interface {
public:
    // The count is left unwritten here, so a caller must look at the HRESULT before using it.
    HRESULT GetTypeInfoCount(uint32_t*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(uint32_t, kestrola::com::LCID, kestrola::com::ITypeInfo**) override {
        return E_NOTIMPL;
    }
    HRESULT GetIDsOfNames(const kestrola::com::IID&, const char16_t* const*, uint32_t,
                          kestrola::com::LCID, kestrola::com::DISPID*) override {
        return E_NOTIMPL;
    }
    HRESULT Invoke(kestrola::com::DISPID, const kestrola::com::IID&, kestrola::com::LCID, uint16_t,
                   kestrola::com::DISPPARAMS*, kestrola::com::VARIANT*, kestrola::com::EXCEPINFO*,
                   uint32_t*) override {
        return E_NOTIMPL;
    }
};

}  // namespace qvhardware_testing
