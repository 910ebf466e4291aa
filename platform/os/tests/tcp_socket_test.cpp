#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/os/tcp_socket.h"
#include "platform/os/testing/free_port.h"

using namespace kestrola::os;
using namespace std::chrono_literals;

namespace {

struct Loopback {
    Loopback() { EXPECT_EQ(listener.listen("127.0.0.1", 0, 4), 0); }
    // A connected pair: the client end and the end the listener accepted.
    void connectPair(TcpSocket* client, TcpSocket* server, std::string* peer = nullptr) {
        ASSERT_EQ(client->connect("127.0.0.1", listener.port()), 0);
        ASSERT_EQ(listener.accept(server, 5000, peer), 0);
    }
    TcpListener listener;
};

TEST(TcpSocket, BytesGoBothWaysAndTheClosedPeerReadsAsZero) {
    Loopback loop;
    TcpSocket client, server;
    std::string peer;
    loop.connectPair(&client, &server, &peer);
    EXPECT_EQ(peer, "127.0.0.1");
    EXPECT_EQ(client.localAddress(), "127.0.0.1");
    EXPECT_EQ(server.peerAddress(), "127.0.0.1");

    ASSERT_EQ(client.sendAll("ping", 4, 5000), 0);
    char buffer[16] = {};
    size_t got = 0;
    ASSERT_EQ(server.receive(buffer, sizeof buffer, &got, 5000), 0);
    EXPECT_EQ(std::string(buffer, got), "ping");

    // Nothing more: the wait runs out; then the peer's close reads as 0 bytes.
    EXPECT_EQ(client.receive(buffer, sizeof buffer, &got, 20), ETIMEDOUT);
    server.close();
    ASSERT_EQ(client.receive(buffer, sizeof buffer, &got, 5000), 0);
    EXPECT_EQ(got, 0u);
    // Sending into a closed connection fails without a signal.
    int rc = 0;
    for (int i = 0; i < 5000 && rc == 0; ++i) {
        rc = client.sendAll("x", 1);
        if (rc == 0) std::this_thread::sleep_for(1ms);  // until the peer's reset is in
    }
    EXPECT_TRUE(rc == EPIPE || rc == ECONNRESET) << rc;
}

TEST(TcpSocket, ConnectAndListenErrorsAreTheirCodes) {
    // A port below the ephemeral range, free and closed again: nothing listens there.
    const uint16_t closedPort = kestrola::testing::FreeLoopbackPort();
    ASSERT_NE(closedPort, 0);

    TcpSocket socket;
    struct Case {
        const char* what;
        std::string host;
        uint16_t port;
        int expected;
    } cases[] = {
        {"a name that does not resolve", "no-such-host.invalid", 80, EHOSTUNREACH},
        {"no host", "", 80, EHOSTUNREACH},
        {"a port nobody listens on", "127.0.0.1", closedPort, ECONNREFUSED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(socket.connect(c.host, c.port), c.expected);
        EXPECT_FALSE(socket.isOpen());
        ConnectOptions stepped;
        stepped.timeoutMs = 5000;
        EXPECT_EQ(socket.connect(c.host, c.port, stepped), c.expected);
    }
    char byte = 0;
    size_t got = 0;
    EXPECT_EQ(socket.receive(&byte, 1, &got), ENOTCONN);
    EXPECT_EQ(socket.sendAll("x", 1), ENOTCONN);

    TcpListener listener;
    EXPECT_EQ(listener.listen("300.1.2.3", 0, 1), EINVAL);
    EXPECT_EQ(listener.listen("127.0.0.1", 0, 1), 0);
    TcpSocket none;
    EXPECT_EQ(listener.accept(&none, 10), ETIMEDOUT);
}

// A listener whose queue is full leaves a connect unanswered: the time-out
// and the abort flag end it.
TEST(TcpSocket, AnUnansweredConnectEndsAtItsTimeOutOrItsAbort) {
    TcpListener full;
    ASSERT_EQ(full.listen("127.0.0.1", 0, 0), 0);
    std::vector<TcpSocket> queued(4);
    ConnectOptions quick;
    quick.timeoutMs = 200;
    for (TcpSocket& s : queued) s.connect("127.0.0.1", full.port(), quick);

    TcpSocket late;
    ConnectOptions limited;
    limited.timeoutMs = 300;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(late.connect("127.0.0.1", full.port(), limited), ETIMEDOUT);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);

    std::atomic<bool> abort{false};
    ConnectOptions abortable;
    abortable.timeoutMs = 60000;
    abortable.abort = &abort;
    std::thread aborter([&] { abort = true; });
    EXPECT_EQ(late.connect("127.0.0.1", full.port(), abortable), ECANCELED);
    aborter.join();
    EXPECT_FALSE(late.isOpen());
}

TEST(TcpSocket, AShutdownFromAnotherThreadEndsABlockedReceive) {
    Loopback loop;
    TcpSocket client, server;
    loop.connectPair(&client, &server);
    std::atomic<int> result{-1};
    std::thread reader([&] {
        char byte = 0;
        size_t got = 0;
        const int rc = client.receive(&byte, 1, &got);  // blocks: no limit
        result = rc == 0 && got == 0 ? 0 : rc;
    });
    client.shutdown(SHUT_RDWR);  // whether or not the reader is blocked yet
    reader.join();
    EXPECT_EQ(result.load(), 0) << "the receive ended as at a close";
}

TEST(TcpSocket, ResolvingGivesTheDottedAddress) {
    std::string dotted;
    EXPECT_EQ(resolveIPv4("127.0.0.1", &dotted), 0);
    EXPECT_EQ(dotted, "127.0.0.1");
    EXPECT_EQ(resolveIPv4("localhost", &dotted), 0);
    EXPECT_EQ(dotted.rfind("127.", 0), 0u) << dotted;
    EXPECT_EQ(resolveIPv4("no-such-host.invalid", &dotted), EHOSTUNREACH);
}

}  // namespace
