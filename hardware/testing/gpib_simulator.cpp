/*
 * Plays the GPIB driver in memory, over one record per instrument address. ibdev and ibfind turn
 * an address or a name into a descriptor, which calls such as ibwrt and ibrd resolve back to the
 * record through byDescriptor. A write appends its replies to the record's output and a read takes
 * bytes from the front of it. Each ib call locks mutex_, counts itself and leaves its outcome
 * through finish for status() to fetch. The private helpers take no lock and rely on the caller
 * holding it.
 */
#include "hardware/testing/gpib_simulator.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace kestrola::hw::testing {

namespace {

// The bus's own status words, as the driver's wire numbers them: ibsta bits
// and iberr values, apart from the transport's names for them.
constexpr int32_t kErr = 0x8000, kTimo = 0x4000, kEnd = 0x2000, kCmpl = 0x0100;
constexpr int32_t kEdvr = 0, kEnol = 2, kEarg = 4, kEabo = 6;
constexpr int32_t kEosEnabled = 0x0400;  // REOS: a read ends at the EOS byte

}  // namespace

// Updates a record that already exists, so its descriptors, name, time-out and unread output
// survive. A responder set earlier also stays and takes precedence over the new script in ibwrt.
void GpibSimulator::addInstrument(int32_t address, std::vector<ScriptLine> script,
                                  uint8_t statusByte) {
    std::lock_guard lock(mutex_);
    Instrument& i = instruments_[address];
    i.script = std::move(script);
    i.statusByte = statusByte;
    i.present = true;
}

void GpibSimulator::addResponder(int32_t address, Responder responder,
                                 std::function<uint8_t()> status) {
    std::lock_guard lock(mutex_);
    Instrument& i = instruments_[address];
    i.responder = std::move(responder);
    i.status = std::move(status);
    i.present = true;
}

// Upper-cased because ibfind compares in upper case. Naming alone does not make the instrument
// present: writes still fail with ENOL until it is added.
void GpibSimulator::nameInstrument(int32_t address, const std::string& name) {
    std::lock_guard lock(mutex_);
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    instruments_[address].name = upper;
}

// Goes behind whatever is still unread, so one read can return the end of an old reply together
// with the new one.
void GpibSimulator::queueReply(int32_t address, const std::string& bytes) {
    std::lock_guard lock(mutex_);
    instruments_[address].output += bytes;
}

std::string GpibSimulator::written(int32_t address) const {
    std::lock_guard lock(mutex_);
    auto it = instruments_.find(address);
    return it == instruments_.end() ? std::string() : it->second.written;
}

int32_t GpibSimulator::timeoutCode(int32_t address) const {
    std::lock_guard lock(mutex_);
    auto it = instruments_.find(address);
    return it == instruments_.end() ? -1 : it->second.timeout;
}

bool GpibSimulator::online(int32_t address) const {
    std::lock_guard lock(mutex_);
    auto it = instruments_.find(address);
    return it != instruments_.end() && it->second.online;
}

int GpibSimulator::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

GpibStatus GpibSimulator::status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

// Returns ibsta so that a call can end with it. Successful calls pass the old iberr back in, so an
// error code stays readable until the next failure replaces it.
int32_t GpibSimulator::finish(int32_t ibsta, int32_t iberr, int64_t ibcnt) {
    status_ = {ibsta, iberr, ibcnt};
    return ibsta;
}

// Descriptor 1 is descriptors_[0]. A board descriptor holds address -1, which has no record, so it
// gives null like an unknown descriptor and the caller reports EARG.
GpibSimulator::Instrument* GpibSimulator::byDescriptor(int32_t ud) {
    if (ud < 1 || ud > static_cast<int32_t>(descriptors_.size())) return nullptr;
    auto it = instruments_.find(descriptors_[ud - 1]);
    return it == instruments_.end() ? nullptr : &it->second;
}

int32_t GpibSimulator::ibdev(int32_t, int32_t pad, int32_t, int32_t tmo, int32_t, int32_t eos) {
    std::lock_guard lock(mutex_);
    ++calls_;
    if (pad < 0 || pad > 30) {
        finish(kErr, kEarg, 0);
        return -1;
    }
    // Creates the record when there is none, but without `present`: opening an empty address
    // succeeds and the first write reports ENOL. Descriptors for the same address share one
    // record, and with it the time-out and EOS setting.
    Instrument& i = instruments_[pad];
    i.online = true;
    i.timeout = tmo;
    i.eos = eos;
    descriptors_.push_back(pad);
    finish(kCmpl, status_.iberr, 0);
    return static_cast<int32_t>(descriptors_.size());
}

int32_t GpibSimulator::ibdma(int32_t, int32_t) {
    std::lock_guard lock(mutex_);
    ++calls_;
    return finish(kCmpl, status_.iberr, 0);
}

int32_t GpibSimulator::ibonl(int32_t ud, int32_t v) {
    std::lock_guard lock(mutex_);
    ++calls_;
    Instrument* i = byDescriptor(ud);
    if (!i) return finish(kErr, kEarg, 0);
    // Only recorded for online(); reads and writes do not look at it.
    i->online = v != 0;
    return finish(kCmpl, status_.iberr, 0);
}

int32_t GpibSimulator::ibtmo(int32_t ud, int32_t v) {
    std::lock_guard lock(mutex_);
    ++calls_;
    Instrument* i = byDescriptor(ud);
    // Codes run from 0 to 17; a refused one leaves the old code in place. The code is stored but
    // never waited for.
    if (!i || v < 0 || v > 17) return finish(kErr, kEarg, 0);
    i->timeout = v;
    return finish(kCmpl, status_.iberr, 0);
}

