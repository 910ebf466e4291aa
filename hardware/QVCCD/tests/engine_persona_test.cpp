// The CCD engine against the in-process CCD controller persona: the
// acquisition thread (dark subtraction, abort, failures, counts per
// second), the settings that skip unchanged values, and the stored
// linearisation settings. Waits go through the test clock.

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <clocale>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "hardware/QVCCD/ccd_address_dialog.h"
#include "hardware/QVCCD/ccd_config_dialog.h"
#include "hardware/QVCCD/ccd_engine.h"
#include "hardware/QVCCD/ccd_setup_dialog.h"
#include "hardware/QVCCD/tests/ccd_test_support.h"
#include "hardware/QVCommonObjects/qv_data_formats.h"
#include "hardware/support/com_error_status.h"
#include "hardware/support/error_prompt.h"
#include "hardware/testing/ccd_component/ccd_component_persona.h"
#include "hardware/testing/mono/stand_in_mono.h"
#include "platform/com/safe_array.h"
#include "platform/os/clock.h"
#include "platform/os/files.h"
#include "platform/os/testing/scratch_folder.h"
#include "platform/os/text.h"

namespace ccd_testing {
namespace {

using ccd_component_testing::CcdControllerPersona;
using com::ComPtr;
using com::Variant;
using devicebase_testing::DeviceHarness;
using devicebase_testing::DeviceWorld;
using devicebase_testing::TestEngine;
using devicebase_testing::WorldOptions;
namespace os = kestrola::os;

class TestCcd final : public TestEngine<CQVCCDBase> {
public:
    explicit TestCcd(CQVEventWindow* window) : TestEngine<CQVCCDBase>(window) {}
    ComPtr<IQVResultsProvider> LastResults() const { return m_results; }
    std::vector<double> SoftwareCoefficients() const {
        std::vector<double> values;
        for (int32_t i = 1; i <= 5; ++i) {
            float value = 0;
            com::SafeArrayGetElement(m_softwareCoefficients.parray, &i, &value);
            values.push_back(value);
        }
        return values;
    }
    int32_t StoredAccumulations() const { return m_NumberOfAccumulations; }
    // How many times the acquisition thread gave its done signal.
    uint64_t DoneSignals() {
        std::lock_guard lock(m_ThreadLock);
        return m_doneCount;
    }
    void SetStoredIntegrationTime(double time) { m_IntegrationTime = time; }
    void SetPixelOverlap(int32_t overlap) { m_rangeModePixelOverlap = overlap; }
    void SetTargetKelvin(int32_t kelvin) { m_targetTemperature = kelvin; }
    // The stored target temperature and whether one is stored.
    std::pair<int32_t, bool> Target() const { return {m_targetTemperature, m_hasTargetTemperature != 0}; }
    std::u16string MonoId() const { return m_monoId; }
    using CQVCCDBase::RemoveTargetTemperature;
    using CQVCCDBase::SaveTargetTemperature;
    using CQVCCDBase::SaveCenterPixel;
    using CQVCCDBase::SaveLinearizeParams;
    // An abort arriving once the result has been taken (as its axes are set).
    bool abortAtAxes = false;
    HRESULT ApplyResultAxisTypes(IQVResultsObject* result) override {
        if (std::exchange(abortAtAxes, false)) m_abortRequested = true;
        return CQVCCDBase::ApplyResultAxisTypes(result);
    }
    void DropConverter() { m_pConverter = nullptr; }
    std::vector<CQVCCDArea>& ExpAreas() { return m_expSettings.areas; }
    const CQVCCDExpSettings& ExpSettings() const { return m_expSettings; }
    std::array<int32_t, 3> AxisDisplayTypes() const { return m_axisDisplayType; }
    int32_t PixelOverlap() const { return m_rangeModePixelOverlap; }
    std::map<int32_t, CQVCCDArea>& AreaCache() { return m_areaCache; }
    void ClearMonoProperties() { m_monoProperties.clear(); }
    const CQVCCDCalibration* Linearizer() const { return m_linearizer.get(); }
    void SetCenterPixel(double pixel) { m_centerPixel = pixel; }
    // Entries of the ADC, gain, reference-gain and parallel-speed lists.
    std::vector<size_t> ChoiceListSizes() const {
        return {m_adcList.size(), m_Gains.size(), m_ReferenceGains.size(),
                m_parallelSpeedList.size()};
    }
};

// A result of one data object of the given format holding values.
ComPtr<IQVResultsProvider> ResultOfValues(qvDataObjectDataFormat format,
                                          const std::vector<double>& values) {
    ComPtr<IQVResultsProvider> results;
    EXPECT_EQ(com::createInstance(kQVResultsProgId, &results), S_OK);
    ComPtr<IQVDataProvider> data;
    EXPECT_EQ(com::createInstance(kQVDataObjectProgId, &data), S_OK);
    int32_t points = static_cast<int32_t>(values.size());
    data->Initialize(format, 1, &points, Variant::missing(), Variant::missing());
    for (int32_t i = 0; i < points; ++i) {
        int32_t index = i + 1;
        data->SetElement(1, &index, Variant(values[static_cast<size_t>(i)]));
    }
    results->AppendDataObject(data.get(), Variant::missing());
    return results;
}

// Every value of each data object of a result, in order.
std::vector<std::vector<double>> ValuesOf(IQVResultsObject* result) {
    std::vector<std::vector<double>> all;
    ComPtr<IQVDataObject> data;
    for (result->GetFirstDataObject(data.put()); data; result->GetNextDataObject(data.put())) {
        Variant raw;
        data->GetDataAsArray(raw.put(), Variant::missing(), Variant::missing());
        std::vector<double> values;
        const uint64_t count = com::safeArrayElementCount(raw.parray);
        for (int32_t i = 0; i < static_cast<int32_t>(count); ++i) {
            double value = 0;
            VARTYPE type = VT_EMPTY;
            com::SafeArrayGetVartype(raw.parray, &type);
            const auto read = [&](auto element) {
                com::SafeArrayGetElement(raw.parray, &i, &element);
                value = static_cast<double>(element);
            };
            if (type == VT_R8) {
                read(double{});
            } else if (type == VT_R4) {
                read(float{});
            } else if (type == VT_UI2) {
                read(uint16_t{});
            } else if (type == VT_I2) {
                read(int16_t{});
            } else {
                read(int32_t{});
            }
            values.push_back(value);
        }
        all.push_back(std::move(values));
    }
    return all;
}

class EnginePersonaTest : public ::testing::Test {
protected:
    EnginePersonaTest() : world_(WorldOptions{true, false, false}) {
        RegisterCommonObjects();
        os::installClockForTests(&clock_);
        persona_.Attach(world_.Controller());
    }
    ~EnginePersonaTest() override {
        harness_.reset();
        os::installClockForTests(nullptr);
    }
    TestCcd& Engine() { return *harness_->engine; }
    // Connected, initialised and with its default read-out.
    void Connect() {
        ASSERT_EQ(Engine().OpenCommunications(), S_OK);
        bool handled = false;
        Engine().OnInitialized(QVMSG_INITIALIZE, 0, nullptr, handled);
        world_.Controller().ClearRecord();
    }
    size_t Updates() { return harness_->sink->CountOf(3); }
    // A 1200 l/mm grating in first order, 30 degrees included angle; the
    // wavelength direction is set apart where a test turns it.
    void SetMonochromator(double focal_length, int32_t direction = 1) {
        Engine().SetMonoProperty(qvpMonoCurrentGrating, Variant(1200.0));
        Engine().SetMonoProperty(qvpMonoIncludedAngle, Variant(30.0));
        Engine().SetMonoProperty(qvpMonoFocalLengthAxial, Variant(focal_length));
        Engine().SetMonoProperty(qvpMonoOrder, Variant(int32_t{1}));
        Engine().SetMonoProperty(qvpMonoMCDWavelengthDirectionAxial, Variant(direction));
    }
    bool PumpUntil(const std::function<bool()>& done) { return harness_->PumpUntil(done); }

    os::TestClock clock_;
    DeviceWorld world_;
    CcdControllerPersona persona_;
    std::unique_ptr<DeviceHarness<TestCcd>> harness_ = std::make_unique<DeviceHarness<TestCcd>>();
};

TEST_F(EnginePersonaTest, WithoutCommunicationSettingsNothingStarts) {
    Engine().OpenCommunicationsEx(no_comm, 0, Variant::missing(), Variant::missing(),
                                  Variant::missing(), Variant::missing(), Variant::missing());
    try {
        Engine().DoAcquisition(VARIANT_TRUE);
        ADD_FAILURE() << "no error raised";
    } catch (const _com_error& error) {
        EXPECT_EQ(error.Error(), E_FAIL);
    }
    EXPECT_NE(Engine().GetErrorInfo().GetDescription().find(u"No Comm Parameters Set"),
              std::u16string::npos);
    EXPECT_FALSE(Engine().HasAcquisitionThread());
}

TEST_F(EnginePersonaTest, AnAcquisitionFiresOneUpdateWithTheFrame) {
    Connect();
    persona_.exposure = std::chrono::milliseconds(200);
    Engine().DoAcquisition(VARIANT_TRUE);
    ASSERT_TRUE(PumpUntil([&] { return Updates() == 1; }));
    const auto values = ValuesOf(Engine().LastResults().get());
    ASSERT_EQ(values.size(), 1u);
    ASSERT_EQ(values[0].size(), 1024u);
    EXPECT_EQ(values[0][0], 100);
    EXPECT_EQ(values[0][1023], 1123);
    EXPECT_GE(clock_.elapsed(), std::chrono::milliseconds(200));
    // The thread is reused.
    Engine().DoAcquisition(VARIANT_TRUE);
    ASSERT_TRUE(PumpUntil([&] { return Updates() == 2; }));
}

TEST_F(EnginePersonaTest, DarkSubtractionStartsTwiceAndReportsTheDifference) {
    Connect();
    Engine().SetDarkSubtract(VARIANT_TRUE);
    Engine().DoAcquisition(VARIANT_TRUE);
    ASSERT_TRUE(PumpUntil([&] { return Updates() == 1; }));
    EXPECT_EQ(persona_.StartShutterFlags(), (std::vector<int32_t>{0, -1}));
    const auto values = ValuesOf(Engine().LastResults().get());
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0][0], 90);
    EXPECT_EQ(values[0][5], 95);
    // The background is the dark result itself, not a copy: the next
    // acquisition's results are new objects, and the difference holds again.
    ComPtr<IQVResultsProvider> first = Engine().LastResults();
    Engine().DoAcquisition(VARIANT_TRUE);
    ASSERT_TRUE(PumpUntil([&] { return Updates() == 2; }));
    EXPECT_NE(Engine().LastResults().get(), first.get());
    const auto again = ValuesOf(Engine().LastResults().get());
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0][0], 90);
    EXPECT_EQ(again[0][5], 95);
}

// Dark subtraction in counts per second with the offset correction, frame
// after frame, against the rule written out: each frame's counts and the
// dark counts times 1 / time, each truncated to 32 bits, their difference
// wrapping, then the first values' mean moved to the last values' mean of
// the frame before (the first frame only gives that level). Light levels
// near the 32-bit limit make products that do not fit.
TEST_F(EnginePersonaTest, DarkSubtractionInCountsPerSecondFollowsTheRuleFrameAfterFrame) {
    using QVCOMMONOBJECTSLib::TruncateTo;
    for (const int32_t light : {100, 2147482000}) {
        SCOPED_TRACE(light);
        harness_ = std::make_unique<DeviceHarness<TestCcd>>();
        persona_.light = light;
        persona_.dark = 7;
        persona_.frameStep = 3;
        Connect();
        Engine().SetDarkSubtract(VARIANT_TRUE);
        Engine().SetDefaultUnits(qvutDataUnits, qvuCountsPerSecond);
        Engine().SetStoredIntegrationTime(0.3);
        Engine().SetAutoCorrect(1);
        Engine().ResetAutoCorrect();
        Engine().SetPixelOverlap(6);
        const double factor = 1.0 / 0.3;
        const auto counts = [&](double value) {
            return static_cast<uint32_t>(TruncateTo<int32_t>(value * factor));
        };
        int64_t level = 0;
        const size_t starts = persona_.StartShutterFlags().size();
        for (int frame = 0; frame < 3; ++frame) {
            Engine().DoAcquisition(VARIANT_TRUE);
            ASSERT_TRUE(PumpUntil([&] { return Updates() == static_cast<size_t>(frame + 1); }));
            ComPtr<IQVDataObject> data;
            Engine().LastResults()->GetFirstDataObject(data.put());
            ASSERT_TRUE(data);
            int32_t columns = 0;
            data->GetDimension(1, &columns);
            const auto values = ValuesOf(Engine().LastResults().get());
            ASSERT_EQ(values.size(), 1u);
            const size_t count = values[0].size();
            ASSERT_GT(count, 6u);
            // Its light frame is the second start of the acquisition.
            const int32_t index = static_cast<int32_t>(starts) + 2 * frame + 1;
            std::vector<int32_t> expected(count);
            for (size_t i = 0; i < count; ++i)
                expected[i] = static_cast<int32_t>(
                    counts(static_cast<double>(light + index * 3 + static_cast<int32_t>(i % columns))) -
                    counts(7.0));
            const auto mean = [&](size_t first) {
                int64_t total = 0;
                for (size_t i = first; i < first + 3; ++i) total += expected[i];
                return static_cast<int32_t>(total / 3);
            };
            if (frame > 0) {
                const uint32_t offset =
                    static_cast<uint32_t>(static_cast<int32_t>(level)) - static_cast<uint32_t>(mean(0));
                for (int32_t& e : expected) e = static_cast<int32_t>(static_cast<uint32_t>(e) + offset);
            }
            level = mean(count - 3);
            for (size_t i = 0; i < count; ++i)
                ASSERT_EQ(values[0][i], expected[i]) << "frame " << frame << " element " << i;
            Variant units;
            data->GetPropertyValue(qvDIPYAxisUnitsString, units.put());
            EXPECT_EQ(com::bstrView(units.bstrVal), u"CPS");
        }
        harness_.reset();
    }
}

TEST_F(EnginePersonaTest, AnAbortWhileBusyEndsWithoutAnUpdateAndTheNextAcquisitionWorks) {
    Connect();
    persona_.exposure = std::chrono::milliseconds(-1);
    Engine().DoAcquisition(VARIANT_TRUE);
    ASSERT_TRUE(PumpUntil([&] { return persona_.StartShutterFlags().size() == 1; }));
    Engine().StopAcquisition();
    ASSERT_TRUE(PumpUntil([&] { return world_.Controller().CountOf(qv_std_detector_stop) == 1; }));
    persona_.exposure = std::chrono::milliseconds(0);
    // The done signal was given: a blocking acquisition returns.
    std::thread client([&] { Engine().DoExpAcquisition(1); });
    ASSERT_TRUE(PumpUntil([&] { return Updates() == 1; }));
    client.join();
    EXPECT_EQ(Updates(), 1u);
}

TEST_F(EnginePersonaTest, StopAndBusyWithoutAControllerOrThreadAndAStopWhileIdleKeepsTheThread) {
    // Emulating (no controller): nothing is sent, nothing is busy.
    EXPECT_EQ(Engine().StopAcquisition(), S_OK);
    EXPECT_EQ(Engine().IsBusy(), 0);
    EXPECT_EQ(world_.Controller().CountOf(qv_std_detector_stop), 0);
    EXPECT_FALSE(Engine().HasAcquisitionThread());

    // Before any acquisition the stop goes straight to the detector.
    Connect();
    EXPECT_EQ(Engine().StopAcquisition(), S_OK);
    EXPECT_EQ(world_.Controller().CountOf(qv_std_detector_stop), 1);
    EXPECT_FALSE(Engine().HasAcquisitionThread());
    // A stop the detector refuses is reported from the stop and its status
    // reaches the client, not an exception.
    persona_.Fail(qv_std_detector_stop, E_ACCESSDENIED);
    Engine().GetErrorInfo().Reset();
    EXPECT_EQ(ComErrorStatus([&] { return Engine().StopAcquisition(); }), E_ACCESSDENIED);
    EXPECT_EQ(Engine().GetErrorInfo().GetHResult(), E_ACCESSDENIED);
    EXPECT_NE(Engine().GetErrorInfo().GetDescription().find(u"CQVCCDBase::StopAcquisition"),
              std::u16string::npos)
        << os::utf16ToUtf8(Engine().GetErrorInfo().GetDescription());
    persona_.Heal();
    EXPECT_FALSE(Engine().HasAcquisitionThread());

    // A stop while the thread waits gives it 400 ms to end and leaves it
    // for the next acquisition.
    Engine().DoExpAcquisition(1);
    ASSERT_EQ(Updates(), 1u);
    const auto before = clock_.elapsed();
    const uint64_t doneBefore = Engine().DoneSignals();
    EXPECT_EQ(Engine().StopAcquisition(), S_OK);
    EXPECT_GE(clock_.elapsed() - before, std::chrono::milliseconds(400));
    // The thread's done signal for the abort comes after its stop command;
    // a blocking acquisition asked for before it would take that signal.
    ASSERT_TRUE(PumpUntil([&] { return Engine().DoneSignals() == doneBefore + 1; }));
    EXPECT_EQ(world_.Controller().CountOf(qv_std_detector_stop), 3);
    EXPECT_TRUE(Engine().HasAcquisitionThread());
    Engine().DoExpAcquisition(1);
    EXPECT_EQ(Updates(), 2u);
    EXPECT_TRUE(Engine().HasAcquisitionThread());
}

TEST_F(EnginePersonaTest, TheBusyQueryGivesTheStatusAndOneWhenTheStatusCommandFails) {
    Connect();
    EXPECT_EQ(Engine().IsBusy(), 0);
    persona_.exposure = std::chrono::milliseconds(-1);
    Engine().DoAcquisition(VARIANT_TRUE);
    ASSERT_TRUE(PumpUntil([&] { return persona_.StartShutterFlags().size() == 1; }));
    EXPECT_EQ(Engine().IsBusy(), -1);
    Engine().StopAcquisition();
    ASSERT_TRUE(PumpUntil([&] { return world_.Controller().CountOf(qv_std_detector_stop) == 1; }));
    persona_.Fail(qv_std_detector_status, E_FAIL);
    EXPECT_EQ(Engine().IsBusy(), 1);
    persona_.Heal();
}

TEST_F(EnginePersonaTest, ShutdownGivesTheThreadItsTimeThenStopsAnExposureThatNeverEnds) {
    Connect();
    // Idle: the thread takes its end signal, nothing is stopped.
    Engine().DoExpAcquisition(1);
    ASSERT_EQ(Updates(), 1u);
    EXPECT_EQ(Engine().Shutdown(100), S_OK);
    EXPECT_FALSE(Engine().HasAcquisitionThread());
    EXPECT_EQ(world_.Controller().CountOf(qv_std_detector_stop), 0);

    // The detector stays busy: once the time is up the exposure is stopped
    // and the thread ends, without an Update.
    Connect();
    persona_.exposure = std::chrono::milliseconds(-1);
    Engine().DoAcquisition(VARIANT_TRUE);
    ASSERT_TRUE(PumpUntil([&] { return persona_.StartShutterFlags().size() == 2; }));
    const auto before = clock_.elapsed();
    EXPECT_EQ(Engine().Shutdown(100), S_OK);
    EXPECT_GE(clock_.elapsed() - before, std::chrono::milliseconds(100));
    EXPECT_FALSE(Engine().HasAcquisitionThread());
    EXPECT_EQ(world_.Controller().CountOf(qv_std_detector_stop), 1);
    EXPECT_EQ(Updates(), 1u);
}

// Going away while the detector stays busy: the thread gets 3 s to take its
// end signal, then the exposure is stopped so the thread ends and no Update
// comes from an engine that is gone.
TEST_F(EnginePersonaTest, DestroyingTheEngineWaitsThreeSecondsThenStopsAnExposureThatNeverEnds) {
    Connect();
    persona_.exposure = std::chrono::milliseconds(-1);
    Engine().DoAcquisition(VARIANT_TRUE);
    ASSERT_TRUE(PumpUntil([&] { return persona_.StartShutterFlags().size() == 1; }));
    const auto before = clock_.elapsed();
    harness_.reset();
    EXPECT_GE(clock_.elapsed() - before, std::chrono::seconds(3));
    EXPECT_EQ(world_.Controller().CountOf(qv_std_detector_stop), 1);
}

TEST_F(EnginePersonaTest, AFailingResultCommandLeavesTheThreadAlive) {
    Connect();
    persona_.Fail(qv_std_detector_get_result, E_FAIL);
    Engine().DoExpAcquisition(1);
    EXPECT_EQ(Updates(), 0u);
    EXPECT_TRUE(Engine().HasAcquisitionThread());
    persona_.Heal();
    Engine().DoAcquisition(VARIANT_TRUE);
    ASSERT_TRUE(PumpUntil([&] { return Updates() == 1; }));
}

// An acquisition whose event record cannot be made fires no Update without
// its result: the failure is reported, the done signal still comes, and the
// next acquisition with the record available is reported as usual.
TEST_F(EnginePersonaTest, AnEventRecordThatCannotBeMadeIsReportedAndFiresNoUpdate) {
    Connect();
    auto& registry = com::ClassRegistry::instance();
    registry.revokeClass(QVCOMMONOBJECTSLib::eventInfoRegistration().clsid);
    Engine().GetErrorInfo().Reset();
    const uint64_t before = Engine().DoneSignals();
    Engine().DoExpAcquisition(1);
    EXPECT_EQ(Engine().DoneSignals(), before + 1);
    EXPECT_EQ(Updates(), 0u);
    EXPECT_NE(Engine().GetErrorInfo().GetDescription().find(u"Invalid class string"),
              std::u16string::npos);
    EXPECT_TRUE(Engine().HasAcquisitionThread());
    RegisterCommonObjects();
    Engine().DoExpAcquisition(1);
    EXPECT_EQ(Updates(), 1u);
}

// The stored settings load with their defaults when absent: the mono id
// "MONO1", no target temperature and no centre pixel; a stored set point
// counts by its low 16 bits.
TEST_F(EnginePersonaTest, LoadTakesTheStoredSettingsOrTheirDefaults) {
    StoreCcdConfiguration(u"CCD1", world_.Scratch() / "support");
    std::filesystem::create_directories(world_.Scratch() / "support");
    const std::u16string key = std::u16string(kQVComponentsRoot) + u"\\Detectors\\CCD1";
    ASSERT_EQ(Engine().SetUniqueId(u"CCD1"), S_OK);
    Engine().SetTargetKelvin(250);
    ASSERT_EQ(Engine().Load(), S_OK);
    EXPECT_EQ(Engine().MonoId(), u"MONO1");
    EXPECT_EQ(Engine().Target(), std::make_pair(-1, false));
    EXPECT_DOUBLE_EQ(Engine().CenterPixel(), 0.0);

    HKEY component = 0;
    ASSERT_EQ(os::regOpenKey(HKEY_LOCAL_MACHINE, key.c_str(), &component), ERROR_SUCCESS);
    WriteRegistryWideText(component, u"szAssociatedMonoID", u"MONO2");
    WriteRegistryDword(component, u"dwTempSetPoint", 0x10000 + 233);
    WriteRegistryDword(component, u"dwCenterPixel", 0x10000 + 5125);
    os::regCloseKey(component);
    DeviceHarness<TestCcd> fresh;
    ASSERT_EQ(fresh.engine->SetUniqueId(u"CCD1"), S_OK);
    ASSERT_EQ(fresh.engine->Load(), S_OK);
    EXPECT_EQ(fresh.engine->MonoId(), u"MONO2");
    EXPECT_EQ(fresh.engine->Target(), std::make_pair(233, true));
    EXPECT_DOUBLE_EQ(fresh.engine->CenterPixel(), 512.5);
}

