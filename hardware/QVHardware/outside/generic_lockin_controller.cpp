#include "hardware/QVHardware/outside/generic_lockin_controller.h"

#include <cmath>

#include "hardware/PortLink/crt_text.h"
#include "hardware/QVHardware/usb_ccd/controller_lists.h"

using kestrola::com::ComPtr;
using kestrola::com::IUnknown;
using kestrola::com::Variant;
using namespace QVSYSTEMLIBLib;
using namespace qvoutside;

namespace {
constexpr const char* kPre = "CQVGenericLockinCtrlr::PreCommandEx";
}  // namespace

CQVGenericLockinCtrlr::CQVGenericLockinCtrlr(const qvstream& stream, int32_t commMode)
    : CQVControllerBase(stream), m_nCommMode(commMode) {
    AddSupportedDeviceType(qvDevTypeSCD);
}

CQVGenericLockinCtrlr::~CQVGenericLockinCtrlr() = default;

ComPtr<IQVConverter> CQVGenericLockinCtrlr::detectorConverter(IQVParameterList* in) {
    ComPtr<IQVConverter> converter;
    GetControlledDeviceConverter(converter.put(), qvDevClassDetector,
                                 Variant(ParamLong(in, qv_pid_device_number)), qvDevTypeSCD);
    return converter;
}

HRESULT CQVGenericLockinCtrlr::integrationMs(IQVParameterList* in, double* ms) {
    ComPtr<IQVConverter> converter = detectorConverter(in);
    if (!converter) return E_POINTER;
    const auto units = static_cast<qvUnits>(ParamLong(in, qv_pid_units_default));
    Variant converted;
    if (FAILED(converter->Convert(Param(in, qv_pid_integration_time), units, qvuMilliseconds,
                                  converted.put())) ||
        FAILED(converted.toDouble(ms)) || !std::isfinite(*ms))
        return E_INVALIDARG;
    return S_OK;
}

HRESULT CQVGenericLockinCtrlr::PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    switch (cmd) {
        case qv_std_detector_set_exposure_time: {
            // Refused here, where a failure ends the command: the send
            // step's result is not looked at.
            double ms = 0.0;
            const HRESULT hr = integrationMs(in, &ms);
            if (hr == E_POINTER) {
                m_Trace.Trace(m_Logger, 1, "[%s] Converter NULL", kPre);
                return PostFailure(m_ErrHandler, E_POINTER, "Converter NULL", kPre,
                                   m_strControllerName);
            }
            if (FAILED(hr)) {
                m_Trace.Trace(m_Logger, 1, "[%s] The integration time is no number of milliseconds",
                              kPre);
                return PostFailure(m_ErrHandler, E_INVALIDARG,
                                   "The integration time is no number of milliseconds", kPre,
                                   m_strControllerName);
            }
            return S_OK;
        }
        case qv_std_detector_get_exposure_time:
            return S_OK;
        default:
            return CQVControllerBase::PreCommandEx(cmd, in);
    }
}

HRESULT CQVGenericLockinCtrlr::SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    switch (cmd) {
        case qv_std_get_firmware_version:
            return S_OK;
        case qv_std_detector_set_exposure_time: {
            double ms = 0.0;
            if (const HRESULT hr = integrationMs(in, &ms); FAILED(hr)) return hr;
            m_dIntegrationMs = ms;
            return S_OK;
        }
        default:
            return CQVControllerBase::SendCommandEx(cmd, in);
    }
}

HRESULT CQVGenericLockinCtrlr::PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in,
                                             IQVParameterList* out) {
    switch (cmd) {
        case qv_std_get_firmware_version:
            out->Clear();
            AddOutput(out, qv_pid_firmware_version, Variant(std::u16string_view(m_strVersion)));
            return S_OK;
        case qv_std_detector_get_exposure_time: {
            Variant converted;
            if (ComPtr<IQVConverter> converter = detectorConverter(in))
                converter->Convert(Variant(m_dIntegrationMs), qvuMilliseconds,
                                   static_cast<qvUnits>(ParamLong(in, qv_pid_units_default)),
                                   converted.put());
            out->Clear();
            AddOutput(out, qv_pid_integration_time, converted);
            return S_OK;
        }
        case qv_std_detector_status:
            out->Clear();
            AddOutput(out, qv_pid_status, Variant(false));
            return S_OK;
        case qv_std_detector_get_first_available_gain:
        case qv_std_detector_get_next_available_gain:
            AddOutput(out, qv_pid_value_token, Variant(int32_t{-1}));
            AddOutput(out, qv_pid_short_description, Variant(u"EOL"));
            return S_OK;
        default:
            return CQVControllerBase::PostCommandEx(cmd, in, out);
    }
}

