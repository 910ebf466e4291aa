#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "hardware/PortLink/communications.h"
#include "hardware/QVHardware/usb_ccd/noctane_controller.h"
#include "hardware/support/error_prompt.h"
#include "hardware/testing/fake_usb.h"
#include "hardware/testing/fluorescence/usb_board_emulator.h"
#include "hardware/testing/fx2/fx2_board.h"
#include "hardware/testing/scratch_settings.h"
#include "platform/os/clock.h"

namespace {

using kestrola::com::Variant;
using kestrola::hw::testing::Fx2LogEntry;

class BoardProgrammingTest : public kestrola::hw::testing::ScratchSettingsTest {
protected:
    void SetUp() override {
        ScratchSettingsTest::SetUp();
        kestrola::os::installClockForTests(&clock_);
        state_ = usb_.addLibraryBoard(7, u"CCD1");
        fx2_ = std::make_unique<kestrola::hw::testing::Fx2Board>(state_);
        emulator_ = std::make_unique<kestrola::hw::testing::UsbBoardEmulator>(*fx2_, 7, true);
        kestrola::hw::installUsbBackend(usb_.backend());
        port_ = kestrola::com::makeObject<kestrola::hw::CICommunications>();
        ASSERT_EQ(port_->Create(Variant(u"USB:,7,")), S_OK);
        qvstream stream;
        stream.SetCommInterface(port_.get());
        ccd_ = std::make_unique<CQVNoctane>(stream);
        ccd_->SetDiagnosticEventSink([this](QVDiagnosticEvent, const CQVDiagnosticEventInfo& info) {
            const std::u16string& text = info.GetStatusText();
            lines_.emplace_back(text.begin(), text.end());
        });
        std::filesystem::create_directories(CQVNoctane::DownloadFolder());
    }
    void TearDown() override {
        ccd_.reset();
        emulator_.reset();
        fx2_.reset();
        kestrola::os::installClockForTests(nullptr);
        ScratchSettingsTest::TearDown();
    }
    void write(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream(CQVNoctane::DownloadFolder() + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    bool saw(const std::string& part) {
        for (const auto& l : lines_)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    kestrola::os::TestClock clock_;
    kestrola::hw::testing::FakeUsb usb_;
    std::shared_ptr<kestrola::hw::testing::FakeBoardState> state_;
    std::unique_ptr<kestrola::hw::testing::Fx2Board> fx2_;
    std::unique_ptr<kestrola::hw::testing::UsbBoardEmulator> emulator_;
    kestrola::com::ComPtr<kestrola::hw::CICommunications> port_;
    std::unique_ptr<CQVNoctane> ccd_;
    std::vector<std::string> lines_;
};

TEST_F(BoardProgrammingTest, TheBootLoaderTheTrailerAndTheProgramLandInTheirPlaces) {
    std::vector<uint8_t> loader(100), program(1500);
    for (size_t i = 0; i < loader.size(); ++i) loader[i] = uint8_t(0xC2 + i);
    for (size_t i = 0; i < program.size(); ++i) program[i] = uint8_t(i * 13 + 1);
    write("usb_bootldr.iic", loader);
    write("CompactCCD.iic", program);
    EXPECT_EQ(ccd_->ProgramBoardFirmware(CQVNoctane::DownloadFolder() + "CompactCCD.iic"), 0);
    auto& eeprom = emulator_->eeprom(0);
    EXPECT_EQ(eeprom.bytes(0, 100), loader);
    EXPECT_EQ(eeprom.bytes(8192, 1500), program);
    uint16_t crc = 0;
    ccd_->BuildCRCTable();
    ccd_->UpdateCRCBuffer(program.data(), &crc, uint32_t(program.size()));
    EXPECT_EQ(eeprom.bytes(8176, 16), (std::vector<uint8_t>{0xDE, 0xAD, 0xBE, 0xEF, 0, 0, 0, 0, 0x05, 0xDC,
                                                              uint8_t(crc >> 8), uint8_t(crc), 0, 0, 0, 0}));
    EXPECT_TRUE(saw("Programming Address:  9216"));
    EXPECT_TRUE(saw("Programming Address:  9692"));
    EXPECT_TRUE(saw("Programming succeeded"));
    // Byte 0 gets its own value after the loader's other bytes.
    std::vector<Fx2LogEntry> writes;
    for (const auto& e : fx2_->requests(0xA2))
        if (e.direction == 0) writes.push_back(e);
    size_t lastZero = 0, lastLoader = 0;
    for (size_t i = 0; i < writes.size(); ++i) {
        if (writes[i].value == 0 && writes[i].data.size() == 1 && writes[i].data[0] == 0xC2) lastZero = i;
        if (writes[i].value == 0 && writes[i].data.size() == 100) lastLoader = i;
    }
    EXPECT_GT(lastZero, lastLoader);
    // The image for the trailer check outside (crc_hqx of the program).
    if (const char* dump = std::getenv("KESTROLA_EEPROM_DUMP")) {
        const auto all = eeprom.bytes(0, 8192 + 1500);
        std::ofstream(dump, std::ios::binary).write(reinterpret_cast<const char*>(all.data()), std::streamsize(all.size()));
    }
}

TEST_F(BoardProgrammingTest, AnEmptyImageWritesOnlyAnEmptyTrailerAndFails) {
    write("usb_bootldr.iic", {0xC2, 1, 2});
    write("CompactCCD.iic", {});
    EXPECT_EQ(ccd_->ProgramBoardFirmware(CQVNoctane::DownloadFolder() + "CompactCCD.iic"), 1);
    EXPECT_EQ(emulator_->eeprom(0).bytes(8176, 12), (std::vector<uint8_t>{0xDE, 0xAD, 0xBE, 0xEF, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(emulator_->eeprom(0).at(0), 0xC2);
    EXPECT_TRUE(saw("Programming Failed"));
}

// The EEPROM's addresses end at 0xFFFF: a program image longer than the room
// above 8192 would go on at address 0, over the boot loader, and report
// success. The block that would pass the end is not written: the boot loader
// stays whole and the programming fails.
TEST_F(BoardProgrammingTest, AnImagePastTheLastAddressLeavesTheBootLoaderAndFails) {
    std::vector<uint8_t> loader(100), program(60000);
    for (size_t i = 0; i < loader.size(); ++i) loader[i] = uint8_t(0xC2 + i);
    for (size_t i = 0; i < program.size(); ++i) program[i] = uint8_t(i * 7 + 3);
    write("usb_bootldr.iic", loader);
    write("CompactCCD.iic", program);
    EXPECT_EQ(ccd_->ProgramBoardFirmware(CQVNoctane::DownloadFolder() + "CompactCCD.iic"), 1);
    auto& eeprom = emulator_->eeprom(0);
    EXPECT_EQ(eeprom.bytes(0, 100), loader);
    // The blocks that fit are there, and the trailer counts them.
    const size_t fitted = 65536 - 8192;
    EXPECT_EQ(eeprom.bytes(8192, fitted), std::vector<uint8_t>(program.begin(), program.begin() + fitted));
    uint16_t crc = 0;
    ccd_->BuildCRCTable();
    ccd_->UpdateCRCBuffer(program.data(), &crc, uint32_t(fitted + 1024));
    EXPECT_EQ(eeprom.bytes(8176, 12), (std::vector<uint8_t>{0xDE, 0xAD, 0xBE, 0xEF, 0, 0, 0, 0, uint8_t(fitted >> 8),
                                                              uint8_t(fitted), uint8_t(crc >> 8), uint8_t(crc)}));
    EXPECT_TRUE(saw("Programming Failed"));
    EXPECT_FALSE(saw("Programming succeeded"));
}

// A boot loader of more than 64 KiB fills the EEPROM to its last address;
// the block after that is not written over the loader's start at address 0.
TEST_F(BoardProgrammingTest, ABootLoaderPastTheLastAddressIsNotWrittenOverItsStart) {
    std::vector<uint8_t> loader(65536 + 100);
    for (size_t i = 0; i < loader.size(); ++i) loader[i] = uint8_t(i * 7 + 3);
    write("usb_bootldr.iic", loader);
    write("noctane.iic", std::vector<uint8_t>(100, 0x3C));
    EXPECT_EQ(ccd_->ProgramBoardFirmware(CQVNoctane::DownloadFolder() + "noctane.iic"), 1);
    auto& eeprom = emulator_->eeprom(0);
    EXPECT_EQ(eeprom.at(0), 0xFF);  // a loader not written whole does not boot
    EXPECT_EQ(eeprom.bytes(1, 65535), std::vector<uint8_t>(loader.begin() + 1, loader.begin() + 65536));
    EXPECT_TRUE(saw("Programming Address:  65536"));
    EXPECT_TRUE(saw("Programming Failed"));
}

TEST_F(BoardProgrammingTest, AMissingImageWritesNothing) {
    write("usb_bootldr.iic", {0xC2, 1, 2});
    EXPECT_EQ(ccd_->ProgramBoardFirmware(CQVNoctane::DownloadFolder() + "CompactCCD.iic"), E_FAIL);
    EXPECT_EQ(emulator_->eeprom(0).bytesWritten(), 0u);
}

// A folder in a file's place is found but cannot be read: it is a file that
// cannot be opened, not an empty image. A loader so fails before anything
// is written; a program image so fails after the loader.
TEST_F(BoardProgrammingTest, AnImageThatCannotBeReadFailsWithoutWritingIt) {
    struct Case {
        const char* folder;
        size_t eepromWrites;  // the loader's 3 bytes and its two boot-byte writes
    } cases[] = {{"usb_bootldr.iic", 0}, {"CompactCCD.iic", 3}};
    auto& eeprom = emulator_->eeprom(0);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.folder);
        std::filesystem::remove_all(CQVNoctane::DownloadFolder());
        std::filesystem::create_directories(CQVNoctane::DownloadFolder());
        write("usb_bootldr.iic", {0xC2, 0x47, 0x05});
        write("CompactCCD.iic", {1, 2, 3});
        std::filesystem::remove(CQVNoctane::DownloadFolder() + k.folder);
        std::filesystem::create_directory(CQVNoctane::DownloadFolder() + k.folder);
        eeprom.fill(0x11);
        lines_.clear();
        const size_t before = eeprom.bytesWritten();
        EXPECT_EQ(ccd_->ProgramBoardFirmware(CQVNoctane::DownloadFolder() + "CompactCCD.iic"), E_FAIL);
        EXPECT_EQ(eeprom.at(8176), 0x11);
        EXPECT_EQ(eeprom.at(8192), 0x11);
        EXPECT_EQ(eeprom.at(0), k.eepromWrites ? 0xC2 : 0x11);
        EXPECT_EQ(eeprom.bytesWritten() - before, k.eepromWrites ? k.eepromWrites + 2 : 0u);
        EXPECT_TRUE(saw("Programming Failed"));
    }
}

TEST_F(BoardProgrammingTest, TheChecksumIsTheXmodemCrc) {
    ccd_->BuildCRCTable();
    struct Case {
        std::string bytes;
        uint16_t crc;
    } cases[] = {{"123456789", 0x31C3}, {"", 0}, {std::string(1, '\0'), 0}, {"A", 0x58E5}};
    for (const Case& c : cases) {
        uint16_t crc = 0;
        ccd_->UpdateCRCBuffer(reinterpret_cast<const uint8_t*>(c.bytes.data()), &crc, uint32_t(c.bytes.size()));
        EXPECT_EQ(crc, c.crc) << c.bytes;
    }
    EXPECT_EQ(CQVNoctane::SwapBytes(0x31C3), 0xC331);
}

TEST_F(BoardProgrammingTest, AFailedWriteStopsTheImageAndStillWritesByteZeroAndTheTrailer) {
    std::vector<uint8_t> loader(10, 0x5A), program(3000);
    loader[0] = 0xC2;
    for (size_t i = 0; i < program.size(); ++i) program[i] = uint8_t(i * 7 + 3);
    write("usb_bootldr.iic", loader);
    write("CompactCCD.iic", program);
    auto& eeprom = emulator_->eeprom(0);
    // The part takes no writes from 9216 on: the program's second block fails.
    fx2_->on(0xA2, [&](kestrola::hw::testing::Fx2Request& r) -> HRESULT {
        if (r.direction == 0 && r.value >= 9216) return E_FAIL;
        return kestrola::hw::testing::Fx2MemoryRequest(eeprom, r);
    });
    EXPECT_EQ(ccd_->ProgramBoardFirmware(CQVNoctane::DownloadFolder() + "CompactCCD.iic"), 1);
    EXPECT_EQ(eeprom.bytes(8192, 1024), std::vector<uint8_t>(program.begin(), program.begin() + 1024));
    EXPECT_EQ(eeprom.at(9216), 0xFF);
    EXPECT_EQ(eeprom.at(0), 0xC2);  // the loader's first byte, put back after the failure
    uint16_t crc = 0;  // the failed block is in the checksum, not in the length
    ccd_->UpdateCRCBuffer(program.data(), &crc, 2048);
    EXPECT_EQ(eeprom.bytes(8176, 12), (std::vector<uint8_t>{0xDE, 0xAD, 0xBE, 0xEF, 0, 0, 0, 0, 0x04, 0x00,
                                                              uint8_t(crc >> 8), uint8_t(crc)}));
    EXPECT_FALSE(saw("Programming Address:  10240"));
    EXPECT_TRUE(saw("Programming Failed"));

    // A loader that cannot be written skips the program image.
    lines_.clear();
    fx2_->on(0xA2, [&](kestrola::hw::testing::Fx2Request& r) -> HRESULT {
        if (r.direction == 0 && r.value == 0 && r.data.size() > 1) return E_FAIL;
        return kestrola::hw::testing::Fx2MemoryRequest(eeprom, r);
    });
    eeprom.fill(0xFF);
    EXPECT_EQ(ccd_->ProgramBoardFirmware(CQVNoctane::DownloadFolder() + "CompactCCD.iic"), 1);
    EXPECT_EQ(eeprom.at(8192), 0xFF);
    EXPECT_EQ(eeprom.at(8176), 0xFF);
    EXPECT_TRUE(saw("Programming Failed"));
}

// A boot loader whose write fails is partly in the EEPROM: its boot byte
// stays 0xFF so that the board comes up unprogrammed instead of booting it.
// An empty loader file writes nothing and the old boot byte goes back.
TEST_F(BoardProgrammingTest, ABootLoaderThatFailsToWriteLeavesTheBootByteBlank) {
    struct Case {
        const char* name;
        size_t loaderBytes;
        int32_t refused;  // the loader block address the EEPROM refuses, -1 none
        uint8_t byte0, byte1;
    } cases[] = {{"first block refused", 3000, 0, 0xFF, 0x11},
                 {"second block refused", 3000, 1024, 0xFF, 0x5A},
                 {"empty loader", 0, -1, 0x11, 0x11}};
    write("noctane.iic", std::vector<uint8_t>(100, 0x3C));
    auto& eeprom = emulator_->eeprom(0);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<uint8_t> loader(k.loaderBytes, 0x5A);
        if (!loader.empty()) loader[0] = 0xC2;
        write("usb_bootldr.iic", loader);
        lines_.clear();
        eeprom.fill(0x11);
        fx2_->on(0xA2, [&](kestrola::hw::testing::Fx2Request& r) -> HRESULT {
            if (r.direction == 0 && int32_t(r.value) == k.refused && r.data.size() > 1) return E_FAIL;
            return kestrola::hw::testing::Fx2MemoryRequest(eeprom, r);
        });
        EXPECT_EQ(ccd_->ProgramBoardFirmware(CQVNoctane::DownloadFolder() + "noctane.iic"), 1);
        EXPECT_EQ(eeprom.at(0), k.byte0);
        EXPECT_EQ(eeprom.at(1), k.byte1);
        EXPECT_EQ(eeprom.at(8192), 0x11);  // the program is not written
        EXPECT_TRUE(saw("Programming Failed"));
    }
}

// The program image puts back the boot byte it found; a boot byte the board
// does not give back could not be put back, and nothing is written.
TEST_F(BoardProgrammingTest, AnUnreadableBootByteStopsTheProgramImageBeforeItsWrites) {
    write("usb_bootldr.iic", {0xC2, 0x47, 0x05});
    write("noctane.iic", std::vector<uint8_t>(100, 0x3C));
    auto& eeprom = emulator_->eeprom(0);
    fx2_->on(0xA2, [&](kestrola::hw::testing::Fx2Request& r) -> HRESULT {
        if (r.direction == 1 && r.value == 0) return E_FAIL;
        return kestrola::hw::testing::Fx2MemoryRequest(eeprom, r);
    });
    EXPECT_EQ(ccd_->ProgramBoardFirmware(CQVNoctane::DownloadFolder() + "noctane.iic"), 1);
    EXPECT_EQ(eeprom.bytes(0, 3), (std::vector<uint8_t>{0xC2, 0x47, 0x05}));  // the loader boots
    EXPECT_EQ(eeprom.at(8176), 0xFF);
    EXPECT_EQ(eeprom.at(8192), 0xFF);
    EXPECT_TRUE(saw("+++ Couldn't Read EEPROM address 0x0000"));
    EXPECT_TRUE(saw("Programming Failed"));
}

TEST_F(BoardProgrammingTest, OutstandingFailuresLeaveTheEepromAlone) {
    write("usb_bootldr.iic", {0xC2, 1, 2});
    write("noctane.iic", {1, 2, 3});
    struct Summary : CQVNoctane {
        static HRESULT CQVNoctane::*member() { return &Summary::m_nFailureSummary; }
    };
    (*ccd_).*Summary::member() = E_FAIL;
    QVHeadlessErrorPrompt().ClearLog();
    EXPECT_EQ(ccd_->ProgramBoard(), E_FAIL);
    EXPECT_EQ(emulator_->eeprom(0).bytesWritten(), 0u);
    const auto asked = QVHeadlessErrorPrompt().Asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, u"Please Resolve Failures Before Programming");
    EXPECT_EQ(asked[0].caption, u"FYI");
}

}  // namespace
