#pragma once
// The axis of one dimension of a data object: a label, a unit and one double
// per index, behind the coclass QVAxisInterface (IQVAxis).
//
// Positions 0 to count - 1 of the values are addressed directly by the index;
// SetValue and GetValue also require the index to lie within [min, max], so
// with the usual limits (min 0) both ranges agree. One lock guards the whole
// axis (limits, count, values, units, label): producers and clients may use
// it from different threads.

#include <memory>
#include <mutex>

#include "hardware/QVSystemLib/qv_interfaces.h"
#include "hardware/support/qv_logger.h"
#include "platform/com/dispatch_impl.h"
#include "platform/com/error_info.h"
#include "platform/com/safe_array.h"

namespace QVCOMMONOBJECTSLib {

class CQVAxisObject {
public:
    CQVAxisObject();
    virtual ~CQVAxisObject();
    CQVAxisObject(const CQVAxisObject&) = delete;
    CQVAxisObject& operator=(const CQVAxisObject&) = delete;

    // count = max - min + 1; the values become min, min + 1, ..., max. With
    // max < min (or a count beyond memory) the axis holds no values.
    HRESULT SetLimits(int32_t min, int32_t max);
    HRESULT GetLimits(int32_t* min, int32_t* max);
    // E_FAIL outside [min, max]; the array's error (DISP_E_BADINDEX) at or
    // beyond count.
    HRESULT SetValue(int32_t index, const kestrola::com::VARIANT& value);
    HRESULT GetValue(int32_t index, kestrola::com::VARIANT* value);
    // A one-dimensional array of exactly count elements; elements that are
    // not doubles are converted (E_INVALIDARG when one cannot be).
    HRESULT SetValuesByArray(const kestrola::com::VARIANT& value);
    HRESULT GetValuesByArray(kestrola::com::VARIANT* value);
    // Nothing is computed: the caller's index stays as it was.
    HRESULT GetIndexNearestValue(const kestrola::com::VARIANT& value, int32_t* index);
    HRESULT put_Label(kestrola::com::BSTR newVal);
    HRESULT get_Label(kestrola::com::BSTR* label);
    HRESULT put_Units(QVSYSTEMLIBLib::qvUnits newVal);
    HRESULT get_Units(QVSYSTEMLIBLib::qvUnits* units);
    // Traces the axis when FileName is empty; a named file is not written.
    HRESULT DumpToFile(kestrola::com::BSTR FileName);

private:
    void discardValues();

    std::mutex lock_;
    int32_t min_ = 0;
    int32_t max_ = 0;
    int32_t count_ = 0;
    kestrola::com::SAFEARRAY* values_ = nullptr;
    QVSYSTEMLIBLib::qvUnits units_ = QVSYSTEMLIBLib::qvuUndefined;
    kestrola::com::BStr label_{u"UNKNOWN"};
    CQVLogger log_;
};

// The coclass: forwards every IQVAxis operation to its CQVAxisObject, or
// answers E_POINTER when that could not be made.
class CQVAxisInterface final
    : public kestrola::com::Object<
          kestrola::com::DispatchImpl<QVSYSTEMLIBLib::IQVAxis, CQVAxisInterface>,
          kestrola::com::SupportErrorInfoImpl<QVSYSTEMLIBLib::IQVAxis::iid>> {
public:
    CQVAxisInterface();
    static const kestrola::com::InterfaceInfo& dispatchInfo();

    HRESULT SetLimits(int32_t min, int32_t max) override;
    HRESULT GetLimits(int32_t* min, int32_t* max) override;
    HRESULT SetValue(int32_t index, kestrola::com::VARIANT value) override;
    HRESULT GetValue(int32_t index, kestrola::com::VARIANT* value) override;
    HRESULT SetValuesByArray(kestrola::com::VARIANT value) override;
    HRESULT GetValuesByArray(kestrola::com::VARIANT* value) override;
    HRESULT GetIndexNearestValue(kestrola::com::VARIANT value, int32_t* index) override;
    HRESULT put_Label(kestrola::com::BSTR newVal) override;
    HRESULT get_Label(kestrola::com::BSTR* Label) override;
    HRESULT put_Units(QVSYSTEMLIBLib::qvUnits newVal) override;
    HRESULT get_Units(QVSYSTEMLIBLib::qvUnits* type) override;
    HRESULT DumpToFile(kestrola::com::BSTR FileName) override;

private:
    template <class Call>
    HRESULT forward(Call call);

    std::unique_ptr<CQVAxisObject> axis_;
};

}  // namespace QVCOMMONOBJECTSLib
