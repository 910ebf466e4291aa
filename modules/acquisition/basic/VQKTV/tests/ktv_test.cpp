// VQKTV staged in the assembled program: the board through the "cbw32"
// stand-in, the selectors, the extra channels beside another detector and
// the imaging panel's grid.

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ktv_world.h"
#include "sdk/vq_data_codes.h"
#include "modules/acquisition/testing/widget_recorder.h"

using kestrola::ktv_testing::Declare;
using kestrola::ktv_testing::KtvWorld;

namespace {

// The first call prepares the default usage where the configuration has
// none: the device name, analog input 0 (inverted by "Invert" bit 0) as the
// only expression and as the detector; what is there already is kept. A
// request the module does not answer is not implemented.
TEST(KtvEntry, TheFirstCallPreparesTheDefaultUsageAndKeepsWhatIsThere) {
    struct Case {
        const char* what;
        int32_t invert;
        bool preset;
        const char *name, *expression;
        int32_t detector;
    };
    const Case cases[] = {{"an empty configuration", 0, false, "KTV", "ai0", 1},
                          {"an inverted input", 3, false, "KTV", "-ai0", 1},
                          {"a configuration of the user's", 1, true, "Mine", "ai2", 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KtvWorld k;
        k.Config()["Invert"] = c.invert;
        if (c.preset) {
            k.Config()["Name"][0] = "Mine";
            k.Usage()["Expr"][0] = "ai2";
            k.Usage()["channels"] = 2;  // three channels: bit 2 is one of them
            k.Usage()["Det"] = 4;
        }
        k.Load();
        EXPECT_EQ(std::string(k.Config()["Name"][0].GetString().c_str()), c.name);
        EXPECT_EQ(std::string(k.Usage()["Expr"][0].GetString().c_str()), c.expression);
        EXPECT_EQ(static_cast<int32_t>(k.Usage()["Det"]), c.detector);
        CVQParList none;
        EXPECT_EQ(k.w.Call("VQKTV", "Calibrate", &none), E_NOTIMPL);
    }
}

// "Close" releases the board: later reads no longer reach it. Before the
// library was ever bound, and a second time, it only answers 0.
TEST(KtvEntry, CloseReleasesTheBoardAndIsHarmlessWithoutOne) {
    {
        KtvWorld k;
        k.Load();
        CVQParList none;
        EXPECT_EQ(k.w.Call("VQKTV", "Close", &none), 0) << "never bound";
    }
    KtvWorld k;
    k.Load();
    k.Params()["ExpoTime"] = 0.01;
    int32_t status = -1;
    k.Read(&status);
    ASSERT_EQ(status, 0);
    const int32_t scans = k.cb.Last().scans;
    ASSERT_GT(scans, 0);
    CVQParList none;
    EXPECT_EQ(k.w.Call("VQKTV", "Close", &none), 0);
    EXPECT_EQ(k.w.Call("VQKTV", "Close", &none), 0);
    k.Read(&status);
    EXPECT_EQ(k.cb.Last().scans, scans) << "the released board is not scanned again";
}

TEST(KtvBoard, ThreeChannelsAtTheHighestRateScanAtAThirdOfTheBoardsLimit) {
    KtvWorld k;
    k.Usage()["Expr"][0] = "(ai0+ai1+ai2)/3";
    k.cb.volts(0, 1.0);
    k.cb.volts(1, 2.0);
    k.cb.volts(2, 3.0);
    k.Load();
    k.Params()["ExpoTime"] = 0.01;
    int32_t status = -1;
    EXPECT_NEAR(k.Read(&status), 2.0, 1e-3);
    EXPECT_EQ(status, S_OK);
    const CbStandInScan scan = k.cb.Last();
    EXPECT_EQ(scan.rate, 33333);
    EXPECT_EQ(scan.low, 0);
    EXPECT_EQ(scan.high, 2);
    EXPECT_EQ(scan.queueCount, 3);
    EXPECT_EQ(scan.count, 3 * 334) << "33333 x 0.01 s + 0.9, per channel";
    EXPECT_EQ(scan.options, 0x10001) << "fewer than 5000 samples: burst transfer";
}

// A point read of 5000 samples or more goes by block transfer, a shorter one
// by burst transfer; the rate list of the detector chooses the rate, and a
// read of no exposure takes one sample.
TEST(KtvBoard, APointReadOfFiveThousandSamplesOrMoreGoesByBlockTransfer) {
    const struct {
        int32_t rateIndex;
        double exposure;
        int32_t rate, count, options;
    } cases[] = {
        {0, 0.1, 50000, 5000, 0x61},
        {0, 0.09997, 50000, 4999, 0x10001},
        {3, 2.0, 5000, 10000, 0x61},
        {11, 0.5, 10, 5, 0x10001},
        {0, 0.0, 50000, 1, 0x10001},  // no exposure still takes one sample
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exposure);
        KtvWorld k;
        k.Config()["Rate"][0] = c.rateIndex;
        k.Load();
        k.Params()["ExpoTime"] = c.exposure;
        int32_t status = -1;
        k.Read(&status);
        EXPECT_EQ(status, S_OK);
        const CbStandInScan scan = k.cb.Last();
        EXPECT_EQ(scan.rate, c.rate);
        EXPECT_EQ(scan.count, c.count);
        EXPECT_EQ(scan.options, c.options);
    }
}

TEST(KtvBoard, TheChannelsScannedFollowTheInputsTheExpressionNames) {
    struct Case {
        const char* expression;
        int32_t low, high;
    } const cases[] = {{"ai3", 3, 3}, {"ai0+ai3", 0, 3}, {"2*ai1", 1, 1}};
    for (const Case& c : cases) {
        KtvWorld k;
        k.Usage()["Expr"][0] = c.expression;
        k.Load();
        k.Read();
        const CbStandInScan scan = k.cb.Last();
        EXPECT_EQ(scan.low, c.low) << c.expression;
        EXPECT_EQ(scan.high, c.high) << c.expression;
        EXPECT_EQ(scan.count, c.high - c.low + 1) << "exposure 0 still takes one sample per channel";
    }
}

TEST(KtvBoard, AnAutomaticRangeChoosesTheNarrowestRangeThatHoldsTheInput) {
    struct Case {
        double volts;
        int32_t code;
    } const cases[] = {{0.7, 14}, {0.3, 4}, {-1.2, 0}, {6.0, 1}};
    for (const Case& c : cases) {
        KtvWorld k;
        k.Config()["Range"][0] = 4;
        k.cb.volts(0, c.volts);
        k.Load();
        EXPECT_NEAR(k.Read(), c.volts, 1e-3) << c.volts;
        EXPECT_EQ(k.cb.Last().range, c.code) << c.volts;
    }
}

// Several channels are queued each with its own range; the scan itself is
// given their range only while every channel has the same one, else 0. Each
// channel's volts come back through its own range.
TEST(KtvBoard, SeveralChannelsQueueTheirOwnRangesAndShareOneOnlyWhenAllAgree) {
    const struct {
        int32_t range0, range1;
        int16_t code0, code1;
        int32_t common;
    } cases[] = {
        {2, 2, 14, 14, 14},  // both +-2 V: the scan's range too
        {0, 1, 1, 0, 0},     // +-10 V and +-5 V: no common range
        {3, 2, 4, 14, 0},
        {1, 1, 0, 0, 0},     // a common code of 0 is passed as 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.range0 << "," << c.range1);
        KtvWorld k;
        k.Usage()["Expr"][0] = "ai0-ai1";
        k.Config()["Range"][0] = c.range0;
        k.Config()["Range"][1] = c.range1;
        k.cb.volts(0, 0.9);
        k.cb.volts(1, 0.4);
        k.Load();
        int32_t status = -1;
        EXPECT_NEAR(k.Read(&status), 0.5, 2e-3);
        EXPECT_EQ(status, S_OK);
        const CbStandInScan scan = k.cb.Last();
        ASSERT_EQ(scan.queueCount, 2);
        EXPECT_EQ(scan.queueChannels[0], 0);
        EXPECT_EQ(scan.queueChannels[1], 1);
        EXPECT_EQ(scan.queueRanges[0], c.code0);
        EXPECT_EQ(scan.queueRanges[1], c.code1);
        EXPECT_EQ(scan.range, c.common);
        EXPECT_TRUE(k.w.Errors().empty());
    }
}

TEST(KtvBoard, AnAbsentConfiguredBoardGivesWayToTheFirstThatAnswers) {
    KtvWorld k;
    k.cb.boards(1 << 2);
    k.Config()["Board"] = 0;
    k.Load();
    int32_t status = -1;
    k.Read(&status);
    EXPECT_EQ(status, S_OK);
    EXPECT_EQ(static_cast<int32_t>(k.Config()["Board"]), 2);
    EXPECT_EQ(k.cb.Last().board, 2);

    KtvWorld none;
    none.cb.boards(0);
    none.Load();
    none.Read(&status);
    EXPECT_EQ(status, E_FAIL);
    const auto errors = none.w.Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("board not found, please run instacal"), std::string::npos);
}

