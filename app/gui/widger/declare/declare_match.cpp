// Matching a declaration with the record that held its place in the last
// pass: the child at the same position of the same parent, of the same kind
// and option word, keeps its index, window, place and state.
#include "app/gui/widger/declare/declare_state.h"
#include "app/gui/widger/widger.h"

namespace {

// The child that held this place in the last pass: the chain of this pass
// continues through the links taken over from the last one.
int32_t Candidate(const CVQWidgetTable& table, const VQDeclareState& d, int32_t parent) {
    const CVQWid& owner = table.Wid(parent);
    if (owner.m_nChildCount == 0) return owner.m_nFirstChild;
    const auto& last = d.lastChild;
    const auto at = static_cast<size_t>(parent);
    if (at >= last.size() || !table.IsIndex(last[at])) return 0;
    return table.Wid(last[at]).m_nNext;
}

bool Matches(const CVQWidger& widger, int32_t candidate, const CVQWid& record) {
    if (!widger.IsIndex(candidate) || candidate >= widger.Table().InUse()) return false;
    if (candidate == 0 && record.m_nKind != VQW_KIND_MAIN) return false;
    const CVQWid& old = widger.Wid(candidate);
    // A record already declared in this pass belongs to another declaration.
    if (old.m_nState & VQWS_DECLARED) return false;
    if (old.m_nKind != record.m_nKind || old.m_nOptions != record.m_nOptions) return false;
    return record.m_nKind != VQW_KIND_POPUP || old.m_nValueB == record.m_nValueB;
}

int32_t NewSlot(CVQWidger& widger, int32_t kind, int32_t parent) {
    if (kind == VQW_KIND_MAIN) return 0;
    for (int32_t i = parent + 1; i < widger.Count(); ++i)
        if (widger.Wid(i).IsFree()) {
            widger.Wid(i).m_nKind = kind;  // taken: no later declaration of this pass finds it free
            return i;
        }
    CVQWid taken;
    taken.m_nKind = kind;
    return widger.Table().Append(taken);
}

void TakeOver(CVQWidger& widger, CVQWid& record, const CVQWid& old) {
    record.m_nSignature = old.m_nSignature;
    record.m_nNext = old.m_nNext;
    record.m_nFirstChild = old.m_nFirstChild;
    record.m_nOptions = old.m_nOptions;
    record.m_nTextColour = old.m_nTextColour;
    record.m_hWnd = old.m_hWnd;
    record.m_x = old.m_x;
    record.m_y = old.m_y;
    record.m_nReqWidth = old.m_nReqWidth;
    record.m_nReqHeight = old.m_nReqHeight;
    record.m_dShown = old.m_dShown;
    record.m_nWidth = old.m_nWidth;
    record.m_nHeight = old.m_nHeight;
    record.m_nBackColour = old.m_nBackColour;
    record.m_nState = old.m_nState;
    record.m_nTitleExtent = old.m_nTitleExtent;
    if (old.m_nState & VQWS_GROUP_FIXED) record.m_nValueB = old.m_nValueB;
    if ((old.m_nState & VQWS_FIXED_WIDTH) && old.m_nLayoutWord != record.m_nLayoutWord) {
        record.m_nState = 0;
        record.m_nSignature = 0;
        widger.RequestFirstLayout();
    }
    if (((old.m_nOptions2 ^ record.m_nOptions2) & VQWO2_SCROLL_UPDATES) ||
        ((old.m_nFlags ^ record.m_nFlags) & VQWF_PLAIN_CHECK))
        record.m_nState &= ~VQWS_SIZE_VALID;
}

}  // namespace

namespace vqdeclare {

int32_t MatchRecord(CVQWidger& widger, VQDeclareState& d, CVQWid& record, int32_t parent) {
    const int32_t candidate =
        record.m_nKind == VQW_KIND_MAIN ? 0 : Candidate(widger.Table(), d, parent);
    if (Matches(widger, candidate, record)) {
        TakeOver(widger, record, widger.Wid(candidate));
        return candidate;
    }
    return NewSlot(widger, record.m_nKind, parent);
}

void LinkRecord(CVQWidgetTable& table, VQDeclareState& d, CVQWid& record, int32_t index) {
    table.SetCurrent(index);
    // A kind 1 after this declaration opens it instead of reopening a closed group.
    if (d.depth < CVQDeclarations::kMaxGroupLevel)
        d.groupStack[static_cast<size_t>(d.depth + 1)] = 0;
    if (index == 0) return;
    const int32_t parent = record.m_nParent;
    CVQWid& owner = table.Wid(parent);
    const int32_t position = owner.m_nChildCount;
    if (position == 0) {
        owner.m_nFirstChild = index;
    } else {
        const int32_t previous = d.lastChild[static_cast<size_t>(parent)];
        table.Wid(previous).m_nNext = index;
    }
    record.m_nPosition = position;
    ++owner.m_nChildCount;
    if (d.lastChild.size() < static_cast<size_t>(table.Count()))
        d.lastChild.resize(static_cast<size_t>(table.Count()), 0);
    d.lastChild[static_cast<size_t>(parent)] = index;
}

}  // namespace vqdeclare
