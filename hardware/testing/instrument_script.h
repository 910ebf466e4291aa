#pragma once
// The script of a simulated instrument: what it answers to each command.
// A command is matched as the exact bytes it arrives with (terminator
// included); the reply goes out in pieces, each after its own delay.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kestrola::hw::testing {

struct ReplyPiece {
    std::chrono::milliseconds delay{0};
    std::string bytes;
};

struct ScriptLine {
    std::string command;
    std::vector<ReplyPiece> reply;  // empty: the instrument stays silent
    bool closeAfter = false;        // network instruments: hang up after the reply
};

// A line whose whole reply goes out at once.
inline ScriptLine answer(std::string command, std::string reply) {
    return {std::move(command), {{std::chrono::milliseconds(0), std::move(reply)}}, false};
}

// Takes the next command off the front of `input`: the index of its script
// line, or -1 when more input is needed. Input that can begin no command is
// dropped up to its next terminator (CR, LF or NUL).
int nextCommand(const std::vector<ScriptLine>& script, std::string& input);

// What every simulated instrument shares: its script, the thread that serves
// it (woken to stop through a pipe) and the record of what it received.
class InstrumentBase {
public:
    InstrumentBase(const InstrumentBase&) = delete;
    InstrumentBase& operator=(const InstrumentBase&) = delete;

    // Everything received so far.
    std::string received() const;
    // Waits (bounded) until at least `n` bytes came in.
    bool waitForReceived(size_t n, std::chrono::milliseconds limit = std::chrono::seconds(5));

protected:
    explicit InstrumentBase(std::vector<ScriptLine> script);
    ~InstrumentBase();
    void start(std::function<void()> loop);
    // Ends the thread; derived destructors call it before closing their files.
    void stop();
    int wakeFd() const { return wake_[0]; }
    // Records `bytes`, then answers every whole command in `pending` through
    // `write`; true when an answered line asks to hang up.
    bool take(std::string& pending, const char* bytes, size_t n,
              const std::function<void(const std::string&)>& write);

private:
    std::vector<ScriptLine> script_;
    int wake_[2] = {-1, -1};
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::string received_;
    std::thread thread_;
};

}  // namespace kestrola::hw::testing
