#pragma once
// The Minivex spectrometer's USB motor-controller board on a fake USB board:
// board commands as vendor request 0xB3 (wIndex the command, wValue its
// argument, 1-4 payload or answer bytes), parameters as request 0xB2, the
// product string as string descriptor. The motor model: the board is busy
// for a number of status reads after its initialisation, the drive and the
// turret for a number of busy reads after a move; the drive's step counter
// follows a declared position at `stepsPerUnit`.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hardware/testing/fake_usb.h"

namespace kestrola::hw::testing {

class MinivexPersona {
public:
    struct Command {
        uint8_t direction;  // 0 to the board, 1 from it
        uint8_t request;
        uint16_t index, value;
        std::vector<uint8_t> payload;
    };

    // Answers the board's requests from now on.
    explicit MinivexPersona(std::shared_ptr<FakeBoardState> board,
                            std::u16string product = u"uKT 1.23");

    void SetStatus(int32_t status) { status_ = status; }
    void SetInitPolls(int32_t polls) { initPolls_ = polls; }
    void SetMovePolls(int32_t polls) { movePolls_ = polls; }
    void SetStepCounter(int32_t steps) { counter_ = steps; }
    void SetStepsPerUnit(double steps) { stepsPerUnit_ = steps; }
    void SetDrivePosition(float position) { drive_ = position; }
    void SetFilterWheelParameter(uint8_t value) { wheelParameter_ = value; }
    int32_t StepCounter() const { return counter_; }
    float DrivePosition() const { return drive_; }
    int32_t Turret() const { return turret_; }
    // Board commands (0xB3) received, in order.
    std::vector<Command> Commands() const;
    // The wIndex of every board command since `from`.
    std::vector<uint16_t> CommandIndexes(size_t from = 0) const;
    size_t CommandCount() const;

private:
    HRESULT control(const UsbControlSetup& setup, uint8_t* data, uint32_t* length);
    HRESULT boardCommand(const UsbControlSetup& setup, uint8_t* data, uint32_t* length);

    std::shared_ptr<FakeBoardState> board_;
    std::u16string product_;
    mutable std::mutex lock_;
    std::vector<Command> commands_;
    int32_t status_ = 0, initPolls_ = 0, movePolls_ = 0;
    int32_t driveBusy_ = 0, turretBusy_ = 0;
    int32_t counter_ = 0, turret_ = 0, wheel_ = 1;
    double stepsPerUnit_ = 1.0;
    float drive_ = 0.0f;
    uint8_t wheelParameter_ = 0;
};

}  // namespace kestrola::hw::testing
