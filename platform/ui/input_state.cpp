/*
 * Watches the application's mouse, wheel and key events, records the device state and offers the
 * events as window messages to one installed filter. eventFilter records first, then sorts out
 * propagated copies and stray key repeats, and passes the rest through makeMessage to
 * FilterMessage; a true answer keeps the event from its widget. The state queries read the
 * recorded values instead of asking the system, so they know what past events or SetCursorPos left
 * there. Cursors made from pixels live in a separate table, and SetCursor applies them to the
 * widget of the last mouse event that was offered.
 */
#include "platform/ui/input_state.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

#include <QApplication>
#include <QCursor>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QWheelEvent>

#include "platform/os/clock.h"
#include "platform/ui/application.h"
#include "platform/ui/surface_widget.h"
#include "platform/ui/window_object.h"

namespace kestrola::ui {

namespace {

// What the GUI thread last saw of the input devices. Other threads may ask
// GetAsyncKeyState, so the words are atomics.
struct DeviceState {
    std::atomic<bool> control{false};
    std::atomic<bool> shift{false};
    std::atomic<bool> alt{false};
    std::atomic<bool> left{false};
    std::atomic<bool> right{false};
    std::atomic<bool> middle{false};
    std::atomic<int32_t> cursorX{0};
    std::atomic<int32_t> cursorY{0};
    // Counts button, wheel and key events that get as far as being offered to a filter; moves are
    // left out. GetInputState compares it with the count of its previous call.
    std::atomic<int32_t> inputCount{0};
    std::atomic<HCURSOR> cursor{IDC_ARROW};
};

DeviceState& devices() {
    static DeviceState state;
    return state;
}

std::mutex filterMutex;
InputFilter currentFilter;
int32_t lastAskedCount = 0;

// A propagated copy of an event that a child window did not take: the same
// kind of event arriving next at an ancestor of the window that had it.
struct LastEvent {
    // The widget may be deleted between two events; the pointer is then null and nothing matches
    // it.
    QPointer<QWidget> receiver;
    QEvent::Type type = QEvent::None;
    int32_t x = 0;
    int32_t y = 0;
    int32_t key = 0;
    uint64_t timestamp = 0;
};

class InputWatcher : public QObject {
public:
    bool eventFilter(QObject* object, QEvent* event) override;
    QPointer<QWidget> lastMouseWidget;
    // After this, a key still held down counts as pressed elsewhere, and its auto-repeats are
    // swallowed until it is pressed anew.
    void ForgetKeys() {
        keysDownHere.clear();
        lastRelease_ = {};
    }

private:
    // Keys that went down over our windows and are still held.
    std::vector<int> keysDownHere;
    // An auto-repeat of a key that went down elsewhere: Enter held after it
    // closed a dialog must not press the main window's button as well.
    bool isStrayRepeat(QKeyEvent* event);
    struct Release {
        int key = 0;
        uint64_t time = 0;
        bool here = false;  // the key had gone down over our windows
    } lastRelease_;
    bool isPropagation(QWidget* widget, QEvent* event, int32_t x, int32_t y, int32_t key);
    bool mouse(QWidget* widget, HWND window, QMouseEvent* event);
    bool wheel(HWND window, QWheelEvent* event);
    bool key(HWND window, QKeyEvent* event);
    LastEvent last_;
};

// Every module keeps its own copy of this layer, and each copy learns the
// input from a watcher of its own on the application's events. The watcher
// goes when the copy is unloaded: a filter left behind in an unloaded module
// would run code that is no longer there.
struct WatcherHolder {
    InputWatcher* instance = nullptr;
    // Deleting the QObject also takes it off the application's filter list. That has to happen on
    // the GUI thread, where the watcher lives.
    ~WatcherHolder() {
        if (instance && isGuiThread()) delete instance;
    }
};

WatcherHolder& watcherHolder() {
    static WatcherHolder holder;
    return holder;
}

// The first call on the GUI thread makes the watcher. A call from another thread before that gets
// null, which SetCursor and ResetInputStateForTests check for.
InputWatcher* watcher() {
    WatcherHolder& holder = watcherHolder();
    if (!holder.instance && isGuiThread()) {
        holder.instance = new InputWatcher;
        QCoreApplication::instance()->installEventFilter(holder.instance);
    }
    return holder.instance;
}

// A copy loaded into a running application (a module) follows the input from
// its load on, so its first question answers what the user did since; the
// program's own copy starts when it makes the application (ensureApplication).
// Without this, a copy would learn the pointer and the keys only from the
// first event after its first question, and that question would answer y 0.
[[maybe_unused]] const bool watchingFromLoad = (watcher(), true);

void noteModifiers(Qt::KeyboardModifiers modifiers) {
    devices().control = (modifiers & Qt::ControlModifier) != 0;
    devices().shift = (modifiers & Qt::ShiftModifier) != 0;
    devices().alt = (modifiers & Qt::AltModifier) != 0;
}

void noteButtons(Qt::MouseButtons buttons) {
    devices().left = (buttons & Qt::LeftButton) != 0;
    devices().right = (buttons & Qt::RightButton) != 0;
    devices().middle = (buttons & Qt::MiddleButton) != 0;
}

void noteCursor(const QPointF& global) {
    devices().cursorX = static_cast<int32_t>(global.x());
    devices().cursorY = static_cast<int32_t>(global.y());
}

bool acceptsDoubleClicks(HWND window) {
    auto object = windowObject(window);
    if (!object) return false;
    // Standard controls always see double clicks; surfaces only with CS_DBLCLKS.
    return object->control != nullptr || (object->classStyle & CS_DBLCLKS) != 0;
}

// Without doubleClicks the second press of a double click is reported as an ordinary button-down,
// so such a window sees down, up, down, up.
UINT buttonMessage(Qt::MouseButton button, QEvent::Type type, bool doubleClicks) {
    return mouseButtonMessage(button, type != QEvent::MouseButtonRelease,
                              type == QEvent::MouseButtonDblClick && doubleClicks);
}

// A widget is not its own ancestor: the search starts at the parent. isPropagation relies on this,
// as a second equal event at the same widget is a new one, not a copy.
bool isAncestor(const QWidget* ancestor, const QWidget* widget) {
    for (const QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget())
        if (w == ancestor) return true;
    return false;
}

}  // namespace

// The position is the last recorded one, so eventFilter has to note the cursor before a message is
// built.
MSG makeMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    MSG msg;
    msg.hwnd = window;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = os::tickCount();
    msg.pt = {devices().cursorX.load(), devices().cursorY.load()};
    return msg;
}

