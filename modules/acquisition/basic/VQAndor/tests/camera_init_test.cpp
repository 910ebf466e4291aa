// Initialisation of the camera modules on the SDK stand-in: the library
// bound all or none, the camera chosen by serial number, the readout labels
// and defaults, "Close" and the trace.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>

#include "camera_world.h"
#include "platform/os/folders.h"
#include "platform/os/win_constants.h"

using kestrola::camera_testing::CameraWorld;

namespace {

TEST(CameraInit, OneCameraWithoutASerialIsInitialisedOnceWithoutAQuestion) {
    CameraWorld k;
    k.sdk.add(111, 1024, 128);
    k.Load();
    EXPECT_EQ(k.GetSizes(), 0);
    EXPECT_EQ(k.GetSizes(), 0);
    EXPECT_EQ(k.sdk.Count("Initialize("), 1);
    EXPECT_TRUE(k.w.Messages().empty());
    EXPECT_EQ(static_cast<int32_t>(k.Config()["Zonesd"][0]), 1024);
    EXPECT_EQ(static_cast<int32_t>(k.Config()["Zonesd"][1]), 128);
    EXPECT_EQ(static_cast<int32_t>(k.Config()["SetTemp"]), -70);
    EXPECT_TRUE(k.sdk.Has("CoolerON()"));
}

TEST(CameraInit, ASerialThatDiffersAsksOnceAndOnlyOkTakesTheCamera) {
    struct Case {
        int32_t answer, result, stored;
    } const cases[] = {{IDCANCEL, E_FAIL, 222}, {IDOK, 0, 111}};
    for (const Case& c : cases) {
        CameraWorld k;
        k.sdk.add(111, 1024, 128);
        k.Config()["SN"] = 222;
        k.w.prompt.SetFixedAnswer(c.answer);
        k.Load();
        EXPECT_EQ(k.GetSizes(), c.result) << c.answer;
        const auto asked = k.w.Messages();
        ASSERT_EQ(asked.size(), 1u) << c.answer;
        EXPECT_EQ(asked[0], "VQAndor|Use CCD SN 111?");
        EXPECT_TRUE(k.w.Errors().empty()) << "a refused camera is no error";
        EXPECT_EQ(static_cast<int32_t>(k.Config()["SN"]), c.stored);
    }
}

TEST(CameraInit, TheConfiguredSerialChoosesTheSecondOfTwoCamerasWithoutAQuestion) {
    CameraWorld k;
    k.sdk.add(111, 1024, 128);
    k.sdk.add(222, 2048, 64);
    k.Config()["SN"] = 222;
    k.Load();
    EXPECT_EQ(k.GetSizes(), 0);
    EXPECT_TRUE(k.w.Messages().empty());
    EXPECT_EQ(static_cast<int32_t>(k.Config()["Zonesd"][0]), 2048);
    EXPECT_EQ(k.sdk.Count("Initialize("), 2) << "the first camera is initialised and passed over";
}

// A guarded call the camera refuses during the start ends it with E_FAIL and
// one error naming the call and the camera's answer; the camera is not
// started again while the module stays loaded.
TEST(CameraInit, ARefusedGuardedCallEndsTheStartForGood) {
    const struct {
        const char* entry;
        const char* text;
    } cases[] = {
        {"CoolerON", "CoolerON()"},
        {"GetNumberVSSpeeds", "GetNumberVSSpeeds(&CountVSSpeed)"},
        {"GetHSSpeed", "GetHSSpeed(m,n,i,&Speed)"},
        {"GetPreAmpGain", "GetPreAmpGain(j,&t)"},
        {"GetPixelSize", "GetPixelSize(&PixelSize,&t)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        CameraWorld k;
        k.sdk.add(111, 1024, 128);
        k.sdk.fail(c.entry, 20066, 1);
        k.Load();
        EXPECT_EQ(k.GetSizes(), E_FAIL);
        const auto errors = k.w.Errors();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find(c.text), std::string::npos) << errors[0];
        EXPECT_NE(errors[0].find("20066"), std::string::npos) << errors[0];
        EXPECT_NE(errors[0].find("Andor detector"), std::string::npos) << errors[0];
        EXPECT_EQ(k.GetSizes(), E_FAIL) << "not started again";
        EXPECT_EQ(k.sdk.Count("Initialize("), 1);
        EXPECT_EQ(k.w.Errors().size(), 1u);
    }
}

TEST(CameraInit, ALibraryLackingOneNameIsNeverBoundAndNotTriedAgain) {
    CameraWorld k("VQAndor", KESTROLA_CAMERA_SDK_PARTIAL_DIR);
    k.sdk.add(111, 1024, 128);
    k.Load();
    EXPECT_EQ(k.GetSizes(), E_FAIL);
    kestrola::camera_testing::SetDriverFolder(KESTROLA_CAMERA_SDK_DIR);
    EXPECT_EQ(k.GetSizes(), E_FAIL) << "not tried again while the module is loaded";
    EXPECT_TRUE(k.sdk.Log().empty()) << "nothing reached any camera";
    EXPECT_TRUE(k.w.Errors().empty());
}

// The driver folder chosen on the service page is where the library is
// looked for first.
TEST(CameraInit, TheLibraryIsFoundInTheDevicesLoadFolder) {
    CameraWorld k("VQAndor", "/nonexistent");
    k.Config()["LoadFolder"] = kestrola::os::utf8ToUtf16(KESTROLA_CAMERA_SDK_DIR "/").c_str();
    k.sdk.add(111, 1024, 128);
    k.Load();
    EXPECT_EQ(k.GetSizes(), 0);
    EXPECT_EQ(k.sdk.Count("Initialize("), 1);
}

// Below the driver folder the intensified camera's library lies in
// "iCCD/Drivers", the other cameras' in "Andor SOLIS/Drivers": each build
// opens only the library of its own folder.
TEST(CameraInit, EachCameraTypeOpensTheLibraryOfItsOwnDriverFolder) {
    const std::filesystem::path base = kestrola::os::userDataFolder() / "camera-drivers";
    std::filesystem::remove_all(base);
    const std::filesystem::path own = base / "iCCD" / "Drivers";
    std::filesystem::create_directories(own);
    std::filesystem::create_directories(base / "Andor SOLIS" / "Drivers");
    std::filesystem::create_symlink(KESTROLA_CAMERA_SDK_DIR "/libatmcd32d.so", own / "libatmcd32d.so");
    for (const char* module : {"VQiCCD", "VQAndor"}) {
        SCOPED_TRACE(module);
        CameraWorld k(module, base.string());
        k.sdk.add(111, 1024, 128);
        k.Load();
        const bool intensified = std::string(module) == "VQiCCD";
        EXPECT_EQ(k.GetSizes(), intensified ? 0 : E_FAIL);
        EXPECT_EQ(k.sdk.Count("Initialize("), intensified ? 1 : 0);
    }
    std::filesystem::remove_all(base);
}

TEST(CameraInit, ReadoutLabelsAndDefaultsFollowTheSpeedsAndGains) {
    CameraWorld k;
    k.sdk.add(111, 1024, 128);
    k.Load();
    ASSERT_EQ(k.GetSizes(), 0);
    k.Params()["Custom"] = 1;
    const auto page = k.Declare("GuiAcq");
    std::vector<std::string> entries;
    for (const auto& widget : page.widgets)
        if (widget.kind == VQW_KIND_MENU_ENTRY) entries.push_back(widget.text);
    const std::vector<std::string> expected = {"0.5",         "1",           "2",            "1.5 MHz x 1",
                                               "1.5 MHz x 2", "1000 kHz x 1", "1000 kHz x 2"};
    EXPECT_EQ(entries, expected);
    EXPECT_EQ(static_cast<int32_t>(k.Params()["HGain"]), 3) << "slowest speed, highest gain";
    EXPECT_EQ(static_cast<int32_t>(k.Config()["KestoHGain"]), 1) << "fastest speed, highest gain";
}

// Two AD channels with the same speeds and gains give eight combinations,
// the second channel's repeating the first's: the speed and gain tables
// hold each value once, and of equal candidates the earlier is the default.
TEST(CameraInit, OfEqualReadoutCombinationsTheEarlierIsTheDefault) {
    CameraWorld k;
    k.sdk.add(111, 1024, 128);
    k.sdk.channels(2);
    k.Load();
    ASSERT_EQ(k.GetSizes(), 0);
    k.Params()["Custom"] = 1;
    const auto page = k.Declare("GuiAcq");
    std::vector<std::string> entries;
    for (const auto& widget : page.widgets)
        if (widget.kind == VQW_KIND_MENU_ENTRY) entries.push_back(widget.text);
    const std::vector<std::string> once = {"1.5 MHz x 1", "1.5 MHz x 2", "1000 kHz x 1", "1000 kHz x 2"};
    std::vector<std::string> expected = {"0.5", "1", "2"};
    for (int32_t channel = 0; channel < 2; ++channel) expected.insert(expected.end(), once.begin(), once.end());
    EXPECT_EQ(entries, expected);
    EXPECT_EQ(k.sdk.Count("GetNumberHSSpeeds(1,0)"), 1) << "each channel, amplifier 0 only";
    EXPECT_EQ(static_cast<int32_t>(k.Params()["HGain"]), 3) << "the first channel's, not 7";
    EXPECT_EQ(static_cast<int32_t>(k.Config()["KestoHGain"]), 1) << "the first channel's, not 5";
}

// The pages are declared on the user-interface thread while a request of
// another thread may be initialising the camera: they show the speed and
// readout lists whole or not at all, and never wait for the camera.
TEST(CameraInit, PagesDeclaredDuringAnInitialisationShowNoHalfFilledList) {
    CameraWorld k;
    k.sdk.add(111, 1024, 128);
    k.Load();
    k.Params()["Custom"] = 1;
    const auto entries = [&](const char* hook) {
        std::vector<std::string> texts;
        for (const auto& widget : k.Declare(hook).widgets)
            if (widget.kind == VQW_KIND_MENU_ENTRY) texts.push_back(widget.text);
        return texts;
    };
    k.sdk.hold("GetVSSpeed", 3);  // the last of the three vertical speeds
    int32_t result = -1;
    std::thread request([&] { result = k.GetSizes(); });
    k.sdk.awaitHeld();
    const std::vector<std::string> settings = entries("GuiAcq"), config = entries("ConfigTree");
    k.sdk.release();
    request.join();
    EXPECT_TRUE(settings.empty()) << settings.size() << " entries, the first " << settings.front();
    EXPECT_TRUE(config.empty()) << config.size() << " entries, the first " << config.front();
    ASSERT_EQ(result, 0);
    EXPECT_EQ(entries("GuiAcq").size(), 7u) << "three speeds and four readouts";
    EXPECT_EQ(entries("ConfigTree").size(), 14u) << "both lists twice";
}

// While one request is starting the camera, every other request that needs
// it fails at once instead of waiting, and nothing reaches the camera.
TEST(CameraInit, ARequestDuringTheStartFailsAtOnceAndSendsNothing) {
    CameraWorld k;
    k.sdk.add(111, 1024, 128);
    k.Load();
    k.sdk.hold("GetVSSpeed", 2);
    int32_t result = -1;
    std::thread request([&] { result = k.GetSizes(); });
    k.sdk.awaitHeld();
    const int32_t logged = static_cast<int32_t>(k.sdk.Log().size());
    EXPECT_EQ(k.GetSizes(), E_FAIL);
    EXPECT_EQ(k.Mode("Run", 0), E_FAIL);
    EXPECT_EQ(static_cast<int32_t>(k.sdk.Log().size()), logged) << "the second caller sent nothing";
    k.sdk.release();
    request.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(k.Mode("Run", 0), 0);
    EXPECT_TRUE(k.sdk.Has("SetShutter(1,1,1,1)"));
    EXPECT_EQ(k.sdk.Count("Initialize("), 1);
}

// No camera reported: without a serial the SDK is still initialised and the
// cooler's answer decides; with a serial nothing is chosen, nothing asked and
// nothing entered in the error list.
TEST(CameraInit, WithoutACameraTheCoolerDecidesOrNothingIsChosen) {
    {
        CameraWorld k;
        k.sdk.fail("CoolerON", 20075, 1);
        k.Load();
        EXPECT_EQ(k.GetSizes(), E_FAIL);
        EXPECT_EQ(k.sdk.Count("Initialize("), 1);
        const auto errors = k.w.Errors();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find("CoolerON()"), std::string::npos) << errors[0];
        EXPECT_NE(errors[0].find("20075"), std::string::npos) << errors[0];
    }
    {
        CameraWorld k;
        k.Config()["SN"] = 222;
        k.Load();
        EXPECT_EQ(k.GetSizes(), E_FAIL);
        EXPECT_EQ(k.sdk.Count("Initialize("), 0);
        EXPECT_FALSE(k.sdk.Has("CoolerON()"));
        EXPECT_TRUE(k.w.Messages().empty());
        EXPECT_TRUE(k.w.Errors().empty());
    }
}

