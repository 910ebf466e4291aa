#pragma once
// The assembled program with the AFM link, the mapping module and the
// stand-in sequencer, and a client that talks to the link as the AFM's
// controller does: request lines out, reply lines (or raw bytes) back.

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "app/assembly/testing/module_test_world.h"
#include "app/core/messages/user_prompt.h"
#include "app/core/tree/tree_node.h"
#include "app/core/tree/tree_paging.h"
#include "modules/acquisition/testing/point_detector_world.h"
#include "platform/os/clock.h"
#include "platform/os/tcp_socket.h"
#include "platform/os/text.h"
#include "platform/os/testing/free_port.h"
#include "sdk/name_key.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_matrix_access.h"
#include "sdk/vq_motor_codes.h"

namespace kestrola::afm_testing {

class AfmClient {
public:
    // Reads block in the read itself (one call when a reply comes), up to
    // the guard time the socket is given.
    int Connect(uint16_t port) {
        const int error = m_socket.connect("127.0.0.1", port, {.timeoutMs = 5000});
        if (error == 0) m_socket.setSystemTimeouts(kGuardMs, kGuardMs);
        return error;
    }
    void Send(const std::string& line) { m_socket.sendAll(line.data(), line.size(), 5000); }
    void Request(const std::string& line) { Send(line + "\r\n"); }
    // The next reply line without its CR LF; "<closed>" or "<none>" when the
    // connection ended or nothing came within the guard time.
    std::string Line() {
        while (true) {
            const size_t end = m_buffer.find("\r\n");
            if (end != std::string::npos) {
                std::string line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 2);
                return line;
            }
            if (!Fill()) return m_closed ? "<closed>" : "<none>";
        }
    }
    std::string Ask(const std::string& line) {
        Request(line);
        return Line();
    }
    // Exactly n bytes.
    std::string Bytes(size_t n) {
        while (m_buffer.size() < n)
            if (!Fill()) break;
        std::string bytes = m_buffer.substr(0, n);
        m_buffer.erase(0, bytes.size());
        return bytes;
    }
    // Whether the server closed the connection (after what is buffered).
    bool Closed() {
        while (Fill()) {
        }
        return m_closed;
    }
    void Close() { m_socket.close(); }

private:
    bool Fill() {
        char chunk[65536];
        size_t got = 0;
        const int error = m_socket.receive(chunk, sizeof chunk, &got, -1);
        if (error == EAGAIN || error == EWOULDBLOCK) return false;  // nothing within the guard time
        if (error != 0 || got == 0) {
            m_closed = true;
            return false;
        }
        m_buffer.append(chunk, got);
        return true;
    }
    static constexpr int kGuardMs = 10000;
    os::TcpSocket m_socket;
    std::string m_buffer;
    bool m_closed = false;
};

// Whether a block is paged: its first page in memory, the rest in a page file.
inline bool Paged(const CVQVar& values) {
    float* block = nullptr;
    const int32_t n = values.Call(VQ_FLOAT, &block, 0, VQT_GET_BLOCK_PAGED);
    if (!block) return false;
    const bool paged = n > 0 && VQPagingStore::Instance().IsPaged(
                                    BlockHeaderOf(reinterpret_cast<const uint8_t*>(block)));
    values.Release(block, VQT_GET_BLOCK_PAGED);
    return paged;
}

// The headless prompt, with a wait for what it was asked: a box the program
// shows from another thread is waited for, not looked for again and again.
class AfmPrompt final : public IVQUserPrompt {
public:
    int32_t Ask(const VQPromptRequest& request) override {
        const int32_t answer = m_Prompt.Ask(request);
        // Taken once the request is logged, so a waiter that has just
        // looked is waiting when it is woken.
        { std::lock_guard guard(m_Lock); }
        m_Asked.notify_all();
        return answer;
    }
    std::vector<VQPromptRequest> Asked() const { return m_Prompt.Asked(); }
    void ClearLog() { m_Prompt.ClearLog(); }
    // Whether a request that `matches` was asked within the bound (a hang's).
    bool WaitFor(const std::function<bool(const VQPromptRequest&)>& matches,
                 std::chrono::seconds bound = std::chrono::seconds(30)) {
        std::unique_lock lock(m_Lock);
        return m_Asked.wait_for(lock, bound, [&] {
            const std::vector<VQPromptRequest> asked = m_Prompt.Asked();
            return std::any_of(asked.begin(), asked.end(), matches);
        });
    }

private:
    CVQHeadlessPrompt m_Prompt;
    std::mutex m_Lock;
    std::condition_variable m_Asked;
};

