#pragma once
// The transport base of the port object: one virtual table of operations that
// every transport (serial, GPIB, TCP/IP, USB, PCI) implements, and the
// exception that carries a transport failure to the port object.
//
// Error protocol: a failing operation calls its transport's SetError (which
// describes the failure in the transport's error member) and throws a copy of
// that member. Operations that reject a null argument return an HRESULT
// instead. A transport deleted while open closes its channel.
//
// Text is 8-bit text in the system code page (Windows-1252).

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "platform/com/variant.h"

namespace kestrola::hw {

using com::VARIANT;

// The longest line a transport's ReadLine takes: a longer one (an instrument
// that streams without a line end) is refused with EMSGSIZE rather than kept
// growing.
inline constexpr size_t kLongestLine = 4096;

class CqvErr : public std::logic_error {
public:
    explicit CqvErr(const std::string& text, HRESULT hr = 0) : std::logic_error(text), hr_(hr) {}
    HRESULT hr() const { return hr_; }
    void set(const std::string& text, HRESULT hr) { *this = CqvErr(text, hr); }

private:
    HRESULT hr_;
};

class CCommDev {
public:
    CCommDev() = default;
    CCommDev(const CCommDev&) = delete;
    CCommDev& operator=(const CCommDev&) = delete;
    virtual ~CCommDev() = default;

    virtual HRESULT Open() = 0;
    virtual HRESULT Flush() = 0;
    virtual HRESULT Close() = 0;
    virtual HRESULT ReadChar(std::string& out) = 0;
    virtual HRESULT Read(uint8_t* buffer, uint32_t count, uint32_t* received) = 0;
    virtual HRESULT ReadLine(std::string& out) = 0;
    virtual HRESULT WriteChar(uint8_t c, uint32_t* written) = 0;
    virtual HRESULT WriteString(const char* text, uint32_t* written) = 0;
    virtual HRESULT WriteBytes(const uint8_t* buffer, uint32_t count, uint32_t* written) = 0;
    virtual HRESULT WriteStringNul(const char* text, uint32_t* written) = 0;
    virtual HRESULT SetReadTimeouts(uint32_t constant, uint32_t multiplier);
    virtual HRESULT SetTimeout(uint32_t ms) = 0;
    virtual HRESULT SetTerminator(char c);
    virtual HRESULT GetTerminator(char* c);
    virtual HRESULT WriteDevice(uint32_t opCode, uint8_t* request, uint32_t requestSize,
                                uint8_t* data, uint32_t dataSize);
    virtual HRESULT ReadDeviceWithResult(uint32_t opCode, uint8_t* request, uint32_t requestSize,
                                         uint8_t* data, uint32_t dataSize, uint32_t* count);
    virtual HRESULT ReadDevice(uint32_t opCode, uint8_t* request, uint32_t requestSize,
                               uint8_t* data, uint32_t dataSize);
    virtual HRESULT WriteDeviceWithUsbStatus(uint32_t opCode, uint8_t* request,
                                             uint32_t requestSize, uint8_t* data, uint32_t dataSize,
                                             uint32_t* usbStatus);
    virtual HRESULT ReadDeviceWithUsbStatus(uint32_t opCode, uint8_t* request, uint32_t requestSize,
                                            uint8_t* data, uint32_t dataSize, uint32_t* usbStatus);
    virtual HRESULT GetStatus(VARIANT* out);
    virtual void SetError() = 0;

    bool IsOpen() const { return open_; }

protected:
    void SetOpen() { open_ = true; }
    void SetClosed() { open_ = false; }
    char firstTerminator() const { return first_; }
    char secondTerminator() const { return second_; }

private:
    char first_ = 13;
    char second_ = 10;
    bool open_ = false;
};

}  // namespace kestrola::hw
