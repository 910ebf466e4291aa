#include "hardware/QVHardware/outside/generic_temp_controller.h"

#include <cmath>

#include "hardware/QVHardware/std_commands.h"

using kestrola::com::ComPtr;
using kestrola::com::Variant;
using namespace QVSYSTEMLIBLib;

CQVGenericTempCtrlr::CQVGenericTempCtrlr(const qvstream& stream) : CQVControllerBase(stream) {
    AddSupportedDeviceType(qvDevTypeTempControl);
}

CQVGenericTempCtrlr::~CQVGenericTempCtrlr() = default;

namespace {
constexpr const char* kPre = "CQVGenericTempCtrlr::PreCommandEx";

bool isSetting(qvStdCmdSet cmd) {
    return cmd == qv_std_tc_set_temp_set_point || cmd == qv_std_tc_set_temp_hi_limit ||
           cmd == qv_std_tc_set_temp_lo_limit;
}
}  // namespace

HRESULT CQVGenericTempCtrlr::PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    const HRESULT hr = refuseNoNumber(cmd, in, kPre);
    return FAILED(hr) ? hr : CQVControllerBase::PreCommandEx(cmd, in);
}

HRESULT CQVGenericTempCtrlr::refuseNoNumber(qvStdCmdSet cmd, IQVParameterList* in,
                                            const char* function) {
    if (!isSetting(cmd)) return S_OK;
    // A value that is missing or does not read as a number is no number
    // either: it must not go out as 0.
    const char* text = qvoutside::NoNumberRefusal(
        qvoutside::ParamDouble(in, qv_pid_parameter_value, std::nan("")),
        cmd != qv_std_tc_set_temp_set_point);
    if (!text) return S_OK;
    m_Trace.Trace(m_Logger, 1, "[%s] %s", function, text);
    return qvoutside::PostFailure(m_ErrHandler, E_INVALIDARG, text, function, m_strControllerName);
}

HRESULT CQVGenericTempCtrlr::refuseOutOfRange(const char* function, const char* text) {
    m_Trace.Trace(m_Logger, 1, "[%s] %s", function, text);
    return qvoutside::PostFailure(m_ErrHandler, E_INVALIDARG, text, function, m_strControllerName);
}

HRESULT CQVGenericTempCtrlr::SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    // The base would send its own firmware query.
    if (cmd == qv_std_get_firmware_version) return S_OK;
    return CQVControllerBase::SendCommandEx(cmd, in);
}

HRESULT CQVGenericTempCtrlr::PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in,
                                           IQVParameterList* out) {
    if (cmd == qv_std_get_firmware_version) {
        out->Clear();
        qvoutside::AddOutput(out, qv_pid_firmware_version,
                             Variant(std::u16string_view(m_strDescription)));
        return S_OK;
    }
    return CQVControllerBase::PostCommandEx(cmd, in, out);
}

bool CQVGenericTempCtrlr::HasTemperatureDevice() {
    ComPtr<IQVSystemReqd> device = ComPtr<IQVSystemReqd>::adopt(
        FindControlledDevice(qvDevClassAccessory, qvDevTypeTempControl, -1));
    return device != nullptr;
}

Variant CQVGenericTempCtrlr::ConvertTemperature(const Variant& value, int32_t working,
                                                bool toInstrument) {
    ComPtr<IQVSystemReqd> device = ComPtr<IQVSystemReqd>::adopt(
        FindControlledDevice(qvDevClassAccessory, qvDevTypeTempControl, -1));
    if (!device) return {};
    m_pConverter.reset();
    if (FAILED(device->GetConverterReference(m_pConverter.put())) || !m_pConverter) return {};
    qvUnits units = qvuDegreesCelcius;
    Variant unitsText;
    if (FAILED(device->GetDefaultUnits(qvutTemperature, &units, unitsText.put()))) return {};
    const auto from = toInstrument ? units : static_cast<qvUnits>(working);
    const auto to = toInstrument ? static_cast<qvUnits>(working) : units;
    Variant converted;
    if (FAILED(m_pConverter->Convert(value, from, to, converted.put()))) return {};
    return converted;
}

