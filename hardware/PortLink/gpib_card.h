#pragma once
// The GPIB transport: one instrument at a primary address on board 0, driven
// through the NI-488.2 calls of gpib_driver.h. Failures carry the text
// "GPIB condition" with the names of the set status bits and of the error
// number, and HRESULT 0x80040300 + iberr.

#include <memory>
#include <string>

#include "hardware/PortLink/comm_dev.h"
#include "hardware/PortLink/gpib_driver.h"

namespace kestrola::hw {

// The NI-488.2 time-out code for a time-out in milliseconds, rounded up.
int32_t gpibTimeoutCode(uint32_t ms);

// The failure text for a status (the transport's SetError).
std::string gpibConditionText(const GpibStatus& status);

class CGPIBCard : public CCommDev {
public:
    explicit CGPIBCard(int32_t primaryAddress, std::shared_ptr<GpibDriver> driver = gpibDriver());
    ~CGPIBCard() override;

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
    HRESULT SetTimeout(uint32_t ms) override;
    HRESULT GetStatus(VARIANT* out) override;
    void SetError() override;

    int32_t primaryAddress() const { return address_; }
    int32_t timeoutCode() const { return timeoutCode_; }
    const CqvErr& error() const { return error_; }

private:
    [[noreturn]] void fail();
    // True when the last call ended with ERR.
    bool failed() const;

    CqvErr error_{"CGPIBCard Error"};
    int32_t address_;
    int32_t board_ = 0;
    int32_t descriptor_ = 0;
    int32_t timeoutCode_ = 0;
    std::shared_ptr<GpibDriver> driver_;
};

}  // namespace kestrola::hw
