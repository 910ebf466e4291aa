// VQEigenvectorLink: hands the active map to an outside chemometrics
// program. The map goes out as a previous-version native map file through
// the file module; the program's automation server, created once, loads it
// into its analysis window from a command text.

#include <cstdio>
#include <filesystem>
#include <string>

#include "modules/common/custom/shared/outside_link/link_module.h"
#include "modules/common/custom/shared/outside_link/outside_program.h"
#include "platform/com/class_registry.h"
#include "platform/com/dispatch_call.h"
#include "platform/os/text.h"
#include "platform/os/win_constants.h"
#include "sdk/name_key.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_widget_kinds.h"

namespace com = kestrola::com;

namespace {

enum : int32_t { VQI_SEARCH_OPEN = 0, VQI_SEARCH_FIND = 1 };
constexpr const char* kDefaultPath = "C:\\Program Files\\EVRI\\Solo+MIA\\application\\app_bin\\win32";
constexpr const char16_t* kServer = u"EigenvectorToolsV6.application";
// The server's members, by dispatch identifier.
constexpr com::DISPID kFirstFlag = 1745027080, kSecondFlag = 1745027079, kCommand = 1610809358,
                      kErrorText = 1745027081, kClose = 1610809357;
constexpr int32_t kButtonActive = 4;  // bit 2 of the widget system's state word

CVQModuleState g_Module;

class CVQExporter {
public:
    int32_t Oper(int32_t operation, int32_t, CVQStatus* ctx);
    void Close();

private:
    int32_t Export(CVQStatus* ctx);
    bool StartServer(const CVQVar& folder);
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

bool CVQExporter::StartServer(const CVQVar& folder) {
    // The program finds its own files from the folder it is started in; a
    // folder that is not there leaves the working folder as it was.
    const std::string path =
        kestrola::os::utf16ToUtf8(kestrola::os::cp1252ToUtf16(folder.GetString().c_str()));
    std::error_code ignored;
    if (!path.empty()) std::filesystem::current_path(path, ignored);
    if (FAILED(com::createInstance<com::IDispatch>(kServer, &m_Server)) || !m_Server) return false;
    // A server that refuses a flag is not taken as made: the caller reads
    // its error text, and the next export makes a server again.
    for (auto [id, value] : {std::pair{kFirstFlag, false}, std::pair{kSecondFlag, true}}) {
        VARIANT_BOOL flag = value ? VARIANT_TRUE : VARIANT_FALSE;
        com::Variant args[] = {com::Variant::byRef(VT_BOOL, &flag)};
        if (FAILED(com::invokeById(m_Server.get(), id, com::DISPATCH_PROPERTYPUT, args))) return false;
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
    const std::u16string wide =
        ExportForLink(root, ctx, "VQFiler", 0x10001, key, data, file, VQStillModified::PastStamp);
    if (wide.empty()) return E_FAIL;

    if (!m_bCreated && !StartServer(LinkPathSetting(g_Module, ctx))) {
        root->ShowMessage(ErrorText().c_str(), ctx, u"EigenvectorLink Exception", MB_OK | MB_ICONERROR, 0,
                          0, VQB_WIDE, 0);
        m_Server.reset();
        return S_OK;
    }
    const std::u16string command =
        u":plain; data='" + wide + u"'; obj=evrigui('analysis'); obj.setXblock(data);";
    com::Variant args[] = {com::Variant(command)};
    com::Variant answer;
    // The answer is taken as the 32-bit integer it stands for, in whatever
    // type it came (a real, a short); one that is no number is an error.
    if (FAILED(com::invokeById(m_Server.get(), kCommand, com::DISPATCH_METHOD, args, &answer)) ||
        FAILED(answer.changeType(VT_I4))) {
        root->ShowMessage(ErrorText().c_str(), ctx, u"EigenvectorLink Exception", MB_OK | MB_ICONERROR, 0,
                          0, VQB_WIDE, 0);
        return S_OK;
    }
    if (answer.lVal != 0) {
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
        case VQI_SEARCH_FIND:
            AskFolderSetting(LinkPathSetting(g_Module, ctx), u"SOLO + MIA");
            return S_OK;
        case VQI_SEARCH_OPEN:
            return Export(ctx);
        default:
            return S_OK;
    }
}

void DeclareTopBar(CVQPanelWriter& panel, int32_t state) {
    panel.Add(VQW_KIND_IMAGE, "EIGENVECTOR", nullptr, (state & kButtonActive) ? 0 : VQWF_DISABLED, 0, 0,
              "EIGENVECTOR", "EIGENVECTOR");
    panel.Bind(ExporterOper, VQI_SEARCH_OPEN, 0, "&CVQExporter::Oper,GetParam_(VQI_SEARCH_OPEN),GetParam_()");
}

const VQLinkModule kLink{&g_Module, &Exporter(), "VQEigenVectorLink",
                         {"EigenVector", 1, false, "Set Solo+MIA path", ExporterOper, VQI_SEARCH_FIND,
                          "&CVQExporter::Oper,GetParam_(VQI_SEARCH_FIND),GetParam_()"},
                         DeclareTopBar, kDefaultPath};

}  // namespace

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params,
                                      CVQStatus* ctx) {
    if (StartLinkModule(kLink, root, key, params, ctx)) return 0;
    if (static_cast<uint32_t>(key) == GetHash("Close")) {
        Exporter().Close();
        return S_OK;
    }
    return E_NOTIMPL;
}
