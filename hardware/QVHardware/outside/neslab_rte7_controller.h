#pragma once
// A NESLAB RTE-7 refrigerated bath on a serial line with the binary NESLAB
// frame (neslab_frame.h), each request followed on the wire by CR. Values
// travel as tenths of a degree in 16-bit two's complement, high byte first,
// in the bath's own units. Every reply's command byte and checksum are
// checked; a read or write whose reply is missing or bad fails the command.

#include <optional>
#include <vector>

#include "hardware/QVHardware/outside/generic_temp_controller.h"

class CNESLABRTE7 : public CQVGenericTempCtrlr {
public:
    explicit CNESLABRTE7(const qvstream& stream);
    ~CNESLABRTE7() override;

    HRESULT PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) override;
    HRESULT PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    HRESULT SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    bool IsHardwarePresent() override;

    // None when the reply is missing or bad.
    std::optional<double> ReadTemperature() { return readValue(0x20); }
    std::optional<double> ReadSetPoint() { return readValue(0x70); }
    std::optional<double> ReadLowLimit() { return readValue(0x40); }
    std::optional<double> ReadHighLimit() { return readValue(0x60); }
    std::optional<uint8_t> ReadStatus();
    std::optional<bool> IsEnabled();
    bool WriteSetPoint(double value) { return writeValue(0xF0, value); }
    bool WriteHighLimit(double value) { return writeValue(0xE0, value); }
    bool WriteLowLimit(double value) { return writeValue(0xC0, value); }
    bool SetEnable(bool on);

private:
    void sendFrame(const std::vector<uint8_t>& frame);
    // `count` bytes by single-byte reads; false when the port fails first.
    bool readBytes(std::vector<uint8_t>* bytes, size_t count);
    std::optional<double> readValue(uint8_t command);
    bool writeValue(uint8_t command, double value);
};
