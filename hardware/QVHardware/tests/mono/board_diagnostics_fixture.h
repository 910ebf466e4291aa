#pragma once
// A board of the Minivex family (the Minivex, uKT and 647KT controllers) on
// the fake USB board, its controller's diagnostics started, their report
// lines and results collected: the fixture of the board-test tests.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hardware/PortLink/communications.h"
#include "hardware/QVHardware/mono/minivex_controller.h"
#include "hardware/QVHardware/tests/diagnostics/diagnostic_events.h"
#include "hardware/QVHardware/tests/mono/mono_fixture.h"
#include "hardware/testing/fake_usb.h"
#include "hardware/testing/mono/minivex_persona.h"
#include "platform/os/folders.h"

namespace qvhardware_mono_testing {

// Which board the fixture puts on the bus, and its firmware files.
struct BoardUnderTest {
    uint16_t productId;
    const char16_t* serial;
    const char16_t* identity;  // what the board answers for its version
    const char16_t* port;      // the controller's connection string
    int32_t token;             // the board's token in the diagnostics
    const char* loaderFile;
    const char* firmwareFile;
};

template <class Controller>
class BoardDiagnosticsTest : public kestrola::hw::testing::ScratchSettingsTest {
protected:
    using MinivexPersona = kestrola::hw::testing::MinivexPersona;
    explicit BoardDiagnosticsTest(BoardUnderTest board) : board(board) {}
    void SetUp() override {
        ScratchSettingsTest::SetUp();
        kestrola::os::installClockForTests(&clock_);
        board_ = usb_.addLibraryBoard(board.productId, board.serial);
        persona_ = std::make_unique<MinivexPersona>(board_, board.identity);
        // The same board as it comes back after a firmware load: the loader's
        // and the test firmware's product ids.
        for (uint16_t productId : {0x8613, 0x0100}) {
            auto renumerated = usb_.addLibraryBoard(productId, board.serial);
            renumerated->onControl = board_->onControl;
            renumerated_.push_back(renumerated);
        }
        kestrola::hw::installUsbBackend(usb_.backend());
        port_ = kestrola::com::makeObject<kestrola::hw::CICommunications>();
        ASSERT_EQ(port_->Create(Variant(board.port)), S_OK);
        qvstream stream;
        stream.SetCommInterface(port_.get());
        controller_ = std::make_unique<Controller>(stream);
        controller_->SetDiagnosticEventSink(
            diagnostics_testing::textSink(lock_, lines_, results_, completed_));
        VARIANT_BOOL done = VARIANT_FALSE;
        ASSERT_EQ(controller_->InitializeDiagnostics(&done), S_OK);
        EXPECT_EQ(done, VARIANT_TRUE);
    }
    void TearDown() override {
        controller_.reset();
        CQVMinivexCtrlr::SetDiagnosticDriveForTests({});
        kestrola::os::installClockForTests(nullptr);
        ScratchSettingsTest::TearDown();
    }
    // Runs one test to its result report: "Passed ..." or "Failed ...".
    std::string run(int32_t test) {
        {
            std::lock_guard guard(lock_);
            lines_.clear();
            results_.clear();
        }
        EXPECT_EQ(controller_->StartTest(board.token, test), S_OK);
        return awaitResult();
    }
    // The result report of the test started last ("Passed" or "Failed").
    // The board's waits run on the test clock: only the completion is waited for.
    std::string awaitResult() {
        std::unique_lock guard(lock_);
        completed_.wait(guard, [&] { return !results_.empty(); });
        return results_.front().substr(0, 6);
    }
    std::vector<std::string> lines() {
        std::lock_guard guard(lock_);
        return lines_;
    }
    bool saw(const std::string& part) {
        for (const std::string& line : lines())
            if (line.find(part) != std::string::npos) return true;
        return false;
    }
    size_t count(const std::string& part) {
        size_t n = 0;
        for (const std::string& line : lines()) n += line.find(part) != std::string::npos;
        return n;
    }
    // The tokens of the board's tests in the order its list gives them (the
    // list ends with token -1).
    std::vector<int32_t> testTokens() {
        std::vector<int32_t> tokens;
        int32_t token = 0;
        kestrola::com::BSTR text = nullptr;
        HRESULT listed = controller_->GetFirstTest(board.token, &token, &text);
        for (int guard = 0; listed == S_OK && token != -1 && guard < 20; ++guard) {
            tokens.push_back(token);
            kestrola::com::SysFreeString(text);
            text = nullptr;
            listed = controller_->GetNextTest(board.token, &token, &text);
        }
        kestrola::com::SysFreeString(text);
        EXPECT_EQ(listed, S_OK);
        return tokens;
    }
    // Board commands with this wIndex, as their wValues.
    std::vector<uint16_t> values(uint16_t index) {
        std::vector<uint16_t> out;
        for (const auto& c : persona_->Commands())
            if (c.index == index) out.push_back(c.value);
        return out;
    }
    std::filesystem::path firmwareFolder(size_t loader, size_t firmware,
                                         const std::u16string& folderName = u"images") {
        const std::filesystem::path folder = kestrola::os::userDataFolder() / folderName;
        std::filesystem::create_directories(folder);
        const auto write = [&](const char* name, size_t size, uint8_t seed) {
            std::ofstream out(folder / name, std::ios::binary);
            for (size_t i = 0; i < size; ++i) out.put(static_cast<char>((i * 7 + seed) & 0xFF));
        };
        write(board.loaderFile, loader, 3);
        write(board.firmwareFile, firmware, 11);
        // No separator at the end: the controller adds it.
        controller_->SetVariable(controller_->FirmwarePathToken(),
                                 Variant(std::u16string(folder.u16string())));
        return folder;
    }

    const BoardUnderTest board;
    kestrola::os::TestClock clock_;
    kestrola::hw::testing::FakeUsb usb_;
    std::shared_ptr<kestrola::hw::testing::FakeBoardState> board_;
    std::unique_ptr<MinivexPersona> persona_;
    std::vector<std::shared_ptr<kestrola::hw::testing::FakeBoardState>> renumerated_;
    ComPtr<kestrola::hw::CICommunications> port_;
    std::unique_ptr<Controller> controller_;
    std::mutex lock_;
    std::condition_variable completed_;
    std::vector<std::string> lines_, results_;
};

}  // namespace qvhardware_mono_testing
