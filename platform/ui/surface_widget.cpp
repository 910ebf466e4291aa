#include "platform/ui/surface_widget.h"

#include <QCloseEvent>
#include <QMimeData>
#include <QPainter>
#include <QUrl>

#include "platform/ui/canvas.h"

namespace kestrola::ui {

SurfaceWidget::SurfaceWidget(HWND window, QWidget* parent) : QWidget(parent), window_(window) {
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

LRESULT SurfaceWidget::send(UINT message, WPARAM wParam, LPARAM lParam) {
    return SendMessageW(window_, message, wParam, lParam);
}

void SurfaceWidget::paintBacking() {
    auto object = windowObject(window_);
    if (!object) return;
    QSize wanted = size().expandedTo(QSize(1, 1));
    if (!object->backing || object->backing->image.size() != wanted) {
        QImage image(wanted, QImage::Format_RGB32);
        image.fill(Qt::white);
        if (object->backing) {
            QPainter copy(&image);
            copy.drawImage(0, 0, object->backing->image);
        }
        auto replacement = std::make_shared<BitmapObject>(std::move(image));
        HandleTable::instance().add(replacement);
        if (object->backing) HandleTable::instance().remove(object->backing->handle());
        object->backing = replacement;
    }
    object->invalid = false;
    auto canvas = std::make_shared<Canvas>(object->backing, window_);
    HDC dc = HandleTable::instance().add(canvas);
    object->paintDc = dc;
    send(WM_ERASEBKGND, dc, 0);
    send(WM_PAINT, 0, 0);
    object = windowObject(window_);  // the procedure may have destroyed the window
    if (object) object->paintDc = 0;
    HandleTable::instance().remove(dc);
}

void SurfaceWidget::paintEvent(QPaintEvent*) {
    auto object = windowObject(window_);
    if (!object) return;
    if (object->invalid || !object->backing || object->backing->image.size() != size())
        paintBacking();
    object = windowObject(window_);
    if (!object || !object->backing) return;
    QPainter painter(this);
    painter.drawImage(0, 0, object->backing->image);
}

void SurfaceWidget::resizeEvent(QResizeEvent*) {
    if (auto object = windowObject(window_)) object->invalid = true;
    send(WM_SIZE, SIZE_RESTORED, MAKELPARAM(width(), height()));
}

void SurfaceWidget::moveEvent(QMoveEvent*) {
    send(WM_MOVE, 0, MAKELPARAM(x(), y()));
}

uint32_t mouseKeyState(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
    uint32_t state = 0;
    if (buttons & Qt::LeftButton) state |= MK_LBUTTON;
    if (buttons & Qt::RightButton) state |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton) state |= MK_MBUTTON;
    if (modifiers & Qt::ShiftModifier) state |= MK_SHIFT;
    if (modifiers & Qt::ControlModifier) state |= MK_CONTROL;
    return state;
}

UINT mouseButtonMessage(Qt::MouseButton button, bool press, bool doubleClick) {
    switch (button) {
        case Qt::LeftButton:
            return doubleClick ? WM_LBUTTONDBLCLK : press ? WM_LBUTTONDOWN : WM_LBUTTONUP;
        case Qt::RightButton:
            return doubleClick ? WM_RBUTTONDBLCLK : press ? WM_RBUTTONDOWN : WM_RBUTTONUP;
        case Qt::MiddleButton:
            return doubleClick ? WM_MBUTTONDBLCLK : press ? WM_MBUTTONDOWN : WM_MBUTTONUP;
        default:
            return WM_NULL;
    }
}

namespace {

LPARAM clientPoint(const QPointF& point) {
    return MAKELPARAM(static_cast<int32_t>(point.x()), static_cast<int32_t>(point.y()));
}

}  // namespace

void SurfaceWidget::mouseButton(QMouseEvent* event, bool press, bool doubleClick) {
    auto object = windowObject(window_);
    if (!object) return;
    // Without CS_DBLCLKS a second click is a plain press, as on Win32.
    if (doubleClick && !(object->classStyle & CS_DBLCLKS)) doubleClick = false;
    UINT message = mouseButtonMessage(event->button(), press, doubleClick);
    if (message == WM_NULL) return;
    send(message, mouseKeyState(event->buttons(), event->modifiers()),
         clientPoint(event->position()));
}

void SurfaceWidget::mousePressEvent(QMouseEvent* event) {
    mouseButton(event, true, false);
}
void SurfaceWidget::mouseReleaseEvent(QMouseEvent* event) {
    mouseButton(event, false, false);
}
void SurfaceWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    mouseButton(event, true, true);
}

