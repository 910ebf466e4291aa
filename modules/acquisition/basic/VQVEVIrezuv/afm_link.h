#pragma once
// VQVEVIrezuv: the AFM link. An atomic-force microscope's controller drives
// Raman measurements over one TCP connection: it declares point lists and
// grids, has a spectrum taken per point (with its own channel values), runs
// fast maps line by line through the acquisition sequencer, sets Raman
// parameters and motors, and gets spectral maps, extra channel maps and
// WSxM files. One communication object holds the state; the server thread
// owns the sockets and runs every command.

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/tcp_socket.h"
#include "sdk/vq_int_range.h"
#include "sdk/vq_module.h"
#include "sdk/vq_status.h"
#include "sdk/vq_tree.h"

namespace kestrola::afm {

inline constexpr const char* kGreeting = "* OK VEVIrezuv 0.6.3";
inline constexpr size_t kMaxLine = 1024 * 1024;  // longest request line accepted
inline constexpr int32_t kDefaultPagePort = 1234;
inline constexpr int kMaxArgs = 30;
inline constexpr int kMapCount = 13;
// The most points a point set may have. A Raman map holds every point's
// spectrum in one block of at most 2^31 - 1 values: a 2048 x 2048 grid of
// 512-value spectra already fills it. Larger sets are refused before
// anything is allocated.
inline constexpr uint32_t kMaxPoints = 2048u * 2048u;

// A decimal integer of a request line, as far as it reads (0 when none); a
// number past the 32-bit range is held to it, so that it names no point,
// line or count inside the range by its lower bits.
inline int32_t WireInteger(const std::string& text) {
    return VQClampToInt32(static_cast<double>(std::strtoll(text.c_str(), nullptr, 10)));
}

CVQModuleState& Module();

class Communication {
public:
    // Set-up and server ------------------------------------------------------
    void Setup(IVQRoot* root, int32_t key, CVQStatus* ctx);
    // Starts the server thread (listening from the module's port); a running
    // server listens again.
    void StartServer();
    // Ends the server thread; the connection and the listener close.
    void StopServer();
    // "PreClose": the server ends and no fast map stays marked running.
    void PreClose(CVQStatus* ctx);
    bool Running() const { return m_serverState.load() == 1; }

    // Module commands --------------------------------------------------------
    int32_t HandleSetup(int32_t mode, CVQStatus* ctx);
    int32_t HandleKesto(int32_t mode, CVQStatus* ctx, double delay);
    // The sequencer's "line ready" answered on its own thread (the reply
    // sent, its text in `sent`); false when the server thread is not waiting
    // for it (or the map is not on the stage). The caller writes the traces
    // and signals the condition.
    bool AnswerLineReady(CVQStatus* ctx, std::string* sent);
    int32_t Idle();
    // An acquisition's event, reported under its own call context.
    void AcqTrigger(int32_t event, intptr_t value, CVQStatus* ctx);

    // Line splitting (public for the tests of the wire format) ---------------
    void SplitCommand(std::string line);
    void SplitNumbers(std::string line);

    // The command log.
    void WriteCommandLog(int level, const std::string& text);

    // Panel commands (the buttons' first parameter) and panel builders.
    enum : int32_t {
        kStartServer = 0,
        kStopServer = 1,
        kGetImageOffsets = 2,
        kClearImageOffsets = 3,
        kExportWsxm = 4
    };
    int32_t Oper(int32_t operation, int32_t unused, CVQStatus* ctx);
    static int32_t BuildConfigPage(void* object, intptr_t widger, intptr_t, CVQStatus* ctx);
    static int32_t BuildAcqPanel(void* object, intptr_t widger, intptr_t, CVQStatus* ctx);
    static int32_t BuildSaveEntry(void* object, intptr_t widger, intptr_t, CVQStatus* ctx);
    // The active map's data ID, or -1.
    static int32_t ActiveMap(CVQStatus* ctx);

    // WSxM export of data `id` to `file`: 0, or E_FAIL.
    int32_t ExportWsxm(CVQStatus* ctx, int32_t id, const std::string& file);

