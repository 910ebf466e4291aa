#include "scripter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/com/class_registry.h"
#include "platform/com/variant.h"
#include "platform/os/folders.h"
#include "platform/os/text.h"
#include "platform/os/win_constants.h"
#include "script_file.h"
#include "sdk/module_request.h"
#include "sdk/name_key.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_shared_state.h"

namespace com = kestrola::com;
namespace os = kestrola::os;

namespace {

constexpr const char16_t* kControlProgId = u"VQAutomation.VQAutomationCtrl.1";
constexpr int32_t kInitNA = 100;

int64_t Address(const void* p) {
    return static_cast<int64_t>(reinterpret_cast<intptr_t>(p));
}

// InitNA(root, context): the control checks both against the live program.
void BindControl(com::IDispatch* control, IVQRoot* root, CVQStatus* ctx) {
    com::VARIANT args[2];
    args[1].vt = VT_I8;
    args[1].llVal = Address(root);
    args[0].vt = VT_I8;
    args[0].llVal = Address(ctx);
    com::DISPPARAMS params;
    params.rgvarg = args;
    params.cArgs = 2;
    com::VARIANT result;
    control->Invoke(kInitNA, com::GUID{}, 0x400, com::DISPATCH_METHOD, &params, &result, nullptr,
                    nullptr);
    com::VariantClear(&result);
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    return text;
}

}  // namespace

CVQScripter& Scripter() {
    static CVQScripter scripter;
    return scripter;
}

int32_t RunScriptFile(const char* path, CVQScripter* scripter, CVQStatus* ctx) {
    if (!path || !*path || !scripter) return 0;
    std::error_code error;
    if (std::filesystem::is_regular_file(NativePath(path), error)) scripter->RunScript(ctx, 1, path);
    return 0;
}

CVQVar CVQScripter::Params(CVQStatus* ctx) const {
    return m_Module.Params(ctx);
}

std::u16string CVQScripter::ProgramFolder(CVQStatus* ctx) const {
    // The root copies the folder into a buffer of MAX_PATH characters.
    char16_t folder[260] = {};
    if (m_Module.Root())
        m_Module.Root()->RootCall(VQR_GET_FOLDER, ctx, 0, 0, folder, nullptr, nullptr, nullptr);
    return folder;
}

std::string CVQScripter::RunName(const std::string& path, const std::string& programFolder) {
    if (!programFolder.empty() && path.size() >= programFolder.size() &&
        Lower(path.substr(0, programFolder.size())) == Lower(programFolder)) {
        std::string name = path.substr(programFolder.size());
        name.resize(name.size() >= 4 ? name.size() - 4 : 0);
        return name;
    }
    return path;
}

void CVQScripter::Start(IVQRoot* root, int32_t moduleKey, CVQStatus* ctx) {
    m_Module.Start(root, moduleKey, ctx);
    {
        std::lock_guard guard(m_Lock);
        m_Running.clear();
        m_RunCallPath.clear();
    }
    // A new root is a new program: nothing of the previous one's editor stays.
    m_pEditor.reset();
    m_bEditorOpen = false;
    m_nRunErrorFirstLine = -1;
    m_SavedEditorText.clear();
    m_bEditorTextSaved = false;
    m_UserName.clear();
    m_CurrentPath.clear();
    m_nHelpState = 0;
    {
        std::lock_guard guard(m_Lock);
        m_pControlState.reset();
    }
    m_ModuleHost.SetReporter(
        [this, ctx](const std::u16string& message) { ShowError(message, ctx); });
    PrepareScriptHost(ctx, &m_ModuleHost);
}

void CVQScripter::ShowError(const std::u16string& message, CVQStatus* ctx) {
    if (m_Module.Root())
        m_Module.Root()->ShowMessage(message.c_str(), ctx, nullptr, MB_OK, 0, 0, VQB_WIDE, 0);
}

void CVQScripter::PrepareScriptHost(CVQStatus* ctx, CScripter* host) {
    std::lock_guard guard(m_Lock);
    host->CreateEngine("VBScript");
    // The host's own load and save ask with the standard dialogs.
    host->SetFileChooser([this, ctx](bool save, std::string& path) {
        kestrola::ui::FileDialogRequest request;
        request.title = u"Select a File";
        request.save = save;
        request.filter = u"Files for VBScript (*.vbs)|*.vbs|";
        return ChooseFile(request, path, ctx);
    });
    // A script's MsgBox is a real message box of the program.
    host->SetAsker([this, ctx](const std::u16string& text, int32_t buttons,
                               const std::u16string& title) -> int32_t {
        IVQRoot* root = m_Module.Root();
        if (!root) return IDOK;
        return root->ShowMessage(text.c_str(), ctx, title.c_str(),
                                    static_cast<uint32_t>(buttons), 0, 0, VQB_WIDE, 0);
    });
    // One control per host: its binding is this host's context alone. What
    // the control keeps between calls is the module's, as one control for
    // the whole module would keep it: the first control's state is kept
    // and every later control is joined to it before it is bound.
    com::ComPtr<com::IDispatch> control;
    if (FAILED(com::createInstance(kControlProgId, &control)) || !control) {
        host->KeepControl({});
        return;
    }
    JoinControlState(control.get());
    if (m_Module.Root() && ctx) BindControl(control.get(), m_Module.Root(), ctx);
    host->AddObject(u"Kestrola", control.get());
    host->KeepControl(std::move(control));
}

