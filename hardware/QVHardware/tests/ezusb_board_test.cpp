#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>

#include "hardware/PortLink/communications.h"
#include "hardware/testing/fake_usb.h"
#include "hardware/testing/scratch_settings.h"
#include "hardware/QVHardware/ezusb_board.h"
#include "hardware/support/com_error.h"

namespace {

using kestrola::com::ComPtr;
using kestrola::com::makeObject;
using kestrola::com::Variant;
using kestrola::hw::testing::FakeBoardState;
using kestrola::hw::testing::FakeTransfer;

// The access object without its fixed waits.
class QuickEzUsb : public CQVEzUsbDevice {
public:
    std::vector<int32_t> sleeps;

protected:
    void Sleep(int32_t ms) override { sleeps.push_back(ms); }
};

// A request as the board saw it: request, value, data.
struct Seen {
    uint8_t request;
    uint16_t value;
    std::vector<uint8_t> data;
    bool operator==(const Seen&) const = default;
};

std::vector<Seen> seen(const std::vector<FakeTransfer>& transfers, size_t from = 0) {
    std::vector<Seen> out;
    for (size_t i = from; i < transfers.size(); ++i)
        out.push_back({transfers[i].setup.request, transfers[i].setup.value, transfers[i].data});
    return out;
}

const Seen kHold{0xA0, 0xE600, {1}};
const Seen kRelease{0xA0, 0xE600, {0}};

class EzUsbTest : public kestrola::hw::testing::ScratchSettingsTest {
protected:
    void SetUp() override {
        ScratchSettingsTest::SetUp();
        // A board in its loader state answers with the chip's own product id.
        board_ = usb_.addLibraryBoard(0x8613, u"SN1");
        kestrola::hw::installUsbBackend(usb_.backend());
        port_ = makeObject<kestrola::hw::CICommunications>();
        ASSERT_EQ(port_->Create(Variant(u"U:,34323,")), S_OK);
        stream_.SetCommInterface(port_.get());
        device_.Attach(stream_);
    }
    std::shared_ptr<FakeBoardState> board_;
    kestrola::hw::testing::FakeUsb usb_;
    ComPtr<kestrola::hw::CICommunications> port_;
    qvstream stream_;
    QuickEzUsb device_;
};

TEST_F(EzUsbTest, AHexDownloadHoldsTheCpuAroundTheLowSegments) {
    const auto file = scratch_ / "image.hex";
    std::ofstream(file) << ":10000000000102030405060708090A0B0C0D0E0F78\n"
                           ":10001000101112131415161718191A1B1C1D1E1F68\n"
                           ":042100000A0B0C0DAE\n"
                           ":00000001FF\n";
    // A path without ".hex", or a file that cannot be parsed, fails and does
    // nothing at all: the board keeps the program it runs.
    const auto damaged = scratch_ / "damaged.hex";
    std::ofstream(damaged) << ":042100000A0B0C0DAE\nnot a record\n:00000001FF\n";
    const auto unended = scratch_ / "unended.hex";
    std::ofstream(unended) << ":042100000A0B0C0DAE\n";
    const auto nothingFor = [&](const std::string& path, HRESULT expected) {
        const size_t before = board_->transfers.size();
        EXPECT_EQ(device_.DownloadHexFile(path), expected) << path;
        EXPECT_EQ(board_->transfers.size(), before) << path;
    };
    const auto nothingForAny = [&] {
        for (const char* path : {"", "image.bin"}) nothingFor(path, E_INVALIDARG);
        for (const auto& path : {damaged, unended, scratch_ / "missing.hex"})
            nothingFor(path.string(), E_FAIL);
    };
    nothingForAny();
    device_.sleeps.clear();
    const size_t before = board_->transfers.size();
    ASSERT_EQ(device_.DownloadHexFile(file.string()), S_OK);
    std::vector<uint8_t> low(32);
    for (int i = 0; i < 32; ++i) low[i] = static_cast<uint8_t>(i);
    // After the loader (an empty table here: hold and release) and the
    // re-opening: the high segment, then the low one inside hold/release.
    const std::vector<Seen> expected{
        kHold,   kRelease, {0xA3, 0x2100, {0x0A, 0x0B, 0x0C, 0x0D}}, kHold, {0xA0, 0x0000, low},
        kRelease};
    EXPECT_EQ(seen(board_->transfers, before), expected);
    EXPECT_EQ(device_.sleeps, (std::vector<int32_t>{3000, 10000}));
    nothingForAny();
}

// The parsed file is kept between downloads; a file rewritten in place (the
// same size), replaced by another under its name, removed or put back is
// looked at again.
TEST_F(EzUsbTest, ADownloadReadsTheFileAgainOnceItChanged) {
    const auto file = scratch_ / "image.hex";
    const auto write = [](const std::filesystem::path& to, const char* data) {
        std::ofstream(to) << ":04210000" << data << "00\n:00000001FF\n";
    };
    const auto highWrites = [&](size_t from) {
        std::vector<std::vector<uint8_t>> out;
        for (const Seen& s : seen(board_->transfers, from))
            if (s.request == 0xA3) out.push_back(s.data);
        return out;
    };
    using Bytes = std::vector<std::vector<uint8_t>>;
    write(file, "0A0B0C0D");
    size_t before = board_->transfers.size();
    ASSERT_EQ(device_.DownloadHexFile(file.string()), S_OK);
    ASSERT_EQ(device_.DownloadHexFile(file.string()), S_OK);
    EXPECT_EQ(highWrites(before), (Bytes{{0x0A, 0x0B, 0x0C, 0x0D}, {0x0A, 0x0B, 0x0C, 0x0D}}));

    // Rewritten in place, same size: its time changes.
    std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) - std::chrono::seconds(5));
    write(file, "01020304");
    std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) + std::chrono::seconds(10));
    before = board_->transfers.size();
    ASSERT_EQ(device_.DownloadHexFile(file.string()), S_OK);
    EXPECT_EQ(highWrites(before), (Bytes{{0x01, 0x02, 0x03, 0x04}}));

    // Replaced by another file, moved over it with the same size and time.
    const auto other = scratch_ / "other.hex";
    write(other, "05060708");
    std::filesystem::last_write_time(other, std::filesystem::last_write_time(file));
    std::filesystem::rename(other, file);
    before = board_->transfers.size();
    ASSERT_EQ(device_.DownloadHexFile(file.string()), S_OK);
    EXPECT_EQ(highWrites(before), (Bytes{{0x05, 0x06, 0x07, 0x08}}));

    // Gone: the download fails with nothing sent; back: it is read again.
    std::filesystem::remove(file);
    before = board_->transfers.size();
    EXPECT_EQ(device_.DownloadHexFile(file.string()), E_FAIL);
    EXPECT_EQ(device_.DownloadHexFile(file.string()), E_FAIL);
    EXPECT_EQ(board_->transfers.size(), before);
    write(file, "0F0E0D0C");
    before = board_->transfers.size();
    ASSERT_EQ(device_.DownloadHexFile(file.string()), S_OK);
    EXPECT_EQ(highWrites(before), (Bytes{{0x0F, 0x0E, 0x0D, 0x0C}}));
}