TEST(KtvBoard, TheTablesOfTheParameterFoldersKtvFolderServeTheExpressions) {
    KtvWorld k;
    // The program's folder texts keep the Windows form; the folders on disk
    // may differ in letter case.
    const std::filesystem::path tables = k.w.folder / "parameters" / "acquisition" / "ktv" / "sub";
    std::filesystem::create_directories(tables);
    std::ofstream(tables / "gain.txt") << "1;2\n";
    const std::u16string acquisition =
        kestrola::os::utf8ToUtf16(k.w.folder.string()) + u"/PARAMETERS\\ACQUISITION\\";
    k.w.world->Root().Runner().SetParameterFolders(u"", acquisition, u"");
    k.Usage()["Expr"][0] = "gain(ai0)";
    k.cb.volts(0, 0.5);
    k.Load();
    int32_t status = -1;
    EXPECT_NEAR(k.Read(&status), 1.0, 1e-3);
    EXPECT_EQ(status, S_OK);
}

TEST(KtvBoard, WithoutTheLibraryAPointReadWaitsItsExposureAndFeedsSyntheticVolts) {
    KtvWorld k(false);
    k.Usage()["Expr"][0] = "ai0+ai1+ai2";
    k.Load();
    k.Params()["ExpoTime"] = 0.1;
    const auto before = k.w.clock.now();
    int32_t status = 0;
    EXPECT_NEAR(k.Read(&status), 0.1 + 100.1 + 200.1, 1e-3);
    EXPECT_EQ(status, E_FAIL);
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(k.w.clock.now() - before).count(), 100);
    k.Read();
    const auto errors = k.w.Errors();
    ASSERT_EQ(errors.size(), 1u) << "the missing library is reported once";
    EXPECT_NE(errors[0].find("cbw32.dll not found"), std::string::npos);
}

// The library counts a scan's samples in 32 bits: an exposure asking for
// more is refused with a report before any buffer is made or scan started
// (the count overflowed: one sample was scanned, or a buffer of a negative
// size was asked for); an exposure that is no number takes one sample, as
// an exposure of 0 does. Without the library such exposures wait nothing
// or at most the longest wait.
TEST(KtvBoard, AnExposureBeyondWhatAScanCountsIsRefusedWithAReport) {
    const struct {
        const char* expression;
        double exposure;
        int32_t status, count;
    } cases[] = {
        {"ai0", 1e6, E_FAIL, 0},           // 5e10 samples at 50000 per second
        {"ai0+ai1+ai2", 30000.0, E_FAIL, 0},  // 1e9 per channel, 3e9 in all
        {"ai0", 1e300, E_FAIL, 0},
        {"ai0", std::nan(""), S_OK, 1},
        {"ai0", 0.001, S_OK, 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exposure);
        KtvWorld k;
        k.Usage()["Expr"][0] = c.expression;
        k.Load();
        k.Params()["ExpoTime"] = c.exposure;
        int32_t status = -1;
        k.Read(&status);
        EXPECT_EQ(status, c.status);
        const CbStandInScan scan = k.cb.Last();
        EXPECT_EQ(scan.scans, c.count ? 1 : 0);
        if (c.count) {
            EXPECT_EQ(scan.count, c.count);
        }
        const auto errors = k.w.Errors();
        EXPECT_EQ(errors.size(), c.count ? 0u : 1u);
        if (!c.count && !errors.empty()) {
            EXPECT_NE(errors[0].find("Exposure too long for one scan of the board"), std::string::npos)
                << errors[0];
        }
    }
    for (const double exposure : {std::nan(""), -5.0}) {
        KtvWorld k(false);
        k.Load();
        k.Params()["ExpoTime"] = exposure;
        const auto before = k.w.clock.now();
        k.Read();
        EXPECT_EQ(k.w.clock.now(), before) << exposure;
    }
}

