#pragma once
// The trigger capability model shared by controllers and device components:
// a trigger line (CQVSupportedTriggerInfo) owns its supported events
// (CQVTriggerEvent), and each event owns its supported signal types
// (CQVTriggerSignal). Ids are the type library's qvTriggerType,
// qvTriggerEvent and qvTriggerSignalType. The records are not locked: their
// owner uses them under its own command lock or on one thread.
//
// Each record keeps one enumeration cursor (a line over its events, an event
// over its signals); First puts it on the first entry, Next moves it on, and
// both give null at the end. Adding entries keeps the cursor where it is.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "hardware/QVSystemLib/qv_trigger_enums.h"
#include "hardware/support/qv_logger.h"

using QVSYSTEMLIBLib::qvTriggerEvent;
using QVSYSTEMLIBLib::qvTriggerSignalType;
using QVSYSTEMLIBLib::qvTriggerType;

class CQVTriggerSignal {
public:
    CQVTriggerSignal() = default;
    virtual ~CQVTriggerSignal() = default;

    void SetType(qvTriggerSignalType type) { m_Type = type; }
    qvTriggerSignalType GetType() const { return m_Type; }
    int32_t SetName(std::u16string_view name) {
        m_Name = name;
        return 0;
    }
    std::u16string GetName() const { return m_Name; }

private:
    qvTriggerSignalType m_Type = QVSYSTEMLIBLib::qvTrigSigTypeUndefined;
    std::u16string m_Name;
};

class CQVTriggerEvent {
public:
    // `logger` is not owned and may be null.
    explicit CQVTriggerEvent(CQVLogger* logger = nullptr) : m_pLogger(logger) {}
    virtual ~CQVTriggerEvent() = default;
    CQVTriggerEvent(const CQVTriggerEvent&) = delete;
    CQVTriggerEvent& operator=(const CQVTriggerEvent&) = delete;

    void SetId(qvTriggerEvent id) { m_Id = id; }
    qvTriggerEvent GetId() const { return m_Id; }
    int32_t SetName(std::u16string_view name) {
        m_Name = name;
        return 0;
    }
    std::u16string GetName() const { return m_Name; }

    // A type already present is left as it is.
    int32_t AddSignal(qvTriggerSignalType type, std::u16string_view name);
    CQVTriggerSignal* FindSignal(qvTriggerSignalType type) const;
    bool IsSignalSupported(qvTriggerSignalType type) const { return FindSignal(type) != nullptr; }

    // -1 (state unchanged) for a type the event does not support, else 0.
    int32_t Enable(qvTriggerSignalType type);
    // -1 for an unsupported type; else disabled with enabled signal type -1.
    int32_t Disable(qvTriggerSignalType type);
    bool IsEnabled() const { return m_bEnabled; }
    qvTriggerSignalType GetEnabledSignalType() const { return m_EnabledSignalType; }
    // Disabled; the enabled signal type stays.
    int32_t ClearEnabled() {
        m_bEnabled = false;
        return 0;
    }

    CQVTriggerSignal* GetFirstSignal();
    CQVTriggerSignal* GetNextSignal();

private:
    using Signals = std::map<int32_t, std::unique_ptr<CQVTriggerSignal>>;

    CQVLogger* m_pLogger;
    qvTriggerEvent m_Id = QVSYSTEMLIBLib::qvTrigEventUndefined;
    std::u16string m_Name;
    Signals m_Signals;
    Signals::iterator m_Cursor = m_Signals.end();
    bool m_bEnabled = false;
    qvTriggerSignalType m_EnabledSignalType = QVSYSTEMLIBLib::qvTrigSigTypeUndefined;
};

class CQVSupportedTriggerInfo {
public:
    explicit CQVSupportedTriggerInfo(CQVLogger* logger = nullptr) : m_pLogger(logger) {}
    virtual ~CQVSupportedTriggerInfo() = default;
    CQVSupportedTriggerInfo(const CQVSupportedTriggerInfo&) = delete;
    CQVSupportedTriggerInfo& operator=(const CQVSupportedTriggerInfo&) = delete;

    void SetAddress(qvTriggerType address) { m_Address = address; }
    qvTriggerType GetAddress() const { return m_Address; }
    int32_t SetName(std::u16string_view name) {
        m_Name = name;
        return 0;
    }
    std::u16string GetName() const { return m_Name; }

    // A duplicate id keeps the first event (traced).
    int32_t AddSupportedEvent(qvTriggerEvent id, std::u16string_view name);
    // For an event the line lacks nothing is created (traced).
    int32_t AddSupportedSignal(qvTriggerEvent id, qvTriggerSignalType type,
                               std::u16string_view name);
    CQVTriggerEvent* FindEvent(qvTriggerEvent id) const;
    bool IsSignalSupported(qvTriggerEvent id, qvTriggerSignalType type) const;
    bool IsEventEnabled(qvTriggerEvent id) const;

    // Unknown events change nothing; the event's own result is dropped.
    int32_t EnableEvent(qvTriggerEvent id, qvTriggerSignalType type);
    int32_t DisableEvent(qvTriggerEvent id, qvTriggerSignalType type);
    int32_t DisableAllEvents();

    CQVTriggerEvent* GetFirstEvent();
    CQVTriggerEvent* GetNextEvent();

private:
    using Events = std::map<int32_t, std::unique_ptr<CQVTriggerEvent>>;

    CQVLogger* m_pLogger;
    qvTriggerType m_Address = QVSYSTEMLIBLib::qvTriggerTypeUndefined;
    std::u16string m_Name;
    Events m_Events;
    Events::iterator m_Cursor = m_Events.end();
};
