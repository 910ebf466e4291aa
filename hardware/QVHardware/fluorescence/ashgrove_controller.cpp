/*
 * Prepares moves, starts acquisitions and hands out readings for a controller that is driven by
 * short text commands. PreCommandEx takes the device number from the parameter list and turns a
 * wavelength or slit width into motor steps, kept in members for the steps that follow. In
 * hardware time-based mode PrepareForAcquisition sends the scan parameters,
 * DetectorStartAcquisition marks the scan active, and ReadandFillResultsObject then fetches points
 * in batches but returns one for each call. The helpers share m_lMonoIndex and m_lComponentBase,
 * which a nested command can overwrite, so callers put them back afterwards. Helpers throw
 * _com_error, and the command methods that catch it return the result of Repost.
 */
#include "hardware/QVHardware/fluorescence/ashgrove_controller.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "hardware/QVHardware/ccd/base_ccd_controller.h"
#include "hardware/QVHardware/config_hardware.h"
#include "hardware/QVHardware/std_commands.h"
#include "hardware/QVHardware/usb_ccd/controller_lists.h"
#include "hardware/support/com_error.h"
#include "hardware/support/qv_status.h"
#include "hardware/support/truncated_int.h"
#include "platform/os/clock.h"

using kestrola::com::ComPtr;
using kestrola::com::Variant;
using namespace QVSYSTEMLIBLib;
using namespace qvmono;

namespace {

const char* const kPre = "CQVAshgroveCtrlr::PreCommandEx";
const char* const kSend = "CQVAshgroveCtrlr::SendCommandEx";
const char* const kPost = "CQVAshgroveCtrlr::PostCommandEx";

// Scan points read, and cycles walked, per data request at most.
constexpr int32_t kScanReadsPerRequest = 10;

// Bounds in millimetres and the millimetres moved by one step. Both slit conversions walk the
// segments in order and add them up, so each must start where the one before it ends.
struct Segment {
    double start, end, perStep;
};
// The segments hold about 203.28, 47.68, 311.23 and 152.57 steps, together about 714.76 for the
// full 9.477 mm.
constexpr Segment kSlitSegments[4] = {
    {0.0, 0.22, 0.001082251},
    {0.22, 0.418, 0.004152619},
    {0.418, 2.087, 0.005362534},
    {2.087, 9.477, 0.048437222},
};

// The OLE Automation conversion of a double to a 32-bit integer: round half
// to even, held to the 32-bit range.
int32_t oleLong(double value) {
    // With the default rounding mode 2.5 gives 2 and 3.5 gives 4.
    return kestrola::hw::TruncInt32(std::nearbyint(value));
}

bool usesPositionTables(qvStdCmdSet cmd) {
    // The busy checks name no device ("E", "l") and touch no table: the
    // shutter waits ask them for every attached monochromator, 0 to 3.
    if (cmd == qv_std_mono_busy_check || cmd == qv_std_acc_busy_check) return false;
    const std::string_view name = GetStdCommandName(cmd);
    // rfind with position 0 can match only at the start, so this is a prefix test.
    return name.rfind("qv_std_mono_", 0) == 0 || name.rfind("qv_std_slit_", 0) == 0 ||
           name.rfind("qv_std_acc_", 0) == 0;
}

}  // namespace

// --- scan block ---------------------------------------------------------------------

void CQVIntelligentScanParams::Normalize() {
    // A point cannot take less time than its integration, so the interval is raised before the
    // point count is derived from it. A total of 1000 with an interval of 100 gives 1000 / 100 + 1
    // = 11 points, as both ends count.
    if (static_cast<double>(integrationTime()) > intervalDouble)
        intervalDouble = static_cast<double>(integrationTime());
    // An interval of 0 would divide by zero: one point then.
    pointCount = intervalDouble > 0.0
                     ? kestrola::hw::TruncInt32(totalTime() / intervalDouble + 1.0)
                     : 1;
    // The whole-number field follows the raised interval, so it is set last.
    interval() = kestrola::hw::TruncInt32(intervalDouble);
}

// Puts the scan parameters back to their starting values as well as the cursor, whereas Reset
// leaves the parameters alone.
void CQVChannelDataCursor::SetDefaults() {
    ints.fill(0);
    ints[0] = 3;
    cycleCount() = 1;
    pointCount = 0;
    shutterMode = 1;
    firstDelay = intervalDouble = 0.0;
    scanError = 0;
    active = false;
    for (auto& c : channels) {
        c = Channel{};
        c.finished = 1;
    }
    lastPointAvailable = lastCycleAvailable = cycleIndex = lastCycleMark = 0;
}

