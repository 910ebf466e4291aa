#include "hardware/testing/mono_component/mono_controller_persona.h"

#include <algorithm>
#include <cmath>

#include "hardware/testing/mono_component/mono_wire_numbers.h"
#include "platform/os/win_constants.h"

namespace mono_testing {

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

HRESULT MonoControllerPersona::Handle(QVSYSTEMLIBLib::qvStdCmdSet command, const PersonaValues& inputs,
                                      PersonaValues& outputs) {
    std::lock_guard lock(m_Lock);
    if (m_Silent) return HRESULT_FROM_WIN32(ERROR_TIMEOUT);
    const int32_t slit = integerIn(inputs, mono_wire::kParSlitNumber, -1);
    // Answered by the command's number on the controller interface.
    const int32_t number = static_cast<int32_t>(command);
    switch (number) {
        case mono_wire::kCmdInit:
            return S_OK;
        case mono_wire::kCmdGetFirstSupportedInputTrigger:
        case mono_wire::kCmdGetFirstSupportedOutputTrigger:
            // No trigger lines.
            outputs[mono_wire::kParTrigAddressToken] = Variant(int32_t{-1});
            outputs[mono_wire::kParTrigAddressString] = Variant(u"");
            return S_OK;
        case mono_wire::kCmdMonoMoveAbsPosition: {
            const double target = numberIn(inputs, mono_wire::kParMonoAbsPosition);
            const double distance = std::fabs(target - m_Wavelength);
            const auto travel = std::chrono::milliseconds(
                static_cast<int64_t>(std::ceil(distance / m_Model.nanometresPerSecond * 1000.0)));
            m_DriveDone = kestrola::os::currentClock().now() + m_Model.settle + travel;
            m_Wavelength = target;
            return S_OK;
        }
        case mono_wire::kCmdMonoReadPosition:
            outputs[mono_wire::kParMonoAbsPosition] = Variant(m_Wavelength);
            return S_OK;
        case mono_wire::kCmdMonoCalibrate:
            m_Wavelength = numberIn(inputs, mono_wire::kParMonoAbsPosition);
            return S_OK;
        case mono_wire::kCmdMonoSetSpeed:
            m_MinFrequency = numberIn(inputs, mono_wire::kParMonoMinFrequency);
            m_MaxFrequency = numberIn(inputs, mono_wire::kParMonoMaxFrequency);
            m_RampTime = numberIn(inputs, mono_wire::kParMonoRampTime);
            return S_OK;
        case mono_wire::kCmdMonoReadSpeed:
            outputs[mono_wire::kParMonoMinFrequency] = Variant(m_MinFrequency);
            outputs[mono_wire::kParMonoMaxFrequency] = Variant(m_MaxFrequency);
            outputs[mono_wire::kParMonoRampTime] = Variant(m_RampTime);
            return S_OK;
        case mono_wire::kCmdMonoBusyCheck:
            outputs[mono_wire::kParMonoBusyStatus] = Variant(DriveBusy());
            return S_OK;
        case mono_wire::kCmdAccBusyCheck:
            outputs[mono_wire::kParStatus] = Variant(AccessoryBusy());
            return S_OK;
        case mono_wire::kCmdMovesAllDoneCheck:
            outputs[mono_wire::kParMonoBusyStatus] = Variant(!DriveBusy() && !AccessoryBusy());
            return S_OK;
        case mono_wire::kCmdMonoStop:
            if (!m_StuckBusy) m_DriveDone = kestrola::os::currentClock().now();
            return S_OK;
        case mono_wire::kCmdAccMoveTurretPosition:
            m_Turret = integerIn(inputs, mono_wire::kParIndexDevicePosition);
            StartAccessoryMove();
            return S_OK;
        case mono_wire::kCmdAccGetTurretPosition:
            outputs[mono_wire::kParIndexDevicePosition] = Variant(m_Turret);
            return S_OK;
        case mono_wire::kCmdSlitMoveAbsPosition:
            if (!validSlit(slit)) return E_INVALIDARG;
            m_Slits[slit] = numberIn(inputs, mono_wire::kParSlitPosition);
            StartAccessoryMove();
            return S_OK;
        case mono_wire::kCmdSlitReadPosition:
            if (!validSlit(slit)) return E_INVALIDARG;
            outputs[mono_wire::kParSlitPosition] = Variant(m_Slits[slit]);
            return S_OK;
        case mono_wire::kCmdSlitSetSpeed:
            if (!validSlit(slit)) return E_INVALIDARG;
            m_SlitSpeeds[slit] = numberIn(inputs, mono_wire::kParSlitFrequency);
            return S_OK;
        case mono_wire::kCmdSlitReadSpeed:
            if (!validSlit(slit)) return E_INVALIDARG;
            outputs[mono_wire::kParSlitFrequency] = Variant(m_SlitSpeeds[slit]);
            return S_OK;
        case mono_wire::kCmdSlitCalibrate:
            if (!validSlit(slit)) return E_INVALIDARG;
            m_Slits[slit] = 0.0;
            return S_OK;
        case mono_wire::kCmdAccMirrorMove: {
            const int32_t mirror = integerIn(inputs, mono_wire::kParIndexDeviceNumber, -1);
            if (mirror < 0 || mirror > 1) return E_INVALIDARG;
            m_Mirrors[mirror] = integerIn(inputs, mono_wire::kParIndexDevicePosition);
            StartAccessoryMove();
            return S_OK;
        }
        case mono_wire::kCmdAccGetMirrorPosition: {
            const int32_t mirror = integerIn(inputs, mono_wire::kParIndexDeviceNumber, -1);
            if (mirror < 0 || mirror > 1) return E_INVALIDARG;
            outputs[mono_wire::kParIndexDevicePosition] = Variant(m_Mirrors[mirror]);
            return S_OK;
        }
        case mono_wire::kCmdAccShutterOpen:
        case mono_wire::kCmdAccShutterClose:
            m_Shutter = number == mono_wire::kCmdAccShutterOpen ? 1 : 0;
            StartAccessoryMove();
            return S_OK;
        case mono_wire::kCmdMonoShutterAuto:
            m_Shutter = 2;
            return S_OK;
        case mono_wire::kCmdAccGetShutterPosition:
            outputs[mono_wire::kParIndexDevicePosition] = Variant(m_Shutter);
            return S_OK;
        case mono_wire::kCmdMonoEnable:
            return S_OK;
        case mono_wire::kCmdMonoBacklashEnableSet:
            m_Backlash = integerIn(inputs, mono_wire::kParParameterValue) != 0;
            return S_OK;
        case mono_wire::kCmdMonoBacklashEnableGet:
            outputs[mono_wire::kParParameterValue] = Variant(m_Backlash);
            return S_OK;
        case mono_wire::kCmdMonoSetLayout:
            m_Layout = integerIn(inputs, mono_wire::kParIndexDevicePosition);
            m_Turret = integerIn(inputs, mono_wire::kParGratingDensity, m_Turret);
            StartAccessoryMove();
            return S_OK;
        case mono_wire::kCmdMonoGetLayout:
            outputs[mono_wire::kParIndexDevicePosition] = Variant(m_Layout);
            return S_OK;
        case mono_wire::kCmdLaserSetPowerRate:
            m_LaserPower = integerIn(inputs, mono_wire::kParParameterValue);
            return S_OK;
        case mono_wire::kCmdLaserGetPowerRate:
            outputs[mono_wire::kParParameterValue] = Variant(m_LaserPower);
            return S_OK;
        case mono_wire::kCmdLaserSetEnable:
            m_LaserEnabled = integerIn(inputs, mono_wire::kParParameterValue) != 0;
            return S_OK;
        case mono_wire::kCmdLaserGetEnable:
            outputs[mono_wire::kParParameterValue] = Variant(m_LaserEnabled);
            return S_OK;
        case mono_wire::kCmdInterlockLidGetStatus:
            // The controller answers true while the lid is closed.
            outputs[mono_wire::kParParameterValue] = Variant(!m_LidOpen);
            return S_OK;
        case mono_wire::kCmdKeySwitchGetStatus:
            outputs[mono_wire::kParParameterValue] = Variant(m_KeySwitchOn);
            return S_OK;
        case mono_wire::kCmdMonoGetSystemType:
            outputs[mono_wire::kParParameterValue] = Variant(m_SystemType);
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
