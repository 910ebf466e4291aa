#include "app/core/script_host/script_host.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <system_error>

#include "app/core/script_host/script_host_constants.h"
#include "app/core/script_host/script_host_site.h"
#include "platform/com/class_registry.h"
#include "platform/os/text.h"
#include "platform/script/engine.h"
#include "sdk/name_key.h"

namespace com = kestrola::com;
namespace fs = std::filesystem;

namespace {

constexpr size_t kFolderChars = 260;

std::optional<std::string> ReadWholeFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

bool HasScriptExtension(const fs::path& file) {
    return kestrola::os::equalsNoCaseAscii(file.extension().string(), ".vbs");
}

}  // namespace

CVQScripter::CVQScripter(IVQRoot* root) : m_pRoot(root) {}

CVQScripter::~CVQScripter() {
    // The threads use this object: wait for them however long a script takes
    // to notice the stop, rather than free what they still use.
    if (!Stop()) {
        if (m_BuildThread.joinable()) m_BuildThread.join();
        if (m_WatchThread.joinable()) m_WatchThread.join();
    }
}

void CVQScripter::RegisterCalls(CVQGeneralCallTable& calls, CVQStatus* mainContext) {
    m_pMainContext = mainContext;
    auto onMain = [this](int32_t (CVQScripter::*handler)(VQGeneralCall&)) {
        return [this, handler](VQGeneralCall& call, int32_t& result) {
            if (m_pMainContext) call.pCtx = m_pMainContext;
            result = (this->*handler)(call);
            return true;
        };
    };
    calls.Register(VQR_SCRIPT_QUEUE, VQCallLock::Unlocked, onMain(&CVQScripter::DeclareEntry));
    calls.Register(VQR_SCRIPT_DATA, VQCallLock::Unlocked, onMain(&CVQScripter::ScriptData));
    calls.Register(VQR_SCRIPT_TEXT, VQCallLock::Unlocked, onMain(&CVQScripter::SetScriptText));
}

int32_t CVQScripter::SetScriptText(VQGeneralCall& call) {
    if ((call.i1 & 1) || !call.p1) return 0;
    std::lock_guard guard(m_Lock);
    m_PendingText = static_cast<const char*>(call.p1);
    m_PendingTextFlag = true;
    return 0;
}

void CVQScripter::RequestBuild(CVQStatus* ctx) {
    if (!ctx || !ctx->m_pCurrVars) return;
    if (m_EngineState == kNoAutomation) return;
    m_Mode = static_cast<int32_t>((*ctx->m_pCurrVars)["Info"]["Scripts"]["Mode"]);
    {
        std::lock_guard guard(m_Lock);
        if (!(m_Mode & 1) && m_PendingTextFlag) return;
    }
    if (m_BuildThreadID.load() == std::this_thread::get_id()) return;
    if (m_Quit) return;
    const CVQPar job(static_cast<void*>(ctx));
    m_Queue.Push(&job, 1, CVQJobQueue::kSkipWhenTwoWaiting);
    if (!m_Started.exchange(true)) StartBuildThread(ctx);
}

void CVQScripter::StartBuildThread(CVQStatus* ctx) {
    VQRegisterWorker(m_pRoot, m_Queue, ctx);
    m_BuildThread = std::thread([this, ctx] { BuildLoop(ctx); });
    m_WatchThread = std::thread([this] { WatchLoop(); });
}

void CVQScripter::BuildLoop(CVQStatus* ctx) {
    m_BuildThreadID = std::this_thread::get_id();
    com::CoInitialize(nullptr);
    std::vector<CVQPar> records;
    while (!Quitting()) {
        if (!m_Queue.WaitAndRead(records)) continue;
        if (Quitting()) {
            m_Queue.Release();
            break;
        }
        try {
            Build(records.empty() ? ctx : static_cast<CVQStatus*>(records[0].m_pValue));
        } catch (...) {
            if (m_pRoot) m_pRoot->ShowMessage("Build", ctx, "Exception", MB_OK, 0, 0, 0, 0);
        }
        m_Queue.Take();
    }
    ReleaseEngine();
    com::CoUninitialize();
    if (m_pRoot)
        m_pRoot->RootCall(VQR_THREAD_COUNT, ctx, -1, 0, nullptr, nullptr, nullptr, nullptr);
    {
        std::lock_guard guard(m_DoneLock);
        m_BuildDone = true;
    }
    m_DoneSignal.notify_all();
}

// A script that never ends would keep "Build" from seeing the quit word:
// this watch stops the engine as soon as the program quits.
void CVQScripter::WatchLoop() {
    std::unique_lock lock(m_DoneLock);
    while (!m_BuildDone) {
        if (Quitting()) {
            std::lock_guard engine(m_EngineLock);
            if (m_pEngine) m_pEngine->stop();
        }
        m_DoneSignal.wait_for(lock, std::chrono::milliseconds(20));
    }
}

bool CVQScripter::Stop(uint32_t timeoutMs) {
    m_Quit = true;
    if (!m_Started) return true;
    // The queue may wait on the program's quit word; our own word wakes it.
    m_OwnStop = 1;
    m_Queue.SetStopWord(&m_OwnStop);
    bool ended = false;
    {
        std::unique_lock lock(m_DoneLock);
        ended = m_DoneSignal.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                      [this] { return m_BuildDone.load(); });
    }
    // Threads still running stay joinable, for the destructor to wait for.
    if (ended && m_BuildThread.joinable()) m_BuildThread.join();
    if (ended && m_WatchThread.joinable()) m_WatchThread.join();
    return ended;
}

