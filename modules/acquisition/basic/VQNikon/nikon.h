#pragma once
// VQNikon's pieces: the focus drive of a Nikon Ti microscope as the motor
// "Z", reached through the microscope's SDK on one worker thread
// ("_ZDrive") that owns the SDK's objects; hooks and requests hand it jobs
// and wait until they are done.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "sdk/module_utils.h"
#include "sdk/vq_module.h"

// The calls the module makes of the SDK's Z drive. Each answers S_OK or a
// failure code.
class IZDrive {
public:
    virtual ~IZDrive() = default;
    virtual int32_t Connect() = 0;  // finds the Z drive
    virtual int32_t Mounted(int32_t* mounted) = 0;
    virtual int32_t StepSize(double* micrometres) = 0;
    virtual int32_t Value(double* micrometres) = 0;
    virtual int32_t ValueInteger(int32_t* value) = 0;
    virtual int32_t SetValue(double micrometres) = 0;
    virtual int32_t MoveRelative(int32_t steps) = 0;
};

// The SDK library named by "Hardware"/"Devices"/<module>/"Library"
// (default "NikonTiZDrive"), opened from the driver folders; null when it or
// one of its calls is missing.
std::unique_ptr<IZDrive> OpenZDriveLibrary(const char* name);

// A failing SDK call after the connection.
struct ZDriveError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class CVQZDrive {
public:
    static constexpr int32_t kNoTarget = static_cast<int32_t>(0x80000000);

    void Bind(IVQRoot* root, int32_t key) { m_pRoot = root, m_nKey = key; }
    CVQVar Record(const CVQStatus* ctx) const;

    static int32_t OnZMotor(void* object, intptr_t motorKey, intptr_t target, CVQStatus* ctx);
    static int32_t OnZRefreshHook(void* object, intptr_t, intptr_t, CVQStatus* ctx);
    int32_t OnZRefresh(CVQStatus* ctx);
    int32_t SetupZ(int32_t mode, CVQStatus* ctx);

    // Hands a job to the worker and waits until it is done. E_FAIL when the
    // connection failed, the queue was full (the job is then dropped and
    // reported) or the job's SDK call failed (reported by the worker).
    int32_t QueueJob(int32_t value, int32_t* result, CVQStatus* ctx);
    // The job on the worker thread.
    int32_t RunJob(int32_t value, int32_t* result, CVQStatus* ctx);
    void EndWorker();

    double StepSize() const { return m_dStep.load(); }

private:
    int32_t Connect(CVQStatus* ctx);
    void Check(int32_t result, const char* call);

    IVQRoot* m_pRoot = nullptr;
    int32_t m_nKey = 0;
    std::recursive_mutex m_Lock;
    std::atomic<int32_t> m_nState{0};  // 0 not connected, -1 connecting or failed, 1 connected
    int32_t m_nPending = kNoTarget;
    std::atomic<double> m_dStep{0.025};
    std::unique_ptr<IZDrive> m_pDrive;  // the worker's
    std::atomic<bool> m_bJobFailed{false};  // the last queued job threw on the worker
};