TEST(CameraInit, WithoutAMatchEveryCameraIsAskedForInTurnUntilOneIsTaken) {
    const struct {
        int32_t answer, result, stored, width;
        std::vector<std::string> asked;
    } cases[] = {
        {IDCANCEL, E_FAIL, 333, 0, {"VQAndor|Use CCD SN 111?", "VQAndor|Use CCD SN 222?"}},
        {IDOK, 0, 111, 1024, {"VQAndor|Use CCD SN 111?"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        CameraWorld k;
        k.sdk.add(111, 1024, 128);
        k.sdk.add(222, 2048, 64);
        k.Config()["SN"] = 333;
        k.w.prompt.SetFixedAnswer(c.answer);
        k.Load();
        EXPECT_EQ(k.GetSizes(), c.result);
        EXPECT_EQ(k.w.Messages(), c.asked);
        EXPECT_EQ(k.sdk.Count("Initialize("), 2) << "the first pass initialises both";
        EXPECT_EQ(static_cast<int32_t>(k.Config()["SN"]), c.stored);
        EXPECT_EQ(static_cast<int32_t>(k.Config()["Zonesd"][0]), c.width);
        EXPECT_TRUE(k.w.Errors().empty());
        EXPECT_EQ(k.GetSizes(), c.result) << "no second attempt";
        EXPECT_EQ(k.w.Messages().size(), c.asked.size());
    }
}

TEST(CameraInit, AFanModeThatIsNotStandardIsKeptOnlyOnYes) {
    for (const int32_t answer : {IDYES, IDNO}) {
        SCOPED_TRACE(answer);
        CameraWorld k;
        k.sdk.add(111, 1024, 128);
        k.Config()["Fan"] = 2;
        k.w.prompt.SetFixedAnswer(answer);
        k.Load();
        ASSERT_EQ(k.GetSizes(), 0);
        const auto asked = k.w.Messages();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0],
                  " WARNING |Detector cooling fan mode is not standard.\n"
                  "If external cooling is active then click [Yes],\n"
                  "or click [No] to activate the fan for this session.");
        EXPECT_EQ(static_cast<int32_t>(k.Params()["Fan"]), 2);
        EXPECT_EQ(k.sdk.Has("SetFanMode(2)"), answer == IDYES);
    }
}

