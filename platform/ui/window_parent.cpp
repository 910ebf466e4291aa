#include "platform/ui/window_parent.h"

#include <atomic>

#include <QWidget>
#include <QWindow>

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
    const QSize size = host->geometry().size();
    widget->setGeometry(0, 0, size.width() > 0 ? size.width() : widget->width(),
                        size.height() > 0 ? size.height() : widget->height());
    return true;
}

}  // namespace kestrola::ui
