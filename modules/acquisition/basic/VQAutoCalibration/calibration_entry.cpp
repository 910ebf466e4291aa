// VQAutoCalibration: the module entry, its hooks, the command dispatch, the
// procedures' scripts and the idle pass that invalidates calibrations after
// the alignment mirror moved.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "calibration.h"
#include "platform/os/folders.h"
#include "platform/os/text.h"
#include "platform/ui/dialog_answers_for_tests.h"
#include "platform/ui/file_dialog.h"
#include "sdk/name_key.h"
#include "sdk/vq_clock.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_command_table.h"
#include "sdk/vq_general_call.h"

namespace {

CVQModuleState g_Module;
// The hooks are registered with this object's address, so it needs static lifetime; the hooks and
// the scripts share its dialog state.
CVQCalibration g_Calibration;

// Tests give the wall clock's start; the program's clock then moves it.
std::atomic<int64_t> g_TestEpoch{0};
// The program clock's reading at the moment g_TestEpoch was set. The two are a pair: Now() adds
// the time passed since this reading to the epoch.
std::atomic<int64_t> g_TestEpochAtMs{0};

// Only differences between two readings are used, so the clock's zero point does not matter.
int64_t ClockMs(CVQStatus* ctx) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               VQProcessClock(g_Module.Root(), ctx).now().time_since_epoch())
        .count();
}

// The zeroed buffer yields an empty text if the root writes nothing. RunScript appends
// "Modules\..." directly, so the folder has to end with a separator.
std::u16string ProgramFolder(CVQStatus* ctx) {
    char16_t folder[1024] = {};
    g_Module.Root()->RootCall(VQR_GET_FOLDER, ctx, 0, 0, folder, nullptr, nullptr, nullptr);
    return folder;
}

// The error_code form does not throw; a path that cannot be examined counts as absent.
bool FileExists(const std::u16string& name) {
    std::error_code ignored;
    return std::filesystem::exists(kestrola::os::mapPath(name), ignored);
}

bool OnGuiThread(CVQStatus* ctx) {
    return g_Module.Root()->RootCall(VQR_IS_GUI_THREAD, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr) != 0;
}

// The setup flag "AAMirrorMoved" is a message to this pass. Calibrated entries (2) fall back to
// -1, which the panel shows as "NOT CALIBRATED"; other states, such as expired, stay as they are.
int32_t OnCalibrationIdle(void* object, intptr_t, intptr_t, CVQStatus* ctx) {
    const CVQVar setup = static_cast<CVQCalibration*>(object)->Setup(ctx);
    if (static_cast<int32_t>(setup["AAMirrorMoved"]) != 1) return 0;
    // Entries are numbered 10 * laser + grating, so 0 to 99 covers positions 0 to 9 of both.
    for (int32_t i = 0; i < 100; ++i)
        if (static_cast<int32_t>(setup["CalibrationStatus"][i]) == 2) setup["CalibrationStatus"][i] = -1;
    // Cleared once the sweep is done. Left at 1, it would make the next idle pass throw away a
    // calibration finished in the meantime.
    setup["AAMirrorMoved"] = 0;
    return 0;
}

// The "Threshold" parameter becomes the fraction argument of CentreLaserSpot.
int32_t OptimizeLaserPosition(CVQParList* params, CVQStatus* ctx) {
    return CentreLaserSpot(Int(params, "VideoID"), Int(params, "Channel"), Double(params, "Threshold"), ctx);
}

const CVQCommandTable& Commands() {
    static const CVQCommandTable table{{"OptimizeLaserPosition", OptimizeLaserPosition}};
    return table;
}

// The module state starts first because the registrations use its key address. Bind comes before
// the hooks, so the object they receive already has its root and key.
int32_t StartUp(IVQRoot* root, int32_t key, CVQStatus* ctx) {
    g_Module.Start(root, key, ctx);
    g_Calibration.Bind(root, key);
    VQRegisterHook(root, "Statusbar", BuildCalibrationStatusBar, &g_Calibration, 0, VQH_BUILDER,
                   g_Module.KeyAddress(), ctx);
    VQRegisterHook(root, "Idle", OnCalibrationIdle, &g_Calibration, 0, VQH_CALL, g_Module.KeyAddress(), ctx);
    VQRegisterHook(root, "Dialog", OnCalibrationDialog, &g_Calibration, 0, VQH_BUILDER, g_Module.KeyAddress(), ctx);
    VQRegisterHook(root, "RightService", BuildCalibrationPanel, &g_Calibration, 0, VQH_BUILDER,
                   g_Module.KeyAddress(), ctx);
    // This registration passes the module key as its number, where the other four pass 0.
    VQRegisterHook(root, "ConfigTree", BuildAlignmentConfigPage, &g_Calibration, key, VQH_BUILDER,
                   g_Module.KeyAddress(), ctx);
    return 0;
}

}  // namespace