TEST_F(EzUsbTest, ATableIsWrittenOncePerBoardUnlessForcedOrTheBoardWasReset) {
    std::vector<CQVFirmwareRecord> table(2);
    table[0] = {2, 0x0100, 0, {0x11, 0x22}};
    table[1] = {0, 0, 1, {}};  // end
    CQVEzUsbDevice::SetBuiltInFirmware(1, table);
    auto writes = [&] {
        size_t n = 0;
        for (const auto& t : board_->transfers) n += t.setup.value == 0x0100;
        return n;
    };
    EXPECT_EQ(device_.LoadFirmwareImageA(0, false), 1);
    EXPECT_EQ(device_.LoadFirmwareImageA(0, false), 1);
    EXPECT_EQ(writes(), 1u);
    // Regression: "loaded last" was one pointer for the whole process, so a
    // board that was reset or re-opened never got its firmware again.
    device_.Renumerate(0x8613, 0);
    EXPECT_EQ(device_.LoadFirmwareImageA(0, false), 1);
    EXPECT_EQ(writes(), 2u);
    QuickEzUsb other;
    other.Attach(stream_);
    EXPECT_EQ(other.LoadFirmwareImageA(0, false), 1);  // another board's state is its own
    EXPECT_EQ(writes(), 3u);
    CQVEzUsbDevice::SetBuiltInFirmware(1, {});
}

