#include "hardware/QVHardware/outside/generic_temp_controller.h"

#include "hardware/QVHardware/std_commands.h"

using kestrola::com::ComPtr;
using kestrola::com::Variant;
using namespace QVSYSTEMLIBLib;

CQVGenericTempCtrlr::CQVGenericTempCtrlr(const qvstream& stream) : CQVControllerBase(stream) {
    AddSupportedDeviceType(qvDevTypeTempControl);
}

CQVGenericTempCtrlr::~CQVGenericTempCtrlr() = default;

HRESULT CQVGenericTempCtrlr::PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    return CQVControllerBase::PreCommandEx(cmd, in);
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