// Drops the readings and positions of the last scan but keeps its parameters and point count, so
// the same scan can be started again.
void CQVChannelDataCursor::Reset() {
    active = false;
    scanError = 0;
    for (auto& c : channels) {
        c.values.clear();
        c.codes.clear();
        c.markers.clear();
        // -1 means that nothing has been handed out yet; Advance moves from it to entry 0.
        c.valuePos = c.codePos = c.markerPos = -1;
        c.pointsRead = c.handedOut = 0;
    }
    lastPointAvailable = lastCycleAvailable = cycleIndex = lastCycleMark = 0;
}

// Steps a channel to its next reading, or returns false and moves nothing when there is none. With
// one value stored, the first call moves from -1 to 0; the second finds 1 beyond the end and stays
// at 0.
bool CQVChannelDataCursor::Advance(int32_t channel) {
    auto& c = channels[channel];
    const auto next = [](int64_t pos) { return pos < 0 ? 0 : pos + 1; };
    if (next(c.valuePos) >= static_cast<int64_t>(c.values.size())) return false;
    c.valuePos = next(c.valuePos);
    // The other lists follow the values; one that is short stays on its last entry.
    const auto follow = [&](int64_t& pos, size_t size) {
        // With two codes for three values, the third step keeps the code at entry 1. An empty list
        // keeps position -1.
        if (size > 0) pos = std::min(next(pos), static_cast<int64_t>(size) - 1);
    };
    follow(c.codePos, c.codes.size());
    follow(c.markerPos, c.markers.size());
    return true;
}

double CQVSlitStepTable::SegmentSteps(int32_t i) {
    // The count is fractional and stays so; rounding here would shift every later segment.
    return (kSlitSegments[i].end - kSlitSegments[i].start) / kSlitSegments[i].perStep;
}

double CQVSlitStepTable::SegmentWidth(int32_t i) {
    return kSlitSegments[i].end - kSlitSegments[i].start;
}

// --- class -----------------------------------------------------------------------

CQVAshgroveCtrlr::CQVAshgroveCtrlr(const qvstream& stream) : CQVLetterBoardCtrl(stream) {
    m_strControllerName = u"Ashgrove";
    m_GainNames = {{0, u"x 1"}, {1, u"x 10"}, {2, u"x 100"}, {3, u"x 1000"}, {4, u"Autogain"}};
    // Taken after the list is filled, as the assignment would make an earlier position invalid.
    m_GainCursor = m_GainNames.end();
    AddSupportedDeviceType(qvDevTypeSCD);
    AddSupportedDeviceType(qvDevTypeMono);
    AddSupportedDeviceType(qvDevTypeFW);
    m_pConfig = std::make_unique<CQVAshgroveConfig>(m_Stream, this);
}

CQVAshgroveCtrlr::~CQVAshgroveCtrlr() = default;

HRESULT CQVAshgroveCtrlr::ExecuteCommandExLocal(qvStdCmdSet cmd, IQVParameterList* in,
                                                IQVParameterList* out) {
    return RunSteps(cmd, in, out, "CQVAshgroveCtrlr::ExecuteCommandExLocal", true);
}

HRESULT CQVAshgroveCtrlr::runLocal(qvStdCmdSet cmd, int32_t device,
                                   std::initializer_list<std::pair<qvParamId, Variant>> extra) {
    return RunOnOwnLists(cmd, Variant(device), extra);
}

HRESULT CQVAshgroveCtrlr::InitializeComponentStates(IQVParameterList*) {
    // The constructor here sets neither of these names, so the mirrors are left out only for an
    // object whose name was changed afterwards.
    const bool skipMirrors =
        m_strControllerName == u"OrdavexController" || m_strControllerName == u"LifetimeController";
    try {
        ReadBackComponentStates(!skipMirrors);
    } catch (const _com_error& error) {
        return Repost(error, "CQVAshgroveCtrlr::InitializeComponentStates");
    }
    return S_OK;
}

HRESULT CQVAshgroveCtrlr::AreMovesAllDone(IQVParameterList* in, IQVParameterList* out) {
    try {
        RunBusyChecks(in, out);
    } catch (const _com_error& error) {
        return Repost(error, "CQVAshgroveCtrlr::AreMovesAllDone");
    }
    return S_OK;
}

// Adds each mode only where it is missing, so the method can be called repeatedly without making
// duplicates or resetting a value already chosen. Time-based scanning starts off, intermediate
// reading starts on.
int32_t CQVAshgroveCtrlr::BuildOperatingModeList() {
    auto mode = [](int32_t id, const char16_t* name, bool value) {
        auto record = std::make_unique<CQVOperatingModeInfo>();
        record->id = id;
        record->name = name;
        record->value = Variant(value);
        return record;
    };
    if (!GetLocalOperatingMode(qvDevOpModeAcqHWTimeBased))
        AppendOperatingMode(qvDevOpModeAcqHWTimeBased,
                            mode(qvDevOpModeAcqHWTimeBased, u"HW Time Based", false));
    if (!GetLocalOperatingMode(qvDevOpModeAcqAllowIntermediateRead))
        AppendOperatingMode(qvDevOpModeAcqAllowIntermediateRead,
                            mode(qvDevOpModeAcqAllowIntermediateRead, u"HW Allow Intermediate Read",
                                 true));
    return 0;
}

