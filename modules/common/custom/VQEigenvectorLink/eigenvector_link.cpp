// VQEigenvectorLink: hands the active map to an outside chemometrics
// program. The map goes out as a previous-version native map file through
// the file module; the program's automation server, created once, loads it
// into its analysis window from a command text.

#include <cstdio>
#include <optional>
#include <string>

#include "modules/common/custom/VQSpectralID/outside_program.h"
#include "platform/com/class_registry.h"
#include "platform/com/dispatch_call.h"
#include "platform/os/text.h"
#include "platform/os/win_constants.h"
#include "platform/ui/file_dialog.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_module.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_par.h"
#include "sdk/vq_widget_kinds.h"

namespace com = kestrola::com;

namespace {

enum : int32_t { VQI_SEARCH_OPEN = 0, VQI_SEARCH_FIND = 1 };
constexpr const char* kDefaultPath = "C:\\Program Files\\EVRI\\Solo+MIA\\application\\app_bin\\win32";
constexpr const char16_t* kServer = u"EigenvectorToolsV6.application";
// The server's members, by dispatch identifier.
constexpr com::DISPID kFirstFlag = 1745027080, kSecondFlag = 1745027079, kCommand = 1610809358,
                      kErrorText = 1745027081, kClose = 1610809357;
constexpr int32_t kMapActive = 8;  // bit 3 of the widget system's state word: a map is active

CVQModuleState g_Module;

class CVQExporter {
public:
    int32_t Oper(int32_t operation, int32_t, CVQStatus* ctx);
    void Close();

private:
    int32_t Export(CVQStatus* ctx);
    bool StartServer();
    std::u16string ErrorText();

