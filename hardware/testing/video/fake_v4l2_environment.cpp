// Cameras of the fake V4L2 library named by the environment, for a staged
// program that loads the library as its video system calls: with
// KESTROLA_FAKE_V4L2_CAMERAS="<card>[;<card>...]" each card is a free-running
// BGR24 camera of 640 x 480 with three smaller sizes and a few named
// controls (a range, a switch and a menu), as a desk camera offers them. A
// frame is ready every 40 ms while a camera streams, one at a time. The
// frames show a scene of discs and bars on a lit background that drifts
// sideways a pixel every fourth frame, so that successive pictures differ.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "hardware/testing/video/fake_v4l2.h"

namespace kestrola::testing {
namespace {

constexpr int32_t kSceneW = 640, kSceneH = 480;

const std::vector<uint8_t>& Scene() {
    static const std::vector<uint8_t> scene = [] {
        std::vector<uint8_t> bgr(static_cast<size_t>(kSceneW) * kSceneH * 3);
        std::mt19937 random(7);
        struct Disc {
            int32_t x, y, r;
            uint8_t b, g, r8;
        };
        std::vector<Disc> discs;
        for (int32_t i = 0; i < 14; ++i)
            discs.push_back({static_cast<int32_t>(random() % kSceneW), static_cast<int32_t>(random() % kSceneH),
                             12 + static_cast<int32_t>(random() % 50), static_cast<uint8_t>(40 + random() % 80),
                             static_cast<uint8_t>(60 + random() % 90), static_cast<uint8_t>(90 + random() % 140)});
        for (int32_t y = 0; y < kSceneH; ++y)
            for (int32_t x = 0; x < kSceneW; ++x) {
                const double dx = (x - kSceneW / 2.0) / kSceneW, dy = (y - kSceneH / 2.0) / kSceneH;
                const double light = 1.0 - 0.8 * (dx * dx + dy * dy);
                uint8_t* p = &bgr[(static_cast<size_t>(y) * kSceneW + x) * 3];
                const bool bar = ((x + y / 3) / 9) % 7 == 0;
                p[0] = static_cast<uint8_t>((bar ? 70 : 150) * light);
                p[1] = static_cast<uint8_t>((bar ? 80 : 175) * light);
                p[2] = static_cast<uint8_t>((bar ? 90 : 190) * light);
                for (const Disc& d : discs) {
                    const int32_t ex = x - d.x, ey = y - d.y, e = ex * ex + ey * ey;
                    if (e > d.r * d.r) continue;
                    const bool rim = e > (d.r - 3) * (d.r - 3);
                    p[0] = rim ? 30 : d.b, p[1] = rim ? 35 : d.g, p[2] = rim ? 40 : d.r8;
                }
            }
        return bgr;
    }();
    return scene;
}

void PaintScene(uint8_t* buffer, size_t size, const v4l2_pix_format& format, int32_t frame) {
    const std::vector<uint8_t>& scene = Scene();
    const int32_t drift = (frame / 4) % kSceneW;
    const auto w = static_cast<int32_t>(format.width), h = static_cast<int32_t>(format.height);
    const size_t line = format.bytesperline;
    for (int32_t y = 0; y < h && (y + 1) * line <= size; ++y) {
        uint8_t* out = buffer + y * line;
        const uint8_t* row = &scene[static_cast<size_t>(y % kSceneH) * kSceneW * 3];
        for (int32_t x = 0; x < w; ++x) std::memcpy(out + 3 * x, row + 3 * ((x + drift) % kSceneW), 3);
    }
}

FakeCamera DeskCamera(const std::string& card) {
    FakeCamera camera;
    camera.card = card;
    camera.pixelFormat = V4L2_PIX_FMT_BGR24;
    camera.width = 640;
    camera.height = 480;
    camera.smallerSizes = {{352, 288}, {320, 240}, {160, 120}};
    camera.paint = PaintScene;
    camera.controls = {
        {V4L2_CID_BRIGHTNESS, 0, 255, 1, 128, "Brightness"},
        {V4L2_CID_CONTRAST, 0, 100, 1, 50, "Contrast"},
        {V4L2_CID_GAIN, 0, 255, 1, 64, "Gain"},
        {V4L2_CID_AUTOGAIN, 0, 1, 1, 1, "Gain, Automatic", V4L2_CTRL_TYPE_BOOLEAN},
        {V4L2_CID_POWER_LINE_FREQUENCY, 0, 2, 1, 1, "Power Line Frequency", V4L2_CTRL_TYPE_MENU,
         {"Disabled", "50 Hz", "60 Hz"}},
    };
    return camera;
}

__attribute__((constructor)) void AddCamerasOfTheEnvironment() {
    const char* list = std::getenv("KESTROLA_FAKE_V4L2_CAMERAS");
    if (!list) return;
    const std::string cards = list;
    std::vector<int32_t> cameras;
    for (size_t at = 0; at < cards.size();) {
        size_t end = cards.find(';', at);
        if (end == std::string::npos) end = cards.size();
        if (end > at) cameras.push_back(FakeV4L2Add(DeskCamera(cards.substr(at, end - at))));
        at = end + 1;
    }
    if (cameras.empty()) return;
    // The pace of the cameras, for the life of the process.
    std::thread([cameras] {
        std::vector<int32_t> asked(cameras.size(), -1);
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
            for (size_t i = 0; i < cameras.size(); ++i) {
                const int32_t delivered = FakeV4L2Delivered(cameras[i]);
                if (!FakeV4L2Streaming(cameras[i]) || delivered < asked[i]) continue;
                FakeV4L2Push(cameras[i], 1);
                asked[i] = delivered + 1;
            }
        }
    }).detach();
}

}  // namespace
}  // namespace kestrola::testing
