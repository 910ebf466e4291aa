#include "hardware/devicebase/qv_event_window.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "hardware/devicebase/qv_device.h"
#include "platform/com/thread_dispatcher.h"
#include "platform/os/log.h"

using kestrola::com::ComPtr;
using kestrola::com::ThreadDispatcher;

struct CQVEventWindow::Message {
    uint32_t message = 0;
    int32_t wParam = 0;
    ComPtr<IQVEventInfo> eventInfo;
    std::function<void()> onDelivery;
    bool claimed = false;  // taken by one deliverer
    bool done = false;     // handled or dropped; a sender may go on
};

struct CQVEventWindow::State {
    std::mutex mutex;
    std::condition_variable changed;
    std::shared_ptr<ThreadDispatcher> dispatcher;
    std::thread::id thread;
    CQVDevice* device = nullptr;
    IQVDeviceEventSink* sink = nullptr;
    std::deque<std::shared_ptr<Message>> sent;  // sent and not yet taken
    int running = 0;                            // handlers running now
    bool closed = false;
    // The window's own lock around update events.
    std::recursive_mutex updateLock;

    bool claim(Message& m, CQVDevice** target, IQVDeviceEventSink** to) {
        std::lock_guard lock(mutex);
        if (m.claimed) return false;
        m.claimed = true;
        std::erase_if(sent, [&m](const std::shared_ptr<Message>& s) { return s.get() == &m; });
        *target = closed ? nullptr : device;
        *to = closed ? nullptr : sink;
        if (*target) ++running;
        return true;
    }
    void finish(Message& m, bool ran) {
        ComPtr<IQVEventInfo> release;
        {
            std::lock_guard lock(mutex);
            if (ran) --running;
            m.done = true;
            release = std::move(m.eventInfo);
        }
        changed.notify_all();
    }
    // Drops every sent message nobody took yet; their senders go on.
    void dropSent(std::unique_lock<std::mutex>& lock) {
        std::vector<ComPtr<IQVEventInfo>> records;
        for (auto& m : sent) {
            m->claimed = true;
            m->done = true;
            records.push_back(std::move(m->eventInfo));
        }
        sent.clear();
        lock.unlock();
        changed.notify_all();
        records.clear();  // released outside the lock
        lock.lock();
    }
};

namespace {

void handle(CQVDevice& device, IQVDeviceEventSink* sink, uint32_t message, int32_t wParam,
            IQVEventInfo* eventInfo, std::recursive_mutex& updateLock) {
    bool handled = true;
    switch (message) {
        case QVMSG_INITIALIZE: {
            int32_t status = wParam;
            if (!device.GetInitializedEventFlag()) {
                try {
                    device.OnInitialized(message, wParam, eventInfo, handled);
                } catch (const _com_error& error) {
                    // The client must still learn that initialisation ended,
                    // and that it did not end well.
                    if (SUCCEEDED(status)) status = error.Error();
                }
                device.SetInitializedEventFlag(true);
            }
            if (sink) sink->FireInitialize(status, eventInfo);
            break;
        }
        case QVMSG_CRITICAL_ERROR:
            try {
                device.OnCriticalError(message, wParam, eventInfo, handled);
            } catch (const _com_error&) {
            }
            if (sink) sink->FireCriticalError(wParam, eventInfo);
            break;
        case QVMSG_STATUS:
            try {
                device.OnStatus(message, wParam, eventInfo, handled);
                if (sink) sink->FireOperationStatus(wParam, eventInfo);
            } catch (...) {
                // The debugger output of the window: the window goes on.
                kestrola::os::log(kestrola::os::LogLevel::debug, "QVEventWindow",
                                  "Exception caught in OnStatus Msg... Continuing\n");
            }
            break;
        case QVMSG_UPDATE: {
            std::lock_guard lock(updateLock);
            try {
                device.OnUpdate(message, wParam, eventInfo, handled);
            } catch (const _com_error&) {
            }
            if (sink) sink->FireUpdate(wParam, eventInfo);
            break;
        }
        default:
            break;
    }
}

}  // namespace

CQVEventWindow::CQVEventWindow(std::u16string name)
    : m_Name(std::move(name)), m_State(std::make_shared<State>()) {
    m_State->dispatcher = ThreadDispatcher::current();
    m_State->thread = std::this_thread::get_id();
}

