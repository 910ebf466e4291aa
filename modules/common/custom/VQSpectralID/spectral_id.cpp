// VQSpectralID: searches the active spectrum in an outside spectral library
// program. The spectrum goes out as a GRAMS file through the exchange
// module; the program is started with that file.

#include <cstdio>
#include <string>

#include "modules/common/custom/shared/outside_link/link_module.h"
#include "modules/common/custom/shared/outside_link/outside_program.h"
#include "platform/os/text.h"
#include "platform/ui/file_dialog.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_widget_kinds.h"

namespace {

enum : int32_t { VQI_SEARCH_OPEN = 0, VQI_SEARCH_FIND = 1 };
constexpr const char* kDefaultPath = "c:\\Program Files\\Galactic\\lSpecid.exe";
constexpr int32_t kSpectrumActive = 4;  // bit 2 of the widget system's state word

CVQModuleState g_Module;

class CVQManager {
public:
    int32_t Oper(int32_t operation, int32_t, CVQStatus* ctx);
    int32_t m_nExports = 0;

private:
    CVQVar PathSetting(CVQStatus* ctx) const { return LinkPathSetting(g_Module, ctx); }
    bool AskPath(CVQStatus* ctx);
    int32_t Search(CVQStatus* ctx);
};

CVQManager& Manager() {
    static CVQManager manager;
    return manager;
}

int32_t ManagerOper(void* object, int32_t operation, int32_t second, CVQStatus* ctx) {
    return static_cast<CVQManager*>(object)->Oper(operation, second, ctx);
}

// The file dialog for the program's executable; true when one was chosen.
bool CVQManager::AskPath(CVQStatus* ctx) {
    kestrola::ui::FileDialogRequest request;
    request.filter = u"Programm (*.exe)|*.exe|All files (*)|*||";
    request.defaultExtension = u"exe";
    const std::optional<std::u16string> chosen = kestrola::ui::RunFileDialog(request);
    if (!chosen || chosen->empty()) return false;
    PathSetting(ctx) = kestrola::os::utf16ToCp1252(*chosen).c_str();
    return true;
}

int32_t CVQManager::Search(CVQStatus* ctx) {
    IVQRoot* root = g_Module.Root();
    const CVQVar datas = CurrentRoot(ctx)["Datas"];
    const int32_t active = CurrentRoot(ctx)["ActData1"].Get(-1);
    const CVQVar data = datas[active];
    const int32_t key = data.Exists() ? data.GetID() : 0;

    const std::filesystem::path folder = PrivateExportFolder(root, ctx);
    if (folder.empty()) return E_FAIL;
    char name[64];
    std::snprintf(name, sizeof name, "Kestrola%i.spc", m_nExports++);
    const std::filesystem::path file = folder / name;
    if (ExportForLink(root, ctx, "VQExchanger", 1, key, data, file, VQStillModified::LowerByOne).empty())
        return E_FAIL;

    for (;;) {
        const std::string program = kestrola::os::cp1252ToUtf8(PathSetting(ctx).GetString().c_str());
        if (StartOutsideProgram(program, {"-" + file.string(), "/s"})) return S_OK;
        if (!AskPath(ctx)) return E_FAIL;
    }
}

int32_t CVQManager::Oper(int32_t operation, int32_t, CVQStatus* ctx) {
    const CVQVar path = PathSetting(ctx);
    if (std::string(path.GetString().c_str()).empty()) path = kDefaultPath;
    switch (operation) {
        case VQI_SEARCH_FIND:
            AskPath(ctx);
            return S_OK;
        case VQI_SEARCH_OPEN:
            return Search(ctx);
        default:
            return S_OK;
    }
}

void DeclareTopBar(CVQPanelWriter& panel, int32_t state) {
    panel.Add(VQW_KIND_IMAGE, nullptr, nullptr, (state & kSpectrumActive) ? 0 : VQWF_DISABLED, 0, 0,
              "Search", "Spectral ID library");
    panel.Bind(ManagerOper, VQI_SEARCH_OPEN, 0, "&CVQManager::Oper,GetParam_(VQI_SEARCH_OPEN),GetParam_()");
}

// The program's place is set when a command runs, not at start.
const VQLinkModule kLink{&g_Module, &Manager(), "VQSpectral ID",
                         {"Spectral ID", 0, true, "Set Spectral ID path", ManagerOper, VQI_SEARCH_FIND,
                          "&CVQManager::Oper,GetParam_(VQI_SEARCH_FIND),GetParam_()"},
                         DeclareTopBar, nullptr};

}  // namespace

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params,
                                      CVQStatus* ctx) {
    return StartLinkModule(kLink, root, key, params, ctx) ? 0 : E_NOTIMPL;
}
