// CMonoWork: the grating drive (wavelength moves, position, calibration,
// speeds, busy state, stop), the turret and gratings, the limits and the
// converter's state.
#include <cmath>
#include <string_view>

#include "hardware/QVMono/mono_work.h"
#include "hardware/QVMono/mono_dialogs.h"
#include "hardware/devicebase/qv_source_names.h"
#include "hardware/support/error_prompt.h"
#include "platform/com/safe_array.h"
#include "platform/os/clock.h"
#include "platform/os/wide_format.h"
#include "platform/os/win_constants.h"

namespace {
// The level of the drive's trace lines.
constexpr int32_t kDriveTrace = 2200;
}  // namespace

// ---- waiting for the hardware ----

void CMonoWork::WaitUntilIdle(const char* function, bool withChild) {
    // The limit is counted from the moment the wait begins. The drive is asked before the clock is
    // looked at, so even a limit of zero gets one poll, and a drive that turns idle just as the
    // limit passes still counts as idle.
    kestrola::os::Clock& clock = kestrola::os::currentClock();
    const auto deadline = clock.now() + m_busyWaitLimit;
    for (uint64_t polls = 1;; ++polls) {
        VARIANT_BOOL busy = VARIANT_FALSE;
        // IsBusy reports a failure through its status instead of raising it, so Check is needed
        // here. Without it, a failed query would leave busy at VARIANT_FALSE and end the wait as
        // if the drive had come to rest.
        Check(IsBusy(&busy));
        // The child is asked in the same poll once this drive is idle, and its answer replaces
        // busy. The loop therefore ends on a poll in which both were found idle.
        if (!busy && withChild && Forwarding()) {
            com::VariantBool childBusy;
            Check(m_childMono->IsBusy(&childBusy));
            busy = childBusy.value;
        }
        if (!busy) return;
        if (clock.now() >= deadline)
            Fail(HRESULT_FROM_WIN32(ERROR_TIMEOUT),
                 "The monochromator stayed busy past the wait's limit", function);
        if (polls % 1000 == 0 && std::string_view(function) == "CMonoWork::Stop")
            m_Log.LogWide(kDriveTrace, u"[%s] Waited 5 Sec for busy after stop\n", m_Name.c_str());
        clock.sleepFor(kMonoBusyPollPause);
    }
}

// ---- wavelength drive ----

HRESULT CMonoWork::MonoMoveAbsPosition(double target) {
    // Runs in three stages: the target is checked, the command goes to the controller, and the
    // remembered wavelengths are updated before the child is sent to the same target. Without a
    // controller the middle stage is skipped, moved keeps S_OK and the remembered wavelengths
    // still change.
    return Run("CMonoWork::MonoMoveAbsPosition", [&]() -> HRESULT {
        // The comparison is exact and is made against the last target sent, not against a reading.
        // Stop and MovetoTurretPosition set m_targetWavelength to kMonoUnset so that the same
        // number is sent again after them. An integrated double mono skips this shortcut and
        // receives repeated targets too.
        if (!IsIntegratedDoubleMono(m_DBId) && target == m_targetWavelength) {
            m_Log.LogWide(kDriveTrace, u"[%s] We are already there...\n", m_Name.c_str());
            return S_OK;
        }
        double lowest = 0.0, highest = 0.0;
        if (!IsTargetInRange(target, &lowest, &highest)) return E_INVALIDARG;
        const qvUnits units = DefaultUnits(qvutWavelength);
        // This has to come before StartCommand. Handing over the grating may read the turret
        // position, which runs a command of its own through the same input and output lists and
        // would disturb inputs already added for the move.
        SetCurrentGratingInUnitsConverter();
        StartCommand();
        AddInput(qv_pid_mono_abs_position, Variant(target));
        AddInput(qv_pid_units_default, Variant(static_cast<int32_t>(units)));
        // The controller's status is the move's: a target it refused (out
        // of range) comes back as a success code above S_OK.
        HRESULT moved = S_OK;
        if (HasController()) {
            // Clears the thread's COM error object, so that a description left by an earlier call
            // is not taken for this command's.
            com::SetErrorInfo(0, nullptr);
            // Called directly instead of through ExecuteCommand because the status itself is
            // wanted. Check lets success codes pass, and moved carries them to the caller at the
            // end.
            moved = m_pController->ExecuteCommandEx(qv_std_mono_move_abs_position,
                                                    m_pInputList.get(), m_pOutputList.get());
            Check(moved);
        }
        // These are set after Check, so a command that fails outright leaves the old target in
        // place and the same move can be tried again. The current wavelength is the requested one
        // at this point, which is why it is marked stale until a reading confirms it.
        m_positionStale = true;
        m_targetWavelength = m_currentWavelength = target;
        m_Log.LogWide(kDriveTrace, u": %s %G nm", m_Name.c_str(), target);
        SetCurrentPositionInUnitsConverter();
        if (Forwarding()) m_childMono->MovetoWavelength(target);
        return moved;
    });
}

