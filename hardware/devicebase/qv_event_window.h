#pragma once
// The hidden event window of a device component: the place where a device's
// events (initialised, critical error, status, update) are handed from
// whatever thread raised them to the thread that created the component, so
// that the component's clients receive them on that thread.
//
// The window is created on the component's thread and handed to the device
// engine's constructor; the component keeps it alive for longer than the
// engine. Messages travel through that thread's event queue (platform/com's
// ThreadDispatcher) and are handled only when the thread pumps it:
//   2025  the engine's OnInitialized (only while its initialised-event flag is
//         clear; the flag is set), then the Initialize event
//   2026  OnCriticalError, then the CriticalError event
//   2027  OnStatus, then the OperationStatus event (a failure there is
//         swallowed)
//   2028  OnUpdate, then the Update event, under the window's lock
// Each message carries a status (or update type) and an event record whose
// reference passes to the window; it is released after the event.
//
// SendMessage waits until the message was handled. On the window's own
// thread it is handled at once; a thread that waits for a sender (the engine
// waiting for its initialisation worker) delivers the sent messages with
// DeliverSentMessages so that neither waits for the other. Once the engine is
// detached, or the window is gone, messages are dropped and waiting senders
// go on.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "hardware/QVSystemLib/qv_interfaces_fwd.h"

class CQVDevice;

inline constexpr uint32_t QVMSG_INITIALIZE = 2025;
inline constexpr uint32_t QVMSG_CRITICAL_ERROR = 2026;
inline constexpr uint32_t QVMSG_STATUS = 2027;
inline constexpr uint32_t QVMSG_UPDATE = 2028;

// The component's side: fires the connection-point events, on the window's
// thread.
class IQVDeviceEventSink {
public:
    virtual void FireInitialize(int32_t status, QVSYSTEMLIBLib::IQVEventInfo* eventInfo) = 0;
    virtual void FireCriticalError(int32_t status, QVSYSTEMLIBLib::IQVEventInfo* eventInfo) = 0;
    virtual void FireOperationStatus(int32_t status, QVSYSTEMLIBLib::IQVEventInfo* eventInfo) = 0;
    virtual void FireUpdate(int32_t updateType, QVSYSTEMLIBLib::IQVEventInfo* eventInfo) = 0;

protected:
    ~IQVDeviceEventSink() = default;
};

class CQVEventWindow {
public:
    // The calling thread becomes the window's thread. `name` is the window's
    // title ("CCD Event Monitor").
    explicit CQVEventWindow(std::u16string name = {});
    ~CQVEventWindow();
    CQVEventWindow(const CQVEventWindow&) = delete;
    CQVEventWindow& operator=(const CQVEventWindow&) = delete;

    // The engine whose handlers run and the sink that fires; neither owned.
    void Attach(CQVDevice* device, IQVDeviceEventSink* sink);
    // When `device` is the attached engine: its handlers are not called any
    // more, pending sent messages are dropped, and a handler running on
    // another thread is waited for.
    void Detach(CQVDevice* device);

    // Queues the message; false (record released) when the window's thread
    // has ended. `onDelivery` runs on the window's thread just before the
    // message is handled or dropped.
    bool PostMessage(uint32_t message, int32_t wParam, QVSYSTEMLIBLib::IQVEventInfo* eventInfo,
                     std::function<void()> onDelivery = {});
    // Returns once the message was handled or dropped.
    int32_t SendMessage(uint32_t message, int32_t wParam, QVSYSTEMLIBLib::IQVEventInfo* eventInfo);
    // Window's thread: handles the messages sent so far. Returns how many.
    size_t DeliverSentMessages();

    bool IsWindowThread() const;
    const std::u16string& GetName() const { return m_Name; }

private:
    struct Message;
    struct State;

    const std::u16string m_Name;
    std::shared_ptr<State> m_State;
};