// Tells whether this event is the previous one climbing to a parent, and otherwise remembers it as
// the new last event. While copies climb from button to panel to window, last_ keeps naming the
// button, and each is compared with that first receiver. Each fresh event should pass here once,
// since the call itself changes last_.
bool InputWatcher::isPropagation(QWidget* widget, QEvent* event, int32_t x, int32_t y,
                                 int32_t keyCode) {
    uint64_t timestamp = 0;
    if (event->isInputEvent()) timestamp = static_cast<QInputEvent*>(event)->timestamp();
    const bool same = last_.receiver && event->type() == last_.type && x == last_.x &&
                      y == last_.y && keyCode == last_.key && timestamp == last_.timestamp &&
                      isAncestor(widget, last_.receiver);
    if (!same) {
        last_.receiver = widget;
        last_.type = event->type();
        last_.x = x;
        last_.y = y;
        last_.key = keyCode;
        last_.timestamp = timestamp;
    }
    return same;
}

bool InputWatcher::mouse(QWidget* widget, HWND window, QMouseEvent* event) {
    // Set before WM_SETCURSOR goes out, so that a filter answering it with SetCursor changes the
    // widget now under the pointer.
    lastMouseWidget = widget;
    QWidget* target = windowWidget(window);
    // The event counts from the widget it hit, which may lie inside the window; the message needs
    // coordinates of the window's own widget.
    const QPoint local =
        target ? widget->mapTo(target, event->position().toPoint()) : event->position().toPoint();
    const LPARAM point = MAKELPARAM(local.x(), local.y());
    const WPARAM keys = mouseKeyState(event->buttons(), event->modifiers());
    if (event->type() == QEvent::MouseMove) {
        // The cursor question precedes the move; its answer does not drop the move.
        FilterMessage(
            makeMessage(window, WM_SETCURSOR, window, MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)));
        // The filter may have destroyed the window while handling WM_SETCURSOR. The move is then
        // dropped, as there is no window left to name in a message.
        if (!IsWindow(window)) return true;
        return FilterMessage(makeMessage(window, WM_MOUSEMOVE, keys, point));
    }
    ++devices().inputCount;
    const UINT message = buttonMessage(event->button(), event->type(), acceptsDoubleClicks(window));
    // A button without a message of its own goes on to Qt, though it has been counted.
    if (message == WM_NULL) return false;
    return FilterMessage(makeMessage(window, message, keys, point));
}

