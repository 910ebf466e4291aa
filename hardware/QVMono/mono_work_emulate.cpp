/*
 * Emulates the monochromator by keeping its state in member fields, so that a move takes effect
 * within the call that asks for it. The drive position is held in nanometres in m_position and the
 * slit widths in the units fixed by Initialize; ConvertChecked translates between these and the
 * default units. Drive calls first let PrepareConverter give the converter the current grating,
 * because conversions may depend on it. Turret moves change m_turret and clear
 * m_gratingInConverter, which makes the next hand-over pass on the new grating. Grating tables,
 * density readings and the saving of the last value still come from CMonoWork.
 */
#include "hardware/QVMono/mono_work_emulate.h"

#include <chrono>
#include <cstdio>

#include "hardware/devicebase/qv_registry_values.h"
#include "hardware/devicebase/qv_source_names.h"
#include "hardware/support/error_prompt.h"
#include "platform/com/class_registry.h"
#include "platform/os/clock.h"
#include "platform/os/text.h"

namespace {

// Rounds by printing and parsing again, so the result is the double nearest to the four-decimal
// text: 0.123456 becomes "0.1235" and then 0.1235. The size given to snprintf keeps a very long
// number inside the buffer.
double fourDecimals(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.4f", value);
    return MonoParseNumber(kestrola::os::cp1252ToUtf16(text));
}

}  // namespace

CMonoWorkEmulate::CMonoWorkEmulate(CQVEventWindow* eventWindow, CQVLogger* log)
    : CMonoWork(eventWindow, log) {
    SetEmulating(1);
}

CMonoWorkEmulate::~CMonoWorkEmulate() {
    // Detaching here happens while this class's members and overrides still exist; both are gone
    // by the time the base destructor runs.
    DetachFromEventWindow();
}

HRESULT CMonoWorkEmulate::GetFirmwareVersion(BSTR* version) {
    // The string is newly allocated for each call, and the caller frees it with SysFreeString.
    if (!version) return E_POINTER;
    *version = com::SysAllocString(u"QV Mono Emulation v1.0");
    return S_OK;
}

// False has two meanings: there is no converter, or the converter refused the density and
// m_lastResult holds its status. Callers therefore test m_pConverter as well, and go on without
// conversion in the first case. A density of 0 is not passed on and counts as success.
bool CMonoWorkEmulate::PrepareConverter() {
    if (!m_pConverter) return false;
    double density = 0.0;
    ReadGratingDensity(&density, nullptr);
    if (density == 0.0) return true;
    m_lastResult = m_pConverter->SetHardwareProperty(qvpMonoCurrentGrating, Variant(density));
    if (FAILED(m_lastResult)) return false;
    m_lastResult =
        m_pConverter->SetHardwareProperty(qvpCurrentTurretPosition, Variant(m_turretPosition));
    return true;
}

// Writes the result only when the conversion has succeeded, so callers can pass a member such as
// m_position directly and keep its old value on failure. Equal units, or no converter at all, copy
// the number unchanged.
HRESULT CMonoWorkEmulate::ConvertChecked(double value, qvUnits from, qvUnits to, double* out) {
    if (from == to || !m_pConverter) {
        *out = value;
        return S_OK;
    }
    Variant converted;
    HRESULT hr = m_pConverter->Convert(Variant(value), from, to, &converted);
    if (SUCCEEDED(hr)) hr = converted.changeType(VT_R8);
    if (FAILED(hr)) return hr;
    *out = converted.dblVal;
    return S_OK;
}

