/*
 * Talks to a Peltier temperature controller in fixed-width text frames that end in an XOR check.
 * SendCommandEx turns a command into one frame and sends it, and PostCommandEx then reads and
 * checks the answer where one is needed, so the two must run as a pair. PreCommandEx comes before
 * both and refuses settings that cannot be converted to the working units. Values that do not fit
 * the frame's number field are refused before anything is sent.
 */
#include "hardware/QVHardware/outside/peltier_controller.h"

#include <algorithm>
#include <cmath>

using kestrola::com::Variant;
using namespace QVSYSTEMLIBLib;
using namespace qvoutside;

namespace {
constexpr const char* kSend = "CQVPeltierDevice::SendCommandEx";
constexpr const char* kPost = "CQVPeltierDevice::PostCommandEx";

uint8_t xorOf(std::string_view text) {
    uint8_t x = 0;
    // XOR does not depend on order, so swapped characters give the same check value. An empty text
    // gives 0.
    for (char c : text) x ^= static_cast<uint8_t>(c);
    return x;
}
}  // namespace

CQVPeltierDevice::CQVPeltierDevice(const qvstream& stream) : CQVGenericTempCtrlr(stream) {}

CQVPeltierDevice::~CQVPeltierDevice() = default;

std::string CQVPeltierDevice::CheckText(std::string_view text) {
    // Lower-case hex without padding: a value below 16 takes one digit, so a whole frame is 16 or
    // 17 characters long.
    return Format("%x", xorOf(text));
}

// Layout: "!101", the operation (1 reads, 2 writes), two register digits, the sign, then the value
// as three digits, a point and three decimals. Writing 25.5 to register 3 gives "!101203+025.500",
// and the check "27" follows. Callers test values with Fits first, since a longer number would
// widen the frame.
std::string CQVPeltierDevice::Frame(int32_t operation, int32_t reg, double value) {
    std::string text = value == 0.001 ? std::string("0.001") : Format("%.3f", value);
    const bool negative = text[0] == '-';
    // The magnitude keeps three decimals, so that a value of more (a setting
    // converted from other units) still fills exactly fifteen characters.
    if (negative) text = Format("%.3f", std::fabs(value));
    // The integer part is counted in the rounded text: 9.9996 is "010.000".
    const size_t integerDigits = std::min(text.find('.'), text.size());
    // Zeros go in front until there are three integer digits: "25.500" becomes "025.500" and
    // "5.250" becomes "005.250". The sign has been taken off before this, so the zeros cannot land
    // in front of it.
    if (integerDigits < 3) text.insert(0, 3 - integerDigits, '0');
    std::string frame = Format("!101%d%02d%c", operation, reg, negative ? '-' : '+');
    frame += text;
    while (frame.size() < 15) frame += '0';
    return frame + CheckText(frame);
}

bool CQVPeltierDevice::Fits(double value) {
    // Tests the rounded text, not the value: 999.9994 becomes "999.999" with 7 characters and
    // fits, while 999.9996 rounds to "1000.000" and does not. The sign has its own place in the
    // frame and is left out of the count.
    return std::isfinite(value) && Format("%.3f", std::fabs(value)).size() <= 7;
}

bool CQVPeltierDevice::IsAnswer(const std::string& answer) {
    // The characters after the value are not inspected: what the controller
    // puts there is not a check this side can recompute.
    return answer.size() == 20 && answer[0] == '@' && answer[7] == '0' && answer[8] == '0' &&
           IsDecimalNumber(std::string_view(answer).substr(9, 8), 8);
}

std::string CQVPeltierDevice::AnswerValue(const std::string& answer) {
    // Takes the 8 characters from position 9, such as "+025.500". The length test keeps substr
    // within the text; an answer accepted by IsAnswer has 20 characters and always passes it.
    return answer.size() >= 17 ? answer.substr(9, 8) : std::string();
}

void CQVPeltierDevice::sendFrame(const std::string& frame) {
    m_Stream << frame.c_str() << qvsendRaw;
}

