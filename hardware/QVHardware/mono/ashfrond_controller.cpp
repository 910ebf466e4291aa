/*
 * Turns standard commands for the monochromator, its slits and the stage into step counts and
 * number texts, and turns the board's replies back into positions. A command first passes
 * PreCommandEx, which checks the target and works out a move relative to the stored position;
 * after the send, PostCommandEx reads the reply or takes the target over as the current position.
 * The steps hand results on through member fields, above all the position tables and
 * m_nSelectedItem, so they must run in this order, one command at a time. Inside the steps an
 * error travels as a _com_error and leaves as an HRESULT.
 */
#include "hardware/QVHardware/mono/ashfrond_controller.h"

#include <cmath>

#include "hardware/QVHardware/ccd/base_ccd_controller.h"
#include "hardware/QVHardware/config_hardware.h"
#include "hardware/QVHardware/controller_interface.h"
#include "hardware/support/com_error.h"
#include "hardware/support/qv_status.h"

using kestrola::com::ComPtr;
using kestrola::com::Variant;
using namespace QVSYSTEMLIBLib;
using namespace qvmono;

namespace {

// The helpers hand these names to Fail and ReadReply, so an error raised in prepareGratingMove or
// busyFrom is reported under the step that ran it.
const char* const kPre = "CQVAshfrondCtrlr::PreCommandEx";
const char* const kPost = "CQVAshfrondCtrlr::PostCommandEx";

}  // namespace

CQVAshfrondCtrlr::CQVAshfrondCtrlr(const qvstream& stream) : CQVLetterBoardCtrl(stream) {
    m_strControllerName = u"Ashfrond";
    m_lMonoIndex = 0;
    m_lComponentBase = 0;
    AddSupportedDeviceType(qvDevTypeMono);
    AddSupportedDeviceType(qvDevTypeFW);
    AddSupportedDeviceType(qvDevTypeXY);
    m_pConfig = std::make_unique<CQVAshfrondConfig>(m_Stream, this);
}

CQVAshfrondCtrlr::~CQVAshfrondCtrlr() = default;

HRESULT CQVAshfrondCtrlr::ExecuteCommandExLocal(qvStdCmdSet cmd, IQVParameterList* in,
                                                IQVParameterList* out) {
    return RunSteps(cmd, in, out, "CQVAshfrondCtrlr::ExecuteCommandExLocal", true);
}

void CQVAshfrondCtrlr::runLocal(qvStdCmdSet cmd, int32_t device,
                                std::initializer_list<std::pair<qvParamId, Variant>> extra) {
    RunOnOwnLists(cmd, Variant(device), extra);
}

// Runs the whole read command for device 0. The position is not in the return value, which tells
// of failure, but in m_dCurrentPosition, where postGratingReadback stores the board's step count.
HRESULT CQVAshfrondCtrlr::ReadWavelength() {
    try {
        runLocal(qv_std_mono_read_position, 0);
    } catch (const _com_error& error) {
        return ReportComError(error, "CQVAshfrondCtrlr::ReadWavelength");
    }
    return S_OK;
}

HRESULT CQVAshfrondCtrlr::InitializeComponentStates(IQVParameterList*) {
    // Without a monochromator there is nothing to read back, and that counts as success.
    if (!FindMono(-1)) return S_OK;
    try {
        ReadBackComponentStates(true);
    } catch (const _com_error& error) {
        return ReportComError(error, "CQVAshfrondCtrlr::InitializeComponentStates");
    }
    return S_OK;
}

HRESULT CQVAshfrondCtrlr::AreMovesAllDone(IQVParameterList* in, IQVParameterList* out) {
    try {
        RunBusyChecks(in, out);
    } catch (const _com_error& error) {
        return ReportComError(error, "CQVAshfrondCtrlr::AreMovesAllDone");
    }
    return S_OK;
}

HRESULT CQVAshfrondCtrlr::ControllerConfigure() {
    m_pConfig->ShowConfigurationDialog();
    return S_OK;
}

// The configuration was handed the stream at construction, so it has to be told of each
// replacement to talk to the same board as the controller.
void CQVAshfrondCtrlr::StreamReplaced() {
    m_pConfig->UseStream(m_Stream);
}

int32_t CQVAshfrondCtrlr::HardwareConfigStep2() { return ReadDetectedConfiguration(); }

