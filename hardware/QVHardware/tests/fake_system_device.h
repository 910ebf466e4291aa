#pragma once
// A device object for controller tests: IQVSystemReqd answering its class,
// type, device number, channel index and converter from members; every other
// member answers E_NOTIMPL (NotImplementedSystem).

#include <map>
#include <utility>
#include <vector>

#include "hardware/QVHardware/tests/support/no_late_binding.h"
#include "hardware/QVSystemLib/qv_interfaces.h"
#include "hardware/testing/not_implemented_converter.h"
#include "hardware/testing/not_implemented_system.h"
#include "platform/com/object.h"
#include "platform/com/variant.h"

namespace qvhardware_testing {

using namespace QVSYSTEMLIBLib;
using kestrola::com::ComPtr;

class FakeSystemDevice final
    : public kestrola::com::Object<
          NoLateBinding<kestrola::hw::testing::NotImplementedSystem<IQVSystemReqd>>> {
public:
    FakeSystemDevice(qvDeviceClass deviceClass, qvDeviceType deviceType, int32_t number = 0,
                     int32_t channel = 0)
        : deviceClass_(deviceClass), deviceType_(deviceType), number_(number), channel_(channel) {}

    void SetConverter(IQVConverter* converter) { converter_ = converter; }
    // The unit GetDefaultUnits answers for a units type (none: E_NOTIMPL).
    void SetDefaultUnit(qvUnitsType type, qvUnits units) { defaultUnits_[type] = units; }
    void SetUniqueId(std::u16string id) { uniqueId_ = std::move(id); }
    void SetName(std::u16string name) { name_ = std::move(name); }
    // What the USB selection stored in the configuration, and Save calls.
    std::u16string storedSerial;
    int saves = 0;

    HRESULT get_Uniqueid(BSTR* id) override {
        *id = kestrola::com::allocBstr(uniqueId_);
        return S_OK;
    }
    HRESULT get_Name(BSTR* name) override {
        *name = kestrola::com::allocBstr(name_);
        return S_OK;
    }
    // Configuration properties GetDeviceConfigProperty answers besides the
    // device number, and the other properties set, each with its four values.
    std::map<qvDeviceConfigProperty, kestrola::com::Variant> config;
    std::vector<std::pair<qvDeviceConfigProperty, std::vector<kestrola::com::Variant>>> configSets;

    HRESULT SetDeviceConfigProperty(qvDeviceConfigProperty property, VARIANT value, VARIANT v2,
                                    VARIANT v3, VARIANT v4) override {
        if (property != qvDevConfigSerialNum) {
            std::vector<kestrola::com::Variant> values(4);
            const VARIANT* given[] = {&value, &v2, &v3, &v4};
            for (size_t i = 0; i < 4; ++i) kestrola::com::VariantCopy(&values[i], given[i]);
            configSets.emplace_back(property, std::move(values));
            return config.count(property) ? S_OK : E_INVALIDARG;
        }
        kestrola::com::Variant copy;
        kestrola::com::VariantCopy(&copy, &value);
        return copy.toText(&storedSerial);
    }
    HRESULT get_SupportFilesPath(BSTR* path) override {
        *path = kestrola::com::allocBstr(supportFiles_);
        return S_OK;
    }
    void SetSupportFilesPath(std::u16string path) { supportFiles_ = std::move(path); }
    // The table folder the device's configuration names (none: not answered).
    void SetTabFilePath(std::u16string path) { tabFilePath_ = std::move(path); }
    HRESULT Save() override {
        ++saves;
        return S_OK;
    }
    uint32_t References() const { return refCount(); }

    HRESULT get_DeviceClass(qvDeviceClass* value) override {
        *value = deviceClass_;
        return S_OK;
    }
    HRESULT get_DeviceType(qvDeviceType* value) override {
        *value = deviceType_;
        return S_OK;
    }
    HRESULT GetDeviceConfigProperty(qvDeviceConfigProperty property, VARIANT* value) override {
        if (const auto found = config.find(property); found != config.end())
            return kestrola::com::VariantCopy(value, &found->second);
        if (property == qvDevConfigTabFilePath && !tabFilePath_.empty()) {
            const kestrola::com::Variant text(std::u16string_view{tabFilePath_});
            return kestrola::com::VariantCopy(value, &text);
        }
        if (property != qvDevConfigDeviceNum) return E_INVALIDARG;
        const kestrola::com::Variant number(number_);
        return kestrola::com::VariantCopy(value, &number);
    }
    HRESULT get_ControllerChannelIndex(VARIANT* value) override {
        // As a text, so the comparison has to convert it.
        const kestrola::com::Variant text(std::u16string_view(channel_ ? u"1" : u"0"));
        return kestrola::com::VariantCopy(value, &text);
    }
    HRESULT GetConverterReference(IQVConverter** out) override { return converter_.copyTo(out); }

    // Not used by the controller.
    HRESULT GetDefaultUnits(qvUnitsType type, qvUnits* units, VARIANT*) override {
        const auto found = defaultUnits_.find(type);
        if (found == defaultUnits_.end()) return E_NOTIMPL;
        *units = found->second;
        return S_OK;
    }

private:
    qvDeviceClass deviceClass_;
    qvDeviceType deviceType_;
    int32_t number_;
    int32_t channel_;
    ComPtr<IQVConverter> converter_;
    std::map<qvUnitsType, qvUnits> defaultUnits_;
    std::u16string uniqueId_, name_, supportFiles_, tabFilePath_;
};

// A converter told apart by its identity; it converts between the units
// given a size in `sizes` (and a zero in `offsets`) on one common base,
// E_NOTIMPL otherwise. Every slit answers `slitBaseUnits` as its base
// units (0, none, unless set).
class FakeConverter final : public kestrola::com::Object<
                                NoLateBinding<kestrola::hw::testing::NotImplementedConverter<>>> {
public:
    std::map<qvUnits, double> sizes, offsets;
    int32_t slitBaseUnits = 0;

    HRESULT GetHardwarePropertySlits(qvHardwareProperty property, SlitLocation,
                                     VARIANT* result) override {
        if (property != qvpSlitBaseUnits || !result) return E_NOTIMPL;
        kestrola::com::Variant(slitBaseUnits).detach(result);
        return S_OK;
    }

    HRESULT Convert(VARIANT value, qvUnits from, qvUnits to, VARIANT* result) override {
        const auto source = sizes.find(from), target = sizes.find(to);
        kestrola::com::Variant copy;
        double number = 0.0;
        if (source == sizes.end() || target == sizes.end() || !result ||
            FAILED(kestrola::com::VariantCopy(&copy, &value)) || FAILED(copy.toDouble(&number)))
            return E_NOTIMPL;
        const auto offset = [this](qvUnits units) {
            const auto found = offsets.find(units);
            return found == offsets.end() ? 0.0 : found->second;
        };
        const double base = number * source->second + offset(from);
        kestrola::com::Variant((base - offset(to)) / target->second).detach(result);
        return S_OK;
    }
};

}  // namespace qvhardware_testing