// A board that stops answering after its binding: the scan that does not
// start is reported as a start error (several channels) or not examined
// (one channel), the read waits out its budget plus 3 s on the clock, then
// reads 0 with a timeout report carrying the board's index, and the next
// read starts a new scan.
TEST(KtvBoard, AScanThatNeverCompletesTimesOutAfterItsBudgetAndReadsZero) {
    const struct {
        const char* expression;
        int32_t budgetMs;  // (1000 / rate + 1) x the samples of the scan
        std::vector<std::string> reports;
    } cases[] = {{"ai0*100", 500, {"timeout ID=0 (E)"}},
                 {"ai0+ai1", 1000, {"Start error ID=1 (E)", "timeout ID=0 (E)"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        KtvWorld k;
        k.Usage()["Expr"][0] = c.expression;
        k.cb.volts(0, 0.5);
        k.Load();
        k.Params()["ExpoTime"] = 0.01;  // 500 samples per channel at 50000 per second
        int32_t status = -1;
        EXPECT_NE(k.Read(&status), 0.0);
        ASSERT_EQ(status, S_OK);
        k.cb.boards(0);
        const int32_t scans = k.cb.Last().scans;
        const auto before = k.w.clock.now();
        EXPECT_EQ(k.Read(&status), 0.0);
        EXPECT_EQ(status, E_FAIL);
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(k.w.clock.now() - before).count();
        EXPECT_GE(waited, c.budgetMs + 3000);
        EXPECT_LE(waited, c.budgetMs + 3000 + 5);
        std::vector<std::string> reports;
        for (const std::string& e : k.w.Errors()) {
            for (const char* text : {"Start error ID=", "timeout ID="}) {
                const size_t at = e.find(text);
                if (at != std::string::npos) reports.push_back(e.substr(at));
            }
        }
        EXPECT_EQ(reports, c.reports);
        EXPECT_EQ(k.cb.Last().scans, scans + 1);
        k.cb.boards(1);
        EXPECT_NE(k.Read(&status), 0.0);
        EXPECT_EQ(status, S_OK);
        EXPECT_EQ(k.cb.Last().scans, scans + 2) << "a new scan after the timeout";
    }
}

TEST(KtvBoard, EachExtraValueIsHandedOutOncePerAcquisition) {
    KtvWorld k;
    k.Usage()["channels"] = 1;
    k.Usage()["Expr"][0] = "ai0";
    k.Usage()["Expr"][1] = "ai1*10";
    k.Usage()["Extra"] = 3;
    k.cb.volts(0, 0.5);
    k.cb.volts(1, 0.25);
    k.Load();
    const int32_t before = k.cb.Last().scans;
    EXPECT_NEAR(k.Extra(0), 0.5, 1e-3);
    EXPECT_NEAR(k.Extra(1), 2.5, 1e-2);
    EXPECT_EQ(k.cb.Last().scans, before + 1) << "both from one acquisition";
    k.Extra(0);
    EXPECT_EQ(k.cb.Last().scans, before + 2) << "asked again: all extras anew";
    const CVQVar maps = k.w.Config()["Common"]["Temp"]["ExtraMaps"];
    const int32_t key = static_cast<int32_t>(GetHash("VQKTV"));
    EXPECT_EQ(static_cast<int32_t>(maps[key]["Mode"]), 1);
    EXPECT_EQ(static_cast<int32_t>(maps[key + 1]["Module"]), key);
}

TEST(KtvSelectors, AttachEntersBothChoicesOnceAndDetachTakesThemOut) {
    KtvWorld k;
    k.Load();
    // Empty tables of their own.
    const CVQVar config = k.w.Config();
    config["Hardware"]["Selectors"]["Detector"] = 7;
    config["Hardware"]["Selectors"]["Accessory"] = 8;
    config["Common"]["MotorPos"][7][0] = 0;
    config["Common"]["MotorPos"][8][0] = 0;
    const CVQVar detector = config["Hardware"]["Motors"]["Detector"][0];
    const CVQVar accessory = config["Hardware"]["Motors"]["Accessory"][0];
    detector["Skip"] = 1;
    accessory["Skip"] = 0;
    detector.Remove(1);
    accessory.Remove(1);
    EXPECT_EQ(k.Attach(1), 0);
    const CVQVar det = config["Hardware"]["Motors"]["Detector"][0];
    const CVQVar acc = config["Hardware"]["Motors"]["Accessory"][0];
    EXPECT_STREQ(det["Names"][0].GetString().c_str(), "KTV");
    EXPECT_EQ(static_cast<int32_t>(det["Skip"]) & 1, 0);
    EXPECT_STREQ(acc["Names"][0].GetString().c_str(), "Analog inputs");
    EXPECT_EQ(static_cast<int32_t>(acc["Skip"]) & 1, 1);
    const int32_t stamp = config["Hardware"]["Motors"].GetStamp();
    k.Attach(1);
    EXPECT_EQ(det["Names"].GetSize(), 1);
    EXPECT_EQ(acc["Names"].GetSize(), 1);
    EXPECT_EQ(config["Hardware"]["Motors"].GetStamp(), stamp) << "the second attach writes nothing";
    k.Attach(0);
    EXPECT_EQ(det["Names"].GetSize(), 0);
    EXPECT_EQ(acc["Names"].GetSize(), 0);
}

// Without a selector number the tables are those at position 0; a table
// with "Steps" gets the key there too, one without gets none; a detach takes
// out the first match of each table and leaves the "Skip" bits in place.
TEST(KtvSelectors, TablesWithoutANumberStepsAndAModuleInOneTableOnly) {
    KtvWorld k;
    k.Load();
    const CVQVar config = k.w.Config();
    const int32_t key = static_cast<int32_t>(GetHash("VQKTV"));
    config["Hardware"]["Selectors"]["Detector"].Remove(1);
    config["Hardware"]["Selectors"]["Accessory"].Remove(1);
    config["Hardware"]["Motors"]["Detector"].Remove(1);
    config["Hardware"]["Motors"]["Accessory"].Remove(1);
    const CVQVar acc = config["Hardware"]["Motors"]["Accessory"][0];
    acc["Names"][0] = "other";
    acc["Names"][1] = "more";
    acc["Values"][0] = 5;  // Values shorter than Names: the second reads 0
    acc["Steps"][0] = 5;
    acc["Steps"][1] = 0;
    acc["Skip"] = 0;
    EXPECT_EQ(k.Attach(1), 0);
    const CVQVar det = config["Hardware"]["Motors"]["Detector"][0];
    EXPECT_STREQ(det["Names"][0].GetString().c_str(), "KTV");
    EXPECT_EQ(static_cast<int32_t>(det["Values"][0]), key);
    EXPECT_FALSE(det["Steps"].Exists());
    EXPECT_STREQ(acc["Names"][2].GetString().c_str(), "Analog inputs");
    EXPECT_STREQ(acc["Modules"][2].GetString().c_str(), "VQKTV");
    EXPECT_EQ(static_cast<int32_t>(acc["Values"][2]), key);
    EXPECT_EQ(static_cast<int32_t>(acc["Steps"][2]), key);
    EXPECT_EQ(static_cast<int32_t>(acc["Skip"]), 4);

    // Only in the accessory table, with a choice after it.
    det.Remove(1);
    acc["Names"][3] = "last";
    acc["Modules"][3] = "Last";
    acc["Values"][3] = 9;
    acc["Steps"][3] = 9;
    EXPECT_EQ(k.Attach(0), 0);
    EXPECT_EQ(det["Names"].GetSize(), 0);
    EXPECT_EQ(acc["Names"].GetSize(), 3);
    EXPECT_STREQ(acc["Names"][2].GetString().c_str(), "last");
    EXPECT_EQ(static_cast<int32_t>(acc["Values"][2]), 9);
    EXPECT_EQ(static_cast<int32_t>(acc["Steps"][2]), 9);
    EXPECT_EQ(static_cast<int32_t>(acc["Skip"]), 4);
}

TEST(KtvSelectors, AChoiceAt32OrAboveTouchesNoSkipBit) {
    KtvWorld k;
    k.Load();
    const CVQVar config = k.w.Config();
    config["Hardware"]["Selectors"]["Accessory"] = 8;
    config["Common"]["MotorPos"][8][0] = 0;
    const CVQVar acc = config["Hardware"]["Motors"]["Accessory"][0];
    for (int32_t i = 0; i < 32; ++i) {
        acc["Names"][i] = "other";
        acc["Values"][i] = i + 1;
    }
    acc["Skip"] = 0x5;
    k.Attach(1);
    EXPECT_STREQ(acc["Names"][32].GetString().c_str(), "Analog inputs");
    EXPECT_EQ(static_cast<int32_t>(acc["Skip"]), 0x5);
}

// Already the detector choice: an attach adds only the skipped accessory
// choice. A detach takes out the first match of each table alone, and one
// that finds the module in neither table writes nothing.
TEST(KtvSelectors, AnAttachAddsOnlyWhatIsMissingAndADetachTakesTheFirstMatch) {
    KtvWorld k;
    k.Load();
    const CVQVar config = k.w.Config();
    const int32_t key = static_cast<int32_t>(GetHash("VQKTV"));
    config["Hardware"]["Selectors"]["Detector"] = 7;
    config["Hardware"]["Selectors"]["Accessory"] = 8;
    config["Common"]["MotorPos"][7][0] = 0;
    config["Common"]["MotorPos"][8][0] = 0;
    config["Hardware"]["Motors"]["Detector"].Remove(1);
    config["Hardware"]["Motors"]["Accessory"].Remove(1);
    const CVQVar det = config["Hardware"]["Motors"]["Detector"][0];
    const CVQVar acc = config["Hardware"]["Motors"]["Accessory"][0];
    const char* names[3] = {"other", "KTV", "KTV again"};
    const int32_t values[3] = {5, key, key};
    for (int32_t i = 0; i < 3; ++i) {
        det["Names"][i] = names[i];
        det["Modules"][i] = i ? "VQKTV" : "Other";
        det["Values"][i] = values[i];
    }
    det["Skip"] = 6;
    acc["Names"][0] = "aux";
    acc["Modules"][0] = "Aux";
    acc["Values"][0] = 9;
    acc["Skip"] = 0;
    EXPECT_EQ(k.Attach(1), 0);
    EXPECT_EQ(det["Names"].GetSize(), 3) << "already a detector choice";
    EXPECT_EQ(static_cast<int32_t>(det["Skip"]), 6);
    ASSERT_EQ(acc["Names"].GetSize(), 2);
    EXPECT_STREQ(acc["Names"][1].GetString().c_str(), "Analog inputs");
    EXPECT_EQ(static_cast<int32_t>(acc["Skip"]), 2) << "entered skipped";

    EXPECT_EQ(k.Attach(0), 0);
    ASSERT_EQ(det["Names"].GetSize(), 2);
    EXPECT_STREQ(det["Names"][1].GetString().c_str(), "KTV again") << "the first match went";
    EXPECT_EQ(static_cast<int32_t>(det["Values"][1]), key);
    EXPECT_EQ(static_cast<int32_t>(det["Skip"]), 6) << "the bits stay where they were";
    EXPECT_EQ(acc["Names"].GetSize(), 1);
    EXPECT_EQ(static_cast<int32_t>(acc["Skip"]), 2);

    EXPECT_EQ(k.Attach(0), 0);
    EXPECT_EQ(det["Names"].GetSize(), 1);
    const int32_t stamp = config["Hardware"]["Motors"].GetStamp();
    EXPECT_EQ(k.Attach(0), 0);
    EXPECT_EQ(config["Hardware"]["Motors"].GetStamp(), stamp) << "in neither table: nothing written";
    EXPECT_STREQ(det["Names"][0].GetString().c_str(), "other");
    EXPECT_STREQ(acc["Names"][0].GetString().c_str(), "aux");
}

// A map of three points with two accumulations each, lines of ones.
int32_t RunMap(KtvWorld& k, int32_t points, int32_t accumulations) {
    int32_t id = 0;
    CVQParList list("Points", CVQPar(points), "Accumulations", CVQPar(accumulations), "Length",
                    CVQPar(int32_t{4}), "Value", CVQPar(1.0), "DataID", CVQPar(static_cast<void*>(&id)));
    EXPECT_EQ(k.w.Call("VQAcquisition", "RunMap", &list), 0);
    return id;
}

std::vector<float> Values(KtvWorld& k, int32_t id) {
    const CVQVar values = k.w.Data()["Datas"][id]["Matrix"]["Axis"][0]["Values"];
    float* block = nullptr;
    const int32_t n = values.Call(VQ_FLOAT, &block, 0, VQT_GET_BLOCK);
    std::vector<float> copy(block, block + std::max(n, 0));
    if (block) values.Release(block, VQT_GET_BLOCK);
    return copy;
}

void UseNormalisation(KtvWorld& k, double volts) {
    k.Usage()["channels"] = 1;
    k.Usage()["Expr"][0] = "ai0";
    k.Usage()["Expr"][1] = "ai1";
    k.Usage()["Extra"] = 2;
    k.Usage()["Norm"] = 2;
    k.cb.volts(1, volts);
    k.w.Par()["Params"]["VQAcquisition"]["Expo"] = 0.001;
}

TEST(KtvNormalisation, EveryLineOfAMapIsDividedOnceByItsOwnNormValue) {
    KtvWorld k;
    UseNormalisation(k, 2.0);
    k.Load();
    const std::vector<float> values = Values(k, RunMap(k, 3, 2));
    ASSERT_EQ(values.size(), 12u);
    for (size_t i = 0; i < values.size(); ++i) EXPECT_NEAR(values[i], 0.5f, 1e-3) << "value " << i;
}

// The hooks of one map run by hand, the norm input changed between the
// accumulations: each line is divided by the mean of its own point's norm
// readings, the first line only once the second point ends.
TEST(KtvNormalisation, EachLineIsDividedByTheMeanOfItsOwnPointsNormReadings) {
    KtvWorld k;
    UseNormalisation(k, 1.0);
    k.Load();
    const int32_t id = RunMap(k, 3, 0);  // three lines of ones, no accumulation yet
    const CVQVar data = k.w.Data()["Datas"][id];
    const auto Event = [&](int32_t event, intptr_t argument) {
        k.w.world->Root().Host().CallHooks("AcqTrigger", 0, 0, k.w.Ctx(), 0, event, argument);
    };
    k.cb.volts(1, 2.0);  // the scan the start begins serves the first accumulation
    Event(7, 0);
    Event(0, 0);
    const double readings[3][2] = {{2.0, 2.0}, {3.0, 5.0}, {5.0, 5.0}};
    std::vector<float> values;
    for (int32_t p = 0; p < 3; ++p) {
        data["Temp"]["MaxRow"] = p;
        for (const double volts : readings[p]) {
            k.cb.volts(1, volts);
            Event(3, id);
        }
        values = Values(k, id);
        ASSERT_EQ(values.size(), 12u);
        if (p == 0) {
            EXPECT_FLOAT_EQ(values[0], 1.0f) << "the first line waits for the second point";
        }
    }
    const float expected[3] = {0.5f, 0.25f, 0.2f};
    for (size_t i = 0; i < values.size(); ++i) EXPECT_NEAR(values[i], expected[i / 4], 1e-4) << "value " << i;
}

// Live, the first point's accumulation divides at once, its line and the
// next; the end of a single spectrum divides nothing more while live.
TEST(KtvNormalisation, ALiveAcquisitionDividesTheFirstPointAtOnce) {
    KtvWorld k;
    UseNormalisation(k, 2.0);
    k.Load();
    const int32_t id = RunMap(k, 2, 0);
    const CVQVar data = k.w.Data()["Datas"][id];
    const auto Event = [&](int32_t event, intptr_t argument) {
        k.w.world->Root().Host().CallHooks("AcqTrigger", 0, 0, k.w.Ctx(), 0, event, argument);
    };
    int32_t live = 0x10;
    Event(7, reinterpret_cast<intptr_t>(&live));
    Event(0, 0);
    data["Temp"]["MaxRow"] = 0;
    Event(3, id);
    for (float v : Values(k, id)) EXPECT_NEAR(v, 0.5f, 1e-4);
    Event(4, id);
    for (float v : Values(k, id)) EXPECT_NEAR(v, 0.5f, 1e-4) << "not divided again";
}

TEST(KtvNormalisation, ASingleSpectrumIsDividedAndANormOfZeroLeavesItAlone) {
    KtvWorld k;
    UseNormalisation(k, 4.0);
    k.Load();
    for (float v : Values(k, RunMap(k, 1, 2))) EXPECT_NEAR(v, 0.25f, 1e-3);
    k.cb.volts(1, 0.0);
    for (float v : Values(k, RunMap(k, 3, 2))) EXPECT_FLOAT_EQ(v, 1.0f);
}

TEST(KtvNormalisation, TheAssignedDetectorRecordsNoExtras) {
    KtvWorld k;
    UseNormalisation(k, 2.0);
    k.w.SetDetectors({"VQSimCamera", "VQKTV"}, 1);
    k.Load();
    for (float v : Values(k, RunMap(k, 3, 2))) EXPECT_FLOAT_EQ(v, 1.0f);
}

// Selector values past the 32-bit range (a hand-edited configuration) name
// neither this module nor a shutter position: the map is still normalised.
TEST(KtvNormalisation, SelectorValuesBeyondTheIntegerRangeAreNoDetectorOfOurs) {
    KtvWorld k;
    UseNormalisation(k, 2.0);
    k.Motor("Detector")["Values"][0] = 1e10;
    const CVQVar shutter = k.Motor("DetShutter");
    shutter["Mode"] = VQMM_SIMULATED;
    shutter["Values"][0] = -1e12;
    shutter["Names"][0] = "Closed";
    k.w.Config()["Common"]["MotorPos"]["DetShutter"]["VQSim"] = 0;
    ASSERT_EQ(k.w.Position("DetShutter"), -1e12);
    k.Load();
    for (float v : Values(k, RunMap(k, 3, 2))) EXPECT_NEAR(v, 0.5f, 1e-3);
}

// A spectrum's end with its data gone ends quietly; a data item without
// positions or without values cannot be divided and says so.
TEST(KtvNormalisation, ASpectrumWithoutItsPositionsOrValuesIsRefused) {
    KtvWorld k;
    UseNormalisation(k, 2.0);
    k.Load();
    for (float v : Values(k, RunMap(k, 1, 2))) EXPECT_NEAR(v, 0.5f, 1e-3);  // a norm value is at hand
    const auto NewData = [&](bool positions, bool values) {
        int32_t id = 0;
        EXPECT_EQ(k.w.Root().DataOperation(VQD_NEW_ID, 0, k.w.Ctx(), nullptr, &id, 0, nullptr, nullptr, nullptr), 0);
        const CVQVar axes = k.w.Data()["Datas"][id]["Matrix"]["Axis"];
        for (int32_t axis : {0, 1}) {
            if (axis == 0 ? !values : !positions) continue;
            float* block = nullptr;
            EXPECT_EQ(axes[axis]["Values"].Call(VQ_FLOAT, &block, 4, VQT_NEW_BLOCK), 4);
            for (int32_t i = 0; i < 4; ++i) block[i] = 1.0f;
            axes[axis]["Values"].Release(block, VQT_NEW_BLOCK);
        }
        return id;
    };
    const int32_t key = static_cast<int32_t>(GetHash("VQKTV"));
    const struct {
        const char* name;
        int32_t id;
        int32_t result;
    } cases[] = {{"gone", 9999, 0}, {"no positions", NewData(false, true), E_FAIL},
                 {"no values", NewData(true, false), E_FAIL}, {"whole", NewData(true, true), 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(k.w.world->Root().Host().CallHooks("AcqTrigger", 0, key, k.w.Ctx(), 0, 4, c.id), c.result)
            << c.name;
    }
    for (float v : Values(k, cases[3].id)) EXPECT_NEAR(v, 0.5f, 1e-4) << "the whole one is divided";
}

TEST(KtvPanel, TheGridKeepsStepAndSizeConsistentAndEstimatesTheTime) {
    KtvWorld k;
    k.Load();
    const int32_t key = static_cast<int32_t>(GetHash("VQKTV"));
    const CVQVar p = k.Params();
    p["Axes"] = 3;
    Declare(k.w, "GuiAcq", key);  // defaults: -10 to 10, 21 points, step 0.1
    p["Step"][0] = 4.0;
    Declare(k.w, "GuiAcq", key);
    EXPECT_EQ(static_cast<int32_t>(p["Size"][0]), 6) << "20 / 4 + 0.5 truncates to 5, plus 1";
    p["Size"][0] = 11;
    Declare(k.w, "GuiAcq", key);
    EXPECT_DOUBLE_EQ(static_cast<double>(p["Step"][0]), 2.0);
    p["From"][1] = 10.0;
    p["To"][1] = 0.0;
    p["Step"][1] = 2.0;
    Declare(k.w, "GuiAcq", key);
    EXPECT_DOUBLE_EQ(static_cast<double>(p["From"][1]), 0.0) << "From and To exchanged";
    EXPECT_EQ(static_cast<int32_t>(p["Size"][1]), 6);

    struct Time {
        int32_t x, y, speed;
        const char* text;
    } const times[] = {{21, 21, 0, "Estimated time: 20 ms per image"},
                       {100, 100, 4, "Estimated time: 2.1 s per image"},
                       {256, 256, 3, "Estimated time: 7 s per image"}};
    for (const Time& t : times) {
        p["Size"][0] = t.x;
        p["Size"][1] = t.y;
        p["Speed"] = t.speed;
        EXPECT_TRUE(Declare(k.w, "GuiAcq", key).Has(t.text)) << t.text;
    }
    const auto panel = Declare(k.w, "GuiAcq", key);
    EXPECT_FALSE(panel.Has("Channel")) << "one detector channel: no chooser";
    EXPECT_EQ(panel.commands.size(), 2u) << "the two start buttons";
}

}  // namespace

namespace {

int32_t Count(const kestrola::ktv_testing::PanelRecorder& r, int32_t kind) {
    int32_t n = 0;
    for (const auto& w : r.widgets) n += w.kind == kind;
    return n;
}

TEST(KtvConfigPage, TheFaceFollowsTheDetectorChoiceAndApplyCompilesTheUsage) {
    KtvWorld k;
    k.Load();
    const int32_t key = static_cast<int32_t>(GetHash("VQKTV"));
    // In the world's "Detector" table but skipped there: analog inputs only.
    k.w.Config()["Hardware"]["Motors"]["Detector"]["VQSim"]["Skip"] = 2;
    auto page = Declare(k.w, "ConfigTree", key);
    EXPECT_TRUE(page.Has("Analog inputs"));
    EXPECT_FALSE(page.Has("Imaging"));
    EXPECT_FALSE(page.Has("Det."));
    EXPECT_EQ(Count(page, VQW_KIND_EDIT), 3) << "one channel row without a channel count";

    k.w.Config()["Hardware"]["Motors"]["Detector"]["VQSim"]["Skip"] = 0;
    k.Usage()["Det"] = 0;
    k.Usage()["channels"] = 2;
    k.Usage()["Expr"][2] = "(ai0";
    page = Declare(k.w, "ConfigTree", key);
    EXPECT_TRUE(page.Has("KTV detector"));
    EXPECT_TRUE(page.Has("Imaging"));
    EXPECT_TRUE(page.Has("Det."));
    EXPECT_EQ(static_cast<int32_t>(k.Usage()["Det"]), 1) << "analog input 0 is the detector";
    EXPECT_EQ(Count(page, VQW_KIND_EDIT), 9);
    const auto* apply = page.Find("Apply");
    ASSERT_NE(apply, nullptr);
    EXPECT_EQ(apply->flags & 0x100, 0u) << "the usage changed since it was compiled";
    ASSERT_EQ(page.commands.size(), 1u);
    const auto c = page.commands[0];
    std::thread press([&] { c.method(c.object, c.p1, c.p2, k.w.Ctx()); });
    press.join();
    page = Declare(k.w, "ConfigTree", key);
    EXPECT_EQ(page.Find("Apply")->flags & 0x100, 0x100u) << "nothing changed since Apply";
}

}  // namespace

namespace {

// The second rate list edits the rate the first one names, or only the
// extra channels' rate without the detector face; the range list edits the
// chosen input's range; the normalisation list names every configured
// channel; a detector channel already marked is left alone.
TEST(KtvConfigPage, EachListEditsTheNodeItsChooserNames) {
    KtvWorld k;
    k.Load();
    const int32_t key = static_cast<int32_t>(GetHash("VQKTV"));
    const CVQVar config = k.Config();
    const CVQVar locals = k.w.Par()["Locals"]["VQKTV"];
    config["Rate"][0] = 3;
    config["Rate"][1] = 7;
    for (int32_t c = 0; c < 8; ++c) config["Range"][c] = c % 5;
    k.Usage()["channels"] = 2;
    k.Usage()["Name"][0] = "Sig";
    k.Usage()["Name"][1] = "Ref";
    k.Usage()["Det"] = 4;
    k.Usage()["Extra"] = 0;
    config["Mode"] = 0;
    struct Case {
        int32_t skip, localRate, rangeChannel;
        size_t rateList, rangeList;  // positions among the page's lists
        int32_t rate;
    } const cases[] = {{0, 1, 3, 2, 4, 7}, {0, 0, 6, 2, 4, 3}, {2, 0, 3, 1, 3, 7}};
    for (const Case& c : cases) {
        k.w.Config()["Hardware"]["Motors"]["Detector"]["VQSim"]["Skip"] = c.skip;
        locals["Rate"] = c.localRate;
        locals["RangeChannel"] = c.rangeChannel;
        const auto page = Declare(k.w, "ConfigTree", key);
        std::vector<const kestrola::ktv_testing::PanelRecorder::Widget*> lists;
        std::vector<std::string> norm;
        std::vector<int32_t> detBits;
        for (const auto& w : page.widgets) {
            if (w.kind == VQW_KIND_COMBO) lists.push_back(&w);
            if (w.kind == VQW_KIND_MENU_ENTRY) norm.push_back(w.text);
            if (w.kind == VQW_KIND_CHECK && w.hasNode && static_cast<int32_t>(w.node) == 4)
                detBits.push_back(w.a);
        }
        ASSERT_EQ(lists.size(), c.skip ? 6u : 7u) << c.skip;
        EXPECT_EQ(static_cast<int32_t>(lists[c.rateList]->node), c.rate) << c.localRate;
        EXPECT_EQ(static_cast<int32_t>(lists[c.rangeList]->node), c.rangeChannel % 5)
            << c.rangeChannel;
        EXPECT_EQ(norm, (std::vector<std::string>{"Off", "Sig", "Ref", ""})) << c.skip;
        EXPECT_EQ(static_cast<int32_t>(k.Usage()["Det"]), 4) << c.skip;
        if (c.skip == 0) {
            EXPECT_EQ(detBits, (std::vector<int32_t>{1, 2, 4}));
        }
    }
}

TEST(KtvUsage, TheChannelCountIsBoundedAndDetectorBitsBeyondItAreCleared) {
    struct Case {
        int32_t channels;
        int32_t det, detAfter;
    } const cases[] = {{9, 0x1FF, 0x1FF}, {1, 0xFF, 0x03}, {0, 0x06, 0x00},
                       {2147483647, 0xFF, 0xFF}, {-5, 0x06, 0x00}};
    for (const Case& c : cases) {
        KtvWorld k;
        k.Usage()["channels"] = c.channels;
        k.Usage()["Det"] = c.det;
        k.Load();
        EXPECT_EQ(static_cast<int32_t>(k.Usage()["Det"]), c.detAfter) << c.channels;
    }
}

// Each extra channel is published under the module key plus its number,
// the later ones naming the module; compiling fewer takes the rest out.
TEST(KtvUsage, TheExtraChannelsArePublishedInTurnAndFewerTakeTheRestOut) {
    KtvWorld k;
    k.Usage()["channels"] = 3;
    const char* names[] = {"Sig", "Ref", "Temp", "Light"};
    const char* units[] = {"V", "mV", "K", "lx"};
    for (int32_t i = 0; i < 4; ++i) {
        k.Usage()["Expr"][i] = ("ai" + std::to_string(i)).c_str();
        k.Usage()["Name"][i] = names[i];
        k.Usage()["Unit"][i] = units[i];
    }
    k.Usage()["Extra"] = 0b1110;  // channels 1, 2 and 3
    k.Load();
    const auto key = static_cast<uint32_t>(GetHash("VQKTV"));
    const CVQVar maps = k.w.Config()["Common"]["Temp"]["ExtraMaps"];
    const auto Map = [&](uint32_t n) { return maps[static_cast<int32_t>(key + n)]; };
    for (uint32_t n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        const CVQVar m = Map(n);
        EXPECT_STREQ(m["Name"].GetString().c_str(), names[n + 1]);
        EXPECT_STREQ(m["Type"].GetString().c_str(), names[n + 1]);
        EXPECT_STREQ(m["Unit"].GetString().c_str(), units[n + 1]);
        EXPECT_EQ(static_cast<int32_t>(m["Mode"]), 1);
        EXPECT_EQ(m["Module"].Exists(), n >= 1);
        if (n >= 1) {
            EXPECT_EQ(static_cast<int32_t>(m["Module"]), static_cast<int32_t>(key));
        }
    }
    EXPECT_FALSE(Map(3).Exists());
    EXPECT_NEAR(k.Extra(1), 0.0, 1e-6) << "the stand-in's inputs stand at 0 V";

    k.Usage()["Extra"] = 0b0100;
    const auto page = Declare(k.w, "ConfigTree", static_cast<int32_t>(key));
    ASSERT_EQ(page.commands.size(), 1u);
    const auto c = page.commands[0];
    std::thread press([&] { c.method(c.object, c.p1, c.p2, k.w.Ctx()); });
    press.join();
    EXPECT_STREQ(Map(0)["Name"].GetString().c_str(), "Temp");
    EXPECT_FALSE(Map(1).Exists());
    EXPECT_FALSE(Map(2).Exists());
}

TEST(KtvUsage, AnExtraExpressionWithoutAnInputIsAnErrorAndTheNormalisationNeedsNoExtraBit) {
    KtvWorld k;
    k.Usage()["channels"] = 2;
    k.Usage()["Expr"][0] = "ai0";
    k.Usage()["Expr"][1] = "3";  // an extra channel naming no input
    k.Usage()["Expr"][2] = "ai2*2";
    k.Usage()["Extra"] = 2;
    k.Usage()["Norm"] = 3;  // channel 2, not an extra channel itself
    k.Usage()["Name"][1] = "Const";
    k.cb.volts(2, 0.5);
    k.Load();
    const int32_t key = static_cast<int32_t>(GetHash("VQKTV"));
    const CVQVar maps = k.w.Config()["Common"]["Temp"]["ExtraMaps"];
    EXPECT_STREQ(maps[key]["Name"].GetString().c_str(), "Const");
    EXPECT_FALSE(maps[key + 1].Exists()) << "the normalisation channel is not published";
    // The page marks the failed expression alone.
    const auto page = Declare(k.w, "ConfigTree", key);
    ASSERT_NE(page.Edit("3"), nullptr);
    EXPECT_EQ(page.Colour(*page.Edit("3")), 0x80FF);
    EXPECT_EQ(page.Colour(*page.Edit("ai2*2")), 0);
    EXPECT_EQ(page.Colour(*page.Edit("ai0")), 0);
    // Mended and applied: the edit, which keeps its colour between passes,
    // is given the plain one back.
    k.Usage()["Expr"][1] = "ai1";
    const auto* apply = page.Find("Apply");
    ASSERT_NE(apply, nullptr);
    ASSERT_EQ(page.commands.size(), 1u);
    const auto c = page.commands[0];
    std::thread press([&] { c.method(c.object, c.p1, c.p2, k.w.Ctx()); });
    press.join();
    const auto again = Declare(k.w, "ConfigTree", key);
    ASSERT_NE(again.Edit("ai1"), nullptr);
    EXPECT_EQ(again.Colour(*again.Edit("ai1")), 0);
}

// The settings frame's fold button takes the skin's form: 0x80005 where
// the skin puts expanders on the left.
// A step too small for the range gives the largest size there is, not a
// wrapped one, and the estimate of such a grid stays a time.
TEST(KtvPanel, AStepTooSmallForItsRangeGivesTheLargestSize) {
    KtvWorld k;
    k.Load();
    const int32_t key = static_cast<int32_t>(GetHash("VQKTV"));
    const CVQVar p = k.Params();
    p["Axes"] = 3;
    Declare(k.w, "GuiAcq", key);
    for (int32_t i = 0; i < 2; ++i) p["Step"][i] = 1e-9;
    Declare(k.w, "GuiAcq", key);
    for (int32_t i = 0; i < 2; ++i) EXPECT_EQ(static_cast<int32_t>(p["Size"][i]), INT32_MAX) << i;
    EXPECT_TRUE(Declare(k.w, "GuiAcq", key).Has("Estimated time: 2147483647 s per image"));
}

// The X and Y ranges follow the acquisition cursor when it moves, and a
// range typed by hand stays until it does; a negative step turns positive;
// the Z row needs a Z motor whose "Mode" has bit 0 clear.
TEST(KtvPanel, TheRangesFollowTheCursorAndTheZRowNeedsAZMotor) {
    KtvWorld k;
    k.Load();
    const int32_t key = static_cast<int32_t>(GetHash("VQKTV"));
    const CVQVar p = k.Params();
    p["Axes"] = 7;
    Declare(k.w, "GuiAcq", key);
    const CVQVar cursor = k.w.Data()["Cursors"]["Acq"];
    cursor["ActIndex"] = 0x41;  // cursor 1
    cursor["Values"][1]["X"][0] = -3.0;
    cursor["Values"][1]["X"][1] = 5.0;
    cursor["Values"][1]["Y"][0] = 2.0;
    cursor["Values"][1]["Y"][1] = 4.0;
    Declare(k.w, "GuiAcq", key);
    EXPECT_DOUBLE_EQ(static_cast<double>(p["From"][0]), -3.0);
    EXPECT_DOUBLE_EQ(static_cast<double>(p["To"][0]), 5.0);
    EXPECT_DOUBLE_EQ(static_cast<double>(p["From"][1]), 2.0);
    EXPECT_DOUBLE_EQ(static_cast<double>(p["To"][1]), 4.0);
    p["From"][0] = 1.0;
    Declare(k.w, "GuiAcq", key);
    EXPECT_DOUBLE_EQ(static_cast<double>(p["From"][0]), 1.0) << "typed by hand, the cursor still";
    cursor["Values"][1]["X"][1] = 6.0;
    Declare(k.w, "GuiAcq", key);
    EXPECT_DOUBLE_EQ(static_cast<double>(p["From"][0]), -3.0) << "the cursor moved";
    EXPECT_DOUBLE_EQ(static_cast<double>(p["To"][0]), 6.0);

    p["From"][2] = 0.0;
    p["To"][2] = 10.0;
    p["Step"][2] = -1.0;
    Declare(k.w, "GuiAcq", key);
    EXPECT_DOUBLE_EQ(static_cast<double>(p["Step"][2]), 1.0);
    EXPECT_EQ(static_cast<int32_t>(p["Size"][2]), 11);

    auto zRow = [&](const kestrola::ktv_testing::PanelRecorder& r) {
        for (const auto& w : r.widgets)
            if (w.kind == VQW_KIND_CHECK && w.text == "Z") return true;
        return false;
    };
    EXPECT_TRUE(zRow(Declare(k.w, "GuiAcq", key)));
    EXPECT_EQ(static_cast<int32_t>(p["Axes"]), 7);
    k.Motor("Z")["Mode"] = VQMM_SIMULATED | 1;
    EXPECT_FALSE(zRow(Declare(k.w, "GuiAcq", key)));
    EXPECT_EQ(static_cast<int32_t>(p["Axes"]), 3);
    p["Axes"] = 7;
    k.Motor("Z")["Mode"].Remove(1);
    EXPECT_FALSE(zRow(Declare(k.w, "GuiAcq", key))) << "no Z motor mode";
    EXPECT_EQ(static_cast<int32_t>(p["Axes"]), 3);
}

// Each extra-maps block shows the next extra channel's name; the tool-bar
// buttons start the same two runs and are disabled while bit 1 of the core
// state is set.
TEST(KtvPanel, TheExtraBlocksTakeTheChannelsInTurnAndTheToolBarFollowsTheCoreState) {
    KtvWorld k;
    k.Usage()["channels"] = 2;
    for (int32_t i = 0; i < 3; ++i) {
        k.Usage()["Name"][i] = ("Aux" + std::to_string(i)).c_str();
        k.Usage()["Expr"][i] = ("ai" + std::to_string(i)).c_str();
    }
    k.Usage()["Extra"] = 7;
    k.Load();
    const int32_t key = static_cast<int32_t>(GetHash("VQKTV"));
    for (const char* name : {"Aux0", "Aux1", "Aux2", "Aux0"}) {
        const auto block = Declare(k.w, "ExtraGui", key);
        ASSERT_FALSE(block.widgets.empty());
        EXPECT_EQ(block.widgets[0].kind, VQW_KIND_LINK);
        EXPECT_EQ(block.widgets[0].text, name);
    }

    for (const uint32_t state : {0u, 2u}) {
        k.w.world->Root().RootCall(VQR_STATE_FLAGS, k.w.Ctx(), static_cast<int32_t>(state),
                                   static_cast<int32_t>(2 - state), nullptr, nullptr, nullptr,
                                   nullptr);
        const auto bar = Declare(k.w, "AcqTopBar", 0);
        ASSERT_EQ(bar.commands.size(), 2u);
        const struct {
            const char* image;
            const char* tip;
            int32_t p1;
            const char* command;
        } buttons[] = {
            {"RtdKTV", "Start KTV real time display", 0,
             "&CVQDetector::Oper,GetParam_(0),GetParam_()"},
            {"AcqKTV", "Start KTV acquisition", 1, "&CVQDetector::Oper,GetParam_(1),GetParam_()"}};
        for (size_t b = 0; b < 2; ++b) {
            const auto& w = bar.commands[b];
            EXPECT_EQ(w.image, buttons[b].image);
            EXPECT_EQ(w.tip, buttons[b].tip);
            EXPECT_EQ(w.flags, 0x80011u | (state ? 0x100u : 0u)) << state;
            EXPECT_EQ(w.p1, buttons[b].p1);
            EXPECT_EQ(w.key, static_cast<int32_t>(GetHash(buttons[b].command) +
                                                  static_cast<uint32_t>(key)));
        }
    }
    k.Config()["Mode"] = 4;
    EXPECT_TRUE(Declare(k.w, "AcqTopBar", 0).widgets.empty()) << "not an imaging detector";
    EXPECT_FALSE(Declare(k.w, "GuiAcq", key).Has("Fast Confocal Image"));
}

// The imaging frame's expander sits in its title row, or, where the skin
// puts expanders on the left, at the end of the start buttons' row.
TEST(KtvPanel, TheImagingFramesExpanderFollowsTheSkin) {
    KtvWorld k;
    k.Load();
    const auto key = static_cast<int32_t>(GetHash("VQKTV"));
    struct Case {
        int32_t skin;
        const char* title;  // the frame and its header
        const char* tail;   // the buttons' row and the closes
    } const cases[] = {{0, "F'Fast Confocal Image'(+80004)(", "G(II))"},
                       {VQ_SKIN_LEFT_EXPANDERS, "F'Fast Confocal Image'()(", "G(II+80000))"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.skin);
        const std::string shape =
            kestrola::acquisition_testing::ShapeUnderSkin(*k.w.world, k.w.Ctx(), "GuiAcq", key, c.skin);
        EXPECT_EQ(shape.substr(0, std::string(c.title).size()), c.title) << shape;
        EXPECT_EQ(shape.substr(shape.size() - std::string(c.tail).size()), c.tail) << shape;
    }
}

TEST(KtvConfigPage, TheFramesFoldButtonFollowsTheSkin) {
    KtvWorld k;
    k.Load();
    k.w.Config()["Hardware"]["Motors"]["Detector"]["VQSim"]["Skip"] = 2;
    const auto key = static_cast<int32_t>(GetHash("VQKTV"));
    EXPECT_EQ(kestrola::acquisition_testing::FoldFormsUnderSkins(*k.w.world, k.w.Ctx(), "ConfigTree", key),
              (std::vector<std::string>{"F'Analog inputs'(+80004)", "F'Analog inputs'(+80005)"}));
}

}  // namespace


namespace {

// A changed From or To recomputes the value the user did not set last: Step
// after Size was set, Size after Step was set. A row whose box is clear
// keeps its values, is not adjusted and shows its edits disabled.
TEST(KtvPanel, AChangedRangeRecomputesWhatWasNotSetLastAndAClearRowIsLeftAlone) {
    KtvWorld k;
    k.Load();
    const int32_t key = static_cast<int32_t>(GetHash("VQKTV"));
    const CVQVar p = k.Params();
    p["Axes"] = 1;
    p["Size"][1] = 50;
    p["Step"][1] = 0.3;
    Declare(k.w, "GuiAcq", key);
    const struct {
        const char* what;
        const char* node;
        double value;
        int32_t size;
        double step;
    } steps[] = {
        {"Size set", "Size", 11, 11, 2.0},
        {"From changed after Size: Step follows", "From", -20.0, 11, 3.0},
        {"Step set", "Step", 5.0, 7, 5.0},
        {"From changed after Step: Size follows", "From", -10.0, 5, 5.0},
        {"To changed after Step: Size follows", "To", 30.0, 9, 5.0},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        if (std::string(s.node) == "Size")
            p["Size"][0] = static_cast<int32_t>(s.value);
        else
            p[s.node][0] = s.value;
        Declare(k.w, "GuiAcq", key);
        EXPECT_EQ(static_cast<int32_t>(p["Size"][0]), s.size);
        EXPECT_DOUBLE_EQ(static_cast<double>(p["Step"][0]), s.step);
    }
    const auto panel = Declare(k.w, "GuiAcq", key);
    EXPECT_EQ(static_cast<int32_t>(p["Size"][1]), 50) << "the clear Y row is not adjusted";
    EXPECT_DOUBLE_EQ(static_cast<double>(p["Step"][1]), 0.3);
    std::vector<uint32_t> edits;
    for (const auto& w : panel.widgets)
        if (w.kind == VQW_KIND_EDIT) edits.push_back(w.flags);
    ASSERT_GE(edits.size(), 8u);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(edits[i], 0x8000000u) << "X edit " << i;
    for (size_t i = 4; i < 8; ++i) EXPECT_EQ(edits[i], 0x8000100u) << "Y edit " << i;
}

// With two detector channels the panel opens with the chooser, one entry per
// channel that gives a detector value; a highest channel stored at the top
// of the integers lists the eight channels there are, as the module uses them.
TEST(KtvPanel, TwoDetectorChannelsGiveTheChannelChooser) {
    for (const int32_t highest : {2, INT32_MAX}) {
        SCOPED_TRACE(highest);
        KtvWorld k;
        k.Usage()["channels"] = highest;
        for (int32_t i = 0; i < 3; ++i) {
            k.Usage()["Name"][i] = ("Det" + std::to_string(i)).c_str();
            k.Usage()["Expr"][i] = ("ai" + std::to_string(i)).c_str();
        }
        k.Usage()["Det"] = 5;  // channels 0 and 2
        k.Load();
        const auto panel = Declare(k.w, "GuiAcq", static_cast<int32_t>(GetHash("VQKTV")));
        ASSERT_GE(panel.widgets.size(), 8u);
        EXPECT_EQ(panel.widgets[0].kind, VQW_KIND_GRID);
        EXPECT_EQ(panel.widgets[0].a, 2);
        EXPECT_EQ(panel.widgets[2].text, "Channel");
        EXPECT_EQ(panel.widgets[2].flags, 0x200000u);
        EXPECT_EQ(panel.widgets[3].kind, VQW_KIND_COMBO);
        EXPECT_EQ(panel.widgets[3].flags, 0x8000001u);
        std::vector<std::string> entries;
        for (const auto& w : panel.widgets)
            if (w.kind == VQW_KIND_MENU_ENTRY) entries.push_back(w.text);
        EXPECT_EQ(entries, (std::vector<std::string>{"Det0", "Det2"}));
    }
}

}  // namespace

namespace {

// The imaging panel row by row, with X ticked and a Z motor: the grid with
// its header cells and one row per axis (a clear row's edits and unit
// disabled), the speed and passes row, the estimate and the start buttons.
// Every box, edit and list only stores into its node; headers, labels, the
// frame and its expander carry no command. An extra channel's block is its
// title over the sampling time.
TEST(KtvPanel, TheImagingPanelDeclaresItsRowsAndBindsOnlyItsInputs) {
    KtvWorld k;
    k.Load();
    const auto key = static_cast<int32_t>(GetHash("VQKTV"));
    k.Params()["Axes"] = 1;
    using kestrola::acquisition_testing::BuildHook;
    using kestrola::acquisition_testing::RowRecorder;
    std::vector<std::string> rows;
    auto add = [&rows](std::initializer_list<const char*> lines) {
        rows.insert(rows.end(), lines.begin(), lines.end());
    };
    add({"7 0x88400 1 Fast Confocal Image", "(", "18 0x80004 0 Plus", ")", "(", "6 0 6 +794", "("});
    add({"21 0 0", "21 0 0 From", "21 0 0 To", "21 0 0 Size", "21 0 0 Step", "21 0 0"});
    const struct {
        const char* box;
        const char* edit;
        const char* unit;
    } axes[] = {{"9 0 1 X", "0x8000000", "5 0 0 \xB5m"},
                {"9 0 2 Y", "0x8000100", "5 0x100 0 \xB5m"},
                {"9 0 4 Z", "0x8000100", "5 0x100 0 \xB5m"}};
    for (const auto& axis : axes) {
        rows.push_back(axis.box);
        for (const char* width : {"5", "5", "4", "5"}) {
            rows.push_back(std::string("8 ") + axis.edit + " " + width);
            rows.push_back("size 5");
        }
        rows.push_back(axis.unit);
    }
    add({")", "6 0 3 +875", "(", "5 0 0  Acq. speed: ", "14 0x8000000 -1", "("});
    add({"5 0 0 20 \xB5s", "5 0 0 30 \xB5s", "5 0 0 50 \xB5s", "5 0 0 0.1 ms", "5 0 0 0.2 ms",
         "5 0 0 0.5 ms"});
    add({")", "5 0 0  per point", "5 0 0 Accumulation:", "14 0x8000000 -1", "(",
         "5 0 0 continuous"});
    for (int32_t n = 1; n <= 10; ++n) rows.push_back("5 0 0 " + std::to_string(n));
    add({")", ")", "5 0 0 Estimated time: 10 ms per image"});
    add({"6 0x40000005 100 +899", "(", "22 0x80010 0 Trianglesm", "22 0x80010 0 Circlesm", ")",
         ")"});
    EXPECT_EQ(BuildHook<RowRecorder>(*k.w.world, k.w.Ctx(), "GuiAcq", key).Lines(key), rows);
    EXPECT_EQ(
        BuildHook<RowRecorder>(*k.w.world, k.w.Ctx(), "ExtraGui", key).Lines(key),
        (std::vector<std::string>{"31 0x200000 0", "(", "19 0x1000 1", "(", "6 0 3 +929", "(",
                                  "5 0 0 Acq.time", "8 0x8000001 5", "5 0 0 s", ")", ")", ")"}));

    const auto panel = Declare(k.w, "GuiAcq", key);
    for (const auto& w : panel.widgets) {
        SCOPED_TRACE(std::to_string(w.kind) + " " + w.text + w.image);
        const bool input =
            w.kind == VQW_KIND_CHECK || w.kind == VQW_KIND_EDIT || w.kind == VQW_KIND_COMBO;
        if (w.kind == VQW_KIND_IMAGE) {
            EXPECT_TRUE(w.bound && w.method);
            EXPECT_EQ(w.key, static_cast<int32_t>(
                                 GetHash(w.p1 ? "&CVQDetector::Oper,GetParam_(1),GetParam_()"
                                              : "&CVQDetector::Oper,GetParam_(0),GetParam_()") +
                                 static_cast<uint32_t>(key)));
            EXPECT_EQ(w.p1, w.image == "Circlesm" ? 1 : 0);
        } else if (input) {
            EXPECT_TRUE(w.bound && !w.method && w.key == key);
        } else {
            EXPECT_FALSE(w.bound);
        }
    }
}

}  // namespace

namespace {

// The configuration page row by row in both faces, with two channels: the
// three-column grid of board, imaging (detector face only), rates, ranges
// and channel count; the channel table with its "Det." column in the
// detector face only; the normalisation list naming each channel and the
// "Apply" button, enabled while the usage differs from what was compiled.
TEST(KtvConfigPage, ThePageDeclaresItsRowsInBothFaces) {
    using kestrola::acquisition_testing::BuildHook;
    using kestrola::acquisition_testing::RowRecorder;
    const auto key = static_cast<int32_t>(GetHash("VQKTV"));
    for (const bool detector : {true, false}) {
        SCOPED_TRACE(detector);
        KtvWorld k;
        k.Load();
        k.w.Config()["Hardware"]["Motors"]["Detector"]["VQSim"]["Skip"] = detector ? 0 : 2;
        k.Usage()["channels"] = 1;
        k.Usage()["Det"] = 1;
        k.Usage()["Name"][0] = "Sig";
        k.Usage()["Name"][1] = "Ref";
        std::vector<std::string> rows;
        auto add = [&rows](std::initializer_list<std::string> lines) {
            rows.insert(rows.end(), lines.begin(), lines.end());
        };
        auto list = [&](const char* value, bool sized, std::initializer_list<std::string> entries) {
            rows.push_back(std::string("14 0x8000000 ") + value);
            if (sized) rows.push_back("size 9");
            rows.push_back("(");
            for (const std::string& e : entries) rows.push_back("5 0 0 " + e);
            rows.push_back(")");
        };
        const std::initializer_list<std::string> rates = {"50k", "20k", "10k", "5k", "2k", "1k",
                                                          "500", "200", "100", "50", "20"};
        add({std::string("7 0x188400 1 ") + (detector ? "KTV detector" : "Analog inputs"), "(",
             "18 0x80004 0 Plus", ")", "(", "6 0 3 +971", "(", "5 0 0 Board #"});
        list("-1", false, {"0", "1", "2", "3"});
        add({"5 0 0"});
        if (detector) add({"5 0 0 Imaging", "9 0 -5", "5 0 0"});
        add({"5 0 0 Rate (Hz)"});
        if (detector) {
            list("-1", true, {"Detector", "Extra"});
            list("-1", true, rates);
        } else {
            list("-1", true, rates);
            add({"5 0 0"});
        }
        add({"5 0 0 Range for"});
        list("-1", true, {"ai0", "ai1", "ai2", "ai3", "ai4", "ai5", "ai6", "ai7"});
        list("-1", true, {"\xB1" "10V", "\xB1" "5V", "\xB1" "2V", "\xB1" "1V", "Auto"});
        add({"5 0 0 Channels"});
        list("-1", false, {"1", "2", "3", "4", "5", "6", "7", "8"});
        add({"5 0 0", ")", detector ? "6 0 6 +989" : "6 0 5 +989", "(", "21 0 0", "21 0 0 Name",
             "21 0 0 Expression", "21 0 0 Unit"});
        if (detector) add({"21 0 0 Det."});
        add({"21 0 0 Extra"});
        for (int32_t i = 0; i < 2; ++i) {
            const std::string bit = std::to_string(1 << i);
            add({"5 0 0 " + std::to_string(i + 1), "8 0x8000000 7", "size 12", "8 0x8000001 7", "size 15",
                 "8 0x8000000 7", "size 5"});
            if (detector) add({"9 0 " + bit});
            add({"9 0 " + bit});
        }
        add({")", "6 0x1 4 +1009", "(", "5 0 0 Raman normalisation channel", "14 0x8000000 0", "size 14",
             "(", "28 0 0 Off", "28 0 0 Sig", "28 0 0 Ref", ")", "5 0x1 0", "4 0 0 Apply", "size 7", ")",
             ")"});
        EXPECT_EQ(BuildHook<RowRecorder>(*k.w.world, k.w.Ctx(), "ConfigTree", key).Lines(key), rows);
    }
}

}  // namespace
