#pragma once
// CVQScripter: the script module's one command object. It prepares script
// hosts (engine plus the automation control as "Kestrola"), runs scripts on
// the calling thread, tracks running scripts so the idle pass can stop one
// whose caller asked to stop, and keeps the module's nodes under
// Params/VQScript.
//
// Every run gets its own host and its own control instance bound to the
// run's call context, so concurrent runs (an editor script and a trigger
// script) never redirect each other's calls. The controls share one state
// for what they keep between calls (the AddID list, open instrument ports,
// the live video's item), kept by the module until it closes, so a later run
// finds what an earlier one left.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/file_dialog.h"
#include "script_editor.h"
#include "script_file.h"
#include "script_runner.h"
#include "sdk/vq_module.h"
#include "sdk/vq_root.h"
#include "sdk/vq_status.h"
#include "sdk/vq_tree.h"
#include "sdk/vq_widger.h"

// The main program has a class of the same name: this one lives in namespace
// scripter, so a program holding both (the unit tests) never mixes them; the
// module names it unqualified.
namespace scripter {
class CVQScripter {
public:
    static constexpr int32_t kRunMarkFlag = 0x4000000;  // application flag: a script runs
    static constexpr int32_t kSlowRefresh = 2;          // core state: refresh at most every 300 ms

    void Start(IVQRoot* root, int32_t moduleKey, CVQStatus* ctx);
    // The root and the module's own key, kept from the first call.
    CVQModuleState& Module() { return m_Module; }
    bool Started() const { return m_Module.Started(); }
    int32_t ModuleKey() const { return m_Module.Key(); }
    const int32_t* ModuleKeyWord() const { return m_Module.KeyAddress(); }
    IVQRoot* Root() const { return m_Module.Root(); }

    // Engine and control for a host; ctx binds the control (null: unbound).
    void PrepareScriptHost(CVQStatus* ctx, CScripter* host);

    // mode 0: the editor text "Text"; mode 1: a file (empty path: "FilePath").
    int32_t RunScript(CVQStatus* ctx, int32_t mode, const std::string& path);
    // slot -1 adds, >= 0 frees, -2 stops every script whose context asks to.
    void TrackRunningScript(CScripter* host, int32_t* slot, CVQStatus* ctx);
    void StopRequestedScript(CVQStatus* ctx, CScripter* host);

    int32_t OnIdle(CVQStatus* ctx);
    int32_t OnAcqTrigger(int32_t event, int32_t extra, CVQStatus* ctx);
    int32_t Oper(int32_t command, int32_t value, CVQStatus* ctx);
    void Close(CVQStatus* ctx);

    // The first line an editor of `lines` lines shows to bring a line (an
    // error's or a match's) into view; -1: no scroll.
    static int32_t FirstLineForError(int32_t lines, int32_t errorLine);
    // The file the idle pass runs while "AUTO_SCRIPT" is on: in the user's
    // own data folder, never the program's.
    static std::filesystem::path AutoScriptFile();
    // The auto-script, when it lies in a folder only the user can write.
    static bool IsPrivateAutoScript(const std::filesystem::path& file);

    CVQVar Params(CVQStatus* ctx) const;
    std::u16string ProgramFolder(CVQStatus* ctx) const;
    // The run name: the path without the program folder and extension when inside it.
    static std::string RunName(const std::string& path, const std::string& programFolder);

    CScripter& ModuleHost() { return m_ModuleHost; }
    const std::string& UserName() const { return m_UserName; }
    int32_t HelpState() const { return m_nHelpState; }
    // The script editor; made on the GUI thread when the editor is opened.
    CScriptEditor* Editor() const { return m_pEditor.get(); }
    CScriptEditor& OpenEditor(CVQStatus* ctx);
    void CloseEditor(CVQStatus* ctx);
    // On the GUI thread (the editor panel's build): scrolls the editor to the
    // error of the last editor run, once; a run ends on its command thread,
    // which never touches the editor.
    void ShowRunError();

