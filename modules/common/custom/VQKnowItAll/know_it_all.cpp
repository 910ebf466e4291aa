// VQKnowItAll: opens the active spectrum in an outside spectral analysis
// program, in its search or its identification plug-in. The spectrum goes
// out as a previous-version native file through the file module; the
// program's executable comes from the registration of its server class.

#include <optional>
#include <string>

#include "modules/common/custom/shared/outside_link/link_module.h"
#include "modules/common/custom/shared/outside_link/outside_program.h"
#include "platform/os/registry.h"
#include "platform/os/text.h"
#include "platform/os/win_constants.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_widget_kinds.h"

namespace {

// Every command, from button, menu or settings panel, reaches one handler, Oper, which either asks
// for a folder or resolves the active data entry and passes its key on with a plug-in identifier.
// Opening then runs as a chain of early returns: export first, registry lookup second, program
// start last, so a failed step leaves the later ones undone. The kLink descriptor ties the
// handler, the top bar and the path setting together for the shared link code, which the entry
// point calls.
enum : int32_t { VQI_SEARCH_OPEN = 0, VQI_SEARCH_FIND = 1, VQI_EXPERT_OPEN = 2 };
constexpr const char* kDefaultPath = "C:\\Program Files\\EVRI\\Solo+MIA\\application\\app_bin\\win32";
constexpr const char16_t* kServerKey = u"CLSID\\{D8711B25-71CA-11D3-9DFD-00E081102290}\\LocalServer32";
constexpr const char* kSearchIt = "{6D1C1A38-7310-4680-ABDC-AAF594CDA355}";
constexpr const char* kIdExpert = "{0312ED03-80ED-49CA-BCEC-2724D67332F2}";
constexpr int32_t kSpectrumActive = 4;  // bit 2 of the widget system's state word

CVQModuleState g_Module;

class CVQExporter {
public:
    int32_t Oper(int32_t operation, int32_t, CVQStatus* ctx);

private:
    void OpenInKnowItAll(const char* plugin, int32_t key, CVQStatus* ctx);
    void Tell(const char16_t* text, CVQStatus* ctx) {
        g_Module.Root()->ShowMessage(text, ctx, u"", MB_OK, 0, 0, VQB_WIDE, 0);
    }
};

// The instance is built on the first call, so its address is already valid when kLink's
// initialiser takes it.
CVQExporter& Exporter() {
    static CVQExporter exporter;
    return exporter;
}

// Bindings hold a plain function and an untyped object, so the object bound with this function
// must be a CVQExporter.
int32_t ExporterOper(void* object, int32_t operation, int32_t second, CVQStatus* ctx) {
    return static_cast<CVQExporter*>(object)->Oper(operation, second, ctx);
}

void CVQExporter::OpenInKnowItAll(const char* plugin, int32_t key, CVQStatus* ctx) {
    const CVQVar data = CurrentRoot(ctx)["Datas"][key];
    // Oper passes key 0 when there is no active entry, and the command then ends without a
    // message.
    if (!key || !data.Exists()) return;
    const std::filesystem::path folder = PrivateExportFolder(g_Module.Root(), ctx);
    if (folder.empty()) return;
    // The name is fixed, so both plug-ins' exports share one path and a later export takes the
    // place of an earlier one.
    const std::filesystem::path file = folder / "exportKnowItAll.zmb";
    if (ExportForLink(g_Module.Root(), ctx, "VQFiler", 0x10001, key, data, file,
                      VQStillModified::PastStamp).empty())
        return;

    HKEY server = 0;
    // Opening the key only separates a missing registration from an empty one, which get different
    // messages; the value is read by path below, so the handle is closed at once.
    if (kestrola::os::regOpenKey(HKEY_CLASSES_ROOT, kServerKey, &server) != ERROR_SUCCESS) {
        Tell(u"Unable to open registry", ctx);
        return;
    }
    kestrola::os::regCloseKey(server);
    const std::optional<std::u16string> program =
        kestrola::os::regGetString(HKEY_CLASSES_ROOT, kServerKey, u"");
    if (!program || program->empty()) {
        Tell(u"Unable to locate KnowItAll path", ctx);
        return;
    }
    // At most the first 260 UTF-16 units of the registered value are used; a shorter value passes
    // whole.
    StartOutsideProgram(kestrola::os::utf16ToUtf8(program->substr(0, 260)),
                        {file.string(), std::string("/pluginguid=") + plugin});
}

int32_t CVQExporter::Oper(int32_t operation, int32_t, CVQStatus* ctx) {
    switch (operation) {
        case VQI_SEARCH_FIND:
            AskFolderSetting(LinkPathSetting(g_Module, ctx), u"KnowItAll");
            return S_OK;
        case VQI_SEARCH_OPEN:
        case VQI_EXPERT_OPEN: {
            const CVQVar data = CurrentRoot(ctx)["Datas"][CurrentRoot(ctx)["ActData1"].Get(-1)];
            OpenInKnowItAll(operation == VQI_SEARCH_OPEN ? kSearchIt : kIdExpert,
                            data.Exists() ? data.GetID() : 0, ctx);
            return S_OK;
        }
        default:
            return S_OK;
    }
}

// The tests derive a widget's key from this text's hash plus the module's key, so editing the text
// changes the key.
constexpr const char* kExpertCommand = "&CVQExporter::Oper,GetParam_(VQI_EXPERT_OPEN),GetParam_()";
constexpr const char* kSearchCommand = "&CVQExporter::Oper,GetParam_(VQI_SEARCH_OPEN),GetParam_()";

void DeclareTopBar(CVQPanelWriter& panel, int32_t state) {
    // State 4 gives flags 16384; state 0 adds VQWF_DISABLED and greys the button.
    panel.Add(VQW_KIND_IMAGE, "KNOWITALL", nullptr,
              16384 | ((state & kSpectrumActive) ? 0 : VQWF_DISABLED), 0, 0, "KNOWITALL",
              "KNOWITALL");
    // Bind applies to the widget added just before it, so the two must stay adjacent.
    panel.Bind(ExporterOper, VQI_EXPERT_OPEN, 0, kExpertCommand);
    panel.Open();
    panel.Add(VQW_KIND_CONTEXT_POPUP, nullptr, nullptr, 0x101000, 1);
    panel.Open();
    panel.Add(VQW_KIND_MENU_ENTRY, "IDExpert");
    panel.Bind(ExporterOper, VQI_EXPERT_OPEN, 0, kExpertCommand);
    panel.Add(VQW_KIND_MENU_ENTRY, "SearchIT");
    panel.Bind(ExporterOper, VQI_SEARCH_OPEN, 0, kSearchCommand);
    panel.Close();
    panel.Close();
}

// The default path only seeds the folder setting; the program started comes from the registration,
// whatever that setting holds.
const VQLinkModule kLink{&g_Module, &Exporter(), "VQKnowItAll",
                         {"KnowItAll", 1, false, "Set KnowItAll path", ExporterOper, VQI_SEARCH_FIND,
                          "&CVQExporter::Oper,GetParam_(VQI_SEARCH_FIND),GetParam_()"},
                         DeclareTopBar, kDefaultPath};

}  // namespace

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params,
                                      CVQStatus* ctx) {
    return StartLinkModule(kLink, root, key, params, ctx) ? 0 : E_NOTIMPL;
}
