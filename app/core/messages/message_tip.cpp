#include "app/core/messages/message_tip.h"

#include "app/core/messages/message_box_layout.h"
#include "sdk/name_key.h"

namespace {

constexpr uint32_t kChangedByUser = 0x40000;
constexpr int32_t kMostSiblingSteps = 256;
constexpr uint32_t kPanelFlags = VQWF_STRETCH_X | VQWF_STRETCH_Y | VQWF_TITLE_LINE | VQWF_NO_GRID;
constexpr int32_t kPanelValue = 10;
constexpr int32_t kEmbedded = 256;
constexpr double kLabelOptions = 0x80000;
constexpr int32_t kErrorText = 0x0A0AFF;
constexpr int32_t kTipBackground = 0xE1FFFF;
constexpr int32_t kAboveAnchor = 3;

struct Placement {
    int32_t x = 0;
    int32_t y = 0;
    bool shown = false;
};

// The widget before `widget` among its parent's children, 0 when none is found.
int32_t PreviousSibling(IVQTipAnchors& anchors, int32_t widget) {
    int32_t child = anchors.FirstChild(anchors.Parent(widget));
    for (int32_t step = 0; child != 0 && step < kMostSiblingSteps; ++step) {
        const int32_t next = anchors.NextSibling(child);
        if (next == widget) return child;
        child = next;
    }
    return 0;
}

int32_t Anchor(IVQTipAnchors& anchors) {
    const int32_t current = anchors.CurrentWidget();
    if (anchors.WidgetState(current) & kChangedByUser) return PreviousSibling(anchors, current);
    return current;
}

Placement Place(IVQTipAnchors& anchors, int32_t anchor, uint32_t flags) {
    RECT rect;
    bool focused = false;
    Placement place;
    if (anchor == 0 || !anchors.VisibleWindow(anchor, &rect, &focused)) return place;
    place.x = (flags & VQTIP_RIGHT_EDGE) ? rect.right : (rect.left + rect.right) / 2;
    place.y = rect.top - kAboveAnchor;
    place.shown = (focused && (flags & (VQTIP_ERROR | VQTIP_NOT_ON_FOCUS)) != VQTIP_NOT_ON_FOCUS) ||
                  (flags & VQTIP_ALWAYS);
    return place;
}

int32_t OperTool(void* object, int32_t, int32_t, CVQStatus*) {
    if (object) *static_cast<int32_t*>(object) |= 1;
    return 0;
}

int32_t TipCommandKey() {
    return static_cast<int32_t>(GetHash("PROC(OperTool,0,(int)pParamA)") + GetHash("Main"));
}

}  // namespace

int32_t VQShowTip(IVQWidger& widger, IVQTipAnchors& anchors, uint32_t flags, const char* text,
                  int32_t* answerWord) {
    if (flags & VQTIP_KEEP_EMPTY) {
        if (!text || !*text) text = " ";
        flags &= ~VQTIP_KEEP_EMPTY;
    }
    if (!text || !*text) return 0;
    const Placement place = Place(anchors, Anchor(anchors), flags);
    const uint32_t panelFlags = kPanelFlags | (place.shown ? 0 : VQWF_HIDDEN);
    const auto window = static_cast<HWND>(widger.AddWidget(
        VQW_KIND_POPUP, nullptr, nullptr, panelFlags, kPanelValue, kEmbedded, nullptr, nullptr));
    widger.SetProperty(VQWP_POSITION, place.x, place.y);
    if (place.shown) {
        widger.SetProperty(VQWP_COLOURS, (flags & VQTIP_ERROR) ? kErrorText : 0, kTipBackground);
    } else if (window != 0 && anchors.IsWindowVisible(window)) {
        anchors.HideWindow(window);
    }
    widger.AddWidget(VQW_KIND_OPEN_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
    widger.SetProperty(VQWP_NEXT_OPTION_WORDS, kLabelOptions, 0);
    widger.AddWidget(VQW_KIND_LABEL, text, nullptr, 0, 0, 0, nullptr, nullptr);
    widger.SetCommand(answerWord, OperTool, 0, 0, TipCommandKey());
    widger.AddWidget(VQW_KIND_CLOSE_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
    return 0;
}
