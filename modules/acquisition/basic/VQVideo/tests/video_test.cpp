// The video module through its "Run" command: simulated video from the
// staged pictures, and live video from fake V4L2 cameras.

#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "modules/acquisition/basic/VQVideo/video_header.h"
#include "modules/acquisition/basic/VQVideo/video_jpeg.h"
#include "modules/acquisition/basic/VQVideo/video_noise.h"
#include "modules/acquisition/basic/VQVideo/video_percent.h"
#include "modules/acquisition/testing/simulated_objectives.h"
#include "modules/acquisition/testing/widget_recorder.h"
#include "platform/ui/camera_dialogs.h"
#include "sdk/name_key.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_widget_kinds.h"
#include "platform/os/clock.h"
#include "platform/os/folders.h"
#include "platform/os/text.h"
#include "video_fixture.h"

namespace {

using namespace kestrola::testing;

std::vector<uint8_t> Pixels(const CVQVar& data, int32_t* kind = nullptr) {
    BlockAccess block(data["Matrix"]["Axis"][0]["Values"], VQT_GET_BLOCK);
    if (kind) *kind = block.kind();
    const int32_t bytes = block.kind() == VQ_GRAY ? 1 : block.kind() == VQ_RGB ? 3 : 4;
    const auto* start = static_cast<const uint8_t*>(block.data());
    return start ? std::vector<uint8_t>(start, start + static_cast<size_t>(block.count()) * bytes)
                 : std::vector<uint8_t>{};
}

// The largest byte difference between a frame and the closest picture.
int32_t DistanceToPictures(const std::vector<uint8_t>& frame) {
    int32_t best = 256;
    for (int i = 0; i < 32; ++i) {
        VQPicture picture;
        const auto file = std::filesystem::path(KESTROLA_STAGE_DIR) / "RamanImages" /
                          (std::to_string(i) + ".jpg");
        if (!DecodeJpegFile(file, &picture) || picture.bgr.size() != frame.size()) continue;
        int32_t worst = 0;
        for (size_t k = 0; k < frame.size() && worst < best; ++k)
            worst = std::max(worst, std::abs(int32_t(frame[k]) - int32_t(picture.bgr[k])));
        best = std::min(best, worst);
    }
    return best;
}

// The order numbers of the first n cameras of the list.
std::vector<int32_t> ValuesOf(const CVQVar& cameras, int32_t n) {
    std::vector<int32_t> values;
    for (int32_t j = 0; j < n; ++j) values.push_back(cameras["Values"][j]);
    return values;
}

// Stores an 8-bit format of that size as the first format of an ini section,
// as the program keeps the formats the user chose.
template <typename World>
void StoreGreyFormat(World& world, CVQStatus* gui, const std::u16string& section, int32_t width,
                     int32_t height) {
    VQVideoInfoHeader stored;
    stored.bitmap.width = width;
    stored.bitmap.height = height;
    stored.bitmap.bitCount = 8;
    auto bytes = PackVideoInfo(stored);
    const std::u16string key = u"Format[0]";
    ASSERT_GT(world.Root().RootCall(VQR_VIDEO_INI_STRUCT, gui, 1, kVideoInfoBytes,
                                    const_cast<char16_t*>(section.c_str()),
                                    const_cast<char16_t*>(key.c_str()), bytes.data(), nullptr),
              0);
}

}  // namespace

// Simulation: a new data, its ID written back, pictures stored as they are
// (noise 0) or within +-5 of them (noise 10), axes of 640 x 480 values.
TEST_F(VideoTest, SimulationStoresThePicturesWithBoundedNoise) {
    StartWorld();
    struct Case {
        int32_t noise;
        int32_t maxDistance;
    } cases[] = {{0, 0}, {10, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.noise);
        Params()["RunMode"] = 1;
        Params()["RunNoise"] = c.noise;
        runId = 0;
        finished = false;
        StartRun();
        EXPECT_GT(videoId.load(), 4096);
        ASSERT_TRUE(WaitFor([this] { return Frame() >= 3; }));
        StopRun();
        EXPECT_EQ(std::string(Data()["Type"].GetString().c_str()), "Video");
        int32_t kind = 0;
        const std::vector<uint8_t> frame = Pixels(Data(), &kind);
        EXPECT_EQ(kind, VQ_RGB);
        ASSERT_EQ(frame.size(), 640u * 480u * 3u);
        EXPECT_LE(DistanceToPictures(frame), c.maxDistance);
        if (c.noise) {
            EXPECT_GT(DistanceToPictures(frame), 0) << "noise was added";
        }
        EXPECT_EQ(Axis(1).size(), 640u);
        EXPECT_EQ(Axis(2).size(), 480u);
        EXPECT_FLOAT_EQ(Axis(1).front(), -0.5f) << "extents of 1 um without the scale service";
        // The axes are described as every data's are: narrow texts, the
        // unit in the Western code page.
        for (const auto& [axis, type] : {std::pair{1, "X"}, std::pair{2, "Y"}}) {
            const CVQVar node = Data()["Matrix"]["Axis"][axis];
            EXPECT_EQ(std::string(node["Type"].GetString().c_str()), type);
            EXPECT_EQ(std::string(node["Unit"].GetString().c_str()), "\xB5m") << axis;
        }
        EXPECT_EQ(std::string(Cur()["Info"]["Pane"][0].GetString().c_str()), "");
    }
}

// The emulator's "Use current video" copies the video's file under the
// objective's entry index and its "Emulate video" box sets the bit the
// simulation runs on: the simulated frames are then that file's picture,
// one file per objective (by its index, not its magnification), and a file
// that cannot be read stores no frame while the request still ends on a stop.
TEST_F(VideoTest, TheEmulatorsVideoFileIsReplayedForTheObjectiveItWasTakenWith) {
    StartWorld();
    const CVQVar position = kestrola::acquisition_testing::SetUpSimulatedObjectives(*gui->m_pConfigVars);
    position = 1;  // the objective the video was taken with
    const auto pictures = std::filesystem::path(KESTROLA_STAGE_DIR) / "RamanImages";
    const auto picture = [&](int32_t n) {
        VQPicture decoded;
        EXPECT_TRUE(DecodeJpegFile(pictures / (std::to_string(n) + ".jpg"), &decoded));
        return decoded.bgr;
    };

    int32_t video = 0;
    ASSERT_EQ(world->Root().DataOperation(VQD_NEW_ID, 0, gui, nullptr, &video, 0, nullptr, nullptr,
                                          nullptr),
              0);
    Cur()["Datas"][video]["File"] = (pictures / "7.jpg").u16string().c_str();
    Cur()["ActDataType"]["Video"] = video;
    world->Root().CallModule("VQEmulator", nullptr, nullptr, gui, 0);
    const auto panel = kestrola::acquisition_testing::BuildHook(*world, gui, "GuiAcq",
                                                                static_cast<int32_t>(GetHash("VQEmulator")));
    const kestrola::acquisition_testing::CommandWidget* use = nullptr;
    for (const auto& widget : panel.widgets)
        if (widget.kind == VQW_KIND_IMAGE && widget.tip == "Use current video") use = &widget;
    const auto* emulate = panel.Find(VQW_KIND_CHECK, "Emulate video");
    ASSERT_TRUE(use && emulate);
    ASSERT_EQ(kestrola::acquisition_testing::Press(use, gui), 0);
    Params()["RunMode"] = emulate->a;  // the box ticked
    Params()["RunNoise"] = 0;
    Params()["RunFile"][2] = (pictures / "9.jpg").u16string().c_str();
    Params()["RunFile"][0] = (folder / "no such video.jpg").u16string().c_str();
    // A turret answering a position past every index a node path can take
    // has no file of its own: the node of that key is another one's.
    Params()["RunFile"][5000] = (folder / "no such video.jpg").u16string().c_str();
    Params()["RunFile"][4096] = (folder / "no such video.jpg").u16string().c_str();

    const struct {
        int32_t objective;
        int32_t picture;  // -1: no frame; -2: the program's pictures in turn
    } cases[] = {{1, 7}, {2, 9}, {0, -1}, {5000, -2}, {4096, -2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.objective);
        if (c.objective >= 4096) {
            // A turret without a table answers its step count.
            const CVQVar turret = (*gui->m_pConfigVars)["Hardware"]["Motors"]["Objective"]["VQSim"];
            turret["Mode"] = 0;
            for (const char* table : {"Names", "Values", "Steps"}) turret[table].Remove(1);
        }
        position = c.objective;
        ASSERT_EQ(world->Root().MoveMotor("Objective", gui, VQMF_ENTRY_INDEX, nullptr, nullptr), c.objective);
        runId = 0, finished = false;
        StartRun();
        if (c.picture == -1) {
            StopRun();
            EXPECT_EQ(Frame(), 0) << "nothing read, nothing stored";
            continue;
        }
        const int32_t first = Frame();
        ASSERT_TRUE(WaitFor([&] { return Frame() >= first + 3; }));
        StopRun();
        if (c.picture >= 0) {
            EXPECT_TRUE(Pixels(Data()) == picture(c.picture)) << "the frames are the objective's file";
        }
    }
}

// The axes are written on the first frame of each request and not again
// while the geometry stays; the input rate shows in the status pane while
// the video runs, and the pane is cleared at the end.
TEST_F(VideoTest, TheAxesAreWrittenOnceARequestAndTheRateShowsWhileItRuns) {
    StartWorld();
    Params()["RunMode"] = 1;
    Params()["RunNoise"] = 0;
    const auto stamps = [this] {
        const CVQVar axes = Data()["Matrix"]["Axis"];
        return std::make_pair(axes[1].GetStamp(), axes[2].GetStamp());
    };
    std::pair<int32_t, int32_t> before{-1, -1};
    for (int32_t request = 0; request < 2; ++request) {
        SCOPED_TRACE(request);
        runId = videoId.load(), finished = false;  // the second request on the same data
        const int32_t start = Frame();
        StartRun();
        ASSERT_TRUE(WaitFor([&] { return Frame() >= start + 2; }));
        const auto first = stamps();
        EXPECT_NE(first.first, before.first) << "X written anew by the request";
        EXPECT_NE(first.second, before.second) << "Y written anew by the request";
        const int32_t at = Frame();
        ASSERT_TRUE(WaitFor([&] { return Frame() >= at + 3; }));
        EXPECT_EQ(stamps(), first) << "the same geometry is not written again";
        std::string pane;
        ASSERT_TRUE(WaitFor([&] {
            pane = Cur()["Info"]["Pane"][0].GetString().c_str();
            return pane.rfind("Input video rate ", 0) == 0;
        })) << pane;
        double rate = 0;
        EXPECT_EQ(std::sscanf(pane.c_str(), "Input video rate %lf f/s.", &rate), 1) << pane;
        EXPECT_GT(rate, 0.0);
        EXPECT_EQ(pane.substr(pane.size() - 5), " f/s.");
        StopRun();
        EXPECT_EQ(std::string(Cur()["Info"]["Pane"][0].GetString().c_str()), "");
        before = stamps();
    }
}

// Closing the video data ends the request at the next turn of its loop,
// live or simulated, without a stop.
TEST_F(VideoTest, ClosingTheVideoDataEndsTheRequest) {
    const int32_t camera = FakeV4L2Add({"video closed", V4L2_PIX_FMT_GREY, 32, 24});
    StartWorld();
    for (const bool simulated : {false, true}) {
        SCOPED_TRACE(simulated);
        Params()["RunMode"] = simulated ? 1 : 0;
        runId = 0, finished = false;
        StartRun();
        if (simulated)
            ASSERT_TRUE(WaitFor([this] { return Frame() >= 1; }));
        else
            ASSERT_TRUE(PushUntilStored(camera));
        ASSERT_EQ(world->Root().DataOperation(VQD_CLOSE, videoId, gui, nullptr, nullptr, 0, nullptr, nullptr,
                                              nullptr),
                  0);
        EXPECT_TRUE(WaitFor([this] { return finished.load(); })) << "the request goes on";
        StopRun();
    }
}

// Without a callback the first frame of a request shows the data, listing it
// in an area; the frames after it only redraw: a data taken out of its area
// while the video runs is not listed again.
TEST_F(VideoTest, WithoutACallbackTheFirstFrameShowsTheDataAndTheOthersOnlyRedraw) {
    StartWorld();
    Params()["RunMode"] = 1;
    StartRun();
    const auto listedIn = [this] {
        std::vector<CVQVar> areas;
        const CVQVar all = Cur()["Areas"];
        for (int32_t a = 0; a < all.GetSize(); ++a)
            if (all[a]["Datas"][videoId.load()].Exists()) areas.push_back(all[a]["Datas"][videoId.load()]);
        return areas;
    };
    ASSERT_TRUE(WaitFor([&] { return Frame() >= 1 && !listedIn().empty(); })) << "the first frame shows the data";
    for (const CVQVar& entry : listedIn()) entry.Remove(1);
    const int32_t after = Frame();
    ASSERT_TRUE(WaitFor([&] { return Frame() >= after + 3; }));
    EXPECT_TRUE(listedIn().empty()) << "a later frame showed the data again";
    StopRun();
}

