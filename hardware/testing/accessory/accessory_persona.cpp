#include "hardware/testing/accessory/accessory_persona.h"

#include "hardware/testing/wire_numbers.h"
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
    // The laser's commands name the laser's device type.
    const bool laser = command >= qv_wire::kCmdLaserVersion && command <= qv_wire::kCmdLaserGetPowerRate;
    if (laser && LongOf(inputs, qv_wire::kParIndexDeviceType) != qv_wire::kDeviceTypeLaser)
        return E_INVALIDARG;
    // Answered by the command's number on the controller interface.
    switch (command) {
    case qv_wire::kCmdMoveFilterwheel:
        if (LongOf(inputs, qv_wire::kParIndexDeviceType) != qv_wire::kDeviceTypeFilterWheel)
            return E_INVALIDARG;
        m_Position = LongOf(inputs, qv_wire::kParIndexDevicePosition);
        m_BusyUntil = os::currentClock().now() + m_BusyTime;
        return S_OK;
    case qv_wire::kCmdReadFilterwheel:
        outputs[qv_wire::kParIndexDevicePosition] = com::Variant(m_Position);
        return S_OK;
    case qv_wire::kCmdFilterwheelBusyCheck:
        outputs[qv_wire::kParStatus] = com::Variant(int32_t{WheelBusy() ? 1 : 0});
        return S_OK;
    case qv_wire::kCmdMovesAllDoneCheck:
        outputs[qv_wire::kParMonoBusyStatus] = com::Variant(int32_t{WheelBusy() ? 0 : 1});
        return S_OK;
    case qv_wire::kCmdLaserVersion:
        outputs[qv_wire::kParParameterValue] = com::Variant(m_Version);
        return S_OK;
    case qv_wire::kCmdLaserPowerEmission:
        m_Emission = LongOf(inputs, qv_wire::kParParameterValue) != 0;
        return S_OK;
    case qv_wire::kCmdLaserSetPowerRate:
        m_Power = LongOf(inputs, qv_wire::kParParameterValue);
        return S_OK;
    case qv_wire::kCmdLaserGetPowerRate:
        outputs[qv_wire::kParParameterValue] = com::Variant(m_Power);
        return S_OK;
    default:
        return S_FALSE;
    }
}

}  // namespace kestrola::hw_testing
