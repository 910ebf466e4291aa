#pragma once
// The staged video module in the assembled program, reached through the
// root as a caller module would, with fake V4L2 cameras behind it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/assembly/testing/module_test_world.h"
#include "app/core/tree/tree_object.h"
#include "app/data/tree_values.h"
#include "hardware/testing/video/fake_v4l2.h"
#include "sdk/vq_codes.h"

// The module reads the variable once, when it first captures.
inline const bool kFakeSystemCalls =
    ::setenv("KESTROLA_VIDEO_SYSTEM_CALLS", kestrola::testing::kFakeV4L2Library, 1) == 0;

class VideoTest : public ::testing::Test {
protected:
    using FakeCamera = kestrola::testing::FakeCamera;

    void SetUp() override {
        kestrola::testing::FakeV4L2Reset();
        folder = std::filesystem::temp_directory_path() /
                 ("kestrola-video-" + std::to_string(::getpid()));
    }
    // The world starts after the test has put its cameras in place, as the
    // module lists the cameras when it is loaded.
    void StartWorld() {
        kestrola::testing::PrepareModuleFolders(folder);
        world = kestrola::testing::MakeModuleWorld(KESTROLA_STAGE_DIR, folder);
        gui = world->Gui();
        Load();
    }
    // A world of its own tree: a fresh copy of the module, the pictures, the
    // stand-ins `peers` of the modules it calls (loaded), and the simulated
    // stage, which drives the motors `motors` and notes each move in PAR
    // Locals/VQStageSim/Calls.
    void StartWorldWithStage(const std::vector<const char*>& motors,
                             const std::vector<const char*>& peers = {},
                             const char* peersTree = KESTROLA_DEVICE_PEERS_TREE) {
        namespace fs = std::filesystem;
        kestrola::testing::PrepareModuleFolders(folder);
        const fs::path tree = folder / "tree", basic = tree / "MODULES/ACQUISITION/BASIC";
        fs::create_directories(basic);
        fs::copy_file(fs::path(KESTROLA_STAGE_DIR) / "MODULES/ACQUISITION/BASIC/VQVideo.so",
                      basic / "VQVideo.so");
        fs::copy_file(fs::path(KESTROLA_STAGE_SIM_TREE) / "MODULES/ACQUISITION/BASIC/VQStageSim.so",
                      basic / "VQStageSim.so");
        for (const char* peer : peers)
            fs::copy_file(fs::path(peersTree) / "MODULES/ACQUISITION/BASIC" /
                              (std::string(peer) + ".so"),
                          basic / (std::string(peer) + ".so"));
        fs::create_directory_symlink(fs::path(KESTROLA_STAGE_DIR) / "RamanImages", tree / "RamanImages");
        world = kestrola::testing::MakeModuleWorld(tree, folder);
        gui = world->Gui();
        const CVQVar config = *gui->m_pConfigVars;
        for (const char* motor : motors) {
            const CVQVar entry = config["Hardware"]["Motors"][motor]["VQStageSim"];
            entry["Mode"] = 0;
            entry["Af"] = 1.0;
            config["Common"]["MotorPos"][motor]["VQStageSim"] = 0;
            config["Common"]["MotorState"][motor]["VQStageSim"] = 1;
        }
        world->Root().CallModule("VQStageSim", nullptr, nullptr, gui, 0);
        for (const char* peer : peers) world->Root().CallModule(peer, nullptr, nullptr, gui, 0);
        Load();
    }
    CVQVar StageCalls() const { return (*gui->m_pParamVars)["Locals"]["VQStageSim"]["Calls"]; }
    void TearDown() override {
        StopRun();
        if (world) {
            EXPECT_TRUE(kestrola::testing::EndModuleWorld(world, folder));
        }
    }

    // Loads the module (its first call lists the cameras).
    void Load() {
        CVQParList none;
        EXPECT_EQ(world->Root().CallModule("VQVideo", "Load", &none, gui, 0), E_NOTIMPL);
    }

