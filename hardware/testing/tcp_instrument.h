#pragma once
// A network instrument on 127.0.0.1: listens on a free port, serves one
// connection after another from its script on its own thread, and records
// what it received. A line with closeAfter hangs up after its reply.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hardware/testing/instrument_script.h"
#include "platform/os/tcp_socket.h"

namespace kestrola::hw::testing {

class TcpInstrument : public InstrumentBase {
public:
    explicit TcpInstrument(std::vector<ScriptLine> script = {});
    ~TcpInstrument();

    uint16_t port() const { return port_; }
    // "127.0.0.1,<port>": the text after a device string's colon.
    std::string connection() const;
    int connections() const { return connections_.load(); }

private:
    void run();
    void serve(os::TcpSocket& client);

    os::TcpListener listener_;
    uint16_t port_ = 0;
    std::atomic<int> connections_{0};
};

}  // namespace kestrola::hw::testing
