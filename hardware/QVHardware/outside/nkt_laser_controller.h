#pragma once
// An NKT laser whose main module answers at bus address 15, over a serial
// line: register messages (destination, source, type, register, data),
// a CRC-16/XMODEM check value high byte first, framed by 0x0D ... 0x0A with
// 0x0D, 0x0A and 0x5E escaped as 0x5E, byte + 0x40. Registers: 0x30
// emission (3 on, 0 off), 0x37 power in tenths of a percent, 0x64 version.
// A reply ends at its end byte, at most kMaxReply bytes, and has one
// deadline: the port's time-out from its first read (each byte read waits at
// most that long). A command whose reply is missing fails with kNoReply; one
// whose reply is refused (a bad check value, a malformed escape, cut short,
// another type or register than the request's) fails with kBadReply.

#include <cstdint>
#include <optional>
#include <vector>

#include "hardware/QVHardware/outside/generic_laser_controller.h"

class CNKTLaserCtrlr : public CQVGenericLaserCtrlr {
public:
    static constexpr uint8_t kModule = 0x0F, kHost = 0x42;
    static constexpr uint8_t kRead = 4, kWrite = 5, kAck = 3, kDatagram = 8;
    static constexpr uint8_t kEmission = 0x30, kPower = 0x37, kVersion = 0x64;
    static constexpr int32_t kReplyPauseMs = 500;
    static constexpr size_t kMaxReply = 256;
    // The version datagram's data: a two-byte code, then the version text.
    static constexpr size_t kVersionCode = 2;

    explicit CNKTLaserCtrlr(const qvstream& stream);
    ~CNKTLaserCtrlr() override;

    HRESULT PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) override;
    HRESULT PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    HRESULT SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    bool IsHardwarePresent() override;
    // A reconnection's new port is the one the frames go to.
    void StreamReplaced() override;

    static uint16_t Crc16(const uint8_t* bytes, size_t count);
    // The frame of a message: check value appended, escaped, framed.
    static std::vector<uint8_t> Encode(const std::vector<uint8_t>& message);
    // The message with its check value from a received frame; none when
    // the frame is malformed or its check value is wrong.
    static std::optional<std::vector<uint8_t>> Decode(const std::vector<uint8_t>& frame);
    // The message of a received frame when it is the reply of `type` to
    // register `reg` with at least `data` data bytes; none otherwise.
    static std::optional<std::vector<uint8_t>> ReplyOf(const std::vector<uint8_t>& frame,
                                                       uint8_t type, uint8_t reg, size_t data);

private:
    void sendMessage(const std::vector<uint8_t>& message);
    std::vector<uint8_t> readReply();
    // Reads the reply and checks it as ReplyOf; a failure is posted.
    HRESULT expectReply(uint8_t type, uint8_t reg, size_t data, std::vector<uint8_t>* message);

    kestrola::com::ComPtr<kestrola::hw::IICommunications> m_pPort;
};