HRESULT CQVAshgroveCtrlr::ControllerConfigure() {
    if (m_pConfig) m_pConfig->ShowConfigurationDialog();
    return S_OK;
}

void CQVAshgroveCtrlr::StreamReplaced() {
    // The configuration was built with the earlier stream, so the new one has to be passed on to
    // it.
    if (m_pConfig) m_pConfig->UseStream(m_Stream);
}

int32_t CQVAshgroveCtrlr::HardwareConfigStep2() { return ReadDetectedConfiguration(); }

int32_t CQVAshgroveCtrlr::HardwareConfigStep3() {
    CConfigHardware probe(this, m_Stream);
    return 0;
}

// A mode that is absent, or whose value does not convert to a flag, counts as off.
bool CQVAshgroveCtrlr::operatingModeOn(int32_t id) {
    CQVOperatingModeInfo* mode = GetLocalOperatingMode(id);
    bool on = false;
    return mode && SUCCEEDED(mode->value.toBool(&on)) && on;
}

void CQVAshgroveCtrlr::SetOperatingMode(int32_t id, bool on) {
    // The list is built first so that a mode can be set before anything else has asked for it. An
    // id that is still not found is ignored.
    BuildOperatingModeList();
    if (CQVOperatingModeInfo* mode = GetLocalOperatingMode(id)) mode->value = Variant(on);
}

bool CQVAshgroveCtrlr::IsIntelligentScanMode() {
    return operatingModeOn(qvDevOpModeAcqHWTimeBased);
}

HRESULT CQVAshgroveCtrlr::ReadWavelength(int32_t device) {
    try {
        // Takes the reading through the normal command steps, which use the shared device members;
        // a caller in the middle of its own command must put those back.
        runLocal(qv_std_mono_read_position, device);
    } catch (const _com_error& error) {
        return Repost(error, "CQVAshfrondCtrlr::ReadWavelength");
    }
    return S_OK;
}

// Looks at m_lMonoIndex, not at an argument, so that member must be set before the call. Fail
// leaves by exception, so a return means the number is in range.
void CQVAshgroveCtrlr::checkDevice(const char* function) {
    if (m_lMonoIndex < 0 || m_lMonoIndex > kMaxDevice)
        Fail(E_INVALIDARG, "Device number outside 0 to 2.", function, false);
}

// --- slit table ---------------------------------------------------------------------

double CQVAshgroveCtrlr::SlitMillimetresToSteps(double mm) {
    // Adds whole segments below the width, then the part of the segment it falls in. For 0.3 mm
    // that is 203.28 + 0.08 / 0.004152619, about 222.5 steps. A negative width gives 0, and one
    // past 9.477 mm stays at the total of about 714.76.
    double steps = 0.0;
    for (int32_t i = 0; i < CQVSlitStepTable::SegmentCount(); ++i) {
        if (mm >= kSlitSegments[i].end) {
            steps += CQVSlitStepTable::SegmentSteps(i);
        } else if (mm >= kSlitSegments[i].start) {
            steps += (mm - kSlitSegments[i].start) / kSlitSegments[i].perStep;
            break;
        }
    }
    return steps;
}

// The reverse walk, on whole steps. For 222 the first segment gives 0.22 mm and leaves 18.72, cut
// to 18; these add 18 * 0.004152619, for about 0.295 mm. The cut at each boundary means a round
// trip need not return exactly the same width.
double CQVAshgroveCtrlr::SlitStepsToMillimetres(int32_t n) {
    double mm = 0.0;
    for (int32_t i = 0; i < CQVSlitStepTable::SegmentCount(); ++i) {
        if (CQVSlitStepTable::SegmentSteps(i) > n) {
            // A count of zero or less adds nothing, so the result is 0.
            if (n > 0) mm += n * kSlitSegments[i].perStep;
            break;
        }
        mm += CQVSlitStepTable::SegmentWidth(i);
        n = static_cast<int32_t>(std::trunc(n - CQVSlitStepTable::SegmentSteps(i)));
    }
    return mm;
}

// --- pre step -------------------------------------------------------------------------

