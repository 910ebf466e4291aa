// GetValue: one named value of the data, the instrument or the settings,
// compared ignoring case in a fixed order. Names of group A end the call
// with their own result; names of group B fill the value and the call
// returns -7 (the name list runs on to its end).

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "automation/automation_ctrl.h"
#include "automation/automation_values.h"
#include "automation/data_arrays.h"
#include "automation/script_dialogs.h"
#include "sdk/name_key.h"
#include "sdk/vq_instrument_codes.h"
#include "sdk/vq_int_range.h"

namespace VQAUTOMATIONLib {

using namespace kestrola::com;

namespace {

constexpr int32_t kNoValue = -7;
constexpr int32_t kNoData = -12;

// What the names derive from the motors; none of these moves anything.
struct CVQMotorReadings {
    IVQRoot* root;
    CVQStatus* status;
    const CVQVar& configuration;

    int32_t Key(const char* motor) const {
        return VQClampToInt32(root->MoveMotor(motor, status, 0, nullptr, nullptr));
    }
    // Raw index of the n-th selectable position.
    int32_t PositionIndex(const char* motor, int32_t n) const {
        double target = n;
        return VQClampToInt32(root->MoveMotor(motor, status, 0x80003, nullptr, &target));
    }
    int32_t CurrentIndex(const char* motor) const {
        return VQClampToInt32(root->MoveMotor(motor, status, 3, nullptr, nullptr));
    }
    int32_t SelectedEntry(const char* motor) const {
        const int32_t s = configuration["Hardware"]["Selectors"][motor].Get(-1);
        return configuration["Common"]["MotorPos"][s][0];
    }
    CVQVar MotorBranch(const char* motor) const {
        return configuration["Hardware"]["Motors"][motor][SelectedEntry(motor)];
    }
};

std::string WideNodeText(const CVQVar& node) {
    return Narrow(std::u16string_view(node.GetWString().c_str()));
}

// The text form of a node: its narrow text, or its wide text turned narrow.
std::string TextOfNode(const CVQVar& node) {
    if ((node.GetKind() & VQ_KIND_MASK) == VQ_WTEXT) return WideNodeText(node);
    return NodeText(node);
}

void RemoveAll(std::string& text, const std::string& part) {
    for (size_t at; (at = text.find(part)) != std::string::npos;) text.erase(at, part.size());
}

// White space as the C library counts it: form feeds and vertical tabs too.
std::string Trimmed(const std::string& text) {
    constexpr const char* kBlank = " \t\n\v\f\r";
    const size_t first = text.find_first_not_of(kBlank);
    if (first == std::string::npos) return {};
    const size_t last = text.find_last_not_of(kBlank);
    return text.substr(first, last - first + 1);
}

// The point number after "MapPoint:": a decimal integer with an optional
// sign, as far as it reads; 0 when none. A number past the 32-bit range is
// held to it (cut to 32 bits it named another line).
int32_t PointNumber(const std::string& rest) {
    // A text that begins otherwise (a blank included) names line 0.
    const char first = rest.empty() ? '\0' : rest[0];
    if (!(first == '+' || first == '-' || (first >= '0' && first <= '9'))) return 0;
    return VQClampToInt32(static_cast<double>(std::strtoll(rest.c_str(), nullptr, 10)));
}

// The keys of the branches most names read, hashed once.
struct CVQGetKeys {
    int32_t datas = static_cast<int32_t>(GetHash("Datas"));
    int32_t params = static_cast<int32_t>(GetHash("Params"));
    int32_t acquisition = static_cast<int32_t>(GetHash("VQAcquisition"));
    int32_t expo = static_cast<int32_t>(GetHash("Expo"));
};
const CVQGetKeys& Keys() {
    static const CVQGetKeys keys;
    return keys;
}

// base[k0][k1]... as one copy of base: each extension copies the whole
// path, and the copy of a path just extended waits for the key stored last.
CVQVar Under(const CVQVar& base, std::initializer_list<int32_t> keys) {
    CVQVar path(base);
    for (const int32_t key : keys) {
        if (path.m_nCount >= VQ_MAX_PATH) {
            path.m_pTree = VQGetEmptyTree();  // as an over-long extension leads nowhere
            break;
        }
        path.m_aKeys[path.m_nCount++] = key;
    }
    return path;
}

// One GetValue call: the id, the value in and out, the root and the three
// trees. Paths are built only by the names that use them: the common scalar
// names stay cheap.
struct CVQGetCall {
    int32_t id;
    VARIANT* value;
    IVQRoot* root;
    CVQStatus* status;
    // The status's own paths, which outlive the call.
    const CVQVar &C, &P, &K;
    CVQMotorReadings motors;

