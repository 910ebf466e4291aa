#pragma once
// Serial motor-controller boards on the far side of a pseudo-terminal.
//
// PtyPersona is the transport: a thread that hands every received byte to
// the persona and sends its answers, and a record of the commands received.
// MotorModel is the mechanics: one step counter per motor, a move keeps its
// motor busy for a number of busy polls, a reference run sets it to 0;
// MotorPersona, a persona with such mechanics, reads and sets them under its
// lock.
//
// AshfrondPersona speaks the Ashfrond board's protocol (and, with the
// "Z6x" drive and "Z45x" turret commands, the Quadrel controller's): in its main program
// single letters with comma-separated arguments, CR-terminated or raw, each
// confirmed with 'o' and followed by numbers and CR or one status character
// ('q' busy, 'z' idle); a space answers the program state ('F' main
// program, 'B' configuration mode, '*' boot monitor); the boot monitor and
// configuration mode with their 32-byte stored block ("I" reads it, "F",
// "D"<value>\0<index>\0 per byte and "K" write it, each acknowledged 0x02).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/serial_line.h"

namespace kestrola::hw::testing {

class PtyPersona {
public:
    PtyPersona();
    virtual ~PtyPersona();
    PtyPersona(const PtyPersona&) = delete;
    PtyPersona& operator=(const PtyPersona&) = delete;

    const std::string& devicePath() const { return pty_.devicePath(); }
    // Maps "COM<port>" to this persona.
    void mapToPort(int port) const;
    std::vector<std::string> commands() const;
    std::vector<std::string> commandsSince(size_t from) const;
    size_t commandCount() const;
    // Waits until `command` has come; `ms` only bounds a hang.
    bool waitForCommand(const std::string& command, int ms = 5000) const;
    // Waits until the latest command is `command` (`ms` only bounds a hang):
    // for a command sent last without an answer awaited, when an earlier one
    // of the same text has come.
    bool waitForLastCommand(const std::string& command, int ms = 5000) const;
    // From now on nothing is answered.
    void goSilent() { silent_ = true; }
    // The faults of a line that does not end. The next reply is replaced by
    // `pattern`, sent over and over without end while the line has room (an
    // instrument that streams and never ends its line).
    void StreamNextReply(std::string pattern);
    // The next reply goes out a byte at a time, a millisecond apart, with
    // `beforeEachByte` run before each (on the persona's thread, without the
    // lock): a test moves its clock there, so the reply dribbles as slowly
    // as it likes in the test's time.
    void DribbleNextReply(std::function<void()> beforeEachByte);
    // From now on each reply is held back and goes out in place of the next
    // one: the reader gets the previous request's answer.
    void AnswerLate();

protected:
    // Called on the persona's thread, with `lock_` held.
    virtual void onByte(uint8_t byte) = 0;
    // Called when no byte came for a while (with `lock_` held).
    virtual void onIdle() {}
    // Queues the bytes and writes what the line takes now; the rest goes
    // out as it makes room, so a long reply never blocks the thread.
    void send(const std::string& bytes);
    // With `lock_` held; wakes the waiters.
    void record(const std::string& command) {
        commands_.push_back(command);
        noted_.notify_all();
    }
    // Stops the thread; a derived destructor calls it first.
    void stop();

    mutable std::mutex lock_;

private:
    void run();
    // Writes what the line takes of the queue, topped up while streaming
    // (`lock_` held).
    void writeQueued();
    // One byte of a dribbling reply, if one is left.
    void dribbleOne();

    os::PseudoTerminal pty_;
    int wake_[2] = {-1, -1};
    std::atomic<bool> silent_{false};
    std::vector<std::string> commands_;
    mutable std::condition_variable noted_;  // a command was recorded
    std::thread thread_;
    std::string outgoing_;       // queued, not yet taken by the line
    std::string streamPattern_;  // replaces the next reply, sent without end
    bool streaming_ = false;
    std::function<void()> dribbleStep_;  // set: the next reply dribbles
    std::string dribbling_;              // what is left of a dribbling reply
    bool late_ = false;
    std::string held_;  // the reply held back while answering late
};

class MotorModel {
public:
    int32_t Position(int32_t motor) const;
    void SetPosition(int32_t motor, int32_t steps) { steps_[motor] = steps; }
    // A relative move: busy for the next `busyPolls` polls.
    void Move(int32_t motor, int32_t delta);
    // One busy poll: true while a move is running (each poll counts down).
    bool Poll();
    void SetBusyPolls(int32_t polls) { busyPolls_ = polls; }
    // Every poll answers busy.
    void SetStuck(bool stuck) { stuck_ = stuck; }
    int32_t PollCount() const { return polls_; }

private:
    std::map<int32_t, int32_t> steps_;
    int32_t busyPolls_ = 0;
    int32_t remaining_ = 0;
    int32_t polls_ = 0;
    bool stuck_ = false;
};

class MotorPersona : public PtyPersona {
public:
    int32_t Position(int32_t motor) const;
    void SetPosition(int32_t motor, int32_t steps);
    // Each move stays busy for this many busy polls.
    void SetBusyPolls(int32_t polls);

protected:
    MotorModel motors_;
};

class AshfrondPersona : public MotorPersona {
public:
    enum class State { Main, Config, Boot };