// A detector without stored settings does not load: the base's failure is
// reported under the engine's own text. Save keeps the support folder, the
// target temperature (removed once there is none) and the centre pixel, and
// a fresh engine loads them back.
TEST_F(EnginePersonaTest, LoadWithoutAKeyFailsAndSaveKeepsWhatLoadReadsBack) {
    StoreCcdConfiguration(u"CCD7", world_.Scratch() / "gone");
    ASSERT_EQ(Engine().SetUniqueId(u"CCD7"), S_OK);
    const std::u16string gone = std::u16string(kQVComponentsRoot) + u"\\Detectors\\CCD7";
    ASSERT_EQ(os::regDeleteTree(HKEY_LOCAL_MACHINE, gone.c_str()), ERROR_SUCCESS);
    try {
        Engine().Load();
        ADD_FAILURE() << "a load without settings answered";
    } catch (const _com_error& error) {
        EXPECT_EQ(error.Error(), E_FAIL);
    }
    EXPECT_NE(Engine().GetErrorInfo().GetDescription().find(
                  u"Failed to call base class implementation..."),
              std::u16string::npos);

    const std::filesystem::path first = world_.Scratch() / "support";
    const std::filesystem::path moved = world_.Scratch() / "moved";
    std::filesystem::create_directories(first);
    std::filesystem::create_directories(moved);
    StoreCcdConfiguration(u"CCD1", first);
    ASSERT_EQ(Engine().SetUniqueId(u"CCD1"), S_OK);
    ASSERT_EQ(Engine().Load(), S_OK);
    ASSERT_EQ(Engine().SetSupportFilesPath(moved.string()), S_OK);
    Engine().SetTargetKelvin(240);
    Engine().SetCenterPixel(512.5);
    ASSERT_EQ(Engine().Save(), S_OK);
    {
        DeviceHarness<TestCcd> fresh;
        ASSERT_EQ(fresh.engine->SetUniqueId(u"CCD1"), S_OK);
        ASSERT_EQ(fresh.engine->Load(), S_OK);
        std::string folder;
        fresh.engine->GetSupportFilesPath(&folder);
        EXPECT_EQ(folder, moved.string());
        EXPECT_EQ(fresh.engine->Target(), std::make_pair(240, true));
        EXPECT_DOUBLE_EQ(fresh.engine->CenterPixel(), 512.5);
    }
    Engine().SetTargetKelvin(-1);
    ASSERT_EQ(Engine().Save(), S_OK);
    DeviceHarness<TestCcd> again;
    ASSERT_EQ(again.engine->SetUniqueId(u"CCD1"), S_OK);
    ASSERT_EQ(again.engine->Load(), S_OK);
    EXPECT_EQ(again.engine->Target(), std::make_pair(-1, false));
}

// After initialisation the read-out is area 1: the whole chip, every row
// binned into one.
TEST_F(EnginePersonaTest, InitialisationDefinesTheWholeChipBinnedToOneRow) {
    Connect();
    int32_t width = 0, height = 0;
    Engine().GetChipSize(&width, &height);
    ASSERT_GT(height, 1);
    int32_t first = 0;
    ASSERT_EQ(Engine().GetFirstArea(&first), S_OK);
    EXPECT_EQ(first, 1);
    std::array<int32_t, 6> area{};
    ASSERT_EQ(Engine().GetArea(1, &area[0], &area[1], &area[2], &area[3], &area[4], &area[5]), S_OK);
    EXPECT_EQ(area, (std::array<int32_t, 6>{1, 1, width, height, 1, height}));
    int32_t next = 0;
    EXPECT_TRUE(FAILED(Engine().GetNextArea(&next))) << "one area only";
}

// A controller that refuses the operating-mode question still lets the
// initialisation finish: the default read-out is defined and the device
// counts as initialised.
TEST_F(EnginePersonaTest, ARefusedOperatingModeListStillFinishesTheInitialisation) {
    persona_.Fail(qv_std_get_first_op_mode, E_FAIL);
    ASSERT_EQ(Engine().OpenCommunications(), S_OK);
    bool handled = false;
    EXPECT_EQ(Engine().AddSupportedOperatingModes(), S_OK);
    EXPECT_EQ(Engine().OnInitialized(QVMSG_INITIALIZE, 0, nullptr, handled), S_OK);
    VARIANT_BOOL complete = VARIANT_FALSE;
    ASSERT_EQ(Engine().GetInitializeComplete(&complete), S_OK);
    EXPECT_TRUE(complete);
    int32_t width = 0, height = 0;
    Engine().GetChipSize(&width, &height);
    std::array<int32_t, 6> area{};
    ASSERT_EQ(Engine().GetArea(1, &area[0], &area[1], &area[2], &area[3], &area[4], &area[5]), S_OK);
    EXPECT_EQ(area, (std::array<int32_t, 6>{1, 1, width, height, 1, height}));
}

// An abort that comes after the result was taken still delivers it (posted
// to the window) and is used up there: the detector is not stopped and the
// next acquisition runs as usual.
TEST_F(EnginePersonaTest, AnAbortAfterTheResultStillDeliversItAndIsUsedUp) {
    Connect();
    Engine().abortAtAxes = true;
    Engine().DoAcquisition(VARIANT_TRUE);
    ASSERT_TRUE(PumpUntil([&] { return Updates() == 1; }));
    ASSERT_TRUE(Engine().LastResults());
    EXPECT_EQ(ValuesOf(Engine().LastResults().get()).size(), 1u);
    Engine().DoAcquisition(VARIANT_TRUE);
    ASSERT_TRUE(PumpUntil([&] { return Updates() == 2; }));
    EXPECT_EQ(world_.Controller().CountOf(qv_std_detector_stop), 0);
}

TEST_F(EnginePersonaTest, ABlockingAcquisitionOnTheWindowsThreadDeliversItsOwnReport) {
    Connect();
    // The report is sent to this thread, which is the one waiting.
    Engine().DoExpAcquisition(1);
    EXPECT_EQ(Updates(), 1u);
}

TEST_F(EnginePersonaTest, CountsPerSecondScaleByTheIntegrationTime) {
    Connect();
    Engine().SetDefaultUnits(qvutDataUnits, qvuCountsPerSecond);
    Engine().SetStoredIntegrationTime(0.5);
    ComPtr<IQVResultsObject> result;
    Engine().GetResult(result.put());
    auto values = ValuesOf(result.get());
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0][3], 206);
    ComPtr<IQVDataObject> data;
    result->GetFirstDataObject(data.put());
    Variant units;
    data->GetPropertyValue(qvDIPYAxisUnitsString, units.put());
    EXPECT_EQ(com::bstrView(units.bstrVal), u"CPS");

    // No rate without a time: the values stay counts and the caller is told.
    Engine().SetStoredIntegrationTime(0.0);
    result.reset();
    try {
        Engine().GetResult(result.put());
        ADD_FAILURE() << "no error raised";
    } catch (const _com_error& error) {
        EXPECT_EQ(error.Error(), E_INVALIDARG);
    }
    ASSERT_TRUE(result);
    EXPECT_EQ(ValuesOf(result.get())[0][3], 103);
}

// Normalising needs a reference value to divide by: a detector that answers
// 0 (or cannot be read) leaves the caller the acquired counts and an error,
// never spectra of infinities.
TEST_F(EnginePersonaTest, ANormalisationWithoutAUsableReferenceKeepsTheCounts) {
    Connect();
    Engine().SetAutoNormalize(VARIANT_TRUE);
    const struct {
        double reference;
        HRESULT fail;
        HRESULT expected;
    } cases[] = {{0.0, S_OK, E_INVALIDARG}, {2.0, E_FAIL, E_FAIL}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reference);
        persona_.referenceValue = c.reference;
        if (FAILED(c.fail)) persona_.Fail(qv_std_detector_ccd_read_ref_value, c.fail);
        ComPtr<IQVResultsObject> result;
        try {
            Engine().GetResult(result.put());
            ADD_FAILURE() << "no error raised";
        } catch (const _com_error& error) {
            EXPECT_EQ(error.Error(), c.expected);
        }
        ASSERT_TRUE(result);
        EXPECT_EQ(result.get(), static_cast<IQVResultsObject*>(Engine().LastResults().get()));
        ASSERT_EQ(ValuesOf(result.get()).size(), 1u);
        EXPECT_EQ(ValuesOf(result.get())[0][3], 103);
        persona_.Heal();
    }
}

TEST_F(EnginePersonaTest, SettingsSkipWhatWouldNotChange) {
    Connect();
    auto& controller = world_.Controller();
    Engine().DefineArea(2, 1, 1, 100, 10, 1, 10);
    Engine().DefineArea(2, 1, 1, 100, 10, 1, 10);
    EXPECT_EQ(controller.CountOf(qv_std_mcd_define_area), 1u);
    Engine().DefineArea(2, 1, 1, 100, 10, 1, 5);
    EXPECT_EQ(controller.CountOf(qv_std_mcd_define_area), 2u);
    // An area recorded without the hardware (sent 0) goes out with the same
    // values, and only once.
    ASSERT_EQ(Engine().AddArea(CQVCCDArea{4, 1, 1, 50, 10, 1, 10, 0}), S_OK);
    EXPECT_TRUE(Engine().IsAreaUnsent(CQVCCDArea{4, 1, 1, 50, 10, 1, 10, 1}));
    Engine().DefineArea(4, 1, 1, 50, 10, 1, 10);
    Engine().DefineArea(4, 1, 1, 50, 10, 1, 10);
    EXPECT_EQ(controller.CountOf(qv_std_mcd_define_area), 3u);
    // An area sent marked unsent again by a record with the same values.
    ASSERT_EQ(Engine().AddArea(CQVCCDArea{4, 1, 1, 50, 10, 1, 10, 0}), S_OK);
    Engine().DefineArea(4, 1, 1, 50, 10, 1, 10);
    EXPECT_EQ(controller.CountOf(qv_std_mcd_define_area), 4u);

    Engine().SetGain(-3);
    const auto gain = controller.Last(qv_std_detector_set_gain);
    ASSERT_TRUE(gain);
    EXPECT_EQ(gain->inputs.at(qv_pid_gain).lVal, 0);

    // A count the controller takes is kept; one it cuts down keeps the old.
    persona_.maxAcquisitionCount = 20;
    EXPECT_EQ(Engine().SetAcquisitionCount(12), S_OK);
    EXPECT_EQ(Engine().StoredAccumulations(), 12);
    EXPECT_EQ(Engine().SetAcquisitionCount(50), S_OK);
    EXPECT_EQ(Engine().StoredAccumulations(), 12);
}

// Each kept setting skips a command that would change nothing by its own
// rule: the ADC while the skip-unchanged switch is on and an acquisition
// format went out, the gain while the switch is on, the flush count whatever
// the switch. A negative gain goes out as 0, and a command that fails keeps
// the value it would have replaced.
TEST_F(EnginePersonaTest, EachKeptSettingSkipsByItsOwnRule) {
    ASSERT_EQ(Engine().OpenCommunications(), S_OK);  // no acquisition format yet
    auto& controller = world_.Controller();
    const auto sends = [&](qvStdCmdSet command, const std::function<HRESULT()>& set) {
        const size_t before = controller.CountOf(command);
        EXPECT_EQ(set(), S_OK);
        return controller.CountOf(command) - before;
    };
    const auto adc = [&](int32_t token) {
        return sends(qv_std_detector_select_adc, [&] { return Engine().SetADC(token); });
    };
    const auto gain = [&](int32_t value) {
        return sends(qv_std_detector_set_gain, [&] { return Engine().SetGain(value); });
    };
    const auto flushes = [&](int32_t count) {
        return sends(qv_std_detector_set_number_of_flushes,
                     [&] { return Engine().SetFlushCount(count); });
    };

    EXPECT_EQ(adc(0), 1u);
    EXPECT_EQ(adc(0), 1u);  // the same ADC before any acquisition format
    ASSERT_EQ(Engine().DefineAcqFormat(1, 1), S_OK);
    EXPECT_EQ(adc(0), 0u);
    EXPECT_EQ(adc(1), 1u);
    EXPECT_EQ(controller.Last(qv_std_detector_select_adc)->inputs.at(qv_pid_detector_adc).lVal, 1);

    EXPECT_EQ(gain(2), 1u);
    EXPECT_EQ(gain(2), 0u);
    EXPECT_EQ(gain(-3), 1u);
    EXPECT_EQ(controller.Last(qv_std_detector_set_gain)->inputs.at(qv_pid_gain).lVal, 0);
    EXPECT_EQ(gain(0), 0u);  // -3 was kept as the 0 it went out as

    Engine().SetSkipUnchanged(false);
    EXPECT_EQ(adc(1), 1u);
    EXPECT_EQ(gain(0), 1u);
    for (const bool skip : {false, true}) {
        Engine().SetSkipUnchanged(skip);
        EXPECT_EQ(flushes(1), 0u) << skip;  // the count a new engine holds
    }
    EXPECT_EQ(flushes(4), 1u);
    EXPECT_EQ(
        controller.Last(qv_std_detector_set_number_of_flushes)->inputs.at(qv_pid_num_flushes).lVal,
        4);
    int32_t count = 0;
    ASSERT_EQ(Engine().GetFlushCount(&count), S_OK);
    EXPECT_EQ(count, 4);

    constexpr HRESULT kRefused = static_cast<HRESULT>(0x80040207);
    for (const qvStdCmdSet command : {qv_std_detector_set_gain, qv_std_detector_select_adc,
                                      qv_std_detector_set_number_of_flushes})
        persona_.Fail(command, kRefused);
    EXPECT_THROW(Engine().SetGain(5), _com_error);
    EXPECT_THROW(Engine().SetADC(0), _com_error);
    EXPECT_THROW(Engine().SetFlushCount(9), _com_error);
    persona_.Heal();
    EXPECT_EQ(gain(0), 0u);
    EXPECT_EQ(adc(1), 0u);
    EXPECT_EQ(flushes(4), 0u);
    ASSERT_EQ(Engine().GetFlushCount(&count), S_OK);
    EXPECT_EQ(count, 4);
}

// The settings answered without the controller: an empty ADC list ends at
// once, the read-out time leaves the caller's value, the flush count wants
// somewhere to go, and the data units are counts or counts per second.
TEST_F(EnginePersonaTest, SettingsWithoutACommandAnswerFromTheEngine) {
    Connect();
    world_.Controller().SetHandler(
        [](qvStdCmdSet, const devicebase_testing::Values&, devicebase_testing::Values& out) {
            out[qv_pid_value_token] = Variant(-1);
            return S_OK;
        });
    Engine().BuildADCList();
    // The outputs are written over: no description, the end token.
    BSTR kept = com::allocBstr(u"before");
    BSTR description = kept;
    int32_t token = 5;
    ASSERT_EQ(Engine().GetFirstADC(&description, &token), S_OK);
    EXPECT_EQ(token, -1);
    EXPECT_EQ(description, nullptr);
    description = kept;
    ASSERT_EQ(Engine().GetNextADC(&description, &token), S_OK);
    EXPECT_EQ(token, -1);
    EXPECT_EQ(description, nullptr);
    com::SysFreeString(kept);

    int32_t time = 77;
    EXPECT_EQ(Engine().GetReadoutTime(&time), S_OK);
    EXPECT_EQ(time, 77);
    EXPECT_EQ(Engine().TriggerEnable(VARIANT_TRUE, 3), S_OK);

    Engine().GetErrorInfo().Reset();
    try {
        Engine().GetFlushCount(nullptr);
        ADD_FAILURE() << "no error raised";
    } catch (const _com_error& error) {
        EXPECT_EQ(error.Error(), E_POINTER);
    }
    EXPECT_NE(Engine().GetErrorInfo().GetDescription().find(u"Null Pointer"), std::u16string::npos);

    int32_t units = 0;
    ASSERT_EQ(Engine().GetDefaultUnits(qvutDataUnits, &units, nullptr), S_OK);
    EXPECT_EQ(units, qvuCounts);

    ASSERT_EQ(Engine().SetChipDescription(u"Back-illuminated"), S_OK);
    std::u16string chip;
    ASSERT_EQ(Engine().GetChipDescription(&chip), S_OK);
    EXPECT_EQ(chip, u"Back-illuminated");
    VARIANT_BOOL dark = VARIANT_FALSE;
    ASSERT_EQ(Engine().SetDarkSubtract(VARIANT_TRUE), S_OK);
    ASSERT_EQ(Engine().GetDarkSubtract(&dark), S_OK);
    EXPECT_EQ(dark, VARIANT_TRUE);
}

// The sub-timer commands add to what the input list holds, but they name
// this device: after a command that goes without the device number (the
// lamp's), and after the number changed, theirs is the device's own.
TEST_F(EnginePersonaTest, TheSubTimerCommandsNameTheDeviceAfterACommandWithoutIt) {
    Connect();
    auto& controller = world_.Controller();
    for (const int32_t number : {1, 7}) {
        SCOPED_TRACE(number);
        ASSERT_EQ(Engine().SetDeviceNumber(number), S_OK);
        Engine().LampFire();
        EXPECT_EQ(Engine().SetAreaSubtimer(3, 0.25), S_OK);
        Engine().LampFire();
        double time = 0.0;
        EXPECT_EQ(Engine().GetAreaSubtimer(4, &time), S_OK);
        for (const qvStdCmdSet command : {qv_std_mcd_set_area_subtimer, qv_std_mcd_get_area_subtimer}) {
            const auto sent = controller.Last(command);
            ASSERT_TRUE(sent) << command;
            ASSERT_EQ(sent->inputs.count(qv_pid_device_number), 1u) << command;
            EXPECT_EQ(sent->inputs.at(qv_pid_device_number).lVal, number) << command;
            EXPECT_EQ(sent->inputs.at(qv_pid_ccd_area_number).lVal,
                      command == qv_std_mcd_set_area_subtimer ? 3 : 4);
        }
        EXPECT_EQ(controller.Last(qv_std_mcd_set_area_subtimer)->inputs.at(qv_pid_integration_time).dblVal,
                  0.25);
    }
}

// A further initialised message without a new Initialize reaches the clients
// again, but the engine's lists are asked of the controller only once.
TEST_F(EnginePersonaTest, ARepeatedInitialisedMessageFiresAgainWithoutRebuildingTheLists) {
    ASSERT_EQ(Engine().OpenCommunications(), S_OK);
    auto& controller = world_.Controller();
    controller.ClearRecord();
    harness_->window.SendMessage(QVMSG_INITIALIZE, 0, nullptr);
    harness_->window.SendMessage(QVMSG_INITIALIZE, 0, nullptr);
    EXPECT_EQ(harness_->sink->CountOf(1), 2u);
    for (const qvStdCmdSet first :
         {qv_std_mcd_get_first_available_adc, qv_std_detector_get_first_available_gain,
          qv_std_detector_ccd_get_first_ref_gain})
        EXPECT_EQ(controller.CountOf(first), 1u) << first;
}

// Before communication a sub-timer set goes nowhere and answers S_OK, but a
// read has nothing to answer: the failed exchange is raised and the
// caller's value stays.
TEST_F(EnginePersonaTest, WithoutAControllerASubTimerReadFailsAndASetIsSkipped) {
    EXPECT_EQ(Engine().SetAreaSubtimer(1, 0.25), S_OK);
    double time = 42.0;
    try {
        Engine().GetAreaSubtimer(1, &time);
        ADD_FAILURE() << "no error raised";
    } catch (const _com_error& error) {
        EXPECT_EQ(error.Error(), E_POINTER);
    }
    EXPECT_EQ(time, 42.0);
    EXPECT_EQ(world_.Controller().CountOf(qv_std_mcd_set_area_subtimer), 0u);
}

// The laser, lamp and EM questions go to the controller without the device
// number, as the other plain pass-through commands do.
TEST_F(EnginePersonaTest, ThePlainQuestionsGoWithoutTheDeviceNumber) {
    Connect();
    auto& controller = world_.Controller();
    controller.SetHandler(
        [](qvStdCmdSet, const devicebase_testing::Values&, devicebase_testing::Values& out) {
            out[qv_pid_parameter_value] = Variant(true);
            out[qv_pid_status] = Variant(false);
            return S_OK;
        });
    VARIANT_BOOL answer = VARIANT_FALSE;
    const std::pair<qvStdCmdSet, std::function<HRESULT()>> questions[] = {
        {qv_std_has_laser_control, [&] { return Engine().HasLaserControl(&answer); }},
        {qv_std_get_laser_enabled, [&] { return Engine().GetLaserEnabled(&answer); }},
        {qv_std_has_lamp_control, [&] { return Engine().HasLampControl(&answer); }},
        {qv_std_get_lamp_enabled, [&] { return Engine().GetLampEnabled(&answer); }},
        {qv_std_mcd_get_emstate, [&] { return Engine().GetEMState(&answer); }},
        {qv_std_mcd_get_emmode, [&] { return Engine().GetEMADCMode(&answer); }}};
    for (const auto& [command, ask] : questions) {
        SCOPED_TRACE(command);
        answer = 7;
        ASSERT_EQ(ask(), S_OK);
        const auto sent = controller.Last(command);
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->inputs.count(qv_pid_device_number), 0u);
        const bool status = command == qv_std_mcd_get_emstate || command == qv_std_mcd_get_emmode;
        EXPECT_EQ(answer, status ? VARIANT_FALSE : VARIANT_TRUE);
    }
}

