// VQVEVIrezuv's entry: set-up on the first call (hooks, contexts, motors X
// and Y, the server), the module commands "Setup", KESTO and "PreClose", the
// "Idle" and "AcqTrigger" hooks and the command log.

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "afm_link.h"
#include "platform/os/clock.h"
#include "platform/os/folders.h"
#include "platform/os/text.h"
#include "sdk/name_key.h"
#include "sdk/vq_clock.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_par.h"

namespace kestrola::afm {

CVQModuleState& Module() {
    static CVQModuleState state;
    return state;
}

Communication& Link() {
    static Communication* link = new Communication();  // lives until the process ends
    return *link;
}

CVQVar Communication::Par(CVQStatus* ctx) const {
    return ParamRoot(ctx ? ctx : const_cast<CVQStatus*>(&m_ctxServer))["Params"][m_key];
}
CVQVar Communication::AcqPar(CVQStatus* ctx) const {
    return ParamRoot(ctx ? ctx : const_cast<CVQStatus*>(&m_ctxServer))["Params"]["VQAcquisition"];
}
CVQVar Communication::Config(CVQStatus* ctx) const {
    return ConfigRoot(ctx ? ctx : const_cast<CVQStatus*>(&m_ctxServer));
}
CVQVar Communication::Device(CVQStatus* ctx) const {
    return Config(ctx)["Hardware"]["Devices"][m_key];
}
CVQVar Communication::Data(CVQStatus* ctx) const {
    return CurrentRoot(ctx ? ctx : const_cast<CVQStatus*>(&m_ctxServer));
}
CVQVar Communication::Locals(CVQStatus* ctx) const {
    return Data(ctx)["Locals"][m_key];
}

namespace {

int32_t IdleHook(void* object, intptr_t, intptr_t, CVQStatus*) {
    return static_cast<Communication*>(object)->Idle();
}

int32_t AcqTriggerHook(void* object, intptr_t event, intptr_t value, CVQStatus* ctx) {
    static_cast<Communication*>(object)->AcqTrigger(static_cast<int32_t>(event), value, ctx);
    return 0;
}

}  // namespace

void Communication::Setup(IVQRoot* root, int32_t key, CVQStatus* ctx) {
    m_root = root;
    m_key = key;
    const int32_t* owner = Module().KeyAddress();
    VQRegisterHook(root, "Idle", IdleHook, this, 0, VQH_CALL, owner, ctx);
    VQRegisterHook(root, "ConfigTree", BuildConfigPage, this, static_cast<int32_t>(GetHash("VQVEVIrezuv")),
                   VQH_BUILDER, owner, ctx);
    VQRegisterHook(root, "RightAcq", BuildAcqPanel, this, 0, VQH_BUILDER, owner, ctx);
    VQRegisterHook(root, "FileSave", BuildSaveEntry, this, 0, VQH_BUILDER, owner, ctx);
    VQRegisterHook(root, "AcqTrigger", AcqTriggerHook, this, 0, VQH_CALL2, owner, ctx);
    if (ctx) m_ctxServer = *ctx;
    CVQStatus* contexts = nullptr;
    root->RootCall(VQR_GET_CONTEXT, &m_ctxServer, 0, 0, &contexts, nullptr, nullptr, nullptr);
    // The server context keeps the program's stop word, so that the user's
    // stop reaches an acquisition the AFM asked for.
    m_ctxKesto = m_ctxServer;
    m_ctxKesto.m_nStopMask = 1;
    m_ctxKesto.m_pStopWord = &m_kestoStopWord;
    m_exposureOverride = -1.0;
    m_accumOverride = -1;
    m_lastMeasureTick = 0;
    m_fullTrace = static_cast<int32_t>(Par()["fulltrace"]);
    m_traceDebug = static_cast<int32_t>(Par()["tracedebug"]);
    const CVQVar config = Config();
    for (const char* axis : {"X", "Y"}) {
        const CVQVar motor = config["Hardware"]["Motors"][axis][key];
        motor["ID"] = axis;
        motor["Name"] = axis;
        motor["Mode"].SetDefault(int32_t{0x11048000});
        motor["Mode"] = (static_cast<int32_t>(motor["Mode"]) & 0x10001) | 0x11048000;
        motor["Af"].SetDefault(0.05);
        motor["Back"].SetDefault(50.0);
        config["Hardware"]["Selectors"][axis] = static_cast<int32_t>(GetHash("StageXY"));
        motor["Unit"] = "\xB5m";
    }
    config["Hardware"]["Motors"]["X"][key]["SuppMode"] = 1;
    Par()["EnableExtendedRange"].SetDefault(int32_t{0});
    StartServer();
}

uint32_t Communication::Tick() const {
    const auto now = VQProcessClock(m_root).now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

int32_t Communication::Idle() {
    const uint32_t tick = m_lastMeasureTick.load();
    if (tick != 0 && os::tickDiff(Tick(), tick) > 6000) {
        m_lastMeasureTick = 0;
        EndMeasurementState();
    }
    const CVQVar device = Device();
    if (static_cast<int32_t>(device["AFMType"]) == 1)
        device["SuppMode"] = 1;
    else
        device["SuppMode"] = static_cast<int32_t>(device["SuppMode"]) & ~1;
    return 0;
}

void Communication::EndMeasurementState() {
    m_root->RootCall(VQR_STATE_FLAGS, &m_ctxServer, 0, 2, nullptr, nullptr, nullptr, nullptr);
    m_root->RootCall(VQR_REFRESH, &m_ctxServer, 0, 0, nullptr, nullptr, nullptr, nullptr);
    m_lastMeasureTick = 0;
    CVQParList run("Mode", CVQPar(int32_t{1}));
    m_root->CallModule("Detector", "Run", &run, &m_ctxServer, 0x20000);
    if (!(static_cast<int32_t>(AcqPar()["AcqMode"]) & 16384))
        m_root->MoveStage("LaserShutter", 0.0, &m_ctxServer, 0, nullptr, 0, 0, 0);
}

std::string Communication::MapName() {
    std::lock_guard guard(m_mapNameLock);
    return m_mapName;
}
void Communication::SetMapName(const std::string& name) {
    std::lock_guard guard(m_mapNameLock);
    m_mapName = name;
}

void Communication::AcqTrigger(int32_t event, intptr_t value, CVQStatus* ctx) {
    if (event == 3) {
        m_lastAcqDataId = static_cast<int32_t>(value);
        // The item is in the data of the acquisition that reports it.
        const CVQVar title = DataNode(ctx ? ctx : &m_ctxServer, static_cast<int32_t>(value))["Title"];
        std::lock_guard guard(m_mapNameLock);
        if (!m_mapName.empty())
            title = m_mapName.c_str();
        else
            m_mapName = title.GetString().c_str();
    } else if (event == 10 && value) {
        m_lastAcqDataId = *reinterpret_cast<const int32_t*>(value);
    }
}

void Communication::SetFlag(const char* name, int32_t value, CVQStatus* ctx) {
    {
        std::lock_guard guard(m_flagLock);
        Par(ctx)[name] = value;
    }
    Wake();  // the condition, and the line start's wait in poll
}

int32_t Communication::Flag(const char* name, CVQStatus* ctx) {
    return Par(ctx)[name];
}

void Communication::PreClose(CVQStatus* ctx) {
    StopServer();
    SetFlag("KESTOInProgress", 0, ctx);
    if (m_kestoThread.joinable()) m_kestoThread.join();
}

int32_t Communication::HandleSetup(int32_t mode, CVQStatus* ctx) {
    if (mode != 2) return 0;
    WriteCommandLog(1, "Enter VQI_MOTOR_SETUP_FINISH_SP_IM");
    SetFlag("KESTOInProgress", 0, ctx);
    WriteCommandLog(1, "Restoring parameters");
    // Only what a preparation saved is put back: a copy of a missing backup
    // would empty the user's cursor and map (the panel's stop calls this
    // whether or not a fast map was ever prepared).
    const CVQVar temp = Locals(ctx)["temp"];
    if (temp["BackupCursorValues"].Exists())
        Data(ctx)["Cursors"]["Acq"]["Values"].CopyFrom(temp["BackupCursorValues"], 0);
    if (temp["BackupAcquisitionMap"].Exists())
        AcqPar(ctx)["Map"].CopyFrom(temp["BackupAcquisitionMap"], 0);
    if (temp["BackupKestoExpo"].Exists()) AcqPar(ctx)["KestoExpo"] = temp["BackupKestoExpo"].Get(0.0);
    WriteCommandLog(1, "Exit VQI_MOTOR_SETUP_FINISH_SP_IM");
    return 0;
}

int32_t Communication::HandleKesto(int32_t mode, CVQStatus* ctx, double delay) {
    const char* flag = nullptr;
    if (mode < 4) {
        WriteCommandLog(0, "KESTO map ready");
        Par(ctx)["KestoMinTimeInterval"] = delay * 1000.0;
        flag = "StartKESTOMap";
    } else if (mode == 4) {
        // The reply first when the server thread waits for it; the trace
        // still comes before the server thread's own.
        std::string sent;
        if (AnswerLineReady(ctx, &sent)) {
            WriteCommandLog(0, "KESTO line ready");
            WriteCommandLog(0, "starting the line");
            TraceSent(sent);
            {
                std::lock_guard guard(m_flagLock);
                m_lineTraced = true;
            }
            m_flagChanged.notify_all();
            return 0;
        }
        WriteCommandLog(0, "KESTO line ready");
        flag = "StartKESTOLine";
    } else {
        return 0;
    }
    SetFlag(flag, 1, ctx);
    // Waits until the AFM side takes the flag back or the map ends. The
    // link's own writes wake it at once; the slice lets it see a flag that
    // was written in the tree by anyone else.
    std::unique_lock lock(m_flagLock);
    while (static_cast<int32_t>(Par(ctx)[flag]) == 1 && static_cast<int32_t>(Par(ctx)["KESTOInProgress"]) == 1 &&
           m_serverLoop.load())
        m_flagChanged.wait_for(lock, std::chrono::milliseconds(100));
    return 0;
}

void Communication::WriteCommandLog(int level, const std::string& text) {
    if (m_root) {
        // Narrow texts are in the Windows code page: each byte widened to its letter.
        std::u16string wide = os::cp1252ToUtf16(text);
        // The module name is the wide text itself, the line passed by address.
        CVQPar name(static_cast<void*>(const_cast<char16_t*>(u"VEVIrezuv")));
        name.m_nKind = VQ_WTEXT;
        CVQParList trace("ModuleName", name, "LogLine", CVQPar::ByPointer(VQ_WTEXT, wide.data()), "Level",
                         CVQPar(int32_t{level + 1}));
        CVQStatus ctx = m_ctxServer;
        m_root->CallModule("VQTrace", "Trace", &trace, &ctx, 0);
    }
    if (m_traceDebug != 1 || m_fullTrace < level) return;
    std::lock_guard guard(m_logLock);
    const std::filesystem::path folder = os::userDataFolder() / "logs";
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    std::ofstream file(folder / "VEVIrezuv.log", std::ios::app | std::ios::binary);
    if (!file) return;
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const int ms = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "[%02d:%02d:%02d:%03d] ", utc.tm_hour, utc.tm_min, utc.tm_sec, ms);
    file << stamp << text << "\n";
}

}  // namespace kestrola::afm

