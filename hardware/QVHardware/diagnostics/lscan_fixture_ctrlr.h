#pragma once
// The controller of the line-scan detector's board test fixture (USB
// product 505). The fixture reports which board is plugged in (board id,
// request 0xB2 index 110): a main processor board (0, with a Toshiba or
// Hamamatsu head asked through the head-board question), a head board alone
// (4 the I2C Hamamatsu, 5 Toshiba, 6 Hamamatsu) or nothing (7). The board
// list follows that id; the worker runs what clients queue, and at the end
// of a queue, or on an abort, the board under test is switched off and the
// fixture's sixteen lines set at rest.
//
// Fixture registers (request 0xB2): index 9 read / 10 write one byte of
// register 0xA0 (configuration: bits 3-5 the head type, 001 Hamamatsu, 010
// Toshiba) and 0xB1 (power: bit 7 main board, bit 6 head board); index 215
// writes one line (value port x 256 + line).

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "hardware/QVHardware/controller_base.h"
#include "hardware/QVHardware/diagnostics/lscan_board_test.h"
#include "hardware/QVHardware/ezusb_board.h"
#include "hardware/QVHardware/usb_ccd/pda_controller.h"

class CQVUSBLScanFixture : public CQVControllerBase {
public:
    static constexpr uint16_t kProductId = 505;
    static constexpr HRESULT kNotThisBoard = 1413;  // 0x585
    enum HeadBoard : int32_t { kNoHead = 0, kToshiba = 1, kHamamatsu = 2 };

    explicit CQVUSBLScanFixture(const qvstream& stream);
    ~CQVUSBLScanFixture() override;
    // A reconnection's new port is the one the fixture's requests go to.
    void StreamReplaced() override;

    // The board and test walks (134-137) read the board id again before the
    // base answers them from the list; they and the test start answer S_OK.
    // The pre and post steps are the base's, which answer the walks.
    HRESULT SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    HRESULT InitializeDiagnostics(VARIANT_BOOL* successful) override;
    HRESULT GetFirstBoard(int32_t* boardToken, kestrola::com::BSTR* description) override;
    HRESULT StartTest(int32_t board, int32_t test) override;
    // A listed board's test that its list does not offer (the power-off
    // test) is described with the board's name and an empty test name, so
    // that a client's request for it runs.
    HRESULT GetBoardAndTestDescription(int32_t board, int32_t test, kestrola::com::BSTR* boardDescription,
                                       kestrola::com::BSTR* testDescription) override;
    HRESULT RunTest(int32_t board, int32_t test) override;
    HRESULT Abort() override;
    HRESULT AddDiagnosticVariable(int32_t* token, std::u16string_view description,
                                  const kestrola::com::VARIANT& value, int32_t type) override;
    bool IsHardwarePresent() override { return true; }

    // The board under test's controller on a port opened with `connection`
    // ("USB:,5,"); its status lines reach the fixture's clients. A port
    // that does not open is the result, and the previous controller stays.
    HRESULT ConnectDevice(const std::u16string& connection);
    CQVUSBPDACtrlr* DeviceController() const { return m_pDevice.get(); }
    // The board list from the fixture's board id; 0 or the configuration
    // byte's result (a read that fails is the result, nothing written). A
    // board id the fixture does not answer changes nothing and is the result.
    HRESULT BuildBoardList(bool forced, VARIANT_BOOL* successful);
    void ClearBoardList();

    // One prepared request at a time: the command lock is held from the
    // prepare to its execute, and released on every way out (a refused
    // payload included).
    HRESULT PrepareWriteRequest(uint8_t direction, uint16_t index, uint16_t value,
                                const kestrola::com::VARIANT& payload);
    HRESULT PrepareReadRequest(uint8_t direction, uint16_t index, uint16_t value);
    HRESULT ExecuteLongRequest(int32_t* value);
    HRESULT ExecuteRequest(int32_t* value);
    HRESULT VendorRequest(uint8_t direction, uint8_t request, uint16_t index, uint16_t value,
                          uint8_t* data, uint32_t length);
    HRESULT I2CWrite(uint16_t address, uint8_t* data, uint8_t length);
    // E_FAIL when the device answers fewer than `length` bytes.
    HRESULT I2CRead(uint16_t address, uint8_t* data, uint8_t length);

    // Fixture registers, lines and supplies.
    HRESULT ReadRegister(uint8_t reg, uint8_t* value);
    HRESULT WriteRegister(uint8_t reg, uint8_t value);
    HRESULT SetLine(int32_t port, int32_t line, bool high);
    // The supply bits of the power register alone (bit 7 main board, bit 6
    // head board); a failed read writes nothing. Switching the board under
    // test off is the test step's SetBoardPower, which also switches the
    // I2C variant's expander supply.
    HRESULT SetBoardPower(bool on);
    HRESULT SetImagerBoardPower(bool on);
    // Both supplies off through the test step and the sixteen lines at rest
    // (port 0 lines 0-5 high, 6 and 7 low; port 1 all low), 50 ms after each.
    void RestFixture();

    int32_t HeadBoardType() const { return m_nHeadBoardType; }
    bool IsI2CVariant() const { return m_bI2CVariant; }
    int32_t LastBoardId() const { return m_nLastBoardId; }
    const std::string& GetTableFilePath() const { return m_strTableFilePath; }
    int32_t FirmwarePathVariable() const { return m_nFirmwarePathToken; }
    CQVLScanBoardTest& TestStep() { return m_TestStep; }
    // Open head-board questions in the process.
    static int32_t OpenHeadBoardDialogs() { return s_nOpenHeadDialogs.load(); }

private:
    bool aborted();
    HRESULT execute(uint32_t* returned, int32_t* value, bool wantLong);
    // One request under the command lock; a failing transfer raises its error.
    HRESULT request(uint8_t direction, uint8_t request, uint16_t index, uint16_t value,
                    uint8_t* data, uint32_t length, uint32_t* returned);
    int32_t dispatch(int32_t board, int32_t test);
    void dropDevice();

    static std::atomic<int32_t> s_nOpenHeadDialogs;
    int32_t m_nHeadBoardType = kNoHead;
    bool m_bI2CVariant = false;
    int32_t m_nLastBoardId = 7;
    CQVEzUsbDevice m_EzUsb;
    // The prepared request, and the thread whose prepare holds the command
    // lock for it (both read and written under that lock).
    bool m_bPrepared = false;
    std::thread::id m_PreparedBy;
    uint8_t m_nDirection = 0;
    uint16_t m_nIndex = 0, m_nValue = 0;
    uint8_t m_Payload[4] = {0, 0, 0, 0};
    uint32_t m_nPayloadLength = 0;
    std::string m_strTableFilePath;
    CQVLScanBoardTest m_TestStep;
    std::unique_ptr<CQVUSBPDACtrlr> m_pDevice;
    int32_t m_nFirmwarePathToken = 0;
    bool m_bListBuilt = false;
    std::atomic<bool> m_bRestartingWorker{false};
};
