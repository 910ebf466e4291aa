#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/os/registry.h"
#include "platform/os/serial_line.h"
#include "platform/os/testing/scratch_folder.h"

using namespace kestrola::os;
using kestrola::testing::ScratchFolder;

namespace {

TEST(SerialLine, ComPortsMapToTheirSettingOrTheDefaultDevice) {
    ScratchFolder scratch;
    resetRegistryForTests(scratch / "registry", scratch / "manifest");
    regSetString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Kestrola\\PortLink\\SerialPorts", u"COM3",
                 u"/dev/ttyUSB0");
    struct Case {
        int32_t port;
        const char* device;
    } cases[] = {{1, "/dev/ttyS0"}, {4, "/dev/ttyS3"}, {3, "/dev/ttyUSB0"}, {0, ""}, {-2, ""}};
    for (const Case& c : cases) EXPECT_EQ(serialDeviceForPort(c.port), c.device) << c.port;
}

TEST(SerialLine, BytesCrossTheLineAndAnEmptyReadWaitsItsLimit) {
    PseudoTerminal pty;
    SerialLine line;
    ASSERT_EQ(line.open(pty.devicePath(), SerialLine::Exclusive::lock), 0);
    SerialSettings settings;
    settings.baud = 115200;
    settings.parity = SerialParity::even;
    settings.hardwareHandshake = false;
    ASSERT_EQ(line.configure(settings), 0);
    EXPECT_EQ(pty.lineBaud(), 115200) << "the far end sees the line's speed";
    line.raiseModemLines();  // a pty has no modem lines: no harm

    ASSERT_EQ(line.writeAll("*IDN?\r", 6, 1000), 0);
    char buffer[16] = {};
    ASSERT_EQ(::read(pty.master(), buffer, sizeof buffer), 6);
    EXPECT_EQ(std::string(buffer, 6), "*IDN?\r") << "raw: no CR translation";

    size_t got = 0;
    EXPECT_EQ(line.read(buffer, sizeof buffer, &got, 20), 0);
    EXPECT_EQ(got, 0u);
    ASSERT_EQ(::write(pty.master(), "OK\r", 3), 3);
    ASSERT_EQ(line.read(buffer, sizeof buffer, &got, 5000), 0);
    EXPECT_EQ(std::string(buffer, got), "OK\r");
    EXPECT_EQ(line.flush(), 0);
}

TEST(SerialLine, OpenAndSettingErrorsAreTheirCodes) {
    PseudoTerminal pty;
    SerialLine first, second;
    EXPECT_EQ(first.open("", SerialLine::Exclusive::lock), ENOENT);
    EXPECT_EQ(first.open("/dev/no-such-line", SerialLine::Exclusive::lock), ENOENT);
    ASSERT_EQ(first.open(pty.devicePath(), SerialLine::Exclusive::lock), 0);
    EXPECT_EQ(second.open(pty.devicePath(), SerialLine::Exclusive::lock), EBUSY);
    EXPECT_FALSE(second.isOpen());

    struct Case {
        int32_t baud;
        int32_t dataBits;
        int expected;
    } cases[] = {{9600, 8, 0}, {50, 5, 0}, {1000000, 7, 0}, {12345, 8, EINVAL}, {9600, 9, EINVAL}};
    for (const Case& c : cases) {
        SerialSettings settings;
        settings.baud = c.baud;
        settings.dataBits = c.dataBits;
        EXPECT_EQ(first.configure(settings), c.expected) << c.baud << "," << c.dataBits;
        EXPECT_EQ(serialSpeedSupported(c.baud), c.baud != 12345);
    }
    first.close();
    char byte = 0;
    size_t got = 0;
    EXPECT_EQ(first.read(&byte, 1, &got, 0), EBADF);
    EXPECT_EQ(first.writeAll("x", 1), EBADF);
    EXPECT_EQ(second.open(pty.devicePath(), SerialLine::Exclusive::lock), 0)
        << "free again after the close";
}

}  // namespace
