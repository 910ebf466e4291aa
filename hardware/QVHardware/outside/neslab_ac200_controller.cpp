/*
 * Talks to the bath one text line at a time: PreCommandEx refuses a setting that cannot be
 * converted, SendCommandEx builds and sends the line, and PostCommandEx reads the reply to it.
 * PostCommandEx must therefore follow the SendCommandEx of the same command, with no other
 * exchange on the stream between them. The chosen sensor and the enable state live in members that
 * the send step writes and later commands use. Temperatures pass through the conversion between
 * the bath's units and the default ones in both directions.
 */
#include "hardware/QVHardware/outside/neslab_ac200_controller.h"

using kestrola::com::Variant;
using namespace QVSYSTEMLIBLib;
using namespace qvoutside;

namespace {
constexpr const char* kSend = "NESLabAC200::SendCommandEx";
constexpr const char* kPost = "NESLabAC200::PostCommandEx";
}  // namespace

NESLabAC200::NESLabAC200(const qvstream& stream) : CQVGenericTempCtrlr(stream) {}

NESLabAC200::~NESLabAC200() = default;

// Cuts by position, without looking at the characters dropped. "SP 5\r" has 5 characters, so one
// is kept from index 3: "5". With 4 characters or fewer nothing is left and the text is empty; the
// early return also keeps size() - 4 from wrapping round.
std::string NESLabAC200::ValueText(const std::string& reply) {
    if (reply.size() <= 4) return {};
    return reply.substr(3, reply.size() - 4);
}

// The text is checked before it is converted, so a garbled reply ends in kBadReply and no output
// is added for it.
HRESULT NESLabAC200::addValue(IQVParameterList* out, qvParamId id, const std::string& reply) {
    const std::string value = ValueText(reply);
    if (!IsReplyNumber(value, kLongestValue)) {
        m_Trace.Trace(m_Logger, 1, "[%s] The bath's reply is no value [%s]", kPost, reply.c_str());
        return PostFailure(m_ErrHandler, kBadReply, "The bath's reply is no value", kPost,
                           m_strControllerName);
    }
    return addConverted(out, id, TextVariant(value), m_nBathUnits, kPost);
}

// Any reply containing "Ver" counts as the bath. The read's result is tested before GetReply,
// because after a failed read the stream may still hold an earlier answer. A COM error means
// absent, not a failure passed to the caller.
bool NESLabAC200::IsHardwarePresent() {
    try {
        sendLine("R VE", kLinePauseMs);
        if (FAILED(m_Stream.Read())) return false;
        return m_Stream.GetReply().find("Ver") != std::string::npos;
    } catch (const _com_error&) {
        return false;
    }
}

HRESULT NESLabAC200::PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    return requireConvertibleSettings(cmd, in, m_nBathUnits, kSend);
}

HRESULT NESLabAC200::SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    // Called only in the cases that set a temperature, so commands without such a value never
    // reach the converter.
    auto valueText = [&] {
        return VariantText(ConvertTemperature(Variant(ParamDouble(in, qv_pid_parameter_value)),
                                              m_nBathUnits, true));
    };
    std::string text;
    int32_t before = 0;
    switch (cmd) {
        case qv_std_tc_get_current_temperature:
            text = m_bFirstSensor ? "R T1" : "R T2";
            break;
        // Value 0 picks the first sensor, any other value the second. The choice takes effect at
        // the next temperature read, which asks "R T1" or "R T2" by it; PostCommandEx reads no
        // reply for this command.
        case qv_std_tc_set_active_sensor:
            m_bFirstSensor = ParamLong(in, qv_pid_parameter_value) == 0;
            break;
        // On and off are different commands here, not one command with two values. The requested
        // state is kept in m_nEnabled because qv_std_tc_get_enable is answered from it.
        case qv_std_tc_set_enable:
            if (ParamBool(in, qv_pid_parameter_value)) {
                text = "W GO 1";
                m_nEnabled = 1;
            } else {
                text = "W RR -1";
                m_nEnabled = 0;
            }
            break;
        case qv_std_tc_get_enable:
            break;
        case qv_std_tc_set_temp_set_point:
            m_Trace.Trace(m_Logger, 3400,
                          "NESLabAC200::SendCommandEx - case qv_std_set_temp_set_point => "
                          "setpoint = %f\n",
                          ParamDouble(in, qv_pid_parameter_value));
            text = "W SP " + valueText();
            before = kSetPointPauseMs;
            break;
        case qv_std_tc_get_temp_set_point:
            text = "R SP";
            break;
        case qv_std_tc_set_temp_hi_limit:
            text = "W HA 0 " + valueText();
            break;
        case qv_std_tc_get_temp_hi_limit:
            text = "R HA 0";
            break;
        case qv_std_tc_set_temp_lo_limit:
            text = "W LA 0 " + valueText();
            break;
        case qv_std_tc_get_temp_lo_limit:
            before = kSetPointPauseMs;
            text = "R LA 0";
            break;
        // Commands with no line of their own pass through unsent, among them qv_std_init, whose
        // line PostCommandEx sends itself.
        default:
            return S_OK;
    }
    return sendCommandLine(text, before, kLinePauseMs, kSend);
}

