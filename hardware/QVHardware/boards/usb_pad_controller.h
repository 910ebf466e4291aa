#pragma once
// The pulse/analog acquisition board (PAD): the standard commands 241 to
// 253 forwarded to its analog-input acquisition object. The controller is
// kept only while that object has its outside component and the board is
// present.

#include <memory>
#include <string>

#include "hardware/QVHardware/analog_input_daq.h"
#include "hardware/QVHardware/controller_base.h"
#include "hardware/QVHardware/outside/outside_support.h"

class CQVUSBPADCtrlr : public CQVControllerBase {
public:
    explicit CQVUSBPADCtrlr(const qvstream& stream);
    ~CQVUSBPADCtrlr() override;

    HRESULT PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) override;
    HRESULT PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    HRESULT SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    bool IsHardwarePresent() override;
    HRESULT CheckDevicePresent() const { return m_pDaq ? S_OK : E_FAIL; }

private:
    // The steps of one PAD command; a COM error they throw is the step's.
    // ReadInputs answers E_POINTER, unposted, for a program that is not there.
    HRESULT ReadInputs(QVSYSTEMLIBLib::qvStdCmdSet cmd, IQVParameterList* in);
    HRESULT AddOutputs(QVSYSTEMLIBLib::qvStdCmdSet cmd, IQVParameterList* out);
    // The acquisition object's call of one PAD command; a COM error it
    // throws is the send step's.
    HRESULT SendToDaq(QVSYSTEMLIBLib::qvStdCmdSet cmd);

    std::unique_ptr<CQVAnalogInputDAQ> m_pDaq;
    std::u16string m_strProgram;
    int32_t m_nChannel = 0;
    bool m_bEnable = false;
    int32_t m_nMode = 0, m_nAmount = 0, m_nFrameSize = 0;
    bool m_bBusy = false;
    kestrola::com::Variant m_Payload;
    int32_t m_nSampleCount = 0;
    int32_t m_nForce = 0, m_nEmulate = 0;
    bool m_bInitialized = false;
};
