// CQVDetector: construction, its registry values, configuration properties,
// units, operating modes and experiment actions.

#include "hardware/devicebase/qv_detector.h"
#include "hardware/devicebase/qv_source_names.h"

#include "hardware/devicebase/qv_variant_convert.h"

#include <cmath>
#include <limits>
#include <set>

namespace {

// The integration time in the 32 bits of "dwIntTime": rounded, in the
// device's time units (-1 when not set).
uint32_t integrationTimeWord(double time) {
    if (!std::isfinite(time)) return static_cast<uint32_t>(-1);
    const double clamped = std::fmax(std::fmin(std::round(time), 2147483647.0), -2147483648.0);
    return static_cast<uint32_t>(static_cast<int32_t>(clamped));
}

}  // namespace

CQVDetector::CQVDetector(CQVEventWindow* eventWindow) : CQVDevice(eventWindow) {}

CQVDetector::~CQVDetector() {
    // Before the detector's members go, the window must stop calling it.
    DetachFromEventWindow();
    m_Gains.clear();
}

// ---- registry ----

HRESULT CQVDetector::Load() {
    Reporting("CQVDetector::Load", [&] {
        CQVDevice::Load();
        CQVRegKey key;
        GetComponentRegistryKey(key.Put());
        m_ChannelType = 0;
        if (auto v = QueryRegistryDword(key.Get(), u"dwChanType"))
            m_ChannelType = static_cast<int32_t>(*v);
        if (auto v = QueryRegistryDword(key.Get(), u"dwDetectorIsLateral"))
            m_DetectorIsLateral = static_cast<int32_t>(*v);
    });
    return S_OK;
}

HRESULT CQVDetector::Save() {
    Reporting("CQVDetector::Save", [&] { CQVDevice::Save(); });
    CQVRegKey key;
    HRESULT found = S_OK;
    try {
        found = GetComponentRegistryKey(key.Put());
    } catch (const _com_error&) {
        found = CreateComponentRegistryKey(key.Put());
    }
    if (FAILED(found)) {
        const std::string message = QVComponentKeyMessage(m_UniqueId);
        m_Log.Log(kQVTraceLevel, "%s", message);
        ReportError(E_FAIL, message.c_str(), "CQVDetector::Save");
    }
    // As the device base's save: every value is tried, and one the store did
    // not keep fails the save.
    LSTATUS failed = ERROR_SUCCESS;
    const auto write = [&](const char16_t* name, uint32_t value) {
        const LSTATUS written = WriteRegistryDword(key.Get(), name, value);
        if (written != ERROR_SUCCESS && failed == ERROR_SUCCESS) failed = written;
    };
    write(u"dwChanType", static_cast<uint32_t>(m_ChannelType));
    write(u"dwDetectorIsLateral", static_cast<uint32_t>(m_DetectorIsLateral));
    write(u"dwIntTime", integrationTimeWord(m_IntegrationTime));
    ReportSaveFailure(failed, "CQVDetector::Save");
    return S_OK;
}

// ---- configuration properties ----

HRESULT CQVDetector::GetDeviceConfigProperty(qvDeviceConfigProperty property, VARIANT* pVal) {
    if (!pVal) return E_POINTER;
    switch (property) {
        case qvDevConfigDetectorIsLateral:
            com::VariantClear(pVal);
            pVal->vt = VT_BOOL;
            pVal->boolVal = m_DetectorIsLateral != 0 ? VARIANT_TRUE : VARIANT_FALSE;
            return S_OK;
        case qvDevConfigChannelType:
            com::VariantClear(pVal);
            pVal->vt = VT_I4;
            pVal->lVal = m_ChannelType;
            return S_OK;
        case qvDevConfigToString:
            if (m_DeviceType == qvDevTypeMCD || m_DeviceType == qvDevTypeSCD) {
                com::VariantClear(pVal);
                pVal->vt = VT_BSTR;
                pVal->bstrVal = com::SysAllocString(m_DeviceType == qvDevTypeMCD ? u"CCD" : u"PMT");
                return S_OK;
            }
            break;
        default:
            break;
    }
    return CQVDevice::GetDeviceConfigProperty(property, pVal);
}

