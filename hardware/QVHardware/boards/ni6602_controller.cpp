/*
 * Runs multichannel sweeps, single-point counts and a six-counter rate meter on a counter card,
 * driven by the Pre, Send and Post command calls. IsHardwarePresent comes first: it creates the
 * counter backend and finds the device number that later calls use. A start in mode 1 or 5 reads
 * its settings from the counting device and hands a loop to one worker thread, while a mode 3
 * count is taken inside PostCommandEx on the caller's thread. The worker writes results and times
 * under m_DataLock and reports its state through atomics, which PostCommandEx reads back. Any new
 * worker must be preceded by StopAndJoin, since there is a single thread object and a single stop
 * flag.
 */
#include "hardware/QVHardware/boards/ni6602_controller.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <mutex>

#include "hardware/support/error_prompt.h"
#include "platform/os/clock.h"

using kestrola::com::ComPtr;
using kestrola::com::Variant;
using namespace QVSYSTEMLIBLib;
using namespace qvoutside;

namespace {
std::mutex g_FactoryLock;
// The function-local static is built on first use, so a backend can be installed even from another
// file's static initialiser. Callers hold g_FactoryLock, as the returned reference itself is
// unguarded.
QVNI6602CounterFactory& factory() {
    static QVNI6602CounterFactory f;
    return f;
}
constexpr const char* kPost = "CQVNI6602::PostCommandEx";
constexpr const char* kSend = "CQVNI6602::SendCommandEx";
}  // namespace

void QVSetNI6602CounterFactory(QVNI6602CounterFactory f) {
    std::lock_guard guard(g_FactoryLock);
    factory() = std::move(f);
}

std::unique_ptr<INI6602Counter> QVCreateNI6602Counter() {
    std::lock_guard guard(g_FactoryLock);
    // The backend is built while the lock is held, so a factory must not call
    // QVSetNI6602CounterFactory or this function: std::mutex is not recursive.
    return factory() ? factory()() : nullptr;
}

CQVNI6602::CQVNI6602(const qvstream& stream) : CQVControllerBase(stream) {
    m_strControllerName = u"NI6602 card";
    // Gives both channel arrays their 10000 entries; Data, runSweep and the set-data command index
    // them without checking their size.
    resetData();
}

CQVNI6602::~CQVNI6602() {
    // The worker uses this object's members, and destroying a std::thread that is still joinable
    // ends the program, so the join has to come before the members go.
    StopAndJoin();
}

// Whole milliseconds on the current clock. The epoch does not matter, because run times are formed
// as differences from m_dStartReference.
double CQVNI6602::nowMs() const {
    using namespace std::chrono;
    return static_cast<double>(
        duration_cast<milliseconds>(kestrola::os::currentClock().now().time_since_epoch()).count());
}

void CQVNI6602::resetData() {
    std::lock_guard guard(m_DataLock);
    m_Data.assign(kChannels, 0.0);
    m_Accumulators.assign(kChannels, 0.0);
    m_nSweeps = 0;
    m_dElapsedMs = 0;
    // A run on counts its time again from here; an idle card's next start
    // sets the reference itself.
    m_dStartReference = m_bRunning ? nowMs() : 0;
}

double CQVNI6602::Data(int32_t channel) {
    std::lock_guard guard(m_DataLock);
    // A channel outside 0 to 9999 reads as 0 instead of touching the array.
    return channel >= 0 && channel < kChannels ? m_Data[static_cast<size_t>(channel)] : 0.0;
}

// Leaves m_bStop set, so each start clears it again before its loop begins. Do not call this while
// holding m_DataLock, which the worker may need in order to finish, nor from the worker, which
// cannot join itself. It also joins a worker that ended by itself, whose thread stays joinable
// until then.
void CQVNI6602::StopAndJoin() {
    m_bStop = true;
    if (m_Worker.joinable()) m_Worker.join();
    m_bRunning = false;
    m_bRateMeterOn = false;
}

