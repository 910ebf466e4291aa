// CQVDevice: the hardware trigger lines, learnt from the controller once the
// device is initialised and kept as a local model that answers the
// enumeration; enable and disable requests change the model and go to the
// controller.

#include <set>

#include "hardware/devicebase/qv_device.h"
#include "hardware/devicebase/qv_source_names.h"

struct CQVDevice::TriggerCommands {
    qvStdCmdSet firstLine, nextLine, firstEvent, nextEvent, firstSignal, nextSignal;
};

void CQVDevice::ClearTriggerLists() {
    for (TriggerLines* lines : {&m_InputTriggers, &m_OutputTriggers}) {
        lines->lines.clear();
        lines->cursor = lines->lines.end();
        lines->currentLine = nullptr;
        lines->currentEvent = nullptr;
    }
}

HRESULT CQVDevice::BuildTriggerList(TriggerLines& lines, const TriggerCommands& commands) {
    if (!m_pController) return S_OK;
    const auto clearBoth = [this] {
        ClearInputs();
        ClearOutputs();
    };
    // A reply without its token names no entry: its list ends there, rather
    // than reading as token 0 and making up a line, event or signal.
    bool tokenMissing = false;
    const auto readToken = [this, &tokenMissing](qvParamId id) {
        if (GetOutput(id).vt == VT_EMPTY) {
            tokenMissing = true;
            return int32_t{-1};
        }
        return static_cast<int32_t>(GetOutputAs(id, VT_I4).lVal);
    };
    const auto readText = [this](qvParamId id) {
        const Variant text = GetOutputAs(id, VT_BSTR);
        return std::u16string(com::bstrView(text.bstrVal));
    };

    // A controller that repeats itself would keep the loops going for ever;
    // a token seen before ends its list.
    std::set<int32_t> seenLines;
    clearBoth();
    ExecuteCommand(commands.firstLine);
    int32_t address = readToken(qv_pid_trig_address_token);
    std::u16string lineName = readText(qv_pid_trig_address_string);
    while (address >= 0 && seenLines.insert(address).second) {
        auto line = std::make_unique<CQVSupportedTriggerInfo>(&m_Log);
        line->SetAddress(static_cast<qvTriggerType>(address));
        line->SetName(lineName);

        std::set<int32_t> seenEvents;
        clearBoth();
        AddInput(qv_pid_trig_address_token, Variant(address));
        ExecuteCommand(commands.firstEvent);
        int32_t event = readToken(qv_pid_trig_event_token);
        std::u16string eventName = readText(qv_pid_trig_event_string);
        while (event >= 0 && seenEvents.insert(event).second) {
            line->AddSupportedEvent(static_cast<qvTriggerEvent>(event), eventName);

            std::set<int32_t> seenSignals;
            clearBoth();
            AddInput(qv_pid_trig_address_token, Variant(address));
            AddInput(qv_pid_trig_event_token, Variant(event));
            ExecuteCommand(commands.firstSignal);
            int32_t signal = readToken(qv_pid_trig_signal_token);
            std::u16string signalName = readText(qv_pid_trig_signal_string);
            while (signal >= 0 && seenSignals.insert(signal).second) {
                line->AddSupportedSignal(static_cast<qvTriggerEvent>(event),
                                         static_cast<qvTriggerSignalType>(signal), signalName);
                clearBoth();
                AddInput(qv_pid_trig_address_token, Variant(address));
                AddInput(qv_pid_trig_event_token, Variant(event));
                ExecuteCommand(commands.nextSignal);
                signal = readToken(qv_pid_trig_signal_token);
                signalName = readText(qv_pid_trig_signal_string);
            }

            clearBoth();
            AddInput(qv_pid_trig_address_token, Variant(address));
            ExecuteCommand(commands.nextEvent);
            event = readToken(qv_pid_trig_event_token);
            eventName = readText(qv_pid_trig_event_string);
        }

        // A rebuilt line replaces the old record; nothing may point at it.
        const auto old = lines.lines.find(address);
        if (old != lines.lines.end() && old->second.get() == lines.currentLine) {
            lines.currentLine = nullptr;
            lines.currentEvent = nullptr;
        }
        lines.lines.insert_or_assign(address, std::move(line));

        ExecuteCommand(commands.nextLine);
        address = readToken(qv_pid_trig_address_token);
        lineName = readText(qv_pid_trig_address_string);
        clearBoth();
    }
    if (address >= 0)
        m_Log.Log(kQVTraceLevel, "[%s] Trigger line [%ld] listed twice", m_Name, address);
    if (tokenMissing)
        m_Log.Log(kQVTraceLevel, "[%s] Trigger list reply without its token", m_Name);
    return S_OK;
}

HRESULT CQVDevice::BuildInputTriggerList() {
    return BuildTriggerList(m_InputTriggers, {qv_std_get_first_supported_input_trigger,
                                              qv_std_get_next_supported_input_trigger,
                                              qv_std_get_first_supported_input_trigger_event,
                                              qv_std_get_next_supported_input_trigger_event,
                                              qv_std_get_first_supported_input_trigger_signal,
                                              qv_std_get_next_supported_input_trigger_signal});
}

