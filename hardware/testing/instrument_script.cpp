/*
 * Matches the bytes a simulated instrument receives against its script and sends the scripted
 * replies. take() records the bytes, then draws whole commands from the caller's buffer through
 * nextCommand() until none is left. The record has its own lock, so a test can read it or wait on
 * it while a delayed reply is still going out.
 */
#include "hardware/testing/instrument_script.h"

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

namespace kestrola::hw::testing {

int nextCommand(const std::vector<ScriptLine>& script, std::string& input) {
    if (script.empty()) {
        input.clear();  // a listener only: nothing to match
        return -1;
    }
    for (;;) {
        bool possible = false;
        for (size_t i = 0; i < script.size(); ++i) {
            const std::string& c = script[i].command;
            if (c.empty()) continue;
            // The first listed command that fits wins: with "A" before "AB", the input "AB" gives
            // "A" and leaves "B".
            if (input.compare(0, c.size(), c) == 0) {
                input.erase(0, c.size());
                return static_cast<int>(i);
            }
            // Empty input counts as the start of a command, which ends the loop once everything is
            // consumed.
            if (c.size() > input.size() && c.compare(0, input.size(), input) == 0) possible = true;
        }
        if (possible) return -1;
        // The length 3 keeps the NUL in the set.
        const size_t end = input.find_first_of(std::string("\r\n\0", 3));
        if (end == std::string::npos) return -1;
        input.erase(0, end + 1);
    }
}

InstrumentBase::InstrumentBase(std::vector<ScriptLine> script) : script_(std::move(script)) {
    if (::pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
}

InstrumentBase::~InstrumentBase() {
    stop();
    ::close(wake_[0]);
    ::close(wake_[1]);
}

void InstrumentBase::start(std::function<void()> loop) {
    thread_ = std::thread(std::move(loop));
}

void InstrumentBase::stop() {
    // Lets a derived destructor stop first and the base destructor call this again.
    if (!thread_.joinable()) return;
    const char stop = 1;
    (void)::write(wake_[1], &stop, 1);
    // Returns only when the loop does, so the loop must end once wakeFd() is readable.
    thread_.join();
}

std::string InstrumentBase::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

bool InstrumentBase::waitForReceived(size_t n, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, limit, [&] { return received_.size() >= n; });
}

bool InstrumentBase::take(std::string& pending, const char* bytes, size_t n,
                          const std::function<void(const std::string&)>& write) {
    {
        std::lock_guard lock(mutex_);
        received_.append(bytes, n);
    }
    arrived_.notify_all();
    pending.append(bytes, n);
    for (int line; (line = nextCommand(script_, pending)) >= 0;) {
        for (const ReplyPiece& piece : script_[line].reply) {
            if (piece.delay.count() > 0) std::this_thread::sleep_for(piece.delay);
            write(piece.bytes);
        }
        // Whatever is left in `pending` stays unanswered.
        if (script_[line].closeAfter) return true;
    }
    return false;
}

}  // namespace kestrola::hw::testing