HRESULT CQVAshgroveCtrlr::PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    try {
        m_lMonoIndex = QVParamLong(in, qv_pid_device_number);
        // The check comes before the table base is worked out, so the move commands index the
        // position tables only with a device number in range.
        if (usesPositionTables(cmd)) checkDevice(kPre);
        // Held to 32 bits: a detector channel beyond the tables uses no entry.
        m_lComponentBase =
            kestrola::hw::TruncInt32(static_cast<double>(m_lMonoIndex) * kItemsPerDevice);
        switch (cmd) {
            case qv_std_detector_set_exposure_time: {
                if (auto device = ComPtr<IQVSystemReqd>::adopt(
                        FindControlledDevice(qvDevClassDetector, qvDevTypeSCD, -1))) {
                    // The earlier detector interface is released only once another device is
                    // found; with none found it stays in place.
                    m_pDetector.reset();
                    kestrola::com::queryInterface(device.get(), m_pDetector.put());
                }
                return S_OK;
            }
            case qv_std_mono_move_abs_position:
                prepareGratingMove(in);
                return S_OK;
            case qv_std_slit_move_abs_position:
                return prepareSlitMove(in);
            case qv_std_acc_shutter_open:
            case qv_std_acc_shutter_close: {
                const int32_t device = m_lMonoIndex;
                // While the component states are being initialized the shutter does not wait for
                // the monochromators.
                if (!m_bInitializingStates) waitForMonos();
                // The waits ran on the controller's own lists: back to the
                // command's device.
                m_lMonoIndex = device;
                m_lComponentBase = device * kItemsPerDevice;
                const int32_t state = cmd == qv_std_acc_shutter_open ? 1 : 0;
                // Both shutter entries of the device get the same target, 1 for open and 0 for
                // closed.
                m_lTargetPosition[m_lComponentBase + kShutterItem] = state;
                m_lTargetPosition[m_lComponentBase + kShutterItem + 1] = state;
                return S_OK;
            }
            case qv_std_acc_mirror_move:
            case qv_std_acc_get_mirror_position: {
                // The index is optional: when the parameter is absent, empty or an error value,
                // m_nSubIndex keeps what an earlier command put there.
                Variant number;
                if (in &&
                    SUCCEEDED(in->GetParameterById(qv_pid_index_device_number, number.put())) &&
                    !number.isEmpty() && number.vt != VT_ERROR)
                    m_nSubIndex = static_cast<int16_t>(QVParamLong(in, qv_pid_index_device_number));
                return S_OK;
            }
            // These need only the device number taken above and do not go on to the base class.
            case qv_std_acq_set_offsets:
            case qv_std_mono_read_position:
                return S_OK;
            default:
                return CQVLetterBoardCtrl::PreCommandEx(cmd, in);
        }
    } catch (const _com_error& error) {
        return Repost(error, kPre);
    }
}

// Waits for the attached monochromators one after another, polling each until it is idle. Each
// gets a time limit of its own, so the whole wait can last several times kShutterWaitMs.
void CQVAshgroveCtrlr::waitForMonos() {
    auto& clock = kestrola::os::currentClock();
    for (int32_t i = 0; i < 4; ++i) {
        if (!FindMono(i)) continue;
        const auto deadline = clock.now() + std::chrono::milliseconds(kShutterWaitMs);
        for (;;) {
            m_Logger.Log(2200, "[%s] Waiting for mono move to finish before closing shutter",
                         kPre);
            runLocal(qv_std_mono_busy_check, i);
            bool busy = false;
            Variant value;
            m_pCmdOut->GetParameterById(qv_pid_mono_busy_status, value.put());
            // A status that cannot be read as a flag ends the wait just as "not busy" does.
            if (FAILED(value.toBool(&busy)) || !busy) break;
            // The limit is tested after the status, so each monochromator is asked at least once
            // and one found idle at the last moment still passes.
            if (clock.now() >= deadline)
                Fail(kBusyTimeout, "The monochromator stayed busy past its time limit.", kPre,
                     false);
            Pause(kShutterPollMs);
        }
    }
}

