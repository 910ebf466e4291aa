// VQLinkam: a Linkam heating and cooling stage as the motor "Temperature",
// its panel with the ramp table, the ramp script and its log.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>

#include "linkam.h"
#include "platform/os/folders.h"
#include "platform/os/text.h"
#include "platform/ui/dialog_answers_for_tests.h"
#include "platform/ui/file_dialog.h"
#include "sdk/name_key.h"
#include "sdk/vq_clock.h"
#include "sdk/module_utils.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_command_table.h"
#include "sdk/vq_general_call.h"

namespace {

// Ties the stage to the host program and carries out what its panel asks for. The first call of
// VQEntryPoint runs StartUp, which binds the one g_Stage and registers its hooks; later calls go
// through the command table. Panel commands reach Oper, which either calls the stage or one of the
// helpers that edit the parameter nodes. The ramp table lives there as parallel columns plus
// RampSize, so a row change has to touch all of them together.
CVQModuleState g_Module;
CVQStage g_Stage;

// The columns that hold doubles. RampActive holds whole numbers and is handled beside them, so a
// column added here follows row inserts and removals without further code.
constexpr const char* kColumns[] = {"RampFrom", "RampTo", "RampTimeSpeed", "RampStep", "RampHoldTime"};

// The buffer starts zeroed, so a call that writes nothing gives an empty string. FindScript
// appends its names directly, which relies on the folder ending in a separator.
std::u16string ProgramFolder(CVQStatus* ctx) {
    char16_t folder[1024] = {};
    g_Module.Root()->RootCall(VQR_GET_FOLDER, ctx, 0, 0, folder, nullptr, nullptr, nullptr);
    return folder;
}

// The error code overload makes a path that cannot be examined count as absent instead of
// throwing.
bool FileExists(const std::u16string& name) {
    std::error_code ignored;
    return !name.empty() && std::filesystem::exists(kestrola::os::mapPath(name), ignored);
}

// The loop does not stop at a hit: with both files present the .vbs, tried last, is the one kept.
// With neither, the LinkamScript already set stays and HideSearchScript remains 0.
void FindScript(CVQStatus* ctx) {
    const CVQVar params = g_Stage.Params(ctx);
    params["HideSearchScript"] = 0;
    const std::u16string folder = ProgramFolder(ctx);
    for (const char16_t* name : {u"Modules\\Acquisition\\Basic\\LinkamScript.vbc",
                                 u"Modules\\Acquisition\\Basic\\LinkamScript.vbs"}) {
        const std::u16string path = folder + name;
        if (!FileExists(path)) continue;
        params["LinkamScript"] = path.c_str();
        params["HideSearchScript"] = 1;
    }
}

void RemoveRow(CVQStatus* ctx, int32_t r) {
    const CVQVar params = g_Stage.Params(ctx);
    const int32_t n = params["RampSize"];
    // A table of one row is left alone, so removal never empties it.
    if (n <= 1 || r < 0 || r >= n) return;  // only a row of the table goes
    // Taken out of each column at the same index, so that an index keeps naming one row across all
    // columns.
    for (const char* column : kColumns) params[column][r].Remove(1);
    params["RampActive"][r].Remove(1);
    params["RampSize"] = static_cast<int32_t>(params["RampSize"]) - 1;
}

// Opens a gap at r by moving later rows down by one. With 3 rows and r = 1, row 2 goes to 3 and
// row 1 to 2, then row 1 is reset and the size becomes 4. r equal to the size appends.
void InsertRow(CVQStatus* ctx, int32_t r) {
    const CVQVar params = g_Stage.Params(ctx);
    const int32_t n = params["RampSize"];
    if (r < 0 || r > std::max(n, 0)) return;  // before a row of the table or after its last
    if (n == std::numeric_limits<int32_t>::max()) return;  // no count past the largest
    // Only the rows the columns hold move: a row past them reads as zeros
    // before and after, so a damaged count costs nothing.
    int32_t held = 0;
    for (const char* column : kColumns) held = std::max(held, params[column].GetSize());
    held = std::max(held, params["RampActive"].GetSize());
    // Runs from the end so that no row is overwritten before it is copied. With a count of 1000000
    // but 3 rows held, it starts at 3 rather than at the count.
    for (int32_t i = std::min(n, held); i > r; --i) {
        for (const char* column : kColumns) params[column][i] = params[column][i - 1].Get(0.0);
        params["RampActive"][i] = static_cast<int32_t>(params["RampActive"][i - 1]);
    }
    for (const char* column : kColumns) params[column][r] = 0.0;
    // A new row is active at once, though its values are still zero.
    params["RampActive"][r] = 1;
    params["RampSize"] = static_cast<int32_t>(params["RampSize"]) + 1;
}

void StartScript(CVQStatus* ctx) {
    IVQRoot* root = g_Module.Root();
    // On the GUI thread nothing is started.
    if (root->RootCall(VQR_IS_GUI_THREAD, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr)) return;
    // A named local, because the parameter list takes a pointer into it and the text must live
    // until CallModule returns.
    std::string path = kestrola::os::utf16ToCp1252(g_Stage.Params(ctx)["LinkamScript"].GetWString().c_str());
    CVQParList list("ScriptPath", CVQPar::ByPointer(VQ_TEXT, path.data()));
    root->CallModule("VQScript", "StartScriptFromFile", &list, ctx, 0);
}

// The file and folder choices, each between the operation events an
// observer may use; without a person the dialogs answer Cancel.
void ChooseLinkamScript(CVQStatus* ctx) {
    IVQRoot* root = g_Module.Root();
    kestrola::ui::FileDialogRequest request;
    request.filter = u"Scripts (*.vbs)|*.vbs|";
    request.defaultExtension = u"vbs";
    const std::u16string current = g_Stage.Params(ctx)["LinkamScript"].GetWString().c_str();
    // The dialog opens in the folder of the current script; a name without a separator gives an
    // empty folder.
    const size_t separator = current.find_last_of(u"\\/");
    request.initialFolder = VQAnnounceFileDialog(
        root, ctx, VQEV_DIALOG_SCRIPT_OPEN,
        current.substr(0, separator == std::u16string::npos ? 0 : separator));
    const auto chosen = kestrola::ui::RunFileDialog(request);
    // 1 stands for OK and 2 for Cancel. The observer gets a pointer and can change it, so the test
    // below also needs chosen: a result turned to 1 after Cancel has no path to store.
    int32_t result = chosen ? 1 : 2;
    root->RootCall(VQR_OPERATION_EVENT, ctx, 28, 70, &result,
                   chosen ? const_cast<char16_t*>(chosen->c_str()) : nullptr, nullptr, nullptr);
    // An observer may turn the result away from OK.
    if (chosen && result == 1) g_Stage.Params(ctx)["LinkamScript"] = chosen->c_str();
}

// The folder chooser "Data path", opening on the folder given; true when a
// folder was chosen.
bool BrowseDataFolder(const std::u16string& initial, std::u16string& chosen) {
    const auto folder = kestrola::ui::RunFolderDialog({u"Data path", initial});
    // On Cancel the caller's string stays as it was.
    if (!folder) return false;
    chosen = *folder;
    return true;
}

void ChooseDataFolder(CVQStatus* ctx) {
    IVQRoot* root = g_Module.Root();
    const std::u16string initial = VQAnnounceFolderDialog(root, ctx, VQEV_DIALOG_DATA_SAVE, u"");
    std::u16string folder;
    // A cancelled choice ends here, without the operation event that the script chooser sends in
    // both cases.
    if (!BrowseDataFolder(initial, folder)) return;
    int32_t answer = 1;
    root->RootCall(VQR_OPERATION_EVENT, ctx, 40, 65, &answer, folder.data(), nullptr,
                   nullptr);
    // Read back from the buffer the observer was given, so a path edited in place is the one
    // saved.
    if (answer == 1) g_Stage.Params(ctx)["SavePath"] = folder.c_str();
}

int32_t FreeTemperature(CVQParList*, CVQStatus* ctx) {
    return g_Stage.FreeTemperature(ctx);
}

const CVQCommandTable& Commands() {
    // Built on the first call and shared by later ones.
    static const CVQCommandTable table{{"FreeTemperature", FreeTemperature}};
    return table;
}

// Start and Bind come first, as the hooks carry &g_Stage and FindScript needs both the module's
// root and the stage's parameters.
int32_t StartUp(IVQRoot* root, int32_t key, CVQStatus* ctx) {
    g_Module.Start(root, key, ctx);
    g_Stage.Bind(root, key);
    VQRegisterHook(root, "AcqTab", BuildLinkamPanel, &g_Stage, 0, VQH_BUILDER, g_Module.KeyAddress(), ctx);
    VQRegisterHook(root, "ConfigTree", BuildLinkamConfigPage, &g_Stage, key, VQH_BUILDER, g_Module.KeyAddress(), ctx);
    VQRegisterHook(root, "Motor", CVQStage::OnMotor, &g_Stage, key, VQH_CALL2, g_Module.KeyAddress(), ctx);
    VQRegisterHook(root, "Refresh", CVQStage::OnRefresh, &g_Stage, key, VQH_CALL2, g_Module.KeyAddress(), ctx);
    VQRegisterHook(root, "Idle", CVQStage::OnIdle, &g_Stage, 0, VQH_CALL, g_Module.KeyAddress(), ctx);
    const CVQVar record = ConfigRoot(ctx)["Hardware"]["Motors"]["Temperature"][key];
    record["ID"] = "Temperature";
    record["Name"] = "Temperature";
    const CVQVar mode = record["Mode"];
    // Of a stored mode only the bits 0x10001 survive, and 0x8000 is always set: 0x10003 becomes
    // 0x18001, and the default stays 0x8000.
    mode = (mode.SetDefault(0x8000).Get(0x8000) & 0x10001) | 0x8000;
    record["Af"].SetDefault(0.1);
    FindScript(ctx);
    g_Stage.ClearFreeRequest();
    return 0;
}

}  // namespace