class AfmWorld {
public:
    AfmWorld() {
        // The first world of a process links the libraries rather than
        // copying them (a module stays loaded, so later worlds need copies).
        static int worlds = 0;
        const bool firstInProcess = worlds == 0;
        folder = std::filesystem::temp_directory_path() /
                 ("kestrola-afm-" + std::to_string(::getpid()) + "-" + std::to_string(++worlds));
        testing::PrepareModuleFolders(folder);
        const std::filesystem::path tree = folder / "tree";
        const std::filesystem::path stage(KESTROLA_STAGE_DIR);
        using acquisition_testing::LinkModules;
        LinkModules(stage / "MODULES/ACQUISITION/BASIC", tree / "MODULES/ACQUISITION/BASIC", firstInProcess);
        LinkModules(std::filesystem::path(KESTROLA_ACQUISITION_STAND_IN_TREE) / "MODULES/ACQUISITION/BASIC",
                    tree / "MODULES/ACQUISITION/BASIC", firstInProcess);
        std::error_code ignored;
        std::filesystem::create_directories(tree / "MODULES/COMMON/BASIC", ignored);
        std::filesystem::copy_file(stage / "MODULES/COMMON/BASIC/VQMapping.so",
                                   tree / "MODULES/COMMON/BASIC/VQMapping.so", ignored);
        // The trace peer records the link's trace lines; its notice of each
        // line wakes the waits for what the link did before it.
        std::filesystem::copy_file(std::filesystem::path(KESTROLA_STAGE_PEERS_TREE) /
                                       "MODULES/ACQUISITION/BASIC/VQTrace.so",
                                   tree / "MODULES/ACQUISITION/BASIC/VQTrace.so", ignored);
        os::installClockForTests(&clock);
        VQSetUserPrompt(&prompt);
        world = testing::MakeModuleWorld(tree, folder);
        static const int32_t owner = static_cast<int32_t>(GetHash("AfmWorld"));
        VQRegisterHook(&world->Root(), "StandInCall", &AfmWorld::StandInCall, this, 0, VQH_CALL2, &owner,
                       Ctx());
        VQRegisterHook(&world->Root(), "TraceSeen", &AfmWorld::TraceSeen, this, 0, VQH_CALL2, &owner, Ctx());
        port = testing::FreeLoopbackPort();
        Device()["Port"] = static_cast<int32_t>(port);
        Acq()["Expo"] = 1.0;
        Acq()["Accum"] = 1;
        // The selected stage, a grating and a detector that supports fast maps.
        const CVQVar config = Config();
        config["Hardware"]["Selectors"]["StageXY"] = static_cast<int32_t>(GetHash("StageXY"));
        config["Hardware"]["Motors"]["StageXY"][0]["Mode"] = VQMM_SIMULATED;
    }
    ~AfmWorld() {
        CVQParList none;
        world->Root().CallModule("VQVEVIrezuv", "PreClose", &none, Ctx(), 0);
        testing::EndModuleWorld(world, folder);
        os::installClockForTests(nullptr);
        VQSetUserPrompt(nullptr);
    }
    void Load() { world->Root().CallModule("VQVEVIrezuv", nullptr, nullptr, Ctx(), 0); }
    // The link listens from load: a client's connect and the greeting.
    std::string Connect(AfmClient& client) {
        if (!ConnectOnly(client)) return "<no connection>";
        return client.Line();
    }
    // The server thread may not listen yet right after the load: tried
    // again at each trace line (the link traces once it listens).
    bool ConnectOnly(AfmClient& client) {
        return WaitForTraces([&] { return client.Connect(port) == 0; });
    }
    // Waits until `done()` holds, looking again at each trace line of the
    // link; false when no line came within the bound (a hang).
    bool WaitForTraces(const std::function<bool()>& done, std::chrono::seconds bound = std::chrono::seconds(60)) {
        std::unique_lock lock(m_TraceLock);
        for (;;) {
            const int seen = m_nTraces;  // taken before the look: a line after it is not missed
            lock.unlock();
            const bool held = done();
            lock.lock();
            if (held) return true;
            if (!m_TraceSeen.wait_for(lock, bound, [&] { return m_nTraces != seen; })) return false;
        }
    }
    // The trace lines so far that begin with `prefix`.
    int TraceCount(const std::string& prefix) {
        const CVQVar lines = Par()["Params"]["VQTrace"]["Lines"];
        int n = 0;
        for (int32_t i = 0; i < lines.GetSize(); ++i)
            if (std::string(lines[i].GetString().c_str()).rfind(prefix, 0) == 0) ++n;
        return n;
    }
    // Until `n` trace lines begin with `prefix`.
    bool WaitForTrace(const std::string& prefix, int n) {
        return WaitForTraces([&] { return TraceCount(prefix) >= n; });
    }