    CVQVar D() const { return C[Keys().datas][id]; }
    CVQVar A() const { return Under(P, {Keys().params, Keys().acquisition}); }
    // A value of the acquisition branch.
    CVQVar A(int32_t key) const { return Under(P, {Keys().params, Keys().acquisition, key}); }
    CVQVar U() const { return K["Common"]["Temp"]["User"]; }
    int32_t AcqMode() const { return A()["AcqMode"]; }
    double Geometry(int32_t element) const {
        double g[14] = {};
        root->ComputeSpectralAxis(nullptr, 0, nullptr, nullptr, g, 14, nullptr);
        return g[element];
    }
    CVQVar Instrument() const { return K["Hardware"]["Devices"][motors.Key("Instrument")]; }
    int32_t Grating() const { return motors.PositionIndex("Grating", id); }
    CVQVar LaserBranch() const { return motors.MotorBranch("Laser"); }
    // A conversion of a data item: -12 without it, -1 when it fails.
    template <class Conversion>
    int32_t Convert(Conversion&& conversion) const {
        if (!D().Exists()) return kNoData;
        Variant built;
        if (FAILED(conversion(&built))) return -1;
        // A conversion that yields nothing leaves the caller's value as it was.
        if (built.vt == VT_EMPTY) return 0;
        VariantClear(value);
        built.detach(value);
        return 0;
    }
};

using CVQGetReader = int32_t (*)(CVQGetCall&);
struct CVQGetName {
    std::string_view name;  // its length known: most names are told apart by it
    CVQGetReader read;
};

int32_t ReadKestrolaPath(CVQGetCall& g) {
    char16_t folder[260] = {};
    g.root->RootCall(VQR_GET_FOLDER, g.status, 0, 0, folder, nullptr, nullptr, nullptr);
    // The folder as the program holds it: a narrow copy would lose the
    // letters of a name outside the code page.
    VariantClear(g.value);
    g.value->vt = VT_BSTR;
    g.value->bstrVal = allocBstr(std::u16string_view(folder));
    return 0;
}

int32_t ReadDataName(CVQGetCall& g) {
    if (!g.D().Exists()) return kNoData;
    SetText(*g.value, WideNodeText(g.D()["Title"]));
    return 0;
}

int32_t ReadPointerLimits(CVQGetCall& g) {
    const CVQVar map = g.C["Cursors"]["Map"]["Values"];
    VariantArrayFromThreeNodes(g.value, map[0]["Spectr"], map[1]["Spectr"], map[2]["Spectr"], 4);
    return 0;
}

int32_t ReadSystemName(CVQGetCall& g) {
    const CVQVar names = g.motors.MotorBranch("Instrument")["Names"];
    SetText(*g.value, TextOfNode(names[g.motors.CurrentIndex("Instrument")]));
    return 0;
}

int32_t ReadNearIndex(CVQGetCall& g) {
    if (!g.D().Exists()) return kNoData;
    // A position that is no number is the caller's error: the automation
    // error it raises reaches the script as a run-time error.
    const double x = CVQVariantReader(g.value).AsDouble();
    int32_t index = -1;
    if (FAILED(AxisValueToIndex(g.root, g.D(), x, &index))) return -1;
    return index;
}

int32_t ReadAlignmentDiode(CVQGetCall& g) {
    const int32_t k = g.id < 0 ? g.motors.CurrentIndex("Grating") : g.Grating();
    SetLong(*g.value, g.Instrument()["Diode"][k]);
    return 0;
}

int32_t ReadCursorPoint(CVQGetCall& g) {
    const CVQVar probe = g.C["Cursors"]["Probe"]["Values"][0];
    CVQSafeArray array(g.value, 2);
    SetDouble(array[0], static_cast<float>(probe["X"][0].Get(0.0)));
    SetDouble(array[1], static_cast<float>(probe["Y"][0].Get(0.0)));
    return 0;
}

int32_t ReadActiveRanges(CVQGetCall& g) {
    const int32_t windows = g.A()["WindMode"];
    CVQSafeArray array(g.value, 5);
    for (int32_t i = 0; i < 5; ++i) SetLong(array[size_t(i)], (windows >> i) & 1);
    return 0;
}

int32_t ReadDoubleCursor(CVQGetCall& g) {
    const CVQVar cursor = g.C["Cursors"]["Spectr"]["Values"][3]["Spectr"];
    CVQSafeArray array(g.value, 2);
    SetDouble(array[0], cursor[0].Get(0.0));
    SetDouble(array[1], cursor[1].Get(0.0));
    return 0;
}

int32_t ReadDisplayUnit(CVQGetCall& g) {
    static const char* const kUnits[] = {"1/cm", "nm", "eV"};
    const int32_t unit = g.C["Info"]["IndexUnit"];
    SetText(*g.value, unit >= 0 && unit <= 2 ? kUnits[unit] : "");
    return kNoValue;
}

int32_t ReadCCDShutter(CVQGetCall& g) {
    const int32_t ext = g.A()["AcqExt"];
    const bool b13 = (ext & 8192) != 0, b14 = (ext & 16384) != 0;
    // Both bits set reads as the open shutter, like bit 13 alone.
    SetLong(*g.value, !b13 && !b14 ? 2 : b13 ? 1 : 0);
    return kNoValue;
}

int32_t ReadUserLevel(CVQGetCall& g) {
    static const int32_t kLevels[] = {10, 9, 8, 0};
    const int32_t level = g.U()["Level"];
    // A level outside 0 to 3 reads as the lowest user level.
    SetLong(*g.value, level >= 0 && level <= 3 ? kLevels[level] : 0);
    return kNoValue;
}

int32_t ReadDispersionParams(CVQGetCall& g) {
    CVQSafeArray array(g.value, 3);
    for (int32_t i = 0; i < 3; ++i) SetDouble(array[size_t(i)], 0.0);
    return 0;
}

int32_t ReadDispersion(CVQGetCall& g) {
    IVQRoot* root = g.root;
    VARIANT* value = g.value;
    double geometry[14] = {};
    root->ComputeSpectralAxis(nullptr, 0, nullptr, nullptr, geometry, 14, nullptr);
    double pixels = geometry[8] - geometry[7] + 1;
    if (SAFEARRAY* given = VariantArrayOf(*value)) {
        CVQArrayElements elements(given);
        if (elements.Count() >= 3) {
            pixels = elements.Double(0);
            geometry[4] = elements.Double(1);
            geometry[5] = elements.Double(2);
        }
    }
    // A count that is no number, or more than a detector row holds (the
    // axis computation refuses such a zone), asks for no pixels: a script's
    // wrong count must not take the program's memory.
    const int32_t n = pixels >= 1 && pixels < static_cast<double>(VQG_MOST_PIXELS)
                          ? static_cast<int32_t>(pixels)
                          : 0;
    std::vector<float> wavelengths(static_cast<size_t>(n), 0.0f);
    double centre = geometry[0];
    if (n > 0)
        root->ComputeSpectralAxis(wavelengths.data(), n, &centre, nullptr, nullptr, 0, geometry);
    Variant built;
    CVQSafeArray array(&built, static_cast<uint32_t>(n));
    for (int32_t i = 0; i < n; ++i) SetDouble(array[size_t(i)], wavelengths[size_t(i)]);
    VariantClear(value);
    built.detach(value);
    return 0;
}

int32_t ReadVersion(CVQGetCall& g) {
    std::string text = TextOfNode(g.K["OutLook"]["Version"]);
    for (const char* part : {"Version ", "<%1", ">"}) RemoveAll(text, part);
    SetText(*g.value, Trimmed(text) + " x86");
    return kNoValue;
}

int32_t ReadAutofocusDiode(CVQGetCall& g) {
    double z = 0.0;
    CVQParList params("Mode", CVQPar(6), "Z", CVQPar::ByPointer(VQ_DOUBLE, &z));
    g.root->CallModule("VQAccessory", "Autofocus", &params, g.status, 0);
    SetDouble(*g.value, z);
    return kNoValue;
}

int32_t ReadGratingLimit(CVQGetCall& g) {
    const CVQVar device = g.Instrument();
    const bool limited = (device["SpMode"].Get(0) & 0x1) != 0;
    SetDouble(*g.value, limited ? device["SpMax"][g.Grating()].Get(0.0) : -1.0);
    return kNoValue;
}

int32_t ReadPMTValue(CVQGetCall& g) {
    // No detector module chosen gives no name key, and 0 as a position would
    // write into another module's parameters.
    const int32_t detector =
        VQNameKeyOf(g.root->MoveMotor("Detector", g.status, 0, nullptr, nullptr));
    if (detector != 0) g.P["Params"][detector]["ExpoTime"] = g.A()["Expo"].Get(0.0);
    double reading = 0.0;
    // By address alone, as every sender of "GetPMTData" passes it.
    CVQParList params("Value", CVQPar(static_cast<void*>(&reading)));
    g.root->CallModule("Detector", "GetPMTData", &params, g.status, 0x20000);
    SetDouble(*g.value, reading);
    return kNoValue;
}

int32_t ReadKESTO(CVQGetCall& g) {
    int32_t mode = (g.AcqMode() & 4194304) ? 1 : 0;
    const CVQVar x = g.motors.MotorBranch("X");
    if ((x["SuppMode"].Get(0) & 0x1) == 0)
        mode = -1;
    else if ((g.K["Hardware"]["Devices"][g.motors.Key("Detector")]["SuppMode"].Get(0) & 0x1) == 0)
        mode = -1;
    SetLong(*g.value, mode);
    return kNoValue;
}

int32_t ReadStageKESTO(CVQGetCall& g) {
    const int32_t st = g.motors.PositionIndex("stageXY", g.id);
    const int32_t k = g.motors.MotorBranch("stageXY")["Modules"][st];
    const int32_t supp = g.K["Hardware"]["Motors"]["X"][k]["SuppMode"];
    SetLong(*g.value, (supp & 0x1) ? 1 : 0);
    return kNoValue;
}

int32_t ReadDetectorKESTO(CVQGetCall& g) {
    double target = g.id;
    // A damaged stored value names no device rather than an undefined one.
    const int32_t d =
        VQClampToInt32(g.root->MoveMotor("Detector", g.status, 0x80000, nullptr, &target));
    SetLong(*g.value, (g.K["Hardware"]["Devices"][d]["SuppMode"].Get(0) & 0x1) ? 1 : 0);
    return kNoValue;
}

// The names in the order of comparison. Names of group A end the call with
// their own result (0, -12 without the data item, -1 when a conversion
// fails); names of group B, from "LeaveVideoOn" on, fill the value and
// answer -7 ("AlignmentDiode", "CursorPoint", "ActiveRanges",
// "DoubleCursor", "DispersionParams" and "Dispersion" of group A stand in
// their places).
constexpr CVQGetName kGetNames[] = {
    // Group A.
    {"PixelSize", [](CVQGetCall& g) { return SetDouble(*g.value, g.Geometry(4)), 0; }},
    {"CenterPixel", [](CVQGetCall& g) { return SetDouble(*g.value, g.Geometry(5)), 0; }},
    {"InvSpectrum", [](CVQGetCall& g) { return SetDouble(*g.value, g.Geometry(6)), 0; }},
    {"Angle", [](CVQGetCall& g) { return SetDouble(*g.value, g.Geometry(2)), 0; }},
    {"Koeff",
     [](CVQGetCall& g) {
         return SetDouble(*g.value, g.Instrument()["Af"][g.Grating()].Get(0.0)), 0;
     }},
    {"Offset",
     [](CVQGetCall& g) {
         return SetDouble(*g.value, g.Instrument()["Df"][g.Grating()].Get(0.0)), 0;
     }},
    {"EAngle",
     [](CVQGetCall& g) {
         return SetDouble(*g.value, g.Instrument()["Ef"][g.Grating()].Get(0.0)), 0;
     }},
    {"FullOffset",
     [](CVQGetCall& g) {
         return SetDouble(*g.value, g.Instrument()["Bf"][g.Grating()].Get(0.0)), 0;
     }},
    {"KestrolaPath", ReadKestrolaPath},
    {"DataName", ReadDataName},
    {"Pointer",
     [](CVQGetCall& g) {
         // Without an active area number the path reaches no area: zeros.
         VariantArrayFromChildDoubles(g.value, g.C["Areas"][g.C["ActArea"].Get(-1)]["CursorPos"],
                                      5);
         return 0;
     }},
    {"ActiveCursors",
     [](CVQGetCall& g) {
         VariantArrayFromMaskedInt(g.value, g.P["Params"]["VQMapping"]["Mode"], 3, 3);
         return 0;
     }},
    {"PointerLimits", ReadPointerLimits},
    {"SystemName", ReadSystemName},
    {"S/N", [](CVQGetCall& g) { return SetText(*g.value, TextOfNode(g.Instrument()["S/N"])), 0; }},
    {"Institution",
     [](CVQGetCall& g) { return SetText(*g.value, TextOfNode(g.Instrument()["Place"])), 0; }},
    {"NearIndex", ReadNearIndex},
    {"XYData",
     [](CVQGetCall& g) {
         return g.Convert(
             [&](VARIANT* out) { return VariantArrayFromAxisAndLine(g.root, g.D(), out); });
     }},
    {"Data",
     [](CVQGetCall& g) {
         return g.Convert(
             [&](VARIANT* out) { return VariantArrayFromDataValues(g.root, g.D(), out); });
     }},
    {"AxisLabels",
     [](CVQGetCall& g) {
         return g.Convert(
             [&](VARIANT* out) { return VariantArrayFromAxisTexts(g.root, g.D(), out, "Label"); });
     }},
    {"AxisUnits",
     [](CVQGetCall& g) {
         return g.Convert(
             [&](VARIANT* out) { return VariantArrayFromAxisTexts(g.root, g.D(), out, "Unit"); });
     }},
    {"AxisLimits",
     [](CVQGetCall& g) {
         return g.Convert(
             [&](VARIANT* out) { return VariantArrayFromAxisRanges(g.root, g.D(), out); });
     }},
    {"Axis",
     [](CVQGetCall& g) {
         return g.Convert(
             [&](VARIANT* out) { return VariantArrayFromAxisValues(g.root, g.D(), out); });
     }},
    {"AxisIndex",
     [](CVQGetCall& g) {
         return g.Convert(
             [&](VARIANT* out) { return VariantArrayFromAxisIndices(g.root, g.D(), out); });
     }},
    {"AxisType",
     [](CVQGetCall& g) {
         return g.Convert(
             [&](VARIANT* out) { return VariantArrayFromAxisTexts(g.root, g.D(), out, "Type"); });
     }},
    {"AxisSize",
     [](CVQGetCall& g) {
         return g.Convert(
             [&](VARIANT* out) { return VariantArrayFromAxisSizes(g.root, g.D(), out); });
     }},
    {"AcqInfo",
     [](CVQGetCall& g) {
         return g.Convert(
             [&](VARIANT* out) { return VariantArrayFromInfoTable(g.D(), out, "Acq", 3, "Unit"); });
     }},
    {"CustomInfo",
     [](CVQGetCall& g) {
         return g.Convert(
             [&](VARIANT* out) { return VariantArrayFromInfoTable(g.D(), out, "Custom", 2, ""); });
     }},
    {"HistoryInfo",
     [](CVQGetCall& g) {
         return g.Convert([&](VARIANT* out) {
             return VariantArrayFromInfoTable(g.D(), out, "History", 3, "Operation");
         });
     }},

    // Group B.
    {"LeaveVideoOn",
     [](CVQGetCall& g) {
         return SetLong(*g.value, (g.A()["RunMode"].Get(0) & 0x1) ? 1 : 0), kNoValue;
     }},
    {"ICS",
     [](CVQGetCall& g) { return SetLong(*g.value, (g.AcqMode() & 0x8000) ? 1 : 0), kNoValue; }},
    {"AlignmentDiode", ReadAlignmentDiode},
    {"CursorPoint", ReadCursorPoint},
    {"ActiveRanges", ReadActiveRanges},
    {"DoubleCursor", ReadDoubleCursor},
    {"Color", [](CVQGetCall& g) { return SetLong(*g.value, g.D()["Color"]), kNoValue; }},
    {"DisplayUnit", ReadDisplayUnit},
    {"ShutterMode",
     [](CVQGetCall& g) { return SetLong(*g.value, (g.AcqMode() & 16384) ? 1 : 0), kNoValue; }},
    {"CCDShutter", ReadCCDShutter},
    {"Confocality",
     [](CVQGetCall& g) {
         SetDouble(*g.value,
                   g.LaserBranch()["Confo"][g.motors.PositionIndex("Laser", g.id)].Get(0.0));
         return kNoValue;
     }},
    {"ConfocalityObjective",
     [](CVQGetCall& g) {
         SetShort(*g.value, g.LaserBranch()["ConfoObj"][g.motors.PositionIndex("Laser", g.id)]);
         return kNoValue;
     }},
    {"ConfocalityFilter",
     [](CVQGetCall& g) {
         SetShort(*g.value, g.LaserBranch()["ConfoDensity"][g.motors.PositionIndex("Laser", g.id)]);
         return kNoValue;
     }},
    {"InstrumentType",
     [](CVQGetCall& g) {
         return SetShort(*g.value, g.Instrument()["InstrumentUVVisNIR"]), kNoValue;
     }},
    {"UserLevel", ReadUserLevel},
    {"Service",
     [](CVQGetCall& g) {
         SetLong(*g.value, (g.C["Info"]["Modules"].Get(0) & 0x2) ? 1 : 0);
         return kNoValue;
     }},
    {"DispersionParams", ReadDispersionParams},
    {"UserName",
     [](CVQGetCall& g) { return SetText(*g.value, WideNodeText(g.U()["Name"])), kNoValue; }},
    {"Dispersion", ReadDispersion},
    {"AutoCalibrationExpiration",
     [](CVQGetCall& g) {
         SetLong(*g.value, g.K["Setup"]["VQAutoCalibration"]["AutoCalibrationExpirationTime"]);
         return kNoValue;
     }},
    {"Version", ReadVersion},
    {"SubVersion", [](CVQGetCall& g) { return SetLong(*g.value, 5), kNoValue; }},
    {"AutofocusDiode", ReadAutofocusDiode},
    {"GratingLimit", ReadGratingLimit},
    {"PMTValue", ReadPMTValue},
    {"KestrolaExposureTime",
     [](CVQGetCall& g) { return SetDouble(*g.value, g.A(Keys().expo).Get(0.0)), kNoValue; }},
    {"KestrolaAccumulation",
     [](CVQGetCall& g) { return SetLong(*g.value, g.A()["Accum"]), kNoValue; }},
    {"KestrolaLiveTime",
     [](CVQGetCall& g) { return SetDouble(*g.value, g.A()["Live"].Get(0.0)), kNoValue; }},
    {"KESTO", ReadKESTO},
    {"StageKESTO", ReadStageKESTO},
    {"DetectorKESTO", ReadDetectorKESTO},
};

// "MapPoint:<n>": the n-th line of a map, of group B.
int32_t ReadMapPoint(CVQGetCall& g, std::string_view name) {
    HRESULT status = S_OK;
    VariantArrayFromLine(g.root, g.D(), PointNumber(std::string(name.substr(9))), g.value, &status);
    return FAILED(status) ? E_FAIL : kNoValue;
}

}  // namespace

HRESULT CVQAutomationCtrl::GetValue(int32_t ID, BSTR pName, VARIANT* pValue, int32_t* result) {
    const CVQNarrowName name(pName);
    return Guarded([&] { *result = GetValueByName(ID, name, pValue); });
}

int32_t CVQAutomationCtrl::GetValueByName(int32_t id, std::string_view name, VARIANT* value) {
    // Scripts read values in loops: a bound control is read here without a call.
    const bool bound = m_bBound.load(std::memory_order_acquire);
    if (!bound && !EnsureRoot()) return -1;
    if (!value) return -2;
    IVQRoot* root = nullptr;
    CVQStatus* status = nullptr;
    if (bound) {
        status = &m_Status;
        root = m_pRoot.load(std::memory_order_acquire);
        if (!root || !status->m_pCurrVars || !status->m_pParamVars || !status->m_pConfigVars)
            return -1;
    } else if (!Binding(&root, &status)) {
        return -1;
    }
    const CVQVar& K = *status->m_pConfigVars;
    CVQGetCall call{id,
                    value,
                    root,
                    status,
                    *status->m_pCurrVars,
                    *status->m_pParamVars,
                    K,
                    CVQMotorReadings{root, status, K}};
    static const CVQNameIndex<CVQGetName> index(kGetNames);
    if (const CVQGetName* entry = index.Find(name)) return entry->read(call);
    if (name.size() >= 9 && SameName(name.substr(0, 9), "MapPoint:"))
        return ReadMapPoint(call, name);
    return kNoValue;
}

HRESULT CVQAutomationCtrl::GetValueSimple(int32_t ID, BSTR pName, double Value, int32_t,
                                          VARIANT* result) {
    const std::string name = Narrow(pName);
    return Guarded([&] {
        EnsureRoot();
        Variant v;
        const bool near = SameName(name, "NearIndex");
        if (near) v = Variant(Value);
        const int32_t code = GetValueByName(ID, name, &v);
        if (near) v = Variant(code);
        v.detach(result);
    });
}

HRESULT CVQAutomationCtrl::GetValueSimplePart(int32_t ID, BSTR pName, double Value, int32_t VType,
                                              int32_t StartAt, int32_t DataSize, VARIANT* result) {
    const std::string name = Narrow(pName);
    if (!SameName(name, "Data")) return GetValueSimple(ID, pName, Value, VType, result);
    return Guarded([&] {
        VariantInit(result);
        if (!EnsureRoot()) return;
        Variant v;
        const CVQVar D = CurrentData()["Datas"][ID];
        if (SUCCEEDED(VariantArrayFromDataValuesPart(Root(), D, &v, StartAt, DataSize)))
            v.detach(result);
    });
}

}  // namespace VQAUTOMATIONLib
