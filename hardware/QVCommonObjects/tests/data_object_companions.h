#pragma once
// Stand-ins for the axis and the units converter that the data object
// creates by ProgID, for the tests and benchmarks of the data object, and
// their registration beside the data interface.

#include <mutex>
#include <string>
#include <vector>

#include "hardware/QVCommonObjects/common_objects_library.h"
#include "hardware/QVCommonObjects/qv_data_interface.h"
#include "hardware/QVSystemLib/qv_type_library.h"
#include "platform/com/class_registry.h"
#include "platform/com/dispatch_impl.h"
#include "platform/com/safe_array.h"

namespace data_object_test {

using namespace QVSYSTEMLIBLib;
using namespace QVCOMMONOBJECTSLib;
using kestrola::com::BSTR;
using kestrola::com::BStr;
using kestrola::com::ComPtr;
using kestrola::com::SAFEARRAY;
using kestrola::com::Variant;
using kestrola::com::VARIANT;
namespace com = kestrola::com;

// An axis as the data object uses one: limits, one double per index, label
// and units.
class TestAxis final : public com::Object<com::DispatchImpl<IQVAxis, TestAxis>> {
public:
    static const com::InterfaceInfo& dispatchInfo() { return infoOf<IQVAxis>(); }
    HRESULT SetLimits(int32_t min, int32_t max) override {
        std::lock_guard lock(lock_);
        min_ = min;
        max_ = max;
        values_.clear();
        for (int32_t i = min; i <= max; ++i) values_.push_back(i);
        return S_OK;
    }
    HRESULT GetLimits(int32_t* min, int32_t* max) override {
        if (!min || !max) return E_POINTER;
        *min = min_;
        *max = max_;
        return S_OK;
    }
    HRESULT SetValue(int32_t index, VARIANT value) override {
        std::lock_guard lock(lock_);
        if (index < 0 || static_cast<size_t>(index) >= values_.size()) return E_FAIL;
        return Variant(value).toDouble(&values_[static_cast<size_t>(index)]);
    }
    HRESULT GetValue(int32_t index, VARIANT* value) override {
        std::lock_guard lock(lock_);
        if (index < 0 || static_cast<size_t>(index) >= values_.size()) return E_FAIL;
        Variant(values_[static_cast<size_t>(index)]).detach(value);
        return S_OK;
    }
    HRESULT SetValuesByArray(VARIANT value) override {
        std::lock_guard lock(lock_);
        if (value.vt != (VT_ARRAY | VT_R8) || !value.parray ||
            com::safeArrayElementCount(value.parray) != values_.size())
            return E_INVALIDARG;
        const double* data = static_cast<const double*>(value.parray->pvData);
        values_.assign(data, data + values_.size());
        return S_OK;
    }
    HRESULT GetValuesByArray(VARIANT* value) override {
        std::lock_guard lock(lock_);
        SAFEARRAY* array =
            com::SafeArrayCreateVector(VT_R8, 0, static_cast<uint32_t>(values_.size()));
        std::copy(values_.begin(), values_.end(), static_cast<double*>(array->pvData));
        Variant::adoptArray(array, VT_R8).detach(value);
        return S_OK;
    }
    HRESULT GetIndexNearestValue(VARIANT, int32_t*) override { return S_OK; }
    HRESULT put_Label(BSTR label) override {
        label_ = com::bstrView(label);
        return S_OK;
    }
    HRESULT get_Label(BSTR* label) override {
        *label = com::allocBstr(label_);
        return S_OK;
    }
    HRESULT put_Units(qvUnits units) override {
        units_ = units;
        return S_OK;
    }
    HRESULT get_Units(qvUnits* units) override {
        *units = units_;
        return S_OK;
    }
    HRESULT DumpToFile(BSTR) override { return S_OK; }

private:
    std::mutex lock_;
    int32_t min_ = 0, max_ = 0;
    std::vector<double> values_;
    std::u16string label_ = u"UNKNOWN";
    qvUnits units_ = qvuUndefined;
};

// A converter that names units ("nm", "Cnt", "Units <n>").
class TestConverter final : public com::Object<com::DispatchImpl<IQVConverter, TestConverter>> {
public:
    static const com::InterfaceInfo& dispatchInfo() { return infoOf<IQVConverter>(); }
    HRESULT Convert(VARIANT, qvUnits, qvUnits, VARIANT*) override { return E_NOTIMPL; }
    HRESULT SetHardwareProperty(qvHardwareProperty, VARIANT) override { return E_NOTIMPL; }
    HRESULT GetHardwareProperty(qvHardwareProperty, VARIANT*) override { return E_NOTIMPL; }
    HRESULT GetUnitsFromString(BSTR, qvUnits*) override { return E_NOTIMPL; }
    HRESULT GetStringFromUnits(qvUnits units, BSTR* text) override {
        const std::u16string name = units == qvuNanometers ? u"nm"
                                    : units == qvuCounts   ? u"Cnt"
                                                           : u"Units " + toU16(units);
        *text = com::allocBstr(name);
        return S_OK;
    }
    HRESULT GetFirstQVUnits(qvUnits*, VARIANT*) override { return E_NOTIMPL; }
    HRESULT GetNextQVUnits(qvUnits*, VARIANT*) override { return E_NOTIMPL; }
    HRESULT SetHardwarePropertySlits(qvHardwareProperty, SlitLocation, VARIANT) override {
        return E_NOTIMPL;
    }
    HRESULT GetHardwarePropertySlits(qvHardwareProperty, SlitLocation, VARIANT*) override {
        return E_NOTIMPL;
    }
    HRESULT ValidateHardwareProperty(qvDeviceType, qvSubDeviceType, int32_t, VARIANT, qvUnits,
                                     com::VariantBool*) override {
        return E_NOTIMPL;
    }
    HRESULT GetStringFromUnitsType(qvUnitsType, BSTR*) override { return E_NOTIMPL; }
    HRESULT ConvertToBaseGrating(VARIANT, qvUnits, VARIANT*) override { return E_NOTIMPL; }
    HRESULT RoundOff(qvUnitsType, qvUnits, double, int32_t, VARIANT, BSTR*) override {
        return E_NOTIMPL;
    }

private:
    static std::u16string toU16(int value) {
        const std::string text = std::to_string(value);
        return std::u16string(text.begin(), text.end());
    }
};

// Registers the axis and converter stand-ins under their ProgIDs.
inline void RegisterCompanions() {
    auto& registry = com::ClassRegistry::instance();
    registry.registerClass(axisInterfaceRegistration(), &com::createObjectAs<TestAxis>);
    registry.registerClass(converterInterfaceRegistration(), &com::createObjectAs<TestConverter>);
}

// The data interface itself, built into the calling binary.
inline void RegisterDataInterface() {
    com::ClassRegistry::instance().registerClass(dataInterfaceRegistration(),
                                                 &com::createObjectAs<CQVDataInterface>);
}

}  // namespace data_object_test
