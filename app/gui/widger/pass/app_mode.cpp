// The GUI build of every full pass: interface settings, skin changes, the
// main modules on the first build, fonts and the GUI hooks in their order.
#include "app/core/messages/message_service.h"
#include "app/core/root.h"
#include "app/gui/widger/pass/pass_state.h"
#include "app/gui/widger/widger.h"
#include "platform/ui/window.h"

namespace {

constexpr uint32_t kRecreateBits = 0x106098;
constexpr uint32_t kRecreateAllBit = 0x2000;
constexpr uint32_t kClearedOnReset = 0x300000;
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

int32_t CVQWidger::LoadAppMode(CVQStatus* ctx) {
    if (!ctx) ctx = Context(0);
    PassState& pass = *m_pPass;
    ReadInterfaceSettings(ctx);
    if (m_nSkinMode != pass.lastSkinMode || m_nSkin != pass.lastSkin) ApplySkinChange();
    if (m_nSkin != pass.lastSkin || pass.declarationReset.exchange(false)) {
        pass.lastSkin = m_nSkin;
        for (CVQWid& widget : m_Table) {
            widget.m_nSignature = 0;
            widget.m_nState &= ~kClearedOnReset;
        }
        m_Table.ClearDeclarations();
    }
    if (pass.firstBuild) LoadMainModules(ctx);
    const int32_t fontSize = (*ctx->m_pCurrVars)["Info"]["OutLook"]["FontSize"];
    if ((pass.fontSizeSeen != 0 && fontSize != pass.fontSizeSeen) ||
        pass.fontRequest.exchange(false))
        SetupFonts(7, ctx);
    pass.fontSizeSeen = fontSize;
    CallGuiHooks(ctx);
    if (pass.redrawAllRequest.exchange(false)) RedrawAll();
    return 0;
}

void CVQWidger::ReadInterfaceSettings(CVQStatus* ctx) {
    PassState& pass = *m_pPass;
    m_nAppMode =
        static_cast<uint32_t>(static_cast<int32_t>((*ctx->m_pCurrVars)["Info"]["AppMode"]));
    const CVQVar custom = Custom(ctx);
    m_nSkin = custom["Skin"];
    m_nSkinMode = static_cast<uint32_t>(static_cast<int32_t>(custom["SkinMode"][m_nSkin]));
    m_nSkinRadius = static_cast<int32_t>(custom["SkinRad"][m_nSkin]) + 7;
    pass.frameStyle = custom["SkinAFrame"][m_nSkin];
    pass.menuRadius = custom["SkinMRad"][m_nSkin];
    pass.displayFlags = 0;
    if (m_nSkin > 0) {
        const CVQVar scheme = (*ctx->m_pConfigVars)["Setup"]["UserGraph"][m_nSkin - 1];
        LoadIntRecord(pass.popupScheme.m_Words, scheme["PopUp"]);
        LoadIntRecord(pass.mainScheme.m_Words, scheme["Main"]);
    }
    if (m_nSkinMode & 0x8000) pass.displayFlags |= 1;
    if (m_nSkinMode & 0x10000) pass.displayFlags |= 2;
    if (m_nAppMode & 0x10000) pass.displayFlags |= 4;
}

// New styles need new windows: the main window stays, windows whose look
// depends on the changed bits are made again by the next window build.
void CVQWidger::ApplySkinChange() {
    PassState& pass = *m_pPass;
    const uint32_t changed = m_nSkinMode ^ pass.lastSkinMode;
    const bool styles = (changed & kRecreateBits) != 0;
    const bool all = (changed & kRecreateAllBit) != 0;
    pass.lastSkinMode = m_nSkinMode;
    pass.redrawAllRequest.store(true);
    for (int32_t i = Count() - 1; i >= 1; --i) {
        CVQWid& widget = Wid(i);
        widget.m_nSignature = 0;
        if (!styles || !widget.m_hWnd) continue;
        const bool dropDown =
            widget.m_nKind == VQW_KIND_COMBO || widget.m_nKind == VQW_KIND_EDIT_COMBO;
        if (widget.m_nChildCount == 0 || all || dropDown) {
            if (kestrola::ui::IsWindow(widget.m_hWnd)) kestrola::ui::DestroyWindow(widget.m_hWnd);
            widget.m_hWnd = 0;
        }
    }
}

void CVQWidger::LoadMainModules(CVQStatus* ctx) {
    GeneralCall(VQR_OPERATION_EVENT, ctx, kOperationFirstBuild);
    CVQModuleHost& host = m_Root.Host();
    for (const char* name : kMainModules) {
        const bool loaded = host.LoadModule(name, ctx, 0, false) != nullptr;
        if (!loaded && std::string_view(name) == "VQAcquisition")
            m_Root.Runner().m_AppFlags.fetch_or(VQ_APP_NO_ACQUISITION);
    }
    m_Root.Runner().m_Folders.LoadModuleFolders(ctx);
}

void CVQWidger::CallGuiHooks(CVQStatus* ctx) {
    PassState& pass = *m_pPass;
    CVQModuleHost& host = m_Root.Host();
    host.CallHooks("Main", 0, 0, ctx, 0, 0, 0);
    int32_t code = 0, value = 0;
    if (PostedCommand(&code, &value, nullptr))
        host.CallHooks("MainPopUp", 0, 0, ctx, 0, code, value);
    host.CallHooks("MainField", 0, 0, ctx, 0, 0, 0);
    host.CallHooks("MainOverlay", 0, 0, ctx, 0, 0, 0);
    pass.firstBuild = false;
    host.CallHooks("Dialog", 0, 0, ctx, 0, 0, 0);
    if (auto* messages = dynamic_cast<CVQMessageService*>(m_Root.Services().pMessages))
        messages->LayoutMessageBox(this, ctx);
}

void CVQWidger::RedrawAll() {
    for (CVQWid& widget : m_Table) {
        widget.m_nSignature = 0;
        if (widget.m_hWnd && kestrola::ui::IsWindow(widget.m_hWnd))
            kestrola::ui::InvalidateRect(widget.m_hWnd, nullptr, 1);
    }
}

void CVQWidger::LoadIntRecord(int32_t* destination, const CVQVar& node) {
    for (int32_t i = 0; i < CVQDraw::kWords; ++i) destination[i] = node[i];
}