HRESULT CQVDevice::BuildOutputTriggerList() {
    return BuildTriggerList(m_OutputTriggers, {qv_std_get_first_supported_output_trigger,
                                               qv_std_get_next_supported_output_trigger,
                                               qv_std_get_first_supported_output_trigger_event,
                                               qv_std_get_next_supported_output_trigger_event,
                                               qv_std_get_first_supported_output_trigger_signal,
                                               qv_std_get_next_supported_output_trigger_signal});
}

// ---- enumeration ----

HRESULT CQVDevice::TriggerAddress(TriggerLines& lines, bool first, const char16_t* none,
                                  int32_t* address, BSTR* name) {
    if (!address || !name) return E_POINTER;
    if (first)
        lines.cursor = lines.lines.begin();
    else if (lines.cursor != lines.lines.end())
        ++lines.cursor;
    if (lines.cursor == lines.lines.end()) {
        *address = -1;
        *name = com::SysAllocString(none);
        // Past the end the current line is kept.
        if (first) lines.currentLine = nullptr;
        return S_OK;
    }
    lines.currentLine = lines.cursor->second.get();
    *address = lines.currentLine->GetAddress();
    *name = com::allocBstr(lines.currentLine->GetName());
    return S_OK;
}

HRESULT CQVDevice::TriggerEvent(TriggerLines& lines, int32_t address, bool first,
                                const char16_t* none, int32_t* event, BSTR* name) {
    if (!event || !name) return E_POINTER;
    const auto it = lines.lines.find(address);
    if (!lines.currentLine || it == lines.lines.end()) return E_INVALIDARG;
    CQVSupportedTriggerInfo& line = *it->second;
    lines.currentEvent = first ? line.GetFirstEvent() : line.GetNextEvent();
    if (!lines.currentEvent) {
        *event = -1;
        *name = com::SysAllocString(none);
        return S_OK;
    }
    *event = lines.currentEvent->GetId();
    *name = com::allocBstr(lines.currentEvent->GetName());
    return S_OK;
}

HRESULT CQVDevice::TriggerSignal(TriggerLines& lines, int32_t address, int32_t event, bool first,
                                 int32_t* signal, BSTR* name) {
    if (!signal || !name) return E_POINTER;
    const auto it = lines.lines.find(address);
    if (it == lines.lines.end()) {
        *signal = -1;
        *name = com::SysAllocString(u"No Trigger");
        return E_INVALIDARG;
    }
    CQVTriggerEvent* found = it->second->FindEvent(static_cast<qvTriggerEvent>(event));
    if (!found) {
        *signal = -1;
        *name = com::SysAllocString(u"No Events on Trigger");
        return E_INVALIDARG;
    }
    const CQVTriggerSignal* next = first ? found->GetFirstSignal() : found->GetNextSignal();
    if (!next) {
        *signal = -1;
        *name = com::SysAllocString(u"No Signals");
        return S_OK;
    }
    *signal = next->GetType();
    *name = com::allocBstr(next->GetName());
    return S_OK;
}

HRESULT CQVDevice::GetFirstSupportedInputTriggerAddress(int32_t* trigAddress, BSTR* text) {
    return TriggerAddress(m_InputTriggers, true, u"No Input Triggers", trigAddress, text);
}

HRESULT CQVDevice::GetNextSupportedInputTriggerAddress(int32_t* trigAddress, BSTR* text) {
    return TriggerAddress(m_InputTriggers, false, u"No Input Triggers", trigAddress, text);
}

HRESULT CQVDevice::GetFirstSupportedInputTriggerEvent(int32_t trigAddress, int32_t* event,
                                                      BSTR* text) {
    return TriggerEvent(m_InputTriggers, trigAddress, true, u"No Input Events", event, text);
}

HRESULT CQVDevice::GetNextSupportedInputTriggerEvent(int32_t trigAddress, int32_t* event,
                                                     BSTR* text) {
    return TriggerEvent(m_InputTriggers, trigAddress, false, u"No Input Events", event, text);
}

HRESULT CQVDevice::GetFirstSupportedInputTriggerSignalType(int32_t trigAddress, int32_t event,
                                                           int32_t* trigSigType, BSTR* text) {
    return TriggerSignal(m_InputTriggers, trigAddress, event, true, trigSigType, text);
}

HRESULT CQVDevice::GetNextSupportedInputTriggerSignalType(int32_t trigAddress, int32_t event,
                                                          int32_t* trigSigType, BSTR* text) {
    return TriggerSignal(m_InputTriggers, trigAddress, event, false, trigSigType, text);
}

HRESULT CQVDevice::GetFirstSupportedOutputTriggerAddress(int32_t* trigAddress, BSTR* text) {
    return TriggerAddress(m_OutputTriggers, true, u"No output Triggers", trigAddress, text);
}

HRESULT CQVDevice::GetNextSupportedOutputTriggerAddress(int32_t* trigAddress, BSTR* text) {
    return TriggerAddress(m_OutputTriggers, false, u"No output Triggers", trigAddress, text);
}