    // The main script panel, declared on every GUI pass.
    int32_t BuildScriptPanel(IVQWidger* widger, CVQStatus* ctx);
    void RemoveScriptFromList(CVQStatus* ctx);
    // The editor panel with the editor in its host window.
    int32_t BuildEditorPanel(IVQWidger* widger, CVQStatus* ctx);
    bool IsScriptChanged(CVQStatus* ctx) const;
    // Asks to save unsaved changes: IDYES (saved), IDNO or IDCANCEL.
    int32_t PromptSaveScript(CVQStatus* ctx);
    // Finds "SearchString" in the editor from the caret, wrapping once, and
    // shows the match; the result is 0.
    int32_t SearchScript(CVQStatus* ctx);
    // One run button per shortcut on the custom top bar.
    int32_t BuildShortcutBar(IVQWidger* widger, CVQStatus* ctx);
    // The language help dialog while the help state is 26, and its page.
    int32_t OnDialog(IVQWidger* widger, CVQStatus* ctx);
    std::filesystem::path HelpPage(CVQStatus* ctx) const;
    void OpenSelectedScript(CVQStatus* ctx);
    void InsertMacro(CVQStatus* ctx);
    // A macro of the user's own from the editor selection; false when refused.
    bool CreateMacroFromSelection(CVQStatus* ctx);
    void LoadUserMacroLibraries(CVQStatus* ctx, const std::u16string& programFolder,
                                const std::string& user);
    int32_t Ask(const std::u16string& text, const std::u16string& title, uint32_t type,
                CVQStatus* ctx);
    // A file dialog of the module; false when it was cancelled or the chosen
    // name cannot be kept (which is told), and at once off the GUI thread,
    // where no window can be shown. The chosen path comes back narrow, as the
    // module's nodes keep paths.
    bool ChooseFile(const kestrola::ui::FileDialogRequest& request, std::string& path,
                    CVQStatus* ctx);

    // 0 load with a dialog, 1 save with a dialog, 2 save to "FilePath". The
    // dialogs are windows of the GUI thread: called on another thread (the
    // command thread's half of a run), modes 0 and 1 do nothing.
    void OpenOrSaveScript(int32_t mode, CVQStatus* ctx);
    // Whether the call runs on the GUI thread.
    bool OnGuiThread(CVQStatus* ctx) const;
    // The folder of the shortcut bitmaps the module makes.
    static std::filesystem::path ShortcutBitmaps();
    // The script text: the editor's when it exists, else the stored one.
    std::u16string ScriptText(CVQStatus* ctx) const;

private:
    struct Running {
        CScripter* host = nullptr;
        CVQStatus* ctx = nullptr;
    };

    void ShowError(const std::u16string& message, CVQStatus* ctx);
    // Joins a new control to the module's control state (under m_Lock); the
    // first control's state becomes the module's.
    void JoinControlState(kestrola::com::IDispatch* control);
    bool SaveScriptTo(const std::string& path, CVQStatus* ctx);
    // False when the file cannot be read (the nodes then keep their values).
    bool LoadScriptFrom(const std::string& path, CVQStatus* ctx);
    void RunEditorScript(CVQStatus* ctx);
    // The save of a run's command-thread half: the text the GUI half of the
    // call took into "Text", to "FilePath", never read from the editor.
    void SaveCallText(CVQStatus* ctx);
    // Sends the scripting operation event each panel sends before it is
    // declared; true when a listener refused it (the panel stays empty).
    bool ScriptingRefused(CVQStatus* ctx);

    CVQModuleState m_Module;
    std::u16string m_SavedEditorText;
    bool m_bEditorTextSaved = false;  // the editor was open and closed this session
    std::recursive_mutex m_Lock;  // the running table and host preparation
    std::vector<Running> m_Running;
    // The state the module's controls share; null until the first control.
    kestrola::com::ComPtr<kestrola::com::IUnknown> m_pControlState;
    CScripter m_ModuleHost;
    std::atomic<int32_t> m_nHelpState{0};
    std::string m_UserName;
    std::unique_ptr<CScriptEditor> m_pEditor;  // the GUI thread's alone
    // Whether the editor exists, for the threads that may not touch it.
    std::atomic<bool> m_bEditorOpen{false};
    // The GUI half of the main panel's run was cancelled: its command-thread
    // half runs nothing.
    std::atomic<bool> m_bStartCancelled{false};
    // The first line an editor run's error asks the editor to show; -1: none.
    std::atomic<int32_t> m_nRunErrorFirstLine{-1};
    // What the GUI half of the last run call saved: the file and its
    // encoding, read by the command-thread half under m_Lock.
    std::string m_RunCallPath;
    ScriptEncoding m_RunCallEncoding = ScriptEncoding::utf8;
    HWND m_hSearchBox = 0;  // the panel's search field
    std::string m_CurrentPath;  // the file the current text was loaded from or saved to
    ScriptEncoding m_Encoding = ScriptEncoding::utf8;
};
}  // namespace scripter
using scripter::CVQScripter;

CVQScripter& Scripter();
// Runs the script file at path (mode 1) when a file is there; 0 in every case.
int32_t RunScriptFile(const char* path, CVQScripter* scripter, CVQStatus* ctx);

