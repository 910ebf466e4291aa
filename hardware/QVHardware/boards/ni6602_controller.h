#pragma once
// The PCI-6602 counter/timer card for the counting data device:
// multichannel scaling (sweeps accumulated per channel), single-point
// counting, a six-counter rate meter and the phosphorimeter lamp line.
//
// The MCS loop and the rate meter run on a worker thread of the controller
// with an atomic stop flag: a start returns at once, the status command
// reports the run, a stop from any thread ends the loop after the current
// sweep or pass. The data arrays are guarded by a mutex. Channel numbers
// outside the 10000 channels, and counters outside 1 to 6, are refused.
// A sweep the card does not complete (no reply, or fewer snapshots than
// channels) ends the run uncounted, and the next status reports it; while
// the rate meter's gate gets no reply, reading a rate fails.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "hardware/QVHardware/boards/ni6602_counter.h"
#include "hardware/QVHardware/controller_base.h"
#include "hardware/QVHardware/outside/outside_support.h"

class CQVNI6602 : public CQVControllerBase {
public:
    static constexpr int32_t kChannels = 10000;
    static constexpr int32_t kBoardType = 232;

    explicit CQVNI6602(const qvstream& stream);
    ~CQVNI6602() override;

    HRESULT PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) override;
    HRESULT PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    HRESULT SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    bool IsHardwarePresent() override;

    bool IsRunning() const { return m_bRunning; }
    int32_t Sweeps() const { return m_nSweeps; }
    int32_t DeviceNumber() const { return m_nDevice; }
    double Data(int32_t channel);
    // Waits (bounded, real time) until the worker has ended.
    void StopAndJoin();
    // Waits, at most `limit`, until a run on the worker has ended by itself
    // (a preset, a failed sweep); true when nothing runs any more.
    bool WaitUntilEnded(std::chrono::milliseconds limit);
    const qvoutside::TraceRecord& Traces() const { return m_Trace; }

    static int32_t CounterCode(int32_t n) { return 13300 + 10 * n; }
    static int32_t SourceCode(int32_t n) { return 50530 - 40 * n; }

private:
    struct McsSettings {
        QVNI6602SweepSettings sweep;
        double runTimePreset = 0, sweepPreset = 0, limitFrequency = 0;
        int32_t submode = 0;
    };
    void runMcs(McsSettings settings);
    void runRateMeter(double seconds);
    bool runSweep(const McsSettings& settings);
    void resetData();
    double nowMs() const;
    // Starts `run` on the worker; the worker ends with `signalEnded`.
    template <class Run> void startWorker(Run run);
    void signalEnded();

    std::unique_ptr<INI6602Counter> m_pCounter;
    int32_t m_nDevice = 0;
    std::atomic<bool> m_bRunning{false}, m_bStop{false};
    // An MCS run is on the worker (a single point also sets "running").
    std::atomic<bool> m_bMcsOn{false};
    std::atomic<int32_t> m_nSweeps{0};
    std::atomic<bool> m_bRateMeterOn{false};
    // Set by the worker: the run ended on a sweep the card did not complete
    // (until the next status reports it); the last rate-meter gate failed.
    std::atomic<bool> m_bSweepFailed{false}, m_bGateFailed{false};
    // Ends a single-point count in progress: set by a stop, cleared as each
    // count begins (a stop that ended an earlier run ends no later count).
    std::atomic<bool> m_bCountStop{false};
    int32_t m_nSinglePoint = 0;
    std::mutex m_DataLock;
    std::vector<double> m_Data, m_Accumulators;
    std::array<double, 7> m_adRates{};
    double m_dElapsedMs = 0, m_dStartReference = 0;
    std::thread m_Worker;
    // Told when the worker's run ends; true while no worker runs.
    std::mutex m_EndLock;
    std::condition_variable m_Ended;
    bool m_bWorkerEnded = true;
    qvoutside::TraceRecord m_Trace;
};
