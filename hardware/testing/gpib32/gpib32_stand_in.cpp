// "GPIB-32": the NI-488.2 language interface as the lock-in modules call it
// (ibfind by name, ibtmo, ibwrt, ibrd and the status words), over the GPIB
// simulator with lock-in models behind it. Each write is one command; the
// model's reply is queued for the next read.

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gpib32_control.h"
#include "hardware/testing/gpib_simulator.h"
#include "hardware/testing/gpib_stand_in.h"
#include "lockin_models.h"

// C linkage keeps the exported names unmangled and default visibility keeps them in the dynamic
// symbol table, so dlsym can find them by their plain names.
#define STAND_IN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using kestrola::hw::testing::GpibSimulator;
using kestrola::hw::testing::LockInModel;

// The exports that touch the bus hold `lock` for their whole body. The simulator has a mutex of
// its own, taken second, inside its methods.
struct Bus {
    std::mutex lock;
    std::unique_ptr<GpibSimulator> simulator = std::make_unique<GpibSimulator>();
    std::map<int32_t, LockInModel> models;          // by address
    std::map<int32_t, std::string> devices;         // plain devices by address: their reply
    std::map<int32_t, std::vector<std::string>> log;  // written commands by address
    // Filled by ibfind for devices alone. A board descriptor has no entry, so a write through it
    // is neither logged nor answered.
    std::map<int32_t, int32_t> addressOf;            // descriptor -> address
    std::vector<std::string> found;                  // names asked of ibfind
    double base = 0.0, step = 0.0;
    // Readings since the last reset or signal change, counted over all lock-ins together rather
    // than per address.
    int64_t readings = 0;
};

Bus& TheBus() {
    static Bus bus;
    return bus;
}

}  // namespace

namespace {

// Publishes the simulator's status words in the exported variables; the caller holds bus.lock.
// `status` is passed through instead of returning ibsta because ibfind answers with a descriptor.
int Finish(Bus& bus, int status) {
    const auto words = bus.simulator->status();
    user_ibsta = words.ibsta;
    user_iberr = words.iberr;
    user_ibcntl = static_cast<long>(words.ibcnt);
    return status;
}

}  // namespace

STAND_IN_EXPORT int ibfind(const char* name) {
    Bus& bus = TheBus();
    std::lock_guard guard(bus.lock);
    // Recorded before the lookup, so names that are not found are listed too; a null name becomes
    // an empty line.
    bus.found.push_back(name ? name : "");
    // "DevN" is found only with an instrument at address N, as a bus whose
    // configuration names only the instruments that are there.
    const bool device = name && (name[0] == 'D' || name[0] == 'd');
    // Skips the three letters of "Dev": "Dev8" gives 8.
    const int32_t address = device ? std::atoi(name + 3) : 0;
    // This test has to come before the simulator's ibfind, which would give a descriptor for an
    // address nobody added.
    if (device && !bus.models.count(address) && !bus.devices.count(address)) {
        user_ibsta = gpib_stand_in::kErr;
        user_iberr = 0;
        return -1;
    }
    // Descriptors count from 1 and a failure is -1, so only a positive result is mapped. Finding
    // the same name twice gives two descriptors for one address.
    const int ud = bus.simulator->ibfind(name);
    if (ud > 0 && device) bus.addressOf[ud] = std::atoi(name + 3);
    return Finish(bus, ud);
}

STAND_IN_EXPORT int ibfindA(const char* name) {
    return ibfind(name);
}

STAND_IN_EXPORT int ibtmo(int ud, int v) {
    Bus& bus = TheBus();
    std::lock_guard guard(bus.lock);
    return Finish(bus, bus.simulator->ibtmo(ud, v));
}

STAND_IN_EXPORT int ibwrt(int ud, const void* buffer, long count) {
    Bus& bus = TheBus();
    std::lock_guard guard(bus.lock);
    const int status = bus.simulator->ibwrt(ud, buffer, count);
    const auto at = bus.addressOf.find(ud);
    // A write that failed (ERR, 0x8000) is not logged, gets no reply and does not advance the
    // signal.
    if (at != bus.addressOf.end() && !(status & 0x8000)) {
        const std::string command(static_cast<const char*>(buffer), static_cast<size_t>(count));
        bus.log[at->second].push_back(command);
        if (const auto plain = bus.devices.find(at->second); plain != bus.devices.end())
            bus.simulator->queueReply(at->second, plain->second);
        const auto model = bus.models.find(at->second);
        if (model != bus.models.end()) {
            const bool reading = command == "OUTP?3" || (model->second.Model() == 530 && command[0] == 'Q');
            // Uses the count before it is advanced: base 1.0 and step 0.5 give 1.0, 1.5, 2.0.
            // Other output queries, such as "OUTP?1", get the current value without advancing it,
            // while a silenced "OUTP?3" still uses up its reading.
            const double signal = bus.base + bus.step * static_cast<double>(bus.readings);
            if (reading) ++bus.readings;
            const std::string reply = model->second.Answer(command, signal);
            if (!reply.empty()) bus.simulator->queueReply(at->second, reply);
        }
    }
    // Queueing a reply leaves the simulator's status words alone, so these are still the ones of
    // the write.
    return Finish(bus, status);
}