// A record table goes out as the loader expects it: every record at 0x2000
// and above first, one write each, then the pre-request when asked for (a
// read of two bytes), then the records below 0x2000 inside the held reset.
// The table ends at its first record that is not data, and a record sends at
// most its 16 bytes.
TEST_F(EzUsbTest, ARecordTableSendsItsHighRecordsThenThePreRequestThenTheLowOnesInsideTheReset) {
    std::vector<CQVFirmwareRecord> table(6);
    table[0] = {2, 0x0100, 0, {0x11, 0x22}};
    table[1] = {3, 0x2100, 0, {0x33, 0x44, 0x55}};
    table[2] = {40, 0x0200, 0, {}};
    table[2].data.fill(0x66);
    table[3] = {1, 0x3000, 0, {0x77}};
    table[4] = {0, 0, 1, {}};           // end
    table[5] = {1, 0x0300, 0, {0x88}};  // after the end: never sent
    const size_t before = board_->transfers.size();
    EXPECT_EQ(device_.DownloadFirmwareRecords(table, true, 1), 1);
    const std::vector<Seen> expected{{0xA3, 0x2100, {0x33, 0x44, 0x55}},
                                     {0xA3, 0x3000, {0x77}},
                                     {0xBD, 1, {0x00, 0x00}},  // room for two bytes
                                     kHold,
                                     {0xA0, 0x0100, {0x11, 0x22}},
                                     {0xA0, 0x0200, std::vector<uint8_t>(16, 0x66)},
                                     kRelease};
    EXPECT_EQ(seen(board_->transfers, before), expected);
    const auto& pre = board_->transfers[before + 2].setup;
    EXPECT_EQ(pre.direction, 1);
    EXPECT_EQ(pre.index, 0);
    EXPECT_EQ(device_.sleeps, std::vector<int32_t>{3000});

    // Without the flag there is no pre-request.
    const size_t again = board_->transfers.size();
    EXPECT_EQ(device_.DownloadFirmwareRecords(table, false, 1), 1);
    for (const Seen& s : seen(board_->transfers, again)) EXPECT_NE(s.request, 0xBD);
}

// A built-in image re-opens the board when asked: the port closes it, waits
// the caller's time and opens the board with the chip's product id again.
TEST_F(EzUsbTest, AnImageWithReopeningClosesWaitsAndOpensTheBoardAgain) {
    const int opens = board_->opens;
    EXPECT_EQ(device_.LoadFirmwareImageB(250, true), 1);
    EXPECT_EQ(device_.sleeps, (std::vector<int32_t>{3000, 250}));
    EXPECT_EQ(board_->opens, opens + 1);
    EXPECT_TRUE(board_->open);
    EXPECT_EQ(device_.LoadFirmwareImageA(0, false), 1);
    EXPECT_EQ(board_->opens, opens + 1);  // no re-opening without the flag
}

// The memory, EEPROM and I2C requests: their request codes, directions,
// values and indexes as the board's loader and firmware serve them.
TEST_F(EzUsbTest, MemoryEepromAndI2cRequestsCarryTheirCodes) {
    uint8_t bytes[3] = {1, 2, 3};
    const struct {
        std::function<HRESULT()> call;
        uint8_t direction, request;
        uint16_t value, index;
    } cases[] = {
        {[&] { return device_.ReadMemory(0x1234, 3, bytes, true); }, 1, 0xA3, 0x1234, 0},
        {[&] { return device_.ReadMemory(0x1234, 3, bytes, false); }, 1, 0xBE, 0x1234, 0},
        {[&] { return device_.WriteMemory(0xE000, 3, bytes, true); }, 0, 0xA3, 0xE000, 0},
        {[&] { return device_.WriteMemory(0xE000, 3, bytes, false); }, 0, 0xBE, 0xE000, 0},
        {[&] { return device_.ReadEEPROM(0x0010, 3, bytes); }, 1, 0xA2, 0x0010, 0},
        {[&] { return device_.WriteEEPROM(0x0010, 3, bytes); }, 0, 0xA2, 0x0010, 0},
        {[&] { return device_.I2CRead(0x51, bytes, 3); }, 1, 0xB2, 0x51, 200},
        {[&] { return device_.I2CWrite(0x51, bytes, 3); }, 0, 0xB2, 0x51, 201},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "request " << int(c.request) << " direction " << int(c.direction));
        ASSERT_EQ(c.call(), S_OK);
        const auto& setup = board_->transfers.back().setup;
        EXPECT_EQ(setup.direction, c.direction);
        EXPECT_EQ(setup.requestType, 2);
        EXPECT_EQ(setup.target, 0);
        EXPECT_EQ(setup.request, c.request);
        EXPECT_EQ(setup.value, c.value);
        EXPECT_EQ(setup.index, c.index);
        EXPECT_EQ(board_->transfers.back().data.size(), 3u);
    }
}

