#pragma once
// System error codes as the transports report them: Win32 error numbers with
// their message texts, so a failure carries the status codes (0x80070000 plus
// the low 16 bits of the code) and texts that callers of the port object know.
// POSIX errno values are mapped onto the nearest Win32 number once, here.

#include <cstdint>
#include <string>

namespace kestrola::hw {

// Win32 and Windows Sockets numbers the transports produce.
enum SystemError : uint32_t {
    kErrSuccess = 0,
    kErrInvalidFunction = 1,
    kErrFileNotFound = 2,
    kErrAccessDenied = 5,
    kErrInvalidHandle = 6,
    kErrNotEnoughMemory = 8,
    kErrGenFailure = 31,
    kErrSharingViolation = 32,
    kErrNotSupported = 50,
    kErrInvalidParameter = 87,
    kErrBrokenPipe = 109,
    kErrModNotFound = 126,
    kErrProcNotFound = 127,
    kErrIoDevice = 1117,
    kErrDeviceNotConnected = 1167,
    kErrGracefulDisconnect = 1226,
    kErrTimeout = 1460,
    kErrMediaNotAvailable = 4318,
    kWsaInterrupted = 10004,
    kWsaInvalidArgument = 10022,
    kWsaAddressNotAvailable = 10049,
    kWsaNetworkUnreachable = 10051,
    kWsaConnectionAborted = 10053,
    kWsaConnectionReset = 10054,
    kWsaNotConnected = 10057,
    kWsaTimedOut = 10060,
    kWsaConnectionRefused = 10061,
    kWsaHostUnreachable = 10065,
    kWsaHostNotFound = 11001,
};

// 0x80070000 with the low 16 bits of the code; 0 stays 0.
int32_t hresultFromSystemError(uint32_t code);

// The system's message for a code, or empty when it has none.
std::string systemErrorMessage(uint32_t code);

// The Win32 number for an errno value of a device or file call.
uint32_t systemErrorFromErrno(int error);
// The Windows Sockets number for an errno value of a socket call.
uint32_t socketErrorFromErrno(int error);

}  // namespace kestrola::hw