CVQCalibration& Calibration() {
    return g_Calibration;
}

// A test sets the local wall clock to `seconds` now; 0 gives the system's back.
VQ_MODULE_EXPORT void VQAutoCalibrationSetTimeForTests(int64_t seconds, CVQStatus* ctx) {
    g_TestEpoch = seconds;
    g_TestEpochAtMs = ClockMs(ctx);
}

CVQVar CVQCalibration::Setup(const CVQStatus* ctx) const {
    return ConfigRoot(ctx)["Setup"][m_nKey];
}
CVQVar CVQCalibration::Device(const CVQStatus* ctx) const {
    return ConfigRoot(ctx)["Hardware"]["Devices"][m_nKey];
}
CVQVar CVQCalibration::Params(const CVQStatus* ctx) const {
    return ParamRoot(ctx)["Params"][m_nKey];
}

std::time_t CVQCalibration::Now(CVQStatus* ctx) const {
    // With the epoch set to 1000000 at a clock reading of 5000 ms, a reading of 65000 ms gives
    // 1000060. Part seconds are dropped. An epoch of 0 means that no test time is set.
    if (g_TestEpoch.load() != 0)
        return static_cast<std::time_t>(g_TestEpoch.load() + (ClockMs(ctx) - g_TestEpochAtMs.load()) / 1000);
    return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
}

// The record of the current accessory position lists module keys in "Values". This module's key
// may stand there more than once: its first occurrence offers the alignment, its second the
// calibration. With K as own key, Values {K, X, K} and Skip 0 give a mask of 3, so alignment 1 and
// calibration 2; Skip 4 strikes out index 2 and leaves calibration 0.
void CVQCalibration::GetCalibrationFunctions(const CVQStatus* ctx, int32_t& alignment, int32_t& calibration) const {
    const CVQVar config = ConfigRoot(ctx);
    const int32_t s = config["Hardware"]["Selectors"]["Accessory"].Get(-1);
    const int32_t p = config["Common"]["MotorPos"][s][0];
    const CVQVar record = config["Hardware"]["Motors"]["Accessory"][p];
    const int32_t n = record["Values"].GetSize();
    const auto skip = static_cast<uint32_t>(static_cast<int32_t>(record["Skip"]));
    int32_t m = 0, mask = 0;
    for (int32_t j = 0; j < n; ++j) {
        if (static_cast<int32_t>(record["Values"][j]) != m_nKey) continue;
        // Skip bits go by the place in the whole list (j), mask bits by the occurrence of the own
        // key (m). The two limits keep the shifts inside 32 bits, so a value at index 32 or later
        // cannot be skipped.
        if (!(j < 32 && (skip & (1u << j))) && m < 31) mask |= 1 << m;
        // Counts skipped occurrences too; otherwise a skipped alignment would turn the calibration
        // into the alignment.
        ++m;
    }
    alignment = mask & 1;
    calibration = mask & 2;
}

double CVQCalibration::LaserPosition(CVQStatus* ctx) const {
    return m_pRoot->MoveMotor("Laser", ctx, 2, nullptr, nullptr);
}

int32_t CVQCalibration::CalibrationIndex(CVQStatus* ctx) const {
    // Laser 2 with grating 1 gives entry 21.
    const double index = 10 * LaserPosition(ctx) + m_pRoot->MoveMotor("Grating", ctx, 2, nullptr, nullptr);
    // Positions whose entry number no integer holds (or no number) have no entry.
    if (!(index > -2147483649.0 && index < 2147483648.0)) return kNoCalibrationEntry;
    // Drops any fraction. The range test above has to come first, as converting a double that does
    // not fit is undefined; written as a negation, it also turns away NaN.
    return static_cast<int32_t>(index);
}

