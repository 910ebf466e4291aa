// Members that prepare acquisitions or pass requests on: acquisition
// templates and single settings by name, the autofocus and automatic
// exposure, printing, the temperature stage's profile and GPU programs.

#include <filesystem>

#include "automation/automation_ctrl.h"
#include "automation/automation_values.h"
#include "platform/os/folders.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_int_range.h"
#include "sdk/vq_motor_codes.h"
#include "sdk/vq_par.h"

namespace VQAUTOMATIONLib {

using namespace kestrola::com;

namespace {

// The buffer starts zeroed, so a call that writes nothing yields an empty string, and the last
// element is zeroed again afterwards so that the conversion to a string stops inside the buffer.
std::u16string ProgramFolder(IVQRoot* root, CVQStatus* status) {
    char16_t folder[260] = {};
    root->RootCall(VQR_GET_FOLDER, status, 0, 0, folder, nullptr, nullptr, nullptr);
    folder[259] = 0;
    return folder;
}

// The template's file: a path with a drive letter as it is, else a name
// in the program's template folder.
// The name stays wide: a template named outside the Windows code page keeps
// its own file.
std::u16string TemplatePath(const std::u16string& folder, std::u16string_view param) {
    // "C:\a.ini" has its colon at index 1 and is used unchanged, without an added extension.
    // "Mine" becomes the folder followed by "Parameters\Acquisition\Templates\Mine.ini"; no
    // separator is put after the folder, so it has to end with one.
    const size_t colon = param.find(u':');
    if (colon == 1) return std::u16string(param);
    return folder + u"Parameters\\Acquisition\\Templates\\" + std::u16string(param) + u".ini";
}

}  // namespace

// Param has two readings: a template file for modes 0, 1, 7 and 8, and the name of a setting for
// mode 3. Only mode 8 changes *result; an unknown mode, or a name that matches nothing in mode 3,
// leaves it 0 and still returns S_OK.
HRESULT CVQAutomationCtrl::Template(int32_t Mode, BSTR Param, VARIANT* Value, int32_t* result) {
    *result = 0;
    if (!EnsureRoot()) return S_OK;
    IVQRoot* root = nullptr;
    CVQStatus* status = nullptr;
    if (!Binding(&root, &status)) return S_OK;
    // The narrow copy serves only the comparison with setting names; the file path is built from
    // the wide text.
    const std::string param = Narrow(Param);
    std::u16string path =
        TemplatePath(ProgramFolder(root, status), Param ? bstrView(Param) : std::u16string_view());
    const CVQVar S = Parameters()["Params"]["VQAcquisition"];
    switch (Mode) {
        case 0:
        case 1:
        case 7:
            root->RootCall(VQR_PANEL_FILE, status, Mode == 0 ? 0 : 1, 0, path.data(), nullptr,
                           nullptr, nullptr);
            return S_OK;
        case 5:
        case 9: {
            CVQParList params("Mode", CVQPar(Mode == 5 ? 14 : 10));
            root->CallModule("VQAcquisition", "Setup", &params, status, 0);
            return S_OK;
        }
        case 8: {
            // The error_code form reports a failed lookup as "not a file", so it ends as 0 instead
            // of an exception.
            std::error_code error;
            *result = std::filesystem::is_regular_file(kestrola::os::mapPath(path), error) ? 1 : 0;
            return S_OK;
        }
        case 3: break;
        default: return S_OK;
    }
    // A zeroed VARIANT has type VT_EMPTY and stands in for a null Value, so the readers below have
    // something to point at.
    static const VARIANT empty{};
    const VARIANT* value = Value ? Value : &empty;
    return Guarded([&] {
        // The value is converted only when one of these is called, after a name has matched, and
        // the matched setting decides between integer and real.
        auto asInt = [&] {
            CVQVariantReader reader(value);
            return reader.AsLong();
        };
        auto asDouble = [&] {
            CVQVariantReader reader(value);
            return reader.AsDouble();
        };
        // Here setup places the node under "Setup" instead of directly under the acquisition
        // settings, and real stores a double instead of an integer.
        struct Named {
            const char* name;
            const char* node;
            bool setup;
            bool real;
        };
        static constexpr Named kPlain[] = {
            {"Laser", "Laser", true, false},        {"Filter", "Filter", true, false},
            {"FilterR", "FilterR", true, false},    {"Accum", "Accum", false, false},
            {"Grating", "Grating", true, false},    {"RamanPolarizer", "RamanPol", true, false},
            {"LaserPolarizer", "LaserPol", true, false}, {"CentralPosition", "Spectro", false, true},
            {"Expo", "Expo", false, true},          {"AutoExposureMin", "AutoFrom", false, true},
            {"AutoExposureMax", "AutoTo", false, true}, {"Objective", "Objective", true, false},
        };
        // For example "RamanPolarizer" writes an integer to Setup/RamanPol, while "Expo" writes a
        // double to Expo. The return leaves the lambda, so the special names below are not tried.
        for (const Named& n : kPlain)
            if (SameName(param, n.name)) {
                const CVQVar node = n.setup ? S["Setup"][n.node] : S[n.node];
                if (n.real)
                    node = asDouble();
                else
                    node = asInt();
                return;
            }
        const CVQVar mode = S["AcqMode"];
        // A value of 0 clears the whole mask, 1 adds onValue, and other numbers change nothing.
        // Mask and onValue differ for "AutoFocus": 0 clears all three bits of 0x700, but 1 sets
        // just 0x100 and keeps those already set.
        auto bit = [&](int32_t mask, int32_t onValue) {
            const int32_t v = asInt();
            if (v == 0) mode = static_cast<int32_t>(mode) & ~mask;
            if (v == 1) mode |= onValue;
        };
        if (SameName(param, "PositionFrom")) {
            S["Unit"]["FromW"][0] = asDouble();
        } else if (SameName(param, "PositionTo")) {
            S["Unit"]["ToW"][0] = asDouble();
        } else if (SameName(param, "Spike")) {
            const int32_t v = asInt();
            // Both spike bits go first, so that the two options cannot end up set together: 0x20
            // with a value of 2 becomes 0x40. A value other than 1 or 2 leaves both off.
            mode = static_cast<int32_t>(mode) & ~0x60;
            if (v == 1) mode |= 0x20;
            if (v == 2) mode |= 0x40;
        } else if (SameName(param, "AutoExposure")) {
            bit(0x200000, 0x200000);
        } else if (SameName(param, "AutoFocus")) {
            bit(0x700, 0x100);
        } else if (SameName(param, "ExtendedRange")) {
            bit(0x1, 0x1);
        } else if (SameName(param, "Hole") || SameName(param, "Slit")) {
            const bool hole = SameName(param, "Hole");
            const char* motor = hole ? "Hole" : "Slit";
            const CVQVar config = Configuration();
            // The table is found in two steps: the selector belonging to this motor, then that
            // selector's current position, which picks the entry n under the motor.
            const int32_t s = config["Hardware"]["Selectors"][motor].Get(-1);
            const int32_t n = config["Common"]["MotorPos"][s][0];
            double target = asDouble();
            const CVQVar node = S["Setup"][motor];
            // Without named positions the number given is itself the setting. With names, the root
            // turns it into an entry number below, and that is what gets stored.
            if (config["Hardware"]["Motors"][motor][n]["Names"].GetSize() == 0) {
                node = target;
                return;
            }
            const int32_t visible = VQClampToInt32(
                root->MoveMotor(motor, status, VQMF_VISIBLE_ENTRY, nullptr, &target));
            // The two nodes hold different types: an integer for the hole, a double for the slit.
            if (hole)
                node = visible;
            else
                node = static_cast<double>(visible);
        }
    });
}

// Modes 4, 5 and 6 work on the 0x700 bits of "AcqMode" and make no module call; mode 0 asks the
// accessory module to focus, and mode 3 looks up a stored offset.
HRESULT CVQAutomationCtrl::AutoFocus(int32_t Mode, int32_t* result) {
    *result = 0;
    if (!EnsureRoot()) return S_OK;
    IVQRoot* root = nullptr;
    CVQStatus* status = nullptr;
    if (!Binding(&root, &status)) return S_OK;
    const CVQVar S = Parameters()["Params"]["VQAcquisition"];
    const CVQVar mode = S["AcqMode"];
    switch (Mode) {
        case 0: {
            CVQParList params("Mode", CVQPar(0));
            root->CallModule("VQAccessory", "Autofocus", &params, status, 0);
            return S_OK;
        }
        case 3: {
            // Readings of the instrument's motor tables: one past the index
            // range stops at its end.
            const int32_t i = VQClampToInt32(
                root->MoveMotor("Instrument", status, VQMF_VALUE, nullptr, nullptr));
            // The offset table belongs to the current instrument and is indexed by the current
            // laser entry, so both motors must be asked before the lookup.
            const int32_t l = VQClampToInt32(
                root->MoveMotor("Laser", status, VQMF_ENTRY_INDEX, nullptr, nullptr));
            *result = Configuration()["Hardware"]["Devices"][i]["Autofocus"]["Offset"][l];
            return S_OK;
        }
        case 4: *result = (static_cast<int32_t>(mode) & 0x700) ? 1 : 0; return S_OK;
        case 5: mode |= 0x700; return S_OK;
        // The bits are cleared before those of "CurrAutoF" are merged in, otherwise old ones would
        // survive. With "AcqMode" 0x780 and "CurrAutoF" 0x100 the result is 0x180; bits outside
        // 0x700 are kept.
        case 6:
            mode &= ~0x700;
            mode |= static_cast<int32_t>(S["CurrAutoF"]) & 0x700;
            return S_OK;
        default:
            // Modes above 10 carry a type number, so 11 stores 1 and 12 stores 2. The remaining
            // modes, such as 1, 2 and 7 to 10, do nothing.
            if (Mode > 10) Parameters()["Params"]["VQAccessory"]["Type"] = Mode - 10;
            return S_OK;
    }
}

// Stores the four numbers and starts nothing. The 0x200000 bit that Template's "AutoExposure"
// switches is not touched here, and "AutoFrom" and "AutoTo" are the same nodes that
// "AutoExposureMin" and "AutoExposureMax" write there.
HRESULT CVQAutomationCtrl::SetAutoExposure(double TestTime, double MinTime, double MaxTime,
                                           double DesiredIntensity, int32_t* result) {
    *result = 0;
    if (!EnsureRoot()) return S_OK;
    const CVQVar S = Parameters()["Params"]["VQAcquisition"];
    S["AutoFrom"] = MinTime;
    S["AutoTo"] = MaxTime;
    S["AutoTest"] = TestTime;
    S["AutoIntens"] = DesiredIntensity;
    return S_OK;
}

HRESULT CVQAutomationCtrl::Print(int32_t Mode, int32_t* result) {
    *result = 0;
    if (!EnsureRoot()) return S_OK;
    IVQRoot* root = nullptr;
    CVQStatus* status = nullptr;
    if (!Binding(&root, &status)) return S_OK;
    // Mode 1 only sets a flag bit in the current data and keeps the others. Modes 2 and 3 call the
    // report module, which receives them as "Mode" 1 and 0.
    if (Mode == 1) {
        CurrentData()["Info"]["Modules"] |= 4;
    } else if (Mode == 2 || Mode == 3) {
        CVQParList params("Mode", CVQPar(Mode == 2 ? 1 : 0));
        root->CallModule("VQReport", "Print", &params, status, 0);
    }
    return S_OK;
}

HRESULT CVQAutomationCtrl::ManageTemperature(int32_t Mode, double HeatingSpeed,
                                             double HeatingTime, double CoolingSpeed,
                                             double CoolingTime, double HoldingTime,
                                             int32_t* result) {
    *result = 0;
    if (!EnsureRoot()) return S_OK;
    IVQRoot* root = nullptr;
    CVQStatus* status = nullptr;
    if (!Binding(&root, &status)) return S_OK;
    const CVQVar L = Parameters()["Params"]["VQLinkam"];
    // The order matters: the unit comes first and the five numbers follow in the order of the
    // values array below, which is matched to it by position.
    static constexpr const char* kNames[] = {"TemperatureUnit", "HeatingSpeed", "HeatingTime",
                                             "CoolingSpeed",    "CoolingTime",  "HoldingTime"};
    // Below 2, Mode is also the value stored as the temperature unit, so setting the profile
    // always sets the unit with it.
    if (Mode < 2) {
        L["TemperatureUnit"] = Mode;
        const double values[] = {HeatingSpeed, HeatingTime, CoolingSpeed, CoolingTime,
                                 HoldingTime};
        // The offset of 1 skips "TemperatureUnit": values[0] goes to "HeatingSpeed" and values[4]
        // to "HoldingTime".
        for (int i = 0; i < 5; ++i) L[kNames[i + 1]] = values[i];
    } else if (Mode == 2) {
        CVQParList none;
        root->CallModule("VQLinkam", "FreeTemperature", &none, status, 0);
    } else if (Mode == 3) {
        // Modes 3 and 4 are a pair: 3 copies all six settings to "Backup" and 4 copies them back.
        // Get(0.0) supplies 0 for a missing value, so restoring with no earlier backup writes
        // zeros.
        for (const char* name : kNames) L["Backup"][name] = L[name].Get(0.0);
    } else if (Mode == 4) {
        for (const char* name : kNames) L[name] = L["Backup"][name].Get(0.0);
    }
    return S_OK;
}

// The modes come in pairs: 0 and 1 for a platform, 2 and 3 for a device, 4 and 5 for running a
// program. The module sees 0 or 1 within each pair, hence Mode - 2 and Mode - 4. The result is
// made empty first and stays so for modes 4, 5 and unknown ones.
HRESULT CVQAutomationCtrl::OpenCL(int32_t Mode, int32_t DataID, int32_t PlatformNum,
                                  int32_t DeviceNum, BSTR KernelSource, int32_t GlobalWorkSize,
                                  int32_t LocalWorkSize, int32_t ResultSize, VARIANT* result) {
    VariantInit(result);
    if (!EnsureRoot()) return S_OK;
    IVQRoot* root = nullptr;
    CVQStatus* status = nullptr;
    if (!Binding(&root, &status)) return S_OK;
    // Lent to the module by address in modes 1 and 3, with its size passed beside it, so it must
    // outlive the call.
    char text[1000] = {};
    switch (Mode) {
        case 0:
        case 1: {
            CVQParList params("Mode", CVQPar(Mode), "PlatformNum", CVQPar(PlatformNum),
                              "PlatformName",
                              Mode == 0 ? CVQPar(0) : CVQPar(static_cast<void*>(text)), "Size",
                              CVQPar(static_cast<int32_t>(sizeof text)));
            const int32_t r =
                root->CallModule("VQOpenCL", "GetPlatformInformation", &params, status, 0);
            // Terminated here whatever the module wrote, because SetText reads it as a C string.
            text[sizeof text - 1] = 0;
            // Mode 0 answers with the call's return value, mode 1 with the text the module put in
            // the buffer.
            if (Mode == 0)
                SetLong(*result, r);
            else
                SetText(*result, text);
            break;
        }
        case 2:
        case 3: {
            CVQParList params("Mode", CVQPar(Mode - 2), "PlatformNum", CVQPar(PlatformNum),
                              "DeviceNum", CVQPar(DeviceNum), "DeviceType",
                              Mode == 2 ? CVQPar(0) : CVQPar(static_cast<void*>(text)), "Size",
                              CVQPar(static_cast<int32_t>(sizeof text)));
            const int32_t r =
                root->CallModule("VQOpenCL", "GetDeviceInformation", &params, status, 0);
            text[sizeof text - 1] = 0;
            if (Mode == 2)
                SetLong(*result, r);
            else
                SetText(*result, text);
            break;
        }
        case 4:
        case 5: {
            // The parameter list holds just the address of this string, so the string has to stay
            // alive and unchanged until CallModule returns.
            std::string source = Narrow(KernelSource);
            CVQParList params("DataID", CVQPar(DataID), "KernelSource",
                              CVQPar(static_cast<void*>(source.data())), "PlatformNum",
                              CVQPar(PlatformNum), "DeviceNum", CVQPar(DeviceNum),
                              "CL_globalWorkSize", CVQPar(GlobalWorkSize), "CL_localWorkSize",
                              CVQPar(LocalWorkSize), "ResultSize", CVQPar(ResultSize), "Mode",
                              CVQPar(Mode - 4));
            root->CallModule("VQOpenCL", "StartCLProgram", &params, status, 48);
            break;
        }
        default: break;
    }
    // A string result with a null pointer is taken as a failed allocation in SetText and reported,
    // rather than passed on as an empty text.
    if (result->vt == VT_BSTR && !result->bstrVal) return E_OUTOFMEMORY;
    return S_OK;
}

}  // namespace VQAUTOMATIONLib
