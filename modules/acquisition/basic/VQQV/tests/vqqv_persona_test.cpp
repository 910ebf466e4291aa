// VQQV on the real CCD component, whose controller is the in-process CCD
// persona behind the stand-in controller factory: the detector opened for
// "GetSizes", its lists and sizes in the tree, and a frame delivered by
// "GetData" from the component's Update.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hardware/QVConfigBrowserComponent/config_browser_object.h"
#include "hardware/QVDeviceConfig/dev_config_interface.h"
#include "modules/acquisition/basic/VQQV/tests/vqqv_persona.h"
#include "modules/acquisition/testing/widget_recorder.h"
#include "platform/com/connection_point.h"
#include "platform/com/dispatch_call.h"
#include "platform/com/dispatch_impl.h"
#include "platform/com/object.h"
#include "platform/os/registry.h"
#include "platform/os/text.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_widget_kinds.h"

namespace {

using vqqv_testing::VqqvPersona;
namespace com = kestrola::com;

TEST_F(VqqvPersona, GetSizesOpensTheDetectorAndLeavesItsSizesAndListsInTheTree) {
    CVQParList none;
    EXPECT_EQ(w.Call("VQQV", "GetSizes", &none), 0);
    for (const std::string& line : w.Errors()) ADD_FAILURE() << "listed: " << line;
    const CVQVar dev = w.Device("VQQV0"), par = w.ModuleParams("VQQV0");
    EXPECT_EQ(static_cast<int32_t>(dev["Zonesd"][0]), 1024);
    EXPECT_EQ(static_cast<int32_t>(dev["Zonesd"][1]), 256);
    EXPECT_EQ(static_cast<int32_t>(par["Gains"]), 2);
    EXPECT_EQ(static_cast<int32_t>(par["ADCs"]), 2);
    EXPECT_EQ(std::string(par["ADCName"][0].GetString().c_str()), std::string("14 Bit"));
    EXPECT_DOUBLE_EQ(static_cast<double>(par["UseTemp"]), -75.0 + 273.15);
    EXPECT_DOUBLE_EQ(static_cast<double>(dev["PixelSize"]), 26.0);
    EXPECT_GT(static_cast<double>(dev["MaxTime"]), 0.0);
}

// "Close" (sent at shutdown) releases the component and keeps the identity:
// the same instance then fails at once, until an idle pass that finds its
// parameter branch replaced forgets the detector and the next request opens
// it again.
TEST_F(VqqvPersona, AfterCloseTheInstanceFailsUntilTheIdlePassForgetsIt) {
    CVQParList none;
    std::vector<int32_t> frame(1024, -7);
    int32_t format = 0;
    ASSERT_EQ(GetData(frame.data(), 1024, &format), S_OK) << ::testing::PrintToString(w.Errors());
    EXPECT_EQ(w.Call("VQQV", "Close", &none), 0);
    EXPECT_EQ(GetData(frame.data(), 1024, &format), E_FAIL) << "closed, identity kept";
    w.world->Root().Host().CallHooks("Idle", 0, 0, w.Ctx(), 0, 0, 0);
    EXPECT_EQ(GetData(frame.data(), 1024, &format), E_FAIL)
        << "the parameter branch is still there";
    w.ModuleParams("VQQV0").Remove(1);
    w.world->Root().Host().CallHooks("Idle", 0, 0, w.Ctx(), 0, 0, 0);
    WholeChipZone();
    std::fill(frame.begin(), frame.end(), -7);
    EXPECT_EQ(GetData(frame.data(), 1024, &format), S_OK) << ::testing::PrintToString(w.Errors());
    EXPECT_NE(frame[0], -7) << "a frame from the detector opened again";
    EXPECT_TRUE(w.ModuleParams("VQQV0")["EMCCD"].Exists());
}

// Opening a detector names the installation root by which the components
// find their files.
TEST_F(VqqvPersona, OpeningADetectorWritesTheInstallationRoot) {
    namespace os = kestrola::os;
    CVQParList none;
    ASSERT_EQ(w.Call("VQQV", "GetSizes", &none), 0);
    char16_t folder[1024] = {};
    w.world->Root().RootCall(VQR_GET_FOLDER, w.Ctx(), 0, 0, folder, nullptr, nullptr, nullptr);
    EXPECT_EQ(os::regGetString(HKEY_LOCAL_MACHINE, u"Software\\Tarvek Ulmen", u"szPellwinRootDir"),
              std::u16string(folder) + u"Register\\Acquisition");
}

// The instance's entry among the registered CCDs is the first one of its
// display name (compared without case), as the trace of its opening shows.
TEST_F(VqqvPersona, TheDetectorIsTheFirstRegisteredCcdOfItsName) {
    namespace os = kestrola::os;
    using QVCONFIGBROWSERCOMPONENTLib::CQVConfigBrowerInterface;
    auto& classes = com::ClassRegistry::instance();
    classes.registerClass(QVCONFIGBROWSERCOMPONENTLib::browserRegistration(),
                          &com::createObjectAs<CQVConfigBrowerInterface>);
    const std::u16string detectors = u"SOFTWARE\\Tarvek Ulmen\\Components\\Detectors\\";
    for (const char16_t* id : {u"CCD1", u"CCD2"})
        ccd_testing::StoreCcdConfiguration(id, w.folder / "support");
    os::regSetString(HKEY_LOCAL_MACHINE, detectors + u"CCD1", u"szName", u"Noctane");
    os::regSetString(HKEY_LOCAL_MACHINE, detectors + u"CCD2", u"szName", u"NOCTANE");
    const auto trace = [&](int32_t level) {
        w.Device("VQQV0")["Debug"] = level;
        kestrola::acquisition_testing::BuildHook(*w.world, w.Ctx(), "ConfigTree",
                                                 static_cast<int32_t>(GetHash("VQQV0")));
    };
    w.Data()["Info"]["Modules"] = 2;  // service mode: the page takes over "Debug"
    trace(1);
    const std::filesystem::path file = vqqv_testing::EmptyTraceFile();
    CVQParList none;
    EXPECT_EQ(w.Call("VQQV", "GetSizes", &none), 0);
    trace(0);
    classes.revokeClass(QVCONFIGBROWSERCOMPONENTLib::browserRegistration().clsid);
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    std::filesystem::remove(file);
    ASSERT_NE(text.find("NOCTANE\n"), std::string::npos) << "both listed:\n" << text;
    EXPECT_NE(text.find("Type -1\n"), std::string::npos) << "instance 0, entry 0:\n" << text;
}

// Two instances whose index and list entry add up to the same number are
// two detectors: with "Carillo II" listed first and "Noctane" second, the
// second instance is opened after the first (it was taken as the detector
// already open, its branches never filled).
TEST_F(VqqvPersona, InstancesWhoseIndexAndEntryAddUpAlikeAreEachOpened) {
    namespace os = kestrola::os;
    using QVCONFIGBROWSERCOMPONENTLib::CQVConfigBrowerInterface;
    auto& classes = com::ClassRegistry::instance();
    classes.registerClass(QVCONFIGBROWSERCOMPONENTLib::browserRegistration(),
                          &com::createObjectAs<CQVConfigBrowerInterface>);
    const std::u16string detectors = u"SOFTWARE\\Tarvek Ulmen\\Components\\Detectors\\";
    for (const char16_t* id : {u"CCD1", u"CCD2"})
        ccd_testing::StoreCcdConfiguration(id, w.folder / "support");
    ccd_testing::StoreCcdConfiguration(u"Noctane2", vqqv_testing::ModuleDataFolder());
    os::regSetString(HKEY_LOCAL_MACHINE, detectors + u"CCD1", u"szName", u"Carillo II");
    os::regSetString(HKEY_LOCAL_MACHINE, detectors + u"CCD2", u"szName", u"Noctane");
    w.SetDetectors({"VQQV0", "VQQV1"}, 0);
    CVQParList none;
    EXPECT_EQ(w.Call("VQQV", "GetSizes", &none), 0);
    EXPECT_TRUE(w.ModuleParams("VQQV0")["Gains"].Exists());
    w.Config()["Common"]["MotorPos"]["Detector"]["VQSim"] = 1;
    EXPECT_EQ(w.Call("VQQV", "GetSizes", &none), 0);
    classes.revokeClass(QVCONFIGBROWSERCOMPONENTLib::browserRegistration().clsid);
    EXPECT_TRUE(w.ModuleParams("VQQV1")["Gains"].Exists()) << "the second instance opened";
    EXPECT_EQ(static_cast<int32_t>(w.Device("VQQV1")["Zonesd"][0]), 1024);
}

TEST_F(VqqvPersona, GetDataCopiesThePersonasFrameIntoTheBuffer) {
    std::vector<int32_t> frame(1024, 0);
    int32_t format = 0;
    EXPECT_EQ(GetData(frame.data(), 1024, &format), S_OK);
    EXPECT_EQ(format, 4);
    for (const std::string& line : w.Errors()) ADD_FAILURE() << "listed: " << line;
    EXPECT_EQ(frame[0], 100);
    EXPECT_EQ(frame[1023], 1123);
    EXPECT_EQ(persona.StartShutterFlags().size(), 1u);
    // The default ADC (entry 0) and gain (the last, entry 1) of two ADCs.
    EXPECT_EQ(static_cast<int32_t>(w.ModuleParams("VQQV0")["DarkIndex"]), 0 + 1 * 2);
}

}  // namespace

