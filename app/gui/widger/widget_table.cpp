/*
 * Keeps the widget records in one growing array and links them by index: parent, first child and
 * next sibling. Record 0 is present from construction on, and 0 also ends a chain of children, so
 * the child walks stop there. Node paths sit in slots refilled from the front in each pass; a
 * record reaches its path through its variable index. Lookups answer null, 0, -1 or an empty
 * record when out of range, but Wid checks nothing, so IsIndex comes first. Walks are bounded by
 * child count, table size or kMaxWalk, so a ring of links can't hang them.
 */
#include "app/gui/widger/widget_table.h"

#include "platform/ui/window.h"

namespace {

constexpr int32_t kEmbeddedPopup = 256;

}  // namespace

int32_t VQMakeKey(int32_t a, int32_t b, int32_t c, int32_t d) {
    // Added unsigned because signed overflow is undefined. Only the sum counts: (1, 2, 3, 0) and
    // (3, 2, 1, 0) both give 0x08000006.
    const uint32_t sum = static_cast<uint32_t>(a) + static_cast<uint32_t>(b) +
                         static_cast<uint32_t>(c) + static_cast<uint32_t>(d);
    return static_cast<int32_t>(sum | 0x08000000u);
}

CVQWidgetTable::CVQWidgetTable() : m_Widgets(1), m_Schemes(1) {}

int32_t CVQWidgetTable::Append(const CVQWid& record) {
    // Growth may move the array, so references from Wid and pointers from Data don't outlive an
    // append.
    m_Widgets.push_back(record);
    return Count() - 1;
}

void CVQWidgetTable::ClearRecords() {
    m_Widgets.assign(1, CVQWid{});
}

int32_t CVQWidgetTable::BindVar(const CVQVar& path) {
    // Slots of earlier passes are overwritten before the table grows: after five binds and
    // ClearVars, the next path goes to slot 0.
    if (m_nVarCount < static_cast<int32_t>(m_Vars.size()))
        m_Vars[static_cast<size_t>(m_nVarCount)] = path;
    else
        m_Vars.push_back(path);
    return m_nVarCount++;
}

const CVQVar* CVQWidgetTable::Var(int32_t varIndex) const {
    // Tested against the table size, not this pass's count, so a path of an earlier pass can be
    // returned; BoundNode adds the stricter test.
    if (varIndex < 0 || varIndex >= static_cast<int32_t>(m_Vars.size())) return nullptr;
    return &m_Vars[static_cast<size_t>(varIndex)];
}

CVQVar* CVQWidgetTable::BoundNode(int32_t index) {
    return const_cast<CVQVar*>(static_cast<const CVQWidgetTable&>(*this).BoundNode(index));
}

const CVQVar* CVQWidgetTable::BoundNode(int32_t index) const {
    if (!IsIndex(index)) return nullptr;
    const CVQWid& widget = Wid(index);
    if (!widget.HasNode() || widget.m_nVarIndex >= m_nVarCount) return nullptr;
    return Var(widget.m_nVarIndex);
}

void CVQWidgetTable::SetScheme(int32_t number, const CVQDraw& scheme) {
    if (number < 0) return;
    const auto at = static_cast<size_t>(number);
    // Skipped numbers become empty records, for which HasScheme then answers true.
    if (m_Schemes.size() <= at) m_Schemes.resize(at + 1);
    m_Schemes[at] = scheme;
}

const CVQDraw& CVQWidgetTable::Scheme(int32_t number) const {
    static const CVQDraw kNone;
    if (number < 0 || number >= static_cast<int32_t>(m_Schemes.size())) return kNone;
    return m_Schemes[static_cast<size_t>(number)];
}

int32_t CVQWidgetTable::WidgetOfWindow(HWND window) const {
    if (!window || !kestrola::ui::IsWindow(window)) return -1;
    const intptr_t index = kestrola::ui::GetWindowLongPtrW(window, GWLP_USERDATA);
    if (index < 0 || index >= Count()) return -1;
    const auto i = static_cast<int32_t>(index);
    // The user data of a foreign window may look like an index, often 0; the record must name the
    // window in return.
    return Wid(i).m_hWnd == window ? i : -1;
}

