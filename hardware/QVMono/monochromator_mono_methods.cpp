// CMonochromator: the methods IQVMonoReqd adds (wavelength, gratings and
// turret, slits, mirrors, shutter, speeds, limits, layouts, fixed position,
// backlash, exit-port detector ids, laser and interlock queries).
#include "hardware/QVMono/monochromator.h"

#include "platform/com/bstr.h"

namespace QVMONOLib {

namespace com = kestrola::com;
using com::boolOut;
using com::Variant;

namespace {

// The methods that answer S_OK over the driver's own answer: a failure the
// driver returns still reaches the client, a success of any kind (a status
// the controller gave above success) is S_OK.
HRESULT Succeeded(HRESULT hr) {
    // Despite its likeness to the SUCCEEDED macro, this yields an HRESULT and not a bool, so it
    // can be returned as it is. S_FALSE (1) has no failure bit and comes out as S_OK (0), while
    // E_POINTER (0x80004003) has the top bit set and passes unchanged.
    return FAILED(hr) ? hr : S_OK;
}

}  // namespace

HRESULT CMonochromator::MovetoGrating(double GratingDensity) {
    // The driver does nothing; a density the emulator cannot move to is
    // refused, and that reaches the client.
    return Guarded("CMonochromator::MovetoGrating",
                   [&](CMonoWork& d) { return Succeeded(d.MovetoGrating(GratingDensity)); });
}

HRESULT CMonochromator::GetCurrentGrating(double* pGratingDensity, VARIANT* pGratings) {
    {
        // This check comes ahead of Guarded because Guarded calls NoDriver with report = false,
        // and here the missing driver is to be reported. The braces give the lock back before
        // Guarded takes it again. Should another thread release the driver in between, Guarded's
        // own check still answers, only without the report.
        std::lock_guard lock(m_lock);
        if (!m_driver) return NoDriver("CMonochromator::GetCurrentGrating", true);
    }
    return Guarded("CMonochromator::GetCurrentGrating", [&](CMonoWork& d) {
        // Success is answered whenever this call returns, so a failure reaches the client only as
        // a raised _com_error, which Guarded turns into its HRESULT.
        d.ReadGratingDensity(pGratingDensity, pGratings);
        return S_OK;
    });
}

HRESULT CMonochromator::MovetoWavelength(double newWavelength) {
    return Guarded("CMonochromator::MovetoWavelength", [&](CMonoWork& d) {
        // The driver's code is kept for LastError() and returned unflattened, so a success status
        // above S_OK reaches the client here. If the driver raises instead, the assignment never
        // happens and m_lastError keeps the result of the earlier move.
        return m_lastError = d.MonoMoveAbsPosition(newWavelength);
    });
}

HRESULT CMonochromator::GetCurrentWavelength(double* pWavelength) {
    // A null out pointer is refused before the lock is taken and before the driver is looked at,
    // with no error information posted. The client sees the same E_POINTER that a released driver
    // gives.
    if (!pWavelength) return E_POINTER;
    // A reading the driver failed answers its failure; the caller's value stays.
    return Guarded("CMonochromator::GetCurrentWavelength", [&](CMonoWork& d) {
        double position = 0.0;
        const HRESULT hr = d.MonoReadPosition(&position);
        // Both returns in this lambda must have the same type, HRESULT, because its return type is
        // deduced from them. Keep that in mind when adding another early return.
        if (FAILED(hr)) return hr;
        *pWavelength = position;
        return S_OK;
    });
}

HRESULT CMonochromator::Calibrate(double actualWavelength) {
    return Guarded("CMonochromator::Calibrate", [&](CMonoWork& d) {
        // Unlike the wavelength and slit moves, a calibration leaves m_lastError alone, so
        // LastError() goes on describing the latest move.
        return Succeeded(d.MonoCalibrate(actualWavelength, 0));
    });
}

HRESULT CMonochromator::MovetoSlitWidth(SlitLocation sl, double newWidth) {
    // Shares m_lastError with MovetoWavelength, and the later call wins: a failed wavelength move
    // followed by a good slit move leaves LastError() showing success.
    return Guarded("CMonochromator::MovetoSlitWidth",
                   [&](CMonoWork& d) { return m_lastError = d.SlitMovetoPosition(sl, newWidth); });
}

HRESULT CMonochromator::GetCurrentSlitWidth(SlitLocation sl, double* pVal) {
    if (!pVal) return E_POINTER;
    return Guarded("CMonochromator::GetCurrentSlitWidth", [&](CMonoWork& d) {
        // The local starts from the caller's value, not from zero as in GetCurrentWavelength. If
        // the driver succeeds without writing a width, the caller gets back the number it passed
        // in, say 0.5, and not a false 0. The caller's variable is therefore read as well as
        // written.
        double width = *pVal;
        const HRESULT hr = d.SlitReadPosition(sl, &width);
        if (FAILED(hr)) return hr;
        *pVal = width;
        return S_OK;
    });
}

HRESULT CMonochromator::CalibrateSlitWidth(SlitLocation slitNumber) {
    return Guarded("CMonochromator::CalibrateSlitWidth", [&](CMonoWork& d) {
        return Succeeded(d.SlitCalibrateToZero(slitNumber));
    });
}

HRESULT CMonochromator::IsBusy(VariantBool* BusyStatus) {
    if (!BusyStatus) return E_POINTER;
    // The driver answers a failed check by its code (it has told it): the
    // state it leaves says nothing, and a client polling until the drive is
    // idle must not read it as "not busy".
    return Guarded("CMonochromator::IsBusy",
                   [&](CMonoWork& d) { return Succeeded(d.IsBusy(&BusyStatus->value)); });
}

HRESULT CMonochromator::MovetoMirrorPosition(MirrorLocation MirrorNumber,
                                             MirrorLocation NewMirrorPosition) {
    return Guarded("CMonochromator::MovetoMirrorPosition", [&](CMonoWork& d) {
        // A double monochromator's child that failed has told it already.
        const HRESULT hr = d.MovetoMirrorPosition(MirrorNumber, NewMirrorPosition);
        // A returned failure does not pass through Guarded's catch, so it is neither reported nor
        // posted here, which avoids telling it twice. A raised _com_error still is.
        return FAILED(hr) ? hr : S_OK;
    });
}

HRESULT CMonochromator::GetCurrentMirrorPosition(MirrorLocation MirrorNumber,
                                                 MirrorLocation* pMirrorPostion) {
    if (!pMirrorPostion) return E_POINTER;
    // The closing false argument switches off Report() for a raised error. The error is still
    // described under this method's name, posted as COM error information and returned.
    return Guarded(
        "CMonochromator::GetCurrentMirrorPosition",
        [&](CMonoWork& d) {
            int32_t position = 0;
            const HRESULT hr = d.ReadMirrorPosition(MirrorNumber, &position);
            if (FAILED(hr)) return hr;
            *pMirrorPostion = static_cast<MirrorLocation>(position);
            return S_OK;
        },
        false);
}

HRESULT CMonochromator::OpenShutter() {
    return Guarded("CMonochromator::OpenShutter", [&](CMonoWork& d) {
        // This is the driver's method; the ShutterOpen and ShutterClose compared in
        // GetCurrentShutterPosition are values of the state. A status above success is flattened
        // to S_OK, as Succeeded does.
        const HRESULT hr = d.ShutterOpen();
        return FAILED(hr) ? hr : S_OK;
    });
}

HRESULT CMonochromator::CloseShutter() {
    return Guarded("CMonochromator::CloseShutter", [&](CMonoWork& d) {
        const HRESULT hr = d.ShutterClose();
        return FAILED(hr) ? hr : S_OK;
    });
}

HRESULT CMonochromator::GetCurrentShutterPosition(OpenOrClose* pShutterPosition) {
    if (!pShutterPosition) return E_POINTER;
    return Guarded("CMonochromator::GetCurrentShutterPosition", [&](CMonoWork& d) {
        int32_t state = 0;
        d.ReadShutterPosition(&state);
        // The driver gives a plain integer, so it is checked against the three known states before
        // the cast. With another number the client gets E_INVALIDARG and its variable stays as it
        // was. A state added to OpenOrClose has to be added here too, or it will be refused.
        if (state != ShutterClose && state != ShutterOpen && state != ShutterAuto) {
            // Nothing was raised, so Guarded's catch will not run and its steps are repeated by
            // hand, in the same order: reset, set the error, add the method name, report, post.
            // The lock is already held by Guarded. Without a handler the client still gets the
            // code, just no description.
            if (m_errHandler) {
                m_errHandler->Reset();
                m_errHandler->SetFromSystemError(E_INVALIDARG);
                m_errHandler->AddFunctionName("CMonochromator::GetCurrentShutterPosition");
                m_errHandler->Report();
                m_errHandler->PostErrorInfo();
            }
            return E_INVALIDARG;
        }
        *pShutterPosition = static_cast<OpenOrClose>(state);
        return S_OK;
    });
}

HRESULT CMonochromator::Stop() {
    // Stop takes the same object lock as the other calls, so it reaches the driver only after a
    // call running on another thread has returned.
    return Guarded("CMonochromator::Stop", [&](CMonoWork& d) {
        d.Stop();
        return S_OK;
    });
}

HRESULT CMonochromator::get_SlitMotorSpeed(SlitLocation sl, double* pFrequency) {
    if (!pFrequency) return E_POINTER;
    return Guarded("CMonochromator::get_SlitMotorSpeed", [&](CMonoWork& d) {
        // The driver writes straight into the caller's variable, with no local in between, so the
        // caller's old value is not protected if the driver raises after writing.
        d.SlitReadSpeed(sl, pFrequency);
        return S_OK;
    });
}

HRESULT CMonochromator::put_SlitMotorSpeed(SlitLocation sl, double newVal) {
    return Guarded("CMonochromator::put_SlitMotorSpeed", [&](CMonoWork& d) {
        d.SlitSetSpeed(sl, newVal);
        return S_OK;
    });
}

HRESULT CMonochromator::GetGratingMotorSpeeds(double* pFrequencyMin, double* pFrequencyMax,
                                              double* pRampTime) {
    return Guarded("CMonochromator::GetGratingMotorSpeeds", [&](CMonoWork& d) {
        return Succeeded(d.MonoReadSpeed(pFrequencyMin, pFrequencyMax, pRampTime));
    });
}

HRESULT CMonochromator::SetGratingMotorSpeeds(double FrequencyMin, double FrequencyMax,
                                              double RampTime) {
    return Guarded("CMonochromator::SetGratingMotorSpeeds", [&](CMonoWork& d) {
        d.MonoSetSpeed(FrequencyMin, FrequencyMax, RampTime);
        return S_OK;
    });
}

HRESULT CMonochromator::IsReady(VariantBool* BusyStatus) {
    if (!BusyStatus) return E_POINTER;
    return Guarded("CMonochromator::IsReady", [&](CMonoWork& d) {
        // Whatever the parameter's name suggests, it receives the driver's answer to IsReady, not
        // to IsBusy. The two methods must not be swapped or merged on the strength of that name.
        d.IsReady(&BusyStatus->value);
        return S_OK;
    });
}

HRESULT CMonochromator::SetQVLoggerProperties(logLevel newLevel, BSTR newFileName, BSTR newFilePath,
                                              int32_t newMaxBackupFiles, int32_t newMaxFileSize) {
    return Guarded("CMonochromator::SetQVLoggerProperties", [&](CMonoWork& d) {
        // The driver takes the names and sizes as VARIANTs, so they are wrapped here. The
        // temporaries live until the full expression ends, which covers the whole driver call. The
        // incoming BSTRs remain the caller's and are not freed.
        return Succeeded(d.SetQVLoggerProperties(
            newLevel, Variant(com::bstrView(newFileName)), Variant(com::bstrView(newFilePath)),
            Variant(newMaxBackupFiles), Variant(newMaxFileSize)));
    });
}

HRESULT CMonochromator::IsSubItemInstalled(MonoSubItemType type, VariantBool* installed) {
    if (!installed) return E_POINTER;
    return Guarded("CMonochromator::IsSubItemInstalled", [&](CMonoWork& d) {
        int16_t value = 0;
        const HRESULT hr = d.IsSubItemInstalled(type, &value);
        // The value is copied before the result is examined, so a returned failure overwrites the
        // caller's variable too, with 0 if the driver wrote nothing. Only a raised error leaves it
        // untouched. Clients should look at the HRESULT first.
        installed->value = value;
        return Succeeded(hr);
    });
}

HRESULT CMonochromator::GetCurrentGratingWithDetails(double* pGratingDensity, VARIANT* pGratings,
                                                     VARIANT* pBlaze, VARIANT* pDescription) {
    {
        // Same early check as in GetCurrentGrating, for the same reason: a missing driver is
        // reported here, which Guarded alone would not do.
        std::lock_guard lock(m_lock);
        if (!m_driver) return NoDriver("CMonochromator::GetCurrentGratingWithDetails", true);
    }
    return Guarded("CMonochromator::GetCurrentGratingWithDetails", [&](CMonoWork& d) {
        // The driver method is the one GetCurrentGrating uses, given two further out parameters,
        // so a change to it affects both methods.
        d.ReadGratingDensity(pGratingDensity, pGratings, pBlaze, pDescription);
        return S_OK;
    });
}

HRESULT CMonochromator::MovetoTurret(int32_t turretNumberZeroBased) {
    // The index goes on unshifted, so a caller counting turrets from 1 must subtract one first:
    // its turret 2 is passed as 1.
    return Guarded("CMonochromator::MovetoTurret", [&](CMonoWork& d) {
        // A double monochromator's child that failed has told it already.
        return Succeeded(d.MovetoTurretPosition(turretNumberZeroBased));
    });
}

HRESULT CMonochromator::GetCurrentTurret(int32_t* turretNumberZeroBased) {
    return Guarded("CMonochromator::GetCurrentTurret", [&](CMonoWork& d) {
        return Succeeded(d.ReadTurretPosition(turretNumberZeroBased));
    });
}

HRESULT CMonochromator::IsTargetWithinLimits(qvMonoMoveType what, double where,
                                             VARIANT* withinLimits, double* minForCurrentGrating,
                                             double* maxForCurrentGrating, VARIANT whichSlit) {
    return Guarded("CMonochromator::IsTargetWithinLimits", [&](CMonoWork& d) {
        // Every success code becomes S_OK, so the HRESULT tells only that the question was
        // answered; the verdict has to be read from withinLimits. The by-value whichSlit stays the
        // caller's under COM rules and is not cleared here.
        return Succeeded(d.IsTargetWithinLimits(what, where, withinLimits, minForCurrentGrating,
                                                maxForCurrentGrating, whichSlit));
    });
}

HRESULT CMonochromator::SetShutterToAuto() {
    return Guarded("CMonochromator::SetShutterToAuto",
                   [&](CMonoWork& d) { return Succeeded(d.SetShutterToAuto()); });
}

HRESULT CMonochromator::SetMonoToManual(VariantBool fEnabled) {
    // The comparison makes a real bool of the 16-bit flag: VARIANT_TRUE (-1) and a plain 1 both
    // become true, and 0 becomes false.
    return Guarded("CMonochromator::SetMonoToManual",
                   [&](CMonoWork& d) { return Succeeded(d.SetMonoToManual(fEnabled.value != 0)); });
}

HRESULT CMonochromator::IsFixedPosition(VariantBool* isMonoFixed) {
    // Here the driver's code is returned without Succeeded, so a status such as S_FALSE would
    // reach the client. Wrapping it would hide that difference.
    return Guarded("CMonochromator::IsFixedPosition",
                   [&](CMonoWork& d) { return d.IsFixedPosition(boolOut(isMonoFixed)); });
}

HRESULT CMonochromator::GetFixedPosition(double* fixedWavelength) {
    return Guarded("CMonochromator::GetFixedPosition",
                   [&](CMonoWork& d) { return d.GetFixedPosition(fixedWavelength); });
}

HRESULT CMonochromator::put_BacklashEnabled(VariantBool newVal) {
    // The raw 16-bit value is handed over, not a bool as in SetMonoToManual, so the driver sees 1
    // and -1 as different numbers.
    return Guarded("CMonochromator::put_BacklashEnabled",
                   [&](CMonoWork& d) { return d.PutBacklashEnabled(newVal.value); });
}

HRESULT CMonochromator::get_BacklashEnabled(VariantBool* enabled) {
    return Guarded("CMonochromator::get_BacklashEnabled",
                   [&](CMonoWork& d) { return d.GetBacklashEnabled(boolOut(enabled)); });
}

// Defines the put and get methods for one detector port. #Name is pasted into the error trail as
// text, giving for example "CMonochromator::put_LateralDetectorId". The setter returns the
// driver's code as it is. The getter fills a local string first and allocates the BSTR only once
// the driver has returned, so a raised error leaves the caller's pointer alone; on success the
// caller frees the text.
#define MONO_DETECTOR_ID(Name, Port)                                        \
    HRESULT CMonochromator::put_##Name(BSTR newVal) {                       \
        return Guarded("CMonochromator::put_" #Name, [&](CMonoWork& d) {    \
            return d.PutDetectorId(CMonoWork::Port, com::bstrView(newVal)); \
        });                                                                 \
    }                                                                       \
    HRESULT CMonochromator::get_##Name(BSTR* detectorID) {                  \
        if (!detectorID) return E_POINTER;                                  \
        return Guarded("CMonochromator::get_" #Name, [&](CMonoWork& d) {    \
            std::u16string id;                                              \
            d.GetDetectorId(CMonoWork::Port, &id);                          \
            *detectorID = com::allocBstr(id);                               \
            return S_OK;                                                    \
        });                                                                 \
    }
