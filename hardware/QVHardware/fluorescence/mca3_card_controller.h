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

#include "hardware/QVHardware/controller_base.h"
#include "hardware/QVHardware/fluorescence/mca3_library.h"
#include "hardware/QVHardware/outside/outside_support.h"
#include "platform/os/dynamic_library.h"

class CQVMCA3cardCtrlr : public CQVControllerBase {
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
    int32_t ChannelCount() const { return m_nChannels; }
    bool SupportsMCS() const { return m_bMCS; }
    bool SupportsTCSPC() const { return m_bTCSPC; }
    const qvoutside::TraceRecord& Traces() const { return m_Trace; }

private:
    void readStatus();
    // The channel index n (reversed when asked); -1 outside the array.
    int32_t channelIndex(int32_t n, bool reverse) const;
    void release();

    kestrola::os::DynamicLibrary m_Dll;
    qvmca3::Library m_Lib;
    bool m_bHolding = false;
    qvmca3::BoardRecord m_Board;
    qvmca3::SettingsRecord m_Settings;
    qvmca3::PresetRecord m_Preset;
    qvmca3::ThresholdRecord m_Threshold;
    qvmca3::AnalogRecord m_Analog;
    qvmca3::StatusRecord m_Status;
    int32_t* m_pCell[2] = {nullptr, nullptr};
    int32_t* m_pView = nullptr;
    int32_t m_nChannels = 0;
    bool m_bMCS = false, m_bTCSPC = false;
    qvoutside::TraceRecord m_Trace;

    static std::atomic<bool> s_bLibraryHeld;
};
