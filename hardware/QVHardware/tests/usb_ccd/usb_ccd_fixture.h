#pragma once
// A USB CCD controller on a persona of the simulated FX2 board: the fake USB
// backend, the port object, the data and results classes registered in
// process, a detector device with the table folder as its support files and
// the test clock, so the protocol's pauses take no time.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "hardware/PortLink/communications.h"
#include "hardware/QVCommonObjects/common_objects_library.h"
#include "hardware/QVCommonObjects/qv_data_interface.h"
#include "hardware/QVCommonObjects/results_interface.h"
#include "hardware/QVHardware/tests/support/results_helpers.h"
#include "hardware/QVHardware/tests/support/usb_reconnect.h"
#include "hardware/QVHardware/tests/fake_system_device.h"
#include "hardware/QVHardware/usb_ccd/noctane_controller.h"
#include "hardware/QVHardware/usb_ccd/oem_ccd_controller.h"
#include "hardware/support/com_error.h"
#include "hardware/support/error_prompt.h"
#include "hardware/testing/fake_usb.h"
#include "hardware/testing/scratch_settings.h"
#include "platform/com/class_registry.h"
#include "platform/com/safe_array.h"
#include "platform/os/clock.h"
#include "platform/os/text.h"

namespace usb_ccd_testing {

using kestrola::com::ComPtr;
using kestrola::com::Variant;
using namespace QVSYSTEMLIBLib;

using Params = std::initializer_list<std::pair<qvParamId, Variant>>;

// Answers each Operator Input at once from a queue (Passed when empty) and
// logs its instruction.
class JudgingOperator : public IQVErrorPrompt {
public:
    int32_t Ask(const QVPromptRequest&) override { return 1; }
    void ShowOperatorInput(uint64_t, const QVOperatorInputRequest& request,
                           std::function<void(int32_t)> a) override {
        int32_t verdict = kQVVerdictPassed;
        {
            std::lock_guard hold(lock);
            asked.push_back(kestrola::os::utf16ToUtf8(request.instruction));
            if (onAsk) onAsk(asked.back());
            if (!verdicts.empty()) {
                verdict = verdicts.front();
                verdicts.pop_front();
            }
        }
        a(verdict);
    }
    std::mutex lock;
    std::deque<int32_t> verdicts;
    std::vector<std::string> asked;
    // Told of each question as it is shown (the board's state at that moment).
    std::function<void(const std::string&)> onAsk;
};

// The test clock for a board that is always in time: its waits for a
// condition end only when the condition holds, so an acquisition on a
// thread of its own always ends within its wait. Time moves as on the test
// clock.
class InTimeClock final : public kestrola::os::Clock {
public:
    explicit InTimeClock(kestrola::os::TestClock& clock) : clock_(clock) {}
    time_point now() override { return clock_.now(); }
    bool sleepUntil(time_point deadline, const std::atomic<bool>* cancel = nullptr) override {
        return clock_.sleepUntil(deadline, cancel);
    }
    bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, time_point,
                   const std::function<bool()>& done) override {
        wake.wait(lock, done);
        return true;
    }
    void interrupt() override { clock_.interrupt(); }

private:
    kestrola::os::TestClock& clock_;
};

class UsbCcdTest : public kestrola::hw::testing::ScratchSettingsTest,
                   public qvhardware_testing::CommandLists {
protected:
    void SetUp() override {
        ScratchSettingsTest::SetUp();
        qvhardware_testing::RegisterDataAndResultsClasses();
        kestrola::os::installClockForTests(&clock_);
        tables_ = scratch_ / "tables";
        std::filesystem::create_directories(tables_);
    }
    void TearDown() override {
        controller_.reset();
        port_.reset();
        kestrola::os::installClockForTests(nullptr);
        ScratchSettingsTest::TearDown();
    }

    // The controller on the board with that product id, the detector device
    // registered with the table folder.
    template <class Controller>
    Controller& connect(uint16_t productId) {
        kestrola::hw::installUsbBackend(usb_.backend());
        port_ = kestrola::com::makeObject<kestrola::hw::CICommunications>();
        const std::string id = std::to_string(productId);
        const std::u16string text = u"U:," + std::u16string(id.begin(), id.end()) + u",";
        EXPECT_EQ(port_->Create(Variant(text)), S_OK);
        qvstream stream;
        stream.SetCommInterface(port_.get());
        auto made = std::make_unique<Controller>(stream);
        Controller& controller = *made;
        controller_ = std::move(made);
        detector_ = kestrola::com::makeObject<qvhardware_testing::FakeSystemDevice>(
            qvDevClassDetector, qvDevTypeMCD);
        const std::string folder = tables_.string() + "/";
        detector_->SetSupportFilesPath(std::u16string(folder.begin(), folder.end()));
        controller.AddControlledDevice(detector_.get());
        return controller;
    }

    // A reconnection onto the same board.
    void reconnect(uint16_t productId) {
        qvhardware_testing::ReconnectUsb(*controller_, productId, &port_);
    }

    HRESULT run(qvStdCmdSet cmd, Params params = {}) {
        freshLists(params);
        return qvhardware_testing::RunCommandPhases(*controller_, cmd, in_.get(), out_.get());
    }
    double outputDouble(qvParamId id) {
        double d = 0;
        output(id).toDouble(&d);
        return d;
    }
    std::u16string outputText(qvParamId id) {
        std::u16string text;
        output(id).toText(&text);
        return text;
    }
    void writeFile(const std::string& name, const std::string& text) {
        std::ofstream(tables_ / name) << text;
    }
    // The compact board's diagnostic program (a short image) in the download
    // folder, where its memory tests load it from.
    static void writeCompactDiagImage() {
        std::filesystem::create_directories(CQVNoctane::DownloadFolder());
        std::ofstream(CQVNoctane::DownloadFolder() + "CompactCCDdiag.hex")
            << ":03000000020100FA\n:0401000012345678E7\n:00000001FF\n";
    }
    ComPtr<IQVResultsProvider> newResults() { return qvhardware_testing::NewResultsObject(); }
    HRESULT getResult(IQVResultsProvider* results) {
        return run(
            qv_std_detector_get_result,
            {{qv_pid_detector_result, Variant(static_cast<kestrola::com::IDispatch*>(results))}});
    }
    // The elements of the data object named `id` (empty when absent).
    static std::vector<int32_t> elements(IQVResultsProvider* results, std::u16string_view id) {
        return qvhardware_testing::DataObjectElements(results, id);
    }
    static int32_t dataObjectCount(IQVResultsProvider* results) {
        int32_t n = 0;
        results->get_DataObjectCount(&n);
        return n;
    }

    kestrola::os::TestClock clock_;
    // Installed by the tests that run the timed acquisition to its end.
    InTimeClock inTime_{clock_};
    kestrola::hw::testing::FakeUsb usb_;
    std::filesystem::path tables_;
    ComPtr<kestrola::hw::CICommunications> port_;
    ComPtr<qvhardware_testing::FakeSystemDevice> detector_;
    std::unique_ptr<CQVControllerBase> controller_;
};

// Fit coefficients as the detector's linearizer takes them: elements 1 to 5
// (NaN for an element the array does not hold).
inline std::vector<float> fitAsTheDetectorReads(const kestrola::com::Variant& fit) {
    std::vector<float> out;
    for (int32_t index = 1; index <= 5; ++index) {
        float value = std::numeric_limits<float>::quiet_NaN();
        if (fit.vt == (VT_ARRAY | VT_R4)) kestrola::com::SafeArrayGetElement(fit.parray, &index, &value);
        out.push_back(value);
    }
    return out;
}

}  // namespace usb_ccd_testing
