// PutValue: one named value into the tree, a module or the clipboard. A name
// outside the list does nothing and returns -1. Every handled name is
// announced to the operation observer, which may refuse it (-1, nothing
// written).

#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>

#include "automation/automation_ctrl.h"
#include "automation/automation_values.h"
#include "automation/clipboard_text.h"
#include "automation/data_arrays.h"

namespace VQAUTOMATIONLib {

using namespace kestrola::com;

namespace {

constexpr int32_t kNoData = -12;

// Sets or clears one bit of a shared bit word, keeping the others.
void ChangeBit(const CVQVar& word, int32_t bit, bool set) {
    if (set)
        word |= bit;
    else
        word &= ~bit;
}

// "%i-%s-%s %s:%s" with two-digit month, day, hour and minute.
std::string TimeText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%i-%02i-%02i %02i:%02i", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min);
    return buffer;
}

// A number as an integer for the expiration time: integers unchanged,
// floating values truncated toward zero, anything else 0.
int32_t TruncatedInteger(const VARIANT& given) {
    const VARIANT& v = Deref(given);
    switch (v.vt) {
        case VT_I2:
            return v.iVal;
        case VT_I4:
            return v.lVal;
        case VT_R4:
            return static_cast<int32_t>(std::trunc(v.fltVal));
        case VT_R8:
            return static_cast<int32_t>(std::trunc(v.dblVal));
        default:
            return 0;
    }
}

// A single or double value; false for any other type.
bool FloatingValue(const VARIANT& given, double* out) {
    const VARIANT& v = Deref(given);
    if (v.vt == VT_R4)
        *out = v.fltVal;
    else if (v.vt == VT_R8)
        *out = v.dblVal;
    else
        return false;
    return true;
}

// The array a value must hold; anything else is a conversion failure.
SAFEARRAY* RequiredArray(const VARIANT& value) {
    SAFEARRAY* array = VariantArrayOf(value);
    if (!array) throw CVQAutomationError{DISP_E_TYPEMISMATCH};
    return array;
}

// The first count elements of an array as doubles; an array with fewer
// elements is refused as not the array asked for.
std::vector<double> Numbers(const VARIANT& value, size_t count) {
    CVQArrayElements elements(RequiredArray(value));
    if (elements.Count() < count) throw CVQAutomationError{DISP_E_BADINDEX};
    std::vector<double> numbers;
    for (size_t i = 0; i < count; ++i) numbers.push_back(elements.Double(i));
    return numbers;
}

}  // namespace

HRESULT CVQAutomationCtrl::PutValue(int32_t ID, BSTR pName, VARIANT* pValue, int32_t* result) {
    const std::string name = Narrow(pName);
    return Guarded([&] { *result = PutValueByName(ID, name, pValue); });
}