    std::string m_id, m_command, m_argCount;
    std::array<std::string, kMaxArgs> m_args;
    std::vector<float> m_values;

private:
    // Server thread
    void ServerLoop();
    // ServerLoop inside the job guard: an exception is shown and stops the server.
    void GuardedServerLoop();
    bool StartListening();
    void Accept();
    void CloseClient(const char* why);
    // Reads what arrived; false when the peer closed or the line grew too long.
    bool ReceiveLines();
    void Dispatch(const std::string& line);
    void SendLine(const std::string& text);
    // SendLine in two halves: the line on the wire, then its trace.
    void SendOnly(const std::string& text);
    void TraceSent(const std::string& text);
    void SendRaw(const void* bytes, size_t count);
    bool ClientGone();
    void Wake();
    void SetServerState(int32_t state, const std::string& reason);

    // Commands
    void LogOut();
    void SetPointList();
    void PointLine(const std::string& text);
    void SetPointGrid();
    void SetActivePoint();
    void SetExtraMap();
    void Set3PointMeasurement();
    void SetRefreshMaps();
    // The reply to a request whose maps are not there: no point set, or
    // maps that could not be made.
    std::string NoMapsReply(const std::string& id) const;
    std::string NoMapReply(const std::string& id, int title) const;
    int32_t SendAFMData();
    int32_t SendAFMStream(const std::string& line);
    void SetOption();
    void SetRamanParams();
    void SetRamanParameter();
    void GetRamanParam();
    int32_t StartRamanMeasurement();
    int32_t GetSingleSpectrum();
    int32_t EnableSpectralResponse();
    void PrepareKESTO();
    void StartKESTOLine();
    void CancelKESTO();
    int32_t GetKESTOData();
    void WaitQuiet();

    // Maps
    int32_t BuildMaps(int32_t mode, int32_t sourceId);
    void BuildAxis(bool x, std::vector<float>& axis) const;
    int32_t Acquire(int32_t mode, std::optional<int32_t> extMode, double expo, int32_t accum,
                    bool clearStop);
    // The spectral length of data item id and its line 0 (empty when it has
    // no line); false when its spectral axis or values cannot be opened.
    bool FirstLine(int32_t id, int32_t* points, std::vector<float>* line);
    static std::string SpectrumText(const std::vector<float>& values);
    void RangeLimits(int32_t mode, double* from, double* to);
    int32_t AcquisitionMode();
    void Refresh(int32_t mapId);
    void EndMeasurementState();
    // The program's millisecond tick (its clock, so tests move it).
    uint32_t Tick() const;

    // Motors
    int32_t SetMotorParameter(const char* name, double value);
    std::string GetMotorParameter(const char* name);

    // Fast map
    void RunKestoAcq();
    void RestoreKestoParameters(CVQStatus* ctx);
    void StopKesto();
    // Tree writes of the hand-shake flags, which wake the waits.
    void SetFlag(const char* name, int32_t value, CVQStatus* ctx = nullptr);
    int32_t Flag(const char* name, CVQStatus* ctx = nullptr);
    // Waits until `done` holds, or the client is gone, or the server stops
    // (false for those two), or `stay` no longer holds (asked outside the
    // flag lock: the caller looks again at what it watches).
    template <typename Done, typename Stay>
    bool WaitFor(Done done, bool watchClient, Stay stay);
    // The wait of a line start without a line delay (the server thread, in
    // poll: see afm_kesto.cpp); the same ends as WaitFor's.
    template <typename Done, typename Stay>
    bool WaitForLine(Done done, Stay stay);

    CVQVar Par(CVQStatus* ctx = nullptr) const;     // Params/<module>
    CVQVar Device(CVQStatus* ctx = nullptr) const;  // Hardware/Devices/<module>
    CVQVar AcqPar(CVQStatus* ctx = nullptr) const;  // Params/VQAcquisition
    CVQVar Data(CVQStatus* ctx = nullptr) const;    // the current root
    CVQVar Config(CVQStatus* ctx = nullptr) const;
    CVQVar Locals(CVQStatus* ctx = nullptr) const;  // Locals/<module>
    std::string Arg(int i) const { return i >= 1 && i <= kMaxArgs ? m_args[i - 1] : std::string(); }

