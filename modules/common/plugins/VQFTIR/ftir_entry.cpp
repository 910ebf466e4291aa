// The module's entry, the "FTIR" frame of the treatment panel and the command
// that converts every line of the active data.

#include <algorithm>

#include "ftir.h"
#include "sdk/module_request.h"
#include "sdk/module_utils_backup.h"
#include "sdk/name_key.h"
#include "sdk/vq_block.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_matrix_access.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_widget_kinds.h"
#include "sdk/vq_max_row.h"

CVQManager& Manager() {
    static CVQManager manager;
    return manager;
}

namespace {

struct Operation {
    const char* button;
    const char* name;
    const char* command;
};
// By code, 0 .. 6.
constexpr Operation kOperations[] = {
    {"", "", ""},
    {"Kramers-Kronig", "FTIR:Kramers-Kronig", "&CVQManager::Oper,GetParam_(VQI_FTIR_KK),GetParam_()"},
    {"Kramers-Kronig %", "FTIR:Kramers-Kronig %", "&CVQManager::Oper,GetParam_(VQI_FTIR_KK_PR),GetParam_()"},
    {"Transmission", "FTIR:Transmission", "&CVQManager::Oper,GetParam_(VQI_FTIR_TRANS),GetParam_()"},
    {"Absorbance", "FTIR:Absorbance", "&CVQManager::Oper,GetParam_(VQI_FTIR_ABS),GetParam_()"},
    {"Kubelka-Munk", "FTIR:Kubelka-Munk", "&CVQManager::Oper,GetParam_(VQI_FTIR_KM),GetParam_()"},
    {"ATR", "FTIR:ATR", "&CVQManager::Oper,GetParam_(VQI_FTIR_ATR),GetParam_()"},
};

int32_t PanelHook(void* object, intptr_t widger, intptr_t, CVQStatus* ctx) {
    return static_cast<CVQManager*>(object)->BuildFTIRPanel(reinterpret_cast<IVQWidger*>(widger), ctx);
}
int32_t OperProc(void* object, int32_t code, int32_t p2, CVQStatus* ctx) {
    return static_cast<CVQManager*>(object)->Oper(code, p2, ctx);
}

int32_t ActiveData(CVQStatus* ctx) {
    const int32_t id = ctx && ctx->m_nCurrData != 0 ? ctx->m_nCurrData : CurrentRoot(ctx)["ActData"].Get(-1);
    // A number below the data keys names no data: as a path component it
    // would pick the data at that place of the list.
    return id >= VQ_FIRST_KEY ? id : -1;
}

}  // namespace

int32_t FtirUnitKind(const CVQVar& data) {
    const auto unit = static_cast<uint32_t>(static_cast<int32_t>(data["Matrix"]["Axis"][0]["Unit"]));
    if (unit == 0) return VQ_FTIR_UNIT_OTHER;
    if (unit == GetHash("Abs")) return VQ_FTIR_UNIT_ABS;
    if (unit == GetHash("Trans")) return VQ_FTIR_UNIT_TRANS;
    if (unit == GetHash("KMonk")) return VQ_FTIR_UNIT_KM;
    return VQ_FTIR_UNIT_OTHER;
}

void CVQManager::Start(IVQRoot* root, int32_t key, CVQStatus* ctx) {
    m_Module.Start(root, key, ctx);
    VQRegisterHook(root, "RightTreat", PanelHook, this, 0, VQH_BUILDER, m_Module.KeyAddress(), ctx);
}

int32_t CVQManager::BuildFTIRPanel(IVQWidger* widger, CVQStatus* ctx) {
    if (!widger) return 0;
    const int32_t unit = FtirUnitKind(DataNode(ctx, ActiveData(ctx)));
    CVQPanelWriter w(widger, ctx, Key(), this);
    w.SetCurrentFrame("FTIR");
    // The frame takes over its folded and hidden bits only.
    w.Section("FTIR", "FTIR", 1024, 2, true, CVQPanelWriter::SkinMode(ctx), 35, 0, 0x10400);
    for (int32_t code = VQI_FTIR_KK; code <= VQI_FTIR_ATR; ++code) {
        uint32_t flags = 0x2000830;
        const int32_t marked = code == VQI_FTIR_ATR ? VQ_FTIR_UNIT_TRANS : code;
        if (code >= VQI_FTIR_TRANS && unit == marked) flags = 0x2000930;
        w.Add(VQW_KIND_BUTTON, kOperations[code].button, nullptr, flags);
        w.Bind(OperProc, code, 0, kOperations[code].command);
    }
    w.Close();
    return 0;
}