void CVQScripter::JoinControlState(com::IDispatch* control) {
    VQAUTOMATIONLib::IVQSharedState* sharing = nullptr;
    if (FAILED(com::queryInterface(control, &sharing)) || !sharing) return;
    if (m_pControlState) {
        // A control that cannot join keeps a state of its own.
        sharing->UseSharedState(m_pControlState.get());
    } else {
        // The first control: its state is the module's from now on.
        com::IUnknown* state = nullptr;
        if (SUCCEEDED(sharing->GetSharedState(&state)) && state) {
            m_pControlState = com::ComPtr<com::IUnknown>(state);
            state->Release();
        }
    }
    sharing->Release();
}

int32_t CVQScripter::RunScript(CVQStatus* ctx, int32_t mode, const std::string& requested) {
    CVQVar params = Params(ctx);
    const std::string path =
        requested.empty() ? std::string(params["FilePath"].GetString().c_str()) : requested;
    CVQOperationLog log(0, "Script", path.c_str(), "Start", ctx);

    const std::string folder = os::utf16ToCp1252(ProgramFolder(ctx));

    auto host = std::make_unique<CScripter>();
    host->SetReporter([this, ctx](const std::u16string& message) { ShowError(message, ctx); });
    PrepareScriptHost(ctx, host.get());

    std::u16string text;
    if (mode == 0) {
        m_ModuleHost.m_nErrorLine = -1;
        text = NodeText(params["Text"]);
    } else {
        std::u16string file;
        ReadScriptFile(NativePath(path), file);
        // Lines as the engine reads them: CR LF pairs as one line feed.
        for (size_t i = 0; i < file.size(); ++i)
            if (!(file[i] == u'\r' && i + 1 < file.size() && file[i + 1] == u'\n')) text += file[i];
        if (!text.empty() && text.back() != u'\n') text += u'\n';
    }
    host->SetScriptText(std::move(text));

    // A stop still pending on the script call thread's context belongs to an
    // earlier run; it is cleared before the run is in the table, where a stop
    // is this run's, even before it has begun. The caller's own context keeps
    // its requests.
    CVQStatus scriptThread = ctx ? *ctx : CVQStatus{};
    CVQStatus* contexts = nullptr;
    m_Module.Root()->RootCall(VQR_GET_CONTEXT, &scriptThread, 0, 0, &contexts, nullptr, nullptr,
                              nullptr);
    if (contexts && scriptThread.m_pStopWord)
        scriptThread.m_pStopWord->fetch_and(~scriptThread.m_nStopMask);
    int32_t slot = -1;
    TrackRunningScript(host.get(), &slot, ctx);
    params["RunFilePath"] = RunName(path, folder).c_str();
    m_Module.Root()->RootCall(VQR_APP_FLAGS, ctx, kRunMarkFlag, 0, nullptr, nullptr, nullptr,
                              nullptr);

    host->StartScript();
    if (host->Running()) host->StopScript();

    m_Module.Root()->RootCall(VQR_APP_FLAGS, ctx, 0, kRunMarkFlag, nullptr, nullptr, nullptr,
                              nullptr);
    m_Module.Root()->RootCall(VQR_STATE_FLAGS, ctx, 0, kSlowRefresh, nullptr, nullptr, nullptr,
                              nullptr);
    TrackRunningScript(host.get(), &slot, ctx);

    if (mode == 0) {
        m_ModuleHost.m_nErrorLine = host->m_nErrorLine.load();
        std::vector<std::u16string> pieces;
        const int32_t n = SplitText(NodeText(params["Text"]), u"\n", pieces);
        const int32_t first = FirstLineForError(n, m_ModuleHost.m_nErrorLine);
        // The run ends on its caller's thread: the editor, a window of the GUI
        // thread, is scrolled by that thread's next pass.
        if (m_bEditorOpen && first >= 0) {
            m_nRunErrorFirstLine = first;
            m_Module.Root()->RootCall(VQR_REFRESH, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr);
        }
    }
    params["RunFilePath"] = "";
    host.reset();
    return 0;
}

