#pragma once
// A Newport thermoelectric (Peltier) temperature controller on USB through
// CNewportUSB: SCPI-style lines ending in CR LF ("TEC:T?", "TEC:OUTput 1",
// "TEC:SET:T?", "TEC:T 25.5"), answers read into a 64-byte buffer. The
// first instrument the library reports is the one addressed. Without a
// temperature device, or with a converter that cannot take it, the set point
// is refused (E_POINTER, E_INVALIDARG), not sent as 0.
// A line that could not be written fails its command (E_FAIL), an
// unanswered read fails with kNoReply, a reading that is no number with
// kBadReply.

#include "hardware/QVHardware/outside/generic_temp_controller.h"
#include "hardware/QVHardware/outside/newport_usb.h"

class CNewportPeltierCtrlr : public CQVGenericTempCtrlr {
public:
    static constexpr uint32_t kReadLength = 64;

    CNewportPeltierCtrlr(const qvstream& stream,
                         std::unique_ptr<INewportUSBLibrary> library = nullptr);
    ~CNewportPeltierCtrlr() override;

    HRESULT PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) override;
    HRESULT PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    HRESULT SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    bool IsHardwarePresent() override;

    int32_t DeviceNumber() const { return m_nDevice; }

private:
    // The answer text; a failed read, or for `reading` an answer that is
    // no decimal number, is posted and answered as the failure.
    HRESULT readAnswer(std::string* text, bool reading);

    int32_t m_nWorkingUnits = QVSYSTEMLIBLib::qvuDegreesCelcius;
    int32_t m_nDevice = 0;
    // Why the last command's line was not written (S_OK: it was).
    HRESULT m_hrUnsent = S_OK;
    CNewportUSB m_Usb;
};
