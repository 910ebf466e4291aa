#pragma once
// The transfer layer of the Quadrel USB spectrometer boards: every exchange
// is one EZ-USB vendor request (0xB2 or 0xB3, the board command code in
// wIndex, an optional 16-bit argument in wValue, 0 to 8 payload bytes or a
// block reply of up to 64 bytes). After each single transfer the USB status
// is checked and the board asked for its last error; a board error or a bad
// USB status is written to the controller's error record (not raised: the
// transfer answers 1), and the initialisation error packet is shown through
// the hardware prompt.

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "hardware/QVHardware/usb_board_controller.h"

class CQVQuadrelUSBCtrlr : public CQVUSBBoardCtrlr {
public:
    // Transfer kinds: request and direction.
    enum Kind : int32_t { kWriteB2 = 1, kReadB2 = 2, kWriteB3 = 3, kReadB3 = 4 };
    static constexpr HRESULT kBoardError = 1;

    static constexpr int32_t kPollMs = 10;
    static constexpr int32_t kBusyDeadlineMs = 60000;
    static constexpr uint8_t kInitBusy = 16;
    static constexpr uint8_t kInitFailed = 0x80;

    // `model` 0 this board, 1 the double spectrometer's, 2 the Raman
    // spectrometer's (clamped to 3).
    explicit CQVQuadrelUSBCtrlr(const qvstream& stream, uint32_t model = 0);
    ~CQVQuadrelUSBCtrlr() override;

    HRESULT PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) override;
    HRESULT PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    HRESULT SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    HRESULT InitializeDiagnostics(VARIANT_BOOL*) override { return S_OK; }

    struct Grating {
        float density = 0.0f, blaze = 0.0f;
    };
    struct SlitSlot {
        int32_t present = 0;
        uint16_t firmwareId = 0;
        float maximumWidth = 2.0f;
        int32_t installedProperty = 0, typeProperty = 0;
        int32_t typeCode = 0;
    };
    const SlitSlot& Slit(int32_t slot) const { return m_Slits[static_cast<size_t>(slot)]; }
    int32_t GratingCount() const { return m_nGratings; }
    int32_t CurrentGratingIndex() const { return m_nCurrentGrating; }
    bool HasShutter() const { return m_bShutter; }
    bool HasMirror() const { return m_bMirror; }
    bool HasInternalWheel() const { return m_bInternalWheel; }
    bool HasExternalWheel() const { return m_bExternalWheel; }

    // 1 for an unknown kind (nothing sent).
    HRESULT PrepareBoardRequest(int32_t kind, uint8_t code);
    // The request block of a pass-through transfer (a block read, the
    // turret write): vendor request to the device, value 0.
    void PrepareBlockRequest(uint8_t direction, uint8_t request, uint8_t code);
    HRESULT BoardCommand(int32_t kind, uint8_t code);
    HRESULT BoardWrite8(int32_t kind, uint8_t code, uint8_t value);
    HRESULT BoardRead8(int32_t kind, uint8_t code, uint8_t* value,
                       const uint16_t* argument = nullptr);
    HRESULT BoardWrite16(int32_t kind, uint8_t code, uint16_t value);
    HRESULT BoardRead16(int32_t kind, uint8_t code, uint16_t* value);
    HRESULT BoardWrite32(int32_t kind, uint8_t code, const uint8_t* bytes);
    HRESULT BoardRead32(int32_t kind, uint8_t code, uint8_t* bytes);
    HRESULT BoardWrite32Value(int32_t kind, uint8_t code, const uint8_t* bytes, uint16_t argument);
    HRESULT BoardTransfer32(int32_t kind, uint8_t code, uint8_t* bytes,
                            const uint16_t* argument = nullptr);
    // A block reply of up to `length` bytes (64, or 61 for the accessory
    // list) through the pass-through; the bytes the board returned.
    uint32_t BlockRead(uint8_t request, uint8_t code, uint32_t length = 64);

    // 0 for a USB status of 0; else the error is recorded and 1 answered.
    HRESULT CheckUsbStatus(uint32_t status);
    // S_OK when the board reports no error; kBoardError after recording the
    // decoded error; the read's own failure when the error could not be read.
    HRESULT CheckBoardLastError();
    virtual HRESULT ChkForInitializationErrors();

    // "Master"/"Satellite" and the text of a last-error code.
    static std::string DescribeLastError(uint8_t code);
    // The report of an initialisation error packet (empty: nothing to show).
    static std::string DescribeInitializationPacket(const uint8_t* bytes, uint32_t count);

    const std::array<uint8_t, 64>& Reply() const { return m_abReply; }
    // The command and phase named in the error texts; each phase starts with
    // no failed transfer.
    void SetCurrentCommand(qvStdCmdSet cmd, int32_t phase) {
        m_CurrentCommand = cmd;
        m_nPhase = phase;
        m_hrTransfer = S_OK;
    }
    // The first board or USB transfer of the current phase that failed (its
    // error is in the record), or S_OK.
    HRESULT TransferFailure() const { return m_hrTransfer; }