HRESULT CQVDetector::SetDeviceConfigProperty(qvDeviceConfigProperty property, const VARIANT& newVal,
                                             const VARIANT& newVal2, const VARIANT& newVal3,
                                             const VARIANT& newVal4) {
    switch (property) {
        case qvDevConfigDetectorIsLateral:
            m_DetectorIsLateral = QVConverted(newVal, VT_BOOL).boolVal != 0 ? 1 : 0;
            return S_OK;
        case qvDevConfigChannelType:
            m_ChannelType = QVConverted(newVal, VT_I4).lVal;
            return S_OK;
        case qvDevConfigDetectorAddtlIntegrationTime:
            m_AddtlIntegrationTime = QVConverted(newVal, VT_R8).dblVal;
            return S_OK;
        default:
            return CQVDevice::SetDeviceConfigProperty(property, newVal, newVal2, newVal3, newVal4);
    }
}

// ---- units ----

HRESULT CQVDetector::SetSupportedUnits() {
    auto time = std::make_unique<CQVSupportedUnitsEntry>();
    time->unitsType = qvutTime;
    time->defaultUnits = qvuSeconds;
    time->units = {qvuNanoseconds, qvuMicroseconds, qvuMilliseconds,
                   qvuSeconds,     qvuMinutes,      qvuHours};
    m_SupportedUnits.push_back(std::move(time));

    auto temperature = std::make_unique<CQVSupportedUnitsEntry>();
    temperature->unitsType = qvutTemperature;
    temperature->defaultUnits = qvuDegreesKelvin;
    temperature->units = {qvuDegreesCelcius, qvuDegreesFahrenheit, qvuDegreesKelvin};
    m_SupportedUnits.push_back(std::move(temperature));
    return S_OK;
}

HRESULT CQVDetector::SetDefaultUnits(qvUnitsType type, qvUnits units) {
    try {
        const double remembered = m_IntegrationTime;
        int32_t previous = 0;
        GetDefaultUnits(type, &previous, nullptr);
        CQVDevice::SetDefaultUnits(type, units);
        int32_t now = 0;
        GetDefaultUnits(type, &now, nullptr);
        // Only a change of the time units moves the time, and a time that
        // was never set stays "not set".
        if (type == qvutTime && now != previous && remembered != -1.0) {
            if (!m_pConverter) Check(E_POINTER);
            Variant result;
            Check(m_pConverter->Convert(Variant(remembered), static_cast<qvUnits>(previous), units,
                                        &result));
            m_IntegrationTime = QVConverted(result, VT_R8).dblVal;
        }
    } catch (const _com_error& error) {
        ReportComError(error, "CQVDetector::SetDefaultUnits");
    }
    return S_OK;
}

// ---- operating modes ----

HRESULT CQVDetector::AddSupportedOperatingModes() {
    if (m_pController) {
        ClearInputs();
        AddDeviceNumber();
        // A controller that repeats a mode ends its list there.
        std::set<int32_t> seen;
        qvStdCmdSet command = qv_std_get_first_op_mode;
        for (;;) {
            ExecuteCommand(command);
            const int32_t token = GetOutputAs(qv_pid_value_token, VT_I4).lVal;
            if (token == -1 || !seen.insert(token).second) break;
            const Variant name = GetOutputAs(qv_pid_short_description, VT_BSTR);
            auto entry =
                std::make_unique<CQVOperatingModeEntry>(com::bstrView(name.bstrVal), token);
            entry->SetValue(GetOutput(qv_pid_parameter_value));
            AddOperatingMode(token, std::move(entry));
            command = qv_std_get_next_op_mode;
        }
    } else {
        auto normal = std::make_unique<CQVOperatingModeEntry>(u"Normal", qvDevOpModeNormal);
        normal->SetValue(Variant(int16_t{-1}));
        AddOperatingMode(qvDevOpModeNormal, std::move(normal));
    }
    auto software =
        std::make_unique<CQVOperatingModeEntry>(u"SW Time Based", qvDevOpModeAcqSWTimeBased);
    software->SetValue(Variant(int16_t{0}));
    AddOperatingMode(qvDevOpModeAcqSWTimeBased, std::move(software));
    return CQVDevice::AddSupportedOperatingModes();
}

