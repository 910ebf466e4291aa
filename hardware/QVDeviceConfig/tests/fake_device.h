#pragma once
// Stand-ins for the device components that are not part of this system
// (light sources, temperature controllers, sample changers ...), registered
// under their ProgIDs by a test. Each keeps a record of every call the wizard
// makes (which outlives the object), answers configuration properties and
// communication settings from what was set, and on Save writes a key of its
// own below the components key so that the configuration browser sees it.

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "hardware/QVDeviceConfig/tests/not_implemented_kinds.h"
#include "hardware/QVDeviceConfig/wizard/device_page.h"
#include "platform/com/class_registry.h"
#include "platform/com/object.h"
#include "platform/os/registry.h"

namespace wizard_testing {

struct FakeRecord {
    std::u16string id;
    std::u16string name;
    std::vector<std::u16string> calls;
    std::map<int32_t, kestrola::com::Variant> properties;
    std::map<int32_t, kestrola::com::Variant> comm;
    std::set<int32_t> refused;  // properties whose writes answer E_FAIL, keeping the value
    int saves = 0;

    int32_t Property(int32_t property, int32_t fallback = -1) const {
        const auto found = properties.find(property);
        int32_t value = fallback;
        if (found != properties.end()) found->second.toInt32(&value);
        return value;
    }
    int32_t Comm(int32_t field, int32_t fallback = -1) const {
        const auto found = comm.find(field);
        int32_t value = fallback;
        if (found != comm.end()) found->second.toInt32(&value);
        return value;
    }
};

// Every record made since the last Reset, oldest first.
inline std::vector<std::shared_ptr<FakeRecord>>& FakeRecords() {
    static std::vector<std::shared_ptr<FakeRecord>> records;
    return records;
}

// A stand-in that offers no late binding: every IDispatch call on top of
// `Base` answers E_NOTIMPL.
template <class Base>
class NoLateBinding : public Base {
public:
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

template <class Interface>
using NoLateBindingFake = NoLateBinding<NotImplementedDevice<Interface>>;

// The recording members; `Kind` names the device class, type and the key
// folder below "Components".
template <class Interface, int32_t Class, int32_t Type>
class FakeDevice : public kestrola::com::Object<NoLateBindingFake<Interface>> {
public:
    FakeDevice() : m_Record(std::make_shared<FakeRecord>()) { FakeRecords().push_back(m_Record); }

    static const char16_t* Folder() {
        switch (Class * 100 + Type) {
            case 102:
                return u"Detectors";
            case 304:
                return u"Accessories\\FilterWheels";
            case 305:
                return u"Accessories\\Polarizers";
            case 306:
                return u"Accessories\\TemperatureControls";
            case 307:
                return u"Accessories\\XYStages";
            case 309:
                return u"Accessories\\SampleChangers";
            case 412:
                return u"LightSources";
            default:
                return u"Accessories\\Others";
        }
    }

    HRESULT get_Uniqueid(BSTR* id) override {
        *id = kestrola::com::allocBstr(m_Record->id);
        return S_OK;
    }
    HRESULT put_Uniqueid(BSTR id) override {
        m_Record->id = std::u16string(kestrola::com::bstrView(id));
        Log(u"Uniqueid " + m_Record->id);
        // Like the system's components: a new id has no key yet.
        return E_FAIL;
    }
    HRESULT get_Name(BSTR* name) override {
        *name = kestrola::com::allocBstr(m_Record->name);
        return S_OK;
    }
    HRESULT put_Name(BSTR name) override {
        m_Record->name = std::u16string(kestrola::com::bstrView(name));
        return S_OK;
    }
    HRESULT get_DeviceClass(qvDeviceClass* value) override {
        *value = static_cast<qvDeviceClass>(Class);
        return S_OK;
    }
    HRESULT get_DeviceType(qvDeviceType* value) override {
        *value = static_cast<qvDeviceType>(Type);
        return S_OK;
    }
    HRESULT GetDeviceConfigProperty(qvDeviceConfigProperty property, VARIANT* value) override {
        const auto found = m_Record->properties.find(property);
        if (found == m_Record->properties.end()) return E_FAIL;
        return kestrola::com::VariantCopy(value, &found->second);
    }
    HRESULT SetDeviceConfigProperty(qvDeviceConfigProperty property, VARIANT value, VARIANT second,
                                    VARIANT third, VARIANT fourth) override {
        if (m_Record->refused.count(property)) return E_FAIL;
        kestrola::com::Variant copy(value);
        std::u16string text;
        copy.toText(&text);
        // A gain record carries its offset and its voltage and current scales too.
        // An overload carries its registry value type and its value; a
        // detector's sub-type and bias mode carry the lower and upper bias.
        const bool overload = property == qvDevConfigOverload;
        const bool bias = property == qvDevConfigDetectorSCDName || property == qvDevConfigDetectorSCDBiasType;
        if (property == qvDevConfigSCDGainInfo || overload || bias) {
            const VARIANT more[] = {second, third, fourth};
            for (size_t i = 0; i < (overload || bias ? 2u : 3u); ++i) {
                std::u16string part;
                kestrola::com::Variant(more[i]).toText(&part);
                text += u" " + part;
            }
        }
        Log(u"Set " + QVDecimal(property) + u" " + text);
        m_Record->properties[property] = copy;
        return S_OK;
    }
    HRESULT ReadCommSetting(qvCommParamType field, VARIANT* value) override {
        const auto found = m_Record->comm.find(field);
        if (found == m_Record->comm.end()) return S_OK;
        return kestrola::com::VariantCopy(value, &found->second);
    }
    HRESULT UpdateCommSetting(qvCommParamType field, VARIANT value) override {
        m_Record->comm[field] = kestrola::com::Variant(value);
        return S_OK;
    }
    HRESULT Save() override {
        ++m_Record->saves;
        Log(u"Save");
        kestrola::os::regSetString(HKEY_LOCAL_MACHINE,
                                   std::u16string(u"SOFTWARE\\Tarvek Ulmen\\Components\\") +
                                       Folder() + u"\\" + m_Record->id,
                                   u"szName", m_Record->name);
        return S_OK;
    }
    HRESULT ValidateHW() override { return E_FAIL; }

