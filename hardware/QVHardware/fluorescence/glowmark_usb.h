#pragma once
// CQVGlowmarkUSB, the controller of the USB spectrofluorometer (product id
// 0x0404): a single-channel detector with three signal channels, two
// monochromators with gratings and four slits, shutters, filter wheels, two
// polarizers, a sample changer, a bias supply, the xenon and flash lamps
// and hardware trigger lines, all reached by vendor requests 0xB1-0xBA
// through the port object's pass-through. Every command is worked in
// PostCommandEx; samples come on the bulk pipe to a data thread of the
// controller (glowmark_acq_state.h).
//
// Requests are written group/index: 0xBA/0x0F is request 0xBA, index 0x0F,
// with the device, channel or position in the value. A request answers 0
// (done), 1 (the board refused it: a USB status) or the port's failure.
//
// Every wait on the instrument (initialisation, ready to move, busy, the
// acquisition status) polls with a short pause on the clock until a
// deadline, and ends early on Abort; a wait that runs out fails its command
// with its "Command Failed: " message and " - Time Out".

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hardware/QVHardware/fluorescence/glowmark_acq_state.h"
#include "hardware/QVHardware/fluorescence/usb_board_selftest.h"

class CQVGlowmarkUSB : public CQVUSBBoardSelfTest {
public:
    static constexpr uint16_t kProductId = 0x0404;
    static constexpr uint8_t kSystem = 0xB1, kMono = 0xB2, kSlit = 0xB3, kPolarizer = 0xB4,
                             kFilterWheel = 0xB6, kBias = 0xB7, kSampleChanger = 0xB8,
                             kShutter = 0xB9, kAcquisition = 0xBA;
    // The bounded time-out of every pass-through call of the port (ms).
    static constexpr int32_t kPortTimeoutMs = 5000;

    explicit CQVGlowmarkUSB(const qvstream& stream);
    ~CQVGlowmarkUSB() override;