// "Run" 0 and 1 open and close the shutter at the level "Shutter" bit 0
// chooses, 2 warms up without shutting down, 3 sends the configured set
// point again with the cooler.
TEST(CameraInit, RunModesDriveTheShutterAndTheCooling) {
    const struct {
        int32_t shutterBit, mode;
        std::vector<std::string> sent;
    } cases[] = {
        {0, 0, {"SetShutter(1,1,1,1)"}},
        {1, 0, {"SetShutter(0,1,1,1)"}},
        {0, 1, {"SetShutter(1,2,1,1)"}},
        {0, 2, {"SetTemperature(20)", "CoolerOFF()"}},
        {0, 3, {"SetTemperature(-55)", "CoolerON()"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.shutterBit) + " " + std::to_string(c.mode));
        CameraWorld k;
        k.sdk.add(111, 1024, 128);
        k.Config()["Shutter"] = c.shutterBit;
        k.Load();
        ASSERT_EQ(k.GetSizes(), 0);
        k.Config()["UseTemp"][0] = -55;
        k.sdk.clear();
        EXPECT_EQ(k.Mode("Run", c.mode), 0);
        EXPECT_EQ(k.sdk.Log(), c.sent);
        if (c.mode == 3) {
            EXPECT_EQ(static_cast<int32_t>(k.Config()["SetTemp"]), -55);
        }
        EXPECT_EQ(k.GetSizes(), 0) << "the camera stays ready";
    }
}