// Turns the wavelength target into a signed number of steps from the current position. The target
// goes to base units, is checked for range, and is multiplied by the steps per unit and the
// grating ratio; the current position is then subtracted. Anything that cannot be worked out
// leaves by exception.
void CQVAshgroveCtrlr::prepareGratingMove(IQVParameterList* in) {
    // Until this move is prepared in full there is nothing to send: a refused
    // target must not repeat the previous move.
    m_dMoveSteps = 0.0;
    const int32_t device = m_lMonoIndex;
    // Read just before the move is worked out, because the result is a difference from the current
    // position.
    ReadWavelength(device);
    // The read ran as a command of its own on the same members, so device and table base are
    // restored before a table entry is addressed.
    m_lMonoIndex = device;
    m_lComponentBase = device * kItemsPerDevice;
    // NaN marks a missing target, which a default of 0 could not be told from a real request for
    // position 0.
    const double target = ParamDouble(in, qv_pid_mono_abs_position, std::nan(""));
    const int32_t units = QVParamLong(in, qv_pid_units_default);
    ComPtr<IQVConverter> converter = MonoConverter(device);
    if (!converter) Fail(E_POINTER, "Converter NULL", kPre, false);
    const int32_t baseUnits =
        HardwareInt(converter.get(), qvpMonoBaseUnits);
    double converted = 0.0;
    const bool convertible =
        !std::isnan(target) && ConvertUnits(converter.get(), target, units, baseUnits, &converted);
    const double stepsPerUnit = HardwareDouble(converter.get(), qvpMonoStepsPerUnit);
    const double current = HardwareDouble(converter.get(), qvpMonoCurrentGrating);
    const double base = HardwareDouble(converter.get(), qvpMonoBaseGrating);
    // Tested before the ratio, which divides by the base grating. A zero in steps per unit or
    // current grating would turn every target into step 0.
    if (baseUnits == 0 || stepsPerUnit == 0 || current == 0 || base == 0)
        Fail(E_INVALIDARG, "Invalid Mono constants - possibly DBID", kPre, false);
    // A target that is missing or does not convert is not position 0.
    if (!convertible)
        Fail(E_INVALIDARG, "The wavelength target does not convert.", kPre, false);
    // Scales the target from the base grating to the one in use. With gratings 600 and 1200 the
    // ratio is 0.5: a target of 500 is range-checked as 250, and at 4 steps per unit it becomes
    // 500 * 4 * 0.5 = 1000 steps.
    const double ratio = current / base;
    VariantBool inside = VARIANT_TRUE;
    converter->ValidateHardwareProperty(qvDevTypeMono, qvSubDevTypeUndefined, 0,
                                        Variant(converted * ratio), static_cast<qvUnits>(baseUnits),
                                        &inside);
    if (!inside)
        Fail(QV_S_WAVELENGTH_OUT_OF_RANGE, "Wavelength target is out of range.", kPre, false);
    const double k = stepsPerUnit * ratio;
    const double backlash = HardwareDouble(converter.get(), qvpMonoBacklashAmount);
    converter.reset();
    const int32_t item = m_lComponentBase + kGratingItem;
    m_dTargetPosition[item] = converted * k;
    // From position 400 a target of 1000 gives +600. The sign decides below whether backlash comes
    // in.
    m_dMoveSteps = m_dTargetPosition[item] - m_dCurrentPosition[item];
    // A count past every number (constants so large that it overflows) is
    // no count the board can take, as one that is not a number.
    if (!std::isfinite(m_dMoveSteps)) {
        m_dMoveSteps = 0.0;
        throw _com_error(E_FAIL);
    }
    // When the target equals the current position neither branch runs and the texts keep their
    // earlier values, so m_dMoveSteps at 0 is the sign that there is no move.
    if (m_dMoveSteps > 0) {
        m_dMoveSteps = std::trunc(m_dMoveSteps + 0.5);
        m_strMoveTarget = QVNumberText(m_dMoveSteps);
    } else if (m_dMoveSteps < 0) {
        // The backlash amount is in base units, so it takes the same factor as the target. It
        // lengthens a downward move and is also kept apart, in steps and as text.
        const double backlashSteps = backlash * k;
        const double steps = std::trunc(m_dMoveSteps - backlashSteps + 0.5);
        // Both counts are tested before either is stored, so a refused move leaves the earlier
        // backlash untouched.
        if (!std::isfinite(backlashSteps) || !std::isfinite(steps)) {
            m_dMoveSteps = 0.0;
            throw _com_error(E_FAIL);
        }
        m_dBacklashSteps = backlashSteps;
        m_dMoveSteps = steps;
        m_strMoveTarget = QVNumberText(m_dMoveSteps);
        m_strBacklashTarget = QVNumberText(m_dBacklashSteps);
    }
}

// The position in the table is the slit number, so the order of its entries must not change.
int32_t CQVAshgroveCtrlr::slitTypeOf(IQVSystemReqd* mono, int32_t slit) {
    static const qvDeviceConfigProperty kTypes[6] = {
        qvDevConfigMonoSlitTypeFEn, qvDevConfigMonoSlitTypeSEn, qvDevConfigMonoSlitTypeFEx,
        qvDevConfigMonoSlitTypeSEx, qvDevConfigMonoSlitTypeInt1, qvDevConfigMonoSlitTypeInt2};
    // Must come before the lookup, since the number is used directly as an array index.
    if (slit < 0 || slit > 5) Fail(E_INVALIDARG, "Invalid slit number.", kPre, false);
    return ConfigLong(mono, kTypes[slit]);
}