bool CQVNI6602::WaitUntilEnded(std::chrono::milliseconds limit) {
    std::unique_lock lock(m_EndLock);
    // The predicate covers a run that ended before the wait began as well as spurious wake-ups.
    // False means the limit passed first; the thread is not joined here in either case.
    return m_Ended.wait_for(lock, limit, [&] { return m_bWorkerEnded; });
}

template <class Run>
void CQVNI6602::startWorker(Run run) {
    {
        // Cleared before the thread exists: a very short run could otherwise signal its end first
        // and have it overwritten, and WaitUntilEnded would then wait out its whole limit.
        std::lock_guard lock(m_EndLock);
        m_bWorkerEnded = false;
    }
    // Assigning to a thread that is still joinable terminates the program, hence the StopAndJoin
    // in the callers.
    m_Worker = std::thread(std::move(run));
}

void CQVNI6602::signalEnded() {
    // Cleared ahead of the notification, so whoever WaitUntilEnded wakes finds the run already
    // marked as over. The flag below changes under m_EndLock so that a waiter cannot miss it
    // between its check and its sleep.
    m_bRunning = false;
    std::lock_guard lock(m_EndLock);
    m_bWorkerEnded = true;
    m_Ended.notify_all();
}

bool CQVNI6602::IsHardwarePresent() {
    m_pCounter = QVCreateNI6602Counter();
    if (!m_pCounter) {
        QVErrorPrompt().Ask({u"Error: The NIdaq library cannot be found.", u"", MB_OK});
        return false;
    }
    AddSupportedDeviceType(qvDevTypeTCSPCdata);
    // Takes the first of devices 1 to 9 that both initialises with 0 and reports the expected type
    // code; later boards are not looked at.
    for (int32_t device = 1; device <= 9; ++device) {
        int16_t type = 0;
        if (m_pCounter->InitBoard(device, &type) == 0 && type == kBoardType) {
            m_nDevice = device;
            return true;
        }
    }
    return false;
}

// Takes one sweep and adds it to the totals. A false return, whether from a failure or a stop,
// leaves totals and sweep count as they were, so a partial sweep is not mixed in.
bool CQVNI6602::runSweep(const McsSettings& s) {
    auto& clock = kestrola::os::currentClock();
    const auto began = clock.now();
    // The limit is a frequency turned into a wait ahead of the sweep: 20 gives 1000 / 20 = 50 ms.
    // Zero means no limit, which also avoids the division, and submode 1 skips the wait.
    if (s.submode != 1 && s.limitFrequency > 0)
        clock.sleepUntil(began + std::chrono::milliseconds(TruncInt32(1000.0 / s.limitFrequency)),
                         &m_bStop);
    std::vector<uint32_t> snapshots;
    // Runs without m_DataLock, so readers are not held up for the length of a sweep.
    if (!m_pCounter->CountSweep(m_nDevice, s.sweep, &snapshots, m_bStop)) return false;
    const size_t channels = std::min<size_t>(static_cast<size_t>(s.sweep.channels), kChannels);
    // Snapshots are cumulative counts at channel boundaries, so n channels need n + 1 of them:
    // 100, 103, 110, 110 give the three channels 3, 7 and 0.
    if (snapshots.size() < channels + 1) return false;
    std::lock_guard guard(m_DataLock);
    for (size_t i = 0; i < channels; ++i) {
        // The subtraction is done in uint32_t before widening, so a counter that wraps between
        // boundaries still gives the right count: from 4294967290 to 10 is 16.
        m_Accumulators[i] += static_cast<double>(snapshots[i + 1] - snapshots[i]);
        m_Data[i] = m_Accumulators[i];
    }
    ++m_nSweeps;
    return true;
}