STAND_IN_EXPORT int ibrd(int ud, void* buffer, long count) {
    Bus& bus = TheBus();
    std::lock_guard guard(bus.lock);
    return Finish(bus, bus.simulator->ibrd(ud, buffer, count));
}

STAND_IN_EXPORT void GpibStandInReset() {
    Bus& bus = TheBus();
    std::lock_guard guard(bus.lock);
    // A new simulator numbers its descriptors from 1 again, so addressOf must be emptied with it,
    // or an old entry would point a new descriptor at the wrong address. Descriptors from before
    // the reset need a new ibfind.
    bus.simulator = std::make_unique<GpibSimulator>();
    bus.models.clear();
    bus.devices.clear();
    bus.log.clear();
    bus.addressOf.clear();
    bus.found.clear();
    bus.base = bus.step = 0.0;
    bus.readings = 0;
}

STAND_IN_EXPORT void GpibStandInAddLockIn(int32_t address, int32_t model) {
    Bus& bus = TheBus();
    std::lock_guard guard(bus.lock);
    bus.simulator->addInstrument(address, {});
    // Adding a lock-in again at the same address starts it with no settings and nothing silenced;
    // the log stays.
    bus.models.insert_or_assign(address, LockInModel(model));
}

STAND_IN_EXPORT void GpibStandInAddDevice(int32_t address, const char* reply) {
    Bus& bus = TheBus();
    std::lock_guard guard(bus.lock);
    bus.simulator->addInstrument(address, {});
    bus.devices.insert_or_assign(address, reply ? reply : "");
}

STAND_IN_EXPORT void GpibStandInAddDeviceBytes(int32_t address, const char* reply, int32_t length) {
    Bus& bus = TheBus();
    std::lock_guard guard(bus.lock);
    bus.simulator->addInstrument(address, {});
    // A null reply or a length of 0 or less stores an empty reply, so a read after the write times
    // out.
    bus.devices.insert_or_assign(address, reply && length > 0
                                              ? std::string(reply, static_cast<size_t>(length))
                                              : std::string());
}

STAND_IN_EXPORT void GpibStandInSetSignal(double base, double step) {
    Bus& bus = TheBus();
    std::lock_guard guard(bus.lock);
    bus.base = base;
    bus.step = step;
    bus.readings = 0;
}

STAND_IN_EXPORT void GpibStandInSetState(int32_t address, const char* key, const char* value) {
    Bus& bus = TheBus();
    std::lock_guard guard(bus.lock);
    const auto model = bus.models.find(address);
    // Stored as given, and so asked back as given: "5.0" stays "5.0", while an SR-830 sent
    // "SENS5.0" answers "5". An address without a lock-in is ignored.
    if (model != bus.models.end() && key && value) model->second.Set(key, value);
}

STAND_IN_EXPORT void GpibStandInSetSilent(int32_t address, const char* command, int32_t silent) {
    Bus& bus = TheBus();
    std::lock_guard guard(bus.lock);
    const auto model = bus.models.find(address);
    // Matches the whole command text exactly. A silenced command still appears in the log.
    if (model != bus.models.end() && command) model->second.SetSilent(command, silent != 0);
}

namespace {

// Returns the full length without the terminator, even when less was copied, so a caller can ask
// with a null buffer first and then allocate one byte more. "SENS?" and "STRT" make 11 bytes; a
// capacity of 8 receives 7 of them and a NUL.
int32_t CopyLines(const std::vector<std::string>& lines, char* buffer, int32_t capacity) {
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    if (buffer && capacity > 0) {
        const size_t n = std::min(all.size(), static_cast<size_t>(capacity - 1));
        std::memcpy(buffer, all.data(), n);
        buffer[n] = 0;
    }
    return static_cast<int32_t>(all.size());
}

}  // namespace

STAND_IN_EXPORT int32_t GpibStandInWritten(int32_t address, char* buffer, int32_t capacity) {
    Bus& bus = TheBus();
    std::lock_guard guard(bus.lock);
    return CopyLines(bus.log[address], buffer, capacity);
}

STAND_IN_EXPORT int32_t GpibStandInFound(char* buffer, int32_t capacity) {
    Bus& bus = TheBus();
    std::lock_guard guard(bus.lock);
    return CopyLines(bus.found, buffer, capacity);
}

STAND_IN_EXPORT int32_t GpibStandInTimeoutCode(int32_t address) {
    Bus& bus = TheBus();
    std::lock_guard guard(bus.lock);
    // -1 for an address the simulator has no record of; 13 after ibfind until ibtmo changes it.
    return bus.simulator->timeoutCode(address);
}
