#include "platform/ui/window_parent.h"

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

}  // namespace kestrola::ui
