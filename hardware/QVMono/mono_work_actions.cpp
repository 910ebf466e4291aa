// CMonoWork: the experiment actions (move, read, shutter, stop, layout), the
// validation of coming moves and the status events that follow a move.
#include <climits>
#include <cmath>

#include "hardware/QVMono/mono_work.h"
#include "hardware/devicebase/qv_source_names.h"
#include "platform/os/wide_format.h"

namespace {

// Fetches one entry of the list and converts it to the requested variant type. A null list, an
// absent entry and a failed conversion all end in a thrown _com_error, so a caller that gets a
// value back can use it without checking. The callers in this file do this inside the lambda they
// hand to Run.
Variant parameter(IQVExpParamList* params, qvExpOpParamType type, VARTYPE as) {
    if (!params) throw _com_error(E_POINTER);
    Variant value;
    HRESULT hr = params->GetParameterByType(type, &value);
    if (SUCCEEDED(hr)) hr = value.changeType(as);
    if (FAILED(hr)) throw _com_error(hr);
    return value;
}

double doubleParameter(IQVExpParamList* params, qvExpOpParamType type) {
    return parameter(params, type, VT_R8).dblVal;
}

int32_t integerParameter(IQVExpParamList* params, qvExpOpParamType type) {
    return parameter(params, type, VT_I4).lVal;
}

// A position truncated toward zero to a 32-bit integer; one that has none
// (not finite, or past the integer's range) is refused.
int32_t truncatedPosition(double target) {
    // Truncation comes before the range test, so 2147483647.9 becomes 2147483647 and passes, while
    // 2147483648.0 is refused. A value of -0.5 becomes 0.
    const double whole = std::trunc(target);
    // NaN compares false with both limits, hence the separate isfinite test. The check must
    // precede the cast, because converting an out-of-range double to an integer is undefined.
    if (!std::isfinite(whole) || whole < INT32_MIN || whole > INT32_MAX)
        throw _com_error(E_INVALIDARG);
    return static_cast<int32_t>(whole);
}

// Slit indices go in pairs, so 2 and 3 both read "Exit". An unknown index gives an empty string,
// never null, which keeps the %s in the status text valid.
const char16_t* slitLabel(int32_t slit) {
    switch (slit) {
        case 0:
        case 1: return u"Entrance";
        case 2:
        case 3: return u"Exit";
        case 4:
        case 5: return u"Intermediate";
        default: return u"";
    }
}

}  // namespace