int32_t CVQManager::Oper(int32_t code, int32_t, CVQStatus* ctx) {
    code = std::clamp(code, 0, 6);
    IVQRoot* root = m_Module.Root();
    const int32_t id = ActiveData(ctx);
    CVQVar data = DataNode(ctx, id);
    if (!data.Exists()) return E_FAIL;
    const int32_t unit = FtirUnitKind(data);
    int32_t announced = id;
    CVQOperationLog log(&announced, "Treatment", kOperations[code].name, "Start", 1, ctx);
    if (log.IsRefused()) return E_FAIL;
    CVQDataBackup backup(id, 1, kOperations[code].name, nullptr, ctx);

    // Checked before anything changes, so a data that cannot be converted
    // keeps its unit text as well as its values.
    const CVQVar axisNode = data["Matrix"]["Axis"][1]["Values"];
    const CVQVar values = data["Matrix"]["Axis"][0]["Values"];
    const std::vector<float> axis = FloatsOf(axisNode);
    const int32_t n = static_cast<int32_t>(axis.size());
    if (n == 0 || (values.GetKind() & VQ_KIND_MASK) != VQ_FLOAT) return backup.m_hResult = E_FAIL;

    double a0 = 0;
    const CVQVar unitNode = data["Matrix"]["Axis"][0]["Unit"];
    if (code == VQI_FTIR_KK || code == VQI_FTIR_KK_PR || code == VQI_FTIR_ABS) unitNode = "Abs";
    if (code == VQI_FTIR_TRANS) unitNode = "Trans";
    if (code == VQI_FTIR_KM) unitNode = "KMonk";
    if (code == VQI_FTIR_ATR) {
        double hi = 0, span = 0;
        root->GetLimits(&data, 0, &a0, &hi, &span, 0);
    }

    void* block = nullptr;
    const int32_t count = values.Call(VQ_FLOAT, &block, 0, VQT_EDIT_BLOCK_PAGED);
    if (!block || count <= 0) {
        if (block) values.Release(block, VQT_EDIT_BLOCK_PAGED);
        return backup.m_hResult = E_FAIL;
    }
    int32_t lines = count / n;
    const CVQVar mask = data["Matrix"]["Axis"][0]["Mask"], real = data["Matrix"]["Axis"][0]["Real"],
                 lookUp = data["Matrix"]["Axis"][0]["LookUp"];
    int32_t points = n;
    // The tables belong to this command alone: commands may overlap.
    CVQFourierTables tables;
    bool converted = true;
    {
        CVQMatrixAccess access(&values, static_cast<float*>(block), VQT_EDIT_BLOCK_PAGED, VQ_FLOAT,
                               &points, &mask, &real, &lookUp);
        // A "LookUp" table gives the number of spectra, which may pass the
        // rows stored; the rows an acquisition has written bound them.
        access.SetLineCount(nullptr, 1, 0, &lines);
        lines = VQLinesUpToMaxRow(lines, data["Temp"]["MaxRow"]);
        for (int32_t line = 0; line < lines && converted; ++line) {
            int32_t total = lines, flags = 0;
            float* v = access.GetLine(line, nullptr, nullptr, n, &total, nullptr, &flags);
            if (!v || !data.Exists()) break;
            if (flags & 1) continue;  // not measured: nothing to convert
            converted = ftir::TransformLine(v, axis.data(), n, a0, code, unit, tables);
        }
    }
    // A line the transform cannot take fails the whole: the backup puts
    // back the lines and the unit already changed.
    if (!converted) return backup.m_hResult = E_FAIL;
    return 0;
}

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params,
                                      CVQStatus* ctx) {
    if (Manager().Module().IsFirstCall(key, params)) {
        Manager().Start(root, key, ctx);
        return 0;
    }
    return E_NOTIMPL;
}