void CVQScripter::TrackRunningScript(CScripter* host, int32_t* slot, CVQStatus* ctx) {
    std::lock_guard guard(m_Lock);
    if (*slot == -1) {
        auto free = std::find_if(m_Running.begin(), m_Running.end(),
                                 [](const Running& r) { return r.host == nullptr; });
        if (free == m_Running.end()) free = m_Running.insert(m_Running.end(), Running{});
        *free = Running{host, ctx};
        *slot = static_cast<int32_t>(free - m_Running.begin());
    } else if (*slot >= 0) {
        if (*slot < static_cast<int32_t>(m_Running.size())) m_Running[*slot].host = nullptr;
    } else if (*slot == -2) {
        for (const Running& running : m_Running)
            if (running.host && running.ctx && running.ctx->IsStopped())
                StopRequestedScript(running.ctx, running.host);
    }
}

void CVQScripter::StopRequestedScript(CVQStatus* ctx, CScripter* host) {
    // The engine's stop request is thread-safe; the run's own thread finishes the run.
    host->StopScript();
    m_Module.Root()->RootCall(VQR_STATE_FLAGS, ctx, 0, kSlowRefresh, nullptr, nullptr, nullptr,
                              nullptr);
    Params(ctx)["STOP"] = 0;
}

int32_t CVQScripter::FirstLineForError(int32_t lines, int32_t errorLine) {
    if (errorLine < 0 || lines <= 40) return -1;
    const int32_t first = errorLine - 5;
    return first < 0 ? 0 : std::min(first, lines - 40);
}

std::filesystem::path CVQScripter::AutoScriptFile() {
    return os::userDataFolder() / "autoscript" / "tmpKRAutoScript.vbs";
}

bool CVQScripter::IsPrivateAutoScript(const std::filesystem::path& file) {
    struct stat folder {};
    struct stat script {};
    if (::lstat(file.parent_path().c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)) return false;
    if (::lstat(file.c_str(), &script) != 0 || !S_ISREG(script.st_mode)) return false;
    const uid_t me = ::getuid();
    // Nobody else may have put it there or be able to change it.
    return folder.st_uid == me && (folder.st_mode & 022) == 0 && script.st_uid == me &&
           (script.st_mode & 022) == 0;
}

int32_t CVQScripter::OnIdle(CVQStatus* ctx) {
    int32_t check = -2;
    TrackRunningScript(nullptr, &check, ctx);
    const std::u16string folder = ProgramFolder(ctx);
    std::u16string wideUser;
    if (ctx && ctx->m_pConfigVars)
        wideUser = NodeText((*ctx->m_pConfigVars)["Common"]["Temp"]["User"]["Name"]);
    std::string user = os::utf16ToCp1252(wideUser);
    if (user.empty()) user = "Default";
    if (Lower(user) != Lower(m_UserName)) {
        m_UserName = user;
        LoadUserMacroLibraries(ctx, folder, user);
    }

    // The auto-script is off unless the user turned it on, and it runs only
    // from the user's own private folder, never from the install tree.
    CVQVar params = Params(ctx);
    if (params["AUTO_SCRIPT"].Get(0) == 0) return 0;
    const std::filesystem::path file = AutoScriptFile();
    std::error_code error;
    if (!std::filesystem::exists(file, error)) return 0;
    if (IsPrivateAutoScript(file)) RunScript(ctx, 1, os::utf8ToCp1252(file.string()));
    std::filesystem::remove(file, error);
    return 0;
}

int32_t CVQScripter::OnAcqTrigger(int32_t event, int32_t extra, CVQStatus* ctx) {
    CVQVar params = Params(ctx);
    params["TRIGGER_MODE"] = event;
    if (extra != 0) params["TRIGGER_EXTRA"] = extra;
    const std::string script = params["TRIGGER_SCRIPT"].GetString().c_str();
    if (script.empty()) return 0;
    return RunScriptFile(script.c_str(), this, ctx);
}

void CVQScripter::Close(CVQStatus* ctx) {
    CVQVar params = Params(ctx);
    // Without an editor shown this session there is no editor text: the
    // stored script stays.
    if (m_bEditorTextSaved) params["Text"] = m_SavedEditorText.c_str();
    if (m_pEditor) params["Text"] = m_pEditor->GetWholeText().c_str();
    m_ModuleHost.KeepControl({});
    // The controls' state (an open port among it) goes with the last control.
    std::lock_guard guard(m_Lock);
    m_pControlState.reset();
}