// A reply of nothing but line-end characters counts as none. On success the text therefore has at
// least one character, which lets the callers look at text[0]; on failure *text is left as it was.
HRESULT NESLabAC200::reply(std::string* text) {
    if (FAILED(m_Stream.Read()) || TrimEnd(m_Stream.GetReply()).empty()) {
        m_Trace.Trace(m_Logger, 1, "[%s] No reply from the bath", kPost);
        return PostFailure(m_ErrHandler, kNoReply, "No reply from the bath", kPost,
                           m_strControllerName);
    }
    *text = m_Stream.GetReply();
    return S_OK;
}

// Only a missing reply fails the command. An answer that does not begin with "$" is traced with
// the given text and still returns S_OK.
HRESULT NESLabAC200::acknowledge(const char* failure) {
    std::string text;
    const HRESULT hr = reply(&text);
    if (FAILED(hr)) return hr;
    if (text[0] != '$') m_Trace.Trace(m_Logger, 1, "%s", failure);
    return S_OK;
}

// The prefix must stand at the very start, which ties the reply to the question asked. "SP 37.5\r"
// passes for "SP" and yields "37.5"; the same reply to a limit query fails with E_FAIL.
HRESULT NESLabAC200::readValue(IQVParameterList* out, const char* prefix) {
    std::string text;
    const HRESULT hr = reply(&text);
    if (FAILED(hr)) return hr;
    if (text.rfind(prefix, 0) != 0) {
        m_Trace.Trace(m_Logger, 1, "[%s] Unexpected reply [%s]", kPost, text.c_str());
        return PostFailure(m_ErrHandler, E_FAIL, "Unexpected reply from the bath", kPost,
                           m_strControllerName);
    }
    return addValue(out, qv_pid_parameter_value, text);
}

HRESULT NESLabAC200::PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) {
    switch (cmd) {
        case qv_std_init:
            sendLine("R VE", kLinePauseMs);
            m_Stream.Read();
            return S_OK;
        case qv_std_tc_get_current_temperature: {
            std::string text;
            HRESULT hr = reply(&text);
            if (FAILED(hr)) return hr;
            // A reply that does not begin with "T" is asked for again up to twice, so at most
            // three replies are looked at. The line is rebuilt from m_bFirstSensor and so stays on
            // the same sensor. A missing reply ends the attempts at once.
            for (int retry = 0; retry < 2 && text[0] != 'T'; ++retry) {
                sendLine(m_bFirstSensor ? "R T1" : "R T2", kRetryPauseMs);
                hr = reply(&text);
                if (FAILED(hr)) return hr;
            }
            if (text[0] != 'T') {
                m_Trace.Trace(m_Logger, 1, "[%s] No temperature in [%s]", kPost, text.c_str());
                return PostFailure(m_ErrHandler, E_FAIL, "No temperature in the bath's reply",
                                   kPost, m_strControllerName);
            }
            return addValue(out, qv_pid_temperature, text);
        }
        // Answered from memory without asking the bath: the last state requested through this
        // object, 0 before the first request.
        case qv_std_tc_get_enable:
            AddOutput(out, qv_pid_parameter_value, Variant(m_nEnabled));
            return S_OK;
        case qv_std_tc_set_enable:
            return acknowledge("Temperature Controller failed to enable/disable");
        case qv_std_tc_set_temp_set_point:
            return acknowledge("Temperature Controller failed to set the SetPoint");
        case qv_std_tc_set_temp_hi_limit:
            return acknowledge("Temperature Controller failed to set the HiLimit");
        case qv_std_tc_set_temp_lo_limit:
            return acknowledge("Temperature Controller failed to set the LoLimit");
        case qv_std_tc_get_temp_set_point:
            return readValue(out, "SP");
        case qv_std_tc_get_temp_hi_limit:
            return readValue(out, "HA");
        case qv_std_tc_get_temp_lo_limit:
            return readValue(out, "LA");
        case qv_std_tc_set_active_sensor:
            return S_OK;
        default:
            return CQVGenericTempCtrlr::PostCommandEx(cmd, in, out);
    }
}