HRESULT CMonoWorkEmulate::Initialize(const VARIANT&, const VARIANT&, const VARIANT&) {
    // Called again, it repeats the event and the hand-overs only: the
    // start-up (and the calibration prompt) ran with the first event.
    SetInitializeComplete(VARIANT_TRUE);
    com::ComPtr<IQVEventInfo> info;
    if (SUCCEEDED(com::createInstance(kQVEventInfoProgId, &info)) && info) {
        com::BStr text(u"Mono Initialized(Emulation)");
        info->put_Description(text.get());
    }
    // detach gives the reference to the message instead of releasing it when info goes out of
    // scope. If the event object could not be created, the event is still posted, with a null
    // pointer.
    if (m_pEventWindow) m_pEventWindow->PostMessage(QVMSG_INITIALIZE, 0, info.detach());
    SetCurrentGratingInUnitsConverter();
    SetCurrentPositionInUnitsConverter();
    SetDefaultUnitsInUnitsConverter();
    // Fixes the units in which m_slitWidths is kept. If the default slit units change afterwards,
    // the slit methods convert between the two.
    m_slitStorageUnits = DefaultUnits(qvutSlitWidth);
    return S_OK;
}

HRESULT CMonoWorkEmulate::OnInitialized(uint32_t message, int32_t status, IQVEventInfo* eventInfo,
                                        bool& handled) {
    // The lock is declared outside the condition so that it is held to the end of the method.
    // Without an object lock it stays empty and releases nothing.
    std::unique_lock<std::recursive_mutex> lock;
    if (m_pObjectLock) lock = std::unique_lock(*m_pObjectLock);
    const HRESULT hr = CQVDevice::OnInitialized(message, status, eventInfo, handled);
    // Without a grating table there is nothing to give the converter, so just the device's own
    // handling counts.
    if (!m_gratings) return hr;
    // The load gave the converter a grating before any controller could say
    // where the turret stands: the turret's own grating takes its place.
    m_gratingInConverter = false;
    SetCurrentGratingInUnitsConverter();
    SetCurrentPositionInUnitsConverter();
    SetDefaultUnitsInUnitsConverter();
    if (!m_autoCalibrate) QueueManualCalibration();
    return hr;
}

void CMonoWorkEmulate::SaveLastValue() {
    // Before the first calibration or move there may be no position to save, and the unset marker
    // must not be converted or recorded as a wavelength.
    if (m_position == kMonoUnset) return;
    // A position the converter cannot give in the default units is not
    // written over the record kept.
    double position = 0.0;
    if (FAILED(ConvertChecked(m_position, qvuNanometers, DefaultUnits(qvutWavelength), &position)))
        return;
    // The base class works in the default units, so the nanometre position is converted before it
    // is placed in the shared field.
    m_currentWavelength = position;
    CMonoWork::SaveLastValue();
}

// An emulated move is finished when its call returns, so the answer is idle at any time and a wait
// for the drive ends at its first poll. The stepper and accessory checks share this answer.
HRESULT CMonoWorkEmulate::IsBusy(VARIANT_BOOL* busy) {
    if (!busy) return E_POINTER;
    *busy = 0;
    return S_OK;
}

HRESULT CMonoWorkEmulate::IsReady(VARIANT_BOOL* ready) {
    if (!ready) return E_POINTER;
    *ready = 1;
    return S_OK;
}

HRESULT CMonoWorkEmulate::IsStepperBusy(VARIANT_BOOL* busy) {
    return IsBusy(busy);
}

HRESULT CMonoWorkEmulate::IsACCBusy(VARIANT_BOOL* busy) {
    return IsBusy(busy);
}

HRESULT CMonoWorkEmulate::MovetoMirrorPosition(int32_t mirror, int32_t position) {
    if (!m_mirrors || !CMirrors::IsMirror(mirror)) return E_INVALIDARG;
    // Mirror 1 is the exit mirror, and the other valid number the entrance mirror. A mirror that
    // is not installed keeps its position, and the call still succeeds.
    if (m_mirrors->GetMirrorPosition(mirror) == position) return S_OK;
    int16_t installed = 0;
    IsSubItemInstalled(mirror == 1 ? Mirror_Exit : Mirror_Entrance, &installed);
    if (installed) m_mirrors->SetMirrorPosition(mirror, position);
    return S_OK;
}