bool InputWatcher::wheel(HWND window, QWheelEvent* event) {
    ++devices().inputCount;
    const QPointF global = event->globalPosition();
    // The high word carries the wheel step: Qt reports 120 for one notch, the same unit
    // WM_MOUSEWHEEL uses. The position below is global, unlike the window coordinates of the
    // button and move messages.
    const WPARAM wParam =
        MAKEWPARAM(static_cast<int32_t>(mouseKeyState(event->buttons(), event->modifiers())),
                   event->angleDelta().y());
    return FilterMessage(makeMessage(
        window, WM_MOUSEWHEEL, wParam,
        MAKELPARAM(static_cast<int32_t>(global.x()), static_cast<int32_t>(global.y()))));
}

// Follows which keys went down over our windows and answers true for a press that merely repeats a
// key pressed elsewhere. It must see presses and releases alike, in order, because a press is
// judged by the release before it.
bool InputWatcher::isStrayRepeat(QKeyEvent* event) {
    const auto held = std::find(keysDownHere.begin(), keysDownHere.end(), event->key());
    const bool heldHere = held != keysDownHere.end();
    if (event->type() == QEvent::KeyRelease) {
        // An auto-repeat release leaves the key in the list, since the key is still physically
        // down.
        if (!event->isAutoRepeat() && heldHere) keysDownHere.erase(held);
        lastRelease_ = {event->key(), event->timestamp(), heldHere};
        return false;
    }
    if (event->isAutoRepeat()) return !heldHere;
    // Without detectable auto-repeat the server repeats a held key as a
    // release and a press of one time stamp.
    const bool repeat = lastRelease_.key == event->key() && lastRelease_.time == event->timestamp();
    // Example: Enter went down elsewhere, then a release and a press arrive here, both at time
    // 5000. The release found no held key, so here is false and the press is stray. The key is not
    // added, so the next pair is judged the same way. Had it gone down here, the release would
    // have erased it with here set, and the press adds it again.
    if (repeat && !lastRelease_.here) return true;
    if (!heldHere) keysDownHere.push_back(event->key());
    return false;
}

bool InputWatcher::key(HWND window, QKeyEvent* event) {
    ++devices().inputCount;
    const uint32_t vk = virtualKeyFromQt(event->key());
    if (event->type() == QEvent::KeyRelease) {
        if (vk == 0) return false;
        // Bits 31 and 30 say that the key is going up and was down before; the low word is a
        // repeat count of 1.
        return FilterMessage(makeMessage(window, WM_KEYUP, vk, static_cast<LPARAM>(0xC0000001u)));
    }
    // Bit 30 marks a key that was already down, which is how a filter tells a repeat from a first
    // press.
    if (vk != 0 && FilterMessage(makeMessage(window, WM_KEYDOWN, vk,
                                             event->isAutoRepeat() ? (1 << 30) | 1 : 1)))
        return true;
    // Characters follow if the filter left the key-down alone. Control characters below 0x20, such
    // as the carriage return of Enter, are not sent as WM_CHAR. A character beyond 16 bits arrives
    // as two messages, and the first one taken ends the loop.
    for (QChar ch : event->text())
        if (ch.unicode() >= 0x20 && FilterMessage(makeMessage(window, WM_CHAR, ch.unicode(), 1)))
            return true;
    return false;
}

