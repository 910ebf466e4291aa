#pragma once
// The camera base of the main CCD family (ICX285 head). Differences from the
// Varenna board it derives from: the geometry comes from the camera's 44-byte
// chip record, the camera reports a firmware version that switches features
// on (above 0.99 status queries and hardware areas, above 0.98 the LEDs), it
// offers the LEDs, sink temperature and status as controller operations and
// one input and one output trigger line, and frames are read on a read
// thread of its own through a second port object on the same board, so the
// bulk read is already posted when the start command makes the camera send.
//
// The read thread (one per controller, started at the first qv_std_init,
// joined by the destructor) meets the command thread on three auto-reset
// events: start (command -> thread), read-started (thread -> command, once
// the frame buffer is ready) and done (thread -> command, with the read's
// result). Every wait is bounded: a camera that never sends its frame fails
// the command with an error record. The frame buffer is touched by the
// thread only between start and done; commands that change the geometry wait
// for a pending read first.

#include <condition_variable>
#include <mutex>
#include <thread>

#include "hardware/QVHardware/usb_ccd/varenna_ccd_controller.h"

class CQVBrindleCtrlr : public CQVOEMVarennaCCDCtrlr {
public:
    static constexpr uint32_t kChunk = 2'979'328;
    static constexpr uint32_t kTailPacket = 512;

    explicit CQVBrindleCtrlr(const qvstream& stream);
    ~CQVBrindleCtrlr() override;

    HRESULT PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) override;
    HRESULT PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    HRESULT SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    int32_t BuildInputTriggerList() override;
    int32_t BuildOutputTriggerList() override;
    HRESULT WriteRegister(uint16_t address, uint8_t value) override;
    HRESULT ReadRegister(uint16_t address, uint8_t* value) override;
    HRESULT ReadData() override;
    int32_t StartSequence(int32_t) override { return 0; }
    HRESULT SetGainE2Prom(const kestrola::com::Variant& value) override;
    HRESULT GetGainE2Prom(kestrola::com::Variant* value) override;
    HRESULT SetRedOffsetE2Prom(const kestrola::com::Variant& value) override;
    HRESULT GetRedOffsetE2Prom(kestrola::com::Variant* value) override;
    HRESULT SetSerialNumberE2Prom(const kestrola::com::Variant& value) override;
    HRESULT GetSerialNumberE2Prom(kestrola::com::Variant* value) override;

    virtual void ReadFirmwareVersion();
    virtual void GetNumberOfPointsPerPixel();
    int32_t GetLastError();
    double GetSinkTemp();
    double GetControllerStatus();
    void SetLEDs(bool on);

    // How long a command waits for the read thread (real time).
    void SetReadTimeout(std::chrono::milliseconds limit) { m_readTimeout = limit; }
    bool ReadThreadRunning() const { return m_readThread.joinable(); }
    int32_t HardwareError() const { return m_hardwareError; }

protected:
    std::pair<uint16_t, uint16_t> RedOffsetRegisters() const override { return {0x8021, 0x8022}; }
    size_t FrameBytes() const override;
    // The chip record of the reply buffer into the chip record and geometry.
    void TakeChipRecord();
    // Starts the read port and thread once.
    void StartReadThread();
    // Waits until the read thread is idle (no read pending).
    HRESULT WaitForPendingRead(const char* function);
    // Waits for the done event; the read's own result, or a time-out.
    HRESULT WaitForFrame(const char* function);
    // The 0x51 memory of the head: two address bytes, high first.
    HRESULT WriteHeadMemory(uint16_t address, std::initializer_list<uint8_t> bytes);
    HRESULT ReadHeadMemory(uint16_t address, bool wordValue, kestrola::com::Variant* value);
    // A board command read (0xB0, value 0) into the reply buffer.
    void ReadIndex(uint16_t index, uint16_t value = 0) { VendorReadReply(0xB0, value, index); }
    // The reply word of a board command read; a reply without it fails
    // (the zeros of the buffer are no reading).
    uint16_t ReadIndexWord(uint16_t index, const char* function);
    bool FirmwareAbove(double version) const { return m_dFirmwareVersion > version; }
    // Ends and joins the read thread; a descendant that overrides ReadData
    // calls it first in its destructor.
    void StopReadThread();
    // Hands a frame read to the read thread and waits until it has begun
    // (its bulk reads come next); the caller then makes the board send.
    HRESULT StartFrameRead(const char* function);
    // Called by ReadData on the read thread just before its bulk reads.
    void SignalReadStarted() { Signal(&Events::readStarted); }
    // A frame read was handed to the thread and its end not yet waited for.
    bool FrameReadOutstanding();

    kestrola::com::ComPtr<kestrola::hw::IICommunications> m_readPort;
    int32_t m_hardwareError = 0;

private:
    void ReadLoop();
    // The events, as flags under one lock.
    struct Events {
        std::mutex lock;
        std::condition_variable changed;
        bool start = false, readStarted = false, done = false, terminate = false;
        bool pending = false;  // between start and done
        HRESULT result = S_OK;
    };
    void Signal(bool Events::*flag);
    // Waits for an event and clears it (auto reset); false on time-out.
    bool WaitEvent(bool Events::*flag);

    Events m_events;
    std::thread m_readThread;
    std::chrono::milliseconds m_readTimeout{60000};
};