HRESULT CMonoWorkEmulate::ReadMirrorPosition(int32_t mirror, int32_t* position) {
    if (!position) return E_POINTER;
    if (!m_mirrors || !CMirrors::IsMirror(mirror)) return E_INVALIDARG;
    *position = m_mirrors->GetMirrorPosition(mirror);
    return S_OK;
}

HRESULT CMonoWorkEmulate::SlitCalibrateToZero(int32_t slit) {
    if (!CSlits::IsLocation(slit)) return E_INVALIDARG;
    m_slitWidths[slit] = 0.0;
    return S_OK;
}

HRESULT CMonoWorkEmulate::SlitMovetoPosition(int32_t slit, double width) {
    return Run("CMonoWorkEmulate::SlitMovetoPosition", [&]() -> HRESULT {
        RequireTables("CMonoWorkEmulate::SlitMovetoPosition");
        if (!CSlits::IsLocation(slit))
            Fail(E_INVALIDARG, "No slit at that location", "CMonoWorkEmulate::SlitMovetoPosition");
        // The last position is kept in the units the caller used, so it is compared with width
        // before any conversion.
        if (m_slits->GetLastPosition(slit) == width) return S_OK;
        int16_t installed = 0;
        IsSubItemInstalled(static_cast<MonoSubItemType>(slit), &installed);
        if (!installed) return S_OK;
        // The emulated slit motor's settling time.
        kestrola::os::currentClock().sleepFor(std::chrono::milliseconds(5));
        if (m_pConverter) {
            // The converter is given its bandpass units and then its grating before the width is
            // converted, since a slit width may be expressed as a bandpass. A refusal of either
            // ends the move with that status.
            const HRESULT hr = m_pConverter->SetHardwareProperty(
                qvpBandpassUnits, Variant(static_cast<int32_t>(DefaultUnits(qvutWavelength))));
            if (FAILED(hr)) return hr;
        }
        if (!PrepareConverter() && m_pConverter) return m_lastResult;
        // A width the converter cannot take leaves the slit as it was.
        double stored = 0.0;
        const HRESULT hr =
            ConvertChecked(width, DefaultUnits(qvutSlitWidth), m_slitStorageUnits, &stored);
        if (FAILED(hr)) return hr;
        // Two records are kept: the width in storage units, from which SlitReadPosition answers,
        // and the width as requested, for the comparison at the start. Both are written after the
        // conversion has succeeded, so they change together.
        m_slitWidths[slit] = stored;
        m_slits->SetLastPosition(slit, width);
        return S_OK;
    });
}

HRESULT CMonoWorkEmulate::SlitReadPosition(int32_t slit, double* width) {
    if (!width) return E_POINTER;
    return Run("CMonoWorkEmulate::SlitReadPosition", [&]() -> HRESULT {
        if (!CSlits::IsLocation(slit))
            Fail(E_INVALIDARG, "No slit at that location", "CMonoWorkEmulate::SlitReadPosition");
        if (m_pConverter) {
            const HRESULT hr = m_pConverter->SetHardwareProperty(
                qvpBandpassUnits, Variant(static_cast<int32_t>(DefaultUnits(qvutWavelength))));
            if (FAILED(hr)) return hr;
            Variant grating;
            // The turret position is passed on only if the converter already holds a usable
            // grating density.
            m_pConverter->GetHardwareProperty(qvpMonoCurrentGrating, &grating);
            if (SUCCEEDED(grating.changeType(VT_R8)) && grating.dblVal != 0.0)
                m_pConverter->SetHardwareProperty(qvpCurrentTurretPosition, Variant(m_turretPosition));
        }
        double shown = 0.0;
        // This is the reverse of the conversion in SlitMovetoPosition. Rounding to four decimals
        // afterwards removes the small error of converting there and back: 0.49999999 is reported
        // as 0.5.
        const HRESULT hr =
            ConvertChecked(m_slitWidths[slit], m_slitStorageUnits, DefaultUnits(qvutSlitWidth), &shown);
        if (FAILED(hr)) return hr;
        *width = fourDecimals(shown);
        return S_OK;
    });
}

