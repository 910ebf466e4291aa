#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <thread>

#include "hardware/PortLink/ip_socket.h"
#include "hardware/PortLink/portlink_settings.h"
#include "hardware/PortLink/tests/port_test_support.h"
#include "hardware/support/network_names.h"
#include "hardware/support/qv_status.h"
#include "hardware/testing/tcp_instrument.h"
#include "platform/os/text.h"

namespace kestrola::hw::testing {
namespace {

using std::chrono::milliseconds;

class IpSocketTest : public ScratchSettingsTest {
protected:
    std::string line(CIP_Socket& s) {
        std::string out;
        s.ReadLine(out);
        return out;
    }
    HRESULT failureOf(const std::function<void()>& read) {
        try {
            read();
        } catch (const CqvErr& e) {
            return e.hr();
        }
        return S_OK;
    }
};

TEST_F(IpSocketTest, ConnectionTextGivesHostPortAndProtocol) {
    struct Case {
        const char* text;
        const char* host;
        const char* port;
        int32_t protocol;
    } cases[] = {
        {"scope", "scope", "4321", CIP_Socket::kTcp},
        {"scope,6000", "scope", "6000", CIP_Socket::kTcp},
        {"scope,6000,UDP", "scope", "6000", CIP_Socket::kUdp},
        {"scope,6000,udp", "scope", "6000", CIP_Socket::kTcp},
        {"scope,6000,UDP,more", "scope", "6000", CIP_Socket::kUdp},
        {"", "localhost", "4321", CIP_Socket::kTcp},
    };
    for (const Case& c : cases) {
        CIP_Socket s(c.text);
        EXPECT_EQ(s.host(), c.host) << c.text;
        EXPECT_EQ(s.port(), c.port) << c.text;
        EXPECT_EQ(s.protocol(), c.protocol) << c.text;
    }
    os::regSetString(HKEY_LOCAL_MACHINE, kPortLinkSettingsKey, u"DefaultHost", u"bench-pc");
    EXPECT_EQ(CIP_Socket().host(), "bench-pc");
    CIP_Socket timed("x");
    timed.SetTimeout(250);
    EXPECT_EQ(timed.readTimeout(), std::chrono::microseconds(250000));
}

TEST_F(IpSocketTest, LinesAndConfirmationsAreCutAtTheTerminators) {
    TcpInstrument instrument({
        answer("L\r", "o12\r\nb\r\rnext"),
        answer("C\r", "\r\no\r\nrest"),
    });
    CIP_Socket s(instrument.connection());
    ASSERT_EQ(s.Open(), S_OK);
    uint32_t written = 0;
    s.WriteString("L\r", &written);
    EXPECT_EQ(line(s), "o12");
    EXPECT_EQ(line(s), "b");  // the line feed was dropped
    EXPECT_EQ(line(s), "");   // a carriage return first: the empty line
    EXPECT_EQ(s.buffered(), 4u);
    s.Flush();
    EXPECT_EQ(s.buffered(), 0u);

    s.WriteString("C\r", &written);
    std::string c;
    s.ReadChar(c);
    EXPECT_EQ(c, "o");
    uint8_t rest[4];
    uint32_t received = 0;
    ASSERT_EQ(s.Read(rest, 4, &received), S_OK);
    EXPECT_EQ(received, 4u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(rest), 4), "rest");
}

TEST_F(IpSocketTest, ReadCollectsItsCountAcrossArrivalsAndKeepsTheRest) {
    TcpInstrument instrument(
        {{"R\r", {{milliseconds(0), "abcd"}, {milliseconds(30), "efghijkl"}}}});
    CIP_Socket s(instrument.connection());
    ASSERT_EQ(s.Open(), S_OK);
    s.SetTimeout(5000);  // the count ends the read, not the time
    uint32_t written = 0;
    s.WriteString("R\r", &written);
    uint8_t buffer[10];
    uint32_t received = 0;
    ASSERT_EQ(s.Read(buffer, 10, &received), S_OK);
    EXPECT_EQ(received, 10u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 10), "abcdefghij");
    EXPECT_EQ(s.buffered(), 2u);
}

