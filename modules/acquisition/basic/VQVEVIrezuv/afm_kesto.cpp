// Fast maps: the AFM prepares a map over its grid, starts it line by line
// and fetches each line's spectra, while the acquisition sequencer runs the
// map on the fast-map thread and reports "map ready" and "line ready"
// through the module command KESTO. Both sides wait on one condition that
// every write of the hand-shake flags signals.

#include <poll.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "afm_blocks.h"
#include "afm_link.h"
#include "platform/os/clock.h"
#include "platform/os/win_constants.h"
#include "sdk/name_key.h"
#include "sdk/vq_clock.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_int_range.h"
#include "sdk/vq_par.h"

namespace kestrola::afm {

template <typename Done, typename Stay>
bool Communication::WaitFor(Done done, bool watchClient, Stay stay) {
    std::unique_lock lock(m_flagLock);
    while (!done()) {
        if (!m_serverLoop.load()) return false;
        lock.unlock();
        const bool gone = watchClient && ClientGone();
        const bool stays = stay();
        lock.lock();
        if (gone) return false;
        if (!stays) return true;
        // The flags wake the wait at once; the slice only lets it see a
        // client that left, or what `stay` watches.
        m_flagChanged.wait_for(lock, std::chrono::milliseconds(50));
    }
    return true;
}

template <typename Done, typename Stay>
bool Communication::WaitForLine(Done done, Stay stay) {
    // In poll on the wake descriptor and the client: the sequencer's answer
    // wakes nobody (the AFM's next request does, once it has the reply), the
    // flag writes and the server's stop wake the descriptor, a client that
    // leaves ends the wait. A request that comes before the answer is left
    // unread, as any request while a command runs: the wait goes on on the
    // condition, and the answer signals it.
    for (;;) {
        {
            std::unique_lock lock(m_flagLock);
            if (done()) return true;
            if (!m_serverLoop.load()) return false;
            if (m_lineNotify) break;
        }
        if (ClientGone()) return false;
        if (!stay()) return true;
        pollfd fds[2] = {{m_wakeFd, POLLIN, 0}, {m_client.fd(), POLLIN | POLLRDHUP, 0}};
        if (::poll(fds, 2, 50) < 0 && errno != EINTR) break;
        if (fds[0].revents & POLLIN) {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = ::read(m_wakeFd, &count, sizeof count);
        }
        if (fds[1].revents & (POLLHUP | POLLERR | POLLRDHUP)) {
            m_clientGone = true;
            std::lock_guard guard(m_flagLock);
            return done();
        }
        if (fds[1].revents & POLLIN) {
            std::lock_guard guard(m_flagLock);
            if (done()) return true;
            m_lineNotify = true;
        }
    }
    return WaitFor(done, true, stay);
}

void Communication::RestoreKestoParameters(CVQStatus* ctx) {
    HandleSetup(2, ctx ? ctx : &m_ctxServer);
}

void Communication::StopKesto() {
    m_kestoStopWord |= 1;
    SetFlag("KESTOInProgress", 0);
    RestoreKestoParameters(nullptr);
}

namespace {

std::string Line2(double a, double b) {
    char text[64];
    std::snprintf(text, sizeof text, "%g %g", a, b);
    return text;
}

struct StageList {
    CVQVar list;
    int32_t FindEntry(int32_t key) const {
        const int32_t n = list["Names"].GetSize();
        for (int32_t i = 0; i < n; ++i)
            if (static_cast<int32_t>(list["Values"][i]) == key) return i;
        return -1;
    }
};

StageList Stage(const CVQVar& config) {
    const int32_t s = config["Hardware"]["Selectors"]["StageXY"].Get(int32_t{-1});
    const int32_t m = config["Common"]["MotorPos"][s][0];
    return {config["Hardware"]["Motors"]["StageXY"][m]};
}

}  // namespace

void Communication::PrepareKESTO() {
    if (Flag("StartKESTOMap") == 1) {
        SendLine(m_id + " Error KESTO map already started");
        return;
    }
    // A damaged stored value names no device rather than an undefined one.
    const int32_t det =
        VQClampToInt32(m_root->MoveMotor("Detector", &m_ctxServer, 0, nullptr, nullptr));
    if (!(static_cast<int32_t>(Config()["Hardware"]["Devices"][det]["SuppMode"]) & 1)) {
        SendLine(m_id + " Error active detector does not support KESTO");
        return;
    }
    // A map still running ends first, as a cancel ends it: its thread waits
    // for line starts nobody gives once this one is prepared, and the
    // settings saved below must be the user's, not that map's.
    if (Flag("KESTOInProgress") == 1) StopKesto();
    if (m_kestoThread.joinable()) m_kestoThread.join();
    m_root->RootCall(VQR_STOP, &m_ctxServer, 16, 0, nullptr, nullptr, nullptr, nullptr);
    m_root->RootCall(VQR_STOP, &m_ctxServer, 32, 0, nullptr, nullptr, nullptr, nullptr);
    m_root->RootCall(VQR_STATE_FLAGS, &m_ctxServer, 0x42, 0, nullptr, nullptr, nullptr, nullptr);
    const CVQVar cursor = Data()["Cursors"]["Acq"];
    cursor["ActIndex"] = 1;
    const int32_t idx = static_cast<int32_t>(cursor["ActIndex"]) & 0x3f;
    const CVQVar temp = Locals()["temp"];
    temp["BackupCursorValues"].CopyFrom(cursor["Values"], 0);
    temp["BackupAcquisitionMap"].CopyFrom(AcqPar()["Map"], 0);
    temp["BackupKestoExpo"] = AcqPar()["KestoExpo"].Get(0.0);
    if (m_exposureOverride >= 0) AcqPar()["KestoExpo"] = m_exposureOverride;
    const CVQVar c = cursor["Values"][idx];
    auto axis = [&](const char* name, double x0, double step, double count) {
        c["Acq"][name]["Step"] = step * m_unitScale;
        c[name][0] = m_unitScale * x0;
        c[name][1] = (count - 1) * step * m_unitScale + m_unitScale * x0;
        c["Acq"][name]["Size"] = count;
        c["Acq"][name]["Mode"] = 1;
    };
    axis("X", m_gridX0, m_gridStepX, m_gridCountX);
    axis("Y", m_gridY0, m_gridStepY, m_gridCountY);
    AcqPar()["Map"].Remove(1);
    AcqPar()["Map"]["Y"]["Mode"] = 1;
    AcqPar()["Map"]["X"]["Mode"] = 1;
    Locals()["Temp"]["BackupStage"] =
        m_root->MoveMotor("StageXY", &m_ctxServer, 0, nullptr, nullptr);
    const StageList stage = Stage(Config());
    if (stage.FindEntry(m_key) < 0) {
        const int32_t i = stage.list["Names"].GetSize();
        stage.list["Names"][i] = "AFM KESTO";
        stage.list["Modules"][i] = "VQVEVIrezuv";
        // The skip word has bits for the first 32 entries only.
        if (i < 32) stage.list["Skip"] &= ~(1 << i);
        stage.list["Values"][i] = m_key;
        if (stage.list["Steps"].Exists()) stage.list["Steps"][i] = m_key;
    }
    m_root->MoveStage("StageXY", static_cast<double>(m_key), &m_ctxServer, 0, nullptr, 0, 0, 0);
    double target = m_key;
    AcqPar()["Setup"]["StageXY"] =
        static_cast<int32_t>(m_root->MoveMotor("StageXY", &m_ctxServer, 2, nullptr, &target));
    SetFlag("StartKESTOLine", 0);
    SetFlag("StartKESTOMap", 0);
    SetFlag("KESTOInProgress", 1);
    SetFlag("KESTOThreadStop", 0);
    m_lastAcqDataId = -1;
    // Counted by the program while it runs, so that its shutdown waits for
    // it; the map's own stop word ends it (the cancel, PreClose).
    m_root->RootCall(VQR_THREAD_COUNT, &m_ctxServer, 1, 0, nullptr, nullptr, nullptr, nullptr);
    m_kestoThread = std::thread([this] { RunKestoAcq(); });
    WaitFor(
        [this] {
            return static_cast<int32_t>(Par()["StartKESTOMap"]) == 1 ||
                   static_cast<int32_t>(Par()["KESTOInProgress"]) != 1 ||
                   static_cast<int32_t>(Par()["KESTOThreadStop"]) != 0;
        },
        true, [] { return true; });
    if (Flag("KESTOThreadStop") == 0 && Flag("KESTOInProgress") == 1 && !ClientGone()) {
        m_kestoLineCounter = 0;
        const double interval = Par()["KestoMinTimeInterval"].Get(0.0);
        Par()["KestoMinFlushInterval"] = interval + 50;
        SetFlag("StartKESTOMap", 0);
        SendLine(m_id + " OK " + Line2(interval + 50, interval));
        return;
    }
    if (ClientGone()) m_kestoStopWord |= 1;
    SetFlag("KESTOInProgress", 0);
    SetFlag("StartKESTOMap", 0);
    RestoreKestoParameters(nullptr);
    SendLine(m_id + " Error Can not start KESTO map");
}

void Communication::StartKESTOLine() {
    if (Flag("KESTOInProgress") != 1) {
        SendLine(m_id + " Error KESTO map not started");
        return;
    }
    auto onStage = [this] { return OnKestoStage(&m_ctxServer); };
    const int32_t delay = Device()["KESTOLineDelay"];
    {
        std::lock_guard guard(m_flagLock);
        m_lineWaiting = delay <= 0;
        m_lineAnswered = false;
        m_lineTraced = false;
    }
    const auto lineDone = [&] {
        return m_lineAnswered || static_cast<int32_t>(Par()["StartKESTOLine"]) == 1 ||
               static_cast<int32_t>(Par()["KESTOInProgress"]) != 1;
    };
    // Another stage chosen ends the wait as well: the map ends below.
    const bool connected =
        delay <= 0 ? WaitForLine(lineDone, onStage) : WaitFor(lineDone, true, onStage);
    bool answered = false;
    {
        std::unique_lock lock(m_flagLock);
        answered = m_lineAnswered;
        // The sequencer took the flag back and sent the reply; its traces
        // come before anything this thread writes next.
        if (answered)
            m_flagChanged.wait(lock, [this] { return m_lineTraced || !m_serverLoop.load(); });
        m_lineWaiting = false;
        m_lineAnswered = false;
        m_lineNotify = false;
    }
    if (answered) return;
    if (!connected) {
        // The client left or the server stops: the map ends with it.
        StopKesto();
        return;
    }
    if (!onStage()) {
        StopKesto();
    } else if (Flag("StartKESTOLine") == 1) {
        SetFlag("StartKESTOLine", 0);
        if (delay > 0) {
            WriteCommandLog(0, std::to_string(delay) + " ms delay before starting the line...");
            VQPause(m_root, delay, &m_ctxServer);
        }
        WriteCommandLog(0, "starting the line");
    }
    ++m_kestoLineCounter;
    if (Flag("KESTOInProgress") == 1 || m_kestoLineCounter == static_cast<int32_t>(m_gridCountY))
        SendLine(m_id + " OK " + std::to_string(m_kestoLineCounter));
    else
        SendLine(m_id + " Error KESTO map canceled");
}

bool Communication::OnKestoStage(CVQStatus* ctx) {
    // The stamp before the question: a change while it is asked renews the
    // stamp, so the next look asks again.
    const CVQVar config = Config(ctx);
    int32_t mode = 2;  // read the stamp as it is
    const int32_t stamp = config.Call(0, nullptr, 0, VQT_GET_STAMP, &mode);
    {
        std::lock_guard guard(m_stageLock);
        if (m_stageTree == config.m_pTree && m_stageTree && m_stageStamp == stamp)
            return m_stageIsKesto;
    }
    const bool onStage =
        VQClampToInt32(m_root->MoveMotor("StageXY", ctx, 0, nullptr, nullptr)) == m_key;
    std::lock_guard guard(m_stageLock);
    m_stageTree = config.m_pTree;
    m_stageStamp = stamp;
    m_stageIsKesto = onStage;
    return onStage;
}

bool Communication::AnswerLineReady(CVQStatus* ctx, std::string* sent) {
    {
        std::lock_guard guard(m_flagLock);
        if (!m_lineWaiting) return false;
    }
    // Asked outside the lock: the stage's query may come back to this module.
    if (!OnKestoStage(ctx)) return false;
    {
        std::lock_guard guard(m_flagLock);
        // The server thread still waits (it holds the lock whenever it looks),
        // so the client, the request's id and the counter are not in use.
        if (!m_lineWaiting || static_cast<int32_t>(Par(ctx)["KESTOInProgress"]) != 1 ||
            m_clientGone.load())
            return false;
        ++m_kestoLineCounter;
        // "<id> OK <n>" CR LF built in place (an id too long for it the
        // plain way) and sent before the flag is taken back: the server
        // thread looks at the flags only under the lock held here, so it
        // sees them all changed at once.
        char reply[128];
        if (m_id.size() + 20 <= sizeof reply) {
            std::memcpy(reply, m_id.data(), m_id.size());
            std::memcpy(reply + m_id.size(), " OK ", 4);
            char* end =
                std::to_chars(reply + m_id.size() + 4, reply + sizeof reply - 2, m_kestoLineCounter)
                    .ptr;
            std::memcpy(end, "\r\n", 2);
            SendRaw(reply, static_cast<size_t>(end + 2 - reply));
            sent->assign(reply, end);
        } else {
            *sent = m_id + " OK " + std::to_string(m_kestoLineCounter);
            SendOnly(*sent);
        }
        Par(ctx)["StartKESTOLine"] = 0;
        m_lineWaiting = false;
        m_lineAnswered = true;
    }
    return true;
}

void Communication::CancelKESTO() {
    if (Flag("KESTOInProgress") == 1) {
        StopKesto();
        SendLine(m_id + " OK");
    } else {
        SendLine(m_id + " Error KESTO map not started");
    }
}

int32_t Communication::GetKESTOData() {
    const CVQVar d = Data()["Datas"][m_lastAcqDataId.load()];
    if (m_lastAcqDataId.load() < 0 || !d.Exists()) {
        SendLine(m_id + " Error No KESTO data");
        return 0;
    }
    const int32_t line = WireInteger(Arg(1));
    const bool text = ::strcasecmp(Arg(2).c_str(), "TEXT") == 0;
    const CVQVar maxRow = d["Temp"]["MaxRow"];
    const bool complete = !maxRow.Exists();
    int64_t last = static_cast<int32_t>(maxRow);
    CVQVar data = d;
    if (complete) {
        int32_t lengths[VQ_MAX_AXES] = {};
        int32_t highest = 0, kind = 0, p2 = 0, p3 = 0;
        m_root->GetMatrixSize(&data, &highest, lengths, &kind, &p2, &p3);
        last = int64_t{lengths[1]} * std::max(1, lengths[2]);  // axes 2 and 3, in 64 bits
    }
    const int32_t columns = static_cast<int32_t>(m_gridCountX);
    // A line before the first is never acquired: outside the map also while
    // the map runs (not "not ready", which would have the AFM ask forever).
    if (line < 1) {
        SendLine(m_id + " Error Line num is outside the KESTO map range");
        return 0;
    }
    // In 64 bits: a line number far past the map must not wrap into it.
    if (int64_t{line} * columns - 1 > last) {
        SendLine(m_id + (complete ? " Error Line num is outside the KESTO map range"
                                  : " Error Data not ready"));
        return 0;
    }
    // The map's rows as its other readers see them, one in memory at a time.
    DataLines values(d, false);
    if (!values.IsOpen()) return E_FAIL;
    const int32_t p = values.Points(), rows = values.Rows();
    std::string reply;
    int32_t written = 0;
    // The first row in 64 bits too: a line far inside a map whose axes
    // claim more rows than it holds starts past its rows, not wrapped into them.
    for (int64_t r = int64_t{line - 1} * columns, n = 0; r < rows && n < columns; ++r, ++n) {
        const float* spectrum = values.Line(static_cast<int32_t>(r));
        if (!spectrum) break;
        if (text) {
            char number[32];
            for (int32_t k = 0; k < p; ++k) {
                std::snprintf(number, sizeof number, " %g", spectrum[k]);
                reply += number;
                ++written;
            }
        } else {
            SendRaw(spectrum, static_cast<size_t>(p) * sizeof(float));
        }
    }
    SendLine(reply);
    char trace[96];
    std::snprintf(trace, sizeof trace, "Exporting %g spectra = %i datapoints", m_gridCountX,
                  written);
    WriteCommandLog(1, trace);
    return 0;
}

void Communication::RunKestoAcq() {
    WriteCommandLog(1, "Enter RunKESTOAcq");
    m_kestoStopWord = 0;
    CVQStatus ctx = m_ctxKesto;
    WriteCommandLog(1, "Starting KESTO Acquisition");
    CVQParList command("AcqMode", CVQPar(int32_t{0x410080}), "AcqExtMode",
                       CVQPar(int32_t{0x90000}));
    // What the sequencer throws ends the map, not the program: the stage and
    // the interface come back as after any other end, then the user is told.
    bool threw = false;
    try {
        m_root->CallModule("VQAcquisition", "Command", &command, &ctx, 0);
    } catch (...) {
        threw = true;
    }
    WriteCommandLog(1, "Restoring stage");
    const CVQVar config = Config(&ctx);
    const StageList stage = Stage(config);
    const int32_t i = stage.FindEntry(static_cast<int32_t>(GetHash("VQVEVIrezuv")));
    if (i >= 0) {
        for (const char* list : {"Names", "Modules", "Values"})
            Stage(config).list[list][i].Remove(1);
        if (Stage(config).list["Steps"].Exists()) Stage(config).list["Steps"][i].Remove(1);
    }
    m_root->MoveStage("StageXY", Locals(&ctx)["Temp"]["BackupStage"].Get(0.0), &ctx, 0, nullptr, 0,
                      0, 0);
    AcqPar(&ctx)["Setup"]["StageXY"] =
        static_cast<int32_t>(m_root->MoveMotor("StageXY", &ctx, 2, nullptr, nullptr));
    WriteCommandLog(1, "Exit RunKESTOAcq");
    WriteCommandLog(1, "Restoring interface");
    m_root->RootCall(VQR_STATE_FLAGS, &ctx, 0, 64, nullptr, nullptr, nullptr, nullptr);
    m_root->RootCall(VQR_REFRESH, &ctx, 0, 0, nullptr, nullptr, nullptr, nullptr);
    m_root->RootCall(VQR_THREAD_COUNT, nullptr, -1, 0, nullptr, nullptr, nullptr, nullptr);
    SetFlag("KESTOThreadStop", 1, &ctx);
    WriteCommandLog(1, "KESTO Acquisition stopped");
    if (threw) m_root->ShowMessage("RunKESTOAcq", &ctx, "Exception", MB_OK, 0, 0, 0, 0);
}

}  // namespace kestrola::afm