namespace {

// A detector that never ends its exposure: the request fails once its
// deadline has passed on the process clock, the failure is listed, and the
// detector is stopped.
TEST_F(VqqvPersona, AnExposureThatNeverEndsFailsByItsDeadline) {
    CVQParList none;
    ASSERT_EQ(w.Call("VQQV", "GetSizes", &none), 0);
    persona.exposure = std::chrono::milliseconds(-1);
    std::vector<int32_t> frame(1024, 0);
    int32_t format = 0;
    std::atomic<bool> done{false};
    int32_t result = 0;
    std::thread request([&] {
        result = GetData(frame.data(), 1024, &format);
        done = true;
    });
    // Time passes only when the test says so; a minute at a time.
    for (int i = 0; i < 2000 && !done; ++i) {
        w.clock.advance(std::chrono::seconds(60));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    request.join();
    EXPECT_EQ(result, E_FAIL);
    const std::vector<std::string> errors = w.Errors();
    EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [](const std::string& line) {
        return line.find("did not end in time") != std::string::npos;
    })) << ::testing::PrintToString(errors);
}

}  // namespace

namespace {

// A stop that gives up waiting (5 s) for a job held inside the component
// leaves that worker the detector: a request meanwhile is refused at once and
// told, instead of a second worker driving the same detector beside it.
TEST_F(VqqvPersona, AWorkerStillInItsJobAfterItsStopKeepsTheDetectorUntilItEnds) {
    CVQParList none;
    ASSERT_EQ(w.Call("VQQV", "GetSizes", &none), 0);
    std::mutex lock;
    std::condition_variable released;
    bool hold = true;
    std::atomic<int32_t> held{0};
    // Every command waits until the test lets go (then the plain table answers).
    factory->Controller().SetHandler(
        [&](qvStdCmdSet, const devicebase_testing::Values&, devicebase_testing::Values&) {
            std::unique_lock guard(lock);
            ++held;
            released.wait(guard, [&] { return !hold; });
            return S_FALSE;
        });
    const auto release = [&] {
        {
            std::lock_guard guard(lock);
            hold = false;
        }
        released.notify_all();
    };
    std::vector<int32_t> frame(1024, 0);
    int32_t format = 0, result = 0;
    std::thread request([&] { result = GetData(frame.data(), 1024, &format); });
    for (int i = 0; i < 4000 && held == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GT(held.load(), 0) << "the job is inside the component";
    EXPECT_EQ(w.Call("VQQV", "Close", &none), 0);
    request.join();
    EXPECT_EQ(result, E_FAIL) << "the caller was let go by the stop";
    const int32_t heldBefore = held;
    std::atomic<bool> answered{false};
    int32_t second = 0;
    std::thread again([&] {
        std::vector<int32_t> other(1024, -7);
        int32_t f = 0;
        second = GetData(other.data(), 1024, &f);
        answered = true;
    });
    for (int i = 0; i < 12000 && !answered; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(answered.load()) << "refused at once, not waiting on a second worker";
    EXPECT_EQ(held.load(), heldBefore) << "no second worker drove the detector";
    release();
    again.join();
    EXPECT_EQ(second, E_FAIL);
    EXPECT_EQ(ErrorsWith("still ending its last acquisition"), 1u);
    persona.Attach(factory->Controller());
    // Once the held job has ended, the worker goes and requests are no longer refused.
    bool refused = true;
    for (int i = 0; i < 2000 && refused; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const size_t before = ErrorsWith("still ending its last acquisition");
        GetData(nullptr, 0, &format);
        refused = ErrorsWith("still ending its last acquisition") > before;
    }
    EXPECT_FALSE(refused);
}

// "Run": 2 warms the detector up to 293 K, 3 restores "SetTemp" in kelvin,
// 0 opens the shutter and first opens the detector when none is.
TEST_F(VqqvPersona, RunWarmsUpRestoresTheSetPointAndOpensTheShutter) {
    const auto run = [&](int32_t mode) {
        CVQParList p("Mode", CVQPar(mode));
        return w.Call("VQQV", "Run", &p);
    };
    EXPECT_EQ(run(2), S_OK) << "no detector open: nothing to do";
    EXPECT_EQ(factory->Controller().CountOf(qv_std_detector_set_temperature_set_point), 0u);
    EXPECT_EQ(run(0), S_OK);
    EXPECT_EQ(static_cast<int32_t>(w.Device("VQQV0")["Zonesd"][0]), 1024)
        << "the detector was opened";
    const auto setPoint = [&] {
        const auto last = factory->Controller().Last(qv_std_detector_set_temperature_set_point);
        return last ? static_cast<double>(last->inputs.at(qv_pid_temperature).dblVal) : 0.0;
    };
    EXPECT_EQ(run(2), S_OK);
    EXPECT_DOUBLE_EQ(setPoint(), 293.0);
    w.Device("VQQV0")["SetTemp"] = -70.0;
    EXPECT_EQ(run(3), S_OK);
    EXPECT_DOUBLE_EQ(setPoint(), -70.0 + 273.15);
    EXPECT_EQ(run(7), S_OK);
}

}  // namespace

namespace {

// The opening fills the instance's branches from what the component
// reports: the last gain is the default only where none is stored, a
// component without EM gain sets the EM word to 0x20 whatever it held, no
// vertical speeds gives a count and a default of 0, the pixel size is the
// horizontal spacing in micrometres, and a read-out delay not above 0 is
// the fast mode's delay of its ADC in seconds.
TEST_F(VqqvPersona, TheOpeningFillsTheBranchesFromWhatTheComponentReports) {
    persona.gains = {{1, u"1x", u""}, {2, u"2x", u""}, {4, u"4x", u""}};
    persona.horizontalSpacing = 135;
    const CVQVar dev = w.Device("VQQV0"), par = w.ModuleParams("VQQV0");
    dev["DefaultGain"] = 0;  // the user's choice stays
    par["EMCCD"] = 0x8;
    dev["TimeDelay"] = -1.0;
    CVQParList none;
    ASSERT_EQ(w.Call("VQQV", "GetSizes", &none), 0);
    for (const std::string& line : w.Errors()) ADD_FAILURE() << "listed: " << line;
    EXPECT_EQ(static_cast<int32_t>(par["Gains"]), 3);
    EXPECT_EQ(std::string(par["GainName"][2].GetString().c_str()), "4x");
    EXPECT_EQ(static_cast<int32_t>(par["GainToken"][2]), 4);
    EXPECT_EQ(static_cast<int32_t>(par["Gain"]), 2) << "the last gain where none was chosen";
    EXPECT_EQ(static_cast<int32_t>(dev["DefaultGain"]), 0);
    EXPECT_EQ(static_cast<int32_t>(par["EMCCD"]), 0x20);
    EXPECT_EQ(static_cast<int32_t>(par["VSpeeds"]), 0);
    EXPECT_EQ(static_cast<int32_t>(par["VSpeed"]), 0);
    EXPECT_DOUBLE_EQ(static_cast<double>(dev["PixelSize"]), 13.5);
    const int32_t kesto = dev["KestoADC"];
    EXPECT_EQ(kesto, 1) << "the last of two ADCs";
    ASSERT_TRUE(dev["KestoDelay"][kesto].Exists());
    EXPECT_DOUBLE_EQ(static_cast<double>(dev["TimeDelay"]),
                     static_cast<double>(dev["KestoDelay"][kesto]) * 0.001);
    EXPECT_GT(static_cast<double>(dev["TimeDelay"]), 0.0);
}

// An ADC whose description holds "Wrap" keeps its place in the list but is
// not listed; leading spaces of the others go.
TEST_F(VqqvPersona, AWrapAdcLeavesAGapAndCountsInTheNumberOfAdcs) {
    persona.adcs = {{1, u"  Slow", u""}, {2, u"Wrap 16", u""}, {3, u"Fast", u""}};
    CVQParList none;
    ASSERT_EQ(w.Call("VQQV", "GetSizes", &none), 0);
    const CVQVar par = w.ModuleParams("VQQV0");
    EXPECT_EQ(static_cast<int32_t>(par["ADCs"]), 3);
    EXPECT_EQ(std::string(par["ADCName"][0].GetString().c_str()), "Slow");
    EXPECT_EQ(std::string(par["ADCName"][1].GetString().c_str()), "")
        << "the wrapping ADC is not listed";
    EXPECT_EQ(std::string(par["ADCName"][2].GetString().c_str()), "Fast");
    EXPECT_EQ(static_cast<int32_t>(w.Device("VQQV0")["KestoADC"]), 2);
}


// The gains and ADCs are listed in the narrow code page their combo boxes
// show: the micro sign as its one 1252 byte, a character outside the page as '?'.
TEST_F(VqqvPersona, TheListedNamesAreNarrowTextsOfTheCodePage) {
    persona.gains = {{1, u"1\u00d7 \u00b5", u""}, {2, u"2\u00d7 \u03a9", u""}};
    persona.adcs = {{1, u" 50 kHz \u00e9", u""}};
    CVQParList none;
    ASSERT_EQ(w.Call("VQQV", "GetSizes", &none), 0);
    const CVQVar par = w.ModuleParams("VQQV0");
    EXPECT_EQ(std::string(par["GainName"][0].GetString().c_str()), "1\xD7 \xB5");
    EXPECT_EQ(std::string(par["GainName"][1].GetString().c_str()), "2\xD7 ?");
    EXPECT_EQ(std::string(par["ADCName"][0].GetString().c_str()), "50 kHz \xE9");
}

}  // namespace

namespace {

// "Run" 0 with no detector open opens the first instance the selector
// offers, whichever is selected; the selected module keeps its choice.
TEST_F(VqqvPersona, RunZeroOpensTheSelectorsFirstInstance) {
    w.SetDetectors({"VQQV0", "VQEmulator"}, 1);
    CVQParList p("Mode", CVQPar(0));
    EXPECT_EQ(w.Call("VQQV", "Run", &p), S_OK);
    EXPECT_EQ(static_cast<int32_t>(w.Device("VQQV0")["Zonesd"][1]), 256) << "VQQV0 was opened";
    std::vector<int32_t> frame(1024, 0);
    int32_t format = 0;
    EXPECT_EQ(GetData(frame.data(), 1024, &format), E_FAIL) << "the selector is on another module";
}

// "Run" 0 whose first selector choice is no instance of this module cannot
// open a detector and fails; modes 1 to 3 without a detector do nothing.
TEST_F(VqqvPersona, RunZeroFailsWhenNoDetectorOpensAndOtherModesDoNothing) {
    w.SetDetectors({"VQEmulator", "VQQV0"}, 1);
    const auto run = [&](int32_t mode) {
        CVQParList p("Mode", CVQPar(mode));
        return w.Call("VQQV", "Run", &p);
    };
    factory->Controller().ClearRecord();
    for (const int32_t mode : {1, 2, 3}) EXPECT_EQ(run(mode), S_OK) << mode;
    EXPECT_TRUE(factory->Controller().Commands().empty());
    EXPECT_EQ(run(0), E_FAIL);
    EXPECT_FALSE(w.Device("VQQV0")["Zonesd"].Exists()) << "nothing was opened";
}

// A first request whose job never ends gives up after a minute with "Init
// timeout", and every later request fails at once.
TEST_F(VqqvPersona, AFirstRequestThatNeverEndsGivesInitTimeoutAndLaterRequestsFailAtOnce) {
    persona.exposure = std::chrono::milliseconds(-1);
    std::vector<int32_t> frame(1024, 0);
    int32_t format = 0, result = 0;
    std::atomic<bool> done{false};
    std::thread request([&] {
        result = GetData(frame.data(), 1024, &format);
        done = true;
    });
    for (int i = 0; i < 2000 && !done; ++i) {
        w.clock.advance(std::chrono::seconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    request.join();
    EXPECT_EQ(result, E_FAIL);
    EXPECT_EQ(ErrorsWith("Init timeout"), 1u);
    EXPECT_EQ(GetData(frame.data(), 1024, &format), E_FAIL);
    // Let the job reach its own deadline, so the module closes cleanly.
    for (int i = 0; i < 200 && ErrorsWith("did not end in time") == 0; ++i) {
        w.clock.advance(std::chrono::seconds(60));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(ErrorsWith("did not end in time"), 1u);
}

}  // namespace

namespace {

// While one request acquires and a second waits, a third is dropped at once
// with E_FAIL and an error-list entry; the others end by their deadline.
TEST_F(VqqvPersona, AThirdRequestWhileTwoAreWaitingIsDroppedAndListed) {
    CVQParList none;
    ASSERT_EQ(w.Call("VQQV", "GetSizes", &none), 0);
    persona.exposure = std::chrono::milliseconds(-1);
    std::vector<std::vector<int32_t>> buffers(3, std::vector<int32_t>(1024));
    std::vector<int32_t> results(3, 0);
    std::atomic<int> ended{0};
    std::vector<std::thread> requests;
    const auto request = [&](int n) {
        requests.emplace_back([&, n] {
            int32_t format = 0;
            results[static_cast<size_t>(n)] =
                GetData(buffers[static_cast<size_t>(n)].data(), 1024, &format);
            ++ended;
        });
    };
    request(0);
    // The first one is acquiring once the persona has its start command.
    while (persona.StartShutterFlags().empty()) std::this_thread::yield();
    request(1);
    request(2);
    // Whichever of the other two came last is dropped, without waiting for anything.
    while (ended == 0) std::this_thread::yield();
    EXPECT_EQ(ErrorsWith("Two requests are waiting"), 1u);
    for (int i = 0; i < 400 && ended < 3; ++i) {
        w.clock.advance(std::chrono::seconds(60));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (std::thread& t : requests) t.join();
    for (size_t i = 0; i < results.size(); ++i)
        EXPECT_EQ(results[i], E_FAIL) << "request " << i << ": " << ::testing::PrintToString(w.Errors());
    EXPECT_EQ(ErrorsWith("Two requests are waiting"), 1u);
}

}  // namespace

namespace {

// The samples go over in the width the detector delivers them: 32-bit data
// as 32-bit samples ("Format" 4), 16-bit data as unsigned 16-bit samples
// ("Format" 2), with binning summed in 16 bits, wrapping, and nothing written
// beyond the samples.
TEST_F(VqqvPersona, TheFormatAnsweredSaysHowWideTheSamplesInTheBufferAre) {
    struct Case {
        const char* what;
        bool sixteenBit;
        int32_t binning;
        int32_t from, to;  // the columns of the zone
        int32_t light;
        int32_t format;
    };
    // Columns 101 to 612 binned by 4: the module bins, from element 100.
    const Case cases[] = {
        {"32-bit data, binning 1", false, 1, 1, 1024, 100, 4},
        {"16-bit data, binning 1", true, 1, 1, 1024, 100, 2},
        {"16-bit data, binning 4, sums that wrap", true, 4, 101, 612, 65000, 2},
    };
    CVQParList none;
    ASSERT_EQ(w.Call("VQQV", "GetSizes", &none), 0);
    const CVQVar par = w.ModuleParams("VQQV0");
    for (const Case& c : cases) {
        persona.sixteenBit = c.sixteenBit;
        persona.light = c.light;
        const int32_t zone[6] = {c.from, c.to, 1, 256, c.binning, 0};
        for (int32_t i = 0; i < 6; ++i) par["Zonesd"][i] = zone[i];
        const int32_t points = (c.to - c.from + 1) / c.binning;
        std::vector<int32_t> buffer(1025, -1);
        int32_t format = 0;
        ASSERT_EQ(GetData(buffer.data(), points, &format), S_OK) << c.what;
        EXPECT_EQ(format, c.format) << c.what;
        const int32_t dark = w.Device("VQQV0")["Dark"][static_cast<int32_t>(par["DarkIndex"])];
        // The persona's element i holds light + i; the zone starts at column `from`.
        const auto element = [&](int32_t i) {
            return static_cast<uint16_t>(c.light + c.from - 1 + i);
        };
        for (const int32_t p : {0, points / 2, points - 1}) {
            int32_t expected = c.light + c.from - 1 + p;
            if (c.sixteenBit) {
                uint16_t sum = 0;
                for (int32_t j = 0; j < c.binning; ++j)
                    sum = static_cast<uint16_t>(sum + element(p * c.binning + j));
                expected = static_cast<uint16_t>(sum - dark * (c.binning - 1));
            }
            const int32_t got = c.format == 2 ? reinterpret_cast<const uint16_t*>(buffer.data())[p]
                                              : buffer[static_cast<size_t>(p)];
            EXPECT_EQ(got, expected) << c.what << " at point " << p;
        }
        const size_t used = (static_cast<size_t>(points) * (c.format == 2 ? 2 : 4) + 3) / 4;
        EXPECT_EQ(buffer[used], -1) << c.what << ": nothing past the samples";
    }
    for (const std::string& line : w.Errors()) ADD_FAILURE() << "listed: " << line;
}

// Arrays of any kind but 32-bit are read as 16-bit samples, counted by the
// bytes the array holds: a row of bytes holds half the samples its width
// asks for, so the request fails with a message and nothing past the array
// is read.
TEST_F(VqqvPersona, AZoneOfBytesIsReadNoFurtherThanItsArray) {
    CVQParList none;
    ASSERT_EQ(w.Call("VQQV", "GetSizes", &none), 0);
    persona.eightBit = true;
    std::vector<int32_t> buffer(1025, -1);
    int32_t format = 0;
    EXPECT_EQ(GetData(buffer.data(), 1024, &format), E_FAIL);
    EXPECT_EQ(ErrorsWith("the zone's array is smaller than its rows"), 1u);
    EXPECT_EQ(buffer[0], -1) << "no row was copied";
}

// An exposure longer than the ten minutes the wait allows beyond it still
// ends with its data: the wait counts from the integration time.
TEST_F(VqqvPersona, ALongExposureIsWaitedForBeyondTenMinutes) {
    CVQParList none;
    ASSERT_EQ(w.Call("VQQV", "GetSizes", &none), 0);
    w.ModuleParams("VQQV0")["Expo"] = 900.0;
    persona.exposure = std::chrono::seconds(900);
    std::vector<int32_t> frame(1024, -7);
    int32_t format = 0, result = 0;
    std::atomic<bool> done{false};
    std::thread request([&] {
        result = GetData(frame.data(), 1024, &format);
        done = true;
    });
    while (persona.StartShutterFlags().empty()) std::this_thread::yield();
    for (int step = 0; step < 100 && !done; ++step) {
        w.clock.advance(std::chrono::seconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    request.join();
    EXPECT_EQ(result, S_OK);
    EXPECT_EQ(ErrorsWith("The acquisition did not end in time"), 0u);
    EXPECT_NE(frame[0], -7) << "the frame was delivered";
}

}  // namespace

namespace {

// A first request that gives up after its minute returns, and the exposure
// that ends later must not be copied into the buffer it no longer owns.
TEST_F(VqqvPersona, AFirstRequestThatGaveUpIsNeverWrittenToWhenItsJobEndsLater) {
    persona.exposure = std::chrono::seconds(70);
    std::vector<int32_t> frame(1024, -7);
    int32_t format = 0, result = 0;
    std::atomic<bool> done{false};
    std::thread request([&] {
        result = GetData(frame.data(), 1024, &format);
        done = true;
    });
    // A second at a time, and no further than five seconds short of the
    // exposure's end: the caller gives up after its minute however late its
    // thread runs, and the exposure cannot end first.
    while (persona.StartShutterFlags().empty()) std::this_thread::yield();
    for (int second = 0; second < 65 && !done; ++second) {
        w.clock.advance(std::chrono::seconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    request.join();
    ASSERT_EQ(result, E_FAIL);
    ASSERT_EQ(ErrorsWith("Init timeout"), 1u);
    // The exposure ends; closing waits for the worker, so the job has ended.
    w.clock.advance(std::chrono::seconds(30));
    CVQParList none;
    w.Call("VQQV", "Close", &none);
    EXPECT_TRUE(std::all_of(frame.begin(), frame.end(), [](int32_t v) { return v == -7; }))
        << "the returned request's buffer was written";
}

}  // namespace

namespace {

// A stand-in for the device wizard: counts the CCD configurations it was asked for.
class CountingWizard final
    : public com::Object<
          com::DispatchImpl<QVDEVICECONFIGLib::IQVDevConfigInterface, CountingWizard>> {
public:
    static const com::InterfaceInfo& dispatchInfo() { return QVDEVICECONFIGLib::devConfigInfo; }
    HRESULT QA() override { return S_OK; }
    HRESULT LoadFromDisk() override { return S_OK; }
    HRESULT SetDeviceIndexStart(int32_t) override { return S_OK; }
    HRESULT DoCCDConfig() override {
        ++ccdConfigurations;
        return E_FAIL;  // cancelled: nothing is registered
    }
    HRESULT DoEmission1MonoConfig(com::BSTR, int32_t) override { return S_OK; }
    HRESULT get_WhichDevice(int32_t* device) override {
        *device = 0;
        return S_OK;
    }
    HRESULT put_WhichDevice(int32_t) override { return S_OK; }
    HRESULT GetCurrentUniqueID(com::BSTR* id) override {
        *id = nullptr;
        return S_OK;
    }
    HRESULT SetProductLineFilter(QVSYSTEMLIBLib::qvProductLine) override { return S_OK; }
    HRESULT SetCommunicationTypeFilter(QVSYSTEMLIBLib::qvCommType) override { return S_OK; }
    HRESULT SetDeviceTypeFilter(QVSYSTEMLIBLib::qvDeviceType) override { return S_OK; }
    HRESULT ClearFilters() override { return S_OK; }
    static inline std::atomic<int> ccdConfigurations{0};
};

// The generic instance whose registered entry lies past the registered CCDs
// asks for one through the CCD wizard before it gives up; a wizard that
// registers none leaves the detector closed with "is not registered".
TEST_F(VqqvPersona, AnEntryPastTheRegisteredCcdsRunsTheCcdWizardFirst) {
    const com::CLSID wizardClass = com::makeGuid("{6E0B2D4C-61F1-4E0E-9A51-8C1D2B3A4F53}");
    com::ClassRegistry::instance().registerClass(
        {wizardClass, u"QVDeviceConfig.QVDevConfigInterface.1",
         u"QVDeviceConfig.QVDevConfigInterface", u"QVDevConfigInterface Class"},
        [](const com::IID& iid, void** object) {
            return com::makeObject<CountingWizard>()->QueryInterface(iid, object);
        });
    CountingWizard::ccdConfigurations = 0;
    w.SetDetectors({"VQQV4"}, 0);
    w.Device("VQQV4")["RegEntry"] = 5;
    CVQParList none;
    w.Call("VQQV", "GetSizes", &none);
    com::ClassRegistry::instance().revokeClass(wizardClass);
    EXPECT_EQ(CountingWizard::ccdConfigurations.load(), 1);
    EXPECT_EQ(ErrorsWith("is not registered"), 1u) << ::testing::PrintToString(w.Errors());
}

}  // namespace

namespace {

// A set point the component refuses at initialisation is listed with the
// component's result; the detector opens all the same.
TEST_F(VqqvPersona, ARefusedSetPointIsListedWithTheComponentsResult) {
    persona.Fail(qv_std_detector_set_temperature_set_point, static_cast<HRESULT>(0x80040155));
    CVQParList none;
    EXPECT_EQ(w.Call("VQQV", "GetSizes", &none), 0);
    const std::vector<std::string> errors = w.Errors();
    ASSERT_EQ(ErrorsWith("put_TemperatureSetPoint"), 1u) << ::testing::PrintToString(errors);
    EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [](const std::string& line) {
        return line.find("put_TemperatureSetPoint") != std::string::npos &&
               line.find(std::to_string(static_cast<int32_t>(0x80040155))) != std::string::npos;
    })) << ::testing::PrintToString(errors);
    EXPECT_DOUBLE_EQ(static_cast<double>(w.ModuleParams("VQQV0")["UseTemp"]), -75.0 + 273.15);
}

}  // namespace

namespace {

// "-" on the generic instance's page unregisters the CCD chosen in
// "RegEntry" once the user answers Yes: that entry goes from the stored
// configuration, the others stay, and the list is rebuilt without it.
TEST_F(VqqvPersona, RemovingTheChosenCcdOnYesDeletesThatEntryAlone) {
    namespace os = kestrola::os;
    using kestrola::acquisition_testing::BuildHook;
    using QVCONFIGBROWSERCOMPONENTLib::CQVConfigBrowerInterface;
    auto& classes = com::ClassRegistry::instance();
    classes.registerClass(QVCONFIGBROWSERCOMPONENTLib::browserRegistration(),
                          &com::createObjectAs<CQVConfigBrowerInterface>);
    for (const char16_t* id : {u"CCD1", u"CCD2", u"CCD3"})
        ccd_testing::StoreCcdConfiguration(id, w.folder / "support");
    CVQParList none;
    ASSERT_EQ(w.Call("VQQV", "GetSizes", &none), 0) << "the first opening lists the CCDs";
    w.Data()["Info"]["Modules"] = 2;  // service mode: the list's buttons are shown
    const int32_t generic = static_cast<int32_t>(GetHash("VQQV4"));
    const auto listed = [&] {
        std::vector<std::string> ids;
        for (const auto& widget : BuildHook(*w.world, w.Ctx(), "ConfigTree", generic).widgets)
            if (widget.kind == VQW_KIND_MENU_ENTRY && widget.text.find(": ") != std::string::npos)
                ids.push_back(widget.text.substr(0, widget.text.find(": ")));
        return ids;
    };
    const std::vector<std::string> before = listed();
    ASSERT_EQ(before.size(), 3u) << ::testing::PrintToString(before);
    w.Device("VQQV4")["RegEntry"] = 1;
    const auto page = BuildHook(*w.world, w.Ctx(), "ConfigTree", generic);
    const auto* remove = page.Find(VQW_KIND_BUTTON, "-");
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(remove->flags & 0x100, 0) << "enabled with CCDs registered";
    w.prompt.SetFixedAnswer(6);  // Yes
    EXPECT_EQ(kestrola::acquisition_testing::Press(remove, w.Ctx()), 0);
    classes.revokeClass(QVCONFIGBROWSERCOMPONENTLib::browserRegistration().clsid);

    std::vector<std::string> after = before;
    after.erase(after.begin() + 1);
    EXPECT_EQ(listed(), after);
    const std::u16string detectors = u"SOFTWARE\\Tarvek Ulmen\\Components\\Detectors\\";
    for (const std::string& id : before) {
        HKEY key = 0;
        const bool stored =
            os::regOpenKey(HKEY_LOCAL_MACHINE, (detectors + os::utf8ToUtf16(id)).c_str(), &key) ==
            ERROR_SUCCESS;
        if (stored) os::regCloseKey(key);
        EXPECT_EQ(stored, id != before[1]) << id;
    }
}

}  // namespace

namespace {

// The first opening after loading sets the table-file folder of the three
// detector kinds whose files lie in the installation's own folder (the
// module's data folder) back to it; a value too long for its buffer and the
// folders of other detectors stay as they are.
TEST_F(VqqvPersona, TheFirstOpeningSetsTheInstallationsDetectorsBackToItsFolder) {
    namespace os = kestrola::os;
    const std::u16string detectors = u"SOFTWARE\\Tarvek Ulmen\\Components\\Detectors\\";
    const std::u16string own = os::utf8ToUtf16(vqqv_testing::ModuleDataFolder().string());
    const std::u16string longText(140, u'x');  // 280 bytes
    os::regSetString(HKEY_LOCAL_MACHINE, detectors + u"Noctane2", u"szConfigFilesPath",
                     u"D:\\Tables");
    os::regSetString(HKEY_LOCAL_MACHINE, detectors + u"Vellmar", u"szConfigFilesPath", longText);
    os::regSetString(HKEY_LOCAL_MACHINE, detectors + u"Carillo", u"szConfigFilesPath",
                     u"D:\\Tables");
    CVQParList none;
    ASSERT_EQ(w.Call("VQQV", "GetSizes", &none), 0);
    EXPECT_EQ(static_cast<int32_t>(w.Device("VQQV0")["Zonesd"][0]), 1024) << "the detector opened";
    const auto stored = [&](const char16_t* key) {
        return os::regGetString(HKEY_LOCAL_MACHINE, detectors + key, u"szConfigFilesPath");
    };
    EXPECT_EQ(stored(u"Noctane"), own);
    EXPECT_EQ(stored(u"Noctane2"), own);
    EXPECT_EQ(stored(u"Vellmar"), longText);
    EXPECT_EQ(stored(u"Carillo"), std::u16string(u"D:\\Tables"));
}

}  // namespace

namespace {

// The CCD component the module makes, kept for the test: the class is made
// through a creator that remembers the object.
void KeepTheComponentsMade(std::shared_ptr<com::ComPtr<com::IUnknown>> made) {
    com::ClassRegistry::instance().registerClass(
        QVCCDLib::CQVMCD::registration(), [made](const com::IID& iid, void** object) {
            const HRESULT hr = com::createObjectAs<QVCCDLib::CQVMCD>(iid, object);
            if (SUCCEEDED(hr) && *object) *made = static_cast<com::IUnknown*>(*object);
            return hr;
        });
}

// The module's event sink, as connected to the component's device events.
com::ComPtr<com::IDispatch> TheModulesSink(com::IUnknown* component) {
    com::ComPtr<com::IConnectionPointContainer> container;
    if (!component ||
        FAILED(component->QueryInterface(com::IConnectionPointContainer::iid, container.putVoid())))
        return nullptr;
    com::ComPtr<com::IConnectionPoint> point;
    if (FAILED(
            container->FindConnectionPoint(QVSYSTEMLIBLib::_IQVDeviceReqdEvents::iid, point.put())))
        return nullptr;
    com::ComPtr<com::IEnumConnections> connections;
    if (FAILED(point->EnumConnections(connections.put()))) return nullptr;
    com::CONNECTDATA item;
    uint32_t fetched = 0;
    com::ComPtr<com::IDispatch> sink;
    while (connections->Next(1, &item, &fetched) == S_OK && fetched == 1) {
        com::ComPtr<com::IUnknown> held = com::ComPtr<com::IUnknown>::adopt(item.pUnk);
        if (!sink) held.as(&sink);
    }
    return sink;
}

// An initialisation the controller refuses still ends in the Initialize
// event, and its failure status ends the module's wait for it at once: the
// opening goes on without the process clock moving.
TEST_F(VqqvPersona, AFailedInitializeEventStillEndsTheInitialisationWait) {
    persona.Fail(qv_std_init, E_FAIL);
    std::atomic<bool> done{false};
    std::thread open([&] {
        CVQParList none;
        w.Call("VQQV", "GetSizes", &none);
        done = true;
    });
    for (int i = 0; i < 4000 && !done; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const bool endedByTheEvent = done;
    // Otherwise the wait ends by its deadline, so the test does not hang.
    for (int i = 0; i < 200 && !done; ++i) {
        w.clock.advance(std::chrono::seconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    open.join();
    EXPECT_TRUE(endedByTheEvent) << "the opening waited out the initialisation deadline";
    EXPECT_EQ(factory->Controller().CountOf(qv_std_init), 1u);
}

// A listener beside the module's sink that edits a node of the instance's
// parameters when the first result is announced: the edit and the data
// then reach the module in the same pass of its wait.
class EditOnFirstResult final
    : public com::Object<com::DispatchImpl<QVSYSTEMLIBLib::_IQVDeviceReqdEvents, EditOnFirstResult>> {
public:
    static const com::InterfaceInfo& dispatchInfo() {
        return QVSYSTEMLIBLib::infoOf<QVSYSTEMLIBLib::_IQVDeviceReqdEvents>();
    }
    explicit EditOnFirstResult(CVQVar node) : m_Node(node) {}
    HRESULT Initialize(int32_t, QVSYSTEMLIBLib::IQVEventInfo*) override { return S_OK; }
    HRESULT OperationStatus(int32_t, QVSYSTEMLIBLib::IQVEventInfo*) override { return S_OK; }
    HRESULT Update(int32_t type, QVSYSTEMLIBLib::IQVEventInfo*) override {
        if (type == 100 && !m_Edited.exchange(true)) m_Node = 4.0;
        return S_OK;
    }
    HRESULT CriticalError(int32_t, QVSYSTEMLIBLib::IQVEventInfo*) override { return S_OK; }

private:
    CVQVar m_Node;
    std::atomic<bool> m_Edited{false};
};

// A parameter edited while the exposure's data arrive still starts the
// exposure again: the data of the old settings are not delivered.
TEST_F(VqqvPersona, AParameterEditedAsTheDataArriveStartsTheExposureAgain) {
    auto made = std::make_shared<com::ComPtr<com::IUnknown>>();
    KeepTheComponentsMade(made);
    CVQParList none;
    ASSERT_EQ(w.Call("VQQV", "GetSizes", &none), 0);
    ASSERT_TRUE(*made);
    const CVQVar par = w.ModuleParams("VQQV0");
    par["Expo"] = 5.0;
    persona.exposure = std::chrono::milliseconds(0);
    persona.frameStep = 200;  // the second exposure's frame starts at 300
    auto editor = com::makeObject<EditOnFirstResult>(par["Expo"]);
    uint32_t cookie = 0;
    ASSERT_EQ(com::adviseSink(made->get(), QVSYSTEMLIBLib::_IQVDeviceReqdEvents::iid, editor.get(), &cookie),
              S_OK);
    const int32_t stops = par["Stop"];
    std::vector<int32_t> frame(1024, -7);
    int32_t format = 0;
    const int32_t result = GetData(frame.data(), 1024, &format);
    EXPECT_EQ(result, S_OK) << ::testing::PrintToString(w.Errors());
    EXPECT_EQ(persona.StartShutterFlags().size(), 2u) << "exposed again";
    EXPECT_EQ(static_cast<int32_t>(par["Stop"]), stops + 1);
    EXPECT_EQ(frame[0], 300) << "the data of the exposure started again";
    const auto exposure = factory->Controller().Last(qv_std_detector_set_exposure_time);
    ASSERT_TRUE(exposure.has_value());
    EXPECT_DOUBLE_EQ(exposure->inputs.at(qv_pid_integration_time).dblVal, 4.0);
    com::unadviseSink(made->get(), QVSYSTEMLIBLib::_IQVDeviceReqdEvents::iid, cookie);
    made->reset();
}

// OperationStatus and CriticalError events, and an Update of another kind
// than a result, leave a running acquisition waiting: it ends by its own
// deadline, not as if its data had come.
TEST_F(VqqvPersona, StatusErrorAndOtherUpdateEventsLeaveTheAcquisitionWaiting) {
    auto made = std::make_shared<com::ComPtr<com::IUnknown>>();
    KeepTheComponentsMade(made);
    CVQParList none;
    ASSERT_EQ(w.Call("VQQV", "GetSizes", &none), 0);
    const com::ComPtr<com::IDispatch> sink = TheModulesSink(made->get());
    ASSERT_TRUE(sink) << "the module listens to the component's events";
    persona.exposure = std::chrono::milliseconds(-1);
    std::vector<int32_t> frame(1024, -7);
    int32_t format = 0;
    std::atomic<bool> done{false};
    int32_t result = 0;
    std::thread request([&] {
        result = GetData(frame.data(), 1024, &format);
        done = true;
    });
    for (int i = 0; i < 4000 && persona.StartShutterFlags().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_FALSE(persona.StartShutterFlags().empty()) << "the acquisition started";
    const struct {
        com::DISPID event;
        int32_t value;
    } events[] = {{2, 0},
                  {2, static_cast<int32_t>(E_FAIL)},
                  {4, static_cast<int32_t>(E_FAIL)},
                  {3, 7},
                  {3, 0}};
    for (const auto& e : events) {
        com::Variant args[] = {com::Variant(e.value),
                               com::Variant(static_cast<com::IDispatch*>(nullptr))};
        EXPECT_EQ(com::invokeById(sink.get(), e.event, com::DISPATCH_METHOD, args), S_OK)
            << e.event;
    }
    for (int i = 0; i < 2000 && !done; ++i) {
        w.clock.advance(std::chrono::seconds(60));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    request.join();
    EXPECT_EQ(result, E_FAIL);
    EXPECT_EQ(ErrorsWith("did not end in time"), 1u);
    EXPECT_EQ(frame[0], -7) << "no data was delivered";
    made->reset();
}


// The sink answers its event interface, IDispatch and IUnknown and nothing
// else; closing the detector disconnects it from the component, so a later
// event cannot reach the module.
TEST_F(VqqvPersona, TheSinkAnswersItsThreeInterfacesAndClosingDisconnectsIt) {
    auto made = std::make_shared<com::ComPtr<com::IUnknown>>();
    KeepTheComponentsMade(made);
    CVQParList none;
    ASSERT_EQ(w.Call("VQQV", "GetSizes", &none), 0);
    {
        const com::ComPtr<com::IDispatch> sink = TheModulesSink(made->get());
        ASSERT_TRUE(sink);
        for (const com::IID& iid :
             {com::IUnknown::iid, com::IDispatch::iid, QVSYSTEMLIBLib::_IQVDeviceReqdEvents::iid}) {
            com::ComPtr<com::IUnknown> answer;
            EXPECT_EQ(sink->QueryInterface(iid, answer.putVoid()), S_OK);
        }
        com::ComPtr<com::IUnknown> other;
        EXPECT_EQ(sink->QueryInterface(com::IConnectionPointContainer::iid, other.putVoid()),
                  E_NOINTERFACE);
        EXPECT_FALSE(other);
    }
    w.Call("VQQV", "Close", &none);
    EXPECT_FALSE(TheModulesSink(made->get())) << "the component still holds the module's sink";
    made->reset();
}

// A parameter branch replaced while the detector is open: the next idle pass
// closes the detector (the component lets the module's sink go), and the next
// request opens it afresh.
TEST_F(VqqvPersona, AnIdlePassAfterTheParameterBranchWentClosesTheOpenDetector) {
    auto made = std::make_shared<com::ComPtr<com::IUnknown>>();
    KeepTheComponentsMade(made);
    CVQParList none;
    ASSERT_EQ(w.Call("VQQV", "GetSizes", &none), 0);
    ASSERT_TRUE(TheModulesSink(made->get()));
    w.world->Root().Host().CallHooks("Idle", 0, 0, w.Ctx(), 0, 0, 0);
    EXPECT_TRUE(TheModulesSink(made->get())) << "the branch is there: the detector stays open";
    w.ModuleParams("VQQV0").Remove(1);
    w.world->Root().Host().CallHooks("Idle", 0, 0, w.Ctx(), 0, 0, 0);
    EXPECT_FALSE(TheModulesSink(made->get())) << "the detector was not closed";
    made->reset();
    WholeChipZone();
    std::vector<int32_t> frame(1024, -7);
    int32_t format = 0;
    EXPECT_EQ(GetData(frame.data(), 1024, &format), S_OK) << ::testing::PrintToString(w.Errors());
    EXPECT_NE(frame[0], -7);
    EXPECT_TRUE(w.ModuleParams("VQQV0")["EMCCD"].Exists());
}

}  // namespace

namespace {

// A detector whose controller does not answer cannot be opened: the failing
// call is listed under the bridge's source ("GetSizes" answers 0 whatever
// happened); the component is closed, and a request for the same detector
// opens nothing again.
TEST_F(VqqvPersona, ADetectorThatCannotBeOpenedIsListedAndClosed) {
    factory->FailWith(E_FAIL);
    CVQParList none;
    EXPECT_EQ(w.Call("VQQV", "GetSizes", &none), 0);
    const std::vector<std::string> errors = w.Errors();
    ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(errors);
    EXPECT_NE(errors[0].find("Trelm detector"), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("m_qvCCD->OpenCommunications()"), std::string::npos) << errors[0];
    EXPECT_FALSE(w.Device("VQQV0")["Zonesd"][0].Exists()) << "nothing read from the detector";
    factory->FailWith(S_OK);
    const size_t requests = factory->Requests().size();
    EXPECT_EQ(w.Call("VQQV", "GetSizes", &none), 0);
    EXPECT_EQ(factory->Requests().size(), requests) << "nothing opened again";
}

}  // namespace

namespace {

// The shutter orders and the exposure starts the controller received, in
// their order: 'o' open, 'c' close, 'S' a start with the shutter, 's' a dark
// start.
std::string ShutterSequence(devicebase_testing::StandInController& controller) {
    std::string sequence;
    for (const auto& c : controller.Commands()) {
        if (c.command == qv_std_set_shutter)
            sequence += c.inputs.at(qv_pid_shutter_flag).lVal ? 'o' : 'c';
        else if (c.command == qv_std_detector_start)
            sequence += c.inputs.count(qv_pid_shutter_flag) && c.inputs.at(qv_pid_shutter_flag).lVal == 0 ? 's'
                                                                                                     : 'S';
    }
    return sequence;
}

// The dark bit closes the shutter and exposes with the shutter kept shut;
// bit 0x800 opens it first and leaves it open once the data are in; a plain
// request closes it when its data arrive.
TEST_F(VqqvPersona, TheDarkBitExposesShutAndBit800LeavesTheShutterOpen) {
    CVQParList none;
    ASSERT_EQ(w.Call("VQQV", "GetSizes", &none), 0);
    struct Case {
        int32_t mode;
        char start;
        bool closedBefore, openedBefore, closedAfter;
        int32_t first;
    };
    const Case cases[] = {{0x2000, 's', true, false, true, 10},
                          {0x800, 'S', false, true, false, 100},
                          {0, 'S', false, false, true, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        factory->Controller().ClearRecord();
        std::vector<int32_t> frame(1024, -7);
        int32_t format = 0;
        CVQParList p("Format", CVQPar::ByPointer(0x1000, &format), "Size", CVQPar(1024), "pData",
                     CVQPar(static_cast<void*>(frame.data())), "AcqExtMode", CVQPar(0), "AcqMode",
                     CVQPar(c.mode));
        ASSERT_EQ(w.Call("VQQV", "GetData", &p), S_OK) << ::testing::PrintToString(w.Errors());
        EXPECT_EQ(frame[0], c.first) << "a dark frame holds the dark level, a lit one the light";
        const std::string sequence = ShutterSequence(factory->Controller());
        const size_t start = sequence.find_first_of("sS");
        ASSERT_NE(start, std::string::npos) << sequence;
        EXPECT_EQ(sequence.find_first_of("sS", start + 1), std::string::npos) << "one exposure: " << sequence;
        EXPECT_EQ(sequence[start], c.start) << sequence;
        const std::string before = sequence.substr(0, start), after = sequence.substr(start + 1);
        EXPECT_EQ(before.find('c') != std::string::npos, c.closedBefore) << sequence;
        EXPECT_EQ(before.find('o') != std::string::npos, c.openedBefore) << sequence;
        EXPECT_EQ(after.find('c') != std::string::npos, c.closedAfter) << sequence;
    }
}

// A parameter of the instance edited during an exposure stops it and
// exposes again with the new value; the request then ends with the data of
// the second exposure.
TEST_F(VqqvPersona, AParameterEditedDuringAnExposureStartsItAgain) {
    CVQParList none;
    ASSERT_EQ(w.Call("VQQV", "GetSizes", &none), 0);
    const CVQVar par = w.ModuleParams("VQQV0");
    par["Expo"] = 5.0;
    // The first exposure lasts until it is stopped, the one started again none.
    persona.exposure = std::chrono::milliseconds(-1);
    persona.frameStep = 200;  // the second exposure's frame starts at 300
    const int32_t stops = par["Stop"];
    std::vector<int32_t> frame(1024, -7);
    int32_t format = 0, result = 0;
    std::thread request([&] { result = GetData(frame.data(), 1024, &format); });
    while (persona.StartShutterFlags().empty()) std::this_thread::yield();
    persona.SetExposure(std::chrono::milliseconds(0));
    par["Expo"] = 4.0;
    request.join();
    EXPECT_EQ(result, S_OK) << ::testing::PrintToString(w.Errors());
    EXPECT_EQ(persona.StartShutterFlags().size(), 2u);
    EXPECT_EQ(static_cast<int32_t>(par["Stop"]), stops + 1) << "the first exposure was stopped";
    EXPECT_EQ(frame[0], 300) << "the data of the exposure started again";
    const auto exposure = factory->Controller().Last(qv_std_detector_set_exposure_time);
    ASSERT_TRUE(exposure.has_value());
    EXPECT_DOUBLE_EQ(exposure->inputs.at(qv_pid_integration_time).dblVal, 4.0)
        << "exposed again with the edited time";
}

}  // namespace
