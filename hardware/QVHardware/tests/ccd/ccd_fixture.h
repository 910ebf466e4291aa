#pragma once
// A CCD controller talking to the CCD persona over a pseudo-terminal, with
// the data and results classes registered in process, the table folder in
// the scratch user-data folder and the protocol's waits skipped.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <utility>

#include "hardware/PortLink/communications.h"
#include "hardware/QVHardware/tests/support/posted_error.h"
#include "hardware/testing/scratch_settings.h"
#include "hardware/QVCommonObjects/common_objects_library.h"
#include "hardware/QVCommonObjects/qv_data_interface.h"
#include "hardware/QVCommonObjects/results_interface.h"
#include "hardware/QVHardware/tests/support/results_helpers.h"
#include "hardware/QVHardware/ccd/tricen_controller.h"
#include "hardware/support/com_error.h"
#include "hardware/testing/ccd/ccd_persona.h"
#include "platform/com/class_registry.h"
#include "platform/com/error_info.h"
#include "platform/os/clock.h"

namespace qvhardware_ccd_testing {

using kestrola::com::ComPtr;
using kestrola::com::Variant;
using namespace QVSYSTEMLIBLib;
using kestrola::hw::testing::CcdPersona;

using Params = std::initializer_list<std::pair<qvParamId, Variant>>;

class CcdTest : public kestrola::hw::testing::ScratchSettingsTest, public qvhardware_testing::CommandLists {
protected:
    void SetUp() override {
        ScratchSettingsTest::SetUp();
        qvhardware_testing::RegisterDataAndResultsClasses();
        kestrola::os::installClockForTests(&clock_);
        tables_ = kestrola::os::userDataFolder() / "Tab1";
        std::filesystem::create_directories(tables_);
    }
    void TearDown() override {
        controller_.reset();
        kestrola::os::installClockForTests(nullptr);
        ScratchSettingsTest::TearDown();
    }

    // Connects a Tricen controller to a persona with that firmware and
    // reads the firmware version as the connection does.
    template <class Controller = CQVCCDTricenCtrlr>
    Controller& connect(const std::string& firmware) {
        persona_ = std::make_unique<CcdPersona>(firmware);
        persona_->mapToPort(5);
        port_ = kestrola::com::makeObject<kestrola::hw::CICommunications>();
        EXPECT_EQ(port_->Create(Variant(u"S:5,19200")), S_OK);
        qvstream stream;
        stream.SetCommInterface(port_.get());
        stream.SetTimeout(Variant(int32_t(3000)));
        auto made = std::make_unique<Controller>(stream);
        Controller& controller = *made;
        controller_ = std::move(made);
        run(qv_std_get_firmware_version);
        return controller;
    }

    HRESULT run(qvStdCmdSet cmd, Params params = {}) {
        freshLists(params);
        // As the controller interface runs a command: the result is the
        // reply step's.
        return qvhardware_testing::RunCommandPhases(*controller_, cmd, in_.get(), out_.get());
    }
    // Commands the persona received since `from`.
    std::vector<std::string> commandsSince(size_t from) {
        const auto all = persona_->commands();
        return {all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end()};
    }

    // A table file of `entries` (eight hex digits each) in the table folder.
    void writeTable(const std::string& name, const std::vector<std::string>& entries,
                    const char* count = nullptr) {
        std::ofstream file(tables_ / name);
        if (count) {
            file << count << "\n";
        } else {
            char text[16];
            std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(entries.size()));
            file << text << "\n";
        }
        for (const std::string& entry : entries) file << entry << "\n";
    }
    // The eight files of one suffix, file k holding entries built from k.
    void writeTableSet(const std::string& suffix) {
        int k = 0;
        for (const char* code : {"stid", "serw", "serc", "serb", "part", "bcon", "econ", "nidl"}) {
            char a[9], b[9];
            std::snprintf(a, sizeof a, "%02X%02X%02X%02X", 0x10 + k, 0x20 + k, 0x30 + k, 0x40 + k);
            std::snprintf(b, sizeof b, "%02X%02X%02X%02X", 0xA0 + k, 0xB0 + k, 0xC0 + k, 0xD0 + k);
            writeTable(std::string(code) + suffix + ".tab", {a, b});
            ++k;
        }
    }
    // CCDLOAD.INI: a header line, then values 1 to 20, then bad-pixel lines.
    void writeCcdLoad(std::array<int32_t, 21> values,
                      const std::vector<std::string>& badLines = {}) {
        std::ofstream file(tables_ / "CCDLOAD.INI");
        file << "; chip description\nCCD LOAD FILE\n";
        for (int i = 1; i <= 20; ++i) file << values[static_cast<size_t>(i)] << " ; value\n";
        for (const std::string& line : badLines) file << line << "\n";
    }
    static std::array<int32_t, 21> chip() {
        return {0, 0, 16, 4, 1, 2, 3, 4, 0, 9, 10, 11, 12, 13, 14, 15, 16, 0, 0, 0, 0};
    }

    // Defines the acquisition format and areas (x size, y size, x bin, y bin).
    void defineAreas(const std::vector<std::array<int32_t, 4>>& areas) {
        ASSERT_EQ(run(qv_std_mcd_define_acq_format,
                      {{qv_pid_acq_format, Variant(int32_t(1))},
                       {qv_pid_ccd_num_areas, Variant(int32_t(areas.size()))}}),
                  S_OK);
        int32_t number = 1;
        for (const auto& a : areas) {
            ASSERT_EQ(
                run(qv_std_mcd_define_area, {{qv_pid_ccd_area_number, Variant(number)},
                                             {qv_pid_ccd_area_x_origin, Variant(int32_t(1))},
                                             {qv_pid_ccd_area_y_origin, Variant(int32_t(number))},
                                             {qv_pid_ccd_area_x_size, Variant(a[0])},
                                             {qv_pid_ccd_area_y_size, Variant(a[1])},
                                             {qv_pid_ccd_area_x_bin, Variant(a[2])},
                                             {qv_pid_ccd_area_y_bin, Variant(a[3])}}),
                S_OK);
            ++number;
        }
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

    // The description of the error the last failing command posted.
    static std::u16string postedError() { return qvhardware_testing::PostedErrorText(); }

    kestrola::os::TestClock clock_;
    std::filesystem::path tables_;
    std::unique_ptr<CcdPersona> persona_;
    ComPtr<kestrola::hw::CICommunications> port_;
    std::unique_ptr<CQVCCDTricenCtrlr> controller_;
};

}  // namespace qvhardware_ccd_testing
