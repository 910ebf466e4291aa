#include "hardware/QVHardware/outside/newport_peltier_controller.h"

#include <charconv>
#include <cmath>

using kestrola::com::Variant;
using namespace QVSYSTEMLIBLib;
using namespace qvoutside;

namespace {
constexpr const char* kPre = "CNewportPeltierCtrlr::PreCommandEx";
constexpr const char* kSend = "CNewportPeltierCtrlr::SendCommandEx";
constexpr const char* kPost = "CNewportPeltierCtrlr::PostCommandEx";
// "-123.456" at the longest; anything longer is not a reading.
constexpr size_t kLongestReading = 16;

// One number, decimal or in exponent form ("25.000", "2.5000E+01").
bool isReading(std::string_view text) {
    if (IsDecimalNumber(text, kLongestReading)) return true;
    double value = 0.0;
    const char* end = text.data() + text.size();
    const auto [last, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && last == end && std::isfinite(value) &&
           text.size() <= kLongestReading;
}
}  // namespace

CNewportPeltierCtrlr::CNewportPeltierCtrlr(const qvstream& stream,
                                           std::unique_ptr<INewportUSBLibrary> library)
    : CQVGenericTempCtrlr(stream), m_Usb(std::move(library)) {}

CNewportPeltierCtrlr::~CNewportPeltierCtrlr() {
    m_Usb.Close();
}

bool CNewportPeltierCtrlr::IsHardwarePresent() {
    if (!m_Usb.Open()) return false;
    const auto devices = m_Usb.GetDevices();
    if (devices.empty()) return false;
    m_nDevice = devices.front().number;
    return true;
}

HRESULT CNewportPeltierCtrlr::PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    if (cmd == qv_std_tc_set_temp_set_point) {
        const HRESULT hr = refuseNoNumber(cmd, in, kPre);
        return FAILED(hr) ? hr : requireConverter(kSend);
    }
    return CQVGenericTempCtrlr::PreCommandEx(cmd, in);
}

HRESULT CNewportPeltierCtrlr::SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    std::string line;
    m_hrUnsent = S_OK;
    switch (cmd) {
        case qv_std_tc_get_current_temperature:
            line = "TEC:T?\r\n";
            break;
        case qv_std_tc_set_enable:
            line = Format("%s %d\r\n", "TEC:OUTput", ParamBool(in, qv_pid_parameter_value) ? 1 : 0);
            break;
        case qv_std_tc_get_enable:
            line = "TEC:OUTput?\r\n";
            break;
        case qv_std_tc_set_temp_set_point: {
            const double value = ParamDouble(in, qv_pid_parameter_value);
            m_Trace.Trace(m_Logger, 3400,
                          "Newport Peltier Device::SendCommandEx - case qv_std_set_temp_set_point "
                          "=> setpoint = %f\n",
                          value);
            // A set point the device's converter cannot take is never sent as 0.
            const std::optional<double> working = convertedSetting(value, m_nWorkingUnits);
            if (!working) {
                m_Trace.Trace(m_Logger, 1, "[%s] The set point cannot be converted", kSend);
                m_hrUnsent = PostFailure(m_ErrHandler, E_INVALIDARG,
                                         "The set point cannot be converted to degrees Celsius",
                                         kSend, m_strControllerName);
                return m_hrUnsent;
            }
            line = Format("%s %.1f\r\n", "TEC:T", *working);
            break;
        }
        case qv_std_tc_get_temp_set_point:
            line = "TEC:SET:T?\r\n";
            break;
        default:
            return S_OK;
    }
    if (m_Usb.Write(m_nDevice, line) < 0) {
        m_Trace.Trace(m_Logger, 1, "[%s] Write failed", kSend);
        m_hrUnsent = E_FAIL;
        return E_FAIL;
    }
    return S_OK;
}

HRESULT CNewportPeltierCtrlr::readAnswer(std::string* text, bool reading) {
    char buffer[kReadLength] = {};
    uint32_t count = 0;
    if (m_Usb.ReadLine(m_nDevice, buffer, kReadLength, &count) != 0) {
        m_Trace.Trace(m_Logger, 1, "[%s] No answer from the controller", kPost);
        return PostFailure(m_ErrHandler, kNoReply, "No answer from the controller", kPost,
                           m_strControllerName);
    }
    text->assign(buffer, count);
    if (reading) {
        const std::string trimmed = TrimEnd(*text);
        const size_t first = trimmed.find_first_not_of(' ');
        if (first == std::string::npos || !isReading(std::string_view(trimmed).substr(first))) {
            m_Trace.Trace(m_Logger, 1, "[%s] The controller's answer is no reading", kPost);
            return PostFailure(m_ErrHandler, kBadReply, "The controller's answer is no reading",
                               kPost, m_strControllerName);
        }
        *text = trimmed.substr(first);
    }
    return S_OK;
}

HRESULT CNewportPeltierCtrlr::PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in,
                                            IQVParameterList* out) {
    out->Clear();
    std::string text;
    // A line that never reached the controller: nothing was set, and a
    // query has no answer of its own to read.
    const bool wrote = cmd == qv_std_tc_get_current_temperature || cmd == qv_std_tc_set_enable ||
                       cmd == qv_std_tc_get_enable || cmd == qv_std_tc_set_temp_set_point ||
                       cmd == qv_std_tc_get_temp_set_point;
    if (wrote && FAILED(m_hrUnsent)) {
        const HRESULT unsent = m_hrUnsent;
        m_hrUnsent = S_OK;
        // A line refused before writing was posted with its reason already.
        if (unsent != E_FAIL) return unsent;
        return PostFailure(m_ErrHandler, E_FAIL, "The command could not be sent to the controller",
                           kPost, m_strControllerName);
    }
    switch (cmd) {
        case qv_std_init:
            m_nWorkingUnits = qvuDegreesCelcius;
            return S_OK;
        case qv_std_tc_get_current_temperature:
        case qv_std_tc_get_temp_set_point: {
            if (const HRESULT hr = readAnswer(&text, true); FAILED(hr)) return hr;
            return addConverted(out,
                                cmd == qv_std_tc_get_current_temperature ? qv_pid_temperature
                                                                         : qv_pid_parameter_value,
                                TextVariant(text), m_nWorkingUnits, kPost);
        }
        case qv_std_tc_get_enable:
            if (const HRESULT hr = readAnswer(&text, false); FAILED(hr)) return hr;
            AddOutput(out, qv_pid_parameter_value, TextVariant(text));
            return S_OK;
        case qv_std_tc_get_temp_hi_limit:
            return addConverted(out, qv_pid_parameter_value, TextVariant("150"), m_nWorkingUnits, kPost);
        case qv_std_tc_get_temp_lo_limit:
            return addConverted(out, qv_pid_parameter_value, TextVariant("-50"), m_nWorkingUnits, kPost);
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
