// Start-up: CreateApplication, the single-instance guard, folders, settings,
// the call contexts and the set-up of each subsystem, then the main loop.
#include <clocale>
#include <cstdio>
#include <memory>
#include <thread>

#include "app/core/application.h"
#include "app/core/messages/user_prompt.h"
#include "app/core/settings/folders_setup.h"
#include "app/core/settings/protected_store.h"
#include "app/core/settings/protection_file.h"
#include "app/core/settings/settings.h"
#include "app/core/tree/tree_state.h"
#include "platform/os/clock.h"
#include "platform/os/folders.h"
#include "platform/os/log.h"
#include "platform/os/text.h"
#include "sdk/name_key.h"

namespace {

constexpr const char* kInstanceName = "Kestrola6";
constexpr int kHandOffTries = 20;

// Not destroyed by exit(): a process that ends without its shutdown (Qt ends
// it so on a lost display connection) still has workers using the application.
std::unique_ptr<CVQApplication>& g_application = *new std::unique_ptr<CVQApplication>;
std::vector<std::string> g_lastTrace;
std::mutex g_applicationLock;
int g_ownHandle = 0;

std::filesystem::path ProgramFile() {
    if (!VQWiring().programFile.empty()) return VQWiring().programFile;
    std::error_code error;
    auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path("Kestrola") : self;
}

// Destroys the application unless a worker may still use it; then it is
// left to the process, which is ending.
void EndApplication() {
    std::lock_guard guard(g_applicationLock);
    if (!g_application) return;
    g_lastTrace = g_application->Trace();
    if (g_application->MayBeDestroyed())
        g_application.reset();
    else
        static_cast<void>(g_application.release());
}

// The installation's protection file, read from the install tree only: the
// user's data folder, which every user can write, never stands in for it.
VQProtectionFile ReadProtection(CVQRunner& runner) {
    VQProtectionFile file = VQReadProtectionFile(kestrola::os::installRoot());
    // A file that is there but cannot be trusted counts as protected.
    runner.m_bProtectedInstall = file.required || !file.Usable();
    runner.m_SuperUserHash = file.superUserHash;
    runner.m_ServiceHash = file.serviceHash;
    return file;
}

// A start that ends early: logged, printed and told to the user.
void SayWhyTheStartEnds(const std::string& text, uint32_t boxType, CVQStatus* ctx) {
    kestrola::os::log(kestrola::os::LogLevel::error, "Kestrola", text);
    std::fprintf(stderr, "%s\n", text.c_str());
    VQPromptRequest request;
    request.text = kestrola::os::utf8ToUtf16(text);
    request.title = u"Kestrola";
    request.boxType = boxType;
    request.ctx = ctx;
    VQUserPrompt().Ask(request);
}

// Says why a protected installation does not start.
void RefuseToStart(const std::string& why, CVQStatus* ctx) {
    SayWhyTheStartEnds("This installation runs in protected mode, but " + why +
                           ".\nThe program does not start. Ask the administrator to repair the "
                           "installation.",
                       0x10 /* MB_ICONERROR */, ctx);
}

// A second start whose file (or wake-up) the running instance did not take.
void SayHandOffFailed(const std::u16string& file, CVQStatus* ctx) {
    std::string text = "Kestrola is already running, but it does not answer";
    text +=
        file.empty() ? "." : ": the file " + kestrola::os::utf16ToUtf8(file) + " was not opened.";
    SayWhyTheStartEnds(text, 0x30 /* MB_ICONWARNING */, ctx);
}

}  // namespace

CVQApplication* VQApplication() {
    return g_application.get();
}

std::vector<std::string> VQLastApplicationTrace() {
    std::lock_guard guard(g_applicationLock);
    return g_lastTrace;
}

bool CVQApplication::KeepSingleInstance() {
    if (m_nStartFlags & VQSF_MULTI) return true;
    const bool first = m_Instance.Acquire(kInstanceName, [this](std::u16string file) {
        {
            std::lock_guard guard(m_HandOffLock);
            m_HandedFiles.push_back(std::move(file));
        }
        m_pLoop->PostWake(kHandOffWake);
    });
    if (first) return true;
    // The first instance may still be starting: its socket appears after its lock.
    for (int i = 0; i < kHandOffTries; ++i) {
        if (m_Instance.HandOff(kInstanceName, m_StartFile)) {
            Note("handed over");
            return false;
        }
        // On the process clock, as the shutdown waits: a test clock passes at once.
        kestrola::os::currentClock().sleepFor(std::chrono::milliseconds(kQuitStepMs));
    }
    // This start ends all the same (the running instance holds the lock); the
    // user learns why nothing opens.
    Note("hand-off failed");
    SayHandOffFailed(m_StartFile, GuiContext());
    return false;
}