int32_t CVQWidgetTable::ChildAt(int32_t parent, int32_t position) const {
    if (!IsIndex(parent) || position < 0 || position >= Wid(parent).m_nChildCount) return 0;
    int32_t child = Wid(parent).m_nFirstChild;
    for (int32_t i = 0; i < position && IsIndex(child) && child != 0; ++i)
        child = Wid(child).m_nNext;
    return IsIndex(child) ? child : 0;
}

std::vector<int32_t> CVQWidgetTable::Children(int32_t parent) const {
    std::vector<int32_t> children;
    if (!IsIndex(parent)) return children;
    int32_t child = Wid(parent).m_nFirstChild;
    for (int32_t i = 0; i < Wid(parent).m_nChildCount && child > 0 && IsIndex(child); ++i) {
        children.push_back(child);
        child = Wid(child).m_nNext;
    }
    return children;
}

int32_t CVQWidgetTable::AncestorOfKind(int32_t index, std::initializer_list<int32_t> kinds,
                                       bool self) const {
    int32_t at = self ? index : (IsIndex(index) ? Wid(index).m_nParent : -1);
    for (int32_t level = 0; level < kMaxWalk && IsIndex(at); ++level) {
        for (int32_t kind : kinds)
            if (Wid(at).m_nKind == kind) return at;
        // Record 0 has had its kind tested by now; it ends every climb.
        if (at == 0) break;
        at = Wid(at).m_nParent;
    }
    return -1;
}

int32_t CVQWidgetTable::EnclosingFrame(int32_t index) const {
    return AncestorOfKind(index, {VQW_KIND_FRAME}, false);
}

bool CVQWidgetTable::IsInSubtree(int32_t widget, int32_t searched) const {
    if (!IsIndex(widget) || !IsIndex(searched)) return false;
    // The search starts with the children, so a widget is not in its own subtree.
    std::vector<int32_t> stack = Children(widget);
    for (size_t visited = 0; !stack.empty() && visited < m_Widgets.size(); ++visited) {
        const int32_t at = stack.back();
        stack.pop_back();
        if (at == searched) return true;
        for (int32_t child : Children(at)) stack.push_back(child);
    }
    return false;
}

int32_t CVQWidgetTable::IdentityKey(int32_t index) const {
    if (!IsIndex(index)) return 0;
    const CVQWid& widget = Wid(index);
    uint32_t value = static_cast<uint32_t>(widget.m_nPosition);
    uint32_t factor = 16;
    int32_t anchor = index == 0 ? 0 : widget.m_nParent;
    for (int32_t level = 0;
         level < kMaxWalk && anchor > 0 && IsIndex(anchor) && Wid(anchor).m_nNameKey == 0;
         ++level) {
        // Position 3 under an unnamed parent at position 2 gives 3 + 2 * 16 = 35.
        value += static_cast<uint32_t>(Wid(anchor).m_nPosition) * factor;
        factor *= 16;
        // After seven levels the factor wraps to 0; restarting at 16 keeps higher positions
        // counting.
        if (factor == 0) factor = 16;
        anchor = Wid(anchor).m_nParent;
    }
    if (!IsIndex(anchor)) anchor = 0;
    // A name replaces the positions, but the walk was still needed to find the anchor whose name
    // goes into the key.
    if (widget.m_nNameKey != 0) value = static_cast<uint32_t>(widget.m_nNameKey);
    return VQMakeKey(static_cast<int32_t>(value), Wid(anchor).m_nNameKey, widget.m_nKind, 0);
}

int32_t CVQWidgetTable::RowParent(int32_t index) const {
    if (!IsIndex(index) || Wid(index).m_nKind != VQW_KIND_GRID) return index;
    return Wid(index).m_nParent;
}

bool CVQWidgetTable::IsEmbeddedPopup(int32_t index) const {
    return index > 0 && IsIndex(index) && Wid(index).m_nKind == VQW_KIND_POPUP &&
           Wid(index).m_nValueB == kEmbeddedPopup;
}

int32_t CVQWidgetTable::GetKey(const CVQWid& widget) const {
    if (widget.m_nNameKey != 0 || widget.m_nKind != VQW_KIND_TAB || !widget.HasNode())
        return widget.m_nNameKey;
    const CVQVar* node = widget.m_nVarIndex < m_nVarCount ? Var(widget.m_nVarIndex) : nullptr;
    return node && node->Exists() ? static_cast<int32_t>(*node) : 0;
}
