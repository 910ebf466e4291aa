/*
 * Assembles an application around its root and connects its parts. Requests arrive as general
 * calls or through hooks of the runner, and the handlers registered here pass them on to the
 * settings, the user files or the main loop, using the GUI context where a caller brings none.
 * Panel file requests must be served on the GUI thread, so other threads post them to the loop and
 * wait. The wiring's loop factory and instance folder are read during construction and must be
 * filled in before it.
 */
#include "app/core/application.h"

#include <chrono>
#include <thread>

#include "app/core/tree/tree_storage.h"
#include "platform/os/folders.h"
#include "platform/os/log.h"
#include "platform/os/text.h"
#include "sdk/module_request.h"

// Built on first use and shared by the whole process, so what is plugged in stays there for the
// next application too.
VQApplicationWiring& VQWiring() {
    static VQApplicationWiring wiring;
    return wiring;
}

// Only the low byte of paramSet is kept, so 0x102 becomes 2. The root is made before the body runs
// because the parts created there are built on it; it is also declared ahead of them, so it is
// destroyed after them.
CVQApplication::CVQApplication(uint32_t startFlags, uint32_t appFlags, int32_t paramSet,
                               std::u16string startFile, std::u16string hostName)
    : m_nStartFlags(startFlags),
      m_nParamSet(paramSet & 0xFF),
      m_StartFile(std::move(startFile)),
      m_HostName(std::move(hostName)),
      m_pRoot(std::make_unique<CVQRoot>(appFlags)) {
    // Plain pointers for the contexts; m_Trees keeps the ownership and, being declared before
    // m_pContexts, outlives them.
    std::array<IVQTree*, kTrees> trees{};
    for (int32_t k = 0; k < kTrees; ++k) {
        m_Trees[static_cast<size_t>(k)] = std::make_unique<CVQTree>();
        trees[static_cast<size_t>(k)] = m_Trees[static_cast<size_t>(k)].get();
    }
    m_pContexts = std::make_unique<CVQCallContexts>(trees, VQGetEmptyTree());
    m_pRoot->SetContexts(m_pContexts.get());
    m_pSettings = std::make_unique<CVQSettings>(m_pRoot->Runner());
    m_pUserFiles = std::make_unique<CVQUserFiles>(m_pRoot->Runner(),
                                                  [this](int32_t tree) { return TreeRoot(tree); });
    if (!m_HostName.empty()) m_pUserFiles->SetDefaultName(m_HostName);
    m_pUserFiles->SetAfterRead([this](int32_t, CVQStatus* ctx) {
        // Looked up at each read, as the documents are set up after this constructor and the
        // service may be null.
        if (IVQDocumentService* documents = m_pRoot->Services().pDocuments)
            documents->UpdateIDs(ctx ? ctx : GuiContext());
    });
    m_pPool = std::make_unique<CVQWorkerPool>(m_pRoot.get());
    m_pIdle = std::make_unique<CVQIdleWork>(*m_pRoot);
    // the storage's "Copy" worker counts itself with this root; every idle
    // pass resumes pending background copies
    VQTreeStorage::Instance().SetRoot(m_pRoot.get());
    m_pIdle->SetStorageIdle(
        [](std::atomic<int32_t>& quit) { VQTreeStorage::Instance().StartCopyWorker(&quit); });
    m_pLoop = VQWiring().makeLoop ? VQWiring().makeLoop() : nullptr;
    // Covers both a wiring without a factory and a factory that returns null, so m_pLoop is set
    // from here on.
    if (!m_pLoop) m_pLoop = std::make_unique<CVQEventLoop>();
    if (!VQWiring().instanceFolder.empty()) m_Instance.SetFolder(VQWiring().instanceFolder);
    VQSetModuleRoot(m_pRoot.get());
    // Comes last because the pool registers its own calls at once, and the other handlers use the
    // settings, user files and loop made above.
    RegisterCalls();
}

CVQApplication::~CVQApplication() {
    // Destroying a std::thread that is still joinable ends the process, and the worker writes
    // members of this object, so it is joined first.
    if (m_RegistrationThread.joinable()) m_RegistrationThread.join();
    // stops and joins the storage's worker, unless a later application took it over
    if (VQTreeStorage::Instance().Root() == m_pRoot.get())
        VQTreeStorage::Instance().SetRoot(nullptr);
    // Cleared only if it is still this root; a later application may have set its own, which must
    // stay.
    if (VQModuleRoot() == m_pRoot.get()) VQSetModuleRoot(nullptr);
}

void CVQApplication::Note(std::string step) {
    // Logged before the text is moved into the trace, and outside the lock so that logging does
    // not hold up a reader of the trace.
    kestrola::os::log(kestrola::os::LogLevel::debug, "application", step);
    std::lock_guard guard(m_TraceLock);
    m_Trace.push_back(std::move(step));
}

std::vector<std::string> CVQApplication::Trace() const {
    std::lock_guard guard(m_TraceLock);
    // The copy is made while the lock is held, so the caller gets a list that later steps do not
    // change.
    return m_Trace;
}

