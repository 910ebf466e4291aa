// The module's spine: the entry point, the start-up (defaults, hooks), the
// analysis table, the panel hook, the debug log and the tree helpers the
// other files share.

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <fstream>

#include "modules/common/custom/VQMultivariate/multivariate.h"
#include "modules/common/custom/VQMultivariate/pls.h"
#include "platform/os/folders.h"
#include "platform/os/text.h"
#include "sdk/module_request.h"
#include "sdk/name_key.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_max_row.h"

namespace {

// Starts the module and holds the state and helpers its analyses share. The first entry call
// stores the root and key in g_Module, then registers hooks whose object is the one manager;
// panel, pop-up and idle calls come in through those hooks, cast the object back and enter the
// manager. The tree helpers reach their nodes through the key in g_Module, so they serve only
// after that first call. Deleting results follows the link lists under "Depends" from the active
// data document. The "Close" call releases the engine under its lock.
CVQModuleState g_Module;
std::atomic<int32_t> g_nLogCounter{0};

// Rows are found by position, so their order must stay that of VQSoloAnalysis: DCA is row 2 and
// HCA row 3.
constexpr CVQAnalysisNames kTable[5] = {
    {"PCA", "PCAM", "PCAS", "PCACount", "PCAMode", "PCADirty", "PCADirtyTime", "PCAShow", "PCACheck",
     "PCAColors", "PC", "Component", "Components : ", "Var", "AccumVar"},
    {"MCR", "MCRM", "MCRS", "MCRCount", "MCRMode", "MCRDirty", "MCRDirtyTime", "MCRShow", "MCRCheck",
     "MCRColors", "Loading", "Loading", "Loadings : ", "Var", "AccumVar"},
    {"DCA", "DCAM", "DCAS", "DCACount", "DCAMode", "DCADirty", "DCADirtyTime", "DCAShow", "DCACheck",
     "DCAColors", "DCA", "", "Number of classes", "Count", "CountPer"},
    {"HCA", "HCAM", "HCAS", "HCACount", "HCAMode", "HCADirty", "HCADirtyTime", "HCAShow", "HCACheck",
     "HCAColors", "HCA", "", "Number of classes", "Count", "CountPer"},
    {"PLS", "PLSM", "PLSS", "PLSCount", "PLSMode", "PLSDirty", "PLSDirtyTime", "PLSShow", "PLSCheck",
     "PLSColors", "PLS", "", "Number of factors", "None", "None"},
};

constexpr uint32_t kColours[11] = {0x0000FF, 0x00FF00, 0xFF0000, 0x670067, 0x00BFFF, 0xCC9900,
                                   0x009965, 0xCB65FF, 0xFF0080, 0xFF8080, 0x80A080};

int32_t PanelHook(void* object, intptr_t widger, intptr_t, CVQStatus* ctx) {
    return static_cast<CVQManager*>(object)->BuildPanels(reinterpret_cast<IVQWidger*>(widger), ctx);
}
int32_t PopupHook(void* object, intptr_t widger, intptr_t, CVQStatus* ctx) {
    return static_cast<CVQManager*>(object)->OnScorePopup(reinterpret_cast<IVQWidger*>(widger), ctx);
}
int32_t IdleHook(void* object, intptr_t, intptr_t, CVQStatus* ctx) {
    return static_cast<CVQManager*>(object)->OnIdle(ctx);
}

// Runs after g_Module has its root and key: the hooks take the key's address as owner, and
// SoloParams looks up its nodes by the key itself.
void Initialise(IVQRoot* root, CVQStatus* ctx) {
    RegisterModelFileType();
    CVQManager& m = Manager();
    m.m_nNesting = 0;
    m.m_bPopupPCA = m.m_bPopupMCR = m.m_bPopupHCA = m.m_bPopupDCA = false;
    m.m_bBusy = 0;
    m.m_bModelToEngine = 1;
    m.m_bModelCreated = 0;
    const int32_t* owner = g_Module.KeyAddress();
    VQRegisterHook(root, "RightMap", PanelHook, &m, 0, VQH_BUILDER, owner, ctx);
    VQRegisterHook(root, "RightMapi", PanelHook, &m, 0, VQH_BUILDER, owner, ctx);
    VQRegisterHook(root, "MainPopUp", PopupHook, &m, static_cast<int32_t>(GetHash("QFormat")), VQH_BUILDER,
                   owner, ctx);
    VQRegisterHook(root, "Paint", PaintLimitLines, &m, 0, VQH_PAINT, owner, ctx);
    VQRegisterHook(root, "Idle", IdleHook, &m, 0, VQH_CALL, owner, ctx);
    // Without a call context the hooks are still registered, but the stored parameters can't be
    // reached, so their defaults are left out.
    if (!ctx) return;
    const CVQVar params = SoloParams(ctx);
    for (int32_t i = 0; i < 5; ++i) {
        const CVQVar count = params[Analysis(i).count];
        // A missing count and a stored 0 or 1 become 2; a stored 5 stays. Values above
        // kSoloMaxCount are not lowered here.
        if (!count.Exists() || static_cast<int32_t>(count) < 2) count = 2;
    }
    for (int32_t i = 0; i < 5; ++i) {
        const CVQVar check = params[Analysis(i).check];
        // Only 0 is replaced. The panels take an analysis as in use when this node is exactly 1,
        // so another non-zero value survives as not in use.
        if (static_cast<int32_t>(check) == 0) check = 1;
    }
    params["PCAShow"][1].SetDefault(1);
    params["MCRShow"][1].SetDefault(1);
}

}  // namespace

