#include "automation/host_bridge.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "automation/automation_ctrl.h"
#include "automation/script_dialogs.h"
#include "platform/com/process_services.h"
#include "platform/os/log.h"
#include "sdk/vq_general_call.h"

namespace VQAUTOMATIONLib {

namespace fs = std::filesystem;

namespace {

using CreateApplicationProc = uint32_t (*)(void*, void*, uint32_t, uint32_t, int32_t,
                                           const char16_t*, IVQRoot**, CVQStatus*);
using AttachProc = void (*)(kestrola::com::ProcessServices*);
using QuitProc = void (*)();
using HostWindowProc = bool (*)(uint64_t);

// The longest wait for the program's root; the program normally hands it
// back within a second.
constexpr auto kRootWait = std::chrono::seconds(60);
constexpr auto kPollStep = std::chrono::milliseconds(50);

struct LibraryState {
    std::mutex lock;
    bool bound = false;
    bool firstInit = true;
    IVQRoot* root = nullptr;
    CVQStatus status;
    int32_t moduleKey = 0;
    // The start of the embedded program.
    std::mutex startLock;
    IVQRoot* hostedRoot = nullptr;  // written by the program on its thread
    CVQStatus hostedStatus;
    std::atomic<int32_t> applicationReturned{0};
    // The host's window the program runs in (an X window id), 0 for none:
    // then the program runs without windows, as under a hidden window.
    uint64_t hostWindow = 0;
};

LibraryState& State() {
    static LibraryState* state = new LibraryState;  // lives as long as the process
    return *state;
}

// The control's GUI-builder hooks: the script dialogs, and the embedded
// window's graph area.
int32_t ShowPendingDialogs(void*, intptr_t widgets, intptr_t, CVQStatus* status) {
    return CVQAutomationManager::Instance().ShowPendingDialogs(
        reinterpret_cast<IVQWidger*>(widgets), status);
}
int32_t EmbeddedAreaHook(void*, intptr_t widgets, intptr_t, CVQStatus* status) {
    return BuildEmbeddedArea(reinterpret_cast<IVQWidger*>(widgets), status);
}

void RegisterHooks(IVQRoot* root, CVQStatus* status, const int32_t* ownerKey) {
    // The hooks carry no control instance: an instance may go while the
    // program keeps running.
    for (auto [name, proc] :
         {std::pair{"Dialog", &ShowPendingDialogs}, std::pair{"Embedded", &EmbeddedAreaHook}})
        root->RootCall(VQR_REGISTER_HOOK2, status, 0, 1, const_cast<char*>(name),
                       VQProcAsPointer(proc), nullptr, const_cast<int32_t*>(ownerKey));
}

bool StillLive(IVQRoot* root) {
    return kestrola::com::processServices().isVouchedAddress(root, kestrola::com::kVouchedRoot);
}

// Ends the embedded program when the thread that started it ends the
// process: the thread's own destructors run before the process's static
// ones, so the program shuts down in order while everything it uses is
// still there.
class CVQEmbeddedProgramGuard {
public:
    void Arm(QuitProc quit, std::atomic<int32_t>* returned) {
        m_Quit = quit;
        m_pReturned = returned;
    }
    ~CVQEmbeddedProgramGuard() {
        if (!m_Quit || !m_pReturned || m_pReturned->load()) return;
        m_Quit();
        for (int i = 0; i < 200 && !m_pReturned->load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

private:
    QuitProc m_Quit = nullptr;
    std::atomic<int32_t>* m_pReturned = nullptr;
};

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

int32_t AutomationModuleKey() {
    static const int32_t key = static_cast<int32_t>(GetHash("VQAutomation"));
    return key;
}

fs::path InstallFolderOf(const fs::path& library) {
    const std::string path = library.string();
    const std::string lower = Lower(path);
    // The first "/register/common" of the path, as a search from its start finds it.
    const size_t at = lower.find("/register/common");
    if (at != std::string::npos) return fs::path(path.substr(0, at + 1));
    return library.parent_path() / "";
}

fs::path MainerLibraryIn(const fs::path& folder) {
    const fs::path direct = folder / "VQMainer.so";
    std::error_code ec;
    if (fs::exists(direct, ec)) return direct;
    return folder / "Vantrel" / "VQMainer.so";
}

bool LibraryBinding(VQLibraryBinding* out) {
    LibraryState& s = State();
    std::lock_guard guard(s.lock);
    if (!s.bound) return false;
    out->root = s.root;
    out->status = s.status;
    return true;
}

bool SetLibraryBinding(IVQRoot* root, const CVQStatus& status) {
    LibraryState& s = State();
    CVQStatus hookStatus;
    {
        std::lock_guard guard(s.lock);
        if (!s.bound || !StillLive(s.root) || s.root == root) {
            s.root = root;
            s.status = status;
            s.bound = true;
        }
        if (!s.firstInit) return false;
        s.firstInit = false;
        ResetEmbeddedArea();
        s.moduleKey = AutomationModuleKey();
        hookStatus = s.status;
    }
    // Outside the lock: registering takes the program's core lock, and a
    // thread holding that one (a module starting up) may be binding another
    // control and waiting for this lock.
    RegisterHooks(root, &hookStatus, &s.moduleKey);
    return true;
}

void ResetLibraryBindingForTests() {
    LibraryState& s = State();
    std::lock_guard guard(s.lock);
    s.bound = false;
    s.root = nullptr;
    s.status = CVQStatus();
    s.firstInit = true;
    ResetPaintHookForTests();
}

void SetHostWindow(uint64_t window) {
    LibraryState& s = State();
    std::lock_guard start(s.startLock);
    s.hostWindow = window;
}

bool StartEmbeddedProgram(IVQRoot** root, CVQStatus* status) {
    LibraryState& s = State();
    std::lock_guard start(s.startLock);
    {
        // A call that waited here while another started the program takes its root.
        std::lock_guard guard(s.lock);
        if (s.bound) {
            *root = s.root;
            *status = s.status;
            return true;
        }
    }
    Dl_info self{};
    if (!::dladdr(reinterpret_cast<const void*>(&StartEmbeddedProgram), &self) || !self.dli_fname)
        return false;
    const fs::path library = MainerLibraryIn(InstallFolderOf(fs::absolute(self.dli_fname)));
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        kestrola::os::log(kestrola::os::LogLevel::warning, "VQAutomation",
                          "cannot load " + library.string());
        return false;
    }
    auto create = reinterpret_cast<CreateApplicationProc>(::dlsym(handle, "CreateApplication"));
    if (!create) return false;  // the library stays loaded
    // The program shares this process's object layer: one class registry,
    // one set of error records and event queues, one list of live roots.
    if (auto attach = reinterpret_cast<AttachProc>(::dlsym(handle, "KestrolaComAttach")))
        attach(&kestrola::com::processServices());

    if (s.hostWindow != 0) {
        if (auto inWindow = reinterpret_cast<HostWindowProc>(::dlsym(handle, "VQRunInHostWindow")))
            inWindow(s.hostWindow);
    }
    if (::gettid() == ::getpid()) {
        // Only the main thread's end is the process's end.
        static thread_local CVQEmbeddedProgramGuard guard;
        if (auto quit = reinterpret_cast<QuitProc>(::dlsym(handle, "VQQuitApplication")))
            guard.Arm(quit, &s.applicationReturned);
    }
    std::atomic_ref<IVQRoot*> handedRoot(s.hostedRoot);
    handedRoot.store(nullptr);
    s.applicationReturned = 0;
    std::thread([create, &s] {
        create(nullptr, &s.hostWindow, 0, 0, 0, u"VQActiveX", &s.hostedRoot, &s.hostedStatus);
        s.applicationReturned = 1;
    }).detach();
    // The program writes its status before its root, so a root seen here
    // comes with a complete status.
    const auto deadline = std::chrono::steady_clock::now() + kRootWait;
    while (!handedRoot.load()) {
        if (s.applicationReturned.load() || std::chrono::steady_clock::now() > deadline) {
            kestrola::os::log(kestrola::os::LogLevel::warning, "VQAutomation",
                              "the embedded program handed back no root");
            return false;
        }
        std::this_thread::sleep_for(kPollStep);
    }
    *root = handedRoot.load();
    *status = s.hostedStatus;
    return true;
}

}  // namespace VQAUTOMATIONLib