    HRESULT PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    HRESULT SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    HRESULT PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) override;
    int32_t BuildOperatingModeList() override;

    // Ends every wait of a running command early, then the base's abort.
    HRESULT Abort() override;

    // Board diagnostics (glowmark_diagnostics.cpp): the board "Glowmark4
    // Board" and its tests, run on the diagnostic worker.
    static constexpr int32_t kBoardToken = 0;
    HRESULT InitializeDiagnostics(VARIANT_BOOL* successful) override;
    HRESULT RunTest(int32_t board, int32_t test) override;
    // The tests the dispatcher runs without listing them are described too.
    HRESULT GetBoardAndTestDescription(int32_t board, int32_t test, kestrola::com::BSTR* boardDescription,
                                       kestrola::com::BSTR* testDescription) override;
    HRESULT RunTestOperation(int32_t test);
    HRESULT TestVoltages();
    HRESULT WrapTest();
    HRESULT TestShutters();
    HRESULT TestSourceMirror();
    HRESULT TestMonoMotors();
    HRESULT TestSlitMotors();
    HRESULT TestPolarizerMotors();
    HRESULT TestFilterWheelMotors();
    HRESULT TestSampleChangerMotor();
    HRESULT TestAnalog();
    // The motor tests' requests and sensors.
    HRESULT MotorRequest(uint8_t request, uint16_t sub, uint16_t device, uint8_t* data, uint32_t length,
                         uint8_t direction);
    // Polls the group's busy byte until it reads 0 (or, with whileOne, until
    // it no longer reads 1), within the move time limit and the abort flag.
    bool WaitMotorIdle(uint8_t group, uint16_t device, int32_t pollMs, bool whileOne = false);
    bool MoveMotor(uint8_t group, uint16_t device, int32_t steps);
    bool InitMotor(uint8_t group, uint16_t device);
    // True when the bits were set in more samples than not; transferred, when
    // given, is set to whether every request of the read-out succeeded.
    bool ReadSense(uint16_t address, uint8_t mask, int32_t samples, bool window, int32_t windowMs = 300,
                   bool* transferred = nullptr);
    // True when the instrument error list holds (code, device); unread, when
    // given, is set when the list could not be read at all.
    bool CheckErrorList(uint8_t code, uint8_t device, bool* unread = nullptr);
    // A motor's initialisation in a motor test: the error list cleared,
    // the motor initialised `times` times, then the list read. True only when
    // every initialisation ran, the list was read and it holds no (code, device).
    bool InitAccessory(uint8_t group, uint16_t device, int32_t times, uint8_t code);
    HRESULT CheckDriverHoming(uint8_t group, uint16_t device, uint16_t bit);
    bool AccessoryHoming(uint8_t group, uint16_t device, uint16_t sense);
    bool ReadDataFrame(uint8_t frame[16]);
    bool ReadMuxVoltage(int32_t channel, uint32_t* count, double* volts, int32_t samples, bool reference);

    // --- request layer ------------------------------------------------------------
    HRESULT Request(uint8_t direction, uint8_t request, uint16_t index, uint16_t value,
                    uint8_t* data, uint32_t length);
    HRESULT SendRequest(uint8_t request, uint16_t index, uint16_t value) {
        return Request(0, request, index, value, nullptr, 0);
    }
    HRESULT WriteRequest8(uint8_t request, uint16_t index, uint16_t value, uint8_t data);
    HRESULT WriteRequest16(uint8_t request, uint16_t index, uint16_t value, uint16_t data);
    HRESULT WriteRequest32(uint8_t request, uint16_t index, uint16_t value, uint32_t data);
    HRESULT WriteRequestFloat(uint8_t request, uint16_t index, uint16_t value, float data);
    HRESULT WriteRequestTriple(uint8_t request, uint16_t index, uint16_t value, uint16_t a,
                               uint16_t b, uint16_t c);
    HRESULT ReadRequest8(uint8_t request, uint16_t index, uint16_t value, uint8_t* data);
    HRESULT ReadRequest16(uint8_t request, uint16_t index, uint16_t value, uint16_t* data);
    HRESULT ReadRequest32(uint8_t request, uint16_t index, uint16_t value, uint32_t* data);
    HRESULT ReadRequestFloat(uint8_t request, uint16_t index, uint16_t value, float* data);
    HRESULT StopAcquisitionRequest();
    // Describes, reports and posts a failure through the controller's error
    // record (the commands' thread only).
    void ReportCommandFailure(const char* function, HRESULT code, const std::string& message);

    // --- initialisation and identity (glowmark_usb.cpp) ----------------------------------
    std::string DecodeErrorList(int32_t* count);
    void SetStdInitValues(uint8_t device);
    void ReadGainLists();
    void PushSerialNumber(IQVParameterList* in);
    // The version number in a product string: from its first digit (or, from
    // position 40 on, any character from '0' up); false without one.
    static bool ParseFirmwareVersion(const std::u16string& product, double* version);
    // The gain list of a channel parsed into its two maps.
    static void ParseGainList(const uint8_t* list, size_t size,
                              std::map<int16_t, std::u16string>* names,
                              std::map<int16_t, double>* values);

    // --- data thread ---------------------------------------------------------------------
    void StartDataThread();
    bool DataThreadRunning() const { return m_DataThread.joinable(); }
    CQVGlowmarkAcqState* AcqState() { return m_pAcqState.get(); }

    // --- commands (glowmark_commands.cpp, glowmark_accessories.cpp) ------------------
    HRESULT DetectorStartAcquisition(uint8_t device, IQVParameterList* in);
    HRESULT DetectorStartAcquisitionPhos(uint8_t device, IQVParameterList* in);
    void SendPhosParameters();
    void CheckSouceMode();
    void PopulateGratingInfo();
    void SetMonoLayout(int32_t layout);
    static HRESULT SlitLocation(int32_t mono, int32_t slit, uint16_t* location);
    bool IsDevicePresent(uint8_t group, uint16_t device);
    void BuildTriggerList(int32_t kind);

    // For tests and the diagnostics: what went to the debugger output and the
    // failure messages reported, oldest first.
    std::vector<std::string> DebugLines();
    std::vector<std::string> FailureMessages();
    // The function each failure was reported under, in the same order.
    std::vector<std::string> FailureFunctions();
    // Waits, at most `limit`, until a failure whose message holds `part` has
    // been reported (by any thread); true when one was.
    bool WaitForFailure(const std::string& part, std::chrono::milliseconds limit);
    void ClearRecords();
    bool PlusModel() const { return m_bPlusModel; }
    bool FerrowinHost() const { return m_bFerrowinHost; }
    void SetFerrowinHost(bool on) { m_bFerrowinHost = on; }
    const std::u16string& ProductString() const { return m_strProduct; }
    int32_t LayoutPosition() const { return m_nLayoutPosition; }
    int32_t ActiveGrating() const { return m_nActiveGrating; }
    bool HomeFailure() const { return m_bHomeFailure; }
    // How long the waits of commands may run (instrument time).
    void SetWaitLimits(std::chrono::milliseconds init, std::chrono::milliseconds move) {
        m_InitLimit = init;
        m_MoveLimit = move;
    }

    struct Grating {
        int32_t density = 0, second = 0;
        std::string name;
    };
    struct GratingTable {
        int32_t count = 0;
        Grating gratings[2];
    };
    const GratingTable& Gratings(int32_t mono) const { return m_Gratings[mono & 1]; }

