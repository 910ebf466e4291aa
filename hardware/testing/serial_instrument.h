#pragma once
// A serial instrument on the far side of a pseudo-terminal. The port under
// test opens devicePath() (map a COM number to it with mapSerialPort); the
// instrument answers from its script on its own thread and records every
// byte it received. Input that matches no command is dropped up to its
// next terminator (CR, LF or NUL).

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hardware/testing/instrument_script.h"
#include "platform/os/serial_line.h"

namespace kestrola::hw::testing {

class SerialInstrument : public InstrumentBase {
public:
    explicit SerialInstrument(std::vector<ScriptLine> script = {});
    ~SerialInstrument();
    const std::string& devicePath() const { return pty_.devicePath(); }
    // Sends bytes unasked.
    void send(const std::string& bytes);

private:
    void run();

    os::PseudoTerminal pty_;
};

// Makes the settings name `device` for "COM<port>".
void mapSerialPort(int port, const std::string& device);

}  // namespace kestrola::hw::testing
