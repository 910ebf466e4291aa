#pragma once
// The binding to the outside motor-control library "KVMOTR": loading it on
// first use, the moves of the three motor types, the wait for the end of a
// move, the stop on request, the positions kept under Common/MotorPos and
// the test for an axis whose position the library lost.
//
// The boundary: every scalar crosses as a 32-bit integer; the three status
// buffers (640, 240, 240 bytes) and the 12-byte move records are arrays of
// little-endian 32-bit integers that this side owns; the library only fills
// or reads them during the call. The handle is this object's until Release()
// (or destruction).
//
// The wait pauses 10 ms between polls on the program's clock, refuses a
// second move while one is waiting, stops an axis that stalls ("Motor
// timeout") and fails a move that never reports standstill.

#include <atomic>
#include <bit>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/os/dynamic_library.h"
#include "sdk/vq_root.h"
#include "sdk/vq_status.h"

static_assert(std::endian::native == std::endian::little,
              "the library's records are little-endian");

inline constexpr int32_t kLibraryAxes = 20;

struct VQStepStatus {
    int32_t motion;  // bits 0 and 1 while the axis moves
    int32_t unused1;
    int32_t reference;  // 1: at the reference of a limit move
    int32_t unused3, unused4;
    int32_t position;  // steps; below -99999: lost
    int32_t unused6, unused7;
};
struct VQDcStatus {
    int32_t motion;
    int32_t unused1, unused2;
};
struct VQMotorStatus {
    VQStepStatus steps[kLibraryAxes];
    VQDcStatus dc[kLibraryAxes];
    VQDcStatus spare[kLibraryAxes];
};
// {0, target, 1000} (DC), {target, Accel, Speed} (steps), {selector, Accel, Speed} (limit).
struct VQMoveRecord {
    int32_t first, second, third;
};
static_assert(sizeof(VQStepStatus) * kLibraryAxes == 640);
static_assert(sizeof(VQDcStatus) * kLibraryAxes == 240);
static_assert(sizeof(VQMoveRecord) == 12);

// What a move reports to and writes into: the root (clock, error list; null:
// the steady clock, no reports), the call status (stop word, trees; null:
// nothing written) and the module key of the positions.
struct VQMotorHost {
    IVQRoot* root = nullptr;
    CVQStatus* ctx = nullptr;
    int32_t moduleKey = 0;
};

class CVQMotorLibrary {
public:
    CVQMotorLibrary() = default;
    ~CVQMotorLibrary() { Release(); }
    CVQMotorLibrary(const CVQMotorLibrary&) = delete;
    CVQMotorLibrary& operator=(const CVQMotorLibrary&) = delete;

    // The folders looked in, in order (the module's own, the driver folder).
    void SetFolders(std::vector<std::filesystem::path> folders) { m_Folders = std::move(folders); }
    // 0, or E_FAIL after "Can not load KVMOTR.dll" with the file tried (and
    // the entry point it lacks, when it lacks one the moves use).
    int32_t Load(const VQMotorHost& host);
    bool Loaded() const { return m_Library.isOpen(); }
    void Release();

    // An axis outside the library's 20 status records is refused by every
    // operation below with "Motor number out of range" and E_FAIL, before
    // anything reaches the library.
    // 1 when the axis had lost its position (now set to 0), 0 when not, the
    // load's failure when the library cannot be loaded.
    int32_t ResetLostMotorPosition(const VQMotorHost& host, int32_t axis);
    int32_t ZeroMotorPosition(const VQMotorHost& host, int32_t axis);
    // Starts the move and waits for its end: 0, or E_FAIL (no library, a
    // type other than 0-2, a move while another waits, an axis that never
    // reports standstill).
    int32_t MoveLibraryMotor(const VQMotorHost& host, int32_t motorKey, int32_t type,
                             int32_t target, int32_t axis, int32_t speed, int32_t accel);

    static constexpr std::chrono::milliseconds kPoll{10};
    static constexpr std::chrono::milliseconds kStall{3000};
    static constexpr std::chrono::milliseconds kAfterStop{3000};
    static constexpr std::chrono::milliseconds kDc{1000};
    static constexpr std::chrono::seconds kOverall{600};

private:
    using InfoFn = int32_t (*)(int32_t*, int32_t*, int32_t*, int32_t*);
    using StatusFn = int32_t (*)(int32_t, int32_t*, int32_t*, int32_t*);
    using SetFn = int32_t (*)(int32_t, int32_t, int32_t);
    using MoveFn = int32_t (*)(int32_t, int32_t, const int32_t*);
    using StopFn = int32_t (*)(int32_t, int32_t);

    int32_t Status(VQMotorStatus& status);
    void Store(const VQMotorHost& host, int32_t motorKey, int32_t position);
    int32_t Wait(const VQMotorHost& host, int32_t motorKey, int32_t type, int32_t target,
                 int32_t axis);
    int32_t Move(MoveFn fn, int32_t axis, const VQMoveRecord& record);

    kestrola::os::DynamicLibrary m_Library;
    std::vector<std::filesystem::path> m_Folders;
    std::atomic<bool> m_bWaiting{false};
    StatusFn m_pStatus = nullptr;
    SetFn m_pSet = nullptr;
    MoveFn m_pStep = nullptr, m_pLimit = nullptr, m_pDcm = nullptr, m_pDcs = nullptr;
    StopFn m_pStop = nullptr;
};
