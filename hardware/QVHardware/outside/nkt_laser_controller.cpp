#include "hardware/QVHardware/outside/nkt_laser_controller.h"

#include <cstring>

#include "platform/com/safe_array.h"
#include "platform/os/clock.h"

using kestrola::com::Variant;
using namespace QVSYSTEMLIBLib;
using namespace qvoutside;

namespace {
constexpr uint8_t kStart = 0x0D, kEnd = 0x0A, kEscape = 0x5E;
constexpr const char* kPost = "CNKTLaserCtrlr::PostCommandEx";
}  // namespace

CNKTLaserCtrlr::CNKTLaserCtrlr(const qvstream& stream)
    : CQVGenericLaserCtrlr(stream), m_pPort(m_Stream.GetCommInterface()) {}

CNKTLaserCtrlr::~CNKTLaserCtrlr() = default;

namespace {
// CRC-16/XMODEM (polynomial 0x1021, no reflection), one table step a byte.
struct CrcTable {
    uint16_t entry[256];
    CrcTable() {
        for (int byte = 0; byte < 256; ++byte) {
            uint16_t crc = static_cast<uint16_t>(byte << 8);
            for (int bit = 0; bit < 8; ++bit)
                crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
            entry[byte] = crc;
        }
    }
};
const CrcTable kCrcTable;
}  // namespace

uint16_t CNKTLaserCtrlr::Crc16(const uint8_t* bytes, size_t count) {
    uint16_t crc = 0;
    for (size_t i = 0; i < count; ++i)
        crc = static_cast<uint16_t>((crc << 8) ^ kCrcTable.entry[(crc >> 8) ^ bytes[i]]);
    return crc;
}

namespace {
inline uint16_t crcStep(uint16_t crc, uint8_t byte) {
    return static_cast<uint16_t>((crc << 8) ^ kCrcTable.entry[(crc >> 8) ^ byte]);
}
inline bool needsEscape(uint8_t byte) {
    return byte == kStart || byte == kEnd || byte == kEscape;
}
inline uint8_t* put(uint8_t* out, uint8_t byte) {
    if (needsEscape(byte)) {
        *out++ = kEscape;
        *out++ = static_cast<uint8_t>(byte + 0x40);
    } else {
        *out++ = byte;
    }
    return out;
}
}  // namespace

std::vector<uint8_t> CNKTLaserCtrlr::Encode(const std::vector<uint8_t>& message) {
    // One pass: the check value is computed while the bytes are escaped.
    std::vector<uint8_t> frame(message.size() * 2 + 6);
    uint8_t* out = frame.data();
    *out++ = kStart;
    uint16_t crc = 0;
    for (uint8_t byte : message) {
        crc = crcStep(crc, byte);
        out = put(out, byte);
    }
    out = put(out, static_cast<uint8_t>(crc >> 8));
    out = put(out, static_cast<uint8_t>(crc & 0xFF));
    *out++ = kEnd;
    frame.resize(static_cast<size_t>(out - frame.data()));
    return frame;
}

std::optional<std::vector<uint8_t>> CNKTLaserCtrlr::Decode(const std::vector<uint8_t>& frame) {
    if (frame.size() < 2 || frame.front() != kStart || frame.back() != kEnd) return std::nullopt;
    std::vector<uint8_t> message(frame.size());
    uint8_t* out = message.data();
    uint16_t crc = 0;
    const size_t last = frame.size() - 1;
    for (size_t i = 1; i < last; ++i) {
        uint8_t byte = frame[i];
        if (byte == kStart || byte == kEnd) return std::nullopt;
        if (byte == kEscape) {
            if (i + 1 >= last) return std::nullopt;
            const uint8_t next = frame[++i];
            if (next != 0x4D && next != 0x4A && next != 0x9E) return std::nullopt;
            byte = static_cast<uint8_t>(next - 0x40);
        }
        crc = crcStep(crc, byte);
        *out++ = byte;
    }
    message.resize(static_cast<size_t>(out - message.data()));
    // Four header bytes and the check value at least; the CRC over all is 0.
    if (message.size() < 6 || crc != 0) return std::nullopt;
    return message;
}

void CNKTLaserCtrlr::StreamReplaced() {
    CQVGenericLaserCtrlr::StreamReplaced();
    m_pPort = kestrola::com::ComPtr<kestrola::hw::IICommunications>(m_Stream.GetCommInterface());
}

void CNKTLaserCtrlr::sendMessage(const std::vector<uint8_t>& message) {
    const std::vector<uint8_t> frame = Encode(message);
    if (!m_pPort) throw _com_error(E_POINTER);
    m_pPort->FlushInputBuffer();
    kestrola::com::SAFEARRAY* array =
        kestrola::com::SafeArrayCreateVector(VT_UI1, 0, static_cast<uint32_t>(frame.size()));
    if (!array) throw _com_error(E_OUTOFMEMORY);
    std::memcpy(array->pvData, frame.data(), frame.size());
    Variant data = Variant::adoptArray(array, VT_UI1);
    const HRESULT hr = m_pPort->SendData(data);
    if (FAILED(hr)) throw _com_error(hr);
}

std::optional<std::vector<uint8_t>> CNKTLaserCtrlr::ReplyOf(const std::vector<uint8_t>& frame,
                                                            uint8_t type, uint8_t reg,
                                                            size_t data) {
    auto message = Decode(frame);
    // Header (4), data, check value (2).
    if (!message || message->size() < 6 + data || (*message)[2] != type || (*message)[3] != reg)
        return std::nullopt;
    return message;
}