// Worker body for mode 1. It ends on a stop, a failed sweep or a preset, and presets are tested
// only after a complete sweep, so at least one sweep is tried unless a stop comes first.
void CQVNI6602::runMcs(McsSettings s) {
    auto& clock = kestrola::os::currentClock();
    while (!m_bStop && m_bRunning) {
        if (!runSweep(s)) {
            // A sweep cut short by a stop request is no failure.
            if (!m_bStop) m_bSweepFailed = true;
            break;
        }
        clock.sleepFor(std::chrono::milliseconds(10), &m_bStop);
        double reference = 0;
        {
            // A reset of the data during the run sets it anew.
            std::lock_guard guard(m_DataLock);
            reference = m_dStartReference;
        }
        const double elapsed = (nowMs() - reference) / 1000.0;
        // A preset of 0 means no limit. Clearing m_bRunning lets the loop condition end the run,
        // with m_bStop left clear so the end is not taken for a requested stop.
        if ((s.runTimePreset != 0 && elapsed >= s.runTimePreset) ||
            (s.sweepPreset != 0 && m_nSweeps >= s.sweepPreset))
            m_bRunning = false;
        clock.sleepFor(std::chrono::milliseconds(10), &m_bStop);
    }
    {
        std::lock_guard guard(m_DataLock);
        // Keeps the final run time, from which a later start in mode 1 or 3 counts on.
        m_dElapsedMs = nowMs() - m_dStartReference;
    }
    // Cleared before the end is signalled, so a waiter that wakes no longer sees a sweep run as
    // on.
    m_bMcsOn = false;
    signalEnded();
}

void CQVNI6602::runRateMeter(double seconds) {
    // The gate length in ticks of the 100 kHz timebase: 0.5 s is 50000 ticks.
    const int32_t ticks = TruncInt32(seconds * 100000);
    std::array<int32_t, 6> counters{}, sources{};
    for (int32_t n = 1; n <= 6; ++n) {
        // Counter 1 gets code 13310 and source 50490, counter 6 gets 13360 and 50290; the arrays
        // start at 0 while the counters start at 1.
        counters[static_cast<size_t>(n - 1)] = CounterCode(n);
        sources[static_cast<size_t>(n - 1)] = SourceCode(n);
    }
    while (!m_bStop) {
        std::array<uint32_t, 6> counts{};
        if (m_pCounter->CountGate(m_nDevice, counters, sources, ticks, &counts, m_bStop)) {
            std::lock_guard guard(m_DataLock);
            // Rates are stored one place up, so m_adRates is indexed directly by counter number 1
            // to 6 and entry 0 stays 0. With a 0.5 s gate, 200 counts become 400 per second.
            for (size_t i = 0; i < counts.size(); ++i)
                m_adRates[i + 1] = seconds > 0 ? counts[i] / seconds : 0.0;
            m_bGateFailed = false;
        } else if (!m_bStop) {
            // The loop goes on after a failed gate, and the next good one clears the flag. A gate
            // cut short by a stop is not counted as a failure.
            m_bGateFailed = true;
        }
        kestrola::os::currentClock().sleepFor(std::chrono::milliseconds(10), &m_bStop);
    }
    signalEnded();
}

HRESULT CQVNI6602::PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    const int32_t n = ParamLong(in, qv_pid_RMnumber);
    const int32_t mode = ParamLong(in, qv_pid_mode);
    // In modes 3 and 5 the number names a counter, 1 to 6; otherwise it is a channel, 0 to 9999.
    // PostCommandEx and the set-data command index with it unchecked and rely on this refusal.
    const bool counterRead = cmd == qv_std_detector_get_data && (mode == 3 || mode == 5);
    if ((cmd == qv_std_detector_get_data || cmd == qv_std_detector_set_data) &&
        (counterRead ? (n < 1 || n > 6) : (n < 0 || n >= kChannels))) {
        m_Trace.Trace(m_Logger, 1, "[CQVNI6602::PreCommandEx] No channel %d", n);
        return PostFailure(m_ErrHandler, E_INVALIDARG, "No such channel", "CQVNi6602::PreCommandEx",
                           m_strControllerName);
    }
    switch (cmd) {
        case qv_std_detector_start:
        case qv_std_detector_stop:
        case qv_std_detector_get_data:
            return S_OK;
        default:
            return CQVControllerBase::PreCommandEx(cmd, in);
    }
}

