// Frame values: the bound values of a frame's widgets written to or read from
// a widget-variables file, child by child and level by level.
#include <algorithm>

#include "app/core/root.h"
#include "app/gui/widger/pass/pass_state.h"
#include "app/gui/widger/widger.h"

namespace {

constexpr int32_t kChoiceKind = 4;  // check boxes, radio buttons and lists at the top level
// Second option word: the widget's value is not part of its frame's values,
// or it is kept one level up (the widget shows one element of its node).
constexpr uint32_t kNotInFrameValues = 0x4;
constexpr uint32_t kValueOfParentNode = 0x2000000;

bool IsChoice(int32_t kind) {
    return kind == VQW_KIND_CHECK || kind == VQW_KIND_RADIO || kind == VQW_KIND_COMBO;
}

bool SamePath(const CVQVar& a, const CVQVar& b) {
    if (a.m_nCount != b.m_nCount) return false;
    for (int32_t i = 0; i < a.m_nCount && i < VQ_MAX_PATH; ++i)
        if (a.m_aKeys[i] != b.m_aKeys[i]) return false;
    return true;
}

}  // namespace

bool CVQUpdatePass::FrameValuesFile(int32_t mode, const char16_t* file, const CVQVar& path,
                                    CVQStatus* ctx) {
    if (!file || !*file) return false;
    for (int32_t i = 1; i < std::min(m_Table.InUse(), m_Table.Count()); ++i) {
        if (m_Table.Wid(i).m_nKind != VQW_KIND_FRAME) continue;
        const CVQVar* node = m_Table.BoundNode(i);
        if (!node || !SamePath(*node, path)) continue;
        if (mode & 1) m_Widger.GeneralCall(VQR_MAKE_DIRS, ctx, 0, 0, const_cast<char16_t*>(file));
        return SaveFrameVars(i, mode, file, ctx, true);
    }
    return false;
}

bool CVQUpdatePass::SaveFrameVars(int32_t widget, int32_t mode, const char16_t* file,
                                  CVQStatus* ctx, bool top) {
    if (!m_Table.IsIndex(widget) || !file) return true;
    return SaveFrameLevel(widget, mode, file, ctx, top, 0);
}

// One level: each child's value, then what lies inside that child. A save
// stops at the first value that cannot be written.
bool CVQUpdatePass::SaveFrameLevel(int32_t widget, int32_t mode, const char16_t* file,
                                   CVQStatus* ctx, bool top, int32_t depth) {
    if (depth >= CVQWidgetTable::kMaxWalk) return true;
    for (int32_t child : m_Table.Children(widget)) {
        const uint32_t options = m_Table.Wid(child).m_nOptions2;
        if (options & kNotInFrameValues) continue;
        if (CVQVar* node = m_Table.BoundNode(child)) {
            const int32_t kind = top && IsChoice(m_Table.Wid(child).m_nKind) ? kChoiceKind : 0;
            CVQVar stored = *node;
            if ((options & kValueOfParentNode) && stored.m_nCount > 0) --stored.m_nCount;
            const int32_t result = m_Widger.GeneralCall(VQR_SAVE_WIDGET_VARS, ctx, mode & 1, kind,
                                                        &stored, const_cast<char16_t*>(file));
            if ((mode & 1) && result != 0) return false;
            if (top && !(mode & 1)) m_Table.Wid(child).m_nState |= VQWS_USER_CHANGED;
        }
        if (!SaveFrameLevel(child, mode, file, ctx, false, depth + 1)) return false;
    }
    return true;
}