HRESULT CMonoWork::MonoReadPosition(double* position) {
    // The pointer is tested before Run, so a null argument returns its code without a command
    // being started. The other readers in this part of the class do the same.
    if (!position) return E_POINTER;
    return Run("CMonoWork::MonoReadPosition", [&]() -> HRESULT {
        int32_t layout = m_activeLayout;
        // For this id the position can belong to the child. With m_DBId 71, a child present and
        // layout 3 active, the child's wavelength is returned and remembered, and this drive's
        // controller is not asked. With another layout the normal reading below is used.
        if (m_DBId == 71 && Forwarding()) {
            GetActiveLayout(&layout);
            if (layout == 3) {
                Check(m_childMono->GetCurrentWavelength(position));
                m_currentWavelength = *position;
                m_positionStale = false;
                return S_OK;
            }
        }
        const qvUnits units = DefaultUnits(qvutWavelength);
        SetCurrentGratingInUnitsConverter();
        StartCommand();
        // The units go in with the request, so the number that comes back is in the default
        // wavelength units, the same units MonoMoveAbsPosition sends its target in.
        AddInput(qv_pid_units_default, Variant(static_cast<int32_t>(units)));
        ExecuteCommand(qv_std_mono_read_position);
        *position = m_currentWavelength = GetOutputAs(qv_pid_mono_abs_position, VT_R8).dblVal;
        // A reading from the controller replaces the assumed value, so m_currentWavelength counts
        // as measured until the next move, calibration, turret change or stop.
        m_positionStale = false;
        m_Log.LogWide(kDriveTrace, u"[%s] %G", m_Name.c_str(), *position);
        return S_OK;
    });
}

HRESULT CMonoWork::MonoCalibrate(double actualWavelength, int32_t mode) {
    // Tells the controller which wavelength the grating really stands at; the drive is not asked
    // to travel. The value is taken in the default wavelength units, and mode is passed through
    // unchanged. PromptManualCalibration uses mode 1.
    return Run("CMonoWork::MonoCalibrate", [&]() -> HRESULT {
        SetCurrentGratingInUnitsConverter();
        StartCommand();
        AddInput(qv_pid_mono_abs_position, Variant(actualWavelength));
        AddInput(qv_pid_parameter_value, Variant(mode));
        AddInput(qv_pid_units_default, Variant(static_cast<int32_t>(DefaultUnits(qvutWavelength))));
        ExecuteCommand(qv_std_mono_calibrate);
        m_positionStale = true;
        m_currentWavelength = actualWavelength;
        m_Log.LogWide(kDriveTrace, u": [%s] %G", m_Name.c_str(), actualWavelength);
        // When the grating hand-over has failed, this call waits for the drive and reads the
        // position, and that reading clears m_positionStale. That is why the flag is set before
        // the call and once more after it.
        SetCurrentPositionInUnitsConverter();
        // The converter's reading does not make the calibrated position current.
        m_positionStale = true;
        if (Forwarding()) m_childMono->Calibrate(actualWavelength);
        return S_OK;
    });
}