// Each pass-through command carries its inputs under their parameter
// numbers and kinds: the reported ones with the device number, the plain
// ones without it.
TEST_F(EnginePersonaTest, PassThroughCommandsCarryTheirInputsOfTheirKinds) {
    Connect();
    auto& controller = world_.Controller();
    controller.SetHandler(
        [](qvStdCmdSet, const devicebase_testing::Values&, devicebase_testing::Values&) { return S_OK; });
    const Variant array = Variant(u"fit");
    using Inputs = std::vector<std::tuple<qvParamId, VARTYPE, double>>;
    const struct {
        qvStdCmdSet command;
        std::function<HRESULT()> call;
        bool withDevice;
        Inputs inputs;
    } cases[] = {
        {qv_std_detector_ccd_set_ref_gain, [&] { return Engine().SetReferenceGain(6); }, true,
         {{qv_pid_gain, VT_I4, 6}}},
        {qv_std_detector_ccd_set_ref_mode, [&] { return Engine().SetReferenceMode(2); }, true,
         {{qv_pid_value_token, VT_I4, 2}}},
        {qv_std_mcd_set_current_parallel_speed, [&] { return Engine().SetParallelSpeed(3); }, true,
         {{qv_pid_value_token, VT_I4, 3}}},
        {qv_std_set_laser_enabled, [&] { return Engine().SetLaserEnabled(VARIANT_TRUE); }, false,
         {{qv_pid_parameter_value, VT_I2, -1}}},
        {qv_std_set_lamp_enabled, [&] { return Engine().SetLampEnabled(1); }, false,
         {{qv_pid_parameter_value, VT_I2, 1}}},
        {qv_std_device_set_leds_on, [&] { return Engine().SetLedsOn(VARIANT_FALSE); }, false,
         {{qv_pid_parameter_value, VT_I2, 0}}},
        {qv_std_set_laser_property, [&] { return Engine().SetLaserProperty(4, Variant(2.5)); },
         false, {{qv_pid_value_token, VT_I4, 4}, {qv_pid_parameter_value, VT_R8, 2.5}}},
        {qv_std_set_lamp_property, [&] { return Engine().SetLampProperty(5, Variant(int32_t{9})); },
         false, {{qv_pid_value_token, VT_I4, 5}, {qv_pid_parameter_value, VT_I4, 9}}},
        {qv_std_get_lamp_property, [&] {
             Variant out;
             return Engine().GetLampProperty(7, &out);
         },
         false, {{qv_pid_value_token, VT_I4, 7}}},
        {qv_std_mcd_set_emgain, [&] { return Engine().SetEMGain(120); }, false,
         {{qv_pid_gain, VT_I4, 120}}},
        {qv_std_mcd_set_emfitparams, [&] { return Engine().SetEMFitParams(3, array); }, false,
         {{qv_pid_value_token, VT_I4, 3}, {qv_pid_parameter_value, VT_BSTR, 0}}},
        {qv_std_lamp_fire, [&] { return Engine().LampFire(); }, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        ASSERT_EQ(c.call(), S_OK);
        const auto sent = controller.Last(c.command);
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->inputs.count(qv_pid_device_number), c.withDevice ? 1u : 0u);
        EXPECT_EQ(sent->inputs.size(), c.inputs.size() + (c.withDevice ? 1 : 0));
        for (const auto& [id, type, value] : c.inputs) {
            SCOPED_TRACE(id);
            ASSERT_EQ(sent->inputs.count(id), 1u);
            const Variant& v = sent->inputs.at(id);
            EXPECT_EQ(v.vt, type);
            if (type == VT_I4) {
                EXPECT_EQ(v.lVal, static_cast<int32_t>(value));
            } else if (type == VT_I2) {
                EXPECT_EQ(v.iVal, static_cast<int16_t>(value));
            } else if (type == VT_R8) {
                EXPECT_EQ(v.dblVal, value);
            }
        }
    }
    // The EM gain read answers the controller's gain.
    controller.SetHandler(
        [](qvStdCmdSet, const devicebase_testing::Values&, devicebase_testing::Values&) { return S_FALSE; });
    controller.Answer(qv_std_mcd_get_emgain, {{qv_pid_gain, Variant(int32_t{77})}});
    int32_t gain = 0;
    EXPECT_EQ(Engine().GetEMGain(&gain), S_OK);
    EXPECT_EQ(gain, 77);
}

// A reported pass-through with no controller to answer fails with E_POINTER
// under its own name in the error record and writes nothing; the reference
// value alone has its stand-in 2.0.
TEST_F(EnginePersonaTest, AReportedPassThroughWithoutAControllerFails) {
    int32_t gain = 5;
    BSTR text = nullptr;
    const std::pair<const char16_t*, std::function<HRESULT()>> calls[] = {
        {u"CQVCCDBase::GetReferenceGain", [&] { return Engine().GetReferenceGain(&gain); }},
        {u"CQVCCDBase::SetReferenceGain", [&] { return Engine().SetReferenceGain(2); }},
        {u"CQVCCDBase::GetFirstReferenceGain",
         [&] { return Engine().GetFirstReferenceGain(&text, &gain); }},
        {u"CQVCCDBase::GetNextReferenceGain",
         [&] { return Engine().GetNextReferenceGain(&text, &gain); }},
        {u"CQVCCDBase::SetReferenceMode", [&] { return Engine().SetReferenceMode(1); }},
        {u"CQVCCDBase::GetParallelSpeed", [&] { return Engine().GetParallelSpeed(&gain); }},
        {u"CQVCCDBase::SetParallelSpeed", [&] { return Engine().SetParallelSpeed(2); }},
    };
    for (const auto& [function, call] : calls) {
        SCOPED_TRACE(std::string(function, function + std::char_traits<char16_t>::length(function)));
        Engine().GetErrorInfo().Reset();
        try {
            call();
            ADD_FAILURE() << "no error raised";
        } catch (const _com_error& error) {
            EXPECT_EQ(error.Error(), E_POINTER);
        }
        EXPECT_EQ(Engine().GetErrorInfo().GetHResult(), E_POINTER);
        EXPECT_NE(Engine().GetErrorInfo().GetDescription().find(function), std::u16string::npos);
    }
    EXPECT_EQ(gain, 5);
    EXPECT_EQ(text, nullptr);
    double reference = 0;
    EXPECT_EQ(Engine().ReadReferenceValue(&reference), S_OK);
    EXPECT_EQ(reference, 2.0);
}

// The EM state's own answer stands when the read-out direction it asks for
// afterwards cannot be read: that failure is reported, not returned.
TEST_F(EnginePersonaTest, TheEMStateStandsWhenTheReadoutDirectionFails) {
    Connect();
    constexpr HRESULT kRefused = static_cast<HRESULT>(0x80040207);
    world_.Controller().SetHandler(
        [&](qvStdCmdSet command, const devicebase_testing::Values&, devicebase_testing::Values& out) {
            if (command == qv_std_mcd_read_chip_info) return kRefused;
            out[qv_pid_status] = Variant(true);
            out[qv_pid_value_token] = Variant(-1);
            return S_OK;
        });
    Engine().GetErrorInfo().Reset();
    VARIANT_BOOL state = VARIANT_FALSE;
    HRESULT result = E_UNEXPECTED;
    EXPECT_NO_THROW(result = Engine().GetEMState(&state));
    EXPECT_EQ(result, S_OK);
    EXPECT_EQ(state, VARIANT_TRUE);
    EXPECT_TRUE(world_.Controller().Last(qv_std_mcd_read_chip_info));
    EXPECT_EQ(Engine().GetErrorInfo().GetHResult(), kRefused);
    EXPECT_NE(Engine().GetErrorInfo().GetDescription().find(
                  u"CQVCCDBase::GetChipReadoutLocationAndDirection"),
              std::u16string::npos);
}

// The read-out location is asked of the controller once and then kept; the
// parallel speeds are handed out from the list the controller gave, with the
// end mark (no text, token -1) repeated past the end.
TEST_F(EnginePersonaTest, TheReadoutLocationIsKeptAndTheParallelSpeedsStepToTheEndMark) {
    Connect();
    auto& controller = world_.Controller();
    // The controller's location: 5 at the first read, 2 at any later one.
    int reads = 0;
    controller.SetHandler(
        [&](qvStdCmdSet command, const devicebase_testing::Values&, devicebase_testing::Values& out) {
            if (command != qv_std_mcd_read_chip_info) return S_FALSE;
            out[qv_pid_ccd_readout_register_location_direction] = Variant(int32_t(++reads == 1 ? 5 : 2));
            return S_OK;
        });
    for (int pass = 0; pass < 2; ++pass) {
        int32_t location = 0;
        EXPECT_EQ(Engine().GetChipReadoutLocationAndDirection(&location), S_OK);
        EXPECT_EQ(location, 5) << pass;
    }
    EXPECT_EQ(controller.CountOf(qv_std_mcd_read_chip_info), 1u);
    ASSERT_TRUE(controller.Last(qv_std_mcd_read_chip_info));
    EXPECT_EQ(controller.Last(qv_std_mcd_read_chip_info)->inputs.count(qv_pid_device_number), 1u);

    controller.Answer(qv_std_mcd_get_first_available_parallel_speed,
                      {{qv_pid_value_token, Variant(int32_t(3))},
                       {qv_pid_short_description, Variant(u"Fast")}});
    controller.AnswerInTurn(qv_std_mcd_get_next_available_parallel_speed,
                            {{{qv_pid_value_token, Variant(int32_t(4))},
                              {qv_pid_short_description, Variant(u"Slow")}},
                             {{qv_pid_value_token, Variant(int32_t(-1))},
                              {qv_pid_short_description, Variant(u"")}}});
    Engine().BuildParallelSpeedList();
    const auto step = [&](bool first) {
        BSTR text = nullptr;
        int32_t token = 0;
        EXPECT_EQ(first ? Engine().GetFirstParallelSpeed(&text, &token)
                        : Engine().GetNextParallelSpeed(&text, &token),
                  S_OK);
        std::pair<std::u16string, int32_t> entry{text ? std::u16string(com::bstrView(text)) : u"(null)",
                                                 token};
        com::SysFreeString(text);
        return entry;
    };
    using Entry = std::pair<std::u16string, int32_t>;
    EXPECT_EQ(step(true), (Entry{u"Fast", 3}));
    EXPECT_EQ(step(false), (Entry{u"Slow", 4}));
    EXPECT_EQ(step(false), (Entry{u"(null)", -1}));
    EXPECT_EQ(step(false), (Entry{u"(null)", -1}));
    EXPECT_EQ(step(true), (Entry{u"Fast", 3}));
}

TEST_F(EnginePersonaTest, ANegativeAdcTokenSelectsTheFirstOfTheListOrTheEndToken) {
    Connect();
    auto& controller = world_.Controller();
    BSTR description = nullptr;
    int32_t first = 0;
    Engine().GetFirstADC(&description, &first);
    com::SysFreeString(description);
    ASSERT_NE(first, -1);
    const auto selected = [&] {
        const auto sent = controller.Last(qv_std_detector_select_adc);
        return sent ? sent->inputs.at(qv_pid_detector_adc).lVal : INT32_MIN;
    };
    Engine().SetADC(-5);
    EXPECT_EQ(selected(), first);
    // Without a list the first entry is the end token.
    controller.SetHandler(
        [](qvStdCmdSet, const devicebase_testing::Values&, devicebase_testing::Values& out) {
            out[qv_pid_value_token] = Variant(-1);
            return S_OK;
        });
    Engine().BuildADCList();
    Engine().SetADC(-5);
    EXPECT_EQ(selected(), -1);
}

TEST_F(EnginePersonaTest, AChoiceListThatNeverEndsStopsAtItsBoundWithAnError) {
    // A controller that never answers the end token -1: each list stops at
    // 256 entries and says why, and the other lists are still built.
    ASSERT_NO_FATAL_FAILURE(Connect());
    size_t calls = 0;
    world_.Controller().SetHandler(
        [&calls](qvStdCmdSet, const devicebase_testing::Values&, devicebase_testing::Values& out) {
            // Ends after many more answers than any list holds, so that a
            // builder without its bound still returns.
            out[qv_pid_value_token] = Variant(++calls > 5000 ? -1 : 7);
            out[qv_pid_short_description] = Variant(u"Choice");
            out[qv_pid_long_description] = Variant(u"A choice");
            return S_OK;
        });
    const std::function<void()> builders[] = {
        [&] { Engine().BuildADCList(); }, [&] { Engine().BuildGainList(); },
        [&] { Engine().BuildReferenceGainList(); }, [&] { Engine().BuildParallelSpeedList(); }};
    for (size_t list = 0; list < std::size(builders); ++list) {
        calls = 0;
        Engine().GetErrorInfo().Reset();
        builders[list]();
        EXPECT_EQ(Engine().ChoiceListSizes()[list], 256u) << "list " << list;
        EXPECT_NE(Engine().GetErrorInfo().GetDescription().find(u"more than 256 choices"),
                  std::u16string::npos)
            << "list " << list;
    }
}

TEST_F(EnginePersonaTest, AChoiceListWhoseCommandFailsKeepsItsEntriesAndReportsTheError) {
    // The controller lists two choices, then fails: the list keeps the two
    // and the failure is reported from the builder, not dropped.
    ASSERT_NO_FATAL_FAILURE(Connect());
    constexpr HRESULT kRefused = static_cast<HRESULT>(0x80040207);
    size_t calls = 0;
    world_.Controller().SetHandler(
        [&calls](qvStdCmdSet, const devicebase_testing::Values&, devicebase_testing::Values& out) {
            if (++calls > 2) return kRefused;
            out[qv_pid_value_token] = Variant(int32_t(calls));
            out[qv_pid_short_description] = Variant(u"Choice");
            out[qv_pid_long_description] = Variant(u"A choice");
            return S_OK;
        });
    const struct {
        std::function<void()> build;
        const char16_t* name;
    } builders[] = {{[&] { Engine().BuildADCList(); }, u"CQVCCDBase::BuildADCList"},
                    {[&] { Engine().BuildGainList(); }, u"CQVCCDBase::BuildGainList"},
                    {[&] { Engine().BuildReferenceGainList(); }, u"CQVCCDBase::BuildReferenceGainList"},
                    {[&] { Engine().BuildParallelSpeedList(); }, u"CQVCCDBase::BuildParallelSpeedList"}};
    for (size_t list = 0; list < std::size(builders); ++list) {
        calls = 0;
        Engine().GetErrorInfo().Reset();
        EXPECT_NO_THROW(builders[list].build());
        EXPECT_EQ(Engine().ChoiceListSizes()[list], 2u) << "list " << list;
        EXPECT_EQ(Engine().GetErrorInfo().GetHResult(), kRefused) << "list " << list;
        EXPECT_NE(Engine().GetErrorInfo().GetDescription().find(builders[list].name),
                  std::u16string::npos)
            << "list " << list;
    }
}

// A parameter list holding the given parameters.
ComPtr<devicebase_testing::StandInExpParamList> ParamsOf(
    std::initializer_list<std::pair<qvExpOpParamType, Variant>> values) {
    auto params = com::makeObject<devicebase_testing::StandInExpParamList>();
    for (const auto& [type, value] : values) params->AddParameter(type, value);
    return params;
}

// An operation the controller refuses inside an experiment command is
// reported, and the command still does its other steps: a refused format
// ends the areas planned before it and records the new count, a refused
// area is recorded and, the last of the count, the data size is asked.
TEST_F(EnginePersonaTest, ARefusedOperationLeavesTheExperimentCommandsOtherSteps) {
    Connect();
    auto& controller = world_.Controller();
    const auto set = [&](qvExpCommand command,
                         std::initializer_list<std::pair<qvExpOpParamType, Variant>> values) {
        EXPECT_EQ(Engine().ActionSet(command, ParamsOf(values).get()), S_OK) << command;
    };
    const auto defineArea = [&](int32_t number, int32_t xSize) {
        set(qvExpCmdCCDArea, {{qvEOPValue, Variant(number)},      {qvEOPAcqFullChip, Variant(false)},
                              {qvEOPAcqArea, Variant(number)},    {qvEOPAcqXStart, Variant(int32_t{0})},
                              {qvEOPAcqYStart, Variant(int32_t{0})}, {qvEOPAcqXSize, Variant(xSize)},
                              {qvEOPAcqYSize, Variant(int32_t{10})}, {qvEOPAcqXBin, Variant(int32_t{1})},
                              {qvEOPAcqYBin, Variant(int32_t{10})}});
    };
    const auto xSizeOf = [&](int32_t index) {
        const auto params = ParamsOf({{qvEOPSignalIndex, Variant(index)}});
        EXPECT_EQ(Engine().ValidateGet(qvExpCmdSignalInfo, params.get()), S_OK);
        return params->Size() == 6u ? params->Get(qvEOPXSize).lVal : -1;  // the index and five answers
    };
    set(qvExpCmdDefineAcqFormat, {{qvEOPValue, Variant(int32_t{QVMCD_ACQ_FORMAT_SCAN})},
                                  {qvEOPAcqAreaCount, Variant(int32_t{2})}});
    defineArea(1, 100);
    ASSERT_EQ(xSizeOf(1), 100);

    constexpr HRESULT kRefused = static_cast<HRESULT>(0x80040207);
    controller.SetHandler(
        [&](qvStdCmdSet command, const devicebase_testing::Values&, devicebase_testing::Values&) {
            return command == qv_std_mcd_define_area || command == qv_std_mcd_define_acq_format
                       ? kRefused
                       : S_OK;
        });
    set(qvExpCmdDefineAcqFormat, {{qvEOPValue, Variant(int32_t{QVMCD_ACQ_FORMAT_SCAN})},
                                  {qvEOPAcqAreaCount, Variant(int32_t{1})}});
    EXPECT_EQ(xSizeOf(1), -1) << "the area planned under the refused format is gone";
    const auto count = ParamsOf({});
    ASSERT_EQ(Engine().ValidateGet(qvExpCmdSignalCount, count.get()), S_OK);
    EXPECT_EQ(count->Get(qvEOPValue).lVal, 1);

    controller.ClearRecord();
    defineArea(1, 200);
    EXPECT_EQ(controller.CountOf(qv_std_mcd_define_area), 1u);
    EXPECT_EQ(xSizeOf(1), 200);
    EXPECT_EQ(controller.CountOf(qv_std_detector_get_data_size), 1u);
}

// Planned areas answer the signal questions and go to the chip at the next
// set; a full chip in the crop format is recorded unbinned and not sent; a
// planned flush count is not sent again.
TEST_F(EnginePersonaTest, ExperimentCommandsPlanAreasAndSendOnlyWhatChanges) {
    Connect();
    auto& controller = world_.Controller();
    const auto plan = [&](qvExpCommand command,
                          std::initializer_list<std::pair<qvExpOpParamType, Variant>> values) {
        EXPECT_EQ(Engine().ValidateSet(command, ParamsOf(values).get()), S_OK) << command;
    };
    plan(qvExpCmdDefineAcqFormat, {{qvEOPValue, Variant(int32_t{QVMCD_ACQ_FORMAT_SCAN})},
                                   {qvEOPAcqAreaCount, Variant(int32_t{2})}});
    const std::initializer_list<std::pair<qvExpOpParamType, Variant>> area = {
        {qvEOPValue, Variant(int32_t{1})},     {qvEOPAcqFullChip, Variant(false)},
        {qvEOPAcqArea, Variant(int32_t{1})},   {qvEOPAcqXStart, Variant(int32_t{0})},
        {qvEOPAcqYStart, Variant(int32_t{0})}, {qvEOPAcqXSize, Variant(int32_t{1024})},
        {qvEOPAcqYSize, Variant(int32_t{256})}, {qvEOPAcqXBin, Variant(int32_t{1})},
        {qvEOPAcqYBin, Variant(int32_t{256})}};
    plan(qvExpCmdCCDArea, area);
    plan(qvExpCmdFlushCount, {{qvEOPValue, Variant(int32_t{5})}});
    EXPECT_TRUE(controller.Commands().empty());

    struct Question {
        int32_t index;
        std::vector<std::pair<qvExpOpParamType, int32_t>> answers;
        size_t size;
    };
    for (const Question& q :
         {Question{1, {{qvEOPXSize, 1024}, {qvEOPYSize, 1}, {qvEOPZSize, 1},
                       {qvEOPSignalDataFormat, qvDFInt32}, {qvEOPMaxSignalLimit, 50000}}, 6},
          Question{9, {{qvEOPSignalDataFormat, qvDFInt32}, {qvEOPMaxSignalLimit, 50000}}, 3}}) {
        SCOPED_TRACE(q.index);
        const auto params = ParamsOf({{qvEOPSignalIndex, Variant(q.index)}});
        ASSERT_EQ(Engine().ValidateGet(qvExpCmdSignalInfo, params.get()), S_OK);
        EXPECT_EQ(params->Size(), q.size);
        for (const auto& [type, value] : q.answers) EXPECT_EQ(params->Get(type).lVal, value) << type;
    }
    const auto count = ParamsOf({});
    ASSERT_EQ(Engine().ValidateGet(qvExpCmdSignalCount, count.get()), S_OK);
    EXPECT_EQ(count->Get(qvEOPValue).lVal, 2);
    // Without a list there is nothing to answer into.
    for (const qvExpCommand command : {qvExpCmdSignalInfo, qvExpCmdSignalCount, qvExpCmdChipXY})
        EXPECT_EQ(Engine().ValidateGet(command, nullptr), S_OK) << command;

    // The planned area was never sent: the same values go to the chip now.
    ASSERT_EQ(Engine().ActionSet(qvExpCmdCCDArea, ParamsOf(area).get()), S_OK);
    EXPECT_EQ(controller.CountOf(qv_std_mcd_define_area), 1u);
    ASSERT_EQ(Engine().ActionSet(qvExpCmdFlushCount, ParamsOf({{qvEOPValue, Variant(int32_t{5})}}).get()),
              S_OK);
    EXPECT_EQ(controller.CountOf(qv_std_detector_set_number_of_flushes), 0u);

    ASSERT_EQ(Engine().ActionSet(qvExpCmdDefineAcqFormat,
                                 ParamsOf({{qvEOPValue, Variant(int32_t{QVMCD_ACQ_FORMAT_CROP})},
                                           {qvEOPAcqAreaCount, Variant(int32_t{1})}})
                                     .get()),
              S_OK);
    ASSERT_EQ(Engine().ActionSet(qvExpCmdCCDArea, ParamsOf({{qvEOPValue, Variant(int32_t{1})},
                                                            {qvEOPAcqFullChip, Variant(true)}})
                                                      .get()),
              S_OK);
    EXPECT_EQ(controller.CountOf(qv_std_mcd_define_area), 1u);
    const auto info = ParamsOf({{qvEOPSignalIndex, Variant(int32_t{1})}});
    ASSERT_EQ(Engine().ValidateGet(qvExpCmdSignalInfo, info.get()), S_OK);
    int32_t width = 0, height = 0;
    Engine().GetChipSize(&width, &height);
    EXPECT_EQ(info->Get(qvEOPXSize).lVal, width);
    EXPECT_EQ(info->Get(qvEOPYSize).lVal, height);
}

// A planned full chip takes the binning of the format in force on the chip
// (one row in the scan format, none in the crop format) and goes to the area
// cache unsent; only the chip size is asked of the controller.
TEST_F(EnginePersonaTest, APlannedFullChipIsBinnedByTheFormatInForceAndNotSent) {
    Connect();
    auto& controller = world_.Controller();
    int32_t width = 0, height = 0;
    Engine().GetChipSize(&width, &height);
    ASSERT_GT(height, 1);
    const struct {
        int32_t format;
        int32_t xSize, ySize;
    } cases[] = {{QVMCD_ACQ_FORMAT_SCAN, width, 1},
                 {QVMCD_ACQ_FORMAT_IMAGE, width, height},
                 {QVMCD_ACQ_FORMAT_CROP, width, height}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const auto format =
            ParamsOf({{qvEOPValue, Variant(c.format)}, {qvEOPAcqAreaCount, Variant(int32_t{1})}});
        ASSERT_EQ(Engine().ActionSet(qvExpCmdDefineAcqFormat, format.get()), S_OK);
        ASSERT_EQ(Engine().ValidateSet(qvExpCmdDefineAcqFormat, format.get()), S_OK);
        controller.ClearRecord();
        ASSERT_EQ(
            Engine().ValidateSet(qvExpCmdCCDArea, ParamsOf({{qvEOPValue, Variant(int32_t{2})},
                                                            {qvEOPAcqFullChip, Variant(true)}})
                                                      .get()),
            S_OK);
        EXPECT_EQ(controller.CountOf(qv_std_mcd_define_area), 0u);
        EXPECT_EQ(controller.CountOf(qv_std_detector_get_data_size), 0u);
        const auto info = ParamsOf({{qvEOPSignalIndex, Variant(int32_t{2})}});
        ASSERT_EQ(Engine().ValidateGet(qvExpCmdSignalInfo, info.get()), S_OK);
        EXPECT_EQ(info->Get(qvEOPXSize).lVal, c.xSize);
        EXPECT_EQ(info->Get(qvEOPYSize).lVal, c.ySize);
    }
}