void CQVGenericTempCtrlr::traceCommand(const char* function, qvStdCmdSet cmd) {
    m_Trace.Trace(m_Logger, 2200, "[%s] Command: %s", function, GetStdCommandName(cmd));
}

HRESULT CQVGenericTempCtrlr::requireConverter(const char* function) {
    if (HasTemperatureDevice()) return S_OK;
    m_Trace.Trace(m_Logger, 1, "[%s] Converter NULL", function);
    return qvoutside::PostFailure(m_ErrHandler, E_POINTER, "Converter NULL", function,
                                  m_strControllerName);
}

HRESULT CQVGenericTempCtrlr::requireConverterForSettings(qvStdCmdSet cmd, IQVParameterList* in,
                                                         const char* function) {
    switch (cmd) {
        case qv_std_tc_set_temp_set_point:
        case qv_std_tc_set_temp_hi_limit:
        case qv_std_tc_set_temp_lo_limit: {
            const HRESULT hr = refuseNoNumber(cmd, in, function);
            return FAILED(hr) ? hr : requireConverter(function);
        }
        default:
            return CQVGenericTempCtrlr::PreCommandEx(cmd, in);
    }
}

HRESULT CQVGenericTempCtrlr::requireConvertibleSettings(qvStdCmdSet cmd, IQVParameterList* in,
                                                        int32_t working, const char* function) {
    const HRESULT hr = requireConverterForSettings(cmd, in, function);
    if (FAILED(hr) || !isSetting(cmd)) return hr;
    if (convertedSetting(qvoutside::ParamDouble(in, qv_pid_parameter_value), working)) return hr;
    constexpr const char* text = "The temperature cannot be converted to the instrument's units";
    m_Trace.Trace(m_Logger, 1, "[%s] %s", function, text);
    return qvoutside::PostFailure(m_ErrHandler, E_INVALIDARG, text, function, m_strControllerName);
}

std::optional<double> CQVGenericTempCtrlr::convertedSetting(double value, int32_t working) {
    const Variant converted = ConvertTemperature(Variant(value), working, true);
    double result = 0.0;
    if (converted.isEmpty() || FAILED(converted.toDouble(&result)) || !std::isfinite(result))
        return std::nullopt;
    return result;
}

HRESULT CQVGenericTempCtrlr::addConverted(IQVParameterList* out, qvParamId id, const Variant& value,
                                          int32_t working, const char* function) {
    const Variant converted = ConvertTemperature(value, working, false);
    if (converted.isEmpty() && HasTemperatureDevice()) {
        constexpr const char* text = "The reading cannot be converted to the device's units";
        m_Trace.Trace(m_Logger, 1, "[%s] %s", function, text);
        return qvoutside::PostFailure(m_ErrHandler, E_INVALIDARG, text, function,
                                      m_strControllerName);
    }
    qvoutside::AddOutput(out, id, converted);
    return S_OK;
}

void CQVGenericTempCtrlr::sendLine(const std::string& text, int32_t pauseMs) {
    m_Stream.FlushInput();
    m_Stream << text.c_str() << qvsendCR;
    Pause(pauseMs);
}

HRESULT CQVGenericTempCtrlr::sendCommandLine(const std::string& text, int32_t beforeMs,
                                             int32_t pauseMs, const char* function) {
    return guardedSend(
        [&] {
            if (beforeMs) Pause(beforeMs);
            sendLine(text, pauseMs);
        },
        function);
}

// A command the port does not take has not been sent: the failure goes to
// the caller, never an answer that it was done.
HRESULT CQVGenericTempCtrlr::guardedSend(const std::function<void()>& send, const char* function) {
    try {
        send();
    } catch (const _com_error& error) {
        m_Trace.Trace(m_Logger, 1, "[%s] Send failed [0x%08X]", function,
                      static_cast<uint32_t>(error.Error()));
        return qvoutside::PostFailure(m_ErrHandler, error.Error(),
                                      "The instrument did not take the command", function,
                                      m_strControllerName);
    }
    return S_OK;
}
