#pragma once
// A simulated board on an EZ-USB FX2 microcontroller, for the personas of
// the USB detector and spectrometer controllers. It sits on a FakeBoardState
// (fake_usb.h) through its onControl and onBulk handlers and adds what a
// stateful board needs:
//
// - Vendor-request dispatcher: a handler per request code, or per request
//   code and index (boards that put a command code in the index). A handler
//   sees one Fx2Request: direction, request, value, index and the data
//   (bytes sent, or room for the reply that it fills and sizes). A request
//   without a handler stalls (E_FAIL), as a board that does not know it.
// - Log: every vendor request, and every bulk read as it is posted and as
//   it completes, in order, under one lock, so a test can check what the
//   controller sent and in which order relative to its read thread.
// - Bulk-IN queues per endpoint: bytes queued by the persona (usually a
//   frame from Fx2FrameGenerator when its start request arrives). A bulk
//   read blocks until bytes are there, for at most the read wait (real
//   time, a generous deadline), then answers the USB time-out. A board can
//   also be set silent: bulk reads answer the time-out at once, as the
//   driver does after its transfer time-out.
// - Standard FX2 requests on demand: internal RAM and CPU reset (0xA0),
//   EEPROM (0xA2), external RAM (0xA3), each on an Fx2Memory, and an I2C bus
//   on any request code with its own read and write indexes (fx2_memory.h).
//
// Handlers run on the thread of the transfer (the command thread for
// control requests, the controller's read thread for bulk reads); the
// dispatcher holds no lock while a handler runs, so a handler may queue
// bulk data. Persona state touched from both threads needs its own lock.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hardware/testing/fake_usb.h"
#include "hardware/testing/fx2/fx2_memory.h"

namespace kestrola::hw::testing {

// What the USB stack answers for a transfer that timed out.
HRESULT Fx2TimeoutResult();

struct Fx2Request {
    uint8_t direction = 0;  // 0 host to device, 1 device to host
    uint8_t request = 0;
    uint16_t value = 0;
    uint16_t index = 0;
    // The bytes sent (direction 0), or room for the reply (direction 1).
    std::span<uint8_t> data;
    // Bytes answered: a reply handler sets it (default: none); for a write
    // it starts as the bytes sent.
    uint32_t answered = 0;

    // Writes `bytes` into the reply, clipped to the room asked for.
    void reply(std::span<const uint8_t> bytes);
    void replyWord(uint16_t word);  // little-endian
};

// One entry of the log.
struct Fx2LogEntry {
    enum class Kind { request, bulkPosted, bulkDone };
    Kind kind = Kind::request;
    uint8_t direction = 0;
    uint8_t request = 0;
    uint16_t value = 0;
    uint16_t index = 0;
    std::vector<uint8_t> data;  // sent bytes of a write; none for a read
    uint8_t endpoint = 0;       // bulk entries
    uint32_t length = 0;        // bulk: asked for (posted), transferred (done)
    HRESULT result = S_OK;
};

// A memory request: the value is the address; a read fills the room asked
// for, a write stores what was sent. Fails where the range ends.
HRESULT Fx2MemoryRequest(Fx2Memory& memory, Fx2Request& r);

// The products an FX2 board enumerates as before its own program runs.
inline constexpr uint16_t kFx2LoaderProduct = 0x8613;
inline constexpr uint16_t kFx2RamTestProduct = 496;

// The CPU reset of a board that takes downloads into its internal RAM
// (0xA0): setting 0xE600 bit 0 holds the CPU, a download follows; on the
// release the board enumerates as the boot loader when nothing was
// written, as the RAM-test program after its reset vector 02 1E 00, else
// as its own program (a hex download, counted).
class Fx2CpuReset {
public:
    // Follows one request before the RAM serves it; the product the board
    // enumerates as when the request releases the CPU.
    std::optional<uint16_t> follow(const Fx2Request& r, const Fx2Memory& internalRam, uint16_t programProduct);
    int hexDownloads() const { return hexDownloads_; }

private:
    bool ramWritten_ = false;
    int hexDownloads_ = 0;
};

class Fx2Board {
public:
    using Handler = std::function<HRESULT(Fx2Request&)>;