HRESULT CQVNI6602::SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    const int32_t mode = ParamLong(in, qv_pid_mode);
    ComPtr<IQVSystemReqd> device;
    // Looks the device up on first use and keeps it for the rest of this command. A missing device
    // or a failed read gives 0, which the presets and the frequency limit take as "none".
    auto property = [&](qvDeviceConfigProperty id) {
        if (!device)
            device = ComPtr<IQVSystemReqd>::adopt(
                FindControlledDevice(qvDevClassTCSPCdata, qvDevTypeTCSPCdata,
                                     ParamLong(in, qv_pid_index_device_number)));
        Variant value;
        double number = 0.0;
        if (device && SUCCEEDED(device->GetDeviceConfigProperty(id, value.put())))
            value.toDouble(&number);
        return number;
    };
    // The settings come from the counting device: without it there is
    // nothing to run with.
    const bool needsDevice = (cmd == qv_std_detector_start && (mode == 1 || mode == 5)) ||
                             cmd == qv_std_enable_output_trigger;
    if (needsDevice && m_pCounter) {
        // Called only for its side effect of filling `device`; the value is dropped.
        property(qvDevConfigDwellTime);
        if (!device)
            return PostFailure(m_ErrHandler, E_POINTER, "No counting device", kSend, u"");
    }
    switch (cmd) {
        case qv_std_detector_start: {
            if (!m_pCounter) return S_OK;
            if (mode == 1) {
                // A run on (not one that a preset has just ended) keeps going.
                if (m_bMcsOn && m_bRunning) return S_OK;
                McsSettings s;
                s.submode = ParamLong(in, qv_pid_submode);
                s.sweep.counter = CounterCode(ParamBool(in, qv_pid_Reverse) ? 1 : 2);
                s.sweep.syncIn = TruncInt32(property(qvDevConfigMCSSyncIn));
                s.sweep.syncOutWidth = TruncInt32(property(qvDevConfigMCSSyncOutWidth));
                s.sweep.syncOutDelay =
                    s.submode == 0 ? 0 : TruncInt32(property(qvDevConfigMCSSyncOutDelay));
                s.sweep.syncOutBetween = TruncInt32(property(qvDevConfigMCSSyncOutBetween));
                const double dwell = property(qvDevConfigDwellTime);
                // Seconds become 25 ns ticks: a dwell of 0.001 s times 4e7 is 40000 ticks.
                s.sweep.dwellTicks = TruncInt32(std::trunc(dwell * 10000 * 4e7) / 10000);
                s.sweep.channels =
                    std::clamp(TruncInt32(property(qvDevConfigNbChannelsPerSweep)), 0, kChannels);
                s.runTimePreset = property(qvDevConfigRunTimePreset);
                s.sweepPreset = property(qvDevConfigMCSSweepPreset);
                s.limitFrequency = property(qvDevConfigMCSLimitFrequency);
                // Comes after the settings are read and before any flag is set, because it sets
                // m_bStop and clears m_bRunning. The flags must then be in place before the worker
                // starts, as its loop tests both at once.
                StopAndJoin();
                m_bStop = false;
                m_bSweepFailed = false;
                m_bRunning = true;
                m_bMcsOn = true;
                {
                    std::lock_guard guard(m_DataLock);
                    // Moves the start back by the time already run: with 5000 ms elapsed and the
                    // clock at 20000 the reference is 15000, so the run time preset counts earlier
                    // runs too.
                    m_dStartReference = nowMs() - m_dElapsedMs;
                }
                startWorker([this, s] { runMcs(s); });
            } else if (mode == 3) {
                {
                    std::lock_guard guard(m_DataLock);
                    m_dStartReference = nowMs() - m_dElapsedMs;
                }
                // No worker starts in this mode. The flag makes run time accumulate, and the count
                // itself is taken when the data is read.
                m_bRunning = true;
                m_bStop = false;
            } else if (mode == 5) {
                if (m_bRateMeterOn) return S_OK;
                const double seconds = property(qvDevConfigRateMeterIntegrationTime);
                StopAndJoin();
                m_bGateFailed = false;
                m_bRateMeterOn = true;
                m_bRunning = true;
                m_bStop = false;
                {
                    std::lock_guard guard(m_DataLock);
                    // Unlike the other modes, the rate meter starts its time from 0.
                    m_dElapsedMs = 0;
                    m_dStartReference = nowMs();
                }
                startWorker([this, seconds] { runRateMeter(seconds); });
            }
            return S_OK;
        }
        case qv_std_detector_stop:
            // A stop while nothing runs requests nothing: a later single
            // point still counts.
            m_bCountStop = true;
            // A run that ended on a preset has already cleared m_bRunning; its thread is then
            // joined by the next start or the destructor.
            if (m_bRunning) StopAndJoin();
            return S_OK;
        case qv_std_detector_reset_data:
            resetData();
            return S_OK;
        case qv_std_enable_output_trigger: {
            const auto f = TruncInt32(property(qvDevConfigMCSSyncOutBetweenPulseFrequency));
            const double d = property(qvDevConfigMCSSyncOutBetweenDutyCycle);
            // Period in 100 kHz ticks, with 0 for a zero frequency. At 1000 Hz and a duty cycle of
            // 0.25 the period is 100 and the high part 100 - 75 = 25.
            const int32_t period = f ? 100000 / f : 0;
            if (m_pCounter)
                m_pCounter->PulseTrain(m_nDevice, period, period - TruncInt32(period * (1 - d)));
            return S_OK;
        }
        case qv_std_disable_output_trigger:
            return S_OK;
        case qv_std_set_runtime: {
            std::lock_guard guard(m_DataLock);
            // Arrives in seconds and is kept in milliseconds.
            m_dElapsedMs = ParamDouble(in, qv_pid_parameter_value) * 1000;
            return S_OK;
        }
        case qv_std_detector_set_data: {
            std::lock_guard guard(m_DataLock);
            m_Data[static_cast<size_t>(ParamLong(in, qv_pid_RMnumber))] =
                ParamLong(in, qv_pid_parameter_value);
            return S_OK;
        }
        case qv_std_set_nbofsweeps:
            // The sweep preset is compared with this count, which a start does not clear: set to
            // 90 with a preset of 100, the run ends after 10 more sweeps.
            m_nSweeps = ParamLong(in, qv_pid_parameter_value);
            return S_OK;
        case qv_std_control_hardware:
            if (mode == 6 && m_pCounter) {
                const int32_t what = ParamLong(in, qv_pid_device_type);
                if (what == qvTCSPCHardwareControl_LetPhosphorimeterLamp)
                    m_pCounter->SetLampLine(m_nDevice, ParamLong(in, qv_pid_value_token) == 1);
                else if (what == qvTCSPCHardwareControl_DisconnectPhosphorimeterLamp)
                    m_pCounter->ReleaseLampLine(m_nDevice);
            }
            return S_OK;
        default:
            return CQVControllerBase::SendCommandEx(cmd, in);
    }
}

