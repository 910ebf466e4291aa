#include "platform/ui/window.h"
#include "platform/ui/window_children.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

#include "platform/os/case_compare.h"
#include "platform/ui/application.h"
#include "platform/ui/canvas.h"
#include "platform/ui/gdi.h"
#include "platform/ui/painted_control.h"
#include "platform/ui/scroll_bars.h"
#include "platform/ui/surface_widget.h"

namespace kestrola::ui {

namespace {

const char* const kHandleProperty = "kestrolaWindow";

struct WindowClass {
    WNDPROC proc;
    int32_t background = -1;
    uint32_t style = 0;
};

std::mutex classMutex;
std::map<std::u16string, WindowClass>& classes() {
    static std::map<std::u16string, WindowClass> table;
    return table;
}

// Class names compare without regard to case, as Win32's do.
bool findClass(const std::u16string& name, WindowClass& found) {
    std::lock_guard lock(classMutex);
    auto it = classes().find(os::toLowerUtf16(name));
    if (it == classes().end()) return false;
    found = it->second;
    return true;
}

HWND captureWindow = 0;

}  // namespace

QString toQString(std::u16string_view text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

std::u16string fromQString(const QString& text) {
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()),
                          static_cast<size_t>(text.size()));
}

int32_t copyText(const std::u16string& text, char16_t* buffer, int32_t size) {
    if (!buffer || size <= 0) return 0;
    int32_t count = std::min<int32_t>(static_cast<int32_t>(text.size()), size - 1);
    std::copy_n(text.data(), count, buffer);
    buffer[count] = 0;
    return count;
}

QString textArg(LPARAM lParam) {
    return toQString(lParam ? reinterpret_cast<const char16_t*>(lParam) : u"");
}

LRESULT answerTextQuery(UINT message, const QString& text, WPARAM wParam, LPARAM lParam) {
    if (message == WM_GETTEXTLENGTH) return text.size();
    return copyText(fromQString(text), reinterpret_cast<char16_t*>(lParam),
                    static_cast<int32_t>(wParam));
}

std::shared_ptr<WindowObject> windowObject(HWND window) {
    return HandleTable::instance().get<WindowObject>(window, HandleKind::Window);
}

HWND windowHandle(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        QVariant value = w->property(kHandleProperty);
        if (value.isValid()) {
            HWND handle = value.toUInt();
            if (IsWindow(handle)) return handle;
        }
    }
    return 0;
}

HWND WindowFromPoint(POINT screen) {
    if (!isGuiThread()) return 0;
    return windowHandle(QApplication::widgetAt(QPoint(screen.x, screen.y)));
}

QWidget* windowWidget(HWND window) {
    auto object = windowObject(window);
    return object ? object->widget.data() : nullptr;
}

bool RegisterWindowClass(const std::u16string& name, WNDPROC proc, int32_t background,
                         uint32_t classStyle) {
    if (name.empty() || !proc) return false;
    std::lock_guard lock(classMutex);
    auto [it, added] = classes().try_emplace(os::toLowerUtf16(name));
    if (!added) return false;
    it->second = {std::move(proc), background, classStyle};
    return true;
}

bool IsWindowClassRegistered(const std::u16string& name) {
    WindowClass found;
    return findClass(name, found);
}

void notifyCommand(const WindowObject& control, uint32_t code) {
    if (control.parent == 0) return;
    SendMessageW(control.parent, WM_COMMAND, MAKEWPARAM(static_cast<int32_t>(control.id), code),
                 static_cast<LPARAM>(control.handle()));
}

LRESULT notifyParent(const WindowObject& control, NMHDR& header) {
    header.hwndFrom = control.handle();
    header.idFrom = control.id;
    if (control.parent == 0) return 0;
    return SendMessageW(control.parent, WM_NOTIFY, control.id, reinterpret_cast<LPARAM>(&header));
}

