#pragma once
// A monochromator board's controller on the fake USB board, the test clock
// installed: the fixture says how the board answers (a persona, or a
// control handler of its own) and makes its controller (into controller_)
// and its monochromator (mono_).

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "hardware/PortLink/communications.h"
#include "hardware/QVHardware/mono/minivex_controller.h"
#include "hardware/QVHardware/tests/mono/mono_fixture.h"
#include "hardware/QVHardware/tests/support/command_lists.h"
#include "hardware/testing/fake_usb.h"
#include "hardware/testing/mono/minivex_persona.h"

namespace qvhardware_mono_testing {

template <class Controller>
class UsbBoardTest : public kestrola::hw::testing::ScratchSettingsTest,
                     public qvhardware_testing::CommandLists {
protected:
    // The board's product id and serial number.
    UsbBoardTest(uint16_t productId, std::u16string serial)
        : productId_(productId), serial_(std::move(serial)) {}

    // Makes board_ answer, before the fake backend is installed.
    virtual void AnswerOnBoard() = 0;

    void SetUp() override {
        ScratchSettingsTest::SetUp();
        kestrola::os::installClockForTests(&clock_);
        board_ = usb_.addLibraryBoard(productId_, serial_);
        AnswerOnBoard();
        kestrola::hw::installUsbBackend(usb_.backend());
        port_ = kestrola::com::makeObject<kestrola::hw::CICommunications>();
        const std::string id = std::to_string(productId_);
        ASSERT_EQ(port_->Create(Variant(u"U:," + std::u16string(id.begin(), id.end()) + u",")), S_OK);
    }
    void TearDown() override {
        controller_.reset();
        kestrola::os::installClockForTests(nullptr);
        ScratchSettingsTest::TearDown();
    }
    HRESULT run(qvStdCmdSet cmd, const Params& params = {}) {
        out_.reset();
        return RunCommand(*controller_, cmd, params, &in_, &out_);
    }

    kestrola::os::TestClock clock_;
    kestrola::hw::testing::FakeUsb usb_;
    std::shared_ptr<kestrola::hw::testing::FakeBoardState> board_;
    ComPtr<kestrola::hw::CICommunications> port_;
    std::unique_ptr<Controller> controller_;
    ComPtr<StandInMono> mono_;

private:
    const uint16_t productId_;
    const std::u16string serial_;
};

// A controller of the Minivex family, the Minivex persona answering for the
// board with its version text.
class MinivexBoardTest : public UsbBoardTest<CQVMinivexCtrlr> {
protected:
    MinivexBoardTest(uint16_t productId, std::u16string serial, std::u16string version)
        : UsbBoardTest(productId, std::move(serial)), version_(std::move(version)) {}
    // The port closes while the persona still answers.
    ~MinivexBoardTest() override { port_.reset(); }

    void AnswerOnBoard() override {
        persona_ = std::make_unique<kestrola::hw::testing::MinivexPersona>(board_, version_);
    }

    std::unique_ptr<kestrola::hw::testing::MinivexPersona> persona_;

private:
    const std::u16string version_;
};

}  // namespace qvhardware_mono_testing
