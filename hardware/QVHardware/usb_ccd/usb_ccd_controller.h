#pragma once
// The common base of the CCD and photodiode-array controllers whose
// electronics sit behind an EZ-USB board: the port object every transfer goes
// through, the endpoint addresses, the reply buffer of the device-to-host
// vendor requests, the bulk-in pipe's packet size and transfer chunk, and the
// pass-through command qv_std_device_talk_usb.
//
// Every transfer is one driver request through the port's pass-through, so
// its real result comes back; a failing one is raised as a _com_error with
// the port's HRESULT, which ends the command that made it.

#include <array>
#include <cstdint>

#include "hardware/PortLink/portlink_interface.h"
#include "hardware/QVHardware/ccd/base_ccd_controller.h"
#include "hardware/QVHardware/usb_ccd/byte_record.h"

class CQVUSBCCDCtrlr : public CQVBaseCCDCtrlr {
public:
    static constexpr size_t kReplyBufferSize = 1024;

    explicit CQVUSBCCDCtrlr(const qvstream& stream);
    ~CQVUSBCCDCtrlr() override;
    // After a reconnection the board port is the new stream's.
    void StreamReplaced() override;

    HRESULT PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) override;
    HRESULT PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    HRESULT SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;

    // Refreshes the bulk-in packet size and transfer chunk from the pipe list.
    void ReadBulkInPipeInfo();

    uint32_t BulkInPacketSize() const { return m_bulkInPacketSize; }
    uint32_t BulkInTransferChunk() const { return m_bulkInTransferChunk; }
    const std::array<uint8_t, kReplyBufferSize>& ReplyBuffer() const { return m_reply; }
    int16_t ColumnOffset() const { return m_columnOffset; }

protected:
    // One vendor request (type vendor, recipient device). A write sends
    // `length` bytes of `data` (none for 0); a read lands in `data`.
    // Raises the port's failure; returns the bytes transferred.
    uint32_t VendorRequest(kestrola::hw::IICommunications* port, uint8_t direction,
                           uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
                           uint32_t length);
    uint32_t VendorWrite(uint8_t request, uint16_t value, uint16_t index,
                         const uint8_t* data = nullptr, uint32_t length = 0);
    // A read into the reply buffer (zeroed first).
    uint32_t VendorReadReply(uint8_t request, uint16_t value, uint16_t index,
                             uint32_t length = kReplyBufferSize);
    // One driver request (pipe list, descriptors, bulk read) on `port`.
    uint32_t DriverRequest(kestrola::hw::IICommunications* port, uint32_t code, uint8_t* block,
                           uint32_t blockSize, uint8_t* data, uint32_t size);
    // The reply buffer's first word, little-endian.
    uint16_t ReplyWord() const { return static_cast<uint16_t>(m_reply[0] | m_reply[1] << 8); }

    kestrola::com::ComPtr<kestrola::hw::IICommunications> m_pPort;
    int16_t m_commandOutEndpoint = 0x01;
    int16_t m_replyInEndpoint = 0x81;
    int16_t m_bulkInEndpoint = 0x82;
    int16_t m_columnOffset = 0;
    std::array<uint8_t, kReplyBufferSize> m_reply{};
    kestrola::com::Variant m_arrayData;
    uint32_t m_bulkInPacketSize = 0;
    uint32_t m_bulkInTransferChunk = 0;

private:
    HRESULT SendTalkUsb(IQVParameterList* in);
    void PostTalkUsb(IQVParameterList* in, IQVParameterList* out);
};

// Registers the USB CCD classes in the selection (called with the CCD kinds).
void QVRegisterUSBCCDControllers();