// Works out the slit target in steps and its difference from the current position.
// m_dSlitMoveDelta stays 0 unless each check passes and there is a distance to move.
HRESULT CQVAshgroveCtrlr::prepareSlitMove(IQVParameterList* in) {
    m_dSlitMoveDelta = 0.0;  // nothing to send until this move is prepared
    const int32_t device = m_lMonoIndex;
    const double width = ParamDouble(in, qv_pid_slit_position, std::nan(""));
    const int32_t units = QVParamLong(in, qv_pid_units_default);
    const int32_t slit = QVParamLong(in, qv_pid_slit_number);
    ComPtr<IQVSystemReqd> mono = FindMono(device);
    if (!mono) {
        // Only traced: the caller connected too early, there is no error to record.
        m_Logger.Log(2200, "[%s] {Failed to get System Pointer - Connect before hardware ready} \n",
                     kPre);
        return E_POINTER;
    }
    // Also serves as the range check on the slit number: it throws outside 0 to 5, before the
    // number goes into the table index below.
    const int32_t type = slitTypeOf(mono.get(), slit);
    m_nSubIndex = static_cast<int16_t>(slit);
    mono.reset();
    // The slits follow the device's first entry, so slit 2 is entry 3 counted from the device's
    // base.
    const int32_t item = m_lComponentBase + 1 + slit;
    ComPtr<IQVConverter> converter = MonoConverter(device);
    // Type 15 does not move by an equal width for each step, so it goes through the segment table
    // in millimetres. The other types use one constant factor from the converter.
    if (type == 15) {
        double mm = width;
        if (std::isnan(width) || !ConvertUnits(converter.get(), width, units, qvuMillimeters, &mm))
            Fail(E_INVALIDARG, "The slit width does not convert.", kPre, false);
        m_dSlitTarget = SlitMillimetresToSteps(mm);
        m_dTargetPosition[item] = m_dSlitTarget;
    } else {
        if (!converter) Fail(E_POINTER, "Converter NULL", kPre, false);
        const int32_t slitUnits =
            SlitInt(converter.get(), qvpSlitBaseUnits, slit);
        double value = 0.0;
        const bool convertible =
            !std::isnan(width) && ConvertUnits(converter.get(), width, units, slitUnits, &value);
        VariantBool inside = VARIANT_TRUE;
        converter->ValidateHardwareProperty(qvDevTypeMono, qvSubDevTypeSlit, slit, Variant(value),
                                            static_cast<qvUnits>(slitUnits), &inside);
        const double stepsPerUnit = SlitDouble(converter.get(), qvpSlitStepsPerUnit, slit);
        // Tested before the conversion result, so missing constants are reported as such and not
        // as a bad width.
        if (slitUnits == 0 || stepsPerUnit == 0)
            Fail(E_INVALIDARG, "Invalid slit constants - possibly DBID", kPre, false);
        if (!convertible) Fail(E_INVALIDARG, "The slit width does not convert.", kPre, false);
        m_dSlitTarget = value * stepsPerUnit;
        m_dTargetPosition[item] = m_dSlitTarget;
    }
    // Kept only once it can be sent: a refused delta leaves nothing to send.
    const double delta = m_dTargetPosition[item] - m_dCurrentPosition[item];
    if (std::isnan(delta)) Fail(E_INVALIDARG, nullptr, kPre, true);
    // Already in place: the delta stays 0 from the top of the method, and m_strSlitSteps keeps its
    // earlier text.
    if (delta == 0) return S_OK;
    // As the conversion to a 32-bit integer: steps it cannot hold overflow
    // instead of being sent as the type's end.
    const double whole = std::nearbyint(delta);
    // Written as "not inside the range" so that any value that fails the comparison is refused,
    // infinities included.
    if (!(whole >= -2147483648.0 && whole <= 2147483647.0))
        Fail(DISP_E_OVERFLOW, "The slit move in steps is beyond the controller's range.", kPre,
             false);
    // The text carries the rounded count while the member keeps the exact difference: 222.5 is
    // sent as 222 but kept as 222.5.
    m_strSlitSteps = std::to_string(oleLong(delta));
    m_dSlitMoveDelta = delta;
    return S_OK;
}