int32_t CQVAshfrondCtrlr::HardwareConfigStep3() {
    // No method of the object is called: the work of this step is done by building and destroying
    // it, so the unused-looking variable must stay.
    CConfigHardware probe(this, m_Stream);
    return 0;
}

// --- pre step ----------------------------------------------------------------------

HRESULT CQVAshfrondCtrlr::PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    try {
        switch (cmd) {
            case qv_std_init:
            case qv_std_mono_read_position:
                return S_OK;
            case qv_std_mono_move_abs_position:
                prepareGratingMove(in);
                return S_OK;
            case qv_std_slit_move_abs_position:
                prepareSlitMove(in);
                return S_OK;
            case qv_std_stage_move_x_abs_position:
            case qv_std_stage_move_y_abs_position:
                prepareStageMove(in, cmd == qv_std_stage_move_y_abs_position);
                return S_OK;
            case qv_std_acc_shutter_open:
            case qv_std_acc_shutter_close: {
                // 1 is open and 0 is closed. Both shutter entries, 5 and 6, get the same state,
                // and the post step copies them to the current positions once the command has been
                // sent.
                const int32_t state = cmd == qv_std_acc_shutter_open ? 1 : 0;
                m_lTargetPosition[kShutterItem] = m_lTargetPosition[kShutterItem + 1] = state;
                return S_OK;
            }
            case qv_std_acc_mirror_move:
            case qv_std_acc_get_mirror_position: {
                Variant number;
                // A list without a usable device number (absent, empty, or VT_ERROR, the COM mark
                // of an omitted argument) leaves the earlier selection standing. The post step
                // uses m_nSelectedItem to find the mirror's table entry.
                if (in &&
                    SUCCEEDED(in->GetParameterById(qv_pid_index_device_number, number.put())) &&
                    !number.isEmpty() && number.vt != VT_ERROR)
                    m_nSelectedItem =
                        static_cast<int16_t>(QVParamLong(in, qv_pid_index_device_number));
                return S_OK;
            }
            case qv_std_acc_move_turret_position: {
                // Only the two turret positions exist: anything else is
                // refused before the offset is touched or a move is sent.
                const int32_t turret = QVParamLong(in, qv_pid_index_device_position, -1);
                // The default of -1 makes a list without a position fail this check too.
                if (turret != 0 && turret != 1)
                    Fail(E_INVALIDARG, "Invalid turret position.", kPre);
                return CQVLetterBoardCtrl::PreCommandEx(cmd, in);
            }
            default:
                return CQVLetterBoardCtrl::PreCommandEx(cmd, in);
        }
    } catch (const _com_error& error) {
        return Repost(error, kPre);
    }
}