protected:
    // Polls `read` (a request into the 1- or 2-byte answer) until `done`
    // holds: false with `*hr` set on a failed read (the read's result), a
    // time-out (E_ABORT-free: kQVWaitTimedOut) or an abort (E_ABORT).
    // `traceText` goes to the trace every 250th poll.
    bool WaitFor(const std::function<HRESULT(uint16_t*)>& read,
                 const std::function<bool(uint16_t)>& done, std::chrono::milliseconds limit,
                 const char* traceText, HRESULT* hr, uint16_t* last = nullptr);
    void DebugLine(std::string line);
    // Starts the data thread's body on a thread of its own in m_DataThread;
    // throws std::system_error when the system refuses the thread.
    virtual void LaunchDataThread(std::function<void()> body);
    HRESULT Fail(HRESULT code, const std::string& message,
                 const char* function = "CQVGlowmarkUSB::PostCommandEx") {
        ReportCommandFailure(function, code, message);
        return code;
    }
    // A wait's failure: its message, with " - Time Out" or " - Aborted".
    HRESULT FailWait(HRESULT hr, const std::string& message,
                     const char* function = "CQVGlowmarkUSB::PostCommandEx");
    IQVConverter* DetectorConverter(int32_t channel);
    IQVConverter* MonoConverter(int32_t mono);
    static bool Convert(IQVConverter* converter, double value, int32_t from, int32_t to,
                        double* result);
    void DataThreadProc();
    void ReportFailure(CQVErrHandler& record, const char* function, HRESULT code,
                       const std::string& message);

    // Handlers (by topic).
    HRESULT Initialize(IQVParameterList* in);
    HRESULT ReadFirmwareVersion(IQVParameterList* out);
    HRESULT GetSerialNumber(IQVParameterList* out);
    // A string of the device descriptor (`which`: the byte holding its
    // index); a failed read is reported under `function`.
    HRESULT ReadDescriptorString(int which, std::u16string* text,
                                 const char* function = "CQVGlowmarkUSB::PostCommandEx");
    bool DetectorCommand(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out,
                         HRESULT* hr);
    bool PhosphorescenceCommand(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out,
                                HRESULT* hr);
    bool MonoCommand(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out, HRESULT* hr);
    bool AccessoryCommand(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out,
                          HRESULT* hr);
    bool TriggerCommand(qvStdCmdSet cmd, IQVParameterList* in, HRESULT* hr);
    HRESULT MovePattern(uint8_t group, uint16_t device, const char* readyMessage,
                        const std::function<HRESULT()>& send, const char* sendMessage);
    HRESULT BusyWait(uint8_t group, uint16_t value, const char* message,
                     const char* function = "CQVGlowmarkUSB::PostCommandEx");
    // A WaitFor read of the one-byte answer of request/index/value.
    std::function<HRESULT(uint16_t*)> ByteRead(uint8_t request, uint16_t index, uint16_t value);
    // The initialisation handshake of a polarizer or the sample changer
    // (`name` in its messages): ready to initialise (0x81 bit 1), start
    // (0x80), then not busy (0x82 bit 0). The command's result; E_FAIL with
    // `*errorsListed` when the board logged initialisation errors (decoded).
    HRESULT InitializeAccessory(uint8_t group, uint16_t device, const char* name, bool* errorsListed);
    // The acquisition of `device` idle (0x09 bits 4 and 7 clear), or its failure.
    HRESULT WaitAcquisitionIdle(uint8_t device, const char* function);
    // Starts the acquisition of `device` and wakes the data thread.
    HRESULT StartAcquisitionRequest(uint8_t device, const char* function);
    // The next sample of `channel` into the command's data object and `out`.
    HRESULT PopSampleData(IQVParameterList* in, IQVParameterList* out, int32_t channel,
                          bool phosphorescence);
    void BuildEventList(int32_t kind, uint16_t line, CQVSupportedTriggerInfo* record);
    void BuildSignalList(int32_t kind, uint16_t event, CQVSupportedTriggerInfo* record);
    HRESULT ReadList(uint8_t index, uint16_t value, std::vector<uint16_t>* tokens);
    HRESULT ReadName(uint8_t index, uint16_t value, std::u16string* name);

    qvStdCmdSet m_nCurrentCommand = qv_std_init;
    std::unique_ptr<CQVGlowmarkAcqState> m_pAcqState;
    std::thread m_DataThread;
    kestrola::com::ComPtr<kestrola::hw::IICommunications> m_pReadPort;
    int32_t m_nTimeUnit = 12, m_nWavelengthUnit = 3;
    int32_t m_nAcqDevice = -1;
    uint32_t m_nSampleChangerSize = 0;
    int32_t m_nLayoutPosition = -1, m_nActiveGrating = -1;
    bool m_bPlusModel = false, m_bFerrowinHost = false, m_bTriggersBuilt = false,
         m_bGratingsRead = false, m_bReadyRead = false, m_bPhosRunning = false,
         m_bHomeFailure = false, m_bSampleChangerInitBySystem = false;
    std::array<uint8_t, 1024> m_Transfer{};
    std::map<int16_t, std::u16string> m_GainNames[3];
    std::map<int16_t, double> m_GainValues[3];
    std::map<int16_t, std::u16string>::iterator m_GainNameCursor[3];
    std::map<int16_t, double>::iterator m_GainValueCursor[3];
    bool m_bGainCursorSet[3] = {false, false, false};
    GratingTable m_Gratings[2];
    uint32_t m_nFlashDelay = 0, m_nTimePerFlash = 0, m_nFlashCount = 0, m_nSampleWindow = 0;
    int32_t m_nMultiAcqShutterMode[2] = {0, 0};
    double m_dFirmware = 0.0;
    std::u16string m_strProduct;
    std::atomic<bool> m_bAbortWaits{false};
    std::chrono::milliseconds m_InitLimit{std::chrono::seconds(120)};
    std::chrono::milliseconds m_MoveLimit{std::chrono::seconds(60)};

    std::mutex m_RecordLock;
    std::condition_variable m_RecordAdded;
    std::vector<std::string> m_DebugLines, m_Failures, m_FailureFunctions;
};

// A wait on the instrument that ran out (the system's wait time-out).
inline constexpr HRESULT kQVWaitTimedOut = static_cast<HRESULT>(0x800705B4);

// Registers the USB instruments and boards (the spectrofluorometer, the
// counting main board, the mother board and PMT board probes) with the
// controller selection.
void QVRegisterUSBFluorescenceControllers();