namespace {

void applyTopLevelStyle(QWidget* widget, uint32_t style, uint32_t exStyle) {
    Qt::WindowFlags flags = Qt::Window;
    if ((style & WS_POPUP) && !(style & WS_CAPTION)) flags = Qt::Tool | Qt::FramelessWindowHint;
    if (exStyle & WS_EX_TOOLWINDOW) flags = Qt::Tool;
    if (exStyle & WS_EX_TOPMOST) flags |= Qt::WindowStaysOnTopHint;
    widget->setWindowFlags(flags);
}

}  // namespace

namespace {

// A combo box's window height includes its open list, as on the platform the
// callers were written for; the control itself keeps the height of its field.
QRect controlGeometry(HWND window, QWidget* widget, QRect geometry) {
    const std::shared_ptr<WindowObject> object = windowObject(window);
    if (object && object->className == u"combobox")
        geometry.setHeight(std::min(geometry.height(), widget->sizeHint().height()));
    return geometry;
}

}  // namespace

HWND CreateWindowExW(uint32_t exStyle, const char16_t* className, const char16_t* text,
                     uint32_t style, int32_t x, int32_t y, int32_t width, int32_t height,
                     HWND parent, uintptr_t id) {
    if (!className || !isGuiThread()) return 0;
    ensureApplication();
    QWidget* parentWidget = nullptr;
    if (parent != 0) {
        parentWidget = windowWidget(parent);
        if (!parentWidget) return 0;
    }
    std::u16string name(className);
    std::u16string caption = text ? std::u16string(text) : std::u16string();
    auto object = std::make_shared<WindowObject>();
    object->className = name;
    object->style = style;
    object->exStyle = exStyle;
    object->id = id;
    object->parent = parent;
    object->acceptFiles = (exStyle & WS_EX_ACCEPTFILES) != 0;
    HWND handle = HandleTable::instance().add(object);
    if (handle == 0) return 0;

    bool child = parentWidget && (style & WS_CHILD);
    QWidget* host = child ? parentWidget : nullptr;
    WindowClass windowClass;
    if (findClass(name, windowClass)) {
        object->proc = windowClass.proc;
        object->background = windowClass.background;
        object->classStyle = windowClass.style;
        object->widget = new SurfaceWidget(handle, host);
        object->widget->setWindowTitle(toQString(caption));
    } else {
        object->control = createControl(*object, os::toLowerUtf16(name), caption, host);
        if (!object->control) {
            HandleTable::instance().remove(handle);
            return 0;
        }
        object->widget = object->control->widget();
        Control* control = object->control.get();
        object->proc = [control](HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
            LRESULT result = 0;
            if (message == WM_PAINT)
                if (auto* routed = dynamic_cast<RoutedPaint*>(control->widget())) {
                    PAINTSTRUCT paint;
                    const HDC dc = BeginPaint(window, &paint);
                    const auto painted = windowObject(window);
                    if (dc && painted && painted->paintDc == dc) routed->paintStandard();
                    EndPaint(window, &paint);
                    return LRESULT{0};
                }
            if (control->handle(message, wParam, lParam, result)) return result;
            return DefWindowProcW(window, message, wParam, lParam);
        };
    }
    QWidget* widget = object->widget;
    widget->setProperty(kHandleProperty, handle);
    widget->setAttribute(Qt::WA_DeleteOnClose, false);
    if (!child) {
        applyTopLevelStyle(widget, style, exStyle);
        // An owned top-level window stays with its owner.
        if (parentWidget) widget->setParent(parentWidget->window(), widget->windowFlags());
    }
    widget->setGeometry(
        controlGeometry(handle, widget, QRect(x, y, std::max(width, 0), std::max(height, 0))));
    widget->setEnabled(!(style & WS_DISABLED));
    if (exStyle & WS_EX_ACCEPTFILES) widget->setAcceptDrops(true);
    SendMessageW(handle, WM_CREATE, 0, 0);
    if (!IsWindow(handle)) return 0;
    if (style & WS_VISIBLE) widget->show();
    return handle;
}