// A "VideoID" of 0 passed by value: the new data's ID is written back into
// the list's own value, which the caller still finds under its name.
TEST_F(VideoTest, AVideoIdPassedByValueGetsTheNewDatasIdBack) {
    StartWorld();
    Params()["RunMode"] = 1;
    CVQParList params("Mode", CVQPar(1), "VideoID", CVQPar(0));
    running = std::thread([this, &params] {
        world->Root().CallModule("VQVideo", "Run", &params, gui, 0);
        finished = true;
    });
    const auto newest = [this] {
        int32_t id = 0;
        const CVQVar datas = Cur()["Datas"];
        for (int32_t d = 0; d < datas.GetSize(); ++d)
            if (std::string(datas[d]["Type"].GetString().c_str()) == "Video") id = datas[d].GetID();
        return id;
    };
    ASSERT_TRUE(WaitFor([&] { return newest() > 0; })) << "the request made no data";
    videoId = newest();
    ASSERT_TRUE(WaitFor([this] { return Frame() >= 1; }));
    StopRun();
    EXPECT_GT(videoId.load(), 4096);
    const CVQPar* handedBack = params.FindParam("VideoID");
    ASSERT_NE(handedBack, nullptr) << "the entry lost its name";
    EXPECT_EQ(handedBack->GetInt(), videoId.load());
}

// A stop request while nothing runs only sets the stop flag, which the next
// request clears: that request runs.
TEST_F(VideoTest, AStopWhileIdleDoesNotEndTheNextRequest) {
    StartWorld();
    CVQParList stop("Mode", CVQPar(2));
    EXPECT_EQ(world->Root().CallModule("VQVideo", "Run", &stop, gui, 0), 0);
    Params()["RunMode"] = 1;
    StartRun();
    EXPECT_TRUE(WaitFor([this] { return Frame() >= 2; }));
}

// The module knows one command: any other is not implemented, and changes
// nothing the next request sees.
TEST_F(VideoTest, ACommandOtherThanRunIsNotImplemented) {
    StartWorld();
    CVQParList params("Mode", CVQPar(1));
    EXPECT_EQ(world->Root().CallModule("VQVideo", "Start", &params, gui, 0),
              static_cast<int32_t>(0x80004001));
    EXPECT_EQ(world->Root().CallModule("VQVideo", "Stop", &params, gui, 0),
              static_cast<int32_t>(0x80004001));
    Params()["RunMode"] = 1;
    StartRun();
    EXPECT_TRUE(WaitFor([this] { return Frame() >= 1; }));
    StopRun();
}

// Each pixel size of a camera reaches the tree as its block kind, one row
// trimmed at the top and the bottom for a camera whose ID begins "video".
TEST_F(VideoTest, CameraFormatsBecomeBlockKindsWithRowsTrimmed) {
    struct Case {
        uint32_t format;
        int32_t kind, bytes;
        bool grey;
    } cases[] = {{V4L2_PIX_FMT_GREY, VQ_GRAY, 1, true},
                 {V4L2_PIX_FMT_BGR24, VQ_RGB, 3, false},
                 {V4L2_PIX_FMT_BGR32, VQ_PIXEL, 4, false},
                 {V4L2_PIX_FMT_YUYV, VQ_RGB, 3, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        FakeV4L2Reset();
        const int32_t camera = FakeV4L2Add({"video camera", c.format, 64, 48});
        StartWorld();
        ASSERT_EQ(std::string(Cameras()["IDs"][0].GetString().c_str()), "video camera");
        StartRun();
        ASSERT_TRUE(PushUntilStored(camera));
        StopRun();
        int32_t kind = 0;
        const std::vector<uint8_t> frame = Pixels(Data(), &kind);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(frame.size(), 64u * 46u * c.bytes);
        EXPECT_EQ(static_cast<int32_t>(Data()["Color"]), c.grey ? 0xFFFFFF : 0);
        if (c.format != V4L2_PIX_FMT_YUYV) {
            const uint8_t last = FakeV4L2FrameByte(FakeV4L2Delivered(camera));
            EXPECT_TRUE(std::all_of(frame.begin(), frame.end(), [&](uint8_t b) { return b == last; }));
        } else {
            EXPECT_NEAR(frame[0], frame[2], 2) << "a grey YUYV frame converts to grey BGR";
        }
        EXPECT_EQ(Axis(1).size(), 64u);
        EXPECT_EQ(Axis(2).size(), 46u);
        EXPECT_TRUE(kestrola::testing::EndModuleWorld(world, folder));
        runId = 0, videoId = 0, finished = false;
    }
}

// A camera format the renderer refuses (16-bit) falls back to simulation.
TEST_F(VideoTest, ARefusedFormatFallsBackToSimulation) {
    FakeV4L2Add({"video rgb565", V4L2_PIX_FMT_RGB565, 64, 48});
    StartWorld();
    const int32_t errors = Errors();
    StartRun();
    ASSERT_TRUE(WaitFor([this] { return Frame() >= 1; }));
    EXPECT_EQ(Pixels(Data()).size(), 640u * 480u * 3u) << "a simulated picture";
    EXPECT_GT(Errors(), errors) << "the refusal is reported";
}

// A build that throws counts as a failed build: the request simulates, as
// after a refusal, and nothing is left streaming.
TEST_F(VideoTest, ABuildThatThrowsFallsBackToSimulation) {
    FakeCamera camera{"video throws", V4L2_PIX_FMT_GREY, 64, 48};
    camera.throwOnSetFormat = true;
    FakeV4L2Add(camera);
    StartWorld();
    const int32_t errors = Errors();
    StartRun();
    ASSERT_TRUE(WaitFor([this] { return Frame() >= 1; }));
    EXPECT_EQ(Pixels(Data()).size(), 640u * 480u * 3u) << "a simulated picture";
    EXPECT_GT(Errors(), errors) << "the failed build is reported";
    StopRun();
    EXPECT_FALSE(kestrola::testing::FakeV4L2Streaming(0));
}

// Before a frame is stored the video treatment gets it in place: the data's
// ID, the pixels past the skipped rows, their length, the frame's header and
// the bytes skipped; what it writes into the pixels is what the data stores.
TEST_F(VideoTest, TheVideoTreatmentWorksOnTheTrimmedFrameInPlace) {
    const struct {
        uint32_t format;
        int32_t bpp;
    } formats[] = {{V4L2_PIX_FMT_GREY, 1}, {V4L2_PIX_FMT_BGR24, 3}};
    for (const auto& f : formats) {
        FakeCamera camera{"video treated", f.format, 8, 6};
        // Each byte holds its offset in the frame, so the first byte handed
        // over tells where the pixels start.
        camera.paint = [](uint8_t* buffer, size_t size, const v4l2_pix_format&, int32_t) {
            for (size_t i = 0; i < size; ++i) buffer[i] = static_cast<uint8_t>(i);
        };
        FakeV4L2Add(camera);
    }
    StartWorldWithStage({}, {"VQVideoTreatment"}, KESTROLA_TREATMENT_PEER_TREE);
    const CVQVar treatment = (*gui->m_pParamVars)["Params"]["VQVideoTreatment"];
    treatment["Mark"] = 200;
    const CVQVar motor = (*gui->m_pConfigVars)["Common"]["MotorPos"]["Camera"]["VQVideo"];
    for (int32_t c = 0; c < 2; ++c) {
        SCOPED_TRACE(formats[c].bpp);
        const int32_t bpp = formats[c].bpp;
        motor = c;
        Cameras()["Rows"][c] = 1;
        treatment["Given"].Remove(1);
        runId = 0, finished = false;
        StartRun();
        ASSERT_TRUE(PushUntilStored(c));
        StopRun();
        const CVQVar given = treatment["Given"];
        ASSERT_GE(given.GetSize(), 1);
        const int32_t skip = 8 * bpp, usable = 8 * 4 * bpp;
        char expected[128];
        std::snprintf(expected, sizeof expected, "%d %d %d 8 -6 %d %d", videoId.load(), usable, skip,
                      8 * bpp, skip);
        EXPECT_EQ(std::string(given[given.GetSize() - 1].GetString().c_str()), expected);
        const std::vector<uint8_t> pixels = Pixels(Data());
        ASSERT_EQ(pixels.size(), static_cast<size_t>(usable));
        EXPECT_EQ(pixels[0], 200) << "the treatment's change is stored";
        EXPECT_EQ(pixels[1], skip + 1);
        EXPECT_EQ(pixels.back(), skip + usable - 1);
    }
}

// A frame whose store throws (here the treatment's allocation fails) is not
// stored and the stream goes on: the next frame is stored.
TEST_F(VideoTest, AFrameWhoseStoreThrowsIsDroppedAndTheStreamGoesOn) {
    const int32_t camera = FakeV4L2Add({"video treated", V4L2_PIX_FMT_GREY, 8, 6});
    StartWorldWithStage({}, {"VQVideoTreatment"}, KESTROLA_TREATMENT_PEER_TREE);
    const CVQVar treatment = (*gui->m_pParamVars)["Params"]["VQVideoTreatment"];
    treatment["Throw"] = 1;
    StartRun();
    // Delivery goes on once the request waits for frames: one reaches the treatment.
    ASSERT_TRUE(WaitFor([&] {
        if (treatment["Given"].GetSize() > 0) return true;
        if (FakeV4L2Handled(camera) >= FakeV4L2Delivered(camera)) FakeV4L2Push(camera, 1);
        return false;
    }));
    const int32_t delivered = FakeV4L2Delivered(camera);
    FakeV4L2Push(camera, 1);
    ASSERT_TRUE(WaitFor([&] { return FakeV4L2Handled(camera) > delivered; }));
    EXPECT_EQ(Frame(), 0) << "no frame stored";
    EXPECT_TRUE(kestrola::testing::FakeV4L2Streaming(camera));
    treatment["Throw"] = 0;
    ASSERT_TRUE(PushUntilStored(camera));
    EXPECT_EQ(Frame(), 1);
}

// Rows to skip of 2 on a 640 x 480 camera: 640 X values and 476 Y values.
// A frame of the wrong length signals but is not stored.
TEST_F(VideoTest, RowsToSkipAndAWrongLengthFrame) {
    const int32_t camera = FakeV4L2Add({"microscope", V4L2_PIX_FMT_GREY, 640, 480});
    StartWorld();
    Cameras()["Rows"][0] = 2;
    StartRun();
    ASSERT_TRUE(PushUntilStored(camera));
    EXPECT_EQ(Axis(1).size(), 640u);
    EXPECT_EQ(Axis(2).size(), 476u);
    const int32_t frame = Frame();
    // Every frame pushed so far is done with before the short one goes.
    ASSERT_TRUE(WaitFor([&] { return FakeV4L2Handled(camera) >= FakeV4L2Delivered(camera); }));
    const int32_t delivered = FakeV4L2Delivered(camera);
    FakeV4L2WrongLengthNext(camera);
    FakeV4L2Push(camera, 1);
    ASSERT_TRUE(WaitFor([&] { return FakeV4L2Handled(camera) > delivered; }));
    EXPECT_EQ(Frame(), frame) << "the short frame moved nothing";
    FakeV4L2Push(camera, 1);
    ASSERT_TRUE(WaitFor([&] { return Frame() > frame; }));
    EXPECT_EQ(Frame(), frame + 1);
    EXPECT_EQ(Pixels(Data()).front(), FakeV4L2FrameByte(delivered + 2));
}

// The rows to skip as the camera list holds them: a negative count trims as
// many rows as its magnitude; a count that leaves no row, or one at the ends
// of the integer range, stores no frame while the frames still come and
// gives the image no Y axis.
TEST_F(VideoTest, RowsToSkipThatLeaveNoRowStoreNothing) {
    const struct {
        int32_t rows;
        size_t stored;  // rows stored, 0: none
    } cases[] = {{-1, 22}, {11, 2}, {12, 0}, {INT32_MAX, 0}, {INT32_MIN, 0}, {INT32_MIN / 2, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rows);
        kestrola::testing::FakeV4L2Reset();
        const int32_t camera = FakeV4L2Add({"microscope", V4L2_PIX_FMT_GREY, 32, 24});
        StartWorld();
        Cameras()["Rows"][0] = c.rows;
        StartRun();
        if (c.stored) {
            ASSERT_TRUE(PushUntilStored(camera));
            EXPECT_EQ(Pixels(Data()).size(), 32u * c.stored);
        } else {
            for (int32_t i = 1; i <= 3; ++i) {
                FakeV4L2Push(camera, 1);
                ASSERT_TRUE(WaitFor([&] { return FakeV4L2Handled(camera) >= i; }));
            }
            EXPECT_EQ(Frame(), 0) << "nothing stored";
        }
        // The Y axis has the rows the frames keep: none for a trim past them.
        EXPECT_EQ(Axis(2).size(), c.stored);
        StopRun();
        EXPECT_TRUE(kestrola::testing::EndModuleWorld(world, folder));
        runId = 0, videoId = 0, finished = false;
    }
}

// The count of received frames runs on past the top of the 32-bit range:
// every frame still lands in the ring of arrival times, the video data keeps
// its ID and its frame counter moves by one for each frame stored.
TEST_F(VideoTest, FramesPastTheTopOfTheReceivedCountAreStoredOneByOne) {
    const int32_t camera = FakeV4L2Add({"microscope", V4L2_PIX_FMT_GREY, 32, 24});
    StartWorld();
    StartRun();
    ASSERT_TRUE(PushUntilStored(camera));
    const std::filesystem::path library =
        std::filesystem::path(KESTROLA_STAGE_DIR) / "MODULES/ACQUISITION/BASIC/VQVideo.so";
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    auto setReceived =
        reinterpret_cast<void (*)(uint32_t)>(::dlsym(handle, "VQVideoSetFramesReceivedForTests"));
    ASSERT_NE(setReceived, nullptr);
    setReceived(0x7FFFFFF0u);
    for (int32_t i = 0; i < 64; ++i) {
        SCOPED_TRACE(i);
        const int32_t frame = Frame();
        ASSERT_TRUE(PushUntilStored(camera));
        ASSERT_EQ(Frame(), frame + 1);
        ASSERT_EQ(Pixels(Data()).size(), 32u * 24u);
    }
    StopRun();
    ::dlclose(handle);
}

// Two cameras of one name are listed apart; a third gets "_A" twice.
TEST_F(VideoTest, CamerasOfOneNameAreListedApart) {
    for (int i = 0; i < 3; ++i) FakeV4L2Add({"Lab Camera", V4L2_PIX_FMT_GREY, 32, 24});
    StartWorld();
    EXPECT_EQ(std::string(Cameras()["IDs"][0].GetString().c_str()), "Lab Camera");
    EXPECT_EQ(std::string(Cameras()["IDs"][1].GetString().c_str()), "Lab Camera_A");
    EXPECT_EQ(std::string(Cameras()["IDs"][2].GetString().c_str()), "Lab Camera_A_A");
    EXPECT_EQ(std::string(Cameras()["Names"][1].GetString().c_str()), "B");
    EXPECT_EQ(static_cast<int32_t>(Cameras()["Values"][2]), 2);
}

// The camera list as stored before the module loads: a test's own start.
class VideoStoredTest : public VideoTest {
protected:
    void StartWorldWith(const std::function<void()>& stored) {
        kestrola::testing::PrepareModuleFolders(folder);
        world = kestrola::testing::MakeModuleWorld(KESTROLA_STAGE_DIR, folder);
        gui = world->Gui();
        stored();
        Load();
    }
};

// The default camera (the first device named "v...") is built before the
// requested one unless its Skip bit is set; an entry past bit 31 has no Skip
// bit, so it is never skipped. The build of camera 32 shows in its custom
// size, cut back to the sensor.
TEST_F(VideoStoredTest, ADefaultCameraPastTheSkipBitsIsBuiltFirst) {
    FakeV4L2Add({"video cam", V4L2_PIX_FMT_GREY, 64, 48});
    StartWorldWith([this] {
        for (int32_t j = 0; j < 32; ++j) Cameras()["IDs"][j] = ("gone " + std::to_string(j)).c_str();
        Cameras()["IDs"][32] = "video cam";
        Cameras()["Skip"] = 1;  // camera 0 skipped
        Device()["width"][64] = 10000;
        Device()["height"][64] = 10000;
    });
    StartRun();
    StopRun();
    EXPECT_EQ(static_cast<int32_t>(Device()["width"][64]), 64) << "camera 32 was built first";
    EXPECT_EQ(static_cast<int32_t>(Device()["height"][64]), 48);
}

// The default camera (the listed camera of the first device named "v...")
// is built first, once: when it is the camera asked for, the second build of
// the same camera and mode word does nothing; another camera is built after
// it, and the default is not built first again at the next request.
TEST_F(VideoStoredTest, TheDefaultCameraIsBuiltOnceAndNotRebuiltForTheSameMode) {
    FakeCamera first{"video first", V4L2_PIX_FMT_GREY, 32, 24, {}};
    FakeCamera second{"second", V4L2_PIX_FMT_GREY, 32, 24, {}};
    first.controls = second.controls = {{V4L2_CID_HFLIP, 0, 1, 1, 0}};
    const int32_t a = FakeV4L2Add(first), b = FakeV4L2Add(second);
    StartWorldWith([this] {
        Cameras()["IDs"][0] = "video first";
        Cameras()["IDs"][1] = "second";
        Device()["FlipX"][0] = 2;
        Device()["FlipX"][1] = 2;
    });
    const CVQVar position = (*gui->m_pConfigVars)["Common"]["MotorPos"]["Camera"]["VQVideo"];
    const struct {
        int32_t camera, writesA, writesB;
    } runs[] = {{0, 1, 0}, {1, 1, 1}, {0, 2, 1}};
    for (const auto& run : runs) {
        SCOPED_TRACE(run.camera);
        position = run.camera;
        runId = 0, finished = false;
        StartRun();
        StopRun();
        EXPECT_EQ(FakeV4L2ControlWrites(a, V4L2_CID_HFLIP), run.writesA);
        EXPECT_EQ(FakeV4L2ControlWrites(b, V4L2_CID_HFLIP), run.writesB);
    }
}

// At load an entry without a device ID leaves every list of the camera
// list's length; a list of another length is left alone, and a present
// device that has its entry gets no second one.
TEST_F(VideoStoredTest, EntriesWithoutAnIdArePurgedFromTheListsOfTheirLength) {
    FakeV4L2Add({"video cam", V4L2_PIX_FMT_GREY, 64, 48});
    StartWorldWith([this] {
        const char* ids[] = {"VIDEO CAM", "", "other"};
        const char* names[] = {"X", "Y", "Z"};
        for (int32_t j = 0; j < 3; ++j) {
            Cameras()["IDs"][j] = ids[j];
            Cameras()["Names"][j] = names[j];
            Cameras()["Values"][j] = 10 + j;
        }
        Cameras()["Extra"][0] = 5;
        Cameras()["Extra"][1] = 6;
    });
    ASSERT_EQ(Cameras()["IDs"].GetSize(), 2);
    EXPECT_EQ(std::string(Cameras()["IDs"][1].GetString().c_str()), "other");
    ASSERT_EQ(Cameras()["Names"].GetSize(), 2);
    EXPECT_EQ(std::string(Cameras()["Names"][0].GetString().c_str()), "X");
    EXPECT_EQ(std::string(Cameras()["Names"][1].GetString().c_str()), "Z");
    EXPECT_EQ(static_cast<int32_t>(Cameras()["Values"][1]), 12);
    ASSERT_EQ(Cameras()["Extra"].GetSize(), 2);
    EXPECT_EQ(static_cast<int32_t>(Cameras()["Extra"][1]), 6);
    EXPECT_EQ(std::string(Cameras()["Name"].GetString().c_str()), "Camera");
    EXPECT_EQ(static_cast<int32_t>(Cameras()["Mode"]), 0x100080);
}

// The binning codes get their defaults where they are empty.
TEST_F(VideoStoredTest, TheBinningCodesGetTheirDefaultsWhereEmpty) {
    FakeV4L2Add({"video cam", V4L2_PIX_FMT_GREY, 64, 48});
    StartWorldWith([this] { Device()["bin_code"][1] = 7; });
    EXPECT_EQ(static_cast<int32_t>(Device()["bin_code"][0]), 0x10001);
    EXPECT_EQ(static_cast<int32_t>(Device()["bin_code"][1]), 7);
    EXPECT_EQ(static_cast<int32_t>(Device()["bin_code"][2]), 0x1030103);
}

// The flip settings of a camera: 0 leaves the camera's own state, 1 turns
// the flip off, 2 on.
TEST_F(VideoTest, TheFlipSettingsReachTheCameraAtTheBuild) {
    FakeCamera cam{"video flipped", V4L2_PIX_FMT_GREY, 64, 48, {}};
    cam.controls = {{V4L2_CID_HFLIP, 0, 1, 1, 0}, {V4L2_CID_VFLIP, 0, 1, 1, 1}};
    const int32_t camera = FakeV4L2Add(cam);
    StartWorld();
    const struct {
        int32_t flipX, flipY, hflip, vflip;
    } rows[] = {{2, 1, 1, 0}, {0, 0, 1, 0}, {1, 2, 0, 1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.flipX) + " " + std::to_string(row.flipY));
        Device()["FlipX"][0] = row.flipX;
        Device()["FlipY"][0] = row.flipY;
        runId = 0, finished = false;
        StartRun();
        StopRun();
        EXPECT_EQ(FakeV4L2Control(camera, V4L2_CID_HFLIP), row.hflip);
        EXPECT_EQ(FakeV4L2Control(camera, V4L2_CID_VFLIP), row.vflip);
    }
}

