// The Minivex board tests on the fake board: the protocol (board, tests,
// queueing), the memory, FPGA and motor tests, the USB hub test through a
// named folder and the EEPROM programming with its size check and
// read-back.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "hardware/PortLink/communications.h"
#include "hardware/QVHardware/mono/minivex_controller.h"
#include "hardware/QVHardware/tests/mono/board_diagnostics_fixture.h"
#include "hardware/testing/fake_usb.h"
#include "hardware/testing/mono/minivex_persona.h"
#include "platform/os/folders.h"

namespace qvhardware_mono_testing {
namespace {

namespace fs = std::filesystem;
using kestrola::hw::testing::MinivexPersona;

class MinivexDiagnosticsTest : public BoardDiagnosticsTest<CQVMinivexCtrlr> {
protected:
    MinivexDiagnosticsTest() : BoardDiagnosticsTest({256, u"MV1", u"uKT 1.23", u"U:,256,",
                                                     CQVMinivexCtrlr::kBoardToken, "usb_bootldr.iic", "minivex.iic"}) {}
};

TEST_F(MinivexDiagnosticsTest, TheBoardOffersItsTestsAndRefusesOthers) {
    int32_t token = 0;
    kestrola::com::BSTR text = nullptr;
    ASSERT_EQ(controller_->GetFirstBoard(&token, &text), S_OK);
    EXPECT_EQ(token, 7);
    kestrola::com::SysFreeString(text);
    EXPECT_EQ(testTokens(), (std::vector<int32_t>{9, 10, 11, 13, 14, 15, 16}));
    EXPECT_EQ(controller_->StartTest(7, 12), E_FAIL);
    EXPECT_EQ(controller_->StartTest(8, 9), E_FAIL);
    EXPECT_TRUE(controller_->IsTestQueueEmpty());
    // The variables of the tests, numbered from the controller's base.
    EXPECT_EQ(controller_->FirmwarePathToken() & 0xFFF80000, 0x80000);
}

// The names a client lists: the board, its tests by token, and the
// variables of the tests with their defaults.
TEST_F(MinivexDiagnosticsTest, TheBoardItsTestsAndTheirVariablesCarryTheirNames) {
    const auto text = [](kestrola::com::BSTR bstr) {
        std::u16string out(kestrola::com::bstrView(bstr));
        kestrola::com::SysFreeString(bstr);
        return out;
    };
    int32_t token = 0;
    kestrola::com::BSTR description = nullptr;
    ASSERT_EQ(controller_->GetFirstBoard(&token, &description), S_OK);
    const std::u16string board = text(description);
    EXPECT_EQ(board.rfind(u"Motor Controller(QV ASSY#", 0), 0u);
    EXPECT_EQ(board.back(), u')');
    std::vector<std::pair<int32_t, std::u16string>> tests;
    HRESULT listed = controller_->GetFirstTest(7, &token, &description);
    while (listed == S_OK && token != -1 && tests.size() < 20) {
        tests.emplace_back(token, text(description));
        listed = controller_->GetNextTest(7, &token, &description);
    }
    if (listed == S_OK) kestrola::com::SysFreeString(description);
    EXPECT_EQ(tests, (std::vector<std::pair<int32_t, std::u16string>>{
                         {9, u"SRAM Memory Test"},
                         {10, u"FPGA Test"},
                         {11, u"EEPROM Test (aprox 10min)"},
                         {13, u"Filter Motor Homing"},
                         {14, u"Grating Motor Homing"},
                         {15, u"Minivex USB Hub Test"},
                         {16, u"Program EEPROM with Firmware"}}));

    std::map<std::u16string, Variant> variables;
    Variant value;
    int32_t type = 0;
    listed = controller_->GetFirstVariable(&token, &description, value.put(), &type);
    while (listed == S_OK && token != -1 && variables.size() < 20) {
        const std::u16string name = text(description);
        if (name != u"Bypass Operator Input") {  // the base's own
            EXPECT_EQ(token & 0xFFF80000, 0x80000);
        }
        variables[name] = value;
        listed = controller_->GetNextVariable(&token, &description, value.put(), &type);
    }
    ASSERT_EQ(variables.count(u"Grating Motor Steps/Unit"), 1u);
    ASSERT_EQ(variables.count(u"Rotation Increment Iteration"), 1u);
    ASSERT_EQ(variables.count(u"Firmware Path"), 1u);
    double steps = 0;
    ASSERT_TRUE(SUCCEEDED(variables[u"Grating Motor Steps/Unit"].toDouble(&steps)));
    EXPECT_EQ(steps, 1600.0);
    int32_t iterations = 0;
    ASSERT_TRUE(VariantValueToLong(variables[u"Rotation Increment Iteration"], &iterations));
    EXPECT_EQ(iterations, 4);
}

// A client starts a test with the standard command as well: its send step
// queues the test, and a test the board does not offer is refused.
TEST_F(MinivexDiagnosticsTest, TheStartTestCommandQueuesTheBoardsTest) {
    for (const auto& [test, result] : {std::pair{int32_t(10), S_OK}, std::pair{int32_t(12), E_FAIL}}) {
        auto in = kestrola::com::makeObject<CQVParameterList>();
        auto out = kestrola::com::makeObject<CQVParameterList>();
        in->AddParameter(Variant(int32_t(CQVMinivexCtrlr::kBoardToken)), qv_pid_diag_board_token);
        in->AddParameter(Variant(test), qv_pid_diag_test_token);
        ASSERT_EQ(controller_->PreCommandEx(qv_std_diag_start_test, in.get()), S_OK);
        EXPECT_EQ(controller_->SendCommandEx(qv_std_diag_start_test, in.get()), result) << test;
        EXPECT_EQ(controller_->PostCommandEx(qv_std_diag_start_test, in.get(), out.get()), S_OK);
        if (result == S_OK) {
            EXPECT_EQ(awaitResult(), "Passed");
        }
    }
    EXPECT_TRUE(controller_->IsTestQueueEmpty());
}

TEST_F(MinivexDiagnosticsTest, MemoryAndRegisterTestsPassOnAGoodBoardAndNameTheFaultyByte) {
    EXPECT_EQ(run(9), "Passed");
    EXPECT_TRUE(saw("SRAM Test 0x2000-0x7FFF [0x00AA]"));
    EXPECT_EQ(run(11), "Passed");
    EXPECT_EQ(count("Setting EEPROM"), 64u);
    EXPECT_EQ(run(10), "Passed");

    // A bit stuck at 0: the 0xFF pass fails at its byte, no later pattern
    // runs, one rotating-bit block is still written and compared.
    persona_->ExternalRam().stickBits(0x2345, 0x01, 0x00);
    EXPECT_EQ(run(9), "Failed");
    EXPECT_TRUE(saw("ERROR! SRAM@0x2345, Set to 0xFF, Read 0xFE"));
    EXPECT_TRUE(saw("SRAM_READ={ADDRESS:0x2345;ReadVal:0xfe;ExpVal:0xff}"));
    EXPECT_FALSE(saw("[0x0055]"));
    EXPECT_TRUE(saw("Rotating Bit"));

    persona_->ExternalRam().stickBits(0x804B, 0x80, 0x80);
    EXPECT_EQ(run(10), "Failed");
    EXPECT_TRUE(saw("ERROR! FPGA REG 0x804B, Set to 0x00, Read 0x80"));
    EXPECT_FALSE(saw("[0x00FF]"));
}

// The memory tests write and read whole blocks up to the end of their
// ranges: a faulty last byte of the SRAM or of the EEPROM is found.
TEST_F(MinivexDiagnosticsTest, TheMemoryTestsReachTheLastByteOfTheirRanges) {
    persona_->ExternalRam().stickBits(0x7FFF, 0x01, 0x00);
    persona_->Eeprom().stickBits(0xFFFF, 0x80, 0x00);
    EXPECT_EQ(run(9), "Failed");
    EXPECT_TRUE(saw("ERROR! SRAM@0x7FFF, Set to 0xFF, Read 0xFE"));
    EXPECT_EQ(run(11), "Failed");
    EXPECT_TRUE(saw("ERROR! EEPROM@0xFFFF, Set to 0xFF, Read 0x7F"));
    EXPECT_TRUE(saw("Setting EEPROM 0xF800-0xFFFF to 0x0000"));
}

TEST_F(MinivexDiagnosticsTest, RotationTestsCountEverySequenceWithinOneStep) {
    struct Case {
        int32_t test;
        uint16_t command;
        int32_t error;
        const char* result;
        size_t requests;  // the first turn, then one per iteration
    };
    for (const Case c : {Case{14, 0xFFF0, 1, "Passed", 5}, Case{14, 0xFFF0, 2, "Failed", 5},
                         // A counter half the 32-bit range away: its distance
                         // overflowed a 32-bit difference and passed.
                         Case{14, 0xFFF0, INT32_MIN, "Failed", 5},
                         Case{13, 0xFFF4, -1, "Passed", 17}, Case{13, 0xFFF4, -2, "Failed", 17}}) {
        persona_->SetRotationError(c.error);
        const size_t before = values(c.command).size();
        EXPECT_EQ(run(c.test), c.result) << c.test << " " << c.error;
        const std::vector<uint16_t> sent = values(c.command);
        ASSERT_EQ(sent.size() - before, c.requests);
        if (c.test == 14) {
            EXPECT_EQ(std::vector<uint16_t>(sent.begin() + long(before), sent.end()),
                      (std::vector<uint16_t>{1, 1, 2, 3, 4}));
        }
    }
    // The grating test writes the steps per unit first.
    EXPECT_FLOAT_EQ(persona_->BoardParameter7(), 1600.0f);
    EXPECT_TRUE(saw("[4 4]Filter Motor Counter=3998/Expecting=4000"));
}

// A board that answers the rotation commands and the status block with
// nothing has counted nothing: the counts it never gave cannot agree.
TEST_F(MinivexDiagnosticsTest, ARotationTestWhoseBoardAnswersNothingFails) {
    persona_->SetReply(CQVMinivexCtrlr::kBoardCommand, 0xFFFF, 0, {});
    for (uint16_t turns = 1; turns <= 4; ++turns)
        for (uint16_t command : {uint16_t(0xFFF0), uint16_t(0xFFF4)})
            persona_->SetReply(CQVMinivexCtrlr::kBoardCommand, command, turns, {});
    for (int32_t test : {14, 13}) EXPECT_EQ(run(test), "Failed") << test;
}

// The steps per unit go to the board before the motors turn: a board that
// refuses the parameter requests fails the test before any turn, and the
// worker goes on with the next test.
TEST_F(MinivexDiagnosticsTest, AParameterWriteTheBoardRefusesFailsTheMotorTest) {
    persona_->Refuse(uint8_t(0xB2));
    const size_t before = values(0xFFF0).size();
    EXPECT_EQ(run(14), "Failed");
    EXPECT_EQ(values(0xFFF0).size(), before);
    persona_->Refuse(std::nullopt);
    EXPECT_EQ(run(14), "Passed");
}

TEST_F(MinivexDiagnosticsTest, ABoardThatStaysBusyEndsTheTestAtItsLimitAndTheWorkerGoesOn) {
    persona_->SetInitPolls(0);
    persona_->SetStatus(1);  // not ready, for ever
    EXPECT_EQ(run(14), "Failed");
    persona_->SetStatus(0);
    EXPECT_EQ(run(10), "Passed");
}

TEST_F(MinivexDiagnosticsTest, TheHubTestWritesAndReadsBackItsFileOnTheLabelledDrive) {
    CQVMinivexCtrlr::SetDiagnosticDriveForTests(kestrola::os::userDataFolder() / "no-such-drive");
    EXPECT_EQ(run(15), "Failed");
    const fs::path drive = kestrola::os::userDataFolder() / "QVDIAGDEV";
    fs::create_directories(drive);
    CQVMinivexCtrlr::SetDiagnosticDriveForTests(drive);
    EXPECT_EQ(run(15), "Passed");
    EXPECT_TRUE(saw("Checking USB Storage Device"));
    EXPECT_FALSE(fs::exists(drive / "wrap.bin"));
}

TEST_F(MinivexDiagnosticsTest, TheFirmwareIsProgrammedInChunksWithItsTrailerAndReadBack) {
    const fs::path folder = firmwareFolder(300, 1000);
    EXPECT_EQ(run(16), "Passed");
    EXPECT_EQ(count("Bytes Programmed 0"), 2u);
    EXPECT_EQ(count("Bytes Programmed 512"), 1u);
    std::ifstream file(folder / "minivex.iic", std::ios::binary);
    const std::vector<uint8_t> image{std::istreambuf_iterator<char>(file), {}};
    EXPECT_EQ(persona_->Eeprom().bytes(16384, 1000), image);
    uint16_t crc = 0;
    controller_->EzUsb().UpdateCRC(image.data(), &crc, 1000);
    const std::vector<uint8_t> trailer = persona_->Eeprom().bytes(16368, 16);
    EXPECT_EQ(trailer, (std::vector<uint8_t>{0xDE, 0xAD, 0xBE, 0xEF, 0, 0, 0, 0, 0x03, 0xE8,
                                             uint8_t(crc >> 8), uint8_t(crc), 0, 0, 0, 0}));
}

// The folder's name is taken whole, letters beyond ASCII included.
TEST_F(MinivexDiagnosticsTest, AFirmwareFolderNamedBeyondAsciiIsFound) {
    const fs::path folder = firmwareFolder(100, 200, u"Donn\u00E9es \u6E2C\u5B9A");
    EXPECT_EQ(run(16), "Passed");
    EXPECT_FALSE(saw("Unable to Open Firmware Image"));
    std::ifstream file(folder / "minivex.iic", std::ios::binary);
    const std::vector<uint8_t> image{std::istreambuf_iterator<char>(file), {}};
    EXPECT_EQ(persona_->Eeprom().bytes(16384, 200), image);
}

// The default folder lies under the user's data, whose name may go beyond ASCII.
TEST_F(MinivexDiagnosticsTest, TheDefaultFirmwarePathNamesTheUsersDataFolderWhole) {
    const fs::path data = kestrola::os::userDataFolder() / u"Donn\u00E9es \u6E2C\u5B9A";
    kestrola::os::setUserDataFolderForTests(data);
    qvstream stream;
    stream.SetCommInterface(port_.get());
    CQVMinivexCtrlr fresh(stream);
    Variant path;
    kestrola::os::setUserDataFolderForTests({});
    ASSERT_EQ(fresh.GetVariable(fresh.FirmwarePathToken(), path.put(), nullptr, nullptr), S_OK);
    std::u16string text;
    path.toText(&text);
    EXPECT_EQ(text, (data / "QV_DNL").u16string() + u"/");
}

TEST_F(MinivexDiagnosticsTest, AnImageTooLargeOrAMissingFileChangesNoEepromByte) {
    for (const auto& [loader, firmware] : {std::pair<size_t, size_t>{16369, 100}, {100, 49153}}) {
        firmwareFolder(loader, firmware);
        persona_->Eeprom().clearWrites();
        EXPECT_EQ(run(16), "Failed") << loader << " " << firmware;
        EXPECT_TRUE(saw("is too large"));
        EXPECT_EQ(persona_->Eeprom().bytesWritten(), 0u);
    }
    const fs::path folder = firmwareFolder(100, 100);
    fs::remove(folder / "minivex.iic");
    persona_->Eeprom().clearWrites();
    EXPECT_EQ(run(16), "Failed");
    EXPECT_TRUE(saw("Unable to Open Firmware Image"));
    EXPECT_EQ(persona_->Eeprom().bytesWritten(), 0u);
}

TEST_F(MinivexDiagnosticsTest, AChunkReadBackDifferentFailsTheDownload) {
    firmwareFolder(1000, 1000);
    persona_->CorruptEepromWriteAfter(1);  // the loader's second chunk
    EXPECT_EQ(run(16), "Failed");
    EXPECT_TRUE(saw("ERROR! EEPROM@0x0200"));
    EXPECT_TRUE(saw("EEPROM Verify Failed at 0x0200"));
    // Nothing after the bad chunk was written.
    EXPECT_EQ(count("Bytes Programmed"), 1u);
}

TEST_F(MinivexDiagnosticsTest, AnAbortMidTestSilencesItsResultAndReturnsOnceTheWorkerStopped) {
    persona_->HoldEepromReads(true);
    ASSERT_EQ(controller_->StartTest(CQVMinivexCtrlr::kBoardToken, 11), S_OK);
    ASSERT_TRUE(persona_->WaitUntilHeld());
    HRESULT aborted = E_UNEXPECTED;
    std::thread aborting([&] { aborted = controller_->Abort(); });
    controller_->WaitForAbortRequest();
    persona_->HoldEepromReads(false);
    aborting.join();
    EXPECT_EQ(aborted, S_OK);
    {
        std::lock_guard guard(lock_);
        EXPECT_TRUE(results_.empty());
    }
    EXPECT_EQ(run(10), "Passed");
}

TEST_F(MinivexDiagnosticsTest, AnAbortWithoutARunningTestReturnsAndTheNextTestReports) {
    EXPECT_EQ(controller_->Abort(), S_OK);
    EXPECT_EQ(run(10), "Passed");
}

// The homing sequence (no token of this board runs it; the derived boards
// do): the first sequence checks the sensors only, the later ones the two
// step counters within one step; a failed sequence ends the test.
TEST_F(MinivexDiagnosticsTest, HomingChecksTheSensorsFirstAndTheCountersFromTheSecondSequence) {
    struct Case {
        uint8_t coarse;
        uint32_t motor;
        uint16_t filter;
        HRESULT result;
        const char* error;  // the one failure line, or none
        int sequences;      // sequences started
    };
    for (const Case c : {Case{0x14, 576001, 1440, S_OK, nullptr, 5},
                         Case{0x14, 575999, 1441, S_OK, nullptr, 5},
                         Case{0x14, 576002, 1440, E_FAIL,
                              "!Motor Steps Error! Step Count = 576002 Expecting 576000 +-1", 2},
                         Case{0x14, 576000, 1438, E_FAIL,
                              "!FilterWheel Steps Error! Step Count = 1438 Expecting 1440", 2},
                         Case{0x10, 576000, 1440, E_FAIL,
                              "!Coarse Sensor Failure! SysStatusReg 0x68 ", 1}}) {
        persona_->SetSensorRegisters(c.coarse, 0x28, 0x40);
        persona_->SetStatusCounters(c.motor, c.filter);
        {
            std::lock_guard guard(lock_);
            lines_.clear();
        }
        EXPECT_EQ(controller_->TestHomingSequence(), c.result) << c.motor << " " << c.filter;
        EXPECT_EQ(count("Homing Sequence "), size_t(c.sequences)) << c.motor << " " << c.filter;
        EXPECT_EQ(count("!"), c.error ? 1u : 0u) << c.motor << " " << c.filter;
        if (c.error) {
            EXPECT_TRUE(saw(c.error)) << c.error;
        }
    }
    EXPECT_TRUE(saw("SENSOR_READ={TYPE:'Coarse';SysRegVal:0x68;Mask:0x14;ExpVal:0x14}"));
    EXPECT_FLOAT_EQ(persona_->BoardParameter7(), 1600.0f);
}

}  // namespace
}  // namespace qvhardware_mono_testing