CVQStage& Linkam() {
    return g_Stage;
}

// Lines "[hh:mm:ss:mmm] text" (UTC) in logs/Linkam.log of the user's data
// folder, while "TraceDebug" is on; the file is opened for each line.
void CVQStage::Log(const std::string& text, const CVQStatus* ctx) const {
    if (static_cast<int32_t>(Device(ctx)["TraceDebug"]) <= 0) return;
    const std::filesystem::path folder = kestrola::os::userDataFolder() / "logs";
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    std::ofstream file(folder / "Linkam.log", std::ios::app);
    if (!file) return;
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    // Only the part below a second is kept: 1234567 ms gives 567.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "[%02i:%02i:%02i:%03i] ", utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(ms));
    file << stamp << text << '\n';
}

// The argument is the zero-based row for remove and insert; the other commands ignore it. Results
// of the calls are dropped and 0 is returned even for an unknown command.
int32_t CVQStage::Oper(void* object, int32_t command, int32_t argument, CVQStatus* ctx) {
    auto& self = *static_cast<CVQStage*>(object);
    switch (command) {
        case VQI_SET_TEMP:
            // Goes through the root as a motor move instead of calling SetTemperature directly;
            // without a stored value the target is 20.
            self.m_pRoot->MoveStage("Temperature", self.Device(ctx)["Temperature"].Get(20.0), ctx, 0, nullptr, 0, 0, 0);
            break;
        case VQI_FREE_TEMP: self.FreeTemperature(ctx); break;
        case VQI_PUMP_AUTO: self.SetPumpAuto(ctx, 0); break;
        case VQI_PUMP_MAX: self.SetPumpAuto(ctx, 1); break;
        case VQI_LOAD_LINKAM_SCRIPT: ChooseLinkamScript(ctx); break;
        case VQI_REMOVE: RemoveRow(ctx, argument); break;
        case VQI_INSERT: InsertRow(ctx, argument); break;
        case VQI_START_SCRIPT: StartScript(ctx); break;
        case VQI_LOAD_SAVE_PATH: ChooseDataFolder(ctx); break;
        // Only clears the fallback flag, so the next move gets past the check that would have
        // refused it.
        case VQI_RETRY_CONNECTION: self.Retry(); break;
        default: break;
    }
    return 0;
}

// Tests answer the choosers of this module's own dialog layer.
KESTROLA_DIALOG_ANSWERS_FOR_TESTS()

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params,
                                      CVQStatus* ctx) {
    if (g_Module.IsFirstCall(key, params)) return StartUp(root, key, ctx);
    return Commands().Run(key, params, ctx);
}