// Works out a grating move in steps relative to the board's own count. With 32 steps per unit, a
// base grating of 1200 and a current one of 600, the ratio is 0.5 and there are 16 effective steps
// per unit, so a target of 500 units lies at step 8000. From step 7000 that is a move of +1000.
void CQVAshfrondCtrlr::prepareGratingMove(IQVParameterList* in) {
    // Refreshes the stored step count from the board first, because the move below is a difference
    // from it.
    ReadWavelength();
    const int32_t device = QVParamLong(in, qv_pid_device_number);
    const int32_t units = QVParamLong(in, qv_pid_units_default);
    ComPtr<IQVConverter> converter = MonoConverter(device);
    if (!converter) Fail(E_POINTER, "Converter NULL", kPre, false);
    const int32_t baseUnits =
        HardwareInt(converter.get(), qvpMonoBaseUnits);
    double converted = 0.0;
    if (const char* refusal = ConvertTarget(converter.get(), in, qv_pid_mono_abs_position, units,
                                            baseUnits, TargetKind::Wavelength, &converted))
        Fail(E_INVALIDARG, refusal, kPre);
    const double stepsPerUnit = HardwareDouble(converter.get(), qvpMonoStepsPerUnit);
    const double current = HardwareDouble(converter.get(), qvpMonoCurrentGrating);
    const double base = HardwareDouble(converter.get(), qvpMonoBaseGrating);
    // Checked before the division by the base grating. A zero steps per unit or current grating
    // would also put every target at step 0.
    if (baseUnits == 0 || stepsPerUnit == 0 || current == 0 || base == 0)
        Fail(E_INVALIDARG, "Invalid Mono constants - possibly DBID", kPre, false);
    const double ratio = current / base;
    const double effective = stepsPerUnit * ratio;
    const double backlash = HardwareDouble(converter.get(), qvpMonoBacklashAmount);
    VariantBool inside = VARIANT_TRUE;
    // The limits are tested on the target scaled to the base grating, not on the wavelength asked
    // for: with a ratio of 0.5, a target of 500 is tested as 250.
    converter->ValidateHardwareProperty(qvDevTypeMono, qvSubDevTypeUndefined, 0,
                                        Variant(converted * ratio), static_cast<qvUnits>(baseUnits),
                                        &inside);
    if (!inside)
        Fail(QV_S_WAVELENGTH_OUT_OF_RANGE, "Wavelength target is out of range.", kPre, false);
    converter.reset();
    // Worked out apart and taken over only whole: a move refused here leaves
    // the stored target and counts as they were.
    const double target = converted * effective;
    double steps = target - m_dCurrentPosition[kGratingItem];
    // A count past every number (constants so large that it overflows) is
    // no count the board can take, as one that is not a number.
    if (!std::isfinite(steps)) throw _com_error(E_FAIL);
    double backlashSteps = m_dBacklashSteps;
    // Adding or subtracting 0.5 before the truncation rounds to the nearest whole step, halves
    // away from zero: 1000.4 gives 1000 and 1000.5 gives 1001.
    if (steps > 0) {
        steps = std::trunc(steps + 0.5);
    } else if (steps < 0) {
        // A downward move goes too far by the backlash, which the return move makes good. From
        // step 9000 to 8000 with a backlash of 10 units at 16 steps, the backlash is 160 steps,
        // the first move is -1160 and the return is +160, which ends at 8000.
        backlashSteps = backlash * effective;
        steps = std::trunc(steps - backlashSteps - 0.5);
        if (!std::isfinite(steps) || !std::isfinite(backlashSteps)) throw _com_error(E_FAIL);
    }
    m_dTargetPosition[kGratingItem] = target;
    m_dMoveSteps = steps;
    // A count of zero leaves the text of the previous move in place, so m_dMoveSteps, not the
    // text, tells whether there is anything to move.
    if (steps != 0) m_strMoveTarget = QVNumberText(steps);
    if (steps < 0) {
        m_dBacklashSteps = backlashSteps;
        m_strBacklashTarget = QVNumberText(backlashSteps);
    }
}

// The same scheme as the grating's, without a grating ratio and without rounding the count. At 2
// steps per unit, a target of 50 units is step 100. From step 150 with a backlash of 10 units, the
// first move is -50 - 20 = -70 and the return is 20.
void CQVAshfrondCtrlr::prepareSlitMove(IQVParameterList* in) {
    const int32_t device = QVParamLong(in, qv_pid_device_number);
    const int32_t units = QVParamLong(in, qv_pid_units_default);
    const int32_t slit = QVParamLong(in, qv_pid_slit_number);
    // The slit number is used as an index below, as slit + 1 in the position tables, so slits 0 to
    // 3 take entries 1 to 4.
    if (slit < 0 || slit > 3) Fail(E_INVALIDARG, "Invalid slit number.", kPre);
    // The post step has no other record of the slit: it files the reached position under
    // m_nSelectedItem + 1.
    m_nSelectedItem = static_cast<int16_t>(slit);
    ComPtr<IQVConverter> converter = MonoConverter(device);
    if (!converter) Fail(E_POINTER, "Converter NULL", kPre, false);
    const int32_t slitUnits =
        SlitInt(converter.get(), qvpSlitBaseUnits, slit);
    double value = 0.0;
    if (const char* refusal = ConvertTarget(converter.get(), in, qv_pid_slit_position, units,
                                            slitUnits, TargetKind::Slit, &value))
        Fail(E_INVALIDARG, refusal, kPre);
    VariantBool inside = VARIANT_TRUE;
    converter->ValidateHardwareProperty(qvDevTypeMono, qvSubDevTypeSlit, slit, Variant(value),
                                        static_cast<qvUnits>(slitUnits), &inside);
    if (!inside) Fail(QV_S_SLIT_OUT_OF_RANGE, "Slit target is out of range.", kPre, false);
    const double stepsPerUnit = SlitDouble(converter.get(), qvpSlitStepsPerUnit, slit);
    if (slitUnits == 0 || stepsPerUnit == 0)
        Fail(E_INVALIDARG, "Invalid slit constants - possibly DBID", kPre, false);
    // As the grating's: taken over only when the whole move stands.
    const double target = value * stepsPerUnit;
    double steps = target - m_dCurrentPosition[slit + 1];
    if (!std::isfinite(steps)) Fail(E_INVALIDARG, nullptr, kPre);
    double backlashSteps = m_dSlitBacklashSteps;
    if (steps < 0) {
        backlashSteps = SlitDouble(converter.get(), qvpSlitBackLashAmount, slit) * stepsPerUnit;
        if (!std::isfinite(backlashSteps) || !std::isfinite(steps - backlashSteps))
            Fail(E_INVALIDARG, nullptr, kPre);
        // The sum was tested for overflow just above, so the count stored below is finite.
        steps -= backlashSteps;
    }
    // The wanted position is kept, not the overshoot, since the return move ends there.
    m_dSlitTargetSteps = target;
    m_dTargetPosition[slit + 1] = target;
    m_dSlitMoveSteps = steps;
    if (steps != 0) m_strSlitMoveTarget = QVNumberText(steps);
    if (steps < 0) {
        m_dSlitBacklashSteps = backlashSteps;
        m_strSlitBacklashTarget = QVNumberText(backlashSteps);
    }
}

