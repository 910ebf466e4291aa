/*
 * Turns the temperature commands into bracketed text lines and the controller's text answers into
 * output parameters. A command passes through PreCommandEx, which checks it, SendCommandEx, which
 * writes the line, and PostCommandEx, which collects the answer and interprets it; Post therefore
 * relies on the Send of the same command having gone before. The chosen sensor and the enable
 * state live in members: the first decides which answer prefix is expected, the second is what
 * qv_std_tc_get_enable reports without parsing an answer.
 */
#include "hardware/QVHardware/outside/qnw_controller.h"

#include "hardware/support/com_error_status.h"

using kestrola::com::Variant;
using namespace QVSYSTEMLIBLib;
using namespace qvoutside;

namespace {
constexpr const char* kPre = "QNW::PreCommandEx";
constexpr const char* kSend = "QNW::SendCommandEx";
constexpr const char* kPost = "QNW::PostCommandEx";
}  // namespace

QNW::QNW(const qvstream& stream) : CQVGenericTempCtrlr(stream) {}

QNW::~QNW() = default;

// The outcome of the read comes back as an HRESULT, so that CollectAnswer can stop at a failure
// and still keep the characters it already has.
HRESULT QNW::ReadChar(char* c) {
    return ComErrorStatus([&] { m_Stream >> *c; });
}

std::string QNW::CollectAnswer() {
    std::string answer;
    while (answer.size() < kMaxAnswer) {
        char c = 0;
        // A failed read ends the answer without an error of its own. A cut answer such as "[F1 TT
        // 25" is returned as it is, and IsValueAnswer refuses it later because the closing bracket
        // is missing.
        if (FAILED(ReadChar(&c))) break;
        answer += c;
        if (c == ']' || c == '\n') break;
    }
    return answer;
}

// Seven characters of prefix and blank are skipped and the last character is dropped: "[F1 TT
// 25.5]" has 12 characters, so substr(7, 4) gives "25.5". With 8 characters or fewer no value fits
// in between, and the length check also keeps the subtraction from wrapping around.
std::string QNW::ValueText(const std::string& answer) {
    if (answer.size() <= 8) return {};
    return answer.substr(7, answer.size() - 8);
}

bool QNW::IsValueAnswer(const std::string& answer) {
    return answer.size() > 8 && answer.back() == ']' && IsReplyNumber(ValueText(answer), kLongestValue);
}

HRESULT QNW::badAnswer(const char* function) {
    m_Trace.Trace(m_Logger, 1, "[%s] The controller's answer is no value", function);
    return PostFailure(m_ErrHandler, kBadReply, "The controller's answer is no value", function,
                       m_strControllerName);
}

HRESULT QNW::noAnswer(const char* function) {
    m_Trace.Trace(m_Logger, 1, "[%s] No answer from the controller", function);
    return PostFailure(m_ErrHandler, kNoReply, "No answer from the controller", function,
                       m_strControllerName);
}

// A controller counts as present when its answer contains "VN", the command it was asked with.
// Silence, another answer or a _com_error from the port all give false, so probing a port does not
// throw that error at the caller.
bool QNW::IsHardwarePresent() {
    try {
        sendLine("[F1 VN ?]", kLinePauseMs);
        const std::string answer = CollectAnswer();
        return !answer.empty() && answer.find("VN") != std::string::npos;
    } catch (const _com_error&) {
        return false;
    }
}

HRESULT QNW::PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    const HRESULT hr = CQVGenericTempCtrlr::PreCommandEx(cmd, in);
    // The set point's value text needs the temperature device: without one
    // it would go out empty.
    if (SUCCEEDED(hr) && cmd == qv_std_tc_set_temp_set_point) return requireConverter(kPre);
    return hr;
}

// Commands not listed here send nothing and succeed; qv_std_init is one of them, as its line goes
// out from PostCommandEx.
HRESULT QNW::SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    std::string text;
    int32_t before = 0;
    switch (cmd) {
        case qv_std_tc_get_current_temperature:
            text = m_bCTSensor ? "[F1 CT ?]" : "[F1 PT ?]";
            break;
        case qv_std_tc_set_active_sensor:
            // Zero selects the CT sensor, any other value the PT sensor. The choice is stored
            // because later temperature requests, and the prefix PostCommandEx expects, depend on
            // it.
            m_bCTSensor = ParamLong(in, qv_pid_parameter_value) == 0;
            text = m_bCTSensor ? "[F1 PS +]" : "[F1 PS -]";
            break;
        case qv_std_tc_set_enable:
            // The old state is saved before the new one is stored, so that PostCommandEx can
            // restore it. Switching on from 0 gives before = 0 and enabled = 1; a refusal sets
            // enabled back to 0.
            m_nEnabledBefore = m_nEnabled;
            m_nEnabled = ParamBool(in, qv_pid_parameter_value) ? 1 : 0;
            text = m_nEnabled ? "[F1 TC +]" : "[F1 TC -]";
            break;
        case qv_std_tc_set_temp_set_point: {
            const double value = ParamDouble(in, qv_pid_parameter_value);
            m_Trace.Trace(m_Logger, 3400,
                          "QNW::SendCommandEx - case qv_std_set_temp_set_point => setpoint = "
                          "%f\n",
                          value);
            // The device's default units on both sides: the value as it is.
            text = "[F1 TT S " + (HasTemperatureDevice() ? NumberText(value) : std::string()) + "]";
            // A set point asks for a pause of 100 ms ahead of the line, where the other commands
            // pass 0.
            before = kSetPointPauseMs;
            break;
        }
        case qv_std_tc_get_temp_set_point:
            text = "[F1 TT ?]";
            break;
        case qv_std_tc_get_temp_hi_limit:
            text = "[F1 MT ?]";
            break;
        case qv_std_tc_get_temp_lo_limit:
            text = "[F1 LT ?]";
            break;
        case qv_std_tc_get_enable:
        case qv_std_tc_set_temp_hi_limit:
        case qv_std_tc_set_temp_lo_limit:
            break;
        default:
            return S_OK;
    }
    return sendCommandLine(text, before, kLinePauseMs, kSend);
}

