#pragma once
// What the stage controllers' personas on a pseudo-terminal share (the
// motor boards' personas have their own PtyPersona, which offers neither the
// line's speed nor a hang-up): the terminal,
// the thread that reads what the port under test writes (woken to stop
// through a pipe), the record of the commands a persona took, and the
// bounded wait for one of them. A persona takes the bytes in received() on
// that thread, with the lock held, and answers through reply().

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/serial_line.h"

namespace kestrola::hw::testing {

class PtyPeer {
public:
    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;

    const std::string& devicePath() const { return path_; }
    // Makes the settings name this terminal for "COM<port>".
    void mapToPort(int port) const;
    std::vector<std::string> commands() const;
    void clearCommands();
    // Waits until `command` came, woken as each command is noted; the bound
    // only keeps a test from hanging when it never comes.
    bool waitForCommand(const std::string& command, int timeoutMs = 5000) const;
    // Waits until at least `count` commands were noted since the last clear.
    bool waitForCommands(size_t count, int timeoutMs = 5000) const;
    // The line as the port set it, "19200,e,8,2", as a persona that notes
    // it saw it last (noteFraming); empty before.
    std::string framing() const;
    // Each reply waits this much real time first, as a peer on a busy
    // machine may be scheduled late.
    void setReplyDelay(std::chrono::milliseconds delay) { replyDelayMs_ = delay.count(); }

protected:
    PtyPeer();
    virtual ~PtyPeer();
    // Starts the reading thread; the derived constructor's last step.
    void start();
    // Ends it; the derived destructor's first step.
    void stop();
    // Bytes from the port, on the reading thread with mutex_ held.
    virtual void received(const char* bytes, size_t n) = 0;
    // Records a command (mutex_ held).
    void note(const std::string& command) {
        commands_.push_back(command);
        noted_.notify_all();
    }
    // Records the terminal's framing now (mutex_ held); kept as it was when
    // the settings cannot be read.
    void noteFraming();
    // Takes bytes of lines ended by CR LF (mutex_ held): each whole line is
    // noted as a command and handed to `line`, a partial one waits for the
    // rest.
    void takeCrLfLines(const char* bytes, size_t n, const std::function<void(const std::string&)>& line);
    void reply(const std::string& bytes);
    // Hangs up: the port's next write meets a closed line.
    void hangUp();
    int32_t lineBaud() const { return pty_ ? pty_->lineBaud() : 0; }
    int master() const { return pty_ ? pty_->master() : -1; }

    mutable std::mutex mutex_;

private:
    void run();

    std::unique_ptr<os::PseudoTerminal> pty_;
    std::string path_;
    int wake_[2] = {-1, -1};
    std::thread thread_;
    std::vector<std::string> commands_;
    mutable std::condition_variable noted_;
    std::string framing_, partialLine_;
    std::atomic<int64_t> replyDelayMs_{0};
};

}  // namespace kestrola::hw::testing