    const std::shared_ptr<FakeRecord>& Record() const { return m_Record; }

protected:
    void Log(std::u16string call) { m_Record->calls.push_back(std::move(call)); }

private:
    std::shared_ptr<FakeRecord> m_Record;
};

class FakeLightSource final : public FakeDevice<IQVLightSourceReqd, 4, 12> {
public:
    HRESULT SetLampInfo(qvLampType type, BSTR name, VARIANT) override {
        Log(u"SetLampInfo " + QVDecimal(type) + u" " +
            std::u16string(kestrola::com::bstrView(name)));
        return S_OK;
    }
};

class FakeXYStage final : public FakeDevice<IQVXYStageReqd, 3, 7> {
public:
    // "SetPlateInfo name RxC token", then " at x,y size x,y" when the plate
    // has an origin or a size.
    HRESULT SetPlateInfo(BSTR name, int32_t rows, int32_t columns, double originX, double originY,
                         double sizeX, double sizeY, int32_t token) override {
        std::u16string call = u"SetPlateInfo " + std::u16string(kestrola::com::bstrView(name)) +
                              u" " + QVDecimal(rows) + u"x" + QVDecimal(columns) + u" " +
                              QVDecimal(token);
        if (originX != 0 || originY != 0 || sizeX != 0 || sizeY != 0)
            call += u" at " + QVVariantNumberText(originX) + u"," + QVVariantNumberText(originY) +
                    u" size " + QVVariantNumberText(sizeX) + u"," + QVVariantNumberText(sizeY);
        Log(std::move(call));
        return S_OK;
    }
    // "SetStageInfo name calibration steps-per-inch home x,y".
    HRESULT SetStageInfo(BSTR name, int32_t calibration, double stepsPerInch, double homeX,
                         double homeY) override {
        Log(u"SetStageInfo " + std::u16string(kestrola::com::bstrView(name)) + u" " +
            QVDecimal(calibration) + u" " + QVVariantNumberText(stepsPerInch) + u" home " +
            QVVariantNumberText(homeX) + u"," + QVVariantNumberText(homeY));
        return S_OK;
    }
};

// A single-channel detector that records the gain values and the catalogue
// choice it is given.
class FakeDetector final : public FakeDevice<IQVSCDReqd, 1, 2> {
public:
    HRESULT SetOffsetForGain(int16_t gain, double offset) override {
        return Gain(u"Offset", gain, offset);
    }
    HRESULT SetVoltageForGain(int16_t gain, double voltage) override {
        return Gain(u"Voltage", gain, voltage);
    }
    HRESULT SetCurrentForGain(int16_t gain, double current) override {
        return Gain(u"Current", gain, current);
    }
    HRESULT SetLabelForGain(int16_t gain, BSTR label) override {
        Log(u"Label " + QVDecimal(gain) + u" " + std::u16string(kestrola::com::bstrView(label)));
        return S_OK;
    }
    HRESULT SetSCDInfo(int32_t type, int32_t model, int32_t amplifier) override {
        Log(u"SetSCDInfo " + QVDecimal(type) + u" " + QVDecimal(model) + u" " +
            QVDecimal(amplifier));
        return S_OK;
    }

private:
    HRESULT Gain(const char16_t* what, int16_t gain, double value) {
        Log(std::u16string(what) + u" " + QVDecimal(gain) + u" " + QVVariantNumberText(value));
        return S_OK;
    }
};

// A microscope that records the camera, stage port and baud rate it is given.
class FakeMicroscope final : public FakeDevice<IQVMicroscopeReqd, 3, 17> {
public:
    HRESULT put_CameraName(BSTR name) override {
        Log(u"CameraName " + std::u16string(kestrola::com::bstrView(name)));
        return S_OK;
    }
    HRESULT put_StageCOMPort(int32_t port) override {
        Log(u"StageCOMPort " + QVDecimal(port));
        return S_OK;
    }
    HRESULT put_StageBaudRate(int32_t baud) override {
        Log(u"StageBaudRate " + QVDecimal(baud));
        return S_OK;
    }
};

using FakeTemperatureController = FakeDevice<IQVTemperatureControllerReqd, 3, 6>;
using FakeSampleChanger = FakeDevice<IQVSampleChangerReqd, 3, 9>;

// Registers a stand-in under the kind's ProgID.
template <class Fake>
void RegisterFake(const char16_t* progId, const char* clsid) {
    static std::vector<std::unique_ptr<kestrola::com::ClassRegistration>> kept;
    kept.push_back(std::make_unique<kestrola::com::ClassRegistration>(
        kestrola::com::ClassRegistration{*kestrola::com::parseGuid(std::string_view(clsid)),
                                         progId,
                                         progId,
                                         u"Stand-in",
                                         u"Both",
                                         {}}));
    kestrola::com::ClassRegistry::instance().registerClass(*kept.back(),
                                                           &kestrola::com::createObjectAs<Fake>);
}

}  // namespace wizard_testing