void CVQScripter::ReleaseEngine() {
    m_Automation.reset();
    m_pSite.reset();
}

void CVQScripter::StartScriptHost(CVQStatus* ctx) {
    if (m_EngineState != kNotStarted) return;
    m_pSite = std::make_unique<CSite>(m_pRoot, ctx);
    m_EngineState = kNoAutomation;
    CreateAutomation(ctx);
}

void CVQScripter::CreateAutomation(CVQStatus* ctx) {
    if (m_Automation) return;
    com::ComPtr<com::IDispatch> automation;
    if (FAILED(com::createInstance(VQ_AUTOMATION_PROGID, &automation)) || !automation) return;
    // Pointers travel as 64-bit integers: a 32-bit one cannot hold them here.
    com::VARIANT args[2];
    args[1].vt = VT_I8;
    args[1].llVal = static_cast<int64_t>(reinterpret_cast<intptr_t>(m_pRoot));
    args[0].vt = VT_I8;
    args[0].llVal = static_cast<int64_t>(reinterpret_cast<intptr_t>(ctx));
    com::DISPPARAMS params;
    params.rgvarg = args;
    params.cArgs = 2;
    com::VARIANT result;
    automation->Invoke(VQ_AUTOMATION_INIT_DISPID, com::GUID{}, 0, com::DISPATCH_METHOD, &params,
                       &result, nullptr, nullptr);
    com::VariantClear(&result);
    m_Automation = std::move(automation);
    m_EngineState = kReady;
}

void CVQScripter::RunScript(const std::u16string& textOrFile, bool isText, CVQStatus* ctx) {
    StartScriptHost(ctx);
    if (m_EngineState < kReady || Quitting()) return;
    std::u16string text = ScriptConstantsText();
    if (isText) {
        text += textOrFile;
    } else {
        const auto bytes = ReadWholeFile(fs::path(kestrola::os::utf16ToUtf8(textOrFile)));
        if (!bytes) return;
        text += kestrola::script::Engine::decodeScriptFile(*bytes);
    }
    // A fresh engine per run: no script sees the globals of the one before.
    kestrola::script::Engine engine;
    engine.setHost(m_pSite.get());
    engine.addNamedItem(u"Kestrola", m_Automation.get(),
                        kestrola::script::kItemIsVisible | kestrola::script::kItemIsSource |
                            kestrola::script::kItemGlobalMembers);
    {
        std::lock_guard guard(m_EngineLock);
        m_pEngine = &engine;
    }
    engine.parseScriptText(text, -ScriptConstantsLines());
    std::lock_guard guard(m_EngineLock);
    m_pEngine = nullptr;
}

std::u16string CVQScripter::ScriptsFolder(CVQStatus* ctx) {
    char16_t folder[kFolderChars] = {};
    if (m_pRoot)
        m_pRoot->RootCall(VQR_PROGRAM_FILE, ctx, 0, 0, folder, const_cast<char16_t*>(u"SCRIPTS"),
                          nullptr, nullptr);
    return folder;
}

void CVQScripter::Build(CVQStatus* ctx) {
    StartScriptHost(ctx);
    if (m_Mode & 1) {
        VQScriptTable& back = m_Tables[m_BackIndex];
        back.texts.clear();
        back.entries.clear();
        const std::u16string folder = ScriptsFolder(ctx);
        m_FolderLength = static_cast<int32_t>(folder.size()) + 1;
        ScanFolder(fs::path(kestrola::os::utf16ToUtf8(folder)), u"", ctx);
        SwapBuffers(0);
    }
    std::string pending;
    {
        std::lock_guard guard(m_Lock);
        if (!m_PendingTextFlag) return;
        pending.swap(m_PendingText);
        m_PendingTextFlag = false;
    }
    RunScript(kestrola::os::cp1252ToUtf16(pending), true, ctx);
}

void CVQScripter::ScanFolder(const fs::path& folder, const std::u16string& relative,
                             CVQStatus* ctx) {
    std::error_code error;
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        entries.push_back(*it);
    std::sort(entries.begin(), entries.end());
    const bool serviceScripts = ctx && ctx->m_pCurrVars &&
                                (static_cast<int32_t>((*ctx->m_pCurrVars)["Info"]["Modules"]) & 2);
    for (const fs::directory_entry& entry : entries) {
        if (Quitting()) return;
        const std::string name = entry.path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        const std::u16string path = relative + kestrola::os::utf8ToUtf16(name);
        if (entry.is_directory(error)) {
            if (GetHash(name.c_str()) == GetHash("service") && !serviceScripts) continue;
            ScanFolder(entry.path(), path + u"\\", ctx);
        } else if (HasScriptExtension(entry.path())) {
            m_CurrentScript = ScriptID(path);
            RunScript(kestrola::os::utf8ToUtf16(entry.path().string()), false, ctx);
        }
    }
}

int32_t CVQScripter::ScriptID(const std::u16string& relativePath) {
    return static_cast<int32_t>(GetHashW(relativePath.c_str()));
}