TEST(CameraInit, RunModesOutsideTheTableAndASecondShutDownSendNothing) {
    CameraWorld k;
    k.sdk.add(111, 1024, 128);
    k.Load();
    ASSERT_EQ(k.GetSizes(), 0);
    k.sdk.clear();
    EXPECT_EQ(k.Mode("Run", 5), 0);
    EXPECT_EQ(k.Mode("Run", -1), 0);
    EXPECT_TRUE(k.sdk.Log().empty());
    EXPECT_EQ(k.Mode("Run", 4), 0);
    EXPECT_TRUE(k.sdk.Has("ShutDown()"));
    k.sdk.clear();
    EXPECT_EQ(k.Mode("Run", 4), E_FAIL);
    EXPECT_EQ(k.Mode("Run", 0), E_FAIL);
    EXPECT_TRUE(k.sdk.Log().empty());
}

TEST(CameraInit, AfterCloseTheNextRequestInitialisesAgain) {
    CameraWorld k;
    k.sdk.add(111, 1024, 128);
    k.Load();
    ASSERT_EQ(k.GetSizes(), 0);
    EXPECT_EQ(k.Request("Close"), 0);
    EXPECT_TRUE(k.sdk.Has("ShutDown()"));
    k.sdk.clear();
    EXPECT_EQ(k.GetSizes(), 0);
    EXPECT_EQ(k.sdk.Count("Initialize("), 1) << "the released library is loaded and bound again";
}