HRESULT CMonoWork::MonoSetSpeed(double minimum, double maximum, double rampTime) {
    return Run("CMonoWork::MonoSetSpeed", [&]() -> HRESULT {
        StartCommand();
        AddInput(qv_pid_mono_min_frequency, Variant(minimum));
        AddInput(qv_pid_mono_max_frequency, Variant(maximum));
        AddInput(qv_pid_mono_ramp_time, Variant(rampTime));
        ExecuteCommand(qv_std_mono_set_speed);
        m_Log.LogWide(kDriveTrace, u": %s Min %G steps/s, Max %G steps/s, Ramp Time %G ms",
                      m_Name.c_str(), minimum, maximum, rampTime);
        return S_OK;
    });
}

HRESULT CMonoWork::MonoReadSpeed(double* minimum, double* maximum, double* rampTime) {
    // All three pointers are required. The values are then written one after another, so if a
    // later output cannot be fetched, the earlier ones have already been changed.
    if (!minimum || !maximum || !rampTime) return E_POINTER;
    return Run("CMonoWork::MonoReadSpeed", [&]() -> HRESULT {
        StartCommand();
        ExecuteCommand(qv_std_mono_read_speed);
        *minimum = GetOutputAs(qv_pid_mono_min_frequency, VT_R8).dblVal;
        *maximum = GetOutputAs(qv_pid_mono_max_frequency, VT_R8).dblVal;
        *rampTime = GetOutputAs(qv_pid_mono_ramp_time, VT_R8).dblVal;
        m_Log.LogWide(kDriveTrace, u": %s Min %G steps/s Max %G steps/s, Ramp time %G s",
                      m_Name.c_str(), *minimum, *maximum, *rampTime);
        return S_OK;
    });
}

HRESULT CMonoWork::IsStepperBusy(VARIANT_BOOL* busy) {
    if (!busy) return E_POINTER;
    return Run("CMonoWork::IsStepperBusy", [&]() -> HRESULT {
        StartCommand();
        ExecuteCommand(qv_std_mono_busy_check);
        *busy = GetOutputAs(qv_pid_mono_busy_status, VT_BOOL).boolVal;
        m_Log.LogWide(kDriveTrace, u": %s %s", m_Name.c_str(), *busy ? u"TRUE" : u"FALSE");
        return S_OK;
    });
}

HRESULT CMonoWork::IsACCBusy(VARIANT_BOOL* busy) {
    if (!busy) return E_POINTER;
    // The accessories have a check of their own, and its answer arrives under qv_pid_status, not
    // under the busy id that IsStepperBusy reads. IsBusy combines the two.
    return Run("CMonoWork::IsACCBusy", [&]() -> HRESULT {
        ClearInputs();
        ClearOutputs();
        ExecuteCommand(qv_std_acc_busy_check);
        *busy = GetOutputAs(qv_pid_status, VT_BOOL).boolVal;
        return S_OK;
    });
}

HRESULT CMonoWork::IsReady(VARIANT_BOOL* ready) {
    if (!ready) return E_POINTER;
    return Run("CMonoWork::IsReady", [&]() -> HRESULT {
        ClearInputs();
        ClearOutputs();
        // The answer comes back under the same output id as the stepper's busy check but with the
        // opposite sense: here true means that the moves are done. It must not be inverted.
        ExecuteCommand(qv_std_moves_all_done_check);
        *ready = GetOutputAs(qv_pid_mono_busy_status, VT_BOOL).boolVal;
        // Readiness needs both devices. The child is asked only when this drive is ready, since a
        // drive that is not ready already settles the answer as false.
        if (*ready && Forwarding()) {
            com::VariantBool child;
            Check(m_childMono->IsReady(&child));
            *ready = child.value;
        }
        return S_OK;
    });
}

