// Live video's frame store: 1,920 x 1,200 BGR32 frames from a fake V4L2
// camera stored into the tree by the staged video module, one frame an
// iteration, beside a plain memcpy of the same bytes. The fake camera fills
// each frame (a memset of its buffer) inside the measured time too.
// Simulated video: a 1,280 x 1,024 JPEG picture decoded, given noise and
// stored per frame (the processor time of the request's thread per frame),
// beside libjpeg-turbo's decode of the same file alone (its processor time:
// the CPU column).

#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/assembly/testing/module_test_world.h"
#include "app/core/tree/tree_object.h"
#include "app/data/tree_values.h"
#include "hardware/testing/video/fake_v4l2.h"
#include "platform/os/text.h"
#include "sdk/vq_codes.h"

namespace {

constexpr int32_t kWidth = 1920, kHeight = 1200;

void FrameStore(benchmark::State& state) {
    using namespace kestrola::testing;
    ::setenv("KESTROLA_VIDEO_SYSTEM_CALLS", kFakeV4L2Library, 1);
    CleanModuleProcess clean;
    FakeV4L2Reset();
    const int32_t camera = FakeV4L2Add({"bench camera", V4L2_PIX_FMT_BGR32, kWidth, kHeight});
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kestrola-video-bench-" + std::to_string(::getpid()));
    PrepareModuleFolders(folder);
    std::unique_ptr<CVQModuleWorld> world = MakeModuleWorld(KESTROLA_STAGE_DIR, folder);
    CVQStatus* gui = world->Gui();
    CVQParList none;
    world->Root().CallModule("VQVideo", "Load", &none, gui, 0);

    std::atomic<int32_t> runId{0};
    std::atomic<bool> finished{false};
    std::thread running([&] {
        CVQParList params("Mode", CVQPar(1), "VideoID",
                          CVQPar::ByPointer(VQ_INT, reinterpret_cast<int32_t*>(&runId)));
        world->Root().CallModule("VQVideo", "Run", &params, gui, 0);
        finished = true;
    });
    while (runId == 0 && !finished) std::this_thread::yield();
    const int32_t id = runId;
    const auto frame = [&] { return static_cast<int32_t>((*gui->m_pCurrVars)["Datas"][id]["Frame"]); };
    // One frame pushed, and pushed again while delivery is not on yet, until one is stored.
    int32_t pushed = 0;
    const auto storeOne = [&] {
        const int32_t start = frame();
        while (frame() == start && !finished) {
            if (FakeV4L2Delivered(camera) >= pushed) {
                FakeV4L2Push(camera, 1);
                ++pushed;
            }
            std::this_thread::yield();
        }
    };
    storeOne();
    for (auto _ : state) storeOne();
    if (finished) state.SkipWithError("the live request ended");
    {
        BlockAccess block((*gui->m_pCurrVars)["Datas"][id]["Matrix"]["Axis"][0]["Values"], VQT_GET_BLOCK);
        if (block.kind() != VQ_PIXEL || block.count() != kWidth * kHeight)
            state.SkipWithError("the stored frame is not the camera's");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight * 4);

    CVQParList stop("Mode", CVQPar(2));
    while (!finished) {
        world->Root().CallModule("VQVideo", "Run", &stop, gui, 0);
        std::this_thread::yield();
    }
    running.join();
    EndModuleWorld(world, folder);
}
BENCHMARK(FrameStore)->Unit(benchmark::kMillisecond)->UseRealTime();

void PlainCopy(benchmark::State& state) {
    std::vector<uint8_t> from(static_cast<size_t>(kWidth) * kHeight * 4, 7), to(from.size());
    for (auto _ : state) {
        from[0] = static_cast<uint8_t>(from[0] + 1);
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight * 4);
}
BENCHMARK(PlainCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr int32_t kPictureWidth = 1280, kPictureHeight = 1024;

// A 1,280 x 1,024 colour picture with some detail, as JPEG (quality 90).
std::vector<uint8_t> PictureJpeg() {
    std::vector<uint8_t> bgr(static_cast<size_t>(kPictureWidth) * kPictureHeight * 3);
    for (int32_t y = 0; y < kPictureHeight; ++y)
        for (int32_t x = 0; x < kPictureWidth; ++x) {
            uint8_t* p = &bgr[(static_cast<size_t>(y) * kPictureWidth + x) * 3];
            const bool disc = ((x / 160) + (y / 128)) % 3 == 0 && (x % 160 - 80) * (x % 160 - 80) + (y % 128 - 64) * (y % 128 - 64) < 2500;
            p[0] = static_cast<uint8_t>(disc ? 40 : 150 + (x + y) % 40);
            p[1] = static_cast<uint8_t>(disc ? 70 : 170 + x % 30);
            p[2] = static_cast<uint8_t>(disc ? 120 : 180 + y % 20);
        }
    jpeg_compress_struct c{};
    jpeg_error_mgr error{};
    c.err = jpeg_std_error(&error);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = kPictureWidth;
    c.image_height = kPictureHeight;
    c.input_components = 3;
    c.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = &bgr[static_cast<size_t>(c.next_scanline) * kPictureWidth * 3];
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    std::vector<uint8_t> bytes(out, out + size);
    jpeg_destroy_compress(&c);
    std::free(out);
    return bytes;
}

const std::filesystem::path& PictureFile() {
    static const std::filesystem::path file = [] {
        const std::filesystem::path f = std::filesystem::temp_directory_path() / "kestrola_video_bench_1280.jpg";
        const std::vector<uint8_t> bytes = PictureJpeg();
        std::ofstream(f, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
        return f;
    }();
    return file;
}

void SimulatedFrame(benchmark::State& state) {
    using namespace kestrola::testing;
    ::setenv("KESTROLA_VIDEO_SYSTEM_CALLS", kFakeV4L2Library, 1);
    CleanModuleProcess clean;
    FakeV4L2Reset();  // no camera: simulated video
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kestrola-video-bench-" + std::to_string(::getpid()));
    PrepareModuleFolders(folder);
    std::unique_ptr<CVQModuleWorld> world = MakeModuleWorld(KESTROLA_STAGE_DIR, folder);
    CVQStatus* gui = world->Gui();
    CVQParList none;
    world->Root().CallModule("VQVideo", "Load", &none, gui, 0);
    CVQVar params = (*gui->m_pParamVars)["Params"]["VQVideo"];
    params["RunMode"] = 1;  // noise
    params["RunNoise"] = 10;
    const std::u16string picture = kestrola::os::utf8ToUtf16(PictureFile().string());
    for (int32_t objective = 0; objective < 4; ++objective) params["RunFile"][objective] = picture.c_str();

    std::atomic<int32_t> runId{0};
    std::atomic<bool> finished{false};
    std::thread running([&] {
        CVQParList run("Mode", CVQPar(1), "VideoID",
                       CVQPar::ByPointer(VQ_INT, reinterpret_cast<int32_t*>(&runId)));
        world->Root().CallModule("VQVideo", "Run", &run, gui, 0);
        finished = true;
    });
    while (runId == 0 && !finished) std::this_thread::yield();
    const int32_t id = runId;
    const auto frame = [&] { return static_cast<int32_t>((*gui->m_pCurrVars)["Datas"][id]["Frame"]); };
    const auto next = [&] {
        const int32_t start = frame();
        while (frame() == start && !finished) std::this_thread::sleep_for(std::chrono::microseconds(50));
    };
    // The module paces simulated frames like a camera (a 40 ms pause after
    // each, on its own clock), and a loaded machine wakes it late: a frame's
    // time is the processor time the request's thread spends from one frame
    // to the next (the pause costs none), beside the reference's processor
    // time.
    clockid_t requestClock{};
    pthread_getcpuclockid(running.native_handle(), &requestClock);
    const auto cpu = [&] {
        timespec t{};
        clock_gettime(requestClock, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
    };
    next();
    for (auto _ : state) {
        const double begin = cpu();
        next();
        state.SetIterationTime(cpu() - begin);
    }
    if (finished) state.SkipWithError("the simulation ended");
    {
        BlockAccess block((*gui->m_pCurrVars)["Datas"][id]["Matrix"]["Axis"][0]["Values"], VQT_GET_BLOCK);
        if (block.count() != kPictureWidth * kPictureHeight) state.SkipWithError("the stored frame is not the picture");
    }
    CVQParList stop("Mode", CVQPar(2));
    while (!finished) {
        world->Root().CallModule("VQVideo", "Run", &stop, gui, 0);
        std::this_thread::yield();
    }
    running.join();
    EndModuleWorld(world, folder);
}
BENCHMARK(SimulatedFrame)->Unit(benchmark::kMillisecond)->UseManualTime();

// The file read and decoded to BGR rows by libjpeg-turbo, nothing else.
void PlainDecode(benchmark::State& state) {
    const std::filesystem::path& file = PictureFile();
    std::vector<uint8_t> bgr(static_cast<size_t>(kPictureWidth) * kPictureHeight * 3);
    for (auto _ : state) {
        std::ifstream in(file, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        jpeg_decompress_struct d{};
        jpeg_error_mgr error{};
        d.err = jpeg_std_error(&error);
        jpeg_create_decompress(&d);
        jpeg_mem_src(&d, bytes.data(), bytes.size());
        jpeg_read_header(&d, TRUE);
        d.out_color_space = JCS_EXT_BGR;
        jpeg_start_decompress(&d);
        while (d.output_scanline < d.output_height) {
            JSAMPROW row = &bgr[static_cast<size_t>(d.output_scanline) * kPictureWidth * 3];
            jpeg_read_scanlines(&d, &row, 1);
        }
        jpeg_finish_decompress(&d);
        jpeg_destroy_decompress(&d);
        benchmark::DoNotOptimize(bgr.data());
    }
}
BENCHMARK(PlainDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
