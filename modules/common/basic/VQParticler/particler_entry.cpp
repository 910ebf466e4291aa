// The module's entry point, its hooks, the command dispatcher, the text
// commands and "Send to Grainseek".

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include "particler.h"
#include "platform/os/files.h"
#include "platform/os/text.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/gdi_types.h"
#include "platform/ui/input_state.h"
#include "platform/ui/window.h"
#include "sdk/name_key.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_drawer.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_image_kind.h"
#include "sdk/vq_matrix_access.h"
#include "sdk/vq_max_row.h"
#include "sdk/vq_par.h"

namespace {

CVQManager g_Manager;
CVQModuleState g_Module;

template <int32_t (CVQManager::*Method)(IVQWidger*, CVQStatus*)>
int32_t Builder(void* object, intptr_t widger, intptr_t, CVQStatus* ctx) {
    return (static_cast<CVQManager*>(object)->*Method)(reinterpret_cast<IVQWidger*>(widger), ctx);
}

int32_t IdleHook(void* object, intptr_t, intptr_t, CVQStatus* ctx) {
    return static_cast<CVQManager*>(object)->Idle(ctx);
}

int32_t PaintHook(void* object, intptr_t data, intptr_t drawer, CVQStatus* ctx) {
    if (!data || !drawer) return 0;
    return static_cast<CVQManager*>(object)->PaintSchema(*reinterpret_cast<CVQVar*>(data),
                                                         reinterpret_cast<IVQDrawer*>(drawer), ctx);
}

void RegisterHooks(IVQRoot* root, CVQStatus* ctx) {
    const int32_t* owner = g_Module.KeyAddress();
    CVQManager* m = &g_Manager;
    VQRegisterHook(root, "MainTab", Builder<&CVQManager::BuildMainTab>, m, 0, VQH_BUILDER, owner, ctx);
    VQRegisterHook(root, "AreaMenu", Builder<&CVQManager::BuildAreaMenu>, m, 0, VQH_BUILDER, owner, ctx);
    // The experiment set-up and threshold panels inside the finder's tab.
    VQRegisterHook(root, "PartMeas", Builder<&CVQManager::BuildExperimentPanel>, m, 0, VQH_BUILDER, owner, ctx);
    VQRegisterHook(root, "PartThr", Builder<&CVQManager::BuildThresholdPanel>, m, 0, VQH_BUILDER, owner, ctx);
    VQRegisterHook(root, "AcqTopBar", Builder<&CVQManager::BuildTopBar>, m, 0, VQH_BUILDER, owner, ctx);
    VQRegisterHook(root, "Paint", PaintHook, m, 0, VQH_PAINT, owner, ctx);
    VQRegisterHook(root, "Idle", IdleHook, m, 0, VQH_CALL, owner, ctx);
}

// A real inline or at the caller's address; an address that does not say
// what it holds points at a real.
double DoubleParam(CVQParList* params, const char* name) {
    return params ? params->GetParam(name).GetDouble() : 0.0;
}

std::filesystem::path NativePath(const std::u16string& path) {
    return std::filesystem::path(kestrola::os::utf16ToUtf8(path));
}

std::u16string FolderOf(const std::u16string& path) {
    const size_t slash = path.find_last_of(u"/\\");
    return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash + 1);
}

// The text file the user picks, from the folder last used ("Path"), which
// becomes the picked file's; nothing on Cancel.
std::optional<std::u16string> ChooseTextFile(const CVQVar& settings, bool save) {
    kestrola::ui::FileDialogRequest request;
    request.save = save;
    request.overwritePrompt = save;
    request.filter = u"Text File (*.txt)|*.txt||";
    request.defaultExtension = u"txt";
    request.initialFolder = settings["Path"].GetWString().c_str();
    auto chosen = kestrola::ui::RunFileDialog(request);
    if (!chosen || chosen->empty()) return std::nullopt;
    settings["Path"] = FolderOf(*chosen).c_str();
    return chosen;
}