namespace {

void collectTree(QWidget* widget, std::vector<HWND>& order) {
    QVariant value = widget->property(kHandleProperty);
    if (value.isValid() && IsWindow(value.toUInt())) order.push_back(value.toUInt());
    for (QObject* child : widget->children())
        if (auto* w = qobject_cast<QWidget*>(child)) collectTree(w, order);
}

}  // namespace

BOOL DestroyWindow(HWND window) {
    auto object = windowObject(window);
    if (!object || !isGuiThread()) return 0;
    std::vector<HWND> order;
    if (object->widget) collectTree(object->widget, order);
    if (order.empty() || order.front() != window) order.insert(order.begin(), window);
    // Parents hear WM_DESTROY before their children, as on Win32.
    for (HWND handle : order) SendMessageW(handle, WM_DESTROY, 0, 0);
    for (HWND handle : order) {
        auto doomed = windowObject(handle);
        if (!doomed) continue;
        if (doomed->backing) HandleTable::instance().remove(doomed->backing->handle());
        HandleTable::instance().remove(handle);
        SendMessageW(handle, WM_NCDESTROY, 0, 0);
    }
    if (captureWindow == window) ReleaseCapture();
    if (object->widget) {
        // Controls die with their handles; their Qt widgets must not call back.
        object->widget->blockSignals(true);
        for (QObject* child : object->widget->findChildren<QObject*>()) child->blockSignals(true);
        object->widget->hide();
        // Deleted later: the window may be destroyed from inside its own handler.
        object->widget->deleteLater();
    }
    return 1;
}

BOOL IsWindow(HWND window) {
    return windowObject(window) ? 1 : 0;
}

std::u16string GetWindowClassName(HWND window) {
    auto object = windowObject(window);
    return object ? object->className : std::u16string();
}

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto object = windowObject(window);
    if (!object || !object->proc) return 0;
    WNDPROC proc = object->proc;  // the procedure may replace itself while it runs
    return proc(window, message, wParam, lParam);
}

WNDPROC SubclassWindow(HWND window, WNDPROC proc) {
    auto object = windowObject(window);
    if (!object || !proc) return nullptr;
    return std::exchange(object->proc, std::move(proc));
}

LRESULT CallWindowProcW(const WNDPROC& proc, HWND window, UINT message, WPARAM wParam,
                        LPARAM lParam) {
    return proc ? proc(window, message, wParam, lParam)
                : DefWindowProcW(window, message, wParam, lParam);
}

LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto object = windowObject(window);
    if (!object) return 0;
    QWidget* widget = object->widget;
    switch (message) {
        case WM_CLOSE:
            DestroyWindow(window);
            return 0;
        case WM_ERASEBKGND: {
            if (object->background < 0) return 0;
            RECT rect;
            GetClientRect(window, &rect);
            HBRUSH brush = CreateSolidBrush(static_cast<COLORREF>(object->background));
            FillRect(static_cast<HDC>(wParam), &rect, brush);
            DeleteObject(brush);
            return 1;
        }
        case WM_PAINT: {
            PAINTSTRUCT paint;
            BeginPaint(window, &paint);
            EndPaint(window, &paint);
            return 0;
        }
        case WM_SETTEXT:
            if (widget) widget->setWindowTitle(textArg(lParam));
            return 1;
        case WM_GETTEXT:
        case WM_GETTEXTLENGTH:
            return widget ? answerTextQuery(message, widget->windowTitle(), wParam, lParam) : 0;
        case WM_SETFONT: {
            // Controls show their text in the font the widget system measured it with.
            auto font = HandleTable::instance().get<FontObject>(static_cast<uint32_t>(wParam),
                                                                HandleKind::Font);
            if (widget && font) widget->setFont(font->font);
            return 0;
        }
        case WM_SETICON: {
            // The icon is a bitmap of the handle table; 0 removes it.
            if (!widget) return 0;
            auto bitmap = HandleTable::instance().get<BitmapObject>(static_cast<uint32_t>(lParam),
                                                                    HandleKind::Bitmap);
            widget->setWindowIcon(bitmap ? QIcon(QPixmap::fromImage(bitmap->image)) : QIcon());
            return 0;
        }
        case WM_MOUSEWHEEL:
            // Unanswered wheel turns go up to the parent.
            if (object->parent && (object->style & WS_CHILD))
                return SendMessageW(object->parent, message, wParam, lParam);
            return 0;
        default:
            return 0;
    }
}