// Regression: a closed peer left the socket readable with 0 bytes, and the
// reader waited on it for ever.
TEST_F(IpSocketTest, PeerThatClosesMidReplyEndsTheReadAndKeepsWhatCame) {
    TcpInstrument instrument({{"P\r", {{milliseconds(0), "o12"}}, true}});
    CIP_Socket s(instrument.connection());
    ASSERT_EQ(s.Open(), S_OK);
    s.SetTimeout(5000);
    uint32_t written = 0;
    s.WriteString("P\r", &written);
    EXPECT_EQ(failureOf([&] { line(s); }), QVStatusFromSystemError(ECONNRESET));
    uint8_t partial[3];
    uint32_t received = 0;
    ASSERT_EQ(s.Read(partial, 3, &received), S_OK);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(partial), received), "o12");
    EXPECT_EQ(failureOf([&] { line(s); }), QVStatusFromSystemError(ECONNRESET));
}

// Regression: each wait was bounded but the reader repeated it for ever when
// the instrument never answered.
TEST_F(IpSocketTest, InstrumentThatNeverAnswersTimesOutAtTheDeadline) {
    TcpInstrument instrument({{"Q\r", {}, false}});
    CIP_Socket s(instrument.connection());
    ASSERT_EQ(s.Open(), S_OK);
    s.SetTimeout(100);
    uint32_t written = 0;
    s.WriteString("Q\r", &written);
    EXPECT_EQ(failureOf([&] { line(s); }), QVStatusFromSystemError(ETIMEDOUT));
    EXPECT_EQ(failureOf([&] {
                  std::string c;
                  s.ReadChar(c);
              }),
              QVStatusFromSystemError(ETIMEDOUT));
    uint8_t buffer[4];
    uint32_t received = 9;
    EXPECT_EQ(s.Read(buffer, 4, &received), S_OK);
    EXPECT_EQ(received, 0u);  // the port object answers E_ABORT for this
}

// Regression: with a time-out of 0 a read gave up before it had looked at
// the socket even once, so a reply that had long arrived was never read.
TEST_F(IpSocketTest, TimeOutOfZeroStillReadsWhatHasArrived) {
    TcpInstrument instrument({answer("L\r", "o12\r"), answer("C\r", "o"), answer("R\r", "abc")});
    CIP_Socket s(instrument.connection());
    ASSERT_EQ(s.Open(), S_OK);
    s.SetTimeout(0);
    // Each read only polls: it is repeated until the reply is there (the
    // bound only keeps a broken build from hanging).
    const auto retried = [](const std::function<bool()>& read) {
        for (int i = 0; i < 60000; ++i) {
            if (read()) return true;
            std::this_thread::sleep_for(milliseconds(1));
        }
        return false;
    };
    uint32_t written = 0;
    s.WriteString("L\r", &written);
    std::string out;
    EXPECT_TRUE(retried([&] { return failureOf([&] { s.ReadLine(out); }) == S_OK; }));
    EXPECT_EQ(out, "o12");
    s.WriteString("C\r", &written);
    EXPECT_TRUE(retried([&] { return failureOf([&] { s.ReadChar(out); }) == S_OK; }));
    EXPECT_EQ(out, "o");
    s.WriteString("R\r", &written);
    uint8_t bytes[3];
    uint32_t received = 0, total = 0;
    EXPECT_TRUE(retried([&] {
        s.Read(bytes + total, 3 - total, &received);
        total += received;
        return total == 3;
    }));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), total), "abc");
}

// Regression: a peer that streamed without a line end had its line kept
// growing until the deadline; a line is refused at the longest line.
TEST_F(IpSocketTest, LineLongerThanTheLongestIsRefused) {
    TcpInstrument instrument({answer("L\r", std::string(kLongestLine - 1, '7') + "\r"),
                              answer("Q\r", std::string(size_t{1} << 20, '7') + "\r")});
    CIP_Socket s(instrument.connection());
    ASSERT_EQ(s.Open(), S_OK);
    s.SetTimeout(5000);  // the length ends the read, not the time
    uint32_t written = 0;
    s.WriteString("L\r", &written);
    EXPECT_EQ(line(s).size(), kLongestLine - 1);
    s.WriteString("Q\r", &written);
    EXPECT_EQ(failureOf([&] { line(s); }), QVStatusFromSystemError(EMSGSIZE));
}

