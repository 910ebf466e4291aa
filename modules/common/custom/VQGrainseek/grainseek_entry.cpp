// The module's entry point: the first call binds the root and registers the
// hooks; later calls answer "Measurement" and "Segmentation".

#include "grainseek.h"

#include "sdk/name_key.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_general_call.h"

namespace {

CVQManager g_Manager;
CVQModuleState g_Module;
int32_t g_nOwnKey = -1;

int32_t NoWidgets(void*, intptr_t, intptr_t, CVQStatus*) { return 0; }

void RegisterHooks(IVQRoot* root, CVQStatus* ctx) {
    const int32_t* owner = &g_nOwnKey;
    VQRegisterHook(root, "PaintImage", PaintParticleOverlay, &g_Manager, 0, VQH_PAINT, owner, ctx);
    VQRegisterHook(root, "ExtraRightTab", FinderPanel, &g_Manager, 0, VQH_BUILDER, owner, ctx);
    VQRegisterHook(root, "ExpGUI", NoWidgets, &g_Manager, 0, VQH_BUILDER, owner, ctx);
    VQRegisterHook(root, "AcqTrigger", OnAcqTrigger, &g_Manager, 0, VQH_CALL2, owner, ctx);
    VQRegisterHook(root, "Background", BackgroundHook, &g_Manager, 0, VQH_CALL, owner, ctx);
}

// The request's fields, shared with the trigger and the "Background" hook, are
// written under the module lock; the work itself runs without it, since the
// sequencer may run the trigger on a thread of its own.
int32_t Measurement(CVQParList* params, CVQStatus* ctx) {
    CVQManager& m = g_Manager;
    const int32_t mode = Int(params, "Mode");
    const int32_t indexX = Int(params, "IndexX");
    const int32_t dataID = Int(params, "DataID");
    {
        CVQLock lock(&m.m_Lock);
        m.m_nExpType = Int(params, "ExpType");
        if (mode == -1) {
            m.m_nExpFlags = indexX;
            m.m_nBookID = -1;
            m.m_nMeasuredID = -1;
            m.m_nPointsTotal = 0;
            m.m_nPointsSent = 0;
            return 0;
        }
        if (mode == -2) {
            m.m_nMeasuredID = dataID;
            return 0;
        }
        m.m_nTileX = indexX;
        m.m_nTileY = Int(params, "IndexY");
        m.m_bMeasured = true;
    }
    // The name's text pointer is the record's own value, also when flagged by
    // address; a record of another kind than wide text carries no name.
    const CVQPar nameRecord = Param(params, "Name");
    const bool wide = (nameRecord.m_nKind & ~VQ_BLOCK_FLAG) == VQ_WTEXT;
    const auto* name = static_cast<const char16_t*>(wide ? nameRecord.m_pValue : nullptr);
    if (mode & 0xF) {
        BuildParticleMaps(m, mode, dataID, name, ctx, Double(params, "SizeX"),
                          Double(params, "SizeY"));
    } else {
        {
            CVQLock lock(&m.m_Lock);
            m.m_nMapType = 0;
        }
        MeasureParticleRaman(m, indexX >= 0 ? 67108864 : 0, dataID, ctx);
        RecordParticleMeasurement(m, 1, name, ctx);
    }
    CVQLock lock(&m.m_Lock);
    m.m_nPointsTotal += m.m_nPointsSent;
    return 0;
}

int32_t Segmentation(CVQParList* params, CVQStatus* ctx) {
    SegmentImage(g_Manager, DataNode(ctx, Int(params, "DataID")), ctx);
    return 0;
}

}  // namespace

CVQManager& Manager() { return g_Manager; }
CVQModuleState& GrainseekModule() { return g_Module; }
int32_t OwnKey() { return g_nOwnKey; }
IVQRoot* Root() { return g_Module.Root(); }

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params,
                                      CVQStatus* ctx) {
    if (g_Module.IsFirstCall(key, params)) {
        g_Module.Start(root, key, ctx);
        // Loaded under another name, the module shows nothing and its paths lead nowhere.
        g_nOwnKey = key == static_cast<int32_t>(GetHash("VQGrainseek")) ? key : -1;
        if (g_nOwnKey != -1) RegisterHooks(root, ctx);
        return 0;
    }
    if (key == static_cast<int32_t>(GetHash("Measurement"))) return Measurement(params, ctx);
    if (key == static_cast<int32_t>(GetHash("Segmentation"))) return Segmentation(params, ctx);
    return E_NOTIMPL;
}