// One speed serves all the slits, so the slit number is ignored both here and in SlitSetSpeed.
HRESULT CMonoWorkEmulate::SlitReadSpeed(int32_t, double* frequency) {
    if (!frequency) return E_POINTER;
    *frequency = m_slitSpeed;
    return S_OK;
}

HRESULT CMonoWorkEmulate::SlitSetSpeed(int32_t, double frequency) {
    m_slitSpeed = frequency;
    return S_OK;
}

// Declaring the longer overload in this class hides the base's overloads of that name, so the
// short form is repeated here and passes straight through.
HRESULT CMonoWorkEmulate::ReadGratingDensity(double* density, VARIANT* densities) {
    return CMonoWork::ReadGratingDensity(density, densities);
}

HRESULT CMonoWorkEmulate::ReadGratingDensity(double* density, VARIANT* densities, VARIANT* blazes,
                                             VARIANT* descriptions) {
    // The driver's detailed reading without its converter hand-over.
    IQVConverter* converter = m_pConverter.detach();
    const HRESULT hr = CMonoWork::ReadGratingDensity(density, densities, blazes, descriptions);
    m_pConverter.attach(converter);
    return hr;
}

HRESULT CMonoWorkEmulate::MovetoGrating(double density) {
    if (!m_gratings || density == 0.0) return E_INVALIDARG;
    // The drive angle stays the same, so the wavelength scales with the old density over the new
    // one: 500 nm on a 1200 grating becomes 500 * 1200 / 600 = 1000 nm on a 600 grating. This must
    // come before m_turret changes, because the old density is looked up through it.
    m_position = m_position * m_gratings->GetDensity(m_turret) / density;
    // If two gratings have the same density, the one at the lower position is taken.
    for (int32_t i = 0; i < m_gratings->GetCount(); ++i)
        if (m_gratings->GetDensity(i) == density) {
            m_turret = i;
            break;
        }
    return MovetoTurretPosition(m_turret);
}

// Answers from m_turret and needs no controller, whereas the base method fails when it has neither
// a controller nor a remembered position.
HRESULT CMonoWorkEmulate::ReadTurretPosition(int32_t* position) {
    if (!position) return E_POINTER;
    *position = m_turret;
    return S_OK;
}

HRESULT CMonoWorkEmulate::MovetoTurretPosition(int32_t position) {
    if (position == m_turret) return S_OK;
    return Run("CMonoWorkEmulate::MovetoTurretPosition", [&]() -> HRESULT {
        RequireTables("CMonoWorkEmulate::MovetoTurretPosition");
        // Without a turret nothing moves, whatever the position.
        int16_t installed = 0;
        IsSubItemInstalled(Turret, &installed);
        if (!installed) return S_OK;
        if (!m_gratings->IsPosition(position))
            Fail(E_INVALIDARG, "The turret has no grating at that position",
                 "CMonoWorkEmulate::MovetoTurretPosition");
        m_turret = position;
        m_gratingInConverter = false;
        return S_OK;
    });
}

HRESULT CMonoWorkEmulate::MonoCalibrate(double actualWavelength, int32_t) {
    // The converter needs the current grating before it can translate the value. The given
    // wavelength then simply becomes the position, and the mode plays no part.
    if (!PrepareConverter() && m_pConverter) return m_lastResult;
    // A value the converter cannot take is the calibration's failure; the
    // position stays (never 0 nm in its place).
    return ConvertChecked(actualWavelength, DefaultUnits(qvutWavelength), qvuNanometers,
                          &m_position);
}

HRESULT CMonoWorkEmulate::MonoMoveAbsPosition(double target) {
    // m_targetWavelength holds the target in the units it was given in, while m_position holds the
    // same place in nanometres, so the comparison is made with the former.
    if (target == m_targetWavelength) return S_OK;
    // A grating the converter refuses ends the move with its status: the
    // position and the last target stay.
    if (!PrepareConverter() && m_pConverter) return m_lastResult;
    // So is a target the converter cannot take: position and last target stay.
    const HRESULT hr =
        ConvertChecked(target, DefaultUnits(qvutWavelength), qvuNanometers, &m_position);
    if (FAILED(hr)) return hr;
    m_targetWavelength = target;
    return S_OK;
}

