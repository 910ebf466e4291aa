// VQExchanger: the entry point and the one command "LoadSave".

#include <map>
#include <mutex>
#include <string>

#include "exchanger.h"
#include "formats/common/zmb_names.h"
#include "platform/os/save_status.h"
#include "platform/os/log.h"
#include "platform/os/text.h"
#include "platform/os/win_constants.h"
#include "sdk/vq_command_table.h"
#include "sdk/vq_module.h"

namespace {

CVQModuleState g_Module;
// Requests must not overlap: the host and the libraries keep shared state.
std::mutex g_RequestLock;

struct SaveFilter {
    const char* extension;
    const char* filter;
};
// By the target's extension; anything else is a native file (index 6).
constexpr SaveFilter kSaveFilters[] = {{".txt", "Text"},  {".spc", "Grams"}, {".tsf", "XTIFF"},
                                       {".tvf", "XTIFF"}, {".jpeg", "Image"}, {".jpg", "Image"}};
constexpr int32_t kNativeIndex = 6;

std::string ExtensionOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return path.substr(dot);
}

// Mode bit 0: save; bit 1 (load): the documents are not shown. The status
// of the import or export is passed on.
int32_t LoadSave(CVQParList* params, CVQStatus* ctx) {
    const auto* name = static_cast<const char16_t*>(Pointer(params, "FileName"));
    if (!name || !*name) return E_FAIL;
    int32_t localID = 0;
    int32_t* dataID = IntPlace(params, "DataID", &localID);
    const int32_t mode = Int(params, "Mode");
    const int32_t options = Int(params, "Options");
    std::lock_guard<std::mutex> lock(g_RequestLock);

    const std::u16string wide = name;
    // The libraries take the file's own UTF-8 path, so no copy is needed
    // for names outside a code page.
    const std::string path = kestrola::os::utf16ToUtf8(wide);
    const std::string extension = ExtensionOf(path);
    if ((mode & 1) == 0) {
        VQImportRequest request;
        request.ids = static_cast<VQIdList*>(Pointer(params, "DataIDs"));
        request.path = path;
        request.wide = wide;
        request.extension = extension;
        request.show = (mode & 2) == 0;
        request.dataID = dataID;
        request.options = options;
        return ImportFile(request, ctx);
    }
    int32_t index = kNativeIndex;
    const char* filter = "Native";
    for (int32_t i = 0; i < static_cast<int32_t>(std::size(kSaveFilters)); ++i)
        if (ZMBSameName(extension.c_str(), kSaveFilters[i].extension)) {
            index = i;
            filter = kSaveFilters[i].filter;
            break;
        }
    const int32_t status = ExportDocument(filter, index, ctx, *dataID, path, options);
    if (FAILED(status)) {
        const std::string reason = kestrola::os::saveFailureReason(status);
        ReportFileError(true, wide,
                        reason.empty()
                            ? "its format cannot hold this data or the file cannot be written"
                            : reason,
                        false, ctx);
    }
    return status;
}

// The filter with options that saves files of this extension, or none.
const char* OptionFilterName(const std::string& extension) {
    for (const char* native : {".zmb", ".zmc", ".zmv"})
        if (ZMBSameName(extension.c_str(), native)) return "Native";
    if (ZMBSameName(extension.c_str(), ".spc")) return "Grams";
    if (ZMBSameName(extension.c_str(), ".txt")) return "Text";
    return nullptr;
}

// The options panel of the filter that saves "FileName" (a path or just
// its extension) in "Window", a window of the widget system; for the
// native filter, the options of the kind that document "DataID" is saved
// as. S_FALSE when that filter has no options.
int32_t ShowOptions(CVQParList* params, CVQStatus* ctx) {
    const auto* name = static_cast<const char16_t*>(Pointer(params, "FileName"));
    const int32_t window = Int(params, "Window");
    if (!name || !window) return E_FAIL;
    std::lock_guard<std::mutex> lock(g_RequestLock);
    const std::string path = kestrola::os::utf16ToUtf8(name);
    std::string extension = ExtensionOf(path);
    if (extension.empty()) extension = path;
    const char* filterName = OptionFilterName(extension);
    if (!filterName) return S_FALSE;
    auto* filter = static_cast<IZMBFileFilter*>(OptionFilter(filterName, true));
    if (!filter) return E_FAIL;
    if (ZMBSameName(filterName, "Native")) {
        int32_t dims = 1;
        if (const CVQVar data = DataNode(ctx, Int(params, "DataID")); data.Exists()) {
            int32_t lengths[VQ_MAX_AXES] = {};
            int32_t kind = 0;
            CVQVar dataPath = data;
            dims = ExchangeRoot()->GetMatrixSize(&dataPath, nullptr, lengths, &kind, nullptr, nullptr);
            kind &= VQ_KIND_MASK;
            if (dims == 2 && kind != VQ_RGB && kind != VQ_PIXEL) dims = 3;
        }
        const char* save = nullptr;
        filter->GetStrings(nullptr, &save, nullptr, nullptr, 0, 0, dims <= 1 ? 1 : dims);
    }
    return filter->ShowOptions(static_cast<intptr_t>(window), 0, 0);
}

const CVQCommandTable& Commands() {
    static const CVQCommandTable table{{"LoadSave", LoadSave}, {"ShowOptions", ShowOptions}};
    return table;
}

}  // namespace

CVQKestrola& Host() {
    static CVQKestrola host;
    return host;
}

IZMBObject* OptionFilter(const std::string& filter, bool make) {
    // Kept for the life of the module: a panel's boxes write into them.
    static std::map<std::string, IZMBObject*> kept;
    auto found = kept.find(filter);
    if (found != kept.end()) return found->second;
    if (!make) return nullptr;
    IZMBObject* object = Host().CreateUnlisted(("FileFilter." + filter).c_str());
    if (object) kept[filter] = object;
    return object;
}

IVQRoot* ExchangeRoot() {
    return g_Module.Root();
}

void ReportFileError(bool save, const std::u16string& file, const std::string& reason, bool show,
                     CVQStatus* ctx) {
    IVQRoot* root = ExchangeRoot();
    if (!root) return;
    const std::string text = std::string(save ? "Cannot save <" : "Cannot open <") +
                             kestrola::os::utf16ToUtf8(file) + ">: " + reason + ".";
    kestrola::os::log(kestrola::os::LogLevel::warning, "VQExchanger", text);
    const std::string listed = kestrola::os::utf8ToCp1252(text);
    root->ReportError("VQExchanger", 0, listed.c_str(), 0, 0, ctx, 0);
    if (show) {
        const std::u16string shown = kestrola::os::utf8ToUtf16(text);
        root->ShowMessage(shown.c_str(), ctx, u"Error", MB_OK | MB_ICONERROR, 0, 0, VQB_WIDE, 0);
    }
}

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params,
                                      CVQStatus* ctx) {
    if (g_Module.IsFirstCall(key, params)) {
        g_Module.Start(root, key, ctx);
        return 0;
    }
    return Commands().Run(key, params, ctx);
}