// A camera that vanishes during live video ends the request with a report.
TEST_F(VideoTest, AVanishedCameraEndsTheRequest) {
    const int32_t camera = FakeV4L2Add({"video gone", V4L2_PIX_FMT_GREY, 32, 24});
    StartWorld();
    StartRun();
    ASSERT_TRUE(PushUntilStored(camera));
    const int32_t errors = Errors();
    FakeV4L2Remove(camera);
    EXPECT_TRUE(WaitFor([this] { return finished.load(); })) << "the request ended by itself";
    EXPECT_GT(Errors(), errors);
}

// A second start while one request runs is refused and logged; the first
// goes on.
TEST_F(VideoTest, ASecondStartWhileLiveIsRefused) {
    const int32_t camera = FakeV4L2Add({"video one", V4L2_PIX_FMT_GREY, 32, 24});
    StartWorld();
    FakeV4L2FreeRun(camera, true);
    StartRun();
    ASSERT_TRUE(WaitFor([this] { return Frame() >= 1; }));
    const int32_t errors = Errors();
    int32_t other = 0;
    CVQParList second("Mode", CVQPar(1), "VideoID", CVQPar::ByPointer(VQ_INT, &other));
    EXPECT_EQ(world->Root().CallModule("VQVideo", "Run", &second, gui, 0), 0);
    EXPECT_EQ(other, 0) << "no data made for the refused request";
    EXPECT_EQ(Errors(), errors + 1);
    const int32_t frame = Frame();
    EXPECT_TRUE(WaitFor([&] { return Frame() > frame; })) << "the first request still streams";
}

// The stored format of a camera: what was written reads back; a custom size
// of 99 keeps the stored one; one beyond the sensor is cut to the sensor's.
TEST_F(VideoTest, StoredFormatAndCustomSizes) {
    const int32_t camera = FakeV4L2Add({"video sized", V4L2_PIX_FMT_GREY, 64, 48});
    StartWorld();
    VQVideoInfoHeader stored;
    stored.bitmap.width = 32;
    stored.bitmap.height = 24;
    stored.bitmap.bitCount = 8;
    stored.averageTimePerFrame = 333333;
    auto bytes = PackVideoInfo(stored);
    const std::u16string section = u"WDM", key = u"Format[0]";
    ASSERT_GT(world->Root().RootCall(VQR_VIDEO_INI_STRUCT, gui, 1, kVideoInfoBytes,
                                     const_cast<char16_t*>(section.c_str()),
                                     const_cast<char16_t*>(key.c_str()), bytes.data(), nullptr),
              0);
    uint8_t back[kVideoInfoBytes] = {};
    ASSERT_GT(world->Root().RootCall(VQR_VIDEO_INI_STRUCT, gui, 0, kVideoInfoBytes,
                                     const_cast<char16_t*>(section.c_str()),
                                     const_cast<char16_t*>(key.c_str()), back, nullptr),
              0);
    EXPECT_EQ(std::memcmp(back, bytes.data(), kVideoInfoBytes), 0);
    EXPECT_EQ(UnpackVideoInfo(back).averageTimePerFrame, 333333);

    struct Case {
        int32_t customW, customH;
        int32_t bin;
        size_t storedPixels;
        int32_t treeW, treeH;
    } cases[] = {{99, 99, 0, 32u * 22u, 99 > 64 ? 64 : 99, 99 > 48 ? 48 : 99},
                 {200, 40, 0, 32u * 22u, 64, 40},
                 // Binning 3 times a size past 2^31: still cut back to sensor / 3.
                 {1000000000, 1000000000, 2, 32u * 22u, 64 / 3, 48 / 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.customW);
        Device()["width"][0] = c.customW;
        Device()["height"][0] = c.customH;
        Device()["bin"][0] = c.bin;
        runId = 0, finished = false;
        StartRun();
        ASSERT_TRUE(PushUntilStored(camera));
        StopRun();
        EXPECT_EQ(Pixels(Data()).size(), c.storedPixels) << "the stored 32 x 24, rows trimmed";
        EXPECT_EQ(static_cast<int32_t>(Device()["width"][0]), c.treeW);
        EXPECT_EQ(static_cast<int32_t>(Device()["height"][0]), c.treeH);
    }
}

