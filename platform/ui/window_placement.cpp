/*
 * Places windows and reports their placement and opacity in Win32 terms, on top of the Qt widget
 * behind each handle. Each call looks the widget up first and returns 0 when there is none. The
 * placement pair converts between Win32 edges and Qt's position and size, while the layered pair
 * shares one dynamic property on the widget, written by the setter and read back by the getter.
 */
#include "platform/ui/window_placement.h"

#include <QVariant>
#include <QWidget>

#include "platform/ui/screen.h"
#include "platform/ui/window_object.h"

namespace kestrola::ui {

namespace {

constexpr uint32_t kPlacementLength = 44;
constexpr const char* kAlphaProperty = "kestrolaAlpha";

// The right and bottom edges are exclusive, so they are built from the width and height: left 10
// and width 100 give right 110, where QRect::right() would say 109.
RECT rectOf(const QRect& geometry) {
    return {geometry.left(), geometry.top(), geometry.left() + geometry.width(),
            geometry.top() + geometry.height()};
}

// The restored place: the normal geometry once Qt knows one, else where it stands now.
QRect normalGeometryOf(QWidget* widget) {
    if ((widget->isMinimized() || widget->isMaximized()) && widget->normalGeometry().isValid())
        return widget->normalGeometry();
    if (widget->isWindow()) return widget->geometry();
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

}  // namespace

BOOL PlaceAtWorkAreaOrigin(HWND window) {
    QWidget* widget = windowWidget(window);
    if (!widget || !widget->isWindow()) return 0;
    const RECT work = GetWorkArea();
    // move() places the frame, where setGeometry() would place the client area.
    widget->move(work.left, work.top);
    return 1;
}

BOOL GetWindowPlacement(HWND window, WINDOWPLACEMENT* placement) {
    QWidget* widget = windowWidget(window);
    // The caller must fill in length beforehand; with any other value the structure is left
    // untouched.
    if (!widget || !placement || placement->length != kPlacementLength) return 0;
    placement->flags = 0;
    // Minimized is tested first because Qt can hold the minimized and maximized states together;
    // the flag below then keeps the maximized one from being lost.
    placement->showCmd = widget->isMinimized()   ? SW_SHOWMINIMIZED
                         : widget->isMaximized() ? SW_SHOWMAXIMIZED
                                                 : SW_SHOWNORMAL;
    if (widget->isMinimized() && (widget->windowState() & Qt::WindowMaximized))
        placement->flags |= WPF_RESTORETOMAXIMIZED;
    placement->ptMinPosition = {-1, -1};
    placement->ptMaxPosition = {-1, -1};
    placement->rcNormalPosition = rectOf(normalGeometryOf(widget));
    return 1;
}

BOOL SetWindowPlacement(HWND window, const WINDOWPLACEMENT* placement) {
    QWidget* widget = windowWidget(window);
    if (!widget || !placement || placement->length != kPlacementLength) return 0;
    const RECT& r = placement->rcNormalPosition;
    // Inverted rectangles are refused before the window is touched; an empty one passes.
    if (r.right < r.left || r.bottom < r.top) return 0;
    // The rectangle describes the restored window, so a minimized or maximized state is left
    // before it is applied, and showCmd picks the final state afterwards.
    if (widget->isMinimized() || widget->isMaximized()) widget->showNormal();
    widget->setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
    switch (placement->showCmd) {
        case SW_HIDE:
            widget->hide();
            break;
        case SW_SHOWMINIMIZED:
        case SW_MINIMIZE:
        case SW_SHOWMINNOACTIVE:
            widget->showMinimized();
            break;
        case SW_SHOWMAXIMIZED:
            widget->showMaximized();
            break;
        default:
            widget->show();
            break;
    }
    return 1;
}

BOOL IsIconic(HWND window) {
    QWidget* widget = windowWidget(window);
    return widget && widget->isMinimized() ? 1 : 0;
}

BOOL IsZoomed(HWND window) {
    QWidget* widget = windowWidget(window);
    return widget && widget->isMaximized() ? 1 : 0;
}

BOOL SetLayeredWindowAttributes(HWND window, COLORREF, uint8_t alpha, uint32_t flags) {
    QWidget* widget = windowWidget(window);
    if (!widget) return 0;
    if (flags & LWA_ALPHA) {
        // Keeps the exact byte for the getter, apart from the fraction Qt receives: 128 becomes
        // about 0.502.
        widget->setProperty(kAlphaProperty, static_cast<int>(alpha));
        widget->setWindowOpacity(alpha / 255.0);
    }
    return 1;
}

BOOL GetLayeredWindowAttributes(HWND window, COLORREF* key, uint8_t* alpha, uint32_t* flags) {
    QWidget* widget = windowWidget(window);
    if (!widget) return 0;
    const QVariant stored = widget->property(kAlphaProperty);
    if (key) *key = 0;
    // A window whose alpha was never set reads as opaque, 255, with no flags.
    if (alpha) *alpha = stored.isValid() ? static_cast<uint8_t>(stored.toInt()) : 255;
    if (flags) *flags = stored.isValid() ? LWA_ALPHA : 0;
    return 1;
}

}  // namespace kestrola::ui
