// PutValue: one named value into the tree, a module or the clipboard. A name
// outside the list does nothing and returns -1. Every handled name is
// announced to the operation observer, which may refuse it (-1, nothing
// written).

#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

#include "automation/automation_ctrl.h"
#include "automation/automation_values.h"
#include "automation/clipboard_text.h"
#include "automation/data_arrays.h"
#include "sdk/vq_int_range.h"

namespace VQAUTOMATIONLib {

using namespace kestrola::com;

namespace {

// Differs from -1, so a script can tell a missing data item from an unknown or refused name.
constexpr int32_t kNoData = -12;

// Sets or clears one bit of a shared bit word, keeping the others.
void ChangeBit(const CVQVar& word, int32_t bit, bool set) {
    // The word refers to a node of the tree, so the change lands there although the reference is
    // const.
    if (set)
        word |= bit;
    else
        word &= ~bit;
}

// "%i-%s-%s %s:%s" with two-digit month, day, hour and minute.
std::string TimeText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills this local struct instead of the shared one localtime returns. Its years
    // count from 1900 and its months from 0, hence the additions below.
    localtime_r(&now, &local);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%i-%02i-%02i %02i:%02i", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min);
    return buffer;
}

// A single or double value, also one handed over by reference; false for
// any other type.
bool FloatingValue(const VARIANT& given, double* out) {
    // On false, *out is left untouched. PutOptimizeLaserPosition relies on that to keep its
    // default of -1. A null reference also counts as no value.
    const VARIANT& v = Deref(given);
    if (v.vt == VT_R4)
        *out = v.fltVal;
    else if (v.vt == VT_R8)
        *out = v.dblVal;
    else if (v.vt == (VT_BYREF | VT_R4) && v.pfltVal)
        *out = *v.pfltVal;
    else if (v.vt == (VT_BYREF | VT_R8) && v.pdblVal)
        *out = *v.pdblVal;
    else
        return false;
    return true;
}

// A number as an integer for the expiration time: integers unchanged,
// floating values truncated toward zero (held to the 32-bit range, NaN 0),
// anything else 0.
int32_t TruncatedInteger(const VARIANT& given) {
    const VARIANT& v = Deref(given);
    switch (v.vt) {
        case VT_I2:
            return v.iVal;
        case VT_I4:
            return v.lVal;
        case VT_BYREF | VT_I2:
            return v.piVal ? *v.piVal : 0;
        case VT_BYREF | VT_I4:
            return v.plVal ? *v.plVal : 0;
        default: {
            double number = 0;
            // Cuts toward zero: 2.9 gives 2 and -2.9 gives -2.
            return FloatingValue(v, &number) ? VQClampToInt32(std::trunc(number)) : 0;
        }
    }
}

// The array a value must hold; anything else is a conversion failure.
SAFEARRAY* RequiredArray(const VARIANT& value) {
    SAFEARRAY* array = VariantArrayOf(value);
    // The throw ends the whole PutValue call, unlike a failing array routine, which gives -1
    // through FromArray.
    if (!array) throw CVQAutomationError{DISP_E_TYPEMISMATCH};
    return array;
}

// The first count elements of an array as doubles; an array with fewer
// elements is refused as not the array asked for.
std::vector<double> Numbers(const VARIANT& value, size_t count) {
    CVQArrayElements elements(RequiredArray(value));
    // Checked before the first read. Extra elements are ignored. Callers get the complete list
    // before they write, so a bad element leaves the tree unchanged.
    if (elements.Count() < count) throw CVQAutomationError{DISP_E_BADINDEX};
    std::vector<double> numbers;
    for (size_t i = 0; i < count; ++i) numbers.push_back(elements.Double(i));
    return numbers;
}

// One PutValue call: the id, the value, the root and the paths the names
// write.
struct CVQPutCall {
    // Its meaning depends on the name: a data item's ID, the number of a text frame, a video ID, a
    // grating position or an index into the calibration tables.
    int32_t id;
    // Never null here: PutValueByName turns a null value away before it builds the call.
    VARIANT* value;
    IVQRoot* root;
    CVQStatus* status;
    CVQVar C, P, K;
    // Looked up by id for every name, but its existence is checked just for entries with
    // needsData.
    CVQVar D;  // the data item
    CVQVar A;  // the acquisition parameters
    CVQVar R;  // the automatic calibration's settings

