#include "platform/ui/screen.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>

#include "platform/ui/application.h"

namespace kestrola::ui {

namespace {

RECT toRect(const QRect& r) {
    return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

QScreen* primary() {
    ensureApplication();
    return QGuiApplication::primaryScreen();
}

int32_t styleMetric(QStyle::PixelMetric metric, int32_t fallback) {
    ensureApplication();
    QStyle* style = QApplication::style();
    int32_t value = style ? style->pixelMetric(metric) : 0;
    return value > 0 ? value : fallback;
}

int32_t width(const RECT& r) {
    return r.right - r.left;
}
int32_t height(const RECT& r) {
    return r.bottom - r.top;
}

}  // namespace

RECT GetWorkArea() {
    QScreen* screen = primary();
    return screen ? toRect(screen->availableGeometry()) : RECT{0, 0, 800, 600};
}

std::vector<RECT> GetMonitorRects() {
    std::vector<RECT> monitors;
    QScreen* first = primary();
    if (first) monitors.push_back(toRect(first->geometry()));
    for (QScreen* screen : QGuiApplication::screens())
        if (screen != first) monitors.push_back(toRect(screen->geometry()));
    return monitors;
}

RECT GetVirtualScreen() {
    QScreen* screen = primary();
    return screen ? toRect(screen->virtualGeometry()) : RECT{0, 0, 800, 600};
}

int32_t GetSystemMetrics(int32_t index) {
    switch (index) {
        case SM_CXSCREEN:
            return primary() ? primary()->geometry().width() : 800;
        case SM_CYSCREEN:
            return primary() ? primary()->geometry().height() : 600;
        case SM_CXVSCROLL:
        case SM_CYHSCROLL:
        case SM_CYVSCROLL:
        case SM_CXHSCROLL:
            return styleMetric(QStyle::PM_ScrollBarExtent, 16);
        case SM_CYCAPTION:
            return styleMetric(QStyle::PM_TitleBarHeight, 20);
        case SM_CXFULLSCREEN:
            return width(GetWorkArea());
        case SM_CYFULLSCREEN:
            // The client height of a maximised window: the work area less its caption.
            return height(GetWorkArea()) - GetSystemMetrics(SM_CYCAPTION);
        case SM_XVIRTUALSCREEN:
            return GetVirtualScreen().left;
        case SM_YVIRTUALSCREEN:
            return GetVirtualScreen().top;
        case SM_CXVIRTUALSCREEN:
            return width(GetVirtualScreen());
        case SM_CYVIRTUALSCREEN:
            return height(GetVirtualScreen());
        case SM_CMONITORS:
            return static_cast<int32_t>(GetMonitorRects().size());
        default:
            return 0;
    }
}

}  // namespace kestrola::ui