CQVEventWindow::~CQVEventWindow() {
    std::unique_lock lock(m_State->mutex);
    m_State->closed = true;
    m_State->device = nullptr;
    m_State->sink = nullptr;
    m_State->dropSent(lock);
}

void CQVEventWindow::Attach(CQVDevice* device, IQVDeviceEventSink* sink) {
    std::lock_guard lock(m_State->mutex);
    m_State->device = device;
    m_State->sink = sink;
}

void CQVEventWindow::Detach(CQVDevice* device) {
    std::unique_lock lock(m_State->mutex);
    if (m_State->device != device) return;
    m_State->device = nullptr;
    m_State->sink = nullptr;
    m_State->dropSent(lock);
    // A handler may be running on the window's thread while another thread
    // destroys the engine; it must end first. On the window's thread itself
    // the running handler is our caller.
    if (!IsWindowThread()) m_State->changed.wait(lock, [this] { return m_State->running == 0; });
}

bool CQVEventWindow::IsWindowThread() const {
    return std::this_thread::get_id() == m_State->thread;
}

namespace {

// Delivers one message on the window's thread, unless another deliverer took
// it first.
template <class State, class Message>
void deliver(State& state, Message& m) {
    CQVDevice* device = nullptr;
    IQVDeviceEventSink* sink = nullptr;
    if (!state.claim(m, &device, &sink)) return;
    if (m.onDelivery) m.onDelivery();
    if (device) handle(*device, sink, m.message, m.wParam, m.eventInfo.get(), state.updateLock);
    state.finish(m, device != nullptr);
}

}  // namespace

bool CQVEventWindow::PostMessage(uint32_t message, int32_t wParam, IQVEventInfo* eventInfo,
                                 std::function<void()> onDelivery) {
    auto m = std::make_shared<Message>();
    m->message = message;
    m->wParam = wParam;
    m->eventInfo = ComPtr<IQVEventInfo>::adopt(eventInfo);
    m->onDelivery = std::move(onDelivery);
    std::weak_ptr<State> weak = m_State;
    const bool posted = m_State->dispatcher->post([weak, m] {
        if (auto state = weak.lock()) {
            deliver(*state, *m);
        } else {
            m->eventInfo = nullptr;  // the window is gone
        }
    });
    if (!posted) {
        // The window's thread has ended: nobody will ever handle it.
        if (m->onDelivery) m->onDelivery();
        m->eventInfo = nullptr;
    }
    return posted;
}

int32_t CQVEventWindow::SendMessage(uint32_t message, int32_t wParam, IQVEventInfo* eventInfo) {
    auto m = std::make_shared<Message>();
    m->message = message;
    m->wParam = wParam;
    m->eventInfo = ComPtr<IQVEventInfo>::adopt(eventInfo);
    // Held here: the window may go while this thread waits.
    const std::shared_ptr<State> state = m_State;
    if (IsWindowThread()) {
        deliver(*state, *m);
        return 0;
    }
    {
        std::lock_guard lock(state->mutex);
        if (state->closed || !state->device) return 0;
        state->sent.push_back(m);
    }
    std::weak_ptr<State> weak = state;
    const bool posted = state->dispatcher->post([weak, m] {
        if (auto alive = weak.lock()) deliver(*alive, *m);
    });
    ComPtr<IQVEventInfo> release;
    std::unique_lock lock(state->mutex);
    if (!posted && !m->claimed) {
        // The window's thread has ended: answer unhandled.
        std::erase_if(state->sent, [&m](const std::shared_ptr<Message>& s) { return s == m; });
        m->claimed = true;
        m->done = true;
    }
    state->changed.wait(lock, [&m] { return m->done; });
    release = std::move(m->eventInfo);
    lock.unlock();
    return 0;
}

size_t CQVEventWindow::DeliverSentMessages() {
    if (!IsWindowThread()) return 0;
    size_t count = 0;
    for (;;) {
        std::shared_ptr<Message> next;
        {
            std::lock_guard lock(m_State->mutex);
            if (m_State->sent.empty()) break;
            next = m_State->sent.front();
        }
        deliver(*m_State, *next);
        ++count;
    }
    return count;
}
