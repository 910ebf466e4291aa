#include "platform/ui/scroll_bars.h"

#include <algorithm>
#include <map>

#include <QEvent>
#include <QPointer>
#include <QScrollBar>
#include <QWidget>

#include "platform/ui/screen.h"
#include "platform/ui/window_object.h"

namespace kestrola::ui {

namespace {

struct Bar {
    QPointer<QScrollBar> control;
    SCROLLINFO info;
    bool shown = false;
};

// The bars of one window; the window's widget is remembered so that a handle
// reused by another window starts without bars.
struct WindowBars {
    QPointer<QWidget> owner;
    Bar bars[2];
    bool edgeKept = false;  // the resize filter that places the bars is installed
};

std::map<HWND, WindowBars>& table() {
    static std::map<HWND, WindowBars> bars;
    return bars;
}

int32_t thickness(int32_t bar) {
    return GetSystemMetrics(bar == SB_HORZ ? SM_CYHSCROLL : SM_CXVSCROLL);
}

int32_t maxPosition(const SCROLLINFO& info) {
    const int32_t page = static_cast<int32_t>(info.nPage);
    return std::max(info.nMin, info.nMax - std::max(page, 1) + 1);
}

WindowBars* barsOf(HWND window, bool create) {
    QWidget* widget = windowWidget(window);
    auto& bars = table();
    auto it = bars.find(window);
    if (it != bars.end() && (it->second.owner.isNull() || it->second.owner != widget)) {
        bars.erase(it);
        it = bars.end();
    }
    if (!widget) return nullptr;
    if (it == bars.end()) {
        if (!create) return nullptr;
        it = bars.emplace(window, WindowBars{}).first;
        it->second.owner = widget;
    }
    return &it->second;
}

void place(HWND window, WindowBars& bars) {
    QWidget* widget = bars.owner;
    if (!widget) return;
    const bool h = bars.bars[SB_HORZ].shown, v = bars.bars[SB_VERT].shown;
    const int32_t cy = h ? thickness(SB_HORZ) : 0, cx = v ? thickness(SB_VERT) : 0;
    if (QScrollBar* bar = bars.bars[SB_HORZ].control) {
        bar->setGeometry(0, widget->height() - cy, std::max(widget->width() - cx, 0), cy);
        bar->setVisible(h);
        if (h) bar->raise();
    }
    if (QScrollBar* bar = bars.bars[SB_VERT].control) {
        bar->setGeometry(widget->width() - cx, 0, cx, std::max(widget->height() - cy, 0));
        bar->setVisible(v);
        if (v) bar->raise();
    }
    (void)window;
}

// Keeps the bars on the edges when the window changes size.
class EdgeKeeper : public QObject {
public:
    explicit EdgeKeeper(HWND window, QObject* parent) : QObject(parent), window_(window) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize)
            if (WindowBars* bars = barsOf(window_, false)) place(window_, *bars);
        return QObject::eventFilter(watched, event);
    }

private:
    HWND window_;
};

uint32_t codeOf(int action) {
    switch (action) {
        case QAbstractSlider::SliderSingleStepSub:
            return SB_LINEUP;
        case QAbstractSlider::SliderSingleStepAdd:
            return SB_LINEDOWN;
        case QAbstractSlider::SliderPageStepSub:
            return SB_PAGEUP;
        case QAbstractSlider::SliderPageStepAdd:
            return SB_PAGEDOWN;
        case QAbstractSlider::SliderToMinimum:
            return SB_TOP;
        case QAbstractSlider::SliderToMaximum:
            return SB_BOTTOM;
        default:
            return SB_THUMBTRACK;
    }
}

void report(HWND window, int32_t bar, uint32_t code, int32_t position) {
    const UINT message = bar == SB_HORZ ? WM_HSCROLL : WM_VSCROLL;
    SendMessageW(window, message, MAKEWPARAM(static_cast<int32_t>(code), position), 0);
}

