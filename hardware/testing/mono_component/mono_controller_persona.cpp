/*
 * Simulates a monochromator controller at the level of numbered commands with parameter maps.
 * Handle() reads the inputs, changes the stored state at once and fills the outputs; motion exists
 * only as two finish times, one for the drive and one shared by the accessories. The busy queries
 * compare these times with the current clock, so no thread or timer is involved. The setters
 * arrange faults and starting states, the getters show a test the outcome, and both take the same
 * lock as Handle().
 */
#include "hardware/testing/mono_component/mono_controller_persona.h"

#include <algorithm>
#include <cmath>

#include "hardware/testing/wire_numbers.h"
#include "platform/os/win_constants.h"

namespace mono_testing {

using kestrola::com::Variant;
using kestrola::com::VariantBool;

namespace {

// Converts a copy, so the caller's map keeps its original types. A missing value and one that
// cannot be converted both give the fallback, and callers cannot tell the two apart.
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

// Guards the indexing of the slit arrays; 0 to 5 are valid, and the -1 that Handle() uses for a
// missing slit number is not.
bool validSlit(int32_t location) {
    return location >= 0 && location < 6;
}

}  // namespace

MonoControllerPersona::MonoControllerPersona(MonoMotionModel model) : m_Model(model) {
    m_SlitSpeeds.fill(500.0);
}

// Takes no lock itself, since Handle() calls it with the lock held. The comparison is strict: at
// the exact finish time the drive already counts as idle.
bool MonoControllerPersona::DriveBusy() const {
    return m_StuckBusy || kestrola::os::currentClock().now() < m_DriveDone;
}

bool MonoControllerPersona::AccessoryBusy() const {
    return kestrola::os::currentClock().now() < m_AccessoryDone;
}

// Turret, slits, mirrors, shutter and layout share one finish time, so a second move started
// during the first restarts the wait for both.
void MonoControllerPersona::StartAccessoryMove() {
    m_AccessoryDone = kestrola::os::currentClock().now() + m_Model.accessoryMove;
}

HRESULT MonoControllerPersona::Handle(QVSYSTEMLIBLib::qvStdCmdSet command, const PersonaValues& inputs,
                                      PersonaValues& outputs) {
    std::lock_guard lock(m_Lock);
    // Checked before anything else, so a silent controller times out without carrying out the
    // command.
    if (m_Silent) return HRESULT_FROM_WIN32(ERROR_TIMEOUT);
    const int32_t slit = integerIn(inputs, qv_wire::kParSlitNumber, -1);
    // Answered by the command's number on the controller interface.
    const int32_t number = static_cast<int32_t>(command);
    switch (number) {
        // Resets nothing: positions and settings arranged before initialisation survive it.
        case qv_wire::kCmdInit:
            return S_OK;
        case qv_wire::kCmdGetFirstSupportedInputTrigger:
        case qv_wire::kCmdGetFirstSupportedOutputTrigger:
            // No trigger lines.
            outputs[qv_wire::kParTrigAddressToken] = Variant(int32_t{-1});
            outputs[qv_wire::kParTrigAddressString] = Variant(u"");
            return S_OK;
        case qv_wire::kCmdMonoMoveAbsPosition: {
            const double target = numberIn(inputs, qv_wire::kParMonoAbsPosition);
            // Written as a negated range test so that NaN is refused too, because both comparisons
            // are false for it. The limits themselves are allowed.
            if (!(target >= m_DriveLowest && target <= m_DriveHighest))
                return static_cast<HRESULT>(0x00040604u);
            // A move sent while another is running is measured from the earlier target, because
            // the stored wavelength already holds it.
            const double distance = std::fabs(target - m_Wavelength);
            // Rounded up to whole milliseconds so the move never ends early: 100 nm at 300 nm per
            // second is 333.3 ms and becomes 334. The settle time is added on top, so even a move
            // of zero length keeps the drive busy for that long. The speed in the model must be
            // greater than zero.
            const auto travel = std::chrono::milliseconds(
                static_cast<int64_t>(std::ceil(distance / m_Model.nanometresPerSecond * 1000.0)));
            m_DriveDone = kestrola::os::currentClock().now() + m_Model.settle + travel;
            // Stored at once, so a position read during the move already gives the target; only
            // the busy check shows that the drive is still travelling.
            m_Wavelength = target;
            return S_OK;
        }
        case qv_wire::kCmdMonoReadPosition:
            outputs[qv_wire::kParMonoAbsPosition] = Variant(m_Wavelength);
            return S_OK;
        case qv_wire::kCmdMonoCalibrate:
            // Redefines the position without a move: no range check and no busy time, and a
            // missing value sets it to 0.
            m_Wavelength = numberIn(inputs, qv_wire::kParMonoAbsPosition);
            return S_OK;
        // These speeds are only stored for reading back; the travel time comes from the motion
        // model. A value left out of the command becomes 0, not the previous speed.
        case qv_wire::kCmdMonoSetSpeed:
            m_Speeds.minimum = numberIn(inputs, qv_wire::kParMonoMinFrequency);
            m_Speeds.maximum = numberIn(inputs, qv_wire::kParMonoMaxFrequency);
            m_Speeds.ramp = numberIn(inputs, qv_wire::kParMonoRampTime);
            return S_OK;
        case qv_wire::kCmdMonoReadSpeed:
            outputs[qv_wire::kParMonoMinFrequency] = Variant(m_Speeds.minimum);
            outputs[qv_wire::kParMonoMaxFrequency] = Variant(m_Speeds.maximum);
            outputs[qv_wire::kParMonoRampTime] = Variant(m_Speeds.ramp);
            return S_OK;
        case qv_wire::kCmdMonoBusyCheck:
            outputs[qv_wire::kParMonoBusyStatus] = Variant(DriveBusy());
            return S_OK;
        case qv_wire::kCmdAccBusyCheck:
            outputs[qv_wire::kParStatus] = Variant(AccessoryBusy());
            return S_OK;
        case qv_wire::kCmdMovesAllDoneCheck:
            // Uses the same output parameter as the drive's busy check but with the opposite
            // sense: true means that the drive and the accessories are all at rest.
            outputs[qv_wire::kParMonoBusyStatus] = Variant(!DriveBusy() && !AccessoryBusy());
            return S_OK;
        case qv_wire::kCmdMonoStop:
            // Ends only the drive's wait; accessory moves run on, and the wavelength stays at the
            // target of the interrupted move. A drive set to be stuck ignores the stop.
            if (!m_StuckBusy) m_DriveDone = kestrola::os::currentClock().now();
            return S_OK;
        case qv_wire::kCmdAccMoveTurretPosition:
            // No range check is made, and a command without a position selects turret 0.
            m_Turret = integerIn(inputs, qv_wire::kParIndexDevicePosition);
            StartAccessoryMove();
            return S_OK;
        case qv_wire::kCmdAccGetTurretPosition:
            outputs[qv_wire::kParIndexDevicePosition] = Variant(m_Turret);
            return S_OK;
        case qv_wire::kCmdSlitMoveAbsPosition:
            if (!validSlit(slit)) return E_INVALIDARG;
            m_Slits[slit] = numberIn(inputs, qv_wire::kParSlitPosition);
            StartAccessoryMove();
            return S_OK;
        case qv_wire::kCmdSlitReadPosition:
            if (!validSlit(slit)) return E_INVALIDARG;
            outputs[qv_wire::kParSlitPosition] = Variant(m_Slits[slit]);
            return S_OK;
        case qv_wire::kCmdSlitSetSpeed:
            if (!validSlit(slit)) return E_INVALIDARG;
            m_SlitSpeeds[slit] = numberIn(inputs, qv_wire::kParSlitFrequency);
            return S_OK;
        case qv_wire::kCmdSlitReadSpeed:
            if (!validSlit(slit)) return E_INVALIDARG;
            outputs[qv_wire::kParSlitFrequency] = Variant(m_SlitSpeeds[slit]);
            return S_OK;
        case qv_wire::kCmdSlitCalibrate:
            if (!validSlit(slit)) return E_INVALIDARG;
            // Zeroes the position without starting a move, so the accessories do not become busy.
            m_Slits[slit] = 0.0;
            return S_OK;
        case qv_wire::kCmdAccMirrorMove: {
            const int32_t mirror = integerIn(inputs, qv_wire::kParIndexDeviceNumber, -1);
            // There are two mirrors, 0 and 1; a command without a mirror number gets -1 and is
            // refused here.
            if (mirror < 0 || mirror > 1) return E_INVALIDARG;
            m_Mirrors[mirror] = integerIn(inputs, qv_wire::kParIndexDevicePosition);
            StartAccessoryMove();
            return S_OK;
        }
        case qv_wire::kCmdAccGetMirrorPosition: {
            const int32_t mirror = integerIn(inputs, qv_wire::kParIndexDeviceNumber, -1);
            if (mirror < 0 || mirror > 1) return E_INVALIDARG;
            outputs[qv_wire::kParIndexDevicePosition] = Variant(m_Mirrors[mirror]);
            return S_OK;
        }
        case qv_wire::kCmdAccShutterOpen:
        case qv_wire::kCmdAccShutterClose:
            // The states are 0 for closed, 1 for open and 2 for automatic. Opening and closing
            // take accessory time, while the switch to automatic is immediate.
            m_Shutter = number == qv_wire::kCmdAccShutterOpen ? 1 : 0;
            StartAccessoryMove();
            return S_OK;
        case qv_wire::kCmdMonoShutterAuto:
            m_Shutter = 2;
            return S_OK;
        case qv_wire::kCmdAccGetShutterPosition:
            outputs[qv_wire::kParIndexDevicePosition] = Variant(m_Shutter);
            return S_OK;
        case qv_wire::kCmdMonoEnable:
            return S_OK;
        case qv_wire::kCmdMonoBacklashEnableSet:
            m_Backlash = integerIn(inputs, qv_wire::kParParameterValue) != 0;
            return S_OK;
        case qv_wire::kCmdMonoBacklashEnableGet:
            outputs[qv_wire::kParParameterValue] = Variant(m_Backlash);
            return S_OK;
        case qv_wire::kCmdMonoSetLayout:
            if (m_WithoutLayouts) return E_FAIL;
            m_Layout = integerIn(inputs, qv_wire::kParIndexDevicePosition);
            // The turret follows the layout only when the command carries this parameter;
            // otherwise the current turret is passed as the fallback and stays.
            m_Turret = integerIn(inputs, qv_wire::kParGratingDensity, m_Turret);
            StartAccessoryMove();
            return S_OK;
        case qv_wire::kCmdMonoGetLayout:
            if (m_WithoutLayouts) return E_FAIL;
            outputs[qv_wire::kParIndexDevicePosition] = Variant(m_Layout);
            return S_OK;
        case qv_wire::kCmdLaserSetPowerRate:
            m_LaserPower = integerIn(inputs, qv_wire::kParParameterValue);
            return S_OK;
        case qv_wire::kCmdLaserGetPowerRate:
            outputs[qv_wire::kParParameterValue] = Variant(m_LaserPower);
            return S_OK;
        case qv_wire::kCmdLaserSetEnable:
            // The lid interlock keeps the laser off while the lid is open.
            m_LaserEnabled = integerIn(inputs, qv_wire::kParParameterValue) != 0 && !m_LidOpen;
            // Success is returned even when the open lid kept the laser off, so a caller has to
            // read the enable state back to learn the result.
            return S_OK;
        case qv_wire::kCmdLaserGetEnable:
            outputs[qv_wire::kParParameterValue] = Variant(m_LaserEnabled);
            return S_OK;
        case qv_wire::kCmdInterlockLidGetStatus:
            // The controller answers true while the lid is closed.
            outputs[qv_wire::kParParameterValue] = Variant(!m_LidOpen);
            return S_OK;
        case qv_wire::kCmdKeySwitchGetStatus:
            outputs[qv_wire::kParParameterValue] = Variant(m_KeySwitchOn);
            return S_OK;
        case qv_wire::kCmdMonoGetSystemType:
            outputs[qv_wire::kParParameterValue] = Variant(m_SystemType);
            return S_OK;
        case qv_wire::kCmdBiasSet: {
            // Both parameters are required: the level for the channel.
            if (!inputs.count(qv_wire::kParBiasChannel) || !inputs.count(qv_wire::kParBiasLevel))
                return E_INVALIDARG;
            // Only presence was checked above: a channel that cannot be converted is stored under
            // -1, and such a level as 0. Setting a channel again replaces its level.
            m_BiasLevels[integerIn(inputs, qv_wire::kParBiasChannel, -1)] =
                integerIn(inputs, qv_wire::kParBiasLevel, 0);
            return S_OK;
        }
        // A command not listed above fails and changes nothing.
        default:
            return E_FAIL;
    }
}

// An empty result means the channel was never set, which keeps it distinct from a level of 0.
std::optional<int32_t> MonoControllerPersona::BiasLevel(int32_t channel) const {
    std::lock_guard lock(m_Lock);
    const auto found = m_BiasLevels.find(channel);
    if (found == m_BiasLevels.end()) return std::nullopt;
    return found->second;
}

void MonoControllerPersona::SetSilent(bool silent) {
    std::lock_guard lock(m_Lock);
    m_Silent = silent;
}

// Overrides the timing while it is on. Once it is off, the drive is busy or idle again according
// to its stored finish time.
void MonoControllerPersona::SetStuckBusy(bool stuck) {
    std::lock_guard lock(m_Lock);
    m_StuckBusy = stuck;
}

void MonoControllerPersona::SetWithoutLayouts(bool without) {
    std::lock_guard lock(m_Lock);
    m_WithoutLayouts = without;
}

// Applies to later absolute moves only; the current wavelength is not checked, and calibration may
// still put it outside the range.
void MonoControllerPersona::SetDriveRange(double lowest, double highest) {
    std::lock_guard lock(m_Lock);
    m_DriveLowest = lowest;
    m_DriveHighest = highest;
}

double MonoControllerPersona::Wavelength() const {
    std::lock_guard lock(m_Lock);
    return m_Wavelength;
}

int32_t MonoControllerPersona::Turret() const {
    std::lock_guard lock(m_Lock);
    return m_Turret;
}

// An invalid slit gives 0.0, the same as a closed or freshly calibrated one, so a test should pass
// a valid location.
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
    // Opening the lid switches the laser off at once. Closing it does not switch the laser back
    // on; that takes a new enable command.
    if (open) m_LaserEnabled = false;
}

void MonoControllerPersona::SetKeySwitchOn(bool on) {
    std::lock_guard lock(m_Lock);
    m_KeySwitchOn = on;
}

// Sets the state directly, without a range check and without making the accessories busy, unlike
// the shutter commands.
void MonoControllerPersona::SetShutter(int32_t state) {
    std::lock_guard lock(m_Lock);
    m_Shutter = state;
}

void MonoControllerPersona::SetSystemType(int16_t type) {
    std::lock_guard lock(m_Lock);
    m_SystemType = type;
}

MonoControllerPersona::DriveSpeeds MonoControllerPersona::Speeds() const {
    std::lock_guard lock(m_Lock);
    return m_Speeds;
}

void MonoControllerPersona::SetSpeeds(DriveSpeeds speeds) {
    std::lock_guard lock(m_Lock);
    m_Speeds = speeds;
}

// Lies in the past once the drive has finished, and takes no account of the stuck setting, under
// which the drive stays busy beyond this time.
kestrola::os::Clock::time_point MonoControllerPersona::DriveDoneAt() const {
    std::lock_guard lock(m_Lock);
    return m_DriveDone;
}

}  // namespace mono_testing