// A real-time request whose stored real-time format has no width takes the
// stored normal format instead, and goes on as a normal one: the build's
// read-back leaves the exposure alone, as in the normal format.
TEST_F(VideoTest, AStoredRealTimeFormatWithoutAWidthGivesWayToTheNormalOne) {
    FakeCamera cam{"video rtd", V4L2_PIX_FMT_GREY, 64, 48, {}};
    cam.controls = {{V4L2_CID_EXPOSURE_ABSOLUTE, 0, 1000, 10, 300}, {V4L2_CID_GAIN, 0, 255, 1, 64}};
    const int32_t camera = FakeV4L2Add(cam);
    StartWorld();
    const struct {
        std::u16string section;
        int32_t width, height;
    } formats[] = {{u"WDM_RTD", 0, 24}, {u"WDM", 32, 24}};
    for (const auto& f : formats) StoreGreyFormat(*world, gui, f.section, f.width, f.height);
    ASSERT_FALSE(HasFatalFailure());
    Params()["SetControl"] = 1;
    StartRun(0);
    ASSERT_TRUE(PushUntilStored(camera));
    StopRun();
    EXPECT_EQ(Pixels(Data()).size(), 32u * 22u) << "the stored normal format, rows trimmed";
    EXPECT_FALSE(Params()["Default"][0]["Exposure"].Exists()) << "left alone, as in the normal format";
    EXPECT_EQ(static_cast<int32_t>(Params()["Default"][0]["Gain"]), 25);
}

// A camera whose ID names no present device opens the device with the
// camera's own index.
TEST_F(VideoStoredTest, ACameraOfAnAbsentDeviceOpensTheDeviceOfItsIndex) {
    const int32_t alpha = FakeV4L2Add({"alpha cam", V4L2_PIX_FMT_GREY, 32, 24});
    const int32_t beta = FakeV4L2Add({"beta cam", V4L2_PIX_FMT_GREY, 48, 32});
    StartWorldWith([this] {
        Cameras()["IDs"][0] = "alpha cam";
        Cameras()["IDs"][1] = "absent cam";
    });
    EXPECT_EQ(std::string(Cameras()["IDs"][2].GetString().c_str()), "beta cam");
    (*gui->m_pConfigVars)["Common"]["MotorPos"]["Camera"]["VQVideo"] = 1;
    StartRun();
    ASSERT_TRUE(PushUntilStored(beta));
    EXPECT_TRUE(FakeV4L2Streaming(beta));
    EXPECT_FALSE(FakeV4L2Streaming(alpha));
    StopRun();
    EXPECT_EQ(Pixels(Data()).size(), 48u * 32u);
}

// Moving the "Camera" motor during live video rebuilds the capture for the
// other camera; the request goes on.
TEST_F(VideoTest, MovingTheCameraMotorSwitchesCamerasWithoutEndingTheRequest) {
    const int32_t first = FakeV4L2Add({"video first", V4L2_PIX_FMT_GREY, 32, 24});
    const int32_t second = FakeV4L2Add({"video second", V4L2_PIX_FMT_BGR24, 48, 32});
    StartWorld();
    StartRun();
    ASSERT_TRUE(PushUntilStored(first));
    EXPECT_TRUE(FakeV4L2Streaming(first));
    (*gui->m_pConfigVars)["Common"]["MotorPos"]["Camera"]["VQVideo"] = 1;
    ASSERT_TRUE(WaitFor([&] { return FakeV4L2Streaming(second); })) << "the second camera streams";
    ASSERT_TRUE(PushUntilStored(second));
    EXPECT_FALSE(finished.load());
    EXPECT_EQ(Pixels(Data()).size(), 48u * 30u * 3u);
}

// The camera settings are synchronised only while frames are delivered: the
// build at the start of a request reads them back, the rebuild of a camera
// switch (delivery off) leaves the new camera's settings alone.
TEST_F(VideoTest, ACameraSwitchWithDeliveryOffLeavesTheSettingsAlone) {
    FakeCamera a{"video first", V4L2_PIX_FMT_GREY, 32, 24, {}};
    FakeCamera b{"video second", V4L2_PIX_FMT_GREY, 32, 24, {}};
    a.controls = b.controls = {{V4L2_CID_GAIN, 0, 255, 1, 64}};
    const int32_t first = FakeV4L2Add(a);
    const int32_t second = FakeV4L2Add(b);
    StartWorld();
    Params()["SetControl"] = 1;
    Params()["Setup"][1]["Mode"] = 1;
    Params()["Setup"][1]["Flags"] = 2;
    Params()["Setup"][1]["Gain"] = 50;
    StartRun();
    ASSERT_TRUE(PushUntilStored(first));
    EXPECT_EQ(static_cast<int32_t>(Params()["Default"][0]["Gain"]), 25) << "read back at the build";
    (*gui->m_pConfigVars)["Common"]["MotorPos"]["Camera"]["VQVideo"] = 1;
    ASSERT_TRUE(WaitFor([&] { return FakeV4L2Streaming(second); }));
    ASSERT_TRUE(PushUntilStored(second));
    StopRun();
    EXPECT_FALSE(Params()["Default"][1]["Gain"].Exists()) << "not read back while delivery was off";
    EXPECT_EQ(FakeV4L2ControlWrites(second, V4L2_CID_GAIN), 0) << "the custom set not applied";
}

// The program's clock for one test: the module's pauses pass at once.
struct ProgramClock {
    ProgramClock() { kestrola::os::installClockForTests(&clock); }
    ~ProgramClock() { kestrola::os::installClockForTests(nullptr); }
    kestrola::os::TestClock clock;
};

std::vector<std::string> Texts(const CVQVar& list) {
    std::vector<std::string> texts;
    for (int32_t i = 0; i < list.GetSize(); ++i) texts.emplace_back(list[i].GetString().c_str());
    return texts;
}

// The stop word ends live video with the stage jog of Mode 0x20: XT and YT
// one unit down and back, then the frames counted, not stored, until three
// have come. With Mode 0x10 a laser shutter that reads open is closed and
// given 5 s on the program's clock; a closed one is left alone.
TEST_F(VideoTest, TheStopWordJogsTheStageAndThenClosesAnOpenShutter) {
    ProgramClock program;
    const int32_t camera = FakeV4L2Add({"video jog", V4L2_PIX_FMT_GREY, 32, 24});
    StartWorldWithStage({"XT", "YT", "LaserShutter"});
    const CVQVar positions = (*gui->m_pConfigVars)["Common"]["MotorPos"];
    positions["XT"]["VQStageSim"] = 100;
    positions["YT"]["VQStageSim"] = 200;
    for (const int32_t shutter : {1, 0}) {
        SCOPED_TRACE(shutter);
        positions["LaserShutter"]["VQStageSim"] = shutter;
        StageCalls().Remove(1);
        runId = 0, finished = false;
        StartStoppableRun(0x31);
        ASSERT_TRUE(PushUntilStored(camera));
        const int32_t stored = Frame();
        const auto before = program.clock.elapsed();
        stopWord = 1;
        ASSERT_TRUE(WaitFor([&] {
            if (finished) return true;
            if (StageCalls().GetSize() >= 4 &&
                FakeV4L2Handled(camera) >= FakeV4L2Delivered(camera))
                FakeV4L2Push(camera, 1);  // the frames the jog waits for
            return false;
        }));
        running.join();
        // The frames pushed while the request was ending never reach the next one.
        FakeV4L2DropPending(camera);
        std::vector<std::string> expected{"XT 99", "YT 199", "XT 100", "YT 200"};
        if (shutter) expected.push_back("LaserShutter 0");
        EXPECT_EQ(Texts(StageCalls()), expected);
        EXPECT_EQ(Frame(), stored) << "no frame stored after the jog";
        EXPECT_EQ(program.clock.elapsed() - before >= std::chrono::milliseconds(5000), shutter != 0);
    }
}

// In simulation the jog waits 3 s on the program's clock between its moves
// and no frame after it; the delay the request leaves spans the jog.
TEST_F(VideoTest, ASimulatedJogWaitsBetweenItsMovesOnTheProgramClock) {
    ProgramClock program;
    StartWorldWithStage({"XT", "YT", "LaserShutter"});
    (*gui->m_pConfigVars)["Common"]["MotorPos"]["XT"]["VQStageSim"] = 10;
    Params()["RunMode"] = 1;
    StartStoppableRun(0x21);
    ASSERT_TRUE(WaitFor([this] { return Frame() >= 1; }));
    const auto before = program.clock.elapsed();
    stopWord = 1;
    ASSERT_TRUE(WaitFor([this] { return finished.load(); }));
    running.join();
    EXPECT_EQ(Texts(StageCalls()), (std::vector<std::string>{"XT 9", "YT -1", "XT 10", "YT 0"}));
    EXPECT_GE(program.clock.elapsed() - before, std::chrono::milliseconds(3000));
    // The delay handed back runs from the stop, the jog included, plus 1 ms.
    EXPECT_GE(static_cast<int32_t>(Params()["Temp"]["Delay"]), 3001);
}

// With the frame transform loaded, "FrameSizes" gets the frame's size (rows
// trimmed) and gives the axes their extents; each frame goes to
// "TransformImage" in four bytes per pixel (a grey byte repeated, three
// colour bytes copied with the fourth cleared, four bytes as they are), and
// the data stores exactly the transformed number of four-byte pixels
// whatever the camera's format. A failing "FrameSizes" leaves the frame and
// the extents as they came.
TEST_F(VideoTest, TheFrameTransformSizesAndFillsTheStoredFrame) {
    const struct {
        uint32_t format;
        bool fourthCopied;
    } formats[] = {{V4L2_PIX_FMT_GREY, false}, {V4L2_PIX_FMT_BGR24, false}, {V4L2_PIX_FMT_BGR32, true}};
    for (const auto& f : formats) FakeV4L2Add({"video transformed", f.format, 32, 24});
    StartWorldWithStage({}, {"VQVRM"});
    const CVQVar vrm = (*gui->m_pParamVars)["Params"]["VQVRM"];
    vrm["Sizes"][0] = 20;
    vrm["Sizes"][1] = 10;
    const double scale[] = {-10.0, -5.0, 30.0, 15.0};
    for (int32_t i = 0; i < 4; ++i) vrm["Scale"][i] = scale[i];
    const CVQVar camera = (*gui->m_pConfigVars)["Common"]["MotorPos"]["Camera"]["VQVideo"];
    for (int32_t c = 0; c < 3; ++c) {
        SCOPED_TRACE(formats[c].format);
        camera = c;
        vrm["Given"].Remove(1);
        runId = 0, finished = false;
        StartRun();
        ASSERT_TRUE(PushUntilStored(c));
        StopRun();
        ASSERT_GE(vrm["Given"].GetSize(), 1);
        EXPECT_EQ(std::string(vrm["Given"][0].GetString().c_str()), "32 22");
        int32_t kind = 0;
        const std::vector<uint8_t> pixels = Pixels(Data(), &kind);
        EXPECT_EQ(kind, VQ_PIXEL);
        ASSERT_EQ(pixels.size(), 200u * 4u);
        uint32_t last = 0;
        std::memcpy(&last, &pixels[199 * 4], 4);
        EXPECT_EQ(last, 199u) << "the transform's own pixels";
        ASSERT_GE(vrm["Sources"].GetSize(), 1);
        const std::string first = vrm["Sources"][vrm["Sources"].GetSize() - 1].GetString().c_str();
        const std::string byte = std::to_string(FakeV4L2FrameByte(FakeV4L2Delivered(c)));
        EXPECT_EQ(first, byte + " " + byte + " " + byte + " " + (formats[c].fourthCopied ? byte : "0"));
        EXPECT_EQ(Axis(1).size(), 20u);
        EXPECT_EQ(Axis(2).size(), 10u);
        EXPECT_FLOAT_EQ(Axis(1).front(), -10.0f);
        EXPECT_FLOAT_EQ(Axis(2).back(), 15.0f);
        EXPECT_DOUBLE_EQ(Params()["X"].Get(0.0), 40.0);
        EXPECT_DOUBLE_EQ(Params()["Y"].Get(0.0), 20.0);
    }

    camera = 0;
    vrm["Result"] = -1;
    runId = 0, finished = false;
    StartRun();
    ASSERT_TRUE(PushUntilStored(0));
    StopRun();
    int32_t kind = 0;
    EXPECT_EQ(Pixels(Data(), &kind).size(), 32u * 22u);
    EXPECT_EQ(kind, VQ_GRAY);
    EXPECT_EQ(Axis(1).size(), 32u);
    EXPECT_EQ(Axis(2).size(), 22u);
    EXPECT_DOUBLE_EQ(Params()["X"].Get(0.0), 1.0) << "the extents of 1 um without the scale service";

    // Sizes no frame can have (not above 0, or more pixels than a block
    // counts) are taken as a failed call: the frame keeps its own size.
    vrm["Result"] = 0;
    for (const auto& sizes : {std::pair{-20, -10}, std::pair{65536, 65536}}) {
        SCOPED_TRACE(sizes.first);
        vrm["Sizes"][0] = sizes.first;
        vrm["Sizes"][1] = sizes.second;
        runId = 0, finished = false;
        StartRun();
        ASSERT_TRUE(PushUntilStored(0));
        StopRun();
        EXPECT_EQ(Pixels(Data(), &kind).size(), 32u * 22u);
        EXPECT_EQ(kind, VQ_GRAY);
        EXPECT_EQ(Axis(1).size(), 32u);
        EXPECT_EQ(Axis(2).size(), 22u);
    }
}