// A chip size the controller cannot give is an error, not a size of 0 x 0:
// the read raises the controller's error and leaves the outputs alone, a
// full-chip area planned or set in the image format records and sends no
// area, and the chip-size answer of an experiment gets no size.
TEST_F(EnginePersonaTest, AChipSizeThatCannotBeReadGivesNoAreaOfNoSize) {
    Connect();
    auto& controller = world_.Controller();
    const auto format = ParamsOf({{qvEOPValue, Variant(int32_t{QVMCD_ACQ_FORMAT_IMAGE})},
                                  {qvEOPAcqAreaCount, Variant(int32_t{1})}});
    ASSERT_EQ(Engine().ActionSet(qvExpCmdDefineAcqFormat, format.get()), S_OK);
    constexpr HRESULT kRefused = static_cast<HRESULT>(0x80040207);
    persona_.Fail(qv_std_mcd_read_chip_info, kRefused);
    int32_t width = -5, height = -5;
    try {
        Engine().GetChipSize(&width, &height);
        ADD_FAILURE() << "no error raised";
    } catch (const _com_error& error) {
        EXPECT_EQ(error.Error(), kRefused);
    }
    EXPECT_EQ(width, -5);
    EXPECT_EQ(height, -5);

    const auto fullChip =
        ParamsOf({{qvEOPValue, Variant(int32_t{1})}, {qvEOPAcqFullChip, Variant(true)}});
    for (const bool planned : {false, true}) {
        SCOPED_TRACE(planned);
        Engine().ExpAreas().clear();
        controller.ClearRecord();
        EXPECT_EQ(planned ? Engine().ValidateSet(qvExpCmdCCDArea, fullChip.get())
                          : Engine().ActionSet(qvExpCmdCCDArea, fullChip.get()),
                  S_OK);
        EXPECT_EQ(controller.CountOf(qv_std_mcd_define_area), 0u);
        EXPECT_EQ(controller.CountOf(qv_std_detector_get_data_size), 0u);
        EXPECT_TRUE(Engine().ExpAreas().empty());
    }
    const auto chip = com::makeObject<devicebase_testing::StandInExpParamList>();
    EXPECT_EQ(Engine().ActionGet(qvExpCmdChipXY, chip.get()), S_OK);
    EXPECT_EQ(chip->Size(), 0u);
}

// A blank acquisition keeps the shutter closed; a trigger command disables
// only the line it names.
TEST_F(EnginePersonaTest, ExperimentCommandsCarryTheirParametersThrough) {
    Connect();
    auto& controller = world_.Controller();
    for (const bool blank : {true, false}) {
        controller.ClearRecord();
        ASSERT_EQ(Engine().ActionGet(qvExpCmdData, ParamsOf({{qvEOPAcqBlank, Variant(blank)}}).get()),
                  S_OK);
        const auto start = controller.Last(qv_std_detector_start);
        ASSERT_TRUE(start) << blank;
        EXPECT_EQ(start->inputs.at(qv_pid_shutter_flag).lVal, blank ? 0 : 1) << blank;
    }
    ASSERT_EQ(Engine().ActionSet(qvExpCmdDisableInputHWTrigger,
                                 ParamsOf({{qvEOPTrigAddress, Variant(int32_t{2})},
                                           {qvEOPTrigEvent, Variant(int32_t{3})},
                                           {qvEOPTrigSignal, Variant(int32_t{4})}})
                                     .get()),
              S_OK);
    const auto disabled = controller.Last(qv_std_disable_input_trigger);
    ASSERT_TRUE(disabled);
    EXPECT_EQ(disabled->inputs.at(qv_pid_trig_address_token).lVal, 2);
    EXPECT_EQ(disabled->inputs.at(qv_pid_trig_event_token).lVal, 3);
    EXPECT_EQ(controller.CountOf(qv_std_disable_all_input_triggers), 0u);
}

// Normalisation, planned or set, makes the signal an array of doubles; the
// setting commands reach the engine's settings of their names.
TEST_F(EnginePersonaTest, ExperimentSettingsReachTheEngineAndNormalisationMakesDoubles) {
    Connect();
    const auto format = [&] {
        const auto info = ParamsOf({{qvEOPSignalIndex, Variant(int32_t{1})}});
        EXPECT_EQ(Engine().ValidateGet(qvExpCmdSignalInfo, info.get()), S_OK);
        return info->Get(qvEOPSignalDataFormat).lVal;
    };
    for (const bool set : {false, true}) {
        SCOPED_TRACE(set);
        for (const bool on : {true, false}) {
            const auto params = ParamsOf({{qvEOPValue, Variant(on)}});
            ASSERT_EQ(set ? Engine().ActionSet(qvExpCmdCCDNormalization, params.get())
                          : Engine().ValidateSet(qvExpCmdCCDNormalization, params.get()),
                      S_OK);
            EXPECT_EQ(format(), on ? qvDFDouble : qvDFInt32) << on;
        }
    }
    ASSERT_EQ(Engine().ActionSet(qvExpCmdMultiAcqHWCount, ParamsOf({{qvEOPValue, Variant(int32_t{7})}}).get()),
              S_OK);
    int32_t count = 0;
    Engine().GetAcquisitionCount(&count);
    EXPECT_EQ(count, 7);
    for (const bool subtract : {true, false}) {
        ASSERT_EQ(Engine().ActionSet(qvExpCmdEnableDarkSubtract, ParamsOf({{qvEOPValue, Variant(subtract)}}).get()),
                  S_OK);
        VARIANT_BOOL now = subtract ? VARIANT_FALSE : VARIANT_TRUE;
        Engine().GetDarkSubtract(&now);
        EXPECT_EQ(now != VARIANT_FALSE, subtract);
    }
}

// Planning a setting (ValidateSet) sends nothing, the trigger commands and
// the flush mode included; performing it (ActionSet) sends the setting's own
// command once (the flush mode none). Asking for the EM gain through ActionGet sends nothing.
TEST_F(EnginePersonaTest, PlannedSettingsSendNothingAndPerformedOnesTheirCommand) {
    Connect();
    auto& controller = world_.Controller();
    using Params = std::vector<std::pair<qvExpOpParamType, Variant>>;
    const Params trigger = {{qvEOPTrigAddress, Variant(int32_t{1})},
                            {qvEOPTrigEvent, Variant(int32_t{2})},
                            {qvEOPTrigSignal, Variant(int32_t{3})}};
    const struct Case {
        qvExpCommand command;
        Params params;
        std::optional<qvStdCmdSet> sent;  // by ActionSet
    } cases[] = {
        {qvExpCmdIntegrationTime, {{qvEOPValue, Variant(2.5)}}, qv_std_detector_set_exposure_time},
        {qvExpCmdGain, {{qvEOPValue, Variant(int32_t{2})}}, qv_std_detector_set_gain},
        // The planned count is the count in force: the same one is not sent again.
        {qvExpCmdFlushCount, {{qvEOPValue, Variant(int32_t{9})}}, std::nullopt},
        {qvExpCmdEMGain, {{qvEOPValue, Variant(int32_t{7})}}, qv_std_mcd_set_emgain},
        {qvExpCmdEMParallelSpeed, {{qvEOPValue, Variant(int32_t{2})}},
         qv_std_mcd_set_current_parallel_speed},
        {qvExpCmdEnableInputHWTrigger, trigger, qv_std_enable_input_trigger},
        {qvExpCmdDisableInputHWTrigger, trigger, qv_std_disable_input_trigger},
        {qvExpCmdDisableAllInputHWTriggers, {}, qv_std_disable_all_input_triggers},
        {qvExpCmdEnableOutputHWTrigger, trigger, qv_std_enable_output_trigger},
        {qvExpCmdDisableOutputHWTrigger, trigger, qv_std_disable_output_trigger},
        {qvExpCmdDisableAllOutputHWTriggers, {}, qv_std_disable_all_output_triggers},
        {qvExpCmdFlushMode, {{qvEOPValue, Variant(int32_t{1})}}, std::nullopt},
    };
    const auto list = [](const Params& values) {
        auto params = com::makeObject<devicebase_testing::StandInExpParamList>();
        for (const auto& [type, value] : values) params->AddParameter(type, value);
        return params;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        controller.ClearRecord();
        ASSERT_EQ(Engine().ValidateSet(c.command, list(c.params).get()), S_OK);
        EXPECT_TRUE(controller.Commands().empty()) << "planned";
        ASSERT_EQ(Engine().ActionSet(c.command, list(c.params).get()), S_OK);
        if (c.sent) {
            EXPECT_EQ(controller.CountOf(*c.sent), 1u);
        } else {
            EXPECT_TRUE(controller.Commands().empty());
        }
    }
    controller.ClearRecord();
    ASSERT_EQ(Engine().ActionGet(qvExpCmdEMGain, ParamsOf({}).get()), S_OK);
    EXPECT_TRUE(controller.Commands().empty());
}

// The shutter position opens or closes the shutter; an axis display type
// goes to index 0, 1 or 2 and any other index changes nothing.
TEST_F(EnginePersonaTest, ShutterPositionsAndAxisDisplayIndexesDoWhatTheyName) {
    Connect();
    auto& controller = world_.Controller();
    for (const auto& [position, flag] : {std::pair{0, 0}, std::pair{-3, 0}, std::pair{1, 1}, std::pair{7, 1}}) {
        controller.ClearRecord();
        ASSERT_EQ(Engine().ActionSet(qvExpCmdShutter,
                                     ParamsOf({{qvEOPPosition, Variant(int32_t{position})}}).get()),
                  S_OK);
        const auto shutter = controller.Last(qv_std_set_shutter);
        ASSERT_TRUE(shutter) << position;
        EXPECT_EQ(shutter->inputs.at(qv_pid_shutter_flag).lVal, flag) << position;
    }
    const std::array<int32_t, 3> before = Engine().AxisDisplayTypes();
    for (const int32_t index : {3, -1, 1000}) {
        ASSERT_EQ(Engine().ActionSet(qvExpCmdSetAxisDisplayType,
                                     ParamsOf({{qvEOPValue, Variant(int32_t{9})},
                                               {qvEOPIndex, Variant(index)}})
                                         .get()),
                  S_OK);
        EXPECT_EQ(Engine().AxisDisplayTypes(), before) << index;
    }
    ASSERT_EQ(Engine().ActionSet(qvExpCmdSetAxisDisplayType,
                                 ParamsOf({{qvEOPValue, Variant(int32_t{9})},
                                           {qvEOPIndex, Variant(int32_t{2})}})
                                     .get()),
              S_OK);
    EXPECT_EQ(Engine().AxisDisplayTypes(), (std::array<int32_t, 3>{before[0], before[1], 9}));
}

// A parameter that is there but is no number (a text where a time, a gain
// or a position belongs) makes the command do nothing and is reported; it is
// never sent as 0. The planned settings keep what they held.
TEST_F(EnginePersonaTest, AnExperimentParameterThatIsNoNumberSendsNothingAndIsReported) {
    Connect();
    auto& controller = world_.Controller();
    ASSERT_EQ(Engine().ActionSet(qvExpCmdGain, ParamsOf({{qvEOPValue, Variant(int32_t{3})}}).get()),
              S_OK);
    const struct Case {
        qvExpCommand command;
        qvExpOpParamType type;
        bool planned;
    } cases[] = {
        {qvExpCmdIntegrationTime, qvEOPValue, false},
        {qvExpCmdGain, qvEOPValue, false},
        {qvExpCmdADC, qvEOPValue, false},
        {qvExpCmdShutter, qvEOPPosition, false},
        {qvExpCmdFlushCount, qvEOPValue, false},
        {qvExpCmdDefineAcqFormat, qvEOPValue, false},
        {qvExpCmdCCDArea, qvEOPAcqXSize, false},
        {qvExpCmdEMGain, qvEOPValue, false},
        {qvExpCmdFlushCount, qvEOPValue, true},
        {qvExpCmdGain, qvEOPValue, true},
        {qvExpCmdDefineAcqFormat, qvEOPAcqAreaCount, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.command << (c.planned ? " planned" : ""));
        const auto params = ParamsOf({{qvEOPValue, Variant(int32_t{2})},
                                      {qvEOPAcqAreaCount, Variant(int32_t{1})},
                                      {qvEOPAcqFullChip, Variant(false)},
                                      {qvEOPAcqArea, Variant(int32_t{1})},
                                      {qvEOPAcqXSize, Variant(int32_t{8})},
                                      {qvEOPAcqYSize, Variant(int32_t{8})},
                                      {qvEOPAcqXBin, Variant(int32_t{1})},
                                      {qvEOPAcqYBin, Variant(int32_t{1})},
                                      {qvEOPPosition, Variant(int32_t{1})}});
        params->AddParameter(c.type, Variant(u"abc"));
        const CQVCCDExpSettings before = Engine().ExpSettings();
        int32_t flushes = 0;
        Engine().GetFlushCount(&flushes);
        controller.ClearRecord();
        Engine().GetErrorInfo().Reset();
        ASSERT_EQ(c.planned ? Engine().ValidateSet(c.command, params.get())
                            : Engine().ActionSet(c.command, params.get()),
                  S_OK);
        EXPECT_TRUE(controller.Commands().empty());
        EXPECT_EQ(Engine().GetErrorInfo().GetHResult(), DISP_E_TYPEMISMATCH);
        EXPECT_NE(Engine().GetErrorInfo().GetDescription().find(
                      c.planned ? u"CQVCCDBase::ValidateSet" : u"CQVCCDBase::ActionSet"),
                  std::u16string::npos);
        EXPECT_EQ(Engine().ExpSettings().gain, before.gain);
        EXPECT_EQ(Engine().ExpSettings().areaCount, before.areaCount);
        EXPECT_EQ(Engine().ExpSettings().areas.size(), before.areas.size());
        int32_t flushesAfter = 0;
        Engine().GetFlushCount(&flushesAfter);
        EXPECT_EQ(flushesAfter, flushes);
    }
    // An absent parameter still reads as 0: no position closes the shutter.
    controller.ClearRecord();
    ASSERT_EQ(Engine().ActionSet(qvExpCmdShutter, ParamsOf({}).get()), S_OK);
    const auto shutter = controller.Last(qv_std_set_shutter);
    ASSERT_TRUE(shutter);
    EXPECT_EQ(shutter->inputs.at(qv_pid_shutter_flag).lVal, 0);
}

// Loading checks the support folder: one that names a file is asked for
// (nobody answering, nothing opens); a folder stored with a trailing
// backslash loses it, and the load file is still found there.
TEST_F(EnginePersonaTest, LoadAsksForAMissingSupportFolderAndDropsATrailingBackslash) {
    CQVHeadlessErrorPrompt prompt;
    QVSetErrorPrompt(&prompt);
    struct Restore {
        ~Restore() { QVSetErrorPrompt(nullptr); }
    } restore;
    const auto support = world_.Scratch() / "support";
    std::filesystem::create_directories(support);
    {
        std::ofstream out(support / "CCDLOAD.INI");
        out << "CCD HEADER\n5\n1024\n256\n";
    }
    std::ofstream(world_.Scratch() / "a file") << "not a folder";
    StoreCcdConfiguration(u"CCD1", world_.Scratch() / "a file");
    StoreCcdConfiguration(u"CCD2", support.string() + "\\");

    ASSERT_EQ(Engine().SetUniqueId(u"CCD1"), S_OK);
    ASSERT_EQ(Engine().Load(), S_OK);
    ASSERT_EQ(prompt.Asked().size(), 1u);
    const std::string file = (world_.Scratch() / "a file").string();
    EXPECT_EQ(prompt.Asked()[0].text, u"Support Files Location [" + std::u16string(file.begin(), file.end()) +
                                          u"] not found\nDo you want to search for it?");
    EXPECT_EQ(prompt.Asked()[0].boxType & 0xFFu, static_cast<uint32_t>(MB_YESNO | MB_ICONEXCLAMATION));
    EXPECT_TRUE(prompt.ComponentDialogs().empty());
    // No load file there: a failure, and the emulated chip stays as it was.
    EXPECT_EQ(Engine().ReadCCDLoadFile(), E_FAIL);
    int32_t emulatedWidth = 0, emulatedHeight = 0;
    Engine().GetChipSize(&emulatedWidth, &emulatedHeight);
    EXPECT_EQ(std::make_pair(emulatedWidth, emulatedHeight), std::make_pair(1234, 1234));

    prompt.ClearLog();
    DeviceHarness<TestCcd> second;
    ASSERT_EQ(second.engine->SetUniqueId(u"CCD2"), S_OK);
    ASSERT_EQ(second.engine->Load(), S_OK);
    EXPECT_TRUE(prompt.Asked().empty());
    std::string stored;
    second.engine->GetSupportFilesPath(&stored);
    EXPECT_EQ(stored, support.string());
    ASSERT_EQ(second.engine->ReadCCDLoadFile(), S_OK);
    int32_t width = 0, height = 0;
    second.engine->GetChipSize(&width, &height);
    EXPECT_EQ(std::make_pair(width, height), std::make_pair(1024, 256));
}

// A Yes to the support folder question opens the configuration dialog,
// where the folder can be chosen; the load still succeeds.
TEST_F(EnginePersonaTest, AYesToTheMissingSupportFolderQuestionOpensTheConfiguration) {
    class YesPrompt final : public IQVErrorPrompt {
    public:
        int32_t Ask(const QVPromptRequest& request) override {
            asked.push_back(request.text);
            return IDYES;
        }
        int32_t RunComponentDialog(const QVComponentDialogRequest& request) override {
            dialogs.push_back(request.name);
            return IDCANCEL;
        }
        std::vector<std::u16string> asked, dialogs;
    } prompt;
    QVSetErrorPrompt(&prompt);
    struct Restore {
        ~Restore() { QVSetErrorPrompt(nullptr); }
    } restore;
    StoreCcdConfiguration(u"CCD1", world_.Scratch() / "no such folder");
    ASSERT_EQ(Engine().SetUniqueId(u"CCD1"), S_OK);
    ASSERT_EQ(Engine().Load(), S_OK);
    size_t questions = 0;
    for (const std::u16string& text : prompt.asked)
        questions += text.find(u"Do you want to search for it?") != std::u16string::npos;
    EXPECT_EQ(questions, 1u);
    EXPECT_EQ(prompt.dialogs, (std::vector<std::u16string>{kQVCCDConfigDialog}));
}

// An area is sent once for the same values; a changed binning is sent and
// cached, and a new acquisition format sends the same area again.
TEST_F(EnginePersonaTest, AnUnchangedAreaIsSentOnceUntilTheFormatIsDefinedAgain) {
    Connect();
    auto& controller = world_.Controller();
    ASSERT_EQ(Engine().DefineAcqFormat(QVMCD_ACQ_FORMAT_SCAN, 1), S_OK);
    controller.ClearRecord();
    ASSERT_EQ(Engine().DefineArea(1, 1, 1, 100, 10, 1, 10), S_OK);
    ASSERT_EQ(Engine().DefineArea(1, 1, 1, 100, 10, 1, 10), S_OK);
    EXPECT_EQ(controller.CountOf(qv_std_mcd_define_area), 1u);
    ASSERT_EQ(Engine().DefineArea(1, 1, 1, 100, 10, 1, 5), S_OK);
    EXPECT_EQ(controller.CountOf(qv_std_mcd_define_area), 2u);
    const auto sent = controller.Last(qv_std_mcd_define_area);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->inputs.at(qv_pid_ccd_area_y_bin).lVal, 5);
    std::array<int32_t, 6> area{};
    ASSERT_EQ(Engine().GetArea(1, &area[0], &area[1], &area[2], &area[3], &area[4], &area[5]), S_OK);
    EXPECT_EQ(area, (std::array<int32_t, 6>{1, 1, 100, 10, 1, 5}));
    ASSERT_EQ(Engine().DefineAcqFormat(QVMCD_ACQ_FORMAT_SCAN, 1), S_OK);
    ASSERT_EQ(Engine().DefineArea(1, 1, 1, 100, 10, 1, 5), S_OK);
    EXPECT_EQ(controller.CountOf(qv_std_mcd_define_area), 3u);
}

TEST_F(EnginePersonaTest, AnAreaFileDefinesTheAreasItHolds) {
    Connect();
    const auto file = world_.Scratch() / "areas.qva";
    {
        std::ofstream out(file);
        // Two areas announced, the second one cut short.
        out << "Areas:2\nX:  -5abc\nY:1\nW:100\nH:10\nXB:1\nYB:10\n12\n";
    }
    world_.Controller().ClearRecord();
    ASSERT_EQ(Engine().DefineAreaByFile(file.string()), S_OK);
    // The file's first area is area 1, the number every read-out starts at.
    const auto sent = world_.Controller().Last(qv_std_mcd_define_area);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->inputs.at(qv_pid_ccd_area_number).lVal, 1);
    EXPECT_EQ(world_.Controller().CountOf(qv_std_mcd_define_area), 1u);
    int32_t x = 0, y = 0, w = 0, h = 0, xb = 0, yb = 0;
    ASSERT_EQ(Engine().GetArea(1, &x, &y, &w, &h, &xb, &yb), S_OK);
    EXPECT_EQ(x, -5);
    EXPECT_EQ(w, 100);
    EXPECT_EQ(Engine().GetArea(0, &x, &y, &w, &h, &xb, &yb), E_INVALIDARG);
    EXPECT_EQ(Engine().GetArea(2, &x, &y, &w, &h, &xb, &yb), E_INVALIDARG);
    // A file that cannot be opened is said, and leaves format and areas.
    int32_t format = 0, areas = 0;
    ASSERT_EQ(Engine().GetAcqFormat(&format, &areas), S_OK);
    EXPECT_EQ(areas, 2);
    world_.Controller().ClearRecord();
    try {
        Engine().DefineAreaByFile((world_.Scratch() / "missing.qva").string());
        ADD_FAILURE();
    } catch (const _com_error& error) {
        EXPECT_EQ(error.Error(), E_FAIL);
    }
    EXPECT_NE(Engine().GetErrorInfo().GetDescription().find(u"filePtr == NULL"), std::u16string::npos)
        << os::utf16ToUtf8(Engine().GetErrorInfo().GetDescription());
    EXPECT_EQ(world_.Controller().CountOf(qv_std_mcd_define_acq_format), 0u);
    int32_t formatAfter = -7, areasAfter = -7;
    ASSERT_EQ(Engine().GetAcqFormat(&formatAfter, &areasAfter), S_OK);
    EXPECT_EQ(formatAfter, format);
    EXPECT_EQ(areasAfter, 2);
    EXPECT_EQ(Engine().GetArea(1, &x, &y, &w, &h, &xb, &yb), S_OK);
}

