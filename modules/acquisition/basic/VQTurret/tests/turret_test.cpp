// VQTurret staged in the assembled program against a turret persona on a
// pseudo-terminal, the objective motor's record naming the port.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

#include "hardware/testing/turret/turret_persona.h"
#include "modules/acquisition/testing/stage_world.h"

using kestrola::acquisition_testing::StageWorld;
using kestrola::hw::testing::TurretPersona;

namespace {

class TurretTest : public ::testing::Test {
protected:
    TurretTest() : w("turret") {
        turret.mapToPort(3);  // the record's port 2 is COM3
        const CVQVar r = w.Record("Objective", "VQTurret");
        r["Mode"] = 0;
        r["Port"] = 2;
        w.Config()["Setup"]["Modules"]["Mode"]["VQTurret62"] = 5;
        w.Load("VQTurret");
    }
    StageWorld w;
    TurretPersona turret;
};

TEST_F(TurretTest, AnObjectiveChangeIsOneDialogueAtTheTurretsFraming) {
    EXPECT_EQ(static_cast<int32_t>(w.Config()["Setup"]["Modules"]["Mode"]["VQTurret62"]), 4);
    ASSERT_EQ(w.Move("Objective", 3.0), 0);
    ASSERT_TRUE(turret.waitForReceived("1LOG OUT\r\n"));
    EXPECT_EQ(turret.received(), "1LOG IN\r\n1OB 4\r\n1LOG OUT\r\n");
    // A pseudo-terminal keeps no parity bit (it forces 8 bits, none), so the
    // speed and the two stop bits are what shows of "19200,e,8,2".
    EXPECT_EQ(turret.framing(), "19200,n,8,2");
    EXPECT_EQ(w.Steps("Objective", "VQTurret"), 3);
    EXPECT_EQ(w.State("Objective", "VQTurret") & 1, 1);
    CVQParList none;
    EXPECT_EQ(w.Call("VQTurret", "Setup", &none), E_NOTIMPL);
}

// The replies are read and dropped: a turret that answers nothing still gets
// the whole dialogue, each silent reply ending at the read time-out, and the
// move is done without a report. The port is free again after the move.
TEST_F(TurretTest, ASilentTurretStillGetsTheWholeDialogue) {
    turret.silent(true);
    ASSERT_EQ(w.Move("Objective", 0.0), 0);
    ASSERT_TRUE(turret.waitForReceived("1LOG OUT\r\n"));
    EXPECT_EQ(turret.received(), "1LOG IN\r\n1OB 1\r\n1LOG OUT\r\n");
    EXPECT_TRUE(w.Errors().empty());
    EXPECT_EQ(w.State("Objective", "VQTurret") & 1, 1);
    const int fd = ::open(turret.devicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << "the turret's port is still held";
    ::close(fd);
}

TEST_F(TurretTest, AChangeThatCouldNotBeSentFailsTheMove) {
    turret.hangUpAfter("1LOG IN");
    EXPECT_LT(w.Move("Objective", 1.0), 0);
    ASSERT_EQ(w.Errors().size(), 1u);
    EXPECT_NE(w.Errors()[0].find("Turret Communication error. ID=0"), std::string::npos) << w.Errors()[0];
    EXPECT_EQ(w.State("Objective", "VQTurret") & 1, 0);
}

// The objective line counts from 1 whatever the index: the last index a
// step count can hold is sent as the number after it, not wrapped round.
TEST_F(TurretTest, TheLastIndexIsSentAsTheNumberAfterIt) {
    ASSERT_EQ(w.Move("Objective", 2147483647.0), 0);
    ASSERT_TRUE(turret.waitForReceived("1LOG OUT\r\n"));
    EXPECT_EQ(turret.received(), "1LOG IN\r\n1OB 2147483648\r\n1LOG OUT\r\n");
}

TEST_F(TurretTest, AMissingPortIsReported) {
    w.Record("Objective", "VQTurret")["Port"] = 40;  // COM41: no such device
    EXPECT_LT(w.Move("Objective", 1.0), 0);
    ASSERT_EQ(w.Errors().size(), 1u);
    EXPECT_NE(w.Errors()[0].find("Cannot open port."), std::string::npos);
}

}  // namespace
