#pragma once
// CMonoWorkEmulate: the monochromator without hardware. It keeps a
// position, a turret index, the slit widths, the shutter, the speeds, the
// layout and the laser settings in memory and answers every operation that
// would reach a controller from them; everything else is the real driver's
// code. Initialize posts the Initialized notification at once (no worker).
//
// A fresh emulator stands at 500 nm, shutter closed, turret 0, layout 1, the
// slits 0..5 at 1.1 to 1.6 (bandpass until Initialize takes the default
// slit-width units), every motor speed 0.

#include <array>

#include "hardware/QVMono/mono_work.h"

class CMonoWorkEmulate final : public CMonoWork {
public:
    CMonoWorkEmulate(CQVEventWindow* eventWindow, CQVLogger* log);
    ~CMonoWorkEmulate() override;

    HRESULT ReadString(int32_t, kestrola::com::BSTR*) override { return S_OK; }
    HRESULT SendString(kestrola::com::BSTR, const kestrola::com::VARIANT&) override { return S_OK; }
    HRESULT GetFirmwareVersion(kestrola::com::BSTR* version) override;
    HRESULT Initialize(const kestrola::com::VARIANT& forceInit,
                       const kestrola::com::VARIANT& emulate,
                       const kestrola::com::VARIANT& nonThreaded) override;
    HRESULT Uninitialize() override { return S_OK; }
    HRESULT OpenCommunications() override { return S_OK; }
    HRESULT CloseCommunications() override { return S_OK; }
    HRESULT OnInitialized(uint32_t message, int32_t status, IQVEventInfo* eventInfo,
                          bool& handled) override;
    HRESULT ReadDisplayMode(int32_t*) override { return S_OK; }
    HRESULT SetDisplayMode(int32_t) override { return S_OK; }
    HRESULT IsBusy(VARIANT_BOOL* busy) override;
    HRESULT IsReady(VARIANT_BOOL* ready) override;
    HRESULT IsStepperBusy(VARIANT_BOOL* busy) override;
    HRESULT IsACCBusy(VARIANT_BOOL* busy) override;
    HRESULT Stop() override { return S_OK; }
    HRESULT ConfigHWNovRam() override { return S_OK; }
    HRESULT MovetoMirrorPosition(int32_t mirror, int32_t position) override;
    HRESULT ReadMirrorPosition(int32_t mirror, int32_t* position) override;
    HRESULT SlitCalibrateToZero(int32_t slit) override;
    HRESULT SlitMovetoPosition(int32_t slit, double width) override;
    HRESULT SlitReadPosition(int32_t slit, double* width) override;
    HRESULT SlitReadLayoutPosition(int32_t slit, double* width) override {
        return SlitReadPosition(slit, width);
    }
    HRESULT SlitReadSpeed(int32_t slit, double* frequency) override;
    HRESULT SlitSetSpeed(int32_t slit, double frequency) override;
    HRESULT ReadGratingDensity(double* density, kestrola::com::VARIANT* densities,
                               kestrola::com::VARIANT* blazes,
                               kestrola::com::VARIANT* descriptions) override;
    HRESULT ReadGratingDensity(double* density, kestrola::com::VARIANT* densities) override;
    HRESULT MovetoGrating(double density) override;
    HRESULT ReadTurretPosition(int32_t* position) override;
    HRESULT MovetoTurretPosition(int32_t position) override;
    HRESULT MonoCalibrate(double actualWavelength, int32_t mode) override;
    HRESULT MonoMoveAbsPosition(double target) override;
    HRESULT MonoReadPosition(double* position) override;
    HRESULT MonoReadSpeed(double* minimum, double* maximum, double* rampTime) override;
    HRESULT MonoSetSpeed(double minimum, double maximum, double rampTime) override;
    HRESULT ShutterClose() override;
    HRESULT ShutterOpen() override;
    HRESULT ReadShutterPosition(int32_t* state) override;
    HRESULT SetShutterToAuto() override { return S_OK; }
    HRESULT SetMonoToManual(bool) override { return S_OK; }
    HRESULT SetActiveLayout(int32_t layout, int32_t turret) override;
    HRESULT GetActiveLayout(int32_t* layout) override;
    HRESULT PutMonoLaserPowerRate(int32_t rate) override;
    HRESULT GetMonoLaserPowerRate(int32_t* rate) override;
    HRESULT PutMonoLaserEnable(int16_t flag) override;
    HRESULT GetMonoLaserEnable(VARIANT_BOOL* enabled) override;
    HRESULT GetInterlockLidStatus(VARIANT_BOOL* open) override;
    HRESULT GetKeySwitchStatus(VARIANT_BOOL* on) override;
    HRESULT GetSystemType(int16_t* type) override;

private:
    // The converter told the current grating; false when it refused.
    bool PrepareConverter();
    // `value` in the units `to`; the converter's failure is answered and
    // `out` left alone.
    HRESULT ConvertChecked(double value, qvUnits from, qvUnits to, double* out);
    // The record of the emulated position (the prompt's confirmed
    // calibration writes it).
    void SaveLastValue() override;

    double m_position = 500.0;  // nanometres
    int32_t m_turret = 0;
    std::array<double, kMonoSlitCount> m_slitWidths{1.1, 1.2, 1.3, 1.4, 1.5, 1.6};
    qvUnits m_slitStorageUnits = QVSYSTEMLIBLib::qvuBandpass;
    double m_slitSpeed = 0.0;
    double m_minFrequency = 0.0, m_maxFrequency = 0.0, m_rampTime = 0.0;
    int32_t m_shutter = 0;
    int32_t m_layout = 1;
    bool m_laserEnabled = false;
    int32_t m_laserPower = 0;
    int16_t m_lidStatus = 0;
};
