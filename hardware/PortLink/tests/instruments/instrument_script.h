#pragma once
// The script of a simulated instrument: what it answers to each command.
// A command is matched as the exact bytes it arrives with (terminator
// included); the reply goes out in pieces, each after its own delay.

#include <chrono>
#include <string>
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

}  // namespace kestrola::hw::testing