    // A value that holds no number ends the call here, so writers read it before they change
    // anything.
    double Number() const { return CVQVariantReader(value).AsDouble(); }
    int32_t Integer() const { return CVQVariantReader(value).AsLong(); }
    double MotorNumber(const char* motor) const {
        return root->MoveMotor(motor, status, 2, nullptr, nullptr);
    }
    double MotorPosition(const char* motor) const {
        return root->MoveMotor(motor, status, 0, nullptr, nullptr);
    }
    // Mode 1 is sent at the end of a mapping, 2 to heat, 3 to cool and 4 to shut down.
    void DetectorCommand(int32_t mode) const {
        CVQParList params("Mode", CVQPar(mode));
        root->CallModule("Detector", "Run", &params, status, 0x20000);
    }
    // An array routine over the value's array: -1 when it fails.
    template <class Routine>
    int32_t FromArray(Routine&& routine) const {
        return FAILED(routine(RequiredArray(*value))) ? -1 : 0;
    }
};

// A record's stored status: the given one plus one, counted as a 32-bit
// integer counts (the largest wraps round).
int32_t NextStatus(int32_t status) {
    // Added as unsigned because signed overflow is undefined. 4 gives 5, and 2147483647 gives
    // -2147483648.
    return static_cast<int32_t>(static_cast<uint32_t>(status) + 1u);
}

using CVQPutWriter = int32_t (*)(CVQPutCall&);
// One row of the name table. The writer is a plain function pointer, so a lambda used in a row
// cannot capture; what it needs comes in through CVQPutCall.
struct CVQPutName {
    std::string_view name;  // its length known: most names are told apart by it
    bool needsData;         // without the data item: -12, announced to nobody
    CVQPutWriter write;
};

int32_t PutSpecialScriptType(CVQPutCall& w) {
    std::string text;
    // A value that is not a text changes nothing and still returns 0.
    if (StringOf(*w.value, &text)) w.C["Params"]["VqScript"]["ScriptMode"] = text.c_str();
    return 0;
}

// "Koeff", "Offset" and "FullOffset": one coefficient of the selected
// grating, written through to the configuration files.
int32_t PutGratingCoefficient(CVQPutCall& w, const char* k) {
    // The instrument's position picks the device, and the grating motor turns the id into a slot.
    // With instrument 0 and slot 2, "Koeff" writes Devices[0]["Af"][2].
    const double v = w.Number();
    const int32_t instrument = VQClampToInt32(w.MotorPosition("Instrument"));
    // The id is copied to a double because MoveMotor takes its target through a double pointer.
    double target = w.id;
    const int32_t slot =
        VQClampToInt32(w.root->MoveMotor("Grating", w.status, 0x80003, nullptr, &target));
    CVQVar node = w.K["Hardware"]["Devices"][instrument][k][slot];
    node = v;
    // Must follow the assignment, since the node itself is handed over and has to hold the new
    // value by then.
    w.root->RootCall(VQR_CONFIG_FILES, w.status, 3, 0, &node, nullptr, nullptr, nullptr);
    return 0;
}

int32_t PutReportText(CVQPutCall& w) {
    std::string text;
    if (!StringOf(*w.value, &text)) return -1;
    const CVQVar frames = w.P["Params"]["VQReport"]["Spectrum"]["Frames"];
    const int32_t count = frames.GetSize();
    for (int32_t i = 0, textFrame = 0; i < count; ++i) {
        // The id counts text frames (type 6) alone, not all frames. With types 6, 2, 6 and id 1,
        // the frame at index 2 gets the text. An id past the last text frame writes nothing and
        // returns 0.
        if (static_cast<int32_t>(frames[i]["Type"]) != 6) continue;
        if (textFrame++ == w.id) {
            frames[i]["Text"] = Wide(text).c_str();
            break;
        }
    }
    return 0;
}

int32_t PutCursorType(CVQPutCall& w) {
    const int32_t tool = w.Integer();
    const CVQVar area = w.C["Areas"][w.C["ActArea"].Get(-1)];
    const CVQVar cursor = w.C["Cursors"]["Spectr"];
    static const char* const kTools[] = {"Line", "Double", "Point", "Int"};
    static const int32_t kIndexes[] = {4, 3, 14, 11};
    // Tool 2 selects "Point" with index 14 on the "Spectr" cursor; tool 3 selects "Int" with index
    // 11 on "Integ". A number outside 0 to 3 keeps the current selection, but the copies below are
    // still made.
    if (tool >= 0 && tool <= 3) {
        area["ActTool"] = kTools[tool];
        cursor["ActIndex"] = kIndexes[tool];
        area["Cursor"] = tool == 3 ? "Integ" : "Spectr";
    }
    // The tool was set by name and is read back as a number, so this has to come after the
    // assignment above. The number is then copied to the area and the cursor to keep them in step.
    const int32_t actTool = area["ActTool"];
    area["CursorTool"] = actTool;
    cursor["ActTool"] = actTool;
    return 0;
}

int32_t PutDoubleCursor(CVQPutCall& w) {
    const auto v = Numbers(*w.value, 2);
    // Index 3 is the same one PutCursorType sets as "ActIndex" for the "Double" tool.
    const CVQVar cursor = w.C["Cursors"]["Spectr"]["Values"][3]["Spectr"];
    cursor[0] = v[0];
    cursor[1] = v[1];
    return 0;
}

int32_t PutDisplayUnit(CVQPutCall& w) {
    std::string text;
    if (!StringOf(*w.value, &text)) return 0;  // not a text: nothing to set
    // Any text other than "Pixel" clears the pixel bit, including one that matches no unit.
    // "Pixel" itself leaves "IndexUnit" as it was.
    ChangeBit(w.A["AcqMode"], 0x20000, SameName(text, "Pixel"));
    if (SameName(text, "1/cm"))
        w.C["Info"]["IndexUnit"] = 0;
    else if (SameName(text, "nm"))
        w.C["Info"]["IndexUnit"] = 1;
    else if (SameName(text, "eV"))
        w.C["Info"]["IndexUnit"] = 2;
    return 0;
}

int32_t PutIntensityUnit(CVQPutCall& w) {
    std::string text;
    // Compared exactly, not with SameName: "cnt" selects 0 and any other text selects 1.
    if (StringOf(*w.value, &text)) w.C["Info"]["IndexIUnit"] = text == "cnt" ? 0 : 1;
    return 0;
}

int32_t PutOptimizeLaserPosition(CVQPutCall& w) {
    // Stays -1 as the threshold when the value is neither single nor double.
    double x = -1.0;
    FloatingValue(*w.value, &x);
    int32_t channel = 0;
    // Tens carry the channel and the rest is the threshold. 25 gives channel floor(2.5) - 1 = 1
    // and threshold 25 - 20 = 5. Below 10 the channel is 0 and the value is the threshold
    // unchanged.
    if (x >= 10) {
        // A code past the 32-bit range of channels keeps the last one.
        channel = VQClampToInt32(std::floor(x / 10) - 1);
        // Computed in double, because adding 1 to the largest 32-bit channel would overflow an
        // integer.
        x -= (static_cast<double>(channel) + 1) * 10;
    }
    CVQParList params("VideoID", CVQPar(w.id), "Channel", CVQPar(channel), "Threshold", CVQPar(x));
    // The data item's refresh counter goes up only when the module call did not fail.
    if (w.root->CallModule("VQAutoCalibration", "OptimizeLaserPosition", &params, w.status, 0) >= 0)
        w.D["Temp"]["Refresh"] += 1;
    return 0;
}

int32_t PutShutterMode(CVQPutCall& w) {
    const int32_t v = w.Integer();
    // Numbers other than 0 and 1 leave the bit as it is.
    if (v == 1 || v == 0) ChangeBit(w.A["AcqMode"], 16384, v == 1);
    return 0;
}

int32_t PutCCDShutter(CVQPutCall& w) {
    const int32_t v = w.Integer();
    // Both shutter bits are cleared first, so at most one is set afterwards: 0x4000 for 0, 0x2000
    // for 1, and neither for another number.
    w.A["AcqExt"] &= ~0x6000;
    if (v == 0) w.A["AcqExt"] |= 16384;
    if (v == 1) w.A["AcqExt"] |= 0x2000;
    return 0;
}

int32_t PutActiveCursors(CVQPutCall& w) {
    CVQArrayElements elements(RequiredArray(*w.value));
    if (elements.Count() < 3) throw CVQAutomationError{DISP_E_BADINDEX};
    int32_t states[3];
    // All three states are converted before the first bit changes, so a bad third element leaves
    // the mode word untouched.
    for (uint64_t c = 0; c < 3; ++c) states[c] = CVQVariantReader(elements.At(c)).AsLong();
    const CVQVar mode = w.P["Params"]["VQMapping"]["Mode"];
    static const int32_t kUpper[] = {0x2, 0x10, 0x80};
    static const int32_t kLower[] = {0x1, 0x8, 0x40};
    for (int32_t c = 0; c < 3; ++c) {
        // Each cursor has a pair of bits. State 0 sets the upper one, 1 sets neither, 2 sets both,
        // and another number sets the lower one. The states 0, 1, 2 therefore leave 0x2 + 0x80 +
        // 0x40 = 0xC2 in these six bits.
        ChangeBit(mode, kUpper[c], states[c] == 0 || states[c] == 2);
        ChangeBit(mode, kLower[c], !(states[c] == 0 || states[c] == 1));
    }
    return 0;
}

int32_t PutAuxDeviceValue(CVQPutCall& w) {
    const CVQVar aux = w.K["Setup"]["VQAuxdevice"];
    double v = 0.0;
    // A value that is neither single nor double keeps the old "Value", but the waiting flag is
    // reset either way.
    if (FloatingValue(*w.value, &v)) aux["Value"] = v;
    aux["WaitForValue"] = 0;
    return 0;
}

// "AutoAlignementResults" and, custom, "CustomAutoAlignementResults".
int32_t PutAlignmentResults(CVQPutCall& w, bool custom) {
    const CVQVar R = w.R;
    const int32_t s = StatusInteger(*w.value);
    const std::string stamp = TimeText();
    const int32_t laser = VQClampToInt32(w.MotorNumber("Laser"));
    // Results for a laser other than the stored one are dropped with 0 and nothing written, unless
    // the id or the status is 1.
    if (w.id != 1 && s != 1 && laser != static_cast<int32_t>(R["AutoAlignmentLaser"])) return 0;
    if (!custom) {
        R["AutoAlignmentTimeStamp"] = stamp.c_str();
        R["AutoAlignmentStatus"] = NextStatus(s);
    } else {
        char text[512];
        // %g keeps six significant digits, so 1234567 is stamped as 1.23457e+06. Motors read with
        // MotorNumber and those read with MotorPosition are mixed here, so a new entry has to pick
        // the matching query.
        std::snprintf(text, sizeof text,
                      "Spectro=%g;Slit=%g;Hole=%g;Laser=%g;VisUV=%g;Pol1=%g;Pol2=%g;"
                      "Detector=%g;Grating=%g;InjFiber=%g;X=%g;Y=%g;Z=%g;Edge42=%g",
                      w.MotorPosition("Spectro"), w.MotorPosition("Slit"), w.MotorPosition("Hole"),
                      w.MotorNumber("Laser"), w.MotorNumber("VisUV"), w.MotorPosition("Pol1"),
                      w.MotorPosition("Pol2"), w.MotorNumber("Detector"), w.MotorNumber("Grating"),
                      w.MotorNumber("InjFiber"), w.MotorPosition("X"), w.MotorPosition("Y"),
                      w.MotorPosition("Z"), w.MotorPosition("Edge42"));
        R["CustomAutoAlignmentMotorStamp"] = text;
        // Not the plain increment used above: status 1 is stored as 3 and every other status as 1.
        R["AutoAlignmentStatus"] = s == 1 ? 3 : 1;
    }
    // Stored so that the laser check at the top can compare the next results against it.
    R["AutoAlignmentLaser"] = static_cast<double>(laser);
    R["AAMirrorMoved"] = w.id;
    return 0;
}

int32_t PutClipBoard(CVQPutCall& w) {
    std::string text;
    if (!StringOf(*w.value, &text)) return -1;
    SetClipboardText(text);
    return 0;
}

int32_t PutEndMapping(CVQPutCall& w) {
    // Passes 2 in the second place, where "BeginMapping" passes it in the first. The detector
    // command follows, and the refresh comes last.
    w.root->RootCall(VQR_STATE_FLAGS, w.status, 0, 2, nullptr, nullptr, nullptr, nullptr);
    w.DetectorCommand(1);
    w.root->RootCall(VQR_REFRESH, w.status, 0, 0, nullptr, nullptr, nullptr, nullptr);
    return 0;
}

int32_t PutCursorPoint(CVQPutCall& w) {
    // Both numbers are read before X is written, so a short array does not leave a half-moved
    // point.
    const auto v = Numbers(*w.value, 2);
    const CVQVar probe = w.C["Cursors"]["Probe"]["Values"][0];
    probe["X"][0] = v[0];
    probe["Y"][0] = v[1];
    return 0;
}

// The names PutValue knows, in the order of comparison; each name is
// announced with the spelling it has here.
constexpr CVQPutName kPutNames[] = {
    {"SpecialScriptType", false, PutSpecialScriptType},
    {"Color", false,
     [](CVQPutCall& w) {
         // A 32-bit integer is the colour word unchanged; another number is
         // converted to one (a value that holds none is refused unwritten).
         const kestrola::com::VARIANT& v = Deref(*w.value);
         const bool word = v.vt == VT_I4 || v.vt == VT_I2 || v.vt == (VT_BYREF | VT_I4) ||
                           v.vt == (VT_BYREF | VT_I2);
         const int32_t colour = word ? StatusInteger(v) : w.Integer();
         w.D["Color"] = colour;
         return 0;
     }},
    {"Koeff", false, [](CVQPutCall& w) { return PutGratingCoefficient(w, "Af"); }},
    {"Offset", false, [](CVQPutCall& w) { return PutGratingCoefficient(w, "Df"); }},
    {"FullOffset", false, [](CVQPutCall& w) { return PutGratingCoefficient(w, "Bf"); }},
    {"ActiveFrame", false,
     [](CVQPutCall& w) {
         w.C["Widgets"]["VQPlayer"]["MainTab"] = w.Integer();
         return 0;
     }},
    {"ReportText", false, PutReportText},
    {"CursorType", false, PutCursorType},
    {"DoubleCursor", false, PutDoubleCursor},
    {"KestrolaExposureTime", false,
     [](CVQPutCall& w) {
         w.A["Expo"] = w.Number();
         return 0;
     }},
    {"KestrolaAccumulation", false,
     [](CVQPutCall& w) {
         // Taken as a 32-bit integer, while the exposure time above keeps its fraction.
         w.A["Accum"] = w.Integer();
         return 0;
     }},
    {"DisplayUnit", false, PutDisplayUnit},
    {"IntensityUnit", false, PutIntensityUnit},
    {"XYData", true,
     [](CVQPutCall& w) {
         return w.FromArray(
             [&](SAFEARRAY* a) { return AxisAndLineFromVariantArray(w.root, w.D, a); });
     }},
    {"Data", true,
     [](CVQPutCall& w) {
         return w.FromArray(
             [&](SAFEARRAY* a) { return DataValuesFromVariantArray(w.root, w.D, a); });
     }},
    {"AxisLabels", true,
     [](CVQPutCall& w) {
         // Labels, units and types share one routine; the last argument names the axis entry it
         // fills.
         return w.FromArray(
             [&](SAFEARRAY* a) { return AxisTextsFromVariantArray(w.root, w.D, a, "Label"); });
     }},
    {"AxisUnits", true,
     [](CVQPutCall& w) {
         return w.FromArray(
             [&](SAFEARRAY* a) { return AxisTextsFromVariantArray(w.root, w.D, a, "Unit"); });
     }},
    {"AxisType", true,
     [](CVQPutCall& w) {
         return w.FromArray(
             [&](SAFEARRAY* a) { return AxisTextsFromVariantArray(w.root, w.D, a, "Type"); });
     }},
    {"PointerLimits", false,
     [](CVQPutCall& w) {
         // Works on the current data as a whole and needs no data item. A value without an array
         // ends the call before anything is written.
         CursorLimitsFromVariantArray(w.C, RequiredArray(*w.value));
         return 0;
     }},
    {"AxisLimits", true,
     [](CVQPutCall& w) {
         return w.FromArray(
             [&](SAFEARRAY* a) { return AxisRangesFromVariantArray(w.root, w.D, a); });
     }},
    {"Axis", true,
     [](CVQPutCall& w) {
         return w.FromArray(
             [&](SAFEARRAY* a) { return AxisValuesFromVariantArray(w.root, w.D, a); });
     }},
    {"OptimizeLaserPosition", false, PutOptimizeLaserPosition},
    {"HeatDetector", false, [](CVQPutCall& w) { return w.DetectorCommand(2), 0; }},
    {"CoolDetector", false, [](CVQPutCall& w) { return w.DetectorCommand(3), 0; }},
    {"ShutDownDetector", false, [](CVQPutCall& w) { return w.DetectorCommand(4), 0; }},
    {"KESTO", false,
     [](CVQPutCall& w) {
         // The bit is set for 1 and cleared for every other number, unlike "ShutterMode", which
         // ignores numbers other than 0 and 1.
         ChangeBit(w.A["AcqMode"], 4194304, w.Integer() == 1);
         return 0;
     }},
    {"ShutterMode", false, PutShutterMode},
    {"CCDShutter", false, PutCCDShutter},
    {"ActiveCursors", false, PutActiveCursors},
    {"AuxDeviceValue", false, PutAuxDeviceValue},
    {"AutoAlignementResults", false, [](CVQPutCall& w) { return PutAlignmentResults(w, false); }},
    {"CustomAutoAlignementResults", false,
     [](CVQPutCall& w) { return PutAlignmentResults(w, true); }},
    {"AutoCalibrationResults", false,
     [](CVQPutCall& w) {
         // The id picks the entry in both tables, so time and status of one calibration stay at
         // the same index.
         w.R["CalibrationTable"][w.id] = TimeText().c_str();
         w.R["CalibrationStatus"][w.id] = NextStatus(StatusInteger(*w.value));
         return 0;
     }},
    {"AutoCalibrationExpiration", false,
     [](CVQPutCall& w) {
         // The scheduler is set to 4 along with the time, whatever it held before.
         w.R["AutoCalibrationScheduler"] = 4;
         w.R["AutoCalibrationExpirationTime"] = TruncatedInteger(*w.value);
         return 0;
     }},
    {"ClipBoard", false, PutClipBoard},
    {"BeginMapping", false,
     [](CVQPutCall& w) {
         w.root->RootCall(VQR_STATE_FLAGS, w.status, 2, 0, nullptr, nullptr, nullptr, nullptr);
         return 0;
     }},
    {"EndMapping", false, PutEndMapping},
    {"CursorPoint", false, PutCursorPoint},
    {"LeaveVideoOn", false,
     [](CVQPutCall& w) {
         // Any nonzero number sets the bit.
         ChangeBit(w.A["RunMode"], 0x1, w.Integer() != 0);
         return 0;
     }},
};

const CVQPutName* FindPutName(const std::string& name) {
    // Built on the first call and kept for the life of the program. An unknown name gives null,
    // which PutValueByName turns into -1.
    static const CVQNameIndex<CVQPutName> index(kPutNames);
    return index.Find(name);
}

}  // namespace

