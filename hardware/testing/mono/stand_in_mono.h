#pragma once
// A monochromator component for the spectrometer controller tests: class,
// type and device number from members, a configuration property store (the
// software step offsets, the use-offset flag, gratings written back), the
// component's own units converter (the real one of the common objects,
// filled by the test) and a count of Save calls.

#include <map>
#include <string>
#include <vector>

#include "hardware/testing/mono/not_implemented_mono.h"
#include "platform/com/com_ptr.h"
#include "platform/com/object.h"
#include "platform/com/variant.h"

namespace kestrola::hw::testing {

class StandInMono final : public com::Object<NotImplementedMono> {
public:
    explicit StandInMono(int32_t number = 0, qvDeviceClass deviceClass = qvDevClassMono,
                         qvDeviceType deviceType = qvDevTypeMono);

    IQVConverter* Converter() const { return m_pConverter.get(); }
    // Sets hardware properties of the converter.
    void SetHardware(qvHardwareProperty property, double value);
    void SetHardware(qvHardwareProperty property, int32_t value);
    void SetSlit(qvHardwareProperty property, int32_t slit, double value);
    // A property as stored (empty when never set).
    com::Variant Property(qvDeviceConfigProperty property) const;
    void SetProperty(qvDeviceConfigProperty property, com::Variant value);
    void SetCurrentGrating(double density) { m_dCurrentGrating = density; }
    void UseDefaultUnits(qvUnits units) { m_DefaultUnits = units; }

    struct Written {
        qvDeviceConfigProperty property;
        com::Variant value, extra1, extra2, extra3;
    };
    std::vector<Written> written;
    int saves = 0;

    HRESULT get_DeviceClass(qvDeviceClass* value) override;
    HRESULT get_DeviceType(qvDeviceType* value) override;
    HRESULT get_ControllerChannelIndex(VARIANT* value) override;
    HRESULT GetConverterReference(IQVConverter** out) override;
    HRESULT GetDeviceConfigProperty(qvDeviceConfigProperty property, VARIANT* value) override;
    HRESULT SetDeviceConfigProperty(qvDeviceConfigProperty property, VARIANT value, VARIANT a,
                                    VARIANT b, VARIANT c) override;
    HRESULT Save() override;
    HRESULT GetDefaultUnits(qvUnitsType type, qvUnits* units, VARIANT* text) override;
    HRESULT GetCurrentGrating(double* density, VARIANT* gratings) override;

private:
    int32_t m_nNumber;
    qvDeviceClass m_Class;
    qvDeviceType m_Type;
    double m_dCurrentGrating = 0.0;
    qvUnits m_DefaultUnits = qvuNanometers;
    std::map<int32_t, com::Variant> m_Properties;
    com::ComPtr<IQVConverter> m_pConverter;
};

}  // namespace kestrola::hw::testing
