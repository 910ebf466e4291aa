#pragma once
// The register scripts of the OEM CCD boards' table files. The file's words
// are joined without separator; every "U" starts a command with a two-letter
// code:
//   URT@dddddd;          repeat the next command d times
//   UWP@aaaa,bb;         write byte bb to register aaaa (repeated: the
//                        following addresses)
//   UWN@aaaa,bb,...;     write every byte to the same register
//   UIW@nnnn,bb,...;     one I2C block write with request value nnnn
// (hex digits in either case). Unknown codes are skipped; a malformed
// command ends the parse, keeping what was parsed before it.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/hresult.h"

class CQVOEMCCD;

class CQVTableScript {
public:
    enum Kind : int32_t { WP = 1, WN = 3, IW = 5, RT = 6 };
    struct Command {
        int32_t kind = 0;
        int32_t argument = 0;
        int32_t firstValue = 0;
        int32_t endValue = 0;
    };
    // The I2C block of one IW command.
    static constexpr size_t kMaxBlock = 100;

    explicit CQVTableScript(CQVOEMCCD& controller) : m_controller(controller) {}

    // False for an empty text or a malformed command.
    bool Parse(const std::string& text);
    // E_FAIL for an empty list; the first negative write result stops it.
    HRESULT Execute();
    const std::vector<Command>& Commands() const { return m_commands; }
    const std::vector<uint8_t>& Values() const { return m_values; }

private:
    bool ParseCommand(const std::string& code);
    bool Expect(char c);
    bool Remain(size_t n) const { return m_position + n <= m_text.size(); }
    int32_t Hex(size_t digits);
    bool ParseValueList(int32_t kind);

    std::vector<Command> m_commands;
    std::vector<uint8_t> m_values;
    CQVOEMCCD& m_controller;
    std::string m_text;
    size_t m_position = 0;
};
