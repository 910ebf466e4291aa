#pragma once
// CQVZRWMBoard, the controller of the pulse-counting mother board (product
// id 0x0401): frequency synthesizers, phase and scale settings of the
// lifetime electronics, the high voltage, the trigger block and the
// modulated-LED driver, one vendor request each. Set commands are sent in
// PreCommandEx; get commands are prepared there and read in PostCommandEx.
// A request the board refuses, or a read it answers with too few bytes,
// fails its command; a channel or value that is no number, or one its type
// cannot hold, fails it with E_INVALIDARG before anything is sent.
//
// Diagnostics: the board "ZRW Mother Board" with its voltage checks, RAM
// and EEPROM tests, the USB hub test (on the first removable volume without
// a label), board programming and the serial-number assignment.

#include <cstdint>
#include <string>
#include <vector>

#include "hardware/QVHardware/fluorescence/usb_board_selftest.h"

class CQVZRWMBoard : public CQVUSBBoardSelfTest {
public:
    static constexpr uint16_t kProductId = 0x0401;

    explicit CQVZRWMBoard(const qvstream& stream);
    ~CQVZRWMBoard() override;

    HRESULT PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    HRESULT SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    HRESULT PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) override;
    bool IsHardwarePresent() override { return true; }

    HRESULT InitializeDiagnostics(VARIANT_BOOL* successful) override;
    HRESULT GetFirstBoard(int32_t* boardToken, kestrola::com::BSTR* description) override;
    HRESULT RunTest(int32_t board, int32_t test) override;
    virtual HRESULT BuildBoardList();

    // Board I2C (request 0xED) and port operations of the tests.
    HRESULT I2CWrite(uint8_t address, const uint8_t* bytes, uint32_t count);
    HRESULT I2CRead(uint8_t address, uint8_t* buffer, uint32_t count);
    bool I2CWriteRead(uint8_t address, uint8_t reg, uint8_t* value);
    bool SelectI2CMuxChannel(uint8_t address, uint8_t channel, int32_t waitMs);
    bool InitLM80(uint8_t address);
    HRESULT SelectAnalogInput(uint8_t input);
    HRESULT SwitchHighVoltage(bool on);

    HRESULT TestVoltages();
    HRESULT TestUSBHub();
    HRESULT AssignSerialNumber();
    HRESULT ReadSerialNumber(std::string* text);
    HRESULT WriteSerialNumber(int64_t number);
    int32_t SerialNumberToken() const { return m_nSerialToken; }

protected:
    HRESULT AfterMainProgramRunning(bool reloaded) override;
    HRESULT UnprogrammedBoardExtra() override;
    HRESULT CheckFpga(bool throughLoader);

    struct Pending {
        uint8_t direction = 1;
        uint8_t request = 0;
        uint16_t value = 0, index = 0;
        std::vector<uint8_t> data;
        uint32_t readLength = 4;
        bool active = false;
    };
    HRESULT Execute(Pending& request, std::vector<uint8_t>* reply);
    Pending m_Pending;
    HRESULT m_nPreResult = S_OK;
    uint8_t m_nAcqModeMask = 1, m_nStatusMask = 64;
    int32_t m_nSerialToken = 0;
};