HRESULT CMonoWorkEmulate::MonoReadPosition(double* position) {
    if (!position) return E_POINTER;
    if (!PrepareConverter() && m_pConverter) return m_lastResult;
    // A reading the converter cannot give fails; the caller's value stays.
    return ConvertChecked(m_position, qvuNanometers, DefaultUnits(qvutWavelength), position);
}

HRESULT CMonoWorkEmulate::MonoReadSpeed(double* minimum, double* maximum, double* rampTime) {
    if (!minimum || !maximum || !rampTime) return E_POINTER;
    *minimum = m_minFrequency;
    *maximum = m_maxFrequency;
    *rampTime = m_rampTime;
    return S_OK;
}

HRESULT CMonoWorkEmulate::MonoSetSpeed(double minimum, double maximum, double rampTime) {
    // The three values are kept for MonoReadSpeed; they do not slow down or otherwise affect an
    // emulated move.
    m_minFrequency = minimum;
    m_maxFrequency = maximum;
    m_rampTime = rampTime;
    return S_OK;
}

HRESULT CMonoWorkEmulate::ShutterClose() {
    // Both fields are set together, here and in ShutterOpen, with 0 for closed and 1 for open.
    // ReadShutterPosition answers from m_shutter.
    m_shutter = m_shutterState = 0;
    return S_OK;
}

HRESULT CMonoWorkEmulate::ShutterOpen() {
    m_shutter = m_shutterState = 1;
    return S_OK;
}

HRESULT CMonoWorkEmulate::ReadShutterPosition(int32_t* state) {
    if (!state) return E_POINTER;
    *state = m_shutter;
    return S_OK;
}

HRESULT CMonoWorkEmulate::SetActiveLayout(int32_t layout, int32_t turret) {
    // A layout outside 1 to 3 is ignored and the old one kept, but the turret move is still made
    // and its status is the result.
    if (layout >= 1 && layout <= 3) m_layout = layout;
    return MovetoTurretPosition(turret);
}

HRESULT CMonoWorkEmulate::GetActiveLayout(int32_t* layout) {
    // A null pointer is accepted here and gives S_OK, unlike in the other readers of this class.
    if (layout) *layout = m_layout;
    return S_OK;
}

HRESULT CMonoWorkEmulate::PutMonoLaserPowerRate(int32_t rate) {
    m_laserPower = rate;
    return S_OK;
}

HRESULT CMonoWorkEmulate::GetMonoLaserPowerRate(int32_t* rate) {
    if (!rate) return E_POINTER;
    *rate = m_laserPower;
    return S_OK;
}

HRESULT CMonoWorkEmulate::PutMonoLaserEnable(int16_t flag) {
    // The emulated module is on for VARIANT true only.
    m_laserEnabled = flag == VARIANT_TRUE;
    return S_OK;
}

HRESULT CMonoWorkEmulate::GetMonoLaserEnable(VARIANT_BOOL* enabled) {
    if (!enabled) return E_POINTER;
    *enabled = m_laserEnabled ? 1 : 0;
    return S_OK;
}

HRESULT CMonoWorkEmulate::GetInterlockLidStatus(VARIANT_BOOL* open) {
    if (!open) return E_POINTER;
    *open = m_lidStatus;
    return S_OK;
}

HRESULT CMonoWorkEmulate::GetKeySwitchStatus(VARIANT_BOOL* on) {
    // The key switch reads as on at all times; no emulated state stands behind it.
    if (!on) return E_POINTER;
    *on = 1;
    return S_OK;
}

HRESULT CMonoWorkEmulate::GetSystemType(int16_t* type) {
    if (!type) return E_POINTER;
    *type = 1;
    return S_OK;
}