HRESULT CMonoWork::IsBusy(VARIANT_BOOL* busy) {
    if (!busy) return E_POINTER;
    try {
        VARIANT_BOOL accessories = VARIANT_FALSE, drive = VARIANT_FALSE;
        IsACCBusy(&accessories);
        IsStepperBusy(&drive);
        *busy = drive || accessories ? VARIANT_TRUE : VARIANT_FALSE;
        if (!*busy) {
            // MovetoTurretPosition clears m_gratingInConverter, so the first idle answer after a
            // turret move repeats the complete hand-over. While the drive is busy the hand-over is
            // put off, because it may have to read the turret position.
            if (!m_gratingInConverter) SetCurrentGratingInUnitsConverter();
            if (Forwarding()) {
                com::VariantBool child;
                Check(m_childMono->IsBusy(&child));
                *busy = child.value;
            }
        }
        m_Log.LogWide(kDriveTrace, u": %s %s", m_Name.c_str(), *busy ? u"TRUE" : u"FALSE");
    } catch (const _com_error& error) {
        // Reported, not raised: the caller gets the code.
        m_pErrorInfo->Reset();
        m_pErrorInfo->SetFromComError(error);
        m_pErrorInfo->AddFunctionName("CMonoWork::IsBusy");
        m_pErrorInfo->Report();
        return error.Error();
    }
    return S_OK;
}

HRESULT CMonoWork::Stop() {
    return Run("CMonoWork::Stop", [&]() -> HRESULT {
        // The remembered wavelengths are dropped before the command is sent. Even if the stop then
        // fails, the next MonoMoveAbsPosition cannot mistake an interrupted move for a finished
        // one: after a stop on the way to 500, a new request for 500 is sent.
        m_positionStale = true;
        m_targetWavelength = m_currentWavelength = kMonoUnset;
        ClearInputs();
        ClearOutputs();
        ExecuteCommand(qv_std_mono_stop);
        m_Log.LogWide(kDriveTrace, u": %s", m_Name.c_str());
        WaitUntilIdle("CMonoWork::Stop");
        if (Forwarding()) Check(m_childMono->Stop());
        return S_OK;
    });
}

// ---- turret and gratings ----

HRESULT CMonoWork::MovetoTurretPosition(int32_t position) {
    // Selects a grating by its zero-based position in the table. Everything remembered about the
    // old grating is given up once the controller has accepted the command, and the converter and
    // the child are then told about the new one.
    return Run("CMonoWork::MovetoTurretPosition", [&]() -> HRESULT {
        RequireTables("CMonoWork::MovetoTurretPosition");
        if (!IsIntegratedDoubleMono(m_DBId) && position == m_turretPosition) {
            m_Log.LogWide(kDriveTrace, u"[%s]Turret Already there. {POS: %i}  Not moving...\n",
                          m_Name.c_str(), position);
            return S_OK;
        }
        // Without a turret nothing moves, whatever the position; with one, a
        // position off the table is refused before the trace, whose
        // one-based position would overflow for the largest integer.
        int16_t installed = 0;
        IsSubItemInstalled(Turret, &installed);
        if (!installed) return S_OK;
        if (!m_gratings->IsPosition(position))
            Fail(E_INVALIDARG, "The turret has no grating at that position",
                 "CMonoWork::MovetoTurretPosition");
        m_Log.LogWide(kDriveTrace, u"Moving turret to position %i", position + 1);
        StartCommand();
        // Type 2 with number 0 addresses the turret; ReadTurretPosition uses the same pair, and
        // the two must stay alike.
        AddInput(qv_pid_index_device_type, Variant(int32_t{2}));
        AddInput(qv_pid_index_device_number, Variant(int32_t{0}));
        AddInput(qv_pid_index_device_position, Variant(position));
        ExecuteCommand(qv_std_acc_move_turret_position);
        m_positionStale = true;
        m_Log.LogWide(kDriveTrace, u": %s %i", m_Name.c_str(), position);
        m_turretPosition = position;
        // A wavelength belongs to the grating it was reached with. If the target were kept, a move
        // to 500 on grating 0, a turret change to grating 1 and another move to 500 would end at
        // the "already there" test without moving.
        m_targetWavelength = m_currentWavelength = kMonoUnset;
        m_gratingInConverter = false;
        // Reset here so that a device with neither converter nor child does not return the status
        // of some earlier converter call.
        m_lastResult = S_OK;
        if (m_pConverter) {
            // A call the converter fails is the move's failure, never
            // answered over by the call after it.
            m_lastResult = m_pConverter->SetHardwareProperty(
                qvpMonoCurrentGrating, Variant(m_gratings->GetDensity(position)));
            Check(m_lastResult);
            m_lastResult = m_pConverter->SetHardwareProperty(qvpCurrentTurretPosition,
                                                             Variant(position));
            Check(m_lastResult);
        }
        if (Forwarding()) {
            const HRESULT child = m_childMono->MovetoTurret(position);
            // Any status of the child other than S_OK becomes the result, including success codes
            // above it, while a plain S_OK leaves the result as it was.
            if (child != S_OK) m_lastResult = child;
        }
        return m_lastResult;
    });
}

