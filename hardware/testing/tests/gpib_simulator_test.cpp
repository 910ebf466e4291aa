/*
 * Drives the simulated bus through its driver calls: ibfind turns a name into a descriptor, which
 * ibwrt and ibrd then use, and failures are read from status().
 */
#include <gtest/gtest.h>

#include "hardware/testing/gpib_simulator.h"

using namespace kestrola::hw;
using kestrola::hw::testing::answer;
using kestrola::hw::testing::GpibSimulator;

// Devices found by their configured names answer as those opened by address.
TEST(GpibSimulator, FindsDevicesByTheirConfiguredNames) {
    GpibSimulator bus;
    bus.addInstrument(3, {answer("*IDN?\n", "METER\n")});
    bus.addInstrument(7, {answer("*IDN?\n", "LOCKIN\n")});
    bus.nameInstrument(7, "LockIn");

    // Case does not matter in a name, and naming instrument 7 replaces its default, so DEV7 is no
    // longer found.
    struct Case {
        const char* name;
        int32_t address;  // -1: not found
    } cases[] = {{"DEV3", 3}, {"dev3", 3}, {"LOCKIN", 7}, {"DEV7", -1}, {"SCOPE", -1}, {"DEV", -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t ud = bus.ibfind(c.name);
        if (c.address < 0) {
            EXPECT_LT(ud, 0);
            EXPECT_EQ(bus.status().ibsta & kGpibErr, kGpibErr);
            EXPECT_EQ(bus.status().iberr, kGpibEdvr);
            continue;
        }
        ASSERT_GT(ud, 0);
        EXPECT_TRUE(bus.online(c.address));
        bus.ibwrt(ud, "*IDN?\n", 6);
        char reply[32] = {};
        // One byte less than the buffer keeps the final zero that EXPECT_STREQ needs.
        bus.ibrd(ud, reply, sizeof reply - 1);
        EXPECT_STREQ(reply, c.address == 3 ? "METER\n" : "LOCKIN\n");
    }
}

TEST(GpibSimulator, TheBoardHasADescriptorButNoInstrument) {
    GpibSimulator bus;
    const int32_t board = bus.ibfind("GPIB0");
    // Finding the board succeeds; the error comes with the write, as an argument error rather than
    // the missing-device error of a failed ibfind.
    ASSERT_GT(board, 0);
    EXPECT_EQ(bus.ibwrt(board, "X", 1) & kGpibErr, kGpibErr);
    EXPECT_EQ(bus.status().iberr, kGpibEarg);
}
