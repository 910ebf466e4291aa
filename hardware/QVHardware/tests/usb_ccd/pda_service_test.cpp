// The photodiode-array board's table files, self-tests and firmware download.

#include "hardware/QVHardware/tests/usb_ccd/usb_ccd_fixture.h"

#include "hardware/QVHardware/diagnostic_event_info.h"
#include "hardware/QVHardware/usb_ccd/pda_controller.h"
#include "hardware/testing/usb_ccd/pda_persona.h"
#include "platform/os/folders.h"

namespace usb_ccd_testing {
namespace {

using kestrola::hw::testing::Fx2LogEntry;
using kestrola::hw::testing::PdaPersona;

class PdaServiceTest : public UsbCcdTest {
protected:
    CQVUSBPDACtrlr& pda() {
        persona_ = std::make_unique<PdaPersona>(usb_, 5, "PDA VER 1.00", 16);
        auto& board = connect<CQVUSBPDACtrlr>(5);
        board.SetDiagnosticEventSink([this](QVDiagnosticEvent, const CQVDiagnosticEventInfo& info) {
            lines_.push_back(info.GetStatusText());
        });
        return board;
    }
    bool reported(std::u16string_view text) const {
        for (const auto& line : lines_)
            if (line.find(text) != std::u16string::npos) return true;
        return false;
    }
    std::vector<Fx2LogEntry> writes(uint8_t request, uint16_t index) {
        std::vector<Fx2LogEntry> out;
        for (const auto& e : persona_->board().requests(request, index))
            if (e.direction == 0) out.push_back(e);
        return out;
    }

    std::unique_ptr<PdaPersona> persona_;
    std::vector<std::u16string> lines_;
};

TEST_F(PdaServiceTest, TableFilesSendTheirStatements) {
    auto& board = pda();
    persona_->board().on(0xB3, [](kestrola::hw::testing::Fx2Request&) { return S_OK; });
    writeFile("t.tab",
              "// a comment, VR 1 2 3\n"
              "VR 179 5 0 2 0 AB cd\n"
              "VR 179 6 0 16 1\n"
              "X 8 33 2 3 7 2 9\n"
              "X 10 1F 5a\n"
              "K 1 2 3 258 1.0 2.0 3.0 4.0 -5.25e-3\n"
              "P\n"
              "Arm\n"
              "fetch\n");
    EXPECT_EQ(board.LoadTable(tables_ / "t.tab"), 2);
    const auto vr = writes(0xB3, 5);
    ASSERT_EQ(vr.size(), 1u);
    EXPECT_EQ(vr[0].data, (std::vector<uint8_t>{0xAB, 0xCD}));
    const auto reads = persona_->board().requests(0xB3, 6);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].direction, 1);
    EXPECT_TRUE(persona_->board().requests(0xB3, 2).empty());  // the comment sent nothing
    const auto groups = writes(0xB2, 8);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].value, 33);
    EXPECT_EQ(groups[0].data, (std::vector<uint8_t>{7, 7, 7, 9, 9}));
    const auto byte = writes(0xB2, 10);
    ASSERT_EQ(byte.size(), 1u);
    EXPECT_EQ(byte[0].value, 0x1F);
    EXPECT_EQ(byte[0].data, std::vector<uint8_t>{0x5A});
    const auto k = writes(0xB0, 0x4B);
    ASSERT_EQ(k.size(), 1u);
    EXPECT_EQ(k[0].data, (std::vector<uint8_t>{0, 1, 0, 2, 0, 3, 1, 2}));
    // The coefficients go as their texts, one request each, without terminator.
    const auto coefficients = writes(0xB2, 111);
    ASSERT_EQ(coefficients.size(), 5u);
    EXPECT_EQ(coefficients[4].value, 4);
    EXPECT_EQ(std::string(coefficients[4].data.begin(), coefficients[4].data.end()), "-5.25e-3");
    // A word beginning with A or F (any case) reads a whole table buffer.
    for (auto [index, value] : {std::pair{uint16_t(1), uint16_t(0)}, {uint16_t(0x46), uint16_t(512)}}) {
        const auto read = persona_->board().requests(0xB0, index);
        ASSERT_EQ(read.size(), 1u) << index;
        EXPECT_EQ(read[0].direction, 1) << index;
        EXPECT_EQ(read[0].value, value) << index;
    }
    // A missing file asks (nobody answers here) and sends nothing.
    const size_t before = persona_->board().requests().size();
    EXPECT_EQ(board.LoadTable(tables_ / "missing.tab"), 2);
    EXPECT_EQ(persona_->board().requests().size(), before);
    // The loader that says so: a missing file is no table, a read one is.
    EXPECT_FALSE(board.LoadTableFile(tables_ / "missing.tab"));
    EXPECT_EQ(persona_->board().requests().size(), before);
    EXPECT_TRUE(board.LoadTableFile(tables_ / "t.tab"));
}