// The target is taken in the same counts as the board's stage readings, with no converter, limits
// or backlash. From 200 to 150 the move is -50. A target equal to the stored position gives a
// delta of 0 and leaves the old text.
void CQVAshfrondCtrlr::prepareStageMove(IQVParameterList* in, bool y) {
    const std::optional<double> number = TargetNumber(in, qv_pid_stage_position);
    if (!number) Fail(E_INVALIDARG, "The stage target is not a number.", kPre);
    const double target = *number;
    (y ? m_dStageTargetY : m_dStageTargetX) = target;
    m_dStageMoveDelta = target - (y ? m_dStagePosY : m_dStagePosX);
    if (m_dStageMoveDelta != 0) m_strStageMoveTarget = QVNumberText(m_dStageMoveDelta);
}

// --- post step ------------------------------------------------------------------------

bool CQVAshfrondCtrlr::busyFrom(char status) {
    // The board answers q while busy and z when idle. Any other character raises an error, so a
    // stray reply is never taken for idle.
    if (status != 'q' && status != 'z') Fail(E_INVALIDARG, "return is not q or z", kPost);
    return status == 'q';
}

// A downward move needs several checks to finish. While the board answers q the result is true;
// the first z sends the stored return move and the result is still true; a later z with nothing
// stored gives false. A caller that stops at the first idle answer of the board itself would leave
// the axis short of its target by the backlash.
std::optional<bool> CQVAshfrondCtrlr::monoBusyCheck() {
    const char status = ReadStatus();
    Pause(50);
    const bool busy = busyFrom(status);
    if (busy) {
        m_nMonoBusy = -1;
        return true;
    }
    // During the read-back of the states no stored move is sent. The empty result makes the post
    // step add no status at all, and m_nMonoBusy stays at its busy value of -1.
    if (m_bInitializingStates) {
        m_nMonoBusy = -1;
        return std::nullopt;
    }
    m_nMonoBusy = 0;
    // Each stored return move goes out now, the slit's first; either one
    // keeps the check busy, and the monochromator busy for the all-done
    // check.
    bool returning = false;
    if (m_bPendingSlitMove) {
        // Cleared before the send, so a return move whose send throws is not sent a second time by
        // the next check.
        m_bPendingSlitMove = false;
        returning = true;
        SendConfirmed(m_strPendingSlitMove, qvsendCR, "CQVAshfrondCtrlr::SendCommandEx");
    }
    if (m_bPendingMonoMove) {
        m_bPendingMonoMove = false;
        returning = true;
        SendConfirmed(m_strPendingMonoMove, qvsendCR, "CQVAshfrondCtrlr::SendCommandEx");
    }
    if (returning) m_nMonoBusy = -1;
    return returning;
}

