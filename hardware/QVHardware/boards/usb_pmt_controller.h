#pragma once
// CQVUSBPMTCtrlr, the controller of the "ZRW PMT" board (product id
// 0x0400), a USB photomultiplier controller: high voltage, gain, DC
// offset, discriminator threshold, filters, LEDs, port, acquisition mode,
// status, ADC channels, kinetic series and the configuration and
// scale/offset records of its controller and socket boards, one vendor
// request each. Set commands are sent in PreCommandEx (a refused one fails
// the command there); get commands are read in PostCommandEx.
//
// Diagnostics: the board "ZRW PMT" with its voltage checks, EEPROM, LED,
// pre-amplifier path, PGA, programming and serial-number tests. The LED
// test asks the operator through the hardware prompt's modeless Operator
// Input while it flashes the LED; an abort closes the question.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "hardware/QVHardware/fluorescence/usb_board_selftest.h"

class CQVUSBPMTCtrlr : public CQVUSBBoardSelfTest {
public:
    static constexpr uint16_t kProductId = 0x0400;

    explicit CQVUSBPMTCtrlr(const qvstream& stream);
    ~CQVUSBPMTCtrlr() override;

    HRESULT PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    HRESULT SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    HRESULT PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) override;
    // Reads the identity (the product string's first six characters) and
    // answers true.
    bool IsHardwarePresent() override;

    HRESULT InitializeDiagnostics(VARIANT_BOOL* successful) override;
    HRESULT GetFirstBoard(int32_t* boardToken, kestrola::com::BSTR* description) override;
    HRESULT RunTest(int32_t board, int32_t test) override;
    HRESULT Abort() override;
    virtual HRESULT BuildBoardList();

    // The firmware version in an identity text (0 without a digit).
    static double VersionOf(const std::u16string& identity);
    const std::u16string& Identity() const { return m_strIdentity; }

    // Board requests of the tests (no data stage).
    bool SetOffsetDAC(uint16_t count, int32_t waitMs);
    bool SetPGAInputFilter(uint16_t code);
    bool SetPGAGain(uint16_t gain);
    bool SetLEDs(uint8_t pattern);
    bool SetTAFilter(uint8_t code);
    bool ReadMuxVoltage(double* volts, int32_t channel, uint16_t value, bool report);
    bool CheckDACRange(double minimum, double maximum, double tolerance, int32_t waitMs);
    bool SeekRMSOUT(double target, double tolerance, double* offset, double* dac, double gain,
                    bool report);
    // The base's check with the board's own expectation line (eleven blanks
    // before "Lower Limit").
    HRESULT CheckMeasuredValue(double measured, double expected, double lower, double upper,
                               const std::string& label, const std::string& quantity,
                               int32_t linesAfter, int32_t valueDecimals, int32_t limitDecimals);

    HRESULT TestVoltages();
    HRESULT TestLEDs();
    HRESULT TestFilterPath(int32_t token);
    HRESULT TestPGA();
    HRESULT AssignSerialNumbers();
    HRESULT ReadRecordSerial(uint8_t request, std::string* text);
    HRESULT WriteRecordSerial(uint8_t request, int64_t number);
    int32_t ControllerSerialToken() const { return m_nControllerToken; }
    int32_t SocketSerialToken() const { return m_nSocketToken; }

protected:
    struct Prepared {
        uint8_t direction = 1, request = 0;
        uint16_t value = 0, index = 0;
        std::vector<uint8_t> data;
        uint32_t length = 4;
    };
    // The value's type gives the data stage (1, 2 or 4 bytes, or a float's
    // four) and wValue; other types are refused.
    static HRESULT PrepareWrite(uint8_t request, const kestrola::com::VARIANT& value, uint16_t index,
                                Prepared* out);
    HRESULT Transfer(Prepared& r, std::vector<uint8_t>* reply);
    // The board list, the serial-number variables and the report prefix;
    // E_FAIL, with no variable set, when the board is there but its
    // connection does not open again.
    HRESULT prepareDiagnostics();

    Prepared m_Prepared;
    std::u16string m_strIdentity;
    int32_t m_nAcqMode = 0, m_nFrequencyRange = 0;
    double m_dDcOffset = 0;
    int16_t m_nKineticPoints = 0;
    int32_t m_nControllerToken = 0, m_nSocketToken = 0;
    std::string m_strBoardPrefix;
    // The LED test's question: answered, or closed by an abort.
    std::mutex m_AnswerLock;
    std::condition_variable m_Answered;
    int32_t m_nAnswer = kQVVerdictNone;
    std::atomic<bool> m_bAbortQuestion{false};
};
