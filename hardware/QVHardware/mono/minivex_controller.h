#pragma once
// The USB board of the Minivex compact spectrometer: grating drive
// (positions in base-grating wavelength units as IEEE singles), a turret of
// up to three positions and a filter wheel, each a board command of vendor
// request 0xB3 (wIndex the command, wValue its argument). The software step
// offset of the current turret position is added to the board's step
// counter after initialisation and turret moves and taken off before a
// turret move. Waits go through the clock and end with an error at a limit.

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "hardware/QVHardware/usb_board_controller.h"

class CQVMinivexCtrlr : public CQVUSBBoardCtrlr {
public:
    static constexpr uint8_t kBoardCommand = 0xB3;
    static constexpr uint8_t kParameterRequest = 0xB2;
    static constexpr int32_t kPollMs = 10;
    // The turret's busy bit is read every 50 ms while it moves.
    static constexpr int32_t kTurretPollMs = 50;
    static constexpr int32_t kBusyDeadlineMs = 60000;

    explicit CQVMinivexCtrlr(const qvstream& stream);
    ~CQVMinivexCtrlr() override;

    HRESULT PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) override;
    HRESULT PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    HRESULT SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    int32_t HardwareConfigStep1() override { return E_NOTIMPL; }
    int32_t HardwareConfigStep2() override { return E_NOTIMPL; }
    int32_t HardwareConfigStep3() override { return E_NOTIMPL; }
    bool IsHardwarePresent() override { return true; }

    // Diagnostics: the motor-controller board (token 7) with its memory,
    // EEPROM, FPGA, motor, USB hub and firmware-download tests, run on the
    // base's worker one after the other (minivex_diagnostics.cpp).
    static constexpr int32_t kBoardToken = 7;
    static constexpr int32_t kAbortLimitMs = 30000;
    HRESULT InitializeDiagnostics(VARIANT_BOOL* successful) override;
    HRESULT StartTest(int32_t board, int32_t test) override;
    HRESULT RunTest(int32_t board, int32_t test) override;
    HRESULT Abort() override;
    HRESULT ReportTestStatus(const std::string& text, int32_t statusToken) override;
    HRESULT ReportTestResult(int32_t passed, int32_t statusToken, int32_t seconds) override;
    HRESULT AddDiagnosticVariable(int32_t* token, std::u16string_view description,
                                  const kestrola::com::VARIANT& value, int32_t type) override;
    // E_FAIL, nothing queued, for a board or test this board does not offer.
    virtual HRESULT QueueBoardTest(int32_t board, int32_t test);
    virtual HRESULT TestSram();
    virtual HRESULT TestEeprom();
    virtual HRESULT TestFpga();
    virtual HRESULT TestHomingSequence();
    virtual HRESULT TestGratingSensors();
    virtual HRESULT TestFilterWheelInit();
    virtual HRESULT TestUsbHub();
    virtual HRESULT DownloadFirmware();

    // The board's status block (board command 0xFFFF): status byte, the two
    // step counters and the sensor bits of its register entries.
    struct StatusBlock {
        uint8_t status = 0;
        uint32_t motorCounter = 0;
        uint16_t filterCounter = 0;
        uint32_t sensors = 0;
    };
    HRESULT ReadStatusBlock(StatusBlock* block);
    // Writes a parameter in the width the board reports for it; 0 when the
    // width is not 1, 2 or 4 bytes (nothing written).
    int32_t WriteBoardParameter(uint16_t number, int32_t value, bool table);
    int32_t WriteBoardParameterFloat(uint16_t number, double value, bool table);
    // The removable drive labelled "QVDIAGDEV" (its mount point), if any. A
    // test names a folder instead (empty: the mount table again).
    static std::optional<std::filesystem::path> FindDiagnosticDrive();
    static void SetDiagnosticDriveForTests(std::filesystem::path folder);
    // EEPROM programming: the areas of the boot loader and the firmware, and
    // the trailer below the firmware.
    static constexpr uint32_t kEepromSize = 0x10000;
    static constexpr uint16_t kFirmwareAddress = 16384;
    static constexpr uint16_t kTrailerAddress = 16368;
    int32_t FirmwarePathToken() const { return m_lFirmwarePathToken; }
    // Set by Abort until the next test is queued.
    bool IsAbortRequested() const { return m_bDiagAbort.load(); }
    // Returns once Abort has raised the flag (at once while it is raised).
    void WaitForAbortRequest() const { m_bDiagAbort.wait(false); }

    // Request operations, shared by the derived boards.
    virtual HRESULT PrepareBoardRequest(uint8_t direction, uint16_t command, uint16_t argument);
    virtual HRESULT PrepareBoardWrite(uint8_t direction, uint16_t command, uint16_t argument,
                                      const kestrola::com::Variant& value);
    // Read answers of 1, 2 or 4 bytes (zero-extended); E_FAIL for another
    // length, the output untouched.
    virtual HRESULT DispatchRequest(uint32_t* answer = nullptr);
    virtual HRESULT ReadPositionRequest(uint32_t* answer);
    virtual uint32_t ReadBusyStatus();

    uint32_t ReadStepCounter(int32_t device);
    void SetStepCounter(int32_t device, int32_t steps);
    void SetCurrentWavelength(int32_t device, double value);
    // Until the turret reports not busy (through the clock, at most the limit).
    void WaitForTurretNotBusy();
    uint32_t ReadTurretBusy();
    // A board number read by the prepared request; a reply too short for its
    // value fails with "The board's answer was incomplete.".
    uint32_t readNumber(const char* function);
    void ApplyOffset(IQVSystemReqd* mono);
    void UndoOffset(IQVSystemReqd* mono);
    HRESULT SelectParameterSet(uint8_t set, uint8_t second);
    int32_t ReadBoardParameter(uint16_t number, bool table);

    uint32_t PowerUpStatus() const { return m_lPowerUpStatus; }
    bool IsTurretMovePending() const { return m_bTurretMovePending; }

