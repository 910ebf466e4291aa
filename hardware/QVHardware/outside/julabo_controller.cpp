#include "hardware/QVHardware/outside/julabo_controller.h"

using kestrola::com::Variant;
using namespace QVSYSTEMLIBLib;
using namespace qvoutside;

namespace {
constexpr const char* kSend = "CJulaboHD4::SendCommandEx";
constexpr const char* kPost = "CJulaboHD4::PostCommandEx";
constexpr const char* kPre = "CJulaboHD4::PreCommandEx";
}  // namespace

// The value's integer field as it is, of whichever integer width it comes
// in: a boolean true (-1), a real 1.0 or a text "1" is not the integer 1.
bool CJulaboHD4::IsIntegerOne(const Variant& v) {
    switch (v.vt) {
        case VT_I1:
            return v.cVal == 1;
        case VT_UI1:
            return v.bVal == 1;
        case VT_I2:
            return v.iVal == 1;
        case VT_UI2:
            return v.uiVal == 1;
        case VT_I4:
            return v.lVal == 1;
        case VT_UI4:
            return v.ulVal == 1;
        case VT_INT:
            return v.intVal == 1;
        case VT_UINT:
            return v.uintVal == 1;
        case VT_I8:
            return v.llVal == 1;
        case VT_UI8:
            return v.ullVal == 1;
        default:
            return false;
    }
}

CJulaboHD4::CJulaboHD4(const qvstream& stream) : CQVGenericTempCtrlr(stream) {
    m_strDescription = u"Julabo Temperature Control Ver 1.0";
}

CJulaboHD4::~CJulaboHD4() = default;

bool CJulaboHD4::IsHardwarePresent() {
    try {
        m_Stream.FlushInput();
        auto* port = m_Stream.GetCommInterface();
        if (!port || FAILED(port->SendDataCR(Variant(u"version")))) return false;
        Variant raw;
        if (FAILED(m_Stream.Read(raw.put()))) return false;
        std::u16string text;
        raw.toText(&text);
        return text.size() >= 6 && text.compare(0, 6, u"JULABO") == 0;
    } catch (const _com_error&) {
        return false;
    }
}

HRESULT CJulaboHD4::PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    // Without the device's converter a setting would go out without its
    // value and a reading come back empty, both answered as done.
    switch (cmd) {
        case qv_std_tc_get_current_temperature:
        case qv_std_tc_get_temp_set_point:
        case qv_std_tc_get_temp_hi_limit:
        case qv_std_tc_get_temp_lo_limit:
            return requireConverter(kPre);
        default:
            return requireConvertibleSettings(cmd, in, m_nWorkingUnits, kPre);
    }
}

std::string CJulaboHD4::setValue(IQVParameterList* in, bool asDouble) {
    Variant value = Param(in, qv_pid_parameter_value);
    if (asDouble) value = Variant(ParamDouble(in, qv_pid_parameter_value));
    return VariantText(ConvertTemperature(value, m_nWorkingUnits, true));
}

HRESULT CJulaboHD4::SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    traceCommand(kSend, cmd);
    std::string text;
    switch (cmd) {
        case qv_std_tc_get_current_temperature: {
            const int32_t sensor = ParamLong(in, qv_pid_index_device_position);
            m_Trace.Trace(m_Logger, 3400,
                          "Received Current Temperature Read Command for Sensor [%d]\n", sensor);
            text = sensor == 1 ? "in_pv_02" : "in_pv_00";
            break;
        }
        case qv_std_tc_set_active_sensor:
            text =
                IsIntegerOne(Param(in, qv_pid_parameter_value)) ? "out_mode_04 1" : "out_mode_04 0";
            break;
        case qv_std_tc_set_enable:
            text = ParamBool(in, qv_pid_parameter_value) ? "out_mode_05 1" : "out_mode_05 0";
            break;
        case qv_std_tc_get_enable:
            text = "in_mode_05";
            break;
        case qv_std_tc_set_temp_set_point:
            text = "out_sp_00 " + setValue(in, true);
            break;
        case qv_std_tc_get_temp_set_point:
            text = "in_sp_00";
            break;
        case qv_std_tc_set_temp_hi_limit:
            text = "out_sp_03 " + setValue(in, false);
            break;
        case qv_std_tc_get_temp_hi_limit:
            text = "in_sp_03";
            break;
        case qv_std_tc_set_temp_lo_limit:
            text = "out_sp_04 " + setValue(in, false);
            break;
        case qv_std_tc_get_temp_lo_limit:
            text = "in_sp_04";
            break;
        default:
            return CQVGenericTempCtrlr::SendCommandEx(cmd, in);
    }
    // The flush first: a late reply of an earlier command must not pass for
    // this one's.
    return sendCommandLine(text, 0, kSettleMs, kSend);
}


bool CJulaboHD4::IsReading(const std::string& reply) {
    return IsReplyNumber(reply, kLongestReading);
}

HRESULT CJulaboHD4::readReading(std::string* reading) {
    if (FAILED(m_Stream.Read()) || TrimEnd(m_Stream.GetReply()).empty()) {
        m_Trace.Trace(m_Logger, 1, "[%s] No reply from the bath", kPost);
        return PostFailure(m_ErrHandler, kNoReply, "No reply from the bath", kPost,
                           m_strControllerName);
    }
    if (!IsReading(m_Stream.GetReply())) {
        m_Trace.Trace(m_Logger, 1, "[%s] The bath's reply is no reading", kPost);
        return PostFailure(m_ErrHandler, kBadReply, "The bath's reply is no reading", kPost,
                           m_strControllerName);
    }
    *reading = m_Stream.GetReply();
    return S_OK;
}

HRESULT CJulaboHD4::readConverted(IQVParameterList* out, qvParamId id) {
    std::string reading;
    if (const HRESULT hr = readReading(&reading); FAILED(hr)) return hr;
    return addConverted(out, id, TextVariant(TrimEnd(reading)), m_nWorkingUnits, kPost);
}

HRESULT CJulaboHD4::PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) {
    switch (cmd) {
        case qv_std_init:
            m_nWorkingUnits = qvuDegreesCelcius;
            return S_OK;
        case qv_std_tc_get_current_temperature:
            return readConverted(out, qv_pid_temperature);
        case qv_std_tc_get_temp_set_point:
        case qv_std_tc_get_temp_hi_limit:
        case qv_std_tc_get_temp_lo_limit:
            return readConverted(out, qv_pid_parameter_value);
        case qv_std_tc_get_enable: {
            std::string reading;
            if (const HRESULT hr = readReading(&reading); FAILED(hr)) return hr;
            AddOutput(out, qv_pid_parameter_value, TextVariant(TrimEnd(reading)));
            return S_OK;
        }
        case qv_std_tc_set_active_sensor:
        case qv_std_tc_set_enable:
        case qv_std_tc_set_temp_set_point:
        case qv_std_tc_set_temp_hi_limit:
        case qv_std_tc_set_temp_lo_limit:
            return S_OK;
        default:
            return CQVGenericTempCtrlr::PostCommandEx(cmd, in, out);
    }
}
