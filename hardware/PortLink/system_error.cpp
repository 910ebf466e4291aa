#include "hardware/PortLink/system_error.h"

#include <cerrno>
#include <iterator>

namespace kestrola::hw {

namespace {

struct MessageEntry {
    uint32_t code;
    const char* text;
};

// Texts as the system gives them in English (each ends in a line break there;
// the port object reports them as they stand).
constexpr MessageEntry kMessages[] = {
    {kErrSuccess, "The operation completed successfully."},
    {kErrInvalidFunction, "Incorrect function."},
    {kErrFileNotFound, "The system cannot find the file specified."},
    {kErrAccessDenied, "Access is denied."},
    {kErrInvalidHandle, "The handle is invalid."},
    {kErrNotEnoughMemory, "Not enough storage is available to process this command."},
    {kErrGenFailure, "A device attached to the system is not functioning."},
    {kErrSharingViolation,
     "The process cannot access the file because it is being used by another process."},
    {kErrNotSupported, "The request is not supported."},
    {kErrInvalidParameter, "The parameter is incorrect."},
    {kErrBrokenPipe, "The pipe has been ended."},
    {kErrModNotFound, "The specified module could not be found."},
    {kErrProcNotFound, "The specified procedure could not be found."},
    {kErrIoDevice, "The request could not be performed because of an I/O device error."},
    {kErrDeviceNotConnected, "The device is not connected."},
    {kErrGracefulDisconnect, "The network connection was gracefully closed."},
    {kErrTimeout, "This operation returned because the timeout period expired."},
    {kErrMediaNotAvailable, "The media is not mounted or ready for use."},
    {kWsaInterrupted, "A blocking operation was interrupted by a call to WSACancelBlockingCall."},
    {kWsaInvalidArgument, "An invalid argument was supplied."},
    {kWsaAddressNotAvailable, "The requested address is not valid in its context."},
    {kWsaNetworkUnreachable, "A socket operation was attempted to an unreachable network."},
    {kWsaConnectionAborted,
     "An established connection was aborted by the software in your host machine."},
    {kWsaConnectionReset, "An existing connection was forcibly closed by the remote host."},
    {kWsaNotConnected,
     "A request to send or receive data was disallowed because the socket is not connected and "
     "(when sending on a datagram socket using a sendto call) no address was supplied."},
    {kWsaTimedOut,
     "A connection attempt failed because the connected party did not properly respond after a "
     "period of time, or established connection failed because connected host has failed to "
     "respond."},
    {kWsaConnectionRefused,
     "No connection could be made because the target machine actively refused it."},
    {kWsaHostUnreachable, "A socket operation was attempted to an unreachable host."},
    {kWsaHostNotFound, "No such host is known."},
};

struct ErrnoEntry {
    int error;
    uint32_t code;
};

constexpr ErrnoEntry kDeviceErrors[] = {
    {ENOENT, kErrFileNotFound},
    {ENXIO, kErrFileNotFound},
    {ENODEV, kErrFileNotFound},
    {EACCES, kErrAccessDenied},
    {EPERM, kErrAccessDenied},
    {EBADF, kErrInvalidHandle},
    {ENOMEM, kErrNotEnoughMemory},
    {EBUSY, kErrSharingViolation},
    {EWOULDBLOCK, kErrSharingViolation},
    {EINVAL, kErrInvalidParameter},
    {ENOTTY, kErrInvalidFunction},
    {EIO, kErrGenFailure},
    {EPIPE, kErrBrokenPipe},
    {ETIMEDOUT, kErrTimeout},
    {ENOTSUP, kErrNotSupported},
};

constexpr ErrnoEntry kSocketErrors[] = {
    {EINTR, kWsaInterrupted},
    {EINVAL, kWsaInvalidArgument},
    {EADDRNOTAVAIL, kWsaAddressNotAvailable},
    {ENETUNREACH, kWsaNetworkUnreachable},
    {ECONNABORTED, kWsaConnectionAborted},
    {ECONNRESET, kWsaConnectionReset},
    {EPIPE, kWsaConnectionReset},
    {ENOTCONN, kWsaNotConnected},
    {ETIMEDOUT, kWsaTimedOut},
    {ECONNREFUSED, kWsaConnectionRefused},
    {EHOSTUNREACH, kWsaHostUnreachable},
};

template <size_t N>
uint32_t lookUp(const ErrnoEntry (&table)[N], int error, uint32_t otherwise) {
    for (const ErrnoEntry& e : table)
        if (e.error == error) return e.code;
    return otherwise;
}

}  // namespace

int32_t hresultFromSystemError(uint32_t code) {
    if (code == 0) return 0;
    return static_cast<int32_t>(0x80070000u | (code & 0xFFFFu));
}

std::string systemErrorMessage(uint32_t code) {
    for (const MessageEntry& e : kMessages)
        if (e.code == code) return e.text;
    return {};
}

uint32_t systemErrorFromErrno(int error) {
    if (error == 0) return kErrSuccess;
    return lookUp(kDeviceErrors, error, kErrGenFailure);
}

uint32_t socketErrorFromErrno(int error) {
    if (error == 0) return kErrSuccess;
    return lookUp(kSocketErrors, error, kWsaInvalidArgument);
}

}  // namespace kestrola::hw
