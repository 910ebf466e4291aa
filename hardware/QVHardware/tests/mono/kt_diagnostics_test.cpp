// The board tests of the uKT and 647KT boards on the fake board: the
// protocol, the memories, the drive's sensors, turret and limits, the filter
// wheels, slits, mirrors and shutters, and the EEPROM programming.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

#include "hardware/PortLink/communications.h"
#include "hardware/QVHardware/mono/kt_controller.h"
#include "hardware/QVHardware/tests/mono/board_diagnostics_fixture.h"
#include "hardware/testing/fake_usb.h"
#include "hardware/testing/mono/minivex_persona.h"
#include "platform/os/folders.h"

namespace qvhardware_mono_testing {
namespace {

namespace fs = std::filesystem;
using kestrola::hw::testing::MinivexPersona;

class KtDiagnosticsTest : public BoardDiagnosticsTest<CQVCindralCtrlr> {
protected:
    KtDiagnosticsTest() : BoardDiagnosticsTest({257, u"UK1", u"uKT VER 1.00 SN 7", u"U:,257,",
                                                CQVCindralCtrlr::kKtBoardToken, "usb_bootldr_l.iic", "uKT.iic"}) {}
};

TEST_F(KtDiagnosticsTest, TheBoardOffersItsTenTestsAndRefusesOthers) {
    int32_t token = 0;
    kestrola::com::BSTR text = nullptr;
    ASSERT_EQ(controller_->GetFirstBoard(&token, &text), S_OK);
    EXPECT_EQ(token, 10);
    EXPECT_EQ(std::u16string(text), u"Motor Controller(QV ASSY#528317)");
    kestrola::com::SysFreeString(text);
    EXPECT_EQ(testTokens(), (std::vector<int32_t>{9, 10, 11, 13, 14, 15, 16, 30, 31, 32}));
    EXPECT_EQ(controller_->StartTest(10, 12), E_FAIL);
    EXPECT_EQ(controller_->StartTest(7, 9), E_FAIL);
    EXPECT_TRUE(controller_->IsTestQueueEmpty());
}

TEST_F(KtDiagnosticsTest, EveryTestCarriesItsName) {
    std::vector<std::pair<int32_t, std::u16string>> tests;
    int32_t token = 0;
    kestrola::com::BSTR text = nullptr;
    HRESULT listed = controller_->GetFirstTest(10, &token, &text);
    while (listed == S_OK && token != -1 && tests.size() < 20) {
        tests.emplace_back(token, std::u16string(kestrola::com::bstrView(text)));
        kestrola::com::SysFreeString(text);
        text = nullptr;
        listed = controller_->GetNextTest(10, &token, &text);
    }
    kestrola::com::SysFreeString(text);
    EXPECT_EQ(tests, (std::vector<std::pair<int32_t, std::u16string>>{
                         {9, u"SRAM Memory Test"},
                         {10, u"FPGA Test"},
                         {11, u"EEPROM Test (aprox 10min)"},
                         {13, u"Filter Motor Homing"},
                         {14, u"Grating Motor"},
                         {15, u"uKT USB Hub Test"},
                         {16, u"Program EEPROM with Firmware"},
                         {30, u"Slit Motor Homing"},
                         {31, u"Mirror Motor Homing"},
                         {32, u"Shutter (Internal/External)"}}));
}

// A turret that reports no position (0) or one beyond the three fails the
// turret part at once: no turret move and no limit test follows.
TEST_F(KtDiagnosticsTest, ATurretWithoutAValidPositionFailsBeforeAnyMove) {
    for (const uint8_t position : {uint8_t(0), uint8_t(4)}) {
        SCOPED_TRACE(position);
        // Both sensors seen, nothing busy, the turret at `position`, no limit.
        std::vector<uint8_t> status(20, 0);
        status[2] = 0x30;
        status[3] = static_cast<uint8_t>(position << 4);
        persona_->SetReply(CQVMinivexCtrlr::kBoardCommand, 0xFFFF, 0xFD00, status);
        {
            std::lock_guard guard(lock_);
            lines_.clear();
        }
        const size_t before = persona_->CommandCount();
        EXPECT_EQ(run(14), "Failed");
        char invalid[64];
        std::snprintf(invalid, sizeof invalid, "TURRET_READ={VAL:%d;LO:1;HI:3;++FAILED}",
                      int(position));
        EXPECT_TRUE(saw(invalid));
        EXPECT_TRUE(saw("Invalid Turret Position: " + std::to_string(position)));
        EXPECT_FALSE(saw("Moving to Turret Position"));
        EXPECT_FALSE(saw("Limit"));
        for (const uint16_t index : persona_->CommandIndexes(before)) {
            EXPECT_NE(index, 17);  // no turret move
            EXPECT_NE(index, 4);   // no drive move
        }
    }
}

// A limit switch that never reports fails its check; a failed low limit
// leaves the high limit untested, and neither failure is followed by the
// return move to 0.
TEST_F(KtDiagnosticsTest, ALimitThatNeverReportsFailsAndEndsTheTest) {
    struct Case {
        bool low, high;
        const char* failed;
        const char* tag;
        bool highTested;
    };
    for (const Case c :
         {Case{false, true, "!Low Limit Failed! SysStatusReg2 0x", "Mask:0x2;ExpVal:0x2;++FAILED}",
               false},
          Case{true, false, "!High Limit Failed! SysStatusReg2 0x", "Mask:0x4;ExpVal:0x4;++FAILED}",
               true}}) {
        SCOPED_TRACE(c.failed);
        persona_->SetLimitSwitches(c.low, c.high);
        EXPECT_EQ(run(14), "Failed");
        EXPECT_TRUE(saw(c.failed));
        EXPECT_TRUE(saw(c.tag));
        EXPECT_EQ(saw("Grating Motor High Limit (Limit 2) Sensor Test"), c.highTested);
        EXPECT_FALSE(saw("MONO_MOVE={POS:0.000000}"));
        EXPECT_NE(persona_->DrivePosition(), 0.0f);
    }
    persona_->SetLimitSwitches(true, true);
    EXPECT_EQ(run(14), "Passed");
    EXPECT_TRUE(saw("MONO_MOVE={POS:-1100.000000}"));
    EXPECT_TRUE(saw("MONO_MOVE={POS:1600.000000}"));
    EXPECT_TRUE(saw("MONO_MOVE={POS:0.000000}"));
    EXPECT_EQ(persona_->DrivePosition(), 0.0f);
}

TEST_F(KtDiagnosticsTest, AnUnknownTestOrABoardThatStaysBusyFailsItsResult) {
    // A token outside the list reaching the worker runs nothing and fails.
    EXPECT_EQ(controller_->RunTest(10, 12), E_FAIL);
    EXPECT_EQ(awaitResult(), "Failed");
    EXPECT_TRUE(lines().size() <= 1u) << "nothing ran before the result";
    // A turret that never ends its move ends the test at the wait's limit,
    // as failed, instead of holding the worker.
    persona_->SetMovePolls(1 << 30);
    EXPECT_EQ(run(14), "Failed");
    EXPECT_EQ(count("Moving to Turret Position"), 1u);
    EXPECT_FALSE(saw("Read Current Turret Position"));
}

// A status answer too short for the fields it reports is a failed read: it
// neither reads as "not busy" with cleared registers nor lets the shutter
// cycle, which checks nothing else, pass on a board that says nothing.
TEST_F(KtDiagnosticsTest, AStatusAnswerTooShortFailsTheTestAsATransfer) {
    const struct {
        int32_t test;
        uint16_t status;  // 0xFD00 the system, 0xFE00 + device
        std::vector<uint8_t> reply;
        const char* notSeen;
    } cases[] = {
        {14, 0xFD00, {}, "Sensor Failure"},
        {14, 0xFD00, {0, 0, 0x30}, "Sensor Failure"},
        {32, 0xFE06, {}, nullptr},
        {30, 0xFE02, {0}, "Slit 0 Initialization"},
    };
    for (const auto& c : cases) {
        persona_->SetReply(0xB3, 0xFFFF, c.status, c.reply);
        EXPECT_EQ(run(c.test), "Failed") << c.test << " " << c.reply.size();
        EXPECT_TRUE(saw("Board transfer failed")) << c.test;
        if (c.notSeen) {
            EXPECT_FALSE(saw(c.notSeen)) << c.test;
        }
        persona_->SetReply(0xB3, 0xFFFF, c.status, std::vector<uint8_t>(20, 0));  // whole again
    }
}

// The FPGA test's first write (one byte to 0x807F) failing at the port is a
// failed transfer: the test ends failed before its register passes.
TEST_F(KtDiagnosticsTest, AFailedFpgaEnableWriteFailsTheTest) {
    auto answer = board_->onControl;
    board_->onControl = [answer](const kestrola::hw::UsbControlSetup& setup, uint8_t* data,
                                 uint32_t* length) {
        if (setup.request == 0xA3 && setup.direction == 0 && setup.value == 0x807F)
            return HRESULT(E_FAIL);
        return answer(setup, data, length);
    };
    EXPECT_EQ(run(10), "Failed");
    EXPECT_TRUE(saw("Board transfer failed"));
    EXPECT_FALSE(saw("FPGA Registers Test ["));
    board_->onControl = answer;
    EXPECT_EQ(run(10), "Passed");
}

// The shutter cycle, as the board sees it: each of the eight steps sets the
// board parameters 2 and 1 of set 10 (1 picks the shutter: 0 for selector
// 1, 1 for selector 0), moves mirror 1 front (0) or side (1), then opens
// (48) or closes (49). The parameters here are one byte wide, as read.
TEST_F(KtDiagnosticsTest, TheShutterCycleSelectsEachShutterAtBothMirrorPositions) {
    std::mutex seenLock;
    std::vector<std::string> seen;
    auto answer = board_->onControl;
    board_->onControl = [&, answer](const kestrola::hw::UsbControlSetup& setup, uint8_t* data,
                                    uint32_t* length) {
        const bool parameter = setup.request == 0xB2 && (setup.index == 1 || setup.index == 2);
        if (parameter && setup.direction == 1) {
            data[0] = 7;
            *length = 1;
            return HRESULT(S_OK);
        }
        std::string note;
        if (setup.request == 0xB2 && setup.direction == 0)
            note = "P" + std::to_string(setup.index) + "=" + std::to_string(data[0]) +
                   (setup.index == 100 ? "," + std::to_string(data[1]) : "");
        if (setup.request == 0xB3 && setup.index == 41 && setup.direction == 0)
            note = "M" + std::to_string(setup.value) + "=" +
                   std::to_string(uint32_t{data[0]} | uint32_t{data[1]} << 8 |
                                  uint32_t{data[2]} << 16 | uint32_t{data[3]} << 24);
        if (setup.request == 0xB3 && (setup.index == 48 || setup.index == 49))
            note = setup.index == 48 ? "open" : "close";
        if (!note.empty()) {
            std::lock_guard guard(seenLock);
            seen.push_back(note);
        }
        if (parameter) return HRESULT(S_OK);
        return answer(setup, data, length);
    };
    EXPECT_EQ(run(32), "Passed");
    board_->onControl = answer;
    std::vector<std::string> expected;
    for (const char* position : {"0", "1"})
        for (const char* shutter : {"0", "1"})
            for (const char* action : {"open", "close"})
                for (const std::string& step :
                     {std::string("P100=10,0"), std::string("P2=0"), std::string("P100=10,0"),
                      std::string("P1=") + shutter, std::string("M0=") + position,
                      std::string(action)})
                    expected.push_back(step);
    std::lock_guard guard(seenLock);
    EXPECT_EQ(seen, expected);
}

TEST_F(KtDiagnosticsTest, FilterWheelCountsPassWithinTheirTolerance) {
    struct Case {
        uint16_t first, second;
        const char* result;
    };
    for (const Case c : {Case{1440, 11531, "Passed"}, Case{1440, 11532, "Failed"},
                         Case{1439, 11523, "Passed"}, Case{1441, 11515, "Passed"},
                         Case{1438, 11523, "Failed"}}) {
        persona_->SetWheelSteps(0, c.first);
        persona_->SetWheelSteps(1, c.second);
        EXPECT_EQ(run(13), c.result) << c.first << " " << c.second;
    }
    EXPECT_TRUE(saw("!Filter Wheel 1 Init Failed! Step Counter = 1438"));
    EXPECT_TRUE(saw("FW1_INIT={STEP_COUNT:1438;ExpVal:1440;++FAILED}"));
}

TEST_F(KtDiagnosticsTest, MemoriesSensorsSlitsMirrorsAndShuttersPassOnAGoodBoard) {
    for (int32_t test : {9, 10, 11, 14, 30, 31, 32}) EXPECT_EQ(run(test), "Passed") << test;
    // The overlap check read the code space's last pattern.
    EXPECT_FALSE(saw("ERROR!"));
    persona_->SetDeviceRegister(4, 0x00);  // slit 2 never initialised
    EXPECT_EQ(run(30), "Failed");
    EXPECT_TRUE(saw("!Slit 2 Initialization Failed! SysStatusReg3 0x00 "));
    EXPECT_EQ(count("Initialization SysStatusReg3"), 3u);
    persona_->SetDeviceRegister(7, 0x50);  // mirror 2 stuck at the front
    EXPECT_EQ(run(31), "Failed");
    EXPECT_TRUE(saw("MIRROR2_MOVE={POS:Side;SysReg3Val:0x50;Mask:0x80;ExpVal:0x80;++FAILED}"));
}

TEST_F(KtDiagnosticsTest, AStuckDataSpaceByteFailsItsPassAndTheOverlapCheckStillRuns) {
    persona_->DataRam().stickBits(0x3001, 0x02, 0x02);
    EXPECT_EQ(run(9), "Failed");
    EXPECT_TRUE(saw("ERROR! SRAM@0x3001"));
    EXPECT_TRUE(saw("Overlap Check"));
    // The increment pass found it: no data-space pattern pass runs, the
    // code space's did.
    EXPECT_TRUE(saw("SRAM Test (Code Space) 0x2000-0x7FFF [0x00AA]"));
    EXPECT_FALSE(saw("SRAM Test (Data Space) 0x2000-0x7FFF ["));
}

// An abort stops the memory passes between blocks: held in the middle of
// the first code-space pattern pass, the test reads no further block once
// released, ends aborted and reports no result.
TEST_F(KtDiagnosticsTest, AnAbortStopsTheSramPassesBetweenBlocks) {
    constexpr int32_t kIncrementBlocks = 96;  // 0x2000-0x7FFF in 256-byte blocks
    persona_->HoldMemoryRead(0xA3, kIncrementBlocks + 4);
    ASSERT_EQ(controller_->StartTest(CQVCindralCtrlr::kKtBoardToken, 9), S_OK);
    ASSERT_TRUE(persona_->WaitUntilHeld());
    const int32_t readsBefore = persona_->MemoryReads(0xA3);
    HRESULT aborted = E_UNEXPECTED;
    std::thread aborting([&] { aborted = controller_->Abort(); });
    controller_->WaitForAbortRequest();
    persona_->HoldEepromReads(false);
    aborting.join();
    EXPECT_EQ(aborted, S_OK);
    EXPECT_EQ(persona_->MemoryReads(0xA3), readsBefore);
    EXPECT_EQ(persona_->MemoryReads(0xBE), 0);
    EXPECT_FALSE(saw("Overlap Check"));
    std::lock_guard guard(lock_);
    EXPECT_TRUE(results_.empty());
}

TEST_F(KtDiagnosticsTest, TheTurretIsCycledAndTheLimitsReachedUnlessItsPositionIsUnknown) {
    EXPECT_EQ(run(14), "Passed");
    EXPECT_EQ(count("Moving to Turret Position"), 3u);
    EXPECT_TRUE(saw("SysStatusReg2 0x"));
    const size_t before = persona_->CommandCount();
    persona_->SetSensorRegister1(0x10);  // fine sensor never seen
    EXPECT_EQ(run(14), "Failed");
    EXPECT_TRUE(saw("!Fine Sensor Failure! SysStatusReg1 0x10 "));
    EXPECT_FALSE(saw("Turret ID Sensor Test"));
    std::vector<uint16_t> moves;
    const auto commands = persona_->Commands();
    for (size_t i = before; i < commands.size(); ++i)
        if (commands[i].index == 17) moves.push_back(commands[i].value);
    EXPECT_TRUE(moves.empty());
}

TEST_F(KtDiagnosticsTest, TheFirmwareGoesInChunksWithItsTrailerAndAMissingImageChangesNothing) {
    firmwareFolder(100, 512);
    EXPECT_EQ(run(16), "Passed");
    EXPECT_EQ(count("Bytes Programmed 0"), 2u);  // one chunk each
    EXPECT_EQ(count("Bytes Programmed"), 2u);
    const std::vector<uint8_t> trailer = persona_->Eeprom().bytes(0x20F0, 10);
    EXPECT_EQ(trailer, (std::vector<uint8_t>{0xDE, 0xAD, 0xBE, 0xEF, 0, 0, 0, 0, 0x02, 0x00}));

    const fs::path folder = firmwareFolder(100, 100);
    fs::remove(folder / "uKT.iic");
    persona_->Eeprom().clearWrites();
    EXPECT_EQ(run(16), "Failed");
    EXPECT_TRUE(saw("Unable to Open Firmware Image"));
    EXPECT_EQ(persona_->Eeprom().bytesWritten(), 0u);
    // An image beyond its area is refused before any write.
    firmwareFolder(0x20F1, 100);
    persona_->Eeprom().clearWrites();
    EXPECT_EQ(run(16), "Failed");
    EXPECT_EQ(persona_->Eeprom().bytesWritten(), 0u);
}

// An image that holds nothing, or that cannot be read, is refused before
// the first write: programmed, it would leave a trailer that counts no
// firmware over the board's working one.
TEST_F(KtDiagnosticsTest, AnEmptyOrUnreadableFirmwareImageIsRefusedUnwritten) {
    for (const bool directory : {false, true}) {
        const fs::path folder = firmwareFolder(100, 0);
        if (directory) {
            fs::remove(folder / "uKT.iic");
            fs::create_directory(folder / "uKT.iic");
        }
        persona_->Eeprom().clearWrites();
        EXPECT_EQ(run(16), "Failed") << directory;
        EXPECT_EQ(persona_->Eeprom().bytesWritten(), 0u) << directory;
        EXPECT_TRUE(saw("uKT.iic")) << directory;
        EXPECT_FALSE(saw("Bytes Programmed")) << directory;
        fs::remove_all(folder);
    }
}

}  // namespace
}  // namespace qvhardware_mono_testing
