// Frame values: the bound values of a frame's widgets written to or read from
// a widget-variables file, child by child and level by level.
#include "app/core/root.h"
#include "app/gui/widger/pass/pass_state.h"
#include "app/gui/widger/widger.h"

namespace {

constexpr int32_t kChoiceKind = 4;  // check boxes, radio buttons and lists at the top level

bool IsChoice(int32_t kind) {
    return kind == VQW_KIND_CHECK || kind == VQW_KIND_RADIO || kind == VQW_KIND_COMBO;
}

}  // namespace

void CVQUpdatePass::SaveFrameVars(int32_t widget, int32_t mode, const char16_t* file,
                                  CVQStatus* ctx, bool top) {
    if (!m_Table.IsIndex(widget) || !file) return;
    std::vector<int32_t> level{widget};
    bool atTop = top;
    // Breadth by level keeps "top" meaning the first level below the frame.
    for (int32_t depth = 0; !level.empty() && depth < CVQWidgetTable::kMaxWalk; ++depth) {
        std::vector<int32_t> next;
        for (int32_t parent : level) {
            for (int32_t child : m_Table.Children(parent)) {
                CVQVar* node = m_Table.BoundNode(child);
                if (node) {
                    const int32_t kind =
                        atTop && IsChoice(m_Table.Wid(child).m_nKind) ? kChoiceKind : 0;
                    m_Widger.GeneralCall(VQR_SAVE_WIDGET_VARS, ctx, mode & 1, kind, node,
                                         const_cast<char16_t*>(file));
                    if (atTop && !(mode & 1)) m_Table.Wid(child).m_nState |= VQWS_USER_CHANGED;
                }
                next.push_back(child);
            }
        }
        level.swap(next);
        atTop = false;
    }
}
