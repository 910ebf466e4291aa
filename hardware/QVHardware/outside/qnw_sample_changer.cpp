/*
 * Adds the sample changer's "[F2" commands to the temperature controller it derives from. Each of
 * the three command steps handles the changer's commands itself and hands the rest to QNW, so both
 * functions share one stream, one answer reader and the same failure reports. A position is
 * checked before it is sent and again when it is read back, so that text which is no whole number
 * neither moves the changer nor is reported as a position.
 */
#include "hardware/QVHardware/outside/qnw_sample_changer.h"

#include <cmath>
#include <string>

#include "hardware/PortLink/crt_text.h"

using kestrola::com::Variant;
using namespace QVSYSTEMLIBLib;
using namespace qvoutside;

namespace {
constexpr const char* kSend = "QNWSampleChanger::SendCommandEx";
constexpr const char* kPost = "QNWSampleChanger::PostCommandEx";
constexpr const char* kPre = "QNWSampleChanger::PreCommandEx";

// Positions are whole numbers: a missing one, a fraction or a text that is
// no number would go out as a move the changer cannot make.
bool IsWholePosition(const Variant& position) {
    double value = 0.0;
    if (position.isEmpty() || FAILED(position.toDouble(&value))) return false;
    // 3.0 passes and 2.5 fails, as it differs from its truncated value 2. The limit is symmetric,
    // so -2147483648 is refused although an int32_t could hold it.
    return std::isfinite(value) && value == std::trunc(value) && std::fabs(value) <= 2147483647.0;
}
// A position answer: "[F2 DL", a blank, a whole number of at most ten
// digits with an optional sign, and the closing "]".
bool IsPositionAnswer(const std::string& answer) {
    // The shortest answer that holds a value is "[F2 DL 3]" with 9 characters; its value is
    // substr(7, 1), "3".
    if (answer.size() < 9 || answer.back() != ']') return false;
    const std::string value = answer.substr(7, answer.size() - 8);
    size_t i = value.find_first_not_of(' ');
    if (i == std::string::npos) return false;
    if (value[i] == '+' || value[i] == '-') ++i;
    const size_t first = i;
    while (i < value.size() && value[i] >= '0' && value[i] <= '9') ++i;
    const size_t digits = i - first;
    // Blanks may follow the digits but nothing else may, so "3 4" is refused. The limit of ten
    // digits comes before std::stoll, which would throw on a number too long for long long.
    if (digits == 0 || digits > 10 || value.find_first_not_of(' ', i) != std::string::npos) return false;
    const long long number = std::stoll(value.substr(first, digits));
    // Ten digits can still exceed an int32_t: 2147483648 is refused here. The sign was skipped
    // above, so the limit applies to the magnitude.
    return number <= 2147483647LL;
}
}  // namespace

// The sample changer type is added to the device types registered by the base classes.
QNWSampleChanger::QNWSampleChanger(const qvstream& stream) : QNW(stream) {
    AddSupportedDeviceType(qvDevTypeSC);
}

QNWSampleChanger::~QNWSampleChanger() = default;

// The changer's own commands return here and do not reach the checks of QNW; the move is the one
// among them with an argument to verify.
HRESULT QNWSampleChanger::PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    switch (cmd) {
        case qv_std_move_samplechanger:
            if (!IsWholePosition(Param(in, qv_pid_index_device_position))) {
                constexpr const char* text = "The sample position is no whole number";
                m_Trace.Trace(m_Logger, 1, "[%s] %s", kPre, text);
                return PostFailure(m_ErrHandler, E_INVALIDARG, text, kPre, m_strControllerName);
            }
            return S_OK;
        case qv_std_init_samplechanger:
        case qv_std_read_samplechanger:
        case qv_std_define_samplechanger_position:
        case qv_std_samplechanger_busy_check:
            return S_OK;
        default:
            return QNW::PreCommandEx(cmd, in);
    }
}

HRESULT QNWSampleChanger::SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    std::string text;
    int32_t before = 0;
    switch (cmd) {
        case qv_std_init_samplechanger:
            text = "[F2 DI]";
            break;
        case qv_std_move_samplechanger:
            text = "[F2 DL " + VariantText(Param(in, qv_pid_index_device_position)) + "]";
            before = kSetPointPauseMs;
            break;
        case qv_std_read_samplechanger:
        // Both commands send the same position query, and PostCommandEx treats their answers
        // alike.
        case qv_std_define_samplechanger_position:
            text = "[F2 PL ?]";
            break;
        case qv_std_samplechanger_busy_check:
            text = "[F2 ?]";
            break;
        default:
            return QNW::SendCommandEx(cmd, in);
    }
    return sendCommandLine(text, before, kLinePauseMs, kSend);
}

HRESULT QNWSampleChanger::PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in,
                                        IQVParameterList* out) {
    switch (cmd) {
        case qv_std_init_samplechanger:
            sendLine("[F1 ID ?]", kLinePauseMs);
            CollectAnswer();
            return S_OK;
        case qv_std_move_samplechanger:
            // Success means that the move was sent, not that the changer has arrived;
            // qv_std_samplechanger_busy_check tells whether it is still moving.
            return S_OK;
        case qv_std_read_samplechanger:
        case qv_std_define_samplechanger_position: {
            const std::string answer = CollectAnswer();
            if (answer.empty()) return noAnswer(kPost);
            // The question is "[F2 PL ?]" but the position comes back under "[F2 DL". An answer
            // with another prefix succeeds and leaves the output list untouched, so a caller has
            // to look whether a position is there.
            if (answer.rfind("[F2 DL", 0) == 0) {
                // A garbled or cut answer is no position 0.
                if (!IsPositionAnswer(answer)) return badAnswer(kPost);
                out->Clear();
                AddOutput(out, qv_pid_index_device_position,
                          Variant(kestrola::hw::crtAtoi(ValueText(answer))));
            }
            return S_OK;
        }
        case qv_std_samplechanger_busy_check: {
            const std::string answer = CollectAnswer();
            if (answer.empty()) return noAnswer(kPost);
            // Busy is reported when "[F2 BUSY]" occurs anywhere in the answer; another non-empty
            // answer, such as "[F2 OK]", gives false. Silence is a failure and not an idle
            // changer.
            const bool busy = answer.find("[F2 BUSY]") != std::string::npos;
            out->Clear();
            AddOutput(out, qv_pid_status, Variant(busy));
            return S_OK;
        }
        default:
            return QNW::PostCommandEx(cmd, in, out);
    }
}