    CVQStatus* Ctx() { return world->Gui(); }
    CVQVar Config() { return *Ctx()->m_pConfigVars; }
    CVQVar Par() { return *Ctx()->m_pParamVars; }
    CVQVar Data() { return *Ctx()->m_pCurrVars; }
    CVQVar Device() { return Config()["Hardware"]["Devices"]["VQVEVIrezuv"]; }
    CVQVar Link() { return Par()["Params"]["VQVEVIrezuv"]; }
    CVQVar Acq() { return Par()["Params"]["VQAcquisition"]; }
    CVQVar StandIn() { return Acq()["StandIn"]; }
    CVQVar Calls() { return Par()["Locals"]["VQAcquisition"]["StandIn"]["Calls"]; }
    // Waits until the stand-in has been called `n` times with a note that
    // starts with `prefix` (it reports each call); false after the bound,
    // which only catches a hang.
    bool WaitForCalls(const std::string& prefix, int n,
                      std::chrono::seconds bound = std::chrono::seconds(30)) {
        std::unique_lock lock(m_CallLock);
        return m_CallSeen.wait_for(lock, bound, [&] {
            return std::count_if(m_Calls.begin(), m_Calls.end(), [&](const std::string& note) {
                       return note.rfind(prefix, 0) == 0;
                   }) >= n;
        });
    }
    int CallCount(const std::string& prefix) {
        int n = 0;
        const CVQVar calls = Calls();
        for (int32_t i = 0; i < calls.GetSize(); ++i)
            if (std::string(calls[i].GetString().c_str()).rfind(prefix, 0) == 0) ++n;
        return n;
    }
    std::vector<float> Floats(const CVQVar& node) {
        float* block = nullptr;
        const int32_t n = node.Call(VQ_FLOAT, &block, 0, VQT_GET_BLOCK);
        std::vector<float> values;
        if (block) {
            values.assign(block, block + n);
            node.Release(block, VQT_GET_BLOCK);
        }
        return values;
    }
    // A new data item of `rows` lines of `points` values value(r, k) (axis 1
    // holds 0 .. points - 1): its values a block that may stay paged, written
    // line by line, never whole in memory. -1 when it cannot be made.
    template <typename Value>
    int32_t PagedLines(int32_t points, int32_t rows, Value value) {
        int32_t id = 0;
        if (world->Root().DataOperation(VQD_NEW_ID, 0, Ctx(), nullptr, &id, 0, nullptr, nullptr,
                                        nullptr) != 0)
            return -1;
        const CVQVar axes = Data()["Datas"][id]["Matrix"]["Axis"];
        float* block = nullptr;
        if (axes[1]["Values"].Call(VQ_FLOAT, &block, points, VQT_NEW_BLOCK) != points) return -1;
        for (int32_t k = 0; k < points; ++k) block[k] = static_cast<float>(k);
        axes[1]["Values"].Release(block, VQT_NEW_BLOCK);
        const CVQVar values = axes[0]["Values"];
        const int32_t count = points * rows;
        if (values.Call(VQ_FLOAT, &block, count, VQT_NEW_BLOCK_PAGED) != count) return -1;
        int32_t p = points;
        CVQMatrixAccess lines(&values, block, VQT_NEW_BLOCK_PAGED, VQ_FLOAT, &p);
        for (int32_t r = 0; r < rows; ++r) {
            int32_t total = rows;
            float* line = lines.GetLine(r, nullptr, nullptr, points, &total, nullptr, nullptr);
            if (!line) return -1;
            for (int32_t k = 0; k < points; ++k) line[k] = value(r, k);
        }
        return id;
    }
    // Data items with that title.
    // A data item's title in UTF-8, whether its node holds a wide or a narrow text.
    static std::string TitleOf(const CVQVar& data) {
        const CVQVar node = data["Title"];
        if ((node.GetKind() & VQ_KIND_MASK) == VQ_WTEXT) return os::utf16ToUtf8(node.GetWString().c_str());
        return os::cp1252ToUtf8(node.GetString().c_str());
    }
    std::vector<int32_t> Items(const std::string& title) {
        std::vector<int32_t> ids;
        const CVQVar datas = Data()["Datas"];
        for (int32_t i = 0; i < datas.GetSize(); ++i)
            if (title.empty() || TitleOf(datas[i]) == title)
                ids.push_back(datas[i].GetID());
        return ids;
    }

    std::filesystem::path folder;
    os::TestClock clock;
    AfmPrompt prompt;

private:
    // The stand-in's report of its call `index`: the note is taken from the
    // list on the caller's thread, then the waiters are woken.
    static int32_t StandInCall(void* object, intptr_t index, intptr_t, CVQStatus*) {
        auto* self = static_cast<AfmWorld*>(object);
        const std::string note = self->Calls()[static_cast<int32_t>(index)].GetString().c_str();
        {
            std::lock_guard guard(self->m_CallLock);
            self->m_Calls.push_back(note);
        }
        self->m_CallSeen.notify_all();
        return 0;
    }
    std::mutex m_CallLock;
    std::condition_variable m_CallSeen;
    std::vector<std::string> m_Calls;
    static int32_t TraceSeen(void* object, intptr_t, intptr_t, CVQStatus*) {
        auto* self = static_cast<AfmWorld*>(object);
        {
            std::lock_guard guard(self->m_TraceLock);
            ++self->m_nTraces;
        }
        self->m_TraceSeen.notify_all();
        return 0;
    }
    std::mutex m_TraceLock;
    std::condition_variable m_TraceSeen;
    int m_nTraces = 0;

public:
    std::unique_ptr<CVQModuleWorld> world;
    uint16_t port = 0;
};

}  // namespace kestrola::afm_testing