Variant QNW::sameUnits(const Variant& value) {
    return HasTemperatureDevice() ? value : Variant();
}

bool QNW::acknowledge(const char* failure) {
    const std::string answer = CollectAnswer();
    // Silence counts as accepted. Without the empty test, answer[0] would be the terminating null
    // character and a missing answer would be taken as a refusal.
    if (answer.empty() || answer[0] == '[') return true;
    m_Trace.Trace(m_Logger, 1, "%s", failure);
    return false;
}

HRESULT QNW::refused(const char* text) {
    return PostFailure(m_ErrHandler, kBadReply, text, kPost, m_strControllerName);
}

// Three outcomes are kept apart: silence fails with kNoReply, the right prefix with an unusable
// value fails with kBadReply, and an answer with another prefix succeeds with the fallback text.
// The fallback does not pass through sameUnits, so it is delivered even without a temperature
// device.
HRESULT QNW::readValue(IQVParameterList* out, const char* prefix, const char* fallback) {
    const std::string answer = CollectAnswer();
    if (answer.empty()) return noAnswer(kPost);
    if (answer.rfind(prefix, 0) == 0) {
        if (!IsValueAnswer(answer)) return badAnswer(kPost);
        AddOutput(out, qv_pid_parameter_value, sameUnits(TextVariant(ValueText(answer))));
    } else {
        AddOutput(out, qv_pid_parameter_value, TextVariant(fallback));
    }
    return S_OK;
}

HRESULT QNW::PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) {
    switch (cmd) {
        case qv_std_init:
            sendLine("[F1 ID ?]", kLinePauseMs);
            // The answer is read and dropped so that it does not stay in the stream for the next
            // command; a silent controller does not make the initialisation fail.
            CollectAnswer();
            return S_OK;
        case qv_std_tc_get_current_temperature: {
            const std::string answer = CollectAnswer();
            if (answer.empty()) return noAnswer(kPost);
            const char* prefix = m_bCTSensor ? "[F1 CT" : "[F1 PT";
            // This test has to stand before IsValueAnswer: "[F1 PT NA]" carries no number and
            // would otherwise end as kBadReply, whereas here it is a successful reading of "0".
            if (answer.rfind(prefix, 0) != 0 || answer.find("NA") != std::string::npos) {
                AddOutput(out, qv_pid_temperature, TextVariant("0"));
                return S_OK;
            }
            if (!IsValueAnswer(answer)) return badAnswer(kPost);
            AddOutput(out, qv_pid_temperature, sameUnits(TextVariant(ValueText(answer))));
            return S_OK;
        }
        case qv_std_tc_set_active_sensor:
            return S_OK;
        case qv_std_tc_set_enable:
            // A switch the controller refused is not made: the caller is
            // told, and the state asked stays the one before it.
            if (acknowledge("Temperature Controller failed to enable/disable")) return S_OK;
            m_nEnabled = m_nEnabledBefore;
            return refused("Temperature Controller failed to enable/disable");
        case qv_std_tc_get_enable:
            AddOutput(out, qv_pid_parameter_value, Variant(m_nEnabled));
            return S_OK;
        case qv_std_tc_set_temp_set_point:
            if (acknowledge("Temperature Controller failed to set the SetPoint")) return S_OK;
            return refused("Temperature Controller failed to set the SetPoint");
        case qv_std_tc_set_temp_hi_limit:
            // The result is ignored: a refused limit is traced by acknowledge, but the caller
            // still gets S_OK, unlike with the set point and the enable switch.
            acknowledge("Temperature Controller failed to set the HiLimit");
            return S_OK;
        case qv_std_tc_set_temp_lo_limit:
            acknowledge("Temperature Controller failed to set the LoLimit");
            return S_OK;
        case qv_std_tc_get_temp_set_point:
            return readValue(out, "[F1 TT", "0");
        case qv_std_tc_get_temp_hi_limit:
            return readValue(out, "[F1 MT", "105");
        case qv_std_tc_get_temp_lo_limit:
            return readValue(out, "[F1 LT", "-20");
        default:
            return CQVGenericTempCtrlr::PostCommandEx(cmd, in, out);
    }
}
