// Undo and redo of area settings (area_undo.h).
#include <algorithm>
#include <ctime>

#include "app/core/root.h"
#include "app/view/areas/area_undo.h"

namespace {

constexpr int32_t kAreaUndoMode = 0x2000000;  // "Info"/"AppMode": area undo on
constexpr int32_t kMaxSteps = 32;
constexpr int32_t kSliderKind = 16;
constexpr int32_t kEditKind = 8;

// The entry an undo (step < 0) or a redo (step > 0) acts on. "Index" counts
// the changes in effect (-1 for none): an undo takes back the last of them,
// a redo brings back the first one undone. (Stepping a redo from "Index" + 1
// would skip the change just undone, so that a redo after one undo did
// nothing.)
int32_t StepTarget(int32_t index, int32_t step) {
    if (step > 0) return std::max(index, 0) + step - 1;
    return index + step;
}

int32_t Now() {
    return static_cast<int32_t>(std::time(nullptr));
}

}  // namespace

CVQVar CVQAreaUndo::UndoRoot(CVQStatus* ctx) {
    CVQStatus* first = m_Root.Contexts() ? m_Root.Contexts()->Context(0) : ctx;
    if (!first || !first->m_pCurrVars) first = ctx;
    return first && first->m_pCurrVars ? *first->m_pCurrVars : CVQVar();
}

CVQVar CVQAreaUndo::BackUpBranch(int32_t areaID, CVQStatus* ctx) {
    return UndoRoot(ctx)["BackUpAreas"][areaID];
}

// The area's node or its member m (a name key; 0 the whole area).
static CVQVar Member(const CVQVar& root, int32_t areaID, int32_t m) {
    CVQVar area = root["Areas"][areaID];
    return m != 0 ? area[m] : area;
}

void CVQAreaUndo::BackUpArea(int32_t change, int32_t kind, CVQVar* path, CVQStatus* ctx) {
    if (!path || !ctx || !ctx->m_pCurrVars) return;
    CVQVar root = UndoRoot(ctx);
    if (!(static_cast<int32_t>(root["Info"]["AppMode"]) & kAreaUndoMode)) return;
    // The path's components below the current-data root.
    const CVQVar& base = *ctx->m_pCurrVars;
    int32_t offset = 0;
    if (path->m_nCount >= base.m_nCount) {
        offset = base.m_nCount;
        for (int32_t i = 0; i < base.m_nCount; ++i)
            if (path->m_aKeys[i] != base.m_aKeys[i]) offset = 0;
    }
    const int32_t count = path->m_nCount - offset;
    if (count < 2 || path->m_aKeys[offset] != static_cast<int32_t>(GetHash("Areas"))) return;
    CVQVar areaPath = base["Areas"][path->m_aKeys[offset + 1]];
    const int32_t a = areaPath.GetID();
    // Keys are unsigned name keys; small numbers are positions, never areas.
    if (static_cast<uint32_t>(a) < VQ_FIRST_KEY || a == -1) return;
    const int32_t m = count > 2 ? path->m_aKeys[offset + 2] : 0;
    if (m != 0 && static_cast<uint32_t>(m) < VQ_FIRST_KEY)
        return;  // a member is named by a key, never by an index

    CVQVar branch = root["BackUpAreas"][a];
    CVQVar copies = branch["Copy"];
    {
        std::lock_guard guard(m_UndoLock);
        if ((kind == kSliderKind || kind == kEditKind) && change == m_nLastBackUpChange &&
            a == m_nLastBackUpArea && copies.GetSize() > 0 && change != -1)
            return;  // a run of edits by one widget on one area is one step
        m_nLastBackUpChange = change;
        m_nLastBackUpArea = a;
    }
    int32_t i = branch["Index"];
    if (i < 0) i = 0;
    if (i > copies.GetSize()) i = copies.GetSize();
    copies[i].CopyFrom(Member(base, a, m));
    branch["ID"][i] = m;
    branch["New"][i].Remove(1);
    branch["Index"] = i + 1;
    branch["Time"][i] = Now();
    if (i > 0) {
        const int32_t previous = branch["ID"][i - 1];
        branch["New"][i - 1].CopyFrom(Member(base, a, previous));
    }
    TrimBackUp(a, ctx);
}

void CVQAreaUndo::TrimBackUp(int32_t areaID, CVQStatus* ctx) {
    CVQVar branch = BackUpBranch(areaID, ctx);
    int32_t i = branch["Index"];
    for (const char* list : {"Copy", "ID", "New", "Time"}) branch[list][i].Remove(-1);
    if (i > kMaxSteps) {
        for (const char* list : {"Copy", "ID", "New", "Time"}) branch[list][0].Remove(1);
        i -= 1;
        branch["Index"] = i;
    }
    branch["Limit"] = i;
}

int32_t CVQAreaUndo::RestoreArea(CVQVar* area, int32_t direction, CVQStatus* ctx) {
    if (!area || !ctx || !ctx->m_pCurrVars) return 0;
    const int32_t a = area->GetID();
    const CVQVar& base = *ctx->m_pCurrVars;
    CVQVar branch = BackUpBranch(a, ctx);
    const int32_t last = branch["Copy"].GetSize() - 1;
    if (last < 0) return 0;
    if (!branch["New"][last].Exists())
        branch["New"][last].CopyFrom(Member(base, a, branch["ID"][last]));
    int32_t t = StepTarget(branch["Index"], direction);
    if (t < 0 || t > last) return 0;
    CVQVar target = Member(base, a, branch["ID"][t]);
    if (direction < 0) {
        target.CopyFrom(branch["Copy"][t]);
        if (t == 0) t = -1;
    } else {
        target.CopyFrom(branch["New"][t]);
        t += 1;
    }
    branch["Index"] = t;
    {
        // A restore ends a run of edits: the next edit, even by the same
        // widget, is a step of its own and cuts the redo steps off.
        std::lock_guard guard(m_UndoLock);
        m_nLastBackUpArea = 0;
    }
    return 0;
}

int32_t CVQAreaUndo::StepBackUp(CVQVar* area, int32_t step, bool query, CVQStatus* ctx) {
    if (!area) return query ? 0 : E_FAIL;
    CVQVar branch = BackUpBranch(area->GetID(), ctx);
    const int32_t t = StepTarget(branch["Index"], step);
    const int32_t n = branch["Copy"].GetSize();
    if (!query) return t >= 0 && t < n ? 0 : E_FAIL;
    if (t < 0 || t >= n) return 0;
    int32_t v = branch["Time"][t];
    const int32_t now = Now();
    if (v > now) v = now;
    return v < 1 ? 1 : v;
}

void CVQAreaUndo::DropBackUp(int32_t areaID, CVQStatus* ctx) {
    BackUpBranch(areaID, ctx).Remove(1);
}