// The frames a watching module heard of ("Seen": "<data ID> <frame>").
std::vector<std::pair<int32_t, int32_t>> Seen(const CVQVar& params) {
    std::vector<std::pair<int32_t, int32_t>> seen;
    const CVQVar list = params["Seen"];
    for (int32_t i = 0; i < list.GetSize(); ++i) {
        int32_t id = 0, frame = 0;
        std::sscanf(list[i].GetString().c_str(), "%d %d", &id, &frame);
        seen.emplace_back(id, frame);
    }
    return seen;
}

// With "Module" and "CallBack" the request calls that command once for each
// change of the frame counter, with the data's ID: never twice for one count,
// and a second request on the same data not for the count the first left.
TEST_F(VideoTest, ACallbackHearsOfEachNewFrameCountOnce) {
    const int32_t camera = FakeV4L2Add({"video watched", V4L2_PIX_FMT_GREY, 32, 24});
    StartWorldWithStage({}, {"VQVideoClient"});
    const CVQVar client = (*gui->m_pParamVars)["Params"]["VQVideoClient"];
    clientModule = static_cast<int32_t>(GetHash("VQVideoClient"));
    clientCommand = static_cast<int32_t>(GetHash("Video"));
    size_t heard = 0;
    int32_t last = -1;  // a request before this test's may have left another count
    for (int32_t request = 0; request < 2; ++request) {
        SCOPED_TRACE(request);
        runId = videoId.load(), finished = false;  // the second request on the same data
        StartRun();
        for (int32_t i = 0; i < 4; ++i) ASSERT_TRUE(PushUntilStored(camera));
        const int32_t frames = Frame();
        EXPECT_EQ(frames, 4 * (request + 1));
        ASSERT_TRUE(WaitFor([&] {
            const auto seen = Seen(client);
            return !seen.empty() && seen.back().second == frames;
        }));
        StopRun();
        const auto seen = Seen(client);
        ASSERT_GT(seen.size(), heard);
        for (size_t i = heard; i < seen.size(); ++i) {
            EXPECT_EQ(seen[i].first, videoId.load());
            EXPECT_GT(seen[i].second, last) << "a count heard of again";
            last = seen[i].second;
        }
        heard = seen.size();
    }
}

// A module key in Locals/VQVideo/Temp/CallBack makes the request simulate
// although a camera could stream, and that module's "Video" hears of every
// simulated frame as it is stored.
TEST_F(VideoTest, ALocalCallBackForcesSimulationAndHearsOfEveryFrame) {
    const int32_t camera = FakeV4L2Add({"video passed over", V4L2_PIX_FMT_GREY, 32, 24});
    StartWorldWithStage({}, {"VQVideoClient"});
    const CVQVar client = (*gui->m_pParamVars)["Params"]["VQVideoClient"];
    Cur()["Locals"]["VQVideo"]["Temp"]["CallBack"] = static_cast<int32_t>(GetHash("VQVideoClient"));
    StartRun();
    ASSERT_TRUE(WaitFor([this] { return Frame() >= 3; }));
    StopRun();
    EXPECT_FALSE(FakeV4L2Streaming(camera));
    EXPECT_EQ(Pixels(Data()).size(), 640u * 480u * 3u) << "a simulated picture";
    const auto seen = Seen(client);
    ASSERT_EQ(static_cast<int32_t>(seen.size()), Frame()) << "one call for each stored frame";
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].first, videoId.load());
        EXPECT_EQ(seen[i].second, static_cast<int32_t>(i)) << "called as the frame is stored";
    }
}

// A request in the real-time format (Mode bit 0 clear, a stored RTD format)
// takes, after the stop word, frames in the normal format until at least
// five more are stored, unless a topography was made from the video meanwhile; a
// topography the data has when a request starts is closed and its entry
// removed.
TEST_F(VideoTest, AfterTheStopAnRtdRequestTakesNormalFramesUnlessATopographyWasMade) {
    const int32_t camera = FakeV4L2Add({"video rtd", V4L2_PIX_FMT_GREY, 64, 48});
    StartWorld();
    const struct {
        std::u16string section;
        int32_t width, height;
    } formats[] = {{u"WDM_RTD", 32, 24}, {u"WDM", 64, 48}};
    for (const auto& f : formats) StoreGreyFormat(*world, gui, f.section, f.width, f.height);
    ASSERT_FALSE(HasFatalFailure());
    for (const bool topography : {false, true}) {
        SCOPED_TRACE(topography);
        runId = 0, finished = false;
        StartStoppableRun(0);
        ASSERT_TRUE(PushUntilStored(camera));
        EXPECT_EQ(Pixels(Data()).size(), 32u * 22u) << "the real-time format";
        int32_t topo = 0;
        if (topography) {
            ASSERT_EQ(world->Root().DataOperation(VQD_NEW_ID, 0, gui, nullptr, &topo, 0, nullptr, nullptr,
                                                  nullptr),
                      0);
            Cur()["Datas"][topo]["Type"] = "Topo";
            Cur()["Depends"][videoId.load()]["Topo"][0] = topo;
        }
        const int32_t stopped = Frame();
        stopWord = 1;
        ASSERT_TRUE(WaitFor([&] {
            if (finished) return true;
            if (FakeV4L2Streaming(camera) &&
                FakeV4L2Handled(camera) >= FakeV4L2Delivered(camera))
                FakeV4L2Push(camera, 1);
            return false;
        }));
        running.join();
        if (topography) {
            // Frames go on coming: none of them is taken in the normal format.
            EXPECT_EQ(Pixels(Data()).size(), 32u * 22u) << "no frame in the normal format";
            runId = videoId.load(), finished = false;
            StartRun();
            EXPECT_TRUE(WaitFor([&] { return !Cur()["Datas"][topo].Exists(); }))
                << "the old topography is closed";
            EXPECT_FALSE(Cur()["Depends"][videoId.load()]["Topo"][0].Exists());
            StopRun();
        } else {
            // Frames that came while the loop went round may be stored too.
            EXPECT_GE(Frame() - stopped, 5);
            EXPECT_EQ(Pixels(Data()).size(), 64u * 46u) << "the normal format";
        }
    }
}

// Picture settings: the camera's values read back as percentages of the
// controls' ranges after the capture is built in the real-time format, and
// a custom set written.
TEST_F(VideoTest, PictureSettingsAreReadBackAndACustomExposureIsWritten) {
    FakeCamera cam{"settings camera", V4L2_PIX_FMT_GREY, 64, 48, {}};
    cam.controls = {{V4L2_CID_EXPOSURE_ABSOLUTE, 0, 1000, 10, 300},
                    {V4L2_CID_EXPOSURE_AUTO, 0, 3, 1, V4L2_EXPOSURE_APERTURE_PRIORITY},
                    {V4L2_CID_GAIN, 0, 255, 1, 64},
                    {V4L2_CID_AUTOGAIN, 0, 1, 1, 0},
                    {V4L2_CID_CONTRAST, -50, 50, 1, 0}};
    const int32_t camera = FakeV4L2Add(cam);
    StartWorld();
    StoreGreyFormat(*world, gui, u"WDM_RTD", 32, 24);
    ASSERT_FALSE(HasFatalFailure());
    Params()["SetControl"] = 1;
    const CVQVar custom = Params()["Setup"][0];
    custom["Mode"] = 1;
    custom["Flags"] = 1;  // exposure manual, the rest automatic
    custom["Exposure"] = 50;
    StartRun(0);
    ASSERT_TRUE(PushUntilStored(camera));
    StopRun();
    ASSERT_EQ(Pixels(Data()).size(), 32u * 24u) << "the real-time format";

    const CVQVar read = Params()["Default"][0];
    EXPECT_EQ(static_cast<int32_t>(read["Exposure"]), 30);
    EXPECT_EQ(static_cast<int32_t>(read["Gain"]), 25);  // 64 of 0..255
    EXPECT_EQ(static_cast<int32_t>(read["Contrast"]), 50);
    // Read back: exposure automatic, gain manual, contrast (no automatic
    // control) manual.
    EXPECT_EQ(static_cast<int32_t>(read["Flags"]), (1 << 1) | (1 << 4));
    EXPECT_EQ(FakeV4L2Control(camera, V4L2_CID_EXPOSURE_ABSOLUTE), 500) << "50 % of 0..1000 in steps of 10";
    EXPECT_EQ(FakeV4L2Control(camera, V4L2_CID_EXPOSURE_AUTO), V4L2_EXPOSURE_MANUAL);
    EXPECT_EQ(static_cast<int32_t>(custom["Exposure"]), 50);
    EXPECT_EQ(FakeV4L2ControlWrites(camera, V4L2_CID_GAIN), 0) << "gain is not in the custom set";
    EXPECT_EQ(FakeV4L2Control(camera, V4L2_CID_AUTOGAIN), 1) << "gain made automatic again";
    EXPECT_EQ(FakeV4L2ControlWrites(camera, V4L2_CID_CONTRAST), 0) << "contrast is not in the custom set";
}

// A build in the normal format leaves the exposure alone: it is neither read
// back nor written from the custom set, while the other settings are.
TEST_F(VideoTest, ABuildInTheNormalFormatLeavesTheExposureAlone) {
    FakeCamera cam{"normal camera", V4L2_PIX_FMT_GREY, 64, 48, {}};
    cam.controls = {{V4L2_CID_EXPOSURE_ABSOLUTE, 0, 1000, 10, 300},
                    {V4L2_CID_EXPOSURE_AUTO, 0, 3, 1, V4L2_EXPOSURE_APERTURE_PRIORITY},
                    {V4L2_CID_GAIN, 0, 255, 1, 64},
                    {V4L2_CID_AUTOGAIN, 0, 1, 1, 1}};
    const int32_t camera = FakeV4L2Add(cam);
    StartWorld();
    Params()["SetControl"] = 1;
    const CVQVar custom = Params()["Setup"][0];
    custom["Mode"] = 1;
    custom["Flags"] = 1 | (1 << 1);  // exposure and gain manual
    custom["Exposure"] = 50;
    custom["Gain"] = 50;
    StartRun();
    ASSERT_TRUE(PushUntilStored(camera));
    StopRun();
    EXPECT_EQ(FakeV4L2ControlWrites(camera, V4L2_CID_EXPOSURE_ABSOLUTE), 0);
    EXPECT_EQ(FakeV4L2ControlWrites(camera, V4L2_CID_EXPOSURE_AUTO), 0);
    EXPECT_FALSE(Params()["Default"][0]["Exposure"].Exists()) << "not read back";
    EXPECT_EQ(static_cast<int32_t>(custom["Exposure"]), 50);
    EXPECT_EQ(static_cast<int32_t>(Params()["Default"][0]["Gain"]), 25);
    EXPECT_EQ(FakeV4L2Control(camera, V4L2_CID_GAIN), 127) << "50 % of 0..255";
}