void SurfaceWidget::mouseMoveEvent(QMouseEvent* event) {
    // The cursor question comes first, as it does on Win32.
    if (send(WM_SETCURSOR, window_, MAKELPARAM(1 /* HTCLIENT */, WM_MOUSEMOVE)) == 0 &&
        !windowObject(window_))
        return;
    send(WM_MOUSEMOVE, mouseKeyState(event->buttons(), event->modifiers()),
         clientPoint(event->position()));
}

void SurfaceWidget::wheelEvent(QWheelEvent* event) {
    int delta = event->angleDelta().y();
    QPointF global = event->globalPosition();
    send(WM_MOUSEWHEEL, MAKEWPARAM(mouseKeyState(event->buttons(), event->modifiers()), delta),
         clientPoint(global));
}

uint32_t virtualKeyFromQt(int key) {
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        return static_cast<uint32_t>(key);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return static_cast<uint32_t>(0x70 + (key - Qt::Key_F1));
    switch (key) {
        case Qt::Key_Backspace:
            return VK_BACK;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            return VK_TAB;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return VK_RETURN;
        case Qt::Key_Shift:
            return VK_SHIFT;
        case Qt::Key_Control:
            return VK_CONTROL;
        case Qt::Key_Alt:
            return VK_MENU;
        case Qt::Key_Pause:
            return VK_PAUSE;
        case Qt::Key_CapsLock:
            return VK_CAPITAL;
        case Qt::Key_Escape:
            return VK_ESCAPE;
        case Qt::Key_Space:
            return VK_SPACE;
        case Qt::Key_PageUp:
            return VK_PRIOR;
        case Qt::Key_PageDown:
            return VK_NEXT;
        case Qt::Key_End:
            return VK_END;
        case Qt::Key_Home:
            return VK_HOME;
        case Qt::Key_Left:
            return VK_LEFT;
        case Qt::Key_Up:
            return VK_UP;
        case Qt::Key_Right:
            return VK_RIGHT;
        case Qt::Key_Down:
            return VK_DOWN;
        case Qt::Key_Insert:
            return VK_INSERT;
        case Qt::Key_Delete:
            return VK_DELETE;
        case Qt::Key_Plus:
            return VK_OEM_PLUS;
        case Qt::Key_Minus:
            return VK_OEM_MINUS;
        case Qt::Key_Comma:
            return VK_OEM_COMMA;
        case Qt::Key_Period:
            return VK_OEM_PERIOD;
        default:
            return 0;
    }
}

void SurfaceWidget::keyPressEvent(QKeyEvent* event) {
    uint32_t key = virtualKeyFromQt(event->key());
    if (key != 0) send(WM_KEYDOWN, key, event->isAutoRepeat() ? (1 << 30) | 1 : 1);
    if (!windowObject(window_)) return;
    for (QChar ch : event->text())
        if (ch.unicode() >= 0x20 || ch == u'\r' || ch == u'\b' || ch == u'\t' || ch == u'\x1b')
            send(WM_CHAR, ch.unicode(), 1);
}

void SurfaceWidget::keyReleaseEvent(QKeyEvent* event) {
    uint32_t key = virtualKeyFromQt(event->key());
    if (key != 0) send(WM_KEYUP, key, static_cast<LPARAM>(0xC0000001u));
}

void SurfaceWidget::focusInEvent(QFocusEvent*) {
    send(WM_SETFOCUS, 0, 0);
}
void SurfaceWidget::focusOutEvent(QFocusEvent*) {
    send(WM_KILLFOCUS, 0, 0);
}

void SurfaceWidget::closeEvent(QCloseEvent* event) {
    // The procedure decides; its default destroys the window.
    event->ignore();
    send(WM_CLOSE, 0, 0);
}

void SurfaceWidget::dragEnterEvent(QDragEnterEvent* event) {
    auto object = windowObject(window_);
    if (object && object->acceptFiles && event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void SurfaceWidget::dropEvent(QDropEvent* event) {
    std::vector<std::u16string> files;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) files.push_back(fromQString(url.toLocalFile()));
    QPoint at = event->position().toPoint();
    if (!files.empty()) SimulateFileDrop(window_, files, {at.x(), at.y()});
    event->acceptProposedAction();
}

}  // namespace kestrola::ui