// These four lines produce eight methods, and the first argument must match the names declared in
// the class exactly. A search for a full name such as put_AxialDetectorId finds no definition,
// only the declaration.
MONO_DETECTOR_ID(LateralDetectorId, kLateral)
MONO_DETECTOR_ID(AxialDetectorId, kAxial)
MONO_DETECTOR_ID(LateralIntermediateDetectorId, kLateralIntermediate)
MONO_DETECTOR_ID(AxialIntermediateDetectorId, kAxialIntermediate)
#undef MONO_DETECTOR_ID

HRESULT CMonochromator::SetActiveLayout(int32_t activeLayoutNum, int32_t turretNumberZeroBased) {
    return Guarded("CMonochromator::SetActiveLayout", [&](CMonoWork& d) {
        // Layout and turret numbers go to the driver in the order received. Both are int32_t, so
        // the compiler would not notice if they were exchanged.
        return Succeeded(d.SetActiveLayout(activeLayoutNum, turretNumberZeroBased));
    });
}

HRESULT CMonochromator::GetActiveLayout(int32_t* activeLayoutNum) {
    return Guarded("CMonochromator::GetActiveLayout",
                   [&](CMonoWork& d) { return Succeeded(d.GetActiveLayout(activeLayoutNum)); });
}

HRESULT CMonochromator::put_MonoLaserPowerRate(int32_t newVal) {
    // The four laser methods return the driver's code unflattened and leave m_lastError alone, so
    // a client must test with FAILED and not compare with S_OK.
    return Guarded("CMonochromator::put_MonoLaserPowerRate",
                   [&](CMonoWork& d) { return d.PutMonoLaserPowerRate(newVal); });
}

