#pragma once
// GPIB instruments for the GPIB simulator's responders: the EG&G, SR510/530
// and SR8xx lock-ins (outputs from settable values, the SR8xx auto-gain
// busy for a number of "STB?1" polls) and the Dravik III drive (position,
// and a serial-poll byte that stays below 65 for a number of polls after a
// move). Each keeps the commands it received.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hardware/testing/gpib_simulator.h"

namespace kestrola::hw::testing {

class GpibPersona {
public:
    virtual ~GpibPersona() = default;
    // Installs this persona at `address` (the persona must outlive the bus's use).
    void Attach(GpibSimulator& bus, int32_t address);
    std::vector<std::string> Commands() const;
    size_t CommandCount() const;
    std::vector<std::string> CommandsSince(size_t from) const;
    // From now on nothing is answered.
    void SetSilent(bool silent) { silent_ = silent; }

protected:
    virtual std::string Answer(const std::string& command) = 0;
    virtual uint8_t Status() { return 0; }
    mutable std::mutex lock_;

private:
    std::vector<std::string> commands_;
    std::atomic<bool> silent_{false};
};

// "ID" answers the model; "XY." "x,y"; "MP." "r,theta".
class EggLockinPersona : public GpibPersona {
public:
    explicit EggLockinPersona(std::string model = "7265") : model_(std::move(model)) {}
    double x = 0.2, y = -0.1, r = 0.25, theta = 45.0;

protected:
    std::string Answer(const std::string& command) override;

private:
    std::string model_;
};

// SR510/530: "I" answers a status, "*IDN?" the identity (none for an old
// instrument), "Q"/"Q<n>" output n.
class SrLockinPersona : public GpibPersona {
public:
    explicit SrLockinPersona(std::string identity = {}) : identity_(std::move(identity)) {}
    double outputs[3] = {0.5, 1.5, 2.5};

protected:
    std::string Answer(const std::string& command) override;

private:
    std::string identity_;
};

// SR810/830/850: "*IDN?", "AGAN" (busy for AutoGainPolls "STB?1"),
// "STB?1", "SNAP?1,2,3,4,5".
class Sr8xxLockinPersona : public GpibPersona {
public:
    explicit Sr8xxLockinPersona(
        std::string identity = "Stanford_Research_Systems,SR830,s/n1,ver1.07")
        : identity_(std::move(identity)) {}
    double values[5] = {0.1, 0.2, 0.3, 0.4, 0.5};
    int autoGainPolls = 2;
    bool stuckAutoGain = false;
    // When not empty, what the snapshot query answers in place of the values.
    std::string snapshotReply;

protected:
    std::string Answer(const std::string& command) override;

private:
    std::string identity_;
    int remaining_ = 0;
};

// Dravik III: "SR1", "L,<position>" (busy for BusyPolls status polls),
// "D" answers the position.
class DravikPersona : public GpibPersona {
public:
    double Position() const;
    int busyPolls = 1;
    bool stuck = false;
    // When not empty, what "D" answers in place of the position.
    std::string positionReply;

protected:
    std::string Answer(const std::string& command) override;
    uint8_t Status() override;

private:
    double position_ = 0.0;
    int remaining_ = 0;
};

}  // namespace kestrola::hw::testing
