// Activation: what the user did to a widget's control becomes the value of
// its bound node, and the widget's command runs.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "app/core/root.h"
#include "app/gui/widger/input/activation.h"
#include "app/gui/widger/widger.h"
#include "platform/ui/input_state.h"
#include "platform/ui/window.h"
#include "sdk/vq_app_flags.h"

namespace ui = kestrola::ui;

namespace {

constexpr int32_t kSplitTypeClick = 0;

bool InHelpMode(CVQStatus* ctx) {
    if (!ctx || !ctx->m_pCurrVars) return false;
    return (static_cast<int32_t>((*ctx->m_pCurrVars)["Info"]["Mode"]) & VQDM_HELP) != 0;
}

// A mask with bits in 0xC and in 0x3 toggles every bit outside it.
bool TogglesOutside(int32_t mask) {
    return (mask & 0xC) != 0 && (mask & 0x3) != 0;
}

int32_t ToggleMask(int32_t value, int32_t mask) {
    const bool both = TogglesOutside(mask);
    value ^= both ? ~mask : mask;
    if (!both && (value & mask) != 0 && (value & mask) != mask) value |= mask;
    return value;
}

bool ToggleChecked(int32_t value, int32_t mask) {
    return TogglesOutside(mask) ? (value & ~mask) == 0 : (value & mask) != 0;
}

// The selection moved up to the lowest set bit of the mask.
int32_t SelectionUnderMask(int32_t selection, uint32_t mask) {
    for (int32_t shift = 0; shift < 32 && selection != 0 && !(mask & 1u); ++shift) {
        selection = static_cast<int32_t>(static_cast<uint32_t>(selection) << 1);
        mask >>= 1;
    }
    return selection;
}

}  // namespace

CVQActivation::CVQActivation(CVQWidger& widger) : m_Widger(widger), m_Table(widger.Table()) {}

void CVQActivation::SetColourChooser(ColourChooser chooser) {
    m_ColourChooser = std::move(chooser);
}

void CVQActivation::ActivateWidget(HWND window, int32_t type, int32_t step, bool live,
                                   bool recordPopup, bool force) {
    if (m_Widger.Refresh().IsRefreshing() || !window) return;
    m_nActivationType = type;
    if (!live) {
        m_Widger.Live().Leave(false, true);
        if (IVQPreviewService* preview = m_Widger.Root().Services().pPreview)
            preview->ClearPending();
    }
    m_Widger.RequestUpdate();
    const int32_t index = m_Table.WidgetOfWindow(window);
    if (index < 0) return;
    if (m_Table.Wid(index).m_nKind == VQW_KIND_IMAGE &&
        (m_Table.Wid(index).m_nFlags & VQWF_SPLIT) && type == kSplitTypeClick &&
        InSplitCorner(index, window))
        return;  // the press opens the pop-up instead
    if (recordPopup) m_Widger.PopupRequest(index, 19, live || force);

    const CVQWid widget = m_Table.Wid(index);
    CVQVar node;
    if (InHelpMode(m_Widger.Context(0)) && widget.m_nKind != VQW_KIND_FLOATING) return;
    if (widget.HasNode()) {
        CVQVar* bound = m_Table.BoundNode(index);
        if (!bound) return;
        node = *bound;
        if (live && node.m_pTree == m_Widger.Contexts().RootPath(0).m_pTree)
            node.m_pTree = m_Widger.Contexts().RootPath(CVQCallContexts::kLiveContext).m_pTree;
    }
    if (!live)
        if (IVQAreaService* areas = m_Widger.Root().Services().pAreas)
            areas->BackUpArea(index, widget.m_nKind, &node, m_Widger.Context(0));

    const bool run = ActivateByKind(index, node, window, type, step, live);
    if (!run || !widget.HasCommand()) return;
    const uint32_t threadBits = widget.m_nFlags & VQWF_THREAD_BITS;
    int32_t context = 0;
    if (live)
        context = CVQCallContexts::kLiveContext;
    else if (threadBits)
        context = static_cast<int32_t>(threadBits >> 4) + 1;
    if (threadBits) m_nSentToThread = index;
    m_Widger.ExecuteCommand(widget, type, context, m_Widger.Context(context));
}

bool CVQActivation::InSplitCorner(int32_t index, HWND window) {
    RECT client;
    ui::GetClientRect(window, &client);
    const int32_t margin =
        (m_Widger.Build().SkinMode() & VQSKIN_ROUNDED) ? m_Widger.Build().SkinRadius() / 2 + 1 : 5;
    const int32_t w = client.right / 5 + margin;
    POINT cursor = m_Widger.Input().LastCursor();
    ui::ScreenToClient(window, &cursor);
    (void)index;
    return cursor.x - cursor.y >= client.right - w;
}

