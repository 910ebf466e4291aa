// Cursors: the command that makes a cursor current for the active area, the
// command that removes polygon vertices, and the cursor part of the area
// pop-up menu.
#include "app/core/root.h"
#include "app/view/areas/cursor_tool.h"
#include "app/view/areas/mouser.h"
#include "sdk/vq_cursor_codes.h"
#include "sdk/vq_widger.h"
#include "sdk/vq_widget_kinds.h"

namespace {

int32_t OperCursorCommand(void* object, int32_t code, int32_t index, CVQStatus* ctx) {
    return static_cast<CVQCursorTool*>(object)->OperCursor(code, index, ctx);
}

// One row of the menu: the item's picture cell and its text.
void MenuRow(IVQWidger* widger, int32_t layout, const char* text, CVQVar* checkNode,
             uint32_t hidden) {
    widger->AddWidget(VQW_KIND_OPEN_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
    widger->SetProperty(VQWP_NEXT_LAYOUT,
                        static_cast<uint32_t>(VQ_MAIN_OWNER) + static_cast<uint32_t>(layout), 0);
    widger->AddWidget(VQW_KIND_GRID, nullptr, nullptr, 1073741826u, 100, 0, nullptr, nullptr);
    widger->AddWidget(VQW_KIND_OPEN_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
    if (checkNode)
        widger->AddWidget(VQW_KIND_CHECK, nullptr, checkNode, hidden | 0x200000, 1, 0, nullptr,
                          nullptr);
    else
        widger->AddWidget(VQW_KIND_LABEL, nullptr, nullptr, 0x200000, 0, 0, nullptr, nullptr);
    widger->AddWidget(VQW_KIND_SEPARATOR, nullptr, nullptr, 0x2, 0, 0, nullptr, nullptr);
    widger->AddWidget(VQW_KIND_CLOSE_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
    widger->AddWidget(VQW_KIND_LABEL, text, nullptr, 0x10000, 0, 0, nullptr, nullptr);
    widger->AddWidget(VQW_KIND_CLOSE_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
}

}  // namespace

int32_t CVQCursorTool::SetCursor(int32_t key, int32_t index, CVQStatus* ctx) {
    if (!ctx || !ctx->m_pCurrVars) return 0;
    CVQVar root = *ctx->m_pCurrVars;
    CVQVar area = root["Areas"][static_cast<int32_t>(root["ActArea"])];
    const int32_t tool = area["ActTool"];
    area["Cursor"] = key;
    area["CursorTool"] = tool;
    CVQVar cursor = root["Cursors"][key];
    cursor["ActIndex"] = index;
    cursor["ActTool"] = tool;
    RedrawMeasureAreas(0, ctx);
    return 0;
}

// The cursor of the area under the mouse; false when no area is under the
// mouse or that area has no cursor (a key of 0 would name the first cursor
// of the tree by its position).
static bool MouseCursor(CVQStatus* ctx, int32_t* key, CVQVar* cursor) {
    CVQVar root = *ctx->m_pCurrVars;
    const CVQVar mouseArea = root["MouseArea"];
    const CVQVar area = root["Areas"][static_cast<int32_t>(mouseArea)];
    const CVQVar own = area["Cursor"];
    const int32_t k = own;
    if (key) *key = k;
    *cursor = root["Cursors"][k];
    return mouseArea.Exists() && own.Exists();
}

// Where a cursor's positions live: a cursor that belongs to one data keeps
// them with that data, as the cursor tool and the painter read them.
static CVQVar PositionsOf(CVQStatus* ctx, int32_t key, const CVQVar& cursor) {
    if (!(static_cast<int32_t>(cursor["DataMode"]) & 0x10000000)) return cursor;
    CVQVar own = (*ctx->m_pCurrVars)["Datas"][static_cast<int32_t>(cursor["DataID"])];
    return own.Exists() ? own["Cursor"][key] : cursor;
}

int32_t CVQCursorTool::OperCursor(int32_t code, int32_t index, CVQStatus* ctx) {
    if (!ctx || !ctx->m_pCurrVars) return 0;
    int32_t key = 0;
    CVQVar cursor;
    if (!MouseCursor(ctx, &key, &cursor)) return 0;
    const int32_t slot = static_cast<int32_t>(cursor["ActIndex"]) & VQI_CURSOR_SLOT_MASK;
    CVQVar points = PositionsOf(ctx, key, cursor)["Values"][slot]["Points"];
    if (code == 0) {
        if (index >= 0 && index < points.GetSize()) points[index].Remove(1);
    } else {
        points.Remove(1);
    }
    return 0;
}

int32_t CVQCursorTool::BuildCursorMenu(IVQWidger* widger, CVQStatus* ctx) {
    if (!widger || !ctx || !ctx->m_pCurrVars) return 0;
    // The vertex the menu's request named: the pointer may since have passed
    // over other vertices. Without a widget system, the last one hovered.
    const VQViewLinks& links = m_Areas.Links();
    const int32_t inserted =
        links.popupParameter ? links.popupParameter() : m_nMenuVertex.load();
    widger->AddWidget(VQW_KIND_COMMAND_POPUP, nullptr, nullptr, 0x101000, 1, 0, nullptr, nullptr);
    widger->AddWidget(VQW_KIND_OPEN_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);

    widger->AddWidget(VQW_KIND_MENU_ENTRY, "Remove", nullptr, 0, 0, 0, nullptr, nullptr);
    widger->SetCommand(
        this, &OperCursorCommand, 0, inserted,
        VQMainCommandKey("&CVQMouser::OperCursor,GetParam_(0),GetParam_(pWidger->m_InsParam)"));
    MenuRow(widger, 0x57C, "Remove", nullptr, 0);

    widger->AddWidget(VQW_KIND_MENU_ENTRY, "Remove All", nullptr, 0, 0, 0, nullptr, nullptr);
    widger->SetCommand(this, &OperCursorCommand, 1, 0,
                       VQMainCommandKey("&CVQMouser::OperCursor,GetParam_(1),GetParam_()"));
    MenuRow(widger, 0x57D, "Remove All", nullptr, 0);

    int32_t key = 0;
    CVQVar cursor;
    const bool found = MouseCursor(ctx, &key, &cursor);
    const int32_t s =
        found ? static_cast<int32_t>(cursor["ActIndex"]) & VQI_CURSOR_SLOT_MASK : VQI_CURSOR_SLOT_MASK;
    const uint32_t hidden = s == VQI_CURSOR_POINTS ? 0 : VQWF_DISABLED;
    // Kept with the slot's positions: a cursor that belongs to one data keeps
    // its vertex numbers switch there, where the painter reads it.
    CVQVar showMode = PositionsOf(ctx, key, cursor)["Values"][s]["ShowMode"];
    widger->SetProperty(VQWP_NEXT_OPTION_WORDS, 4194304, 0);
    widger->SetProperty(VQWP_NEXT_OPTION_WORDS, 0x800000, 0);
    widger->AddWidget(VQW_KIND_CHECK_ENTRY, "Show index", &showMode, hidden, 1, 0, nullptr,
                      nullptr);
    widger->SetCommand(nullptr, nullptr, 0, 0, VQ_MAIN_OWNER);
    MenuRow(widger, 0x580, "Show index", &showMode, hidden);

    widger->AddWidget(VQW_KIND_CLOSE_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
    return 0;
}
