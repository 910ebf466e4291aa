// VQNetwork's entry point, its state, the server thread's start and stop,
// and the small text helpers and the HTTP log that the other files share.

#include <sys/time.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "modules/common/plugins/VQNetwork/network.h"
#include "platform/os/folders.h"
#include "sdk/module_request.h"
#include "sdk/module_utils.h"
#include "sdk/name_key.h"
#include "sdk/vq_command_table.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_module.h"

namespace {

// Root and key come from here for the rest of the module, through NetworkRoot and NetworkKey.
// InitWebModule fills it before it touches a tree node, because the node helpers look up their
// branch by this key.
CVQModuleState g_Module;

// The thread id as a plain number, so that it can be compared with the atomic m_nServerThread.
uint64_t ThisThread() {
    return static_cast<uint64_t>(std::hash<std::thread::id>{}(std::this_thread::get_id()));
}

// The server thread and its queue; stopped and joined when the module goes.
struct ServerThread {
    std::unique_ptr<CVQJobQueue> queue;
    std::thread thread;
    bool registered = false;
    ~ServerThread() { Stop(); }
    // The order matters: the server and the queue are told to stop before the join, which would
    // otherwise wait for a loop that goes on. The queue is freed last because the thread works on
    // a raw pointer to it, and m_pQueue is cleared first so that it never points to a freed queue.
    // With no queue and no thread those steps are skipped, so a repeated call does no harm.
    void Stop() {
        Http().StopServer();
        if (queue) queue->Stop();
        if (thread.joinable()) thread.join();
        Http().m_pQueue = nullptr;
        queue.reset();
        registered = false;
    }
};
ServerThread& Server() {
    static ServerThread server;
    return server;
}

// Brings the server in line with "EnableWebAccess"; only the value 1 turns it on. Queue and thread
// are made once and then reused: a later call pushes another job to the thread that already
// exists.
void ApplyWebAccess(CVQStatus* ctx) {
    CVQHTTP& http = Http();
    if (static_cast<int32_t>(ParamsNode(ctx)["EnableWebAccess"]) == 1) {
        ServerThread& server = Server();
        if (!server.queue) server.queue = std::make_unique<CVQJobQueue>();
        server.queue->m_pOwner = &http;
        http.m_pQueue = server.queue.get();
        // On the server thread itself nothing more is needed: no second job is queued from inside
        // the running one.
        if (ThisThread() == http.m_nServerThread.load()) return;
        // Set here, not by the run: a "PreClose" before the run begins holds.
        http.m_bLoop = 1;
        const CVQPar job(0);
        server.queue->Push(&job, 1);
        if (!server.thread.joinable()) {
            if (IVQRoot* root = NetworkRoot()) {
                VQRegisterWorker(root, *server.queue, ctx);
                server.registered = true;
            }
            // The thread gets the queue's address and a copy of the flag, not the ServerThread
            // object, whose members Stop changes.
            CVQJobQueue* queue = server.queue.get();
            server.thread = std::thread([queue, registered = server.registered] {
                VQRunWorkerLoop(*queue, "RunWebServer", registered ? NetworkRoot() : nullptr,
                                nullptr, [](const CVQPar*, int32_t) { Http().RunWebServer(); });
            });
        }
        return;
    }
    http.m_bLoop = 0;
    ParamsNode(ctx)["ConnectedUsers"].Remove(1);
}

// The layout place "RightDisplay" gets nothing from this module.
int32_t RightDisplay(void*, intptr_t, intptr_t, CVQStatus*) {
    return 0;
}

// Without a call context the hook is still registered, but no status is kept and the server is not
// started.
void InitWebModule(IVQRoot* root, int32_t key, CVQStatus* ctx) {
    g_Module.Start(root, key, ctx);
    CVQHTTP& http = Http();
    http.m_bClientConnected = 0;
    if (ctx) http.m_KeptStatus = *ctx;
    VQRegisterHook(root, "RightDisplay", RightDisplay, &http, 0, VQH_BUILDER, g_Module.KeyAddress(),
                   ctx);
    if (ctx) ApplyWebAccess(ctx);
}

int32_t PreClose(CVQParList*, CVQStatus*) {
    // The server notices the cleared flag within its poll interval; the
    // thread itself stays for a later start and ends with the module.
    Http().StopServer();
    return 0;
}
int32_t GetRequest(CVQParList* params, CVQStatus* ctx) {
    return HttpGet(Text(params, "HostName"), ctx, Text(params, "URL"), Int(params, "Port"));
}
int32_t PostRequest(CVQParList* params, CVQStatus* ctx) {
    return HttpPost(Text(params, "URL"), Text(params, "Fields"), Text(params, "HostName"),
                    Int(params, "Port"), Text(params, "Files"), ctx);
}
int32_t DownloadFile(CVQParList* params, CVQStatus* ctx) {
    return HttpDownload(Text(params, "URL"), Text(params, "FilePath"), Text(params, "HostName"),
                        Int(params, "Port"), ctx);
}

const CVQCommandTable& Commands() {
    static const CVQCommandTable table{{"PreClose", PreClose},
                                       {"GETRequest", GetRequest},
                                       {"POSTRequest", PostRequest},
                                       {"DownloadFile", DownloadFile}};
    return table;
}

std::mutex g_LogLock;

}  // namespace

