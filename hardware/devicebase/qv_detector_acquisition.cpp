// CQVDetector: the acquisition settings, each one standard command of the
// detector's controller: integration time, busy and ready tests, data,
// temperature, gains, accumulations, time interval, stop, pause, continue
// and the multi-acquisition settings.

#include "hardware/devicebase/qv_detector.h"
#include "hardware/devicebase/qv_source_names.h"

int32_t CQVDetector::DefaultTimeUnits() {
    int32_t units = 0;
    GetDefaultUnits(qvutTime, &units, nullptr);
    return units;
}

void CQVDetector::SendDetectorCommand(qvStdCmdSet command,
                                      std::initializer_list<std::pair<qvParamId, Variant>> inputs) {
    ClearInputs();
    AddDeviceNumber();
    for (const auto& [id, value] : inputs) AddInput(id, value);
    ClearOutputs();
    ExecuteCommand(command);
}

HRESULT CQVDetector::GetIntegrationTime(double* time) {
    if (!time) ReportError(E_POINTER, nullptr, "CQVDetector::GetIntegrationTime");
    try {
        // The inputs go into the lists before the controller is looked at.
        ClearInputs();
        AddDeviceNumber();
        AddInput(qv_pid_units_default, Variant(DefaultTimeUnits()));
        ClearOutputs();
        if (!m_pController) {
            *time = m_IntegrationTime;
            return S_OK;
        }
        ExecuteCommand(qv_std_detector_get_exposure_time);
        *time = GetOutputAs(qv_pid_integration_time, VT_R8).dblVal;
    } catch (const _com_error&) {
        return E_FAIL;
    }
    return S_OK;
}

HRESULT CQVDetector::SetIntegrationTime(double time) {
    if (!m_pController) return S_OK;
    if (m_SkipUnchanged && time == m_IntegrationTime) {
        m_Log.Log(kQVTraceLevel, "[%s] Value Not Changed[%ld]. Returning ok\n", m_Name, time);
        return S_OK;
    }
    try {
        // Added to the lists as they stand: a value held under the same id
        // is replaced.
        AddInput(qv_pid_device_number, Variant(m_DeviceNumber));
        AddInput(qv_pid_integration_time, Variant(time));
        AddInput(qv_pid_units_default, Variant(DefaultTimeUnits()));
        ExecuteCommand(qv_std_detector_set_exposure_time);
        m_IntegrationTime = time;
    } catch (const _com_error& error) {
        ReportComError(error, "CQVDetector::SetIntegrationTime");
    }
    return S_OK;
}

namespace {

// The 16-bit value of a status answer, sign-extended. Whole numbers and flags
// give their low 16 bits as they stand; any other kind is first converted to
// a whole number, and one that is no number raises the conversion's error.
int32_t StatusWord(const Variant& status) {
    switch (status.vt) {
        case VT_I2:
        case VT_UI2:
        case VT_BOOL:
        case VT_I4:
        case VT_UI4:
        case VT_INT:
        case VT_UINT:
        case VT_I8:
        case VT_UI8:
            return static_cast<int16_t>(status.iVal);
        default: {
            Variant whole = status;
            const HRESULT hr = whole.changeType(VT_I4);
            if (FAILED(hr)) throw _com_error(hr);
            return static_cast<int16_t>(whole.lVal & 0xFFFF);
        }
    }
}

}  // namespace

int32_t CQVDetector::IsBusy() {
    if (!m_pController) return 0;
    try {
        // The output list too: an earlier command's answer under the flag's
        // id (an accumulation count) would read as a trigger wait.
        ClearInputs();
        AddDeviceNumber();
        ClearOutputs();
        ExecuteCommand(m_StatusCommand);
        const Variant status = GetOutput(qv_pid_status);
        Variant waiting = GetOutput(qv_pid_parameter_value);
        const bool trigger = SUCCEEDED(waiting.changeType(VT_BOOL)) && waiting.boolVal != 0;

        // One event per change of what the clients are told, while the last
        // one is still queued.
        const int32_t kind = trigger ? 2 : 1;
        if (m_pPendingBusyEvent->load() != kind) {
            m_pPendingBusyEvent->store(kind);
            std::weak_ptr<std::atomic<int32_t>> pending = m_pPendingBusyEvent;
            try {
                PostStatusEvent(trigger ? u"WAITING FOR TRIGGER" : u"", qvSUTriggerWait, 0,
                                [pending, kind] {
                                    if (auto flag = pending.lock()) {
                                        int32_t expected = kind;
                                        flag->compare_exchange_strong(expected, 0);
                                    }
                                });
            } catch (...) {
                m_pPendingBusyEvent->store(0);
                throw;
            }
        }
        return StatusWord(status);
    } catch (const _com_error&) {
        return 1;
    }
}

