// The command method behind the data manager's buttons, menu entries and edits:
// an operation code and an argument.

#include <utility>

#include "modules/common/basic/VQApplicator/clipboard.h"
#include "modules/common/basic/VQApplicator/data_manager.h"
#include "modules/common/basic/VQApplicator/range_ops.h"
#include "modules/common/basic/VQApplicator/status_package.h"
#include "modules/common/basic/VQApplicator/ui_bridge.h"
#include "sdk/vq_codes.h"

namespace {

// Carries out the panels' commands, one switch case per code: most cases edit nodes of the active
// area or of the area under the mouse. Longer commands have a helper above the switch, and plain
// requests to the root go through General, which answers 0 when there is no root. Closing is only
// queued here: ids go into m_CloseQueue under m_Lock and StartCloseRequest marks the request
// pending. Panel builders use the same code numbers, so a case and its widget must change
// together.
int32_t General(int32_t code, CVQStatus* ctx, int32_t i1 = 0, int32_t i2 = 0) {
    IVQRoot* root = ApplicatorRoot();
    return root ? root->RootCall(code, ctx, i1, i2, nullptr, nullptr, nullptr, nullptr) : 0;
}

// Has to run before the first write of an edit; SwapLimits and FullScale call it while the area
// still holds its old values.
void SaveAreaUndo(CVQStatus* ctx) {
    General(VQR_UNDO, ctx, 5);
}

// Code 0: a data of the active area's own kind is queued for closing; any
// other (an overlay) only leaves the area.
void CloseFromArea(CVQDataManager& dm, CVQStatus* ctx) {
    const CVQVar area = ActiveArea(ctx);
    const int32_t id = CommandDataID(ctx);
    const CVQVar data = DataNode(ctx, id);
    // Both types go through IntOrTextKey, so a type stored as text and the same type stored as its
    // key compare equal.
    if (IntOrTextKey(area["Type"]) == IntOrTextKey(data["Type"])) {
        dm.StartCloseRequest(ctx);
        dm.QueueClose(id);
    } else {
        area["Datas"][id].Remove(1);
    }
}

// Handles each entry in one of three ways: skipped, taken off the area, or queued. With entries A
// (own type), B (other type) and C (own type), A is queued, B is removed and C moves to position
// 1, where the unchanged index finds it next.
void CloseArea(CVQDataManager& dm, CVQStatus* ctx) {
    const CVQVar area = ActiveArea(ctx);
    const CVQVar list = area["Datas"];
    const int32_t areaType = IntOrTextKey(area["Type"]);
    if (list.GetSize() > 0) {
        CVQLock lock(&dm.m_Lock);
        for (int32_t i = 0; i < list.GetSize();) {
            const int32_t id = list[i]["ID"];
            const CVQVar data = DataNode(ctx, id);
            // A data with bit 0 of Temp/Mode set is left alone, whatever its type.
            if (static_cast<int32_t>(data["Temp"]["Mode"]) & 1) {
                ++i;
            } else if (IntOrTextKey(data["Type"]) != areaType) {
                list[i].Remove(1);  // the next child moves into position i
            } else {
                // Appended directly because m_Lock is already held; QueueClose would take it a
                // second time.
                dm.m_CloseQueue.SetAtGrow(dm.m_CloseQueue.GetSize(), id);
                ++i;
            }
        }
        // Called with m_Lock held, here and in CloseAll, but without it in CloseFromArea, so
        // StartCloseRequest must work either way.
        dm.StartCloseRequest(ctx);
    }
}

// Queues ids from the root's list with no type or Temp/Mode test, unlike CloseArea. They go behind
// what the queue already holds, without a look for duplicates.
void CloseAll(CVQDataManager& dm, CVQStatus* ctx) {
    const CVQVar datas = CurrentRoot(ctx)["Datas"];
    if (datas.GetSize() > 0) {
        CVQLock lock(&dm.m_Lock);
        for (int32_t i = 0; i < datas.GetSize(); ++i)
            dm.m_CloseQueue.SetAtGrow(dm.m_CloseQueue.GetSize(), datas[i].GetID());
        dm.StartCloseRequest(ctx);
    }
}

void SwapLimits(int32_t axis, int32_t argument, CVQStatus* ctx) {
    // A nonzero argument ignores the axis: it removes the whole Limits node of the area under the
    // mouse, with no undo call first.
    if (argument != 0) {
        MouseArea(ctx)["Limits"].Remove(1);
        return;
    }
    SaveAreaUndo(ctx);
    const CVQVar limits = ActiveArea(ctx)["Limits"][axis];
    // Both limits are read before either is written, or the second write would only copy the
    // first. 10 and 200 become 200 and 10, so readers must expect a low limit above the high one.
    const double low = limits[0];
    const double high = limits[1];
    limits[0] = high;
    limits[1] = low;
}

void InitAxisStyle(CVQStatus* ctx) {
    const CVQVar info = CurrentRoot(ctx)["Info"]["Areas"];
    const int32_t m = info["AxisMode"];
    const int32_t style = ActiveArea(ctx)["Style"];
    const bool cancelled = (style & 0x200000) != 0;
    // Bit 1 wins over bit 0 and 0x200000 cancels both: style 3 gives kind 2, style 1 gives kind 1.
    // Mode 1 with kind 2 then addresses word 1 * 3 + 2 = 5, the same index the axes panel uses.
    const int32_t kind = (style & 2) && !cancelled ? 2 : ((style & 1) && !cancelled ? 1 : 0);
    if (m > 1) {
        ActiveArea(ctx)["Axis"]["Style"].Remove(1);
    } else {
        info["AxisStylem"][m * 3 + kind].CopyFrom(info["AxisStyleDef"][m * 3 + kind]);
    }
}

void DragParamsPanel(CVQDataManager& dm, CVQStatus* ctx) {
    const int32_t y = ScreenCursorY();
    if (ctx && ctx->m_nMessage == 0x201) {
        dm.m_nDragStartY = y;
        dm.m_nDragStartHeight = dm.m_nParamsHeight;
    } else if (y != dm.m_nDragLastY) {
        // Measured from the start of the drag, not from the last step, so clamping does not add
        // up. Started at Y 400 with height 200, a cursor at 350 gives 150; at 150 the result is
        // -50 and becomes 10.
        int32_t height = dm.m_nDragStartHeight + (y - dm.m_nDragStartY);
        if (height <= 10) height = 10;
        ModuleLocals(ctx)["ParamH"] = height;
        General(VQR_REBUILD_WIDGETS, ctx, 0);
    }
    dm.m_nDragLastY = y;
}

void CustomColours(CVQStatus* ctx) {
    const CVQVar area = ActiveArea(ctx);
    const CVQVar list = area["Datas"];
    const int32_t n = list.GetSize();
    for (int32_t i = 0; i < n; ++i)
        area["SchemeColors"][i] = static_cast<int32_t>(list[i]["Color"]);
    // Entries from an earlier, longer list would otherwise stay behind; with 3 datas and 5 stored
    // colours the cut starts at position 3.
    if (area["SchemeColors"].GetSize() > n) area["SchemeColors"][n].Remove(-1);
}

void FullScale(CVQStatus* ctx) {
    const CVQVar area = ActiveArea(ctx);
    const uint32_t style = static_cast<uint32_t>(static_cast<int32_t>(area["Style"]));
    if ((style & 0x80000000u) && (style & 1) && !(style & 0x200000)) {
        const CVQVar zoom = ParamRoot(ctx)["Params"]["VQMapping"]["ZoomG"];
        // Adding and taking away 1 leaves the value as it was, say 3, 4, 3. What counts is the two
        // writes to the node, so the pair is not a removable no-op.
        zoom += 1;
        zoom += -1;
        return;
    }
    SaveAreaUndo(ctx);
    // Clears the bits that code 76 sets for axes 0 to 2 and keeps the rest: 0xD becomes 0x8.
    area["Axis"]["Mode"] &= ~7;
}

}  // namespace

