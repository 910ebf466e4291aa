// The GUI build of every full pass: interface settings, skin changes, the
// main modules on the first build, fonts and the GUI hooks in their order.
#include "app/core/messages/message_service.h"
#include "app/core/root.h"
#include "app/gui/widger/pass/gui_build_state.h"
#include "app/gui/widger/widger.h"
#include "platform/ui/window.h"
#include "sdk/vq_app_flags.h"

namespace {

constexpr int32_t kOperationFirstBuild = 5;

// In this order, whatever the application mode holds.
constexpr const char* kMainModules[] = {
    "VQMorvane", "VQPlayer",  "VQApplicator",  "VQFiler",   "VQAnalyser",
    "VQBander",  "VQMapping", "VQAcquisition", "VQService", "VQVideo",
    "VQReport",  "VQScript",  "VQAccessory",   "VQJournal",
};

CVQVar Custom(CVQStatus* ctx) {
    return (*ctx->m_pConfigVars)["Setup"]["Custom"];
}

}  // namespace

int32_t CVQGuiBuild::LoadAppMode(CVQStatus* ctx) {
    if (!ctx) ctx = m_Widger.Context(0);
    auto& build = *m_pState;
    ReadInterfaceSettings(ctx);
    if (build.skinMode != build.lastSkinMode || build.skin != build.lastSkin) ApplySkinChange();
    // The request is used up even when the skin change alone resets.
    const bool resetRequested = build.declarationReset.exchange(false);
    if (build.skin != build.lastSkin || resetRequested) {
        build.lastSkin = build.skin;
        for (CVQWid& widget : m_Table) {
            widget.m_nSignature = 0;
            widget.m_nState &= ~(VQWS_FIXED_WIDTH | VQWS_GROUP_FIXED);
        }
        m_Table.ClearDeclarations();
    }
    if (build.firstBuild) LoadMainModules(ctx);
    const int32_t fontSize = (*ctx->m_pCurrVars)["Info"]["OutLook"]["FontSize"];
    const bool fontsRequested = build.fontRequest.exchange(false);
    if ((build.fontSizeSeen != 0 && fontSize != build.fontSizeSeen) || fontsRequested)
        SetupFonts(7, ctx);
    build.fontSizeSeen = fontSize;
    CallGuiHooks(ctx);
    if (build.redrawAllRequest.exchange(false)) RedrawAll();
    return 0;
}

void CVQGuiBuild::ReadInterfaceSettings(CVQStatus* ctx) {
    auto& build = *m_pState;
    build.appMode =
        static_cast<uint32_t>(static_cast<int32_t>((*ctx->m_pCurrVars)["Info"]["AppMode"]));
    const CVQVar custom = Custom(ctx);
    build.skin = custom["Skin"];
    build.skinMode = static_cast<uint32_t>(static_cast<int32_t>(custom["SkinMode"][build.skin]));
    build.skinRadius = static_cast<int32_t>(custom["SkinRad"][build.skin]) + 7;
    build.frameStyle = custom["SkinAFrame"][build.skin];
    build.menuRadius = custom["SkinMRad"][build.skin];
    build.displayFlags = 0;
    if (build.skin > 0) {
        const CVQVar scheme = (*ctx->m_pConfigVars)["Setup"]["UserGraph"][build.skin - 1];
        LoadIntRecord(build.popupScheme.m_Words, scheme["PopUp"]);
        LoadIntRecord(build.mainScheme.m_Words, scheme["Main"]);
    }
    if (build.skinMode & VQSKIN_COMPACT_TITLES) build.displayFlags |= 1;
    if (build.skinMode & VQSKIN_DISPLAY_BIT_1) build.displayFlags |= 2;
    if (build.appMode & VQAM_DISPLAY_BIT_2) build.displayFlags |= 4;
}

// New styles need new windows: the main window stays, windows whose look
// depends on the changed bits are made again by the next window build.
void CVQGuiBuild::ApplySkinChange() {
    auto& build = *m_pState;
    const uint32_t changed = build.skinMode ^ build.lastSkinMode;
    const bool styles = (changed & VQSKIN_RESTYLE) != 0;
    const bool all = (changed & VQSKIN_SCROLL_BARS) != 0;
    build.lastSkinMode = build.skinMode;
    build.redrawAllRequest.store(true);
    for (int32_t i = m_Table.Count() - 1; i >= 1; --i) {
        CVQWid& widget = m_Table.Wid(i);
        widget.m_nSignature = 0;
        if (!styles || !widget.m_hWnd) continue;
        const bool dropDown =
            widget.m_nKind == VQW_KIND_COMBO || widget.m_nKind == VQW_KIND_EDIT_COMBO;
        if (widget.m_nChildCount == 0 || all || dropDown) {
            // A graph area lets go of its window before the window goes.
            if (widget.m_nKind == VQW_KIND_AREA)
                if (IVQAreaService* areas = m_Widger.Root().Services().pAreas)
                    areas->DetachWindow(widget.m_hWnd, m_Widger.Context(0));
            if (kestrola::ui::IsWindow(widget.m_hWnd)) kestrola::ui::DestroyWindow(widget.m_hWnd);
            widget.m_hWnd = 0;
        }
    }
}

