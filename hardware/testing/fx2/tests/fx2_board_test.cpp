/*
 * Tests the simulated board from the controller's side: driver requests enter through a port
 * object, cross the USB transport and reach the handlers a test has registered on the board.
 * Vendor requests use one port and bulk reads another, so a read can wait on its own thread while
 * the test sends the request that feeds it. Tests then compare the returned bytes and the board's
 * log with what they set up. Where order matters, they wait on the log instead of sleeping.
 */
#include <gtest/gtest.h>

#include <thread>

#include "hardware/PortLink/communications.h"
#include "hardware/PortLink/device_comm_dev.h"
#include "hardware/testing/fx2/fx2_board.h"
#include "hardware/testing/fx2/fx2_frame.h"
#include "hardware/testing/scratch_settings.h"

namespace {

using namespace kestrola::hw;
using namespace kestrola::hw::testing;
using kestrola::com::ComPtr;
using kestrola::com::makeObject;
using kestrola::com::Variant;

// The board reached as the controllers reach it: the port object's driver
// requests, translated by the USB transport.
class Fx2BoardTest : public ScratchSettingsTest {
protected:
    void SetUp() override {
        ScratchSettingsTest::SetUp();
        auto state = usb_.addLibraryBoard(9, u"F1");
        state->endpoints = {{7, 5, 0x01, 2, 64, 0}, {7, 5, 0x81, 2, 64, 0}, {7, 5, 0x82, 2, 512, 0}};
        // The board takes over the handlers of this state, so the fake USB device behind both
        // ports answers through board_.
        board_ = std::make_unique<Fx2Board>(state);
        installUsbBackend(usb_.backend());
        // The port serialises its requests, so a reader waiting for a frame
        // has a port of its own on the same board, as the controllers do.
        for (auto* port : {&port_, &readPort_}) {
            *port = makeObject<CICommunications>();
            ASSERT_EQ((*port)->Create(Variant(u"U:,9,")), S_OK);
        }
    }
    void TearDown() override {
        // Both ports are released before the backend they were created on is taken away.
        port_.reset();
        readPort_.reset();
        installUsbBackend({});
        ScratchSettingsTest::TearDown();
    }
    // One driver request through the port's pass-through, with its result.
    static HRESULT passThrough(CICommunications& port, uint32_t code, uint8_t* block,
                               uint32_t blockSize, uint8_t* data, uint32_t size) {
        UsbPassThroughPacket packet{code, block, blockSize, data, size, 0};
        uint32_t count = 0;
        // Starts as a failure, so a call that never delivers a result can't pass for success.
        HRESULT hr = E_FAIL;
        port.ReadDeviceWithResult(kUsbPassThrough, reinterpret_cast<uint8_t*>(&packet),
                                  sizeof packet, nullptr, 0, &count, &hr);
        return hr;
    }
    HRESULT vendor(uint8_t direction, uint8_t request, uint16_t value, uint16_t index,
                   uint8_t* data, uint32_t size) {
        // The request code sits at byte 4, value and index follow from byte 6, low byte first:
        // value 0xE600 becomes 0x00, 0xE6.
        uint8_t block[10] = {direction, 2, 0, 0, request, 0, uint8_t(value), uint8_t(value >> 8),
                             uint8_t(index), uint8_t(index >> 8)};
        return passThrough(*port_, kEzVendorOrClassRequest, block, 10, data, size);
    }
    // Goes through readPort_, so a blocked read doesn't hold up vendor(). Pipe 2 reaches endpoint
    // 0x82, the third entry of the table in SetUp.
    HRESULT bulkRead(uint32_t pipe, uint8_t* data, uint32_t size) {
        uint8_t block[4] = {uint8_t(pipe), 0, 0, 0};
        return passThrough(*readPort_, kEzBulkRead, block, 4, data, size);
    }