bool InputWatcher::eventFilter(QObject* object, QEvent* event) {
    const QEvent::Type type = event->type();
    const bool isMouse = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
                         type == QEvent::MouseButtonDblClick || type == QEvent::MouseMove;
    const bool isKey = type == QEvent::KeyPress || type == QEvent::KeyRelease;
    // Qt delivers the same input to the native QWindow object too; counting widgets alone avoids
    // handling it twice.
    if ((!isMouse && !isKey && type != QEvent::Wheel) || !object->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(object);

    if (isMouse) {
        auto* m = static_cast<QMouseEvent*>(event);
        // Recorded ahead of the tests below, so the state stays current for widgets without a
        // window handle and while no filter is set.
        noteModifiers(m->modifiers());
        noteButtons(m->buttons());
        noteCursor(m->globalPosition());
        if (isPropagation(widget, event, static_cast<int32_t>(m->globalPosition().x()),
                          static_cast<int32_t>(m->globalPosition().y()),
                          static_cast<int32_t>(m->button())))
            return false;
    } else if (type == QEvent::Wheel) {
        auto* w = static_cast<QWheelEvent*>(event);
        noteModifiers(w->modifiers());
        noteCursor(w->globalPosition());
        if (isPropagation(widget, event, static_cast<int32_t>(w->globalPosition().x()),
                          static_cast<int32_t>(w->globalPosition().y()), w->angleDelta().y()))
            return false;
    } else {
        auto* k = static_cast<QKeyEvent*>(event);
        noteModifiers(k->modifiers());
        // The modifier's own press and release carry the state before the change.
        if (k->key() == Qt::Key_Control) devices().control = type == QEvent::KeyPress;
        if (k->key() == Qt::Key_Shift) devices().shift = type == QEvent::KeyPress;
        // A climbing copy must not reach isStrayRepeat. Seen a second time, a release would find
        // its key already erased and set here to false, and the repeat press that follows would be
        // swallowed.
        if (isPropagation(widget, event, 0, 0, k->key())) return false;
    }

    const HWND window = windowHandle(widget);
    // Runs before the filter test, so held keys are followed, and stray repeats stopped, even with
    // no filter installed.
    if (isKey && window != 0 && isStrayRepeat(static_cast<QKeyEvent*>(event))) return true;
    {
        // The lock ends with this block: FilterMessage takes the same mutex later on this thread,
        // and holding it here would deadlock.
        std::lock_guard lock(filterMutex);
        if (!currentFilter) return false;
    }
    if (window == 0) return false;
    if (isMouse) return mouse(widget, window, static_cast<QMouseEvent*>(event));
    if (type == QEvent::Wheel) return wheel(window, static_cast<QWheelEvent*>(event));
    return key(window, static_cast<QKeyEvent*>(event));
}

void StartInputTracking() {
    watcher();
}

BOOL GetCursorPos(POINT* point) {
    if (!point) return 0;
    watcher();
    point->x = devices().cursorX.load();
    point->y = devices().cursorY.load();
    return 1;
}

// Changes the recorded position alone. GetCursorPos and makeMessage report it until the next mouse
// or wheel event overwrites it.
BOOL SetCursorPos(int32_t x, int32_t y) {
    devices().cursorX = x;
    devices().cursorY = y;
    return 1;
}

// Answers from the recorded state. The left and right variants of Control and Shift share one
// flag, and keys not listed count as up.
int16_t GetKeyState(int32_t virtualKey) {
    watcher();
    const DeviceState& state = devices();
    bool down = false;
    switch (static_cast<uint32_t>(virtualKey)) {
        case VK_CONTROL:
        case VK_LCONTROL:
        case VK_RCONTROL:
            down = state.control.load();
            break;
        case VK_SHIFT:
        case VK_LSHIFT:
        case VK_RSHIFT:
            down = state.shift.load();
            break;
        case VK_MENU:
            down = state.alt.load();
            break;
        case VK_LBUTTON:
            down = state.left.load();
            break;
        case VK_RBUTTON:
            down = state.right.load();
            break;
        case VK_MBUTTON:
            down = state.middle.load();
            break;
        default:
            break;
    }
    // As int16_t this is -32768, so both a test for a negative value and a test of bit 0x8000
    // work. The low toggle bit stays 0.
    return down ? static_cast<int16_t>(0x8000) : 0;
}

int16_t GetAsyncKeyState(int32_t virtualKey) {
    return GetKeyState(virtualKey);
}

// Nothing is loaded: a standard cursor's handle is its resource number, which shapeOf later turns
// into a Qt shape.
HCURSOR LoadCursorW(uintptr_t, uint32_t resource) {
    switch (resource) {
        case IDC_ARROW:
        case IDC_CROSS:
        case IDC_SIZENWSE:
        case IDC_SIZENESW:
        case IDC_HAND:
        case IDC_SIZEWE:
        case IDC_SIZENS:
        case IDC_SIZEALL:
        case IDC_HELP:
            return resource;
        default:
            return 0;
    }
}

namespace {

// Cursors of their own pictures, by handle; handles start above every
// standard cursor number.
constexpr HCURSOR kFirstPictureCursor = 0x40000;
// Cursors are appended and not removed, so a handle, the base plus the index, keeps its meaning:
// the first is 0x40000, the third 0x40002.
struct PictureCursors {
    std::mutex lock;
    std::vector<QCursor> cursors;
};
PictureCursors& pictureCursors() {
    static PictureCursors table;
    return table;
}

// Empty for a standard cursor number and for an index past the table's end; SetCursor then falls
// back on shapeOf, which gives an arrow for numbers it does not know.
std::optional<QCursor> pictureCursor(HCURSOR cursor) {
    if (cursor < kFirstPictureCursor) return std::nullopt;
    PictureCursors& table = pictureCursors();
    std::lock_guard guard(table.lock);
    const size_t index = cursor - kFirstPictureCursor;
    if (index >= table.cursors.size()) return std::nullopt;
    return table.cursors[index];
}

Qt::CursorShape shapeOf(HCURSOR cursor) {
    switch (cursor) {
        case IDC_CROSS:
            return Qt::CrossCursor;
        case IDC_SIZENWSE:
            return Qt::SizeFDiagCursor;
        case IDC_SIZENESW:
            return Qt::SizeBDiagCursor;
        case IDC_HAND:
            return Qt::PointingHandCursor;
        case IDC_SIZEWE:
            return Qt::SizeHorCursor;
        case IDC_SIZENS:
            return Qt::SizeVerCursor;
        case IDC_SIZEALL:
            return Qt::SizeAllCursor;
        case IDC_HELP:
            return Qt::WhatsThisCursor;
        default:
            return Qt::ArrowCursor;
    }
}

}  // namespace

// argb must hold width * height pixels, row by row without padding: with width 32, the pixel at x
// 3, y 2 is element 67.
HCURSOR CreateCursorFromPixels(int32_t width, int32_t height, const uint32_t* argb, int32_t hotX,
                               int32_t hotY) {
    if (width <= 0 || height <= 0 || !argb) return 0;
    QImage image(width, height, QImage::Format_ARGB32);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            image.setPixel(
                x, y,
                argb[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]);
    // The hot spot is kept inside the picture: hotX 40 in a picture 32 wide becomes 31.
    QCursor cursor(QPixmap::fromImage(image), std::clamp(hotX, 0, width - 1),
                   std::clamp(hotY, 0, height - 1));
    PictureCursors& table = pictureCursors();
    std::lock_guard guard(table.lock);
    table.cursors.push_back(cursor);
    return kFirstPictureCursor + static_cast<HCURSOR>(table.cursors.size() - 1);
}

bool GetCursorPicture(HCURSOR cursor, SIZE* size, POINT* hot, std::vector<uint32_t>* argb) {
    // A standard cursor has no stored picture; the call then fails and leaves the outputs
    // untouched. Each output may be null.
    const std::optional<QCursor> picture = pictureCursor(cursor);
    if (!picture) return false;
    if (argb) {
        const QImage image = picture->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
        argb->clear();
        for (int32_t y = 0; y < image.height(); ++y)
            for (int32_t x = 0; x < image.width(); ++x) argb->push_back(image.pixel(x, y));
    }
    if (size) *size = SIZE{picture->pixmap().width(), picture->pixmap().height()};
    if (hot) *hot = POINT{picture->hotSpot().x(), picture->hotSpot().y()};
    return true;
}

HCURSOR SetCursor(HCURSOR cursor) {
    const HCURSOR previous = devices().cursor.exchange(cursor);
    if (InputWatcher* w = watcher(); w && w->lastMouseWidget) {
        if (const std::optional<QCursor> picture = pictureCursor(cursor))
            w->lastMouseWidget->setCursor(*picture);
        else
            w->lastMouseWidget->setCursor(shapeOf(cursor));
    }
    return previous;
}

HCURSOR GetCursor() {
    return devices().cursor.load();
}

BOOL GetInputState() {
    watcher();
    const int32_t now = devices().inputCount.load();
    // Compared for inequality, so it still holds after the counter wraps around. Asking resets the
    // answer: a second call with no input in between returns 0.
    const bool arrived = now != lastAskedCount;
    lastAskedCount = now;
    return arrived ? 1 : 0;
}

void SetInputFilter(InputFilter filter) {
    watcher();
    std::lock_guard lock(filterMutex);
    currentFilter = std::move(filter);
}

bool FilterMessage(const MSG& message) {
    InputFilter filter;
    {
        std::lock_guard lock(filterMutex);
        // The copy lets the filter run without the lock, so it may call SetInputFilter or
        // FilterMessage itself, and it stays alive if it is replaced meanwhile.
        filter = currentFilter;
    }
    return filter ? filter(message) : false;
}

void ResetInputStateForTests() {
    if (InputWatcher* instance = watcher()) instance->ForgetKeys();
    DeviceState& state = devices();
    state.control = false;
    state.shift = false;
    state.alt = false;
    state.left = false;
    state.right = false;
    state.middle = false;
    state.cursorX = 0;
    state.cursorY = 0;
    state.cursor = IDC_ARROW;
    // The counter is caught up with rather than zeroed, so the next GetInputState reports no
    // input. The installed filter stays in place.
    lastAskedCount = state.inputCount.load();
}

}  // namespace kestrola::ui