QScrollBar* control(HWND window, WindowBars& bars, int32_t bar) {
    Bar& entry = bars.bars[bar];
    if (entry.control) return entry.control;
    QWidget* widget = bars.owner;
    auto* scroll = new QScrollBar(bar == SB_HORZ ? Qt::Horizontal : Qt::Vertical, widget);
    scroll->hide();
    if (!bars.edgeKept) {
        widget->installEventFilter(new EdgeKeeper(window, widget));
        bars.edgeKept = true;
    }
    QObject::connect(scroll, &QAbstractSlider::actionTriggered, scroll,
                     [window, bar, scroll](int action) {
                         if (action == QAbstractSlider::SliderNoAction) return;
                         report(window, bar, codeOf(action), scroll->sliderPosition());
                     });
    QObject::connect(scroll, &QAbstractSlider::sliderReleased, scroll, [window, bar, scroll]() {
        report(window, bar, SB_THUMBPOSITION, scroll->sliderPosition());
        report(window, bar, SB_ENDSCROLL, 0);
    });
    entry.control = scroll;
    return scroll;
}

void apply(QScrollBar* scroll, const SCROLLINFO& info) {
    const QSignalBlocker quiet(scroll);
    scroll->setRange(info.nMin, maxPosition(info));
    scroll->setPageStep(std::max<int32_t>(static_cast<int32_t>(info.nPage), 1));
    scroll->setValue(info.nPos);
}

bool validBar(int32_t bar) {
    return bar == SB_HORZ || bar == SB_VERT;
}

}  // namespace

int32_t SetScrollInfo(HWND window, int32_t bar, const SCROLLINFO* info, BOOL redraw) {
    if (!info || !validBar(bar)) return 0;
    WindowBars* bars = barsOf(window, true);
    if (!bars) return 0;
    SCROLLINFO& stored = bars->bars[bar].info;
    if (info->fMask & SIF_RANGE) {
        stored.nMin = info->nMin;
        stored.nMax = std::max(info->nMin, info->nMax);
    }
    if (info->fMask & SIF_PAGE) stored.nPage = info->nPage;
    if (info->fMask & SIF_POS) stored.nPos = info->nPos;
    stored.nPos = std::clamp(stored.nPos, stored.nMin, maxPosition(stored));
    apply(control(window, *bars, bar), stored);
    (void)redraw;
    return stored.nPos;
}

BOOL GetScrollInfo(HWND window, int32_t bar, SCROLLINFO* info) {
    if (!info || !validBar(bar)) return 0;
    WindowBars* bars = barsOf(window, false);
    if (!bars) return 0;
    const Bar& entry = bars->bars[bar];
    const uint32_t mask = info->fMask;
    if (mask & SIF_RANGE) {
        info->nMin = entry.info.nMin;
        info->nMax = entry.info.nMax;
    }
    if (mask & SIF_PAGE) info->nPage = entry.info.nPage;
    if (mask & SIF_POS) info->nPos = entry.info.nPos;
    if (mask & SIF_TRACKPOS)
        info->nTrackPos = entry.control ? entry.control->sliderPosition() : entry.info.nPos;
    return 1;
}

BOOL ShowScrollBar(HWND window, int32_t bar, BOOL show) {
    if (!validBar(bar) && bar != SB_BOTH) return 0;
    WindowBars* bars = barsOf(window, show != 0);
    if (!bars) return windowWidget(window) ? 1 : 0;
    for (int32_t which : {SB_HORZ, SB_VERT}) {
        if (bar != SB_BOTH && bar != which) continue;
        bars->bars[which].shown = show != 0;
        if (show) apply(control(window, *bars, which), bars->bars[which].info);
    }
    place(window, *bars);
    return 1;
}

bool IsScrollBarShown(HWND window, int32_t bar) {
    if (!validBar(bar)) return false;
    WindowBars* bars = barsOf(window, false);
    return bars && bars->bars[bar].shown;
}

SIZE ScrollBarInsets(HWND window) {
    SIZE insets{0, 0};
    auto& bars = table();
    if (bars.empty()) return insets;
    WindowBars* found = barsOf(window, false);
    if (!found) return insets;
    if (found->bars[SB_VERT].shown) insets.cx = thickness(SB_VERT);
    if (found->bars[SB_HORZ].shown) insets.cy = thickness(SB_HORZ);
    return insets;
}

}  // namespace kestrola::ui