HRESULT CQVDevice::GetFirstSupportedOutputTriggerEvent(int32_t trigAddress, int32_t* event,
                                                       BSTR* text) {
    return TriggerEvent(m_OutputTriggers, trigAddress, true, u"No output Events", event, text);
}

HRESULT CQVDevice::GetNextSupportedOutputTriggerEvent(int32_t trigAddress, int32_t* event,
                                                      BSTR* text) {
    return TriggerEvent(m_OutputTriggers, trigAddress, false, u"No output Events", event, text);
}

HRESULT CQVDevice::GetFirstSupportedOutputTriggerSignalType(int32_t trigAddress, int32_t event,
                                                            int32_t* trigSigType, BSTR* text) {
    return TriggerSignal(m_OutputTriggers, trigAddress, event, true, trigSigType, text);
}

HRESULT CQVDevice::GetNextSupportedOutputTriggerSignalType(int32_t trigAddress, int32_t event,
                                                           int32_t* trigSigType, BSTR* text) {
    return TriggerSignal(m_OutputTriggers, trigAddress, event, false, trigSigType, text);
}

// ---- enabling and disabling ----

HRESULT CQVDevice::SetTrigger(TriggerLines& lines, bool enable, qvStdCmdSet command,
                              int32_t address, int32_t event, int32_t signal) {
    // The model first, whether or not there is a controller.
    if (const auto it = lines.lines.find(address); it != lines.lines.end()) {
        const auto id = static_cast<qvTriggerEvent>(event);
        const auto type = static_cast<qvTriggerSignalType>(signal);
        if (enable)
            it->second->EnableEvent(id, type);
        else
            it->second->DisableEvent(id, type);
    }
    if (!m_pController) return S_OK;
    // An address the model lacks still goes to the controller, which decides.
    ClearInputs();
    ClearOutputs();
    AddDeviceNumber();
    AddInput(qv_pid_trig_address_token, Variant(address));
    AddInput(qv_pid_trig_event_token, Variant(event));
    AddInput(qv_pid_trig_signal_token, Variant(signal));
    ExecuteCommand(command);
    return S_OK;
}

HRESULT CQVDevice::EnableInputTrigger(int32_t trigAddress, int32_t event, int32_t sigType) {
    SetTrigger(m_InputTriggers, true, qv_std_enable_input_trigger, trigAddress, event, sigType);
    if (m_pController) m_InputTriggerArmed = 1;
    return S_OK;
}

HRESULT CQVDevice::DisableInputTrigger(int32_t trigAddress, int32_t event, int32_t sigType) {
    SetTrigger(m_InputTriggers, false, qv_std_disable_input_trigger, trigAddress, event, sigType);
    // One flag for every input line.
    if (m_pController) m_InputTriggerArmed = 0;
    return S_OK;
}

HRESULT CQVDevice::DisableAllInputTriggers() {
    for (auto& [address, line] : m_InputTriggers.lines) line->DisableAllEvents();
    if (!m_pController) return S_OK;
    ClearInputs();
    ClearOutputs();
    ExecuteCommand(qv_std_disable_all_input_triggers);
    m_InputTriggerArmed = 0;
    return S_OK;
}

HRESULT CQVDevice::EnableOutputTrigger(int32_t trigAddress, int32_t event, int32_t sigType) {
    return SetTrigger(m_OutputTriggers, true, qv_std_enable_output_trigger, trigAddress, event,
                      sigType);
}

HRESULT CQVDevice::DisableOutputTrigger(int32_t trigAddress, int32_t event, int32_t sigType) {
    return SetTrigger(m_OutputTriggers, false, qv_std_disable_output_trigger, trigAddress, event,
                      sigType);
}

HRESULT CQVDevice::DisableAllOutputTriggers() {
    for (auto& [address, line] : m_OutputTriggers.lines) line->DisableAllEvents();
    if (!m_pController) return S_OK;
    // Sent with the lists as they stand.
    ExecuteCommand(qv_std_disable_all_output_triggers);
    return S_OK;
}

HRESULT CQVDevice::IsInputTriggerSupported(int32_t trigAddress, int32_t event, int32_t sigType,
                                           VARIANT_BOOL* isSupported) {
    if (!isSupported) return E_POINTER;
    const auto it = m_InputTriggers.lines.find(trigAddress);
    const bool supported = it != m_InputTriggers.lines.end() &&
                           it->second->IsSignalSupported(static_cast<qvTriggerEvent>(event),
                                                         static_cast<qvTriggerSignalType>(sigType));
    *isSupported = supported ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT CQVDevice::IsOutputTriggerSupported(int32_t, int32_t, int32_t, VARIANT_BOOL*) {
    return E_NOTIMPL;
}

HRESULT CQVDevice::IsInputTriggerEnabled(int32_t, int32_t, int32_t, VARIANT_BOOL*) {
    return E_NOTIMPL;
}

HRESULT CQVDevice::IsOutputTriggerEnabled(int32_t, int32_t, int32_t, VARIANT_BOOL*) {
    return E_NOTIMPL;
}
