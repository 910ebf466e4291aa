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

#include "hardware/PortLink/tests/instruments/instrument_script.h"

namespace kestrola::hw::testing {

class TcpInstrument {
public:
    explicit TcpInstrument(std::vector<ScriptLine> script = {});
    ~TcpInstrument();
    TcpInstrument(const TcpInstrument&) = delete;
    TcpInstrument& operator=(const TcpInstrument&) = delete;

    uint16_t port() const { return port_; }
    // "127.0.0.1,<port>": the text after a device string's colon.
    std::string connection() const;
    std::string received() const;
    bool waitForReceived(size_t n, std::chrono::milliseconds limit = std::chrono::seconds(5));
    int connections() const { return connections_.load(); }

private:
    void run();
    void serve(int client);

    std::vector<ScriptLine> script_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    uint16_t port_ = 0;
    std::atomic<int> connections_{0};
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::string received_;
    std::thread thread_;
};

}  // namespace kestrola::hw::testing