// The numbered statements read their operands as the table gives them:
// hex or decimal per place; an unknown code takes no operands, and a
// byte list the file ends inside is not sent.
TEST_F(PdaServiceTest, NumberedStatementsReadTheirOperandsInTheirOwnBase) {
    auto& board = pda();
    writeFile("codes.tab",
              "X 5 1A 3 01 02 ff\n"
              "x 7 skip 20 2 AA BB\n"
              "X 1 10 12\n"
              "X 9 2B\n"
              "X 14 300\n"
              "X 3\n"
              "X 26 7\n"
              "X 7 skip 21 3 CC\n");
    EXPECT_EQ(board.LoadTable(tables_ / "codes.tab"), 2);
    struct Expected {
        uint16_t index;
        uint8_t direction;
        uint16_t value;
        std::vector<uint8_t> data;
    } const expected[] = {
        {5, 0, 0x1A, {1, 2, 0xFF}}, {7, 0, 20, {0xAA, 0xBB}}, {1, 1, 0x10, {}},
        {9, 1, 0x2B, {}},           {14, 0, 300, {}},         {26, 0, 7, {}},
    };
    for (const Expected& e : expected) {
        const auto sent = persona_->board().requests(0xB2, e.index);
        ASSERT_EQ(sent.size(), 1u) << e.index;
        EXPECT_EQ(sent[0].direction, e.direction) << e.index;
        EXPECT_EQ(sent[0].value, e.value) << e.index;
        EXPECT_EQ(sent[0].data, e.data) << e.index;
    }
    EXPECT_TRUE(persona_->board().requests(0xB2, 3).empty());
}

TEST_F(PdaServiceTest, DacVoltsAreClampedCounts) {
    auto& board = pda();
    board.WriteDACVolts(0x4C, 3.3f);
    board.WriteDACVolts(0x4C, -1.0f);
    board.WriteDACCounts(0x4C, 0x123);
    board.WriteDACVolts(0x4C, 1e12f);  // beyond 32 bits of counts: the top count
    EXPECT_EQ(persona_->dac().writes(),
              (std::vector<std::vector<uint8_t>>{{0x0F, 0xFF}, {0, 0}, {0x01, 0x23}, {0x0F, 0xFF}}));
    EXPECT_EQ(CQVUSBPDACtrlr::ParseHex("1fz"), 0x1F);
    EXPECT_EQ(CQVUSBPDACtrlr::ParseHex("zz"), 0);
}

TEST_F(PdaServiceTest, TheSramTestFindsAStuckBitAndRestoresTheFirmware) {
    auto& board = pda();
    EXPECT_EQ(board.TestSram(), S_OK);
    EXPECT_FALSE(reported(u"ERROR!"));
    lines_.clear();
    persona_->externalRam().stickBits(0x3456, 0x10, 0x00);
    EXPECT_EQ(board.TestSram(), E_FAIL);
    EXPECT_TRUE(reported(u"ERROR! SRAM@0x3456, Set to 0xFF, Read 0xEF"));
    EXPECT_FALSE(reported(u"[0x0055]"));  // the test stopped at that pattern
    EXPECT_EQ(persona_->board().state().productId, 5);  // its own firmware again
}

// The I2C board's firmware comes back from its hex file: a file that cannot
// be parsed leaves the board without it, which fails the test.
TEST_F(PdaServiceTest, TheSramTestFailsWhenTheFirmwareFileCannotBeRestored) {
    auto& board = pda();
    board.SetI2cVariant(true);
    const auto image = kestrola::os::userDataFolder() / "QV_DNL" / "pda_usb_I2C.hex";
    std::filesystem::create_directories(image.parent_path());
    for (const char* text : {"not a hex file\n", ":0421000001020304D1\n" /* no end record */}) {
        std::ofstream(image, std::ios::trunc) << text;
        EXPECT_EQ(board.TestSram(), E_FAIL) << text;
        EXPECT_FALSE(reported(u"ERROR!")) << text;  // the memory itself passed
    }
}