std::vector<uint8_t> CNKTLaserCtrlr::readReply() {
    uint32_t timeoutMs = 1000;
    Variant timeout;
    if (m_pPort && SUCCEEDED(m_pPort->get_TimeOut(timeout.put())) && timeout.vt == VT_UI4)
        timeoutMs = timeout.ulVal;
    kestrola::os::Clock& clock = kestrola::os::currentClock();
    const auto deadline = clock.now() + std::chrono::milliseconds(timeoutMs);
    std::vector<uint8_t> bytes;
    while (bytes.size() < kMaxReply && (bytes.empty() || clock.now() < deadline)) {
        char c = 0;
        try {
            m_Stream >> c;
        } catch (const _com_error&) {
            break;
        }
        bytes.push_back(static_cast<uint8_t>(c));
        if (static_cast<uint8_t>(c) == kEnd) break;
    }
    return bytes;
}

HRESULT CNKTLaserCtrlr::expectReply(uint8_t type, uint8_t reg, size_t data,
                                    std::vector<uint8_t>* message) {
    const std::vector<uint8_t> frame = readReply();
    if (frame.empty()) {
        m_Trace.Trace(m_Logger, 1, "[%s] No reply from the laser", kPost);
        return PostFailure(m_ErrHandler, kNoReply, "No reply from the laser", kPost,
                           m_strControllerName);
    }
    auto reply = ReplyOf(frame, type, reg, data);
    if (!reply) {
        m_Trace.Trace(m_Logger, 1, "[%s] The laser's reply is refused", kPost);
        return PostFailure(m_ErrHandler, kBadReply, "The laser's reply is refused", kPost,
                           m_strControllerName);
    }
    *message = std::move(*reply);
    return S_OK;
}

bool CNKTLaserCtrlr::IsHardwarePresent() {
    try {
        sendMessage({kModule, kHost, kRead, kVersion});
        Pause(kReplyPauseMs);
        return readReply().size() >= 7;
    } catch (const _com_error&) {
        return false;
    }
}

HRESULT CNKTLaserCtrlr::PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    // The rate is a share of the laser's full power, sent in tenths of a
    // percent: one outside 0-100 % (which could also go out wrapped) is
    // refused before anything is sent.
    if (cmd == qv_std_laser_set_power_rate) {
        const int32_t percent = ParamLong(in, qv_pid_parameter_value);
        if (percent < 0 || percent > 100)
            return PostFailure(m_ErrHandler, E_INVALIDARG,
                               "The power rate must lie between 0 and 100 %",
                               "CNKTLaserCtrlr::PreCommandEx", m_strControllerName);
    }
    return S_OK;
}

HRESULT CNKTLaserCtrlr::SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    try {
        switch (cmd) {
            case qv_std_laser_power_emission:
                sendMessage({kModule, kHost, kWrite, kEmission,
                             static_cast<uint8_t>(ParamBool(in, qv_pid_parameter_value) ? 3 : 0)});
                break;
            case qv_std_laser_set_power_rate: {
                const auto percent = static_cast<int16_t>(ParamLong(in, qv_pid_parameter_value));
                const auto tenths = static_cast<uint16_t>(percent * 10);
                sendMessage({kModule, kHost, kWrite, kPower, static_cast<uint8_t>(tenths & 0xFF),
                             static_cast<uint8_t>(tenths >> 8)});
                break;
            }
            case qv_std_laser_get_power_rate:
                sendMessage({kModule, kHost, kRead, kPower});
                break;
            default:
                break;
        }
    } catch (const _com_error& error) {
        m_Trace.Trace(m_Logger, 1, "[CNKTLaserCtrlr::SendCommandEx] Send failed [0x%08X]",
                      static_cast<uint32_t>(error.Error()));
    }
    return S_OK;
}

HRESULT CNKTLaserCtrlr::PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in,
                                      IQVParameterList* out) {
    out->Clear();
    std::vector<uint8_t> message;
    switch (cmd) {
        case qv_std_init:
        case qv_std_laser_version: {
            sendMessage({kModule, kHost, kRead, kVersion});
            Pause(kReplyPauseMs);
            const size_t data = cmd == qv_std_laser_version ? kVersionCode : 1;
            if (const HRESULT hr = expectReply(kDatagram, kVersion, data, &message); FAILED(hr))
                return hr;
            // The datagram's data after its two-byte version code; header,
            // check value and end byte are no part of the text.
            if (cmd == qv_std_laser_version)
                AddOutput(out, qv_pid_parameter_value,
                          TextVariant(std::string(message.begin() + 4 + kVersionCode,
                                                  message.end() - 2)));
            return S_OK;
        }
        case qv_std_laser_power_emission:
        case qv_std_laser_set_power_rate: {
            const uint8_t reg = cmd == qv_std_laser_power_emission ? kEmission : kPower;
            if (const HRESULT hr = expectReply(kAck, reg, 0, &message); FAILED(hr)) return hr;
            return cmd == qv_std_laser_power_emission
                       ? CQVGenericLaserCtrlr::PostCommandEx(cmd, in, out)
                       : S_OK;
        }
        case qv_std_laser_get_power_rate:
            if (const HRESULT hr = expectReply(kDatagram, kPower, 2, &message); FAILED(hr))
                return hr;
            AddOutput(out, qv_pid_parameter_value,
                      Variant(int32_t((message[5] * 256 + message[4]) / 10)));
            return S_OK;
        default:
            return CQVGenericLaserCtrlr::PostCommandEx(cmd, in, out);
    }
}