HRESULT CMonoWork::ReadTurretPosition(int32_t* position) {
    if (!position) return E_POINTER;
    // The controller is asked once. After that the answer comes from m_turretPosition, which a
    // first reading or a successful MovetoTurretPosition has filled in, so code that moves the
    // turret must update this field.
    if (m_turretPosition != kMonoUnsetInt) {
        m_Log.LogWide(kDriveTrace, u"[%s] Returning last turret position [%ld]\n", m_Name.c_str(),
                      m_turretPosition);
        *position = m_turretPosition;
        return S_OK;
    }
    // Without a controller and with nothing remembered there is no position to give. The field
    // stays unset, so a later call can still ask, and ReadGratingDensity falls back to position 0
    // on this failure.
    if (!HasController()) return E_POINTER;
    return Run("CMonoWork::ReadTurretPosition", [&]() -> HRESULT {
        StartCommand();
        AddInput(qv_pid_index_device_type, Variant(int32_t{2}));
        AddInput(qv_pid_index_device_number, Variant(int32_t{0}));
        ExecuteCommand(qv_std_acc_get_turret_position);
        Variant value = GetOutput(qv_pid_index_device_position);
        int32_t read = 0;
        // An output without a value counts as position 0 and is remembered as such. A value that
        // is present but cannot be made an integer raises an error before the field is touched.
        if (value.vt != VT_EMPTY) {
            Check(value.changeType(VT_I4));
            read = value.lVal;
        }
        *position = m_turretPosition = read;
        if (m_pConverter) m_pConverter->SetHardwareProperty(qvpCurrentTurretPosition, Variant(read));
        m_Log.LogWide(kDriveTrace, u": %s %i", m_Name.c_str(), read);
        return S_OK;
    });
}

namespace {

// Builds a zero-based vector with one density per turret position, in table order. The element
// call copies the value from the address it is given, so the local variable can be reused in the
// loop.
Variant doubleArray(const CGratings& gratings) {
    const int32_t count = gratings.GetCount();
    com::SAFEARRAY* array = com::SafeArrayCreateVector(VT_R8, 0, static_cast<uint32_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        double density = gratings.GetDensity(i);
        com::SafeArrayPutElement(array, &i, &density);
    }
    return Variant::adoptArray(array, VT_R8);
}

template <class Text>
Variant textArray(int32_t count, Text&& textAt) {
    com::SAFEARRAY* array = com::SafeArrayCreateVector(VT_BSTR, 0, static_cast<uint32_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        // Putting a string into a VT_BSTR array stores a copy of it. The local wrapper therefore
        // still owns its own string and frees it at the end of the pass.
        com::BStr text(textAt(i));
        com::SafeArrayPutElement(array, &i, text.get());
    }
    return Variant::adoptArray(array, VT_BSTR);
}

// Moves the value into a caller's VARIANT. What was there is released first, so the caller must
// pass an initialised variant. A null pointer means the result is not wanted, and the value is
// then freed with the parameter.
void handOut(Variant value, VARIANT* out) {
    if (!out) return;
    com::VariantClear(out);
    value.detach(out);
}

}  // namespace

HRESULT CMonoWork::ReadGratingDensity(double* density, VARIANT* densities) {
    return Run("CMonoWork::ReadGratingDensity", [&]() -> HRESULT {
        RequireTables("CMonoWork::ReadGratingDensity");
        int32_t position = 0;
        // A turret that cannot be read counts as standing at position 0, so the density of the
        // first grating is given instead of an error.
        if (FAILED(ReadTurretPosition(&position))) position = 0;
        if (density) *density = m_gratings->GetDensity(position);
        handOut(doubleArray(*m_gratings), densities);
        return S_OK;
    });
}

