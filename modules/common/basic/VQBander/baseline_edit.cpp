// Baseline points edited with the mouse tool "Base": a press picks the point
// under the mouse (or the place of a new one), the drags that follow move it.

#include "modules/common/basic/VQBander/peaker.h"
#include "sdk/module_request.h"
#include "sdk/module_utils_backup.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_draw_codes.h"
#include "sdk/vq_drawer.h"

namespace {

constexpr uint32_t kCursorRequest = 0x20;
constexpr uint32_t kButtonDown = 0x201;

bool SamePoint(VQPoint a, VQPoint b) {
    return a.x == b.x && a.y == b.y;
}

// A drag moves what the last press picked only while it still means that: the
// same data, as many points as then, and the picked point where it was left.
// Otherwise (another data shown, the baseline replaced, cleared or edited)
// the index would name another point or a place past the end.
bool SelectionHolds(const CVQBaseSelection& selection, const CVQVar& points, int32_t id,
                    int32_t count) {
    if (!selection.valid || selection.dataID != id || selection.count != count) return false;
    if (selection.index > count) return false;
    return selection.index == count ||
           SamePoint(points[selection.index].GetPoint(), selection.point);
}

int32_t Drag(CVQPeaker& module, const CVQVar& data, IVQDrawer& drawer, int32_t id, int32_t count,
             CVQStatus* ctx) {
    CVQBaseSelection& selection = module.m_BaseSelection;
    const CVQVar points = data["Base"]["Points"];
    if (!SelectionHolds(selection, points, id, count)) return 0;
    const VQPoint point{static_cast<float>(drawer.PixelToValue(drawer.m_ptMouse.x, VQ_AXIS_X)),
                        static_cast<float>(drawer.PixelToValue(drawer.m_ptMouse.y, VQ_AXIS_Y))};
    if (selection.index == count) {
        // Adding a point is an undo step of its own, made before the point is there.
        int32_t announced = id;
        CVQOperationLog log(&announced, "Treatment", "Base:Edit", "Start", 1, ctx);
        if (log.IsRefused()) return E_FAIL;
        const VQNamedValueList none{};
        CVQDataBackup backup(id, 3, "Base:Edit", &none, ctx);
    }
    points[selection.index].SetPoint(point);
    selection.count = points.GetSize();
    selection.point = point;
    drawer.DrawShape(VQDS_ANY, 0, 0, 0, 0, 0);
    data["Base"]["FitNorma"].Remove(1);
    return 0;
}

}  // namespace

void InitBaseFromParams(const CVQVar& data, CVQStatus* ctx) {
    const CVQVar panel = ModuleParams(ctx)["Base"];
    const CVQVar base = data["Base"];
    for (const char* name : {"Degree", "Mode", "BaseType"})
        base[name].SetDefault(static_cast<int32_t>(panel[name]));
}

int32_t EditBaselinePoint(void* object, intptr_t dataPath, intptr_t drawerWord, CVQStatus* ctx) {
    auto& module = *static_cast<CVQPeaker*>(object);
    const auto* path = reinterpret_cast<const CVQVar*>(dataPath);
    auto* drawer = reinterpret_cast<IVQDrawer*>(drawerWord);
    if (!path || !drawer) return 0;
    const CVQVar data = *path;
    const uint32_t event = drawer->m_nMouseMsg;
    if (event != kCursorRequest && data.Exists()) InitBaseFromParams(data, ctx);
    const CVQVar points = data["Base"]["Points"];
    const int32_t count = points.GetSize();
    const int32_t id = data.GetID();
    if (event != kButtonDown && event != kCursorRequest)
        return Drag(module, data, *drawer, id, count, ctx);

    IVQRoot* root = BanderRoot();
    CVQVar matrix = data;
    const bool single =
        root->GetMatrixSize(&matrix, nullptr, nullptr, nullptr, nullptr, nullptr) == 1;
    const int32_t mode = data["Base"]["Mode"];
    const CVQAxisLine x(data);
    if (!x.data) return E_FAIL;
    CVQLineReader reader(data, x.count, VQT_GET_BLOCK_PAGED);
    if (!reader.IsOpen()) return E_FAIL;
    const float* line = reader.Lines() > 0 ? reader.Line(0) : nullptr;
    if (!line || !data.Exists()) return 0;
    const int32_t noise = ModuleParams(ctx)["NoisePoints"].SetDefault(10).Get(10);
    int32_t hit = count;
    VQPoint picked{};
    for (int32_t i = 0; i < count; ++i) {
        const VQPoint p = points[i].GetPoint();
        const float y = CurveValue(mode, p.x, p.y, line, single, noise, x.data, x.count);
        if (drawer->DrawShape(VQDS_POINT, 0, p.x, y, 0, 0)) {
            hit = i;
            picked = p;
            break;
        }
    }
    module.m_BaseSelection = {true, id, hit, count, picked};
    if (hit == count) {
        drawer->DrawShape(VQDS_ANY, event == kCursorRequest ? 1 : 0, 0, 0, 0, 0);
    } else {
        module.m_nMenuMarker = 9;
        if (event == kCursorRequest)
            root->RootCall(VQR_POST_COMMAND, ctx, 0, BanderKey(), nullptr, nullptr, nullptr,
                           nullptr);
    }
    module.m_nMenuIndex = hit;
    module.m_nMenuKind = 1;
    return 0;
}
