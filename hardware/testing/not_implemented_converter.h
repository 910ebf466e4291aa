#pragma once
// Every member of the units-converter interface answering E_NOTIMPL: stand-in
// converters override only what the code under test calls.

#include "hardware/QVSystemLib/qv_interfaces.h"

namespace kestrola::hw::testing {

using namespace QVSYSTEMLIBLib;

template <class Interface = IQVConverter>
class NotImplementedConverter : public Interface {
public:
    HRESULT Convert(VARIANT, qvUnits, qvUnits, VARIANT*) override { return E_NOTIMPL; }
    HRESULT SetHardwareProperty(qvHardwareProperty, VARIANT) override { return E_NOTIMPL; }
    HRESULT GetHardwareProperty(qvHardwareProperty, VARIANT*) override { return E_NOTIMPL; }
    HRESULT GetUnitsFromString(BSTR, qvUnits*) override { return E_NOTIMPL; }
    HRESULT GetStringFromUnits(qvUnits, BSTR*) override { return E_NOTIMPL; }
    HRESULT GetFirstQVUnits(qvUnits*, VARIANT*) override { return E_NOTIMPL; }
    HRESULT GetNextQVUnits(qvUnits*, VARIANT*) override { return E_NOTIMPL; }
    HRESULT SetHardwarePropertySlits(qvHardwareProperty, SlitLocation, VARIANT) override {
        return E_NOTIMPL;
    }
    HRESULT GetHardwarePropertySlits(qvHardwareProperty, SlitLocation, VARIANT*) override {
        return E_NOTIMPL;
    }
    HRESULT ValidateHardwareProperty(qvDeviceType, qvSubDeviceType, int32_t, VARIANT, qvUnits,
                                     VariantBool*) override {
        return E_NOTIMPL;
    }
    HRESULT GetStringFromUnitsType(qvUnitsType, BSTR*) override { return E_NOTIMPL; }
    HRESULT ConvertToBaseGrating(VARIANT, qvUnits, VARIANT*) override { return E_NOTIMPL; }
    HRESULT RoundOff(qvUnitsType, qvUnits, double, int32_t, VARIANT, BSTR*) override {
        return E_NOTIMPL;
    }
};

}  // namespace kestrola::hw::testing