HRESULT CMonoWork::ReadGratingDensity(double* density, VARIANT* densities, VARIANT* blazes,
                                      VARIANT* descriptions) {
    return Run("CMonoWork::ReadGratingDensity", [&]() -> HRESULT {
        // The density goes into a local variable because the converter needs it further down even
        // when the caller passes no pointer for it.
        double current = 0.0;
        ReadGratingDensity(&current, densities);
        if (density) *density = current;
        const int32_t count = m_gratings->GetCount();
        // In Automation an omitted optional argument arrives as a VT_ERROR variant, so that type
        // is left alone just like a null pointer.
        if (blazes && blazes->vt != VT_ERROR)
            handOut(textArray(count, [&](int32_t i) { return m_gratings->GetBlaze(i); }), blazes);
        if (descriptions && descriptions->vt != VT_ERROR)
            handOut(textArray(count, [&](int32_t i) { return m_gratings->GetDescription(i); }),
                    descriptions);
        // The two-argument form does not touch the converter; this one also passes the density on,
        // which matters to callers that must not change the converter's grating.
        if (m_pConverter) m_pConverter->SetHardwareProperty(qvpMonoCurrentGrating, Variant(current));
        return S_OK;
    });
}

// Accepts any density and moves nothing in this class; the turret is driven by position, through
// MovetoTurretPosition.
HRESULT CMonoWork::MovetoGrating(double) {
    return S_OK;
}

// ---- the converter's state and the limits ----

void CMonoWork::SetCurrentGratingInUnitsConverter() {
    // Does its work once per grating: m_gratingInConverter stays set until a turret change clears
    // it. Without a converter or a grating table it returns quietly, so callers need no test of
    // their own.
    if (m_gratingInConverter || !m_pConverter || !m_gratings) return;
    double density = 0.0;
    ReadGratingDensity(&density, nullptr);
    // Warned each time: the table keeps its 0 until the user reconfigures it.
    if (density == 0.0) {
        QVErrorPrompt().Ask({u"Grating Density is configured to an invalid value of 0.\n"
                             u"Grating Density should be reconfigured to a valid value.\n"
                             u"Grating Density will now be set to 1200.\n",
                             u"Warning", MB_OK | MB_ICONEXCLAMATION});
        m_Log.LogWide(1, u"[%s] Grating Density is configured to 0, changing to 1200.", m_Name.c_str());
        // The replacement goes to the converter alone and the grating table is not altered. A
        // table density of 0 thus gives the converter 1200, while ReadGratingDensity goes on
        // reporting 0.
        density = 1200.0;
    }
    m_lastResult = m_pConverter->SetHardwareProperty(qvpMonoCurrentGrating, Variant(density));
    // A refused density leaves the flag clear, so the next call tries again and
    // SetCurrentPositionInUnitsConverter takes its fallback path. The flag depends on the density
    // alone; the status of the turret position below is just kept in m_lastResult.
    if (FAILED(m_lastResult)) return;
    m_gratingInConverter = true;
    m_lastResult = m_pConverter->SetHardwareProperty(qvpCurrentTurretPosition,
                                                     Variant(m_turretPosition));
}

void CMonoWork::SetCurrentPositionInUnitsConverter() {
    // The grating hand-over already gave the converter what it needs; the
    // position is read only when that failed.
    if (m_gratingInConverter || !m_pConverter || !HasController()) return;
    // The wait and the reading run commands of their own, so callers get here after they have
    // finished with the outputs of theirs. Waiting first means that the wavelength handed over is
    // one at which the drive has come to rest.
    WaitUntilIdle("CMonoWork::SetCurrentPositionInUnitsConverter");
    double position = 0.0;
    MonoReadPosition(&position);
    m_lastResult = m_pConverter->SetHardwareProperty(qvpMonoCurrentWavelength, Variant(position));
    if (SUCCEEDED(m_lastResult)) m_positionInConverter = true;
}