// Carries out one command inside Run. The lambda fills statusText, status and value by reference,
// and the event is posted only after Run has returned. Only the move branches set status; the
// shutter, stop and layout commands leave it at 0 and post nothing.
HRESULT CMonoWork::ActionSet(qvExpCommand command, IQVExpParamList* params) {
    std::u16string statusText;
    int32_t status = 0, value = 0;
    const HRESULT result = Run("CMonoWork::ActionSet", [&]() -> HRESULT {
        RequireTables("CMonoWork::ActionSet");
        HRESULT moved = S_OK;
        switch (command) {
            case qvExpCmdMove: {
                // Both parameters are read before status is touched, so a move lacking either one
                // throws without leaving a status event behind.
                const double target = doubleParameter(params, qvEOPPosition);
                const int32_t type = integerParameter(params, qvEOPSubDeviceType);
                switch (type) {
                    case 0: {
                        status = 1;
                        const std::u16string units = DefaultUnitsName(qvutWavelength);
                        // The comparison is exact. Asking again for the current target skips the
                        // drive and leaves moved at S_OK, yet status is already 1, so listeners
                        // still get the position text. An integrated double monochromator is
                        // driven every time.
                        if (IsIntegratedDoubleMono(m_DBId) || target != m_targetWavelength) {
                            statusText =
                                kestrola::os::formatW(u"Position: %G %s", target, units.c_str());
                            moved = MonoMoveAbsPosition(target);
                            WaitUntilIdle("CMonoWork::ActionSet");
                        } else {
                            statusText = kestrola::os::formatW(u"Position: %G", target);
                        }
                        break;
                    }
                    case 1: {
                        // The index is narrowed to 16 bits before use, here and for mirrors and
                        // turrets, so 65537 would arrive as slit 1.
                        const int32_t slit =
                            static_cast<int16_t>(integerParameter(params, qvEOPSubDeviceIndex));
                        status = 2;
                        value = slit;
                        // When slits are set by bandpass, the target is a wavelength interval, so
                        // the text takes the wavelength unit's name instead of the slit width's.
                        std::u16string units = DefaultUnits(qvutSlitWidth) == qvuBandpass
                                                   ? DefaultUnitsName(qvutWavelength)
                                                   : DefaultUnitsName(qvutSlitWidth);
                        statusText = kestrola::os::formatW(u"%s slit: %G %s", slitLabel(slit),
                                                           target, units.c_str());
                        moved = SlitMovetoPosition(slit, target);
                        WaitUntilIdle("CMonoWork::ActionSet");
                        break;
                    }
                    case 2: {
                        const int32_t mirror =
                            static_cast<int16_t>(integerParameter(params, qvEOPSubDeviceIndex));
                        // Converted before status is set, so a refused position throws without
                        // announcing a mirror move.
                        const int32_t position = truncatedPosition(target);
                        status = 3;
                        value = mirror;
                        statusText = MirrorText(mirror, position);
                        // A mirror already in place is not driven again, except on an integrated
                        // double monochromator.
                        if (IsIntegratedDoubleMono(m_DBId) ||
                            m_mirrors->GetMirrorPosition(mirror) != position) {
                            MovetoMirrorPosition(mirror, position);
                            WaitUntilIdle("CMonoWork::ActionSet");
                        }
                        break;
                    }
                    case 3: {
                        Variant asNumber(target);
                        Check(asNumber.changeType(VT_I4));
                        const int32_t turret = static_cast<int16_t>(asNumber.lVal);
                        // Turret -1 means no grating was chosen. It has no density to look up and
                        // gets no status text.
                        if (turret != -1) {
                            status = 4;
                            statusText = kestrola::os::formatW(u"Grating: %.2f g/mm",
                                                               m_gratings->GetDensity(turret));
                        }
                        // Here the position alone does not turn the turret: the list must also
                        // carry qvEOPValue equal to 1. Reading it directly instead of through
                        // parameter() makes a missing or unconvertible entry count as "no" rather
                        // than as an error. The grating text is posted either way.
                        if (IsIntegratedDoubleMono(m_DBId)) {
                            Variant go;
                            const bool wanted =
                                params &&
                                SUCCEEDED(params->GetParameterByType(qvEOPValue, &go)) &&
                                SUCCEEDED(go.changeType(VT_I2)) && go.iVal == 1;
                            if (wanted) {
                                // The child instrument is sent first and without comparing
                                // positions; the driver's own turret moves only if it is
                                // elsewhere.
                                if (Forwarding()) m_childMono->MovetoTurret(turret);
                                if (turret != m_turretPosition) MovetoTurretPosition(turret);
                                if (m_DBId == 71 || m_DBId == 73)
                                    WaitUntilIdle("CMonoWork::ActionSet", true);
                            }
                        } else if (turret != m_turretPosition && turret != -1) {
                            MovetoTurretPosition(turret);
                            WaitUntilIdle("CMonoWork::ActionSet");
                        }
                        break;
                    }
                    case 4: {
                        // Only 0 and 1 act, after truncation: 1.9 opens the shutter, and 2 does
                        // nothing but wait for idle.
                        const int32_t state = truncatedPosition(target);
                        if (state == 0) ShutterClose();
                        if (state == 1) ShutterOpen();
                        WaitUntilIdle("CMonoWork::ActionSet");
                        break;
                    }
                    default:
                        break;
                }
                // Wavelength and slit moves hand back the HRESULT of their move call. Mirror,
                // turret, shutter and unknown types report S_OK unless something threw on the way.
                return type == 0 || type == 1 ? moved : S_OK;
            }
            case qvExpCmdShutter: {
                const int32_t state = integerParameter(params, qvEOPPosition);
                // Unlike the shutter reached through a move, every state has an effect here:
                // anything below 1 closes, anything else opens, and the shutter call's result is
                // returned.
                moved = state < 1 ? ShutterClose() : ShutterOpen();
                WaitUntilIdle("CMonoWork::ActionSet");
                return moved;
            }
            case qvExpCmdMonoStop:
                Stop();
                return S_OK;
            case qvExpCmdSetLayout:
                // The layout command reuses the move parameters: the position entry is the first
                // argument and the sub-device index the second.
                SetActiveLayout(integerParameter(params, qvEOPPosition),
                                integerParameter(params, qvEOPSubDeviceIndex));
                WaitUntilIdle("CMonoWork::ActionSet");
                return S_OK;
            default:
                CQVDevice::ActionSet(command, params);
                return S_OK;
        }
    });
    // Posted whatever result holds, since status and text are set before the hardware is driven.
    if (status != 0) PostStatusEvent(statusText, status, value);
    return result;
}

