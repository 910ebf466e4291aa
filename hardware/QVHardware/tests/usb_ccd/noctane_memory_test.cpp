// The CCD controller's quick memory checks of a board running no program,
// on an emulated board with external RAM and EEPROMs (the compact board,
// behind its fixture): the boot loader stays the board's program, the
// address-line and data checks pass a healthy board and name every cell a
// stuck bit spoils; the erase and reload of a program EEPROM.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "hardware/QVHardware/diagnostics/board_test_common.h"
#include "hardware/QVHardware/tests/diagnostics/diagnostic_events.h"
#include "hardware/QVHardware/tests/usb_ccd/usb_ccd_fixture.h"
#include "hardware/QVHardware/usb_ccd/noctane_family.h"
#include "hardware/support/error_prompt.h"
#include "hardware/testing/usb_ccd/compact_board.h"
#include "hardware/testing/usb_ccd/compact_fixture.h"
#include "hardware/testing/usb_ccd/noctane_fixture.h"
#include "hardware/testing/usb_ccd/noctane_persona.h"
#include "platform/os/text.h"

namespace usb_ccd_testing {
namespace {

using kestrola::hw::testing::CompactBoard;
using kestrola::hw::testing::CompactFixture;
using kestrola::hw::testing::NoctanePersona;
using kestrola::hw::testing::ScriptedOperator;

class NoctaneMemoryTest : public UsbCcdTest {
protected:
    void SetUp() override {
        UsbCcdTest::SetUp();
        writeCompactDiagImage();
        QVSetErrorPrompt(&operator_);
    }
    void TearDown() override {
        if (controller_) controller_->SetDiagnosticEventSink(nullptr);
        UsbCcdTest::TearDown();
        QVSetErrorPrompt(nullptr);
    }
    // The board under test selected on the controller's access object.
    CQVCompactCCDCtrlr& bench() {
        fixture_ = std::make_unique<NoctanePersona>(usb_, 7, "V1.05");
        board_ = std::make_unique<CompactBoard>(usb_, false);
        bench_ = std::make_unique<CompactFixture>(*fixture_, *board_);
        auto& c = connect<CQVCompactCCDCtrlr>(8);
        c.SetDiagnosticEventSink(diagnostics_testing::lineSink(lock_, lines_));
        VARIANT_BOOL request = 314;
        EXPECT_EQ(c.InitializeDiagnostics(&request), S_OK);
        request = -1;
        EXPECT_EQ(c.InitializeDiagnostics(&request), S_OK);
        c.SelectBoardDevice();
        clearLines();
        return c;
    }
    bool anyLine(const std::string& part) { return diagnostics_testing::anyLineWith(lock_, lines_, part); }
    size_t linesWith(const std::string& part) {
        return diagnostics_testing::countLinesWith(lock_, lines_, part);
    }
    void clearLines() {
        std::lock_guard hold(lock_);
        lines_.clear();
    }