HRESULT CQVNI6602::PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) {
    const int32_t mode = ParamLong(in, qv_pid_mode);
    switch (cmd) {
        case qv_std_detector_status:
            AddOutput(out, qv_pid_parameter_value, Variant(m_bRunning.load()));
            // The exchange reports a failed sweep once; the running state has already been put out
            // by then.
            if (m_bSweepFailed.exchange(false)) {
                m_Trace.Trace(m_Logger, 1, "[CQVNI6602::PostCommandEx] A sweep did not complete");
                return PostFailure(m_ErrHandler, kNoReply,
                                   "The card did not complete a sweep; the run has ended", kPost,
                                   m_strControllerName);
            }
            return S_OK;
        case qv_std_detector_get_data: {
            // A caller may give no output list: the reading is still taken.
            if (out) out->Clear();
            const int32_t n = ParamLong(in, qv_pid_RMnumber);
            if (mode == 1) {
                AddOutput(out, qv_pid_parameter_value, Variant(TruncInt32(Data(n))));
            } else if (mode == 3) {
                ComPtr<IQVSystemReqd> device = ComPtr<IQVSystemReqd>::adopt(
                    FindControlledDevice(qvDevClassTCSPCdata, qvDevTypeTCSPCdata,
                                         ParamLong(in, qv_pid_index_device_number)));
                if (!device)
                    return PostFailure(m_ErrHandler, E_POINTER, "No counting device", kPost,
                                       m_strControllerName);
                Variant dwell;
                double seconds = 0;
                if (SUCCEEDED(device->GetDeviceConfigProperty(qvDevConfigDwellTime, dwell.put())))
                    dwell.toDouble(&seconds);
                uint32_t count = 0;
                // Cleared just before the count, which blocks this caller; a stop from another
                // thread sets it again to end the count early.
                m_bCountStop = false;
                if (!m_pCounter ||
                    !m_pCounter->CountFor(m_nDevice, CounterCode(n), TruncInt32(seconds * 100000),
                                          &count, m_bCountStop))
                    return PostFailure(m_ErrHandler, kNoReply, "The count did not end", kPost,
                                       m_strControllerName);
                m_nSinglePoint = static_cast<int32_t>(count);
                AddOutput(out, qv_pid_parameter_value, Variant(m_nSinglePoint));
            } else if (mode == 5) {
                if (m_bGateFailed && m_bRateMeterOn)
                    return PostFailure(m_ErrHandler, kNoReply,
                                       "The card did not complete the rate meter's count", kPost,
                                       m_strControllerName);
                std::lock_guard guard(m_DataLock);
                AddOutput(out, qv_pid_parameter_value,
                          Variant(TruncInt32(m_adRates[static_cast<size_t>(n)])));
            }
            // Taken only after the branches above: Data locks the same non-recursive mutex, and
            // the mode 5 guard ends with its block.
            std::lock_guard guard(m_DataLock);
            // The run time is refreshed by a data read, so qv_std_get_runtime gives the time as of
            // the last read or the end of a sweep run.
            if (m_bRunning) m_dElapsedMs = nowMs() - m_dStartReference;
            return S_OK;
        }
        case qv_std_controller_specific_parameter_supported:
            AddOutput(out, qv_pid_parameter_value,
                      Variant(mode == 1 || mode == 3 || mode == 5 || mode == 6));
            return S_OK;
        case qv_std_get_runtime: {
            std::lock_guard guard(m_DataLock);
            AddOutput(out, qv_pid_parameter_value, Variant(m_dElapsedMs / 1000.0));
            return S_OK;
        }
        case qv_std_get_nbofsweeps:
            AddOutput(out, qv_pid_parameter_value, Variant(m_nSweeps.load()));
            return S_OK;
        case qv_std_get_command_implementation: {
            const int32_t a = ParamLong(in, qv_pid_device_type);
            // The last test accepts a range, so it depends on how the commands between those two
            // are numbered.
            const bool implemented =
                a == qv_std_detector_start || a == qv_std_detector_status ||
                a == qv_std_detector_stop || a == qv_std_detector_get_data ||
                a == qv_std_detector_reset_data ||
                a == qv_std_controller_specific_parameter_supported ||
                a == qv_std_enable_output_trigger || a == qv_std_disable_output_trigger ||
                a == qv_std_get_runtime || a == qv_std_set_runtime ||
                (a >= qv_std_detector_set_data && a <= qv_std_control_hardware);
            AddOutput(out, qv_pid_parameter_value, Variant(implemented));
            return S_OK;
        }
        case qv_std_control_hardware:
            if (mode == 6 && m_pCounter &&
                ParamLong(in, qv_pid_device_type) == qvTCSPCHardwareControl_GetPhosphorimeterLamp)
                AddOutput(out, qv_pid_parameter_value,
                          Variant(int32_t{m_pCounter->LampLine(m_nDevice) ? 0 : 1}));
            return S_OK;
        // SendCommandEx has already done the work of these; they are answered here so that they do
        // not reach the base class.
        case qv_std_detector_start:
        case qv_std_detector_stop:
        case qv_std_detector_reset_data:
        case qv_std_enable_output_trigger:
        case qv_std_disable_output_trigger:
        case qv_std_set_runtime:
        case qv_std_detector_set_data:
        case qv_std_set_nbofsweeps:
            return S_OK;
        default:
            return CQVControllerBase::PostCommandEx(cmd, in, out);
    }
}