// The first bytes of a text file, at most 999999 of them: a larger file is
// cut there, a partial last line giving a record with the cells it has. The
// text ends at its first zero byte, if any.
bool ReadTextFilePrefix(const std::filesystem::path& path, std::string* text) {
    constexpr size_t kMaxBytes = 999999;
    kestrola::os::File file;
    if (!file.open(path, kestrola::os::OpenMode::read)) return false;
    text->assign(kMaxBytes, '\0');
    // The read fills the buffer unless the file ends first.
    size_t done = 0;
    if (!file.readAt(0, text->data(), kMaxBytes, done)) return false;
    text->resize(std::min(done, text->find('\0')));
    return true;
}

}  // namespace

int32_t ParticlerPrintExtra(CVQManager& m, int32_t* extra, CVQStatus* ctx);
int32_t ParticlerPrintSpectra(CVQManager& m, CVQStatus* ctx);
int32_t ParticlerPrintPage(CVQManager& m, const RECT* rect, int32_t mode, IVQDrawer* drawer, int32_t* next,
                           int32_t page, CVQStatus* ctx);

CVQManager& Particler() { return g_Manager; }
IVQRoot* ParticlerRoot() { return g_Module.Root(); }

int32_t CVQManager::Oper(int32_t code, int32_t arg, CVQStatus* ctx) {
    const CVQVar S = Settings(ctx);
    const CVQVar cur = *ctx->m_pCurrVars;
    const CVQVar P = ParticleData(ctx);
    switch (code) {
    case VQI_PARTICLER_EXTEND:
        S["Extend"] = static_cast<int32_t>(S["Extend"]) != 0 ? 0 : arg + 1;
        return 0;
    case VQI_PARTICLER_SELECT: {
        // The range starts at the row selected in the table, whichever way
        // it was selected (its index cell, the probe, an earlier click).
        const int32_t anchor = S["SelPart"];
        const int32_t slv = S["Slv"];
        // Shift alone: Ctrl with it is no range selection.
        const bool shift = (kestrola::ui::GetKeyState(VK_SHIFT) & 0x8000) != 0 &&
                           (kestrola::ui::GetKeyState(VK_CONTROL) & 0x8000) == 0;
        if (shift && anchor >= 0) {
            const int32_t last = static_cast<int32_t>(std::clamp<int64_t>(int64_t{arg} + slv, 0, INT32_MAX));
            const int32_t p = ParticleAt(last);
            const bool state = (static_cast<int32_t>(P["SelMode"][p / 32]) >> (p % 32)) & 1;
            // Positions past the table name its last particle: the walk
            // ends there, however far a stored row points.
            const int32_t end = std::max(0, m_nParticleCount.load() - 1);
            const int32_t first = std::min({anchor, last, end});
            const int32_t to = std::min(std::max(anchor, last), end);
            for (int32_t t = first; t <= to; ++t) {
                const int32_t q = ParticleAt(t);
                if (state) P["SelMode"][q / 32] |= 1 << (q % 32);
                else P["SelMode"][q / 32] &= ~(1 << (q % 32));
            }
        }
        m_nAnchorRow = static_cast<int32_t>(S["SelPart"]);
        return 0;
    }
    case VQI_PARTICLER_INCLUDE:
        if (arg == 0) {
            P["SelMode"].Remove(1);
        } else {
            const int32_t words = std::min((m_nParticleCount.load() + 31) / 32, 4096);
            for (int32_t i = 0; i < words; ++i) P["SelMode"][i] = -1;
        }
        return 0;
    case VQI_PARTICLER_OPEN:
        return OpenText(ctx), 0;
    case VQI_PARTICLER_SAVE:
        return SaveText(ctx), 0;
    case VQI_PARTICLER_COPY:
        return CopyText(ctx), 0;
    case VQI_PARTICLER_PASTE:
        return PasteText(ctx), 0;
    case VQI_PARTICLER_PRINT:
        ParticlerPrintSpectra(*this, ctx);
        return 0;
    case VQI_PARTICLER_ACT_TABLE:
        cur["Info"]["Modules"] |= 4;
        (*ctx->m_pParamVars)["Locals"]["VQReport"]["Temp"]["Area"][m_nKey]["Type"] = "Particle Table";
        cur["Widgets"]["VQPlayer"]["MainTab"] =
            static_cast<int32_t>((*ctx->m_pParamVars)["Locals"]["VQPlayer"]["Temp"]["Report"]);
        return 0;
    case VQI_PARTICLER_CURSOR: {
        MSG* message = nullptr;
        m_pRoot->RootCall(VQR_LAYOUT_INFO, ctx, 0, 0, &message, nullptr, nullptr, nullptr);
        POINT point{};
        kestrola::ui::GetCursorPos(&point);
        if (m_hTableWindow) kestrola::ui::ScreenToClient(m_hTableWindow, &point);
        return TableMouse(arg, message ? message->message : 0, point.x, point.y, ctx);
    }
    case VQI_PARTICLER_MEASUREMENT:
        return RunParticleExperiment(ctx);
    case VQI_PARTICLER_ROW:
        S["SelPart"] = arg;
        PlaceProbeOnParticle(arg, ctx);
        return 0;
    case VQI_PARTICLER_ZOOM:
        cur["Areas"]["VideoP"]["Axis"]["Mode"] &= -7;
        return 0;
    case VQI_PARTICLER_COPY_TO_GRADIENT:
        return SendToGrainseek(ctx);
    case VQI_PARTICLER_CORRECT_SPECTRUM: {
        CVQParList none;
        CallOther("VQMapping", "Modify", &none, ctx);
        return 0;
    }
    case VQI_PARTICLER_BROWSE: {
        kestrola::ui::FolderDialogRequest request;
        request.title = u"Folder";
        // The operation observer sees the dialog, may move its start and
        // may refuse its choice.
        request.initialFolder = VQAnnounceFolderDialog(m_pRoot, ctx, VQEV_DIALOG_DATA_SAVE,
                                                       S["ExpImFile"].GetWString().c_str());
        const auto folder = kestrola::ui::RunFolderDialog(request);
        if (!folder) return 0;
        int32_t answer = 1;
        m_pRoot->RootCall(VQR_OPERATION_EVENT, ctx, 40, 65, &answer, const_cast<char16_t*>(folder->c_str()),
                          nullptr, nullptr);
        if (answer == 1) S["ExpImFile"] = folder->c_str();
        return 0;
    }
    default:
        return 0;
    }
}

