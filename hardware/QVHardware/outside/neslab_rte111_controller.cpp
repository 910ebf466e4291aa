/*
 * Drives the bath by short text commands, with the request in SendCommandEx and its reply read in
 * PostCommandEx, so the two must run as a pair for the same command. qv_std_init has to come
 * first, since it learns the unit that later settings and readings are converted with; until then
 * Celsius is assumed. Settings that cannot be converted are stopped in PreCommandEx. Failures to
 * get a usable reply are traced and posted to the error handler by the helpers that read it.
 */
#include "hardware/QVHardware/outside/neslab_rte111_controller.h"

using kestrola::com::Variant;
using namespace QVSYSTEMLIBLib;
using namespace qvoutside;

namespace {
constexpr const char* kSend = "NESLabRTE111::SendCommandEx";
constexpr const char* kPost = "NESLabRTE111::PostCommandEx";
}  // namespace

NESLabRTE111::NESLabRTE111(const qvstream& stream) : CQVGenericTempCtrlr(stream) {
    m_strDescription = u"NES Labs Temperature Control Ver 1.0";
}

NESLabRTE111::~NESLabRTE111() = default;

// Asks for the unit, as initialisation does, but does not store the answer. The match is exact,
// terminator included, so a longer line that merely begins with "C" or "F" does not count as this
// bath. A COM error means absent.
bool NESLabRTE111::IsHardwarePresent() {
    try {
        m_Stream.FlushInput();
        m_Stream << "RU" << qvsendCR;
        if (FAILED(m_Stream.Read())) return false;
        const std::string& text = m_Stream.GetReply();
        return text == "C\r" || text == "F\r";
    } catch (const _com_error&) {
        return false;
    }
}

// Runs before anything is sent, against the unit currently held in m_nBathUnits, the same one
// SendCommandEx converts with.
HRESULT NESLabRTE111::PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    return requireConvertibleSettings(cmd, in, m_nBathUnits, kSend);
}

HRESULT NESLabRTE111::SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    // Turns the requested temperature into text in the bath's units. It is called only by the
    // three settings, right behind their two-letter command, with no blank between.
    auto valueText = [&] {
        return VariantText(ConvertTemperature(Variant(ParamDouble(in, qv_pid_parameter_value)),
                                              m_nBathUnits, true));
    };
    std::string text;
    try {
        switch (cmd) {
            case qv_std_tc_get_current_temperature: {
                // Position 2 reads the second sensor with "RR"; any other position, 0 and 1
                // included, reads with "RT".
                const int32_t sensor = ParamLong(in, qv_pid_index_device_position);
                m_Trace.Trace(m_Logger, 3400,
                              "Received Current Temperature Read Command for Sensor [%d]\n",
                              sensor);
                text = sensor == 2 ? "RR" : "RT";
                break;
            }
            case qv_std_tc_set_active_sensor:
                // The caller counts sensors from 1 and the bath from 0: value 2 becomes "Sr1", any
                // other value "Sr0".
                text = ParamLong(in, qv_pid_parameter_value) == 2 ? "Sr1" : "Sr0";
                break;
            case qv_std_tc_set_enable: {
                const bool on = ParamBool(in, qv_pid_parameter_value);
                // Switching takes two commands, "SO" and then "SW". The first is sent here with
                // its own long pause, 500 ms for on and 2000 ms for off; the second goes out
                // through the common sendLine below.
                sendLine(on ? "SO1" : "SO0", on ? kPowerOnMs : kPowerOffMs);
                // The reply to "SO" is taken off the line and the rest flushed, so that the reply
                // PostCommandEx reads belongs to "SW". Its content is not examined.
                m_Stream.Read();
                m_Stream.FlushInput();
                text = on ? "SW1" : "SW0";
                break;
            }
            case qv_std_tc_get_enable:
                text = "RW";
                break;
            case qv_std_tc_set_temp_set_point:
                m_Trace.Trace(m_Logger, 3400,
                              "NESLabRTE111::SendCommandEx - case qv_std_set_temp_set_point => "
                              "setpoint = %f\n",
                              ParamDouble(in, qv_pid_parameter_value));
                text = "SS" + valueText();
                break;
            case qv_std_tc_get_temp_set_point:
                text = "RS";
                break;
            case qv_std_tc_set_temp_hi_limit:
                text = "SH" + valueText();
                break;
            case qv_std_tc_get_temp_hi_limit:
                text = "RH";
                break;
            case qv_std_tc_set_temp_lo_limit:
                text = "SL" + valueText();
                break;
            case qv_std_tc_get_temp_lo_limit:
                text = "RL";
                break;
            default:
                // Returns from inside the switch, so sendLine below is not reached with an empty
                // text.
                return CQVGenericTempCtrlr::SendCommandEx(cmd, in);
        }
        sendLine(text, kLinePauseMs);
    } catch (const _com_error& error) {
        m_Trace.Trace(m_Logger, 1, "[%s] Send failed [0x%08X]", kSend,
                      static_cast<uint32_t>(error.Error()));
    }
    return S_OK;
}