void CQVAshfrondCtrlr::postGratingReadback(IQVParameterList* in, IQVParameterList* out) {
    ReadReply(kPost);
    const double steps = m_Stream.GetValue(0);
    // Stored before the converter is looked up, so the next move has a fresh count even where no
    // converter is found.
    m_dCurrentPosition[kGratingItem] = steps;
    const int32_t device = QVParamLong(in, qv_pid_device_number);
    ComPtr<IQVConverter> converter = MonoConverter(device);
    if (!converter) {
        // While the states are read back a missing converter is tolerated: the count is kept and
        // no position is put out. At other times it is an error.
        if (m_bInitializingStates) return;
        Fail(E_POINTER, "Converter NULL", kPost, false);
    }
    // Nanometers stand unless the monochromator is found and names its own default unit.
    qvUnits units = qvuNanometers;
    Variant unitText;
    if (ComPtr<IQVSystemReqd> mono = FindMono(device))
        mono->GetDefaultUnits(qvutWavelength, &units, unitText.put());
    const double base = HardwareDouble(converter.get(), qvpMonoBaseGrating);
    const double current = HardwareDouble(converter.get(), qvpMonoCurrentGrating);
    const double stepsPerUnit = HardwareDouble(converter.get(), qvpMonoStepsPerUnit);
    double value = 0.0;
    // A zero constant leaves the reported value at 0 instead of dividing by zero. Otherwise this
    // undoes prepareGratingMove: step 8000 at 32 / 1200 * 600 = 16 steps per unit gives 500.
    if (current != 0 && base != 0 && stepsPerUnit != 0) {
        const double effective = stepsPerUnit / base * current;
        const int32_t baseUnits =
            HardwareInt(converter.get(), qvpMonoBaseUnits);
        ConvertUnits(converter.get(), steps / effective, baseUnits, units, &value);
    }
    AddOutput(out, qv_pid_mono_abs_position, Variant(value));
}

void CQVAshfrondCtrlr::postSlitReadback(IQVParameterList* in, IQVParameterList* out) {
    // The reply is taken before the slit number is checked, so a refused number does not leave it
    // waiting for the next command.
    ReadReply(kPost);
    const double steps = m_Stream.GetValue(0);
    const int32_t slit = QVParamLong(in, qv_pid_slit_number);
    if (slit < 0 || slit > 3) Fail(E_INVALIDARG, "Invalid slit number.", kPost);
    m_nSelectedItem = static_cast<int16_t>(slit);
    m_dCurrentPosition[slit + 1] = steps;
    ComPtr<IQVConverter> converter = MonoConverter(QVParamLong(in, qv_pid_device_number));
    if (!converter) {
        if (m_bInitializingStates) return;
        Fail(E_POINTER, "Converter NULL", kPost, false);
    }
    const double stepsPerUnit = SlitDouble(converter.get(), qvpSlitStepsPerUnit, slit);
    double value = 0.0;
    // The position goes out in the units of the request, while the grating's uses the
    // monochromator's default. With zero steps per unit, 0 is reported.
    if (stepsPerUnit != 0)
        ConvertUnits(converter.get(), steps / stepsPerUnit,
                     SlitInt(converter.get(), qvpSlitBaseUnits, slit),
                     QVParamLong(in, qv_pid_units_default), &value);
    AddOutput(out, qv_pid_slit_position, Variant(value));
}

