#pragma once
// QVEventInfo, the record every device event carries: the device that raised
// it, a description, a value of any type, and optionally a data object and a
// results object. The raising component fills it before it hands it to the
// sinks, which only read it; the record still guards its items with its own
// lock, so a sink on another thread never sees half an update.
//
// Each attached interface is held with exactly one reference; the final
// release lets go of the results object, the data object and the source, in
// this order. The record answers IQVEventInfo (dual) and ISupportErrorInfo,
// and no separate IDispatch.

#include <mutex>
#include <string>

#include "hardware/QVSystemLib/qv_interfaces.h"
#include "platform/com/dispatch_impl.h"
#include "platform/com/error_info.h"
#include "platform/com/variant.h"

namespace QVCOMMONOBJECTSLib {

class CQVEventInfo final
    : public kestrola::com::Object<
          kestrola::com::DispatchImpl<QVSYSTEMLIBLib::IQVEventInfo, CQVEventInfo>,
          kestrola::com::SupportErrorInfoImpl<QVSYSTEMLIBLib::IQVEventInfo::iid>> {
public:
    static const kestrola::com::InterfaceInfo& dispatchInfo();

    HRESULT QueryInterface(const kestrola::com::IID& iid, void** object) override;

    HRESULT get_Source(QVSYSTEMLIBLib::IQVDeviceReqd** pVal) override;
    HRESULT put_Source(QVSYSTEMLIBLib::IQVDeviceReqd* newVal) override;
    HRESULT get_Description(kestrola::com::BSTR* pVal) override;
    HRESULT put_Description(kestrola::com::BSTR newVal) override;
    HRESULT get_Val(kestrola::com::VARIANT* pVal) override;
    HRESULT put_Val(kestrola::com::VARIANT newVal) override;
    HRESULT AttachData(QVSYSTEMLIBLib::IQVDataObject* dataObject) override;
    HRESULT AttachResults(QVSYSTEMLIBLib::IQVResultsObject* resultsObject) override;
    HRESULT GetResult(QVSYSTEMLIBLib::IQVResultsObject** resultsObjectPtr) override;

protected:
    ~CQVEventInfo() override;

private:
    // Holds one reference on `incoming` and drops the one on the old item.
    template <class Interface>
    HRESULT replace(kestrola::com::ComPtr<Interface>& slot, Interface* incoming);

    std::mutex lock_;
    std::u16string description_;
    kestrola::com::Variant value_;
    kestrola::com::ComPtr<QVSYSTEMLIBLib::IQVDeviceReqd> source_;
    kestrola::com::ComPtr<QVSYSTEMLIBLib::IQVDataObject> data_;
    kestrola::com::ComPtr<QVSYSTEMLIBLib::IQVResultsObject> results_;
};

}  // namespace QVCOMMONOBJECTSLib
