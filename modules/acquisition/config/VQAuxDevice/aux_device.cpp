// VQAuxDevice: an extra value obtained by a user's script. To read it the
// module runs the script file through VQScript and waits until the script
// has stored Setup/VQAuxDevice/Value and cleared Setup/VQAuxDevice/
// WaitForValue: with a pause between looks, ended by the stop word, and at
// most 60 s, after which the value is 0 and the error list says why.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "modules/acquisition/shared/panel_frame.h"
#include "platform/os/text.h"
#include "platform/ui/dialog_answers_for_tests.h"
#include "platform/ui/file_dialog.h"
#include "sdk/vq_clock.h"
#include "sdk/vq_command_table.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_module.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_real_address.h"
#include "sdk/vq_widget_kinds.h"

namespace {

// Action codes that the panel buttons bind as the first argument of Oper.
constexpr int32_t VQI_READ = 0;
constexpr int32_t VQI_BROWSE = 1;
constexpr auto kScriptLimit = std::chrono::seconds(60);
constexpr auto kLookPause = std::chrono::milliseconds(10);

CVQModuleState g_Module;
// Only its address is used, as the object handed over with the hooks; Oper ignores its object
// argument.
int g_Manager = 0;  // the command object; the module keeps its state in the tree

// The branch the script writes to and the panels and GetExtra read from, so it carries the value
// between threads.
CVQVar Setup(const CVQStatus* ctx) {
    return ConfigRoot(ctx)["Setup"][g_Module.Key()];
}

std::string ScriptPath(const CVQStatus* ctx) {
    return g_Module.Params(ctx)["AuxDevicePath"].GetString().c_str();
}

// An empty path counts as no script, and a file system error gives false instead of an exception.
bool ScriptExists(const CVQStatus* ctx) {
    const std::string path = ScriptPath(ctx);
    std::error_code error;
    return !path.empty() && std::filesystem::exists(path, error);
}

// Blocks the calling thread until the script answers. The result is left in Setup's Value, not
// returned, so callers read it from there afterwards.
void AuxReadValue(CVQStatus* ctx) {
    const std::string path = ScriptPath(ctx);
    if (!ScriptExists(ctx)) {
        Setup(ctx)["Value"] = int32_t{0};
        return;
    }
    IVQRoot* root = g_Module.Root();
    // Waiting here would freeze the interface, so a GUI thread call leaves the stored value
    // untouched. The check comes after the one for a missing file, which sets 0 on any thread.
    if (root->RootCall(VQR_IS_GUI_THREAD, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr)) return;
    // Raised before the script starts: a quick script may clear it before CallModule returns, and
    // setting it later would undo that and wait out the whole limit.
    Setup(ctx)["WaitForValue"] = int32_t{1};
    // A writable copy for the by-pointer parameter; path itself is still needed for the error
    // text.
    std::string text = path;
    CVQParList list("ScriptPath", CVQPar::ByPointer(VQ_TEXT, text.data()));
    root->CallModule("VQScript", "StartScriptFromFile", &list, ctx, 0);
    kestrola::os::Clock& clock = VQProcessClock(root, ctx);
    // Counted from the return of the start call, so time spent inside that call is not part of the
    // 60 s.
    const auto deadline = clock.now() + kScriptLimit;
    while (static_cast<int32_t>(Setup(ctx)["WaitForValue"]) == 1) {
        // Looked at before the limit, so a stop keeps the previous value and reports nothing, even
        // when the time is up as well.
        if (ctx->IsStopped()) return;
        if (clock.now() >= deadline) {
            Setup(ctx)["Value"] = int32_t{0};
            root->ReportError("VQAuxDevice", 1,
                              ("The script " + path + " did not deliver its value within 60 s").c_str(),
                              0, 0, ctx, 0);
            return;
        }
        clock.sleepFor(kLookPause);
    }
}

// Cancelling stores an empty path, which makes ScriptExists false and so takes the value row out
// of both panels.
void AuxBrowseScript(CVQStatus* ctx) {
    kestrola::ui::FileDialogRequest request;
    request.filter = u"vbs (*.vbs)|*.vbs||";
    request.defaultExtension = u"Aux. device script file";
    const auto chosen = kestrola::ui::RunFileDialog(request);
    g_Module.Params(ctx)["AuxDevicePath"] =
        chosen ? kestrola::os::utf16ToUtf8(*chosen).c_str() : "";
}

// The code arrives from panel.Bind; an unknown one does nothing, and the answer is 0 in every
// case.
int32_t Oper(void*, int32_t code, int32_t, CVQStatus* ctx) {
    if (code == VQI_READ) AuxReadValue(ctx);
    if (code == VQI_BROWSE) AuxBrowseScript(ctx);
    return 0;
}

// Shared by both panels. It adds its cells to a grid the caller has already opened and leaves
// closing it to the caller.
void CurrentRow(CVQPanelWriter& panel, CVQStatus* ctx) {
    panel.Label("Current");
    panel.Property(2, 2048);
    const CVQVar value = Setup(ctx)["Value"];
    panel.Add(VQW_KIND_EDIT, nullptr, &value, 0x8000000, 0);
    panel.NoCommand();
    // With the flags 0xc0 the button runs Oper twice, first on the GUI thread, where AuxReadValue
    // returns early, then on the call thread, where the script really runs.
    panel.Add(VQW_KIND_BUTTON, "Read", nullptr, 0xc0, 0, 0, nullptr, "Read value");
    panel.Bind(Oper, VQI_READ, 0, "&CVQManager::Oper,GetParam_(VQI_READ),GetParam_(0)");
}

void FrameCheck(CVQPanelWriter& panel, CVQStatus* ctx) {
    const CVQVar frame = g_Module.Params(ctx)["AuxDeviceFrame"];
    panel.Add(VQW_KIND_CHECK, "Show Aux. device frame", &frame, 0, 1, 0, nullptr,
              "Show current value in a separated frame");
    panel.NoCommand();
}

// The exact opposite of the frame choice in AuxBuildAcqPanel, so the value row appears in one
// place at most: with an existing script, frame 0 puts it here and frame 1 in the acquisition
// panel; without the file it is in neither.
bool ValueInExtraPanel(CVQStatus* ctx) {
    return ScriptExists(ctx) && static_cast<int32_t>(g_Module.Params(ctx)["AuxDeviceFrame"]) == 0;
}

int32_t AuxBuildExtraPanel(void* object, intptr_t widgerWord, intptr_t, CVQStatus* ctx) {
    CVQPanelWriter panel(reinterpret_cast<IVQWidger*>(widgerWord), ctx, g_Module.Key(), object);
    panel.Add(VQW_KIND_LINK, "Aux. device", nullptr, 0x200000, 0, 0, nullptr, "Aux.device");
    panel.NoCommand();
    panel.Open();
    panel.Add(VQW_KIND_COMMAND_POPUP, nullptr, nullptr, 0x1000, 1);
    panel.Open();
    // Grid opens a level of its own, hence three Close calls below against two Open calls.
    panel.Grid(45, 0x40000000, 3);
    panel.Label("Path");
    const CVQVar path = g_Module.Params(ctx)["AuxDevicePath"];
    panel.Add(VQW_KIND_EDIT, nullptr, &path, 0x8000000, 7);
    panel.NoCommand();
    panel.Add(VQW_KIND_BUTTON, "Browse", nullptr, 0, 0, 0, nullptr, "Browse for script file");
    panel.Bind(Oper, VQI_BROWSE, 0, "&CVQManager::Oper,GetParam_(VQI_BROWSE),GetParam_(0)");
    if (ValueInExtraPanel(ctx)) CurrentRow(panel, ctx);
    panel.Close();
    // Added after the grid is closed, so the check box stands below the grid but still inside the
    // pop-up.
    if (ValueInExtraPanel(ctx)) FrameCheck(panel, ctx);
    panel.Close();
    panel.Close();
    return 0;
}

// Returns before creating the writer when there is nothing to show, so the acquisition panel gets
// no empty frame.
int32_t AuxBuildAcqPanel(void* object, intptr_t widgerWord, intptr_t, CVQStatus* ctx) {
    if (!ScriptExists(ctx) || static_cast<int32_t>(g_Module.Params(ctx)["AuxDeviceFrame"]) == 0)
        return 0;
    CVQPanelWriter panel(reinterpret_cast<IVQWidger*>(widgerWord), ctx, g_Module.Key(), object);
    OpenPanelFrameWithHeader(panel, {"Aux. device", 0x400, 0x10400, 0x8000, 1}, 74, ctx);
    panel.Grid(76, 0, 3);
    CurrentRow(panel, ctx);
    // Ends the grid; the frame opened with the header stays open for the check box and is closed
    // last.
    panel.Close();
    FrameCheck(panel, ctx);
    panel.Close();
    return 0;
}

int32_t AuxInit(IVQRoot* root, int32_t key, CVQStatus* ctx) {
    // Has to come first: the hooks below use the module's key address, and the panel builders rely
    // on the state set here.
    g_Module.Start(root, key, ctx);
    VQRegisterHook(root, "RightAcq", AuxBuildAcqPanel, &g_Manager, 0, VQH_BUILDER,
                   g_Module.KeyAddress(), ctx);
    // Registered under the module's own key, whereas the RightAcq hook uses 0; a panel is built by
    // asking for the same name and key.
    VQRegisterHook(root, "ExtraGui", AuxBuildExtraPanel, &g_Manager, key, VQH_BUILDER,
                   g_Module.KeyAddress(), ctx);
    // Describes this module in the shared list of extra values, filed under its key.
    const CVQVar record = ConfigRoot(ctx)["Common"]["Temp"]["ExtraMaps"][key];
    record["Name"] = "Aux. device";
    record["Unit"] = "";
    record["Type"] = "Aux. device";
    record["Mode"] = int32_t{1};
    return 0;
}

// Runs the script and waits for it before answering, so the caller may be held for about 60 s.
// After a stop or on the GUI thread z gets the value stored earlier; after a timeout or without
// the file it gets 0. The return value is 0 in all these cases.
int32_t GetExtra(CVQParList* params, CVQStatus* ctx) {
    AuxReadValue(ctx);
    if (auto* z = RealAddress(params, "z")) *z = Setup(ctx)["Value"].Get(0.0);
    return 0;
}

const CVQCommandTable& Commands() {
    static const CVQCommandTable table{{"GetExtra", GetExtra}};
    return table;
}

}  // namespace

KESTROLA_DIALOG_ANSWERS_FOR_TESTS()

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params,
                                      CVQStatus* ctx) {
    // The first call only sets the module up; commands such as GetExtra are looked up in the table
    // on later calls.
    if (g_Module.IsFirstCall(key, params)) return AuxInit(root, key, ctx);
    return Commands().Run(key, params, ctx);
}