protected:
    HRESULT sendCommand(qvStdCmdSet cmd, IQVParameterList* in);
    HRESULT transferOutcome(HRESULT hr);
    HRESULT single(int32_t kind, uint8_t code, uint8_t* payload, uint32_t length,
                   const uint16_t* argument, bool readPath);
    // Keeps the first failed transfer of the phase (a board error as the USB
    // error code), which fails the command.
    void noteTransfer(HRESULT result);
    // Writes the error record (reset, code and text, function, controller
    // name) without raising it.
    void record(HRESULT hr, const std::string& text, const char* function);
    std::string where() const;

    // Polls `done` through the clock; an error at the limit.
    void pollUntil(const std::function<bool()>& done, int32_t pauseMs, const char* function);
    // Reads the initialisation status (board code `code`) until it is not
    // busy; the status read last.
    uint8_t WaitWhileInitialising(uint8_t code, const char* function);
    // The component of an input list when it is a monochromator, else null.
    kestrola::com::ComPtr<IQVSystemReqd> MonoComponentOf(IQVParameterList* in);
    [[noreturn]] void fail(HRESULT hr, const char* text, const char* function, bool report = false);
    void performInitialization(bool needInit);
    void readIdentity();
    void readAccessoryList();
    void readConfiguration(IQVSystemReqd* mono);
    int32_t readCurrentGrating();
    void moveToTarget(IQVParameterList* in, uint8_t code);
    // Checks a slit move and keeps its target and group for the send step;
    // a refusal is reported from SlitMoveFunction (the send step's name: the
    // check is made early so that nothing goes out).
    void moveSlit(IQVParameterList* in);
    virtual const char* SlitMoveFunction() const { return "CQVQuadrelUSBCtrlr::SendCommandEx"; }
    double readSlit(IQVParameterList* in);
    void moveMirror(uint8_t position);
    void writeTurret(int32_t index, IQVParameterList* in);
    // The wheel of a device number: present flag, highest position, codes.
    struct Wheel {
        bool present;
        int32_t highest;
        uint8_t move, position, busy;
    };
    Wheel wheelOf(int32_t device);
    // The 16-bit value of the slit commands for a slit number.
    virtual uint16_t SlitGroupOf(int32_t slit) const {
        return slit >= 0 && slit <= 1 ? 1 : (slit >= 2 && slit <= 3 ? 2 : 3);
    }

    uint32_t m_nModel = 0;
    bool m_bShutter = false, m_bMirror = false, m_bInternalWheel = false, m_bExternalWheel = false;
    int32_t m_nInternalHighest = 0, m_nExternalHighest = 0;
    int32_t m_nMirrorPosition = 255;
    bool m_bGratingsKnown = false;
    int32_t m_nGratingPositions = 3;
    int32_t m_nCurrentGrating = 0;
    std::array<SlitSlot, 6> m_Slits{};
    int32_t m_nGratings = 0;
    std::array<Grating, 3> m_Gratings{};
    bool m_bExternalForcePending = false;
    // The slit move the pre step checked.
    float m_fSlitTarget = 0.0f;
    uint16_t m_nSlitGroup = 1;
    std::array<uint8_t, 10> m_Request{};
    std::array<uint8_t, 64> m_abReply{};
    HRESULT m_hrTransfer = S_OK;
    qvStdCmdSet m_CurrentCommand = qv_std_init;
    int32_t m_nPhase = 0;
};