// Finishes a command after its send. The absolute moves do not ask the board where it ended: the
// target left by the pre step becomes the current position, so this must not run without the pre
// step of the same command.
HRESULT CQVAshfrondCtrlr::PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in,
                                        IQVParameterList* out) {
    try {
        switch (cmd) {
            case qv_std_init:
                m_Stream.SetTimeout(Variant(int32_t(5000)));
                InitializeComponentStates(in);
                m_bOldConnect = true;
                return S_OK;
            case qv_std_mono_read_speed:
                PostNumbers(out, {qv_pid_mono_min_frequency, qv_pid_mono_max_frequency,
                                  qv_pid_mono_ramp_time}, kPost);
                return S_OK;
            case qv_std_slit_read_speed:
                PostNumbers(out, {qv_pid_slit_frequency}, kPost);
                return S_OK;
            case qv_std_stage_read_x_speed:
            case qv_std_stage_read_y_speed:
                PostNumbers(out, {qv_pid_stage_min_frequency, qv_pid_stage_max_frequency,
                                  qv_pid_stage_ramp_time}, kPost);
                return S_OK;
            case qv_std_mono_busy_check: {
                // Cleared first, because monoBusyCheck may give no result and a status left from
                // an earlier check would then pass for this one.
                if (out) out->Clear();
                if (const std::optional<bool> busy = monoBusyCheck())
                    AddOutput(out, qv_pid_mono_busy_status, Variant(*busy));
                return S_OK;
            }
            case qv_std_stage_busy_check: {
                if (out) out->Clear();
                const bool busy = busyFrom(ReadStatus());
                // The stage shares the busy field and the output parameter with the monochromator,
                // but its check sends no stored return moves.
                m_nMonoBusy = busy ? -1 : 0;
                AddOutput(out, qv_pid_mono_busy_status, Variant(busy));
                return S_OK;
            }
            case qv_std_acc_busy_check:
            case qv_std_filterwheel_busy_check: {
                if (out) out->Clear();
                const char status = ReadStatus();
                // The accessory check alone waits here. Both checks keep 1 for busy, unlike the -1
                // of the monochromator, and answer under qv_pid_status.
                if (cmd == qv_std_acc_busy_check) Pause(50);
                const bool busy = busyFrom(status);
                (cmd == qv_std_acc_busy_check ? m_nAccessoryBusy : m_nFilterWheelBusy) =
                    busy ? 1 : 0;
                AddOutput(out, qv_pid_status, Variant(busy));
                return S_OK;
            }
            case qv_std_mono_move_abs_position:
                // This is the final target even after a downward move, when the drive still has
                // its return move to make.
                m_dCurrentPosition[kGratingItem] = m_dTargetPosition[kGratingItem];
                Pause(50);
                return S_OK;
            case qv_std_mono_read_position:
                if (out) out->Clear();
                postGratingReadback(in, out);
                return S_OK;
            case qv_std_mono_limit_status:
                return S_OK;
            case qv_std_slit_move_abs_position:
                // Relies on the slit number and target that prepareSlitMove stored for this same
                // move.
                m_dCurrentPosition[m_nSelectedItem + 1] = m_dSlitTargetSteps;
                return S_OK;
            case qv_std_slit_read_position:
                if (out) out->Clear();
                postSlitReadback(in, out);
                return S_OK;
            case qv_std_stage_move_x_abs_position:
                m_dStagePosX = m_dStageTargetX;
                return S_OK;
            case qv_std_stage_move_y_abs_position:
                m_dStagePosY = m_dStageTargetY;
                return S_OK;
            case qv_std_stage_read_x_position:
            case qv_std_stage_read_y_position: {
                ReadReply(kPost);
                if (out) out->Clear();
                // The reading is passed on as the board's raw count, which is also what the next
                // stage move is measured from.
                const double value = m_Stream.GetValue(0);
                (cmd == qv_std_stage_read_y_position ? m_dStagePosY : m_dStagePosX) = value;
                AddOutput(out, qv_pid_stage_position, Variant(value));
                return S_OK;
            }
            case qv_std_stage_calibrate_x_position:
                // The place where the stage now stands becomes zero, so later targets count from
                // here.
                m_dStagePosX = 0;
                return S_OK;
            case qv_std_stage_calibrate_y_position:
                m_dStagePosY = 0;
                return S_OK;
            case qv_std_acc_shutter_open:
            case qv_std_acc_shutter_close:
                m_lCurrentPosition[kShutterItem] = m_lTargetPosition[kShutterItem];
                m_lCurrentPosition[kShutterItem + 1] = m_lTargetPosition[kShutterItem + 1];
                return S_OK;
            // This and the mirror and turret queries answer from the stored table and read no
            // reply. One shutter entry is enough, since opening and closing set both alike.
            case qv_std_acc_get_shutter_position:
                if (out) out->Clear();
                AddOutput(out, qv_pid_index_device_position,
                          Variant(m_lCurrentPosition[kShutterItem]));
                return S_OK;
            case qv_std_acc_mirror_move:
                m_lCurrentPosition[kEntranceMirrorItem + m_nSelectedItem] =
                    m_lTargetPosition[kEntranceMirrorItem + m_nSelectedItem];
                return S_OK;
            case qv_std_acc_get_mirror_position:
                if (out) out->Clear();
                AddOutput(
                    out, qv_pid_index_device_position,
                    Variant(m_lCurrentPosition[kEntranceMirrorItem + (m_nSelectedItem ? 1 : 0)]));
                return S_OK;
            case qv_std_acc_get_turret_position:
                if (out) out->Clear();
                AddOutput(out, qv_pid_index_device_position,
                          Variant(m_lCurrentPosition[kTurretItem]));
                return S_OK;
            case qv_std_read_filterwheel:
                ReadReply(kPost);
                if (out) out->Clear();
                AddOutput(out, qv_pid_index_device_position, Variant(m_Stream.GetValue(0)));
                return S_OK;
            default:
                return CQVLetterBoardCtrl::PostCommandEx(cmd, in, out);
        }
    } catch (const _com_error& error) {
        return Repost(error, kPost);
    }
}
