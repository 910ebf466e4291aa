#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "hardware/PortLink/device_comm_dev.h"
#include "hardware/PortLink/gpib_card.h"
#include "hardware/PortLink/tests/port_test_support.h"
#include "hardware/support/qv_status.h"
#include "hardware/testing/fake_usb.h"
#include "hardware/testing/gpib_simulator.h"

namespace kestrola::hw::testing {
namespace {

TEST(GpibTimeoutTest, RequestsRoundUpToTheNextDriverTimeout) {
    const std::pair<uint32_t, int32_t> cases[] = {
        {0, 0},       {1, 5},           {2, 6},      {3, 6},       {4, 7},       {10, 7},
        {11, 8},      {30, 8},          {31, 9},     {100, 9},     {101, 10},    {300, 10},
        {301, 11},    {1000, 11},       {1001, 12},  {3000, 12},   {3001, 13},   {10000, 13},
        {10001, 14},  {30000, 14},      {30001, 15}, {100000, 15}, {100001, 16}, {300000, 16},
        {300001, 17}, {UINT32_MAX, 17},
    };
    for (auto [ms, code] : cases) EXPECT_EQ(gpibTimeoutCode(ms), code) << ms;
}

// Status words as the driver sets them (its bit and error numbers written
// here as plain numbers, apart from the transport's names for them).
TEST(GpibTimeoutTest, ConditionTextNamesTheBitsHighestFirstThenTheError) {
    EXPECT_EQ(gpibConditionText({0x8000 | 0x4000 | 0x0100, 6, 0}),
              "GPIB condition<ERR> <TIMO> <CMPL> EABO <Operation aborted> ");
    EXPECT_EQ(gpibConditionText({0xFFFF, 99, 0}),
              "GPIB condition<ERR> <TIMO> <END> <SRQI> <RQS> <CMPL> <LOK> <REM> <CIC> <ATN> "
              "<TACS> <LACS> <DTAS> <DCAS> ");
    const char* const bits[16] = {"<DCAS> ", "<DTAS> ", "<LACS> ", "<TACS> ", "<ATN> ", "<CIC> ",
                                  "<REM> ",  "<LOK> ",  "<CMPL> ", "",        "",       "<RQS> ",
                                  "<SRQI> ", "<END> ",  "<TIMO> ", "<ERR> "};
    for (int bit = 0; bit < 16; ++bit)
        EXPECT_EQ(gpibConditionText({1 << bit, 99, 0}), std::string("GPIB condition") + bits[bit])
            << "bit " << bit;
    const std::pair<int32_t, const char*> errors[] = {
        {0, "EDVR <DOS Error> "},
        {1, "ECIC <Not Controller-In-Charge> "},
        {2, "ENOL <No Listener> "},
        {3, "EADR <Address error> "},
        {4, "EARG <Invalid argument> "},
        {5, "ESAC <Not System Controller> "},
        {6, "EABO <Operation aborted> "},
        {7, "ENEB <No GPIB board> "},
        {8, ""},
        {9, ""},
        {10, "EOIP <Async I/O in progress> "},
        {11, "ECAP <No capability> "},
        {12, "EFSO <File system error> "},
        {13, ""},
        {14, "EBUS <Command error> "},
        {15, "ESTB <Status byte lost> "},
        {16, "ESRQ <SRQ stuck on> "},
        {17, ""},
        {20, "ETAB <Table Overflow> "},
        {-1, ""},
    };
    for (const auto& [error, name] : errors)
        EXPECT_EQ(gpibConditionText({0, error, 0}), std::string("GPIB condition") + name)
            << "iberr " << error;
}

class GpibTest : public ScratchSettingsTest {
protected:
    void SetUp() override {
        ScratchSettingsTest::SetUp();
        bus_->addInstrument(12, {answer("*IDN?\r", "o5\r"), {"Q\r", {}, false}}, 0xC0);
        installGpibDriver(bus_);
    }
    std::shared_ptr<GpibSimulator> bus_ = std::make_shared<GpibSimulator>();
};

TEST_F(GpibTest, PortObjectTalksToTheInstrumentAndReportsATimeOut) {
    ComPtr<CICommunications> port = makePort();
    ASSERT_EQ(port->Create(text(u"G:12,5")), S_OK);
    EXPECT_EQ(bus_->timeoutCode(12), 11);
    ASSERT_EQ(port->put_TimeOut(Variant(int32_t(1001))), S_OK);
    EXPECT_EQ(bus_->timeoutCode(12), 12);
    ASSERT_EQ(port->SendDataCR(text(u"*IDN?")), S_OK);
    Variant reply;
    ASSERT_EQ(port->ReadData(Variant::missing(), reply.put()), S_OK);
    EXPECT_EQ(textOf(reply), u"o5\r");

    ASSERT_EQ(port->SendDataCR(text(u"Q")), S_OK);
    EXPECT_EQ(port->ReadData(Variant::missing(), reply.put()), static_cast<HRESULT>(0x80040306u));
    EXPECT_EQ(takeErrorDescription(),
              u"GPIB condition<ERR> <TIMO> <CMPL> EABO <Operation aborted> ");

    Variant status;
    ASSERT_EQ(port->GetStatus(status.put()), S_OK);
    EXPECT_EQ(status.lVal, -64);  // the serial-poll byte 0xC0, sign-extended
    EXPECT_EQ(bus_->written(12), "*IDN?\rQ\r");
}

TEST_F(GpibTest, LinesStopAt99BytesAndShortReadsFailAfterPassingTheCount) {
    CGPIBCard card(12, bus_);
    ASSERT_EQ(card.Open(), S_OK);
    bus_->queueReply(12, std::string(150, 'x'));
    std::string line;
    card.ReadLine(line);
    EXPECT_EQ(line, std::string(99, 'x'));
    card.Flush();

    bus_->queueReply(12, "ab");
    uint8_t buffer[4];
    uint32_t received = 0;
    EXPECT_THROW(card.Read(buffer, 4, &received), CqvErr);
    EXPECT_EQ(received, 2u);

    ASSERT_EQ(card.Close(), S_OK);
    EXPECT_FALSE(bus_->online(12));
    const int calls = bus_->calls();
    EXPECT_EQ(card.Close(), S_OK);
    EXPECT_EQ(bus_->calls(), calls);  // a closed transport makes no driver call
}

// A line keeps its carriage return; a flush drains what the instrument still
// sends and puts the transport's own time-out back.
TEST_F(GpibTest, ALineKeepsItsReturnAndAFlushKeepsTheTimeOut) {
    CGPIBCard card(12, bus_);
    ASSERT_EQ(card.Open(), S_OK);
    ASSERT_EQ(card.SetTimeout(300), S_OK);
    bus_->queueReply(12, "o5\rleft over");
    std::string line;
    ASSERT_EQ(card.ReadLine(line), S_OK);
    EXPECT_EQ(line, "o5\r");
    EXPECT_EQ(card.Flush(), S_OK);
    EXPECT_EQ(bus_->timeoutCode(12), 10);
    EXPECT_EQ(card.timeoutCode(), 10);
    uint8_t byte = 0;
    uint32_t received = 7;
    EXPECT_THROW(card.Read(&byte, 1, &received), CqvErr);  // nothing is left
    EXPECT_EQ(card.error().hr(), static_cast<HRESULT>(0x80040306u));
}

// Each write form puts exactly its bytes on the bus (a text without its
// terminator, or with its zero byte) and passes back its count; a write no
// listener takes fails with the bus's error, never as written.
TEST_F(GpibTest, EachWriteFormSendsItsBytesAndAWriteNoListenerTakesFails) {
    CGPIBCard card(12, bus_);
    ASSERT_EQ(card.Open(), S_OK);
    uint32_t written = 0;
    ASSERT_EQ(card.WriteChar('A', &written), S_OK);
    EXPECT_EQ(written, 1u);
    ASSERT_EQ(card.WriteString("BC", &written), S_OK);
    EXPECT_EQ(written, 2u);
    const uint8_t bytes[] = {'D', 0, 'E'};
    ASSERT_EQ(card.WriteBytes(bytes, 3, &written), S_OK);
    EXPECT_EQ(written, 3u);
    ASSERT_EQ(card.WriteStringNul("FG", &written), S_OK);
    EXPECT_EQ(written, 3u);
    EXPECT_EQ(bus_->written(12), std::string("ABCD\0EFG\0", 9));
    EXPECT_EQ(card.WriteChar('x', nullptr), E_FAIL);
    EXPECT_EQ(card.WriteString(nullptr, &written), E_FAIL);
    EXPECT_EQ(card.WriteStringNul("x", nullptr), E_FAIL);

    CGPIBCard nobody(7, bus_);  // no instrument listens at 7
    ASSERT_EQ(nobody.Open(), S_OK);
    const struct {
        const char* form;
        std::function<void(uint32_t*)> write;
    } forms[] = {
        {"char", [&](uint32_t* n) { nobody.WriteChar('A', n); }},
        {"string", [&](uint32_t* n) { nobody.WriteString("AB", n); }},
        {"bytes", [&](uint32_t* n) { nobody.WriteBytes(bytes, 3, n); }},
        {"string with zero", [&](uint32_t* n) { nobody.WriteStringNul("AB", n); }},
    };
    for (const auto& f : forms) {
        SCOPED_TRACE(f.form);
        uint32_t count = 99;
        EXPECT_THROW(f.write(&count), CqvErr);
        EXPECT_EQ(nobody.error().hr(), static_cast<HRESULT>(0x80040302u));
        EXPECT_EQ(std::string(nobody.error().what()), "GPIB condition<ERR> <CMPL> ENOL <No Listener> ");
    }
}

// A line read switches the end-of-string stop off again: a later read of a
// count takes carriage returns as data.
TEST_F(GpibTest, AfterALineAReadOfACountPassesCarriageReturns) {
    CGPIBCard card(12, bus_);
    ASSERT_EQ(card.Open(), S_OK);
    bus_->queueReply(12, "o5\ra\rbc");
    std::string line;
    ASSERT_EQ(card.ReadLine(line), S_OK);
    EXPECT_EQ(line, "o5\r");
    uint8_t buffer[4] = {};
    uint32_t received = 0;
    ASSERT_EQ(card.Read(buffer, 4, &received), S_OK);
    EXPECT_EQ(received, 4u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), "a\rbc");
    std::string c;
    bus_->queueReply(12, "\r");
    ASSERT_EQ(card.ReadChar(c), S_OK);
    EXPECT_EQ(c, "\r");
}

// A driver whose byte counts are garbled: every transfer completes and says
// it moved `count` bytes, whatever was asked.
class GarbledCountDriver final : public GpibDriver {
public:
    explicit GarbledCountDriver(int64_t count) : count_(count) {}
    int32_t ibdev(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override { return done(0), 1; }
    int32_t ibdma(int32_t, int32_t) override { return done(0); }
    int32_t ibonl(int32_t, int32_t) override { return done(0); }
    int32_t ibtmo(int32_t, int32_t) override { return done(0); }
    int32_t ibrd(int32_t, void*, int64_t) override { return done(count_); }
    int32_t ibwrt(int32_t, const void*, int64_t) override { return done(count_); }
    int32_t ibeos(int32_t, int32_t) override { return done(0); }
    int32_t ibrsp(int32_t, char* status) override { return *status = 0, done(1); }
    GpibStatus status() const override { return status_; }

private:
    int32_t done(int64_t count) {
        status_ = {kGpibCmpl | kGpibEnd, 0, count};
        return status_.ibsta;
    }
    int64_t count_;
    GpibStatus status_;
};

// Counts a driver passes back never exceed what was asked for, so a caller
// that trusts them stays inside its buffer; the odd count is still an error.
TEST(GpibCountTest, AGarbledByteCountNeverExceedsTheTransfer) {
    for (const int64_t garbled : {int64_t{1000}, int64_t{-1}, int64_t{1} << 33}) {
        SCOPED_TRACE(garbled);
        CGPIBCard card(12, std::make_shared<GarbledCountDriver>(garbled));
        ASSERT_EQ(card.Open(), S_OK);
        uint8_t buffer[4] = {};
        uint32_t received = 99;
        EXPECT_THROW(card.Read(buffer, 4, &received), CqvErr);
        EXPECT_LE(received, 4u);
        const uint8_t bytes[3] = {1, 2, 3};
        uint32_t written = 99;
        card.WriteBytes(bytes, 3, &written);
        EXPECT_LE(written, 3u);
        std::string line;
        card.ReadLine(line);
        EXPECT_LE(line.size(), 99u);
    }
}

// A driver that will not take the device offline (a bus error).
class OfflineRefusingDriver final : public GpibDriver {
public:
    int32_t ibdev(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override { return done(false), 1; }
    int32_t ibdma(int32_t, int32_t) override { return done(false); }
    int32_t ibonl(int32_t, int32_t) override { return ++offline, done(true); }
    int32_t ibtmo(int32_t, int32_t) override { return done(false); }
    int32_t ibrd(int32_t, void*, int64_t) override { return done(false); }
    int32_t ibwrt(int32_t, const void*, int64_t) override { return done(false); }
    int32_t ibeos(int32_t, int32_t) override { return done(false); }
    int32_t ibrsp(int32_t, char* status) override { return *status = 0, done(false); }
    GpibStatus status() const override { return status_; }
    int offline = 0;

private:
    int32_t done(bool fail) {
        status_ = fail ? GpibStatus{kGpibErr | kGpibCmpl, 14, 0} : GpibStatus{kGpibCmpl, 0, 0};
        return status_.ibsta;
    }
    GpibStatus status_;
};

// A close the driver refuses is raised and leaves the transport open; the
// destructor takes the device offline once more without looking.
TEST(GpibCloseTest, ACloseTheDriverRefusesLeavesTheTransportOpen) {
    auto driver = std::make_shared<OfflineRefusingDriver>();
    {
        CGPIBCard card(12, driver);
        ASSERT_EQ(card.Open(), S_OK);
        EXPECT_THROW(card.Close(), CqvErr);
        EXPECT_EQ(card.error().hr(), static_cast<HRESULT>(0x8004030Eu));
        EXPECT_EQ(std::string(card.error().what()), "GPIB condition<ERR> <CMPL> EBUS <Command error> ");
        EXPECT_TRUE(card.IsOpen());
    }
    EXPECT_EQ(driver->offline, 2);
}

TEST_F(GpibTest, MissingDriverLibraryFailsOpenWithTheDriverError) {
    installGpibDriver(nullptr);  // the library, which is not installed here
    ComPtr<CICommunications> port = makePort();
    EXPECT_EQ(port->Create(text(u"G")), static_cast<HRESULT>(0x80040300u));
    EXPECT_EQ(takeErrorDescription(), u"GPIB condition<ERR> EDVR <DOS Error> ");
}

class UsbTest : public ScratchSettingsTest {
protected:
    std::unique_ptr<CUSBDevice> device(uint16_t pid, std::string prefix = {},
                                       std::u16string serial = {}) {
        return std::make_unique<CUSBDevice>(pid, std::move(prefix), std::move(serial),
                                            usb_.backend());
    }
    static HRESULT openFailure(CDeviceCommDev& d) {
        try {
            d.Open();
        } catch (const CqvErr& e) {
            return e.hr();
        }
        return S_OK;
    }
    FakeUsb usb_;
};

TEST_F(UsbTest, BoardsAreFoundByProductIdAndExactSerialNumber) {
    usb_.addLibraryBoard(6, u"B7");
    auto a1 = usb_.addLibraryBoard(34323, u"A1");
    for (const char16_t* serial : {u"", u"A1"}) {
        auto d = device(34323, {}, serial);
        EXPECT_EQ(openFailure(*d), S_OK);
        EXPECT_TRUE(d->openThroughLibrary());
        EXPECT_TRUE(a1->open);
    }
    auto wrongCase = device(34323, {}, u"a1");
    EXPECT_EQ(openFailure(*wrongCase), static_cast<HRESULT>(0x800710DE));
    EXPECT_EQ(wrongCase->error().what(), std::string("The media is not mounted or ready for use."));
    ASSERT_EQ(usb_.openedNames().size(), 32u);  // then the driver names, 0 to 31
    EXPECT_EQ(usb_.openedNames().front(), "\\\\.\\qvezu-0");
    EXPECT_EQ(usb_.openedNames().back(), "\\\\.\\qvezu-31");
}

TEST_F(UsbTest, DriverNamedBoardsUseThePrefixAndTheirSerialDescriptor) {
    auto board = usb_.addDriverBoard("\\\\.\\brd3", 0x8613, u"S9");
    auto d = device(0x8613, "brd", u"S9");
    ASSERT_EQ(openFailure(*d), S_OK);
    EXPECT_FALSE(d->openThroughLibrary());
    EXPECT_EQ(usb_.openedNames()[0], "\\\\.\\brd0");
    // Requests go to the board's driver unchanged.
    uint8_t descriptor[18] = {};
    EXPECT_EQ(d->ReadDevice(kEzDeviceDescriptor, nullptr, 0, descriptor, 18), S_OK);
    EXPECT_EQ(descriptor[10] | (descriptor[11] << 8), 0x8613);
}

TEST_F(UsbTest, ReselectReleaseAndThePassThroughPacket) {
    usb_.addLibraryBoard(0x8613, u"");
    auto renumerated = usb_.addLibraryBoard(1042, u"");
    auto d = device(0x8613);
    ASSERT_EQ(openFailure(*d), S_OK);
    uint8_t wide[4] = {0x12, 0x04, 0, 0};
    EXPECT_EQ(d->WriteDevice(kUsbReselect, wide, 4, nullptr, 0), S_OK);
    EXPECT_EQ(d->productId(), 0x8613);  // any size but 2 does nothing
    uint8_t pid[2] = {0x12, 0x04};
    EXPECT_EQ(d->WriteDevice(kUsbReselect, pid, 2, nullptr, 0), S_OK);
    EXPECT_EQ(d->productId(), 1042);
    EXPECT_TRUE(renumerated->open);

    uint8_t descriptor[18] = {};
    UsbPassThroughPacket packet{kEzDeviceDescriptor, nullptr, 0, descriptor, 18, 0};
    EXPECT_EQ(d->WriteDevice(kUsbPassThrough, reinterpret_cast<uint8_t*>(&packet), sizeof packet,
                             nullptr, 0),
              S_OK);
    EXPECT_EQ(packet.returned, 18u);
    EXPECT_EQ(descriptor[10] | (descriptor[11] << 8), 1042);

    EXPECT_EQ(d->WriteDevice(kUsbRelease, nullptr, 0, nullptr, 0), S_OK);
    EXPECT_FALSE(renumerated->open);
}

// A re-select after a release (the board's firmware restarted) goes back to
// the board the port had while that board still fits; it used to take the
// first board of the product in the list, another board when two were there.
TEST_F(UsbTest, AReselectKeepsTheBoardItHadWhileThatBoardFits) {
    auto first = usb_.addLibraryBoard(0x8613, u"A");
    auto second = usb_.addLibraryBoard(0x8613, u"B");
    auto d = device(0x8613, {}, u"B");
    ASSERT_EQ(openFailure(*d), S_OK);
    uint8_t pid[2] = {0x13, 0x86};
    const auto reselect = [&] {
        EXPECT_EQ(d->WriteDevice(kUsbRelease, nullptr, 0, nullptr, 0), S_OK);
        EXPECT_FALSE(second->open);
        EXPECT_EQ(d->WriteDevice(kUsbReselect, pid, 2, nullptr, 0), S_OK);
    };
    reselect();
    EXPECT_TRUE(second->open);
    EXPECT_FALSE(first->open);
    uint8_t hold[10] = {0, 2, 0, 0, 0xA0, 0, 0x00, 0xE6, 0, 0};
    uint8_t one = 1;
    ASSERT_EQ(d->WriteDevice(kEzVendorOrClassRequest, hold, 10, &one, 1), S_OK);
    EXPECT_EQ(second->transfers.size(), 1u);
    EXPECT_TRUE(first->transfers.empty());

    // Come back under another product id: found again, in a new list.
    second->productId = 5;
    pid[0] = 5;
    pid[1] = 0;
    reselect();
    EXPECT_TRUE(second->open);
    EXPECT_EQ(d->productId(), 5);
    // A board that no longer fits is left for the first one that does.
    second->productId = 0x8613;
    first->productId = 5;
    reselect();
    EXPECT_TRUE(first->open);
    EXPECT_FALSE(second->open);
}

// Regression: an unknown request showed a message box and counted as success,
// and every failing request came back as the one code E_FAIL.
TEST_F(UsbTest, UnknownRequestsAndFailedTransfersKeepTheirCause) {
    auto board = usb_.addLibraryBoard(7, u"");
    board->failures[0xB3] = QVStatusFromSystemError(EPIPE);
    board->inReplies[0xB3] = {};
    auto d = device(7);
    ASSERT_EQ(openFailure(*d), S_OK);
    uint8_t data[4] = {};
    uint32_t count = 0;
    EXPECT_EQ(d->ReadDeviceWithResult(0x222FF0, nullptr, 0, data, 4, &count), E_NOTIMPL);

    uint8_t vendor[10] = {1, 2, 0, 0, 0xB3, 0, 0x34, 0x12, 0, 0};  // in, vendor, request 0xB3
    uint32_t usbStatus = 0;
    EXPECT_EQ(d->ReadDeviceWithUsbStatus(kEzVendorOrClassRequest, vendor, 10, data, 4, &usbStatus),
              QVStatusFromSystemError(EPIPE));
    EXPECT_EQ(usbStatus, 0xC0000004u);  // the stall the board reported
    ASSERT_FALSE(board->transfers.empty());
    EXPECT_EQ(board->transfers.back().setup.value, 0x1234);
    EXPECT_EQ(d->ReadDevice(kEzDeviceDescriptor, nullptr, 0, nullptr, 18), E_POINTER);

    // The port object passes a request's answer out only through hRes.
    installUsbBackend(usb_.backend());
    ComPtr<CICommunications> port = makePort();
    ASSERT_EQ(port->Create(text(u"U:,7,")), S_OK);
    HRESULT answer = S_OK;
    EXPECT_EQ(port->ReadDeviceWithResult(0x222FF0, nullptr, 0, data, 4, &count, &answer), S_OK);
    EXPECT_EQ(answer, E_NOTIMPL);
    Variant bytes;
    EXPECT_EQ(port->ReadData(Variant(int32_t(4)), bytes.put()), E_ABORT);
    EXPECT_EQ(port->SendData(text(u"ignored")), S_OK);
}

// A pass-through whose request fails answers that failure, and the packet's
// count is what the transfer or the driver reported, not what it held before.
TEST_F(UsbTest, AFailedPassThroughAnswersItsFailureWithTheCountTransferred) {
    auto board = usb_.addLibraryBoard(7, u"");
    board->onControl = [](const UsbControlSetup&, uint8_t*, uint32_t* length) {
        *length = 3;
        return QVStatusFromSystemError(EPIPE);
    };
    usb_.addDriverBoard("\\\\.\\qvezu-0", 9, u"");
    auto library = device(7);
    auto named = device(9);
    ASSERT_EQ(openFailure(*library), S_OK);
    ASSERT_EQ(openFailure(*named), S_OK);
    ASSERT_FALSE(named->openThroughLibrary());

    uint8_t vendor[10] = {1, 2, 0, 0, 0xB3, 0, 0, 0, 0, 0};  // in, vendor, request 0xB3
    uint8_t data[8] = {};
    UsbPassThroughPacket packet{kEzVendorOrClassRequest, vendor, sizeof vendor, data, 8, 99};
    EXPECT_EQ(library->ReadDevice(kUsbPassThrough, reinterpret_cast<uint8_t*>(&packet),
                                  sizeof packet, data, 8),
              QVStatusFromSystemError(EPIPE));
    EXPECT_EQ(packet.returned, 3u);

    // The driver refuses a code it does not know and transfers nothing.
    packet = {0x222FF0, nullptr, 0, data, 8, 99};
    uint32_t count = 99;
    EXPECT_EQ(named->ReadDeviceWithResult(kUsbPassThrough, reinterpret_cast<uint8_t*>(&packet),
                                          sizeof packet, data, 8, &count),
              E_FAIL);
    EXPECT_EQ(packet.returned, 0u);
    EXPECT_EQ(count, 0u);
}

// Regression: a failed incoming control transfer copied its staging buffer
// back, so a board that failed with the full length reported handed the
// caller zeros as if they were its data. The caller's bytes stay as they were.
TEST_F(UsbTest, AFailedIncomingTransferLeavesTheCallersBytes) {
    auto board = usb_.addLibraryBoard(7, u"");
    const HRESULT stalled = QVStatusFromSystemError(EPIPE);
    board->onControl = [&](const UsbControlSetup&, uint8_t* data, uint32_t* length) {
        std::memset(data, 0x5A, *length);  // wrote into the staging buffer, then failed
        return stalled;                    // with the length left at what was asked
    };
    auto d = device(7);
    ASSERT_EQ(openFailure(*d), S_OK);
    struct Case {
        const char* name;
        uint32_t code;
        std::vector<uint8_t> request;
        uint32_t size;
        bool replyInRequest;  // the vendor request's data travels inside the request
    };
    const uint8_t vendorIn[10] = {1, 2, 0, 0, 0xB3, 0, 0, 0, 0, 0};
    const std::vector<Case> cases = {
        {"vendor or class request", kEzVendorOrClassRequest, {vendorIn, vendorIn + 10}, 4, false},
        {"larger than the stack buffer", kEzVendorOrClassRequest, {vendorIn, vendorIn + 10}, 200,
         false},
        {"string descriptor", kEzStringDescriptor, {2, 0, 9, 4}, 4, false},
        {"vendor request", kEzVendorRequest, {0xB3, 0, 0, 0, 0, 0, 0, 0, 1, 0xAA, 0xAA, 0xAA, 0xAA},
         4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> data(c.size, 0xAA);
        std::vector<uint8_t> request = c.request;
        uint32_t count = 0;
        EXPECT_EQ(d->ReadDeviceWithResult(c.code, request.data(),
                                          static_cast<uint32_t>(request.size()), data.data(),
                                          c.size, &count),
                  stalled);
        const uint8_t* reply = c.replyInRequest ? request.data() + 9 : data.data();
        EXPECT_EQ(std::vector<uint8_t>(reply, reply + c.size), std::vector<uint8_t>(c.size, 0xAA));
    }
}

// Regression: the port object answered S_OK to every device request whatever
// the board answered, so a failed vendor request (a laser, a lamp, the fit
// coefficients) passed for done.
TEST_F(UsbTest, PortObjectAnswersAFailedDeviceRequestWithItsCause) {
    auto board = usb_.addLibraryBoard(7, u"");
    board->failures[0xB3] = QVStatusFromSystemError(EPIPE);
    board->inReplies[0xB3] = {};
    board->inReplies[0xB4] = {1, 2, 3, 4};
    installUsbBackend(usb_.backend());
    ComPtr<CICommunications> port = makePort();
    ASSERT_EQ(port->Create(text(u"U:,7,")), S_OK);
    // Vendor requests 0xB3 (refused by the board) and 0xB4, in and out.
    uint8_t in[10] = {1, 2, 0, 0, 0xB3, 0, 0, 0, 0, 0};
    uint8_t out[10] = {0, 2, 0, 0, 0xB3, 0, 0, 0, 0, 0};
    uint8_t data[4] = {};
    uint32_t usbStatus = 0;
    const HRESULT refused = QVStatusFromSystemError(EPIPE);
    EXPECT_EQ(port->ReadDevice(kEzVendorOrClassRequest, in, 10, data, 4), refused);
    EXPECT_EQ(takeErrorDescription(), u"Device Request Failed");
    EXPECT_EQ(port->WriteDevice(kEzVendorOrClassRequest, out, 10, data, 4), refused);
    // The status forms give the outcome through the status.
    EXPECT_EQ(port->ReadDeviceWithUsbStatus(kEzVendorOrClassRequest, in, 10, data, 4, &usbStatus),
              S_OK);
    EXPECT_NE(usbStatus, 0u);
    in[4] = out[4] = 0xB4;
    EXPECT_EQ(port->ReadDevice(kEzVendorOrClassRequest, in, 10, data, 4), S_OK);
    EXPECT_EQ(data[3], 4);
    EXPECT_EQ(port->WriteDevice(kEzVendorOrClassRequest, out, 10, data, 4), S_OK);
}

// Through the class library the driver's requests are answered in the
// driver's own layouts: the pipe list, the configuration with its interface
// and endpoints, a vendor request whose data travels inside the request, and
// the string descriptor as a control transfer.
TEST_F(UsbTest, TranslatedRequestsAnswerInTheDriversLayouts) {
    auto board = usb_.addLibraryBoard(0x1234, u"");
    board->endpoints = {{7, 5, 0x02, 2, 512, 0}, {7, 5, 0x86, 2, 64, 3}};
    board->inReplies[0xB4] = {0xAA, 0xBB, 0xCC};
    board->inReplies[6] = UsbStringDescriptor(u"Q7");
    auto d = device(0x1234);
    ASSERT_EQ(openFailure(*d), S_OK);
    ASSERT_TRUE(d->openThroughLibrary());

    uint8_t pipes[64];
    std::memset(pipes, 0xEE, sizeof pipes);
    uint32_t count = 0;
    ASSERT_EQ(d->ReadDeviceWithResult(kEzPipeInfo, nullptr, 0, pipes, sizeof pipes, &count), S_OK);
    EXPECT_EQ(count, 9u + 7u + 7u);
    EXPECT_EQ(pipes[0] | (pipes[1] << 8), 9);  // the interface descriptor's length
    EXPECT_EQ(pipes[4], 0xFF);                 // its class
    EXPECT_EQ(pipes[5], 0xEE);                 // left as the caller had it
    EXPECT_EQ(pipes[12] | (pipes[13] << 8), 2);  // endpoints
    EXPECT_EQ(pipes[16 + 20] | (pipes[17 + 20] << 8), 64);
    EXPECT_EQ(pipes[18 + 20], 0x86);
    EXPECT_EQ(pipes[19 + 20], 3);
    EXPECT_EQ(pipes[20 + 20], 2);

    uint8_t configuration[40] = {};
    ASSERT_EQ(d->ReadDeviceWithResult(kEzConfigurationDescriptor, nullptr, 0, configuration,
                                      sizeof configuration, &count),
              S_OK);
    EXPECT_EQ(count, 18u + 14u);
    EXPECT_EQ(configuration[9], 9);   // the interface descriptor follows
    EXPECT_EQ(configuration[10], 4);
    const uint8_t second[7] = {7, 5, 0x86, 2, 64, 0, 3};
    EXPECT_EQ(std::memcmp(configuration + 25, second, 7), 0);

    // In: the data comes back into the request from byte 9.
    uint8_t vendor[12] = {0xB4, 0, 0x11, 0, 0x22, 0, 0, 0, 1, 0, 0, 0};
    uint8_t unused[4] = {};
    ASSERT_EQ(d->ReadDeviceWithResult(kEzVendorRequest, vendor, sizeof vendor, unused, 3, &count),
              S_OK);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(vendor[9], 0xAA);
    EXPECT_EQ(vendor[11], 0xCC);
    const FakeTransfer& sent = board->transfers.back();
    EXPECT_EQ(sent.setup.request, 0xB4);
    EXPECT_EQ(sent.setup.value, 0x11);
    EXPECT_EQ(sent.setup.index, 0x22);
    EXPECT_EQ(sent.setup.direction, 1);
    // A data size beyond what the request holds is refused, not read past it.
    EXPECT_EQ(d->ReadDeviceWithResult(kEzVendorRequest, vendor, sizeof vendor, unused, 4, &count),
              E_INVALIDARG);

    uint8_t stringRequest[4] = {2, 0, 0x09, 0x04};
    uint8_t text[32] = {};
    ASSERT_EQ(d->ReadDeviceWithResult(kEzStringDescriptor, stringRequest, 4, text, sizeof text,
                                      &count),
              S_OK);
    EXPECT_EQ(board->transfers.back().setup.request, 6);
    EXPECT_EQ(board->transfers.back().setup.value, 0x0302);
    EXPECT_EQ(board->transfers.back().setup.index, 0x0409);
    EXPECT_EQ(text[2], 'Q');
    EXPECT_EQ(text[4], '7');
}

TEST_F(UsbTest, CpuResetHoldSendsDescriptorRequestsToTheDriver) {
    auto board = usb_.addLibraryBoard(7, u"");
    auto d = device(7);
    ASSERT_EQ(openFailure(*d), S_OK);
    uint8_t hold[10] = {0, 2, 0, 0, 0xA0, 0, 0x00, 0xE6, 0, 0};
    uint8_t one = 1;
    EXPECT_EQ(d->WriteDevice(kEzVendorOrClassRequest, hold, 10, &one, 1), S_OK);
    EXPECT_TRUE(d->resetHold());
    uint8_t descriptor[18] = {};
    // The library's handle has no driver of its own here.
    EXPECT_EQ(d->ReadDevice(kEzDeviceDescriptor, nullptr, 0, descriptor, 18), E_NOTIMPL);
    uint8_t zero = 0;
    EXPECT_EQ(d->WriteDevice(kEzVendorOrClassRequest, hold, 10, &zero, 1), S_OK);
    EXPECT_FALSE(d->resetHold());
    EXPECT_EQ(d->ReadDevice(kEzDeviceDescriptor, nullptr, 0, descriptor, 18), S_OK);
}

TEST_F(UsbTest, BulkReadOnlyFromABulkInEndpoint) {
    auto board = usb_.addLibraryBoard(7, u"");
    board->endpoints = {{7, 5, 0x86, 2, 512, 0}, {7, 5, 0x02, 2, 512, 0}};
    board->bulkIn = {1, 2, 3};
    auto d = device(7);
    ASSERT_EQ(openFailure(*d), S_OK);
    uint8_t data[8] = {};
    uint32_t count = 0;
    uint8_t pipe0[4] = {0, 0, 0, 0}, pipe1[4] = {1, 0, 0, 0};
    EXPECT_EQ(d->ReadDeviceWithResult(kEzBulkRead, pipe0, 4, data, 8, &count), S_OK);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(d->ReadDeviceWithResult(kEzBulkRead, pipe1, 4, data, 8, &count), E_INVALIDARG);
}

TEST_F(UsbTest, PciBoardIsNeverThere) {
    CPCIDevice pci;
    EXPECT_EQ(pci.productId(), 0xFFFF);
    EXPECT_EQ(openFailure(pci), static_cast<HRESULT>(0x800710DE));
}

}  // namespace
}  // namespace kestrola::hw::testing
