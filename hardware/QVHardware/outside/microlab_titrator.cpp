#include "hardware/QVHardware/outside/microlab_titrator.h"

#include <cctype>

#include "hardware/QVHardware/std_commands.h"

using kestrola::com::Variant;
using namespace QVSYSTEMLIBLib;
using namespace qvoutside;

CQVMicrolabTitrator::CQVMicrolabTitrator(const qvstream& stream) : CQVControllerBase(stream) {
    m_strControllerName = u"MicrolabController";
    if (m_Stream.GetCommInterface()) m_Stream.SetTimeout(Variant(int32_t{kReadTimeoutMs}));
    AddSupportedDeviceType(qvDevTypeTitrator);
}

CQVMicrolabTitrator::~CQVMicrolabTitrator() = default;

bool CQVMicrolabTitrator::IsSecondUnit(const Variant& line) {
    // The line's integer field as it is, whatever integer type the client
    // chose; a real or a text holds no such field and selects the first unit.
    switch (line.vt) {
        case VT_I1:
            return line.cVal == 2;
        case VT_UI1:
            return line.bVal == 2;
        case VT_I2:
            return line.iVal == 2;
        case VT_UI2:
            return line.uiVal == 2;
        case VT_I4:
        case VT_INT:
            return line.lVal == 2;
        case VT_UI4:
        case VT_UINT:
            return line.ulVal == 2;
        case VT_I8:
        case VT_UI8:
            return static_cast<uint32_t>(line.ullVal) == 2;
        default:
            return false;
    }
}

bool CQVMicrolabTitrator::IsHardwarePresent() {
    try {
        m_Stream << "1a" << qvsendCR;
        Pause(kCommandPauseMs);
        if (FAILED(m_Stream.Read())) return false;
        const std::string& reply = m_Stream.GetReply();
        return reply == "1b\r" || reply == "1a\r" || reply == "1\r";
    } catch (const _com_error&) {
        return false;
    }
}

HRESULT CQVMicrolabTitrator::PreCommandEx(qvStdCmdSet, IQVParameterList*) {
    return S_OK;
}

std::string CQVMicrolabTitrator::commandText(qvStdCmdSet cmd, IQVParameterList* in) {
    const std::string unit = IsSecondUnit(Param(in, qv_pid_select_ttr_line)) ? "C" : "B";
    auto steps = [&] {
        const double value = ParamDouble(in, qv_pid_parameter_value) * m_nStepsPerStroke;
        return std::to_string(TruncInt32(value));
    };
    switch (cmd) {
        case qv_std_init:
            return "aXR";
        case qv_std_pass_thru_set_send_tc:
            return "aLST18R";
        case qv_std_get_firmware_version:
            return "aU";
        case qv_std_ttr_pickup:
            return "a" + unit + "P" + steps() + "R";
        case qv_std_ttr_dispense:
            return "a" + unit + "D" + steps() + "R";
        case qv_std_ttr_valve_input:
            return "a" + unit + "IR";
        case qv_std_ttr_valve_output:
            return "a" + unit + "OR";
        case qv_std_ttr_valve_wash:
            return "a" + unit + "WR";
        case qv_std_ttr_halt:
            return "aKR";
        case qv_std_ttr_set_speed:
            return "a" + unit + "YSS" + GetParameterAsString(in, qv_pid_parameter_value);
        case qv_std_ttr_set_resolution:
            return "a" + unit + "YSM" + GetParameterAsString(in, qv_pid_parameter_value);
        case qv_std_ttr_get_syringe_position:
            return "a" + unit + "YQP";
        case qv_std_ttr_get_valve_position:
            return "a" + unit + "LQP";
        case qv_std_ttr_get_status:
            return "aF";
        default:
            return {};
    }
}

HRESULT CQVMicrolabTitrator::SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    m_Trace.Trace(m_Logger, 2200, "[%s] Command: %s", "CQVMicrolabTitrator::SendCommandEx",
                  GetStdCommandName(cmd));
    const std::string text = commandText(cmd, in);
    try {
        if (!text.empty()) m_Stream << text.c_str() << qvsendCR;
    } catch (const _com_error& error) {
        // The record throws when posted: a command that never went out must
        // not reach the acknowledgement read, where a stray byte would pass it.
        CQVErrHandler record(0, &m_Logger);
        record.SetFromComError(error);
        record.SetControllerName(m_strControllerName);
        m_Trace.Trace(m_Logger, 1, "[CQVMicrolabTitrator::SendCommandEx] Send failed [0x%08X]",
                      static_cast<uint32_t>(error.Error()));
        record.PostErrorInfo();
        return error.Error();
    }
    Pause(kCommandPauseMs);
    return S_OK;
}

HRESULT CQVMicrolabTitrator::noAnswer() {
    m_Trace.Trace(m_Logger, 1, "[CQVMicrolabTitrator::PostCommandEx] No answer from the titrator");
    return PostFailure(m_ErrHandler, kNoReply, "No answer from the titrator",
                       "CQVMicrolabTitrator::PostCommandEx", m_strControllerName);
}

HRESULT CQVMicrolabTitrator::PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in,
                                           IQVParameterList* out) {
    // A command that sent nothing has no acknowledgement to wait for.
    if (!commandText(cmd, in).empty()) {
        char ack = 0;
        m_Stream >> ack;
    }
    switch (cmd) {
        case qv_std_init:
            ExecuteCommandExLocal(qv_std_get_firmware_version, in, out);
            return S_OK;
        case qv_std_get_firmware_version: {
            if (FAILED(m_Stream.Read())) return noAnswer();
            const std::string text = TrimEnd(m_Stream.GetReply());
            m_strFirmwareVersion = Wide(text);
            std::string model = text.size() >= 5 ? text.substr(1, 4) : std::string();
            for (char& c : model)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if (model == "NV01") {
                m_nStepsPerStroke = 48000;
                m_bHighResolution = true;
            }
            return S_OK;
        }
        case qv_std_ttr_set_speed:
            if (m_bHighResolution) ExecuteCommandExLocal(qv_std_pass_thru_set_send_tc, in, out);
            return S_OK;
        case qv_std_ttr_get_syringe_position:
            if (FAILED(m_Stream.Read())) return noAnswer();
            AddOutput(out, qv_pid_parameter_value,
                      Variant(m_Stream.GetValue(0) / m_nStepsPerStroke));
            return S_OK;
        case qv_std_ttr_get_valve_position:
        case qv_std_ttr_get_resolution:
            if (FAILED(m_Stream.Read())) return noAnswer();
            AddOutput(out, qv_pid_parameter_value, Variant(m_Stream.GetValue(0)));
            return S_OK;
        case qv_std_ttr_get_status: {
            // A missing answer is not ready, whatever the last answer was.
            const bool ready = SUCCEEDED(m_Stream.Read()) && m_Stream.GetReply()[0] == 'Y';
            AddOutput(out, qv_pid_parameter_value, Variant(int32_t{ready ? 0 : 1}));
            return S_OK;
        }
        default: {
            std::u16string text;
            m_Stream >> text;
            return S_OK;
        }
    }
}