// A handler puts its answer in r and returns true when it has taken the call; false means that it
// declined and left r alone.
void CVQApplication::RegisterCalls() {
    CVQGeneralCallTable& calls = m_pRoot->Calls();
    m_pPool->Register(calls);
    calls.Register(VQR_DEFAULT_DATA_FOLDER, VQCallLock::Locked,
                   [this](VQGeneralCall& c, int32_t& r) {
                       m_pSettings->DefaultDataFolder(c.pCtx ? c.pCtx : GuiContext());
                       r = 0;
                       return true;
                   });
    calls.Register(VQR_MAKE_DIRS, VQCallLock::Locked, [this](VQGeneralCall& c, int32_t& r) {
        r = c.p1 ? m_pSettings->CreateFolders(static_cast<const char16_t*>(c.p1)) : E_POINTER;
        return true;
    });
    calls.Register(VQR_CLEAN_FILE_NAME, VQCallLock::Unlocked, [](VQGeneralCall& c, int32_t& r) {
        MakeValidFileName(static_cast<char16_t*>(c.p1));
        r = 0;
        return true;
    });
    // The file name travels in p2: an int cannot carry a pointer here.
    calls.Register(VQR_SAVE_WIDGET_VARS, VQCallLock::Locked, [this](VQGeneralCall& c, int32_t& r) {
        // If the variable or the file name is missing, nothing is saved and the answer stays 0.
        r = 0;
        if (c.p1 && c.p2)
            r = m_pSettings->SaveWidgetVars(*static_cast<const CVQVar*>(c.p1), c.i1,
                                            static_cast<const char16_t*>(c.p2), c.i2);
        return true;
    });
    // The name is wide, as the file module hands its workspace file over.
    calls.Register(VQR_LOAD_USER, VQCallLock::Locked, [this](VQGeneralCall& c, int32_t& r) {
        SettingsFileRequest request;
        request.name = static_cast<const char16_t*>(c.p1);
        // Bit 0 of i1 chooses the direction, so this call saves as well as loads: 0 and 2 load, 1
        // and 3 save.
        request.save = (c.i1 & 1) ? 1 : 0;
        request.ctx = c.pCtx ? c.pCtx : GuiContext();
        r = m_pUserFiles->ReadWriteSettingsFile(request) ? S_OK : E_FAIL;
        return true;
    });
    // Until the widget system takes them over.
    calls.RegisterDefault(VQR_CLOSE_OR_LOCK, VQCallLock::Unlocked,
                          [this](VQGeneralCall& c, int32_t& r) {
                              if (c.i1 != 0) return false;  // the close lock is the main window's
                              m_pLoop->Quit();
                              r = 0;
                              return true;
                          });
    calls.RegisterDefault(VQR_PANEL_FILE, VQCallLock::Unlocked,
                          [this](VQGeneralCall& c, int32_t& r) {
                              r = PanelFile(c);
                              return true;
                          });
    CVQRunner& runner = m_pRoot->Runner();
    // Captures only this, and each hook below keeps its own copy, so nothing refers to a local
    // once this function has returned.
    auto userFile = [this](bool save) {
        SettingsFileRequest request;
        request.save = save ? 1 : 0;
        request.user = 1;
        request.observer = 1;
        request.ctx = GuiContext();
        m_pUserFiles->ReadWriteSettingsFile(request);
    };
    runner.m_SaveUserSettings = [userFile] { userFile(true); };
    // Both load hooks ignore the name they are given. This one also notes the log-in, once the
    // file has been read; loading a profile does not.
    runner.m_LoadUserSettings = [this, userFile](const char*) {
        userFile(false);
        m_pSettings->NoteLogInByName();
    };
    runner.m_LoadProfile = [userFile](const char*) { userFile(false); };
    runner.m_Folders.SetModeCheck([this](CVQStatus* ctx) {
        m_pSettings->ReloadLevelFiles(m_pSettings->CommonMode(ctx), ctx);
    });
}

// Hands the request to the main loop and waits for it in 100 ms steps; on the
// GUI thread itself it is served at once, as waiting would wait for itself.
int32_t CVQApplication::PanelFile(VQGeneralCall& c) {
    // Comes before the null check because this query for the number of loads needs no file.
    if (c.i1 == 4) return m_nPanelLoads.load();
    if (!c.p1) return 0;
    const auto* file = static_cast<const char16_t*>(c.p1);
    // The old file is removed first, so one found afterwards comes from this save. The error code
    // keeps a file that does not exist from throwing.
    if (c.i1 == 1) {
        std::error_code error;
        // The file the values are written to: a Windows-form name is mapped first.
        std::filesystem::remove(kestrola::os::mapPath(file, kestrola::os::PathAccess::write), error);
        m_pSettings->CreateFolders(file);
    }
    // Bit 0 picks save (1) or load (0). With 3 the values are saved without the removal above, and
    // with 2 they are loaded without being counted below.
    const int32_t mode = c.i1 & 1;
    CVQStatus* ctx = c.pCtx ? c.pCtx : GuiContext();
    // A copy: the task may outlive a caller that stopped waiting.
    auto serve = [mode, name = std::u16string(file), ctx] {
        if (VQWiring().panelFile) VQWiring().panelFile(mode, name.c_str(), ctx);
    };
    if (m_pRoot->Runner().IsGuiThread()) {
        serve();
    } else {
        // Shared with the task, because a caller that stops waiting at quit leaves while the task
        // may still be queued; a flag on the stack would be gone by then.
        auto done = std::make_shared<std::atomic<bool>>(false);
        m_pLoop->PostTask([serve, done] {
            serve();
            *done = true;
        });
        // The quit check is needed because a loop that has ended may never run the task, and the
        // caller would wait forever.
        while (!*done && !m_pLoop->QuitRequested())
            std::this_thread::sleep_for(std::chrono::milliseconds(kQuitStepMs));
    }
    if (c.i1 == 0) ++m_nPanelLoads;
    return 0;
}