int32_t CVQManager::BuildText(CVQStatus* ctx, std::string* text) {
    bool isFloat = false;
    const CVQVar node = ParticleData(ctx)["PartTable"];
    void* block = nullptr;
    int32_t kind = 0;
    const int32_t count = node.Call(0, &block, 0, VQT_GET_BLOCK, &kind);
    isFloat = block && (kind & VQ_KIND_MASK) == VQ_FLOAT;
    // A table shorter than one record gives the header alone.
    if (!isFloat || count <= 0) {
        if (block) node.Release(block, VQT_GET_BLOCK);
        return E_FAIL;
    }
    *text = TableText(static_cast<float*>(block), count / kColumns, Order());
    node.Release(block, VQT_GET_BLOCK);
    return 0;
}

int32_t CVQManager::ReadText(const std::string& text, bool replace, CVQStatus* ctx) {
    const std::vector<float> records = ReadTableText(text);
    if (records.empty()) return 0;
    const CVQVar node = ParticleData(ctx)["PartTable"];
    std::vector<float> table;
    if (!replace) {
        void* block = nullptr;
        int32_t kind = 0;
        const int32_t count = node.Call(0, &block, 0, VQT_GET_BLOCK, &kind);
        if (!block || count <= 0 || (kind & VQ_KIND_MASK) != VQ_FLOAT) {
            if (block) node.Release(block, VQT_GET_BLOCK);
            return E_FAIL;
        }
        table.assign(static_cast<float*>(block), static_cast<float*>(block) + (count / kColumns) * kColumns);
        node.Release(block, VQT_GET_BLOCK);
    }
    table.insert(table.end(), records.begin(), records.end());
    void* block = nullptr;
    const int32_t count = static_cast<int32_t>(table.size());
    if (node.Call(VQ_FLOAT, &block, count, VQT_NEW_BLOCK) != count || !block) {
        if (block) node.Release(block, VQT_NEW_BLOCK);
        return E_FAIL;
    }
    std::memcpy(block, table.data(), table.size() * sizeof(float));
    node.Release(block, VQT_NEW_BLOCK);
    return 0;
}

int32_t CVQManager::SaveText(CVQStatus* ctx) {
    const auto chosen = ChooseTextFile(Settings(ctx), true);
    if (!chosen) return E_FAIL;
    std::string text;
    BuildText(ctx, &text);
    // Lines end in carriage return and line feed, as a text-mode write gives them.
    std::string file;
    for (char c : text) {
        if (c == '\n') file += '\r';
        file += c;
    }
    return kestrola::os::replaceFileAtomically(NativePath(*chosen), file) ? 0 : E_FAIL;
}

