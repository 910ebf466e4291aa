#pragma once
// The motor-controller boards of the uKT imaging spectrometers (Cindral,
// USB product id 257) and of the four halves of the 647KT spectrograph
// (product ids 1034-1037: excitation or emission, first or second half),
// on the Minivex board's requests: grating drive, three-position turret,
// four slits, two swing mirrors, the shutter and two filter wheels. The
// 647KT adds the extended command request 0xC0 (wavelength drive, slits in
// their base units, grating selection and layout), reads the firmware's
// last error after each phase it handles and hands the board's grating
// table to the monochromator component. Messages go through the hardware
// prompt; every wait goes through the clock and ends at a limit.

#include <array>
#include <cstdint>
#include <string>

#include "hardware/QVHardware/diagnostics/board_test_base.h"
#include "hardware/QVHardware/mono/minivex_controller.h"

class CQVCindralCtrlr : public CQVMinivexCtrlr {
public:
    static constexpr uint8_t kExtendedCommand = 0xC0;
    static constexpr uint8_t kLastErrorRequest = 0xCF;

    explicit CQVCindralCtrlr(const qvstream& stream);
    ~CQVCindralCtrlr() override;

    HRESULT PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) override;
    HRESULT PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    HRESULT SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;

    // The board's initialisation error packet shown through the prompt;
    // kind 1 monochromator, 2 filter wheel. The packet read's result.
    virtual HRESULT ChkInitError(int32_t kind);
    // The initialisation error text of a packet (empty: nothing to show).
    static std::string DescribeInitPacket(const uint8_t* bytes, uint32_t count, int32_t kind);
    bool IsAccessoryBusy();
    // 1 when nothing moves, 0 when something is busy, else the failure.
    int32_t AreMovesAllDone(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out);
    CQVBoardTestBase& BoardTest() { return m_BoardTest; }

    // Diagnostics: the motor-controller board (token 10) with its memory,
    // FPGA, motor, slit, mirror, shutter, USB hub and firmware tests
    // (kt_diagnostics.cpp).
    static constexpr int32_t kKtBoardToken = 10;
    HRESULT InitializeDiagnostics(VARIANT_BOOL* successful) override;
    HRESULT QueueBoardTest(int32_t board, int32_t test) override;
    HRESULT RunTest(int32_t board, int32_t test) override;
    HRESULT TestSram() override;
    HRESULT TestFpga() override;
    HRESULT TestGratingSensors() override;
    HRESULT TestFilterWheelInit() override;
    HRESULT DownloadFirmware() override;
    HRESULT TestSlitInit();
    HRESULT TestMirrorInit();
    HRESULT TestShutter();
    // Board status: the system's (drive and turret busy, registers 1 and 2)
    // and one motor device's (busy, register 3, step counter).
    struct SystemStatus {
        uint8_t driveBusy = 0, turretBusy = 0, register1 = 0, register2 = 0;
    };
    struct DeviceStatus {
        uint8_t busy = 0, register3 = 0;
        uint16_t counter = 0;
    };
    SystemStatus ReadSystemStatus();
    DeviceStatus ReadDeviceStatus(int32_t device);
    SystemStatus MoveMonoAndWait(float target);
    SystemStatus IdentifyTurret();
    int32_t ReadTurretPosition();
    void MoveTurretAndWait(int32_t position);
    std::pair<DeviceStatus, DeviceStatus> InitFilterWheels();
    DeviceStatus InitSlit(int32_t slit);
    std::pair<DeviceStatus, DeviceStatus> InitMirrors();
    DeviceStatus MoveMirror(int32_t mirror, int32_t position);
    HRESULT ShutterCycleStep(int32_t selector, int32_t mirrorPosition, bool open);

protected:
    virtual const char* ClassName() const { return "CQVCindralCtrlr"; }
    [[noreturn]] void Post(HRESULT hr, const char* text, const char* function);
    // Reads up to `room` bytes of board command `command`; the count read.
    uint32_t ReadBlock(uint16_t command, uint16_t argument, uint8_t* bytes, uint32_t room);
    // The answer of the prepared 4-byte position read; a reply too short
    // for its value fails, naming `function`.
    uint32_t readPosition(const char* function);
    // The board-not-ready flag (command 1); a missing answer fails.
    uint32_t readNotReady(const char* function);
    void prepareMirrorRead(IQVParameterList* in);
    void postMirrorAnswer(IQVParameterList* out);
    void postBusyAnswer(IQVParameterList* out);
    void postMovesDone(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out);
    kestrola::com::ComPtr<IQVConverter> converterOf(IQVParameterList* in);

    // Polls `done` through the clock until it holds; an error at the limit.
    template <class Done>
    void waitFor(Done done, const char* function);
    // Starts the homing `request` of devices `device` and `device` + 1 and
    // waits until neither is busy; their last states.
    std::pair<DeviceStatus, DeviceStatus> initDevicePair(uint16_t request, int32_t device,
                                                         const char* function);
    // A RAM pass over [0x2000, 0x7FFF) in code (0xA3) or data (0xBE) space.
    bool ramPass(bool code, uint8_t pattern, bool increment, bool writeFirst);

    CQVBoardTestBase m_BoardTest;
    HRESULT m_hrMirrorRequest = E_FAIL;
    bool m_bKtDiagnosticsReady = false;
};

class CQV647KTCtrlr : public CQVCindralCtrlr {
public:
    // Unit 1 excitation, 2 emission; half 1 first, 2 second.
    CQV647KTCtrlr(const qvstream& stream, int32_t unit, int32_t half);
    ~CQV647KTCtrlr() override;

    HRESULT PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) override;
    HRESULT PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    HRESULT SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    HRESULT ChkInitError(int32_t kind) override;

    HRESULT PrepareExtRead(uint8_t direction, uint16_t command, uint16_t argument);
    HRESULT PrepareExtWrite(uint8_t direction, uint16_t command, uint16_t argument,
                            const kestrola::com::Variant& value);
    // 1 when the firmware reports no error; 0 when it reports one or does
    // not answer (traced).
    int32_t CheckLastError(qvStdCmdSet cmd, int32_t phase);
    void PostInitStuff(IQVParameterList* in);
    static int32_t SlitGroupOf(int32_t slit);
    static std::string LastErrorName(uint8_t code);

    int32_t Unit() const { return m_lUnit; }
    int32_t Half() const { return m_lHalf; }
    int32_t Layout() const { return m_lLayout; }
    struct Grating {
        float density = 0.0f, blaze = 0.0f;
    };
    const std::array<Grating, 3>& Gratings() const { return m_Gratings; }

protected:
    const char* ClassName() const override { return "CQV647KTCtrlr"; }

private:
    void selectGrating(IQVParameterList* in, int32_t index);
    void moveWavelength(IQVParameterList* in);
    void calibrateWavelength(IQVParameterList* in);
    void readWavelength(IQVParameterList* out);
    void moveSlit(IQVParameterList* in);
    void readSlit(IQVParameterList* in, IQVParameterList* out);
    HRESULT handled(qvStdCmdSet cmd, int32_t phase, HRESULT hr);

    int32_t m_lUnit, m_lHalf;
    int32_t m_lLayout = -1;
    std::array<Grating, 3> m_Gratings{};
};