// A number beyond the 32-bit range reads as the nearest 32-bit integer.
TEST_F(EnginePersonaTest, AnAreaFileNumberBeyondTheIntegerRangeReadsAsTheNearestLimit) {
    Connect();
    const auto file = world_.Scratch() / "wide.qva";
    {
        std::ofstream out(file);
        out << "Areas:1\nX:99999999999\nY:-99999999999\nW:4294968320\nH:10\nXB:1\nYB:10\n";
    }
    ASSERT_EQ(Engine().DefineAreaByFile(file.string()), S_OK);
    int32_t x = 0, y = 0, w = 0, h = 0, xb = 0, yb = 0;
    ASSERT_EQ(Engine().GetArea(1, &x, &y, &w, &h, &xb, &yb), S_OK);
    EXPECT_EQ(x, INT32_MAX);
    EXPECT_EQ(y, INT32_MIN);
    EXPECT_EQ(w, INT32_MAX);
    EXPECT_EQ(h, 10);
}

// The cache is walked in area order; unknown numbers leave the outputs as
// they were. A refused area leaves the cache as it stood, while a refused
// format has emptied it all the same and keeps the old format.
TEST_F(EnginePersonaTest, TheAreaCacheIsWalkedInOrderAndARefusedCommandLeavesItSound) {
    Connect();
    ASSERT_EQ(Engine().DefineAcqFormat(QVMCD_ACQ_FORMAT_SCAN, 2), S_OK);
    int32_t number = 42;
    EXPECT_EQ(Engine().GetFirstArea(&number), E_UNEXPECTED);
    EXPECT_EQ(number, 42);
    ASSERT_EQ(Engine().DefineArea(7, 1, 20, 50, 5, 1, 5), S_OK);
    ASSERT_EQ(Engine().DefineArea(3, 1, 1, 100, 10, 1, 10), S_OK);
    ASSERT_EQ(Engine().GetFirstArea(&number), S_OK);
    EXPECT_EQ(number, 3);
    ASSERT_EQ(Engine().GetNextArea(&number), S_OK);
    EXPECT_EQ(number, 7);
    EXPECT_EQ(Engine().GetNextArea(&number), E_INVALIDARG);
    EXPECT_EQ(number, 7);
    number = 5;
    EXPECT_EQ(Engine().GetNextArea(&number), E_INVALIDARG);
    EXPECT_EQ(number, 5);
    int32_t x = 42, y = 42, w = 42, h = 42, xb = 42, yb = 42;
    EXPECT_EQ(Engine().GetArea(5, &x, &y, &w, &h, &xb, &yb), E_INVALIDARG);
    EXPECT_EQ(std::vector<int32_t>({x, y, w, h, xb, yb}), std::vector<int32_t>(6, 42));

    constexpr HRESULT kRefused = static_cast<HRESULT>(0x80040207);
    world_.Controller().SetHandler(
        [&](qvStdCmdSet command, const devicebase_testing::Values&, devicebase_testing::Values&) {
            return command == qv_std_mcd_define_area || command == qv_std_mcd_define_acq_format
                       ? kRefused
                       : S_OK;
        });
    for (const auto& [area, yBin] : {std::pair{3, 5}, std::pair{9, 10}}) {
        try {
            Engine().DefineArea(area, 1, 1, 100, 10, 1, yBin);
            ADD_FAILURE() << "area " << area;
        } catch (const _com_error& error) {
            EXPECT_EQ(error.Error(), kRefused);
        }
    }
    ASSERT_EQ(Engine().GetArea(3, &x, &y, &w, &h, &xb, &yb), S_OK);
    EXPECT_EQ(yb, 10);
    EXPECT_EQ(Engine().GetArea(9, &x, &y, &w, &h, &xb, &yb), E_INVALIDARG);

    try {
        Engine().DefineAcqFormat(QVMCD_ACQ_FORMAT_IMAGE, 4);
        ADD_FAILURE();
    } catch (const _com_error& error) {
        EXPECT_EQ(error.Error(), kRefused);
    }
    EXPECT_EQ(Engine().GetFirstArea(&number), E_UNEXPECTED);
    int32_t format = -7, areas = -7;
    ASSERT_EQ(Engine().GetAcqFormat(&format, &areas), S_OK);
    EXPECT_EQ(format, QVMCD_ACQ_FORMAT_SCAN);
    EXPECT_EQ(areas, 2);
}

// The whole round trip runs in a locale whose decimal mark is a comma, as
// the program's may be: the stored texts keep their point.
TEST_F(EnginePersonaTest, TheStoredLinearisationSettingsLoadAndRoundTrip) {
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_ALL, "de_DE"))
        GTEST_SKIP() << "no German locale installed";
    struct Restore {
        std::string locale;
        ~Restore() { std::setlocale(LC_ALL, locale.c_str()); }
    } restore{previous};
    StoreCcdConfiguration(u"CCD1", world_.Scratch() / "support");
    std::filesystem::create_directories(world_.Scratch() / "support");
    const std::u16string key = std::u16string(kQVComponentsRoot) + u"\\Detectors\\CCD1";
    HKEY component = 0, linearize = 0;
    ASSERT_EQ(os::regOpenKey(HKEY_LOCAL_MACHINE, key.c_str(), &component), ERROR_SUCCESS);
    ASSERT_EQ(os::regCreateKey(component, u"Linearize", &linearize), ERROR_SUCCESS);
    WriteRegistryDword(linearize, u"dwMode", 65538);
    WriteRegistryText(linearize, u"strCoeff0", "1.50000e+000");
    WriteRegistryText(linearize, u"strCoeff1", "2.5e-1");
    WriteRegistryText(linearize, u"strCoeff3", "abc");
    WriteRegistryDword(component, u"dwCenterPixel", 5125);
    os::regCloseKey(linearize);
    os::regCloseKey(component);

    ASSERT_EQ(Engine().SetUniqueId(u"CCD1"), S_OK);
    ASSERT_EQ(Engine().Load(), S_OK);
    int32_t mode = -1;
    Engine().GetLinearizationMode(&mode);
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(Engine().SoftwareCoefficients(), (std::vector<double>{1.5, 0.25, 0, 0, 0}));
    EXPECT_DOUBLE_EQ(Engine().CenterPixel(), 512.5);
    ASSERT_EQ(Engine().Save(), S_OK);

    DeviceHarness<TestCcd> fresh;
    ASSERT_EQ(fresh.engine->SetUniqueId(u"CCD1"), S_OK);
    ASSERT_EQ(fresh.engine->Load(), S_OK);
    fresh.engine->GetLinearizationMode(&mode);
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(fresh.engine->SoftwareCoefficients(), Engine().SoftwareCoefficients());
    EXPECT_DOUBLE_EQ(fresh.engine->CenterPixel(), 512.5);
}

// The calibration coefficients enumerate the hardware set (the identity at
// first) and then the end mark; the software set takes single-precision
// arrays only; the hardware set goes to the controller only when asked.
TEST_F(EnginePersonaTest, CoefficientSetsEnumerateTakeFloatArraysAndAreSentWhenAsked) {
    Connect();
    auto& controller = world_.Controller();
    std::vector<float> read(1);
    Engine().GetFirstCalibrationCoefficient(&read[0]);
    for (int i = 0; i < 6; ++i) {
        float next = 0;
        ASSERT_EQ(Engine().GetNextCalibrationCoefficient(&next), S_OK);
        read.push_back(next);
    }
    EXPECT_EQ(read, (std::vector<float>{0, 1, 0, 0, 0, -10000000.0f, -10000000.0f}));

    const auto array = [](VARTYPE type, double first) {
        com::SAFEARRAY* values = com::SafeArrayCreateVector(type, 1, 5);
        for (int32_t i = 1; i <= 5; ++i) {
            const float single = static_cast<float>(first + i);
            const double wide = first + i;
            com::SafeArrayPutElement(values, &i, type == VT_R4 ? static_cast<const void*>(&single)
                                                               : static_cast<const void*>(&wide));
        }
        return Variant::adoptArray(values, type);
    };
    EXPECT_EQ(Engine().SetLinearizationParams(array(VT_R8, 10)), E_FAIL);
    EXPECT_EQ(Engine().SoftwareCoefficients(), (std::vector<double>{0, 1, 0, 0, 0}));
    EXPECT_EQ(Engine().SetLinearizationParams(array(VT_R4, 10)), S_OK);
    EXPECT_EQ(Engine().SoftwareCoefficients(), (std::vector<double>{11, 12, 13, 14, 15}));

    const Variant fit = array(VT_R4, 20);
    Engine().SetDeviceConfigProperty(qvDevConfigFitParameters, fit, Variant::missing(),
                                     Variant::missing(), Variant::missing());
    EXPECT_EQ(controller.CountOf(qv_std_detector_ccd_set_fit_parameters), 0u);
    Engine().GetFirstCalibrationCoefficient(&read[0]);
    EXPECT_EQ(read[0], 21.0f);
    Engine().SetDeviceConfigProperty(qvDevConfigFitParameters, fit, Variant(true), Variant::missing(),
                                     Variant::missing());
    const auto sent = controller.Last(qv_std_detector_ccd_set_fit_parameters);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->inputs.count(qv_pid_device_number), 0u);
    EXPECT_EQ(sent->inputs.at(qv_pid_parameter_value).vt, VT_ARRAY | VT_R4);

    // A set passed by reference is taken as the array it refers to, and is
    // kept after the caller's array is gone.
    {
        Variant held = array(VT_R4, 30);
        com::SAFEARRAY* referred = held.parray;
        VARIANT byReference{};
        byReference.vt = VT_ARRAY | VT_R4 | VT_BYREF;
        byReference.pparray = &referred;
        Engine().SetDeviceConfigProperty(qvDevConfigFitParameters, byReference, Variant::missing(),
                                         Variant::missing(), Variant::missing());
    }
    Engine().GetFirstCalibrationCoefficient(&read[0]);
    EXPECT_EQ(read[0], 31.0f);
    Variant stored;
    ASSERT_EQ(Engine().GetDeviceConfigProperty(qvDevConfigFitParameters, stored.put()), S_OK);
    EXPECT_EQ(stored.vt, VT_ARRAY | VT_R4);
}

// The linearizer needs an area and the monochromator's properties: without
// either the one there stays; without an area in the experiment settings the
// lowest-numbered cached one is taken into them for good.
TEST_F(EnginePersonaTest, TheLinearizerIsSetUpOnlyFromAnAreaAndTheMonochromator) {
    Connect();
    Engine().ExpAreas().clear();
    Engine().AreaCache().clear();
    Engine().ClearMonoProperties();
    Engine().SetCenterPixel(0.0);
    ASSERT_EQ(Engine().SetupLinearizor(), E_INVALIDARG);
    EXPECT_EQ(Engine().Linearizer(), nullptr);
    EXPECT_TRUE(Engine().ExpAreas().empty());

    CQVCCDArea area;
    area.xOrigin = area.yOrigin = 1;
    area.xSize = 100;
    area.ySize = area.xBin = area.yBin = 1;
    for (int32_t number : {3, 2}) {
        area.number = number;
        area.xOrigin = number;
        Engine().AreaCache()[number] = area;
    }
    ASSERT_EQ(Engine().SetupLinearizor(), E_INVALIDARG);  // no monochromator yet
    EXPECT_EQ(Engine().Linearizer(), nullptr);
    ASSERT_EQ(Engine().ExpAreas().size(), 1u);
    EXPECT_EQ(Engine().ExpAreas()[0].number, 2);
    EXPECT_EQ(Engine().ExpAreas()[0].xOrigin, 2);

    Engine().SetMonoProperty(qvpMonoCurrentGrating, Variant(1200.0));
    ASSERT_EQ(Engine().SetupLinearizor(), S_OK);
    const CQVCCDCalibration* first = Engine().Linearizer();
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(Engine().ExpAreas().size(), 1u);
    int32_t width = 0, height = 0;
    Engine().GetChipSize(&width, &height);
    ASSERT_GT(width, 0);
    EXPECT_DOUBLE_EQ(Engine().CenterPixel(), static_cast<double>(width / 2));
    // A later setup that fails keeps the linearizer there.
    Engine().ClearMonoProperties();
    EXPECT_EQ(Engine().SetupLinearizor(), E_INVALIDARG);
    EXPECT_EQ(Engine().Linearizer(), first);
}

// The software coefficients are stored as "%.5e" texts with the exponent's
// three digits, the mode as a number.
TEST_F(EnginePersonaTest, TheSavedCoefficientTextsCarryAThreeDigitExponent) {
    StoreCcdConfiguration(u"CCD2", world_.Scratch() / "support");
    ASSERT_EQ(Engine().SetUniqueId(u"CCD2"), S_OK);
    com::SAFEARRAY* values = com::SafeArrayCreateVector(VT_R4, 1, 5);
    const float numbers[] = {1.0f, -2.5e-7f, 0.0f, 123456.0f, 1e30f};
    for (int32_t i = 1; i <= 5; ++i) com::SafeArrayPutElement(values, &i, &numbers[i - 1]);
    ASSERT_EQ(Engine().SetLinearizationParams(Variant::adoptArray(values, VT_R4)), S_OK);
    Engine().SetLinearizationMode(2);
    ASSERT_EQ(Engine().Save(), S_OK);
    const std::u16string key = std::u16string(kQVComponentsRoot) + u"\\Detectors\\CCD2\\Linearize";
    HKEY linearize = 0;
    ASSERT_EQ(os::regOpenKey(HKEY_LOCAL_MACHINE, key.c_str(), &linearize), ERROR_SUCCESS);
    EXPECT_EQ(ReadRegistryDword(linearize, u"dwMode"), 2u);
    const char* expected[] = {"1.00000e+000", "-2.50000e-007", "0.00000e+000", "1.23456e+005",
                              "1.00000e+030"};
    for (int i = 0; i < 5; ++i) {
        const std::u16string name = u"strCoeff" + std::u16string(1, static_cast<char16_t>(u'0' + i));
        EXPECT_EQ(ReadRegistryText(linearize, name.c_str()), expected[i]) << i;
    }
    os::regCloseKey(linearize);
}

// A set whose array starts at index 0 is saved as the linearizer reads it
// (elements 1 to 5, the missing fifth repeating the fourth), so a reload
// gives the wavelengths computed before it.
TEST_F(EnginePersonaTest, ASetFromIndexZeroIsSavedAsTheLinearizerUsesIt) {
    StoreCcdConfiguration(u"CCD2", world_.Scratch() / "support");
    ASSERT_EQ(Engine().SetUniqueId(u"CCD2"), S_OK);
    com::SAFEARRAY* values = com::SafeArrayCreateVector(VT_R4, 0, 5);
    for (int32_t i = 0; i < 5; ++i) static_cast<float*>(values->pvData)[i] = 10.0f * (i + 1);
    const Variant set = Variant::adoptArray(values, VT_R4);
    ASSERT_EQ(Engine().SetLinearizationParams(set), S_OK);
    Engine().SetLinearizationMode(2);
    ASSERT_EQ(Engine().Save(), S_OK);
    CQVCCDCalibration used;
    used.SetCoefficients(set);

    DeviceHarness<TestCcd> fresh;
    ASSERT_EQ(fresh.engine->SetUniqueId(u"CCD2"), S_OK);
    ASSERT_EQ(fresh.engine->Load(), S_OK);
    const std::array<float, 5> expected = used.Coefficients();
    EXPECT_EQ(fresh.engine->SoftwareCoefficients(),
              std::vector<double>(expected.begin(), expected.end()));
    EXPECT_EQ(fresh.engine->SoftwareCoefficients(), (std::vector<double>{20, 30, 40, 50, 50}));
}

TEST_F(EnginePersonaTest, AnUnsetCentrePixelBecomesHalfTheChipAndIsSavedTimesTen) {
    StoreCcdConfiguration(u"CCD2", world_.Scratch() / "support");
    ASSERT_EQ(Engine().SetUniqueId(u"CCD2"), S_OK);
    Connect();
    Variant centre;
    Engine().GetDeviceConfigProperty(qvDevConfigDetectorMCDCenterPixel, centre.put());
    EXPECT_DOUBLE_EQ(centre.dblVal, 512.0);
    Engine().Save();
    HKEY component = 0;
    const std::u16string key = std::u16string(kQVComponentsRoot) + u"\\Detectors\\CCD2";
    ASSERT_EQ(os::regOpenKey(HKEY_LOCAL_MACHINE, key.c_str(), &component), ERROR_SUCCESS);
    EXPECT_EQ(ReadRegistryDword(component, u"dwCenterPixel"), 5120u);
    os::regCloseKey(component);
}

// The target temperature is stored while it is 0 or more and its value
// removed once it is negative; a fresh engine has none.
TEST_F(EnginePersonaTest, TheTargetTemperatureIsStoredWhileSetAndRemovedOnceNegative) {
    StoreCcdConfiguration(u"CCD2", world_.Scratch() / "support");
    ASSERT_EQ(Engine().SetUniqueId(u"CCD2"), S_OK);
    Variant target;
    Engine().GetDeviceConfigProperty(qvDevConfigCCDTargetTemperature, target.put());
    EXPECT_EQ(target.vt, VT_I4);
    EXPECT_EQ(target.lVal, -1);
    const std::u16string key = std::u16string(kQVComponentsRoot) + u"\\Detectors\\CCD2";
    const auto stored = [&]() -> std::optional<uint32_t> {
        HKEY component = 0;
        EXPECT_EQ(os::regOpenKey(HKEY_LOCAL_MACHINE, key.c_str(), &component), ERROR_SUCCESS);
        const auto value = QueryRegistryDword(component, u"dwTempSetPoint");
        os::regCloseKey(component);
        return value;
    };
    for (const auto& [set, expected] : {std::pair<Variant, std::optional<uint32_t>>{Variant(20.0), 20u},
                                        {Variant(int32_t{-1}), std::nullopt},
                                        {Variant(u"0"), 0u},
                                        {Variant(int32_t{-40}), std::nullopt}}) {
        Engine().SetDeviceConfigProperty(qvDevConfigCCDTargetTemperature, set, Variant::missing(),
                                         Variant::missing(), Variant::missing());
        ASSERT_EQ(Engine().Save(), S_OK);
        EXPECT_EQ(stored(), expected);
    }
    // A value that is no number is refused and the target stays.
    EXPECT_EQ(ComErrorStatus([&] {
                  return Engine().SetDeviceConfigProperty(qvDevConfigCCDTargetTemperature,
                                                          Variant(u"warm"), Variant::missing(),
                                                          Variant::missing(), Variant::missing());
              }),
              DISP_E_TYPEMISMATCH);
    EXPECT_EQ(Engine().Target(), std::make_pair(-40, false));
}

// A target temperature the store does not keep, or one without a component
// key to keep it in, is reported from the operation as a failure; removing a
// value that is not there is none.
TEST_F(EnginePersonaTest, ATargetTemperatureTheStoreDoesNotKeepIsReportedAsAFailure) {
    StoreCcdConfiguration(u"CCD2", world_.Scratch() / "support");
    ASSERT_EQ(Engine().SetUniqueId(u"CCD2"), S_OK);
    Engine().SetName(u"Bench CCD");
    Engine().SetTargetKelvin(250);
    ASSERT_EQ(Engine().SaveTargetTemperature(), S_OK);
    const auto failure = [&](const std::function<HRESULT()>& operation, const char16_t* function) {
        Engine().GetErrorInfo().Reset();
        const HRESULT hr = ComErrorStatus(operation);
        EXPECT_TRUE(FAILED(hr)) << os::utf16ToUtf8(function);
        EXPECT_NE(Engine().GetErrorInfo().GetDescription().find(function), std::u16string::npos)
            << os::utf16ToUtf8(Engine().GetErrorInfo().GetDescription());
        return hr;
    };
    Engine().SetTargetKelvin(260);
    os::injectAtomicCommitFailuresForTests(1000);
    failure([&] { return Engine().SaveTargetTemperature(); }, u"CQVCCDBase::SaveTargetTemperature");
    failure([&] { return Engine().RemoveTargetTemperature(); },
            u"CQVCCDBase::RemoveTargetTemperature");
    // The centre pixel and the linearisation values likewise.
    failure([&] { return Engine().SaveCenterPixel(); }, u"CQVCCDBase::SaveCenterPixel");
    failure([&] { return Engine().SaveLinearizeParams(); }, u"CQVCCDBase::SaveLinearizeParams");
    os::injectAtomicCommitFailuresForTests(0);
    const std::u16string key = std::u16string(kQVComponentsRoot) + u"\\Detectors\\CCD2";
    HKEY component = 0;
    ASSERT_EQ(os::regOpenKey(HKEY_LOCAL_MACHINE, key.c_str(), &component), ERROR_SUCCESS);
    EXPECT_EQ(QueryRegistryDword(component, u"dwTempSetPoint"), 250u);
    os::regCloseKey(component);
    ASSERT_EQ(Engine().RemoveTargetTemperature(), S_OK);
    EXPECT_EQ(Engine().RemoveTargetTemperature(), S_OK);

    // No id, so no key to open or create.
    Engine().SetUniqueId(u"");
    for (const auto& [operation, function] :
         {std::pair<std::function<HRESULT()>, const char16_t*>{
              [&] { return Engine().SaveTargetTemperature(); }, u"CQVCCDBase::SaveTargetTemperature"},
          {[&] { return Engine().RemoveTargetTemperature(); }, u"CQVCCDBase::RemoveTargetTemperature"}}) {
        EXPECT_EQ(failure(operation, function), E_FAIL);
        EXPECT_NE(Engine().GetErrorInfo().GetDescription().find(
                      u"Failed to get registry key for component [Bench CCD]"),
                  std::u16string::npos);
    }
}

// The stored target temperature (kelvin) goes to the detector at
// initialisation in the detector's units; without a converter to those
// units it is not sent as if it were in them, and the user is told.
TEST_F(EnginePersonaTest, TheTargetTemperatureIsSentInTheDetectorsUnitsOrNotAtAll) {
    for (const bool converter : {true, false}) {
        SCOPED_TRACE(converter);
        // An engine made now finds the units converter by its name.
        harness_.reset();
        harness_ = std::make_unique<DeviceHarness<TestCcd>>();
        ASSERT_EQ(Engine().SetDefaultUnits(qvutTemperature, qvuDegreesCelcius), S_OK);
        ASSERT_EQ(Engine().OpenCommunications(), S_OK);
        Engine().SetTargetKelvin(233);
        if (!converter) Engine().DropConverter();
        world_.Controller().ClearRecord();
        Engine().GetErrorInfo().Reset();
        bool handled = false;
        Engine().OnInitialized(QVMSG_INITIALIZE, 0, nullptr, handled);
        const auto sent = world_.Controller().Last(qv_std_detector_set_temperature_set_point);
        if (converter) {
            ASSERT_TRUE(sent);
            Variant value = sent->inputs.at(qv_pid_temperature);
            ASSERT_EQ(value.changeType(VT_R8), S_OK);
            EXPECT_NEAR(value.dblVal, -40.15, 1e-9);
        } else {
            EXPECT_FALSE(sent);
            EXPECT_NE(Engine().GetErrorInfo().GetDescription().find(u"target temperature"),
                      std::u16string::npos)
                << os::utf16ToUtf8(Engine().GetErrorInfo().GetDescription());
        }
    }
}

