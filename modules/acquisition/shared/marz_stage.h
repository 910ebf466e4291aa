#pragma once
// CVQStage of the Märzhäuser stage drivers: a Tango controller (ASCII
// commands: "?" queries, "!" settings, "moa"/"mor" moves) or a Venus
// controller (postfix: arguments, then the command word) on one serial port.
// One object per module holds the port, the controller's settled state, the
// pending axis targets of the motor service's calls, the origins and the
// coordinate transforms; every hook and request of the module works on it
// under its lock. Waits go through the program's clock with deadlines.
//
// Nodes: settings under "Hardware"/"Devices"/<module key> of the
// configuration root, motor records under "Hardware"/"Motors"/<motor>/<key>,
// positions under "Common"/"MotorPos", per-run values under
// "Params"/<module key> of the parameter root.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "modules/acquisition/shared/rs232.h"
#include "modules/acquisition/shared/stage_transform.h"
#include "sdk/vq_root.h"
#include "sdk/vq_status.h"
#include "sdk/vq_tree.h"

enum class MarzPort { closed, open, failed };
enum MarzController : int32_t { kMarzTango = 0, kMarzVenus = 1 };

// Bits of the move flags.
inline constexpr int32_t kMarzAxisBits = 0x7;
inline constexpr int32_t kMarzScanLock = 0x8;
inline constexpr int32_t kMarzSpeedPending = 0x10;
inline constexpr int32_t kMarzAccelPending = 0x20;
inline constexpr int32_t kMarzCommanded = 0x80;

// A recursive lock that a holder can give up entirely for a while (the
// calibration's question is asked without it) and take back as deep as before.
class CVQStageLock {
public:
    void lock();
    void unlock();
    bool try_lock();
    // Gives up every level this thread holds; the count to hand to Retake.
    int32_t ReleaseAll();
    void Retake(int32_t depth);

private:
    std::mutex m_Mutex;
    std::condition_variable m_Free;
    std::thread::id m_Owner;
    int32_t m_nDepth = 0;
};

// Where the stage modules' "Adjust" parts: whether a removal writes its
// trace line without debug too (into a trace folder already there), and what
// a cylinder fit keeps from points all at one place across its axis.
struct CVQAdjustRules {
    bool removalTracedWithoutDebug = true;
    CVQCylinderLine cylinderLine = CVQCylinderLine::table;
};

// Where the stage modules' moves part: whether the motor "MarzLamp" drives the
// controller's lamp output, and whether a move without backlash compensation
// under closed-loop control is an open-loop relative step ("!ctr 0 0",
// "mor"); without it every move is the absolute "moa". With speedPerMove a
// speed or acceleration asked with a move holds for that move only; without
// it, once a move brought one, every later move sends the speeds the stage
// holds and the joystick's switch-off leaves them as they are.
struct CVQMotionRules {
    bool lampMotor = true;
    bool openLoopSteps = true;
    bool speedPerMove = true;
};

class CVQStage {
public:
    // `source` names the module in the error list.
    explicit CVQStage(const char* source = "Marzhauser", CVQAdjustRules rules = {},
                      CVQMotionRules motion = {});
    ~CVQStage();
    CVQStage(const CVQStage&) = delete;
    CVQStage& operator=(const CVQStage&) = delete;

    // At the module's first call: the root and the module's own key; lists
    // the serial ports that open.
    void Bind(IVQRoot* root, int32_t moduleKey);
    IVQRoot* Root() const { return m_pRoot; }
    int32_t Key() const { return m_nKey; }
    CVQStageLock& Lock() { return m_Lock; }

    CVQVar Device(const CVQStatus* ctx) const;  // "Hardware"/"Devices"/<key>
    CVQVar Motor(const CVQStatus* ctx, const char* name) const;
    CVQVar Params(const CVQStatus* ctx) const;
    CVQVar MotorPos(const CVQStatus* ctx, const char* name) const;

    // --- link (marz_link.cpp)
    // Opens "COM<port + 1>" and finds the line setting the controller answers at.
    int32_t OpenPort(int32_t type, int32_t portIndex);
    void ClosePort();
    MarzPort PortState() const { return m_Port; }
    // One exchange: purge, write, read the reply up to a line end (at most
    // 79 bytes) or `readLength` bytes. writeLength != 0 sends the bytes as
    // they are; otherwise a carriage return is added. S_OK or E_FAIL.
    int32_t SendCommand(const char* command, std::string* reply = nullptr, size_t writeLength = 0,
                        size_t readLength = 0);
    int32_t Send(const std::string& command) { return SendCommand(command.c_str()); }
    // The reply of a command, empty when none came.
    std::string Ask(const std::string& command);
    // Appends a line to the debug log while debugging is on.
    void Log(const char* format, ...);
    bool Debugging() const { return m_bDebug.load(); }
    void SetDebugging(bool on) { m_bDebug = on; }
    // Milliseconds since the previous call for the slot (0 exchanges, 1 moves).
    int32_t ElapsedMs(int slot);
    const std::vector<int32_t>& AvailablePorts() const { return m_AvailablePorts; }
    std::vector<int32_t>& AvailablePorts() { return m_AvailablePorts; }

    // --- set-up (marz_setup.cpp)
    void EnsureOpen(CVQStatus* ctx);
    int32_t Initialise(CVQStatus* ctx, int32_t type, int32_t portIndex);
    int32_t Calibrate(CVQStatus* ctx);
    // The "Initialise stage" button (p1 0) and the controller's "save" (p1 1).
    static int32_t Oper(void* object, int32_t p1, int32_t p2, CVQStatus* ctx);
    bool Calibrated() const { return m_bCalibrated; }

