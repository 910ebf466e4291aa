#pragma once
// The NI-488.2 calls the GPIB transport makes, behind one interface. Each
// call updates the status words (ibsta, iberr, ibcnt) that the transport
// reads right after it, as the driver's own globals work.
//
// The process's driver is the library "GPIB-32.DLL" (looked up as
// GPIB-32.so / libGPIB-32.so in the driver folder of the settings, then the
// install tree, then by the loader), bound on first use. When it cannot be
// loaded, or lacks a function or one of the status exports "user_ibsta",
// "user_iberr", "user_ibcntl", every call fails with ERR and EDVR and ibcnt
// holds the system error code. Tests install a simulator in its place.

#include <cstdint>
#include <memory>

namespace kestrola::hw {

// ibsta bits.
enum GpibStatusBit : int32_t {
    kGpibDcas = 1 << 0,
    kGpibDtas = 1 << 1,
    kGpibLacs = 1 << 2,
    kGpibTacs = 1 << 3,
    kGpibAtn = 1 << 4,
    kGpibCic = 1 << 5,
    kGpibRem = 1 << 6,
    kGpibLok = 1 << 7,
    kGpibCmpl = 1 << 8,
    kGpibRqs = 1 << 11,
    kGpibSrqi = 1 << 12,
    kGpibEnd = 1 << 13,
    kGpibTimo = 1 << 14,
    kGpibErr = 1 << 15,
};

// iberr values.
enum GpibError : int32_t {
    kGpibEdvr = 0,
    kGpibEcic = 1,
    kGpibEnol = 2,
    kGpibEadr = 3,
    kGpibEarg = 4,
    kGpibEsac = 5,
    kGpibEabo = 6,
    kGpibEneb = 7,
    kGpibEoip = 10,
    kGpibEcap = 11,
    kGpibEfso = 12,
    kGpibEbus = 14,
    kGpibEstb = 15,
    kGpibEsrq = 16,
    kGpibEtab = 20,
};

struct GpibStatus {
    int32_t ibsta = 0;
    int32_t iberr = 0;
    int64_t ibcnt = 0;
};

class GpibDriver {
public:
    virtual ~GpibDriver() = default;
    // Each returns ibsta (ibdev: the descriptor, negative on failure).
    virtual int32_t ibdev(int32_t board, int32_t pad, int32_t sad, int32_t tmo, int32_t eot,
                          int32_t eos) = 0;
    virtual int32_t ibdma(int32_t ud, int32_t v) = 0;
    virtual int32_t ibonl(int32_t ud, int32_t v) = 0;
    virtual int32_t ibtmo(int32_t ud, int32_t v) = 0;
    virtual int32_t ibrd(int32_t ud, void* buffer, int64_t count) = 0;
    virtual int32_t ibwrt(int32_t ud, const void* buffer, int64_t count) = 0;
    virtual int32_t ibeos(int32_t ud, int32_t v) = 0;
    virtual int32_t ibrsp(int32_t ud, char* status) = 0;
    // The descriptor of the board or device configured under `name` ("GPIB0",
    // "DEV3"), negative when there is none; a library without ibfind finds
    // nothing.
    virtual int32_t ibfind(const char* name) {
        (void)name;
        return -1;
    }
    // The status words after the last call.
    virtual GpibStatus status() const = 0;
};

// The driver GPIB transports use: the installed one, else the library.
std::shared_ptr<GpibDriver> gpibDriver();
// Puts `driver` in place of the library (null goes back to the library).
void installGpibDriver(std::shared_ptr<GpibDriver> driver);

}  // namespace kestrola::hw
