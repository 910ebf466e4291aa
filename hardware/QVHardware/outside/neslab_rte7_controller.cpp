/*
 * Exchanges binary frames with the bath, each as a complete round trip: send a frame, read a fixed
 * number of bytes, check them. Writes are done and confirmed within SendCommandEx, while queries
 * are sent and read within PostCommandEx, so unlike a split request and reply nothing is left on
 * the line between the two. The helpers report failure as an empty optional or false, and the
 * command methods turn that into a posted kNoReply.
 */
#include "hardware/QVHardware/outside/neslab_rte7_controller.h"

#include "hardware/QVHardware/outside/neslab_frame.h"

using kestrola::com::Variant;
using namespace QVSYSTEMLIBLib;
using namespace qvoutside;

namespace {
constexpr const char* kPre = "CNESLABRTE7::PreCommandEx";
constexpr const char* kSend = "CNESLABRTE7::SendCommandEx";
constexpr const char* kPost = "CNESLABRTE7::PostCommandEx";
}  // namespace

CNESLABRTE7::CNESLABRTE7(const qvstream& stream) : CQVGenericTempCtrlr(stream) {}

CNESLABRTE7::~CNESLABRTE7() = default;

// The input is flushed first, so that late bytes of an earlier reply are not taken for the start
// of the next one. The CR lies outside the frame and its checksum. COM errors are left to the
// caller.
void CNESLABRTE7::sendFrame(const std::vector<uint8_t>& frame) {
    // The frame and the CR the bath expects after it, as one write.
    std::vector<uint8_t> bytes = frame;
    bytes.push_back(0x0D);
    m_Stream.FlushInput();
    m_Stream.WriteBinary(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// Reads exactly count bytes, so the caller must know the length of the reply it expects. A COM
// error on the way gives false, with the bytes received so far left in *bytes.
bool CNESLABRTE7::readBytes(std::vector<uint8_t>* bytes, size_t count) {
    bytes->clear();
    try {
        for (size_t i = 0; i < count; ++i) {
            // A zero byte reads as no text: the character stays 0.
            char c = 0;
            m_Stream >> c;
            bytes->push_back(static_cast<uint8_t>(c));
        }
    } catch (const _com_error&) {
        return false;
    }
    return true;
}

// Nine bytes are five of header, three of data and the checksum. IsGoodReply caps the count at 3
// for that size and the last test demands at least 3, so bytes 6 and 7 are sure to be data, not
// checksum. 0x01 0x77 there gives 37.5.
std::optional<double> CNESLABRTE7::readValue(uint8_t command) {
    std::vector<uint8_t> reply;
    try {
        sendFrame(qvneslab::Frame(command));
    } catch (const _com_error&) {
        return std::nullopt;
    }
    if (!readBytes(&reply, 9) || !qvneslab::IsGoodReply(reply, command) || reply[4] < 3) {
        m_Trace.Trace(m_Logger, 1, "[CNESLABRTE7] Bad or missing reply to command 0x%02X", command);
        return std::nullopt;
    }
    return qvneslab::Decode(reply[6], reply[7], 10);
}

// Eleven bytes leave room for up to five data bytes. At least one is demanded, as reply[5] would
// otherwise be the checksum.
std::optional<uint8_t> CNESLABRTE7::ReadStatus() {
    std::vector<uint8_t> reply;
    try {
        sendFrame(qvneslab::Frame(0x09));
    } catch (const _com_error&) {
        return std::nullopt;
    }
    if (!readBytes(&reply, 11) || !qvneslab::IsGoodReply(reply, 0x09) || reply[4] < 1) {
        m_Trace.Trace(m_Logger, 1, "[CNESLABRTE7] Bad or missing status reply");
        return std::nullopt;
    }
    return reply[5];
}

// Three outcomes: on, off, or empty when the status could not be read. Callers must test for the
// empty case before using the value; the state itself is bit 0x08 of the status byte.
std::optional<bool> CNESLABRTE7::IsEnabled() {
    const auto status = ReadStatus();
    if (!status) return std::nullopt;
    return (*status & 0x08) != 0;
}

// Encode limits a value that does not fit instead of refusing it, so the range check in
// PreCommandEx has to come first. Success means a well-formed reply to the same command; the value
// in it is not compared with the one sent.
bool CNESLABRTE7::writeValue(uint8_t command, double value) {
    uint8_t high = 0, low = 0;
    qvneslab::Encode(value, 10, &high, &low);
    std::vector<uint8_t> reply;
    try {
        sendFrame(qvneslab::Frame(command, {high, low}));
    } catch (const _com_error&) {
        return false;
    }
    return readBytes(&reply, 9) && qvneslab::IsGoodReply(reply, command);
}

bool CNESLABRTE7::SetEnable(bool on) {
    // The frame sets the circulator absolutely: when the state cannot be
    // read, the frame goes out all the same.
    const auto enabled = IsEnabled();
    // Nothing is sent when the bath already reports the wanted state.
    if (enabled && *enabled == on) return true;
    // Only the first of the eight data bytes depends on the request. The reply is read as 14
    // bytes, which is the six of framing plus eight of data.
    std::vector<uint8_t> data(8, 0x02);
    data[0] = on ? 0x01 : 0x00;
    std::vector<uint8_t> reply;
    try {
        sendFrame(qvneslab::Frame(0x81, data));
    } catch (const _com_error&) {
        return false;
    }
    return readBytes(&reply, 14) && qvneslab::IsGoodReply(reply, 0x81);
}

// Tests that a reading came, not what it is, so 0.0 degrees counts as present.
bool CNESLABRTE7::IsHardwarePresent() {
    return ReadTemperature().has_value();
}

HRESULT CNESLABRTE7::PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    // The base class checks first and its refusal is returned unchanged; the range check only sees
    // settings it let through. In tenths, 3276.7 still fits and 3276.8, a count of 32768, does
    // not.
    const HRESULT hr = CQVGenericTempCtrlr::PreCommandEx(cmd, in);
    if (FAILED(hr)) return hr;
    switch (cmd) {
        case qv_std_tc_set_temp_set_point:
        case qv_std_tc_set_temp_hi_limit:
        case qv_std_tc_set_temp_lo_limit:
            // Tenths that do not fit the two bytes would go out as the nearest end.
            if (!qvneslab::Fits(ParamDouble(in, qv_pid_parameter_value), 10))
                return refuseOutOfRange(kPre);
            return hr;
        default:
            return hr;
    }
}

HRESULT CNESLABRTE7::SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    try {
        // Each setting reports through this flag, so that they share one failure path after the
        // switch. Queries take the default branch and are put to the bath in PostCommandEx.
        bool done = true;
        switch (cmd) {
            case qv_std_tc_set_enable:
                done = SetEnable(ParamBool(in, qv_pid_parameter_value));
                break;
            case qv_std_tc_set_temp_set_point:
                done = WriteSetPoint(ParamDouble(in, qv_pid_parameter_value));
                break;
            case qv_std_tc_set_temp_hi_limit:
                done = WriteHighLimit(ParamDouble(in, qv_pid_parameter_value));
                break;
            case qv_std_tc_set_temp_lo_limit:
                done = WriteLowLimit(ParamDouble(in, qv_pid_parameter_value));
                break;
            default:
                return CQVGenericTempCtrlr::SendCommandEx(cmd, in);
        }
        if (done) return S_OK;
        // A write the bath did not confirm may not have been made: the caller is told.
        m_Trace.Trace(m_Logger, 1, "[%s] The bath did not confirm the write", kSend);
        return PostFailure(m_ErrHandler, kNoReply, "No valid reply from the bath", kSend,
                           m_strControllerName);
    } catch (const _com_error& error) {
        // The write helpers shown here catch COM errors around their own exchange; one raised
        // elsewhere in the switch is posted here and does not leave the method.
        return PostComError(m_ErrHandler, error, kSend, m_strControllerName);
    }
}