// Answers a read by adding the position to the caller's own parameter list. Commands other than
// read go to the base class.
HRESULT CMonoWork::ActionGet(qvExpCommand command, IQVExpParamList* params) {
    if (command != qvExpCmdRead) return CQVDevice::ActionGet(command, params);
    return Run("CMonoWork::ActionGet", [&]() -> HRESULT {
        const int32_t type = integerParameter(params, qvEOPSubDeviceType);
        double position = 0.0;
        if (type == 0) {
            // Only the integrated double monochromator asks its controller:
            // a controller without layouts refuses the question, which
            // would fail every reading.
            int32_t layout = m_activeLayout;
            if (m_DBId == 71 && Forwarding()) GetActiveLayout(&layout);
            // In layout 3 the wavelength is taken from the child instrument; in every other case
            // the driver reads its own position.
            if (m_DBId == 71 && layout == 3 && Forwarding())
                Check(m_childMono->GetCurrentWavelength(&position));
            else
                MonoReadPosition(&position);
        } else if (type == 1) {
            SlitReadPosition(integerParameter(params, qvEOPSubDeviceIndex), &position);
        } else {
            // Other sub-device types succeed without adding a position, so S_OK alone does not
            // prove that a reading is present.
            return S_OK;
        }
        Check(params->AddParameter(qvEOPPosition, Variant(position)));
        return S_OK;
    });
}

// Moves nothing. It records what a coming move will need: the mirror target in the driver and the
// grating density in the converter. Wavelength, slit and shutter moves only have their two
// parameters read.
HRESULT CMonoWork::ValidateSet(qvExpCommand command, IQVExpParamList* params) {
    if (command != qvExpCmdMove) return CQVDevice::ValidateSet(command, params);
    return Run("CMonoWork::ValidateSet", [&]() -> HRESULT {
        const double target = doubleParameter(params, qvEOPPosition);
        const int32_t type = integerParameter(params, qvEOPSubDeviceType);
        if (type == 2) {
            const int32_t mirror = integerParameter(params, qvEOPSubDeviceIndex);
            // IsMirror guards the array index. An unknown mirror is passed over, and its position
            // is then not checked either.
            if (CMirrors::IsMirror(mirror)) m_mirrorTarget[mirror] = truncatedPosition(target);
        } else if (type == 3 && m_gratings && m_gratings->GetCount() > 1) {
            // For a turret move the position entry is the turret number, read again as an integer.
            // Negative numbers, including the -1 for no grating, and densities that are not
            // positive leave the converter as it was.
            const int32_t turret = integerParameter(params, qvEOPPosition);
            if (m_pConverter && turret >= 0 && m_gratings->GetDensity(turret) > 0.0)
                m_pConverter->SetHardwareProperty(qvpMonoCurrentGrating,
                                                  Variant(m_gratings->GetDensity(turret)));
        }
        return S_OK;
    });
}