intptr_t SetWindowLongPtrW(HWND window, int32_t index, intptr_t value) {
    auto object = windowObject(window);
    if (!object) return 0;
    switch (index) {
        case GWL_USERDATA:
            return std::exchange(object->userData, value);
        case GWL_ID:
            return static_cast<intptr_t>(std::exchange(object->id, value));
        case GWL_STYLE:
            return std::exchange(object->style, static_cast<uint32_t>(value));
        case GWL_EXSTYLE:
            return std::exchange(object->exStyle, static_cast<uint32_t>(value));
        default:
            return 0;
    }
}

intptr_t GetWindowLongPtrW(HWND window, int32_t index) {
    auto object = windowObject(window);
    if (!object) return 0;
    switch (index) {
        case GWL_USERDATA:
            return object->userData;
        case GWL_ID:
            return static_cast<intptr_t>(object->id);
        case GWL_STYLE: {
            uint32_t style = object->style & ~(WS_VISIBLE | WS_DISABLED);
            if (object->widget && object->widget->isVisible()) style |= WS_VISIBLE;
            if (object->widget && !object->widget->isEnabled()) style |= WS_DISABLED;
            if (object->widget && object->widget->isMinimized()) style |= WS_MINIMIZE;
            return style;
        }
        case GWL_EXSTYLE:
            return object->exStyle;
        default:
            return 0;
    }
}

BOOL MoveWindow(HWND window, int32_t x, int32_t y, int32_t width, int32_t height, BOOL repaint) {
    QWidget* widget = windowWidget(window);
    if (!widget) return 0;
    widget->setGeometry(
        controlGeometry(window, widget, QRect(x, y, std::max(width, 0), std::max(height, 0))));
    if (repaint) InvalidateRect(window, nullptr, 1);
    return 1;
}

namespace {

// 0 puts the window on top; a sibling child window puts it just below that
// one. The order of top-level windows is the window manager's: raising two
// of them would lift them over every other window of the program too.
void PlaceInZOrder(QWidget* widget, HWND insertAfter) {
    if (insertAfter == 0) {
        widget->raise();
        return;
    }
    QWidget* above = windowWidget(insertAfter);
    if (!above || above == widget || widget->isWindow() || above->isWindow() ||
        widget->parentWidget() != above->parentWidget())
        return;
    widget->stackUnder(above);
}

}  // namespace

BOOL SetWindowPos(HWND window, HWND insertAfter, int32_t x, int32_t y, int32_t width,
                  int32_t height, uint32_t flags) {
    QWidget* widget = windowWidget(window);
    if (!widget) return 0;
    QRect geometry = widget->geometry();
    if (!(flags & SWP_NOMOVE)) geometry.moveTo(x, y);
    if (!(flags & SWP_NOSIZE)) geometry.setSize(QSize(std::max(width, 0), std::max(height, 0)));
    widget->setGeometry(controlGeometry(window, widget, geometry));
    if (!(flags & SWP_NOZORDER)) PlaceInZOrder(widget, insertAfter);
    if (flags & SWP_SHOWWINDOW) widget->show();
    if (flags & SWP_HIDEWINDOW) widget->hide();
    return 1;
}

