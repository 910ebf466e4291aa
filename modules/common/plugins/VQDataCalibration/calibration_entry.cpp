// The module's entry, its panel in the fitting panel's "ExtraCalibr" place,
// the command dispatcher, the warning request and the choice of target data.

#include <algorithm>
#include <cstdio>
#include <string>

#include "calibration.h"
#include "sdk/name_key.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_widget_kinds.h"

// Ties the calibration object to the host program. The entry point stores the root and key on the
// first call and registers hooks; the builder hook then draws the panel, and its buttons send
// their commands to a dispatcher that starts the shifts or the calibration. One static object
// serves all of this, and the hooks carry its address. Panel and calibration share the module's
// parameter nodes: the edit fields and check boxes are bound to nodes that the calibration reads
// when its button is pressed.
CVQPostAcquisition& PostAcquisition() {
    static CVQPostAcquisition object;
    return object;
}

namespace {

// The object is the pointer given at registration, and the panel builder travels as an integer. It
// may be null; BuildCalibrationPanel then handles just a pending warning.
int32_t PanelHook(void* object, intptr_t widger, intptr_t, CVQStatus* ctx) {
    return static_cast<CVQPostAcquisition*>(object)->BuildCalibrationPanel(
        reinterpret_cast<IVQWidger*>(widger), ctx);
}
int32_t IdleHook(void*, intptr_t, intptr_t, CVQStatus*) { return 0; }
int32_t OperProc(void* object, int32_t p1, int32_t p2, CVQStatus* ctx) {
    return static_cast<CVQPostAcquisition*>(object)->Oper(p1, p2, ctx);
}

// A missing node reads as no shift. "%g" keeps six significant digits, so 1234567 shows as
// 1.23457e+06, and 32 characters hold any result.
std::string FormatShift(const CVQVar& node) {
    if (!node.Exists()) return "0";
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(static_cast<float>(node.Get(0.0))));
    return text;
}

}  // namespace

CVQVar calibration::Data(const CVQStatus* ctx, int32_t id) {
    return DataNode(ctx, id >= VQ_FIRST_KEY ? id : -1);
}

// Falls back to -1 when no "ActData" is stored, which calibration::Data turns into a node that
// does not exist.
int32_t calibration::ActiveData(const CVQStatus* ctx) {
    return ctx && ctx->m_nCurrData != 0 ? ctx->m_nCurrData : CurrentRoot(ctx)["ActData"].Get(-1);
}

// Needs the module state already started, since Root() and Params() read from it. The progress
// flag is written outright because the panel gives it just a default: a leftover 1 would keep the
// Calibrate button in its busy state. The baseline degree also goes back to 2 here, and no panel
// field edits it.
void CVQPostAcquisition::InitCalibrationModule(CVQStatus* ctx) {
    IVQRoot* root = Root();
    const CVQVar params = Params(ctx);
    params["CalibrationInProgress"] = 0;
    VQRegisterHook(root, "ExtraCalibr", PanelHook, this, 0, VQH_BUILDER, m_Module.KeyAddress(), ctx);
    VQRegisterHook(root, "Idle", IdleHook, this, 0, VQH_CALL, m_Module.KeyAddress(), ctx);
    params["BaselinePolyDegree"] = 2;
}

// The results of the operations are not passed on: the answer is 0 even for an unknown command. p2
// matters for image shifts alone.
int32_t CVQPostAcquisition::Oper(int32_t p1, int32_t p2, CVQStatus* ctx) {
    switch (p1) {
        case VQI_SHIFT_BW:
        case VQI_SHIFT_FW:
            ShiftData(p1 == VQI_SHIFT_FW ? 1 : -1, ctx);
            break;
        case START_CALIBRATION:
            // The flag is raised and cleared here, around the whole run, because CalibrateData has
            // several early returns. A panel rebuilt meanwhile sees it and draws the button as
            // busy.
            Params(ctx)["CalibrationInProgress"] = 1;
            CalibrateData(ctx);
            Params(ctx)["CalibrationInProgress"] = 0;
            break;
        case VQI_SHIFT_MAP_BW:
        case VQI_SHIFT_MAP_FW:
            // For example, the "^" button sends VQI_SHIFT_MAP_BW with 2, which becomes a shift of
            // "Y" in direction -1.
            ShiftImage(p2 == 1 ? "X" : "Y", p1 == VQI_SHIFT_MAP_FW ? 1 : -1, ctx);
            break;
        default:
            break;
    }
    return 0;
}

