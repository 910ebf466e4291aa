#pragma once
// CQVUSBBoardCtrlr, the base of the controllers that drive instrument boards
// over USB: an embedded EZ-USB access object, the title of diagnostic report
// lines, waiting for a board after a firmware download, finding a firmware
// file, I2C transfers through the board's firmware, the ADS7828 converter
// behind its I2C bus, and measured values checked against their limits.

#include <string>

#include "hardware/QVHardware/controller_base.h"
#include "hardware/QVHardware/ezusb_board.h"

class CQVUSBBoardCtrlr : public CQVControllerBase {
public:
    explicit CQVUSBBoardCtrlr(const qvstream& stream);
    ~CQVUSBBoardCtrlr() override;

    HRESULT PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) override {
        return CQVControllerBase::PostCommandEx(cmd, in, out);
    }
    HRESULT PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override {
        return CQVControllerBase::PreCommandEx(cmd, in);
    }
    HRESULT SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override {
        return CQVControllerBase::SendCommandEx(cmd, in);
    }

    using CQVControllerBase::ReadI2C;
    using CQVControllerBase::WriteI2C;
    // Channel 4 or more is refused; -1 switches every channel off.
    virtual bool SelectI2CChannel(uint16_t address, int8_t channel, int32_t waitMs);
    virtual bool ReadI2CPair(uint16_t address, uint8_t* first, uint8_t* second);
    virtual bool InitI2CDevice(uint16_t address);
    virtual bool ReadI2CRegister(uint16_t address, uint8_t reg, uint8_t* value);
    virtual HRESULT WriteI2C(uint16_t address, uint8_t* data, uint8_t length);
    virtual HRESULT ReadI2C(uint16_t address, uint8_t* buffer, uint8_t length);
    // The mean of `samples` readings without the two extremes; 1 when every
    // reading was valid (each transfer done, no sample with its top bits set).
    virtual int32_t ReadADS7828Channel(uint16_t address, int32_t channel, double* result,
                                       int32_t samples, bool report, double delayMs);

    // Polls until a board with the product id is attached or `timeoutSeconds`
    // have passed (on a steady clock); the last count.
    int32_t WaitForDevice(uint16_t productId, int16_t timeoutSeconds);
    void ReportStatusText(const std::string& title, const std::string& line, int32_t blanksAfter,
                          int32_t blanksBefore);
    // S_OK when the file exists or the user picked one (copied and checked);
    // E_FAIL otherwise.
    HRESULT LocateFirmwareFile(const std::string& path);
    // `blanks` 0 or more: the five-decimal expectation line has that many
    // blanks before "Lower Limit" and four before "Upper Limit" (the PMT
    // board's form).
    HRESULT CheckMeasuredValue(double measured, double expected, double lower, double upper,
                               std::string label, std::string quantity, int32_t blanksAfter,
                               int32_t valueFormat, int32_t limitsFormat, int32_t blanks = -1);

    CQVEzUsbDevice& EzUsb() { return m_EzUsb; }
    // After a reconnection the board port and the access object take the
    // new stream's port in place of the closed one.
    void StreamReplaced() override;

protected:
    kestrola::com::ComPtr<kestrola::hw::IICommunications> m_pBoardPort;
    std::string m_strStatusText;
    CQVEzUsbDevice m_EzUsb;
};