const CVQAnalysisNames& Analysis(int32_t index) {
    return kTable[index < 0 ? 0 : index > 4 ? 4 : index];
}

uint32_t DefaultColour(int32_t n) {
    // The second remainder brings negative numbers into range: -1 gives -1, then 10, the last
    // colour; 12 gives 1.
    return kColours[((n % 11) + 11) % 11];
}

CVQManager& Manager() {
    static CVQManager manager;
    return manager;
}
IVQRoot* SoloRoot() { return g_Module.Root(); }
int32_t SoloKey() { return g_Module.Key(); }

int32_t OperProc(void* object, int32_t command, int32_t second, CVQStatus* ctx) {
    return static_cast<CVQManager*>(object)->Oper(command, second, ctx);
}

CVQVar Cur(const CVQStatus* ctx) { return CurrentRoot(ctx); }
CVQVar SoloParams(const CVQStatus* ctx) { return ParamRoot(ctx)["Params"][g_Module.Key()]; }
CVQVar SoloLocals(const CVQStatus* ctx) { return CurrentRoot(ctx)["Locals"][g_Module.Key()]; }
int32_t ActiveImage(const CVQStatus* ctx) { return Cur(ctx)["ActDataType"]["SpIm"].Get(-1); }

int32_t CVQManager::BuildPanels(IVQWidger* widger, CVQStatus* ctx) {
    if (!widger || !ctx) return 0;
    // Stays raised while the panels and the dialog are declared; the early return comes before it,
    // so the count is balanced on both paths.
    ++m_nNesting;
    // HCA is declared ahead of DCA, unlike the index order; the builder finds its row by index, so
    // this list only sets the sequence of declaration.
    for (int32_t index : {VQ_SOLO_PCA, VQ_SOLO_MCR, VQ_SOLO_HCA, VQ_SOLO_DCA})
        BuildAnalysisPanel(*this, index, widger, ctx);
    BuildPLSPanel(*this, widger, ctx);
    DeclarePLSDialog(ctx, widger, this);
    --m_nNesting;
    return 0;
}

// ---- Debug log ---------------------------------------------------------------

bool DebugLogOn(CVQStatus* ctx) {
    // Both switches must be on: bit 2 of the program's module flags and bit 1 of this module's own
    // "Log" node. With 3 and 1 it logs, with 1 and 1 it does not.
    return (static_cast<int32_t>(Cur(ctx)["Info"]["Modules"]) & 2) &&
           (static_cast<int32_t>(SoloLocals(ctx)["Log"]) & 1);
}

void WriteDebugLog(CVQStatus* ctx, std::u16string_view text) {
    if (!DebugLogOn(ctx)) return;
    // The number keeps apart the files of messages written within the same second.
    const int32_t number = ++g_nLogCounter;
    char stamp[128] = {};
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    if (localtime_r(&now, &local)) std::strftime(stamp, sizeof stamp, "KRdebug%Y%m%d_%H%M%S", &local);
    char name[160];
    std::snprintf(name, sizeof name, "%s.%d.txt", stamp, number);
    const std::filesystem::path file = kestrola::os::userDataFolder() / "Log" / name;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) return;
    for (char16_t c : text) {
        // Written low byte first whatever the machine's byte order, with no byte order mark:
        // U+20AC becomes AC 20.
        const char bytes[2] = {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
        out.write(bytes, 2);
    }
}

void WriteDebugLogText(const char16_t* text, CVQStatus* ctx) {
    WriteDebugLog(ctx, text ? std::u16string_view(text) : std::u16string_view());
}

// ---- Tree helpers --------------------------------------------------------------

std::u16string WideText(const CVQVar& node) {
    const CVQWString text = node.GetWString();
    return text.c_str() ? std::u16string(text.c_str()) : std::u16string();
}
std::string NarrowText(const CVQVar& node) {
    const CVQString text = node.GetString();
    return text.c_str() ? std::string(text.c_str()) : std::string();
}
std::u16string Widen(std::string_view ascii) {
    return kestrola::os::cp1252ToUtf16(ascii);
}

std::string Fill(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The measuring pass uses up the argument list it reads, so it gets a copy and the original is
    // left for the writing pass.
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    // The extra byte is the terminator, which falls on the string's own closing zero. A format
    // error (n below 0) or an empty result skips this and gives an empty text.
    if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);
    return text;
}

std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

int32_t LineCount(const CVQVar& data, int32_t total, int32_t points) {
    if (points <= 0) return 0;
    // Whole lines only: 10 values at 3 points give 3 lines and the tenth value is left out. Zero
    // points returned before this division.
    int32_t lines = total / points;
    lines = VQLinesUpToMaxRow(lines, data["Temp"]["MaxRow"]);
    return lines;
}