bool CVQApplication::SetUp() {
    std::setlocale(LC_NUMERIC, "C");
    VQFolderSetup folders;
    folders.programFile = ProgramFile();
    folders.startFlags = m_nStartFlags;
    folders.paramSet = static_cast<char16_t>(m_nParamSet);
    folders.registrationCheck = VQWiring().registrationCheck;
    // With a main loop of our own the registration waits for the first
    // window; a host running the messages gets it done here.
    const bool ownLoop = !(m_nStartFlags & (VQSF_RETURN_AFTER_SETUP | VQSF_NO_MAIN_LOOP));
    if (ownLoop && folders.registrationCheck && !(m_nStartFlags & VQSF_NO_REGISTER)) {
        const bool force = (m_nStartFlags & VQSF_REGISTER) != 0;
        m_DeferredRegistration = [check = folders.registrationCheck, force] {
            return check(force);
        };
        folders.registrationCheck = nullptr;
    }
    m_pRoot->Runner().m_RegistryNotice = SetupFolders(m_pRoot->Runner(), folders);
    Note("folders");
    const VQProtectionFile protection = ReadProtection(m_pRoot->Runner());
    std::string problem = protection.problem;
    if (problem.empty() && protection.required) {
        const auto install = kestrola::os::installRoot();
        problem =
            m_pSettings->UseProtectedStore(VQProtectedStorePlace(install, protection.storeFolder),
                                           (install / kStoreHelperName).string());
    }
    if (!problem.empty()) {
        RefuseToStart(problem, GuiContext());
        Note("refused");
        return false;
    }
    bool rights = false;
    if (!(m_nStartFlags & VQSF_NO_RIGHTS_MODULE)) {
        rights = m_pRoot->Host().LoadModule("VQProtector", GuiContext(), 0, false) != nullptr;
        Note("rights module");
    }
    // Fail closed: without its rights module nothing would be checked or recorded.
    if (m_pRoot->Runner().m_bProtectedInstall && !rights) {
        RefuseToStart((m_nStartFlags & VQSF_NO_RIGHTS_MODULE)
                          ? "it was asked to start without its user-rights module"
                          : "its user-rights module could not be loaded",
                      GuiContext());
        Note("refused");
        return false;
    }
    if (m_nStartFlags & VQSF_READ_SHARED) {
        m_pUserFiles->ReadSharedSettings((m_nStartFlags & VQSF_DEFAULT) != 0, GuiContext());
        Note("shared settings");
    }
    m_pRoot->Runner().SetGuiThread(std::this_thread::get_id());
    Note("contexts");
    SetUpSubsystems();
    // The settings read now may set up the protected mode the module would enforce.
    const CVQVar rightsSettings =
        (*GuiContext()->m_pConfigVars)["Setup"][static_cast<int32_t>(GetHash("VQProtector"))];
    if (!rights && (rightsSettings["UserMode"].Exists() || rightsSettings["UsersW"].GetSize() > 0 ||
                    rightsSettings["Users"].GetSize() > 0)) {
        RefuseToStart(std::string("its user-rights module ") +
                          ((m_nStartFlags & VQSF_NO_RIGHTS_MODULE) ? "was switched off"
                                                                   : "could not be loaded"),
                      GuiContext());
        Note("refused");
        ShutDown();
        return false;
    }
    return true;
}

void CVQApplication::SetUpSubsystems() {
    static const char* const kOrder[] = {"version view", "fonts",           "instrument",
                                         "settings",     "formula presets", "documents",
                                         "graph areas",  "script host"};
    for (const char* name : kOrder) {
        if (std::string(name) == "settings") {
            m_pSettings->LoadSettings(GuiContext());
        } else {
            for (const auto& [step, run] : VQWiring().subsystems)
                if (step == name && run) run(*this, GuiContext());
        }
        Note(name);
    }
}

