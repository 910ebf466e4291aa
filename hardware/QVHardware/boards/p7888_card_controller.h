#pragma once
// The P7888 multiscaler card behind its library "P8881ELB.DLL" (loaded as
// P8881ELB.so or libP8881ELB.so from the driver folder): fast multichannel
// scaling for the counting data device. As with the MCA-3, one controller
// holds the library's process-wide card state at a time, channel numbers
// outside the array are refused (E_INVALIDARG) and readings are typed.

#include <atomic>

#include "hardware/QVHardware/boards/p7888_library.h"
#include "hardware/QVHardware/counting_card_controller.h"

class CQVP7888cardCtrlr : public CQVCountingCardCtrlr {
public:
    explicit CQVP7888cardCtrlr(const qvstream& stream);
    ~CQVP7888cardCtrlr() override;

    HRESULT PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) override;
    HRESULT PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    HRESULT SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    bool IsHardwarePresent() override;

    bool ConfigureAndStart(double dwell, int32_t channels, int32_t sweeps, double runTime);

protected:
    int32_t settingsRange() const override { return m_Settings.range; }

private:
    // The send and answer steps of a command; a COM error they raise is
    // posted by the step. `refused` tells the answer step's channel refusal,
    // posted already.
    HRESULT sendCommand(QVSYSTEMLIBLib::qvStdCmdSet cmd, IQVParameterList* in);
    HRESULT postCommand(QVSYSTEMLIBLib::qvStdCmdSet cmd, IQVParameterList* in,
                        IQVParameterList* out, bool* refused);
    void readStatus();
    void release();

    qvp7888::SetFn m_Set = nullptr, m_Get = nullptr;
    qvp7888::SetDataFn m_SetData = nullptr;
    qvp7888::StatusFn m_Status = nullptr;
    qvp7888::StartFn m_Start = nullptr;
    qvp7888::CardFn m_Halt = nullptr, m_Erase = nullptr;
    qvp7888::LeaveFn m_Leave = nullptr;
    qvp7888::BoardRecord m_Board;
    qvp7888::SettingsRecord m_Settings;
    qvp7888::PresetRecord m_Preset;
    qvp7888::ThresholdRecord m_Threshold;
    qvp7888::ExtraRecord m_Extra;
    qvp7888::StatusRecord m_StatusRecord;
    int32_t* m_pCell = nullptr;
    // 0 erases the card at a start; set by qv_std_set_nbofsweeps.
    int32_t m_nAccumulate = 0;

    static std::atomic<bool> s_bLibraryHeld;
};