BOOL ShowWindow(HWND window, int32_t command) {
    QWidget* widget = windowWidget(window);
    if (!widget) return 0;
    BOOL wasVisible = widget->isVisible() ? 1 : 0;
    switch (command) {
        case SW_HIDE:
            widget->hide();
            break;
        case SW_SHOWMINIMIZED:
        case SW_MINIMIZE:
            widget->showMinimized();
            break;
        case SW_SHOWMAXIMIZED:
            widget->showMaximized();
            break;
        case SW_RESTORE:
            widget->showNormal();
            break;
        default:
            widget->show();
            break;
    }
    return wasVisible;
}

BOOL IsWindowVisible(HWND window) {
    QWidget* widget = windowWidget(window);
    return widget && widget->isVisible() ? 1 : 0;
}

BOOL EnableWindow(HWND window, BOOL enable) {
    QWidget* widget = windowWidget(window);
    if (!widget) return 0;
    BOOL wasDisabled = widget->isEnabled() ? 0 : 1;
    widget->setEnabled(enable != 0);
    return wasDisabled;
}

namespace {

// Follows the toolkit's blocking of windows behind a modal dialog.
class ModalStateFilter final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget) return false;
        if (event->type() == QEvent::WindowBlocked && !blocked_) {
            blocked_ = true;
            wasEnabled_ = widget->isEnabled();
            widget->setEnabled(false);
        } else if (event->type() == QEvent::WindowUnblocked && blocked_) {
            blocked_ = false;
            if (wasEnabled_) widget->setEnabled(true);
        }
        return false;
    }

private:
    bool blocked_ = false;
    bool wasEnabled_ = true;
};

}  // namespace

void DisableWhileModal(HWND window) {
    QWidget* widget = windowWidget(window);
    if (!widget || widget->findChild<ModalStateFilter*>(QString(), Qt::FindDirectChildrenOnly))
        return;
    widget->installEventFilter(new ModalStateFilter(widget));
}

BOOL IsWindowEnabled(HWND window) {
    QWidget* widget = windowWidget(window);
    return widget && widget->isEnabled() ? 1 : 0;
}

BOOL GetClientRect(HWND window, RECT* rect) {
    QWidget* widget = windowWidget(window);
    if (!widget || !rect) return 0;
    const SIZE bars = ScrollBarInsets(window);  // shown scroll bars take their room
    *rect = {0, 0, std::max(widget->width() - bars.cx, 0), std::max(widget->height() - bars.cy, 0)};
    return 1;
}

BOOL GetWindowRect(HWND window, RECT* rect) {
    QWidget* widget = windowWidget(window);
    if (!widget || !rect) return 0;
    QPoint origin = widget->mapToGlobal(QPoint(0, 0));
    *rect = {origin.x(), origin.y(), origin.x() + widget->width(), origin.y() + widget->height()};
    return 1;
}

BOOL ClientToScreen(HWND window, POINT* point) {
    QWidget* widget = windowWidget(window);
    if (!widget || !point) return 0;
    QPoint global = widget->mapToGlobal(QPoint(point->x, point->y));
    *point = {global.x(), global.y()};
    return 1;
}

BOOL ScreenToClient(HWND window, POINT* point) {
    QWidget* widget = windowWidget(window);
    if (!widget || !point) return 0;
    QPoint local = widget->mapFromGlobal(QPoint(point->x, point->y));
    *point = {local.x(), local.y()};
    return 1;
}

HWND GetParent(HWND window) {
    auto object = windowObject(window);
    return object && IsWindow(object->parent) ? object->parent : 0;
}

namespace {

// The first child window of `parent`, in the widgets' order, that `wanted` takes.
template <class Wanted>
HWND FirstChildWhere(HWND parent, Wanted wanted) {
    QWidget* widget = windowWidget(parent);
    if (!widget) return 0;
    for (QObject* child : widget->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (!w) continue;
        QVariant value = w->property(kHandleProperty);
        if (!value.isValid()) continue;
        auto object = windowObject(value.toUInt());
        if (object && object->parent == parent && wanted(*object)) return object->handle();
    }
    return 0;
}

}  // namespace

