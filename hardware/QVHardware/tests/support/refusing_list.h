#pragma once
// A parameter list that refuses with a COM error: every entry added to it
// (`refuseAdds`) and every value read from it (`refuseReads`), with the code
// `refusal`. A controller step that meets it must catch the error itself.

#include "hardware/QVHardware/parameter_list.h"
#include "hardware/support/com_error.h"
#include "platform/com/object.h"

namespace qvhardware_testing {

class RefusingList final
    : public kestrola::com::Object<kestrola::com::DispatchImpl<IQVParameterList, RefusingList>> {
public:
    static const kestrola::com::InterfaceInfo& dispatchInfo() { return qvParameterListInfo; }
    HRESULT Clear() override { return S_OK; }
    HRESULT AddParameter(kestrola::com::VARIANT, qvParamId) override {
        if (refuseAdds) throw _com_error(refusal);
        return S_OK;
    }
    HRESULT GetParameterById(qvParamId, kestrola::com::VARIANT*) override {
        if (refuseReads) throw _com_error(refusal);
        return E_FAIL;
    }
    HRESULT GetFirstParameter(kestrola::com::VARIANT*) override { return S_FALSE; }
    HRESULT GetNextParameter(kestrola::com::VARIANT*) override { return S_FALSE; }
    HRESULT GetData(qvParamId, kestrola::com::VARIANT*) override { return E_FAIL; }
    HRESULT ClearParameterById(qvParamId) override { return S_OK; }

    HRESULT refusal = E_INVALIDARG;
    bool refuseAdds = true, refuseReads = false;
};

}  // namespace qvhardware_testing
