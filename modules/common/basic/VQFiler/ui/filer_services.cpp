// The module's own answers to the load/save path: its dialogs, file lists
// and recent files, installed when the library is loaded.

#include "../file_list_commands.h"
#include "../save_prompt.h"
#include "../filer_state.h"
#include "file_dialog_class.h"
#include "save_panel.h"

namespace {

class CVQFilerServices final : public IVQFilerServices {
public:
    int32_t RunDialog(int32_t dialogMode, int32_t* dataID, CVQStatus* ctx, int32_t* dataArr,
                      int32_t count, int32_t* size, int32_t mode,
                      const char16_t* fileName) override {
        // The request's own bits 0 and 1 are the dialog's flag word: a load
        // that asks not to show its data opens it hidden.
        return RunOpenSaveDialog(dialogMode, dataID, ctx, dataArr, count, size, mode & 3, mode,
                                 fileName);
    }
    int32_t SaveGroupDialog(const int32_t* ids, int32_t count, CVQStatus* ctx) override {
        return SaveGroupAs(ids, count, ctx);
    }
    int32_t SaveActiveArea(CVQStatus* ctx) override { return SaveArea(ctx, true); }
    bool ExpandFileName(std::u16string* name, CVQStatus* ctx, bool save, int32_t* status) override {
        return HandleFileList(*name, ctx, save, status);
    }
    bool ChooseFolder(std::u16string* folder, CVQStatus*) override {
        const auto chosen = BrowseForFolder(*folder);
        if (!chosen) return false;
        *folder = *chosen;
        return true;
    }
    void AddRecentFile(const char16_t* path, CVQStatus* ctx) override {
        ::AddRecentFile(path, ctx);
    }
};

CVQFilerServices g_services;

const bool g_installed = [] {
    Filer().SetServices(&g_services);
    return true;
}();

}  // namespace