IVQRoot* NetworkRoot() {
    return g_Module.Root();
}
int32_t NetworkKey() {
    return g_Module.Key();
}
CVQHTTP& Http() {
    static CVQHTTP http;
    return http;
}
CVQVar ParamsNode(const CVQStatus* ctx) {
    return Params(ctx, g_Module.Key());
}
CVQVar SetupNode(const CVQStatus* ctx) {
    return ctx && ctx->m_pConfigVars ? (*ctx->m_pConfigVars)["Setup"][g_Module.Key()] : CVQVar();
}
CVQVar DeviceNode(const CVQStatus* ctx) {
    return ctx && ctx->m_pConfigVars ? (*ctx->m_pConfigVars)["Hardware"]["Devices"][g_Module.Key()]
                                     : CVQVar();
}

// For example "a,,b" split at "," gives "a", "" and "b" and returns 3. An empty text gives one
// empty piece, and an empty separator leaves the text whole.
int32_t SplitText(const std::string& text, const std::string& separator,
                  std::vector<std::string>& pieces) {
    pieces.clear();
    if (separator.empty()) {
        pieces.push_back(text);
        return 1;
    }
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(separator, start);
        if (at == std::string::npos) break;
        pieces.push_back(text.substr(start, at - start));
        start = at + separator.size();
    }
    pieces.push_back(text.substr(start));
    return static_cast<int32_t>(pieces.size());
}

constexpr uintmax_t kHttpLogKeptAbove = 1024 * 1024;

void WriteHttpLog(const std::string& text) {
    // The log lives in the user's data folder and is written only when that
    // folder exists: the module never makes it.
    const std::filesystem::path folder = kestrola::os::userDataFolder();
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) return;
    timeval now{};
    ::gettimeofday(&now, nullptr);
    tm utc{};
    const time_t seconds = now.tv_sec;
    ::gmtime_r(&seconds, &utc);
    // Held from the size check to the close, so two threads can neither rename the log at once nor
    // mix their lines. The time is taken before the lock, so neighbouring lines may be slightly
    // out of order.
    std::lock_guard guard(g_LogLock);
    const std::filesystem::path log = folder / "HTTP.log";
    // Kept as the program log is: past a megabyte the file becomes "HTTP.log.1".
    if (std::filesystem::file_size(log, error) > kHttpLogKeptAbove && !error) {
        std::filesystem::path old = log;
        old += ".1";
        std::filesystem::rename(log, old, error);
    }
    FILE* file = std::fopen(log.c_str(), "a");
    if (!file) return;
    std::fprintf(file, "[%02d:%02d:%02d:%03d] ", utc.tm_hour, utc.tm_min, utc.tm_sec,
                 static_cast<int>(now.tv_usec / 1000));
    // Written by length, not as a format: percent signs and zero bytes in the text go out
    // unchanged.
    std::fwrite(text.data(), 1, text.size(), file);
    std::fputc('\n', file);
    std::fclose(file);
}

std::string LowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}
// Only the text is lowered, so the tail must be given in lower case: "Shot.PNG" ends with ".png"
// here, but not with ".PNG".
bool EndsWithNoCase(const std::string& text, const char* tail) {
    const std::string t = tail;
    return text.size() >= t.size() && LowerAscii(text.substr(text.size() - t.size())) == t;
}
std::string ReplaceAll(std::string text, const std::string& what, const std::string& with) {
    if (what.empty()) return text;
    size_t at = 0;
    while ((at = text.find(what, at)) != std::string::npos) {
        text.replace(at, what.size(), with);
        // Going on behind the inserted text keeps a replacement that contains the searched text,
        // such as "a" by "aa", from being replaced again without end.
        at += with.size();
    }
    return text;
}
// Strips spaces only; tabs and line ends stay. "  a b " has its first letter at 2 and its last at
// 4, which gives the 3 characters "a b".
std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// An empty text on either side never matches, so an unset token admits nobody; this also keeps the
// modulo below from dividing by zero. The shorter a is repeated along b: "ab" against "abab"
// agrees in every byte, and only the sizes, 2 ^ 4 = 6, make the result false.
bool SameSecret(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return false;
    // Every byte of the presented text is looked at whatever matched before.
    uint32_t diff = static_cast<uint32_t>(a.size() ^ b.size());
    for (size_t i = 0; i < b.size(); ++i)
        diff |= static_cast<uint8_t>(a[i % a.size()]) ^ static_cast<uint8_t>(b[i]);
    return diff == 0;
}

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params,
                                      CVQStatus* ctx) {
    if (g_Module.IsFirstCall(key, params)) {
        // A server left from an earlier start is joined before the module state is set anew, since
        // its thread reads that state.
        Server().Stop();
        InitWebModule(root, key, ctx);
        return 0;
    }
    return Commands().Run(key, params, ctx);
}