HRESULT CQVDetector::GetData(VARIANT* data) {
    if (!m_pController) return S_OK;
    Reporting(" CQVDetector::GetData", [&] {
        SendDetectorCommand(qv_std_detector_get_data);
        Variant read;
        Check(m_pOutputList->GetData(qv_pid_binary_data, &read));
        if (data) {
            com::VariantClear(data);
            read.detach(data);
        }
    });
    return S_OK;
}

Variant CQVDetector::Query(qvStdCmdSet command, qvParamId output, VARTYPE type,
                           std::initializer_list<std::pair<qvParamId, Variant>> inputs) {
    SendDetectorCommand(command, inputs);
    return GetOutputAs(output, type);
}

HRESULT CQVDetector::ReadTemperature(double* temperature) {
    if (!m_pController) return S_OK;
    Reporting("CQVDetector::ReadTemperature", [&] {
        const double read =
            Query(qv_std_detector_read_current_temperature, qv_pid_temperature, VT_R8).dblVal;
        if (temperature) *temperature = read;
    });
    return S_OK;
}

HRESULT CQVDetector::StepGain(bool first, BSTR* name, int32_t* value) {
    if (first)
        m_GainCursor = 0;
    else if (m_GainCursor < m_Gains.size())
        ++m_GainCursor;
    if (m_GainCursor >= m_Gains.size()) {
        // Past the end (or no gains): -1, the name is left as it is.
        if (value) *value = -1;
        return S_OK;
    }
    if (name) *name = com::allocBstr(m_Gains[m_GainCursor]->name);
    if (value) *value = m_Gains[m_GainCursor]->value;
    return S_OK;
}

HRESULT CQVDetector::GetFirstGain(BSTR* name, int32_t* value) {
    return StepGain(true, name, value);
}

HRESULT CQVDetector::GetNextGain(BSTR* name, int32_t* value) {
    return StepGain(false, name, value);
}

HRESULT CQVDetector::SetAccumulationMode(int32_t mode) {
    if (!m_pController) return S_OK;
    Reporting("CQVDetector::SetAccumulationMode", [&] {
        SendDetectorCommand(qv_std_detector_set_multiacq_mode,
                            {{qv_pid_parameter_value, Variant(mode)}});
    });
    return S_OK;
}

HRESULT CQVDetector::GetAccumulationMode(int32_t* mode) {
    if (!m_pController) return S_OK;
    Reporting("CQVDetector::GetAccumulationMode", [&] {
        const int32_t read =
            Query(qv_std_detector_get_multiacq_mode, qv_pid_parameter_value, VT_I4).lVal;
        if (mode) *mode = read;
    });
    return S_OK;
}

HRESULT CQVDetector::SetNumberOfAccumulations(int32_t count) {
    if (!m_pController) return S_OK;
    Reporting("CQVDetector::SetNumberOfAccumulations", [&] {
        SendDetectorCommand(qv_std_detector_set_multiacq_count,
                            {{qv_pid_parameter_value, Variant(count)}});
        m_NumberOfAccumulations = count;
    });
    return S_OK;
}

HRESULT CQVDetector::GetNumberOfAccumulations(int32_t* count) {
    if (!m_pController) return S_OK;
    Reporting("CQVDetector::GetNumberOfAccumulations", [&] {
        const int32_t read =
            Query(qv_std_detector_get_multiacq_count, qv_pid_parameter_value, VT_I4).lVal;
        if (count) *count = read;
    });
    return S_OK;
}

HRESULT CQVDetector::SetTimeInterval(double interval) {
    if (!m_pController) {
        m_TimeInterval = interval;
        return S_OK;
    }
    Reporting("CQVDetector::SetTimeInterval", [&] {
        SendDetectorCommand(qv_std_detector_set_multiacq_time_interval,
                            {{qv_pid_parameter_value, Variant(interval)},
                             {qv_pid_units_default, Variant(DefaultTimeUnits())}});
        m_TimeInterval = interval;
    });
    return S_OK;
}

HRESULT CQVDetector::GetTimeInterval(double* interval) {
    if (!m_pController) {
        if (interval) *interval = m_TimeInterval;
        return S_OK;
    }
    Reporting("CQVDetector::GetTimeInterval", [&] {
        // The controller's answer is taken as a whole number.
        const int32_t read =
            Query(qv_std_detector_get_multiacq_time_interval, qv_pid_parameter_value, VT_I4).lVal;
        if (interval) *interval = read;
    });
    return S_OK;
}

