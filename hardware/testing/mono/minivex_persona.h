#pragma once
// The Minivex spectrometer's USB motor-controller board on a fake USB board:
// board commands as vendor request 0xB3 (wIndex the command, wValue its
// argument, 1-4 payload or answer bytes), parameters as request 0xB2, the
// product string as string descriptor. The motor model: the board is busy
// for a number of status reads after its initialisation, the drive and the
// turret for a number of busy reads after a move; the drive's step counter
// follows a declared position at `stepsPerUnit`.
//
// For the board tests: the external RAM (0x2000-0x80FF, FPGA registers
// included) and a 64 KB EEPROM behind the EZ-USB memory requests (0xA3,
// 0xA2; 0xA0 CPU resets are taken), the status block of command 0xFFFF
// with its two step counters and sensor registers, and the test firmware's
// rotation commands 0xFFF0/0xFFF4 (wValue n: the expected count n * 1000,
// big-endian, and the counter moved to it plus a settable error).

#include <condition_variable>
#include <cstdint>
#include <map>
#include <optional>
#include <tuple>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hardware/testing/fake_usb.h"
#include "hardware/testing/fx2/fx2_memory.h"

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
    // Board test state.
    Fx2Memory& ExternalRam() { return ram_; }
    Fx2Memory& Eeprom() { return eeprom_; }
    // Values of the sensor registers 0x15, 0x17 and 0x19 in the status block.
    void SetSensorRegisters(uint8_t coarse, uint8_t fine, uint8_t filter) {
        sensors_[0] = coarse, sensors_[1] = fine, sensors_[2] = filter;
    }
    void SetStatusCounters(uint32_t motor, uint16_t filter) { motorTest_ = motor, filterTest_ = filter; }
    void SetRotationError(int32_t steps) { rotationError_ = steps; }
    // Number of EEPROM writes answered; once `after` writes have passed,
    // the next EEPROM write stores its first byte inverted.
    void CorruptEepromWriteAfter(int32_t after) { corruptAfter_ = after; }
    float BoardParameter7() const { return parameter7_; }
    // A fixed answer for a read of (request, wIndex, wValue), taking
    // precedence over the motor model; the 647KT's extended requests (0xC0)
    // and last-error reads (0xCF, one zero byte unless set) are recorded
    // with the board commands.
    void SetReply(uint8_t request, uint16_t index, uint16_t value, std::vector<uint8_t> bytes);
    // Every transfer of `request` (6: the descriptors) stalls from now on;
    // `Refuse` with none lets them all through again.
    void Refuse(std::optional<uint8_t> request) { refused_ = request; }
    // The 647KT's extended requests (0xC0) where no fixed answer is set:
    // the layout (1-3), the wavelength drive (moved to or declared), the
    // grating table and the grating selected from it (by density and
    // blaze), and a slit width per slit group (0-2; -999 read for a group
    // not fitted). What the firmware refuses is noted as its last error,
    // which the next last-error read (0xCF) gives once.
    struct KtGrating {
        float density, blaze;
    };
    void SetGratings(std::vector<KtGrating> gratings);
    void SetSlitGroupFitted(uint16_t group, bool fitted);
    uint8_t Layout() const;
    float Wavelength() const;
    float SlitWidth(uint16_t group) const;
    int32_t SelectedGrating() const;
    // The uKT/647KT boards' status (command 0xFFFF): the system status
    // (wValue 0xFD00: drive and turret busy, register 1 the sensors,
    // register 2 the limits and the turret position 1-3) and the motor
    // devices' (0xFE00 + device: busy, register 3, step counter): filter
    // wheels 0-1, slits 2-5, mirrors 6-7 (front or side as last moved).
    void SetSensorRegister1(uint8_t value) { register1_ = value; }
    // Whether the drive's low and high limit switches report when reached.
    void SetLimitSwitches(bool low, bool high) { lowLimit_ = low, highLimit_ = high; }
    void SetWheelSteps(int32_t wheel, uint16_t steps) { wheelSteps_[wheel & 1] = steps; }
    // Register 3 of a device, instead of the model's.
    void SetDeviceRegister(int32_t device, uint8_t value) { deviceRegister_[device] = value; }
    Fx2Memory& DataRam() { return dataRam_; }
    // While held, an EEPROM read waits (on the caller's thread) until
    // released; `WaitUntilHeld` returns once a read is waiting (false after
    // 30 s).
    void HoldEepromReads(bool hold);
    bool WaitUntilHeld();
    // The nth read (1 for the first) of code (0xA3) or data (0xBE) memory
    // from now on waits like a held EEPROM read, until `HoldEepromReads(false)`.
    void HoldMemoryRead(uint8_t request, int32_t nth);
    // Reads of code or data memory received so far.
    int32_t MemoryReads(uint8_t request) const;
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
    HRESULT memory(Fx2Memory& target, const UsbControlSetup& setup, uint8_t* data,
                   uint32_t* length, bool eeprom);
    std::vector<uint8_t> statusBlock() const;
    HRESULT extended(const UsbControlSetup& setup, uint8_t* data, uint32_t* length);
    HRESULT extendedWrite(const UsbControlSetup& setup, const uint8_t* data, uint32_t length);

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
    Fx2Memory ram_{0x6100, 0x2000, 0x00};
    Fx2Memory eeprom_{0x10000, 0, 0xFF};
    uint8_t sensors_[3] = {0x14, 0x28, 0x40};
    uint32_t motorTest_ = 576000;
    uint16_t filterTest_ = 1440;
    int32_t rotationError_ = 0;
    int32_t corruptAfter_ = -1, eepromWrites_ = 0;
    float parameter7_ = 0.0f;
    std::map<std::tuple<uint8_t, uint16_t, uint16_t>, std::vector<uint8_t>> replies_;
    std::optional<uint8_t> refused_;
    Fx2Memory dataRam_{0x6100, 0x2000, 0x00};
    uint8_t register1_ = 0x30;
    bool lowLimit_ = true, highLimit_ = true;
    uint16_t wheelSteps_[2] = {1440, 11523};
    int32_t mirrors_[2] = {0, 0};
    std::map<int32_t, uint8_t> deviceRegister_;
    uint8_t layout_ = 1, lastError_ = 0;
    float wavelength_ = 0.0f;
    float slitWidths_[3] = {};
    bool slitFitted_[3] = {true, true, true};
    std::vector<KtGrating> gratings_;
    int32_t selectedGrating_ = -1;
    std::vector<uint8_t> boardStatus(uint16_t which);
    mutable std::mutex holdLock_;
    std::condition_variable holdChanged_;
    bool hold_ = false, holding_ = false;
    uint8_t heldRequest_ = 0;
    int32_t heldCountdown_ = 0;
    std::map<uint8_t, int32_t> memoryReads_;
    void waitWhileHeld(std::unique_lock<std::mutex>& hold);
};

}  // namespace kestrola::hw::testing