// A change of the custom set reaches the camera at the settings panel's next
// pass, without waiting for the panel's 2 s check.
TEST_F(VideoTest, AChangedCustomSetIsAppliedAtTheNextPanelPass) {
    FakeCamera cam{"applied camera", V4L2_PIX_FMT_GREY, 64, 48, {}};
    cam.controls = {{V4L2_CID_EXPOSURE_ABSOLUTE, 0, 1000, 10, 300},
                    {V4L2_CID_EXPOSURE_AUTO, 0, 3, 1, V4L2_EXPOSURE_MANUAL}};
    const int32_t camera = FakeV4L2Add(cam);
    StartWorld();
    Params()["SetControl"] = 1;
    const CVQVar custom = Params()["Setup"][0];
    custom["Mode"] = 1;
    custom["Flags"] = 1;
    custom["Exposure"] = 50;
    StartRun();
    ASSERT_TRUE(PushUntilStored(camera));
    auto pass = [&] { kestrola::acquisition_testing::BuildHook(*world, gui, "Video", 0); };
    pass();
    ASSERT_EQ(FakeV4L2Control(camera, V4L2_CID_EXPOSURE_ABSOLUTE), 500);
    custom["Exposure"] = 70;
    pass();
    EXPECT_EQ(FakeV4L2Control(camera, V4L2_CID_EXPOSURE_ABSOLUTE), 700);
    const int32_t writes = FakeV4L2ControlWrites(camera, V4L2_CID_EXPOSURE_ABSOLUTE);
    pass();
    EXPECT_EQ(FakeV4L2ControlWrites(camera, V4L2_CID_EXPOSURE_ABSOLUTE), writes) << "nothing new to apply";

    // Once the capture is released a change waits for the next build: the
    // camera is not touched and the set is kept as the user left it.
    StopRun();
    custom["Exposure"] = 20;
    pass();
    EXPECT_EQ(FakeV4L2ControlWrites(camera, V4L2_CID_EXPOSURE_ABSOLUTE), writes);
    EXPECT_EQ(FakeV4L2Control(camera, V4L2_CID_EXPOSURE_ABSOLUTE), 700);
    EXPECT_EQ(static_cast<int32_t>(custom["Exposure"]), 20);
}

// Choosing "Default" again after a custom set: the next pass gives the camera
// back the values read back at the build, a manual gain its read-back
// percentage and an exposure that was automatic its automatic control.
TEST_F(VideoTest, ChoosingDefaultAgainReappliesTheReadBackValues) {
    FakeCamera cam{"default camera", V4L2_PIX_FMT_GREY, 64, 48, {}};
    cam.controls = {{V4L2_CID_EXPOSURE_ABSOLUTE, 0, 1000, 10, 300},
                    {V4L2_CID_EXPOSURE_AUTO, 0, 3, 1, V4L2_EXPOSURE_APERTURE_PRIORITY},
                    {V4L2_CID_GAIN, 0, 255, 1, 64},
                    {V4L2_CID_AUTOGAIN, 0, 1, 1, 0}};
    const int32_t camera = FakeV4L2Add(cam);
    StartWorld();
    StoreGreyFormat(*world, gui, u"WDM_RTD", 32, 24);  // the real-time format: the exposure is set too
    ASSERT_FALSE(HasFatalFailure());
    Params()["SetControl"] = 1;
    const CVQVar custom = Params()["Setup"][0];
    custom["Mode"] = 1;
    custom["Flags"] = 1 | (1 << 1);  // exposure and gain manual
    custom["Exposure"] = 50;
    custom["Gain"] = 50;
    StartRun(0);
    ASSERT_TRUE(PushUntilStored(camera));
    const CVQVar read = Params()["Default"][0];
    ASSERT_EQ(static_cast<int32_t>(read["Flags"]) & 3, 1 << 1) << "read back: exposure automatic, gain manual";
    ASSERT_EQ(static_cast<int32_t>(read["Gain"]), 25);
    ASSERT_EQ(FakeV4L2Control(camera, V4L2_CID_GAIN), 127);
    ASSERT_EQ(FakeV4L2Control(camera, V4L2_CID_EXPOSURE_AUTO), V4L2_EXPOSURE_MANUAL);
    ASSERT_EQ(FakeV4L2Control(camera, V4L2_CID_EXPOSURE_ABSOLUTE), 500);

    custom["Mode"] = 0;
    kestrola::acquisition_testing::BuildHook(*world, gui, "Video", 0);
    EXPECT_EQ(FakeV4L2Control(camera, V4L2_CID_GAIN), 64) << "25 % of 0..255";
    EXPECT_NE(FakeV4L2Control(camera, V4L2_CID_EXPOSURE_AUTO), V4L2_EXPOSURE_MANUAL) << "automatic again";
    EXPECT_EQ(FakeV4L2Control(camera, V4L2_CID_AUTOGAIN), 0) << "the gain stays manual";
    // The custom set is kept for later, as the camera took it (127 of 0..255).
    EXPECT_EQ(static_cast<int32_t>(custom["Gain"]), 49);
    EXPECT_EQ(static_cast<int32_t>(read["Gain"]), 25);
    StopRun();
}

// White balance on the camera's red and blue balance controls: read back
// with the automatic balance on, then a custom manual set switches the
// automatic balance off and writes the colours; an automatic custom set
// switches it on again.
TEST_F(VideoTest, WhiteBalanceIsReadBackAndACustomSetWritten) {
    FakeCamera cam{"balance camera", V4L2_PIX_FMT_GREY, 64, 48, {}};
    cam.controls = {{V4L2_CID_AUTO_WHITE_BALANCE, 0, 1, 1, 1},
                    {V4L2_CID_RED_BALANCE, 0, 200, 2, 100},
                    {V4L2_CID_BLUE_BALANCE, 0, 1000, 1, 250}};
    const int32_t camera = FakeV4L2Add(cam);
    StartWorld();
    Params()["SetControl"] = 4;  // white balance only
    const CVQVar custom = Params()["Setup"][0];
    custom["Mode"] = 1;
    custom["Flags"] = 0x20;  // manual
    custom["Red"] = 75;
    custom["Blue"] = 10;
    custom["Green"] = 33;
    StartRun();
    ASSERT_TRUE(PushUntilStored(camera));
    StopRun();

    const CVQVar read = Params()["Default"][0];
    EXPECT_EQ(static_cast<int32_t>(read["Red"]), 50);
    EXPECT_EQ(static_cast<int32_t>(read["Blue"]), 25);
    EXPECT_EQ(static_cast<int32_t>(read["Flags"]) & 0x20, 0) << "the camera balanced itself";
    EXPECT_EQ(FakeV4L2Control(camera, V4L2_CID_AUTO_WHITE_BALANCE), 0);
    EXPECT_EQ(FakeV4L2Control(camera, V4L2_CID_RED_BALANCE), 150) << "75 % of 0..200 in steps of 2";
    EXPECT_EQ(FakeV4L2Control(camera, V4L2_CID_BLUE_BALANCE), 100);
    EXPECT_EQ(static_cast<int32_t>(custom["Red"]), 75);
    EXPECT_EQ(static_cast<int32_t>(custom["Green"]), 33) << "no green control: the value stays";
    EXPECT_EQ(static_cast<int32_t>(custom["Flags"]), 0x20);
    EXPECT_EQ(FakeV4L2ControlWrites(camera, V4L2_CID_RED_BALANCE), 1);

    // The next capture: the camera keeps the colours, the set turns automatic.
    custom["Flags"] = 0;
    custom["Red"] = 90;
    finished = false;
    StartRun();
    ASSERT_TRUE(PushUntilStored(camera));
    StopRun();
    EXPECT_EQ(static_cast<int32_t>(read["Flags"]) & 0x20, 0x20) << "read back as manual";
    EXPECT_EQ(FakeV4L2Control(camera, V4L2_CID_AUTO_WHITE_BALANCE), 1);
    EXPECT_EQ(FakeV4L2ControlWrites(camera, V4L2_CID_RED_BALANCE), 1) << "no colour written";
    EXPECT_EQ(static_cast<int32_t>(custom["Red"]), 75) << "the set takes the camera's colours";
}

// The settings panel: the picture rows with the picture control, the red and
// blue rows (one automatic white balance, bit 5) with the white-balance one;
// a control set to "Fixed" shows its rows in service mode only.
TEST_F(VideoTest, TheSettingsPanelShowsTheWhiteBalanceRowsWithItsControl) {
    StartWorld();
    const struct {
        int32_t setControl, modules;
        size_t pictureRows, balanceRows;
    } cases[] = {{1, 0, 5, 0}, {4, 0, 0, 2}, {5, 0, 5, 2}, {0, 0, 0, 0},
                 {2, 0, 0, 0}, {8, 0, 0, 0}, {2, 2, 5, 0}, {8, 2, 0, 2}, {10, 2, 5, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.setControl << " modules " << c.modules);
        Cur()["Info"]["Modules"] = c.modules;
        Params()["SetControl"] = c.setControl;
        const auto panel = kestrola::acquisition_testing::BuildHook<kestrola::acquisition_testing::RowRecorder>(
            *world, gui, "Video", 0);
        size_t picture = 0, balance = 0;
        std::vector<std::string> colours;
        for (size_t i = 0; i < panel.widgets.size(); ++i) {
            const auto& w = panel.widgets[i];
            if (w.kind != VQW_KIND_CHECK || w.text != "Automatic control") continue;
            ASSERT_GT(i, 0u);
            EXPECT_EQ(panel.widgets[i - 1].kind, VQW_KIND_LINK) << "each row opens with its name's drop-down";
            if (w.a == ~0x20) {
                ++balance;
                colours.push_back(panel.widgets[i - 1].text);
            } else {
                ++picture;
            }
        }
        EXPECT_EQ(picture, c.pictureRows);
        EXPECT_EQ(balance, c.balanceRows);
        if (c.balanceRows) {
            EXPECT_EQ(colours, (std::vector<std::string>{"Red", "Blue"}));
        }
    }
}

// The settings frame acts on the camera of the built capture: disabled
// before a request builds it and after the request lets it go.
TEST_F(VideoTest, TheSettingsFrameIsEnabledOnlyWhileACaptureIsBuilt) {
    const int32_t camera = FakeV4L2Add({"video settings", V4L2_PIX_FMT_GREY, 32, 24});
    StartWorld();
    Params()["SetControl"] = 1;
    const auto frameFlags = [this] {
        const auto panel = kestrola::acquisition_testing::BuildHook<kestrola::acquisition_testing::RowRecorder>(
            *world, gui, "Video", 0);
        for (const auto& w : panel.widgets)
            if (w.kind == VQW_KIND_FRAME && w.text == "Camera settings") return static_cast<int64_t>(w.flags);
        return int64_t{-1};
    };
    EXPECT_EQ(frameFlags(), 0x100) << "no capture yet";
    StartRun();
    ASSERT_TRUE(PushUntilStored(camera));
    EXPECT_EQ(frameFlags(), 0) << "live video";
    StopRun();
    EXPECT_EQ(frameFlags(), 0x100) << "the capture was let go";
}

// The current camera is the "Camera" motor's position while that is a camera
// index a node path can take; a camera motor without a table answers its
// step count, and a count past those indexes (or below 0) counts as the
// first camera, as with no camera motor: the service rows bind camera 0's
// nodes, in the slot of the chosen mode.
TEST_F(VideoTest, ACameraPositionPastTheCameraIndexesCountsAsTheFirstCamera) {
    using kestrola::acquisition_testing::BuildHook;
    using kestrola::acquisition_testing::RowRecorder;
    StartWorld();
    const auto key = static_cast<int32_t>(GetHash("VQVideo"));
    Cameras()["Values"].Remove(1);
    Cur()["Info"]["Modules"] = 2;
    Params()["ConfigMode"] = 1;
    const CVQVar position = (*gui->m_pConfigVars)["Common"]["MotorPos"]["Camera"]["VQVideo"];
    for (const int32_t steps : {5000, -7, INT32_MAX, 1}) {
        SCOPED_TRACE(steps);
        position = steps;
        ASSERT_EQ(world->Root().MoveMotor("Camera", gui, VQMF_ENTRY_INDEX, nullptr, nullptr),
                  steps);
        const int32_t camera = steps == 1 ? 1 : 0;
        const RowRecorder service = BuildHook<RowRecorder>(*world, gui, "ConfigTree", key);
        const struct {
            const char* label;
            CVQVar node;
        } rows[] = {{"Orientation X", Device()["FlipX"][camera]},
                    {"Custom size", Device()["width"][2 * camera + 1]}};
        for (const auto& row : rows) {
            SCOPED_TRACE(row.label);
            const auto* label = service.Find(VQW_KIND_LABEL, row.label);
            ASSERT_NE(label, nullptr);
            const auto& bound =
                service.widgets[static_cast<size_t>(label - service.widgets.data()) + 1];
            ASSERT_TRUE(bound.hasNode);
            CVQVar node = bound.node;
            node = steps;
            EXPECT_EQ(static_cast<int32_t>(row.node), steps) << "bound to the camera's node";
        }
    }
}

