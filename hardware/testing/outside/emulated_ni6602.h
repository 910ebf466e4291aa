#pragma once
// An emulated PCI-6602 behind the counter interface: boards by device
// number with their type codes; each sweep counts channel i up by i + 1
// (cumulative snapshots); a gated count of counter n (alone or in the
// rate meter's six-counter gate) gives 100 n; sweeps
// can be held until the test releases them (bounded real wait) and the lamp
// line is a flag. A held sweep finishes once released, also after a stop;
// a gated count asked while a stop is requested ends without a count.
// A card that stops answering ends its sweeps or its rate-meter gates
// without counts; one with a garbled reply gives half the snapshots.

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

#include "hardware/QVHardware/boards/ni6602_counter.h"

namespace kestrola::hw::testing {

class EmulatedNI6602 final : public INI6602Counter {
public:
    struct State {
        std::mutex lock;
        std::condition_variable changed;
        std::map<int32_t, int16_t> boards{{2, 105}, {4, 232}};
        bool hold = false;
        int released = 0;
        int sweepsStarted = 0;
        bool lamp = false;
        int32_t period = 0, high = 0;
        QVNI6602SweepSettings last;
        // The rate meter's gates: how many, and the counters and source
        // lines of the last one.
        int gates = 0;
        // Gates asked for, answered or not (each one told on `changed`).
        int gatesAsked = 0;
        std::array<int32_t, 6> gateCounters{}, gateSources{};
        bool silentSweeps = false, shortSweeps = false, silentGates = false;
    };
    explicit EmulatedNI6602(std::shared_ptr<State> state) : m_State(std::move(state)) {}

    int32_t InitBoard(int32_t device, int16_t* type) override;
    bool CountSweep(int32_t device, const QVNI6602SweepSettings& settings,
                    std::vector<uint32_t>* snapshots, const std::atomic<bool>& stop) override;
    bool CountFor(int32_t device, int32_t counter, int32_t ticks, uint32_t* count,
                  const std::atomic<bool>& stop) override;
    bool CountGate(int32_t device, const std::array<int32_t, 6>& counters,
                   const std::array<int32_t, 6>& sources, int32_t ticks,
                   std::array<uint32_t, 6>* counts, const std::atomic<bool>& stop) override;
    void SetLampLine(int32_t, bool on) override;
    bool LampLine(int32_t) override;
    void ReleaseLampLine(int32_t) override;
    void PulseTrain(int32_t, int32_t period, int32_t high) override;

private:
    std::shared_ptr<State> m_State;
};

}  // namespace kestrola::hw::testing