int32_t GpibSimulator::ibeos(int32_t ud, int32_t v) {
    std::lock_guard lock(mutex_);
    ++calls_;
    Instrument* i = byDescriptor(ud);
    if (!i) return finish(kErr, kEarg, 0);
    i->eos = v;
    return finish(kCmpl, status_.iberr, 0);
}

int32_t GpibSimulator::ibrd(int32_t ud, void* buffer, int64_t count) {
    std::lock_guard lock(mutex_);
    ++calls_;
    Instrument* i = byDescriptor(ud);
    if (!i) return finish(kErr, kEarg, 0);
    // With nothing queued the read fails at once, whatever time-out is set.
    if (i->output.empty()) return finish(kErr | kTimo | kCmpl, kEabo, 0);
    size_t n = std::min<size_t>(static_cast<size_t>(count), i->output.size());
    // END is reported only when the read empties the queue: of "1,2\n", a read of 2 bytes gets
    // "1," without END, and the next gets the rest with END.
    bool end = n == i->output.size();
    // The low byte of eos is the character to stop at. With 0x040A and "1\n2\n" queued, a read of
    // 10 bytes returns "1\n" with END and leaves "2\n" for the next. An EOS byte beyond the
    // requested count has no effect.
    if (i->eos & kEosEnabled) {
        const size_t stop = i->output.find(static_cast<char>(i->eos & 0xFF));
        if (stop != std::string::npos && stop < n) {
            n = stop + 1;
            end = true;
        }
    }
    std::memcpy(buffer, i->output.data(), n);
    i->output.erase(0, n);
    return finish(kCmpl | (end ? kEnd : 0), status_.iberr, static_cast<int64_t>(n));
}

int32_t GpibSimulator::ibwrt(int32_t ud, const void* buffer, int64_t count) {
    std::lock_guard lock(mutex_);
    ++calls_;
    Instrument* i = byDescriptor(ud);
    if (!i) return finish(kErr, kEarg, 0);
    // Checked before anything is stored, so a refused write does not show in written().
    if (!i->present) return finish(kErr | kCmpl, kEnol, 0);
    const std::string bytes(static_cast<const char*>(buffer), static_cast<size_t>(count));
    i->written += bytes;
    if (i->responder) {
        i->output += i->responder(bytes);
        return finish(kCmpl | kEnd, status_.iberr, count);
    }
    // Bytes collect in `pending`, so a command may arrive over several writes; the loop goes on
    // until nextCommand finds no further one.
    i->pending += bytes;
    for (int line; (line = nextCommand(i->script, i->pending)) >= 0;)
        for (const ReplyPiece& piece : i->script[line].reply) i->output += piece.bytes;
    return finish(kCmpl | kEnd, status_.iberr, count);
}

// A status function, when given, takes the place of the fixed byte. It runs under the bus lock, so
// it must not call the simulator.
int32_t GpibSimulator::ibrsp(int32_t ud, char* status) {
    std::lock_guard lock(mutex_);
    ++calls_;
    Instrument* i = byDescriptor(ud);
    if (!i) return finish(kErr, kEarg, 0);
    *status = static_cast<char>(i->status ? i->status() : i->statusByte);
    return finish(kCmpl, status_.iberr, 1);
}

namespace {

// False when nothing follows the prefix, so "DEV" and "GPIB" alone are not accepted as names.
bool digitsFrom(const std::string& text, size_t first) {
    return first < text.size() &&
           std::all_of(text.begin() + static_cast<std::ptrdiff_t>(first), text.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// Gives the address, kBoard for a board, or -2 when nothing answers to the name. Names set by a
// test are tried first and so win over the default forms.
int32_t GpibSimulator::addressNamed(const std::string& upperName) const {
    for (const auto& [address, instrument] : instruments_)
        if (instrument.name == upperName) return address;
    if (upperName.rfind("GPIB", 0) == 0 && digitsFrom(upperName, 4)) return kBoard;
    // Five characters allow at most two digits, which also keeps std::stoi in range: "DEV8" and
    // "DEV08" give 8, "DEV100" is refused here and "DEV31" by the limit below.
    if (upperName.rfind("DEV", 0) != 0 || upperName.size() > 5 || !digitsFrom(upperName, 3))
        return -2;
    const int32_t address = std::stoi(upperName.substr(3));
    auto it = instruments_.find(address);
    // A device renamed by the test answers only to its new name.
    if (address > 30 || (it != instruments_.end() && !it->second.name.empty())) return -2;
    return address;
}

int32_t GpibSimulator::ibfind(const char* name) {
    std::lock_guard lock(mutex_);
    ++calls_;
    std::string upper = name ? name : "";
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const int32_t address = addressNamed(upper);
    if (address == -2) {
        finish(kErr, kEdvr, 0);
        return -1;
    }
    // The board gets a descriptor but no record. For a device, each ibfind sets the time-out back
    // to the default, undoing an earlier ibtmo.
    if (address != kBoard) {
        Instrument& i = instruments_[address];
        i.online = true;
        i.timeout = kFoundTimeout;
    }
    descriptors_.push_back(address);
    finish(kCmpl, status_.iberr, 0);
    return static_cast<int32_t>(descriptors_.size());
}

}  // namespace kestrola::hw::testing
