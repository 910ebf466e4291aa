// Posted messages, timers, dropped files and the event loop.
#include <atomic>
#include <map>
#include <mutex>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <QTimerEvent>

#include "platform/os/clock.h"
#include "platform/ui/application.h"
#include "platform/ui/event_loop.h"
#include "platform/ui/input_state.h"
#include "platform/ui/window_object.h"

namespace kestrola::ui {

namespace {

const QEvent::Type kPostedMessage = static_cast<QEvent::Type>(QEvent::User + 1);

// Carries one message through Qt's event queue. Qt owns it once posted and deletes it after
// delivery.
struct PostedMessage : QEvent {
    PostedMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
        : QEvent(kPostedMessage),
          window(window),
          message(message),
          wParam(wParam),
          lParam(lParam) {}
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

std::mutex handlerMutex;
std::function<void(UINT, WPARAM, LPARAM)> threadHandler;

void deliverThreadMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    std::function<void(UINT, WPARAM, LPARAM)> handler;
    {
        // Copied under the lock and called outside it, so the handler can replace itself through
        // SetThreadMessageHandler.
        std::lock_guard lock(handlerMutex);
        handler = threadHandler;
    }
    if (handler) handler(message, wParam, lParam);
}

// The timer as its owner knows it; Qt's own timer id is the map key. Window 0 means the tick goes
// to the thread handler.
struct TimerEntry {
    HWND window;
    UINT_PTR id;
};

std::atomic<bool> quitFlag{false};
std::atomic<int> quitCode{0};
// Counts posted messages and timer ticks as they are taken up, before the filter, so dropped ones
// count too. waitForMessages compares it to see whether something happened.
std::atomic<int> delivered{0};

// Queued messages pass the input filter before their window sees them.
bool filtered(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return FilterMessage(makeMessage(window, message, wParam, lParam));
}

// Lives on the GUI thread; receives posted messages and runs the timers.
class Dispatcher : public QObject {
public:
    bool event(QEvent* event) override {
        // Timer events must reach the base class, which passes them on to timerEvent.
        if (event->type() != kPostedMessage) return QObject::event(event);
        auto* posted = static_cast<PostedMessage*>(event);
        ++delivered;
        // Tested before the window, so a quit works whichever window it was posted to. Neither it
        // nor thread messages pass the input filter.
        if (posted->message == WM_QUIT) {
            EventLoop::quit(static_cast<int>(posted->wParam));
        } else if (posted->window == 0) {
            deliverThreadMessage(posted->message, posted->wParam, posted->lParam);
        } else if (!filtered(posted->window, posted->message, posted->wParam, posted->lParam)) {
            SendMessageW(posted->window, posted->message, posted->wParam, posted->lParam);
        }
        return true;
    }

    void timerEvent(QTimerEvent* event) override {
        auto it = timers.find(event->timerId());
        if (it == timers.end()) return;
        // A copy, because the receiver may call KillTimer and erase the entry while it handles the
        // tick.
        TimerEntry entry = it->second;
        ++delivered;
        if (entry.window == 0) {
            deliverThreadMessage(WM_TIMER, entry.id, 0);
        } else if (!IsWindow(entry.window)) {
            // A window's timers are not removed when it goes away; each one ends here at its next
            // tick.
            killTimer(event->timerId());
            timers.erase(it);
        } else if (!filtered(entry.window, WM_TIMER, entry.id, 0)) {
            SendMessageW(entry.window, WM_TIMER, entry.id, 0);
        }
    }

    std::map<int, TimerEntry> timers;  // Qt timer id -> window timer
};

// The first caller may be a worker, so the object is moved to the application's thread, where its
// events are then delivered. call_once keeps two first callers from making two.
Dispatcher* dispatcher() {
    static std::once_flag once;
    static Dispatcher* instance = nullptr;
    std::call_once(once, [] {
        ensureApplication();
        instance = new Dispatcher;
        instance->moveToThread(QCoreApplication::instance()->thread());
    });
    return instance;
}

}  // namespace

BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Checked only at posting; the window may be gone by the time the message is delivered.
    if (window != 0 && !IsWindow(window)) return 0;
    QCoreApplication::postEvent(dispatcher(), new PostedMessage(window, message, wParam, lParam));
    return 1;
}

void SetThreadMessageHandler(std::function<void(UINT, WPARAM, LPARAM)> handler) {
    std::lock_guard lock(handlerMutex);
    threadHandler = std::move(handler);
}