CVQApplication::RunEnd CVQApplication::Run(IVQRoot** rootOut, CVQStatus* contextOut) {
    if (!KeepSingleInstance()) return RunEnd::SecondInstance;
    Note("single instance");
    m_pIdle->SetStartFile(m_StartFile);
    if (!SetUp()) return RunEnd::Refused;
    if (m_nStartFlags & VQSF_RETURN_AFTER_SETUP) return RunEnd::ReturnedAfterSetup;
    if (contextOut) *contextOut = *GuiContext();
    if (rootOut) *rootOut = m_pRoot.get();
    if (m_nStartFlags & VQSF_NO_MAIN_LOOP) return RunEnd::HostRunsMessages;
    RunMainLoop();
    ShutDown();
    return RunEnd::ShutDown;
}

void CVQApplication::RunMainLoop() {
    Note("main loop");
    auto handler = [this](const VQLoopMessage& message) { OnMessage(message); };
    do {
        if (VQWiring().updatePass)
            VQWiring().updatePass(*this);
        else
            m_pIdle->OnIdle(GuiContext());
        // The first pass loads the main modules: one line for all that are missing.
        m_pRoot->Host().ReportMissing();
        m_pSettings->SaveLastingStatesOnIdle(GuiContext());
        StartDeferredRegistration();
        FinishDeferredRegistration(false);
    } while (m_pLoop->Wait(kTimerMs, handler));
    FinishDeferredRegistration(true);
}

void CVQApplication::StartDeferredRegistration() {
    if (!m_DeferredRegistration || m_RegistrationThread.joinable()) return;
    m_RegistrationThread = std::thread([this, run = std::move(m_DeferredRegistration)] {
        m_RegistrationNotice = run();
        m_bRegistrationDone.store(true, std::memory_order_release);
    });
    m_DeferredRegistration = nullptr;
}

void CVQApplication::FinishDeferredRegistration(bool wait) {
    if (!m_RegistrationThread.joinable()) return;
    if (!wait && !m_bRegistrationDone.load(std::memory_order_acquire)) return;
    m_RegistrationThread.join();
    Note("document types registered");
    if (!m_RegistrationNotice.empty()) {
        std::lock_guard guard(m_pRoot->Runner().m_Lock);
        m_pRoot->Runner().m_RegistryNotice = m_RegistrationNotice;
    }
    if (!m_RegistrationNotice.empty() && !wait)
        m_pRoot->ReportError("Registry", 0, "Run as Administrator to update.", 0, 0, GuiContext(),
                             0);
}

void CVQApplication::OnMessage(const VQLoopMessage& message) {
    if (message.message != WM_APP || message.wParam != kHandOffWake) return;
    std::vector<std::u16string> files;
    {
        std::lock_guard guard(m_HandOffLock);
        files.swap(m_HandedFiles);
    }
    for (auto& file : files) {
        if (file.empty()) continue;
        Note("handed file " + kestrola::os::utf16ToUtf8(file));
        m_pIdle->SetStartFile(std::move(file));
    }
}

extern "C" uint32_t CreateApplication(void* instance, void* parent, uint32_t startFlags,
                                      uint32_t appFlags, int32_t paramSet, const char16_t* name,
                                      IVQRoot** rootOut, CVQStatus* contextOut) {
    const bool embedded = !instance && (parent || (startFlags & VQSF_EMBEDDED));
    if (!instance && !embedded) return startFlags | VQSF_REFUSED;
    std::u16string file = name ? name : u"";
    std::u16string host;
    if (embedded) {
        instance = &g_ownHandle;
        startFlags |= VQSF_EMBEDDED_START;
        appFlags |= VQAF_EMBEDDED;
        // The host's name names the settings file; it is no data file to open.
        host = std::move(file);
        file.clear();
    }
    {
        std::lock_guard guard(g_applicationLock);
        if (g_application) return startFlags | VQSF_REFUSED;  // one application per process
        g_application = std::make_unique<CVQApplication>(startFlags, appFlags, paramSet,
                                                         std::move(file), std::move(host));
    }
    if (startFlags & VQSF_CORRECT_STAMPS) TreeCounters().bStampsOnRead = true;
    const CVQApplication::RunEnd end = g_application->Run(rootOut, contextOut);
    if (end == CVQApplication::RunEnd::SecondInstance || end == CVQApplication::RunEnd::ShutDown ||
        end == CVQApplication::RunEnd::Refused)
        EndApplication();
    return end == CVQApplication::RunEnd::Refused ? startFlags | VQSF_REFUSED : startFlags;
}

void VQRequestQuit() {
    std::lock_guard guard(g_applicationLock);
    if (g_application) g_application->Loop().Quit();
}

void VQEndApplication() {
    if (CVQApplication* application = VQApplication()) application->ShutDown();
    EndApplication();
}