// Reads a time parameter and returns it as whole milliseconds. The device number names a detector
// here, so the converter is looked up in the detector class. A time of 0.5 seconds comes back as
// 500.
int32_t CQVAshgroveCtrlr::msFromParameter(IQVParameterList* in, qvParamId id,
                                          const char* function) {
    const double value = ParamDouble(in, id, std::nan(""));
    const int32_t units = QVParamLong(in, qv_pid_units_default);
    ComPtr<IQVConverter> converter;
    GetControlledDeviceConverter(converter.put(), qvDevClassDetector,
                                 Variant(QVParamLong(in, qv_pid_device_number)), qvDevTypeSCD);
    if (!converter) Fail(E_POINTER, "Converter NULL", function, false);
    // A time that is missing or does not convert is not sent as it stands.
    double ms = value;
    if (std::isnan(value) || !ConvertUnits(converter.get(), value, units, qvuMilliseconds, &ms))
        Fail(E_INVALIDARG, "The time does not convert to milliseconds.", function, false);
    // As the conversion to a 32-bit integer: milliseconds it cannot hold
    // overflow instead of being sent as the type's end.
    const double whole = std::nearbyint(ms);
    // The test is made on the rounded value, so 2147483647.4 still passes as 2147483647 while
    // anything that rounds higher is refused.
    if (!(whole >= -2147483648.0 && whole <= 2147483647.0))
        Fail(DISP_E_OVERFLOW, "The time in milliseconds is beyond the controller's range.", function,
             false);
    return oleLong(ms);
}

// --- acquisition ----------------------------------------------------------------------

void CQVAshgroveCtrlr::BuildIntelligentScanParametersCmd(std::string* text, IQVParameterList* in) {
    // Interval and point count must agree with the current settings before the fields are written
    // out.
    m_Scan.Normalize();
    // Flips between 0 and 1 each time the text is built, so two successive parameter texts differ
    // in this field.
    m_Scan.toggle() = m_Scan.toggle() == 0 ? 1 : 0;
    m_Scan.channelMask() = QVParamLong(in, qv_pid_device_number);
    std::string out = "p";
    // Writes 19 fields in order, separated by commas. Field 12 is computed and not taken from the
    // array; its sum is made in 64 bits, so a total of 2147483000 plus an interval of 1000 is held
    // at 2147483647 and does not wrap.
    for (int32_t i = 0; i < 19; ++i) {
        if (i) out += ",";
        // Total time + interval, held to the 32-bit field.
        const int64_t value =
            i == 12 ? std::clamp<int64_t>(int64_t{m_Scan.totalTime()} + m_Scan.interval(),
                                          INT32_MIN, INT32_MAX)
                    : m_Scan.ints[i];
        out += std::to_string(value);
    }
    *text = out;
    m_Logger.Log(2200, "[%s] Built Cmd [%s]\n",
                 "CQVAshgroveCtrlr::BuildIntelligentScanParametersCmd", text->c_str());
}

HRESULT CQVAshgroveCtrlr::PrepareForAcquisition(IQVParameterList* in) {
    // Also clears the active mark, so readings left from an earlier scan are gone before new
    // parameters are sent.
    m_Scan.Reset();
    m_Scan.Normalize();
    if (IsIntelligentScanMode()) {
        std::string text;
        BuildIntelligentScanParametersCmd(&text, in);
        SendConfirmed(text, qvsendCR, kSend);
        readNumbers("No answer to the scan parameters.", kSend);
        // The first number of the reply is kept as the scan error. Starting the scan resets it to
        // 0, so it has to be looked at before then.
        m_Scan.scanError = kestrola::hw::TruncInt32(m_Stream.GetValue(0));
    }
    return S_OK;
}

HRESULT CQVAshgroveCtrlr::DetectorStartAcquisition(std::string* text, IQVParameterList* in) {
    if (IsIntelligentScanMode()) {
        // A second start during a scan sends nothing and reports success, which keeps the points
        // collected so far.
        if (m_Scan.active) {
            m_Logger.Log(2200, "[%s] Start Called while active.  Not starting...\n", kSend);
            return S_OK;
        }
        m_Logger.Log(2200, "[%s] Starting Intelligent Scan...\n", kSend);
        // Only a start that really goes ahead clears the cursor, and it does so before the scan is
        // marked active.
        m_Scan.Reset();
        BuildIntelligentScanStartCmd(text);
        m_Scan.active = true;
        m_Stream << text->c_str() << qvsendRaw;
        m_Stream.Confirm();
        return S_OK;
    }
    *text = "M" + QVParamText(in, qv_pid_device_number, "0");
    m_Stream << text->c_str() << qvsendCR;
    m_Stream.Confirm();
    return S_OK;
}

