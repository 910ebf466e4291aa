/*
 * Carries out the numbered commands that menus and panels bind to BeterOper: batch export, new
 * folder, project list edits, saving a file list, recent files and the data list. The code selects
 * the case and the argument narrows it, for instance to a format or a list index. The cases work
 * on shared state: the module parameters, the current variables and the Filer object, whose
 * m_bRebuild flag is raised after a project list change. Callers learn nothing from the result,
 * which is 0 on each path.
 */
#include "beter_commands.h"

#include <filesystem>

#include "../batch_export.h"
#include "../data_list.h"
#include "../file_list_commands.h"
#include "../file_lists.h"
#include "../file_names.h"
#include "../file_options.h"
#include "../filer_state.h"
#include "../load_save.h"
#include "browser_panel.h"
#include "file_dialog_class.h"
#include "platform/os/win_constants.h"
#include "sdk/module_utils.h"
#include "sdk/name_key.h"
#include "sdk/vq_codes.h"

namespace {

int32_t Call(int32_t code, CVQStatus* ctx, int32_t i1 = 0, int32_t i2 = 0, void* p1 = nullptr,
             void* p2 = nullptr) {
    return Filer().Root()->RootCall(code, ctx, i1, i2, p1, p2, nullptr, nullptr);
}

// Fills in the first %s only; a text without one comes back unchanged, so a translation lacking
// the marker still shows, just without the path.
std::u16string Replace(std::u16string text, const std::u16string& argument) {
    const size_t at = text.find(u"%s");
    if (at != std::u16string::npos) text.replace(at, 2, argument);
    return text;
}

void Tell(CVQStatus* ctx, const char16_t* format, std::u16string path, bool shorten) {
    const std::u16string text = TranslatedText(format, 100, ctx);
    // A path of 50 characters loses its first 10 and ends up 43 long with the dots; the end is
    // kept because it holds the file name.
    if (shorten && path.size() > 40) path = u"..." + path.substr(path.size() - 40);
    Filer().Root()->ShowMessage(Replace(text, path).c_str(), ctx, nullptr, MB_OK, 0, 0, VQB_WIDE,
                                0);
}

void OpenRecent(int32_t index, CVQStatus* ctx) {
    const CVQVar recent = ModuleParams(ctx)["RecentFiles"];
    if (index < 0 || index >= recent.GetSize()) return;
    const std::u16string path = recent[index].GetWString().c_str();
    std::error_code error;
    const bool exists = std::filesystem::exists(NativePath(path), error);
    // On the GUI thread the call only reports a missing file and returns; the load below is
    // reached only off that thread, where a missing file ends silently.
    if (Call(VQR_IS_GUI_THREAD, ctx)) {
        if (!exists) Tell(ctx, u"The file <%s> does not exist.", path, false);
        return;
    }
    if (!exists) return;
    Call(VQR_PROGRESS, ctx, 0, -1, const_cast<char*>("Data loading."));
    int32_t id = 0, size = 0;
    LoadSaveDispatch(0, &id, path.c_str(), nullptr, &size, ctx);
    CVQFiler& filer = Filer();
    // Tested after the load and cleared here, so a set flag skips the compatibility check once
    // rather than for later loads too.
    if (filer.m_bWorkspace)
        filer.m_bWorkspace = false;
    else
        CheckCompatibility(path, id, ctx);
    Call(VQR_PROGRESS, ctx, -1, -1);
}

void NewFolder(CVQStatus* ctx) {
    const std::u16string folder = CurrentVars(ctx)["Info"]["DataFolder"].GetWString().c_str();
    if (!folder.empty()) vqfiler::ModuleBrowser().MakeNewFolder(SlashPath(folder), ctx);
}

}  // namespace

int32_t BeterOper(void*, int32_t code, int32_t argument, CVQStatus* ctx) {
    const CVQVar params = ModuleParams(ctx);
    switch (code) {
        case 0:
        case 1:
            BatchCommand(code, argument, ctx);
            break;
        case VQI_COMMAND_NEW:
            NewFolder(ctx);
            break;
        case VQI_COMMAND_NEW_FILE: {
            const std::u16string file =
                CurrentVars(ctx)["Datas"][CurrentDataID(ctx)]["File"].GetWString().c_str();
            if (!file.empty()) {
                const CVQVar projects = params["ProjectFiles"];
                projects[PathEntryKey(projects, file)] = file.c_str();
                Filer().m_bRebuild = true;
            }
            break;
        }
        case VQI_COMMAND_DEL_FILE: {
            // The browser shows the project list line by line.
            if (static_cast<int32_t>(params["TreeMode"]) != 2) break;
            vqfiler::CVQTree& tree = vqfiler::ModuleBrowser().Tree();
            // In this mode the tree's line number doubles as the index into ProjectFiles, so a
            // negative line or one past the end must be refused before the removal.
            const int32_t line = tree.IndexOf(tree.Current());
            const CVQVar projects = params["ProjectFiles"];
            if (line < 0 || line >= projects.GetSize()) break;
            projects[line].Remove(1);
            Filer().m_bRebuild = true;
            break;
        }
        case VQI_COMMAND_SAVE_LIST: {
            int32_t answer = 1;
            // The observer may move where the dialog starts (enforced folders).
            const std::u16string start = VQAnnounceFileDialog(
                Filer().Root(), ctx, VQEV_DIALOG_DATA_SAVE, params["path"].GetWString().c_str());
            const auto chosen = PlainSaveDialog(u"File List(*.lst)|*.lst|", u".lst", start);
            std::u16string path = chosen ? *chosen : std::u16string();
            // Sent even after a cancelled dialog, then with an empty path. The answer starts at 1,
            // so saving goes ahead unless the observer changes it.
            Call(VQR_OPERATION_EVENT, ctx, VQEV_FILE_CHOSEN, VQEV_DIALOG_DATA_SAVE, &answer,
                 path.data());
            if (!chosen || answer != 1) break;
            const size_t slash = path.find_last_of(u'/');
            // The slash is kept: D:/a/b.lst stores D:/a/ as the next starting folder.
            if (slash != std::u16string::npos) params["path"] = path.substr(0, slash + 1).c_str();
            SaveFileList(path, argument != 0, ctx);
            break;
        }
        case VQI_COMMAND_OPEN_RECENT:
            OpenRecent(argument, ctx);
            break;
        case VQI_COMMAND_SHOW_HIDE:
            DataListShowHide(argument, ctx);
            break;
        case VQI_COMMAND_OPEN_CLOSE:
            DataListClose(argument, ctx);
            break;
        default:
            break;
    }
    return 0;
}