// Does its work in two passes. On the GUI thread it only asks the user and stores the answer; off
// that thread it starts the script. The text in missing is a printf format and needs exactly one
// %s for the path.
void CVQCalibration::RunScript(const char* name, const char* missing, const char* title, int32_t code,
                               CVQStatus* ctx) {
    const std::u16string folder = ProgramFolder(ctx) + u"Modules\\Acquisition\\Basic\\";
    std::u16string script = folder + kestrola::os::utf8ToUtf16(name) + u".vbs";
    // The .vbs file wins when both exist. When neither does, the message names the .vbc path, the
    // last one tried.
    if (!FileExists(script)) script = folder + kestrola::os::utf8ToUtf16(name) + u".vbc";
    if (!FileExists(script)) {
        char text[512];
        std::snprintf(text, sizeof text, missing, kestrola::os::utf16ToCp1252(script).c_str());
        m_pRoot->ShowMessage(text, ctx, title, 0x10, 0, 0, 0, 0);
        return;
    }
    const bool gui = OnGuiThread(ctx);
    // Refers to the parameter node itself, so the 1 or 0 assigned below is stored and can be read
    // by the later pass.
    const CVQVar confirm = Params(ctx)["ConfirmAC"];
    if (code == VQI_SCRIPT_START_AUTOCALIBRATION && gui) {
        int32_t alignment = 0, calibration = 0;
        GetCalibrationFunctions(ctx, alignment, calibration);
        // Continuing is the preset answer; only a refusal of the warning below turns it into 0.
        // Writing it anew each time also replaces a refusal from an earlier run.
        confirm = 1;
        // The laser is read only when the alignment is offered at all.
        const bool aligned = !alignment || (Setup(ctx)["AutoAlignmentLaser"].Get(0.0) == LaserPosition(ctx) &&
                                            static_cast<int32_t>(Setup(ctx)["AutoAlignmentStatus"]) == 2);
        if (!aligned &&
            m_pRoot->ShowMessage("It is recommended to run the required AutoAlignment procedure before doing "
                                 "AutoCalibration.\nContinue AutoCalibration anyway ?",
                                 ctx, "AutoCalibration warning", 4, 0, 0, 0, 0) == 7)
            confirm = 0;
        return;
    }
    // The alignment scripts have nothing to ask, so their GUI pass ends here.
    if (gui) return;
    // The calibration follows the last answer of a GUI-thread pass; a pass
    // replayed on a call thread alone finds it still there.
    if (code == VQI_SCRIPT_START_AUTOCALIBRATION && static_cast<int32_t>(confirm) != 1) return;
    // The script module opens the path it is given as it stands: it gets the
    // file that was found, where it was found.
    std::string path = kestrola::os::utf16ToCp1252(kestrola::os::mapPath(script).u16string());
    // The list holds a pointer into path, which must stay alive and unchanged until the call
    // returns.
    CVQParList list("ScriptPath", CVQPar::ByPointer(VQ_TEXT, path.data()));
    // A script module that cannot be reached starts nothing: the user is
    // told, where the procedure would otherwise seem to have begun.
    if (FAILED(m_pRoot->CallModule("VQScript", "StartScriptFromFile", &list, ctx, 0))) {
        char text[512];
        std::snprintf(text, sizeof text, "The script module could not start %s", path.c_str());
        m_pRoot->ShowMessage(text, ctx, title, 0x10, 0, 0, 0, 0);
    }
}

// The target of the buttons bound in the panels and dialogs. It returns 0 whatever happened;
// failures reach the user as messages, or as a log dialog that does not open.
int32_t CVQCalibration::Oper(void* object, int32_t code, int32_t, CVQStatus* ctx) {
    auto& self = *static_cast<CVQCalibration*>(object);
    switch (code) {
        case VQI_SCRIPT_SHOW_CALIBRATION_LOG:
            // The log is read into the parameters first, because the dialog is built from them. If
            // reading fails, the dialog state stays as it was.
            if (self.ReadCalibrationLog(ctx) >= 0) self.m_nDialog = 1;
            break;
        case VQI_DIALOG_RETURN: self.m_nDialog = 0; break;
        case VQI_SCRIPT_START_AUTOCALIBRATION:
            self.RunScript("AutoCalibration", "AutoCalibration module not found : %s", "AutoCalibration error",
                           code, ctx);
            break;
        case VQI_CHOOSE_VALIDATION_SCRIPT: {
            kestrola::ui::FileDialogRequest request;
            request.title = u"AutoValidation script :";
            request.filter = u"Scripts (*.vbs)|*.vbs|";
            // A cancelled chooser gives no value and leaves the setup alone.
            if (const auto chosen = kestrola::ui::RunFileDialog(request)) {
                // The file is opened just to see that it can be read. The setup then gets the name
                // as chosen, not the mapped path.
                std::ifstream check(kestrola::os::mapPath(*chosen));
                if (check) self.Setup(ctx)["AutoCalibrationScript"] = kestrola::os::utf16ToCp1252(*chosen).c_str();
            }
            break;
        }
        case VQI_SCRIPT_START_AUTOALIGNEMENT:
            self.RunScript("AutoAlignment", "AutoAlignment module not found : %s", "AutoAlignment error", code, ctx);
            break;
        case VQI_SCRIPT_SHOW_ALIGNMENT_LOG:
            if (self.ReadAlignmentLog(ctx) >= 0) self.m_nDialog = 6;
            break;
        case VQI_SCRIPT_START_AUTOALIGNEMENT_PAD:
            self.RunScript("AAPad", "AutoAlignment Service Pad module not found : %s", "AutoAlignment error", code,
                           ctx);
            break;
        default: break;
    }
    return 0;
}

// Tests answer the choosers of this module's own dialog layer.
KESTROLA_DIALOG_ANSWERS_FOR_TESTS()

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params,
                                      CVQStatus* ctx) {
    // The first call sets the module up; later ones are commands looked up in the table.
    if (g_Module.IsFirstCall(key, params)) return StartUp(root, key, ctx);
    return Commands().Run(key, params, ctx);
}
