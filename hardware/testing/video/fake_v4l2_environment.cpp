// Cameras of the fake V4L2 library named by the environment, for a staged
// program that loads the library as its video system calls: with
// KESTROLA_FAKE_V4L2_CAMERAS="<card>[;<card>...]" each card is a free-running
// BGR24 camera of 640 x 480 with three smaller sizes and a few named
// controls (a range, a switch and a menu), as a desk camera offers them. A
// frame is ready every 40 ms while a camera streams, one at a time.

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "hardware/testing/video/fake_v4l2.h"

namespace kestrola::testing {
namespace {

FakeCamera DeskCamera(const std::string& card) {
    FakeCamera camera;
    camera.card = card;
    camera.pixelFormat = V4L2_PIX_FMT_BGR24;
    camera.width = 640;
    camera.height = 480;
    camera.smallerSizes = {{352, 288}, {320, 240}, {160, 120}};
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
