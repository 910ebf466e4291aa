// The sequencer's stand-in as its callers meet it: by name, through the
// module host of the assembled program.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/assembly/testing/module_test_world.h"
#include "sdk/name_key.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_module.h"
#include "sdk/vq_motor_codes.h"
#include "sdk/vq_tree.h"
#include "modules/acquisition/testing/synthetic_data.h"

namespace fs = std::filesystem;
using namespace kestrola::acquisition_testing;

namespace {

class AcquisitionStandInTest : public ::testing::Test {
protected:
    AcquisitionStandInTest() {
        folder = fs::temp_directory_path() / ("kestrola-acq-" + std::to_string(::getpid()));
        kestrola::testing::PrepareModuleFolders(folder);
        world = kestrola::testing::MakeModuleWorld(KESTROLA_ACQUISITION_STAND_IN_TREE, folder);
    }
    ~AcquisitionStandInTest() override { kestrola::testing::EndModuleWorld(world, folder); }

    int32_t Call(const char* command, CVQParList* params) {
        return world->Root().CallModule("VQAcquisition", command, params, world->Gui(), 0);
    }
    std::vector<std::string> Calls() {
        const CVQVar calls =
            (*world->Gui()->m_pParamVars)["Locals"]["VQAcquisition"]["StandIn"]["Calls"];
        std::vector<std::string> texts;
        for (int32_t i = 0; i < calls.GetSize(); ++i)
            texts.emplace_back(calls[i].GetString().c_str());
        return texts;
    }