    com::ComPtr<com::IDispatch> m_Server;
    bool m_bCreated = false;
};

CVQExporter& Exporter() {
    static CVQExporter exporter;
    return exporter;
}

int32_t ExporterOper(void* object, int32_t operation, int32_t second, CVQStatus* ctx) {
    return static_cast<CVQExporter*>(object)->Oper(operation, second, ctx);
}

CVQVar PathSetting(CVQStatus* ctx) {
    return ConfigRoot(ctx)["Setup"][g_Module.Key()]["Path"];
}

bool CVQExporter::StartServer() {
    if (FAILED(com::createInstance<com::IDispatch>(kServer, &m_Server)) || !m_Server) return false;
    for (auto [id, value] : {std::pair{kFirstFlag, false}, std::pair{kSecondFlag, true}}) {
        VARIANT_BOOL flag = value ? VARIANT_TRUE : VARIANT_FALSE;
        com::Variant args[] = {com::Variant::byRef(VT_BOOL, &flag)};
        com::invokeById(m_Server.get(), id, com::DISPATCH_PROPERTYPUT, args);
    }
    m_bCreated = true;
    return true;
}

std::u16string CVQExporter::ErrorText() {
    com::Variant text;
    if (m_Server && SUCCEEDED(com::invokeById(m_Server.get(), kErrorText, com::DISPATCH_PROPERTYGET,
                                              {}, &text)) &&
        text.vt == VT_BSTR && text.bstrVal)
        return text.bstrVal;
    return u"The chemometrics program's automation server is not available.";
}

int32_t CVQExporter::Export(CVQStatus* ctx) {
    IVQRoot* root = g_Module.Root();
    const int32_t active = CurrentRoot(ctx)["ActDataType"]["SpIm"].Get(-1);
    const CVQVar data = CurrentRoot(ctx)["Datas"][active];
    if (!data.Exists()) return -1;
    const int32_t key = data.GetID();
    const std::filesystem::path folder = PrivateExportFolder(root, ctx);
    if (folder.empty()) return E_FAIL;
    const std::filesystem::path file = folder / "exportEigenvector.zmc";
    if (!FreshExportFile(file)) return E_FAIL;
    const bool saved = IsSaved(data);
    std::u16string wide = kestrola::os::utf8ToUtf16(file.string());
    CVQParList params("Mode", CVQPar(int32_t{0x10001}), "DataID", CVQPar(key), "FileName",
                      CVQPar(static_cast<void*>(wide.data())));
    root->CallModule("VQFiler", "LoadSave", &params, ctx, 0);
    // An export does not make a changed map count as saved.
    if (!saved) data["Stamp"]["FileDirty"] = data.GetStamp() + 1;

    if (!m_bCreated && !StartServer()) {
        root->ShowMessage(ErrorText().c_str(), ctx, u"EigenvectorLink Exception", MB_OK | MB_ICONERROR, 0,
                          0, VQB_WIDE, 0);
        return S_OK;
    }
    const std::u16string command =
        u":plain; data='" + wide + u"'; obj=evrigui('analysis'); obj.setXblock(data);";
    com::Variant args[] = {com::Variant(command)};
    com::Variant answer;
    if (FAILED(com::invokeById(m_Server.get(), kCommand, com::DISPATCH_METHOD, args, &answer))) {
        root->ShowMessage(ErrorText().c_str(), ctx, u"EigenvectorLink Exception", MB_OK | MB_ICONERROR, 0,
                          0, VQB_WIDE, 0);
        return S_OK;
    }
    if (answer.vt == VT_I4 && answer.lVal != 0) {
        const std::string text = kestrola::os::utf16ToCp1252(ErrorText());
        root->ReportError("EigenvectorLink", 2, text.c_str(), 113, answer.lVal, ctx, 0);
    }
    return S_OK;
}

void CVQExporter::Close() {
    if (!m_bCreated || !m_Server) return;
    com::Variant ignored;
    com::invokeById(m_Server.get(), kClose, com::DISPATCH_METHOD, {}, &ignored);
    m_Server.reset();
    m_bCreated = false;
}

int32_t CVQExporter::Oper(int32_t operation, int32_t, CVQStatus* ctx) {
    switch (operation) {
        case VQI_SEARCH_FIND: {
            kestrola::ui::FolderDialogRequest request;
            request.title = u"SOLO + MIA";
            const std::optional<std::u16string> chosen = kestrola::ui::RunFolderDialog(request);
            PathSetting(ctx) = chosen ? kestrola::os::utf16ToCp1252(*chosen).c_str() : "";
            return S_OK;
        }
        case VQI_SEARCH_OPEN:
            return Export(ctx);
        default:
            return S_OK;
    }
}

int32_t BuildTopBar(void* object, intptr_t widger, intptr_t, CVQStatus* ctx) {
    if (!widger || !ctx) return 0;
    CVQPanelWriter panel(reinterpret_cast<IVQWidger*>(widger), ctx, g_Module.Key(), object);
    const int32_t state = ctx->m_pBusyWord ? ctx->m_pBusyWord->load() : 0;
    panel.Add(VQW_KIND_IMAGE, "EIGENVECTOR", nullptr, (state & kMapActive) ? 0 : VQWF_DISABLED, 0, 0,
              "EIGENVECTOR", "EIGENVECTOR");
    panel.Bind(ExporterOper, VQI_SEARCH_OPEN, 0, "&CVQExporter::Oper,GetParam_(VQI_SEARCH_OPEN),GetParam_()");
    return 0;
}

int32_t BuildSettings(void* object, intptr_t widger, intptr_t, CVQStatus* ctx) {
    if (!widger || !ctx) return 0;
    CVQPanelWriter panel(reinterpret_cast<IVQWidger*>(widger), ctx, g_Module.Key(), object);
    DeclareLinkSettings(panel, {"EigenVector", 1, false, "Set Solo+MIA path", ExporterOper, VQI_SEARCH_FIND,
                                "&CVQExporter::Oper,GetParam_(VQI_SEARCH_FIND),GetParam_()"});
    return 0;
}

}  // namespace

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params,
                                      CVQStatus* ctx) {
    if (g_Module.IsFirstCall(key, params)) {
        g_Module.Start(root, key, ctx);
        RegisterLinkBuilders(root, ctx, &Exporter(), BuildTopBar, BuildSettings, "VQEigenVectorLink",
                             g_Module.KeyAddress());
        if (ctx && std::string(PathSetting(ctx).GetString().c_str()).empty()) PathSetting(ctx) = kDefaultPath;
        return 0;
    }
    if (static_cast<uint32_t>(key) == GetHash("Close")) {
        Exporter().Close();
        return S_OK;
    }
    return E_NOTIMPL;
}
