#pragma once
// A fluorescence board's controller on the board emulator with its
// diagnostics started: report lines and results collected, firmware files
// written into the firmware folder, the built-in loader and memory-test
// memory-test image marked so the emulated board knows it, and the test clock.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "hardware/PortLink/communications.h"
#include "hardware/QVHardware/ezusb_board.h"
#include "hardware/QVHardware/fluorescence/usb_board_selftest.h"
#include "hardware/QVHardware/parameter_list.h"
#include "hardware/QVHardware/tests/diagnostics/diagnostic_events.h"
#include "hardware/QVHardware/tests/support/results_helpers.h"
#include "hardware/support/error_prompt.h"
#include "hardware/testing/fake_usb.h"
#include "hardware/testing/fluorescence/usb_board_emulator.h"
#include "hardware/testing/scratch_settings.h"
#include "platform/os/clock.h"
#include "platform/os/folders.h"

namespace fluorescence_testing {

using kestrola::com::ComPtr;
using kestrola::com::Variant;

// Intel-HEX text of `bytes` at `address`, 16 bytes a record.
inline std::string HexRecords(uint16_t address, const std::vector<uint8_t>& bytes) {
    std::string text;
    char line[64];
    for (size_t at = 0; at < bytes.size(); at += 16) {
        const size_t n = std::min<size_t>(16, bytes.size() - at);
        const uint16_t a = uint16_t(address + at);
        uint8_t sum = uint8_t(n + (a >> 8) + (a & 0xFF));
        std::snprintf(line, sizeof line, ":%02X%04X00", unsigned(n), a);
        text += line;
        for (size_t i = 0; i < n; ++i) {
            std::snprintf(line, sizeof line, "%02X", bytes[at + i]);
            text += line;
            sum = uint8_t(sum + bytes[at + i]);
        }
        std::snprintf(line, sizeof line, "%02X\n", uint8_t(-sum));
        text += line;
    }
    return text;
}

inline std::vector<CQVFirmwareRecord> Table(char mark) {
    std::vector<CQVFirmwareRecord> table;
    for (const auto& r : kestrola::hw::testing::UsbBoardEmulator::MarkedTable(mark)) {
        CQVFirmwareRecord record;
        record.length = r.length;
        record.address = r.address;
        record.type = r.type;
        record.data = r.data;
        table.push_back(record);
    }
    return table;
}

class BoardTest : public kestrola::hw::testing::ScratchSettingsTest,
                  public qvhardware_testing::CommandLists {
protected:
    void SetUp() override {
        ScratchSettingsTest::SetUp();
        kestrola::os::installClockForTests(&clock_);
        CQVUSBBoardSelfTest::SetMemoryTestImage(Table('M'));
        QVHeadlessErrorPrompt().ClearLog();
    }
    void TearDown() override {
        controller_.reset();
        port_.reset();
        CQVUSBBoardSelfTest::SetMemoryTestImage({});
        kestrola::os::installClockForTests(nullptr);
        ScratchSettingsTest::TearDown();
    }
    // The port on the board as it is now, the controller made on it and,
    // unless told otherwise, its diagnostics initialised.
    template <class Controller>
    Controller& make(uint16_t productId, bool initialise = true) {
        kestrola::hw::installUsbBackend(usb_.backend());
        port_ = kestrola::com::makeObject<kestrola::hw::CICommunications>();
        const std::string id = std::to_string(productId);
        EXPECT_EQ(port_->Create(Variant(u"USB:," + std::u16string(id.begin(), id.end()) + u",")), S_OK);
        qvstream stream;
        stream.SetCommInterface(port_.get());
        auto made = std::make_unique<Controller>(stream);
        Controller& controller = *made;
        controller_ = std::move(made);
        controller_->SetDiagnosticEventSink(
            diagnostics_testing::textSink(lock_, lines_, results_, completed_));
        VARIANT_BOOL done = VARIANT_FALSE;
        if (initialise) {
            EXPECT_EQ(controller_->InitializeDiagnostics(&done), S_OK);
        }
        return controller;
    }
    void writeFirmware(const std::string& name, const std::string& text) {
        const auto folder = std::filesystem::path(CQVUSBBoardSelfTest::FirmwareFolder());
        std::filesystem::create_directories(folder);
        std::ofstream(folder / name, std::ios::binary) << text;
    }
    // Runs tests of one batch to their results ("Passed"/"Failed" each).
    std::vector<std::string> runBatch(int32_t board, std::vector<int32_t> tests) {
        {
            std::lock_guard guard(lock_);
            lines_.clear();
            results_.clear();
        }
        {
            // Queued together: the worker takes the first only after all are in.
            std::lock_guard hold(controller_->CommandLock());
            for (int32_t t : tests) EXPECT_EQ(controller_->StartTest(board, t), S_OK);
        }
        // The board's waits run on the test clock: only the completions are
        // waited for, then the worker's end of the batch (it follows the last).
        std::unique_lock guard(lock_);
        completed_.wait(guard, [&] { return results_.size() >= tests.size(); });
        guard.unlock();
        EXPECT_TRUE(controller_->WaitForTestEnd(std::chrono::hours(1)));
        guard.lock();
        std::vector<std::string> out;
        for (const auto& r : results_) out.push_back(r.substr(0, 6));
        return out;
    }
    std::string run(int32_t board, int32_t test) {
        auto r = runBatch(board, {test});
        return r.front();
    }
    std::vector<std::string> lines() {
        std::lock_guard guard(lock_);
        return lines_;
    }
    size_t count(const std::string& part) {
        size_t n = 0;
        for (const std::string& line : lines()) n += line.find(part) != std::string::npos;
        return n;
    }
    bool saw(const std::string& part) { return count(part) > 0; }

    using Params = std::initializer_list<std::pair<qvParamId, Variant>>;
    // One command through its three phases on the controller, with fresh
    // lists; output() reads the reply's list.
    HRESULT command(qvStdCmdSet cmd, Params params = {}) {
        freshLists(params);
        return qvhardware_testing::RunCommandPhases(*controller_, cmd, in_.get(), out_.get());
    }

    kestrola::os::TestClock clock_;
    kestrola::hw::testing::FakeUsb usb_;
    ComPtr<kestrola::hw::CICommunications> port_;
    std::unique_ptr<CQVControllerBase> controller_;
    std::mutex lock_;
    std::condition_variable completed_;
    std::vector<std::string> lines_, results_;
};

}  // namespace fluorescence_testing