HRESULT CNESLABRTE7::PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) {
    // Common ending of the numeric queries: an empty value becomes a posted kNoReply with no
    // output added, any other is put out under the given id.
    auto deliver = [&](std::optional<double> value, qvParamId id) {
        if (!value)
            return PostFailure(m_ErrHandler, kNoReply, "No valid reply from the bath", kPost,
                               m_strControllerName);
        AddOutput(out, id, Variant(*value));
        return S_OK;
    };
    switch (cmd) {
        case qv_std_tc_get_current_temperature:
            return deliver(ReadTemperature(), qv_pid_temperature);
        case qv_std_tc_get_temp_set_point:
            return deliver(ReadSetPoint(), qv_pid_parameter_value);
        case qv_std_tc_get_temp_hi_limit:
            return deliver(ReadHighLimit(), qv_pid_parameter_value);
        case qv_std_tc_get_temp_lo_limit:
            return deliver(ReadLowLimit(), qv_pid_parameter_value);
        case qv_std_tc_get_enable: {
            // Tested for empty before use, so an unreadable status is reported as a failure and
            // not as "off".
            const auto enabled = IsEnabled();
            if (!enabled)
                return PostFailure(m_ErrHandler, kNoReply, "No valid reply from the bath", kPost,
                                   m_strControllerName);
            AddOutput(out, qv_pid_parameter_value, Variant(*enabled));
            return S_OK;
        }
        default:
            return CQVGenericTempCtrlr::PostCommandEx(cmd, in, out);
    }
}
