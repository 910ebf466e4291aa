/*
 * A test builds a wheel from plain numbers, and a controller then reads them back through the
 * filter-wheel interface. The work is split over two classes: a base that refuses the accessory
 * and wheel calls, and a final class that overrides the few calls with an answer. The answers come
 * from members filled in the constructor and not changed afterwards, so calls may come in any
 * order and repeat with the same result.
 */
#pragma once
// A filter-wheel component for the spectrometer controller tests: its type,
// configuration properties (device number, manufacturer, motor index) and
// step table come from the test; it answers the filter-wheel interface and
// E_NOTIMPL for everything a controller does not ask it.

#include <map>
#include <vector>

#include "hardware/QVHardware/tests/support/no_late_binding.h"
#include "hardware/testing/not_implemented_system.h"
#include "platform/com/object.h"
#include "platform/com/safe_array.h"
#include "platform/com/variant.h"

namespace qvhardware_mono_testing {

using namespace QVSYSTEMLIBLib;
namespace com = kestrola::com;

// Refusals leave the out parameters unwritten, so a caller has to look at the HRESULT before it
// reads a value.
class NotImplementedWheel
    : public qvhardware_testing::NoLateBinding<
          kestrola::hw::testing::NotImplementedSystem<IQVFilterWheelReqd>> {
public:
    HRESULT get_AccessoryClass(qvAccessoryClass*) override { return E_NOTIMPL; }
    HRESULT get_AccessoryType(qvAccessoryType*) override { return E_NOTIMPL; }
    HRESULT get_AccessoryBusy(VariantBool*) override { return E_NOTIMPL; }
    HRESULT get_AccessoryReady(VariantBool*) override { return E_NOTIMPL; }
    HRESULT SetIndexPosition(int32_t, VARIANT) override { return E_NOTIMPL; }
    HRESULT GetIndexPosition(int32_t*, VARIANT) override { return E_NOTIMPL; }
    HRESULT GetIndexMinPosition(int32_t*, VARIANT) override { return E_NOTIMPL; }
    HRESULT GetIndexMaxPosition(int32_t*, VARIANT) override { return E_NOTIMPL; }
    HRESULT GetExtendedPositionInfo(int32_t, VARIANT*) override { return E_NOTIMPL; }
    HRESULT SetExtendedPositionInfo(int32_t, VARIANT) override { return E_NOTIMPL; }
    HRESULT GetFilterInfo(int32_t, BSTR*, double*, double*) override { return E_NOTIMPL; }
    HRESULT SetFilterInfo(int32_t, BSTR, double, double) override { return E_NOTIMPL; }
};

class StandInWheel final : public com::Object<NotImplementedWheel> {
public:
    // A wheel of `positions` positions (0: the wheel does not say) and the
    // step counts of positions 1, 2 ... in a one-based array of variants.
    StandInWheel(int32_t number, int32_t manufacturer, int32_t motor, int32_t positions,
                 std::vector<int32_t> steps)
        : m_nPositions(positions), m_Steps(std::move(steps)) {
        // These three keys are the whole map: GetDeviceConfigProperty refuses any other property
        // with E_INVALIDARG, except the step table, which it answers apart from the map.
        m_Properties[qvDevConfigDeviceNum] = com::Variant(number);
        m_Properties[qvDevConfigManufacturer] = com::Variant(manufacturer);
        m_Properties[qvDevConfigMotorIndex] = com::Variant(motor);
    }

    HRESULT get_DeviceClass(qvDeviceClass* value) override {
        *value = qvDevClassAccessory;
        return S_OK;
    }
    HRESULT get_DeviceType(qvDeviceType* value) override {
        *value = qvDevTypeFW;
        return S_OK;
    }
    HRESULT GetIndexMaxPosition(int32_t* value, VARIANT) override {
        // On this path *value keeps whatever the caller had in it.
        if (m_nPositions == 0) return E_NOTIMPL;
        *value = m_nPositions;
        return S_OK;
    }
    HRESULT GetDeviceConfigProperty(qvDeviceConfigProperty property, VARIANT* value) override {
        if (property == qvDevConfigExtendedPositionInfo) {
            // The lower bound is 1, so steps {0, 120, 240} sit at indices 1, 2 and 3, matching the
            // wheel positions. Each call builds a new array.
            com::SAFEARRAY* array =
                com::SafeArrayCreateVector(VT_VARIANT, 1, static_cast<uint32_t>(m_Steps.size()));
            for (int32_t i = 1; i <= static_cast<int32_t>(m_Steps.size()); ++i) {
                const com::Variant element(m_Steps[static_cast<size_t>(i - 1)]);
                com::SafeArrayPutElement(array, &i, &element);
            }
            // Clearing comes first because it releases what the variant held, going by its old
            // type; the caller must therefore pass an initialised variant. The new array then
            // belongs to that variant.
            com::VariantClear(value);
            value->vt = VT_ARRAY | VT_VARIANT;
            value->parray = array;
            return S_OK;
        }
        const auto it = m_Properties.find(property);
        if (it == m_Properties.end()) return E_INVALIDARG;
        return com::VariantCopy(value, &it->second);
    }

private:
    // Independent of the length of m_Steps: a wheel may report six positions and list three steps.
    int32_t m_nPositions;
    std::vector<int32_t> m_Steps;
    std::map<int32_t, com::Variant> m_Properties;
};

}  // namespace qvhardware_mono_testing
