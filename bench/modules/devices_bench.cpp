// The device modules' hot paths beside plain counterparts: the multi-channel
// video's channel image of a 2048 x 2048 video of three float planes (through
// the data tree, as the illuminator builds it) beside a plain loop summing
// the same three planes into an integer plane; and the extra unit's
// background pass with nothing changed beside reading the 22 change stamps
// that pass compares.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/assembly/module_world.h"
#include "app/core/tree/tree_state.h"
#include "app/data/tree_values.h"
#include "modules/acquisition/basic/VQAutoCalibration/laser_spot.h"
#include "modules/acquisition/basic/VQIlluminator/channel_image.h"
#include "platform/os/folders.h"
#include "platform/os/text.h"
#include "sdk/name_key.h"
#include "sdk/vq_data_codes.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t kSide = 2048;
constexpr int32_t kPlanes = 3;

float Pixel(int32_t k, int32_t i) {
    // The integer part stays within 0 to 4095 and the added 0.25 gives the integer conversion a
    // fraction to cut off. Plane 1, pixel 1 gives 7 + 13 + 0.25 = 20.25, which a float holds
    // exactly.
    return static_cast<float>((i * 7 + k * 13) % 4096) + 0.25f;
}

struct World {
    World() {
        // The tree state is reset, the folders are created and the user data folder is set before
        // the module world is built, because the world is constructed on top of them.
        ResetTreeStateForTests();
        fs::create_directories(folder / "temp");
        fs::create_directories(folder / "user");
        kestrola::os::setUserDataFolderForTests(folder / "user");
        const std::u16string stage = kestrola::os::utf8ToUtf16(KESTROLA_STAGE_DIR) + u"/";
        world = std::make_unique<CVQModuleWorld>(
            stage, kestrola::os::utf8ToUtf16((folder / "temp").string()) + u"/", 1);
        gui = world->Gui();
        world->Root().DataOperation(VQD_NEW_ID, 0, gui, nullptr, &video, 0, nullptr, nullptr, nullptr);
        const CVQVar axes = (*gui->m_pCurrVars)["Datas"][video]["Matrix"]["Axis"];
        {
            // The three planes lie one after another, so pixel i of plane k is at k * 2048 * 2048
            // + i. The total of 12,582,912 values fits an int32. The block access ends with its
            // scope, before the position axes are filled.
            BlockAccess pixels(axes[0]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, kPlanes * kSide * kSide);
            for (int32_t k = 0; k < kPlanes; ++k)
                for (int32_t i = 0; i < kSide * kSide; ++i) pixels.floats()[k * kSide * kSide + i] = Pixel(k, i);
        }
        for (int a = 1; a <= 2; ++a) {
            BlockAccess positions(axes[a]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, kSide);
            // Both position axes step by 0.5, from 0 to 1023.5.
            for (int32_t i = 0; i < kSide; ++i) positions.floats()[i] = 0.5f * static_cast<float>(i);
        }
    }
    ~World() {
        // The world was given a path inside the folder, so it is destroyed before the folder is
        // deleted. The error_code overload reports a failed removal without throwing out of the
        // destructor.
        world.reset();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    // Member initialisers run before the constructor body, so the folder path is set by the time
    // the body creates its subfolders.
    fs::path folder = fs::temp_directory_path() / ("kestrola-devices-bench-" + std::to_string(::getpid()));
    std::unique_ptr<CVQModuleWorld> world;
    // Obtained from the world, so it must not be used once the world has been reset.
    CVQStatus* gui = nullptr;
    int32_t video = 0;
};

void BM_ChannelImage(benchmark::State& state) {
    World w;
    for (auto _ : state) {
        // The returned id names the newly built image; a negative one counts as failure.
        const int32_t id = BuildChannelImage(&w.world->Root(), w.video, 0xFF, w.gui);
        if (id < 0) state.SkipWithError("no image");
        // Each pass adds another image to the tree. It is removed with the timer stopped, so the
        // images do not pile up and the removal does not count.
        state.PauseTiming();
        (*w.gui->m_pCurrVars)["Datas"][id].Remove(1);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_ChannelImage)->Unit(benchmark::kMillisecond);

void BM_PlainPlaneSum(benchmark::State& state) {
    std::vector<float> planes(static_cast<size_t>(kPlanes) * kSide * kSide);
    for (int32_t k = 0; k < kPlanes; ++k)
        for (int32_t i = 0; i < kSide * kSide; ++i) planes[static_cast<size_t>(k * kSide * kSide + i)] = Pixel(k, i);
    std::vector<int32_t> sum(static_cast<size_t>(kSide) * kSide);
    for (auto _ : state) {
        for (int32_t i = 0; i < kSide * kSide; ++i) {
            int32_t s = 0;
            // The running sum is cut to an integer after each plane. Pixel 1 has 7.25, 20.25 and
            // 33.25, so s goes 7, 27, 60.
            for (int32_t k = 0; k < kPlanes; ++k) s = static_cast<int32_t>(s + planes[static_cast<size_t>(k * kSide * kSide + i)]);
            sum[static_cast<size_t>(i)] = s;
        }
        benchmark::DoNotOptimize(sum.data());
        // Together with DoNotOptimize on the pointer, this makes the compiler treat the written
        // plane as read, so the stores cannot be dropped.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_PlainPlaneSum)->Unit(benchmark::kMillisecond);

// The builder's kernel alone over the same planes, without the data tree.
void BM_ChannelKernel(benchmark::State& state) {
    std::vector<float> planes(static_cast<size_t>(kPlanes) * kSide * kSide);
    for (int32_t k = 0; k < kPlanes; ++k)
        for (int32_t i = 0; i < kSide * kSide; ++i) planes[static_cast<size_t>(k * kSide * kSide + i)] = Pixel(k, i);
    std::vector<float> image(static_cast<size_t>(kSide) * kSide);
    for (auto _ : state) {
        for (int32_t r = 0; r < kSide; ++r) {
            const float* rows[kPlanes];
            // Gathers the same row of each plane. Row 5 of plane 2 starts at (5 + 2 * 2048) * 2048
            // = 8,398,848.
            for (int32_t k = 0; k < kPlanes; ++k) rows[k] = planes.data() + (static_cast<size_t>(r) + static_cast<size_t>(k) * kSide) * kSide;
            SumPlaneLines(rows, kPlanes, kSide, image.data() + static_cast<size_t>(r) * kSide);
        }
        benchmark::DoNotOptimize(image.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_ChannelKernel)->Unit(benchmark::kMillisecond);

// Setup and stamp reading both go through this list. Its eleven names with two stamps each give
// the 22 stamps read by BM_ReadLentStamps.
constexpr const char* kLent[] = {"Laser",        "LaserPol",      "Filter",        "FilterV",
                                 "RamanPol",     "Trino",         "LaserShutter",  "LaserShutter1",
                                 "LaserShutter2", "LaserShutter3", "VideoF"};

// A configuration whose eleven lent motors are already in step.
struct LentWorld : World {
    LentWorld() {
        const CVQVar motors = (*gui->m_pConfigVars)["Hardware"]["Motors"];
        for (const char* motor : kLent) {
            // The motor's own name and the name under the hashed key are set to the same text,
            // which is what puts the two sides in step before the first pass.
            motors[motor]["Own"]["Name"] = motor;
            // The child is addressed by the hash of the name as an integer key; BM_ReadLentStamps
            // must use the same key to reach the same node.
            const CVQVar q = motors[motor][static_cast<int32_t>(GetHash("VQQuintar"))];
            q["Name"] = motor;
            for (int32_t i = 0; i < 4; ++i) q["Names"][i] = "Position";
        }
        world->Root().CallModule("VQExtraUnit", nullptr, nullptr, gui, 0);
        Pass();
        (*gui->m_pCurrVars)["Info"]["Modules"] = 1;
        // A second pass after the change to "Modules" lets the hooks react to it here, so that the
        // reaction does not fall into the timed loop.
        Pass();
    }
    void Pass() { world->Root().Host().CallHooks("Background", 0, 0, gui, 0, 0, 0); }
};

void BM_ExtraUnitPass(benchmark::State& state) {
    LentWorld w;
    // The loop writes nothing to the tree between passes, which is what makes this the unchanged
    // case.
    for (auto _ : state) w.Pass();
}
BENCHMARK(BM_ExtraUnitPass)->Unit(benchmark::kMicrosecond);

void BM_ReadLentStamps(benchmark::State& state) {
    LentWorld w;
    // The path to the motors is resolved once, outside the timing; the lookups of each motor and
    // its two children stay inside.
    const CVQVar motors = (*w.gui->m_pConfigVars)["Hardware"]["Motors"];
    for (auto _ : state) {
        int32_t sum = 0;
        for (const char* motor : kLent) {
            sum += motors[motor][0].GetStamp();
            sum += motors[motor][static_cast<int32_t>(GetHash("VQQuintar"))].GetStamp();
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_ReadLentStamps)->Unit(benchmark::kMicrosecond);

// The laser spot search on a 640 x 480 image (a bright disc on a dark
// ground) beside a plain threshold pass over the same 240 x 240 square.
std::vector<float> SpotImage() {
    std::vector<float> image(640 * 480);
    for (int32_t y = 0; y < 480; ++y)
        for (int32_t x = 0; x < 640; ++x) {
            // The comparison is strict, so the disc around (330, 250) covers pixels less than 30
            // away. In row 250, x = 359 gives 841 and is bright, while x = 360 gives 900 and is
            // dark.
            const int32_t dx = x - 330, dy = y - 250;
            image[static_cast<size_t>(y) * 640 + x] = dx * dx + dy * dy < 900 ? 4000.0f : 100.0f;
        }
    return image;
}

void BM_FindLaserSpot(benchmark::State& state) {
    const std::vector<float> image = SpotImage();
    std::vector<float> xs(640), ys(480);
    // Axis values equal the pixel indices, so positions on these axes read directly as pixels.
    for (int32_t i = 0; i < 640; ++i) xs[static_cast<size_t>(i)] = static_cast<float>(i);
    for (int32_t i = 0; i < 480; ++i) ys[static_cast<size_t>(i)] = static_cast<float>(i);
    // Hands out row r as a pointer into the image, without a copy. It captures the image by
    // reference, so the image must outlive it.
    const std::function<const float*(int32_t)> line = [&](int32_t r) { return image.data() + static_cast<size_t>(r) * 640; };
    for (auto _ : state) {
        VQSpotResult spot;
        benchmark::DoNotOptimize(FindSpot(line, xs.data(), 640, ys.data(), 480, 0.95, spot));
        benchmark::DoNotOptimize(spot.x);
    }
}
BENCHMARK(BM_FindLaserSpot)->Unit(benchmark::kMicrosecond);

void BM_PlainThreshold(benchmark::State& state) {
    const std::vector<float> image = SpotImage();
    std::vector<uint8_t> mask(240 * 240);
    for (auto _ : state) {
        float peak = 0;
        for (int32_t r = 0; r < 240; ++r)
            for (int32_t j = 0; j < 240; ++j) peak = std::max(peak, image[static_cast<size_t>(120 + r) * 640 + 200 + j]);
        // With a peak of 4000 the threshold is 3800, so the disc becomes 1 and the ground of 100
        // becomes 0.
        const float threshold = 0.95f * peak;
        for (int32_t r = 0; r < 240; ++r)
            for (int32_t j = 0; j < 240; ++j)
                mask[static_cast<size_t>(r) * 240 + j] = image[static_cast<size_t>(120 + r) * 640 + 200 + j] > threshold;
        benchmark::DoNotOptimize(mask.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PlainThreshold)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