// Fetches what the controller has ready for a channel, up to the limits, then gives back a single
// reading. Fetched readings wait in the lists for later calls, so fetching can run ahead of
// handing out.
void CQVAshgroveCtrlr::handOutScanPoint(int32_t channel, double* value, int32_t* code) {
    auto& c = m_Scan.channels[channel];
    int32_t cycle = m_Scan.cycleIndex;
    // The point and cycle counts come from the controller: one request reads
    // at most ten points and walks at most ten cycles. A request cut short
    // keeps the cycle it reached, which the controller is now reading out,
    // and the next request goes on from there.
    int32_t reads = 0, cycleRequests = 0;
    for (;;) {
        // Points are numbered from 1 within a cycle, and pointsRead remembers where the last
        // request stopped. With 25 points available, successive requests read 1 to 10, 11 to 20
        // and 21 to 25; only the third goes on to look for another cycle.
        for (int32_t j = c.pointsRead + 1;
             j <= m_Scan.lastPointAvailable && reads < kScanReadsPerRequest; ++j, ++reads) {
            SendConfirmed("u" + std::to_string(j), qvsendCR, kPost);
            readNumbers("No scan point from the controller.", kPost, 2);
            c.values.push_back(m_Stream.GetValue(0));
            c.codes.push_back(kestrola::hw::TruncInt32(m_Stream.GetValue(1)));
            // One entry goes to each list for every point, so value, code and marker stay side by
            // side.
            c.markers.push_back(0);
            ++c.pointsRead;
            m_Logger.Log(2200, "[%s] Point[%ld] Read Data: [%.2f] Gain/Overrange: [%.2f]\n", kPost,
                         static_cast<long>(j), m_Stream.GetValue(0), m_Stream.GetValue(1));
        }
        if (reads >= kScanReadsPerRequest || cycleRequests >= kScanReadsPerRequest) {
            m_Scan.cycleIndex = cycle;
            break;
        }
        ++cycle;
        // No further cycle is ready. pointsRead is left alone, so the next request goes on after
        // the last point and does not read this cycle again.
        if (cycle >= m_Scan.lastCycleAvailable) {
            m_Scan.cycleIndex = m_Scan.lastCycleAvailable;
            break;
        }
        // Point numbers start again at 1 in the next cycle, so the count must be cleared before
        // its points are read.
        c.pointsRead = 0;
        // The cycle number as decimal text, as every other number field.
        SendConfirmed("s" + std::to_string(cycle), qvsendCR, kPost);
        ++cycleRequests;
    }
    // With no reading waiting, the caller gets 0 for value and code, and handedOut does not grow.
    if (!m_Scan.Advance(channel)) {
        *value = 0.0;
        *code = 0;
        return;
    }
    *value = c.values[c.valuePos];
    *code = c.codes[c.codePos];
    ++c.handedOut;
}

// Delivers one reading with its gain and overrange state, from the scan lists while a scan is
// active and otherwise from the last reply. Each output pointer may be null and is then skipped.
HRESULT CQVAshgroveCtrlr::ReadandFillResultsObject(IQVParameterList* in, double* value,
                                                   int32_t* gain, int16_t* overRange) {
    ComPtr<IQVDataProvider> data = QVFirstDataProviderOf(in);
    double reading = 0.0;
    bool over = false;
    int32_t gainCode = 0;
    if (m_Scan.active) {
        const int32_t channel = QVParamLong(in, qv_pid_device_number);
        // The channel indexes a fixed array, so it is checked before handOutScanPoint uses it.
        if (channel < 0 || channel >= CQVChannelDataCursor::kChannels)
            Fail(E_INVALIDARG, "Channel outside 0 to 3.", kPost, false);
        int32_t code = 0;
        handOutScanPoint(channel, &reading, &code);
        // In a scan one code carries both facts: 8 or more means overrange, with the gain above
        // that. Code 11 is overrange at gain 3, and code 3 is the same gain within range.
        over = code >= 8;
        gainCode = over ? code - 8 : code;
        auto& c = m_Scan.channels[channel];
        // The scan ends once all expected points are stored and the last has been handed out. With
        // 11 points and 2 cycles that is at 22 values. The product is made in 64 bits so that
        // large counts do not overflow. The reset empties the lists, so the reading was copied out
        // before it.
        if (static_cast<int64_t>(c.values.size()) >=
                static_cast<int64_t>(m_Scan.pointCount) * m_Scan.cycleCount() &&
            c.valuePos + 1 == static_cast<int64_t>(c.values.size()))
            m_Scan.Reset();
    } else {
        // Outside a scan the reply holds the reading, the overrange state and the gain in that
        // order.
        reading = m_dReply[0];
        over = kestrola::hw::TruncInt32(m_dReply[1]) != 0;
        gainCode = kestrola::hw::TruncInt32(m_dReply[2]);
        if (data) {
            data->Clear();
            data->AppendDataPoint(Variant(reading));
        }
    }
    if (data) data->SetPropertyValue(qvDIPDataOverrange, Variant(int32_t(over ? -1 : 0)));
    // Overrange is reported as -1, the Automation value for true, both here and in the data
    // provider's property.
    if (overRange) *overRange = over ? -1 : 0;
    if (gain) *gain = gainCode;
    if (value) *value = reading;
    return S_OK;
}
