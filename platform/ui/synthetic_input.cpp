#include "platform/ui/synthetic_input.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include "platform/ui/window_object.h"

namespace kestrola::ui {

namespace {

Qt::KeyboardModifiers modifiersFrom(uint32_t keys) {
    Qt::KeyboardModifiers modifiers;
    if (keys & MK_SHIFT) modifiers |= Qt::ShiftModifier;
    if (keys & MK_CONTROL) modifiers |= Qt::ControlModifier;
    return modifiers;
}

int qtKeyFrom(uint32_t vk) {
    if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) return static_cast<int>(vk);
    if (vk >= 0x70 && vk <= 0x87) return Qt::Key_F1 + static_cast<int>(vk - 0x70);
    switch (vk) {
        case VK_BACK:
            return Qt::Key_Backspace;
        case VK_TAB:
            return Qt::Key_Tab;
        case VK_RETURN:
            return Qt::Key_Return;
        case VK_SHIFT:
            return Qt::Key_Shift;
        case VK_CONTROL:
            return Qt::Key_Control;
        case VK_MENU:
            return Qt::Key_Alt;
        case VK_ESCAPE:
            return Qt::Key_Escape;
        case VK_SPACE:
            return Qt::Key_Space;
        case VK_PRIOR:
            return Qt::Key_PageUp;
        case VK_NEXT:
            return Qt::Key_PageDown;
        case VK_END:
            return Qt::Key_End;
        case VK_HOME:
            return Qt::Key_Home;
        case VK_LEFT:
            return Qt::Key_Left;
        case VK_UP:
            return Qt::Key_Up;
        case VK_RIGHT:
            return Qt::Key_Right;
        case VK_DOWN:
            return Qt::Key_Down;
        case VK_INSERT:
            return Qt::Key_Insert;
        case VK_DELETE:
            return Qt::Key_Delete;
        default:
            return Qt::Key_unknown;
    }
}

}  // namespace

bool SimulateMouse(HWND window, uint32_t message, POINT at, uint32_t keys) {
    QWidget* widget = windowWidget(window);
    if (!widget) return false;
    QEvent::Type type;
    Qt::MouseButton button = Qt::NoButton;
    switch (message) {
        case WM_LBUTTONDOWN:
            type = QEvent::MouseButtonPress;
            button = Qt::LeftButton;
            break;
        case WM_LBUTTONUP:
            type = QEvent::MouseButtonRelease;
            button = Qt::LeftButton;
            break;
        case WM_LBUTTONDBLCLK:
            type = QEvent::MouseButtonDblClick;
            button = Qt::LeftButton;
            break;
        case WM_RBUTTONDOWN:
            type = QEvent::MouseButtonPress;
            button = Qt::RightButton;
            break;
        case WM_RBUTTONUP:
            type = QEvent::MouseButtonRelease;
            button = Qt::RightButton;
            break;
        case WM_MOUSEMOVE:
            type = QEvent::MouseMove;
            break;
        default:
            return false;
    }
    Qt::MouseButtons buttons;
    if (keys & MK_LBUTTON) buttons |= Qt::LeftButton;
    if (keys & MK_RBUTTON) buttons |= Qt::RightButton;
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) buttons |= button;
    QPointF local(at.x, at.y);
    QMouseEvent event(type, local, widget->mapToGlobal(local), button, buttons,
                      modifiersFrom(keys));
    QApplication::sendEvent(widget, &event);
    return true;
}

bool SimulateWheel(HWND window, POINT at, int32_t delta, uint32_t keys) {
    QWidget* widget = windowWidget(window);
    if (!widget) return false;
    QPointF local(at.x, at.y);
    QWheelEvent event(local, widget->mapToGlobal(local), QPoint(), QPoint(0, delta), Qt::NoButton,
                      modifiersFrom(keys), Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
    return true;
}

bool SimulateKey(HWND window, uint32_t virtualKey, const std::u16string& text, uint32_t keys) {
    QWidget* widget = windowWidget(window);
    if (!widget) return false;
    int key = qtKeyFrom(virtualKey);
    QString typed = toQString(text);
    QKeyEvent press(QEvent::KeyPress, key, modifiersFrom(keys), typed);
    QApplication::sendEvent(widget, &press);
    if (!windowWidget(window)) return true;
    QKeyEvent release(QEvent::KeyRelease, key, modifiersFrom(keys), typed);
    QApplication::sendEvent(widget, &release);
    return true;
}

void ActivateWindowForInput(HWND window) {
    QWidget* widget = windowWidget(window);
    if (!widget) return;
    widget->window()->show();
    widget->window()->activateWindow();
    QApplication::setActiveWindow(widget->window());
}

void FlushWindowEvents() {
    if (!QCoreApplication::instance()) return;
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace kestrola::ui