void CQVGenericLockinCtrlr::ParseValues(const std::string& text, double* values,
                                        size_t count) const {
    std::string rest = text;
    for (size_t k = 0; k < count; ++k) {
        const size_t comma = rest.find(',');
        values[k] = kestrola::hw::crtAtof(rest.substr(0, comma)) * (m_dIntegrationMs / 1000.0);
        if (comma != std::string::npos) rest = rest.substr(comma + 1);
    }
}

bool CQVGenericLockinCtrlr::hasResults(IQVParameterList* in) {
    const Variant results = Param(in, qv_pid_detector_result);
    return (results.vt == VT_UNKNOWN || results.vt == VT_DISPATCH) && results.punkVal;
}

HRESULT CQVGenericLockinCtrlr::deliver(IQVParameterList* in, IQVParameterList* out, double value,
                                       const std::u16string* label) {
    if (!QVDetectorResultAs<IQVResultsObject>(in)) return S_OK;
    const ComPtr<IQVDataProvider> data = QVFirstDataProviderOf(in);
    if (data) {
        data->Clear();
        data->AppendDataPoint(Variant(value));
    }
    out->Clear();
    AddOutput(out, qv_pid_binary_data, Variant(value));
    if (data && label) {
        std::u16string text = *label;
        const Variant component = Param(in, qv_pid_component_interface_ptr);
        if ((component.vt == VT_UNKNOWN || component.vt == VT_DISPATCH) && component.punkVal) {
            if (ComPtr<IQVSystemReqd> device =
                    ComPtr<IUnknown>(component.punkVal).as<IQVSystemReqd>()) {
                Variant name;
                std::u16string display;
                if (SUCCEEDED(
                        device->GetDeviceConfigProperty(qvDevConfigDisplayName, name.put())) &&
                    SUCCEEDED(name.toText(&display)))
                    text = display + u"_" + *label;
            }
        }
        data->SetPropertyValue(qvDIPSCDDataLabel, Variant(std::u16string_view(text)));
    }
    return S_OK;
}

HRESULT CQVGenericLockinCtrlr::noReply(const char* function) {
    m_Trace.Trace(m_Logger, 1, "[%s] No reading from the lock-in", function);
    return PostFailure(m_ErrHandler, kNoReply, "No reading from the lock-in", function,
                       m_strControllerName);
}

void CQVGenericLockinCtrlr::drain() {
    for (int guard = 0; guard < 16; ++guard) {
        if (FAILED(m_Stream.Read()) || m_Stream.GetReply().empty()) break;
        m_Stream.FlushInput();
    }
    m_Stream.FlushInput();
}

bool CQVGenericLockinCtrlr::namesModel(const std::string& identity,
                                       std::initializer_list<const char*> models) {
    for (const char* model : models)
        if (identity.find(model) != std::string::npos) return true;
    return false;
}

void CQVGenericLockinCtrlr::nameChannels(const std::u16string* names, int16_t count) {
    for (int16_t i = 0; i < count; ++i) {
        auto record = std::make_unique<CQVDisplayParameter>();
        record->value = i + 1;
        record->name = names[i];
        m_DisplayParams[i] = std::move(record);
    }
    m_nChannelCount = count;
}

HRESULT CQVGenericLockinCtrlr::selectChannel(IQVParameterList* in, const char* function) {
    const int32_t channel = ParamLong(in, qv_pid_parameter_value);
    if (channel < 1 || channel > m_nChannelCount)
        return PostFailure(m_ErrHandler, E_INVALIDARG, "No such channel", function,
                           m_strControllerName);
    m_nChannel = static_cast<int16_t>(channel);
    return S_OK;
}

void CQVGenericLockinCtrlr::answerChannel(IQVParameterList* out) const {
    out->Clear();
    AddOutput(out, qv_pid_parameter_value, Variant(m_nChannel));
}
