#include "platform/ui/window_parent.h"

#include <atomic>
#include <cstdlib>

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#if defined(KESTROLA_HAVE_XCB)
#include <xcb/xcb.h>

#include <QtGui/qguiapplication_platform.h>
#endif

#include "platform/ui/application.h"
#include "platform/ui/window_object.h"

namespace kestrola::ui {

HWND SetParent(HWND window, HWND parent) {
    if (!isGuiThread() || window == parent) return 0;
    auto object = windowObject(window);
    QWidget* widget = windowWidget(window);
    QWidget* host = windowWidget(parent);
    if (!object || !widget || !host || !(object->style & WS_CHILD)) return 0;
    // A window never becomes a child of its own descendant.
    for (QWidget* at = host; at; at = at->parentWidget())
        if (at == widget) return 0;
    const HWND previous = object->parent;
    const bool visible = widget->isVisible();
    const QPoint place = widget->pos();
    widget->setParent(host);
    widget->move(place);
    if (visible) widget->show();
    object->parent = parent;
    return previous;
}

namespace {
std::atomic<uint64_t> g_foreignHost{0};
}  // namespace

void SetForeignHostWindow(uint64_t native) {
    g_foreignHost.store(native);
}

uint64_t ForeignHostWindow() {
    return g_foreignHost.load();
}

#if defined(KESTROLA_HAVE_XCB) && QT_CONFIG(xcb)
namespace {

xcb_connection_t* XcbConnection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// The size of an X window in the widget's pixels; empty when X does not say.
QSize SizeOf(xcb_connection_t* connection, uint32_t native, const QWidget* widget) {
    xcb_get_geometry_reply_t* reply =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, native), nullptr);
    if (!reply) return {};
    const qreal ratio = widget->devicePixelRatioF() > 0 ? widget->devicePixelRatioF() : 1.0;
    const QSize size(static_cast<int>(reply->width / ratio), static_cast<int>(reply->height / ratio));
    std::free(reply);
    return size;
}

// Keeps the embedded window the size of its host's window: the host's
// changes of size come as ConfigureNotify events, once this program asked
// X for the host window's structure events.
class HostSizeFollower : public QAbstractNativeEventFilter {
public:
    void Follow(uint32_t host, QWidget* widget) {
        m_Host = host;
        m_Widget = widget;
    }
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t" || !m_Widget || !message) return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_CONFIGURE_NOTIFY) return false;
        const auto* configure = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
        if (configure->window != m_Host) return false;
        const qreal ratio = m_Widget->devicePixelRatioF() > 0 ? m_Widget->devicePixelRatioF() : 1.0;
        const QSize size(static_cast<int>(configure->width / ratio), static_cast<int>(configure->height / ratio));
        if (!size.isEmpty() && size != m_Widget->size()) m_Widget->setGeometry(QRect(QPoint(0, 0), size));
        return false;  // the toolkit sees the event too
    }

private:
    uint32_t m_Host = 0;
    QPointer<QWidget> m_Widget;
};

// The host window's size now, and every change of it from here on; an
// empty size when the window system is not X.
QSize FollowHostSize(uint64_t native, QWidget* widget) {
    xcb_connection_t* connection = XcbConnection();
    if (!connection) return {};
    const auto host = static_cast<uint32_t>(native);
    // This program's own event mask on the host's window, structure events added.
    uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    if (xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
            connection, xcb_get_window_attributes(connection, host), nullptr)) {
        mask |= attributes->your_event_mask;
        std::free(attributes);
    }
    xcb_change_window_attributes(connection, host, XCB_CW_EVENT_MASK, &mask);
    static HostSizeFollower* follower = [] {
        auto* made = new HostSizeFollower;  // lives as long as the toolkit
        QCoreApplication::instance()->installNativeEventFilter(made);
        return made;
    }();
    follower->Follow(host, widget);
    const QSize size = SizeOf(connection, host, widget);
    xcb_flush(connection);
    return size;
}

}  // namespace
#else
namespace {
QSize FollowHostSize(uint64_t, QWidget*) {
    return {};
}
}  // namespace
#endif

bool EmbedInForeignHostWindow(HWND window) {
    const uint64_t native = g_foreignHost.load();
    if (!isGuiThread() || !native || isHeadless()) return false;
    QWidget* widget = windowWidget(window);
    if (!widget || !widget->isWindow()) return false;
    QWindow* host = QWindow::fromWinId(static_cast<WId>(native));
    if (!host) return false;
    widget->winId();  // the widget's own native window, to be put into the host's
    QWindow* own = widget->windowHandle();
    if (!own) return false;
    own->setParent(host);
    // The toolkit knows no size for a window of another program: X does.
    QSize size = FollowHostSize(native, widget);
    if (size.isEmpty()) size = host->geometry().size();
    widget->setGeometry(0, 0, size.width() > 0 ? size.width() : widget->width(),
                        size.height() > 0 ? size.height() : widget->height());
    return true;
}

}  // namespace kestrola::ui
