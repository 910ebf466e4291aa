#pragma once
// The coclass QVConverterInterface (IQVConverter): forwards every operation
// to its CQVConverterObject under the object's one lock, so a converter
// shared between a device's threads stays whole. Failure codes pass on
// unchanged, every success becomes S_OK; without a CQVConverterObject (its
// creation ran out of memory) every operation answers E_POINTER.

#include <memory>
#include <mutex>

#include "hardware/QVCommonObjects/converter_object.h"
#include "platform/com/dispatch_impl.h"
#include "platform/com/error_info.h"

namespace QVCOMMONOBJECTSLib {

class CQVConverterInterface final
    : public kestrola::com::Object<
          kestrola::com::DispatchImpl<QVSYSTEMLIBLib::IQVConverter, CQVConverterInterface>,
          kestrola::com::SupportErrorInfoImpl<QVSYSTEMLIBLib::IQVConverter::iid>> {
public:
    CQVConverterInterface();
    static const kestrola::com::InterfaceInfo& dispatchInfo();

    HRESULT Convert(kestrola::com::VARIANT sourceVal, QVSYSTEMLIBLib::qvUnits convertFrom,
                    QVSYSTEMLIBLib::qvUnits convertTo,
                    kestrola::com::VARIANT* convertedVal) override;
    HRESULT SetHardwareProperty(QVSYSTEMLIBLib::qvHardwareProperty qvProperty,
                                kestrola::com::VARIANT newVal) override;
    HRESULT GetHardwareProperty(QVSYSTEMLIBLib::qvHardwareProperty qvProperty,
                                kestrola::com::VARIANT* pVal) override;
    HRESULT GetUnitsFromString(kestrola::com::BSTR unitsString,
                               QVSYSTEMLIBLib::qvUnits* pVal) override;
    HRESULT GetStringFromUnits(QVSYSTEMLIBLib::qvUnits curUnits,
                               kestrola::com::BSTR* pVal) override;
    HRESULT GetFirstQVUnits(QVSYSTEMLIBLib::qvUnits* pVal,
                            kestrola::com::VARIANT* unitsString) override;
    HRESULT GetNextQVUnits(QVSYSTEMLIBLib::qvUnits* pVal,
                           kestrola::com::VARIANT* unitsString) override;
    HRESULT SetHardwarePropertySlits(QVSYSTEMLIBLib::qvHardwareProperty qvProperty,
                                     QVSYSTEMLIBLib::SlitLocation whichSlit,
                                     kestrola::com::VARIANT newVal) override;
    HRESULT GetHardwarePropertySlits(QVSYSTEMLIBLib::qvHardwareProperty qvProperty,
                                     QVSYSTEMLIBLib::SlitLocation whichSlit,
                                     kestrola::com::VARIANT* pVal) override;
    HRESULT ValidateHardwareProperty(QVSYSTEMLIBLib::qvDeviceType devType,
                                     QVSYSTEMLIBLib::qvSubDeviceType subDevType,
                                     int32_t subDevIndex, kestrola::com::VARIANT targetVal,
                                     QVSYSTEMLIBLib::qvUnits targetUnits,
                                     kestrola::com::VariantBool* pVal) override;
    HRESULT GetStringFromUnitsType(QVSYSTEMLIBLib::qvUnitsType unitsType,
                                   kestrola::com::BSTR* pVal) override;
    HRESULT ConvertToBaseGrating(kestrola::com::VARIANT posInCurrentGrating,
                                 QVSYSTEMLIBLib::qvUnits workingUnits,
                                 kestrola::com::VARIANT* baseGratingValue) override;
    HRESULT RoundOff(QVSYSTEMLIBLib::qvUnitsType unitsType, QVSYSTEMLIBLib::qvUnits curUnits,
                     double curVal, int32_t numDigits, kestrola::com::VARIANT whichSlit,
                     kestrola::com::BSTR* pVal) override;

private:
    template <class Call>
    HRESULT forward(Call call);

    std::mutex lock_;
    std::unique_ptr<CQVConverterObject> converter_;
};

}  // namespace QVCOMMONOBJECTSLib
