// Groups of declarations: kind 1 opens the widget declared last (or reopens
// the group just closed), kind 2 closes the innermost group. A tab page whose
// key the tab's companion node names is declared as a floating dialog instead.
#include <algorithm>

#include "app/gui/widger/declare/declare_state.h"
#include "app/gui/widger/widger.h"
#include "sdk/name_key.h"

namespace {

constexpr uint32_t kFloatingPageFlags =
    VQWF_COMPACT | VQWF_STRETCH_X | VQWF_STRETCH_Y | VQWF_NO_GRID;
constexpr int32_t kClosingMark = 0x10000;

int32_t PageKey(const void* text, uint32_t flags, const char* image) {
    if (image) return static_cast<int32_t>(GetHash(image));
    return vqdeclare::TextKey(text, flags);
}

// The floating dialog's geometry: half the work area, centred.
void SetDefaultGeometry(const VQDeclareState& d, const CVQVar& geometry) {
    const RECT area = vqdeclare::WorkArea(d);
    const int32_t width = area.right - area.left;
    const int32_t height = area.bottom - area.top;
    geometry[0] = (area.left + width / 2) - width / 4;
    geometry[1] = (area.top + height / 2) - height / 4;
    geometry[2] = width / 2;
    geometry[3] = height / 2;
}

}  // namespace

namespace vqdeclare {

void OpenGroup(CVQWidgetTable& table, VQDeclareState& d) {
    if (d.depth >= CVQDeclarations::kMaxGroupLevel) {
        d.groupStack[static_cast<size_t>(d.depth)] = table.Current();
        d.parent = table.Current();
        return;
    }
    const int32_t deeper = d.groupStack[static_cast<size_t>(d.depth + 1)];
    d.groupStack[static_cast<size_t>(d.depth)] = d.parent;
    ++d.depth;
    d.parent = deeper != 0 ? deeper : table.Current();
    d.groupStack[static_cast<size_t>(d.depth)] = d.parent;
}

void CloseGroup(CVQWidger& widger, VQDeclareState& d) {
    const int32_t closing = d.parent;
    if (widger.IsIndex(closing))
        OfferScriptMenu(widger, d, closing, widger.Wid(closing).m_nChildCount | kClosingMark);
    d.depth = std::max(d.depth - 1, 0);
    d.parent = d.groupStack[static_cast<size_t>(d.depth)];
    if (!d.detaching || d.depth != d.detachDepth) return;
    // The floating dialog of a detached page is done: go on with the tab control.
    d.detaching = false;
    d.depth = d.savedGroup[0];
    d.parent = d.savedGroup[1];
    if (d.depth < CVQDeclarations::kMaxGroupLevel)
        d.groupStack[static_cast<size_t>(d.depth + 1)] = d.savedGroup[2];
    widger.AddWidget(VQW_KIND_OPEN_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
}

bool DeclareDetachedPage(CVQWidger& widger, VQDeclareState& d, const void* text, uint32_t flags,
                         int32_t valueA, const char* image) {
    if (d.detaching || d.parent <= 0 || !widger.IsIndex(d.parent)) return false;
    const CVQWid& tab = widger.Wid(d.parent);
    if (tab.m_nKind != VQW_KIND_TAB || !(tab.m_nOptions2 & VQWO2_DETACHABLE_TABS)) return false;
    const CVQVar* bound = widger.Table().BoundNode(d.parent);
    if (!bound || bound->m_nCount <= 0) return false;
    CVQVar companion = *bound;
    companion.m_aKeys[companion.m_nCount - 1] += 1;
    const int32_t tabNode = tab.m_nVarIndex;

    const int32_t key = PageKey(text, flags, image);
    if (key == 0 || key != static_cast<int32_t>(companion[0])) {
        const CVQVar slot = companion[1][tab.m_nChildCount];
        if (static_cast<int32_t>(slot) != key || !slot.Exists()) slot = key;
        return false;
    }

    widger.AddWidget(VQW_KIND_CLOSE_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
    d.savedGroup = {d.depth, d.parent,
                    d.depth < CVQDeclarations::kMaxGroupLevel
                        ? d.groupStack[static_cast<size_t>(d.depth + 1)]
                        : 0};
    d.detachDepth = d.depth;
    d.detaching = true;

    CVQStatus* ctx = DeclareContext(widger, d);
    CVQVar geometry = (*ctx->m_pCurrVars)["Widgets"][GetHash("Main")]["FlyMainTab"];
    if (geometry.GetSize() == 0 || static_cast<int32_t>(companion[2]) == 1) {
        SetDefaultGeometry(d, geometry);
        companion[2] = 0;
    }
    // Closing the floating panel puts the page back through the tab's node.
    widger.Input().SetPendingDialogNode(tabNode);
    widger.SetProperty(13, VQWO2_DETACHABLE_TABS, 0);
    widger.AddWidget(VQW_KIND_FLOATING, text, &geometry,
                     kFloatingPageFlags | (flags & VQW_WIDE_TEXT), valueA, 0, nullptr, nullptr);
    widger.SetCommand(&widger, nullptr, 0, 0, static_cast<int32_t>(GetHash("Main")));
    return true;
}

void OfferScriptMenu(CVQWidger& widger, VQDeclareState& d, int32_t container, int32_t position) {
    if (!d.scriptMenu || !widger.IsIndex(container)) return;
    const CVQWid& widget = widger.Wid(container);
    if (widget.m_nNameKey == 0 || !(widget.m_nFlags & VQWF_SCRIPT_MENU)) return;
    d.scriptMenu(&widger, widget.m_nNameKey, position, DeclareContext(widger, d));
}

}  // namespace vqdeclare