bool CQVPeltierDevice::IsHardwarePresent() {
    try {
        // Old input is dropped first, so the answer judged below belongs to this request. The
        // request uses the read operation and changes no setting.
        m_Stream.FlushInput();
        sendFrame(Frame(1, kRegisterProbe, 0.0));
        Variant raw;
        if (FAILED(m_Stream.Read(raw.put())) || raw.isEmpty()) return false;
        std::u16string text;
        raw.toText(&text);
        return !text.empty() && IsAnswer(Narrow(text));
    } catch (const _com_error&) {
        // A port failure thrown as _com_error counts as no instrument, just like a missing or
        // malformed answer.
        return false;
    }
}

HRESULT CQVPeltierDevice::PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    // Must run before SendCommandEx, whose conversion would otherwise put 0.0 in place of a
    // setting it cannot convert.
    return requireConvertibleSettings(cmd, in, m_nWorkingUnits, kSend);
}

HRESULT CQVPeltierDevice::SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    traceCommand(kSend, cmd);
    // PreCommandEx refused a setting the converter cannot take.
    auto converted = [&] {
        return convertedSetting(ParamDouble(in, qv_pid_parameter_value), m_nWorkingUnits)
            .value_or(0.0);
    };
    // A setting goes out only when the frame's three integer digits carry it.
    auto settingFrame = [&](int32_t reg) {
        const double value = converted();
        // An empty text tells the caller that the value does not fit, and the command is refused
        // instead of sent.
        return Fits(value) ? Frame(2, reg, value) : std::string();
    };
    std::string frame;
    // PostCommandEx does not read the answers to the sensor, enable and limit settings, so they
    // can still be waiting in the input. Commands that set this flag drop such leftovers before
    // sending.
    bool flush = false;
    switch (cmd) {
        case qv_std_tc_get_current_temperature: {
            const int32_t sensor = ParamLong(in, qv_pid_index_device_position);
            m_Trace.Trace(m_Logger, 3400,
                          "Received Current Temperature Read Command for Sensor [%d]\n", sensor);
            // Position 1 has its own register. Any other position, including a missing parameter,
            // which reads as 0, uses the common one.
            frame = Frame(1, sensor == 1 ? kRegisterSensor1 : kRegisterSensor, 0.0);
            flush = true;
            break;
        }
        case qv_std_tc_set_active_sensor: {
            const int32_t value = ParamLong(in, qv_pid_parameter_value);
            // For a whole number this allows -999 to 999, the most that three integer digits
            // carry.
            if (!Fits(value))
                return refuseOutOfRange(kSend, "The sensor number is outside the controller's range");
            frame = Frame(2, value == 1 ? kRegisterSensor1 : kRegisterSensor, value);
            break;
        }
        case qv_std_tc_set_enable:
            // On is written in the last decimal place, so the value field reads "+000.001"; off is
            // "+000.000".
            frame = Frame(2, kRegisterRun, ParamBool(in, qv_pid_parameter_value) ? 0.001 : 0.0);
            break;
        case qv_std_tc_get_enable:
            frame.clear();
            break;
        case qv_std_tc_set_temp_set_point: {
            m_Trace.Trace(m_Logger, 3400,
                          "Peltier Device::SendCommandEx - case qv_std_set_temp_set_point => "
                          "setpoint = %f\n",
                          ParamDouble(in, qv_pid_parameter_value));
            frame = settingFrame(kRegisterSetPoint);
            if (frame.empty()) return refuseOutOfRange(kSend);
            flush = true;
            break;
        }
        case qv_std_tc_get_temp_set_point:
            frame = Frame(1, kRegisterSetPoint, 0.0);
            flush = true;
            break;
        case qv_std_tc_set_temp_hi_limit:
            m_Trace.Trace(m_Logger, 3400,
                          "Peltier Device::SendCommandEx - case qv_std_tc_set_temp_hi_limit => "
                          "hiLimit = %f\n",
                          ParamDouble(in, qv_pid_parameter_value));
            frame = settingFrame(kRegisterHighLimit);
            if (frame.empty()) return refuseOutOfRange(kSend);
            flush = true;
            break;
        case qv_std_tc_get_temp_hi_limit:
            frame = Frame(1, kRegisterHighLimit, 0.0);
            flush = true;
            break;
        case qv_std_tc_set_temp_lo_limit:
            frame = settingFrame(kRegisterLowLimit);
            if (frame.empty()) return refuseOutOfRange(kSend);
            flush = true;
            break;
        case qv_std_tc_get_temp_lo_limit:
            frame = Frame(1, kRegisterLowLimit, 0.0);
            flush = true;
            break;
        default:
            return CQVGenericTempCtrlr::SendCommandEx(cmd, in);
    }
    return guardedSend(
        [&] {
            // The flush has to come before the frame, or it could throw away the new answer. The
            // pause comes last and gives the controller time before PostCommandEx reads or another
            // frame goes out.
            if (flush) m_Stream.FlushInput();
            sendFrame(frame);
            Pause(kSettleMs);
        },
        kSend);
}

