#include "hardware/QVHardware/trigger_info.h"

namespace {

constexpr int32_t kTraceLevel = 3400;

template <class Map>
auto* stepCursor(Map& map, typename Map::iterator& cursor, bool first) {
    if (first)
        cursor = map.begin();
    else if (cursor != map.end())
        ++cursor;
    return cursor == map.end() ? nullptr : cursor->second.get();
}

}  // namespace

int32_t CQVTriggerEvent::AddSignal(qvTriggerSignalType type, std::u16string_view name) {
    auto& slot = m_Signals[type];
    if (!slot) {
        slot = std::make_unique<CQVTriggerSignal>();
        slot->SetType(type);
        slot->SetName(name);
    }
    return 0;
}

CQVTriggerSignal* CQVTriggerEvent::FindSignal(qvTriggerSignalType type) const {
    const auto it = m_Signals.find(type);
    return it == m_Signals.end() ? nullptr : it->second.get();
}

int32_t CQVTriggerEvent::Enable(qvTriggerSignalType type) {
    if (!IsSignalSupported(type)) {
        if (m_pLogger)
            m_pLogger->Log(kTraceLevel,
                           "[%s] Attempt to enable signal type which is not supported[%ld]\n",
                           "CQVTriggerEvent::Enable", type);
        return -1;
    }
    m_EnabledSignalType = type;
    m_bEnabled = true;
    return 0;
}

int32_t CQVTriggerEvent::Disable(qvTriggerSignalType type) {
    if (!IsSignalSupported(type)) {
        if (m_pLogger)
            m_pLogger->Log(kTraceLevel,
                           "[%s] Attempt to disable signal type which is not supported[%ld]\n",
                           "CQVTriggerEvent::Disable", type);
        return -1;
    }
    m_EnabledSignalType = QVSYSTEMLIBLib::qvTrigSigTypeUndefined;
    m_bEnabled = false;
    return 0;
}

CQVTriggerSignal* CQVTriggerEvent::GetFirstSignal() {
    return stepCursor(m_Signals, m_Cursor, true);
}

CQVTriggerSignal* CQVTriggerEvent::GetNextSignal() {
    return stepCursor(m_Signals, m_Cursor, false);
}

int32_t CQVSupportedTriggerInfo::AddSupportedEvent(qvTriggerEvent id, std::u16string_view name) {
    if (m_Events.contains(id)) {
        if (m_pLogger)
            m_pLogger->Log(kTraceLevel, "[%s] Found Duplicate Trigger Event[%ld]\n",
                           "CQVSupportedTriggerInfo::AddSupportedEvent", id);
        return 0;
    }
    auto event = std::make_unique<CQVTriggerEvent>(m_pLogger);
    event->SetName(name);
    event->SetId(id);
    m_Events.emplace(id, std::move(event));
    return 0;
}

int32_t CQVSupportedTriggerInfo::AddSupportedSignal(qvTriggerEvent id, qvTriggerSignalType type,
                                                    std::u16string_view name) {
    if (CQVTriggerEvent* event = FindEvent(id)) {
        event->AddSignal(type, name);
    } else if (m_pLogger) {
        m_pLogger->Log(kTraceLevel, "[%s] Found Duplicate Trigger Event[%ld]\n",
                       "CQVSupportedTriggerInfo::AddSupportedSignal", id);
    }
    return 0;
}

CQVTriggerEvent* CQVSupportedTriggerInfo::FindEvent(qvTriggerEvent id) const {
    const auto it = m_Events.find(id);
    return it == m_Events.end() ? nullptr : it->second.get();
}

bool CQVSupportedTriggerInfo::IsSignalSupported(qvTriggerEvent id, qvTriggerSignalType type) const {
    const CQVTriggerEvent* event = FindEvent(id);
    return event && event->IsSignalSupported(type);
}

bool CQVSupportedTriggerInfo::IsEventEnabled(qvTriggerEvent id) const {
    const CQVTriggerEvent* event = FindEvent(id);
    return event && event->IsEnabled();
}

int32_t CQVSupportedTriggerInfo::EnableEvent(qvTriggerEvent id, qvTriggerSignalType type) {
    if (CQVTriggerEvent* event = FindEvent(id)) event->Enable(type);
    return 0;
}

int32_t CQVSupportedTriggerInfo::DisableEvent(qvTriggerEvent id, qvTriggerSignalType type) {
    if (CQVTriggerEvent* event = FindEvent(id)) event->Disable(type);
    return 0;
}

int32_t CQVSupportedTriggerInfo::DisableAllEvents() {
    for (auto& [id, event] : m_Events) event->ClearEnabled();
    return 0;
}

CQVTriggerEvent* CQVSupportedTriggerInfo::GetFirstEvent() {
    return stepCursor(m_Events, m_Cursor, true);
}

CQVTriggerEvent* CQVSupportedTriggerInfo::GetNextEvent() {
    return stepCursor(m_Events, m_Cursor, false);
}