    // `identity` is the "z" reply without its 'o' ("v3.1 ASHK").
    explicit AshfrondPersona(std::string identity = "v2.4 ASHK", std::string main = "2.4",
                             State state = State::Main);
    ~AshfrondPersona() override;

    // Mechanics (Position, SetPosition, SetBusyPolls); motor keys: device
    // number for the grating, 100 * device + slit (or stage axis 21, 23) for
    // the slit motors.
    void SetStuck(bool stuck);
    int32_t PollCount() const;
    // The Quadrel drive ("Z60" sets, "Z61" moves, "Z62" reads, drive units)
    // and turret ("Z451" moves, "Z452" reads).
    double Drive(int32_t device) const;
    // The Quadrel firmware's filter wheel of `device` ("Z3" moves, "Z4"
    // reads; 3 until moved).
    int32_t Wheel(int32_t device) const;
    void SetDrive(int32_t device, double position);
    State state() const;
    void setState(State state);

    // The stored block (32 bytes, or longer as set).
    std::vector<uint8_t> block() const;
    void setBlock(const std::vector<uint8_t>& bytes);
    // The write of byte `index` is answered with `ack` instead of 0x02.
    void setByteAck(int32_t index, uint8_t ack);
    // The board keeps this byte value whatever is written at `index`.
    void setStuckByte(int32_t index, uint8_t value);
    // The block read ("I") answers only its first `bytes` bytes and then
    // nothing, as a line that drops part-way; npos answers the whole block.
    void cutBlockReply(size_t bytes);
    // The answer to a CR command starting with `word`, sent after 'o'.
    void setReply(const std::string& word, const std::string& reply);
    // A CR command starting with `word`, or the raw "A" or "L" given as the
    // word, is refused: `answer` ("b" a bad command, "e<number>\r" an error,
    // "" nothing) goes out in place of 'o'. For the raw busy polls "E" and
    // "l" the whole answer is replaced ("ox": confirmed, then no status).
    void setRefusal(const std::string& word, const std::string& answer);
    void liftRefusals();
    // The boot program's PROM bytes from `address` on ("R<address>" reads
    // one); a byte never set reads 0xFF.
    void setProm(uint16_t address, const std::string& text);

protected:
    void onByte(uint8_t byte) override;
    void onIdle() override;

private:
    void mainCommand(const std::string& text);
    void configByte(uint8_t byte);
    static std::vector<int32_t> numbers(const std::string& text);
    static double driveArgument(const std::string& text);

    std::string identity_, main_;
    State state_;
    bool quietProbe_ = false;
    std::string pending_;
    std::map<int32_t, double> drive_;
    // The grating drive's speeds per device as "B" gave them ("C" answers them).
    std::map<int32_t, std::string> driveSpeeds_;
    std::map<int32_t, int32_t> wheel_;
    int32_t turret_ = 0;
    std::vector<uint8_t> block_ = std::vector<uint8_t>(32, 0);
    std::map<int32_t, uint8_t> acks_, stuckBytes_;
    size_t blockReply_ = std::string::npos;
    std::map<uint32_t, uint8_t> prom_;
    std::map<std::string, std::string> replies_, refusals_;
    // Configuration-mode byte write: "D", value, index.
    int writeStage_ = 0;
    std::string writeValue_, writeIndex_;
};

// The SMC100 motion controller: commands "1XX" (or "1XX?", "1PA<number>")
// ended with CR LF, replies echoing the command ("1TS " for the state and
// the plain position read, the query form for the others) followed by the
// answer and CR. It starts NOT REFERENCED; "1OR" homes (HOMING for the busy
// polls, then READY from HOMING), "1PA" moves (MOVING, then READY from
// MOVING), "1ST" stops.
class Smc100Persona : public PtyPersona {
public:
    explicit Smc100Persona(std::string version = "SMC_CC 2.0.0");
    ~Smc100Persona() override;
    double Position() const;
    int32_t State() const;
    // Each home or move stays busy for this many state queries.
    void SetBusyPolls(int32_t polls);
    void SetStuck(bool stuck);
    void SetPositionerError(uint16_t error);
    // Takes every command and answers none.
    void SetSilent(bool silent);
    // Answers the state and position queries with their echo alone.
    void SetGarbled(bool garbled);

protected:
    void onByte(uint8_t byte) override;

private:
    void command(const std::string& text);

    std::atomic<bool> silent_{false};
    std::atomic<bool> garbled_{false};
    std::string version_;
    std::string pending_;
    double position_ = 0.0;
    int32_t state_ = 0x0A;
    int32_t settled_ = 0x0A;
    MotorModel motion_;
    uint16_t error_ = 0;
};

}  // namespace kestrola::hw::testing