HWND GetFirstChildWindow(HWND parent) {
    return FirstChildWhere(parent, [](const auto&) { return true; });
}

HWND GetWindow(HWND window, uint32_t relation) {
    QWidget* widget = windowWidget(window);
    if (!widget || widget->isWindow() || !widget->parentWidget()) return 0;
    if (relation != GW_HWNDNEXT && relation != GW_HWNDPREV) return 0;
    // The parent's children run from the bottom of the stack to its top.
    std::vector<HWND> siblings;
    for (QObject* child : widget->parentWidget()->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (!w || w->isWindow()) continue;
        const QVariant value = w->property(kHandleProperty);
        if (value.isValid() && IsWindow(value.toUInt())) siblings.push_back(value.toUInt());
    }
    const auto at = std::find(siblings.begin(), siblings.end(), window);
    if (at == siblings.end()) return 0;
    if (relation == GW_HWNDNEXT) return at == siblings.begin() ? 0 : *(at - 1);
    return at + 1 == siblings.end() ? 0 : *(at + 1);
}

HWND GetDlgItem(HWND parent, int32_t id) {
    return FirstChildWhere(parent,
                           [id](const auto& object) { return static_cast<int32_t>(object.id) == id; });
}

int32_t GetDlgCtrlID(HWND window) {
    auto object = windowObject(window);
    return object ? static_cast<int32_t>(object->id) : 0;
}

HWND SetFocus(HWND window) {
    HWND previous = GetFocus();
    if (QWidget* widget = windowWidget(window)) widget->setFocus(Qt::OtherFocusReason);
    return previous;
}

HWND GetFocus() {
    return hasApplication() ? windowHandle(QApplication::focusWidget()) : 0;
}

HWND SetCapture(HWND window) {
    HWND previous = captureWindow;
    QWidget* widget = windowWidget(window);
    if (!widget) return previous;
    if (QWidget* old = windowWidget(captureWindow)) old->releaseMouse();
    if (widget->isVisible()) widget->grabMouse();
    captureWindow = window;
    return previous;
}

BOOL ReleaseCapture() {
    if (QWidget* widget = windowWidget(captureWindow)) widget->releaseMouse();
    captureWindow = 0;
    return 1;
}

BOOL SetWindowTextW(HWND window, const char16_t* text) {
    return static_cast<BOOL>(
        SendMessageW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : u"")));
}

int32_t GetWindowTextW(HWND window, char16_t* buffer, int32_t size) {
    return static_cast<int32_t>(SendMessageW(window, WM_GETTEXT, static_cast<WPARAM>(size),
                                             reinterpret_cast<LPARAM>(buffer)));
}

std::u16string GetWindowTextString(HWND window) {
    int32_t length = static_cast<int32_t>(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0));
    std::u16string text(static_cast<size_t>(std::max(length, 0)) + 1, u'\0');
    int32_t copied = GetWindowTextW(window, text.data(), static_cast<int32_t>(text.size()));
    text.resize(static_cast<size_t>(std::max(copied, 0)));
    return text;
}

namespace {

BOOL InvalidateOnGuiThread(HWND window) {
    auto object = windowObject(window);
    if (!object || !object->widget) return 0;
    object->invalid = true;
    object->widget->update();
    return 1;
}

}  // namespace

// Any thread: a worker that finished drawing marks the window for repainting.
// Only the GUI thread touches the window, so another thread's request is
// queued to it (the worker never waits); the window may be gone by then.
BOOL InvalidateRect(HWND window, const RECT*, BOOL) {
    if (isGuiThread()) return InvalidateOnGuiThread(window);
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !windowObject(window)) return 0;
    QMetaObject::invokeMethod(
        app, [window] { InvalidateOnGuiThread(window); }, Qt::QueuedConnection);
    return 1;
}

