#pragma once
// The Ordavex serial data-acquisition controller and its lifetime variant.
// It speaks the Ashgrove controller's text protocol and adds the numbered
// "Z" commands: monochromator drive in drive units ("Z60"-"Z65"), index
// accessories ("Z450"-"Z465", type codes 3 polarizer, 4 filter wheel, 5
// sample changer), lamp and phosphorimeter ("Z30"-"Z37"), lifetime state
// ("Z41"), and the controller-based scan ("Z500"-"Z557"). A failed
// confirmation asks the controller's last error ("Z23") and answers
// 0x80040202. The HARDWARE.INI component is its configuration.
//
// Waits that the controller could prolong for ever (the high-voltage
// settle, the quick auto-scale, the light-source change) poll on the
// process clock and end at a deadline.

#include <memory>
#include <string>

#include "hardware/QVHardware/boards/ordavex_config.h"
#include "hardware/QVHardware/fluorescence/ashgrove_controller.h"

class CQVOrdavexCtrlr : public CQVAshgroveCtrlr {
public:
    static constexpr HRESULT kConfirmFailed = static_cast<HRESULT>(0x80040202);
    static constexpr int32_t kPollDeadlineMs = 60000;
    static constexpr int32_t kPointsPerRequest = 10;

    explicit CQVOrdavexCtrlr(const qvstream& stream);
    ~CQVOrdavexCtrlr() override;

    HRESULT PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) override;
    HRESULT PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    HRESULT SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    HRESULT ControllerConfigure() override;
    void StreamReplaced() override;
    bool IsHardwarePresent() override { return false; }
    int32_t BuildInputTriggerList() override;
    int32_t BuildOutputTriggerList() override;
    HRESULT InitializeComponentStates(IQVParameterList* in) override;
    HRESULT DetectorStartAcquisition(std::string* text, IQVParameterList* in) override;
    void BuildIntelligentScanParametersCmd(std::string* text, IQVParameterList* in) override;
    HRESULT PrepareForAcquisition(IQVParameterList* in) override;
    HRESULT ReadandFillResultsObject(IQVParameterList* in, double* value, int32_t* gain,
                                     int16_t* overRange) override;

    static std::string GetControllerTypeFromQVType(int32_t type);
    bool IsControllerBasedScan(IQVParameterList* in);
    HRESULT SetLifetimeState(int32_t state);
    void SetFirmwareVersion(double version) { m_dFirmwareVersion = version; }
    int32_t PointsPerCycle() const { return m_nPointsPerCycle; }
    CQVOrdavexConfig* HardwareIni() { return m_pIni.get(); }

protected:
    // The confirmation of `text`; a failure asks "Z23" and leaves with
    // 0x80040202 recorded under `function`.
    void confirmOrFail(const std::string& text, const char* function);
    void sendCR(const std::string& text) { m_Stream << text.c_str() << qvsendCR; }
    // Sends, and confirms as above.
    void command(std::initializer_list<std::string> parts, const char* function);
    bool monoHasGratings(int32_t device);
    void checkHVBusy(IQVParameterList* in);
    void quickAutoScale(IQVParameterList* in);
    void sendPhosParameters();
    void phosEnableCheck(IQVParameterList* in);
    void lightSourceDelay(IQVParameterList* in);
    void prepareDriveMove(IQVParameterList* in);
    void prepareCalibration(IQVParameterList* in);
    std::string typeText(IQVParameterList* in);
    void clearScanParams();
    void sendShutterMode();

    std::unique_ptr<CQVOrdavexConfig> m_pIni;
    std::string m_strCalibration;
    bool m_bPhosValid = false;
    std::array<int32_t, 5> m_nPhos{-1, -1, -1, -1, -1};
    std::array<int32_t, 5> m_nPhosSent{-1, -1, -1, -1, -1};
    bool m_bInputTriggerArmed = false;
    bool m_bPhosStateChanged = false;
    int32_t m_nPaused = 0, m_nStopping = 0;
    int32_t m_nChannelStarts = 0, m_nLastStarted = -1, m_nChannelsInUse = 0;
    int32_t m_nShutterFlagSeen = 0;
    int16_t m_nBusyReported = 0;
    int32_t m_nPointsPerCycle = 0;
    bool m_bSendAwaited = true;
};

class CQVLumeqCtrlr : public CQVOrdavexCtrlr {
public:
    explicit CQVLumeqCtrlr(const qvstream& stream);
    ~CQVLumeqCtrlr() override;
    HRESULT PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) override;
    HRESULT PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    HRESULT SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
};
