#pragma once
// CVQStage of VQPI: a Physik Instrumente piezo controller (E-714 with its
// per-channel commands, or a General Command Set controller: E-725, E-517 or
// an unidentified model) on a serial port as the XY and Z stage. One object
// holds the link, the axis letters and ranges, the targets and the fast-map
// preparation; every hook and request works on it under its lock.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "modules/acquisition/shared/rs232.h"
#include "platform/os/clock.h"
#include "sdk/vq_module.h"
#include "sdk/vq_root.h"
#include "sdk/vq_status.h"
#include "sdk/vq_tree.h"

enum PiType : int32_t { kPiGcs = 0, kPiE714 = 1, kPiE725 = 2, kPiE517 = 3 };
enum class PiPort { closed, open, failed };

class CVQStage {
public:
    std::recursive_mutex lock;

    // --- link and initialisation (pi_link.cpp)
    int32_t OpenPort(const char* mode, int32_t portNumber);
    // One line out (a line feed added), one line back when `reply` is given.
    int32_t SendCommand(const char* command, std::string* reply = nullptr);
    int32_t Send(const std::string& command) { return SendCommand(command.c_str()); }
    std::string Ask(const std::string& command);
    void Initialise(CVQStatus* ctx);
    static int32_t Oper(void* object, int32_t, int32_t, CVQStatus* ctx);
    void Pause(int64_t ms) const;
    void SetDebugging(bool on) { debug = on; }

    // --- moves (pi_motion.cpp)
    static int32_t MotorHook(void* object, intptr_t motorKey, intptr_t value, CVQStatus* ctx);
    static int32_t RefreshHook(void* object, intptr_t, intptr_t, CVQStatus* ctx);
    int32_t OnMotor(int32_t motorKey, int32_t value, CVQStatus* ctx);
    int32_t OnRefresh(CVQStatus* ctx);
    int32_t MoveAxis(int axis, CVQStatus* ctx);
    int32_t WaitOnTarget(CVQStatus* ctx);
    void ReadPositions(CVQStatus* ctx);
    double Controller(int axis, double p) const { return (invert >> axis & 1) ? half[axis] - p : half[axis] + p; }

    // --- requests (pi_entry.cpp, pi_wave.cpp)
    int32_t MapSetup(int32_t mode, CVQStatus* ctx);
    int32_t FastMap(double* step, int32_t mode, int32_t count, double delay, CVQStatus* ctx);
    static int32_t BuildConfigPanel(void* object, intptr_t widgerWord, intptr_t, CVQStatus* ctx);

    CVQRS232 line;
    PiPort port = PiPort::closed;
    int32_t type = kPiGcs;
    // Bits 0-2 pending X, Y, Z; 8 a map runs. Atomic: the refresh reads the
    // map bit without the lock a move holds while it changes the others.
    std::atomic<int32_t> axisMask{0};
    int32_t invert = 0;
    int32_t axisCount = 0;
    char letters[3] = {0, 0, 0};
    bool debug = false;
    int32_t lastAxis = 0, lastCount = 0;
    int32_t runTime = 0, leadIn = 0, q = 0, r = 0;
    int32_t tableMask = 0;
    bool waveArmed = false;
    double targets[3] = {0, 0, 0};
    double half[3] = {50, 50, 50};
    double positions[3] = {0, 0, 0};
    double cycle = 0;
    double lastDelay = 0, lastStep = 0;
    double lastRampLength = 0, lastRampStart = 0;
    int32_t lastRampAxis = -1;
    kestrola::os::Clock::time_point mapStart{};
    bool errorQuery = false;
    // The debug log's stopwatch: milliseconds since its previous reading.
    bool logClockStarted = false;
    kestrola::os::Clock::time_point logReference{};

private:
    int32_t LogMs();
    bool ReadReplyByte(uint8_t& byte);
    bool FindPort(CVQStatus* ctx);
    bool WaitLimited(const std::string& command, int32_t bit, int tries);
    double Query(int axis);
    void PrepareE714(int axis, int32_t e, double delay, double step);
    void PrepareGcs(int axis, int32_t e, double delay, CVQStatus* ctx);
    void RunE714(int axis, int32_t e, double step);
    void RunGcs(int axis, int32_t e, double step);
};

CVQStage& PiStage();
CVQModuleState& PiModule();
CVQVar PiDevice(const CVQStatus* ctx);
// The number after '=' of a reply (the whole reply without one); `value` is
// kept when there is none.
bool PiNumber(const std::string& reply, double* value);
// A flag word of a reply: the integer that starts the text after the first
// '=' (0 when there is none), held to the 32-bit range.
int32_t PiFlags(const std::string& reply);
