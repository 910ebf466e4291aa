#include "hardware/testing/accessory/accessory_persona.h"

#include "hardware/testing/accessory/accessory_wire_numbers.h"
#include "platform/os/clock.h"

using namespace QVSYSTEMLIBLib;

namespace kestrola::hw_testing {

namespace {

int32_t LongOf(const AccessoryPersona::Values& values, int32_t id, int32_t fallback = 0) {
    const auto found = values.find(id);
    if (found == values.end()) return fallback;
    com::Variant value(found->second);
    return SUCCEEDED(value.changeType(VT_I4)) ? value.lVal : fallback;
}

}  // namespace

bool AccessoryPersona::WheelBusy() const {
    return m_Stuck || os::currentClock().now() < m_BusyUntil;
}

HRESULT AccessoryPersona::Answer(int32_t command, const Values& inputs, Values& outputs) {
    std::lock_guard lock(m_Lock);
    if (m_Silent) return kSilent;
    // Answered by the command's number on the controller interface.
    switch (command) {
    case accessory_wire::kCmdMoveFilterwheel:
        if (LongOf(inputs, accessory_wire::kParIndexDeviceType) != accessory_wire::kDeviceTypeFilterWheel)
            return E_INVALIDARG;
        m_Position = LongOf(inputs, accessory_wire::kParIndexDevicePosition);
        m_BusyUntil = os::currentClock().now() + m_BusyTime;
        return S_OK;
    case accessory_wire::kCmdReadFilterwheel:
        outputs[accessory_wire::kParIndexDevicePosition] = com::Variant(m_Position);
        return S_OK;
    case accessory_wire::kCmdFilterwheelBusyCheck:
        outputs[accessory_wire::kParStatus] = com::Variant(int32_t{WheelBusy() ? 1 : 0});
        return S_OK;
    case accessory_wire::kCmdMovesAllDoneCheck:
        outputs[accessory_wire::kParMonoBusyStatus] = com::Variant(int32_t{WheelBusy() ? 0 : 1});
        return S_OK;
    case accessory_wire::kCmdLaserVersion:
        outputs[accessory_wire::kParParameterValue] = com::Variant(m_Version);
        return S_OK;
    case accessory_wire::kCmdLaserPowerEmission:
        m_Emission = LongOf(inputs, accessory_wire::kParParameterValue) != 0;
        return S_OK;
    case accessory_wire::kCmdLaserSetPowerRate:
        m_Power = LongOf(inputs, accessory_wire::kParParameterValue);
        return S_OK;
    case accessory_wire::kCmdLaserGetPowerRate:
        outputs[accessory_wire::kParParameterValue] = com::Variant(m_Power);
        return S_OK;
    default:
        return S_FALSE;
    }
}

}  // namespace kestrola::hw_testing