TEST(CameraInit, CloseBeforeAnyCameraRequestSendsNothing) {
    CameraWorld k;
    k.sdk.add(111, 1024, 128);
    k.Load();
    EXPECT_EQ(k.Request("Close"), 0);
    EXPECT_TRUE(k.sdk.Log().empty());
    EXPECT_EQ(k.Request("PreClose"), E_NOTIMPL);
}

TEST(CameraInit, TheStartDefaultsFillOnlyEmptyNodes) {
    CameraWorld k;
    k.Config()["UseTemp"][1] = 0;
    k.Config()["SuppMode"] = 5;
    k.Load();
    EXPECT_EQ(static_cast<int32_t>(k.Config()["UseTemp"][1]), 0);
    EXPECT_EQ(static_cast<int32_t>(k.Config()["UseTemp"][3]), -60);
    EXPECT_EQ(static_cast<int32_t>(k.Config()["SuppMode"]), 7);
}

// With series use on, an empty "SuppMode" starts as 1 before 2 is added.
TEST(CameraInit, SeriesUseGivesAnEmptySuppModeItsFirstBit) {
    CameraWorld k;
    k.Config()["UseKesto"] = 1;
    k.Load();
    EXPECT_EQ(static_cast<int32_t>(k.Config()["SuppMode"]), 3);
}

// "GetSizes" only tries the camera lock: while a frame of the same camera is
// being exposed it answers at once and sends nothing; a "GetData" without a
// "Format" address still takes its frame.
TEST(CameraInit, GetSizesWhileTheCamerasOwnFrameIsExposedSkipsTheSettings) {
    CameraWorld k;
    k.sdk.add(111, 1024, 128);
    k.Load();
    k.Zone();
    ASSERT_EQ(k.GetSizes(), 0);
    k.Params()["Expo"] = 1e6;
    std::vector<int32_t> frame(1024, -1);
    int32_t result = -1;
    std::thread exposure([&] {
        CVQParList list("pData", CVQPar(static_cast<void*>(frame.data())), "Size", CVQPar(1024));
        result = k.Request("GetData", &list);
    });
    kestrola::camera_testing::AwaitCall(k.sdk, "StartAcquisition(");
    // The exposure's own status polls go on; nothing else may go out.
    auto others = [&] {
        int32_t n = 0;
        for (const std::string& call : k.sdk.Log())
            if (call.rfind("GetStatus(", 0) != 0) ++n;
        return n;
    };
    const int32_t sent = others();
    EXPECT_EQ(k.GetSizes(), 0);
    EXPECT_EQ(others(), sent) << "the busy camera was not touched, not even for its temperature";
    k.Params()["Expo"] = 0.0;
    exposure.join();
    EXPECT_EQ(result, 0);
    EXPECT_NE(frame[0], -1) << "the frame was delivered";
}

