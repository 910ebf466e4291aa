#include "hardware/QVHardware/usb_ccd/usb_ccd_controller.h"

#include <algorithm>
#include <cstring>

#include "hardware/PortLink/device_comm_dev.h"
#include "hardware/support/com_error.h"
#include "platform/com/safe_array.h"

using kestrola::com::Variant;
using kestrola::hw::IICommunications;

namespace {

constexpr uint32_t kPipeListSize = 296;

}  // namespace

CQVUSBCCDCtrlr::CQVUSBCCDCtrlr(const qvstream& stream) : CQVBaseCCDCtrlr(stream) {
    m_pPort = kestrola::com::ComPtr<IICommunications>(stream.GetCommInterface());
}

CQVUSBCCDCtrlr::~CQVUSBCCDCtrlr() = default;

void CQVUSBCCDCtrlr::StreamReplaced() {
    m_pPort = kestrola::com::ComPtr<IICommunications>(m_Stream.GetCommInterface());
}

uint32_t CQVUSBCCDCtrlr::DriverRequest(IICommunications* port, uint32_t code, uint8_t* block,
                                       uint32_t blockSize, uint8_t* data, uint32_t size) {
    if (!port) throw _com_error(E_POINTER);
    kestrola::hw::UsbPassThroughPacket packet{code, block, blockSize, data, size, 0};
    uint32_t count = 0;
    HRESULT hr = E_FAIL;
    const HRESULT call = port->ReadDeviceWithResult(kestrola::hw::kUsbPassThrough,
                                                    reinterpret_cast<uint8_t*>(&packet),
                                                    sizeof packet, nullptr, 0, &count, &hr);
    if (FAILED(call)) throw _com_error(call);
    if (FAILED(hr)) throw _com_error(hr);
    return packet.returned;
}

uint32_t CQVUSBCCDCtrlr::VendorRequest(IICommunications* port, uint8_t direction,
                                       uint8_t request, uint16_t value, uint16_t index,
                                       uint8_t* data, uint32_t length) {
    uint8_t block[10] = {direction,      2, 0, 0, request, 0, uint8_t(value), uint8_t(value >> 8),
                         uint8_t(index), uint8_t(index >> 8)};
    return DriverRequest(port, kestrola::hw::kEzVendorOrClassRequest, block, sizeof block,
                         length ? data : nullptr, length);
}

uint32_t CQVUSBCCDCtrlr::VendorWrite(uint8_t request, uint16_t value, uint16_t index,
                                     const uint8_t* data, uint32_t length) {
    std::vector<uint8_t> copy(data, data + (data ? length : 0));
    return VendorRequest(m_pPort.get(), 0, request, value, index, copy.data(),
                         static_cast<uint32_t>(copy.size()));
}

uint32_t CQVUSBCCDCtrlr::VendorReadReply(uint8_t request, uint16_t value, uint16_t index,
                                         uint32_t length) {
    m_reply.fill(0);
    length = std::min<uint32_t>(length, kReplyBufferSize);
    return VendorRequest(m_pPort.get(), 1, request, value, index, m_reply.data(), length);
}

void CQVUSBCCDCtrlr::ReadBulkInPipeInfo() {
    if (!m_pPort) return;
    std::vector<uint8_t> list(kPipeListSize, 0);
    DriverRequest(m_pPort.get(), kestrola::hw::kEzPipeInfo, nullptr, 0, list.data(),
                  kPipeListSize);
    CQVByteReader head(list, QVByteOrder::little);
    head.Seek(12);
    const uint32_t pipes = head.U32();
    for (uint8_t n = 0; n < pipes && 16 + 20 * size_t(n) + 20 <= list.size(); ++n) {
        CQVByteReader entry(std::span<const uint8_t>(list).subspan(16 + 20 * size_t(n), 20),
                            QVByteOrder::little);
        const uint16_t packet = entry.U16();
        const uint8_t address = entry.U8();
        entry.Seek(12);
        const uint32_t transfer = entry.U32();
        if (address != static_cast<uint8_t>(m_bulkInEndpoint)) continue;
        m_bulkInPacketSize = packet;
        // A pipe without a packet size has no chunk; the read that needs one
        // reports it rather than looping on empty transfers.
        m_bulkInTransferChunk = packet ? (transfer / 2) / packet * packet : 0;
    }
}

