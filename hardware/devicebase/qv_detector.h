#pragma once
// CQVDetector: the base class of every detector engine, on CQVDevice. It adds
// an integration time, accumulations, a time interval, the multi-acquisition
// settings, a gain list, busy and ready tests, temperature and data read-out,
// and three configuration values (channel type and lateral flag stored in the
// component's key, an additional integration time). Each hardware operation
// is one standard command with the device number in the input list; without
// a controller it answers from its members or does nothing.
//
// Slots 0 to 100 are the device's; the detector's own follow from 101.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "hardware/devicebase/qv_device.h"

// A gain: the token sent to the controller and its name.
struct CQVGainEntry {
    int32_t value = 0;
    std::u16string name;
};

class CQVDetector : public CQVDevice {
public:
    explicit CQVDetector(CQVEventWindow* eventWindow);
    ~CQVDetector() override;

    HRESULT SetDeviceConfigProperty(qvDeviceConfigProperty property,
                                    const kestrola::com::VARIANT& newVal,
                                    const kestrola::com::VARIANT& newVal2,
                                    const kestrola::com::VARIANT& newVal3,
                                    const kestrola::com::VARIANT& newVal4) override;
    HRESULT GetDeviceConfigProperty(qvDeviceConfigProperty property,
                                    kestrola::com::VARIANT* pVal) override;
    // Keeps the integration time in step when the time units change.
    HRESULT SetDefaultUnits(qvUnitsType type, qvUnits units) override;
    HRESULT Save() override;
    HRESULT Load() override;
    HRESULT ActionGet(qvExpCommand command, IQVExpParamList* params) override;
    HRESULT ActionSet(qvExpCommand command, IQVExpParamList* params) override;
    HRESULT ValidateGet(qvExpCommand command, IQVExpParamList* params) override;
    HRESULT ValidateSet(qvExpCommand command, IQVExpParamList* params) override;
    HRESULT SaveDefaultWorkingUnits() override { return S_OK; }
    HRESULT LoadDeviceProperties() override { return S_OK; }
    // Appends the time and temperature records (without emptying the list).
    HRESULT SetSupportedUnits() override;
    HRESULT LoadDefaultWorkingUnits() override { return S_OK; }
    HRESULT SetDefaultDBInfo() override { return S_OK; }
    HRESULT AddSupportedOperatingModes() override;

    // 101-126
    virtual HRESULT GetIntegrationTime(double* time);
    // 1 busy, 0 not busy (the controller's 16-bit status, sign-extended).
    // Also tells the clients whether the detector waits for a trigger.
    virtual int32_t IsBusy();
    virtual HRESULT GetData(kestrola::com::VARIANT* data);
    virtual HRESULT SetIntegrationTime(double time);
    virtual HRESULT ReadTemperature(double* temperature);
    virtual HRESULT GetFirstGain(kestrola::com::BSTR* name, int32_t* value);
    virtual HRESULT GetNextGain(kestrola::com::BSTR* name, int32_t* value);
    virtual HRESULT SetAccumulationMode(int32_t mode);
    virtual HRESULT GetAccumulationMode(int32_t* mode);
    virtual HRESULT SetNumberOfAccumulations(int32_t count);
    virtual HRESULT GetNumberOfAccumulations(int32_t* count);
    virtual HRESULT SetTimeInterval(double interval);
    virtual HRESULT GetTimeInterval(double* interval);
    virtual HRESULT get_ReadyForAcquisition(VARIANT_BOOL* ready);
    virtual HRESULT StopAcquisition();
    virtual HRESULT StopDetector();
    virtual HRESULT GetMultiAcqShutterMode(int32_t* mode);
    virtual HRESULT SetMultiAcqShutterMode(int32_t mode);
    virtual HRESULT SetMultiAcqDelay(int32_t state, double delay);
    virtual HRESULT GetMultiAcqDelay(int32_t state, double* delay);
    virtual HRESULT SetMultiAcqCleanCount(int32_t state, int32_t count);
    virtual HRESULT GetMultiAcqCleanCount(int32_t state, int32_t* count);
    virtual HRESULT GetMultiAcqHardwareMode(VARIANT_BOOL* mode);
    virtual HRESULT SetMultiAcqHardwareMode(VARIANT_BOOL mode);
    virtual HRESULT SetMultiAcqTotalTime(double time);
    virtual HRESULT GetMultiAcqTotalTime(double* time);

    // The command's own result; S_OK without a controller.
    HRESULT PauseDetector();
    HRESULT ContinueDetector();
    // Three gains 1 "Gain 1", 2 "Gain 2", 3 "Gain 3".
    void FillDefaultGains();

protected:
    // The default time units (qvutTime) as the device gives them.
    int32_t DefaultTimeUnits();
    // Clears the input list, adds the device number and `inputs`, clears the
    // output list and sends the command.
    void SendDetectorCommand(
        qvStdCmdSet command,
        std::initializer_list<std::pair<qvParamId, kestrola::com::Variant>> inputs = {});
    // The same, then one output converted.
    kestrola::com::Variant Query(
        qvStdCmdSet command, qvParamId output, VARTYPE type,
        std::initializer_list<std::pair<qvParamId, kestrola::com::Variant>> inputs = {});
    // The command's own status (raised when it fails); S_OK without controller.
    HRESULT SendForResult(qvStdCmdSet command);
    HRESULT StepGain(bool first, kestrola::com::BSTR* name, int32_t* value);

    double m_IntegrationTime = -1.0;
    double m_TimeInterval = -1.0;
    int32_t m_NumberOfAccumulations = -1;
    VARIANT_BOOL m_MultiAcqHardwareMode = VARIANT_FALSE;
    std::vector<std::unique_ptr<CQVGainEntry>> m_Gains;
    size_t m_GainCursor = 0;
    qvStdCmdSet m_StatusCommand = qv_std_detector_status;
    int32_t m_ChannelType = 1;
    // Filled, walked and freed by derived engines.
    std::vector<CQVGainEntry*> m_ReferenceGains;
    int32_t m_DetectorIsLateral = 0;
    double m_AddtlIntegrationTime = -1.0;

private:
    // The kind of busy-status event still queued to the event window (0
    // none, 1 plain, 2 waiting for trigger): polling posts one event per
    // change, not one per call, so the window's thread is not flooded.
    std::shared_ptr<std::atomic<int32_t>> m_pPendingBusyEvent =
        std::make_shared<std::atomic<int32_t>>(0);
};