// ---- experiment actions ----

HRESULT CQVDetector::ActionGet(qvExpCommand command, IQVExpParamList* params) {
    switch (command) {
        case qvExpCmdTemperature: {
            // Left unwritten when there is nothing to read: nothing is added.
            double temperature = std::numeric_limits<double>::quiet_NaN();
            ReadTemperature(&temperature);
            if (params && !std::isnan(temperature))
                params->AddParameter(qvEOPValue, Variant(temperature));
            return S_OK;
        }
        case qvExpCmdReadyForAcquisition: {
            VARIANT_BOOL ready = -1;
            get_ReadyForAcquisition(&ready);
            if (params) {
                params->AddParameter(qvEOPValue, Variant(static_cast<int16_t>(ready)));
                params->AddParameter(qvEOPString, Variant(ready != 0 ? u"Ready" : u"Not Ready"));
            }
            return S_OK;
        }
        default:
            CQVDevice::ActionGet(command, params);
            return S_OK;
    }
}

HRESULT CQVDetector::ActionSet(qvExpCommand command, IQVExpParamList* params) {
    switch (command) {
        case qvExpCmdMultiAcqDelay: {
            const double delay = QVExpParameter(params, qvEOPValue, VT_R8).dblVal;
            const int32_t state = QVExpParameter(params, qvEOPMultiAcqDelayType, VT_I4).lVal;
            SetMultiAcqDelay(state, delay);
            break;
        }
        case qvExpCmdMultiAcqClean: {
            const int32_t count = QVExpParameter(params, qvEOPValue, VT_I4).lVal;
            const int32_t state = QVExpParameter(params, qvEOPMultiAcqCleanType, VT_I4).lVal;
            SetMultiAcqCleanCount(state, count);
            break;
        }
        case qvExpCmdMultiAcqHWMode:
            SetMultiAcqHardwareMode(QVExpParameter(params, qvEOPValue, VT_BOOL).boolVal);
            break;
        case qvExpCmdMultiAcqShutterMode:
            SetMultiAcqShutterMode(QVExpParameter(params, qvEOPValue, VT_I4).lVal);
            break;
        case qvExpCmdMultiAcqHWCount:
            SetNumberOfAccumulations(QVExpParameter(params, qvEOPValue, VT_I4).lVal);
            break;
        case qvExpCmdMultiAcqInterval:
            SetTimeInterval(QVExpParameter(params, qvEOPValue, VT_R8).dblVal);
            break;
        case qvExpCmdMultiAcqTotalTime:
            SetMultiAcqTotalTime(QVExpParameter(params, qvEOPValue, VT_R8).dblVal);
            break;
        case qvExpCmdSetDataUnits:
            break;  // accepted; ValidateSet is where the data units change
        case qvExpCmdDetectorStop:
            StopDetector();
            m_Log.Log(kQVTraceLevel, "Detector Stop Received, not handled by class\n");
            break;
        case qvExpCmdDetectorPause:
            PauseDetector();
            break;
        case qvExpCmdDetectorContinue:
            ContinueDetector();
            break;
        default:
            CQVDevice::ActionSet(command, params);
            break;
    }
    return S_OK;
}

HRESULT CQVDetector::ValidateGet(qvExpCommand command, IQVExpParamList* params) {
    CQVDevice::ValidateGet(command, params);
    return S_OK;
}

HRESULT CQVDetector::ValidateSet(qvExpCommand command, IQVExpParamList* params) {
    if (command == qvExpCmdSetDataUnits) {
        const int32_t units = QVExpParameter(params, qvEOPValue, VT_I4).lVal;
        SetDefaultUnits(qvutDataUnits, static_cast<qvUnits>(units));
    } else {
        CQVDevice::ValidateSet(command, params);
    }
    return S_OK;
}

// ---- gains ----

void CQVDetector::FillDefaultGains() {
    m_Gains.clear();
    m_GainCursor = 0;
    for (int32_t i = 1; i <= 3; ++i) {
        auto gain = std::make_unique<CQVGainEntry>();
        gain->value = i;
        gain->name = u"Gain " + std::u16string(1, static_cast<char16_t>(u'0' + i));
        m_Gains.push_back(std::move(gain));
    }
}
