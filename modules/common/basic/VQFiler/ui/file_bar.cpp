/*
 * Declares the file options, the open button and the save button of the top bar, and carries out
 * the load and save commands. FileTopBarHook leads to BuildFileTopBar, which reads the state word
 * once and declares the three parts in order. DeclareOptions also records each check box in the
 * one shared CVQFileBar. FileBarCommand works in two steps: on the GUI thread a dialog queues the
 * chosen files, and on another thread the queue is run.
 */
#include "file_bar.h"

#include "../browser_hooks.h"
#include "../file_options.h"
#include "../filer_state.h"
#include "../load_save.h"
#include "browser_panel.h"
#include "file_dialog_class.h"
#include "save_panel.h"
#include "sdk/name_key.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_widget_kinds.h"

namespace vqfiler {

namespace {

constexpr uint32_t kPlainCheck = 0x10000000 | 0x20000000;
constexpr uint32_t kBarButton = 0x40C0;
constexpr uint32_t kDropDown = 0x101000;
// The same bit as kQueue in file_dialogs.cpp: the dialog puts the chosen files on the queue
// instead of opening or saving them at once.
constexpr int32_t kQueueMode = 0x200;
// The row keys of the four groups, after the module key.
constexpr uint32_t kGroupRow[4] = {1168, 1174, 1181, 1189};

int32_t Call(int32_t code, CVQStatus* ctx, int32_t i1 = 0, int32_t i2 = 0, void* p1 = nullptr,
             void* p2 = nullptr) {
    return Filer().Root()->RootCall(code, ctx, i1, i2, p1, p2, nullptr, nullptr);
}

void DeclareOptions(IVQWidger* w, CVQStatus* ctx, bool single) {
    CVQPanelWriter p(w, ctx, Filer().ModuleKey());
    CVQFileBar& bar = ModuleFileBar();
    bar.m_Items.clear();
    int32_t group = -1;
    for (const CVQFileOption& option : FileOptionItems(ctx, single)) {
        // Options count groups from 1, the bar from 0, so group 1 uses row key 1168. A grid is
        // opened whenever the number changes, so the options must come sorted by group; a group
        // that came back later would open a second grid under the same key. Groups must lie in 1
        // to 4, as they index kGroupRow and m_GroupRows.
        if (option.group - 1 != group) {
            if (group >= 0) p.Close();
            group = option.group - 1;
            p.Identity(kGroupRow[group]);
            bar.m_GroupRows[static_cast<size_t>(group)] =
                p.Add(VQW_KIND_GRID, nullptr, nullptr, 0x10004, 10, 0, nullptr, nullptr);
            p.Open();
        }
        uint32_t flags = kPlainCheck | VQW_WIDE_TEXT | option.observerFlags;
        if (option.disabled) flags |= VQWF_DISABLED;
        CVQVar node = option.node;
        p.Add(VQW_KIND_CHECK, option.label.c_str(), &node, flags, option.mask, 0, nullptr, nullptr);
        p.NoCommand();
        // The wide-text flag tells Add how to read the label pointer; the stored label is a
        // u16string and does not need it.
        bar.m_Items.push_back({group, option.label, flags & ~VQW_WIDE_TEXT, option.mask, node});
    }
    if (group >= 0) p.Close();
}

void DeclareOpenPart(IVQWidger* w, CVQStatus* ctx) {
    CVQPanelWriter p(w, ctx, Filer().ModuleKey());
    void* browser = &ModuleBrowser();
    p.Add(VQW_KIND_IMAGE, nullptr, nullptr, kBarButton, 0, 0, "OpenBig", "Open file (CTRL+O)");
    p.BindTo(browser, ManagerCommand, VQI_COMMAND_LOAD, 0,
             "&CVQManager::Oper,GetParam_(VQI_COMMAND_LOAD),GetParam_()");
    // The drop-down is the split button's child: a press on the button's
    // corner opens the pop-up among the button's children.
    p.Open();
    p.Add(VQW_KIND_CONTEXT_POPUP, nullptr, nullptr, kDropDown, 1, 0, nullptr, nullptr);
    p.Open();
    p.Add(VQW_KIND_MENU_ENTRY, "Open file browser", nullptr, 0, 0, 0, nullptr, nullptr);
    p.BindTo(browser, ManagerCommand, VQI_COMMAND_OPEN_BROWSER, 0,
             "&CVQManager::Oper,GetParam_(VQI_COMMAND_OPEN_BROWSER),GetParam_(0)");
    p.Add(VQW_KIND_MENU_ENTRY, "Open data browser", nullptr, 0, 0, 0, nullptr, nullptr);
    p.BindTo(browser, ManagerCommand, VQI_COMMAND_OPEN_BROWSER, 3,
             "&CVQManager::Oper,GetParam_(VQI_COMMAND_OPEN_BROWSER),GetParam_(3)");
    DeclareSaveOpenPanel(w, 1, ctx);
    p.Close();
    p.Close();
}

void DeclareSavePart(IVQWidger* w, CVQStatus* ctx, uint32_t state) {
    CVQPanelWriter p(w, ctx, Filer().ModuleKey());
    int32_t claimed = 0;
    Call(VQR_OPERATION_EVENT, ctx, VQEV_SIGN_ON_SAVE, 0, &claimed);
    // An observer that sets claimed replaces the save button: the FileSave hooks are called in its
    // place, and the standard button and its menu are not declared.
    if (claimed) {
        Call(VQR_CALL_HOOKS, ctx, 0, 0, const_cast<char*>("FileSave"));
        return;
    }
    const uint32_t disabled = (state & 0x2) ? 0 : VQWF_DISABLED;
    p.Add(VQW_KIND_IMAGE, nullptr, nullptr, kBarButton | disabled, 0, 0, "SaveBig",
          "Save as data (CTRL+S)");
    p.BindTo(&ModuleBrowser(), ManagerCommand, VQI_COMMAND_SAVE, 0,
             "&CVQManager::Oper,GetParam_(VQI_COMMAND_SAVE),GetParam_()");
    p.Open();
    p.Add(VQW_KIND_CONTEXT_POPUP, nullptr, nullptr, kDropDown | disabled, 1, 0, nullptr, nullptr);
    p.Open();
    DeclareSaveOpenPanel(w, 2, ctx);
    p.Close();
    p.Close();
}

}  // namespace

CVQFileBar& ModuleFileBar() {
    static CVQFileBar bar;
    return bar;
}

int32_t BuildFileTopBar(IVQWidger* w, CVQStatus* ctx) {
    CVQPanelWriter p(w, ctx, Filer().ModuleKey());
    if (!w || !ctx) return 0;
    // Without a state word the bar is built as for 0: saving disabled and the options not those of
    // a single spectrum. A state of 0x12 gives single-spectrum options and an enabled save button.
    const uint32_t state = ctx->m_pBusyWord ? static_cast<uint32_t>(ctx->m_pBusyWord->load()) : 0;
    DeclareOptions(w, ctx, (state & 0x10) != 0);
    DeclareOpenPart(w, ctx);
    DeclareSavePart(w, ctx, state);
    return 0;
}

int32_t FileBarCommand(void*, int32_t code, int32_t, CVQStatus* ctx) {
    if (code != VQI_COMMAND_LOAD && code != VQI_COMMAND_SAVE) return 0;
    const bool load = code == VQI_COMMAND_LOAD;
    if (!Call(VQR_IS_GUI_THREAD, ctx)) {
        if (load)
            RunLoadQueue(ctx);
        else
            RunSaveQueue(ctx);
        return 0;
    }
    // An ID of 0 makes the save dialog take the current data.
    int32_t id = 0, size = 0;
    if (load) {
        // The open command alone offers file lists.
        SetFileListFilter(true);
        RunOpenSaveDialog(0, &id, ctx, nullptr, 0, &size, kQueueMode, 0, nullptr);
        // Reset once the dialog has returned, so that open dialogs started elsewhere do not offer
        // file lists.
        SetFileListFilter(false);
    } else {
        RunOpenSaveDialog(1, &id, ctx, nullptr, 0, &size, kQueueMode, 0, nullptr);
    }
    return 0;
}

}  // namespace vqfiler

int32_t FileTopBarHook(void*, intptr_t widger, intptr_t, CVQStatus* ctx) {
    return vqfiler::BuildFileTopBar(reinterpret_cast<IVQWidger*>(widger), ctx);
}
