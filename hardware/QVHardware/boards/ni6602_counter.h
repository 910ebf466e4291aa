#pragma once
// The calls of the counter library that the PCI-6602 controller makes:
// board initialisation, buffered counting of one sweep, gated counting,
// the phosphorimeter lamp line and a pulse train. The vendor's library has
// no Linux form here; a program or a test installs the backend it has, and
// without one the controller answers as for a missing library.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct QVNI6602SweepSettings {
    int32_t counter = 0;     // 13310 + 10 (n - 1)
    int32_t dwellTicks = 0;  // 25 ns ticks per channel
    int32_t channels = 0;
    int32_t syncIn = 0, syncOutWidth = 0, syncOutDelay = 0, syncOutBetween = 0;
};

class INI6602Counter {
public:
    virtual ~INI6602Counter() = default;
    // 0 on success; `typeCode` 232 for a PCI-6602.
    virtual int32_t InitBoard(int32_t device, int16_t* typeCode) = 0;
    // One sweep: channels + 1 cumulative snapshots, one per channel boundary.
    // Returns false on a failure, or when `stop` was set before it finished.
    virtual bool CountSweep(int32_t device, const QVNI6602SweepSettings& settings,
                            std::vector<uint32_t>* snapshots, const std::atomic<bool>& stop) = 0;
    // Counts counter `counter` (13310 ...) for `ticks` of the 100 kHz timebase.
    virtual bool CountFor(int32_t device, int32_t counter, int32_t ticks, uint32_t* count,
                          const std::atomic<bool>& stop) = 0;
    // Counts the six rate-meter counters (codes 13310 ... with their source
    // lines 50490 ...) together over one gate of `ticks` of the 100 kHz
    // timebase, so every rate covers the same time.
    virtual bool CountGate(int32_t device, const std::array<int32_t, 6>& counters,
                           const std::array<int32_t, 6>& sources, int32_t ticks,
                           std::array<uint32_t, 6>* counts, const std::atomic<bool>& stop) = 0;
    virtual void SetLampLine(int32_t device, bool on) = 0;
    virtual bool LampLine(int32_t device) = 0;
    virtual void ReleaseLampLine(int32_t device) = 0;
    virtual void PulseTrain(int32_t device, int32_t period, int32_t high) = 0;
};

using QVNI6602CounterFactory = std::function<std::unique_ptr<INI6602Counter>()>;
// Installs the backend (null: none, the library counts as missing).
void QVSetNI6602CounterFactory(QVNI6602CounterFactory factory);
std::unique_ptr<INI6602Counter> QVCreateNI6602Counter();
