#include "hardware/testing/mono_component/mono_controller_persona.h"

#include <algorithm>
#include <cmath>

#include "platform/os/win_constants.h"

namespace mono_testing {

using namespace QVSYSTEMLIBLib;
using kestrola::com::Variant;
using kestrola::com::VariantBool;

namespace {

double numberIn(const PersonaValues& inputs, int32_t id, double fallback = 0.0) {
    auto found = inputs.find(id);
    if (found == inputs.end()) return fallback;
    Variant value(found->second);
    return SUCCEEDED(value.changeType(VT_R8)) ? value.dblVal : fallback;
}

int32_t integerIn(const PersonaValues& inputs, int32_t id, int32_t fallback = 0) {
    auto found = inputs.find(id);
    if (found == inputs.end()) return fallback;
    Variant value(found->second);
    return SUCCEEDED(value.changeType(VT_I4)) ? value.lVal : fallback;
}

bool validSlit(int32_t location) {
    return location >= 0 && location < 6;
}

}  // namespace

MonoControllerPersona::MonoControllerPersona(MonoMotionModel model) : m_Model(model) {
    m_SlitSpeeds.fill(500.0);
}

bool MonoControllerPersona::DriveBusy() const {
    return m_StuckBusy || kestrola::os::currentClock().now() < m_DriveDone;
}

bool MonoControllerPersona::AccessoryBusy() const {
    return kestrola::os::currentClock().now() < m_AccessoryDone;
}

void MonoControllerPersona::StartAccessoryMove() {
    m_AccessoryDone = kestrola::os::currentClock().now() + m_Model.accessoryMove;
}

HRESULT MonoControllerPersona::Handle(qvStdCmdSet command, const PersonaValues& inputs,
                                      PersonaValues& outputs) {
    std::lock_guard lock(m_Lock);
    if (m_Silent) return HRESULT_FROM_WIN32(ERROR_TIMEOUT);
    const int32_t slit = integerIn(inputs, qv_pid_slit_number, -1);
    switch (command) {
        case qv_std_init:
            return S_OK;
        case qv_std_get_first_supported_input_trigger:
        case qv_std_get_first_supported_output_trigger:
            // No trigger lines.
            outputs[qv_pid_trig_address_token] = Variant(int32_t{-1});
            outputs[qv_pid_trig_address_string] = Variant(u"");
            return S_OK;
        case qv_std_mono_move_abs_position: {
            const double target = numberIn(inputs, qv_pid_mono_abs_position);
            const double distance = std::fabs(target - m_Wavelength);
            const auto travel = std::chrono::milliseconds(
                static_cast<int64_t>(std::ceil(distance / m_Model.nanometresPerSecond * 1000.0)));
            m_DriveDone = kestrola::os::currentClock().now() + m_Model.settle + travel;
            m_Wavelength = target;
            return S_OK;
        }
        case qv_std_mono_read_position:
            outputs[qv_pid_mono_abs_position] = Variant(m_Wavelength);
            return S_OK;
        case qv_std_mono_calibrate:
            m_Wavelength = numberIn(inputs, qv_pid_mono_abs_position);
            return S_OK;
        case qv_std_mono_set_speed:
            m_MinFrequency = numberIn(inputs, qv_pid_mono_min_frequency);
            m_MaxFrequency = numberIn(inputs, qv_pid_mono_max_frequency);
            m_RampTime = numberIn(inputs, qv_pid_mono_ramp_time);
            return S_OK;
        case qv_std_mono_read_speed:
            outputs[qv_pid_mono_min_frequency] = Variant(m_MinFrequency);
            outputs[qv_pid_mono_max_frequency] = Variant(m_MaxFrequency);
            outputs[qv_pid_mono_ramp_time] = Variant(m_RampTime);
            return S_OK;
        case qv_std_mono_busy_check:
            outputs[qv_pid_mono_busy_status] = Variant(DriveBusy());
            return S_OK;
        case qv_std_acc_busy_check:
            outputs[qv_pid_status] = Variant(AccessoryBusy());
            return S_OK;
        case qv_std_moves_all_done_check:
            outputs[qv_pid_mono_busy_status] = Variant(!DriveBusy() && !AccessoryBusy());
            return S_OK;
        case qv_std_mono_stop:
            if (!m_StuckBusy) m_DriveDone = kestrola::os::currentClock().now();
            return S_OK;
        case qv_std_acc_move_turret_position:
            m_Turret = integerIn(inputs, qv_pid_index_device_position);
            StartAccessoryMove();
            return S_OK;
        case qv_std_acc_get_turret_position:
            outputs[qv_pid_index_device_position] = Variant(m_Turret);
            return S_OK;
        case qv_std_slit_move_abs_position:
            if (!validSlit(slit)) return E_INVALIDARG;
            m_Slits[slit] = numberIn(inputs, qv_pid_slit_position);
            StartAccessoryMove();
            return S_OK;
        case qv_std_slit_read_position:
            if (!validSlit(slit)) return E_INVALIDARG;
            outputs[qv_pid_slit_position] = Variant(m_Slits[slit]);
            return S_OK;
        case qv_std_slit_set_speed:
            if (!validSlit(slit)) return E_INVALIDARG;
            m_SlitSpeeds[slit] = numberIn(inputs, qv_pid_slit_frequency);
            return S_OK;
        case qv_std_slit_read_speed:
            if (!validSlit(slit)) return E_INVALIDARG;
            outputs[qv_pid_slit_frequency] = Variant(m_SlitSpeeds[slit]);
            return S_OK;
        case qv_std_slit_calibrate:
            if (!validSlit(slit)) return E_INVALIDARG;
            m_Slits[slit] = 0.0;
            return S_OK;
        case qv_std_acc_mirror_move: {
            const int32_t mirror = integerIn(inputs, qv_pid_index_device_number, -1);
            if (mirror < 0 || mirror > 1) return E_INVALIDARG;
            m_Mirrors[mirror] = integerIn(inputs, qv_pid_index_device_position);
            StartAccessoryMove();
            return S_OK;
        }
        case qv_std_acc_get_mirror_position: {
            const int32_t mirror = integerIn(inputs, qv_pid_index_device_number, -1);
            if (mirror < 0 || mirror > 1) return E_INVALIDARG;
            outputs[qv_pid_index_device_position] = Variant(m_Mirrors[mirror]);
            return S_OK;
        }
        case qv_std_acc_shutter_open:
        case qv_std_acc_shutter_close:
            m_Shutter = command == qv_std_acc_shutter_open ? 1 : 0;
            StartAccessoryMove();
            return S_OK;
        case qv_std_mono_shutter_auto:
            m_Shutter = 2;
            return S_OK;
        case qv_std_acc_get_shutter_position:
            outputs[qv_pid_index_device_position] = Variant(m_Shutter);
            return S_OK;
        case qv_std_mono_enable:
            return S_OK;
        case qv_std_mono_backlash_enable_set:
            m_Backlash = integerIn(inputs, qv_pid_parameter_value) != 0;
            return S_OK;
        case qv_std_mono_backlash_enable_get:
            outputs[qv_pid_parameter_value] = Variant(m_Backlash);
            return S_OK;
        case qv_std_mono_set_layout:
            m_Layout = integerIn(inputs, qv_pid_index_device_position);
            m_Turret = integerIn(inputs, qv_pid_grating_density, m_Turret);
            StartAccessoryMove();
            return S_OK;
        case qv_std_mono_get_layout:
            outputs[qv_pid_index_device_position] = Variant(m_Layout);
            return S_OK;
        case qv_std_laser_set_power_rate:
            m_LaserPower = integerIn(inputs, qv_pid_parameter_value);
            return S_OK;
        case qv_std_laser_get_power_rate:
            outputs[qv_pid_parameter_value] = Variant(m_LaserPower);
            return S_OK;
        case qv_std_laser_set_enable:
            m_LaserEnabled = integerIn(inputs, qv_pid_parameter_value) != 0;
            return S_OK;
        case qv_std_laser_get_enable:
            outputs[qv_pid_parameter_value] = Variant(m_LaserEnabled);
            return S_OK;
        case qv_std_interlock_lid_get_status:
            // The controller answers true while the lid is closed.
            outputs[qv_pid_parameter_value] = Variant(!m_LidOpen);
            return S_OK;
        case qv_std_key_switch_get_status:
            outputs[qv_pid_parameter_value] = Variant(m_KeySwitchOn);
            return S_OK;
        case qv_std_mono_get_system_type:
            outputs[qv_pid_parameter_value] = Variant(m_SystemType);
            return S_OK;
        default:
            return E_FAIL;
    }
}

void MonoControllerPersona::SetSilent(bool silent) {
    std::lock_guard lock(m_Lock);
    m_Silent = silent;
}

void MonoControllerPersona::SetStuckBusy(bool stuck) {
    std::lock_guard lock(m_Lock);
    m_StuckBusy = stuck;
}

double MonoControllerPersona::Wavelength() const {
    std::lock_guard lock(m_Lock);
    return m_Wavelength;
}

int32_t MonoControllerPersona::Turret() const {
    std::lock_guard lock(m_Lock);
    return m_Turret;
}

double MonoControllerPersona::Slit(int32_t location) const {
    std::lock_guard lock(m_Lock);
    return validSlit(location) ? m_Slits[location] : 0.0;
}

int32_t MonoControllerPersona::Mirror(int32_t mirror) const {
    std::lock_guard lock(m_Lock);
    return mirror == 0 || mirror == 1 ? m_Mirrors[mirror] : -1;
}

int32_t MonoControllerPersona::Shutter() const {
    std::lock_guard lock(m_Lock);
    return m_Shutter;
}

int32_t MonoControllerPersona::Layout() const {
    std::lock_guard lock(m_Lock);
    return m_Layout;
}

void MonoControllerPersona::SetLidOpen(bool open) {
    std::lock_guard lock(m_Lock);
    m_LidOpen = open;
}

void MonoControllerPersona::SetKeySwitchOn(bool on) {
    std::lock_guard lock(m_Lock);
    m_KeySwitchOn = on;
}

void MonoControllerPersona::SetSystemType(int16_t type) {
    std::lock_guard lock(m_Lock);
    m_SystemType = type;
}

kestrola::os::Clock::time_point MonoControllerPersona::DriveDoneAt() const {
    std::lock_guard lock(m_Lock);
    return m_DriveDone;
}

}  // namespace mono_testing
