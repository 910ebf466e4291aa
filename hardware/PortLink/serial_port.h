#pragma once
// The serial transport over a serial line (platform/os/serial_line.h). Port n
// is the device that the settings name for "COM<n>"; the line's error codes
// become the transport's errors with the system's message for them. The device is
// put in raw mode; the parity, data and stop bits, speed and the handshake of
// the flow mode are set at every Open.
//
// Read time-outs follow the two settings of Win32's port API:
// SetTimeout(ms): a read returns at once with the bytes already received,
// else as soon as one arrives, else after ms with none. SetReadTimeouts(c, m):
// a read waits for all its bytes up to c + m * count ms (both 0: no limit).
//
// A line read (ReadLine) has one deadline for the whole line, not one per
// byte: the time-out from the start of the read, lengthened by the wire time
// of each byte received (ten bits at the port's speed; with SetReadTimeouts,
// m per byte), so a line that comes at the line's speed is never cut while
// one that dribbles or never ends fails with ETIMEDOUT. A line longer than
// kLongestLine fails with EMSGSIZE and the rest of what has arrived is
// dropped.

#include <chrono>
#include <string>

#include "hardware/PortLink/comm_dev.h"
#include "platform/os/serial_line.h"

namespace kestrola::hw {

class CSerialPort : public CCommDev {
public:
    CSerialPort(int32_t port, int32_t baud, int32_t dataBits, int32_t parity, int32_t stopBits,
                int32_t flowMode);
    ~CSerialPort() override;

    HRESULT Open() override;
    HRESULT Flush() override;
    HRESULT Close() override;
    HRESULT ReadChar(std::string& out) override;
    HRESULT Read(uint8_t* buffer, uint32_t count, uint32_t* received) override;
    HRESULT ReadLine(std::string& out) override;
    HRESULT WriteChar(uint8_t c, uint32_t* written) override;
    HRESULT WriteString(const char* text, uint32_t* written) override;
    HRESULT WriteBytes(const uint8_t* buffer, uint32_t count, uint32_t* written) override;
    HRESULT WriteStringNul(const char* text, uint32_t* written) override;
    HRESULT SetReadTimeouts(uint32_t constant, uint32_t multiplier) override;
    HRESULT SetTimeout(uint32_t ms) override;
    void SetError() override;

    int32_t port() const { return port_; }
    int32_t baud() const { return baud_; }
    int32_t dataBits() const { return dataBits_; }
    int32_t parity() const { return parity_; }
    int32_t stopBits() const { return stopBits_; }
    int32_t flowMode() const { return flowMode_; }
    const CqvErr& error() const { return error_; }

private:
    struct Timeouts {
        bool firstByte = true;  // SetTimeout's form; else SetReadTimeouts'
        uint32_t constant = 0;
        uint32_t multiplier = 0;
    };

    [[noreturn]] void fail(int systemError);
    void check(int systemError);  // fails unless 0
    void configure();
    void writeAll(const uint8_t* bytes, size_t count);
    // Moves up to `count` bytes from the device into `pending_`, waiting at
    // most `wait` for the first one; false when none came.
    bool fill(size_t count, std::chrono::milliseconds wait);
    uint32_t take(uint8_t* buffer, uint32_t count);
    // How long a line read may take once `received` bytes of it came.
    std::chrono::microseconds lineAllowance(size_t received) const;
    [[noreturn]] void failLine(int systemError);

    CqvErr error_{"Serial Error"};
    int32_t port_;
    int32_t dataBits_;
    int32_t parity_;
    int32_t stopBits_;
    int32_t flowMode_;
    int32_t baud_;
    os::SerialLine line_;
    Timeouts timeouts_;
    int lastError_ = 0;  // errno of the failure
    bool discardNul_ = false;
    std::string pending_;  // received and not yet read
};

}  // namespace kestrola::hw