using kestrola::afm::Link;
using kestrola::afm::Module;

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params, CVQStatus* ctx) {
    if (Module().IsFirstCall(key, params)) {
        Module().Start(root, key, ctx);
        Link().Setup(root, key, ctx);
        return 0;
    }
    static const uint32_t kSetup = GetHash("Setup"), kKesto = GetHash("KESTO"), kPreClose = GetHash("PreClose"),
                          kOper = GetHash("Oper");
    const uint32_t command = static_cast<uint32_t>(key);
    if (command == kSetup) return Link().HandleSetup(Int(params, "Mode"), ctx);
    if (command == kKesto)
        return Link().HandleKesto(Int(params, "Mode"), ctx, Double(params, "Delay"));
    if (command == kPreClose) {
        Link().PreClose(ctx);
        return 0;
    }
    // "Oper": the panel commands by "Mode"; with 4 and a "File" (a narrow
    // text by address) the WSxM export of "DataID" or the active map
    // without the save dialog.
    if (command == kOper) {
        const std::string file = Text(params, "File");
        if (Int(params, "Mode") != 4 || file.empty()) return Link().Oper(Int(params, "Mode"), 0, ctx);
        int32_t id = Int(params, "DataID", -1);
        if (id < 0) id = kestrola::afm::Communication::ActiveMap(ctx);
        if (id < 0 || !DataNode(ctx, id).Exists()) return -1;
        return Link().ExportWsxm(ctx, id, file);
    }
    return E_NOTIMPL;
}
