#pragma once
// A Thermo NESLAB circulating bath: the NESLAB binary frame (neslab_frame.h)
// written and read as whole byte arrays, replies checked (count byte, checksum,
// command byte; one that fails a check fails the command, with nothing added)
// and the qualifier byte of value replies setting the precision factor
// (0x10/0x11: 10, 0x20/0x21: 100, else 1). Values cross in
// the attached device's units; without a device, or with a converter that
// cannot take the value, the set commands are refused (E_POINTER,
// E_INVALIDARG) instead of writing 0, and a reading that converter cannot
// take fails (E_INVALIDARG) instead of answering an empty value.

#include <vector>

#include "hardware/QVHardware/outside/generic_temp_controller.h"

class CThermoNESLabBath : public CQVGenericTempCtrlr {
public:
    static constexpr int32_t kSettleMs = 100;
    static constexpr int32_t kProbePauseMs = 1000;

    explicit CThermoNESLabBath(const qvstream& stream);
    ~CThermoNESLabBath() override;

    HRESULT PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) override;
    HRESULT PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    HRESULT SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    bool IsHardwarePresent() override;

    int32_t PrecisionFactor() const { return m_nFactor; }
    static int32_t FactorOf(uint8_t qualifier);

private:
    void transmit(const std::vector<uint8_t>& frame);
    bool readReply(std::vector<uint8_t>* reply, int32_t count);
    HRESULT valueReply(uint8_t expected, qvParamId id, bool isRead, const char* failure,
                       IQVParameterList* out);
    HRESULT switchReply(bool isRead, IQVParameterList* out);
    HRESULT badReply();
    HRESULT notTheReply(const char* failure);

    int32_t m_nBathUnits = QVSYSTEMLIBLib::qvuDegreesCelcius;
    int32_t m_nFactor = 10;
};