HRESULT CMonochromator::get_MonoLaserPowerRate(int32_t* laserPower) {
    return Guarded("CMonochromator::get_MonoLaserPowerRate",
                   [&](CMonoWork& d) { return d.GetMonoLaserPowerRate(laserPower); });
}

HRESULT CMonochromator::put_MonoLaserEnable(VariantBool newVal) {
    // The client's flag goes on as it came: a C-style 1 is on, as VARIANT true is.
    return Guarded("CMonochromator::put_MonoLaserEnable",
                   [&](CMonoWork& d) { return d.PutMonoLaserEnable(newVal.value); });
}

HRESULT CMonochromator::get_MonoLaserEnable(VariantBool* enabled) {
    return Guarded("CMonochromator::get_MonoLaserEnable",
                   [&](CMonoWork& d) { return d.GetMonoLaserEnable(boolOut(enabled)); });
}

HRESULT CMonochromator::GetInterlockLidStatus(VariantBool* enabled) {
    // boolOut gives the driver the flag in the form it writes to. The HRESULT tells whether the
    // query worked; the lid state itself comes back through the flag.
    return Guarded("CMonochromator::GetInterlockLidStatus",
                   [&](CMonoWork& d) { return d.GetInterlockLidStatus(boolOut(enabled)); });
}

HRESULT CMonochromator::GetKeySwitchStatus(VariantBool* enabled) {
    return Guarded("CMonochromator::GetKeySwitchStatus",
                   [&](CMonoWork& d) { return d.GetKeySwitchStatus(boolOut(enabled)); });
}

HRESULT CMonochromator::GetSystemType(int16_t* pSystemType) {
    // The result is a 16-bit integer written by the driver directly into the caller's variable,
    // and the driver's code is returned as it stands.
    return Guarded("CMonochromator::GetSystemType",
                   [&](CMonoWork& d) { return d.GetSystemType(pSystemType); });
}

}  // namespace QVMONOLib