// Regression: a line that had not ended at the deadline was put back into
// the 2048-byte receive buffer, which kept only its front; the next read
// returned the line with its middle missing.
TEST_F(IpSocketTest, UnfinishedLineLongerThanTheBufferSurvivesATimeOut) {
    const std::string body = std::string(1500, 'a') + std::string(1500, 'b');
    // The line's end comes only when asked for, after the time-out.
    TcpInstrument instrument({answer("L\r", body), answer("E\r", "\r")});
    CIP_Socket s(instrument.connection());
    ASSERT_EQ(s.Open(), S_OK);
    s.SetTimeout(100);
    uint32_t written = 0;
    s.WriteString("L\r", &written);
    EXPECT_EQ(failureOf([&] { line(s); }), QVStatusFromSystemError(ETIMEDOUT));
    s.SetTimeout(5000);
    s.WriteString("E\r", &written);
    EXPECT_EQ(line(s), body);
}

// Regression: a send that the socket took in part was not repeated.
TEST_F(IpSocketTest, LargeWritesGoOutWhole) {
    TcpInstrument instrument;
    CIP_Socket s(instrument.connection());
    ASSERT_EQ(s.Open(), S_OK);
    const std::string block(1 << 20, 'x');
    uint32_t written = 0;
    ASSERT_EQ(s.WriteString(block.c_str(), &written), S_OK);
    EXPECT_EQ(written, block.size());
    EXPECT_TRUE(instrument.waitForReceived(block.size(), std::chrono::seconds(20)));
}

TEST_F(IpSocketTest, RefusedConnectionAndUnknownHostFailOpen) {
    uint16_t unused;
    {
        TcpInstrument probe;
        unused = probe.port();
    }
    CIP_Socket refused("127.0.0.1," + std::to_string(unused));
    EXPECT_EQ(failureOf([&] { refused.Open(); }), QVStatusFromSystemError(ECONNREFUSED));
    EXPECT_FALSE(refused.IsOpen());
    CIP_Socket unknown("no-such-host.invalid,1");
    EXPECT_EQ(failureOf([&] { unknown.Open(); }), QVStatusFromSystemError(EHOSTUNREACH));
}

// A port past 16 bits is refused, not reached modulo 65536: with an
// instrument listening at P, the text P + 65536 must not connect to it.
TEST_F(IpSocketTest, APortOutsideTheSixteenBitRangeFailsOpen) {
    TcpInstrument instrument({answer("Z\r", "o1\r")});
    const int64_t p = instrument.port();
    for (const std::string& port : {std::to_string(p + 65536), std::to_string(p + 4 * 65536),
                                    std::string("0"), std::string("none"), std::string("-1"),
                                    std::string("99999999999")}) {
        CIP_Socket s("127.0.0.1," + port);
        EXPECT_EQ(failureOf([&] { s.Open(); }), QVStatusFromSystemError(EINVAL)) << port;
        EXPECT_FALSE(s.IsOpen()) << port;
    }
    CIP_Socket good("127.0.0.1," + std::to_string(p));
    EXPECT_EQ(good.Open(), S_OK);
}

// A controller whose address was changed under its network name is reached
// at the stored address; a name with no entry still goes to the resolver.
TEST_F(IpSocketTest, AHostNameWithAStoredAddressIsReachedThere) {
    TcpInstrument instrument({answer("Z\r", "o1\r")});
    const std::string port = std::to_string(instrument.port());
    CIP_Socket before("renamed-ccd.invalid," + port);
    EXPECT_EQ(failureOf([&] { before.Open(); }), QVStatusFromSystemError(EHOSTUNREACH));

    ASSERT_TRUE(QVStoreNetworkAddress("renamed-ccd.invalid", "127.0.0.1"));
    CIP_Socket s("renamed-ccd.invalid," + port);
    ASSERT_EQ(s.Open(), S_OK);
    EXPECT_EQ(s.host(), "renamed-ccd.invalid");
    uint32_t written = 0;
    s.WriteString("Z\r", &written);
    EXPECT_EQ(line(s), "o1");
    CIP_Socket other("other-ccd.invalid," + port);
    EXPECT_EQ(failureOf([&] { other.Open(); }), QVStatusFromSystemError(EHOSTUNREACH));
}