    // --- motion (marz_motion.cpp)
    static int32_t MotorHook(void* object, intptr_t motorKey, intptr_t steps, CVQStatus* ctx);
    static int32_t RefreshHook(void* object, intptr_t motorKey, intptr_t flags, CVQStatus* ctx);
    int32_t OnMotor(int32_t motorKey, int32_t steps, CVQStatus* ctx);
    int32_t OnRefresh(CVQStatus* ctx);
    int32_t Setup(int32_t mode, int32_t axis, CVQStatus* ctx);
    void ReadPositions(bool setOrigin, int32_t originAxis, CVQStatus* ctx);
    // Polls until the controller stands still, the stop word or the
    // deadline; a move that had to be ended is aborted. S_OK when it stands.
    int32_t WaitForStop(int32_t type, CVQStatus* ctx, std::chrono::milliseconds limit);
    int32_t SetJoystick(bool on, CVQStatus* ctx);
    void SetSpeed(CVQStatus* ctx, int32_t index, double speed, double acceleration);
    // Polls "statusaxis" (Tango) until none of the first `axes` axes (X, Y, Z)
    // moves, the stop word or the limit.
    bool PollStill(CVQStatus* ctx, std::chrono::milliseconds limit, int32_t axes = 3);
    double Step(int axis) const { return axis == 2 ? m_dStepZ : m_dStepXY; }
    void SetSteps(double xy, double z) { m_dStepXY = xy, m_dStepZ = z; }
    int32_t Type(const CVQStatus* ctx) const;

    // --- fast mapping (marz_kesto.cpp)
    int32_t FastMap(int32_t mode, double* step, double delay, int32_t count, int32_t* extraStep,
                    bool extraGiven, double angle, CVQStatus* ctx);

    // --- coordinate transforms (marz_adjust.cpp)
    int32_t Adjust(double* real, double* virtualPoints, int32_t count, int32_t mode, int32_t* id,
                   CVQStatus* ctx);
    void ToStage(double* point) const;
    void ToVirtual(double* point) const;
    size_t TransformCount() const { return m_Transforms.size(); }

private:
    bool SoftwareInverted(int axis) const {
        return (m_nInvert & (1 << axis)) && !(m_nInvert & (0x10 << axis));
    }
    // Whether a read-back of `microns` is a position of `axis` in steps.
    bool StepsFit(double microns, int axis) const;
    int32_t ControllerSteps(double microns, int axis) const;
    int32_t RunExecute(CVQStatus* ctx);
    int32_t SetLamp(int32_t value, CVQStatus* ctx);
    void Pause(int64_t ms) const;
    // Without makeFolder a missing folder skips the line (nothing is created
    // but the file itself).
    void AppendTo(const std::string& file, const std::string& line, bool makeFolder = true);
    int32_t RunLine(CVQStatus* ctx);
    int32_t PrepareLine(int32_t mode, double* step, double delay, int32_t count, double angle,
                     CVQStatus* ctx);
    std::chrono::milliseconds TravelLimit(const double* fromMicrons, const double* toMicrons) const;

    const char* m_szSource;
    CVQAdjustRules m_AdjustRules;
    CVQMotionRules m_MotionRules;
    IVQRoot* m_pRoot = nullptr;
    int32_t m_nKey = 0;
    CVQStageLock m_Lock;
    CVQRS232 m_Line;
    MarzPort m_Port = MarzPort::closed;
    std::atomic<bool> m_bBusy{false};
    std::atomic<bool> m_bReading{false};
    std::atomic<bool> m_bDebug{false};
    std::mutex m_LogLock;

    bool m_bKesto = false;
    int32_t m_nEncoder = 0;
    int32_t m_aPending[3] = {0, 0, 0};
    int32_t m_nMoveFlags = 0;
    int32_t m_aOrigin[3] = {0, 0, 0};
    double m_dStepXY = 0.05, m_dStepZ = 0.05;
    double m_aSpeed[3] = {0, 0, 0};
    double m_aAccel[3] = {0, 0, 0};
    double m_dRememberedX = 1e9, m_dRememberedY = 1e9;
    int32_t m_nInvert = 0;
    int32_t m_nKestoAxis = 0;
    int32_t m_nKestoCount = 0;
    double m_dKestoSpeed = 1.0, m_dKestoDelay = 0, m_dKestoStep = 0, m_dKestoCross = 0;
    double m_dWindowToRestore = 0;
    bool m_bLoopOpen = false;  // the closed loop is off for a step without backlash
    double m_aLastEncoder[3] = {0, 0, 0};
    int32_t m_aLastSteps[3] = {0, 0, 0};  // controller steps read last
    bool m_bMoving = false;
    int32_t m_nEncoderPositions = -1;
    bool m_bCalibrated = false;
    std::vector<int32_t> m_AvailablePorts;
    std::vector<double> m_FocusPoints;
    std::vector<std::unique_ptr<CVQTransform>> m_Transforms;
    std::unique_ptr<CVQTransform> m_pFocusSurface;

    int32_t m_nLampState = -1;
    double m_dLastAccelXY = -1, m_dLastAccelZ = -1;
    int32_t m_nNextTransform = 1;
    double m_dLastLine = 0, m_dPreviousLine = 0;
    std::chrono::steady_clock::time_point m_aSlot[2];
    bool m_bSlotsStarted = false;
    std::string m_LogPath;
    std::string m_TransformLogPath;
};