HRESULT CQVDetector::get_ReadyForAcquisition(VARIANT_BOOL* ready) {
    if (!ready) return E_POINTER;
    if (!m_pController) {
        *ready = VARIANT_TRUE;
        return S_OK;
    }
    *ready =
        Query(qv_std_detector_ready_for_acquisition, qv_pid_detector_ready_for_acquisition, VT_BOOL)
            .boolVal;
    return S_OK;
}

HRESULT CQVDetector::StopAcquisition() {
    m_Log.Log(kQVTraceLevel, "[%s] Base Class Stop Acquisition\n", m_Name);
    return S_OK;
}

HRESULT CQVDetector::StopDetector() {
    if (m_pController) SendDetectorCommand(qv_std_detector_stop);
    return S_OK;
}

HRESULT CQVDetector::GetMultiAcqShutterMode(int32_t* mode) {
    if (!m_pController) return S_OK;
    const int32_t read = Query(qv_std_detector_get_multiacq_shutter_mode,
                               qv_pid_detector_multiacq_shutter_mode, VT_I4)
                             .lVal;
    if (mode) *mode = read;
    return S_OK;
}

HRESULT CQVDetector::SetMultiAcqShutterMode(int32_t mode) {
    if (m_pController)
        SendDetectorCommand(qv_std_detector_set_multiacq_shutter_mode,
                            {{qv_pid_detector_multiacq_shutter_mode, Variant(mode)}});
    return S_OK;
}

HRESULT CQVDetector::SetMultiAcqDelay(int32_t state, double delay) {
    if (m_pController)
        SendDetectorCommand(qv_std_detector_set_multiacq_delay,
                            {{qv_pid_detector_multiacq_delay_mode, Variant(state)},
                             {qv_pid_detector_multiacq_delay, Variant(delay)}});
    return S_OK;
}

HRESULT CQVDetector::GetMultiAcqDelay(int32_t state, double* delay) {
    if (!m_pController) return S_OK;
    if (!delay) return E_POINTER;
    *delay = Query(qv_std_detector_get_multiacq_delay, qv_pid_detector_multiacq_delay, VT_R8,
                   {{qv_pid_detector_multiacq_delay_mode, Variant(state)}})
                 .dblVal;
    return S_OK;
}

HRESULT CQVDetector::SetMultiAcqCleanCount(int32_t state, int32_t count) {
    if (m_pController)
        SendDetectorCommand(qv_std_mcd_set_multiacq_clean_count,
                            {{qv_pid_ccd_multiacq_clean_mode, Variant(state)},
                             {qv_pid_ccd_multiacq_clean_count, Variant(count)}});
    return S_OK;
}

HRESULT CQVDetector::GetMultiAcqCleanCount(int32_t state, int32_t* count) {
    if (!m_pController) return S_OK;
    const int32_t read = Query(qv_std_mcd_get_multiacq_clean_count, qv_pid_ccd_multiacq_clean_count,
                               VT_I4, {{qv_pid_ccd_multiacq_clean_mode, Variant(state)}})
                             .lVal;
    if (count) *count = read;
    return S_OK;
}

HRESULT CQVDetector::GetMultiAcqHardwareMode(VARIANT_BOOL* mode) {
    if (mode) *mode = m_MultiAcqHardwareMode;
    return S_OK;
}

HRESULT CQVDetector::SetMultiAcqHardwareMode(VARIANT_BOOL mode) {
    m_MultiAcqHardwareMode = mode;
    return SetOperatingModeValue(qvDevOpModeAcqHWTimeBased, Variant(static_cast<int16_t>(mode)));
}

HRESULT CQVDetector::SetMultiAcqTotalTime(double time) {
    if (m_pController)
        SendDetectorCommand(qv_std_detector_set_multiacq_time_total,
                            {{qv_pid_parameter_value, Variant(time)},
                             {qv_pid_units_default, Variant(DefaultTimeUnits())}});
    return S_OK;
}

HRESULT CQVDetector::GetMultiAcqTotalTime(double* time) {
    if (!m_pController) return S_OK;
    const double read =
        Query(qv_std_detector_get_multiacq_time_total, qv_pid_parameter_value, VT_R8).dblVal;
    if (time) *time = read;
    return S_OK;
}

HRESULT CQVDetector::SendForResult(qvStdCmdSet command) {
    if (!m_pController) return S_OK;
    ClearInputs();
    AddDeviceNumber();
    ClearOutputs();
    const HRESULT hr =
        m_pController->ExecuteCommandEx(command, m_pInputList.get(), m_pOutputList.get());
    Check(hr);
    return hr;
}

HRESULT CQVDetector::PauseDetector() {
    return SendForResult(qv_std_detector_pause);
}

HRESULT CQVDetector::ContinueDetector() {
    return SendForResult(qv_std_detector_continue);
}