// The EEPROM test erases the firmware headers, writes and reads back 0x00
// and then 0xFF over 0x8000-0xFFFE; a byte that differs is reported, fails
// the test after its block (a later block's fault is never read) and
// skips the next pattern; the table file is loaded afterwards either way.
TEST_F(PdaServiceTest, TheEepromTestErasesTheHeadersFindsAStuckByteAndReloadsTheTables) {
    auto& board = pda();
    writeFile("restore.tab", "X 9 2B\n");
    persona_->eeprom().fill(0x11);
    EXPECT_EQ(board.TestEeprom(tables_ / "restore.tab"), S_OK);
    const struct {
        uint32_t address;
        uint8_t value;
    } header[] = {{0, 0xFF},      {1, 0xFF},      {2, 0x11},      {0x2000, 0xFF}, {0x200F, 0xFF},
                  {0x2010, 0x11}, {0x2100, 0xFF}, {0x2200, 0xFF}, {0x2400, 0xFF}, {0x240F, 0xFF},
                  {0x4000, 0xFF}, {0x400F, 0xFF}, {0x4010, 0x11}, {0x7FFF, 0x11}, {0xFFFE, 0xFF}};
    for (const auto& h : header) EXPECT_EQ(persona_->eeprom().at(h.address), h.value) << h.address;
    EXPECT_EQ(persona_->eeprom().at(0xFFFF), 0x11) << "the range ends before 0xFFFF";
    EXPECT_TRUE(reported(u"EEPROM Test 0x8000-0xFFFF [0x00]"));
    EXPECT_TRUE(reported(u"EEPROM Test 0x8000-0xFFFF [0xFF]"));
    EXPECT_TRUE(reported(u"Setting EEPROM 0xF800-0xFFFF to 0xFF"));
    EXPECT_TRUE(reported(u"Reading EEPROM from 0x8000 to 0xFFFF"));
    EXPECT_FALSE(reported(u"ERROR!"));
    EXPECT_EQ(persona_->board().requests(0xB2, 9).size(), 1u) << "the tables came back";

    lines_.clear();
    persona_->eeprom().stickBits(0x8805, 0x01, 0x01);
    persona_->eeprom().stickBits(0x9001, 0x80, 0x80);
    EXPECT_EQ(board.TestEeprom(tables_ / "restore.tab"), E_FAIL);
    EXPECT_TRUE(reported(u"ERROR! EEPROM@0x8805, Set to 0x00, Read 0x01 "));
    EXPECT_TRUE(reported(u"EEPROM_READ={ADDRESS:0x8805;ReadVal:0x1;ExpVal:0x0}"));
    EXPECT_FALSE(reported(u"EEPROM@0x9001")) << "the test stopped after the failing block";
    EXPECT_FALSE(reported(u"[0xFF]"));
    EXPECT_EQ(persona_->board().requests(0xB2, 9).size(), 2u);
}

// The board's serial ports and control flag: the port is selected with a
// read of 10 bytes, bytes go out as a write and come back as a read whose
// length becomes the count the board answered.
TEST_F(PdaServiceTest, TheSerialPortsAndTheControlFlagUseTheirRequests) {
    auto& board = pda();
    persona_->board().on(0xB2, 122, [](kestrola::hw::testing::Fx2Request& r) {
        const uint8_t answer[] = {'O', 'K', '\r'};
        r.reply(answer);
        return S_OK;
    });
    EXPECT_EQ(board.SetControlFlag(1), S_OK);
    EXPECT_EQ(board.SetControlFlag(7), S_OK);
    EXPECT_EQ(board.SelectSerialPort(2), S_OK);
    const uint8_t out[] = {'I', 'D', '?'};
    EXPECT_EQ(board.SendSerialBytes(out, 3), S_OK);
    uint8_t in[16] = {};
    uint32_t length = sizeof in;
    EXPECT_EQ(board.ReceiveSerialBytes(in, &length), S_OK);
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(std::vector<uint8_t>(in, in + 3), (std::vector<uint8_t>{'O', 'K', '\r'}));
    const auto flags = persona_->board().requests(0xB2, 21);
    ASSERT_EQ(flags.size(), 2u);
    EXPECT_EQ(flags[0].direction, 1);
    EXPECT_EQ(flags[0].value, 1);
    EXPECT_EQ(flags[1].value, 0) << "only a flag of 1 sets it";
    const auto select = persona_->board().requests(0xB2, 120);
    ASSERT_EQ(select.size(), 1u);
    EXPECT_EQ(select[0].direction, 1);
    EXPECT_EQ(select[0].value, 2);
    const auto sent = persona_->board().requests(0xB2, 121);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].direction, 0);
    EXPECT_EQ(sent[0].data, (std::vector<uint8_t>{'I', 'D', '?'}));
}

