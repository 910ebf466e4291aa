#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "hardware/PortLink/serial_port.h"
#include "hardware/support/qv_status.h"
#include "hardware/testing/scratch_settings.h"
#include "hardware/testing/serial_instrument.h"
#include "platform/os/clock.h"

namespace kestrola::hw::testing {
namespace {

// An instrument whose line does not end: it sends `bytes` on its own thread
// whenever the line has room (so it never blocks, whatever the port stops
// reading). Given `beforeEach`, it dribbles: a byte a millisecond, with
// `beforeEach` run before each.
class LineWriter {
public:
    explicit LineWriter(std::string bytes, std::function<void()> beforeEach = {})
        : bytes_(std::move(bytes)), beforeEach_(std::move(beforeEach)) {
        ::fcntl(pty_.master(), F_SETFL, ::fcntl(pty_.master(), F_GETFL) | O_NONBLOCK);
        thread_ = std::thread([this] { run(); });
    }
    ~LineWriter() {
        stop_ = true;
        thread_.join();
    }
    const std::string& devicePath() const { return pty_.devicePath(); }

private:
    void run() {
        size_t at = 0;
        while (!stop_ && at < bytes_.size()) {
            const bool dribble = static_cast<bool>(beforeEach_);
            if (dribble) beforeEach_();
            const size_t n = dribble ? 1 : bytes_.size() - at;
            const ssize_t written = ::write(pty_.master(), bytes_.data() + at, n);
            if (written > 0) at += static_cast<size_t>(written);
            if (dribble || written <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    os::PseudoTerminal pty_;
    std::string bytes_;
    std::function<void()> beforeEach_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The failure of a line read (S_OK for none); `line` gets what it read.
HRESULT lineFailure(CSerialPort& port, std::string* line = nullptr) {
    std::string out;
    HRESULT failure = S_OK;
    try {
        port.ReadLine(out);
    } catch (const CqvErr& e) {
        failure = e.hr();
    }
    if (line) *line = out;
    return failure;
}

class SerialPortTest : public ScratchSettingsTest {
protected:
    void SetUp() override {
        ScratchSettingsTest::SetUp();
        mapSerialPort(4, instrument_.devicePath());
    }
    termios deviceSettings() const {
        termios tio{};
        const int fd = ::open(instrument_.devicePath().c_str(), O_RDWR | O_NOCTTY);
        ::tcgetattr(fd, &tio);
        ::close(fd);
        return tio;
    }
    std::string readLineFrom(CSerialPort& port) {
        std::string line;
        port.ReadLine(line);
        return line;
    }

    SerialInstrument instrument_;
};

TEST_F(SerialPortTest, OpenSetsSpeedFrameAndHandshake) {
    struct Case {
        int baud, dataBits, parity, stopBits;
        speed_t speed;
        tcflag_t parityBits;
        bool twoStops;
    } cases[] = {
        {9600, 8, 0, 0, B9600, 0, false},
        {19200, 7, 1, 2, B19200, PARENB | PARODD, true},
        {115200, 8, 2, 0, B115200, PARENB, false},
        {4800, 6, 3, 1, B4800, PARENB | PARODD | CMSPAR, true},
        {300, 5, 4, 0, B300, PARENB | CMSPAR, false},
    };
    for (const Case& c : cases) {
        CSerialPort port(4, c.baud, c.dataBits, c.parity, c.stopBits, 1);
        ASSERT_EQ(port.Open(), S_OK) << c.baud;
        const termios tio = deviceSettings();
        EXPECT_EQ(::cfgetospeed(&tio), c.speed);
        // A pseudo-terminal always reports CS8 without PARENB (it has no
        // line to frame), so only the other frame bits can be seen here.
        EXPECT_EQ(tio.c_cflag & (PARODD | CMSPAR), c.parityBits & (PARODD | CMSPAR));
        EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, c.twoStops);
        EXPECT_EQ(tio.c_cflag & CRTSCTS, 0u);
        EXPECT_EQ(tio.c_iflag & (IXON | IXOFF), 0u);
        EXPECT_EQ(tio.c_lflag & ICANON, 0u);  // raw bytes, no line editing
        port.Close();
    }
}

TEST_F(SerialPortTest, FlowModeZeroKeepsTheHandshakeThePortHas) {
    {
        termios tio = deviceSettings();
        tio.c_iflag |= IXON | IXOFF;
        const int fd = ::open(instrument_.devicePath().c_str(), O_RDWR | O_NOCTTY);
        ::tcsetattr(fd, TCSANOW, &tio);
        ::close(fd);
    }
    CSerialPort keeps(4, 9600, 8, 0, 0, 0);
    ASSERT_EQ(keeps.Open(), S_OK);
    EXPECT_EQ(deviceSettings().c_iflag & (IXON | IXOFF), tcflag_t(IXON | IXOFF));
    keeps.Close();

    CSerialPort clears(4, 9600, 8, 0, 0, 1);
    ASSERT_EQ(clears.Open(), S_OK);
    EXPECT_EQ(deviceSettings().c_iflag & (IXON | IXOFF), 0u);
}

// Modes 2 and 3 drop received zero bytes, mode 4 keeps them; 2 and 4 are
// the RTS/CTS handshake, 3 the XON/XOFF one.
TEST_F(SerialPortTest, FlowModesTwoToFourSetTheirHandshakeAndZeroBytes) {
    struct Case {
        int mode;
        tcflag_t hardware, software;
        const char* line;
    };
    for (const Case& c : {Case{2, CRTSCTS, 0, "ab\r"}, Case{3, 0, IXON | IXOFF, "ab\r"},
                          Case{4, CRTSCTS, 0, "a\0"}}) {
        CSerialPort port(4, 9600, 8, 0, 0, c.mode);
        ASSERT_EQ(port.Open(), S_OK) << c.mode;
        EXPECT_EQ(deviceSettings().c_cflag & CRTSCTS, c.hardware) << c.mode;
        EXPECT_EQ(deviceSettings().c_iflag & (IXON | IXOFF), c.software) << c.mode;
        instrument_.send(std::string("a\0b\r", 4));
        const std::string line = readLineFrom(port);
        EXPECT_EQ(line, std::string(c.line, c.mode == 4 ? 2 : 3)) << c.mode;
        port.Flush();
        port.Close();
    }
}

TEST_F(SerialPortTest, LinesEndAfterCarriageReturnOrZeroAndKeepIt) {
    CSerialPort port(4, 19200, 8, 0, 0, 1);
    ASSERT_EQ(port.Open(), S_OK);
    instrument_.send(std::string("e\ro12\r\nab\0rest", 14));
    EXPECT_EQ(readLineFrom(port), "e\r");
    EXPECT_EQ(readLineFrom(port), "o12\r");
    EXPECT_EQ(readLineFrom(port), std::string("\nab\0", 4));  // a line feed is an ordinary byte
}

// Regression: a line that never ends used to come back as a success with no
// data (status 0); it is a time-out failure now.
TEST_F(SerialPortTest, LineThatStopsComingIsATimeOut) {
    CSerialPort port(4, 19200, 8, 0, 0, 1);
    ASSERT_EQ(port.Open(), S_OK);
    port.SetTimeout(50);
    instrument_.send("o12");
    std::string line;
    try {
        port.ReadLine(line);
        FAIL() << "no time-out";
    } catch (const CqvErr& e) {
        EXPECT_EQ(e.hr(), QVStatusFromSystemError(ETIMEDOUT));
        EXPECT_NE(e.hr(), 0);
    }
}

// Regression: a line read waited its time-out for each byte and kept every
// byte, so an instrument that streamed without a line end held the request
// for ever while the line grew.
TEST_F(SerialPortTest, LineLongerThanTheLongestIsRefused) {
    const struct {
        size_t length;  // bytes before the carriage return
        HRESULT failure;
    } cases[] = {
        {kLongestLine - 1, S_OK},
        {kLongestLine, QVStatusFromSystemError(EMSGSIZE)},
        {size_t{1} << 20, QVStatusFromSystemError(EMSGSIZE)},
    };
    for (const auto& c : cases) {
        LineWriter instrument(std::string(c.length, '7') + "\r");
        mapSerialPort(5, instrument.devicePath());
        CSerialPort port(5, 19200, 8, 0, 0, 1);
        ASSERT_EQ(port.Open(), S_OK);
        port.SetTimeout(5000);  // the length ends the read, not the time
        std::string line;
        EXPECT_EQ(lineFailure(port, &line), c.failure) << c.length;
        if (c.failure == S_OK) {
            EXPECT_EQ(line.size(), c.length + 1);
        }
    }
}

// Regression: a line that dribbled in, each byte within the time-out, held the
// request as long as it came. The line has one deadline: the time-out and the
// wire time of what came.
TEST_F(SerialPortTest, LineThatDribblesFailsAtItsDeadline) {
    os::TestClock clock;
    os::installClockForTests(&clock);
    {
        // A millisecond apart in real time, 300 ms in the clock's: its 1000
        // bytes would take 300 s.
        LineWriter instrument(std::string(1000, '7'),
                              [&] { clock.advance(std::chrono::milliseconds(300)); });
        mapSerialPort(5, instrument.devicePath());
        CSerialPort port(5, 19200, 8, 0, 0, 1);
        ASSERT_EQ(port.Open(), S_OK);
        port.SetTimeout(250);
        std::string line;
        EXPECT_EQ(lineFailure(port, &line), QVStatusFromSystemError(ETIMEDOUT));
        // Given up at the deadline, long before the line's end.
        EXPECT_LT(line.size(), 500u);
    }
    os::installClockForTests(nullptr);
}

TEST_F(SerialPortTest, ReadReturnsWhatIsThereOrNothingAfterTheTimeOut) {
    CSerialPort port(4, 19200, 8, 0, 0, 1);
    ASSERT_EQ(port.Open(), S_OK);
    port.SetTimeout(50);
    uint8_t buffer[10] = {};
    uint32_t received = 99;
    EXPECT_EQ(port.Read(buffer, 10, &received), S_OK);
    EXPECT_EQ(received, 0u);
    std::string c = "x";
    port.ReadChar(c);
    EXPECT_EQ(c, "");

    instrument_.send("abcd");
    ASSERT_EQ(port.Read(buffer, 10, &received), S_OK);
    uint32_t more = 0;
    while (received < 4 && port.Read(buffer + received, 10 - received, &more) == S_OK && more)
        received += more;
    EXPECT_EQ(received, 4u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), "abcd");
    EXPECT_EQ(port.Read(nullptr, 1, &received), E_FAIL);
}

// SetReadTimeouts' form waits for all the bytes asked for (up to constant +
// multiplier x count ms; both 0: no limit), though they dribble in.
TEST_F(SerialPortTest, ReadTimeoutsWaitForEveryByteAskedFor) {
    for (const auto& [constant, multiplier] : {std::pair{5000u, 0u}, std::pair{0u, 0u},
                                               std::pair{100u, 1000u}}) {
        SCOPED_TRACE(::testing::Message() << constant << " + " << multiplier << " per byte");
        LineWriter instrument("abcdef", [] {});
        mapSerialPort(6, instrument.devicePath());
        CSerialPort port(6, 19200, 8, 0, 0, 1);
        ASSERT_EQ(port.Open(), S_OK);
        ASSERT_EQ(port.SetReadTimeouts(constant, multiplier), S_OK);
        uint8_t buffer[6] = {};
        uint32_t received = 0;
        ASSERT_EQ(port.Read(buffer, 6, &received), S_OK);
        EXPECT_EQ(received, 6u);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), received), "abcdef");
    }
}

// A flush drops what has come and not been read (what the port already took
// from the line as well as what the line still holds), while a command
// written just before it still goes out. A closed port has nothing to flush.
TEST_F(SerialPortTest, FlushDropsUnreadInputAndKeepsWhatWasWritten) {
    CSerialPort port(4, 19200, 8, 0, 0, 1);
    ASSERT_EQ(port.Open(), S_OK);
    instrument_.send("a\rstale reply\r");
    EXPECT_EQ(readLineFrom(port), "a\r");
    uint32_t written = 0;
    port.WriteString("q", &written);
    EXPECT_EQ(port.Flush(), S_OK);
    instrument_.send("b\r");
    EXPECT_EQ(readLineFrom(port), "b\r");
    ASSERT_TRUE(instrument_.waitForReceived(1));
    EXPECT_EQ(instrument_.received(), "q");

    port.Close();
    try {
        port.Flush();
        ADD_FAILURE() << "a closed port flushed";
    } catch (const CqvErr& e) {
        EXPECT_EQ(e.hr(), QVStatusFromSystemError(EBADF));
    }
}

TEST_F(SerialPortTest, WritesSendTheirBytesExactly) {
    CSerialPort port(4, 19200, 8, 0, 0, 1);
    ASSERT_EQ(port.Open(), S_OK);
    uint32_t written = 0;
    port.WriteStringNul("", &written);
    EXPECT_EQ(written, 1u);
    port.WriteString("Z,3", &written);
    port.WriteChar('\r', &written);
    const uint8_t bytes[] = {0, 0xFF, 13, 10};
    port.WriteBytes(bytes, 4, &written);
    ASSERT_TRUE(instrument_.waitForReceived(9));
    EXPECT_EQ(instrument_.received(), std::string("\0Z,3\r\0\xFF\r\n", 9));
    EXPECT_EQ(port.WriteString(nullptr, &written), E_FAIL);
}

TEST_F(SerialPortTest, OpenAndCloseAreIdempotentAndThePortIsNotShared) {
    CSerialPort port(4, 19200, 8, 0, 0, 1);
    EXPECT_EQ(port.Close(), S_OK);
    ASSERT_EQ(port.Open(), S_OK);
    EXPECT_EQ(port.Open(), S_OK);

    CSerialPort second(4, 19200, 8, 0, 0, 1);
    EXPECT_THROW(second.Open(), CqvErr);
    EXPECT_FALSE(second.IsOpen());

    EXPECT_EQ(port.Close(), S_OK);
    EXPECT_EQ(port.Close(), S_OK);
    EXPECT_EQ(second.Open(), S_OK);
}

TEST_F(SerialPortTest, MissingDeviceAndBadFrameFailWithTheirSystemCodes) {
    CSerialPort missing(9, 19200, 8, 0, 0, 1);
    mapSerialPort(9, (scratch_ / "no-such-tty").string());
    try {
        missing.Open();
        FAIL();
    } catch (const CqvErr& e) {
        EXPECT_EQ(e.hr(), QVStatusFromSystemError(ENOENT));
        EXPECT_STREQ(e.what(), "No such file or directory");
    }
    CSerialPort badBaud(4, 0, 8, 0, 0, 1);  // "S:4,,8": baud 0
    // A port that could not be set up is left closed, so a second try fails
    // the same way instead of answering an open, unconfigured port.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            badBaud.Open();
            FAIL() << attempt;
        } catch (const CqvErr& e) {
            EXPECT_EQ(e.hr(), QVStatusFromSystemError(EINVAL)) << attempt;
        }
        EXPECT_FALSE(badBaud.IsOpen()) << attempt;
    }
    // Nor does it keep the device from another port object.
    CSerialPort good(4, 19200, 8, 0, 0, 1);
    EXPECT_EQ(good.Open(), S_OK);
}

TEST_F(SerialPortTest, TerminatorOfTheBase) {
    CSerialPort port(4, 19200, 8, 0, 0, 1);
    char c = 0;
    EXPECT_EQ(port.GetTerminator(&c), S_OK);
    EXPECT_EQ(c, 13);
    EXPECT_EQ(port.GetTerminator(nullptr), E_POINTER);
    VARIANT status{};
    EXPECT_EQ(port.GetStatus(&status), S_OK);
    EXPECT_EQ(status.vt, VT_I4);
    EXPECT_EQ(status.lVal, 0);
    uint8_t byte = 0;
    EXPECT_EQ(port.ReadDevice(1, nullptr, 0, &byte, 1), E_NOTIMPL);
}

}  // namespace
}  // namespace kestrola::hw::testing