HRESULT CQVPeltierDevice::readAnswer(std::string* answer) {
    // A failed read and an empty reply are the same failure, kNoReply. The caller's text is left
    // untouched in that case.
    if (FAILED(m_Stream.Read()) || m_Stream.GetReply().empty()) {
        m_Trace.Trace(m_Logger, 1, "[%s] No answer from the Peltier Device", kPost);
        return PostFailure(m_ErrHandler, kNoReply, "No answer from the Peltier Device", kPost,
                           m_strControllerName);
    }
    *answer = m_Stream.GetReply();
    return S_OK;
}

HRESULT CQVPeltierDevice::PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in,
                                        IQVParameterList* out) {
    // Shared ending of the commands whose answer matters: no answer fails with kNoReply, a
    // malformed one with kBadReply and the given text. With deliver false the answer is still
    // checked but adds no output, and the id goes unused.
    auto checked = [&](const char* failure, qvParamId id, bool deliver) -> HRESULT {
        std::string answer;
        const HRESULT hr = readAnswer(&answer);
        if (FAILED(hr)) return hr;
        if (!IsAnswer(answer)) {
            m_Trace.Trace(m_Logger, 1, "%s", failure);
            return PostFailure(m_ErrHandler, kBadReply, failure, kPost, m_strControllerName);
        }
        if (!deliver) return S_OK;
        return addConverted(out, id, TextVariant(AnswerValue(answer)), m_nWorkingUnits, kPost);
    };
    switch (cmd) {
        case qv_std_init:
            // Sets the units that settings are converted to and answers are converted from, so
            // initialisation must come before commands that carry temperatures.
            m_nWorkingUnits = qvuDegreesCelcius;
            return S_OK;
        case qv_std_tc_get_current_temperature:
            return checked("Peltier Device failed to get the current temperature",
                           qv_pid_temperature, true);
        // Of the settings, this is the one whose answer is read and checked. The sensor, enable
        // and limit settings below succeed once their frame has been sent.
        case qv_std_tc_set_temp_set_point:
            return checked("Peltier Device failed to set the target temperature (setpoint)",
                           qv_pid_parameter_value, false);
        case qv_std_tc_get_temp_set_point:
            return checked("Peltier Device failed to get the target temperature (setpoint)",
                           qv_pid_parameter_value, true);
        case qv_std_tc_get_temp_hi_limit:
            return checked("Peltier Device failed to get the temperature hi limit",
                           qv_pid_parameter_value, true);
        case qv_std_tc_get_temp_lo_limit:
            return checked("Peltier Device failed to get the temperature lo limit",
                           qv_pid_parameter_value, true);
        case qv_std_tc_set_active_sensor:
        case qv_std_tc_set_enable:
        case qv_std_tc_get_enable:
        case qv_std_tc_set_temp_hi_limit:
        case qv_std_tc_set_temp_lo_limit:
            return S_OK;
        default:
            return CQVGenericTempCtrlr::PostCommandEx(cmd, in, out);
    }
}