    ScriptedOperator operator_;
    std::unique_ptr<NoctanePersona> fixture_;
    std::unique_ptr<CompactBoard> board_;
    std::unique_ptr<CompactFixture> bench_;
    std::mutex lock_;
    std::vector<std::string> lines_;
};

TEST_F(NoctaneMemoryTest, TheLoaderRamCheckPassesAHealthyBoardInEitherRamRange) {
    // Revision 4 with a following test bit: the RAM from 16384 (the high
    // table); the test bit fixed: from 0x2000 (the low table).
    struct Case {
        bool testBitFollows;
        uint16_t firstAddress, lastAddress;
    } cases[] = {{true, 0x4001, 0xE000}, {false, 0x2001, 0x8000}};
    auto& c = bench();
    for (const Case& k : cases) {
        clearLines();
        board_->setRevision(4, k.testBitFollows);
        EXPECT_EQ(c.TestRAMWithLoader(), S_OK) << k.testBitFollows;
        EXPECT_EQ(board_->productId(), CompactBoard::kLoaderProduct);
        for (const char* line : {"Attempting to Download the BootLoader", "BootLoader Download Succeeded",
                                 "Testing RAM"})
            EXPECT_TRUE(anyLine(line)) << line;
        EXPECT_FALSE(anyLine("Read RAM address"));
        // Entry 18 keeps its index; the first entry ends on the last data
        // pattern.
        EXPECT_EQ(board_->ram().at(k.lastAddress), 18);
        EXPECT_EQ(board_->ram().at(k.firstAddress), 0xAA);
    }
}

TEST_F(NoctaneMemoryTest, AStuckRamBitListsEveryAddressAndNamesTheFailures) {
    auto& c = bench();
    // Bit 2 of 0x4010 (entry 4) always low; bit 0 of the first entry always
    // high, which spoils the data patterns 0x00 and 0xAA as well.
    board_->ram().stickBits(0x4010, 0x04, 0x00);
    board_->ram().stickBits(0x4001, 0x01, 0x01);
    EXPECT_EQ(c.TestRAMWithLoader(), E_FAIL);
    EXPECT_EQ(linesWith("Read RAM address"), 19u);
    EXPECT_TRUE(anyLine("Read RAM address 0x4010 Value 0x0"));
    EXPECT_TRUE(anyLine("+++ RAM Failure at 0x4010 Expected 0x4"));
    EXPECT_TRUE(anyLine("+++ RAM Failure at 0x4001 Expected 0x0"));
    EXPECT_EQ(linesWith("+++ RAM Failure"), 2u);
    EXPECT_TRUE(anyLine("Data Error   EXPECTED: 0x0  RECEIVED: 0x1"));
    EXPECT_TRUE(anyLine("Data Error   EXPECTED: 0xAA  RECEIVED: 0xAB"));
    EXPECT_EQ(linesWith("Data Error"), 2u);
}

TEST_F(NoctaneMemoryTest, TheEepromAddressLineCheckPassesOrNamesTheSpoiledAddress) {
    auto& c = bench();
    EXPECT_EQ(c.TestEEPROMAddressLines(), S_OK);
    EXPECT_TRUE(anyLine("Testing EEPROM"));
    for (uint32_t n = 0; n < 16; ++n) EXPECT_EQ(board_->eeprom(1).at(1u << n), n) << n;
    EXPECT_FALSE(anyLine("Read EEPROM address"));

    // Bit 3 at 0x100 stuck low: the byte 8 written there reads 0.
    board_->eeprom(1).stickBits(0x100, 0x08, 0x00);
    clearLines();
    EXPECT_EQ(c.TestEEPROMAddressLines(), E_FAIL);
    EXPECT_EQ(linesWith("Read EEPROM address"), 16u);
    EXPECT_TRUE(anyLine("Read EEPROM address 0x100 Value 0x0"));
    EXPECT_TRUE(anyLine("+++ EEPROM Failure at 0x100 Expected 0x8"));
    EXPECT_EQ(linesWith("+++ EEPROM Failure"), 1u);
}

TEST_F(NoctaneMemoryTest, AReloadErasesTheRangeOfTheChosenEepromAndDownloadsTheProgram) {
    struct Case {
        uint16_t address;
        int erased, kept;
    } cases[] = {{0x51, 1, 2}, {0x56, 2, 1}};
    auto& c = bench();
    for (const Case& k : cases) {
        // The reload ends on product 7, here the fixture: back to the board.
        c.SelectBoardDevice();
        ASSERT_EQ(c.BoardAccess().Renumerate(CompactBoard::kDiagnosticProduct, 0), S_OK);
        std::ofstream(CQVNoctane::DownloadFolder() + "Noctane.hex") << ":0100000000FF\n:00000001FF\n";
        for (int e : {1, 2}) board_->eeprom(e).write(0x1F00, std::vector<uint8_t>(0x1000, 0x12));
        const int downloads = board_->hexDownloads();
        // The last block is shortened to the end of the range.
        EXPECT_EQ(c.ReloadBoardFirmware(k.address, 0x2000, 0x2A00), S_OK) << k.address;
        EXPECT_EQ(board_->eeprom(k.erased).bytes(0x2000, 0xA01), std::vector<uint8_t>(0xA01, 0xFF));
        EXPECT_EQ(board_->eeprom(k.erased).at(0x1FFF), 0x12);
        EXPECT_EQ(board_->eeprom(k.erased).at(0x2A01), 0x12);
        EXPECT_EQ(board_->eeprom(k.kept).at(0x2000), 0x12);
        EXPECT_EQ(board_->hexDownloads(), downloads + 1);
        std::filesystem::remove(CQVNoctane::DownloadFolder() + "Noctane.hex");
    }
}

// The erase runs under the RAM-test program, downloaded only when the board
// was not given it last: a board that runs it already gets no second copy.
TEST_F(NoctaneMemoryTest, AReloadLoadsTheRamTestProgramOnlyWhereTheBoardLacksIt) {
    auto& c = bench();
    std::ofstream(CQVNoctane::DownloadFolder() + "Noctane.hex") << ":0100000000FF\n:00000001FF\n";
    // Program loads ahead of the erase's first EEPROM write.
    auto loadsBeforeErase = [&] {
        int loads = 0;
        for (const auto& r : board_->board().requests()) {
            if (r.request == 0xA2) break;
            loads += r.request == 0xA0 && r.direction == 0;
        }
        return loads;
    };
    for (const bool given : {false, true}) {
        c.SelectBoardDevice();
        ASSERT_EQ(c.BoardAccess().Renumerate(CompactBoard::kDiagnosticProduct, 0), S_OK);
        if (given) c.BoardAccess().DownloadFirmwareRecords(qvboardtests::kRamTestRecords, false, 1);
        board_->board().clearLog();
        EXPECT_EQ(c.ReloadBoardFirmware(0x51, 0x2000, 0x27FF), S_OK) << given;
        EXPECT_EQ(loadsBeforeErase() == 0, given) << given;
        EXPECT_EQ(board_->eeprom(1).at(0x27FF), 0xFF) << given;
    }
}

TEST_F(NoctaneMemoryTest, AReloadWithoutTheProgramFileFailsWithNothingDownloaded) {
    auto& c = bench();
    std::filesystem::remove(CQVNoctane::DownloadFolder() + "Noctane.hex");
    board_->eeprom(1).write(0x7FF, std::vector<uint8_t>{0x12});
    const int downloads = board_->hexDownloads();
    operator_.queueFiles({u""});  // the operator cancels the file question
    EXPECT_EQ(c.ReloadBoardFirmware(0x51, 0, 0x7FF), E_FAIL);
    EXPECT_EQ(operator_.questionCount(), 1u);
    EXPECT_EQ(board_->hexDownloads(), downloads);
    // The erase comes first.
    EXPECT_EQ(board_->eeprom(1).at(0x7FF), 0xFF);
}

// An abort stops the erase before its next block: E_ABORT, the range kept
// and no program downloaded.
TEST_F(NoctaneMemoryTest, AnAbortedReloadErasesNoFurtherBlockAndDownloadsNothing) {
    auto& c = bench();
    std::ofstream(CQVNoctane::DownloadFolder() + "Noctane.hex") << ":0100000000FF\n:00000001FF\n";
    board_->eeprom(1).write(0x2000, std::vector<uint8_t>(0x1000, 0x12));
    const int downloads = board_->hexDownloads();
    c.CQVControllerBase::Abort();  // the diagnostics' abort
    EXPECT_EQ(c.ReloadBoardFirmware(0x51, 0x2000, 0x2FFF), E_ABORT);
    EXPECT_EQ(board_->eeprom(1).bytes(0x2000, 0x1000), std::vector<uint8_t>(0x1000, 0x12));
    EXPECT_EQ(board_->hexDownloads(), downloads);
}

}  // namespace
}  // namespace usb_ccd_testing
