#include "hardware/QVHardware/fluorescence/fluoro3ps_controller.h"

#include "hardware/QVHardware/fluorescence/byte_frame.h"
#include "hardware/QVHardware/std_commands.h"
#include "hardware/support/com_error_status.h"

using kestrola::com::Variant;
using namespace QVSYSTEMLIBLib;
using namespace qvoutside;

namespace {
constexpr const char* kPre = "CQVFluoro3PSCtrlr::PreCommandEx";
constexpr const char* kPost = "CQVFluoro3PSCtrlr::PostCommandEx";

struct Query {
    qvStdCmdSet cmd;
    uint8_t command;
    int bytes;
    const char* name;
};
// Queries without arguments and their replies.
constexpr Query kQueries[] = {
    {qv_std_get_firmware_version, ')', 2, "Version"},
    {qv_std_hv_get_adc, ':', 2, "ADC"},
    {qv_std_hv_getHV, '0', 1, "HV"},
    {qv_std_hv_getI0, '/', 2, "I0"},
    {qv_std_hv_getIlock, '1', 1, "Ilock"},
    {qv_std_hv_get_polarity, '2', 1, "polarity"},
    {qv_std_hv_get_Vlimit, ',', 2, "Vlimit"},
    {qv_std_hv_get_Vo, '.', 2, "V0"},
    {qv_std_hv_get_Vprog, '+', 2, "Vprog"},
    {qv_std_hv_get_Vstep, '*', 1, "Vstep"},
    {qv_std_hv_get_Coffset, '5', 1, "Coffset"},
};

const Query* queryOf(qvStdCmdSet cmd) {
    for (const Query& q : kQueries)
        if (q.cmd == cmd) return &q;
    return nullptr;
}
}  // namespace

CQVFluoro3PSCtrlr::CQVFluoro3PSCtrlr(const qvstream& stream) : CQVControllerBase(stream) {
    m_strControllerName = u"Fluoro3PS";
}

CQVFluoro3PSCtrlr::~CQVFluoro3PSCtrlr() = default;

std::vector<uint8_t> CQVFluoro3PSCtrlr::Frame(uint8_t command,
                                              const std::vector<uint8_t>& arguments) {
    return QVZeroClosedFrame(command, arguments);
}

void CQVFluoro3PSCtrlr::sendFrame(uint8_t command, const std::vector<uint8_t>& arguments) {
    const std::vector<uint8_t> bytes = Frame(command, arguments);
    m_Stream.FlushInput();
    m_Stream.WriteBinary(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

HRESULT CQVFluoro3PSCtrlr::readReply(uint8_t* bytes, int count) {
    try {
        for (int i = 0; i < count; ++i) {
            char c = 0;  // a zero byte reads as no text and stays 0
            m_Stream >> c;
            bytes[i] = static_cast<uint8_t>(c);
        }
    } catch (const _com_error& error) {
        return FAILED(error.Error()) ? error.Error() : E_FAIL;
    }
    return S_OK;
}

bool CQVFluoro3PSCtrlr::IsHardwarePresent() {
    try {
        uint8_t reply[2] = {};
        m_Stream.FlushInput();
        m_Stream << "\"" << qvsendRaw;
        readReply(reply, 1);
        m_Stream.FlushInput();
        m_Stream << "!" << qvsendRaw;
        // A supply that does not answer is not kept: no device could be
        // attached to it.
        if (FAILED(readReply(reply, 2))) return false;
        AddSupportedDeviceType(qvDevTypeHVController);
        return true;
    } catch (const _com_error&) {
        return false;
    }
}

HRESULT CQVFluoro3PSCtrlr::PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    // A refusal posted in the step leaves as posted, not posted again by
    // the step's catch.
    bool posted = false;
    try {
        auto refuse = [&](const char* what) {
            m_Trace.Trace(m_Logger, 1, "[%s] %s", kPre, what);
            posted = true;
            return PostFailure(m_ErrHandler, E_INVALIDARG, what, kPre, m_strControllerName);
        };
        auto oneByte = [](int32_t v) { return v >= 0 && v <= 255; };
        // An input that is there but does not convert (a text, a NaN, a
        // number past 32 bits) would be read as 0: no value to send.
        auto unreadable = [&](qvParamId id, bool flag = false) {
            const Variant v = Param(in, id);
            if (v.isEmpty()) return false;
            bool b = false;
            int32_t n = 0;
            return flag ? FAILED(v.toBool(&b)) : FAILED(v.toInt32(&n));
        };
        bool bad = false;
        switch (cmd) {
            case qv_std_hv_set_Vlimit:
            case qv_std_hv_set_Vprog:
            case qv_std_hv_get_Coffset: bad = unreadable(qv_pid_bias_level); break;
            case qv_std_hv_set_Coffset:
                bad = unreadable(qv_pid_bias_level) || unreadable(qv_pid_hv_Coffset);
                break;
            case qv_std_hv_set_dacC:
            case qv_std_hv_set_dac: bad = unreadable(qv_pid_parameter_value); break;
            case qv_std_hv_setHV: bad = unreadable(qv_pid_parameter_value, true); break;
            default: break;
        }
        if (bad) return refuse("Input that is no number");
        switch (cmd) {
            case qv_std_hv_set_Vlimit:
                if (!oneByte(ParamLong(in, qv_pid_bias_level) / 50))
                    return refuse("Voltage limit outside the supply's range");
                break;
            case qv_std_hv_set_Coffset:
                if (!oneByte(ParamLong(in, qv_pid_bias_level)) ||
                    !oneByte(ParamLong(in, qv_pid_hv_Coffset)))
                    return refuse("C-offset step or value outside the supply's range");
                break;
            case qv_std_hv_set_dacC:
            case qv_std_hv_set_dac: {
                const int32_t value = ParamLong(in, qv_pid_parameter_value);
                if (value < 0 || value > 65535)
                    return refuse("DAC value outside the supply's range");
                break;
            }
            default:
                break;
        }
        return CQVControllerBase::PreCommandEx(cmd, in);
    } catch (const _com_error& error) {
        if (posted) throw;
        return PostComError(m_ErrHandler, error, kPre, m_strControllerName);
    }
}

HRESULT CQVFluoro3PSCtrlr::SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    auto byteOf = [](int32_t v) { return static_cast<uint8_t>(v & 0xFF); };
    return ComErrorStatus([&]() -> HRESULT {
        if (const Query* q = queryOf(cmd)) {
            if (cmd == qv_std_hv_get_Coffset) {
                const int32_t index = ParamLong(in, qv_pid_bias_level);
                if (index < 1 || index > 100) return S_OK;
                sendFrame(q->command, {byteOf(index)});
            } else {
                sendFrame(q->command, {});
            }
            return S_OK;
        }
        switch (cmd) {
            case qv_std_hv_set_Coffset:
                sendFrame('6', {byteOf(ParamLong(in, qv_pid_bias_level)),
                                byteOf(ParamLong(in, qv_pid_hv_Coffset))});
                return S_OK;
            case qv_std_hv_setHV:
                sendFrame(ParamBool(in, qv_pid_parameter_value) ? '7' : ';', {});
                return S_OK;
            case qv_std_hv_set_Vlimit:
                sendFrame('4', {byteOf(ParamLong(in, qv_pid_bias_level) / 50)});
                return S_OK;
            case qv_std_hv_set_Vprog: {
                const int32_t steps = ParamLong(in, qv_pid_bias_level) / 50;
                if (steps < 1 || steps > 100) return S_OK;
                sendFrame('3', {byteOf(steps)});
                return S_OK;
            }
            case qv_std_hv_set_dacC:
            case qv_std_hv_set_dac: {
                const int32_t value = ParamLong(in, qv_pid_parameter_value);
                const int32_t high = value / 256;
                sendFrame(cmd == qv_std_hv_set_dac ? '8' : '9',
                          {byteOf(high), byteOf(value - 256 * high)});
                return S_OK;
            }
            default:
                return CQVControllerBase::SendCommandEx(cmd, in);
        }
    });
}