// The serial number is the engine's own property, taken as text; one the
// engine does not answer, such as the device number, is the detector base's.
TEST_F(EnginePersonaTest, TheSerialNumberIsTakenAsTextAndOtherPropertiesReachTheDetector) {
    for (const auto& [property, set, expected] :
         {std::tuple{qvDevConfigSerialNum, Variant(int32_t{4711}), Variant(u"4711")},
          std::tuple{qvDevConfigDeviceNum, Variant(int32_t{3}), Variant(int32_t{3})}}) {
        ASSERT_EQ(Engine().SetDeviceConfigProperty(property, set, Variant::missing(),
                                                   Variant::missing(), Variant::missing()),
                  S_OK);
        Variant value;
        ASSERT_EQ(Engine().GetDeviceConfigProperty(property, value.put()), S_OK);
        ASSERT_EQ(value.vt, expected.vt) << property;
        if (expected.vt == VT_BSTR)
            EXPECT_EQ(std::u16string(com::bstrView(value.bstrVal)), u"4711");
        else
            EXPECT_EQ(value.lVal, expected.lVal);
    }
}

// The settings text: the name, the selected converter when the list holds
// it, "Image" once an area keeps more than one row, one line per area in
// area order and a closing empty line.
TEST_F(EnginePersonaTest, TheSettingsTextNamesTheConverterTheKindAndEveryArea) {
    const auto summary = [&] {
        Variant text;
        Engine().GetDeviceConfigProperty(qvDevConfigCurrentSettingsAsString, text.put());
        EXPECT_EQ(text.vt, VT_BSTR);
        return std::u16string(com::bstrView(text.bstrVal));
    };
    // Nothing selected and no area yet.
    EXPECT_EQ(summary(), u"Name:[Unknown]\r\nSpectra\r\n\r\n");

    Connect();
    Engine().SetName(u"Bench CCD");
    // The last converter the controller lists is the one selected.
    std::u16string adcLine;
    int32_t selected = -1;
    com::BSTR text = nullptr;
    int32_t token = 0;
    for (Engine().GetFirstADC(&text, &token); text; Engine().GetNextADC(&text, &token)) {
        adcLine = std::u16string(com::bstrView(text)) + u"\r\n";
        selected = token;
        com::SysFreeString(text);
        text = nullptr;
    }
    ASSERT_FALSE(adcLine.empty());
    ASSERT_EQ(Engine().SetADC(selected), S_OK);
    Engine().DefineAcqFormat(1, 2);
    Engine().DefineArea(2, 1, 101, 512, 100, 2, 100);
    Engine().DefineArea(1, 1, 1, 1024, 100, 1, 100);
    const std::u16string areas =
        u"Area[1] xStart[1] yStart[1] xSize[1024] ySize[100] xBin[1] yBin[100]\r\n"
        u"Area[2] xStart[1] yStart[101] xSize[512] ySize[100] xBin[2] yBin[100]\r\n";
    EXPECT_EQ(summary(), u"Name:[Bench CCD]\r\n" + adcLine + u"Spectra\r\n" + areas + u"\r\n");
    Engine().DefineArea(2, 1, 101, 512, 100, 2, 50);
    EXPECT_NE(summary().find(u"\r\nImage\r\n"), std::u16string::npos);
}

// A client's centre pixel beyond what the stored value holds is saved as the
// nearest value it can hold; one that is not a number is saved as not set.
TEST_F(EnginePersonaTest, ACentrePixelBeyondTheStoredRangeIsSavedAtItsLimit) {
    StoreCcdConfiguration(u"CCD2", world_.Scratch() / "support");
    ASSERT_EQ(Engine().SetUniqueId(u"CCD2"), S_OK);
    Connect();
    struct Case {
        double centre;
        uint32_t stored;
    };
    for (const Case& c : {Case{512.57, 5125u}, Case{1e12, 0x7FFFFFFFu}, Case{-1e12, 0x80000000u},
                          Case{std::nan(""), 0u}}) {
        Engine().SetDeviceConfigProperty(qvDevConfigDetectorMCDCenterPixel, Variant(c.centre),
                                         Variant::missing(), Variant::missing(),
                                         Variant::missing());
        Engine().Save();
        HKEY component = 0;
        const std::u16string key = std::u16string(kQVComponentsRoot) + u"\\Detectors\\CCD2";
        ASSERT_EQ(os::regOpenKey(HKEY_LOCAL_MACHINE, key.c_str(), &component), ERROR_SUCCESS);
        EXPECT_EQ(ReadRegistryDword(component, u"dwCenterPixel"), c.stored) << c.centre;
        os::regCloseKey(component);
    }
}

TEST_F(EnginePersonaTest, RangeModeRefusesAnOverlapOutsideTheWindow) {
    Connect();
    SetMonochromator(300.0);
    int32_t covers = 0;
    Variant positions;
    for (int32_t overlap : {-1, 1024}) {
        try {
            Engine().CalculateRangeModePositions(500, 700, overlap, &covers, positions.put());
            ADD_FAILURE() << overlap;
        } catch (const _com_error& error) {
            EXPECT_EQ(error.Error(), E_INVALIDARG);
        }
    }
    ASSERT_EQ(Engine().CalculateRangeModePositions(500, 700, 10, &covers, positions.put()), S_OK);
    EXPECT_GE(covers, 2);
    // A window that starts before the chip or ends past its 1024 pixels
    // would take wavelengths of pixels that do not exist.
    ASSERT_FALSE(Engine().ExpAreas().empty());
    const CQVCCDArea kept = Engine().ExpAreas().front();
    for (const auto& [origin, size] : {std::pair{0, 100}, std::pair{1000, 100}, std::pair{1, 1025}}) {
        SCOPED_TRACE(testing::Message() << origin << " " << size);
        CQVCCDArea& window = Engine().ExpAreas().front();
        window.xOrigin = origin;
        window.xSize = size;
        try {
            Engine().CalculateRangeModePositions(500, 700, 10, &covers, positions.put());
            ADD_FAILURE() << "accepted";
        } catch (const _com_error& error) {
            EXPECT_EQ(error.Error(), E_INVALIDARG);
        }
        EXPECT_EQ(covers, 0);
    }
    Engine().ExpAreas().front() = kept;
    ASSERT_EQ(Engine().CalculateRangeModePositions(500, 700, 10, &covers, positions.put()), S_OK);
}

std::vector<double> DoublesOf(const Variant& array) {
    std::vector<double> values;
    if (array.vt != (VT_ARRAY | VT_R8)) return values;
    const uint64_t count = com::safeArrayElementCount(array.parray);
    for (int32_t i = 0; i < static_cast<int32_t>(count); ++i) {
        double value = 0;
        com::SafeArrayGetElement(array.parray, &i, &value);
        values.push_back(value);
    }
    return values;
}

// Without overlap each cover's window starts at most 0.01 nm below where the
// one before it ended (the first below the requested start) and the last
// one reaches past the requested end; a falling spectrum tiles the range
// from its last pixel. Without a monochromator everything is nanometres.
// A planned range answers its cover count and positions and keeps the
// pixel overlap it was asked with.
TEST_F(EnginePersonaTest, ARangeModeQuestionAnswersItsCoversAndKeepsTheOverlap) {
    Connect();
    SetMonochromator(300.0);
    const auto params = ParamsOf({{qvEOPCCDRangeBegin, Variant(500.0)},
                                  {qvEOPCCDRangeEnd, Variant(700.0)},
                                  {qvEOPCCDRangeModePixelOverlap, Variant(int32_t{12})}});
    ASSERT_EQ(Engine().ValidateGet(qvExpCmdCCDRangeModeInfo, params.get()), S_OK);
    EXPECT_EQ(Engine().PixelOverlap(), 12);
    const int32_t covers = params->Get(qvEOPCCDRangeNumberCovers).lVal;
    int32_t direct = 0;
    Variant expected;
    ASSERT_EQ(Engine().CalculateRangeModePositions(500, 700, 12, &direct, expected.put()), S_OK);
    EXPECT_GE(covers, 2);
    EXPECT_EQ(covers, direct);
    EXPECT_EQ(DoublesOf(params->Get(qvEOPCCDRangeModePostions)), DoublesOf(expected));
}

TEST_F(EnginePersonaTest, RangeModeCoversTileTheRangeFromEitherEndOfTheWindow) {
    Connect();
    std::vector<bool> rising;
    for (const int32_t direction : {1, -1}) {
        SCOPED_TRACE(direction);
        SetMonochromator(300.0, direction);
        int32_t count = 0;
        Variant positions;
        ASSERT_EQ(Engine().CalculateRangeModePositions(500, 700, 0, &count, positions.put()), S_OK);
        const std::vector<double> covers = DoublesOf(positions);
        ASSERT_EQ(covers.size(), static_cast<size_t>(count));
        ASSERT_GE(count, 2);
        double low = 0, high = 0;
        ASSERT_EQ(Engine().GetWavelengthCoverage(covers[0], qvuNanometers, &low, &high), S_OK);
        rising.push_back(low < high);
        double reach = 500;
        for (const double cover : covers) {
            double start = 0, end = 0;
            ASSERT_EQ(Engine().GetWavelengthCoverage(cover, qvuNanometers, &start, &end), S_OK);
            const double nearEnd = rising.back() ? start : end;
            const double farEnd = rising.back() ? end : start;
            EXPECT_LE(nearEnd, reach) << cover;
            EXPECT_GE(nearEnd, reach - 0.01 - 1e-9) << cover;
            EXPECT_GT(farEnd, nearEnd) << cover;
            reach = farEnd;
        }
        EXPECT_GT(reach, 700);
    }
    EXPECT_EQ(rising, (std::vector<bool>{false, true}));
}

// With the polynomial the window does not move with the position (pixel i
// is i nm): a start 0 to 0.01 nm above the near end is one cover at the far
// end; any other start spends the step budget and answers one position, the
// middle of the range. An odd overlap trims its half rounded down at each
// end: 5 trims 2 pixels (near end 2 nm, far end 1021 nm), 1 trims none.
TEST_F(EnginePersonaTest, RangeModeWithAFixedWindowFindsOneCoverOrAnswersTheMiddle) {
    Connect();
    Engine().SetMonoProperty(qvpMonoCurrentGrating, Variant(1200.0));
    Engine().SetLinearizationMode(1);
    const struct {
        double begin, end;
        int32_t overlap;
        std::vector<double> covers;
    } cases[] = {{0.005, 500, 0, {1023}}, {500, 700, 0, {600}}, {700, 500, 0, {600}},
                 {2.005, 500, 5, {1021}}, {0.005, 500, 1, {1023}}, {0.005, 500, 5, {250.0025}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.begin);
        SCOPED_TRACE(c.overlap);
        int32_t count = 0;
        Variant positions;
        ASSERT_EQ(Engine().CalculateRangeModePositions(c.begin, c.end, c.overlap, &count,
                                                       positions.put()),
                  S_OK);
        EXPECT_EQ(DoublesOf(positions), c.covers);
        EXPECT_EQ(count, static_cast<int32_t>(c.covers.size()));
    }
}

// A short focal length folds the spectrum near the grating's reach: a
// centre whose largest wavelength falls inside the chip is moved down to its
// smallest wavelength, and the cover is where the window was moved to, so
// it still sees the start of the range.
TEST_F(EnginePersonaTest, RangeModeKeepsTheCentreAMovedWindowWasComputedFor) {
    Connect();
    SetMonochromator(40.0);
    for (const double begin : {1430.0, 1446.0, 1478.0}) {
        SCOPED_TRACE(begin);
        int32_t count = 0;
        Variant positions;
        ASSERT_EQ(
            Engine().CalculateRangeModePositions(begin, begin + 1, 0, &count, positions.put()),
            S_OK);
        const std::vector<double> covers = DoublesOf(positions);
        ASSERT_EQ(covers.size(), 1u);
        double start = 0, end = 0;
        ASSERT_EQ(Engine().GetWavelengthCoverage(covers[0], qvuNanometers, &start, &end), S_OK);
        EXPECT_LE(std::min(start, end), begin) << covers[0];
        EXPECT_GE(std::max(start, end), begin + 1) << covers[0];
    }
}

// Every result is a new object and the one before it is emptied; with
// normalisation on, the caller gets the engine's own object with double
// copies divided by the reference value (2.0), which counts per second then
// scale, while the controller's object keeps the counts.
TEST_F(EnginePersonaTest, ResultsAreRenewedAndNormalisedCopiesAreHandedOut) {
    Connect();
    ComPtr<IQVResultsObject> first, second;
    ASSERT_EQ(Engine().GetResult(first.put()), S_OK);
    ASSERT_EQ(Engine().GetResult(second.put()), S_OK);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.get(), second.get());
    EXPECT_TRUE(ValuesOf(first.get()).empty());
    ASSERT_EQ(ValuesOf(second.get()).size(), 1u);
    EXPECT_EQ(ValuesOf(second.get())[0][3], 103);

    Engine().SetAutoNormalize(VARIANT_TRUE);
    ComPtr<IQVResultsObject> normalised;
    ASSERT_EQ(Engine().GetResult(normalised.put()), S_OK);
    ASSERT_TRUE(normalised);
    const ComPtr<IQVResultsProvider> filled = Engine().LastResults();
    EXPECT_NE(normalised.get(), static_cast<IQVResultsObject*>(filled.get()));
    ASSERT_EQ(ValuesOf(normalised.get()).size(), 1u);
    EXPECT_EQ(ValuesOf(normalised.get())[0][3], 51.5);
    ComPtr<IQVDataObject> data;
    normalised->GetFirstDataObject(data.put());
    ASSERT_TRUE(data);
    qvDataObjectDataFormat format = qvDFUndefined;
    data->get_DataFormat(&format);
    EXPECT_EQ(format, qvDFDouble);

    Engine().SetDefaultUnits(qvutDataUnits, qvuCountsPerSecond);
    Engine().SetStoredIntegrationTime(0.5);
    ComPtr<IQVResultsObject> scaled;
    ASSERT_EQ(Engine().GetResult(scaled.put()), S_OK);
    EXPECT_EQ(scaled.get(), normalised.get());
    ASSERT_EQ(ValuesOf(scaled.get()).size(), 1u);
    EXPECT_EQ(ValuesOf(scaled.get())[0][3], 103);
    const ComPtr<IQVResultsProvider> counts = Engine().LastResults();
    ASSERT_EQ(ValuesOf(counts.get()).size(), 1u);
    EXPECT_EQ(ValuesOf(counts.get())[0][3], 103);
}

}  // namespace
}  // namespace ccd_testing