// An empty list is a valid result when nothing is active; CalibrateData then loops over nothing
// and returns 0.
std::vector<int32_t> CVQPostAcquisition::TargetData(CVQStatus* ctx) const {
    const CVQVar current = CurrentRoot(ctx);
    std::vector<int32_t> list;
    if (static_cast<int32_t>(current["Info"]["Mode"]) & 4) {
        const CVQVar datas = current["Areas"][current["ActArea"].Get(-1)]["Datas"];
        const int32_t n = datas.GetSize();
        for (int32_t i = 0; i < n; ++i) {
            const int32_t id = datas[i]["ID"];
            const int32_t parent = calibration::Data(ctx, id)["Parent"];
            const int32_t candidate = parent != 0 ? parent : id;
            // An entry naming no data (drawing options only) is no candidate.
            if (candidate < VQ_FIRST_KEY) continue;
            // Two data derived from one parent, or a parent shown beside its derived data, lead to
            // the same candidate. Without this test the parent would be calibrated twice in one
            // run.
            if (std::find(list.begin(), list.end(), candidate) == list.end()) list.push_back(candidate);
        }
        return list;
    }
    const CVQVar data = calibration::Data(ctx, calibration::ActiveData(ctx));
    if (!data.Exists()) return list;
    const int32_t parent = data["Parent"];
    list.push_back(parent != 0 ? parent : data.GetID());
    return list;
}