// Both video panels fold with the button of their frame. In service mode
// the configuration panel offers the current camera's custom size and
// binning in the slot of the chosen mode, and the picture-settings and the
// white-balance controls, each a selector on its own two bits.
TEST_F(VideoTest, ThePanelsFoldAndServiceModeOffersTheSizeBinningAndBothControls) {
    using kestrola::acquisition_testing::BuildHook;
    using kestrola::acquisition_testing::DeclaredWidget;
    using kestrola::acquisition_testing::RowRecorder;
    StartWorld();
    const auto key = static_cast<int32_t>(GetHash("VQVideo"));
    // The widget after the label `label`, or null.
    const auto after = [](const RowRecorder& panel, const char* label, size_t skip = 0) -> const DeclaredWidget* {
        for (size_t i = 0; i + 1 + skip < panel.widgets.size(); ++i)
            if (panel.widgets[i].kind == VQW_KIND_LABEL && panel.widgets[i].text == label)
                return &panel.widgets[i + 1 + skip];
        return nullptr;
    };
    const auto foldsFirst = [](const RowRecorder& panel, const char* title) {
        const std::vector<int32_t> kinds = {VQW_KIND_FRAME, VQW_KIND_OPEN_GROUP, VQW_KIND_COLLAPSE,
                                            VQW_KIND_CLOSE_GROUP, VQW_KIND_OPEN_GROUP};
        const auto* frame = panel.Find(VQW_KIND_FRAME, title);
        ASSERT_NE(frame, nullptr) << title;
        const size_t at = static_cast<size_t>(frame - panel.widgets.data());
        ASSERT_GE(panel.widgets.size(), at + kinds.size());
        for (size_t i = 0; i < kinds.size(); ++i) EXPECT_EQ(panel.widgets[at + i].kind, kinds[i]) << title << " " << i;
        const DeclaredWidget& fold = panel.widgets[at + 2];
        EXPECT_EQ(fold.image, "Plus");
        ASSERT_TRUE(fold.hasNode && frame->hasNode);
        CVQVar word = fold.node;
        word = 0x80401;
        EXPECT_EQ(static_cast<int32_t>(frame->node), 0x80401) << "the frame's own word";
    };

    Cur()["Info"]["Modules"] = 0;
    const RowRecorder plain = BuildHook<RowRecorder>(*world, gui, "ConfigTree", key);
    foldsFirst(plain, "Video");
    EXPECT_EQ(after(plain, "Custom size"), nullptr) << "service mode only";
    EXPECT_EQ(after(plain, " WB"), nullptr);

    EXPECT_EQ(after(plain, "Orientation X"), nullptr);
    EXPECT_EQ(after(plain, " expo ratio"), nullptr);
    const auto* convert = plain.Find(VQW_KIND_CHECK, "Convert RTD to Normal");
    ASSERT_NE(convert, nullptr) << "in every mode";
    ASSERT_TRUE(convert->hasNode);
    EXPECT_EQ(convert->a, 1);
    CVQVar convertNode = convert->node;
    convertNode = 1;
    EXPECT_EQ(static_cast<int32_t>(Device()["ConvertMode"]), 1);

    Cur()["Info"]["Modules"] = 2;
    Params()["ConfigMode"] = 1;  // RTD: camera 0's slot 1
    const RowRecorder service = BuildHook<RowRecorder>(*world, gui, "ConfigTree", key);
    foldsFirst(service, "Video");
    const struct {
        const char* label;
        size_t skip;
        int32_t kind, mask;
        CVQVar node;
        int32_t items;
    } rows[] = {{"Orientation X", 0, VQW_KIND_COMBO, -1, Device()["FlipX"][0], 3},
                {" Y", 0, VQW_KIND_COMBO, -1, Device()["FlipY"][0], 3},
                {"Custom size", 0, VQW_KIND_EDIT, 0, Device()["width"][1], 0},
                {"Custom size", 1, VQW_KIND_EDIT, 0, Device()["height"][1], 0},
                {" binning", 0, VQW_KIND_COMBO, -1, Device()["bin"][1], 4},
                {" expo ratio", 0, VQW_KIND_COMBO, -1, Device()["expo"][1], 10},
                {"Camera settings control", 0, VQW_KIND_COMBO, 3, Params()["SetControl"], 3},
                {" WB", 0, VQW_KIND_COMBO, 12, Params()["SetControl"], 3}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.label) + " " + std::to_string(row.skip));
        const DeclaredWidget* w = after(service, row.label, row.skip);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->kind, row.kind);
        if (row.kind == VQW_KIND_COMBO) {
            EXPECT_EQ(w->a, row.mask);
        }
        ASSERT_TRUE(w->hasNode);
        CVQVar bound = w->node;
        bound = 7;
        EXPECT_EQ(static_cast<int32_t>(row.node), 7) << "bound to its node";
        if (row.items) {
            const size_t at = static_cast<size_t>(w - service.widgets.data());
            ASSERT_LT(at + 1, service.widgets.size());
            EXPECT_EQ(service.widgets[at + 1].kind, VQW_KIND_OPEN_GROUP);
            int32_t items = 0;
            for (size_t i = at + 2; i < service.widgets.size() && service.widgets[i].kind == VQW_KIND_LABEL; ++i) ++items;
            EXPECT_EQ(items, row.items);
        }
    }

    Params()["SetControl"] = 1;
    foldsFirst(BuildHook<RowRecorder>(*world, gui, "Video", 0), "Camera settings");
}

// The camera table's commands: "Duplicate" appends a copy of the entry
// numbered last, "Remove" is offered on an entry whose device is absent or
// has a twin, and "Main" numbers the cameras from the chosen one, skipped
// ones last, leaving a skipped choice's own number. Skip has bits for the
// first 32 cameras only: the last of them can be skipped, one past them has
// no box.
TEST_F(VideoTest, TheCameraTableDuplicatesRemovesAndPutsTheMainCameraFirst) {
    using kestrola::acquisition_testing::BuildHook;
    using kestrola::acquisition_testing::RowRecorder;
    FakeV4L2Add({"present camera", V4L2_PIX_FMT_GREY, 32, 24});
    StartWorld();
    const auto key = static_cast<int32_t>(GetHash("VQVideo"));
    const CVQVar c = Cameras();
    const char* ids[] = {"present camera", "absent camera", "other camera"};
    for (int32_t j = 0; j < 3; ++j) {
        c["IDs"][j] = ids[j];
        c["Names"][j] = std::string(1, static_cast<char>('A' + j)).c_str();
        c["Values"][j] = j;
        c["Rows"][j] = j;
    }
    c["Skip"] = 0;
    const auto entries = [](const RowRecorder& panel, int32_t kind, const char* text) {
        std::vector<const kestrola::acquisition_testing::DeclaredWidget*> found;
        for (const auto& w : panel.widgets)
            if (w.kind == kind && w.text == text) found.push_back(&w);
        return found;
    };
    const auto run = [this](const kestrola::acquisition_testing::DeclaredWidget* w) {
        ASSERT_NE(w->method, nullptr);
        EXPECT_EQ(w->method(w->object, w->p1, w->p2, gui), 0);
    };

    const RowRecorder panel = BuildHook<RowRecorder>(*world, gui, "ConfigTree", key);
    const auto removes = entries(panel, VQW_KIND_MENU_ENTRY, "Remove");
    ASSERT_EQ(removes.size(), 3u);
    EXPECT_EQ(removes[0]->flags & 0x100, 0x100u) << "the only entry of a present camera";
    EXPECT_EQ(removes[1]->flags & 0x100, 0u) << "its device is absent";
    const auto duplicates = entries(panel, VQW_KIND_MENU_ENTRY, "Duplicate");
    ASSERT_EQ(duplicates.size(), 3u);
    run(duplicates[1]);
    ASSERT_EQ(c["IDs"].GetSize(), 4);
    EXPECT_STREQ(c["IDs"][3].GetString().c_str(), "absent camera");
    EXPECT_STREQ(c["Names"][3].GetString().c_str(), "B");
    EXPECT_EQ(static_cast<int32_t>(c["Rows"][3]), 1);
    EXPECT_EQ(static_cast<int32_t>(c["Values"][3]), 3);
    run(removes[0]);
    EXPECT_EQ(c["IDs"].GetSize(), 3);
    EXPECT_STREQ(c["IDs"][0].GetString().c_str(), "absent camera");

    // Main: camera 1 skipped keeps its own number; the others from 0.
    c["Values"][1] = 7;
    c["Skip"] = 2;
    run(entries(BuildHook<RowRecorder>(*world, gui, "ConfigTree", key), VQW_KIND_RADIO, "")[1]);
    EXPECT_EQ(ValuesOf(c, 3), (std::vector<int32_t>{0, 7, 1}));

    // 33 cameras, the last with a skip bit (31) skipped.
    for (int32_t j = 0; j < 33; ++j) {
        c["IDs"][j] = ("camera " + std::to_string(j)).c_str();
        c["Names"][j] = "N";
        c["Values"][j] = j;
        c["Rows"][j] = 0;
    }
    c["Skip"] = static_cast<int32_t>(0x80000000u);
    const RowRecorder many = BuildHook<RowRecorder>(*world, gui, "ConfigTree", key);
    int32_t boxes = 0;
    for (const auto& w : many.widgets) boxes += w.kind == VQW_KIND_CHECK && w.text.empty();
    EXPECT_EQ(boxes, 32) << "no box past the skip bits";
    const auto mains = entries(many, VQW_KIND_RADIO, "");
    ASSERT_EQ(mains.size(), 33u);
    run(mains[31]);
    const std::vector<int32_t> values = ValuesOf(c, 33);
    EXPECT_EQ(values[31], 31) << "skipped: its own number stays";
    EXPECT_EQ(values[0], 0);
    EXPECT_EQ(values[32], 31) << "past the skip bits: never skipped";
}

// A camera's skip state is its bit of "Skip": a duplicate takes the bit of
// the entry it copies, and removing an entry moves the bits of the later ones down
// with their entries.
TEST_F(VideoTest, DuplicateAndRemoveCarryEachCamerasSkipBit) {
    using kestrola::acquisition_testing::BuildHook;
    using kestrola::acquisition_testing::RowRecorder;
    StartWorld();
    const auto key = static_cast<int32_t>(GetHash("VQVideo"));
    const CVQVar c = Cameras();
    for (int32_t j = 0; j < 3; ++j) {
        c["IDs"][j] = ("camera " + std::to_string(j)).c_str();
        c["Names"][j] = std::string(1, static_cast<char>('A' + j)).c_str();
        c["Values"][j] = j;
        c["Rows"][j] = 0;
    }
    c["Skip"] = 0x2;  // B skipped
    const auto press = [&](const char* entry, size_t row) {
        const RowRecorder panel = BuildHook<RowRecorder>(*world, gui, "ConfigTree", key);
        std::vector<const kestrola::acquisition_testing::DeclaredWidget*> found;
        for (const auto& w : panel.widgets)
            if (w.kind == VQW_KIND_MENU_ENTRY && w.text == entry) found.push_back(&w);
        ASSERT_GT(found.size(), row);
        ASSERT_NE(found[row]->method, nullptr);
        EXPECT_EQ(found[row]->method(found[row]->object, found[row]->p1, found[row]->p2, gui), 0);
    };
    press("Duplicate", 1);
    EXPECT_EQ(static_cast<int32_t>(c["Skip"]), 0xA) << "the copy of B is skipped too";
    press("Duplicate", 0);
    EXPECT_EQ(static_cast<int32_t>(c["Skip"]), 0xA) << "the copy of A is not";
    press("Remove", 0);
    ASSERT_EQ(c["Names"].GetSize(), 4);
    EXPECT_STREQ(c["Names"][0].GetString().c_str(), "B");
    EXPECT_EQ(static_cast<int32_t>(c["Skip"]), 0x5) << "B, C, B, A: both B entries skipped";
    press("Remove", 1);
    EXPECT_EQ(static_cast<int32_t>(c["Skip"]), 0x3) << "B, B, A";
}

TEST_F(VideoTest, WithoutSetControlNoControlIsTouched) {
    FakeCamera cam{"settings camera", V4L2_PIX_FMT_GREY, 64, 48, {}};
    cam.controls = {{V4L2_CID_EXPOSURE_ABSOLUTE, 0, 1000, 10, 300}};
    const int32_t camera = FakeV4L2Add(cam);
    StartWorld();
    Params()["Setup"][0]["Mode"] = 1;
    Params()["Setup"][0]["Flags"] = 1;
    Params()["Setup"][0]["Exposure"] = 80;
    StartRun();
    ASSERT_TRUE(PushUntilStored(camera));
    StopRun();
    EXPECT_EQ(FakeV4L2Control(camera, V4L2_CID_EXPOSURE_ABSOLUTE), 300);
    EXPECT_FALSE(Params()["Default"][0]["Exposure"].Exists());
}