// With lineWillDo false, a line holding only its terminator is treated as no reply, and a
// successful call gives at least one character. With lineWillDo true the text may be empty. *text
// is written only on success.
HRESULT NESLabRTE111::reply(std::string* text, bool lineWillDo) {
    if (FAILED(m_Stream.Read()) || (!lineWillDo && TrimEnd(m_Stream.GetReply()).empty())) {
        m_Trace.Trace(m_Logger, 1, "[%s] No reply from the bath", kPost);
        return PostFailure(m_ErrHandler, kNoReply, "No reply from the bath", kPost,
                           m_strControllerName);
    }
    *text = m_Stream.GetReply();
    return S_OK;
}

HRESULT NESLabRTE111::errorCheck(const char* failure) {
    std::string text;
    // A set is acknowledged by any line, an empty one too.
    const HRESULT hr = reply(&text, true);
    if (FAILED(hr)) return hr;
    // An empty line is allowed here; text[0] of an empty std::string is the null character, so the
    // test is defined and simply does not match. A reply beginning with "!" is traced and the
    // command still returns S_OK.
    if (text[0] == '!') m_Trace.Trace(m_Logger, 1, "%s", failure);
    return S_OK;
}

// Takes the text by value, so the caller's reply stays unchanged. The terminator has to go before
// the number check: "24.3\r" becomes "24.3". The number is then converted from m_nBathUnits to the
// default units.
HRESULT NESLabRTE111::readValue(IQVParameterList* out, qvParamId id, std::string text) {
    if (text[0] == '!') text = "0";
    text = TrimEnd(text);
    if (!IsReplyNumber(text, kLongestValue)) {
        m_Trace.Trace(m_Logger, 1, "[%s] The bath's reply is no value [%s]", kPost, text.c_str());
        return PostFailure(m_ErrHandler, kBadReply, "The bath's reply is no value", kPost,
                           m_strControllerName);
    }
    return addConverted(out, id, TextVariant(text), m_nBathUnits, kPost);
}

HRESULT NESLabRTE111::PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) {
    std::string text;
    HRESULT hr = S_OK;
    switch (cmd) {
        case qv_std_init:
            m_Stream.FlushInput();
            m_Stream << "RU" << qvsendCR;
            if (FAILED(m_Stream.Read())) {
                m_Trace.Trace(m_Logger, 1, "[%s] No reply to RU", kPost);
                return PostFailure(m_ErrHandler, kNoReply, "No reply from the bath", kPost,
                                   m_strControllerName);
            }
            // Only the exact reply "F\r" selects Fahrenheit; any other reply that arrives selects
            // Celsius. When the read fails, the function has already returned and the unit stays
            // as it was.
            m_nBathUnits = m_Stream.GetReply() == "F\r" ? qvuDegreesFahrenheit : qvuDegreesCelcius;
            return S_OK;
        case qv_std_tc_get_current_temperature:
            hr = reply(&text);
            if (FAILED(hr)) return hr;
            for (int retry = 0; retry < 2 && text[0] == '!'; ++retry) {
                sendLine("RT", kRetryPauseMs);
                hr = reply(&text);
                if (FAILED(hr)) return hr;
            }
            return readValue(out, qv_pid_temperature, text);
        case qv_std_tc_get_enable:
            hr = reply(&text);
            if (FAILED(hr)) return hr;
            AddOutput(out, qv_pid_parameter_value, TextVariant(text));
            return S_OK;
        // The three queries share one path because their replies carry nothing but the value.
        // Which one is being answered depends solely on the line SendCommandEx sent before.
        case qv_std_tc_get_temp_set_point:
        case qv_std_tc_get_temp_hi_limit:
        case qv_std_tc_get_temp_lo_limit:
            hr = reply(&text);
            if (FAILED(hr)) return hr;
            return readValue(out, qv_pid_parameter_value, text);
        case qv_std_tc_set_active_sensor:
        case qv_std_tc_set_enable:
            return errorCheck("Temperature Controller failed to enable/disable");
        case qv_std_tc_set_temp_set_point:
            return errorCheck("Temperature Controller failed to set the SetPoint");
        case qv_std_tc_set_temp_hi_limit:
            return errorCheck("Temperature Controller failed to set the HiLimit");
        case qv_std_tc_set_temp_lo_limit:
            return errorCheck("Temperature Controller failed to set the LoLimit");
        default:
            return CQVGenericTempCtrlr::PostCommandEx(cmd, in, out);
    }
}
