// The assembled program as a module sees it: every call goes through IVQRoot.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "app/assembly/subsystems.h"
#include "app/assembly/testing/assembled_root.h"
#include "app/core/tree/tree_object.h"
#include "app/core/tree/tree_state.h"
#include "app/data/tree_values.h"
#include "platform/os/folders.h"
#include "platform/os/ini_file.h"
#include "platform/os/tests/test_environment.h"
#include "platform/os/text.h"

namespace {

// Drives the assembled subsystems through the root's module interface and checks what a module
// gets back: formulas, fits, transforms, files, units, locks and general calls. The base fixture
// builds the subsystems without setting them up, for tests that compare the state before and
// after; the derived one runs the set-up first. Tests place their input in the data or
// configuration tree of the gui status, make a call through the root, and read the result from the
// tree, the output arrays or the document store. Some destroy the subsystems midway to see how the
// root answers without them.
void SetFloats(const CVQVar& node, const std::vector<float>& values) {
    BlockAccess block(node, VQT_NEW_BLOCK, VQ_FLOAT, static_cast<int32_t>(values.size()));
    ASSERT_TRUE(block.isFloats());
    std::copy(values.begin(), values.end(), block.floats());
}

// A node that holds no float block gives an empty vector, so a comparison with the expected values
// fails instead of reading a block of another type.
std::vector<float> FloatsOf(const CVQVar& node) {
    BlockAccess block(node, VQT_GET_BLOCK);
    if (!block.isFloats()) return {};
    return {block.floats(), block.floats() + block.count()};
}

// Each value is computed from its index rather than by adding up, so rounding does not build up
// along the ramp: Ramp(3, 500, 0.5f) is 500, 500.5, 501.
std::vector<float> Ramp(int n, float start, float step) {
    std::vector<float> values(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        values[static_cast<size_t>(i)] = start + step * static_cast<float>(i);
    return values;
}

// The width w is the full width at half height: at x = p + w/2, v is 0.5, the exponent is
// -2.7725887 * 0.25 = -0.693, and the result is a/2.
float Gauss(float x, float a, float p, float w) {
    const float v = (x - p) / w;
    return a * std::exp(-2.7725887f * v * v);
}

// The subsystems exist here but their set-up has not run; a test that needs it calls SetUp itself
// or derives from SetUpRoot.
class AssembledRoot : public kestrola::testing::AssembledRootFixture {
protected:
    AssembledRoot() : AssembledRootFixture("assembly") {
        kestrola::testing::PrepareUserFolder(folder);
        root.SetContexts(&contexts);
        // The instrument configuration files live in the acquisition parameters folder.
        root.Runner().SetParameterFolders(u"", Wide(folder) + u"/", u"");
        subsystems = std::make_unique<CVQSubsystems>(root);
    }
    ~AssembledRoot() override {
        // Destroyed by hand because the process state is restored in the next line, before the
        // members' own destruction would come. The root belongs to the base class and is still
        // alive here.
        subsystems.reset();
        kestrola::testing::RestoreProcessState(folder);
    }

    // No slash is added at the end, so a caller that needs a folder with one appends it.
    static std::u16string Wide(const std::filesystem::path& path) {
        return kestrola::os::utf8ToUtf16(path.string());
    }

    // For general calls that need just a code and two integers: the pointer arguments are all null
    // and the status is gui. A call on another status, such as the undo test's, goes to RootCall
    // directly.
    int32_t Call(int32_t code, int32_t i1 = 0, int32_t i2 = 0) {
        return module->RootCall(code, gui, i1, i2, nullptr, nullptr, nullptr, nullptr);
    }
    CVQVar Data() const { return *gui->m_pCurrVars; }
    CVQVar Config() const { return *gui->m_pConfigVars; }

    // Axis 0 takes the intensities and axis 1 the positions. With 32 points the intensities run
    // from 100 to 131 and the positions from 500 to 515.5, which the save and limits checks rely
    // on.
    int32_t NewSpectrum(int points) {
        int32_t id = -1;
        EXPECT_EQ(
            module->DataOperation(VQD_NEW_ID, 0, gui, nullptr, &id, 0, nullptr, nullptr, nullptr),
            S_OK);
        const CVQVar data = Data()["Datas"][id];
        data["Type"] = "Spectrum";
        data["Title"] = u"probe";
        SetFloats(data["Matrix"]["Axis"][0]["Values"], Ramp(points, 100, 1));
        SetFloats(data["Matrix"]["Axis"][1]["Values"], Ramp(points, 500, 0.5f));
        return id;
    }

    std::u16string FileName(const char* name) const { return Wide(folder / name); }

    std::unique_ptr<CVQSubsystems> subsystems;
    // The same object as `root`, seen through the interface that a module is handed.
    IVQRoot* module = &root;
};

class SetUpRoot : public AssembledRoot {
protected:
    // The base constructor has finished by now, so the subsystems are there to be set up.
    SetUpRoot() { subsystems->SetUp(gui); }
};

TEST_F(AssembledRoot, StepsComeInStartUpOrderAndRunOnce) {
    std::vector<std::string> names;
    for (const VQSubsystemStep& step : subsystems->SetUpSteps()) names.push_back(step.name);
    EXPECT_EQ(names, (std::vector<std::string>{"instrument", "formula presets", "documents",
                                               "script host"}));
    EXPECT_EQ(names, CVQSubsystems::StepNames());

    // Stored before the set-up, which takes the next data ID from it: the first new document must
    // get 9000 itself, not 9001.
    Config()["MaxDataID"] = 9000;
    subsystems->SetUp(gui);
    EXPECT_TRUE(Data()["Entries"].Exists());
    int32_t id = -1;
    module->DataOperation(VQD_NEW_ID, 0, gui, nullptr, &id, 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(id, 9000);
    // A second run changes nothing: the next ID keeps growing.
    subsystems->SetUp(gui);
    module->DataOperation(VQD_NEW_ID, 0, gui, nullptr, &id, 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(id, 9001);
}

TEST_F(AssembledRoot, PresetsAreOnlyKnownAfterTheirStep) {
    // With no formula text given, Evaluate works from the peak list that `path` points to.
    const CVQVar list = Data()["Peaks"];
    list["Peak"]["Formula"] = "Gauss()";
    list["Peak"]["a"] = 10.0;
    list["Peak"]["p"] = 5.0;
    list["Peak"]["w"] = 2.0;
    CVQVar path = list;
    const std::vector<float> x = {5.0f, 6.0f};
    // Starts at -1 so that an output left untouched cannot pass for the peak's height of 10.
    std::vector<float> y(2, -1.0f);
    auto evaluate = [&] {
        return module->Evaluate(nullptr, x.data(), nullptr, y.data(), 2, nullptr, 0, 0, &path,
                                nullptr, 0, VQ_FLOAT, 0x10);
    };
    const HRESULT before = evaluate();
    // Without the preset either outcome is accepted: a failed call, or one that does not give the
    // peak's height.
    EXPECT_TRUE(FAILED(before) || y[0] != 10.0f);

    subsystems->SetUp(gui);
    ASSERT_EQ(evaluate(), S_OK);
    EXPECT_NEAR(y[0], 10.0f, 1e-4f);
    EXPECT_NEAR(y[1], 5.0f, 1e-4f);  // half height half a width away
}

TEST_F(AssembledRoot, InstrumentConfigurationIsSavedAndLoadedThroughTheRoot) {
    const CVQVar hardware = Config()["Hardware"];
    hardware["Tag"] = 5;
    EXPECT_EQ(Call(VQR_CONFIG_FILES, 2), 0);  // saves the current configuration file
    const std::filesystem::path file = folder / "VQConfig.ini";
    ASSERT_TRUE(std::filesystem::exists(file));
    const auto written = std::filesystem::last_write_time(file);
    const auto size = std::filesystem::file_size(file);
    // With the node gone from the tree, the 5 read after the set-up can only have come from the
    // file.
    hardware.Remove(1);
    subsystems->SetUp(gui);
    EXPECT_EQ(static_cast<int32_t>(Config()["Hardware"]["Tag"]), 5);
    EXPECT_EQ(std::filesystem::last_write_time(file), written);  // loading leaves it as it was
    EXPECT_EQ(std::filesystem::file_size(file), size);
    EXPECT_TRUE(Data()["Info"]["NameUnits"].Exists());
    double laser = 532.0;
    // A photon of 620 nm has about 1239.84 / 620 = 1.9997 eV; the tolerance covers the rounded
    // 1240 used here.
    EXPECT_NEAR(module->ConvertUnits(620.0, "nm", "eV", nullptr, nullptr, 1, &laser, VQ_DOUBLE, 0),
                1240.0 / 620.0, 1e-2);

    subsystems.reset();
    Config()["Hardware"]["Tag"] = 6;
    // The tag was changed and the file removed, so a save that still had a handler would show as a
    // new file.
    std::filesystem::remove(file);
    EXPECT_EQ(Call(VQR_CONFIG_FILES, 2), 0);  // no handler is left: nothing is written
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(module->ConvertUnits(620.0, "nm", "eV", nullptr, nullptr, 1, &laser, VQ_DOUBLE, 0),
              0.0);
    EXPECT_EQ(Call(VQR_MOTOR_COUNT), 0);
}

TEST_F(SetUpRoot, FormulaTextIsEvaluatedThroughTheRoot) {
    const std::vector<float> x = {0.0f, 1.5f, -2.0f};
    std::vector<float> y(3);
    ASSERT_EQ(module->Evaluate("2*x+1", x.data(), nullptr, y.data(), 3, nullptr, 0, 0, nullptr,
                               nullptr, 0, VQ_FLOAT, 0),
              S_OK);
    // Exact comparison works because these inputs and results are all represented exactly in a
    // float: 2 * 1.5 + 1 = 4.
    EXPECT_EQ(y, (std::vector<float>{1.0f, 4.0f, -3.0f}));
    // Empty text with no peak list to fall back on is an error, not a formula that gives zeros.
    EXPECT_EQ(module->Evaluate("", x.data(), nullptr, y.data(), 3, nullptr, 0, 0, nullptr, nullptr,
                               0, VQ_FLOAT, 0),
              E_FAIL);
}

TEST_F(SetUpRoot, GaussPeakIsFittedThroughTheRoot) {
    const std::vector<float> x = Ramp(128, 0, 1);
    std::vector<float> y(x.size());
    for (size_t i = 0; i < x.size(); ++i) y[i] = Gauss(x[i], 100, 60, 10);
    const CVQVar list = Data()["Fit"];
    list["Peak"]["Formula"] = "Gauss()";
    // The start values lie off the true 100, 60 and 10 on purpose. The fit writes its results back
    // into these same nodes, where the checks below read them.
    list["Peak"]["a"] = 80.0;
    list["Peak"]["p"] = 55.0;
    list["Peak"]["w"] = 13.0;
    CVQVar path = list;
    ASSERT_EQ(module->Fit(x.data(), y.data(), 128, &path, gui, nullptr, nullptr, nullptr, VQ_FLOAT,
                          0, nullptr, nullptr, 0),
              S_OK);
    EXPECT_NEAR(static_cast<double>(list["Peak"]["a"]), 100.0, 1e-2);
    EXPECT_NEAR(static_cast<double>(list["Peak"]["p"]), 60.0, 1e-3);
    EXPECT_NEAR(static_cast<double>(list["Peak"]["w"]), 10.0, 1e-3);
}

TEST_F(SetUpRoot, FftFindsTheFrequencyOfACosine) {
    constexpr uint32_t kCount = 64;
    std::vector<float> re(kCount), im(kCount, 0.0f);
    // Exactly five periods fit into the 64 samples, so the cosine falls on bin 5 and its mirror,
    // bin 59, with nothing spread over the others.
    for (uint32_t k = 0; k < kCount; ++k)
        re[k] = static_cast<float>(std::cos(2.0 * M_PI * 5.0 * k / kCount));
    uint32_t count = kCount;
    ASSERT_EQ(module->FFT(0, re.data(), im.data(), &count, 0), 1);
    std::vector<float> magnitude(kCount);
    // The transform works in place: re and im now hold the spectrum.
    for (uint32_t k = 0; k < kCount; ++k) magnitude[k] = std::hypot(re[k], im[k]);
    // The scale of the transform is not fixed by this test, so the other bins are measured against
    // this peak.
    const float peak = magnitude[5];
    EXPECT_GT(peak, 0.0f);
    EXPECT_NEAR(magnitude[kCount - 5], peak, 1e-3f * peak);
    for (uint32_t k = 0; k < kCount; ++k) {
        if (k != 5 && k != kCount - 5) {
            EXPECT_LT(magnitude[k], 1e-3f * peak) << k;
        }
    }

    // With null arrays the call transforms nothing and only changes the count. For 100 it gives
    // 256, although 128 would already hold 100 values.
    uint32_t size = 100;
    EXPECT_EQ(module->FFT(0, nullptr, nullptr, &size, 0), 0);
    EXPECT_EQ(size, 256u);
}

TEST_F(SetUpRoot, PolynomialIsFittedAndEvaluatedThroughTheRoot) {
    const std::vector<float> x = Ramp(20, 0, 1);
    std::vector<float> y(x.size());
    for (size_t i = 0; i < x.size(); ++i) y[i] = 3.0f + 2.0f * x[i] - 0.5f * x[i] * x[i];
    double coefficients[5] = {};
    ASSERT_EQ(
        module->PolyFit(x.data(), y.data(), 20, 2, coefficients, nullptr, nullptr, nullptr, 0),
        S_OK);
    // At 7 the curve gives 3 + 14 - 24.5 = -7.5. The next check, at 7.5, lies between two samples:
    // 3 + 15 - 28.125 = -10.125.
    EXPECT_NEAR(module->PolyValue(2, coefficients, 7.0, nullptr, 0, 0), -7.5, 1e-3);
    EXPECT_NEAR(module->PolyValue(2, coefficients, 7.5, nullptr, 0, 0), -10.125, 1e-3);
    EXPECT_EQ(module->PolyFit(x.data(), y.data(), 0, 2, coefficients, nullptr, nullptr, nullptr, 0),
              E_FAIL);
}

TEST_F(SetUpRoot, NearestValueIsFoundInRisingAndFallingArrays) {
    const std::vector<float> rising = Ramp(11, 0, 0.5f);
    const std::vector<float> falling = Ramp(11, 5, -0.5f);
    struct Case {
        const std::vector<float>* values;
        double x;
        int32_t index;
    };
    // In the rising array 3.3 lies between 3.0 (index 6) and 3.5 (index 7) and is closer to 3.5;
    // in the falling one 3.5 is index 3. Values beyond either end give the end's index.
    const Case cases[] = {{&rising, 3.3, 7},  {&rising, -4.0, 0}, {&rising, 99.0, 10},
                          {&falling, 3.3, 3}, {&falling, 9.0, 0}, {&falling, -1.0, 10}};
    for (const Case& c : cases)
        EXPECT_EQ(module->FindNearest(c.values->data(), 11, c.x), c.index) << c.x;
}

TEST_F(SetUpRoot, SpectrumIsSavedAndReopenedThroughTheRoot) {
    const int32_t id = NewSpectrum(32);
    const std::u16string name = FileName("probe.k6s");
    ASSERT_EQ(module->DataOperation(VQD_SAVE, id, gui, nullptr, nullptr, 0, name.c_str(), nullptr,
                                    nullptr),
              S_OK);
    ASSERT_TRUE(std::filesystem::exists(kestrola::os::utf16ToUtf8(name)));

    int32_t opened = -1;
    ASSERT_EQ(module->DataOperation(VQD_OPEN, 0, gui, nullptr, &opened, 0, name.c_str(), nullptr,
                                    nullptr),
              S_OK);
    // The file must open as a document of its own; otherwise the checks below would read the
    // spectrum still in memory.
    ASSERT_NE(opened, id);
    CVQVar reopened = Data()["Datas"][opened];
    EXPECT_EQ(FloatsOf(reopened["Matrix"]["Axis"][0]["Values"]), Ramp(32, 100, 1));
    EXPECT_EQ(FloatsOf(reopened["Matrix"]["Axis"][1]["Values"]), Ramp(32, 500, 0.5f));
    EXPECT_STREQ(reopened["Type"].GetString().c_str(), "Spectrum");

    int32_t lengths[VQ_MAX_AXES] = {};
    EXPECT_GT(module->GetMatrixSize(&reopened, nullptr, lengths, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(lengths[0], 32);  // the length of axis 1
    double lowest = 0, highest = 0, span = 0;
    ASSERT_EQ(module->GetLimits(&reopened, 1, &lowest, &highest, &span, 0), S_OK);
    EXPECT_DOUBLE_EQ(lowest, 500.0);
    // The last of the 32 positions: 500 + 31 * 0.5.
    EXPECT_DOUBLE_EQ(highest, 515.5);

    const std::u16string missing = FileName("absent.k6s");
    const HRESULT absent = module->DataOperation(VQD_OPEN, 0, gui, nullptr, &opened, 0,
                                                 missing.c_str(), nullptr, nullptr);
    // An open that reads nothing answers 0 and tells it by the ID.
    EXPECT_EQ(absent, S_OK);
    // `opened` held a valid ID before the call, so the failed open must have overwritten it. A
    // caller has to check the ID, as the result alone looks like success.
    EXPECT_EQ(opened, -1);
}

TEST_F(SetUpRoot, GeneralCall49HoldsTheStoreAgainstTheTidy) {
    const VQDataContext context = DataContextOf(*gui);
    // The tidy runs on another thread, as the lock is there to hold off others, and get() waits
    // for its answer before the lock changes again.
    auto tidyElsewhere = [&] {
        return std::async(std::launch::async,
                          [&] {
                              subsystems->Documents().Tidy(0, context);
                              return subsystems->Documents().TidyPending();
                          })
            .get();
    };
    // 0 takes the store's lock and 1 gives it back.
    Call(VQR_DATA_LOCK, 0);
    EXPECT_TRUE(tidyElsewhere());  // the tidy could not take the lock and stays pending
    Call(VQR_DATA_LOCK, 1);
    EXPECT_FALSE(tidyElsewhere());
}

TEST_F(SetUpRoot, GeneralCall77StepsTheStoresBackups) {
    const int32_t id = NewSpectrum(2);
    const CVQVar values = Data()["Datas"][id]["Matrix"]["Axis"][0]["Values"];
    SetFloats(values, {0.0f, 0.0f});
    ASSERT_EQ(
        module->DataOperation(VQD_BACKUP, id, gui, nullptr, nullptr, 0, "Smooth", nullptr, nullptr),
        S_OK);
    // Written after the backup, so the backup holds zeros and the tree holds ones: mode 0 must
    // bring back the zeros and mode 1 the ones.
    SetFloats(values, {1.0f, 1.0f});
    // A copy, so that choosing the new spectrum as the current one leaves gui itself unchanged.
    CVQStatus ctx = *gui;
    ctx.m_nCurrData = id;
    auto undo = [&](int32_t mode) {
        return module->RootCall(VQR_UNDO, &ctx, mode, 0, nullptr, nullptr, nullptr, nullptr);
    };
    undo(0);
    EXPECT_EQ(FloatsOf(values), (std::vector<float>{0.0f, 0.0f}));
    undo(1);
    EXPECT_EQ(FloatsOf(values), (std::vector<float>{1.0f, 1.0f}));
}

TEST_F(SetUpRoot, GeneralCallsReachTheStore) {
    Call(VQR_SET_BACKUP_ID, 1234);
    EXPECT_EQ(subsystems->Documents().BackupFilter(), 1234);
    EXPECT_EQ(Call(VQR_AREA_LOCK, 4), subsystems->Documents().StatusWord());
}

TEST_F(SetUpRoot, GeneralCalls72And82ReadTheTreeCounters) {
    EXPECT_EQ(Call(VQR_ALLOC_FAILURES), 0);
    // The counters get different values, so a call that read the wrong one would show.
    TreeCounters().nAllocFailures = 3;
    TreeCounters().nRenewedAfterWrap = 5;
    EXPECT_EQ(Call(VQR_ALLOC_FAILURES), 3);
    EXPECT_EQ(Call(VQR_COUNTERS, 1), 5);
    EXPECT_EQ(Call(VQR_COUNTERS, 0), 0);  // the widget system's mouse word, not a tree counter
}

TEST_F(SetUpRoot, ShutDownPurgesTemporaryDataAndKeepsTheNextId) {
    const int32_t kept = NewSpectrum(8);
    Data()["Datas"][kept]["Temp"]["Mode"] = 2;  // kept on purpose
    // This one carries no mark at all and is still purged, so a document stays only if it is
    // marked as kept.
    const int32_t unused = NewSpectrum(8);
    const int32_t temporary = NewSpectrum(8);
    Data()["Datas"][temporary]["Mode"] = 1;
    subsystems->ShutDown(gui);
    EXPECT_TRUE(Data()["Datas"][kept].Exists());
    EXPECT_FALSE(Data()["Datas"][temporary].Exists());
    EXPECT_FALSE(Data()["Datas"][unused].Exists());
    // `temporary` has the highest ID given out. The stored number must lie above it although that
    // document is gone, so that a later start does not give the ID out again.
    EXPECT_GT(static_cast<int32_t>(Config()["MaxDataID"]), temporary);
}

TEST_F(SetUpRoot, StoreHostAnswersFromTheRootAndTheInstrument) {
    IVQDocumentHost& host = subsystems->Documents().Host();
    root.Runner().m_AppFlags |= VQAF_ZONE_NAME;
    EXPECT_EQ(host.ApplicationFlags(), root.Runner().m_AppFlags.load());

    EXPECT_EQ(host.CurrentLaser(), 0.0);
    // The laser's table gets a single entry that pairs step 0 with 532; before it exists the host
    // answers 0.
    const CVQVar laser = Config()["Hardware"]["Motors"]["Laser"]["VQLaserDrv"];
    laser["Mode"] = 0;
    laser["Values"][0] = 532.0;
    laser["Steps"][0] = 0;
    EXPECT_NEAR(host.CurrentLaser(), 532.0, 1e-9);

    // The tidy of a data tree without the absolute-wavenumber names adds them.
    CVQStatus* live = contexts.Context(CVQCallContexts::kLiveContext);
    // The live context has a data tree of its own. The set-up ran on gui's tree, so the names are
    // still absent here and the tidy has to add them.
    const CVQVar liveInfo = (*live->m_pCurrVars)["Info"];
    ASSERT_FALSE(liveInfo["NameUnits"].Exists());
    subsystems->Documents().Tidy(0, DataContextOf(*live));
    EXPECT_TRUE(liveInfo["NameUnits"].Exists());
}

// The worked example of a module, built against sdk/ alone, uses the data
// documents, the limits, the unit conversion and the motors of the assembled
// program through the root it was handed.
TEST_F(SetUpRoot, TheExampleModuleReachesEveryServiceThroughItsRoot) {
    root.Runner().SetFolders(Wide(KESTROLA_PROBE_TREE), Wide(KESTROLA_PROBE_TREE));
    auto call = [&](const char* command, CVQParList* params) {
        return module->CallModule("VQProbe", command, params, gui, 0);
    };
    // Sixteen points from 600 at a step of 1 end at 615, hence the span of 15 below.
    CVQParList shape("Points", CVQPar(int32_t{16}), "Start", CVQPar(600.0));
    const int32_t id = call("NewSpectrum", &shape);
    ASSERT_GE(id, VQ_FIRST_DATA_ID);
    EXPECT_EQ(FloatsOf(Data()["Datas"][id]["Matrix"]["Axis"][1]["Values"]), Ramp(16, 600, 1));
    CVQParList which("ID", CVQPar(id));
    EXPECT_EQ(call("AxisSpan", &which), 15);

    std::u16string name = FileName("example.k6s");
    // The parameter holds a bare pointer to the text, so `name` has to outlive the call.
    CVQParList save("ID", CVQPar(id), "File", CVQPar(static_cast<void*>(name.data())));
    ASSERT_EQ(call("Save", &save), S_OK);
    int32_t opened = -1;
    module->DataOperation(VQD_OPEN, 0, gui, nullptr, &opened, 0, name.c_str(), nullptr, nullptr);
    EXPECT_EQ(FloatsOf(Data()["Datas"][opened]["Matrix"]["Axis"][1]["Values"]), Ramp(16, 600, 1));

    CVQParList shift("Value", CVQPar(550.0), "Laser", CVQPar(532.0));
    // 1e7/532 - 1e7/550 = 18796.99 - 18181.82 = 615.17 wavenumbers, answered as a whole number.
    EXPECT_EQ(call("RamanShift", &shift), 615);

    const CVQVar laser = Config()["Hardware"]["Motors"]["Laser"]["VQLaserDrv"];
    laser["Mode"] = 0;
    // The motor's position comes from the configuration tree, so no motor has to be present.
    Config()["Common"]["MotorPos"]["Laser"]["VQLaserDrv"] = 1234;
    CVQParList motor("Motor", CVQPar(const_cast<char*>("Laser")));
    EXPECT_EQ(call("MotorSteps", &motor), 1234);
}

TEST_F(SetUpRoot, RootAnswersAsForMissingServicesOnceTheSubsystemsAreGone) {
    subsystems.reset();
    const float x[] = {1, 2, 3};
    float y[3] = {};
    EXPECT_EQ(
        module->Evaluate("x", x, nullptr, y, 3, nullptr, 0, 0, nullptr, nullptr, 0, VQ_FLOAT, 0),
        E_NOTIMPL);
    EXPECT_EQ(
        module->DataOperation(VQD_NEW_ID, 0, gui, nullptr, nullptr, 0, nullptr, nullptr, nullptr),
        E_NOTIMPL);
    // The nearest value, 2, is at index 1; the answer 0 shows that no search was made.
    EXPECT_EQ(module->FindNearest(x, 3, 2.0), 0);
    EXPECT_EQ(Call(VQR_DATA_LOCK, 0), 0);  // no store: nothing is locked
}

}  // namespace