// A write request's payload is as wide as its type: one byte for 8-bit
// values, two for 16-bit, four for 32-bit and for a single real (its raw
// bytes); other types are refused. With the explicit-request flag the second
// argument is the request and the payload's low byte the index.
TEST_F(EzUsbTest, AWriteRequestsPayloadIsAsWideAsItsType) {
    const struct {
        Variant payload;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {Variant(int8_t{-2}), {0xFE}},
        {Variant(uint8_t{0x81}), {0x81}},
        {Variant(int16_t{-2}), {0xFE, 0xFF}},
        {Variant(uint16_t{0x0102}), {0x02, 0x01}},
        {Variant(int32_t{0x01020304}), {0x04, 0x03, 0x02, 0x01}},
        {Variant(uint32_t{0xA1B2C3D4}), {0xD4, 0xC3, 0xB2, 0xA1}},
        {Variant(1.5f), {0x00, 0x00, 0xC0, 0x3F}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.payload.vt);
        CQVVendorRequest packet;
        ASSERT_EQ(device_.BuildWriteRequest(0, 9, 0x4321, c.payload, &packet, false), S_OK);
        ASSERT_EQ(device_.ExecuteRequest(packet), S_OK);
        EXPECT_EQ(seen(board_->transfers).back(), (Seen{0xB3, 0x4321, c.bytes}));
        EXPECT_EQ(board_->transfers.back().setup.index, 9);
    }
    CQVVendorRequest packet;
    for (const Variant& refused : {Variant(1.5), Variant(int64_t{1}), Variant(true), Variant()})
        EXPECT_EQ(device_.BuildWriteRequest(0, 9, 0, refused, &packet, false), E_INVALIDARG)
            << refused.vt;

    ASSERT_EQ(device_.BuildWriteRequest(0, 0xB7, 0x55AA, Variant(uint16_t{0x0142}), &packet, true),
              S_OK);
    EXPECT_EQ(packet.request, 0xB7);
    EXPECT_EQ(packet.index, 0x42);
    ASSERT_EQ(device_.ExecuteRequest(packet), S_OK);
    EXPECT_EQ(seen(board_->transfers).back(), (Seen{0xB7, 0x55AA, {0x42, 0x01}}));

    // A direction that is neither does nothing.
    const size_t before = board_->transfers.size();
    packet.direction = 2;
    EXPECT_EQ(device_.ExecuteRequest(packet), S_OK);
    EXPECT_EQ(device_.ExecutePositionRequest(packet), S_OK);
    EXPECT_EQ(board_->transfers.size(), before);
}

// A position is read whole: four bytes give the value, fewer fail.
TEST_F(EzUsbTest, APositionReadNeedsAllFourBytes) {
    CQVVendorRequest packet;
    device_.BuildCommandRequest(1, 5, 0, &packet);
    uint32_t position = 0;
    board_->inReplies[0xB3] = {0x78, 0x56, 0x34, 0x12};
    ASSERT_EQ(device_.ExecutePositionRequest(packet, &position), S_OK);
    EXPECT_EQ(position, 0x12345678u);
    EXPECT_EQ(board_->transfers.back().setup.index, 5);
    for (size_t n : {0u, 1u, 3u}) {
        board_->inReplies[0xB3].resize(n);
        position = 7;
        EXPECT_EQ(device_.ExecutePositionRequest(packet, &position), E_FAIL) << n;
        EXPECT_EQ(position, 7u) << n;
    }
    // A plain read of nothing fails as well.
    EXPECT_EQ(device_.ExecuteRequest(packet, &position), E_FAIL);
}