void CMonoWork::SetDefaultUnitsInUnitsConverter() {
    // Done once after success. A refusal leaves m_unitsInConverter clear, and the next call tries
    // again.
    if (m_unitsInConverter || !m_pConverter) return;
    m_lastResult = m_pConverter->SetHardwareProperty(
        qvpBandpassUnits, Variant(static_cast<int32_t>(DefaultUnits(qvutWavelength))));
    if (SUCCEEDED(m_lastResult)) m_unitsInConverter = true;
}

namespace {

// The parameter is a copy because changeType converts in place. A value that cannot be converted
// becomes 0.0, and IsTargetWithinLimits relies on this to notice missing grating constants.
double asDouble(Variant value) {
    return SUCCEEDED(value.changeType(VT_R8)) ? value.dblVal : 0.0;
}

int32_t asInteger(Variant value) {
    return SUCCEEDED(value.changeType(VT_I4)) ? value.lVal : 0;
}

}  // namespace

// Answers in the default units of the quantity asked about, taking the limits from the converter.
// The three outputs are optional. A move type other than wavelength or slit returns S_OK with the
// outputs untouched.
HRESULT CMonoWork::IsTargetWithinLimits(qvMonoMoveType what, double where, VARIANT* withinLimits,
                                        double* minimum, double* maximum,
                                        const VARIANT& whichSlit) {
    if (!m_pConverter) return E_POINTER;
    IQVConverter& converter = *m_pConverter;
    const auto property = [&](qvHardwareProperty id) {
        Variant value;
        converter.GetHardwareProperty(id, &value);
        return value;
    };
    const auto convert = [&](double value, qvUnits from, qvUnits to) {
        // The same units need no conversion (the drive's limits are usually
        // asked in the units they are stored in).
        if (from == to) return value;
        Variant out;
        converter.Convert(Variant(value), from, to, &out);
        return asDouble(out);
    };
    const auto answer = [&](bool within, double lower, double upper) {
        if (withinLimits) handOut(Variant(within), withinLimits);
        if (minimum) *minimum = lower;
        if (maximum) *maximum = upper;
    };
    if (what == qvMonoMoveTypeWavelength) {
        const int32_t baseUnits = asInteger(property(qvpMonoBaseUnits));
        const qvUnits working = DefaultUnits(qvutWavelength);
        const double current = asDouble(property(qvpMonoCurrentGrating));
        const double base = asDouble(property(qvpMonoBaseGrating));
        // A property that could not be read has become 0 by now. It has to be stopped here because
        // both densities are used as divisors below. This case is raised as an exception after the
        // error details are posted, while a missing converter is returned as a code.
        if (baseUnits == 0 || current == 0.0 || base == 0.0) {
            m_pErrorInfo->Reset();
            m_pErrorInfo->SetFromSystemError(E_INVALIDARG, "Invalid Mono constants - possibly DBID");
            m_pErrorInfo->AddFunctionName("CMonoWork::IsTargetWithinLimits");
            m_pErrorInfo->PostErrorInfo();
            throw _com_error(E_INVALIDARG);
        }
        const bool energyLike = baseUnits == qvuWavenumbers || baseUnits == qvuDeltaWavenumbers ||
                                baseUnits == qvuElectronVolts;
        // The stored limits hold for the base grating. At the same drive angle wavelength is
        // inversely proportional to groove density, and energy is proportional to it. With base
        // 1200, current 600 and a stored maximum of 1000 nm, the ratio is 2 and the limit 2000 nm;
        // for limits stored in wavenumbers the ratio would be 0.5.
        const double ratio = energyLike ? current / base : base / current;
        const double minLimit = asDouble(property(qvpMonoMinLimit));
        const double maxLimit = asDouble(property(qvpMonoMaxLimit));
        const auto units = static_cast<qvUnits>(baseUnits);
        double upper = convert(maxLimit * ratio, units, working);
        double lower = convert(minLimit * ratio, units, working);
        const bool toEnergy = working == qvuWavenumbers || working == qvuDeltaWavenumbers ||
                              working == qvuElectronVolts;
        // A wavelength of 0 has no finite energy, so the converted value is replaced by the open
        // limit.
        if ((baseUnits == qvuNanometers || baseUnits == qvuAngstroms) && toEnergy &&
            minLimit == 0.0)
            lower = kMonoOpenLimit;
        // This overrides whatever was set above: in delta wavenumbers the lower side is open
        // towards negative values.
        if (working == qvuDeltaWavenumbers) lower = -kMonoOpenLimit;
        // Both orders are tested because turning wavelength into energy reverses them. Limits of
        // 200 and 1000 nm become 50000 and 10000 wavenumbers, so lower is the larger number, and
        // 20000 passes by the second test. The outputs keep that order, so the minimum can exceed
        // the maximum.
        const bool within =
            (lower <= where && where <= upper) || (upper <= where && where <= lower);
        answer(within, lower, upper);
        return S_OK;
    }
    if (what == qvMonoMoveTypeSlit) {
        // A slit argument that cannot be converted counts as 0 before the location is checked.
        const int32_t slit = asInteger(Variant(whichSlit));
        if (!CSlits::IsLocation(slit)) return E_INVALIDARG;
        const auto slitProperty = [&](qvHardwareProperty id) {
            Variant value;
            converter.GetHardwarePropertySlits(id, static_cast<SlitLocation>(slit), &value);
            return value;
        };
        const double maxLimit = asDouble(slitProperty(qvpSlitMaxLimit));
        const double minLimit = asDouble(slitProperty(qvpSlitMinLimit));
        const qvUnits working = DefaultUnits(qvutSlitWidth);
        const auto baseUnits = static_cast<qvUnits>(asInteger(slitProperty(qvpSlitBaseUnits)));
        // The slit is read as part of the check (its width is not used).
        double width = 0.0;
        SlitReadPosition(slit, &width);
        double upper = convert(maxLimit, baseUnits, working);
        double lower = convert(minLimit, baseUnits, working);
        // In electron volts the two converted limits can arrive in reverse order. They are swapped
        // here because the slit test below, unlike the wavelength one, accepts a single order.
        if (working == qvuElectronVolts && lower > upper) std::swap(lower, upper);
        answer(where <= upper && where >= lower, lower, upper);
        return S_OK;
    }
    return S_OK;
}