BOOL UpdateWindow(HWND window) {
    auto object = windowObject(window);
    if (!object) return 0;
    if (object->invalid)
        if (auto* surface = dynamic_cast<SurfaceWidget*>(object->widget.data()))
            surface->paintBacking();
    if (auto fresh = windowObject(window); fresh && fresh->widget) fresh->widget->update();
    return 1;
}

namespace {

// The child windows below the widget (pop-ups apart), parents first.
void CollectChildren(QWidget* widget, std::vector<HWND>& children) {
    for (QObject* child : widget->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (!w || w->isWindow()) continue;
        const QVariant value = w->property(kHandleProperty);
        if (value.isValid() && IsWindow(value.toUInt())) children.push_back(value.toUInt());
        CollectChildren(w, children);
    }
}

// Paints an invalid window into its backing image now.
void PaintIfInvalid(HWND window) {
    if (auto object = windowObject(window); object && object->invalid)
        if (auto* surface = dynamic_cast<SurfaceWidget*>(object->widget.data()))
            surface->paintBacking();
}

}  // namespace

BOOL RedrawWindow(HWND window, const RECT*, uint32_t flags) {
    auto object = windowObject(window);
    if (!object) return 0;
    std::vector<HWND> children;
    if ((flags & RDW_ALLCHILDREN) && object->widget)
        CollectChildren(object->widget.data(), children);
    if (flags & RDW_INVALIDATE) {
        object->invalid = true;
        for (HWND child : children)
            if (auto o = windowObject(child)) o->invalid = true;
    }
    if (!(flags & RDW_UPDATENOW)) {
        if (object->widget) object->widget->update();
        return 1;
    }
    PaintIfInvalid(window);
    // A procedure may have destroyed a window while it painted.
    for (HWND child : children) PaintIfInvalid(child);
    if (auto fresh = windowObject(window); fresh && fresh->widget) fresh->widget->repaint();
    return 1;
}

HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
    auto object = windowObject(window);
    if (!object) return 0;
    HDC dc = object->paintDc;
    if (dc == 0) dc = GetDC(window);  // outside a paint event: paint now
    if (paint) {
        paint->hdc = dc;
        paint->fErase = 0;
        GetClientRect(window, &paint->rcPaint);
    }
    return dc;
}

BOOL EndPaint(HWND window, const PAINTSTRUCT* paint) {
    auto object = windowObject(window);
    if (!object || !paint) return 0;
    if (paint->hdc != object->paintDc) ReleaseDC(window, paint->hdc);
    return 1;
}

HDC GetDC(HWND window) {
    auto object = windowObject(window);
    if (!object || !isGuiThread()) return 0;
    if (!object->backing) {
        auto* surface = dynamic_cast<SurfaceWidget*>(object->widget.data());
        if (surface) {
            surface->paintBacking();
        } else {
            QSize size =
                object->widget ? object->widget->size().expandedTo(QSize(1, 1)) : QSize(1, 1);
            QImage image(size, QImage::Format_RGB32);
            image.fill(Qt::white);
            object->backing = std::make_shared<BitmapObject>(std::move(image));
            HandleTable::instance().add(object->backing);
        }
        object = windowObject(window);
        if (!object || !object->backing) return 0;
    }
    return HandleTable::instance().add(std::make_shared<Canvas>(object->backing, window));
}

int32_t ReleaseDC(HWND window, HDC dc) {
    auto canvas = canvasFromHandle(dc);
    if (!canvas || canvas->window() != window || dc == 0) return 0;
    HandleTable::instance().remove(dc);
    // What was drawn shows without another WM_PAINT.
    if (QWidget* widget = windowWidget(window)) widget->update();
    return 1;
}

HBITMAP CaptureWindow(HWND window) {
    QWidget* widget = windowWidget(window);
    if (!widget) return 0;
    QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    return HandleTable::instance().add(std::make_shared<BitmapObject>(std::move(image)));
}

}  // namespace kestrola::ui
