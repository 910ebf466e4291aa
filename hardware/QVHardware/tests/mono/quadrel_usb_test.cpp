#include <gtest/gtest.h>

#include "hardware/PortLink/communications.h"
#include "hardware/QVHardware/mono/quadrel_usb_controller.h"
#include "hardware/support/error_prompt.h"
#include "hardware/testing/fake_usb.h"
#include "hardware/testing/scratch_settings.h"

namespace {

using kestrola::com::Variant;
using Controller = CQVQuadrelUSBCtrlr;

TEST(QuadrelUsbErrors, LastErrorsAreMasterFromHexEightyAndUnknownCodesSaySo) {
    EXPECT_EQ(Controller::DescribeLastError(0x85),
              "GetLastError[0x85]: Error from Master: Invalid filter wheel position");
    EXPECT_EQ(Controller::DescribeLastError(0x2B),
              "GetLastError[0x2B]: Error from Satellite: Unknown=0x2B");
    EXPECT_EQ(Controller::DescribeLastError(0x01),
              "GetLastError[0x01]: Error from Satellite: No mono available for commands");
}

TEST(QuadrelUsbErrors, TheInitialisationPacketIsCheckedAndItsEntriesCounted) {
    const uint8_t one[] = {0xAA};
    EXPECT_EQ(Controller::DescribeInitializationPacket(one, 1),
              "Malformed Initialization Error Code Packet: Packet Size = 1");
    const uint8_t wrong[] = {0x55, 2, 0, 0};
    EXPECT_EQ(Controller::DescribeInitializationPacket(wrong, 4),
              "Malformed Initialization Error Code Packet: 1st byte not 0xAA");
    const uint8_t single[] = {0xAA, 1, 4, 2};
    EXPECT_EQ(Controller::DescribeInitializationPacket(single, 4), "");
    std::vector<uint8_t> many = {0xAA, 40};
    for (int i = 0; i < 31; ++i) many.insert(many.end(), {4, 2});
    const std::string report = Controller::DescribeInitializationPacket(many.data(), 64);
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 31);
    const std::string last = "31. Dev(2) Slit Entrance Axial, Error (0x04): Slit homing error\r\n";
    ASSERT_GE(report.size(), last.size());
    EXPECT_EQ(report.substr(report.size() - last.size()), last);
}

class QuadrelUsbTest : public kestrola::hw::testing::ScratchSettingsTest {
protected:
    void SetUp() override {
        ScratchSettingsTest::SetUp();
        board_ = usb_.addLibraryBoard(1042, u"QU1");
        board_->onControl = [this](const kestrola::hw::UsbControlSetup& setup, uint8_t* data,
                                   uint32_t* length) -> HRESULT {
            if (setup.request == 0xB2 && setup.index == 0 && setup.direction == 1) {
                if (failLastError_) return E_FAIL;
                data[0] = lastError_;
                *length = 1;
                return S_OK;
            }
            if (setup.request == 0xB2 && setup.index == 1) {
                const uint32_t n = std::min<uint32_t>(*length, uint32_t(packet_.size()));
                std::copy(packet_.begin(), packet_.begin() + n, data);
                *length = n;
                return S_OK;
            }
            sent_.push_back(setup.index);
            if (setup.direction == 1) data[0] = 2;
            return S_OK;
        };
        kestrola::hw::installUsbBackend(usb_.backend());
        port_ = kestrola::com::makeObject<kestrola::hw::CICommunications>();
        ASSERT_EQ(port_->Create(Variant(u"U:,1042,")), S_OK);
        qvstream stream;
        stream.SetCommInterface(port_.get());
        controller_ = std::make_unique<Controller>(stream);
    }
    kestrola::hw::testing::FakeUsb usb_;
    std::shared_ptr<kestrola::hw::testing::FakeBoardState> board_;
    kestrola::com::ComPtr<kestrola::hw::CICommunications> port_;
    std::unique_ptr<Controller> controller_;
    uint8_t lastError_ = 0;
    bool failLastError_ = false;
    std::vector<uint8_t> packet_;
    std::vector<uint16_t> sent_;
};

TEST_F(QuadrelUsbTest, ATransferAsksForTheLastErrorAndAnswersOneForABoardError) {
    uint8_t mirror = 0;
    EXPECT_EQ(controller_->BoardRead8(Controller::kReadB3, 3, &mirror), S_OK);
    EXPECT_EQ(mirror, 2);
    lastError_ = 0x85;
    EXPECT_EQ(controller_->BoardWrite8(Controller::kWriteB3, 22, 3), Controller::kBoardError);
    // Unknown kinds send nothing.
    const size_t before = sent_.size();
    EXPECT_EQ(controller_->BoardCommand(0, 19), Controller::kBoardError);
    EXPECT_EQ(controller_->BoardCommand(5, 19), Controller::kBoardError);
    EXPECT_EQ(sent_.size(), before);
    EXPECT_EQ(sent_, (std::vector<uint16_t>{3, 22}));
}

TEST_F(QuadrelUsbTest, ALastErrorThatCannotBeReadIsItsOwnResultNotABoardError) {
    failLastError_ = true;
    EXPECT_TRUE(FAILED(controller_->CheckBoardLastError()));
    EXPECT_NE(controller_->CheckBoardLastError(), Controller::kBoardError);
}

TEST_F(QuadrelUsbTest, AnInitialisationErrorPacketIsShownThroughThePrompt) {
    QVHeadlessErrorPrompt().ClearLog();
    packet_ = {0xAA, 2, 1, 0, 4, 3};
    EXPECT_EQ(controller_->ChkForInitializationErrors(), S_OK);
    const auto asked = QVHeadlessErrorPrompt().Asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].caption, u"Initialization Error!");
    EXPECT_NE(asked[0].text.find(u"2. Dev(3) Slit Entrance Lateral, Error (0x04)"),
              std::u16string::npos);
    packet_ = {0xAA, 1, 1, 0};
    QVHeadlessErrorPrompt().ClearLog();
    EXPECT_EQ(controller_->ChkForInitializationErrors(), S_OK);
    EXPECT_TRUE(QVHeadlessErrorPrompt().Asked().empty());
}

}  // namespace