int32_t CVQDataManager::Oper(int32_t code, int32_t argument, CVQStatus* ctx) {
    const CVQVar params = ModuleParams(ctx);
    switch (code) {
        case 0:
            CloseFromArea(*this, ctx);
            break;
        case 1:
            General(VQR_UNDO, ctx, 0);
            break;
        case 2:
            General(VQR_UNDO, ctx, 1);
            break;
        case 3:
            FullScale(ctx);
            break;
        case 4:
            ActiveArea(ctx)["CursorMode"] |= 1;
            break;
        case 5:
            CopyToClipboard(ActiveArea(ctx), DataNode(ctx, CommandDataID(ctx)),
                            params["CopyFormat"], ctx);
            break;
        case 6:
            PasteFromClipboard(params["PasteFormat"], ctx);
            break;
        case 16:
        case 17:
        case 18:
        case 19:
        case 20:
            CopyToClipboard(ActiveArea(ctx), DataNode(ctx, CommandDataID(ctx)), code - 16, ctx);
            break;
        case 21:
        case 22:
        case 23:
            PasteFromClipboard(code - 21, ctx);
            break;
        case 30:
            // A nonzero answer puts the stop off: only the flag is set, and code 98 later clears
            // it, stopping if its argument is 0.
            if (General(VQR_DEADLINE, ctx) != 0)
                m_bStopConfirm = 1;
            else
                General(VQR_STOP, ctx, -1);
            break;
        case 64:
            CloseArea(*this, ctx);
            break;
        case 65:
            CloseAll(*this, ctx);
            break;
        case 66:
            ActiveArea(ctx)["Bright"][static_cast<int32_t>(params["CBIndex"])] = 0;
            break;
        case 67:
            ActiveArea(ctx)["Contr"][static_cast<int32_t>(params["CBIndex"])] = 0;
            break;
        case 68:
        case 69:
        case 70:
            SwapLimits(code - 68, argument, ctx);
            break;
        case 71:
        case 72:
        case 73:
        case 74:
            RangeOperation(CommandDataID(ctx), code, 1, ctx);
            break;
        case 75: {
            const CVQVar area = ActiveArea(ctx);
            const CVQVar sizes = params["Sizes"];
            sizes[1][1] = static_cast<double>(area["Limits"][1][0]);
            sizes[1][2] = static_cast<double>(area["Limits"][1][1]);
            // Row 2 is filled in image view only; otherwise it keeps its old sizes.
            if (IsImageStyle(area["Style"])) {
                sizes[2][1] = static_cast<double>(area["Limits"][2][0]);
                sizes[2][2] = static_cast<double>(area["Limits"][2][1]);
            }
            break;
        }
        case 76:
            // Sent when a limit is edited, so the axis of that limit also becomes fixed; the mask
            // keeps the shift within 0 to 31.
            ActiveArea(ctx)["Axis"]["Mode"] |= 1 << (argument & 31);
            break;
        case 77:
            if (IVQRoot* root = ApplicatorRoot()) {
                CVQParList list("Mode", CVQPar(argument));
                root->CallModule("VQReport", "Print", &list, ctx, 0);
            }
            break;
        case 78:
            ActiveArea(ctx)["Hue"].Remove(1);
            break;
        case 79:
            ActiveArea(ctx)["Light"].Remove(1);
            break;
        case 80:
            ActiveArea(ctx)["Satur"].Remove(1);
            break;
        case 81:
            ActiveArea(ctx)["ImpoTransp"].Remove(1);
            break;
        case 82:
            ActiveArea(ctx)["ImpoSize"].Remove(1);
            break;
        case 83:
            ConfigRoot(ctx)["Setup"]["VQPlayer"]["Mode"] |= 2;
            break;
        case 84:
            InitAxisStyle(ctx);
            break;
        case 88:
            ActiveArea(ctx)["3D"]["Fi1"].Remove(1);
            ActiveArea(ctx)["3D"]["Fi2"].Remove(1);
            break;
        case 89:
            ActiveArea(ctx)["Redraw"] += 1;
            break;
        case 90: {
            const CVQVar areas = CurrentRoot(ctx)["Areas"];
            for (int32_t i = 0; i < areas.GetSize(); ++i)
                if (static_cast<int32_t>(areas[i]["Imposition"]) != 0) areas[i]["Imposition"] = 0;
            break;
        }
        case 92:
            MouseArea(ctx)["CursorMode"] |= 3;
            break;
        case 93:
            if (IVQRoot* root = ApplicatorRoot()) {
                CVQParList list("Mode", CVQPar(int32_t{32}));
                root->CallModule("VQFiler", "LoadSave", &list, ctx, 0);
            }
            break;
        case 94:
            DragParamsPanel(*this, ctx);
            break;
        case 95:
            General(VQR_REFRESH, ctx, 3);
            break;
        case 96:
            MouseArea(ctx)["CursorMode"] |= 1;
            break;
        case 97:
            MouseArea(ctx)["Axis"]["Mode"] &= ~7;
            break;
        case 98:
            m_bStopConfirm = 0;
            if (argument == 0) General(VQR_STOP, ctx, -1);
            break;
        case 99:
            SendProblem(m_StatusPackagePath, argument, ctx);
            break;
        case 100: {
            const int32_t type = DataNode(ctx, CommandDataID(ctx))["Matrix"]["Axis"][0]["Type"];
            const CVQVar cursor = CurrentRoot(ctx)["Cursors"]["Histo"]["Values"][3][type];
            cursor[0] = 64;
            cursor[1] = 192;
            break;
        }
        case 101: {
            const CVQVar area = ActiveArea(ctx);
            area["Scale"]["From"] = static_cast<double>(area["Limits"][1][0]);
            area["Scale"]["To"] = static_cast<double>(area["Limits"][1][1]);
            break;
        }
        case 102:
            General(VQR_HELP, ctx, 1);
            break;
        case 103:
            ModuleLocals(ctx)["ParamsMode"] &= ~1;
            break;
        case 104:
            CustomColours(ctx);
            break;
        default:
            break;
    }
    return 0;
}

int32_t CVQBeter::Oper(int32_t code, int32_t, CVQStatus* ctx) {
    // Removes both nodes whole, for all channels, while codes 66 and 67 set just the CBIndex
    // channel to 0.
    if (code == 91) {
        ActiveArea(ctx)["Bright"].Remove(1);
        ActiveArea(ctx)["Contr"].Remove(1);
    }
    return 0;
}