    kestrola::testing::CleanModuleProcess clean;
    fs::path folder;
    std::unique_ptr<CVQModuleWorld> world;
};

// "Acq" as its callers rely on it: one acquisition before the call
// returns, its trigger events in order, the new item's ID through
// "DataID" and the item's spectral axis and values; a set stop word ends
// it early without an item.
std::vector<std::pair<intptr_t, intptr_t>> g_Triggers;
int32_t RecordTrigger(void*, intptr_t code, intptr_t value, CVQStatus*) {
    g_Triggers.emplace_back(code, value);
    return 0;
}

TEST_F(AcquisitionStandInTest, AnAcquisitionAnswersAsItsCallersRelyOn) {
    static const int32_t owner = 0x5EED;
    g_Triggers.clear();
    ASSERT_EQ(VQRegisterHook(&world->Root(), "AcqTrigger", RecordTrigger, nullptr, 0, VQH_CALL2, &owner,
                             world->Gui()),
              0);
    const auto acquire = [&](CVQStatus* status) {
        int32_t id = -1;
        CVQParList params("AcqExtMode", CVQPar(int32_t{16384}), "AcqMode", CVQPar(int32_t{0x10}), "Expo",
                          CVQPar(1.0), "Accum", CVQPar(int32_t{1}), "DataID", CVQPar::ByPointer(VQ_INT, &id),
                          "From", CVQPar(0.0), "To", CVQPar(0.0));
        EXPECT_EQ(world->Root().CallModule("VQAcquisition", "Acq", &params, status, 0), 0);
        return id;
    };
    const int32_t id = acquire(world->Gui());
    ASSERT_GE(id, 4096);
    const CVQVar axes = (*world->Gui()->m_pCurrVars)["Datas"][id]["Matrix"]["Axis"];
    const int32_t points = axes[1]["Values"].Call(0, nullptr, 0, VQT_GET_BLOCK_SIZE);
    EXPECT_GT(points, 0);
    EXPECT_EQ(axes[0]["Values"].Call(0, nullptr, 0, VQT_GET_BLOCK_SIZE), points) << "one spectrum";
    const std::vector<std::pair<intptr_t, intptr_t>> order = {{7, 0}, {0, 0}, {5, 0}, {1, 0},
                                                              {8, 0}, {3, id}, {10, 0}};
    EXPECT_EQ(g_Triggers, order);

    g_Triggers.clear();
    CVQStatus stopped = *world->Gui();
    std::atomic<uint32_t> stop{1};
    stopped.m_pStopWord = &stop;
    EXPECT_EQ(acquire(&stopped), -1);
    EXPECT_TRUE(g_Triggers.empty());
}

// Sizes first, then the data into a buffer of those sizes, as the callers do.
TEST_F(AcquisitionStandInTest, DeliversSizesThenImagesAndSpectraOfThoseSizes) {
    struct Case {
        int32_t mode;
        int32_t width, height;
        bool map;
    } cases[] = {{6, kImageWidth, kImageHeight, true}, {2048, kSpectrumPoints, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        int32_t sizeX = 0, sizeY = 0;
        CVQParList ask("Mode", CVQPar(c.mode), "SizeX", CVQPar::ByPointer(VQ_INT, &sizeX), "SizeY",
                       CVQPar::ByPointer(VQ_INT, &sizeY));
        ASSERT_EQ(Call("GetData", &ask), 0);
        ASSERT_EQ(sizeX, c.width);
        ASSERT_EQ(sizeY, c.height);

        std::vector<float> buffer(static_cast<size_t>(sizeX) * sizeY, -1.0f);
        CVQParList get("Mode", CVQPar(c.mode), "Expo", CVQPar(2.0), "pBuff",
                       CVQPar(static_cast<void*>(buffer.data())), "SizeX",
                       CVQPar::ByPointer(VQ_INT, &sizeX), "SizeY",
                       CVQPar::ByPointer(VQ_INT, &sizeY));
        ASSERT_EQ(Call("GetData", &get), 0);
        const int32_t last = sizeX * sizeY - 1;
        const float expected = c.map ? SyntheticMap(sizeX - 1, sizeY - 1, sizeX, sizeY, 2.0)
                                     : SyntheticSpectrum(last, sizeX, 2.0);
        EXPECT_FLOAT_EQ(buffer[static_cast<size_t>(last)], expected) << "filled to the end";
        EXPECT_GT(buffer[0], 0.0f);
    }
}

// A detector line fills only the SizeX values of the caller's buffer.
TEST_F(AcquisitionStandInTest, ALineFillsOneRowAndEveryCallIsNoted) {
    int32_t sizeX = 8, sizeY = 4;
    std::vector<float> buffer(9, 0.0f);
    CVQParList line("Mode", CVQPar(0x2000), "Expo", CVQPar(0.0), "pBuff",
                    CVQPar(static_cast<void*>(buffer.data())), "SizeX",
                    CVQPar::ByPointer(VQ_INT, &sizeX), "SizeY", CVQPar::ByPointer(VQ_INT, &sizeY));
    ASSERT_EQ(Call("GetData", &line), 0);
    EXPECT_FLOAT_EQ(buffer[7], SyntheticSpectrum(7, 8, 1.0));
    EXPECT_EQ(buffer[8], 0.0f);

    CVQParList before("Mode", CVQPar(int32_t{0})), after("Mode", CVQPar(int32_t{1}));
    EXPECT_EQ(Call("Setup", &before), 0);
    EXPECT_EQ(Call("Setup", &after), 0);
    CVQParList none;
    EXPECT_EQ(Call("Frobnicate", &none), E_NOTIMPL) << "only what the callers rely on";
    EXPECT_EQ(Calls(), (std::vector<std::string>{"GetData 8192", "Setup 0", "Setup 1"}));

    // Sizes that are not passed by address cannot be answered.
    CVQParList plain("Mode", CVQPar(int32_t{6}), "SizeX", CVQPar(int32_t{0}), "SizeY",
                     CVQPar(int32_t{0}));
    EXPECT_EQ(Call("GetData", &plain), E_INVALIDARG);
}


// "Command" takes the points the caller prepared as a float-pair list; a
// block of any other kind there is no point list (its floats are not read
// as pairs past its end): the stand-in starts nothing.
TEST_F(AcquisitionStandInTest, ACommandTakesOnlyAFloatPairListAsItsPoints) {
    CVQStatus* ctx = world->Gui();
    const CVQVar points = CurrentRoot(ctx)["Cursors"]["Acq"]["Temp"]["Points"];
    const CVQVar commands = (*ctx->m_pParamVars)["Locals"]["VQAcquisition"]["StandIn"]["Commands"];
    struct Case {
        int32_t kind, count;
        int32_t rows;  // spectra acquired, 0: none
    } cases[] = {{VQ_PAIR, 3, 3}, {VQ_FLOAT, 3, 0}, {VQ_FLOAT, 4, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        void* block = nullptr;
        ASSERT_EQ(points.Call(c.kind, &block, c.count, VQT_NEW_BLOCK), c.count);
        const size_t bytes = static_cast<size_t>(c.count) * (c.kind == VQ_PAIR ? 8 : 4);
        std::vector<float> values(bytes / 4);
        for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(i + 1);
        std::memcpy(block, values.data(), bytes);
        points.Release(block, VQT_NEW_BLOCK);
        CVQParList command("AcqMode", CVQPar(int32_t{0x80}), "AcqSupMode", CVQPar(int32_t{16}));
        const int32_t before = commands.GetSize();
        EXPECT_EQ(Call("Command", &command), 0);
        ASSERT_EQ(commands.GetSize(), before + 1);
        const CVQVar note = commands[before];
        EXPECT_EQ(note["DataID"].Exists(), c.rows > 0);
        if (c.rows > 0) {
            EXPECT_TRUE(DataNode(ctx, note["DataID"])["Matrix"]["Axis"][2]["Values"].Exists());
            EXPECT_TRUE(note["Points"].Exists());
        }
        points.Remove(1);
    }
}

// A zone acquisition takes the zones of the detector instance the
// "Detector" selector stands on, made the whole chip when it has none; a
// damaged stored value of the selector names no instance: nothing is set up
// for the detector and the acquisition is still noted.
TEST_F(AcquisitionStandInTest, AZoneAcquisitionTakesTheSelectedDetectorsChip) {
    CVQStatus* ctx = world->Gui();
    const CVQVar config = *ctx->m_pConfigVars;
    const int32_t camera = static_cast<int32_t>(GetHash("VQCam"));
    config["Hardware"]["Devices"][camera]["Zonesd"][0] = 64;
    config["Hardware"]["Devices"][camera]["Zonesd"][1] = 4;
    const CVQVar entry = config["Hardware"]["Motors"]["Detector"]["VQSim"];
    entry["Mode"] = VQMM_SIMULATED;
    for (int32_t k = 0; k < 2; ++k) entry["Steps"][k] = k;
    entry["Values"][0] = 1.0;
    config["Common"]["MotorPos"]["Detector"]["VQSim"] = 1;
    const CVQVar zones = (*ctx->m_pParamVars)["Params"][camera]["Zonesd"];
    const struct {
        double value;
        int32_t columns;  // of the camera's zone after the call, 0: none
    } cases[] = {{1e20, 0}, {static_cast<double>(camera), 64}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        entry["Values"][1] = c.value;
        char module[] = "VQNoSuchDetector";
        CVQParList zoneAcq("Module", CVQPar::ByPointer(VQ_TEXT, module));
        EXPECT_LT(Call("ZoneAcq", &zoneAcq), 0) << "no detector module answers";
        const std::vector<std::string> calls = Calls();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().rfind("ZoneAcq ", 0), 0u);
        EXPECT_EQ(zones[1].Get(0), c.columns);
    }
}

// In service mode the detector in use is given a chip of 1024 pixels when it
// has no size; a damaged stored value of the "Detector" selector names no
// detector, and no device is made up for it.
TEST_F(AcquisitionStandInTest, ServiceModeSizesOnlyTheDetectorTheSelectorNames) {
    CVQStatus* ctx = world->Gui();
    const CVQVar config = *ctx->m_pConfigVars;
    const CVQVar entry = config["Hardware"]["Motors"]["Detector"]["VQSim"];
    entry["Mode"] = VQMM_SIMULATED;
    entry["Steps"][0] = 0;
    entry["Values"][0] = 1e20;
    const CVQVar devices = config["Hardware"]["Devices"];
    const int32_t before = devices.GetSize();
    ::setenv("KESTROLA_STAND_IN_SERVICE_MODE", "1", 1);
    CVQParList none;
    Call("Setup", &none);  // the first call starts the stand-in
    ::unsetenv("KESTROLA_STAND_IN_SERVICE_MODE");
    EXPECT_EQ((*ctx->m_pCurrVars)["Info"]["Modules"].Get(0) & 2, 2) << "service mode";
    EXPECT_EQ(devices.GetSize(), before);
}

}  // namespace
