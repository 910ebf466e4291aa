#pragma once
// A GPIB bus with simulated instruments, in place of the NI-488.2 library.
// Each instrument answers written commands from its script by queueing the
// reply for the next reads. Reads end at the requested count, at an
// end-of-string byte when ibeos asks for it (kept in the data), or with END
// when the queued reply runs out; with nothing queued a read times out (ERR,
// TIMO, CMPL, error EABO), as a silent instrument does. Writes to an address
// with no instrument fail with ENOL. ibfind looks devices up by their
// configured name: "DEV<address>" unless the test named the instrument
// itself, and "GPIB<n>" for the board (a descriptor that names no instrument).

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "hardware/PortLink/gpib_driver.h"
#include "hardware/testing/instrument_script.h"

namespace kestrola::hw::testing {

class GpibSimulator final : public GpibDriver {
public:
    void addInstrument(int32_t address, std::vector<ScriptLine> script, uint8_t statusByte = 0);
    // Configures the name ibfind knows the instrument at `address` by (any
    // letter case), in place of "DEV<address>".
    void nameInstrument(int32_t address, const std::string& name);
    // An instrument with a state of its own: every write is handed whole to
    // `responder` (under the bus lock: it must not call the bus) and a
    // non-empty answer is queued; the serial-poll byte comes from `status`
    // at each poll when given.
    using Responder = std::function<std::string(const std::string& written)>;
    void addResponder(int32_t address, Responder responder,
                      std::function<uint8_t()> status = {});
    // Queues bytes the instrument at `address` sends next.
    void queueReply(int32_t address, const std::string& bytes);
    std::string written(int32_t address) const;
    int32_t timeoutCode(int32_t address) const;
    bool online(int32_t address) const;
    // Counts every driver call (to see that a closed transport makes none).
    int calls() const;

    int32_t ibdev(int32_t board, int32_t pad, int32_t sad, int32_t tmo, int32_t eot,
                  int32_t eos) override;
    int32_t ibdma(int32_t ud, int32_t v) override;
    int32_t ibonl(int32_t ud, int32_t v) override;
    int32_t ibtmo(int32_t ud, int32_t v) override;
    int32_t ibrd(int32_t ud, void* buffer, int64_t count) override;
    int32_t ibwrt(int32_t ud, const void* buffer, int64_t count) override;
    int32_t ibeos(int32_t ud, int32_t v) override;
    int32_t ibrsp(int32_t ud, char* status) override;
    int32_t ibfind(const char* name) override;
    GpibStatus status() const override;

private:
    struct Instrument {
        std::vector<ScriptLine> script;
        Responder responder;
        std::function<uint8_t()> status;
        std::string pending;  // written, not yet a whole command
        std::string output;   // queued for reads
        std::string written;
        uint8_t statusByte = 0;
        int32_t timeout = 0;
        int32_t eos = 0;
        bool online = false;
        bool present = false;  // added, not only addressed
        std::string name;      // upper case; empty: "DEV<address>"
    };
    static constexpr int32_t kBoard = -1;         // the address a board descriptor names
    static constexpr int32_t kFoundTimeout = 13;  // T10s, the configured default

    Instrument* byDescriptor(int32_t ud);
    int32_t addressNamed(const std::string& upperName) const;
    int32_t finish(int32_t ibsta, int32_t iberr, int64_t ibcnt);

    mutable std::mutex mutex_;
    std::map<int32_t, Instrument> instruments_;  // by primary address
    std::vector<int32_t> descriptors_;           // descriptor d names address descriptors_[d-1]
    GpibStatus status_;
    int calls_ = 0;
};

}  // namespace kestrola::hw::testing