    CVQVar Cur() const { return *gui->m_pCurrVars; }
    CVQVar Params() const { return (*gui->m_pParamVars)["Params"]["VQVideo"]; }
    CVQVar Cameras() const { return (*gui->m_pConfigVars)["Hardware"]["Motors"]["Camera"]["VQVideo"]; }
    CVQVar Device() const { return (*gui->m_pConfigVars)["Hardware"]["Devices"]["VQVideo"]; }
    CVQVar Data() const { return Cur()["Datas"][videoId.load()]; }
    int32_t Frame() const { return videoId ? static_cast<int32_t>(Data()["Frame"]) : 0; }
    int32_t Errors() const { return Cur()["Info"]["Temp"]["ErrCount"]; }

    int32_t Run(int32_t mode, CVQStatus* ctx = nullptr) {
        CVQParList params("Mode", CVQPar(mode), "VideoID",
                          CVQPar::ByPointer(VQ_INT, reinterpret_cast<int32_t*>(&runId)), "Module",
                          CVQPar(clientModule), "CallBack", CVQPar(clientCommand));
        return world->Root().CallModule("VQVideo", "Run", &params, ctx ? ctx : gui, 0);
    }
    // A live request on a thread of its own; the ID appears once the data exists.
    void StartRun(int32_t mode = 1) {
        running = std::thread([this, mode] {
            Run(mode);
            finished = true;
        });
        ASSERT_TRUE(WaitFor([this] { return runId > 0; })) << "the request made no data";
        videoId = runId.load();
    }
    // A request on its own context, whose stop word the test sets.
    void StartStoppableRun(int32_t mode) {
        stopCtx = *gui;
        stopWord = 0;
        stopCtx.m_pStopWord = &stopWord;
        running = std::thread([this, mode] {
            Run(mode, &stopCtx);
            finished = true;
        });
        ASSERT_TRUE(WaitFor([this] { return runId > 0; })) << "the request made no data";
        videoId = runId.load();
    }
    void StopRun() {
        if (!running.joinable()) return;
        CVQParList stop("Mode", CVQPar(2));
        while (!finished) {
            world->Root().CallModule("VQVideo", "Run", &stop, gui, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        running.join();
    }
    static bool WaitFor(const std::function<bool()>& done) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > limit) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // Frames pushed one at a time until one is stored (frames that arrive
    // before the request turns delivery on only count for the rate). The
    // next frame goes only once the program is done with the one before, so
    // the stored frame is the last one delivered and none is left in flight.
    bool PushUntilStored(int32_t camera) {
        using namespace kestrola::testing;
        const int32_t start = Frame();
        int32_t pushed = FakeV4L2Delivered(camera);
        return WaitFor([&] {
            if (Frame() > start) return true;
            if (FakeV4L2Handled(camera) >= pushed) {
                FakeV4L2Push(camera, 1);
                ++pushed;
            }
            return false;
        });
    }
    // Axis values of the video data.
    std::vector<float> Axis(int32_t k) const {
        BlockAccess block(Data()["Matrix"]["Axis"][k]["Values"], VQT_GET_BLOCK);
        if (!block.isFloats()) return {};
        return {block.floats(), block.floats() + block.count()};
    }

    kestrola::testing::CleanModuleProcess clean;
    std::filesystem::path folder;
    std::unique_ptr<CVQModuleWorld> world;
    CVQStatus* gui = nullptr;
    std::atomic<int32_t> runId{0};  // written back by the request on its thread
    std::atomic<int32_t> videoId{0};
    std::thread running;
    std::atomic<bool> finished{false};
    std::atomic<uint32_t> stopWord{0};
    // The module and command keys a request calls once per new frame (0: none).
    int32_t clientModule = 0, clientCommand = 0;
    CVQStatus stopCtx;
};
