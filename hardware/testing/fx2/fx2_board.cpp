/*
 * Simulates an FX2 board behind the hooks of a fake USB board. Control transfers become an
 * Fx2Request, go to a registered handler and are logged with their result; bulk reads wait for
 * bytes that queueBulk supplies. One mutex guards the log, the bulk queues and the unplugged and
 * silent flags, and one condition variable announces their changes, so a test can wait for traffic
 * with waitForLog. Handlers and the bulk hook run without that mutex and may call back into the
 * board. The helpers at the top serve memory requests and follow a program download through the
 * CPU's reset register.
 */
#include "hardware/testing/fx2/fx2_board.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "hardware/PortLink/system_error.h"

namespace kestrola::hw::testing {

HRESULT Fx2TimeoutResult() { return QVStatusFromSystemError(ETIMEDOUT); }

// The request's value is the address, and the transfer succeeds or fails as a whole; the index is
// not used.
HRESULT Fx2MemoryRequest(Fx2Memory& memory, Fx2Request& r) {
    const bool ok = r.direction == 1 ? memory.read(r.value, r.data) : memory.write(r.value, r.data);
    if (!ok) return E_FAIL;
    r.answered = static_cast<uint32_t>(r.data.size());
    return S_OK;
}

// Gives a product id only when the CPU is let out of reset. Writing 1 to 0xE600, then program
// bytes, then 0 to 0xE600 gives programProduct; the same without program bytes gives the loader's
// id.
std::optional<uint16_t> Fx2CpuReset::follow(const Fx2Request& r, const Fx2Memory& internalRam,
                                            uint16_t programProduct) {
    if (r.direction != 0) return std::nullopt;
    if (r.value != 0xE600 || r.data.empty()) {
        ramWritten_ = true;
        return std::nullopt;
    }
    if (r.data[0] & 1) {
        // Entering reset forgets earlier writes, so only bytes loaded while the CPU is held count
        // as a new program.
        ramWritten_ = false;
        return std::nullopt;
    }
    if (!ramWritten_) return kFx2LoaderProduct;
    // The RAM test is known by its first three bytes; it has its own product id and is not counted
    // as a download.
    const bool ramTest = internalRam.at(0) == 0x02 && internalRam.at(1) == 0x1E && internalRam.at(2) == 0x00;
    if (!ramTest) ++hexDownloads_;
    return ramTest ? kFx2RamTestProduct : programProduct;
}

void Fx2Request::reply(std::span<const uint8_t> bytes) {
    // Cut to the host's buffer; answered tells how much was really copied.
    const size_t n = std::min(bytes.size(), data.size());
    std::copy_n(bytes.begin(), n, data.begin());
    answered = static_cast<uint32_t>(n);
}

void Fx2Request::replyWord(uint16_t word) {
    // Low byte first: 0x1234 goes out as 34 12.
    const uint8_t bytes[2] = {uint8_t(word), uint8_t(word >> 8)};
    reply(bytes);
}

Fx2Board::Fx2Board(std::shared_ptr<FakeBoardState> board) : board_(std::move(board)) {
    board_->onControl = [this](const UsbControlSetup& setup, uint8_t* data, uint32_t* length) {
        return control(setup, data, length);
    };
    board_->onBulk = [this](uint8_t endpoint, uint8_t* data, uint32_t* length) {
        return bulk(endpoint, data, length);
    };
}

Fx2Board::~Fx2Board() {
    // Wakes bulk reads that still wait, which then end with the board-gone answer. The hooks are
    // taken back next, because they capture this and the shared board_ can outlive it.
    unplug();
    board_->onControl = nullptr;
    board_->onBulk = nullptr;
}

// A second handler for the same request replaces the first; one set with an index takes precedence
// over it.
void Fx2Board::on(uint8_t request, Handler handler) { byRequest_[request] = std::move(handler); }

void Fx2Board::on(uint8_t request, uint16_t index, Handler handler) {
    byRequestAndIndex_[{request, index}] = std::move(handler);
}

namespace {

Fx2Board::Handler memoryHandler(Fx2Memory& memory) {
    // Holds a reference, so the memory must live as long as the handler can be called.
    return [&memory](Fx2Request& r) { return Fx2MemoryRequest(memory, r); };
}

}  // namespace

void Fx2Board::serveInternalRam(Fx2Memory& ram) {
    // Kept besides the handler so that cpuHeldInReset can look at the reset register.
    internalRam_ = &ram;
    on(0xA0, memoryHandler(ram));
}

bool Fx2Board::cpuHeldInReset() const {
    // Bit 0 of 0xE600 holds the CPU in reset. Without internal RAM the answer is false.
    return internalRam_ && (internalRam_->at(0xE600) & 1) != 0;
}

void Fx2Board::serveEeprom(Fx2Memory& eeprom, uint8_t request) { on(request, memoryHandler(eeprom)); }

void Fx2Board::serveExternalRam(Fx2Memory& ram, uint8_t request) { on(request, memoryHandler(ram)); }

void Fx2Board::serveStrings(std::function<std::u16string()> product) {
    // Request 6 is USB's GET_DESCRIPTOR, with the string's index in the low byte of the value.
    // Index 0 asks for the languages and gets 0x0409, US English; any other index gets the
    // product's name, fetched anew for each request.
    on(6, [product = std::move(product)](Fx2Request& r) {
        if (uint8_t(r.value) == 0) r.reply(std::vector<uint8_t>{4, 3, 0x09, 0x04});
        else r.reply(UsbStringDescriptor(product()));
        return S_OK;
    });
}

void Fx2Board::serveI2c(Fx2I2cBus& bus, uint8_t request, uint16_t readIndex, uint16_t writeIndex) {
    auto handler = [&bus](Fx2Request& r) -> HRESULT {
        // The low seven bits are the I2C address. The direction decides between read and write, so
        // the same handler serves both indexes.
        const uint8_t device = static_cast<uint8_t>(r.value & 0x7F);
        const bool ok = r.direction == 1 ? bus.read(device, r.data) : bus.write(device, r.data);
        if (!ok) return E_FAIL;
        r.answered = static_cast<uint32_t>(r.data.size());
        return S_OK;
    };
    on(request, readIndex, handler);
    on(request, writeIndex, handler);
}

HRESULT Fx2Board::control(const UsbControlSetup& setup, uint8_t* data, uint32_t* length) {
    Fx2Request r;
    r.direction = setup.direction;
    r.request = setup.request;
    r.value = setup.value;
    r.index = setup.index;
    // A null buffer becomes an empty span, whatever the length says.
    r.data = std::span<uint8_t>(data, data ? *length : 0);
    // A write counts as taken in full unless the handler says otherwise, whereas a read has
    // answered nothing until the handler replies.
    r.answered = setup.direction == 0 ? static_cast<uint32_t>(r.data.size()) : 0;

    Fx2LogEntry entry;
    entry.direction = r.direction;
    entry.request = r.request;
    entry.value = r.value;
    entry.index = r.index;
    // For a read the buffer holds no data from the host yet, so there is nothing to log.
    if (r.direction == 0) entry.data.assign(r.data.begin(), r.data.end());

    Handler* handler = nullptr;
    if (auto h = byRequestAndIndex_.find({r.request, r.index}); h != byRequestAndIndex_.end())
        handler = &h->second;
    else if (auto g = byRequest_.find(r.request); g != byRequest_.end())
        handler = &g->second;
    // Logged before the handler runs, so the order of the log is the order
    // the board saw the requests in, even when a handler releases a reader.
    const size_t at = [&] {
        std::lock_guard hold(lock_);
        log_.push_back(std::move(entry));
        // An index rather than a reference, because entries added while the handler runs may move
        // the vector's storage.
        return log_.size() - 1;
    }();
    // Called without lock_, so a handler can use queueBulk and the other methods that lock it. A
    // request without a handler fails.
    const HRESULT hr = handler ? (*handler)(r) : E_FAIL;
    *length = SUCCEEDED(hr) ? r.answered : 0;
    {
        std::lock_guard hold(lock_);
        log_[at].result = hr;
    }
    changed_.notify_all();
    return hr;
}

HRESULT Fx2Board::bulk(uint8_t endpoint, uint8_t* data, uint32_t* length) {
    const uint32_t asked = *length;
    Fx2LogEntry posted;
    posted.kind = Fx2LogEntry::Kind::bulkPosted;
    posted.endpoint = endpoint;
    posted.length = asked;
    append(posted);
    // The hook comes after the log entry and before the lock, so it can queue the very bytes this
    // read is about to wait for.
    if (bulkPosted_) bulkPosted_(endpoint, asked);

    std::unique_lock hold(lock_);
    auto& queue = bulkIn_[endpoint];
    // A silent board skips the wait and times out at once. Otherwise the wait ends with the first
    // byte queued, not when the asked length is there.
    const bool ready = !silent_ && changed_.wait_for(hold, bulkWait_, [&] {
        return unplugged_ || !queue.empty();
    });
    HRESULT hr = S_OK;
    uint32_t n = 0;
    // Tested first, so an unplugged board answers as gone even when it is silent or has bytes
    // queued.
    if (unplugged_) {
        hr = QVStatusFromSystemError(ENODEV);  // as the USB library answers for a board gone
    } else if (!ready) {
        hr = Fx2TimeoutResult();
    } else {
        // Asked for 64 with 10 queued, the read returns 10; asked for 4, it leaves 6 for the next
        // read.
        n = std::min<uint32_t>(asked, static_cast<uint32_t>(queue.size()));
        std::copy_n(queue.begin(), n, data);
        queue.erase(queue.begin(), queue.begin() + n);
    }
    *length = n;
    Fx2LogEntry done;
    done.kind = Fx2LogEntry::Kind::bulkDone;
    done.endpoint = endpoint;
    done.length = n;
    done.result = hr;
    // Pushed directly, because append would lock the mutex already held here.
    log_.push_back(std::move(done));
    hold.unlock();
    changed_.notify_all();
    return hr;
}

void Fx2Board::append(Fx2LogEntry entry) {
    {
        std::lock_guard hold(lock_);
        log_.push_back(std::move(entry));
    }
    changed_.notify_all();
}

void Fx2Board::queueBulk(uint8_t endpoint, std::span<const uint8_t> bytes) {
    {
        std::lock_guard hold(lock_);
        if (silent_) return;  // a silent board sends nothing, then or later
        auto& queue = bulkIn_[endpoint];
        queue.insert(queue.end(), bytes.begin(), bytes.end());
    }
    changed_.notify_all();
}

size_t Fx2Board::bulkQueued(uint8_t endpoint) const {
    std::lock_guard hold(lock_);
    auto q = bulkIn_.find(endpoint);
    // Looked up with find, so asking about an endpoint creates no queue for it.
    return q == bulkIn_.end() ? 0 : q->second.size();
}

void Fx2Board::setBulkWait(std::chrono::milliseconds wait) {
    std::lock_guard hold(lock_);
    bulkWait_ = wait;
}

void Fx2Board::setSilent(bool silent) {
    std::lock_guard hold(lock_);
    silent_ = silent;
    // Bytes queued before the board fell silent are dropped as well.
    if (silent) bulkIn_.clear();
}

void Fx2Board::onBulkPosted(std::function<void(uint8_t, uint32_t)> hook) {
    bulkPosted_ = std::move(hook);
}

void Fx2Board::unplug() {
    {
        std::lock_guard hold(lock_);
        // Nothing here sets this back, so an unplugged board stays gone.
        unplugged_ = true;
    }
    changed_.notify_all();
}

std::vector<Fx2LogEntry> Fx2Board::log() const {
    std::lock_guard hold(lock_);
    // A copy, so the caller can walk through it while new transfers are logged.
    return log_;
}

std::vector<Fx2LogEntry> Fx2Board::requests() const {
    std::vector<Fx2LogEntry> out;
    // Works on a snapshot of the log and leaves out the bulk entries; the two narrower overloads
    // filter this result further.
    for (auto& e : log())
        if (e.kind == Fx2LogEntry::Kind::request) out.push_back(e);
    return out;
}

std::vector<Fx2LogEntry> Fx2Board::requests(uint8_t request) const {
    std::vector<Fx2LogEntry> out;
    for (auto& e : requests())
        if (e.request == request) out.push_back(e);
    return out;
}

std::vector<Fx2LogEntry> Fx2Board::requests(uint8_t request, uint16_t index) const {
    std::vector<Fx2LogEntry> out;
    for (auto& e : requests(request))
        if (e.index == index) out.push_back(e);
    return out;
}

void Fx2Board::clearLog() {
    std::lock_guard hold(lock_);
    log_.clear();
}

bool Fx2Board::waitForLog(const std::function<bool(const std::vector<Fx2LogEntry>&)>& done,
                          std::chrono::milliseconds wait) const {
    std::unique_lock hold(lock_);
    // Entries already in the log count, so this may return at once. done runs with lock_ held and
    // must judge by the vector it is given; calling log() or requests() from it would deadlock. At
    // time-out the result is its last answer.
    return changed_.wait_for(hold, wait, [&] { return done(log_); });
}

}  // namespace kestrola::hw::testing