    FakeUsb usb_;
    std::unique_ptr<Fx2Board> board_;
    ComPtr<CICommunications> port_, readPort_;
};

TEST_F(Fx2BoardTest, RequestsGoToTheirHandlerAndUnknownOnesStall) {
    int last = -1;
    board_->on(0xB0, [&](Fx2Request& r) {
        last = r.value;
        r.replyWord(0x1234);
        return S_OK;
    });
    board_->on(0xB0, 13, [&](Fx2Request&) { return S_OK; });  // the index wins
    uint8_t reply[8] = {};
    // Index 22 has no handler of its own, so the one for the whole request code answers.
    ASSERT_EQ(vendor(1, 0xB0, 7, 22, reply, sizeof reply), S_OK);
    EXPECT_EQ(reply[0] | reply[1] << 8, 0x1234);
    EXPECT_EQ(last, 7);
    EXPECT_EQ(vendor(0, 0xB0, 9, 13, nullptr, 0), S_OK);
    // Still 7, not 9: the general handler didn't run for index 13.
    EXPECT_EQ(last, 7);
    EXPECT_TRUE(FAILED(vendor(0, 0xC7, 0, 0, nullptr, 0)));
    const auto log = board_->requests();
    // The stalled request is logged too, with its failure as the result.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[1].index, 13);
    EXPECT_TRUE(FAILED(log[2].result));
}

TEST_F(Fx2BoardTest, BulkReadWaitsForQueuedBytesAndIsLoggedWhenPosted) {
    Fx2FrameLayout layout;
    layout.width = 4;
    layout.height = 2;
    layout.prefixPixels = 1;
    layout.overscanPixels = 2;
    layout.leadingDummyRows = 1;
    layout.trailerBytes = 3;
    Fx2FrameGenerator frames(layout);
    // One dummy and two image rows of 1 + 4 + 2 samples, two bytes each, plus the trailer: 45
    // bytes.
    ASSERT_EQ(layout.frameBytes(), 3u * 7 * 2 + 3);
    board_->on(0xB0, 13, [&](Fx2Request&) {
        board_->queueBulk(0x82, frames.next());
        return S_OK;
    });
    std::vector<uint8_t> got(layout.frameBytes());
    HRESULT readResult = E_FAIL;
    std::thread reader([&] { readResult = bulkRead(2, got.data(), uint32_t(got.size())); });
    // Waiting until the read is posted fixes the log order checked below: posted, request, done.
    // Without it the start request could be logged first.
    ASSERT_TRUE(board_->waitForLog([](const auto& log) {
        return !log.empty() && log.back().kind == Fx2LogEntry::Kind::bulkPosted;
    }));
    ASSERT_EQ(vendor(0, 0xB0, 0, 13, nullptr, 0), S_OK);  // start: the frame comes
    reader.join();
    ASSERT_EQ(readResult, S_OK);
    const auto log = board_->log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].kind, Fx2LogEntry::Kind::bulkPosted);
    EXPECT_EQ(log[1].index, 13);
    EXPECT_EQ(log[2].length, layout.frameBytes());
    // Joins the low byte first, matching the layout's default byte order.
    auto sample = [&](size_t at) { return got[at] | got[at + 1] << 8; };
    EXPECT_EQ(sample(0), 0xCCCC);                           // dummy row
    // offsetOf(0, 0) is (7 + 1) * 2 = 16, so the prefix sample starts at 14.
    EXPECT_EQ(sample(layout.offsetOf(0, 0) - 2), 0xAAAA);   // prefix
    // The first frame has number 0 and adds nothing, so the value is 7.
    EXPECT_EQ(sample(layout.offsetOf(3, 1)), 3 + 1 * 4);    // image
    EXPECT_EQ(sample(layout.offsetOf(3, 1) + 2), 0xBBBB);   // overscan
    EXPECT_EQ(got.back(), 0xEE);                            // trailer
}

TEST_F(Fx2BoardTest, SilentAndUnpluggedBoardsTimeOut) {
    uint8_t data[64];
    board_->setSilent(true);
    EXPECT_TRUE(FAILED(bulkRead(2, data, sizeof data)));
    board_->setSilent(false);
    // Needs its own thread: once the board is no longer silent, a read with nothing queued blocks.
    std::thread reader([&] { EXPECT_TRUE(FAILED(bulkRead(2, data, sizeof data))); });
    ASSERT_TRUE(board_->waitForLog([](const auto& log) { return !log.empty(); }));
    // Unplugging ends a read that is already waiting as well as one posted later, so the reader
    // fails in either order.
    board_->unplug();
    reader.join();
}

TEST_F(Fx2BoardTest, MemoriesAndI2cBehindAMultiplexer) {
    // 64 KB from address 0, so that the reset register at 0xE600 lies inside.
    Fx2Memory ram(0x10000);
    Fx2Memory eeprom(256);
    board_->serveInternalRam(ram);
    board_->serveEeprom(eeprom);
    uint8_t one = 1;
    ASSERT_EQ(vendor(0, 0xA0, 0xE600, 0, &one, 1), S_OK);
    EXPECT_TRUE(board_->cpuHeldInReset());
    uint8_t bytes[4] = {0x55, 0xAA, 0x0F, 0xF0};
    eeprom.stickBits(2, 0x01, 0x00);
    ASSERT_EQ(vendor(0, 0xA2, 0, 0, bytes, 4), S_OK);
    uint8_t back[4] = {};
    ASSERT_EQ(vendor(1, 0xA2, 0, 0, back, 4), S_OK);
    // 0x0F was written; bit 0 is stuck at 0.
    EXPECT_EQ(back[2], 0x0E);  // the stuck bit
    EXPECT_TRUE(FAILED(vendor(1, 0xA2, 254, 0, back, 4)));  // past the end

    Fx2I2cBus bus;
    auto mux = bus.attachMux(0x70, 4, true);
    auto device = std::make_shared<Fx2I2cMemory>(16, 1);
    mux->attach(2, 0x50, device);
    // Reads carry index 2 and writes index 1, hence the 1 in the transfers below.
    board_->serveI2c(bus, 0xB3, 2, 1);
    // The device takes one address byte: 4 sets the pointer, then 0x11 goes to address 4 and 0x22
    // to 5.
    uint8_t pointerAndData[3] = {4, 0x11, 0x22};
    EXPECT_TRUE(FAILED(vendor(0, 0xB3, 0x50, 1, pointerAndData, 3)));  // channel not selected
    // Enable bit plus channel 2, where the memory is attached. Until this is sent the selection is
    // 0 and no channel answers.
    uint8_t select = 4 + 2;
    ASSERT_EQ(vendor(0, 0xB3, 0x70, 1, &select, 1), S_OK);
    ASSERT_EQ(vendor(0, 0xB3, 0x50, 1, pointerAndData, 3), S_OK);
    EXPECT_EQ(device->memory().bytes(4, 2), (std::vector<uint8_t>{0x11, 0x22}));
}

}  // namespace