int32_t CVQAutomationCtrl::PutValueByName(int32_t id, const std::string& name, VARIANT* value) {
    if (!EnsureRoot()) return -1;
    if (!value) return -1;
    static const char* const kNames[] = {"SpecialScriptType",
                                         "Color",
                                         "Koeff",
                                         "Offset",
                                         "FullOffset",
                                         "ActiveFrame",
                                         "ReportText",
                                         "CursorType",
                                         "DoubleCursor",
                                         "KestrolaExposureTime",
                                         "KestrolaAccumulation",
                                         "DisplayUnit",
                                         "IntensityUnit",
                                         "XYData",
                                         "Data",
                                         "AxisLabels",
                                         "AxisUnits",
                                         "AxisType",
                                         "PointerLimits",
                                         "AxisLimits",
                                         "Axis",
                                         "OptimizeLaserPosition",
                                         "HeatDetector",
                                         "CoolDetector",
                                         "ShutDownDetector",
                                         "KESTO",
                                         "ShutterMode",
                                         "CCDShutter",
                                         "ActiveCursors",
                                         "AuxDeviceValue",
                                         "AutoAlignementResults",
                                         "CustomAutoAlignementResults",
                                         "AutoCalibrationResults",
                                         "AutoCalibrationExpiration",
                                         "ClipBoard",
                                         "BeginMapping",
                                         "EndMapping",
                                         "CursorPoint",
                                         "LeaveVideoOn"};
    const char* listed = nullptr;
    for (const char* candidate : kNames)
        if (SameName(name, candidate)) {
            listed = candidate;
            break;
        }
    if (!listed) return -1;
    const std::string which = listed;
    auto is = [&](const char* candidate) { return which == candidate; };

    IVQRoot* root = Root();
    CVQStatus* status = Status();
    const CVQVar C = CurrentData(), P = Parameters(), K = Configuration();
    const CVQVar D = C["Datas"][id];
    const CVQVar A = P["Params"]["VQAcquisition"];
    const CVQVar R = K["Setup"]["VQAutoCalibration"];
    static const char* const kArrayNames[] = {"XYData",   "Data",       "AxisLabels", "AxisUnits",
                                              "AxisType", "AxisLimits", "Axis"};
    for (const char* arrayName : kArrayNames)
        if (is(arrayName) && !D.Exists()) return kNoData;

    CVQOperation operation(*this, "VQAutomation", "PutValue " + which, id);
    if (operation.IsRefused()) return -1;
    auto number = [&] { return CVQVariantReader(value).AsDouble(); };
    auto integer = [&] { return CVQVariantReader(value).AsLong(); };
    auto motorNumber = [&](const char* motor) {
        return root->MoveMotor(motor, status, 2, nullptr, nullptr);
    };
    auto motorPosition = [&](const char* motor) {
        return root->MoveMotor(motor, status, 0, nullptr, nullptr);
    };
    auto detectorCommand = [&](int32_t mode) {
        CVQParList params("Mode", CVQPar(mode));
        root->CallModule("Detector", "Run", &params, status, 0x20000);
    };

    if (is("SpecialScriptType")) {
        std::string text;
        if (StringOf(*value, &text)) C["Params"]["VqScript"]["ScriptMode"] = text.c_str();
        return 0;
    }
    if (is("Color")) {
        D["Color"] = StatusInteger(*value);
        return 0;
    }
    if (is("Koeff") || is("Offset") || is("FullOffset")) {
        const double v = number();
        const int32_t instrument = static_cast<int32_t>(motorPosition("Instrument"));
        double target = id;
        const int32_t slot =
            static_cast<int32_t>(root->MoveMotor("Grating", status, 0x80003, nullptr, &target));
        const char* k = is("Koeff") ? "Af" : is("Offset") ? "Df" : "Bf";
        CVQVar node = K["Hardware"]["Devices"][instrument][k][slot];
        node = v;
        root->RootCall(VQR_CONFIG_FILES, status, 3, 0, &node, nullptr, nullptr, nullptr);
        return 0;
    }
    if (is("ActiveFrame")) {
        C["Widgets"]["VQPlayer"]["MainTab"] = integer();
        return 0;
    }
    if (is("ReportText")) {
        std::string text;
        if (!StringOf(*value, &text)) return -1;
        const CVQVar frames = P["Params"]["VQReport"]["Spectrum"]["Frames"];
        const int32_t count = frames.GetSize();
        for (int32_t i = 0, textFrame = 0; i < count; ++i) {
            if (static_cast<int32_t>(frames[i]["Type"]) != 6) continue;
            if (textFrame++ == id) {
                frames[i]["Text"] = Wide(text).c_str();
                break;
            }
        }
        return 0;
    }
    if (is("CursorType")) {
        const int32_t tool = integer();
        const CVQVar area = C["Areas"][C["ActArea"].Get(-1)];
        const CVQVar cursor = C["Cursors"]["Spectr"];
        static const char* const kTools[] = {"Line", "Double", "Point", "Int"};
        static const int32_t kIndexes[] = {4, 3, 14, 11};
        if (tool >= 0 && tool <= 3) {
            area["ActTool"] = kTools[tool];
            cursor["ActIndex"] = kIndexes[tool];
            area["Cursor"] = tool == 3 ? "Integ" : "Spectr";
        }
        const int32_t actTool = area["ActTool"];
        area["CursorTool"] = actTool;
        cursor["ActTool"] = actTool;
        return 0;
    }
    if (is("DoubleCursor")) {
        const auto v = Numbers(*value, 2);
        const CVQVar cursor = C["Cursors"]["Spectr"]["Values"][3]["Spectr"];
        cursor[0] = v[0];
        cursor[1] = v[1];
        return 0;
    }
    if (is("KestrolaExposureTime")) {
        A["Expo"] = number();
        return 0;
    }
    if (is("KestrolaAccumulation")) {
        A["Accum"] = integer();
        return 0;
    }
    if (is("DisplayUnit")) {
        std::string text;
        if (!StringOf(*value, &text)) return 0;  // not a text: nothing to set
        ChangeBit(A["AcqMode"], 0x20000, SameName(text, "Pixel"));
        if (SameName(text, "1/cm"))
            C["Info"]["IndexUnit"] = 0;
        else if (SameName(text, "nm"))
            C["Info"]["IndexUnit"] = 1;
        else if (SameName(text, "eV"))
            C["Info"]["IndexUnit"] = 2;
        return 0;
    }
    if (is("IntensityUnit")) {
        std::string text;
        if (StringOf(*value, &text)) C["Info"]["IndexIUnit"] = text == "cnt" ? 0 : 1;
        return 0;
    }
    auto arrayName = [&](auto&& routine) {
        return FAILED(routine(RequiredArray(*value))) ? -1 : 0;
    };
    if (is("XYData"))
        return arrayName([&](SAFEARRAY* a) { return AxisAndLineFromVariantArray(root, D, a); });
    if (is("Data"))
        return arrayName([&](SAFEARRAY* a) { return DataValuesFromVariantArray(root, D, a); });
    if (is("AxisLabels"))
        return arrayName(
            [&](SAFEARRAY* a) { return AxisTextsFromVariantArray(root, D, a, "Label"); });
    if (is("AxisUnits"))
        return arrayName(
            [&](SAFEARRAY* a) { return AxisTextsFromVariantArray(root, D, a, "Unit"); });
    if (is("AxisType"))
        return arrayName(
            [&](SAFEARRAY* a) { return AxisTextsFromVariantArray(root, D, a, "Type"); });
    if (is("PointerLimits")) {
        CursorLimitsFromVariantArray(C, RequiredArray(*value));
        return 0;
    }
    if (is("AxisLimits"))
        return arrayName([&](SAFEARRAY* a) { return AxisRangesFromVariantArray(root, D, a); });
    if (is("Axis"))
        return arrayName([&](SAFEARRAY* a) { return AxisValuesFromVariantArray(root, D, a); });
    if (is("OptimizeLaserPosition")) {
        double x = -1.0;
        FloatingValue(*value, &x);
        int32_t channel = 0;
        if (x >= 10) {
            channel = static_cast<int32_t>(std::floor(x / 10)) - 1;
            x -= (channel + 1) * 10;
        }
        CVQParList params("VideoID", CVQPar(id), "Channel", CVQPar(channel), "Threshold",
                          CVQPar(x));
        if (root->CallModule("VQAutoCalibration", "OptimizeLaserPosition", &params, status, 0) >= 0)
            D["Temp"]["Refresh"] += 1;
        return 0;
    }
    if (is("HeatDetector")) return detectorCommand(2), 0;
    if (is("CoolDetector")) return detectorCommand(3), 0;
    if (is("ShutDownDetector")) return detectorCommand(4), 0;
    if (is("KESTO")) {
        ChangeBit(A["AcqMode"], 4194304, integer() == 1);
        return 0;
    }
    if (is("ShutterMode")) {
        const int32_t v = integer();
        if (v == 1 || v == 0) ChangeBit(A["AcqMode"], 16384, v == 1);
        return 0;
    }
    if (is("CCDShutter")) {
        const int32_t v = integer();
        A["AcqExt"] &= ~0x6000;
        if (v == 0) A["AcqExt"] |= 16384;
        if (v == 1) A["AcqExt"] |= 0x2000;
        return 0;
    }
    if (is("ActiveCursors")) {
        CVQArrayElements elements(RequiredArray(*value));
        if (elements.Count() < 3) throw CVQAutomationError{DISP_E_BADINDEX};
        int32_t states[3];
        for (uint64_t c = 0; c < 3; ++c) states[c] = CVQVariantReader(elements.At(c)).AsLong();
        const CVQVar mode = P["Params"]["VQMapping"]["Mode"];
        static const int32_t kUpper[] = {0x2, 0x10, 0x80};
        static const int32_t kLower[] = {0x1, 0x8, 0x40};
        for (int32_t c = 0; c < 3; ++c) {
            ChangeBit(mode, kUpper[c], states[c] == 0 || states[c] == 2);
            ChangeBit(mode, kLower[c], !(states[c] == 0 || states[c] == 1));
        }
        return 0;
    }
    if (is("AuxDeviceValue")) {
        const CVQVar aux = K["Setup"]["VQAuxdevice"];
        double v = 0.0;
        if (FloatingValue(*value, &v)) aux["Value"] = v;
        aux["WaitForValue"] = 0;
        return 0;
    }
    if (is("AutoAlignementResults") || is("CustomAutoAlignementResults")) {
        const int32_t s = StatusInteger(*value);
        const std::string stamp = TimeText();
        const int32_t laser = static_cast<int32_t>(motorNumber("Laser"));
        if (id != 1 && s != 1 && laser != static_cast<int32_t>(R["AutoAlignmentLaser"])) return 0;
        if (is("AutoAlignementResults")) {
            R["AutoAlignmentTimeStamp"] = stamp.c_str();
            R["AutoAlignmentStatus"] = s + 1;
        } else {
            char text[512];
            std::snprintf(text, sizeof text,
                          "Spectro=%g;Slit=%g;Hole=%g;Laser=%g;VisUV=%g;Pol1=%g;Pol2=%g;"
                          "Detector=%g;Grating=%g;InjFiber=%g;X=%g;Y=%g;Z=%g;Edge42=%g",
                          motorPosition("Spectro"), motorPosition("Slit"), motorPosition("Hole"),
                          motorNumber("Laser"), motorNumber("VisUV"), motorPosition("Pol1"),
                          motorPosition("Pol2"), motorNumber("Detector"), motorNumber("Grating"),
                          motorNumber("InjFiber"), motorPosition("X"), motorPosition("Y"),
                          motorPosition("Z"), motorPosition("Edge42"));
            R["CustomAutoAlignmentMotorStamp"] = text;
            R["AutoAlignmentStatus"] = s == 1 ? 3 : 1;
        }
        R["AutoAlignmentLaser"] = static_cast<double>(laser);
        R["AAMirrorMoved"] = id;
        return 0;
    }
    if (is("AutoCalibrationResults")) {
        R["CalibrationTable"][id] = TimeText().c_str();
        R["CalibrationStatus"][id] = StatusInteger(*value) + 1;
        return 0;
    }
    if (is("AutoCalibrationExpiration")) {
        R["AutoCalibrationScheduler"] = 4;
        R["AutoCalibrationExpirationTime"] = TruncatedInteger(*value);
        return 0;
    }
    if (is("ClipBoard")) {
        std::string text;
        if (!StringOf(*value, &text)) return -1;
        SetClipboardText(text);
        return 0;
    }
    if (is("BeginMapping")) {
        root->RootCall(VQR_STATE_FLAGS, status, 2, 0, nullptr, nullptr, nullptr, nullptr);
        return 0;
    }
    if (is("EndMapping")) {
        root->RootCall(VQR_STATE_FLAGS, status, 0, 2, nullptr, nullptr, nullptr, nullptr);
        detectorCommand(1);
        root->RootCall(VQR_REFRESH, status, 0, 0, nullptr, nullptr, nullptr, nullptr);
        return 0;
    }
    if (is("CursorPoint")) {
        const auto v = Numbers(*value, 2);
        const CVQVar probe = C["Cursors"]["Probe"]["Values"][0];
        probe["X"][0] = v[0];
        probe["Y"][0] = v[1];
        return 0;
    }
    if (is("LeaveVideoOn")) {
        ChangeBit(A["RunMode"], 0x1, integer() != 0);
        return 0;
    }
    return -1;
}

}  // namespace VQAUTOMATIONLib