int32_t CVQManager::OpenText(CVQStatus* ctx) {
    const auto chosen = ChooseTextFile(Settings(ctx), false);
    if (!chosen) return E_FAIL;
    std::string text;
    if (!ReadTextFilePrefix(NativePath(*chosen), &text)) return E_FAIL;
    ReadText(text, true, ctx);
    return 0;
}

int32_t CVQManager::CopyText(CVQStatus* ctx) {
    std::string text;
    BuildText(ctx, &text);
    // A clipboard that cannot be opened (no GUI application, another thread) is a failure.
    return kestrola::ui::SetClipboardText(kestrola::os::utf8ToUtf16(text)) ? 0 : E_FAIL;
}

int32_t CVQManager::PasteText(CVQStatus* ctx) {
    const std::u16string text = kestrola::ui::GetClipboardText();
    if (text.empty()) return E_FAIL;
    return ReadText(kestrola::os::utf16ToUtf8(text), false, ctx);
}

namespace {

// A colour image: pixels of three or four bytes, or float values holding
// exactly three planes of one image; with its width and height.
bool IsColourImage(IVQRoot* root, const CVQVar& data, int32_t* w, int32_t* h) {
    const int32_t kind = GetMatrixKind(root, data, w, h);
    if (kind == 3) return *w > 0 && *h > 0;
    if (kind == 0 || *w <= 0 || *h <= 0) return false;
    CVQVar path = data;
    int32_t lengths[VQ_MAX_AXES] = {};
    root->GetMatrixSize(&path, nullptr, lengths, nullptr, nullptr, nullptr);
    const CVQVar values = data["Matrix"]["Axis"][0]["Values"];
    return (values.GetKind() & VQ_KIND_MASK) == VQ_FLOAT && lengths[2] <= 1 &&
           values.Call(0, nullptr, 0, VQT_GET_BLOCK_SIZE) == 3 * static_cast<int64_t>(*w) * *h;
}

// The grey image of a colour source into the sample's values, row by row:
// line p x h + y of the source (its plane p) weighs 0.11, 0.59 and 0.3, and
// the line access honours the source's "MaxRow", "Mask", "Real" and
// "LookUp"; the sample's values keep no line tables of their own. False
// when the new block or a line of it cannot be had; the rows written so far
// stay.
bool WriteGreyImage(const CVQVar& source, const CVQVar& sample, int32_t w, int32_t h) {
    const CVQVar out = sample["Matrix"]["Axis"][0]["Values"];
    const int64_t pixels = static_cast<int64_t>(w) * h;
    if (pixels > INT32_MAX) return false;
    const int32_t total = static_cast<int32_t>(pixels);
    float* created = nullptr;
    if (out.Call(VQ_FLOAT, &created, total, VQT_NEW_BLOCK_PAGED) != total || !created) {
        if (created) out.Release(created, VQT_NEW_BLOCK_PAGED);
        return false;
    }
    out.Release(created, VQT_NEW_BLOCK_PAGED);
    // The grey image stores every row in its place: line tables the sample
    // took over with a copy of the source would move or hide its rows.
    const CVQVar sampleAxis0 = sample["Matrix"]["Axis"][0];
    for (const char* table : {"Mask", "Real", "LookUp"}) sampleAxis0[table].Remove(1);

    const CVQVar axis0 = source["Matrix"]["Axis"][0];
    const CVQVar in = axis0["Values"];
    const int32_t length = source["Matrix"]["Axis"][1]["Values"].Call(0, nullptr, 0, VQT_GET_BLOCK_SIZE);
    int32_t kind = in.GetKind() & VQ_KIND_MASK;
    const int32_t readCode = kind == VQ_FLOAT ? VQT_GET_BLOCK_PAGED : VQT_GET_BLOCK;
    void* block = nullptr;
    const int32_t size = in.Call(0, &block, 0, readCode, &kind);
    kind &= VQ_KIND_MASK;
    if (!block || size <= 0 || length <= 0 || !VQLineAccessKind(kind)) {
        if (block) in.Release(block, readCode);
        return false;
    }
    // A pixel holds its three planes: each stored line is three lines.
    const bool packed = kind == VQ_RGB || kind == VQ_PIXEL;
    int32_t lines = static_cast<int32_t>(std::min<int64_t>(
        static_cast<int64_t>(size / length) * (packed ? 3 : 1), INT32_MAX));
    lines = VQLinesUpToMaxRow(lines, source["Temp"]["MaxRow"]);
    const CVQVar mask = axis0["Mask"], real = axis0["Real"], lookUp = axis0["LookUp"];
    int32_t sourcePoints = length;
    CVQMatrixAccess reader(&in, static_cast<float*>(block), readCode, kind, &sourcePoints, &mask,
                           &real, &lookUp);
    reader.SetLineCount(&in, 1, 0, &lines);
    void* target = nullptr;
    out.Call(VQ_FLOAT, &target, 0, VQT_EDIT_BLOCK_PAGED);
    int32_t outPoints = w;
    CVQMatrixAccess writer(&out, static_cast<float*>(target), VQT_EDIT_BLOCK_PAGED, VQ_FLOAT, &outPoints);
    if (!target) return false;
    static constexpr float kWeights[3] = {0.11f, 0.59f, 0.3f};
    const int32_t used = std::min(w, length);
    std::vector<float> row(static_cast<size_t>(w));
    for (int32_t y = 0; y < h; ++y) {
        std::fill(row.begin(), row.end(), 0.0f);
        for (int32_t p = 0; p < 3; ++p) {
            const int32_t line = p * h + y;
            if (line >= lines || !source.Exists()) continue;
            int32_t bound = lines;
            const float* values = reader.GetLine(line, nullptr, nullptr, length, &bound, nullptr, nullptr);
            if (!values) continue;
            for (int32_t i = 0; i < used; ++i) row[static_cast<size_t>(i)] += kWeights[p] * values[i];
        }
        int32_t outTotal = h;
        float* into = writer.GetLine(y, nullptr, nullptr, w, &outTotal, nullptr, nullptr);
        if (!into || !sample.Exists()) return false;
        std::copy(row.begin(), row.end(), into);
    }
    return true;
}

}  // namespace