HRESULT CMonoWork::IsWavelengthCounterReadingWithinLimits(double reading, VARIANT* within,
                                                          double* minimum, double* maximum) {
    if (!m_pConverter) return E_POINTER;
    Variant low, high;
    m_pConverter->GetHardwareProperty(qvpMonoMinLimit, &low);
    m_pConverter->GetHardwareProperty(qvpMonoMaxLimit, &high);
    double lower = asDouble(low);
    const double upper = asDouble(high);
    // Gives the counter some room below zero. With a stored minimum of 0 a reading of -3 is within
    // the limits, and -10 is reported as the minimum. The stored limits are used directly here,
    // without the grating ratio or a change of units.
    if (lower == 0.0) lower = -10.0;
    if (within) handOut(Variant(lower <= reading && reading <= upper), within);
    if (minimum) *minimum = lower;
    if (maximum) *maximum = upper;
    return S_OK;
}

// ---- the manual calibration prompt ----

HRESULT CMonoWork::PromptManualCalibration() {
    std::u16string unitsName;
    if (m_pConverter) {
        Variant base;
        m_pConverter->GetHardwareProperty(qvpMonoBaseUnits, &base);
        com::BSTR name = nullptr;
        if (SUCCEEDED(m_pConverter->GetStringFromUnits(static_cast<qvUnits>(asInteger(base)),
                                                       &name)) &&
            name)
            unitsName = com::bstrView(name);
        com::SysFreeString(name);
    }
    CMonoCalibrationPrompt prompt(*this, unitsName, m_lastSavedWavelength);
    // Cancelling the prompt, or confirming it without a converter, changes nothing and still
    // returns S_OK.
    if (prompt.Run() == IDOK && m_pConverter) {
        MonoCalibrate(prompt.GetValue(), 1);
        double position = 0.0;
        // MonoCalibrate leaves the position marked stale, so it is read back before SaveLastValue
        // runs.
        MonoReadPosition(&position);
        SaveLastValue();
    }
    return S_OK;
}