HRESULT CVQAutomationCtrl::PutValue(int32_t ID, BSTR pName, VARIANT* pValue, int32_t* result) {
    const std::string name = Narrow(pName);
    // The result is assigned after PutValueByName returns, so when a writer throws, *result is not
    // written.
    return Guarded([&] { *result = PutValueByName(ID, name, pValue); });
}

// The checks run in a fixed order: root, value, name, data item, observer. The writer runs last,
// so a call stopped by one of them has changed nothing in the tree.
int32_t CVQAutomationCtrl::PutValueByName(int32_t id, const std::string& name, VARIANT* value) {
    if (!EnsureRoot()) return -1;
    if (!value) return -1;
    const CVQPutName* entry = FindPutName(name);
    if (!entry) return -1;

    const CVQVar C = CurrentData(), P = Parameters(), K = Configuration();
    // Filled by position, so the order here must match the order of the members in CVQPutCall. D,
    // A and R are paths derived from the three trees before them.
    CVQPutCall call{id,
                    value,
                    Root(),
                    Status(),
                    C,
                    P,
                    K,
                    C["Datas"][id],
                    P["Params"]["VQAcquisition"],
                    K["Setup"]["VQAutoCalibration"]};
    // Must stay ahead of the operation below, which would otherwise announce a write that cannot
    // happen.
    if (entry->needsData && !call.D.Exists()) return kNoData;

    // Lives until the writer has returned, so the write takes place while the operation is open.
    CVQOperation operation(*this, "VQAutomation", "PutValue " + std::string(entry->name), id);
    if (operation.IsRefused()) return -1;
    return entry->write(call);
}

}  // namespace VQAUTOMATIONLib