namespace ccd_testing {
namespace {

using devicebase_testing::DeviceHarness;
using devicebase_testing::DeviceWorld;
using devicebase_testing::WorldOptions;

class ConfigDialogModelTest : public ::testing::Test {
protected:
    ConfigDialogModelTest() : world_(WorldOptions{false, false, false}) {
        RegisterCommonObjects();
        StoreCcdConfiguration(u"CCD1", world_.Scratch() / "support");
        harness_.engine->SetUniqueId(u"CCD1");
        harness_.engine->Load();
        harness_.engine->SetName(u"Detector A");
        harness_.engine->OpenCommunicationsEx(qvUSB, 4660, com::Variant(u"usb0"),
                                              com::Variant::missing(), com::Variant::missing(),
                                              com::Variant::missing(), com::Variant::missing());
    }
    DeviceWorld world_;
    DeviceHarness<TestEngine<CQVCCDBase>> harness_;
};

TEST_F(ConfigDialogModelTest, OpeningAUsbDetectorShowsItsProductIdAndNoTargetTemperature) {
    CQVCCDConfigModel model(*harness_.engine);
    const auto texts = CQVCCDConfigModel::Texts(model.Open());
    EXPECT_EQ(texts.at(u"commType"), u"USB");
    EXPECT_EQ(texts.at(u"portLabel"), u"Prod Id:");
    EXPECT_EQ(texts.at(u"port"), u"4660");
    EXPECT_EQ(texts.at(u"name"), u"Detector A");
    EXPECT_EQ(texts.at(u"targetTemperature"), u"-1");
    EXPECT_EQ(texts.at(u"override"), u"0");
    EXPECT_EQ(texts.at(u"c1"), u"1");
}

// A USB detector shows its prefix and its controller type's name; a stored
// target temperature checks the override, and OK with the box cleared stores
// none (-1).
TEST_F(ConfigDialogModelTest, AUsbDetectorShowsItsControllerAndAClearedOverrideStoresNoTemperature) {
    const Variant none{};
    harness_.engine->SetDeviceConfigProperty(qvDevConfigDevPrefix, Variant(u"QV"), none, none, none);
    harness_.engine->SetDeviceConfigProperty(qvDevConfigCCDTargetTemperature, Variant(int32_t{150}),
                                             none, none, none);
    const struct {
        int32_t type;
        const char16_t* name;
    } controllers[] = {{13, u"Sivrand"}, {22, u"Minivex"}, {23, u"uKT575"}, {7, u""}};
    for (const auto& c : controllers) {
        harness_.engine->SetDeviceConfigProperty(qvDevConfigControllerType, Variant(c.type), none,
                                                 none, none);
        const auto texts = CQVCCDConfigModel::Texts(CQVCCDConfigModel(*harness_.engine).Open());
        EXPECT_EQ(texts.at(u"controllerType"), c.name) << c.type;
        EXPECT_EQ(texts.at(u"prefix"), u"QV");
        EXPECT_EQ(texts.at(u"override"), u"1");
        EXPECT_EQ(texts.at(u"targetTemperature"), u"150");
    }
    CQVCCDConfigModel model(*harness_.engine);
    const QVComponentDialogRequest request = model.Request();
    request.act(u"field", u"override=0");
    EXPECT_EQ(request.act(u"OK", u""), u"");
    Variant target;
    harness_.engine->GetDeviceConfigProperty(qvDevConfigCCDTargetTemperature, target.put());
    int32_t stored = 0;
    target.toInt32(&stored);
    EXPECT_EQ(stored, -1);
}

TEST_F(ConfigDialogModelTest, OkWritesTheFieldsAndCancelWritesNothing) {
    CQVCCDConfigModel model(*harness_.engine);
    {
        // Cancel: the window calls nothing.
        const QVComponentDialogRequest request = model.Request();
        (void)request;
    }
    std::u16string name;
    harness_.engine->GetName(&name);
    EXPECT_EQ(name, u"Detector A");

    const QVComponentDialogRequest request = model.Request();
    for (const char16_t* field : {u"name=Detector B", u"commType=GPIB", u"port=7", u"override=1",
                                  u"targetTemperature=150", u"linearization=2", u"c0=1.5",
                                  u"logLevel=3", u"centerPixel=not a number"})
        request.act(u"field", field);
    // A field that holds no number: named, and nothing is applied while it stands.
    EXPECT_EQ(request.act(u"OK", u""), u"Please enter a number.");
    harness_.engine->GetName(&name);
    EXPECT_EQ(name, u"Detector A");
    EXPECT_DOUBLE_EQ(harness_.engine->CenterPixel(), 617.0);
    request.act(u"field", u"centerPixel=512.5");
    EXPECT_EQ(request.act(u"OK", u""), u"");
    harness_.engine->GetName(&name);
    EXPECT_EQ(name, u"Detector B");
    qvCommType type = no_comm;
    int32_t port = 0;
    harness_.engine->GetCommParams(&type, &port, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(type, qvGPIB);
    EXPECT_EQ(port, 7);
    Variant target, level;
    harness_.engine->GetDeviceConfigProperty(qvDevConfigCCDTargetTemperature, target.put());
    EXPECT_EQ(target.lVal, 150);
    harness_.engine->GetDeviceConfigProperty(qvDevConfigLogLevel, level.put());
    EXPECT_EQ(level.lVal, 3);
    int32_t mode = 0;
    harness_.engine->GetLinearizationMode(&mode);
    EXPECT_EQ(mode, 2);
    EXPECT_DOUBLE_EQ(harness_.engine->CenterPixel(), 512.5);
}

// OK tells the user of a number field that holds no number and applies
// nothing; a temperature the override does not use is not looked at.
TEST_F(ConfigDialogModelTest, OkNamesAFieldThatHoldsNoNumber) {
    struct Case {
        std::vector<const char16_t*> fields;
        const char16_t* prompt;
    };
    const Case cases[] = {
        {{u"port=7", u"c2=0.5", u"centerPixel=512.5"}, u""},
        {{u"port=seven"}, u"Please enter an integer."},
        {{u"override=1", u"targetTemperature=cold"}, u"Please enter an integer."},
        {{u"override=0", u"targetTemperature=cold"}, u""},
        {{u"c2=1,5"}, u"Please enter a number."},
        {{u"centerPixel="}, u"Please enter a number."},
        {{u"centerPixel=nan"}, u"Please enter a number."},
        {{u"c1=inf"}, u"Please enter a number."},
        {{u"c3=-Infinity"}, u"Please enter a number."},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        CQVCCDConfigModel model(*harness_.engine);
        const QVComponentDialogRequest request = model.Request();
        for (const char16_t* field : cases[i].fields) request.act(u"field", field);
        EXPECT_EQ(request.act(u"OK", u""), cases[i].prompt) << "case " << i;
    }
    // The fields that held no number kept what the first case stored.
    EXPECT_EQ(harness_.engine->CenterPixel(), 512.5);
    Variant stored;
    ASSERT_EQ(harness_.engine->GetLinearizationParams(stored.put()), S_OK);
    for (int32_t i = 1; i <= 5; ++i) {
        float value = 0;
        com::SafeArrayGetElement(stored.parray, &i, &value);
        EXPECT_TRUE(std::isfinite(value)) << "c" << i - 1;
    }
}

// Numbers are read as the dialog framework reads them: blanks around them
// and a sign are no reason to refuse a field.
TEST_F(ConfigDialogModelTest, OkReadsNumbersWithBlanksAroundThemAndASign) {
    CQVCCDConfigModel model(*harness_.engine);
    const QVComponentDialogRequest request = model.Request();
    for (const char16_t* field : {u"port= +7 ", u"override=1", u"targetTemperature=150 ",
                                  u"c2= -0.5", u"centerPixel=512.5 "})
        request.act(u"field", field);
    EXPECT_EQ(request.act(u"OK", u""), u"");
    int32_t port = 0;
    harness_.engine->GetCommParams(nullptr, &port, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(port, 7);
    Variant target, stored;
    harness_.engine->GetDeviceConfigProperty(qvDevConfigCCDTargetTemperature, target.put());
    int32_t kelvin = 0;
    target.toInt32(&kelvin);
    EXPECT_EQ(kelvin, 150);
    EXPECT_DOUBLE_EQ(harness_.engine->CenterPixel(), 512.5);
    ASSERT_EQ(harness_.engine->GetLinearizationParams(stored.put()), S_OK);
    float c2 = 0;
    int32_t third = 3;
    com::SafeArrayGetElement(stored.parray, &third, &c2);
    EXPECT_EQ(c2, -0.5f);
}

// A field that begins with a number and goes on with something else holds no
// number either: OK applies nothing, so the engine keeps its values, never
// the number's start.
TEST_F(ConfigDialogModelTest, OkKeepsTheValueOfAFieldThatOnlyBeginsWithANumber) {
    Variant before;
    harness_.engine->GetDeviceConfigProperty(qvDevConfigLogLevel, before.put());
    ASSERT_NE(before.lVal, 2);
    CQVCCDConfigModel model(*harness_.engine);
    const QVComponentDialogRequest request = model.Request();
    for (const char16_t* field :
         {u"port=12abc", u"c0=2.5x", u"centerPixel=512.5 px", u"logLevel=2.5"})
        request.act(u"field", field);
    EXPECT_EQ(request.act(u"OK", u""), u"Please enter an integer.");
    int32_t port = 0;
    harness_.engine->GetCommParams(nullptr, &port, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(port, 4660);
    EXPECT_DOUBLE_EQ(harness_.engine->CenterPixel(), 617.0);
    Variant stored, level;
    ASSERT_EQ(harness_.engine->GetLinearizationParams(stored.put()), S_OK);
    float c0 = -1;
    int32_t first = 1;
    com::SafeArrayGetElement(stored.parray, &first, &c0);
    EXPECT_EQ(c0, 0.0f);
    harness_.engine->GetDeviceConfigProperty(qvDevConfigLogLevel, level.put());
    EXPECT_EQ(level.lVal, before.lVal);
}

// A support folder whose name the narrow character set cannot hold shows
// whole and is kept whole by OK.
TEST_F(ConfigDialogModelTest, OkKeepsASupportFolderNamedOutsideTheNarrowCharacterSet) {
    const std::u16string folder = u"/data/\u0442\u0430\u0431\u043b\u0438\u0446\u044b/ccd\\";
    harness_.engine->SetDeviceConfigProperty(qvDevConfigTabFilePath, Variant(folder.c_str()),
                                             Variant::missing(), Variant::missing(),
                                             Variant::missing());
    CQVCCDConfigModel model(*harness_.engine);
    const QVComponentDialogRequest request = model.Request();
    EXPECT_TRUE(request.texts.at(u"supportFolder") == folder);
    for (const auto& [name, text] : request.texts) request.act(u"field", name + u"=" + text);
    request.act(u"OK", u"");
    Variant stored;
    harness_.engine->GetDeviceConfigProperty(qvDevConfigTabFilePath, stored.put());
    std::u16string text;
    stored.toText(&text);
    EXPECT_TRUE(text == folder) << kestrola::os::utf16ToUtf8(text);
}

// A calibration opened in the dialog and closed with OK untouched is the
// calibration it was: the fields show every coefficient and the centre
// pixel to the last digit they hold.
TEST_F(ConfigDialogModelTest, OkWithoutAnEditKeepsEveryCoefficientAndTheCentrePixelExactly) {
    const std::array<float, 5> coefficients{-12.3456789f, 1.00000012f, 1.23456789e-5f,
                                            -7.65432109e-9f, 3.14159274e-13f};
    com::SAFEARRAY* array = com::SafeArrayCreateVector(VT_R4, 1, 5);
    std::copy(coefficients.begin(), coefficients.end(), static_cast<float*>(array->pvData));
    ASSERT_EQ(harness_.engine->SetLinearizationParams(Variant::adoptArray(array, VT_R4)), S_OK);
    harness_.engine->SetDeviceConfigProperty(qvDevConfigDetectorMCDCenterPixel,
                                             Variant(511.123456789), Variant::missing(),
                                             Variant::missing(), Variant::missing());

    CQVCCDConfigModel model(*harness_.engine);
    const QVComponentDialogRequest request = model.Request();
    // What the window hands back: each field as it was shown.
    for (const auto& [name, text] : request.texts) request.act(u"field", name + u"=" + text);
    request.act(u"OK", u"");

    Variant stored;
    ASSERT_EQ(harness_.engine->GetLinearizationParams(stored.put()), S_OK);
    for (int32_t i = 1; i <= 5; ++i) {
        float value = 0;
        com::SafeArrayGetElement(stored.parray, &i, &value);
        EXPECT_EQ(value, coefficients[static_cast<size_t>(i - 1)]) << "c" << i - 1;
    }
    EXPECT_EQ(harness_.engine->CenterPixel(), 511.123456789);
}

}  // namespace
}  // namespace ccd_testing

namespace ccd_testing {
namespace {

// A one-dimensional spectrum of `points` values starting at chip column
// `offset`.
ComPtr<IQVDataProvider> Spectrum(int32_t points, int32_t offset) {
    ComPtr<IQVDataProvider> data;
    EXPECT_EQ(com::createInstance(kQVDataObjectProgId, &data), S_OK);
    data->Initialize(qvDFInt32, 1, &points, Variant::missing(), Variant::missing());
    data->SetOffset(1, offset);
    return data;
}

std::vector<double> AxisValues(IQVAxis* axis) {
    Variant raw;
    axis->GetValuesByArray(raw.put());
    std::vector<double> values;
    for (int32_t i = 0; i < static_cast<int32_t>(com::safeArrayElementCount(raw.parray)); ++i) {
        double value = 0;
        com::SafeArrayGetElement(raw.parray, &i, &value);
        values.push_back(value);
    }
    return values;
}

TEST_F(EnginePersonaTest, SpatialAxesFollowTheBinningAndThePixelSpacing) {
    Connect();
    Engine().DefineAcqFormat(1, 1);
    Engine().DefineArea(1, 1, 1, 20, 256, 4, 256);
    struct Case {
        qvDataAxisType type;
        int32_t offset;
        std::vector<double> expected;
        qvUnits units;
    };
    for (const Case& c :
         {Case{qvDATPixel, 1, {2.5, 6.5, 10.5}, qvuPixels},
          Case{qvDATMillimeters, 0, {0, 0.026, 0.052}, qvuMillimeters},
          Case{qvDATMicrometers, 0, {0, 26, 52}, qvuMicrons},
          // A client's data offset at the top of the integers:
          // the columns count on past it.
          Case{qvDATPixel, 2147483646, {2147483647.5, 2147483651.5, 2147483655.5}, qvuPixels},
          Case{qvDATMicrometers, 2147483646,
               {2147483646.0 * 26, 2147483647.0 * 26, 2147483648.0 * 26}, qvuMicrons}}) {
        ComPtr<IQVDataProvider> data = Spectrum(3, c.offset);
        ComPtr<IQVAxis> axis;
        ASSERT_EQ(Engine().GetAxisAs(data.get(), 1, c.type, axis.put()), S_OK);
        const auto values = AxisValues(axis.get());
        ASSERT_EQ(values.size(), c.expected.size());
        for (size_t i = 0; i < values.size(); ++i) EXPECT_NEAR(values[i], c.expected[i], 1e-9);
        // The axis and the data both name the spatial units.
        qvUnits units = qvuUndefined;
        axis->get_Units(&units);
        EXPECT_EQ(units, c.units) << "axis type " << c.type;
        com::BStr label;
        axis->get_Label(label.put());
        EXPECT_EQ(label.str(), u"Spatial");
        Variant dataUnits;
        data->GetPropertyValue(qvDIPXAxisUnitsVal, dataUnits.put());
        EXPECT_EQ(dataUnits.lVal, c.units) << "axis type " << c.type;
    }
    ComPtr<IQVDataProvider> data = Spectrum(3, 0);
    ComPtr<IQVAxis> axis;
    EXPECT_EQ(Engine().GetAxisAs(data.get(), 1, static_cast<qvDataAxisType>(9), axis.put()), E_FAIL);
}

// Each data object of a result gets the engine's first axis type on its
// axis 1 and, when it has two dimensions, the second on its axis 2.
TEST_F(EnginePersonaTest, TheResultsAxesTakeTheEnginesTypesByTheirDimensions) {
    Connect();
    for (const auto& [index, type] : {std::pair{0, qvDATPixel}, std::pair{1, qvDATMicrometers}})
        ASSERT_EQ(Engine().ActionSet(qvExpCmdSetAxisDisplayType,
                                     ParamsOf({{qvEOPValue, Variant(int32_t{type})}, {qvEOPIndex, Variant(index)}}).get()),
                  S_OK);
    const auto units = [](IQVDataProvider* data, int32_t which) {
        ComPtr<IQVAxis> axis;
        data->GetAxis(which, axis.put());
        qvUnits u = qvuUndefined;
        if (axis) axis->get_Units(&u);
        return u;
    };
    ComPtr<IQVDataProvider> spectrum = Spectrum(3, 4);
    ComPtr<IQVDataProvider> image;
    ASSERT_EQ(com::createInstance(kQVDataObjectProgId, &image), S_OK);
    int32_t sizes[2] = {3, 2};
    image->Initialize(qvDFInt32, 2, sizes, Variant::missing(), Variant::missing());
    image->SetOffset(1, 4);
    for (IQVDataProvider* data : {spectrum.get(), image.get()}) {
        SCOPED_TRACE(data == image.get() ? "image" : "spectrum");
        ComPtr<IQVResultsProvider> results;
        ASSERT_EQ(com::createInstance(kQVResultsProgId, &results), S_OK);
        ASSERT_EQ(results->AppendDataObject(data, Variant::missing()), S_OK);
        ComPtr<IQVResultsObject> result;
        ASSERT_EQ(results->QueryInterface(IQVResultsObject::iid, result.putVoid()), S_OK);
        ASSERT_EQ(Engine().ApplyResultAxisTypes(result.get()), S_OK);
        ComPtr<IQVAxis> first;
        data->GetAxis(1, first.put());
        ASSERT_TRUE(first);
        EXPECT_EQ(AxisValues(first.get()), (std::vector<double>{4, 5, 6})) << "pixels from the offset";
    }
    EXPECT_EQ(units(image.get(), 2), qvuMicrons);
}

// The automatic offset correction: the first result sets the reference
// (the mean of its last overlap/2 values), each later one is shifted so that
// the mean of its first values meets it. The values are read by the data's
// own format.
TEST_F(EnginePersonaTest, TheOffsetCorrectionReadsTheValuesByTheirFormat) {
    Connect();
    Engine().SetAutoCorrect(1);
    Engine().SetPixelOverlap(4);
    const auto result = ResultOfValues;
    for (qvDataObjectDataFormat format : {qvDFInt32, qvDFUInt16, qvDFFloat, qvDFDouble}) {
        Engine().ResetAutoCorrect();
        // Reference: the last two values, 300 and 302, mean 301.
        auto reference = result(format, {1, 2, 300, 302});
        ASSERT_EQ(Engine().AutoCorrectResult(reference.get()), S_OK);
        // Next: the first two, 100 and 104, mean 102: everything moves by 199.
        auto next = result(format, {100, 104, 150, 160});
        ASSERT_EQ(Engine().AutoCorrectResult(next.get()), S_OK);
        EXPECT_EQ(ValuesOf(next.get()), (std::vector<std::vector<double>>{{299, 303, 349, 359}}))
            << "format " << format;
        // The next reference is this result's end: (349 + 359) / 2 = 354.
        auto third = result(format, {4, 4, 0, 0});
        ASSERT_EQ(Engine().AutoCorrectResult(third.get()), S_OK);
        EXPECT_EQ(ValuesOf(third.get()), (std::vector<std::vector<double>>{{354, 354, 350, 350}}))
            << "format " << format;
    }
}

// The window is half the pixel overlap at each end (7 averages 3 points, 0
// none); switched off, nothing is touched, even after a reset.
TEST_F(EnginePersonaTest, TheOffsetCorrectionWindowIsHalfTheOverlapAndOffLeavesTheData) {
    Connect();
    const auto result = [](const std::vector<double>& values) {
        return ResultOfValues(qvDFInt32, values);
    };
    struct Case {
        uint8_t enabled;
        int32_t overlap;
        std::vector<double> expected;  // the second result after the correction
    };
    const Case cases[] = {
        {1, 0, {10, 20, 30, 40}},       // no points averaged: adds 0
        {1, 7, {90, 100, 110, 120}},    // ends (200 + 100 + 0) / 3 = 100, starts 20: +80
        {1, 1, {10, 20, 30, 40}},       // 1 / 2 = 0 points
        {0, 7, {10, 20, 30, 40}},       // off
    };
    for (const Case& c : cases) {
        Engine().SetAutoCorrect(c.enabled);
        Engine().SetPixelOverlap(c.overlap);
        Engine().ResetAutoCorrect();
        auto reference = result({5, 200, 100, 0});
        ASSERT_EQ(Engine().AutoCorrectResult(reference.get()), S_OK);
        EXPECT_EQ(ValuesOf(reference.get()), (std::vector<std::vector<double>>{{5, 200, 100, 0}}));
        auto next = result({10, 20, 30, 40});
        ASSERT_EQ(Engine().AutoCorrectResult(next.get()), S_OK);
        EXPECT_EQ(ValuesOf(next.get()), (std::vector<std::vector<double>>{c.expected}))
            << "enabled " << int(c.enabled) << ", overlap " << c.overlap;
    }
}

// The levels are the means over the first dimension of the data: in a
// result of two rows both ends are those of its first row, so the end level
// of an image is not taken from the end of its last row.
TEST_F(EnginePersonaTest, TheOffsetCorrectionMeasuresTheFirstDimension) {
    Connect();
    Engine().SetAutoCorrect(1);
    Engine().SetPixelOverlap(4);
    Engine().ResetAutoCorrect();
    ComPtr<IQVResultsProvider> reference;
    ASSERT_EQ(com::createInstance(kQVResultsProgId, &reference), S_OK);
    ComPtr<IQVDataProvider> image;
    ASSERT_EQ(com::createInstance(kQVDataObjectProgId, &image), S_OK);
    int32_t sizes[2] = {4, 2};
    ASSERT_EQ(image->Initialize(qvDFInt32, 2, sizes, Variant::missing(), Variant::missing()), S_OK);
    const double rows[2][4] = {{0, 0, 100, 100}, {0, 0, 500, 500}};
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 4; ++x) {
            int32_t index[2] = {x + 1, y + 1};
            ASSERT_EQ(image->SetElement(2, index, Variant(rows[y][x])), S_OK);
        }
    ASSERT_EQ(reference->AppendDataObject(image.get(), Variant::missing()), S_OK);
    ASSERT_EQ(Engine().AutoCorrectResult(reference.get()), S_OK);
    auto next = ResultOfValues(qvDFInt32, {10, 10, 20, 20});
    ASSERT_EQ(Engine().AutoCorrectResult(next.get()), S_OK);
    EXPECT_EQ(ValuesOf(next.get()), (std::vector<std::vector<double>>{{100, 100, 110, 110}}))
        << "the first row ends at 100";
}

// Real values beyond the 32-bit range, or no number at all, are taken at
// the range's ends and as 0 when the levels are measured.
TEST_F(EnginePersonaTest, TheOffsetCorrectionHoldsRealValuesBeyondTheIntegerRange) {
    Connect();
    Engine().SetAutoCorrect(1);
    Engine().SetPixelOverlap(4);
    const auto result = [](const std::vector<double>& values) {
        return ResultOfValues(qvDFDouble, values);
    };
    struct Case {
        double a, b;      // the reference's last two values
        double expected;  // the level they give: the next result starts there
    };
    const Case cases[] = {
        {1e300, 100, (2147483647.0 + 100) / 2 - 0.5},  // the sum is halved, truncated
        {-1e300, -100, (-2147483648.0 - 100) / 2},
        {std::nan(""), 40, 20},
    };
    for (const Case& c : cases) {
        Engine().ResetAutoCorrect();
        auto reference = result({0, 0, c.a, c.b});
        ASSERT_EQ(Engine().AutoCorrectResult(reference.get()), S_OK);
        auto next = result({0, 0, 5, 5});
        ASSERT_EQ(Engine().AutoCorrectResult(next.get()), S_OK);
        const auto values = ValuesOf(next.get());
        ASSERT_EQ(values.size(), 1u);
        EXPECT_EQ(values[0][0], c.expected) << "reference ends " << c.a << ", " << c.b;
    }
}

TEST_F(EnginePersonaTest, APolynomialWithTheInitialCoefficientsMapsPixelsToTheirIndex) {
    Connect();
    Engine().SetLinearizationMode(1);
    ComPtr<IQVDataProvider> data = Spectrum(4, 1);
    ComPtr<IQVAxis> axis;
    ASSERT_EQ(Engine().GetAxisAs(data.get(), 1, qvDATWavelength, axis.put()), S_OK);
    EXPECT_EQ(AxisValues(axis.get()), (std::vector<double>{0, 1, 2, 3}));
    // Columns past the integers are held at the last pixel.
    ComPtr<IQVDataProvider> top = Spectrum(4, 2147483646);
    ComPtr<IQVAxis> held;
    ASSERT_EQ(Engine().GetAxisAs(top.get(), 1, qvDATWavelength, held.put()), S_OK);
    EXPECT_EQ(AxisValues(held.get()),
              (std::vector<double>{2147483645, 2147483646, 2147483647, 2147483647}));
}

// A wavelength axis follows the linearization settings in force when it is
// made, also once a linearizer exists from an earlier axis.
TEST_F(EnginePersonaTest, AWavelengthAxisFollowsTheSettingsChangedAfterAnEarlierAxis) {
    Connect();
    SetMonochromator(300.0);
    const auto wavelengths = [&] {
        ComPtr<IQVDataProvider> data = Spectrum(4, 1);
        ComPtr<IQVAxis> axis;
        EXPECT_EQ(Engine().GetAxisAs(data.get(), 1, qvDATWavelength, axis.put()), S_OK);
        return axis ? AxisValues(axis.get()) : std::vector<double>{};
    };
    const auto floats = [](std::vector<float> values) {
        com::SAFEARRAY* array = com::SafeArrayCreateVector(VT_R4, 1, static_cast<uint32_t>(values.size()));
        for (int32_t i = 1; i <= static_cast<int32_t>(values.size()); ++i)
            com::SafeArrayPutElement(array, &i, &values[static_cast<size_t>(i - 1)]);
        return Variant::adoptArray(array, VT_R4);
    };
    const std::vector<double> grating = wavelengths();
    ASSERT_EQ(grating.size(), 4u);
    EXPECT_NE(grating, (std::vector<double>{0, 1, 2, 3}));

    struct Case {
        const char* what;
        std::function<void()> change;
        std::vector<double> expected;
    };
    const Case cases[] = {
        {"hardware mode", [&] { Engine().SetLinearizationMode(1); }, {0, 1, 2, 3}},
        {"new hardware coefficients",
         [&] {
             Engine().SetDeviceConfigProperty(qvDevConfigFitParameters, floats({0, 2, 0, 0, 0}),
                                              Variant::missing(), Variant::missing(), Variant::missing());
         },
         {0, 2, 4, 6}},
        {"software mode", [&] { Engine().SetLinearizationMode(2); }, {0, 1, 2, 3}},
        {"new software coefficients",
         [&] { EXPECT_EQ(Engine().SetLinearizationParams(floats({5, 1, 0, 0, 0})), S_OK); },
         {5, 6, 7, 8}},
        {"refused software coefficients",
         [&] { EXPECT_EQ(Engine().SetLinearizationParams(Variant(int32_t{3})), E_FAIL); },
         {5, 6, 7, 8}},
        {"grating equation again", [&] { Engine().SetLinearizationMode(0); }, grating},
    };
    for (const Case& c : cases) {
        c.change();
        const std::vector<double> got = wavelengths();
        ASSERT_EQ(got.size(), c.expected.size()) << c.what;
        for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.expected[i], 1e-6) << c.what << " " << i;
    }
}

// A result's axes were never linearized: axis 1 runs over the data's n
// points from 0 and value v becomes the wavelength of pixel offset + v;
// with the initial coefficients a pixel maps to its index.
TEST_F(EnginePersonaTest, LinearizeResultMapsEachAxisValueFromTheDataOffset) {
    Connect();
    Engine().SetLinearizationMode(1);
    EXPECT_EQ(Engine().LinearizeResult(nullptr), E_POINTER);
    ComPtr<IQVResultsProvider> results;
    ASSERT_EQ(com::createInstance(kQVResultsProgId, &results), S_OK);
    ComPtr<IQVDataProvider> data = Spectrum(4, 10);
    results->AppendDataObject(data.get(), Variant::missing());
    ComPtr<IQVResultsObject> result;
    ASSERT_EQ(results->QueryInterface(IQVResultsObject::iid, result.putVoid()), S_OK);

    ASSERT_EQ(Engine().LinearizeResult(result.get()), S_OK);
    ComPtr<IQVAxis> linearized;
    data->GetAxis(1, linearized.put());
    EXPECT_EQ(AxisValues(linearized.get()), (std::vector<double>{10, 11, 12, 13}));
    com::BStr label;
    linearized->get_Label(label.put());
    EXPECT_EQ(label.str(), u"Wavelength");
    Variant units;
    data->GetPropertyValue(qvDIPXAxisUnitsVal, units.put());
    EXPECT_EQ(units.lVal, qvuNanometers);

    // Pixels beyond the integers are held at the last one, not wrapped
    // (the data would then run backwards and be flipped).
    ComPtr<IQVResultsProvider> far;
    ASSERT_EQ(com::createInstance(kQVResultsProgId, &far), S_OK);
    ComPtr<IQVDataProvider> top = Spectrum(4, 2147483646);
    far->AppendDataObject(top.get(), Variant::missing());
    ComPtr<IQVResultsObject> farResult;
    ASSERT_EQ(far->QueryInterface(IQVResultsObject::iid, farResult.putVoid()), S_OK);
    ASSERT_EQ(Engine().LinearizeResult(farResult.get()), S_OK);
    ComPtr<IQVAxis> held;
    top->GetAxis(1, held.put());
    EXPECT_EQ(AxisValues(held.get()),
              (std::vector<double>{2147483646, 2147483647, 2147483647, 2147483647}));
}

// A monochromator's geometry is copied at SetMono, its exit port choosing
// the axial or the lateral values; an object that is no monochromator
// leaves none associated and the copied table in use.
TEST_F(EnginePersonaTest, SetMonoTakesTheGeometryOfTheChosenExitPort) {
    Connect();
    using kestrola::hw::testing::StandInMono;
    // Axial and lateral geometry swapped between the two.
    const auto mono = [](double axialFocus, double lateralFocus) {
        auto m = com::makeObject<StandInMono>();
        m->SetHardware(qvpMonoCurrentGrating, 1200.0);
        m->SetHardware(qvpMonoIncludedAngle, 30.0);
        m->SetHardware(qvpMonoOrder, int32_t{1});
        m->SetHardware(qvpMonoFocalLengthAxial, axialFocus);
        m->SetHardware(qvpMonoFocalLengthLateral, lateralFocus);
        m->SetHardware(qvpMonoMCDWavelengthDirectionAxial, int32_t{1});
        m->SetHardware(qvpMonoMCDWavelengthDirectionLateral, int32_t{1});
        m->SetCurrentGrating(1200.0);
        return m;
    };
    auto first = mono(300.0, 500.0), second = mono(500.0, 300.0);
    ComPtr<IQVSystemReqd> held;
    EXPECT_EQ(Engine().GetMono(held.put()), E_FAIL) << "none associated yet";
    const auto wavelengths = [&](StandInMono* m, VARIANT_BOOL axial) {
        EXPECT_EQ(Engine().SetMono(m, axial), S_OK);
        Engine().SetMonoProperty(qvpMonoCurrentWavelength, Variant(500.0));
        ComPtr<IQVDataProvider> data = Spectrum(4, 1);
        ComPtr<IQVAxis> axis;
        EXPECT_EQ(Engine().GetAxisAs(data.get(), 1, qvDATWavelength, axis.put()), S_OK);
        return axis ? AxisValues(axis.get()) : std::vector<double>{};
    };
    const std::vector<double> axial300 = wavelengths(first.get(), VARIANT_TRUE);
    ASSERT_EQ(axial300.size(), 4u);
    EXPECT_NE(axial300, wavelengths(second.get(), VARIANT_TRUE));
    EXPECT_EQ(wavelengths(second.get(), VARIANT_FALSE), axial300) << "lateral 300 mm";
    ASSERT_EQ(Engine().GetMono(held.put()), S_OK);
    EXPECT_EQ(held.get(), static_cast<IQVSystemReqd*>(second.get()));

    // No monochromator: none stays associated, the table goes on.
    using NotAMono = kestrola::hw::testing::NotImplementedDispatch<
        kestrola::hw::testing::NotImplementedSystem<IQVSystemReqd>>;
    auto other = com::makeObject<com::Object<NotAMono>>();
    EXPECT_NE(Engine().SetMono(other.get(), VARIANT_FALSE), S_OK);
    held.reset();
    EXPECT_EQ(Engine().GetMono(held.put()), E_FAIL);
    ComPtr<IQVDataProvider> data = Spectrum(4, 1);
    ComPtr<IQVAxis> axis;
    ASSERT_EQ(Engine().GetAxisAs(data.get(), 1, qvDATWavelength, axis.put()), S_OK);
    EXPECT_EQ(AxisValues(axis.get()), axial300) << "the copied table, its lateral 300 mm";
}

// With the monochromator's units in wavenumbers the axis is converted into
// them and the data flipped so that it rises.
TEST_F(EnginePersonaTest, AWavenumberAxisIsConvertedAndFlippedToRise) {
    Connect();
    Engine().SetLinearizationMode(2);
    com::SAFEARRAY* array = com::SafeArrayCreateVector(VT_R4, 1, 5);
    const float coefficients[5] = {500, 1, 0, 0, 0};
    for (int32_t i = 1; i <= 5; ++i) com::SafeArrayPutElement(array, &i, &coefficients[i - 1]);
    ASSERT_EQ(Engine().SetLinearizationParams(Variant::adoptArray(array, VT_R4)), S_OK);
    auto mono = com::makeObject<kestrola::hw::testing::StandInMono>();
    mono->SetCurrentGrating(1200.0);
    mono->UseDefaultUnits(qvuWavenumbers);
    ASSERT_EQ(Engine().SetMono(mono.get(), VARIANT_TRUE), S_OK);
    ComPtr<IQVDataProvider> data = Spectrum(4, 1);
    ComPtr<IQVAxis> axis;
    ASSERT_EQ(Engine().GetAxisAs(data.get(), 1, qvDATWavelength, axis.put()), S_OK);
    const std::vector<double> values = AxisValues(axis.get());
    ASSERT_EQ(values.size(), 4u);
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_NEAR(values[i], 1e7 / (503.0 - static_cast<double>(i)), 1e-3) << i;
    Variant units;
    data->GetPropertyValue(qvDIPXAxisUnitsVal, units.put());
    EXPECT_EQ(units.lVal, qvuWavenumbers);
}

// With a monochromator in wavenumbers, coverage and covers cross in its
// units: the window of pixel p at 500 + p nm is 20000 to 1e7/1523 cm-1
// whatever units are asked, a start the fixed window meets is one cover
// at its far end, converted back; a start it cannot meet answers the
// middle of the range in nanometres, unconverted (the converter keeps
// thousandths).
TEST_F(EnginePersonaTest, CoverageAndCoversCrossInTheMonochromatorsUnits) {
    Connect();
    Engine().SetLinearizationMode(2);
    com::SAFEARRAY* array = com::SafeArrayCreateVector(VT_R4, 1, 5);
    const float coefficients[5] = {500, 1, 0, 0, 0};
    for (int32_t i = 1; i <= 5; ++i) com::SafeArrayPutElement(array, &i, &coefficients[i - 1]);
    ASSERT_EQ(Engine().SetLinearizationParams(Variant::adoptArray(array, VT_R4)), S_OK);
    auto mono = com::makeObject<kestrola::hw::testing::StandInMono>();
    mono->SetCurrentGrating(1200.0);
    mono->UseDefaultUnits(qvuWavenumbers);
    ASSERT_EQ(Engine().SetMono(mono.get(), VARIANT_TRUE), S_OK);
    Engine().SetMonoProperty(qvpMonoCurrentGrating, Variant(1200.0));
    for (const qvUnits asked : {qvuNanometers, qvuWavenumbers, qvuElectronVolts}) {
        double start = 0, end = 0;
        ASSERT_EQ(Engine().GetWavelengthCoverage(18000.0, asked, &start, &end), S_OK);
        EXPECT_NEAR(start, 20000.0, 1e-3) << asked;
        EXPECT_NEAR(end, 1e7 / 1523.0, 1e-3) << asked;
    }
    const struct {
        double begin, end;
        double cover;
    } cases[] = {{20000.0, 15000.0, 1e7 / 1523.0},
                 {19000.0, 15000.0, (1e7 / 19000.0 + 1e7 / 15000.0) / 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.begin);
        int32_t count = 0;
        Variant positions;
        ASSERT_EQ(Engine().CalculateRangeModePositions(c.begin, c.end, 0, &count, positions.put()),
                  S_OK);
        const std::vector<double> covers = DoublesOf(positions);
        ASSERT_EQ(count, 1);
        ASSERT_EQ(covers.size(), 1u);
        EXPECT_NEAR(covers[0], c.cover, 1e-3);
    }
}

}  // namespace
}  // namespace ccd_testing

namespace ccd_testing {
namespace {

TEST(AddressCheckTest, OnlyDecimalDottedQuadsAreAddresses) {
    struct Case {
        const char* address;
        bool valid;
    };
    for (const Case& c : {Case{"192.168.0.7", true}, Case{"192.168.0.256", false},
                          Case{"1.2.3", false}, Case{"010.1.1.1", false},
                          Case{"0x0a.1.1.1", false}, Case{"No Entry Found", false},
                          Case{"10.1.1.1 junk", false}})
        EXPECT_EQ(CQVCCDAddressModel::IsValidAddress(c.address), c.valid) << c.address;
}

class AddressDialogModelTest : public EnginePersonaTest {
protected:
    void SetUp() override {
        Engine().OpenCommunicationsEx(qvIP, 1, Variant(u"ccd1"), Variant::missing(),
                                      Variant::missing(), Variant::missing(), Variant::missing());
        world_.Controller().Answer(qv_std_device_can_set_hardware_address,
                                   {{qv_pid_parameter_value, Variant(true)},
                                    {qv_pid_value_token, Variant(int32_t{1})}});
    }
    CQVCCDAddressModel Model() {
        return CQVCCDAddressModel(Engine(), [](const std::string&) { return std::nullopt; });
    }
};

TEST_F(AddressDialogModelTest, AnUnknownNameShowsNoEntryAndItCannotBeAccepted) {
    CQVCCDAddressModel model = Model();
    const auto opened = model.Open();
    EXPECT_EQ(opened.current, u"No Entry Found");
    EXPECT_EQ(model.Accept(opened.next), u"INVALID IP ADDRESS");
    EXPECT_EQ(world_.Controller().CountOf(qv_std_device_set_hardware_address), 0u);
}

// A networked controller learns its firmware version from the version read;
// whether its address can change is asked only after that read.
TEST_F(AddressDialogModelTest, OpeningReadsTheFirmwareVersionBeforeAskingWhetherTheAddressCanChange) {
    world_.Controller().ClearRecord();
    CQVCCDAddressModel model = Model();
    EXPECT_EQ(model.Open().current, u"No Entry Found");
    const auto commands = world_.Controller().CommandIds();
    const auto asked = std::find(commands.begin(), commands.end(), qv_std_device_can_set_hardware_address);
    ASSERT_NE(asked, commands.end());
    EXPECT_NE(std::find(commands.begin(), asked, qv_std_get_firmware_version), asked);
}

// An engine that never connected through its component (a configuration
// opened first) connects for the dialog as its COM object's: the controller
// is given that object as its device.
TEST_F(AddressDialogModelTest, OpeningConnectsTheEngineAsItsComObjects) {
    Engine().CloseCommunications();
    Engine().SetComponentInterface(nullptr);
    Engine().SetComObject(harness_->component->identity());
    CQVCCDAddressModel model = Model();
    const auto opened = model.Open();
    EXPECT_TRUE(opened.problem.empty()) << os::utf16ToUtf8(opened.problem);
    EXPECT_EQ(world_.Controller().ControlledDevice(), harness_->component->identity());
}

TEST_F(AddressDialogModelTest, ANewAddressIsSentStoredAndOnlyThenTheControllerReboots) {
    CQVCCDAddressModel model = Model();
    model.Open();
    EXPECT_EQ(model.Accept(u"10.0.0.7"), u"");
    EXPECT_EQ(CQVCCDAddressModel::StoredAddress("ccd1"), "10.0.0.7");
    const auto commands = world_.Controller().CommandIds();
    const auto sent = std::find(commands.begin(), commands.end(), qv_std_device_set_hardware_address);
    const auto reboot = std::find(commands.begin(), commands.end(), qv_std_device_hardware_reboot);
    ASSERT_NE(sent, commands.end());
    ASSERT_NE(reboot, commands.end());
    EXPECT_LT(sent, reboot);
    // The next opening reads the stored address.
    EXPECT_EQ(Model().Open().current, u"10.0.0.7");
}

TEST_F(AddressDialogModelTest, WithoutAChangeableControllerOkSendsAndStoresNothing) {
    std::filesystem::remove(CQVCCDAddressModel::AddressFile());
    world_.Controller().Answer(qv_std_device_can_set_hardware_address,
                               {{qv_pid_parameter_value, Variant(false)},
                                {qv_pid_value_token, Variant(int32_t{1})}});
    CQVCCDAddressModel model = Model();
    const auto opened = model.Open();
    EXPECT_FALSE(opened.problem.empty());
    EXPECT_TRUE(opened.current.empty());
    // The user types an address into the still open dialog anyway.
    EXPECT_FALSE(model.Accept(u"10.0.0.9").empty());
    EXPECT_EQ(world_.Controller().CountOf(qv_std_device_set_hardware_address), 0u);
    EXPECT_EQ(world_.Controller().CountOf(qv_std_device_hardware_reboot), 0u);
    EXPECT_FALSE(std::filesystem::exists(CQVCCDAddressModel::AddressFile()));
}

TEST_F(AddressDialogModelTest, StoringOneNameKeepsEveryOtherEntryAlsoANameWithBlanks) {
    std::filesystem::create_directories(CQVCCDAddressModel::AddressFile().parent_path());
    {
        std::ofstream out(CQVCCDAddressModel::AddressFile());
        out << "10.0.0.1  lab ccd\n10.0.0.2  ccd2\n";
    }
    CQVCCDAddressModel model = Model();
    model.Open();
    ASSERT_EQ(model.Accept(u"10.0.0.7"), u"");
    EXPECT_EQ(CQVCCDAddressModel::StoredAddress("ccd1"), "10.0.0.7");
    EXPECT_EQ(CQVCCDAddressModel::StoredAddress("lab ccd"), "10.0.0.1");
    EXPECT_EQ(CQVCCDAddressModel::StoredAddress("ccd2"), "10.0.0.2");
}

TEST_F(AddressDialogModelTest, AControllerThatRefusesTheAddressIsNotRebooted) {
    persona_.Fail(qv_std_device_set_hardware_address, E_FAIL);
    CQVCCDAddressModel model = Model();
    model.Open();
    EXPECT_FALSE(model.Accept(u"10.0.0.8").empty());
    EXPECT_EQ(world_.Controller().CountOf(qv_std_device_hardware_reboot), 0u);
    EXPECT_FALSE(CQVCCDAddressModel::StoredAddress("ccd1"));
}

// The setup window's acquisition: a scan format just sent is asked about
// readiness once more, and until that answers ready nothing is acquired; an
// engine in image format opens with every row kept.
TEST_F(EnginePersonaTest, TheSetupDialogAcquiresAScanOnlyOnceTheControllerIsReadyAgain) {
    Connect();
    CQVCCDSetupModel model(Engine());
    const CQVCCDSetupValues scan = model.Open();
    ASSERT_EQ(scan.mode, 1);
    const auto asked = [&] { return world_.Controller().CountOf(qv_std_detector_ready_for_acquisition); };
    persona_.readiness = {true, false};
    CQVCCDSetupData data;
    EXPECT_EQ(model.Acquire(scan, &data), u"Ready For Acquisition Failed");
    EXPECT_EQ(asked(), 2u);
    EXPECT_EQ(persona_.StartShutterFlags().size(), 0u);
    // Nothing changed, yet the question is asked again until it succeeds.
    EXPECT_EQ(model.Acquire(scan, &data), u"");
    EXPECT_EQ(asked(), 4u);
    EXPECT_EQ(persona_.StartShutterFlags().size(), 1u);
    EXPECT_EQ(model.Acquire(scan, &data), u"");
    EXPECT_EQ(asked(), 5u);

    Engine().DefineAcqFormat(0, 1);
    Engine().DefineArea(1, 1, 1, 1024, 256, 1, 4);
    CQVCCDSetupModel image(Engine());
    const CQVCCDSetupValues opened = image.Open();
    EXPECT_EQ(opened.mode, 0);
    EXPECT_EQ(opened.yBin, 1);
}

// Opening on an engine without an area defines the whole chip, binned to one
// row, at 20 ms; after the first acquisition only what changed is sent: a
// new integration time alone, a new area with its format.
TEST_F(EnginePersonaTest, TheSetupDialogOpensOnTheWholeChipAndSendsOnlyWhatChanged) {
    Connect();
    // A new format drops the areas defined so far.
    ASSERT_EQ(Engine().DefineAcqFormat(1, 1), S_OK);
    int32_t first = 0;
    ASSERT_TRUE(FAILED(Engine().GetFirstArea(&first)));
    int32_t width = 0, height = 0;
    Engine().GetChipSize(&width, &height);
    ASSERT_GT(width, 0);
    CQVCCDSetupModel model(Engine());
    CQVCCDSetupValues v = model.Open();
    const std::array<int32_t, 7> shown = {v.xStart, v.yStart, v.xSize, v.ySize, v.xBin, v.yBin, v.mode};
    EXPECT_EQ(shown, (std::array<int32_t, 7>{1, 1, width, height, 1, height, 1}));
    EXPECT_EQ(v.integrationTimeMs, 20);
    std::array<int32_t, 6> area{};
    ASSERT_EQ(Engine().GetArea(1, &area[0], &area[1], &area[2], &area[3], &area[4], &area[5]), S_OK);
    EXPECT_EQ(area, (std::array<int32_t, 6>{1, 1, width, height, 1, height}));
    const auto time = world_.Controller().Last(qv_std_detector_set_exposure_time);
    ASSERT_TRUE(time);
    EXPECT_DOUBLE_EQ(time->inputs.at(qv_pid_integration_time).dblVal, 20.0);

    CQVCCDSetupData data;
    ASSERT_EQ(model.Acquire(v, &data), u"");
    const auto counts = [&] {
        return std::array<size_t, 3>{world_.Controller().CountOf(qv_std_detector_set_exposure_time),
                                     world_.Controller().CountOf(qv_std_mcd_define_acq_format),
                                     world_.Controller().CountOf(qv_std_mcd_define_area)};
    };
    const auto before = counts();
    v.integrationTimeMs = 250;
    ASSERT_EQ(model.Acquire(v, &data), u"");
    EXPECT_EQ(counts(), (std::array<size_t, 3>{before[0] + 1, before[1], before[2]}));
    v.xSize = width / 2;
    ASSERT_EQ(model.Acquire(v, &data), u"");
    EXPECT_EQ(counts(), (std::array<size_t, 3>{before[0] + 1, before[1] + 1, before[2] + 1}));
    EXPECT_EQ(data.columns, width / 2);
}

// Switching between scan and image sends the integration time again with the
// new format, though the time itself did not change; an Acquire with nothing
// changed sends no time.
TEST_F(EnginePersonaTest, TheSetupDialogSendsTheTimeAgainWithANewMode) {
    Connect();
    Engine().SetSkipUnchanged(false);  // every time the window sends reaches the controller
    CQVCCDSetupModel model(Engine());
    CQVCCDSetupValues v = model.Open();
    CQVCCDSetupData data;
    ASSERT_EQ(model.Acquire(v, &data), u"");
    const auto times = [&] { return world_.Controller().CountOf(qv_std_detector_set_exposure_time); };
    for (int32_t mode : {0, 1}) {
        SCOPED_TRACE(mode);
        const size_t before = times();
        v.mode = mode;
        v.yBin = mode == 1 ? v.ySize : 1;
        ASSERT_EQ(model.Acquire(v, &data), u"");
        EXPECT_EQ(times(), before + 1);
        const auto time = world_.Controller().Last(qv_std_detector_set_exposure_time);
        ASSERT_TRUE(time);
        EXPECT_DOUBLE_EQ(time->inputs.at(qv_pid_integration_time).dblVal, v.integrationTimeMs);
    }
    const size_t before = times();
    ASSERT_EQ(model.Acquire(v, &data), u"");
    EXPECT_EQ(times(), before);  // nothing changed: nothing sent again
}

// The window sets Y bin when the mode changes; a Y bin typed afterwards is
// the one sent, in scan mode as in image mode.
TEST_F(EnginePersonaTest, TheSetupDialogSendsTheYBinAsTyped) {
    Connect();
    CQVCCDSetupModel model(Engine());
    const QVComponentDialogRequest request = model.Request();
    for (const char16_t* mode : {u"mode=Scan", u"mode=Image"}) {
        SCOPED_TRACE(kestrola::os::utf16ToUtf8(mode));
        request.act(u"field", mode);
        request.act(u"field", u"ySize=20");
        request.act(u"field", u"yBin=5");
        const std::u16string answer = request.act(u"Acquire", u"");
        ASSERT_EQ(answer.rfind(u"data:", 0), 0u) << kestrola::os::utf16ToUtf8(answer);
        const auto sent = world_.Controller().Last(qv_std_mcd_define_area);
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->inputs.at(qv_pid_ccd_area_y_size).lVal, 20);
        EXPECT_EQ(sent->inputs.at(qv_pid_ccd_area_y_bin).lVal, 5);
    }
}

// An acquisition that the controller refuses brings no result: the window is
// told so instead of being shown the previous acquisition's data again.
TEST_F(EnginePersonaTest, TheSetupDialogShowsNoOldDataForAFailedAcquisition) {
    Connect();
    CQVCCDSetupModel model(Engine());
    CQVCCDSetupValues v = model.Open();
    CQVCCDSetupData data;
    ASSERT_EQ(model.Acquire(v, &data), u"");
    ASSERT_FALSE(data.values.empty());
    persona_.Fail(qv_std_detector_start, E_FAIL);
    CQVCCDSetupData again;
    EXPECT_EQ(model.Acquire(v, &again), u"Failed to Get Data");
    EXPECT_TRUE(again.values.empty());
}

// A format sent whose area the controller then refuses leaves the format to
// send again: going back to the mode acquired before sends that mode anew,
// so the engine never acquires in a mode the window no longer shows.
TEST_F(EnginePersonaTest, TheSetupDialogSendsTheFormatAgainAfterARefusedArea) {
    Connect();
    CQVCCDSetupModel model(Engine());
    const CQVCCDSetupValues scan = model.Open();
    CQVCCDSetupData data;
    ASSERT_EQ(model.Acquire(scan, &data), u"");
    CQVCCDSetupValues image = scan;
    image.mode = 0;
    image.yBin = 1;
    persona_.Fail(qv_std_mcd_define_area, E_FAIL);
    EXPECT_EQ(model.Acquire(image, &data), u"Failed to Define Area");
    persona_.Heal();
    const size_t formats = world_.Controller().CountOf(qv_std_mcd_define_acq_format);
    ASSERT_EQ(model.Acquire(scan, &data), u"");
    EXPECT_EQ(world_.Controller().CountOf(qv_std_mcd_define_acq_format), formats + 1);
    int32_t format = -1, areas = 0;
    Engine().GetAcqFormat(&format, &areas);
    EXPECT_EQ(format, 1);
}

// Each acquisition defines the engine's first area as it stands then: after
// an area-list file the typed area replaces the file's first, area 1, not
// the area the window opened on.
TEST_F(EnginePersonaTest, TheSetupDialogDefinesTheFirstAreaTheEngineHoldsAtAcquire) {
    Connect();
    ASSERT_EQ(Engine().DefineAcqFormat(1, 1), S_OK);
    ASSERT_EQ(Engine().DefineArea(2, 1, 1, 100, 10, 1, 10), S_OK);
    CQVCCDSetupModel model(Engine());
    CQVCCDSetupValues v = model.Open();
    ASSERT_EQ(v.areaNumber, 2);
    kestrola::testing::ScratchFolder scratch;
    const std::filesystem::path file = scratch / "one.qva";
    kestrola::testing::ScratchFolder::write(file, "1\n1\n1\n50\n10\n1\n10\n");
    v.useFile = true;
    v.areaFile = file.u16string();
    CQVCCDSetupData data;
    ASSERT_EQ(model.Acquire(v, &data), u"");
    v.useFile = false;
    ASSERT_EQ(model.Acquire(v, &data), u"");
    int32_t first = 0;
    ASSERT_EQ(Engine().GetFirstArea(&first), S_OK);
    EXPECT_EQ(first, 1);
    const auto sent = world_.Controller().Last(qv_std_mcd_define_area);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->inputs.at(qv_pid_ccd_area_x_size).lVal, 100);
}

// An area-list file the engine cannot read is no failure of the window's:
// the format goes on to ask the data size and the acquisition runs.
TEST_F(EnginePersonaTest, TheSetupDialogGoesOnAfterAnAreaListFileTheEngineCannotRead) {
    Connect();
    CQVCCDSetupModel model(Engine());
    CQVCCDSetupValues v = model.Open();
    kestrola::testing::ScratchFolder scratch;
    v.useFile = true;
    v.areaFile = (scratch / "missing.qva").u16string();
    const size_t sizes = world_.Controller().CountOf(qv_std_detector_get_data_size);
    const size_t areas = world_.Controller().CountOf(qv_std_mcd_define_area);
    CQVCCDSetupData data;
    const std::u16string answer = model.Acquire(v, &data);
    EXPECT_NE(answer, u"Failed to Get Data Size");
    EXPECT_NE(answer, u"Failed to Define Area");
    EXPECT_EQ(world_.Controller().CountOf(qv_std_detector_get_data_size), sizes + 1);
    EXPECT_EQ(world_.Controller().CountOf(qv_std_mcd_define_area), areas);
    EXPECT_EQ(persona_.StartShutterFlags().size(), 1u);
}

// "Acquire" with a number field that holds no whole number says so and
// sends the engine nothing: no integration time, format or acquisition.
TEST_F(EnginePersonaTest, TheSetupDialogRefusesANumberFieldThatHoldsNoNumber) {
    Connect();
    CQVCCDSetupModel model(Engine());
    const QVComponentDialogRequest request = model.Request();
    const size_t commands = world_.Controller().Commands().size();
    for (const char16_t* field : {u"integrationTime=fast", u"xSize=10x", u"yBin=", u"xStart=1.5"}) {
        SCOPED_TRACE(kestrola::os::utf16ToUtf8(field));
        request.act(u"field", u"integrationTime=50");
        request.act(u"field", u"xSize=100");
        request.act(u"field", u"yBin=1");
        request.act(u"field", u"xStart=1");
        request.act(u"field", field);
        EXPECT_EQ(request.act(u"Acquire", u""), u"Please enter an integer.");
        EXPECT_EQ(world_.Controller().Commands().size(), commands);
    }
    EXPECT_EQ(persona_.StartShutterFlags().size(), 0u);
}

}  // namespace
}  // namespace ccd_testing