UINT_PTR SetTimer(HWND window, UINT_PTR id, uint32_t elapseMs) {
    // The timer map has no lock, so it is used on the GUI thread only; KillTimer holds to the same
    // rule.
    if (!isGuiThread() || (window != 0 && !IsWindow(window))) return 0;
    Dispatcher* d = dispatcher();
    static UINT_PTR nextThreadTimer = 1;
    // Thread timers without an id get one from 65537 (0x10001) upwards.
    if (window == 0 && id == 0) id = 0x10000 + nextThreadTimer++;
    // The same window and id replace the running timer.
    for (auto it = d->timers.begin(); it != d->timers.end(); ++it)
        if (it->second.window == window && it->second.id == id) {
            d->killTimer(it->first);
            d->timers.erase(it);
            break;
        }
    // A Qt timer of 0 ms fires on every pass of the event loop, so 0 is raised to 1.
    int qtId = d->startTimer(static_cast<int>(std::max<uint32_t>(elapseMs, 1)), Qt::PreciseTimer);
    if (qtId == 0) return 0;
    d->timers[qtId] = {window, id};
    // 0 means failure, so a window timer with id 0 returns 1. It is still stored as 0, and both
    // WM_TIMER and KillTimer use that 0.
    return window == 0 ? id : (id == 0 ? 1 : id);
}

BOOL KillTimer(HWND window, UINT_PTR id) {
    if (!isGuiThread()) return 0;
    Dispatcher* d = dispatcher();
    for (auto it = d->timers.begin(); it != d->timers.end(); ++it)
        if (it->second.window == window && it->second.id == id) {
            d->killTimer(it->first);
            d->timers.erase(it);
            return 1;
        }
    return 0;
}

// Dropped files: a drop handle names the list until DragFinish.
namespace {
// Guards the lists and the handle counter. Handles start at 1.
std::mutex dropMutex;
std::map<WPARAM, std::vector<std::u16string>> drops;
WPARAM nextDrop = 1;
}  // namespace

void DragAcceptFiles(HWND window, BOOL accept) {
    auto object = windowObject(window);
    if (!object) return;
    object->acceptFiles = accept != 0;
    if (object->widget) object->widget->setAcceptDrops(accept != 0);
}

uint32_t DragQueryFileW(WPARAM drop, uint32_t index, char16_t* buffer, uint32_t size) {
    std::lock_guard lock(dropMutex);
    auto it = drops.find(drop);
    if (it == drops.end()) return 0;
    // Must come before the range check, which would answer this count request with 0.
    if (index == 0xFFFFFFFF) return static_cast<uint32_t>(it->second.size());
    if (index >= it->second.size()) return 0;
    const std::u16string& name = it->second[index];
    // Without a buffer the result is the length in UTF-16 units, with no terminator counted.
    if (!buffer) return static_cast<uint32_t>(name.size());
    return static_cast<uint32_t>(copyText(name, buffer, static_cast<int32_t>(size)));
}

void DragFinish(WPARAM drop) {
    std::lock_guard lock(dropMutex);
    drops.erase(drop);
}

void SimulateFileDrop(HWND window, const std::vector<std::u16string>& files, POINT) {
    WPARAM drop;
    {
        std::lock_guard lock(dropMutex);
        // The lock ends with this block, because the window procedure calls DragQueryFileW and
        // DragFinish, which take the same mutex.
        drop = nextDrop++;
        drops[drop] = files;
    }
    // The window is tested after the filter has run, as the filter may have destroyed it.
    if (!filtered(window, WM_DROPFILES, drop, 0) && IsWindow(window))
        SendMessageW(window, WM_DROPFILES, drop, 0);
    DragFinish(drop);  // harmless when the procedure already finished it
}

int EventLoop::run() {
    ensureApplication();
    // Clears a quit left from an earlier run; a WM_QUIT still in the queue is delivered inside the
    // loop and counts.
    quitFlag = false;
    while (!quitFlag.load())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return quitCode.load();
}

// One pass over what is ready, without waiting for more.
void EventLoop::processPending() {
    ensureApplication();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool EventLoop::waitForMessages(uint32_t timeoutMs) {
    ensureApplication();
    dispatcher();
    // With a count of 5 before, a single tick makes it 6 and the wait ends with true. Other Qt
    // events wake the loop but leave the count alone, so waiting goes on.
    int before = delivered.load();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (delivered.load() != before) return true;
    std::atomic<bool> timedOut{false};
    // Also needed to wake the loop: without it a quiet queue would sleep past the time limit.
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [&] { timedOut = true; });
    timer.start(static_cast<int>(timeoutMs));
    while (!timedOut.load() && delivered.load() == before && !quitFlag.load())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return delivered.load() != before;
}

void EventLoop::quit(int code) {
    // The code is stored before the flag, so a loop that sees the flag reads the matching code.
    quitCode = code;
    quitFlag = true;
    // The loop may be asleep waiting for events and would otherwise not look at the flag.
    wake();
}

bool EventLoop::quitRequested() {
    return quitFlag.load();
}

void EventLoop::wake() {
    if (!QCoreApplication::instance()) return;
    // Takes the dispatcher of the application's thread, not the caller's, so a worker can end the
    // wait.
    if (auto* events = QAbstractEventDispatcher::instance(QCoreApplication::instance()->thread()))
        events->wakeUp();
}

void PostQuitMessage(int code) {
    // Goes through the queue, so messages posted earlier are delivered first, unlike with a direct
    // EventLoop::quit.
    PostMessageW(0, WM_QUIT, static_cast<WPARAM>(code), 0);
}

}  // namespace kestrola::ui