    IVQRoot* m_root = nullptr;
    int32_t m_key = 0;
    CVQStatus m_ctxServer;
    CVQStatus m_ctxKesto;
    // Whether the server thread waits for an acquisition (which a server
    // stop then ends through the server context's stop bits).
    std::atomic<bool> m_acquiring{false};
    std::atomic<uint32_t> m_kestoStopWord{0};
    std::atomic<int32_t> m_serverState{0};
    std::atomic<int> m_fullTrace{0};  // the page writes them on the GUI thread
    std::atomic<int> m_traceDebug{0};

    // Sockets, owned by the server thread.
    std::thread m_serverThread;
    std::atomic<bool> m_serverLoop{false};
    int m_wakeFd = -1;
    os::TcpListener m_listener;
    os::TcpSocket m_client;
    std::string m_pending;  // received text not yet ended by CR LF
    bool m_dropping = false;

    // Point set
    std::vector<std::pair<float, float>> m_points;
    uint32_t m_pointCount = 0;
    int32_t m_gridMode = 0;
    double m_unitScale = 1.0, m_gridX0 = 0, m_gridY0 = 0, m_gridStepX = 0, m_gridStepY = 0;
    double m_gridCountX = 0, m_gridCountY = 0, m_gridAngle = 0;
    int32_t m_listCounter = 0, m_listReceiving = 0, m_listNumericId = 0;
    uint32_t m_listIndex = 0;
    double m_listScale = 1.0;
    int32_t m_mapsPending = 0, m_threePoint = 0, m_refreshInterval = 0;
    uint32_t m_activePoint = 0;
    int32_t m_numericId = 0;
    std::array<std::string, kMapCount> m_mapTitles, m_mapUnits;
    std::array<int32_t, kMapCount> m_mapIds{};
    // The map name: set and read by the server thread's commands, taken or
    // given by an acquired item on the sequencer's thread (event 3).
    std::string MapName();
    void SetMapName(const std::string& name);
    std::mutex m_mapNameLock;
    std::string m_mapName;  // under m_mapNameLock
    std::vector<float> m_axisX, m_axisY;
    int32_t m_spectrumLength = 0;
    std::array<float, 10> m_pointChannels{};
    std::string m_threePointPhase;
    int32_t m_spectralResponse = 0;
    double m_exposureOverride = -1.0;
    int32_t m_accumOverride = -1;
    std::atomic<uint32_t> m_lastMeasureTick{0};
    std::atomic<int32_t> m_lastAcqDataId{-1};
    int32_t m_kestoLineCounter = 0;

    // Hand-shake of the fast map. While the server thread waits in
    // StartKESTOLine for a line without a line delay, the sequencer's "line
    // ready" sends the line's reply and writes its traces itself: the AFM
    // waits neither for the server thread's wake nor beside it.
    bool m_lineWaiting = false;   // under m_flagLock
    bool m_lineAnswered = false;  // under m_flagLock
    bool m_lineNotify = false;    // under m_flagLock: the wait went on on the condition
    bool m_lineTraced = false;    // under m_flagLock: the answer's traces are written
    // Whether the stage is the fast map's: the motor service's answer, kept
    // with the configuration tree's change stamp it was given under; a
    // change anywhere in that tree (a stage switched while a line is
    // awaited) asks the service again.
    bool OnKestoStage(CVQStatus* ctx);
    std::mutex m_stageLock;
    IVQTree* m_stageTree = nullptr;  // under m_stageLock: none asked yet
    int32_t m_stageStamp = 0;        // under m_stageLock
    bool m_stageIsKesto = false;     // under m_stageLock
    std::mutex m_flagLock;
    std::condition_variable m_flagChanged;
    std::atomic<bool> m_clientGone{false};
    std::thread m_kestoThread;
    std::mutex m_logLock;
};

Communication& Link();

}  // namespace kestrola::afm