TEST_F(PdaServiceTest, TheRegisterTestSeesAStuckRegister) {
    auto& board = pda();
    EXPECT_EQ(board.TestRegister(), S_OK);
    persona_->setStuckRegister(true);
    EXPECT_EQ(board.TestRegister(), E_FAIL);
}

TEST_F(PdaServiceTest, FirmwareGoesToTheEepromWithItsTrailer) {
    auto& board = pda();
    const auto folder = tables_ / "fw";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "usb_bootldr.iic", std::ios::binary) << std::string(600, 'b');
    EXPECT_EQ(board.DownloadFirmware(folder), E_FAIL);  // no main program
    EXPECT_EQ(persona_->eeprom().bytes(0, 2), (std::vector<uint8_t>{'b', 'b'}));
    EXPECT_EQ(persona_->eeprom().at(0x2000), 0xFF);  // nothing of the missing image
    EXPECT_TRUE(reported(u"Unable to Open Firmware Image"));

    std::ofstream(folder / "pda_usb.iic", std::ios::binary) << std::string(1000, 'm');
    ASSERT_EQ(board.DownloadFirmware(folder), S_OK);
    EXPECT_EQ(persona_->eeprom().at(0x2000 + 999), 'm');
    const auto trailer = persona_->eeprom().bytes(0x1FF0, 16);
    EXPECT_EQ(std::vector<uint8_t>(trailer.begin(), trailer.begin() + 10),
              (std::vector<uint8_t>{0xDE, 0xAD, 0xBE, 0xEF, 0, 0, 0, 0, 0x03, 0xE8}));
    uint16_t crc = 0;
    const std::string image(1000, 'm');
    board.EzUsb().UpdateCRC(reinterpret_cast<const uint8_t*>(image.data()), &crc, 1000);
    EXPECT_EQ(trailer[10] << 8 | trailer[11], crc);
}

// An EEPROM that refuses every request: the tests and the download raise
// the board's failure instead of answering a pass or a programmed image.
TEST_F(PdaServiceTest, AnEepromThatFailsIsNoPass) {
    auto& board = pda();
    const auto folder = tables_ / "fw";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "usb_bootldr.iic", std::ios::binary) << std::string(600, 'b');
    std::ofstream(folder / "pda_usb.iic", std::ios::binary) << std::string(600, 'm');
    persona_->board().on(0xA2, [](kestrola::hw::testing::Fx2Request&) { return E_FAIL; });
    const auto raises = [](auto&& run) {
        try {
            return SUCCEEDED(run());
        } catch (const _com_error&) {
            return false;
        }
    };
    EXPECT_FALSE(raises([&] { return board.DownloadFirmware(folder); }));
    EXPECT_FALSE(raises([&] { return board.TestEeprom(tables_ / "none.tab"); }));

    // External RAM that refuses: the failure is raised after the board's own
    // firmware is back.
    persona_->board().on(0xA3, [](kestrola::hw::testing::Fx2Request&) { return E_FAIL; });
    EXPECT_FALSE(raises([&] { return board.TestSram(); }));
    EXPECT_EQ(persona_->board().state().productId, 5);
}

// An image longer than its room (the loader below the main program's
// trailer, the main program below the end of the 64 KB EEPROM) is refused
// before any of it is written, so nothing wraps over the loader.
TEST_F(PdaServiceTest, AFirmwareImageTooLongForItsRoomIsRefusedUnwritten) {
    auto& board = pda();
    const auto folder = tables_ / "fw";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "usb_bootldr.iic", std::ios::binary) << std::string(600, 'b');
    std::ofstream(folder / "pda_usb.iic", std::ios::binary) << std::string(0xE001, 'm');
    EXPECT_EQ(board.DownloadFirmware(folder), E_FAIL);
    EXPECT_EQ(persona_->eeprom().bytes(0, 2), (std::vector<uint8_t>{'b', 'b'}));
    EXPECT_EQ(persona_->eeprom().at(0x2000), 0xFF);
    EXPECT_TRUE(reported(u"does not fit"));

    lines_.clear();
    std::ofstream(folder / "usb_bootldr.iic", std::ios::binary) << std::string(0x1FF1, 'c');
    EXPECT_EQ(board.DownloadFirmware(folder), E_FAIL);
    EXPECT_EQ(persona_->eeprom().at(0), 'b');
    EXPECT_TRUE(reported(u"does not fit"));
}

}  // namespace
}  // namespace usb_ccd_testing