// The camera's property pages from the configuration panel: "Source" shows
// the camera's controls, and a change reaches the camera; "Format" offers
// its frame sizes, and the chosen one becomes the camera's stored format,
// which the next request captures. The maker's program runs as configured,
// its arguments as they are, without a shell.
TEST_F(VideoTest, PropertyPagesActOnTheCameraAndStoreTheChosenSize) {
    FakeCamera cam{"video pages", V4L2_PIX_FMT_GREY, 64, 48, {}, {{32, 24}, {16, 12}}};
    cam.controls = {{V4L2_CID_BRIGHTNESS, 0, 255, 1, 128, "Brightness"},
                    {V4L2_CID_AUTOGAIN, 0, 1, 1, 1, "Gain, Automatic", V4L2_CTRL_TYPE_BOOLEAN},
                    {V4L2_CID_POWER_LINE_FREQUENCY, 0, 2, 1, 1, "Power Line Frequency", V4L2_CTRL_TYPE_MENU,
                     {"Disabled", "50 Hz", "60 Hz"}}};
    const int32_t camera = FakeV4L2Add(cam);
    StartWorld();
    const std::filesystem::path library = std::filesystem::path(KESTROLA_STAGE_DIR) / "MODULES/ACQUISITION/BASIC/VQVideo.so";
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    using Answer = std::function<kestrola::ui::CameraPagesResult(const kestrola::ui::CameraPropertyPages&)>;
    auto answerWith = reinterpret_cast<void (*)(const Answer*)>(::dlsym(handle, "VQVideoCameraPagesAnswerForTests"));
    ASSERT_NE(answerWith, nullptr);
    const auto panel = kestrola::acquisition_testing::BuildHook(*world, gui, "ConfigTree",
                                                                static_cast<int32_t>(GetHash("VQVideo")));
    const auto* source = panel.Find(VQW_KIND_BUTTON, "Source");
    const auto* format = panel.Find(VQW_KIND_BUTTON, "Format");
    const auto* program = panel.Find(VQW_KIND_BUTTON, "uEye program");
    ASSERT_TRUE(source && format && program);

    std::vector<std::u16string> names;
    std::vector<int32_t> kinds;
    const Answer sourcePages = [&](const kestrola::ui::CameraPropertyPages& p) {
        for (const auto& row : p.controls) {
            names.push_back(row.name);
            kinds.push_back(row.kind);
        }
        EXPECT_TRUE(p.sizes.empty());
        EXPECT_TRUE(p.setControl(V4L2_CID_BRIGHTNESS, 70));
        EXPECT_FALSE(p.setControl(V4L2_CID_BRIGHTNESS, 300)) << "beyond the control's range";
        return kestrola::ui::CameraPagesResult{1, -1};
    };
    answerWith(&sourcePages);
    EXPECT_EQ(kestrola::acquisition_testing::Press(source, gui), 0);
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Brightness", u"Gain, Automatic", u"Power Line Frequency"}));
    EXPECT_EQ(kinds, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(FakeV4L2Control(camera, V4L2_CID_BRIGHTNESS), 70);

    const Answer formatPages = [&](const kestrola::ui::CameraPropertyPages& p) {
        EXPECT_EQ(p.sizes, (std::vector<std::pair<int32_t, int32_t>>{{64, 48}, {32, 24}, {16, 12}}));
        EXPECT_EQ(p.currentSize, 0);
        EXPECT_EQ(p.pixelFormat, u"GREY");
        EXPECT_TRUE(p.controls.empty());
        return kestrola::ui::CameraPagesResult{1, 1};
    };
    answerWith(&formatPages);
    EXPECT_EQ(kestrola::acquisition_testing::Press(format, gui), 0);
    answerWith(nullptr);
    const std::u16string section = u"WDM", key = u"Format[0]";
    uint8_t back[kVideoInfoBytes] = {};
    ASSERT_GT(world->Root().RootCall(VQR_VIDEO_INI_STRUCT, gui, 0, kVideoInfoBytes,
                                     const_cast<char16_t*>(section.c_str()),
                                     const_cast<char16_t*>(key.c_str()), back, nullptr),
              0);
    EXPECT_EQ(UnpackVideoInfo(back).bitmap.width, 32);
    EXPECT_EQ(UnpackVideoInfo(back).bitmap.height, 24);
    EXPECT_EQ(static_cast<int32_t>(Device()["width"][0]), 32);
    StartRun();
    ASSERT_TRUE(PushUntilStored(camera));
    StopRun();
    EXPECT_EQ(Pixels(Data()).size(), 32u * 22u) << "the chosen 32 x 24, rows trimmed";

    // The program: touch with a file name a shell would split.
    const std::filesystem::path made = folder / "made; by the program";
    Device()["CameraProgram"] = ("/usr/bin/touch\n" + made.string()).c_str();
    EXPECT_EQ(kestrola::acquisition_testing::Press(program, gui), 0);
    EXPECT_TRUE(WaitFor([&] { return std::filesystem::exists(made); }));
    const int32_t before = Errors();
    Device()["CameraProgram"] = "";
    EXPECT_EQ(kestrola::acquisition_testing::Press(program, gui), 0);
    EXPECT_EQ(Errors(), before + 1) << "nothing configured is reported";
    ::dlclose(handle);
}

// "Format" whose camera format cannot be stored (the settings file is a
// folder) says so and fails, where it answered as if the format were kept.
TEST_F(VideoTest, AFormatThatCannotBeStoredIsReportedAndFails) {
    FakeV4L2Add({"video unstored", V4L2_PIX_FMT_GREY, 64, 48});
    StartWorld();
    char16_t folder[1024] = {};
    world->Root().RootCall(VQR_ACQUISITION_PARAMETERS_FOLDER, gui, 0, 0, folder, nullptr, nullptr, nullptr);
    const std::u16string ini = std::u16string(folder) + u"VQVideo.ini";
    const std::filesystem::path written = kestrola::os::mapPath(ini, kestrola::os::PathAccess::write);
    std::filesystem::create_directories(written);
    const std::filesystem::path library = std::filesystem::path(KESTROLA_STAGE_DIR) / "MODULES/ACQUISITION/BASIC/VQVideo.so";
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    using Answer = std::function<kestrola::ui::CameraPagesResult(const kestrola::ui::CameraPropertyPages&)>;
    auto answerWith = reinterpret_cast<void (*)(const Answer*)>(::dlsym(handle, "VQVideoCameraPagesAnswerForTests"));
    ASSERT_NE(answerWith, nullptr);
    const Answer keep = [](const kestrola::ui::CameraPropertyPages&) { return kestrola::ui::CameraPagesResult{1, -1}; };
    answerWith(&keep);
    const auto panel = kestrola::acquisition_testing::BuildHook(*world, gui, "ConfigTree",
                                                                static_cast<int32_t>(GetHash("VQVideo")));
    const auto* format = panel.Find(VQW_KIND_BUTTON, "Format");
    ASSERT_NE(format, nullptr);
    const int32_t before = Errors();
    EXPECT_EQ(kestrola::acquisition_testing::Press(format, gui), E_FAIL);
    EXPECT_EQ(Errors(), before + 1) << "the format not kept is reported";
    // Once the file can be written, the format is kept, and kept again unchanged.
    std::filesystem::remove_all(written);
    EXPECT_EQ(kestrola::acquisition_testing::Press(format, gui), 0);
    EXPECT_EQ(kestrola::acquisition_testing::Press(format, gui), 0);
    EXPECT_EQ(Errors(), before + 1);
    answerWith(nullptr);
    ::dlclose(handle);
}

// Without any capture device the "Format" and "Source" pages have nothing
// to show: each press says so and fails, where it failed unseen.
TEST_F(VideoTest, ThePagesWithoutACaptureDeviceSaySo) {
    StartWorld();
    const auto panel = kestrola::acquisition_testing::BuildHook(*world, gui, "ConfigTree",
                                                                static_cast<int32_t>(GetHash("VQVideo")));
    for (const char* button : {"Format", "Source"}) {
        SCOPED_TRACE(button);
        const auto* pressed = panel.Find(VQW_KIND_BUTTON, button);
        ASSERT_NE(pressed, nullptr);
        const int32_t before = Errors();
        EXPECT_EQ(kestrola::acquisition_testing::Press(pressed, gui), E_FAIL);
        EXPECT_EQ(Errors(), before + 1);
    }
}

// A size chosen on the format page that the camera then refuses (here it
// has gone) is reported, and the stored format is left as it was.
TEST_F(VideoTest, ASizeTheCameraRefusesIsReportedAndNotStored) {
    const int32_t camera = FakeV4L2Add({"video refusing", V4L2_PIX_FMT_GREY, 64, 48, {}, {{32, 24}}});
    StartWorld();
    const std::filesystem::path library = std::filesystem::path(KESTROLA_STAGE_DIR) / "MODULES/ACQUISITION/BASIC/VQVideo.so";
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    using Answer = std::function<kestrola::ui::CameraPagesResult(const kestrola::ui::CameraPropertyPages&)>;
    auto answerWith = reinterpret_cast<void (*)(const Answer*)>(::dlsym(handle, "VQVideoCameraPagesAnswerForTests"));
    ASSERT_NE(answerWith, nullptr);
    const Answer goneOnOk = [&](const kestrola::ui::CameraPropertyPages&) {
        FakeV4L2Remove(camera);
        return kestrola::ui::CameraPagesResult{1, 1};
    };
    answerWith(&goneOnOk);
    const auto panel = kestrola::acquisition_testing::BuildHook(*world, gui, "ConfigTree",
                                                                static_cast<int32_t>(GetHash("VQVideo")));
    const auto* format = panel.Find(VQW_KIND_BUTTON, "Format");
    ASSERT_NE(format, nullptr);
    const int32_t before = Errors();
    EXPECT_EQ(kestrola::acquisition_testing::Press(format, gui), E_FAIL);
    EXPECT_EQ(Errors(), before + 1);
    answerWith(nullptr);
    const std::u16string section = u"WDM", key = u"Format[0]";
    uint8_t back[kVideoInfoBytes] = {};
    world->Root().RootCall(VQR_VIDEO_INI_STRUCT, gui, 0, kVideoInfoBytes, const_cast<char16_t*>(section.c_str()),
                           const_cast<char16_t*>(key.c_str()), back, nullptr);
    EXPECT_NE(UnpackVideoInfo(back).bitmap.width, 32) << "the refused size is not stored";
    EXPECT_FALSE(Device()["width"][0].Exists());
    ::dlclose(handle);
}

// The noise's fast shift equals v * w / 32767 - v / 2 for every word and
// level, and the words are uniform in 0..32767 in every position of a step.
TEST(VideoNoise, TheShiftIsExactAndTheWordsUniform) {
    std::vector<uint16_t> words(32768);
    for (uint16_t w = 0; w < 32768; ++w) words[w] = w;
    for (const int32_t v : {0, 1, 2, 5, 10, 99, 254, 255, 256, 4000, -3}) {
        for (const uint8_t base : {uint8_t{0}, uint8_t{3}, uint8_t{128}, uint8_t{250}, uint8_t{255}}) {
            const std::vector<uint8_t> from(words.size(), base);
            std::vector<uint8_t> to(words.size());
            VQAddNoise(from.data(), words.data(), to.data(), words.size(), v);
            int32_t wrong = 0;
            for (size_t w = 0; w < words.size(); ++w) {
                const int64_t expected = std::clamp<int64_t>(base + int64_t{v} * int64_t(w) / 32767 - v / 2, 0, 255);
                wrong += to[w] != expected;
            }
            EXPECT_EQ(wrong, 0) << "level " << v << ", byte " << int{base};
        }
    }
    VQNoiseSource source;
    std::vector<uint16_t> noise(1 << 20);
    source.Fill(noise.data(), noise.size());
    double sums[VQNoiseSource::kStep] = {};
    for (size_t k = 0; k < noise.size(); ++k) {
        ASSERT_LE(noise[k], 32767);
        sums[k % VQNoiseSource::kStep] += noise[k];
    }
    for (const double sum : sums)
        EXPECT_NEAR(sum / (noise.size() / VQNoiseSource::kStep), 16383.5, 150);
}

TEST(VideoSettings, PercentAndValueConvert) {
    const struct {
        int32_t percent, minimum, maximum, step, value, back;
    } cases[] = {{50, 0, 1000, 10, 500, 50}, {0, -50, 50, 1, -50, 0}, {100, 0, 255, 1, 255, 100},
                 {33, 0, 7, 0, 2, 28}, {25, 1, 1, 1, 1, 0},
                 // A control over the whole integer range, and a percentage far
                 // past 100, stay within the integers.
                 {50, INT32_MIN, INT32_MAX, 1, -1, 49}, {1000000, 0, 1000000, 1, INT32_MAX, 214748}};
    for (const auto& c : cases) {
        EXPECT_EQ(VideoValueOfPercent(c.percent, c.minimum, c.maximum, c.step), c.value) << c.percent;
        EXPECT_EQ(VideoPercentOfValue(c.value, c.minimum, c.maximum), c.back) << c.value;
    }
}
