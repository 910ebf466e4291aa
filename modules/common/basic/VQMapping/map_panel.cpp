// The declaration helpers of the mapping module's panels.

#include "modules/common/basic/VQMapping/map_panel.h"

#include "sdk/name_key.h"

namespace {

template <CVQMapPanel::Method M>
int32_t Thunk(void* object, int32_t p1, int32_t p2, CVQStatus* ctx) {
    return (static_cast<CVQMapper*>(object)->*M)(p1, p2, ctx);
}

VQCommandProc ProcOf(CVQMapPanel::Method method) {
    // Commands are plain functions of (object, p1, p2, status): one thunk per method.
    if (method == &CVQMapper::Oper) return Thunk<&CVQMapper::Oper>;
    if (method == &CVQMapper::Correct) return Thunk<&CVQMapper::Correct>;
    if (method == &CVQMapper::OperWindow) return Thunk<&CVQMapper::OperWindow>;
    if (method == &CVQMapper::OperModel) return Thunk<&CVQMapper::OperModel>;
    if (method == &CVQMapper::AddModel) return Thunk<&CVQMapper::AddModel>;
    if (method == &CVQMapper::NewModel) return Thunk<&CVQMapper::NewModel>;
    if (method == &CVQMapper::GenerSpIm) return Thunk<&CVQMapper::GenerSpIm>;
    return nullptr;
}

}  // namespace

CVQMapPanel::CVQMapPanel(CVQMapper& mapper, IVQWidger* widger, CVQStatus* ctx)
    : m_Mapper(mapper), m_pWidger(widger), m_pCtx(ctx) {
    if (ctx && ctx->m_pConfigVars) {
        const CVQVar custom = (*ctx->m_pConfigVars)["Setup"]["Custom"];
        const int32_t skin = custom["Skin"];
        if (skin != 0) m_nSkinMode = custom["SkinMode"][skin];
    }
}

int32_t CVQMapPanel::GuiState() const {
    // The widget system renews its state word on every pass.
    return m_pCtx && m_pCtx->m_pBusyWord ? m_pCtx->m_pBusyWord->load() : 0;
}

int32_t CVQMapPanel::Add(int32_t kind, const void* text, const CVQVar* node, uint32_t flags,
                         int32_t a, int32_t b, const char* image, const void* tip) {
    return m_pWidger->AddWidget(kind, text, const_cast<CVQVar*>(node), flags, a, b, image, tip);
}

void CVQMapPanel::RowKey(int32_t constant) {
    m_pWidger->SetProperty(VQWP_NEXT_LAYOUT,
                           static_cast<int32_t>(static_cast<uint32_t>(m_Mapper.m_nKey) +
                                                static_cast<uint32_t>(constant)),
                           0);
}

void CVQMapPanel::NextFlags(int32_t flags) {
    m_pWidger->SetProperty(VQWP_NEXT_OPTION_WORDS, flags, 0);
}

void CVQMapPanel::Property(int32_t code, double a, double b) {
    m_pWidger->SetProperty(code, a, b);
}

void CVQMapPanel::Bind(Method method, int32_t p1, int32_t p2, const char* commandText) {
    const uint32_t key = GetHash(commandText) + static_cast<uint32_t>(m_Mapper.m_nKey);
    m_pWidger->SetCommand(&m_Mapper, ProcOf(method), p1, p2, static_cast<int32_t>(key));
}

void CVQMapPanel::NullCommand() {
    m_pWidger->SetCommand(&m_Mapper, nullptr, 0, 0, m_Mapper.m_nKey);
}

void CVQMapPanel::Check(const char* caption, const CVQVar& node, int32_t mask, uint32_t flags,
                        const char* tip) {
    Add(VQW_KIND_CHECK, caption, &node, flags, mask, 0, nullptr, tip);
    NullCommand();
}

void CVQMapPanel::Radio(const char* caption, const CVQVar& node, int32_t mask, int32_t value,
                        uint32_t flags) {
    Add(VQW_KIND_RADIO, caption, &node, flags, mask, value);
    NullCommand();
}

void CVQMapPanel::IntSpinner(const CVQVar& node, int32_t rowKey, uint32_t editFlags,
                             uint32_t spinFlags, double width) {
    NextFlags(0x400);
    RowKey(rowKey);
    Add(VQW_KIND_GRID, nullptr, nullptr, 0x40000001, 100);
    Open();
    Add(VQW_KIND_EDIT, nullptr, &node, editFlags, 4);
    NullCommand();
    Property(VQWP_SIZE, width, 0);
    Add(VQW_KIND_SPINNER, nullptr, &node, spinFlags);
    NullCommand();
    Close();
}

void CVQMapPanel::FoldBox(const CVQVar& state, int32_t defaults) {
    if (!SkinA())
        Add(VQW_KIND_COLLAPSE, nullptr, &state, 0x80004, 0, 0, "Plus");
    else if (defaults & 0x80000)
        Add(VQW_KIND_COLLAPSE, nullptr, &state, 0x80005, 0, 0, "Plus");
}

void CVQMapPanel::HeaderTail(const CVQVar& state, int32_t defaults, bool full,
                             int32_t innerRowKey, bool withFoldBox) {
    if (withFoldBox) FoldBox(state, defaults);
    if (!full) return;
    const bool row = SkinA() && !SkinB();
    if (row) {
        if (innerRowKey) RowKey(innerRowKey);
        Add(VQW_KIND_GRID, nullptr, nullptr, 0x40000005, 100);
        Open();
        Add(VQW_KIND_COLLAPSE, nullptr, &state, 0x80000, 0, 0, "Plus");
    } else if (SkinA() && SkinB()) {
        Add(VQW_KIND_COLLAPSE, nullptr, &state, 0x80005, 0, 0, "Plus");
    }
    if (!SkinB()) Add(VQW_KIND_FOLD_IMAGE, nullptr, nullptr, SkinA() ? 0x80000 : 0x80005, 0, 0,
                      "Cutb");
    if (row) Close();
}

void CVQMapPanel::Section(const char* caption, const char* node, int32_t defaults, int32_t columns,
                          bool full, int32_t headerRowKey) {
    const CVQVar state = Widgets()[node ? node : caption];
    state.SetDefault(defaults);
    const int32_t stored = state;
    Add(VQW_KIND_FRAME, caption, &state,
        static_cast<uint32_t>((defaults & ~0x400) | 0x8000) |
            static_cast<uint32_t>(stored & 0x10010400),
        columns);
    Open();
    HeaderTail(state, defaults, full, headerRowKey);
    Close();
    Open();
}

void CVQMapPanel::SectionWithHeaderRow(const char* caption, int32_t defaults, int32_t columns,
                                       int32_t headerRowKey, int32_t innerRowKey,
                                       const std::function<void()>& headerWidgets) {
    const CVQVar state = Widgets()[caption];
    state.SetDefault(defaults);
    const int32_t stored = state;
    Add(VQW_KIND_FRAME, caption, &state,
        static_cast<uint32_t>((defaults & ~0x400) | 0x8000) |
            static_cast<uint32_t>(stored & 0x10010400),
        columns);
    Open();
    // The fold box is the frame's own, in its title row, so that a folded
    // frame can be unfolded: the header row folds away with the content.
    FoldBox(state, defaults);
    RowKey(headerRowKey);
    Add(VQW_KIND_GRID, nullptr, nullptr, 0x40000005, 100);
    Open();
    headerWidgets();
    HeaderTail(state, defaults, true, innerRowKey, false);
    Close();
    Close();
    Open();
}
