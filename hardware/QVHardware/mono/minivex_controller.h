#pragma once
// The USB board of the Minivex compact spectrometer: grating drive
// (positions in base-grating wavelength units as IEEE singles), a turret of
// up to three positions and a filter wheel, each a board command of vendor
// request 0xB3 (wIndex the command, wValue its argument). The software step
// offset of the current turret position is added to the board's step
// counter after initialisation and turret moves and taken off before a
// turret move. Waits go through the clock and end with an error at a limit.

#include <array>
#include <cstdint>
#include <map>
#include <string>

#include "hardware/QVHardware/usb_board_controller.h"

class CQVMinivexCtrlr : public CQVUSBBoardCtrlr {
public:
    static constexpr uint8_t kBoardCommand = 0xB3;
    static constexpr uint8_t kParameterRequest = 0xB2;
    static constexpr int32_t kPollMs = 10;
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
    void ApplyOffset(IQVSystemReqd* mono);
    void UndoOffset(IQVSystemReqd* mono);
    void SelectParameterSet(uint8_t set, uint8_t second);
    int32_t ReadBoardParameter(uint16_t number, bool table);

    uint32_t PowerUpStatus() const { return m_lPowerUpStatus; }
    bool IsTurretMovePending() const { return m_bTurretMovePending; }

protected:
    [[noreturn]] void Fail(HRESULT hr, const char* text, const char* function);
    void postInitStuff(IQVParameterList* in);
    void readIdentity();
    void moveOffset(IQVSystemReqd* mono, int32_t sign);
    void completeTurretMove();
    void prepareMove(IQVParameterList* in);
    void calibrate(IQVParameterList* in);
    void postPosition(IQVParameterList* in, IQVParameterList* out);
    // Polls `done` through the clock until it holds; an error at the limit.
    template <class Done>
    void waitUntil(Done done, const char* function);

    struct Request {
        uint8_t direction = 0;
        uint8_t request = kBoardCommand;
        uint16_t value = 0, index = 0;
        std::array<uint8_t, 4> payload{};
        uint32_t payloadLength = 0;
    };
    Request m_Request;
    bool m_bRequestPrepared = false;
    bool m_bTurretMovePending = false;
    int32_t m_lBaseUnits = 3;
    int32_t m_lMonoDeviceNumber = 0;
    std::map<int32_t, int32_t> m_mapDeviceInitialized, m_mapUseSoftwareOffset;
    uint32_t m_lPowerUpStatus = 0;
};