protected:
    [[noreturn]] void Fail(HRESULT hr, const char* text, const char* function);
    // Runs one board test on the diagnostic worker: a failed board transfer
    // fails the test and the worker goes on; the result is reported with
    // the test's duration unless the test was aborted.
    HRESULT RunReportedTest(const std::function<HRESULT()>& test);
    // One of the two EEPROM images (the loader, then the firmware): its file
    // in the firmware folder, where it goes and how many bytes it may fill.
    struct FirmwareImage {
        const char* name;
        uint32_t address, area;
    };
    // Reads and measures both images before the first EEPROM byte changes,
    // then programs them in chunks of 512, the firmware followed by its
    // 16-byte trailer just below it.
    HRESULT ProgramFirmwareImages(const FirmwareImage (&files)[2]);
    // The FPGA register test: enabled through `enableAddress`, each pattern
    // written to the four registers and read back.
    HRESULT TestFpgaRegisters(uint16_t enableAddress);
    void postInitStuff(IQVParameterList* in);
    void readIdentity();
    void moveOffset(IQVSystemReqd* mono, int32_t sign);
    void completeTurretMove();
    void prepareMove(IQVParameterList* in);
    void calibrate(IQVParameterList* in);
    void postPosition(IQVParameterList* in, IQVParameterList* out);
    // Polls `done` through the clock until it holds; an error at the limit.
    template <class Done>
    void waitUntil(Done done, const char* function, int32_t pollMs = kPollMs);

    struct Request {
        uint8_t direction = 0;
        uint8_t request = kBoardCommand;
        uint16_t value = 0, index = 0;
        std::array<uint8_t, 8> payload{};  // at most two floats
        uint32_t payloadLength = 0;
    };
    Request m_Request;
    bool m_bRequestPrepared = false;
    bool m_bTurretMovePending = false;
    int32_t m_lBaseUnits = 3;
    int32_t m_lMonoDeviceNumber = 0;
    std::map<int32_t, int32_t> m_mapDeviceInitialized, m_mapUseSoftwareOffset;
    uint32_t m_lPowerUpStatus = 0;

    // Diagnostics.
    bool isAborting() const { return m_bDiagAbort.load(); }
    // Polls the board's busy status through the clock until it is 0, the
    // test is aborted or the limit passes (an error).
    void waitBoardReady(const char* function);
    // Writes `count` bytes to the EEPROM at `address` and reads them back;
    // false (with a result line) on a difference.
    bool programEeprom(uint16_t address, const uint8_t* bytes, uint32_t count);
    // One memory pass of a RAM test over [from, to) in blocks: written, read
    // back and compared; false after the first block with a difference.
    bool compareBlock(uint16_t start, const std::vector<uint8_t>& written, bool eeprom);
    HRESULT rotationTest(bool grating);
    std::atomic<bool> m_bDiagAbort{false};
    bool m_bDiagnosticsReady = false;
    int32_t m_lFirmwarePathToken = 0, m_lStepsToken = 0, m_lIterationsToken = 0;
    // Test constants.
    uint32_t m_lCoarseMask = 0x14, m_lFineMask = 0x28, m_lFilterMask = 0x40;
    int32_t m_lExpectedMotorSteps = 576000, m_lExpectedFilterSteps = 1440;
};