// ",UDP" sends each write as one datagram to the peer and cuts the peer's
// datagrams at the terminators as a stream's bytes.
TEST_F(IpSocketTest, ADatagramTransportTalksToItsPeer) {
    const int peer = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(peer, 0);
    timeval limit{10, 0};  // a hang guard only
    ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(peer, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(peer, reinterpret_cast<sockaddr*>(&address), &length), 0);

    CIP_Socket s("127.0.0.1," + std::to_string(ntohs(address.sin_port)) + ",UDP");
    ASSERT_EQ(s.protocol(), CIP_Socket::kUdp);
    ASSERT_EQ(s.Open(), S_OK);
    s.SetTimeout(5000);
    const auto receive = [&](sockaddr_in* from) {
        char datagram[64];
        socklen_t size = sizeof *from;
        const ssize_t n = ::recvfrom(peer, datagram, sizeof datagram, 0,
                                     reinterpret_cast<sockaddr*>(from), &size);
        return std::string(datagram, n > 0 ? static_cast<size_t>(n) : 0);
    };
    uint32_t written = 0;
    ASSERT_EQ(s.WriteString("Q\r", &written), S_OK);
    EXPECT_EQ(written, 2u);
    sockaddr_in sender{};
    EXPECT_EQ(receive(&sender), "Q\r");
    ASSERT_EQ(s.WriteStringNul("N", &written), S_OK);
    EXPECT_EQ(written, 2u);
    sockaddr_in again{};
    EXPECT_EQ(receive(&again), std::string("N\0", 2)) << "the zero goes with the text";

    for (const char* reply : {"o7\r\nx", "y\r"})
        ASSERT_GT(::sendto(peer, reply, std::strlen(reply), 0, reinterpret_cast<sockaddr*>(&sender),
                           sizeof sender),
                  0);
    EXPECT_EQ(line(s), "o7");
    EXPECT_EQ(line(s), "xy") << "a line may span datagrams";
    ::close(peer);
}

TEST_F(IpSocketTest, PortObjectOverTheNetwork) {
    TcpInstrument instrument({answer("Z,1\r", "*o5,6\r")});
    ComPtr<CICommunications> port = makePort();
    ASSERT_EQ(port->Create(text(u"I:" + os::utf8ToUtf16(instrument.connection()))), S_OK);
    ASSERT_EQ(port->put_TimeOut(Variant(int32_t(2000))), S_OK);
    ASSERT_EQ(port->SendDataCR(text(u"Z,1")), S_OK);
    Variant confirm, reply;
    ASSERT_EQ(port->GetConfirm(confirm.put()), S_OK);
    EXPECT_EQ(textOf(confirm), u"*");
    ASSERT_EQ(port->ReadData(Variant::missing(), reply.put()), S_OK);
    EXPECT_EQ(textOf(reply), u"o5,6");
    ASSERT_EQ(port->put_TimeOut(Variant(int32_t(50))), S_OK);
    ASSERT_EQ(port->ReadData(Variant(int32_t(4)), reply.put()), E_ABORT);
}

// A binary read hands back no count, so one that gives up short fails
// instead of passing the unfilled rest of the buffer for data.
TEST_F(IpSocketTest, ABinaryReadThatGivesUpShortFails) {
    TcpInstrument instrument({answer("B\r", "abc"), answer("C\r", "abc")});
    ComPtr<CICommunications> port = makePort();
    ASSERT_EQ(port->Create(text(u"I:" + os::utf8ToUtf16(instrument.connection()))), S_OK);
    ASSERT_EQ(port->put_TimeOut(Variant(int32_t(1000))), S_OK);
    ASSERT_EQ(port->SendDataCR(text(u"B")), S_OK);
    uint8_t whole[3] = {};
    ASSERT_EQ(port->ReadBinary(whole, 3), S_OK);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(whole), 3), "abc");
    ASSERT_EQ(port->SendDataCR(text(u"C")), S_OK);
    uint8_t longer[6] = {};
    EXPECT_EQ(port->ReadBinary(longer, 6), E_ABORT);
}

}  // namespace
}  // namespace kestrola::hw::testing