int32_t CVQPostAcquisition::BuildCalibrationPanel(IVQWidger* widger, CVQStatus* ctx) {
    const CVQVar params = Params(ctx);
    // The warning request: asked with -1, -2 while shown, then the answer.
    if (params["RetMessage"].Exists() && static_cast<int32_t>(params["RetMessage"]) == -1) {
        // Written before the message box opens, so a panel call arriving while it is shown no
        // longer finds -1 and does not ask again.
        params["RetMessage"] = -2;
        const std::string text = params["WarningMessage"].GetString().c_str();
        const int32_t answer = Root()->ShowMessage(text.c_str(), ctx, "Data Calibration", 1, 0, 0, 0, 0);
        // Any answer but 1 counts as a refusal. CalibrateOne takes 2 as the sign to drop the peak
        // table and leave before it writes the new axis.
        params["RetMessage"] = answer == 1 ? 1 : 2;
    }
    // Tested after the warning, so a call without a panel builder can still answer the request.
    if (!widger) return 0;
    const CVQVar current = CurrentRoot(ctx);
    const std::string unit =
        current["Info"]["NameUnits"][static_cast<int32_t>(current["Info"]["IndexUnit"])].GetString().c_str();
    CVQPanelWriter w(widger, ctx, Key(), this);
    const int32_t skin = CVQPanelWriter::SkinMode(ctx);
    // The frame keeps only the bits 0x10400 of its stored word.
    w.Section("Data calibration", "Data calibration", 0x400, 1, true, skin, 54, 0, 0x10400);
    // A sub-frame with its state word, opened; the caller closes it.
    auto frame = [&](const char* caption, const char* node) {
        const CVQVar state = w.WidgetState(node);
        state.SetDefault(0x180400);
        const int32_t word = state;
        // Just two bits of the stored word get through, the rest is fixed: the default 0x180400
        // leaves 0x400 and gives 0x188400.
        w.Add(VQW_KIND_FRAME, caption, &state, static_cast<uint32_t>((word & 0x10400) | 0x188000), 1);
        w.Open();
        w.Add(VQW_KIND_COLLAPSE, nullptr, &state, (skin & VQ_SKIN_LEFT_EXPANDERS) ? 0x80005 : 0x80004, 0, 0,
              "Plus");
        w.Close();
        // This level stays open on return, so each block below ends with one Close more than its
        // grids need.
        w.Open();
    };
    auto edit = [&](const char* node, uint32_t flags, int32_t kind) {
        const CVQVar value = params[node];
        w.Add(VQW_KIND_EDIT, nullptr, &value, flags, kind);
        w.NoCommand();
    };
    // p1 and p2 reach Oper through OperProc; the command text spells out the same call and must be
    // kept in step with them.
    auto button = [&](const char* caption, uint32_t flags, int32_t p1, int32_t p2, const char* command) {
        w.Add(VQW_KIND_BUTTON, caption, nullptr, flags);
        w.Bind(OperProc, p1, p2, command);
    };

    frame("Shift spectrum", "SpectrumCalibration");
    w.Grid(58, 0, 4);
    const std::string label = "Shift Data (" + unit + ")";
    w.Label(label.c_str());
    button("<", 0x31, VQI_SHIFT_BW, 0, "&CVQPostAcquisition::Oper,GetParam_(VQI_SHIFT_BW),GetParam_()");
    params["ShiftVal"].SetDefault(1.0);
    edit("ShiftVal", 0x8000001, 5);
    button(">", 0x31, VQI_SHIFT_FW, 0, "&CVQPostAcquisition::Oper,GetParam_(VQI_SHIFT_FW),GetParam_()");
    w.Close();
    w.Close();

    frame("Calibrate spectrum", "CalibrateToReferencePeak");
    w.Grid(72, 0, 3);
    params["ReferencePosition"].SetDefault(520.7);
    // This is the full width, half of it on each side: with the defaults 520.7 and 10 the fit runs
    // from about 515.7 to 525.7.
    params["MaxShift"].SetDefault(10);
    params["NbIterations"].SetDefault(10);
    w.Label("Ref. position");
    edit("ReferencePosition", 0x8000001, 5);
    w.Size(4);
    w.Label(unit.c_str());
    w.Label("Fit region width");
    edit("MaxShift", 0x8000001, 5);
    w.Size(4);
    w.Label(unit.c_str());
    w.Label("No. of iterations");
    edit("NbIterations", 0x8000001, 4);
    w.Size(4);
    w.Label("");
    w.Close();
    auto check = [&](const char* caption, const char* node) {
        const CVQVar value = params[node];
        w.Add(VQW_KIND_CHECK, caption, &value, 0, 1);
        w.NoCommand();
    };
    w.Grid(87, 0, 1);
    check("Baseline fit region", "FittingBaseline");
    w.Close();
    check("Approx before fit", "ApproxFit");
    // When checked, CalibrateOne returns right after the fit with the peaks still in place and the
    // axis unchanged, and the remaining data of the list are not treated.
    check("Stop after peak fitting", "DebugFitting");
    params["CalibrationInProgress"].SetDefault(0);
    const bool busy = static_cast<int32_t>(params["CalibrationInProgress"]) != 0;
    button("Calibrate", busy ? 0x130 : 0x30, START_CALIBRATION, 0,
           "&CVQPostAcquisition::Oper,GetParam_(START_CALIBRATION),GetParam_()");
    w.Close();

    frame("Shift image", "ImagePosition");
    // The empty labels fill cells of the four columns, so that the four buttons form a cross
    // around the edit field. Adding or removing one moves every cell after it.
    w.Grid(102, 0, 4);
    w.Label("");
    w.Label("");
    button("^", 0x30, VQI_SHIFT_MAP_BW, 2, "&CVQPostAcquisition::Oper,GetParam_(VQI_SHIFT_MAP_BW),GetParam_(2)");
    w.Size(5);
    w.Label("");
    w.Label("Shift image   ");
    button("<", 0x30, VQI_SHIFT_MAP_BW, 1, "&CVQPostAcquisition::Oper,GetParam_(VQI_SHIFT_MAP_BW),GetParam_(1)");
    w.Size(5);
    params["ImageShift"].SetDefault(1.0);
    edit("ImageShift", 0x8000000, 5);
    w.Size(5);
    button(">", 0x30, VQI_SHIFT_MAP_FW, 1, "&CVQPostAcquisition::Oper,GetParam_(VQI_SHIFT_MAP_FW),GetParam_(1)");
    w.Size(5);
    w.Label("");
    w.Label("");
    button("v", 0x30, VQI_SHIFT_MAP_FW, 2, "&CVQPostAcquisition::Oper,GetParam_(VQI_SHIFT_MAP_FW),GetParam_(2)");
    w.Size(5);
    w.Label("");
    w.Close();
    CVQVar data = calibration::Data(ctx, calibration::ActiveData(ctx));
    if (data.Exists()) {
        const int32_t parent = data["Parent"];
        // The shift is read from the parent, the same data TargetData would choose. If the parent
        // has no stored shift, FormatShift shows "0".
        if (parent != 0) data = calibration::Data(ctx, parent);
        w.Grid(135, 0, 3);
        w.Label("");
        w.Add(VQW_KIND_SMALL_LABEL, "X", nullptr, 1);
        w.Add(VQW_KIND_SMALL_LABEL, "Y", nullptr, 1);
        w.Label("Current Shift");
        const std::string x = FormatShift(data["PostAcquisitionShift"]["X"]);
        const std::string y = FormatShift(data["PostAcquisitionShift"]["Y"]);
        w.Add(VQW_KIND_SMALL_LABEL, x.c_str());
        w.Add(VQW_KIND_SMALL_LABEL, y.c_str());
        w.Close();
    }
    w.Close();
    w.Close();
    return 0;
}

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params,
                                      CVQStatus* ctx) {
    if (PostAcquisition().Module().IsFirstCall(key, params)) {
        // Start must come first: it supplies the root and key that InitCalibrationModule uses to
        // register the hooks.
        PostAcquisition().Module().Start(root, key, ctx);
        PostAcquisition().InitCalibrationModule(ctx);
        return 0;
    }
    return static_cast<uint32_t>(key) == GetHash("Close") ? 0 : E_NOTIMPL;
}