HRESULT CQVFluoro3PSCtrlr::PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in,
                                         IQVParameterList* out) {
    // As in the pre step: a failure posted here is not posted again.
    bool posted = false;
    const auto fail = [&](HRESULT hr, const std::string& text) {
        posted = true;
        return PostFailure(m_ErrHandler, hr, text.c_str(), kPost, m_strControllerName);
    };
    try {
        if (const Query* q = queryOf(cmd)) {
            uint8_t reply[2] = {};
            const HRESULT read = readReply(reply, q->bytes);
            const bool complete = SUCCEEDED(read);
            if (!complete) {
                if (cmd == qv_std_hv_getHV) reply[0] = 1;
                m_Trace.Trace(m_Logger, 1, "[%s] Incomplete 3PS read %s [%s]\n", kPost, q->name,
                              GetStdCommandName(cmd));
            }
            out->Clear();
            const int32_t word = complete && q->bytes == 2 ? reply[0] * 256 + reply[1] : reply[0];
            switch (cmd) {
                case qv_std_get_firmware_version: {
                    const std::string text = complete
                                                 ? std::string{static_cast<char>(reply[0]), '.',
                                                               static_cast<char>(reply[1])}
                                                 : std::string("0.0");
                    AddOutput(out, qv_pid_firmware_version, TextVariant(text));
                    break;
                }
                case qv_std_hv_getHV:
                    AddOutput(out, qv_pid_parameter_value, Variant(reply[0] == 0));
                    break;
                case qv_std_hv_getIlock:
                case qv_std_hv_get_polarity:
                    AddOutput(out, qv_pid_parameter_value, Variant(complete && reply[0] == 1));
                    break;
                default:
                    AddOutput(out, qv_pid_parameter_value, Variant(complete ? word : 0));
                    break;
            }
            // The stand-in value is stored, but it is no reading: the caller
            // is told (a silent supply must not read as "high voltage off").
            if (!complete) return fail(read, Format("Incomplete 3PS read %s", q->name));
            return S_OK;
        }
        switch (cmd) {
            case qv_std_hv_set_Coffset:
            case qv_std_hv_set_dacC:
            case qv_std_hv_set_dac: {
                // Any byte acknowledges; none means the setting may not
                // have been taken.
                uint8_t skip = 0;
                const HRESULT read = readReply(&skip, 1);
                if (FAILED(read)) return fail(read, "No 3PS acknowledgement");
                return S_OK;
            }
            case qv_std_hv_setHV:
            case qv_std_hv_set_Vlimit:
            case qv_std_hv_set_Vprog:
                return S_OK;
            default:
                return CQVControllerBase::PostCommandEx(cmd, in, out);
        }
    } catch (const _com_error& error) {
        if (posted) throw;
        return PostComError(m_ErrHandler, error, kPost, m_strControllerName);
    }
}
