/*
 * Starts modules that link to an outside program, declares their panels and hands project data
 * over to them as a file. A VQLinkModule describes one such module, and its address travels
 * through the hooks into the builders, which read the panel texts and commands from it.
 * StartLinkModule has to run first, since it starts the module state whose key the builders and
 * the path setting use. ExportForLink has a writer module fill a fresh file and returns its path,
 * or an empty text on failure.
 */
#include "link_module.h"

#include <optional>

#include "outside_program.h"
#include "platform/os/text.h"
#include "platform/os/win_constants.h"
#include "platform/ui/file_dialog.h"
#include "sdk/name_key.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_par.h"
#include "sdk/vq_stamp_sum.h"
#include "sdk/vq_widget_kinds.h"

namespace {

void DeclareLinkSettings(CVQPanelWriter& panel, const VQLinkSettings& s) {
    panel.Add(VQW_KIND_LINK, s.title, nullptr, s.titleFlags);
    panel.NoCommand();
    panel.Open();
    panel.Add(VQW_KIND_COMMAND_POPUP, nullptr, nullptr, 0x1000, 1);
    // Exactly one group is open after this, whether the branch runs or not, so the single Close at
    // the end fits both layouts.
    if (!s.oneGroup) {
        panel.Close();
        panel.Open();
    }
    panel.Add(VQW_KIND_MENU_ENTRY, s.button);
    panel.Bind(s.proc, s.operation, 0, s.command);
    panel.Close();
}

// The builders are registered with the link module as their object; the
// panels bind their commands to the module's command object.
int32_t BuildTopBar(void* object, intptr_t widger, intptr_t, CVQStatus* ctx) {
    // Without a widger or a status nothing can be declared; 0 is returned as after a normal pass.
    if (!widger || !ctx) return 0;
    const VQLinkModule& link = *static_cast<const VQLinkModule*>(object);
    CVQPanelWriter panel(reinterpret_cast<IVQWidger*>(widger), ctx, link.module->Key(), link.commands);
    // The busy word is read once per pass, and a status without one counts as 0.
    link.declareTopBar(panel, ctx->m_pBusyWord ? ctx->m_pBusyWord->load() : 0);
    return 0;
}

int32_t BuildSettings(void* object, intptr_t widger, intptr_t, CVQStatus* ctx) {
    if (!widger || !ctx) return 0;
    // Reverses the cast made at registration in StartLinkModule, so the object passed there must
    // be a VQLinkModule.
    const VQLinkModule& link = *static_cast<const VQLinkModule*>(object);
    CVQPanelWriter panel(reinterpret_cast<IVQWidger*>(widger), ctx, link.module->Key(), link.commands);
    DeclareLinkSettings(panel, link.settings);
    return 0;
}

}  // namespace

bool StartLinkModule(const VQLinkModule& link, IVQRoot* root, int32_t key, CVQParList* params,
                     CVQStatus* ctx) {
    CVQModuleState& module = *link.module;
    // True comes back for the first call only, so a caller can tie its own one-time setup to it.
    if (!module.IsFirstCall(key, params)) return false;
    module.Start(root, key, ctx);
    // The hooks keep this address, so the description must live as long as they do. The builders
    // use it as const again.
    void* object = const_cast<VQLinkModule*>(&link);
    VQRegisterHook(root, "CustomTopBar", BuildTopBar, object, 0, VQH_BUILDER, module.KeyAddress(), ctx);
    // The hash of the settings name ties this builder to one settings page; the top-bar hook
    // passes 0 instead.
    VQRegisterHook(root, "CustomGUI", BuildSettings, object, static_cast<int32_t>(GetHash(link.settingsName)),
                   VQH_BUILDER, module.KeyAddress(), ctx);
    // The default fills only an empty path, so one the user has chosen survives the next start.
    if (link.defaultPath && ctx && std::string(LinkPathSetting(module, ctx).GetString().c_str()).empty())
        LinkPathSetting(module, ctx) = link.defaultPath;
    return true;
}

// Returns the node rather than its text, so the same call serves for reading and for assigning.
CVQVar LinkPathSetting(const CVQModuleState& module, CVQStatus* ctx) {
    return ConfigRoot(ctx)["Setup"][module.Key()]["Path"];
}

void AskFolderSetting(const CVQVar& setting, const char16_t* title) {
    kestrola::ui::FolderDialogRequest request;
    request.title = title;
    const std::optional<std::u16string> chosen = kestrola::ui::RunFolderDialog(request);
    // Leaving the dialog without a choice stores an empty path. The converted text is a temporary
    // that lasts only to the end of this statement.
    setting = chosen ? kestrola::os::utf16ToCp1252(*chosen).c_str() : "";
}

std::u16string ExportForLink(IVQRoot* root, CVQStatus* ctx, const char* writer, int32_t mode, int32_t key,
                             const CVQVar& data, const std::filesystem::path& file, VQStillModified keep) {
    if (!FreshExportFile(file)) {
        root->ShowMessage((u"Cannot create <" + kestrola::os::utf8ToUtf16(file.string()) + u">").c_str(), ctx,
                          u"", MB_OK | MB_ICONERROR, 0, 0, VQB_WIDE, 0);
        return {};
    }
    // Read before the writer runs, because the call may change the mark that tells whether the
    // data is saved.
    const bool saved = IsSaved(data);
    // The parameter list holds a pointer into this string, so it must stay alive and unchanged
    // until CallModule returns.
    std::u16string wide = kestrola::os::utf8ToUtf16(file.string());
    CVQParList params("Mode", CVQPar(mode), "DataID", CVQPar(key), "FileName",
                      CVQPar(static_cast<void*>(wide.data())));
    const int32_t status = root->CallModule(writer, "LoadSave", &params, ctx, 0);
    // An export is not a save: data that was modified before must still count as modified
    // afterwards. This is done before the status is tested, so it holds for a failed export too.
    if (!saved && data.Exists()) {
        if (keep == VQStillModified::LowerByOne)
            data["Stamp"]["FileDirty"] += -1;
        else
            data["Stamp"]["FileDirty"] = VQStampSum(data.GetStamp(), 1);
    }
    // The writer has said why it failed; no program gets the empty file.
    if (FAILED(status)) {
        // With an error code remove does not throw, and a file that cannot be deleted does not
        // change the result.
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
        return {};
    }
    return wide;
}