TEST_F(EzUsbTest, RequestsAndTheirChecks) {
    CQVVendorRequest packet;
    device_.BuildWriteRequest(0, 7, 0x1234, Variant(int16_t{0x0102}), &packet, false);
    EXPECT_EQ(packet.request, 0xB3);
    EXPECT_EQ(packet.index, 7);
    EXPECT_EQ(device_.ExecuteRequest(packet), S_OK);
    EXPECT_EQ(seen(board_->transfers).back(), (Seen{0xB3, 0x1234, {0x02, 0x01}}));
    EXPECT_EQ(device_.BuildWriteRequest(0, 7, 0, Variant(u"text"), &packet, false), E_INVALIDARG);

    // A read whose transfer count is not 1, 2 or 4 fails.
    board_->inReplies[0xB3] = {1, 2, 3};
    device_.BuildCommandRequest(1, 0, 0, &packet);
    uint32_t value = 0;
    EXPECT_EQ(device_.ExecuteRequest(packet, &value), E_FAIL);
    board_->inReplies[0xB3] = {1, 2};
    EXPECT_EQ(device_.ExecuteRequest(packet, &value), S_OK);
    EXPECT_EQ(value, 0x0201u);
    EXPECT_EQ(device_.ExecutePositionRequest(packet, &value), E_FAIL);  // positions are 4 bytes

    // Regression: a read longer than the 64-byte buffer overran it.
    EXPECT_EQ(device_.SendVendorRequest(packet, 65), E_INVALIDARG);
    EXPECT_EQ(device_.SendVendorRequest(packet, 64), S_OK);
}

// A real payload that becomes the packet value is converted to an integer
// held at the ends of the 32-bit range; a NaN or a value beyond the range
// must not give an undefined conversion.
TEST(EzUsbRequestTest, ARealPayloadValueIsHeldAtTheIntegerRange) {
    CQVEzUsbDevice device;
    const struct {
        float payload;
        uint16_t value;
    } cases[] = {
        {1234.7f, 1234},
        {-2.5f, 0xFFFE},
        {1e10f, 0xFFFF},    // INT32_MAX
        {-1e10f, 0x0000},   // INT32_MIN
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {std::numeric_limits<float>::infinity(), 0xFFFF},
    };
    for (const auto& c : cases) {
        CQVVendorRequest packet{};
        packet.value = 0x5A5A;
        ASSERT_EQ(device.BuildWriteRequestEx(0, 0xB3, Variant(c.payload), 3, &packet, true), S_OK);
        EXPECT_EQ(packet.value, c.value) << c.payload;
        EXPECT_EQ(packet.index, 3);
    }
    CQVVendorRequest packet{};
    packet.value = 0x5A5A;
    ASSERT_EQ(device.BuildWriteRequestEx(0, 0xB3, Variant(1e10f), 3, &packet, false), S_OK);
    EXPECT_EQ(packet.value, 0x5A5A);  // without the flag the caller's value stays
}

TEST_F(EzUsbTest, WithoutABoardRequestsThrow) {
    CQVEzUsbDevice unattached;
    uint8_t byte = 0;
    EXPECT_THROW(unattached.ReadMemory(0, 1, &byte, true), _com_error);
}

TEST_F(EzUsbTest, BoardsAreCountedThroughBothDrivers) {
    usb_.addDriverBoard("\\\\.\\qvezu-3", 0x8613, u"SN1");
    usb_.addLibraryBoard(5, u"other");
    kestrola::hw::installUsbBackend(usb_.backend());
    EXPECT_EQ(CQVEzUsbDevice::CountDevices(0x8613), 2);
    EXPECT_EQ(CQVEzUsbDevice::CountDevices(5), 1);
    EXPECT_EQ(CQVEzUsbDevice::CountDevices(9), 0);
}

TEST(EzUsbParseTest, HexRecordsFormSegments) {
    std::vector<uint8_t> image;
    std::vector<CQVHexSegment> segments;
    std::string text;
    for (uint32_t address = 0; address < 0x1100; address += 16) {
        char line[64];
        std::snprintf(line, sizeof line, ":10%04X00", address);
        text += line + std::string(32, '5') + "00\n";
    }
    text += ":0101000077FF\n:00000001FF\n";
    EXPECT_EQ(QVParseHexFile(text, &image, &segments), 0x1100 + 1);
    ASSERT_EQ(segments.size(), 3u);
    EXPECT_EQ(segments[0].length, 4096u);  // a segment never grows past 4 KB
    EXPECT_EQ(segments[1].address, 0x1000u);
    EXPECT_EQ(segments[2].address, 0x0100u);  // not where the last one ended
    EXPECT_EQ(image[0x0100], 0x77);

    // A blank after the colon shifts every field.
    EXPECT_EQ(QVParseHexFile(": 02 0010 00 ABCD\n: 00 0000 01\n", &image, &segments), 2);
    EXPECT_EQ(image[0x10], 0xAB);
    EXPECT_EQ(image[0x11], 0xCD);
    // No end record, or a line without its colon: -1.
    EXPECT_EQ(QVParseHexFile(":0100000011EE\n", &image, &segments), -1);
    EXPECT_EQ(QVParseHexFile("0100000011EE\n", &image, &segments), -1);
    // A record that would pass the end of the 64 KB image ends the parse
    // there, as one beyond it does: no segment reaches past the image.
    EXPECT_EQ(QVParseHexFile(":0200100011EE\n:10FFF800" + std::string(32, '5') + "00\n:00000001FF\n",
                             &image, &segments),
              2);
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_EQ(segments[0].address, 0x10u);
}

