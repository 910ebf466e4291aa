#pragma once
// The MCA-3 multichannel-analyser card behind its library "MCA3LIB.DLL"
// (loaded as MCA3LIB.so or libMCA3LIB.so from the driver folder of the
// communications settings): the counting data device's start, stop, status,
// channel reads and writes, run and live time, sweeps. The library keeps
// one card state for the whole process, so only one controller holds it at
// a time; channel numbers outside the card's array are refused
// (E_INVALIDARG), and readings travel as typed values.

#include <atomic>
#include <cstdint>

#include "hardware/QVHardware/counting_card_controller.h"
#include "hardware/QVHardware/fluorescence/mca3_library.h"

class CQVMCA3cardCtrlr : public CQVCountingCardCtrlr {
public:
    explicit CQVMCA3cardCtrlr(const qvstream& stream);
    ~CQVMCA3cardCtrlr() override;

    HRESULT PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) override;
    HRESULT PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    HRESULT SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    bool IsHardwarePresent() override;

    bool ConfigureAndStart(double runTime, int32_t channels, double sweeps, double dwell,
                           int32_t inputMode, int32_t startSignal, int32_t stopSignal);
    bool IsAcquiring();
    bool SupportsMCS() const { return m_bMCS; }
    bool SupportsTCSPC() const { return m_bTCSPC; }

protected:
    // The channels of the array the library last published: the settings
    // may ask for a count the library refused.
    int32_t settingsRange() const override { return m_nArrayRange; }

private:
    void readStatus();
    void release();

    qvmca3::Library m_Lib;
    qvmca3::BoardRecord m_Board;
    qvmca3::SettingsRecord m_Settings;
    qvmca3::PresetRecord m_Preset;
    qvmca3::ThresholdRecord m_Threshold;
    qvmca3::AnalogRecord m_Analog;
    qvmca3::StatusRecord m_Status;
    int32_t* m_pCell[2] = {nullptr, nullptr};
    int32_t m_nArrayRange = 0;
    bool m_bMCS = false, m_bTCSPC = false;

    static std::atomic<bool> s_bLibraryHeld;
};