void CVQGuiBuild::LoadMainModules(CVQStatus* ctx) {
    m_Widger.GeneralCall(VQR_OPERATION_EVENT, ctx, kOperationFirstBuild);
    CVQModuleHost& host = m_Widger.Root().Host();
    for (const char* name : kMainModules) {
        const bool loaded = host.LoadModule(name, ctx, 0, false) != nullptr;
        if (!loaded && std::string_view(name) == "VQAcquisition")
            m_Widger.Root().Runner().m_AppFlags.fetch_or(VQAF_NO_ACQUISITION);
    }
    m_Widger.Root().Runner().m_Folders.LoadModuleFolders(ctx);
}

void CVQGuiBuild::CallGuiHooks(CVQStatus* ctx) {
    auto& build = *m_pState;
    CVQModuleHost& host = m_Widger.Root().Host();
    host.CallHooks("Main", 0, 0, ctx, 0, 0, 0);
    int32_t code = 0, value = 0;
    // The posted code names the pop-up: it selects the hooks by their sub key;
    // a module posts its owner word as the value, so that only its own hooks
    // declare the pop-up (0: the hooks of every owner).
    if (m_Widger.Pass().PostedCommand(&code, &value, nullptr))
        host.CallHooks("MainPopUp", code, value, ctx, 0, code, value);
    host.CallHooks("MainField", 0, 0, ctx, 0, 0, 0);
    host.CallHooks("MainOverlay", 0, 0, ctx, 0, 0, 0);
    build.firstBuild = false;
    host.CallHooks("Dialog", 0, 0, ctx, 0, 0, 0);
    if (auto* messages = dynamic_cast<CVQMessageService*>(m_Widger.Root().Services().pMessages))
        messages->LayoutMessageBox(&m_Widger, ctx);
}

void CVQGuiBuild::RedrawAll() {
    for (CVQWid& widget : m_Table) {
        widget.m_nSignature = 0;
        if (widget.m_hWnd && kestrola::ui::IsWindow(widget.m_hWnd))
            kestrola::ui::InvalidateRect(widget.m_hWnd, nullptr, 1);
    }
}

void CVQGuiBuild::LoadIntRecord(int32_t* destination, const CVQVar& node) {
    for (int32_t i = 0; i < CVQDraw::kWords; ++i) destination[i] = node[i];
}

CVQGuiBuild::CVQGuiBuild(CVQWidger& widger)
    : m_Widger(widger), m_Table(widger.Table()), m_pState(std::make_unique<VQGuiBuildState>()) {}

CVQGuiBuild::~CVQGuiBuild() = default;

uint32_t CVQGuiBuild::AppMode() const {
    return m_pState->appMode;
}

int32_t CVQGuiBuild::Skin() const {
    return m_pState->skin;
}

uint32_t CVQGuiBuild::SkinMode() const {
    return m_pState->skinMode;
}

int32_t CVQGuiBuild::SkinRadius() const {
    return m_pState->skinRadius;
}

uint32_t CVQGuiBuild::DisplayFlags() const {
    return m_pState->displayFlags;
}

void CVQGuiBuild::SetAppMode(uint32_t appMode) {
    m_pState->appMode = appMode;
}

void CVQGuiBuild::SetSkin(int32_t skin, uint32_t skinMode) {
    m_pState->skin = skin;
    m_pState->skinMode = skinMode;
}

void CVQGuiBuild::SetFrameKey(int32_t key) {
    m_pState->frameKey = key;
}

int32_t CVQGuiBuild::FrameKey() const {
    return m_pState->frameKey;
}

void CVQGuiBuild::SetTemplateSets(std::u16string frameSet, int32_t frameNumber,
                                  std::u16string panelSet, int32_t panelNumber) {
    m_pState->frameTemplateSet = std::move(frameSet);
    m_pState->frameTemplateNumber = frameNumber;
    m_pState->panelTemplateSet = std::move(panelSet);
    m_pState->panelTemplateNumber = panelNumber;
}

void CVQGuiBuild::RequestFonts() {
    m_pState->fontRequest.store(true);
}

void CVQGuiBuild::RequestRedrawAll() {
    m_pState->redrawAllRequest.store(true);
}

void CVQGuiBuild::RequestDeclarationReset() {
    m_pState->declarationReset.store(true);
}