HRESULT CQVUSBCCDCtrlr::PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    if (cmd != qv_std_device_talk_usb) CQVBaseCCDCtrlr::PreCommandEx(cmd, in);
    return S_OK;
}

HRESULT CQVUSBCCDCtrlr::SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    if (cmd == qv_std_device_talk_usb) return SendTalkUsb(in);
    return CQVBaseCCDCtrlr::SendCommandEx(cmd, in);
}

HRESULT CQVUSBCCDCtrlr::PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in,
                                      IQVParameterList* out) {
    if (cmd == qv_std_device_talk_usb) {
        PostTalkUsb(in, out);
        return S_OK;
    }
    return CQVBaseCCDCtrlr::PostCommandEx(cmd, in, out);
}

HRESULT CQVUSBCCDCtrlr::SendTalkUsb(IQVParameterList* in) {
    const int32_t direction = QVParamLong(in, qv_pid_usb_direction) & 0xFF;
    const uint8_t request = static_cast<uint8_t>(QVParamLong(in, qv_pid_usb_request));
    const uint16_t value = static_cast<uint16_t>(QVParamLong(in, qv_pid_usb_value));
    const uint16_t index = static_cast<uint16_t>(QVParamLong(in, qv_pid_usb_index));
    // A length of 0 or below moves no bytes.
    const int32_t length = std::max(QVParamLong(in, qv_pid_usb_length), 0);
    // A direction that moves nothing sends nothing.
    if (direction != 0 && direction != 1) return S_OK;
    // Both buffers hold 1024 bytes: a longer transfer is refused.
    if (length > int32_t(kReplyBufferSize))
        return Fail(E_INVALIDARG, "A USB transfer holds at most 1024 bytes",
                    "CQVUSBCCDCtrlr::SendCommandEx");
    if (direction == 1) {
        VendorReadReply(request, value, index, kReplyBufferSize);
        return S_OK;
    }
    std::array<uint8_t, kReplyBufferSize> buffer{};
    Variant data;
    if (in) in->GetParameterById(qv_pid_usb_data, data.put());
    if ((data.vt & VT_ARRAY) && data.parray && length > 0) {
        // Bytes from the array's first element; a shorter array gives what it has.
        const uint64_t elements = kestrola::com::safeArrayElementCount(data.parray);
        const uint32_t size = kestrola::com::SafeArrayGetElemsize(data.parray);
        void* raw = nullptr;
        if (SUCCEEDED(kestrola::com::SafeArrayAccessData(data.parray, &raw))) {
            const size_t n = std::min<uint64_t>(size_t(length), elements * size);
            std::memcpy(buffer.data(), raw, n);
            kestrola::com::SafeArrayUnaccessData(data.parray);
        }
    }
    VendorWrite(request, value, index, length > 0 ? buffer.data() : nullptr,
                static_cast<uint32_t>(length));
    return S_OK;
}

void CQVUSBCCDCtrlr::PostTalkUsb(IQVParameterList* in, IQVParameterList* out) {
    // The direction is the low byte, as the send step took it.
    if ((QVParamLong(in, qv_pid_usb_direction) & 0xFF) != 1 || !out) return;
    const int32_t length = std::clamp(QVParamLong(in, qv_pid_usb_length), 0,
                                      int32_t(kReplyBufferSize));
    kestrola::com::SAFEARRAY* array = kestrola::com::SafeArrayCreateVector(VT_UI1, 0, uint32_t(length));
    if (!array) return;
    void* raw = nullptr;
    if (SUCCEEDED(kestrola::com::SafeArrayAccessData(array, &raw))) {
        std::memcpy(raw, m_reply.data(), size_t(length));
        kestrola::com::SafeArrayUnaccessData(array);
    }
    out->AddParameter(Variant::adoptArray(array, VT_UI1), qv_pid_usb_data);
}