CVQSizes SizesOf(const CVQVar& data) {
    CVQSizes s;
    int32_t lengths[VQ_MAX_AXES] = {};
    CVQVar path = data;
    int32_t product = 1;
    s.dims = SoloRoot()->GetMatrixSize(&path, nullptr, lengths, nullptr, &product, nullptr);
    s.points = lengths[0];
    s.l2 = std::max(1, lengths[1]);
    s.l3 = std::max(1, lengths[2]);
    s.spectra = std::max(1, product);
    return s;
}

// ---- Result deletion and history -------------------------------------------------

int32_t DeleteAnalysisResults(CVQManager& m, int32_t index, CVQStatus* ctx) {
    const CVQAnalysisNames& a = Analysis(index);
    const CVQVar cur = Cur(ctx);
    const int32_t image = ActiveImage(ctx);
    const CVQVar md = cur["Datas"][image][a.name]["MD"];
    if (index == VQ_SOLO_DCA) {
        std::lock_guard lock(m.m_ClassLock);
        m.m_aClasses.Clear();
        md["DCA"].Remove(1);
    } else if (index == VQ_SOLO_HCA) {
        for (const char* node : {"Dendo", "Dendomax", "HCAClass", "HCA"}) md[node].Remove(1);
    }
    cur["Datas"][image]["MVA"][a.dirty].Remove(1);
    cur["Datas"][image]["MVA"][a.dirtyTime].Remove(1);
    const int32_t key = cur["Datas"][image].GetID();
    cur["Areas"][a.name]["Datas"].Remove(1);
    md[a.stat1].Remove(1);
    md[a.stat2].Remove(1);
    cur["Datas"][key][a.name]["Scores"].Remove(1);
    // Scores go first, then models, and the documents before the link list that names them: once
    // the list is gone they could no longer be found through it.
    for (const char* list : {a.scores, a.models}) {
        if (list == a.models) cur["Datas"][key][a.name]["Models"].Remove(1);
        const CVQVar links = cur["Depends"][key][list];
        for (int32_t j = links.GetSize() - 1; j >= 0; --j) {
            const int32_t v = links[j].Get(-1);
            if (v != 0) cur["Datas"][v].Remove(1);
        }
        links.Remove(1);
    }
    // Bit 0x10 is the panel's "Show score scatter plot" or "Show dendrogram" box; the documents of
    // that extra display are removed only while it is ticked.
    if (static_cast<int32_t>(SoloParams(ctx)[a.mode]) & 0x10) {
        const CVQVar extra = cur["Depends"][key]["SoloC"];
        for (int32_t j = 0; j < extra.GetSize(); ++j) {
            const int32_t v = extra[j];
            if (v != 0) cur["Datas"][v].Remove(1);
        }
    }
    return 0;
}

int32_t GetHistoryMark(CVQStatus* ctx) {
    const CVQVar history = Cur(ctx)["Datas"][ActiveImage(ctx)]["Tables"]["History"];
    const int32_t n = history.GetSize();
    return history[n - 1]["Value"];
}

void WriteGeneratedHistory(const CVQVar& data, const char* text, CVQStatus* ctx) {
    const CVQVar entry = data["Tables"]["History"][0];
    entry["Name"] = "Generated";
    entry["Params"] = text;
    std::string stamp;
    entry["Value"] = FormatTimeStamp(&stamp);
    IVQRoot* root = SoloRoot();
    const int32_t flags = root ? root->RootCall(VQR_APP_FLAGS, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr) : 0;
    if (flags & 0x1000000) {
        const CVQVar user = ConfigRoot(ctx)["Common"]["Temp"]["User"];
        entry["User"].CopyFrom(user["Name"]);
        entry["Level"] = static_cast<int32_t>(user["Level"]);
    }
    data["Tables"]["History"][1].Remove(-1);
}

int32_t MarkResultOrigin(const CVQVar& result, const CVQVar& source, int32_t kind, CVQStatus* ctx) {
    result["Tables"].CopyFrom(source["Tables"]);
    // The copied tables bring the source's history along; it has to go before the new entry is
    // written, so that the result's history starts with its own "Generated" entry.
    result["Tables"]["History"].Remove(1);
    result["Parent"] = source.GetID();
    WriteGeneratedHistory(result, Analysis(kind).name, ctx);
    return 0;
}

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params, CVQStatus* ctx) {
    if (g_Module.IsFirstCall(key, params)) {
        g_Module.Start(root, key, ctx);
        Initialise(root, ctx);
        return 0;
    }
    // Here key is compared with the hash of a request name; anything but "Close" is answered with
    // E_NOTIMPL.
    if (static_cast<uint32_t>(key) == GetHash("Close")) {
        CVQManager& m = Manager();
        // Waits for a running engine job to end. The mutex is recursive, so ReleaseEngine can take
        // it again. The model folder goes last, since the engine's model names a file in it.
        std::lock_guard engine(m.m_EngineLock);
        m.ReleaseEngine();
        m.m_pModelFolder.reset();
        return 0;
    }
    return E_NOTIMPL;
}
