// GetValue: one named value of the data, the instrument or the settings,
// compared ignoring case in a fixed order. Names of group A end the call
// with their own result; names of group B fill the value and the call
// returns -7 (the name list runs on to its end).

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "automation/automation_ctrl.h"
#include "automation/automation_values.h"
#include "automation/data_arrays.h"

namespace VQAUTOMATIONLib {

using namespace kestrola::com;

namespace {

constexpr int32_t kNoValue = -7;
constexpr int32_t kNoData = -12;

// What the names derive from the motors; none of these moves anything.
struct CVQMotorReadings {
    IVQRoot* root;
    CVQStatus* status;
    CVQVar configuration;

    int32_t Key(const char* motor) const {
        return static_cast<int32_t>(root->MoveMotor(motor, status, 0, nullptr, nullptr));
    }
    // Raw index of the n-th selectable position.
    int32_t PositionIndex(const char* motor, int32_t n) const {
        double target = n;
        return static_cast<int32_t>(root->MoveMotor(motor, status, 0x80003, nullptr, &target));
    }
    int32_t CurrentIndex(const char* motor) const {
        return static_cast<int32_t>(root->MoveMotor(motor, status, 3, nullptr, nullptr));
    }
    int32_t SelectedEntry(const char* motor) const {
        const int32_t s = configuration["Hardware"]["Selectors"][motor].Get(-1);
        return configuration["Common"]["MotorPos"][s][0];
    }
    CVQVar MotorBranch(const char* motor) const {
        return configuration["Hardware"]["Motors"][motor][SelectedEntry(motor)];
    }
};

std::string NodeText(const CVQVar& node) {
    return node.GetString().c_str();
}

std::string WideNodeText(const CVQVar& node) {
    return Narrow(std::u16string_view(node.GetWString().c_str()));
}

void RemoveAll(std::string& text, const std::string& part) {
    for (size_t at; (at = text.find(part)) != std::string::npos;) text.erase(at, part.size());
}

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// The point number after "MapPoint:": a decimal integer with an optional
// sign, as far as it reads; 0 when none.
int32_t PointNumber(const std::string& rest) {
    return static_cast<int32_t>(std::strtol(rest.c_str(), nullptr, 10));
}

}  // namespace

HRESULT CVQAutomationCtrl::GetValue(int32_t ID, BSTR pName, VARIANT* pValue, int32_t* result) {
    const std::string name = Narrow(pName);
    return Guarded([&] { *result = GetValueByName(ID, name, pValue); });
}

int32_t CVQAutomationCtrl::GetValueByName(int32_t id, const std::string& name, VARIANT* value) {
    if (!EnsureRoot()) return -1;
    if (!value) return -2;
    IVQRoot* root = nullptr;
    CVQStatus* status = nullptr;
    if (!Binding(&root, &status)) return -1;
    // Paths are built only by the names that use them: the common scalar
    // names stay cheap.
    const CVQVar C = *status->m_pCurrVars, P = *status->m_pParamVars, K = *status->m_pConfigVars;
    auto D = [&] { return C["Datas"][id]; };
    auto A = [&] { return P["Params"]["VQAcquisition"]; };
    auto U = [&] { return K["Common"]["Temp"]["User"]; };
    const CVQMotorReadings motors{root, status, K};
    auto is = [&](const char* candidate) { return SameName(name, candidate); };
    auto geometry = [&](int32_t element) {
        double g[14] = {};
        root->ComputeSpectralAxis(nullptr, 0, nullptr, nullptr, g, 14, nullptr);
        return g[element];
    };
    auto instrument = [&] { return K["Hardware"]["Devices"][motors.Key("Instrument")]; };
    auto grating = [&] { return motors.PositionIndex("Grating", id); };
    // A conversion of a data item: -12 without it, -1 when it fails.
    auto convert = [&](auto&& conversion) {
        if (!D().Exists()) return kNoData;
        Variant built;
        if (FAILED(conversion(&built))) return -1;
        VariantClear(value);
        built.detach(value);
        return 0;
    };

    // Group A, in the order of comparison.
    if (is("PixelSize")) return SetDouble(*value, geometry(4)), 0;
    if (is("CenterPixel")) return SetDouble(*value, geometry(5)), 0;
    if (is("InvSpectrum")) return SetDouble(*value, geometry(6)), 0;
    if (is("Angle")) return SetDouble(*value, geometry(2)), 0;
    if (is("Koeff")) return SetDouble(*value, instrument()["Af"][grating()].Get(0.0)), 0;
    if (is("Offset")) return SetDouble(*value, instrument()["Df"][grating()].Get(0.0)), 0;
    if (is("EAngle")) return SetDouble(*value, instrument()["Ef"][grating()].Get(0.0)), 0;
    if (is("FullOffset")) return SetDouble(*value, instrument()["Bf"][grating()].Get(0.0)), 0;
    if (is("KestrolaPath")) {
        char16_t folder[260] = {};
        root->RootCall(VQR_GET_FOLDER, status, 0, 0, folder, nullptr, nullptr, nullptr);
        SetText(*value, Narrow(std::u16string_view(folder)));
        return 0;
    }
    if (is("DataName")) {
        if (!D().Exists()) return kNoData;
        SetText(*value, WideNodeText(D()["Title"]));
        return 0;
    }
    if (is("Pointer")) {
        VariantArrayFromChildDoubles(value, C["Areas"][C["ActArea"].Get(-1)]["CursorPos"], 5);
        return 0;
    }
    if (is("ActiveCursors")) {
        VariantArrayFromMaskedInt(value, P["Params"]["VQMapping"]["Mode"], 3, 3);
        return 0;
    }
    if (is("PointerLimits")) {
        const CVQVar map = C["Cursors"]["Map"]["Values"];
        VariantArrayFromThreeNodes(value, map[0]["Spectr"], map[1]["Spectr"], map[2]["Spectr"], 4);
        return 0;
    }
    if (is("SystemName")) {
        const CVQVar names = motors.MotorBranch("Instrument")["Names"];
        SetText(*value, NodeText(names[motors.CurrentIndex("Instrument")]));
        return 0;
    }
    if (is("S/N")) return SetText(*value, NodeText(instrument()["S/N"])), 0;
    if (is("Institution")) return SetText(*value, NodeText(instrument()["Place"])), 0;
    if (is("NearIndex")) {
        if (!D().Exists()) return kNoData;
        const double x = CVQVariantReader(value).AsDouble();
        int32_t index = -1;
        if (FAILED(AxisValueToIndex(root, D(), x, &index))) return -1;
        return index;
    }
    if (is("XYData"))
        return convert([&](VARIANT* out) { return VariantArrayFromAxisAndLine(root, D(), out); });
    if (is("Data"))
        return convert([&](VARIANT* out) { return VariantArrayFromDataValues(root, D(), out); });
    if (is("AxisLabels"))
        return convert(
            [&](VARIANT* out) { return VariantArrayFromAxisTexts(root, D(), out, "Label"); });
    if (is("AxisUnits"))
        return convert(
            [&](VARIANT* out) { return VariantArrayFromAxisTexts(root, D(), out, "Unit"); });
    if (is("AxisLimits"))
        return convert([&](VARIANT* out) { return VariantArrayFromAxisRanges(root, D(), out); });
    if (is("Axis"))
        return convert([&](VARIANT* out) { return VariantArrayFromAxisValues(root, D(), out); });
    if (is("AxisIndex"))
        return convert([&](VARIANT* out) { return VariantArrayFromAxisIndices(root, D(), out); });
    if (is("AxisType"))
        return convert(
            [&](VARIANT* out) { return VariantArrayFromAxisTexts(root, D(), out, "Type"); });
    if (is("AxisSize"))
        return convert([&](VARIANT* out) { return VariantArrayFromAxisSizes(root, D(), out); });
    if (is("AcqInfo"))
        return convert(
            [&](VARIANT* out) { return VariantArrayFromInfoTable(D(), out, "Acq", 3, "Unit"); });
    if (is("CustomInfo"))
        return convert(
            [&](VARIANT* out) { return VariantArrayFromInfoTable(D(), out, "Custom", 2, ""); });
    if (is("HistoryInfo"))
        return convert([&](VARIANT* out) {
            return VariantArrayFromInfoTable(D(), out, "History", 3, "Operation");
        });

    // Group B (with "AlignmentDiode", "CursorPoint", "ActiveRanges",
    // "DoubleCursor", "DispersionParams" and "Dispersion" of group A in
    // their places).
    auto acqMode = [&]() -> int32_t { return A()["AcqMode"]; };
    if (is("LeaveVideoOn")) return SetLong(*value, (A()["RunMode"].Get(0) & 0x1) ? 1 : 0), kNoValue;
    if (is("ICS")) return SetLong(*value, (acqMode() & 0x8000) ? 1 : 0), kNoValue;
    if (is("AlignmentDiode")) {
        const int32_t k = id < 0 ? motors.CurrentIndex("Grating") : grating();
        SetLong(*value, instrument()["Diode"][k]);
        return 0;
    }
    if (is("CursorPoint")) {
        const CVQVar probe = C["Cursors"]["Probe"]["Values"][0];
        CVQSafeArray array(value, 2);
        SetDouble(array[0], static_cast<float>(probe["X"][0].Get(0.0)));
        SetDouble(array[1], static_cast<float>(probe["Y"][0].Get(0.0)));
        return 0;
    }
    if (is("ActiveRanges")) {
        const int32_t windows = A()["WindMode"];
        CVQSafeArray array(value, 5);
        for (int32_t i = 0; i < 5; ++i) SetLong(array[size_t(i)], (windows >> i) & 1);
        return 0;
    }
    if (is("DoubleCursor")) {
        const CVQVar cursor = C["Cursors"]["Spectr"]["Values"][3]["Spectr"];
        CVQSafeArray array(value, 2);
        SetDouble(array[0], cursor[0].Get(0.0));
        SetDouble(array[1], cursor[1].Get(0.0));
        return 0;
    }
    if (is("Color")) return SetLong(*value, D()["Color"]), kNoValue;
    if (is("DisplayUnit")) {
        static const char* const kUnits[] = {"1/cm", "nm", "eV"};
        const int32_t unit = C["Info"]["IndexUnit"];
        SetText(*value, unit >= 0 && unit <= 2 ? kUnits[unit] : "");
        return kNoValue;
    }
    if (is("ShutterMode")) return SetLong(*value, (acqMode() & 16384) ? 1 : 0), kNoValue;
    if (is("CCDShutter")) {
        const int32_t ext = A()["AcqExt"];
        const bool b13 = (ext & 8192) != 0, b14 = (ext & 16384) != 0;
        // Both bits set reads as the open shutter, like bit 13 alone.
        SetLong(*value, !b13 && !b14 ? 2 : b13 ? 1 : 0);
        return kNoValue;
    }
    auto laserBranch = [&] { return motors.MotorBranch("Laser"); };
    if (is("Confocality")) {
        SetDouble(*value, laserBranch()["Confo"][motors.PositionIndex("Laser", id)].Get(0.0));
        return kNoValue;
    }
    if (is("ConfocalityObjective")) {
        SetShort(*value, laserBranch()["ConfoObj"][motors.PositionIndex("Laser", id)]);
        return kNoValue;
    }
    if (is("ConfocalityFilter")) {
        SetShort(*value, laserBranch()["ConfoDensity"][motors.PositionIndex("Laser", id)]);
        return kNoValue;
    }
    if (is("InstrumentType")) return SetShort(*value, instrument()["InstrumentUVVisNIR"]), kNoValue;
    if (is("UserLevel")) {
        static const int32_t kLevels[] = {10, 9, 8, 0};
        const int32_t level = U()["Level"];
        // A level outside 0 to 3 reads as the lowest user level.
        SetLong(*value, level >= 0 && level <= 3 ? kLevels[level] : 0);
        return kNoValue;
    }
    if (is("Service")) {
        SetLong(*value, (C["Info"]["Modules"].Get(0) & 0x2) ? 1 : 0);
        return kNoValue;
    }
    if (is("DispersionParams")) {
        CVQSafeArray array(value, 3);
        for (int32_t i = 0; i < 3; ++i) SetDouble(array[size_t(i)], 0.0);
        return 0;
    }
    if (is("UserName")) return SetText(*value, WideNodeText(U()["Name"])), kNoValue;
    if (is("Dispersion")) {
        double g[14] = {};
        root->ComputeSpectralAxis(nullptr, 0, nullptr, nullptr, g, 14, nullptr);
        double pixels = g[8] - g[7] + 1;
        if (SAFEARRAY* given = VariantArrayOf(*value)) {
            CVQArrayElements elements(given);
            if (elements.Count() >= 3) {
                pixels = elements.Double(0);
                g[4] = elements.Double(1);
                g[5] = elements.Double(2);
            }
        }
        const int32_t n = std::max(0, static_cast<int32_t>(pixels));
        std::vector<float> wavelengths(static_cast<size_t>(n), 0.0f);
        double centre = g[0];
        if (n > 0)
            root->ComputeSpectralAxis(wavelengths.data(), n, &centre, nullptr, nullptr, 0, g);
        Variant built;
        CVQSafeArray array(&built, static_cast<uint32_t>(n));
        for (int32_t i = 0; i < n; ++i) SetDouble(array[size_t(i)], wavelengths[size_t(i)]);
        VariantClear(value);
        built.detach(value);
        return 0;
    }
    if (name.size() >= 9 && SameName(name.substr(0, 9), "MapPoint:")) {
        HRESULT status9 = S_OK;
        VariantArrayFromLine(root, D(), PointNumber(name.substr(9)), value, &status9);
        return FAILED(status9) ? E_FAIL : kNoValue;
    }
    if (is("AutoCalibrationExpiration")) {
        SetLong(*value, K["Setup"]["VQAutoCalibration"]["AutoCalibrationExpirationTime"]);
        return kNoValue;
    }
    if (is("Version")) {
        std::string text = NodeText(K["OutLook"]["Version"]);
        for (const char* part : {"Version ", "<%1", ">"}) RemoveAll(text, part);
        SetText(*value, Trimmed(text) + " x86");
        return kNoValue;
    }
    if (is("SubVersion")) return SetLong(*value, 5), kNoValue;
    if (is("AutofocusDiode")) {
        double z = 0.0;
        CVQParList params("Mode", CVQPar(6), "Z", CVQPar::ByPointer(VQ_DOUBLE, &z));
        root->CallModule("VQAccessory", "Autofocus", &params, status, 0);
        SetDouble(*value, z);
        return kNoValue;
    }
    if (is("GratingLimit")) {
        const CVQVar device = instrument();
        const bool limited = (device["SpMode"].Get(0) & 0x1) != 0;
        SetDouble(*value, limited ? device["SpMax"][grating()].Get(0.0) : -1.0);
        return kNoValue;
    }
    if (is("PMTValue")) {
        const int32_t detector = motors.Key("Detector");
        P["Params"][detector]["ExpoTime"] = A()["Expo"].Get(0.0);
        double reading = 0.0;
        CVQParList params("Value", CVQPar::ByPointer(VQ_DOUBLE, &reading));
        root->CallModule("Detector", "GetPMTData", &params, status, 0x20000);
        SetDouble(*value, reading);
        return kNoValue;
    }
    if (is("KestrolaExposureTime")) return SetDouble(*value, A()["Expo"].Get(0.0)), kNoValue;
    if (is("KestrolaAccumulation")) return SetLong(*value, A()["Accum"]), kNoValue;
    if (is("KestrolaLiveTime")) return SetDouble(*value, A()["Live"].Get(0.0)), kNoValue;
    if (is("KESTO")) {
        int32_t mode = (acqMode() & 4194304) ? 1 : 0;
        const CVQVar x = motors.MotorBranch("X");
        if ((x["SuppMode"].Get(0) & 0x1) == 0)
            mode = -1;
        else if ((K["Hardware"]["Devices"][motors.Key("Detector")]["SuppMode"].Get(0) & 0x1) == 0)
            mode = -1;
        SetLong(*value, mode);
        return kNoValue;
    }
    if (is("StageKESTO")) {
        const int32_t st = motors.PositionIndex("stageXY", id);
        const int32_t k = motors.MotorBranch("stageXY")["Modules"][st];
        const int32_t supp = K["Hardware"]["Motors"]["X"][k]["SuppMode"];
        SetLong(*value, (supp & 0x1) ? 1 : 0);
        return kNoValue;
    }
    if (is("DetectorKESTO")) {
        double target = id;
        const int32_t d =
            static_cast<int32_t>(root->MoveMotor("Detector", status, 0x80000, nullptr, &target));
        SetLong(*value, (K["Hardware"]["Devices"][d]["SuppMode"].Get(0) & 0x1) ? 1 : 0);
        return kNoValue;
    }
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