    // Takes over the board's onControl and onBulk handlers.
    explicit Fx2Board(std::shared_ptr<FakeBoardState> board);
    ~Fx2Board();
    Fx2Board(const Fx2Board&) = delete;
    Fx2Board& operator=(const Fx2Board&) = delete;

    FakeBoardState& state() { return *board_; }

    // Dispatch: a handler for (request, index) wins over one for the request.
    void on(uint8_t request, Handler handler);
    void on(uint8_t request, uint16_t index, Handler handler);

    // Standard FX2 requests. Each address is the request's value.
    void serveInternalRam(Fx2Memory& ram);  // 0xA0; a write to 0xE600 sets the CPU reset
    void serveEeprom(Fx2Memory& eeprom, uint8_t request = 0xA2);
    void serveExternalRam(Fx2Memory& ram, uint8_t request = 0xA3);
    // String descriptors (6): index 0 the language list (English), any other
    // the product string as `product` gives it at the time.
    void serveStrings(std::function<std::u16string()> product);
    // An I2C bus: the device address is the value; `readIndex` and
    // `writeIndex` tell a read from a write.
    void serveI2c(Fx2I2cBus& bus, uint8_t request, uint16_t readIndex, uint16_t writeIndex);
    bool cpuHeldInReset() const;

    // Bulk-IN: bytes for the next reads of `endpoint` (0x82 etc.).
    void queueBulk(uint8_t endpoint, std::span<const uint8_t> bytes);
    size_t bulkQueued(uint8_t endpoint) const;
    // How long a bulk read waits for bytes before it times out (real time).
    void setBulkWait(std::chrono::milliseconds wait);
    // A silent board: bulk reads time out at once; queued bytes and bytes
    // queued while silent are dropped.
    void setSilent(bool silent);
    // Runs when a bulk read is posted (before it waits), with the endpoint
    // and the bytes asked for; lets a persona produce data on demand.
    void onBulkPosted(std::function<void(uint8_t endpoint, uint32_t length)> hook);
    // Ends every waiting bulk read with the time-out, and every later one
    // (a board pulled out).
    void unplug();

    // The log, copied under its lock.
    std::vector<Fx2LogEntry> log() const;
    std::vector<Fx2LogEntry> requests() const;  // vendor requests only
    // Requests with this code (and, when given, this index).
    std::vector<Fx2LogEntry> requests(uint8_t request) const;
    std::vector<Fx2LogEntry> requests(uint8_t request, uint16_t index) const;
    void clearLog();
    // Waits (real time, up to `wait`) until `done` holds over the log.
    bool waitForLog(const std::function<bool(const std::vector<Fx2LogEntry>&)>& done,
                    std::chrono::milliseconds wait = std::chrono::seconds(10)) const;

private:
    HRESULT control(const UsbControlSetup& setup, uint8_t* data, uint32_t* length);
    HRESULT bulk(uint8_t endpoint, uint8_t* data, uint32_t* length);
    void append(Fx2LogEntry entry);

    std::shared_ptr<FakeBoardState> board_;
    std::map<uint8_t, Handler> byRequest_;
    std::map<std::pair<uint8_t, uint16_t>, Handler> byRequestAndIndex_;
    std::function<void(uint8_t, uint32_t)> bulkPosted_;
    Fx2Memory* internalRam_ = nullptr;

    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    std::map<uint8_t, std::deque<uint8_t>> bulkIn_;
    std::vector<Fx2LogEntry> log_;
    std::chrono::milliseconds bulkWait_{10000};
    bool silent_ = false;
    bool unplugged_ = false;
};

}  // namespace kestrola::hw::testing
