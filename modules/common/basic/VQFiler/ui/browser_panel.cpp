/*
 * Declares the file module's browser panel, its context menu, and the batch export and recent file
 * groups. The build functions write widgets through a CVQPanelWriter and attach a handler with two
 * numbers to each active entry; a later click brings those numbers back through ManagerCommand,
 * ManagerMulti or BeterOper. One CVQBrowser, created on first use, is shared by the panels, and
 * its tree is placed in the host window that the panel declares. TreeMode in the module parameters
 * decides whether the folder view or the list of open documents is built. Open and Close calls
 * must stay balanced on each path, since builders nest inside one another on the same widger.
 */
#include "browser_panel.h"

#include <memory>
#include <string>

#include "../browser_hooks.h"
#include "../file_options.h"
#include "../filer_state.h"
#include "../save_prompt.h"
#include "beter_commands.h"
#include "data_list_panel.h"
#include "file_bar.h"
#include "platform/os/text.h"
#include "platform/ui/window.h"
#include "save_panel.h"
#include "sdk/name_key.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_widget_kinds.h"

namespace vqfiler {

namespace {

constexpr int32_t kFrame = 31;
constexpr uint32_t kNoMargins = 0x40000000;

// A menu entry's picture and text below it, as every entry of the module's
// menus has them.
void EntryRow(IVQWidger* w, uint32_t offset, const char* image, const char* text) {
    CVQPanelWriter p(w, nullptr, Filer().ModuleKey());
    p.Open();
    p.Identity(offset);
    p.Add(VQW_KIND_GRID, nullptr, nullptr, kNoMargins | 2, 100, 0, nullptr, nullptr);
    p.Open();
    p.Add(VQW_KIND_LABEL, nullptr, nullptr, 0x200000, 0, 0, image, nullptr);
    p.Add(VQW_KIND_SEPARATOR, nullptr, nullptr, 0, 2, 0, nullptr, nullptr);
    p.Close();
    p.Add(VQW_KIND_LABEL, text, nullptr, 0x10000, 0, 0, nullptr, nullptr);
    p.Close();
}

int32_t Version(CVQStatus* ctx) {
    return Filer().Root()->RootCall(VQR_VERSION, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr);
}

// The tree lives inside the panel's host window from the first pass on.
void Host(CVQBrowser& browser, HWND host) {
    CVQTree& tree = browser.Tree();
    // The menu callback is installed only when HostIn reports true. It captures the window by
    // value because it runs long after this call has returned.
    if (!tree.HostIn(host)) return;
    tree.SetContextMenu([host] {
        Filer().Root()->RootCall(VQR_CONTEXT_MENU, nullptr, static_cast<int32_t>(host), 0,
                                 nullptr, nullptr, nullptr, nullptr);
    });
}

}  // namespace

CVQBrowser& ModuleBrowser() {
    // Kept for the module's life: the program's windows hold its tree.
    static CVQBrowser* browser = nullptr;
    if (!browser) {
        browser = new CVQBrowser();
        // Kept as a member rather than run once, so that the same callbacks can be put on any tree
        // that is made later. They pass no status object, since they fire outside a panel pass.
        browser->m_OnNewTree = [](CVQTree& tree) {
            tree.SetRequestRefresh([] {
                Filer().Root()->RootCall(VQR_REFRESH, nullptr, 0, 0, nullptr, nullptr, nullptr,
                                         nullptr);
            });
            tree.SetProfileLoaded([] {
                return Filer().Root()->RootCall(VQR_VERSION, nullptr, 0, 0, nullptr, nullptr,
                                                nullptr, nullptr) > 0;
            });
            // The widget system knows the windows it made.
            tree.SetWindowKind([](HWND window) {
                int32_t key = 0;
                return Filer().Root()->RootCall(VQR_WIDGET_FROM_WINDOW, nullptr,
                                                static_cast<int32_t>(window), 0, &key, nullptr,
                                                nullptr, nullptr);
            });
        };
        // The browser already owns a tree at this point, so the hook is called by hand for it;
        // without this the first tree would have no refresh, profile or window callbacks.
        browser->m_OnNewTree(browser->Tree());
        // Lets code that knows only the filer state ask for the selected folder. An empty string
        // means that the current item is not a folder.
        Filer().m_BrowserFolderPath = [] {
            CVQTree& t = ModuleBrowser().Tree();
            TreeItem* item = t.Current();
            return t.IsFolder(item) ? t.PathOf(item) : std::u16string();
        };
    }
    return *browser;
}

// Routes one command number to one of three handlers. Dialog, load and save go to free functions
// that receive the browser pointer as it is, even null, and their result is returned; other codes
// need a browser and give 0.
int32_t ManagerCommand(void* browser, int32_t code, int32_t value, CVQStatus* ctx) {
    if (code == VQI_COMMAND_DIALOG) return ManagerOper(browser, code, value, ctx);
    if (code == VQI_COMMAND_LOAD || code == VQI_COMMAND_SAVE)
        return FileBarCommand(browser, code, value, ctx);
    if (browser) static_cast<CVQBrowser*>(browser)->Oper(code, value, ctx);
    return 0;
}

// Used for the menu entries marked multi, Open and Delete, which go to Multi instead of Oper. A
// null browser makes it do nothing.
int32_t ManagerMulti(void* browser, int32_t code, int32_t value, CVQStatus* ctx) {
    if (browser) static_cast<CVQBrowser*>(browser)->Multi(code, value, ctx);
    return 0;
}

// Serves both as a panel of its own through DataFolderHook and as the top part of
// BuildRightFilePanel, so it has to leave the nesting level as it found it: three Opens, three
// Closes.
int32_t BuildDataFolderPanel(IVQWidger* w, CVQStatus* ctx) {
    CVQPanelWriter p(w, ctx, Filer().ModuleKey());
    if (!w || !ctx) return 0;
    void* self = &ModuleBrowser();
    p.Add(kFrame, "Data folder", nullptr, 0x200000, 0, 0, nullptr,
          "Auto save and data browser folder");
    p.Open();
    p.Add(VQW_KIND_COMMAND_POPUP, nullptr, nullptr, 0x1000, 1, 0, nullptr, nullptr);
    p.Open();
    p.Add(VQW_KIND_MENU_ENTRY, "Restore default", nullptr, 0, 0, 0, nullptr, nullptr);
    p.BindTo(self, ManagerCommand, 7, 0,
             "&CVQManager::Oper,GetParam_(VQI_COMMAND_SET_DEFAULT),GetParam_()");
    p.Close();
    p.Identity(1137);
    p.Add(VQW_KIND_GRID, nullptr, nullptr, 0, 100, 0, nullptr, nullptr);
    p.Open();
    CVQVar name = CurrentVars(ctx)["Info"]["DataFolderName"];
    // The edit is given the DataFolderName variable itself rather than a text, and its command is
    // 8; the button beside it sends 6.
    p.Add(VQW_KIND_EDIT, nullptr, &name, 0x8000001, 8, 0, nullptr, nullptr);
    p.BindTo(self, ManagerCommand, 8, 0,
             "&CVQManager::Oper,GetParam_(VQI_COMMAND_EDIT_FOLDER),GetParam_()");
    p.Add(VQW_KIND_BUTTON, "...", nullptr, 0, 0, 0, nullptr, nullptr);
    p.BindTo(self, ManagerCommand, 6, 0,
             "&CVQManager::Oper,GetParam_(VQI_COMMAND_GET_FOLDER),GetParam_()");
    p.Close();
    p.Close();
    return 0;
}

// The source travels as the command code and the format as its argument. With source 1, picking
// the third entry calls BeterOper with 1 and 2, which ends in BatchCommand. A source other than 0
// or 1 would land in a different case of that switch.
void DeclareBatchGroup(IVQWidger* w, int32_t source, uint32_t extraFlags, CVQStatus* ctx) {
    CVQPanelWriter p(w, ctx, Filer().ModuleKey());
    // The observer's answer is merged into the entry flags as bits, so leaving it at 0 changes
    // nothing.
    int32_t answer = 0;
    Filer().Root()->RootCall(VQR_OPERATION_EVENT, ctx, VQEV_BATCH_EXPORT, 0, &answer, nullptr,
                             nullptr, nullptr);
    const uint32_t observer = static_cast<uint32_t>(answer);
    // Nothing to export while there is no active data.
    const int32_t state = ctx && ctx->m_pBusyWord ? ctx->m_pBusyWord->load() : 0;
    // Only bit 1 counts: a state of 2 or 3 enables the entry, 0 or 1 disables it. A missing status
    // or busy word reads as 0 and so disables it too.
    const uint32_t noData = (state & 0x2) ? 0 : VQWF_DISABLED;
    p.Add(VQW_KIND_MENU_ENTRY, "Batch export    ", nullptr, 0x4800 | observer | extraFlags | noData,
          0, 0, nullptr, nullptr);
    p.NoCommand();
    EntryRow(w, 885, nullptr, "Batch export    ");
    p.Open();
    p.Add(VQW_KIND_COMMAND_POPUP, nullptr, nullptr, 0x1000, 1, 0, nullptr, nullptr);
    p.Open();
    // The position in this array is the argument sent to the batch command, so reordering the
    // names changes which format each one exports.
    static const char* const kFormats[] = {"KR6 format", "KR5 format", "SPC format", "TXT format"};
    for (int32_t format = 0; format < 4; ++format) {
        p.Add(VQW_KIND_MENU_ENTRY, kFormats[format], nullptr, 0xB0 | observer, 0, 0, nullptr,
              nullptr);
        const std::string binding =
            "&CVQBeter::Oper,GetParam_(Command),GetParam_(" + std::to_string(format) + ")";
        p.BindTo(nullptr, BeterOper, source, format, binding.c_str());
    }
    p.Close();
    p.Close();
}

void DeclareOpenGroup(IVQWidger* w, int32_t flags, CVQStatus* ctx) {
    CVQPanelWriter p(w, ctx, Filer().ModuleKey());
    if (!w || !ctx) return;
    // Hooks run before the separator is added, so whatever they declare appears above the recent
    // files.
    Filer().Root()->RootCall(VQR_CALL_HOOKS, ctx, 0, 0, const_cast<char*>("FileOpen"), nullptr,
                             nullptr, nullptr);
    p.Add(VQW_KIND_SEPARATOR, nullptr, nullptr, 0, 1, 0, nullptr, nullptr);
    const CVQVar titles = ModuleParams(ctx)["RecentTitles"];
    const int32_t count = ModuleParams(ctx)["RecentFiles"].GetSize();
    for (int32_t i = 0; i < count; ++i) {
        // Lists the stored files from last to first. With three files, entry 1 gets index 2 and
        // entry 3 gets index 0. RecentTitles must run parallel to RecentFiles, as the count comes
        // from one and the text from the other. The index is fixed when the menu is declared;
        // OpenRecent checks its range again on the click.
        const int32_t j = count - 1 - i;
        const std::u16string text = u"" + kestrola::os::utf8ToUtf16(std::to_string(i + 1)) + u". " +
                                    titles[j].GetWString().c_str() + u"    ";
        p.Add(VQW_KIND_MENU_ENTRY, text.c_str(), nullptr, 0x800000C0u | VQW_WIDE_TEXT, 0, 0,
              nullptr, nullptr);
        p.BindTo(nullptr, BeterOper, VQI_COMMAND_OPEN_RECENT, j,
                 "&CVQBeter::Oper,GetParam_(VQI_COMMAND_OPEN_RECENT),GetParam_(Size-1-i)");
        // Skips the decorated row and leaves a plain entry. It has to come before the Open, or the
        // nesting would be left unbalanced.
        if (flags & 4) continue;
        p.Open();
        p.Identity(942);
        p.Add(VQW_KIND_GRID, nullptr, nullptr, kNoMargins | 2, 100, 0, nullptr, nullptr);
        p.Open();
        // Same layout as EntryRow, written out here because that helper takes narrow text and
        // these titles are UTF-16.
        p.Add(VQW_KIND_LABEL, nullptr, nullptr, 0x200000, 0, 0, nullptr, nullptr);
        p.Add(VQW_KIND_SEPARATOR, nullptr, nullptr, 0, 2, 0, nullptr, nullptr);
        p.Close();
        p.Add(VQW_KIND_LABEL, text.c_str(), nullptr, 0x10000 | VQW_WIDE_TEXT, 0, 0, nullptr,
              nullptr);
        p.Close();
    }
}

int32_t BuildRightFilePanel(IVQWidger* w, CVQStatus* ctx) {
    CVQPanelWriter p(w, ctx, Filer().ModuleKey());
    if (!w || !ctx) return 0;
    CVQBrowser& browser = ModuleBrowser();
    void* self = &browser;
    const CVQVar params = ModuleParams(ctx);
    // Bit 0 of AppMode forces the document list. The value is stored in the parameters, so mode 3
    // stays in force after the bit is cleared, until something else sets TreeMode. The mode is
    // read on the next line so that it sees this change.
    if (static_cast<int32_t>(CurrentVars(ctx)["Info"]["AppMode"]) & 1) params["TreeMode"] = 3;
    const int32_t mode = params["TreeMode"];
    // The data browser shows the open documents in place of the folder.
    if (mode == 3) return BuildDataListPanel(w, ctx, ModuleDataList());
    p.Identity(1259);
    p.Add(VQW_KIND_GRID, nullptr, nullptr, VQWF_STRETCH_X | VQWF_STRETCH_Y, 0, 0, nullptr, nullptr);
    p.Open();
    BuildDataFolderPanel(w, ctx);
    const HWND host = static_cast<HWND>(p.Add(
        VQW_KIND_HOST, nullptr, nullptr, VQWF_STRETCH_X | VQWF_STRETCH_Y, 3, 0, nullptr, nullptr));
    p.Close();
    if (host) {
        Host(browser, host);
        // A hidden tree is not refreshed on this pass.
        if (browser.Tree().IsVisible()) browser.Refresh(ctx);
    }
    p.Add(VQW_KIND_CONTEXT_POPUP, nullptr, nullptr, 0x101000, 0, 0, nullptr, nullptr);
    p.Open();
    bool goOn = true;
    DeclareProjectPanel(w, &goOn, ctx);
    // DeclareProjectPanel can end the menu early by clearing goOn. The popup is already open by
    // then and must be closed before leaving.
    if (!goOn) {
        p.Close();
        return 0;
    }
    // Mode 3 has returned above, so among 0 to 3 only mode 1 greys out the entries that use this
    // flag.
    const uint32_t noProject = (mode & 1) ? VQWF_DISABLED : 0;
    // One context menu line: code and multi choose the command and its handler, row is the
    // Identity number passed to EntryRow.
    struct Entry {
        const char* text;
        const char* image;
        int32_t code;
        bool multi;
        uint32_t flags;
        uint32_t row;
        const char* binding;
    };
    // Split in two arrays so that the batch export group can stand between them. New folder sends
    // 15, the same number as VQI_COMMAND_NEW, but it goes through ManagerCommand to the browser's
    // Oper, not to BeterOper.
    const Entry before[] = {
        {"Set as acquisition project", nullptr, 9, false, noProject, 1263,
         "&CVQManager::Oper,GetParam_(VQI_COMMAND_DATA_FOLDER),GetParam_()"},
        {"Open", nullptr, 13, true, 0, 1266,
         "&CVQManager::Multi,GetParam_(VQI_COMMAND_OPEN),GetParam_()"},
        {"New folder", "New", 15, false, noProject, 1269,
         "&CVQManager::Oper,GetParam_(VQI_COMMAND_NEW),GetParam_()"},
    };
    const Entry after[] = {
        {"Rename", nullptr, 2, false, 0, 1275,
         "&CVQManager::Oper,GetParam_(VQI_COMMAND_RENAME),GetParam_()"},
        {"Delete", "Del", 10, true, 0, 1278,
         "&CVQManager::Multi,GetParam_(VQI_COMMAND_CUT),GetParam_()"},
        {"Copy", nullptr, 11, false, 0, 1281,
         "&CVQManager::Oper,GetParam_(VQI_COMMAND_COPY),GetParam_()"},
        {"Paste", "Paste", 12, false, 0, 1284,
         "&CVQManager::Oper,GetParam_(VQI_COMMAND_PASTE),GetParam_()"},
    };
    auto declare = [&](const Entry& e) {
        p.Add(VQW_KIND_MENU_ENTRY, e.text, nullptr, e.flags, 0, 0, nullptr, nullptr);
        // Binding comes before EntryRow, while the menu entry is still the widget added last.
        p.BindTo(self, e.multi ? ManagerMulti : ManagerCommand, e.code, 0, e.binding);
        EntryRow(w, e.row, e.image, e.text);
    };
    for (const Entry& e : before) declare(e);
    if (Version(ctx) > 0) {
        CVQTree& tree = browser.Tree();
        const bool folder = tree.IsFolder(tree.Current());
        // Export from here needs both a folder as the current item and active data; either missing
        // condition adds the disabled flag.
        DeclareBatchGroup(w, 1, folder ? 0 : VQWF_DISABLED, ctx);
    }
    for (const Entry& e : after) declare(e);
    p.Close();
    return 0;
}

}  // namespace vqfiler

// The widger pointer arrives packed in the first integer argument and is cast back. A null one is
// answered with 0 by the builder.
int32_t RightFileHook(void*, intptr_t widger, intptr_t, CVQStatus* ctx) {
    return vqfiler::BuildRightFilePanel(reinterpret_cast<IVQWidger*>(widger), ctx);
}

int32_t DataFolderHook(void*, intptr_t widger, intptr_t, CVQStatus* ctx) {
    return vqfiler::BuildDataFolderPanel(reinterpret_cast<IVQWidger*>(widger), ctx);
}