int32_t CVQManager::MakeSampleImage(int32_t source, int32_t* sample, CVQStatus* ctx, bool experiment) {
    if (source == -1) return 0;
    const CVQVar cur = *ctx->m_pCurrVars;
    bool made = false;
    if (*sample == -1 || !cur["Datas"][*sample].Exists()) {
        CVQVar path;
        int32_t id = -1;
        m_pRoot->DataOperation(VQD_DUPLICATE, source, ctx, &path, &id, 0, nullptr, nullptr, nullptr);
        if (id == -1 || !cur["Datas"][id].Exists()) return E_FAIL;
        *sample = id;
        cur["Datas"][id]["Type"] = "Gradient";
        cur["Datas"][id]["Color"] = 0xFFFFFF;
        made = true;
        if (experiment) {
            // The sample and the video grid, for the schema drawn over the image.
            const CVQVar dst = cur["Datas"][id], S = Settings(ctx);
            dst["PartMode"] |= 1;
            dst["ExpX"] = static_cast<double>(S["ExpX"]);
            dst["ExpY"] = static_cast<double>(S["ExpY"]);
            dst["SampleShape"] = static_cast<int32_t>(S["SampleShape"]);
            CVQVideoGrid g;
            {
                std::lock_guard lock(m_Lock);
                g = m_Grid;
            }
            const CVQVar limits = dst["Part"]["Limits"];
            limits[0] = g.first[0];
            limits[1] = g.first[1];
            limits[2] = g.last[0];
            limits[3] = g.last[1];
            limits[4] = g.count[0];
            limits[5] = g.count[1];
            limits[6] = g.size[0];
            limits[7] = g.size[1];
        }
    }
    {
        const CVQVar limits = cur["Datas"][*sample]["Part"]["Limits"], S = Settings(ctx);
        limits[8] = m_nLastTile.load();
        limits[9] = (static_cast<int32_t>(S["SurvMode"]) & 1) ? static_cast<int32_t>(S["SurvIm"]) : 0;
    }
    const CVQVar src = cur["Datas"][source], dst = cur["Datas"][*sample];
    int32_t w = 0, h = 0;
    if (IsColourImage(m_pRoot, src, &w, &h)) {
        if (!WriteGreyImage(src, dst, w, h)) return E_FAIL;
    } else if (!made) {
        dst["Matrix"]["Axis"][0].CopyFrom(src["Matrix"]["Axis"][0]);
    }
    if (made) {
        dst["FileType"] = 1;
        // The new image is named after the experiment.
        const CVQVar name = Settings(ctx)["ExpName"];
        if (name.Exists()) dst["Title"].CopyFrom(name);
        dst["File"].Remove(1);
        m_pRoot->DataOperation(VQD_SHOW, *sample, ctx, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
        cur["ActDataType"]["Gradient"] = *sample;
    }
    return 0;
}

int32_t CVQManager::SendToGrainseek(CVQStatus* ctx) {
    const CVQVar cur = *ctx->m_pCurrVars;
    const CVQVar area = cur["Areas"][cur["MouseArea"].Get(-1)];
    const int32_t id = area["Datas"][static_cast<int32_t>(area["ActData"])]["ID"].Get(-1);
    if (id == -1) return 0;
    int32_t sample = -1;
    if (MakeSampleImage(id, &sample, ctx) != 0) {
        // A colour image whose grey values could not be had (or a copy that failed).
        m_pRoot->ReportError("Grainseek", 0, "No sample image was made from this image", 0, 0, ctx, 0);
    }
    // The new image is the active finder image: the finder's background
    // pass segments it.
    return 0;
}

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params,
                                      CVQStatus* ctx) {
    if (g_Module.IsFirstCall(key, params)) {
        g_Module.Start(root, key, ctx);
        g_Manager.m_pRoot = root;
        g_Manager.m_nKey = key;
        RegisterHooks(root, ctx);
        return 0;
    }
    if (key == static_cast<int32_t>(GetHash("CallBackVideoInit")))
        return g_Manager.CallBackVideoInit(ParamInt(params, "VideoID"), DoubleParam(params, "MinX"),
                                           DoubleParam(params, "MinY"), DoubleParam(params, "MaxX"),
                                           DoubleParam(params, "MaxY"), ParamInt(params, "CountX"),
                                           ParamInt(params, "CountY"), ctx);
    if (key == static_cast<int32_t>(GetHash("CallBackVideo"))) {
        const CVQPar res = params ? params->GetParam("Res") : CVQPar();
        int32_t ignored = 1;
        int32_t* result = (res.m_nKind & 0x1000) && res.m_pValue ? static_cast<int32_t*>(res.m_pValue) : &ignored;
        return g_Manager.CallBackVideo(ParamInt(params, "DataID"), ParamInt(params, "VideoID"),
                                       ParamInt(params, "IndexX"), ParamInt(params, "IndexY"),
                                       DoubleParam(params, "ShiftX"), DoubleParam(params, "ShiftY"),
                                       result, ctx);
    }
    if (key == static_cast<int32_t>(GetHash("GetPrintExtra"))) {
        const CVQPar p = params ? params->GetParam("Extra") : CVQPar();
        int32_t ignored = 0;
        return ParticlerPrintExtra(g_Manager, (p.m_nKind & 0x1000) && p.m_pValue ? static_cast<int32_t*>(p.m_pValue) : &ignored, ctx);
    }
    if (key == static_cast<int32_t>(GetHash("PrintTable"))) {
        const CVQPar next = params ? params->GetParam("Next") : CVQPar();
        int32_t ignored = 0;
        int32_t* nextFlag = (next.m_nKind & 0x1000) && next.m_pValue ? static_cast<int32_t*>(next.m_pValue) : &ignored;
        const CVQPar rect = params ? params->GetParam("Rect") : CVQPar();
        const CVQPar drawer = params ? params->GetParam("Drawer") : CVQPar();
        // The report hands the page as four ints: left, top, right, bottom.
        const int32_t* b = static_cast<const int32_t*>(rect.m_pValue);
        RECT page{};
        if (b) page = RECT{b[0], b[1], b[2], b[3]};
        return ParticlerPrintPage(g_Manager, b ? &page : nullptr, ParamInt(params, "Mode"),
                                  static_cast<IVQDrawer*>(drawer.m_pValue), nextFlag,
                                  ParamInt(params, "Page"), ctx);
    }
    return E_NOTIMPL;
}
