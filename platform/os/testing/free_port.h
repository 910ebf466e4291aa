#pragma once
// A loopback port for a test server that a test picks before the server
// listens. It lies below the system's ephemeral range, where other processes'
// outgoing connections and listeners on port 0 never land: a port the system
// handed out and the test let go could be taken by any of them in between.
// Each test program starts at its own place in the range.

#include <unistd.h>

#include <cstdint>

#include "platform/os/tcp_socket.h"

namespace kestrola::testing {

inline uint16_t FreeLoopbackPort() {
    constexpr int kFirst = 20000, kCount = 12000;
    static int next = static_cast<int>((static_cast<uint32_t>(::getpid()) * 2654435761u) % kCount);
    for (int tries = 0; tries < kCount; ++tries) {
        const int port = kFirst + (next++ % kCount);
        kestrola::os::TcpListener probe;
        if (probe.listen("127.0.0.1", static_cast<uint16_t>(port), 1) == 0)
            return static_cast<uint16_t>(port);
    }
    return 0;
}

}  // namespace kestrola::testing
