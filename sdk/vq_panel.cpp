#include "sdk/vq_panel.h"

#include "sdk/module_request.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_module.h"

void CVQPanelWriter::Hooks(const char* name, int32_t subKey) {
    if (IVQRoot* root = VQModuleRoot())
        root->RootCall(VQR_CALL_HOOKS, m_pCtx, subKey, 0, const_cast<char*>(name), nullptr, nullptr,
                       nullptr);
}

CVQVar CVQPanelWriter::WidgetState(const char* name) const {
    return CurrentRoot(m_pCtx)["Widgets"][m_nModuleKey][name];
}

int32_t CVQPanelWriter::SkinMode(const CVQStatus* ctx) {
    const CVQVar custom = ConfigRoot(ctx)["Setup"]["Custom"];
    const int32_t skin = custom["Skin"];
    return skin != 0 ? static_cast<int32_t>(custom["SkinMode"][skin]) : 0;
}

CVQVar CVQPanelWriter::SectionFrame(const char* caption, const char* node, int32_t defaults,
                                    int32_t columns, uint32_t keptBits) {
    const CVQVar state = WidgetState(node ? node : caption);
    state.SetDefault(defaults);
    const int32_t stored = state;
    // The frame keeps its own collapsed and hidden bits from the stored state.
    Add(VQW_KIND_FRAME, caption, &state,
        static_cast<uint32_t>((defaults & ~0x400) | 0x8000) |
            (static_cast<uint32_t>(stored) & keptBits),
        columns);
    Open();
    return state;
}

void CVQPanelWriter::FoldBox(const CVQVar& state, int32_t defaults, int32_t skinMode) {
    if (!(skinMode & VQ_SKIN_LEFT_EXPANDERS))
        Add(VQW_KIND_COLLAPSE, nullptr, &state, 0x80004, 0, 0, "Plus");
    else if (defaults & 0x80000)
        Add(VQW_KIND_COLLAPSE, nullptr, &state, 0x80005, 0, 0, "Plus");
}

void CVQPanelWriter::HeaderTail(const CVQVar& state, int32_t defaults, bool full, int32_t skinMode,
                                int32_t innerRowKey, bool withFoldBox) {
    const bool left = (skinMode & VQ_SKIN_LEFT_EXPANDERS) != 0;
    const bool noPicture = (skinMode & VQ_SKIN_NO_HEADER_PICTURE) != 0;
    if (withFoldBox) FoldBox(state, defaults, skinMode);
    if (!full) return;
    const bool row = left && !noPicture;
    if (row) {
        if (innerRowKey) Identity(innerRowKey);
        Add(VQW_KIND_GRID, nullptr, nullptr, 0x40000005, 100);
        Open();
        Add(VQW_KIND_COLLAPSE, nullptr, &state, 0x80000, 0, 0, "Plus");
    } else if (left && noPicture) {
        Add(VQW_KIND_COLLAPSE, nullptr, &state, 0x80005, 0, 0, "Plus");
    }
    if (!noPicture)
        Add(VQW_KIND_FOLD_IMAGE, nullptr, nullptr, left ? 0x80000 : 0x80005, 0, 0, "Cutb");
    if (row) Close();
}

void CVQPanelWriter::Section(const char* caption, const char* node, int32_t defaults,
                             int32_t columns, bool full, int32_t skinMode, int32_t innerRowKey,
                             uint32_t leftNextFlags, uint32_t keptBits) {
    const CVQVar state = SectionFrame(caption, node, defaults, columns, keptBits);
    FoldBox(state, defaults, skinMode);
    if (leftNextFlags && (skinMode & VQ_SKIN_LEFT_EXPANDERS)) NextFlags(leftNextFlags);
    HeaderTail(state, defaults, full, skinMode, innerRowKey, false);
    Close();
    Open();
}