TEST(EzUsbParseTest, CrcOfAbc) {
    CQVEzUsbDevice device;
    uint16_t crc = 0;
    device.UpdateCRC(reinterpret_cast<const uint8_t*>("abc"), &crc, 3);
    EXPECT_EQ(crc, 0x9DD6);
}

// A driver handle that answers string descriptors and records the requests.
class StringHandle final : public kestrola::hw::UsbDriverHandle {
public:
    std::vector<std::vector<uint8_t>> requests;
    std::vector<uint8_t> languages;  // descriptor 0; empty: not answered
    HRESULT ioControl(uint32_t code, uint8_t* request, uint32_t size, uint8_t* data,
                      uint32_t dataSize, uint32_t* returned) override {
        if (code != 0x222044) return E_FAIL;
        requests.emplace_back(request, request + size);
        std::vector<uint8_t> reply =
            request[0] == 0 ? languages : std::vector<uint8_t>{6, 3, 'S', 0, 'N', 0};
        if (reply.empty()) return E_FAIL;
        std::memcpy(data, reply.data(), std::min<size_t>(reply.size(), dataSize));
        *returned = static_cast<uint32_t>(reply.size());
        return S_OK;
    }
};

// A board's language list gives its first language (English without one),
// and a string is asked for in the language given.
TEST(EzUsbParseTest, StringsAreAskedInTheBoardsLanguage) {
    StringHandle handle;
    EXPECT_EQ(QVEzUsbLanguage(handle), 0x0409);  // no language list: English
    handle.languages = {4, 3, 0x07, 0x04};
    EXPECT_EQ(QVEzUsbLanguage(handle), 0x0407);
    std::u16string text;
    ASSERT_EQ(QVReadEzUsbString(handle, 3, 0x0407, &text), S_OK);
    EXPECT_EQ(text, u"SN");
    EXPECT_EQ(handle.requests.back(), (std::vector<uint8_t>{3, 0, 0x07, 0x04}));
}

}  // namespace

namespace {

// Only the head of a hex file is read: what follows its end record is never
// taken into memory, so a file of any size (here a sparse one far beyond the
// memory) downloads its records, and one whose end record lies beyond the
// part read fails as unended, with nothing sent.
TEST_F(EzUsbTest, AHugeHexFileIsReadOnlyAsFarAsItsHead) {
    const auto file = scratch_ / "huge.hex";
    std::ofstream(file) << ":042100000A0B0C0DAE\n:00000001FF\n";
    std::error_code error;
    std::filesystem::resize_file(file, uintmax_t{1} << 42, error);
    if (error) GTEST_SKIP() << "no sparse file here: " << error.message();
    const size_t before = board_->transfers.size();
    EXPECT_EQ(device_.DownloadHexFile(file.string()), S_OK);
    std::vector<std::vector<uint8_t>> high;
    for (const Seen& s : seen(board_->transfers, before))
        if (s.request == 0xA3) high.push_back(s.data);
    EXPECT_EQ(high, (std::vector<std::vector<uint8_t>>{{0x0A, 0x0B, 0x0C, 0x0D}}));

    const auto unended = scratch_ / "unended.hex";
    std::ofstream(unended) << ":042100000A0B0C0DAE\n";
    std::filesystem::resize_file(unended, uintmax_t{1} << 42, error);
    ASSERT_FALSE(error) << error.message();
    const size_t again = board_->transfers.size();
    EXPECT_EQ(device_.DownloadHexFile(unended.string()), E_FAIL);
    EXPECT_EQ(board_->transfers.size(), again);
}

}  // namespace