bool CVQActivation::ActivateByKind(int32_t index, const CVQVar& node, HWND window, int32_t type,
                                   int32_t step, bool live) {
    CVQWid& widget = m_Table.Wid(index);
    const int32_t mask = widget.m_nValueA;
    const int32_t preset = widget.m_nValueB;
    switch (widget.m_nKind) {
        case VQW_KIND_BUTTON:
            if (!(widget.m_nOptions & VQWO_TOGGLE)) return true;
            [[fallthrough]];
        case VQW_KIND_CHECK:
        case VQW_KIND_TOGGLE:
        case VQW_KIND_CHECK_ENTRY: {
            const int32_t value = ToggleMask(static_cast<int32_t>(node), mask);
            node = value;
            // Host windows are the controls themselves: their mark follows at once.
            if (m_Widger.Refresh().HostWindowMode())
                ui::SendMessageW(window, BM_SETCHECK,
                                 ToggleChecked(value, mask) ? BST_CHECKED : BST_UNCHECKED, 0);
            return true;
        }
        case VQW_KIND_RADIO:
        case VQW_KIND_IMAGE_BUTTON:
        case VQW_KIND_DATA_BUTTON:
        case VQW_KIND_RADIO_ENTRY:
            node = (static_cast<int32_t>(node) & ~mask) | preset;
            return true;
        case VQW_KIND_COMBO:
        case VQW_KIND_LIST: {
            const UINT ask = widget.m_nKind == VQW_KIND_COMBO ? CB_GETCURSEL : LB_GETCURSEL;
            auto selection = static_cast<int32_t>(ui::SendMessageW(window, ask, 0, 0));
            if (widget.m_nOptions2 & VQWO2_REVERSED)
                selection = widget.m_nChildCount - 1 - selection;
            const uint32_t bits = mask ? static_cast<uint32_t>(mask) : 0xFFFFFFFFu;
            selection = SelectionUnderMask(selection, bits);
            const int32_t value =
                (static_cast<int32_t>(node) & ~static_cast<int32_t>(bits)) | selection;
            node = value;
            widget.m_dShown = value;
            return true;
        }
        case VQW_KIND_EDIT:
        case VQW_KIND_EDIT_COMBO:
            return ActivateEdit(index, node, window, type);
        case VQW_KIND_SPINNER:
            return ActivateSpinner(index, node, step);
        case VQW_KIND_SLIDER:
            ActivateSlider(index, node, window, live);
            return true;
        case VQW_KIND_TAB:
            node = static_cast<int32_t>(ui::SendMessageW(window, TCM_GETCURSEL, 0, 0));
            return true;
        case VQW_KIND_COLLAPSE:
            node ^= static_cast<int32_t>(VQWF_COLLAPSED);  // the frame node holds its flags
            m_Widger.Input().SelectWidget(index, true);
            return true;
        case VQW_KIND_COLOUR_LIST: {
            int32_t colour = -1;
            if (live)
                colour = step;
            else if (m_ColourChooser)
                colour = m_ColourChooser(window, static_cast<int32_t>(node), widget.m_nFlags);
            if (colour < 0) return false;
            node = (static_cast<int32_t>(node) & static_cast<int32_t>(0xFF000000u)) | colour;
            return true;
        }
        case VQW_KIND_FOLD_IMAGE: {
            // The frame whose header holds the button: header rows, even a row
            // inside a row, stand between them; nothing else's node is touched.
            const int32_t frame = m_Table.EnclosingFrame(index);
            if (CVQVar* frameNode = frame >= 0 ? m_Table.BoundNode(frame) : nullptr) {
                CVQVar target = *frameNode;
                if (live && target.m_pTree == m_Widger.Contexts().RootPath(0).m_pTree)
                    target.m_pTree =
                        m_Widger.Contexts().RootPath(CVQCallContexts::kLiveContext).m_pTree;
                target ^= static_cast<int32_t>(VQWF_HIDDEN);
            }
            m_Widger.RequestFirstLayout();
            return true;
        }
        default:
            return true;
    }
}

bool CVQActivation::ActivateSpinner(int32_t index, const CVQVar& node, int32_t step) {
    if (step == 0) return false;
    const CVQWid& widget = m_Table.Wid(index);
    if (step < 0) m_nActivationType = -m_nActivationType;
    if (node.GetKind() == 0 && widget.m_nValueB != 0) node = widget.m_nValueB;
    const bool positive = (widget.m_nFlags & VQWF_POSITIVE_ONLY) != 0;
    if ((node.GetKind() & VQ_KIND_MASK) == VQ_DOUBLE) {
        double value = node.Get(0.0);
        if (widget.m_nFlags & VQWF_TENTH_STEPS) {
            value += step * 0.1;
            if (value < 0.0001) value = 0.0;
        } else {
            value += step;
        }
        if (positive && step < 0 && value <= 0.0) value = 0.0;
        node = value;
    } else {
        // A step past either end of the integer range stops at that end.
        auto value = static_cast<int32_t>(
            std::clamp<int64_t>(int64_t{static_cast<int32_t>(node)} + step, INT32_MIN, INT32_MAX));
        if (positive && step > 0 && value == 1) value = 2;
        if (positive && step < 0 && value <= 0) value = 1;
        node = value;
    }
    return true;
}

void CVQActivation::ActivateSlider(int32_t index, const CVQVar& node, HWND window, bool live) {
    const CVQWid& widget = m_Table.Wid(index);
    auto position = static_cast<int32_t>(ui::SendMessageW(window, TBM_GETPOS, 0, 0));
    if ((widget.m_nOptions & VQWO_TOP_TO_BOTTOM) && !(widget.m_nOptions2 & VQWO2_REVERSED))
        position = widget.m_nValueB - position + widget.m_nValueA;
    const double value = position / 1000.0;
    auto store = [&](const CVQVar& target) {
        if ((target.GetKind() & VQ_KIND_MASK) == VQ_DOUBLE)
            target = value;
        else
            target = static_cast<int32_t>(std::lround(value));  // halves away from zero
    };
    store(node);
    if (live && m_Widger.Live().IsLiveDrag()) {
        CVQVar main = node;
        main.m_pTree = m_Widger.Contexts().RootPath(0).m_pTree;
        if (CVQVar* bound = m_Table.BoundNode(index)) main = *bound;
        store(main);
    }
}
