#include "hardware/testing/accessory/accessory_persona.h"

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
    switch (command) {
    case qv_std_move_filterwheel:
        if (LongOf(inputs, qv_pid_index_device_type) != qvDevTypeFW) return E_INVALIDARG;
        m_Position = LongOf(inputs, qv_pid_index_device_position);
        m_BusyUntil = os::currentClock().now() + m_BusyTime;
        return S_OK;
    case qv_std_read_filterwheel:
        outputs[qv_pid_index_device_position] = com::Variant(m_Position);
        return S_OK;
    case qv_std_filterwheel_busy_check:
        outputs[qv_pid_status] = com::Variant(int32_t{WheelBusy() ? 1 : 0});
        return S_OK;
    case qv_std_moves_all_done_check:
        outputs[qv_pid_mono_busy_status] = com::Variant(int32_t{WheelBusy() ? 0 : 1});
        return S_OK;
    case qv_std_laser_version:
        outputs[qv_pid_parameter_value] = com::Variant(m_Version);
        return S_OK;
    case qv_std_laser_power_emission:
        m_Emission = LongOf(inputs, qv_pid_parameter_value) != 0;
        return S_OK;
    case qv_std_laser_set_power_rate:
        m_Power = LongOf(inputs, qv_pid_parameter_value);
        return S_OK;
    case qv_std_laser_get_power_rate:
        outputs[qv_pid_parameter_value] = com::Variant(m_Power);
        return S_OK;
    default:
        return S_FALSE;
    }
}

}  // namespace kestrola::hw_testing