TEST(CameraInit, RunModeFourWarmsUpOneReadingASecondThenShutsDown) {
    CameraWorld k;
    k.sdk.add(111, 1024, 128);
    k.Load();
    ASSERT_EQ(k.GetSizes(), 0);
    // Cool down to the set point of -70 first.
    for (int i = 0; i < 20; ++i) k.GetSizes();
    k.sdk.clear();
    const auto before = k.w.clock.now();
    EXPECT_EQ(k.Mode("Run", 4), 0);
    EXPECT_TRUE(k.sdk.Has("SetTemperature(20)"));
    EXPECT_TRUE(k.sdk.Has("ShutDown()"));
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(k.w.clock.now() - before).count();
    EXPECT_EQ(seconds, k.sdk.Count("GetTemperature(") - 1) << "one reading a second after the first";
    EXPECT_GT(seconds, 0);
    EXPECT_EQ(k.GetSizes(), E_FAIL) << "shut down until loaded again";
}

TEST(CameraTrace, ASectionAtLevelOneWritesItsEntriesIndented) {
    const std::string path = (kestrola::os::userDataFolder() / "Debug" / "andor.txt").string();
    std::remove(path.c_str());
    CameraWorld k;
    k.sdk.add(111, 1024, 128);
    k.Config()["Debug"] = 1;
    k.Load();
    ASSERT_EQ(k.GetSizes(), 0);
    k.GetSizes();
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    EXPECT_EQ(s.rfind("___________________________\n\n", 0), 0u) << s.substr(0, 80);
    EXPECT_NE(s.find("\tGetSizes(\n"), std::string::npos);
    EXPECT_NE(s.find("\t  InitDetector(\n"), std::string::npos);
    EXPECT_THAT(s, ::testing::ContainsRegex("\tGetSizes\\)\n[0-9]+\t\n"))
        << "the outermost section ends with an empty entry: " << s;
    // A frame's section carries its sample count and the caller's buffer.
    std::vector<int32_t> frame(1024);
    const int32_t zone[6] = {1, 1024, 1, 128, 1, 1};
    for (int32_t i = 0; i < 6; ++i) k.Params()["Zonesd"][i] = zone[i];
    ASSERT_EQ(k.GetData(frame.data(), 1024), 0);
    std::ifstream again(path);
    std::stringstream all;
    all << again.rdbuf();
    char opening[64];
    std::snprintf(opening, sizeof opening, "\tGetData( 1024, %g\n",
                  static_cast<double>(reinterpret_cast<uintptr_t>(frame.data())));
    EXPECT_NE(all.str().find(opening), std::string::npos) << all.str();
    std::remove(path.c_str());
}

}  // namespace

namespace {

// A full buffer that cannot be written stays in memory, and the lines that
// did not fit are dropped: the file, once it can be opened, begins with the
// trace's first entries.
TEST(CameraTrace, AFullBufferThatCannotBeWrittenIsKeptForTheNextTry) {
    const std::filesystem::path path = kestrola::os::userDataFolder() / "Debug" / "andor.txt";
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);  // no file can be opened there
    CameraWorld k;
    k.sdk.add(111, 1024, 128);
    k.Config()["Debug"] = 2;
    k.Load();
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(k.GetSizes(), 0);  // well past one buffer
    std::filesystem::remove_all(path);
    for (int i = 0; i < 1000 && !std::filesystem::exists(path); ++i) ASSERT_EQ(k.GetSizes(), 0);
    ASSERT_TRUE(std::filesystem::exists(path));
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    EXPECT_EQ(s.size(), 16384u);
    EXPECT_EQ(s.rfind("___________________________\r\n\r\n", 0), 0u) << s.substr(0, 80);
    EXPECT_EQ(k.Request("Close"), 0);
    std::filesystem::remove_all(path);
}

TEST(CameraTrace, AboveLevelOneTheTraceIsBufferedUntilClose) {
    const std::string path = (kestrola::os::userDataFolder() / "Debug" / "andor.txt").string();
    std::remove(path.c_str());
    CameraWorld k;
    k.sdk.add(111, 1024, 128);
    k.Config()["Debug"] = 2;
    k.Load();
    ASSERT_EQ(k.GetSizes(), 0);
    EXPECT_FALSE(std::filesystem::exists(path)) << "held in the buffer";
    EXPECT_EQ(k.Request("Close"), 0);
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    EXPECT_EQ(s.rfind("___________________________\r\n\r\n", 0), 0u) << s.substr(0, 80);
    EXPECT_NE(s.find("\tGetSizes(\r\n"), std::string::npos);
    EXPECT_NE(s.find("\tGetSizes)\r\n\r\n"), std::string::npos) << "the outermost section ends with an empty line";
    std::remove(path.c_str());
}

}  // namespace
