// VQService's start-up records, its image-scale and scanner services and
// the idle pass's upkeep, through the root.

#include <atomic>
#include <limits>
#include "sdk/vq_general_call.h"
#include "service_test_support.h"

namespace service_testing {
namespace {

TEST_F(ServiceTest, AFreshTreeReceivesTheSixSelectorRecords) {
    Load();
    const struct {
        const char* selector;
        int32_t mode;
        int32_t skip;
        int32_t names;
    } records[] = {
        {"Instrument", 0x200, 0, 9}, {"Detector", 0x22600, -2, 11},    {"Accessory", 0x2280, -5, 8},
        {"StageXY", 0x2600, -1, 3},  {"StageZ", 0x2600 | (1 << 30), -1, 3}, {"Objective", 0x22000428, 0, 5},
    };
    for (const auto& r : records) {
        SCOPED_TRACE(r.selector);
        const CVQVar record = Own(r.selector);
        EXPECT_STREQ(record["ID"].GetString().c_str(), r.selector);
        EXPECT_EQ(static_cast<int32_t>(record["Mode"]), r.mode);
        EXPECT_EQ(static_cast<int32_t>(record["Skip"]), r.skip);
        EXPECT_EQ(record["Names"].GetSize(), r.names);
    }
    EXPECT_STREQ(Own("Detector")["Names"][2].GetString().c_str(), "Noctane");
    EXPECT_EQ(static_cast<int32_t>(Own("Detector")["Values"][2]), Key("VQQV0"));
    EXPECT_STREQ(Own("Detector")["Doubler"].GetString().c_str(), "DetPath");
    // The PI stage is addressed by its module's key.
    EXPECT_STREQ(Own("StageXY")["Modules"][Key("VQPI")].GetString().c_str(), "VQPI");
    EXPECT_EQ(static_cast<double>(Own("Objective")["NAs"][3]), 0.35);
    // A fresh stage pair is of the first layout: the fourth choice is hidden.
    EXPECT_EQ(static_cast<int32_t>(Own("StageZ")["Skip"]), -1);
}

// A tree a previous start and the user left behind: defaults keep the user's
// values, forced nodes follow the software.
TEST_F(ServiceTest, ALaterStartChangesOnlyTheForcedNodes) {
    Own("Instrument")["Mode"] = static_cast<int32_t>(0xFFFFFFFF);
    Own("Instrument")["Names"][0] = "Our Vessar";
    Own("Instrument")["Modules"][5] = "VQOld";
    Own("Instrument")["Skip"] = 0x61;
    Own("Accessory")["Modules"][2] = "VQEdited";
    Own("Accessory")["Names"][2] = "Camera";
    Own("Detector")["Names"][4] = "tRICEN ccd";
    Own("Detector")["Names"][5] = "Old fifth";
    Own("StageXY")["Ver"] = 2;
    Own("StageXY")["Skip"] = 0;
    Own("StageZ")["Skip"] = 0;
    Own("DetectorPMT")["Mode"] = 1;
    Load();
    const struct {
        CVQVar node;
        const char* text;
        int32_t value;
    } expected[] = {
        {Own("Instrument")["Mode"], nullptr, 0x10201},
        {Own("Instrument")["Names"][0], "Our Vessar", 0},
        {Own("Instrument")["Modules"][5], "VQVessarZelt", 0},
        {Own("Instrument")["Skip"], nullptr, 0x01},
        {Own("Accessory")["Modules"][2], "VQVideo", 0},
        {Own("Accessory")["Names"][2], "Camera", 0},
        {Own("Detector")["Names"][4], "Vellmar", 0},
        {Own("Detector")["Names"][5], "Carillo", 0},
        {Own("StageXY")["Skip"], nullptr, 0},
        {Own("StageZ")["Skip"], nullptr, 0},
    };
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        if (expected[i].text)
            EXPECT_STREQ(expected[i].node.GetString().c_str(), expected[i].text);
        else
            EXPECT_EQ(static_cast<int32_t>(expected[i].node), expected[i].value);
    }
    EXPECT_FALSE(Own("DetectorPMT").Exists());
}

// Stage records whose step list starts with a keyed entry are of an older
// layout: the list is written anew. Stages still of the first version (Ver
// at most 1 on both) hide their fourth choice.
TEST_F(ServiceTest, StageRecordsOfTheOldLayoutGetNewStepsAndHideTheFourthChoice) {
    for (const char* stage : {"StageXY", "StageZ"}) {
        Own(stage)["Steps"][Key("VQOld")] = 5;
        Own(stage)["Skip"] = 0;
        Own(stage)["Ver"] = 1;
    }
    Load();
    const struct {
        const char* stage;
        std::vector<std::pair<int32_t, const char*>> steps;  // key of the entry (a position or a module key), its module
    } expected[] = {
        {"StageXY", {{0, "VQMarz"}, {1, "VQTandrel"}, {Key("VQPI"), "VQPI"}}},
        {"StageZ", {{0, "VQMarz"}, {Key("VQPI"), "VQPI"}, {Key("VQPifoc"), "VQPifoc"}}},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.stage);
        const CVQVar steps = Own(e.stage)["Steps"];
        ASSERT_EQ(steps.GetSize(), static_cast<int32_t>(e.steps.size()));
        for (int32_t i = 0; i < steps.GetSize(); ++i) {
            EXPECT_EQ(steps[i].GetID(), e.steps[static_cast<size_t>(i)].first) << i;
            EXPECT_EQ(static_cast<int32_t>(steps[i]), Key(e.steps[static_cast<size_t>(i)].second)) << i;
        }
        EXPECT_EQ(static_cast<int32_t>(Own(e.stage)["Skip"]), 8);
    }
}

// Only the old detector list, "Tricen CCD" as its fifth name, is written
// anew: a longer name that starts the same is the user's list and stays.
TEST_F(ServiceTest, ADetectorListWithAnotherFifthNameKeepsItsNames) {
    Own("Detector")["Names"][0] = "Our emulator";
    Own("Detector")["Names"][4] = "Tricen CCD 2";
    Load();
    EXPECT_STREQ(Own("Detector")["Names"][0].GetString().c_str(), "Our emulator");
    EXPECT_STREQ(Own("Detector")["Names"][4].GetString().c_str(), "Tricen CCD 2");
    // the names it lacked are filled in
    EXPECT_STREQ(Own("Detector")["Names"][10].GetString().c_str(), "Stanford 8xx");
}

// Every selector keeps only the user's bits 0x10001 of its stored mode word;
// a Z stage the user changed (Ver 2) leaves both stage masks as they are.
TEST_F(ServiceTest, ModeWordsKeepOnlyTheUsersBitsAndAChangedZStageKeepsBothMasks) {
    const struct {
        const char* selector;
        int32_t mode;
    } records[] = {
        {"Instrument", 0x10201},           {"Detector", 0x32601},
        {"Accessory", 0x12281},            {"StageXY", 0x12601},
        {"StageZ", 0x12601 | (1 << 30)},   {"Objective", 0x22010429},
    };
    for (const auto& r : records) Own(r.selector)["Mode"] = static_cast<int32_t>(0xFFFFFFFF);
    Own("StageXY")["Ver"] = 1;
    Own("StageZ")["Ver"] = 2;
    Own("StageXY")["Skip"] = 0;
    Own("StageZ")["Skip"] = 0;
    Load();
    for (const auto& r : records) {
        SCOPED_TRACE(r.selector);
        EXPECT_EQ(static_cast<int32_t>(Own(r.selector)["Mode"]), r.mode);
    }
    EXPECT_EQ(static_cast<int32_t>(Own("StageXY")["Skip"]), 0);
    EXPECT_EQ(static_cast<int32_t>(Own("StageZ")["Skip"]), 0);
}

TEST_F(ServiceTest, OtherDetectorNamesSurviveTheMigration) {
    Own("Detector")["Names"][4] = "My CCD";
    Own("Detector")["Names"][0] = "Kept";
    Load();
    EXPECT_STREQ(Own("Detector")["Names"][4].GetString().c_str(), "My CCD");
    EXPECT_STREQ(Own("Detector")["Names"][0].GetString().c_str(), "Kept");
}

// Objectives of 10x and 50x at positions 0 and 1, the second one chosen, and
// a camera motor on camera `camera`: the records come first in their
// branches, so the motor service and the module both use them.
class GeometryTest : public ServiceTest {
protected:
    void SetOptics(int32_t camera) {
        const CVQVar objective = w.Config()["Hardware"]["Motors"]["Objective"]["VQSim"];
        objective["Mode"] = VQMM_SIMULATED;
        objective["Values"][0] = 10.0;
        objective["Values"][1] = 50.0;
        objective["Steps"][0] = 0;
        objective["Steps"][1] = 1;
        objective["ScalesX"][0] = 2.0;
        w.Config()["Common"]["MotorPos"]["Objective"]["VQSim"] = 1;
        const CVQVar cam = w.Config()["Hardware"]["Motors"]["Camera"]["VQSim"];
        cam["Mode"] = VQMM_SIMULATED;
        cam["Values"][0] = 0.0;
        cam["Values"][1] = 1.0;
        cam["Steps"][0] = 0;
        cam["Steps"][1] = 1;
        cam["ScalesX"][1] = 1.5;
        w.Config()["Common"]["MotorPos"]["Camera"]["VQSim"] = camera;
        Load();
        ASSERT_EQ(w.Root().MoveMotor("Objective", Ctx(), VQMF_ENTRY_INDEX, nullptr, nullptr), 1.0);
        ASSERT_EQ(w.Position("Camera"), camera);
    }
    CVQVar Objective() { return w.Config()["Hardware"]["Motors"]["Objective"]["VQSim"]; }
    int32_t Scale(int32_t mode, double* sx, double* sy, double* lx = nullptr, double* ly = nullptr) {
        CVQParList list("Mode", CVQPar(mode), "ScaleX", CVQPar(static_cast<void*>(sx)), "ScaleY",
                        CVQPar(static_cast<void*>(sy)), "LaserX", CVQPar(static_cast<void*>(lx)), "LaserY",
                        CVQPar(static_cast<void*>(ly)));
        return w.Call("VQService", "OperScale", &list);
    }
    int32_t Scanner(int32_t mode, int32_t flag, double* from, double* to, int32_t* flagOut = nullptr) {
        CVQParList list("Mode", CVQPar(mode), "Flag", CVQPar(flag), "From", CVQPar(static_cast<void*>(from)),
                        "To", CVQPar(static_cast<void*>(to)));
        const int32_t result = w.Call("VQService", "OperScanner", &list);
        if (flagOut) *flagOut = list.GetParam("Flag").GetInt();
        return result;
    }
};

TEST_F(GeometryTest, TheScaleIsDerivedFromTheFirstObjectiveAndTheCameraFactor) {
    SetOptics(0);
    double sx = 0, sy = 0;
    ASSERT_EQ(Scale(0, &sx, &sy), 0);
    EXPECT_DOUBLE_EQ(sx, 0.4);  // 2 x 10 / 50
    EXPECT_DOUBLE_EQ(sy, 0.2);  // 1 x 10 / 50
    // A factor of 2 on the current 0.4 is stored for the objective.
    double factor = 2.0;
    ASSERT_EQ(Scale(1, &factor, nullptr), 0);
    EXPECT_DOUBLE_EQ(static_cast<double>(Objective()["ScalesX"][1]), 0.8);
}

TEST_F(GeometryTest, ASecondCameraScalesByItsFactor) {
    SetOptics(1);
    double sx = 0, sy = 0;
    ASSERT_EQ(Scale(0, &sx, &sy), 0);
    EXPECT_DOUBLE_EQ(sx, 0.6);
    double factor = 2.0;
    ASSERT_EQ(Scale(1, &factor, nullptr), 0);
    EXPECT_DOUBLE_EQ(static_cast<double>(w.Config()["Hardware"]["Motors"]["Camera"]["VQSim"]["ScalesX"][1]), 3.0);
}

TEST_F(GeometryTest, TheLaserSpotIsSetPartByPart) {
    SetOptics(0);
    double x = 12.0, y = -4.0, onlyX = 7.0;
    ASSERT_EQ(Scale(1, nullptr, nullptr, &x, &y), 0);
    ASSERT_EQ(Scale(1, nullptr, nullptr, &onlyX, nullptr), 0);
    double lx = 0, ly = 0;
    ASSERT_EQ(Scale(0, nullptr, nullptr, &lx, &ly), 0);
    EXPECT_DOUBLE_EQ(lx, 7.0);
    EXPECT_DOUBLE_EQ(ly, -4.0);
}

TEST_F(GeometryTest, TheScannerRangeIsStoredInImageScaleUnits) {
    SetOptics(0);
    Objective()["ScalesX"][1] = 0.5;  // laser at (0, 0), scale X 0.5
    const CVQVar scanner = w.Config()["Hardware"]["Motors"]["Scanner"]["VQSim"];
    scanner["Mode"] = 0;
    double from = 100, to = 300;
    ASSERT_EQ(Scanner(1, 0, &from, &to), 0);
    EXPECT_DOUBLE_EQ(static_cast<double>(scanner["ScaleFrom"][0]), 200.0);
    EXPECT_DOUBLE_EQ(static_cast<double>(scanner["ScaleTo"][0]), 600.0);
    double a = 0, b = 0;
    int32_t flag = -1;
    ASSERT_EQ(Scanner(0, 7, &a, &b, &flag), 0);
    EXPECT_DOUBLE_EQ(a, 100.0);
    EXPECT_DOUBLE_EQ(b, 300.0);
    EXPECT_EQ(flag, 0) << "a flag passed inline receives the stored flag";
}

// A range never stored is a quarter of the image scale either side of the
// laser spot, along X, or along Y once the flag's bit 0 is set.
TEST_F(GeometryTest, AScannerWithoutRangeSpansAQuarterScaleAroundTheLaserSpot) {
    SetOptics(0);  // scale 0.4 x 0.2
    double x = 10.0, y = 20.0;
    ASSERT_EQ(Scale(1, nullptr, nullptr, &x, &y), 0);
    const struct {
        int32_t flag;
        double from, to;
    } cases[] = {{0, 9.9, 10.1}, {1, 19.95, 20.05}};
    for (const auto& c : cases) {
        ASSERT_EQ(Scanner(1, c.flag, nullptr, nullptr), 0);
        double from = 0, to = 0;
        int32_t flag = -1;
        ASSERT_EQ(Scanner(0, 7, &from, &to, &flag), 0);
        EXPECT_DOUBLE_EQ(from, c.from) << c.flag;
        EXPECT_DOUBLE_EQ(to, c.to) << c.flag;
        EXPECT_EQ(flag, c.flag);
    }
}

// A camera without a factor of its own takes the given factor itself.
TEST_F(GeometryTest, ACameraFactorOfZeroBecomesTheGivenFactor) {
    SetOptics(1);
    const CVQVar camera = w.Config()["Hardware"]["Motors"]["Camera"]["VQSim"];
    camera["ScalesX"][1] = 0.0;
    double sx = 0, sy = 0;
    ASSERT_EQ(Scale(0, &sx, &sy), 0);
    EXPECT_DOUBLE_EQ(sx, 0.4);
    double factor = 2.0;
    ASSERT_EQ(Scale(1, &factor, nullptr), 0);
    EXPECT_DOUBLE_EQ(static_cast<double>(camera["ScalesX"][1]), 2.0);
    EXPECT_FALSE(camera["ScalesY"][1].Exists()) << "a scale not given is not written";
    ASSERT_EQ(Scale(0, &sx, &sy), 0);
    EXPECT_DOUBLE_EQ(sx, 0.8);
    EXPECT_DOUBLE_EQ(sy, 0.2);
}

TEST_F(ServiceTest, WithoutObjectiveTheScaleIsOneAndTheLaserAtTheOrigin) {
    w.Config()["Hardware"]["Motors"]["Objective"]["VQSim"]["Mode"] = VQMM_SIMULATED;
    Load();
    double sx = 0, sy = 0, lx = 5, ly = 5;
    CVQParList list("ScaleX", CVQPar(static_cast<void*>(&sx)), "ScaleY", CVQPar(static_cast<void*>(&sy)),
                    "LaserX", CVQPar(static_cast<void*>(&lx)), "LaserY", CVQPar(static_cast<void*>(&ly)));
    ASSERT_EQ(w.Call("VQService", "OperScale", &list), 0);
    EXPECT_EQ(sx, 1.0);
    EXPECT_EQ(sy, 1.0);
    EXPECT_EQ(lx, 0.0);
    EXPECT_EQ(ly, 0.0);
    EXPECT_EQ(w.Call("VQService", "NoSuchService", &list), E_NOTIMPL);
}

// The stand-in sequencer as the selected detector, with the chip the test sets.
class ZoneTest : public ServiceTest {
protected:
    void SetChip(int32_t width, int32_t height) {
        w.SetDetectors({"VQAcquisition"}, 0);
        const CVQVar chip = w.Par()["Locals"]["VQAcquisition"]["StandIn"]["Chip"];
        chip[0] = width;
        chip[1] = height;
        Load();
    }
    CVQVar Z() { return w.Config()["Hardware"]["Devices"][Key("VQAcquisition")]["Zonesd"]; }
    CVQVar P() { return w.Par()["Params"][Key("VQAcquisition")]["Zonesd"]; }
    std::vector<int32_t> Values(const CVQVar& branch, std::initializer_list<int32_t> indexes) {
        std::vector<int32_t> out;
        for (const int32_t i : indexes) out.push_back(branch[i]);
        return out;
    }
    void NextIdle() {
        w.clock.advance(std::chrono::milliseconds(1500));
        Idle();
    }
};

TEST_F(ZoneTest, AnEmptyZoneRecordGetsTheChipsDefaults) {
    SetChip(1024, 256);
    Idle();
    EXPECT_EQ(Values(Z(), {0, 1, 2, 3}), (std::vector<int32_t>{1024, 256, 1, 1024}));
    EXPECT_EQ(Values(Z(), {4, 5, 6, 7}), (std::vector<int32_t>{115, 141, 32, 224}));
    EXPECT_EQ(Values(P(), {11, 12, 2, 3}), (std::vector<int32_t>{17, 239, 115, 141}));
    EXPECT_EQ(Values(P(), {6, 7, 8, 9, 10}), (std::vector<int32_t>{1, 1, 1, 1, 1}));
    const std::vector<std::string> calls = w.Texts(w.Par()["Locals"]["VQAcquisition"]["StandIn"]["Calls"]);
    EXPECT_NE(std::find(calls.begin(), calls.end(), "GetData 8192"), calls.end())
        << "one line is asked for when the detector changes";
}

TEST_F(ZoneTest, ARangeKeepsTheEndEditedLastAndStaysThreeWide) {
    SetChip(1024, 256);
    Idle();
    Z()[5] = 116;  // hi edited last, below lo + 3: lo moves
    NextIdle();
    EXPECT_EQ(Values(Z(), {4, 5}), (std::vector<int32_t>{113, 116}));
    Z()[4] = 200;  // lo edited last, above hi - 3
    NextIdle();
    EXPECT_EQ(Values(Z(), {4, 5}), (std::vector<int32_t>{200, 203}));
    Z()[7] = 900;  // beyond the chip
    NextIdle();
    EXPECT_EQ(static_cast<int32_t>(Z()[7]), 256);
    Z()[7] = 100;
    Idle();  // within 1500 ms of the last pass: nothing happens
    EXPECT_EQ(static_cast<int32_t>(Z()[7]), 100);
}

// The core's state word holds the idle check: bit 0x2 alone stops it, bits
// 0x2 and 0x4 let it run once per detector change.
TEST_F(ZoneTest, TheCoreStateWordHoldsTheZoneCheckOrLetsItRunOncePerDetector) {
    SetChip(1024, 256);
    std::atomic<uint32_t>& state = w.world->Root().Runner().m_StateFlags;
    state = 0x2;
    Idle();
    EXPECT_FALSE(Z().Exists()) << "not even the sizes were asked for";
    state = 0x6;
    NextIdle();
    EXPECT_EQ(Values(Z(), {4, 5}), (std::vector<int32_t>{115, 141}));
    Z()[5] = 116;
    NextIdle();
    EXPECT_EQ(Values(Z(), {4, 5}), (std::vector<int32_t>{115, 116})) << "the same detector: no second check";
    state = 0;
    NextIdle();
    EXPECT_EQ(Values(Z(), {4, 5}), (std::vector<int32_t>{113, 116}));
}

TEST_F(ZoneTest, AOneRowDetectorHasOnlyRowOne) {
    SetChip(512, 1);
    Idle();
    EXPECT_EQ(Values(Z(), {3, 4, 5, 6, 7}), (std::vector<int32_t>{512, 1, 1, 1, 1}));
    EXPECT_EQ(Values(P(), {11, 12, 2, 3}), (std::vector<int32_t>{1, 1, 1, 1}));
}

// The default rows are the same fractions of any chip height, however
// many rows the detector reports.
TEST_F(ZoneTest, TheDefaultRowsOfATallChipAreThoseOfItsHeight) {
    SetChip(1024, 1000000000);
    Idle();
    EXPECT_EQ(Values(Z(), {4, 5, 6, 7}),
              (std::vector<int32_t>{499999987, 500000013, 125000000, 875000000}));
    EXPECT_EQ(Values(P(), {11, 12}), (std::vector<int32_t>{62500001, 937499999}));
}

// A detector that cannot tell its sizes (its module is missing) gets no
// zones written in that pass.
TEST_F(ZoneTest, ADetectorThatCannotTellItsSizesKeepsItsZonesUntouched) {
    w.SetDetectors({"VQMissingDetector"}, 0);
    Load();
    const CVQVar zones = w.Config()["Hardware"]["Devices"][Key("VQMissingDetector")]["Zonesd"];
    zones[4] = 7;
    zones[5] = 7;
    Idle();
    EXPECT_EQ(zones.GetSize(), 6) << "no default was written";
    EXPECT_EQ(Values(zones, {4, 5}), (std::vector<int32_t>{7, 7})) << "no limit was applied";
    EXPECT_FALSE(w.Par()["Params"][Key("VQMissingDetector")]["Zonesd"].Exists());
}

// Whichever end is edited, to whatever number, the range stays inside the
// chip and three pixels wide; the end edited last keeps its value where it
// can, and the other end gives way first.
TEST_F(ZoneTest, AnEditedRangeStaysInsideTheChipWhateverTheNumber) {
    constexpr int32_t kMost = std::numeric_limits<int32_t>::max();
    constexpr int32_t kLeast = std::numeric_limits<int32_t>::min();
    const struct {
        int32_t height;
        int32_t node;  // 4: the first row edited last, 5: the last row
        int32_t value;
        int32_t lo, hi;
    } cases[] = {
        {256, 5, 0, 1, 4},          {256, 5, 2, 1, 4},
        {256, 5, 116, 113, 116},    {256, 4, 140, 140, 143},
        {256, 4, 300, 253, 256},    {256, 5, 900, 115, 256},
        {256, 4, kMost, 253, 256},  {256, 5, kLeast, 1, 4},
        {256, 4, kLeast, 1, 141},   {256, 5, kMost, 115, 256},
        {kMost, 4, kMost - 1, kMost - 3, kMost},
        {kMost, 5, kLeast, 1, 4},
    };
    SetChip(1024, 256);
    const CVQVar chip = w.Par()["Locals"]["VQAcquisition"]["StandIn"]["Chip"];
    for (const auto& c : cases) {
        chip[1] = c.height;
        Z().Remove(1);
        P().Remove(1);
        NextIdle();
        ASSERT_EQ(static_cast<int32_t>(Z()[1]), c.height);
        Z()[c.node] = c.value;
        NextIdle();
        EXPECT_EQ(Values(Z(), {4, 5}), (std::vector<int32_t>{c.lo, c.hi}))
            << "height " << c.height << ", " << (c.node == 4 ? "first" : "last") << " row "
            << c.value;
    }
    // A first column past the last one, edited before the last one was put
    // beyond the chip: the last column is kept at the chip's edge.
    chip[1] = 256;
    Z().Remove(1);
    P().Remove(1);
    NextIdle();
    Z()[2] = 2000;
    Z()[3] = 5000;
    NextIdle();
    EXPECT_EQ(Values(Z(), {2, 3}), (std::vector<int32_t>{1021, 1024}));
}

TEST_F(ServiceTest, CommonModeMotorsFollowTheInstrumentAndHiddenModulesAreReleased) {
    const CVQVar motors = w.Config()["Hardware"]["Motors"];
    const int32_t instrument = static_cast<int32_t>(GetHash("VQSimSpectro"));
    w.Config()["Hardware"]["Devices"][instrument]["CommonMode"] = 1;
    motors["Polar"]["VQSim"]["Mode"] = 0x2000000 | 0x40;
    const CVQVar selector = motors["Filters"]["VQSim"];
    selector["Mode"] = VQMM_ENTRY_MODULES;
    selector["Modules"][0] = "VQModA";
    selector["Modules"][1] = "VQModB";
    selector["Modules"][2] = "VQModC";
    selector["Skip"] = 2;
    motors["Shutter"]["VQModB"]["Mode"] = 0;
    motors["Shutter"]["VQModA"]["Mode"] = 1;
    Load();
    Idle();
    EXPECT_EQ(static_cast<int32_t>(motors["Polar"]["VQSim"]["Mode"]), 0x2000000 | 0x40 | 1);
    EXPECT_EQ(static_cast<int32_t>(motors["Shutter"]["VQModB"]["Mode"]), 1) << "released: inactive";
    EXPECT_EQ(static_cast<int32_t>(motors["Shutter"]["VQModA"]["Mode"]), 0) << "loaded: active";
    w.Config()["Hardware"]["Devices"][instrument]["CommonMode"] = 0;
    motors["Polar"]["VQSim"]["Dummy"] = 1;  // a change of the motor table
    Idle();
    EXPECT_EQ(static_cast<int32_t>(motors["Polar"]["VQSim"]["Mode"]), 0x2000000 | 0x40);
}

// The modules of a selector's shown choices run and those of its hidden
// choices are switched off; an idle pass that finds neither the motor table
// nor the instrument changed calls no module at all.
TEST_F(ServiceTest, TheShownChoicesModulesRunTheHiddenOnesAreReleasedOnlyOnAChange) {
    const CVQVar motors = w.Config()["Hardware"]["Motors"];
    const CVQVar selector = motors["Filters"]["VQSim"];
    const char* modules[] = {"VQExtraUnit", "VQAccessory", "VQFlipsel"};
    selector["Mode"] = VQMM_ENTRY_MODULES;
    for (int32_t j = 0; j < 3; ++j) selector["Modules"][j] = modules[j];
    selector["Skip"] = 2;  // the second choice hidden
    const CVQVar instruments = motors["Instrument"]["VQSim"];
    instruments["Values"][1] = static_cast<double>(Key("VQVessar"));
    instruments["Steps"][1] = 1;
    Load();
    const auto loaded = [&](const char* name) { return VQIsModuleLoaded(&w.Root(), name, Ctx()) != 0; };
    w.Load("VQAccessory");
    ASSERT_TRUE(loaded("VQAccessory"));
    ASSERT_FALSE(loaded("VQExtraUnit"));
    Idle();
    EXPECT_TRUE(loaded("VQExtraAcq")) << "the extra-acquisition module is loaded once";
    EXPECT_TRUE(loaded("VQExtraUnit"));
    EXPECT_FALSE(loaded("VQAccessory")) << "hidden: released";
    EXPECT_TRUE(loaded("VQFlipsel"));

    // Switched off behind the pass's back: nothing changed, so nothing is
    // called again.
    CVQParList none;
    w.Root().CallModule("VQExtraUnit", nullptr, &none, Ctx(), VQM_RELEASE);
    w.Load("VQAccessory");
    ASSERT_FALSE(loaded("VQExtraUnit"));
    Idle();
    EXPECT_FALSE(loaded("VQExtraUnit")) << "no load call without a change";
    EXPECT_TRUE(loaded("VQAccessory")) << "no release call without a change";

    // Another active instrument alone runs the whole pass again.
    w.Config()["Common"]["MotorPos"]["Instrument"][Key("VQSim")] = 1.0;
    ASSERT_EQ(w.Position("Instrument"), Key("VQVessar"));
    Idle();
    EXPECT_TRUE(loaded("VQExtraUnit"));
    EXPECT_FALSE(loaded("VQAccessory"));

    // Showing the second choice and hiding the first is a change of the table.
    selector["Skip"] = 1;
    Idle();
    EXPECT_FALSE(loaded("VQExtraUnit"));
    EXPECT_TRUE(loaded("VQAccessory"));
    EXPECT_TRUE(loaded("VQFlipsel"));
}

TEST_F(ServiceTest, AModuleShownUnderAnyMotorStaysLoaded) {
    const CVQVar motors = w.Config()["Hardware"]["Motors"];
    const CVQVar filters = motors["Filters"]["VQSim"], lamps = motors["Lamps"]["VQSim"];
    for (const CVQVar& selector : {filters, lamps}) selector["Mode"] = VQMM_ENTRY_MODULES;
    filters["Modules"][0] = "VQModA";
    filters["Modules"][1] = "VQModB";
    filters["Skip"] = 2;  // B hidden here ...
    lamps["Modules"][0] = "VQModB";
    lamps["Skip"] = 0;  // ... and shown here
    motors["Shutter"]["VQModB"]["Mode"] = 1;
    Load();
    Idle();
    EXPECT_EQ(static_cast<int32_t>(motors["Shutter"]["VQModB"]["Mode"]), 0);
}

TEST_F(ServiceTest, HidingTheMarzhauserZAxisSwitchesItOffInItsDevice) {
    Load();
    Idle();  // the first pass only notes the states
    const CVQVar marzZ = w.Config()["Hardware"]["Devices"]["VqMarz"]["Z"];
    EXPECT_FALSE(marzZ.Exists());
    Own("StageZ")["Skip"] = -1 & ~0x1;  // the Marzhauser Z choice shown
    Idle();
    EXPECT_EQ(static_cast<int32_t>(marzZ) & 1, 0) << "shown: the stage has its Z axis";
    Own("StageZ")["Skip"] = -1;
    Idle();
    EXPECT_EQ(static_cast<int32_t>(marzZ) & 1, 1);
    marzZ = 0;  // the device says: Z axis present
    Idle();
    EXPECT_EQ(static_cast<int32_t>(Own("StageZ")["Skip"]) & 1, 0);
}

// A stage hidden in the XY list is hidden in the Z list too, without touching
// its device's Z switch; shown again, its Z choice follows that switch.
TEST_F(ServiceTest, AStageHiddenAndShownInTheXYListLeavesItsDeviceSwitchAndFollowsIt) {
    const CVQVar devices = w.Config()["Hardware"]["Devices"];
    const struct {
        const char* module;
        const char* zSwitch;
        int32_t switchValue, zBit;
        bool shownAfter;
    } sources[] = {
        {"VqMarz", "Z", 0, 0x1, true},    // bit 0 clear: the stage has a Z axis
        {"VqPi", "Axes", 1, 0x2, true},   // bit 0 set: the stage has a Z axis
        {"VqMarzB", "Z", 1, 0x8, false},  // no Z axis: its choice stays hidden
    };
    for (const auto& s : sources) devices[s.module][s.zSwitch] = s.switchValue;
    Load();
    Own("StageZ")["Skip"] = 0x8;
    Own("StageXY")["Skip"] = 0;
    Idle();  // the states are noted
    Own("StageXY")["Skip"] = 0x1 | 0x4 | 0x8;
    Idle();
    for (const auto& s : sources) {
        SCOPED_TRACE(s.module);
        EXPECT_EQ(static_cast<int32_t>(Own("StageZ")["Skip"]) & s.zBit, s.zBit) << "hidden in Z too";
        EXPECT_EQ(static_cast<int32_t>(devices[s.module][s.zSwitch]), s.switchValue);
    }
    Own("StageXY")["Skip"] = 0;
    Idle();
    for (const auto& s : sources) {
        SCOPED_TRACE(s.module);
        EXPECT_EQ((static_cast<int32_t>(Own("StageZ")["Skip"]) & s.zBit) == 0, s.shownAfter);
        EXPECT_EQ(static_cast<int32_t>(devices[s.module][s.zSwitch]), s.switchValue);
    }
}

// The selected XY stage's motors come first under the two stage axes; a
// stage module not listed there leaves the order as it is.
TEST_F(ServiceTest, TheSelectedXYStageMovesToTheFrontOfTheStageAxes) {
    const CVQVar motors = w.Config()["Hardware"]["Motors"];
    for (const char* axis : {"XT", "YT"})
        for (const char* module : {"VQMarz", "VQTandrel", "VQPI"}) motors[axis][module]["Mode"] = 0;
    Load();
    const auto select = [&](const char* module) {
        const CVQVar stage = SelectedRecordOf("StageXY");
        for (int32_t e = 0; e < stage["Values"].GetSize(); ++e)
            if (static_cast<int32_t>(static_cast<double>(stage["Values"][e])) == Key(module))
                w.Config()["Common"]["MotorPos"]["StageXY"][stage.GetID()] = static_cast<double>(stage["Steps"][e]);
        return static_cast<int32_t>(w.Position("StageXY"));
    };
    ASSERT_EQ(select("VQPI"), Key("VQPI"));
    Idle();
    for (const char* axis : {"XT", "YT"}) {
        SCOPED_TRACE(axis);
        EXPECT_EQ(motors[axis][0].GetID(), Key("VQPI"));
        EXPECT_EQ(motors[axis].GetSize(), 3);
    }
    // A stage without motors under the axes changes nothing.
    ASSERT_EQ(select("VQTandrel"), Key("VQTandrel"));
    motors["XT"]["VQTandrel"].Remove(1);
    Idle();
    EXPECT_EQ(motors["XT"][0].GetID(), Key("VQPI"));
    EXPECT_EQ(motors["YT"][0].GetID(), Key("VQTandrel"));
}

// With every Z choice hidden the Z position is cleared to -1.
TEST_F(ServiceTest, WithEveryZChoiceHiddenTheZPositionIsCleared) {
    Load();
    const CVQVar zPosition = w.Config()["Common"]["MotorPos"]["StageZ"][0];
    Own("StageZ")["Skip"] = -1;
    Idle();
    EXPECT_FALSE(zPosition.Exists()) << "a missing position is not made";
    zPosition = 2.0;
    Idle();
    EXPECT_EQ(static_cast<double>(zPosition), -1.0);
}

// The start takes the stored active instrument into the instrument selector
// and the setup; afterwards the idle pass follows the selector (never a
// position 0) and a new user starts from the stored choice. Keys the module
// does not serve, its own name among them, answer E_NOTIMPL.
TEST_F(ServiceTest, TheActiveInstrumentFollowsTheSelectorAndTheUser) {
    OwnDevice()["ActInstr"] = Key("VQVessar");
    OwnDevice()["ActInstrInd"] = 3;
    Load();
    const CVQVar selector = w.Config()["Common"]["MotorPos"]["Instrument"][Key("VQService")];
    const CVQVar setup = OwnParams()["Setup"]["Instrument"];
    EXPECT_EQ(static_cast<int32_t>(selector), Key("VQVessar"));
    EXPECT_EQ(static_cast<int32_t>(setup), 3);

    for (const char* command : {"VQService", "Closes", "Init"}) {
        CVQParList list("Mode", CVQPar(1));
        EXPECT_EQ(w.Call("VQService", command, &list), static_cast<int32_t>(0x80004001)) << command;
    }

    selector = 0;
    setup = 5;
    EXPECT_EQ(Idle(), 0);
    EXPECT_EQ(static_cast<int32_t>(OwnDevice()["ActInstr"]), Key("VQVessar"));
    EXPECT_EQ(static_cast<int32_t>(OwnDevice()["ActInstrInd"]), 3);

    selector = Key("VQQuintar");
    Idle();
    EXPECT_EQ(static_cast<int32_t>(OwnDevice()["ActInstr"]), Key("VQQuintar"));
    EXPECT_EQ(static_cast<int32_t>(OwnDevice()["ActInstrInd"]), 5);

    // A user logs in: the setup takes the stored index, once.
    OwnDevice()["ActInstrInd"] = 7;
    w.Config()["Common"]["Temp"]["User"]["Name"] = "anna";
    Idle();
    EXPECT_EQ(static_cast<int32_t>(setup), 7);
    setup = 2;
    Idle();
    EXPECT_EQ(static_cast<int32_t>(setup), 2);
    EXPECT_EQ(static_cast<int32_t>(OwnDevice()["ActInstrInd"]), 7);
}

TEST_F(ServiceTest, WithoutAStoredActiveInstrumentTheStartLeavesTheChoiceAlone) {
    OwnDevice()["ActInstr"] = 0;
    OwnDevice()["ActInstrInd"] = 3;
    const CVQVar selector = w.Config()["Common"]["MotorPos"]["Instrument"][Key("VQService")];
    selector = Key("VQQuintar");
    OwnParams()["Setup"]["Instrument"] = 4;
    Load();
    EXPECT_EQ(static_cast<int32_t>(selector), Key("VQQuintar"));
    EXPECT_EQ(static_cast<int32_t>(OwnParams()["Setup"]["Instrument"]), 4);
}

// The start registers the module's ten hooks in their order, each with its
// sub key and kind, the one command object and the module's key as owner:
// the two paint hooks draw the zones before the overlay.
TEST_F(ServiceTest, TheStartRegistersTheTenHooksInTheirOrder) {
    struct Registration {
        std::string name;
        int32_t subKey, kind;
        void* object;
    };
    std::vector<Registration> seen;
    const int32_t own = Key("VQService");
    auto& calls = w.world->Root().Calls();
    calls.Register(VQR_REGISTER_HOOK, VQCallLock::Locked, {});
    calls.Register(VQR_REGISTER_HOOK, VQCallLock::Locked, [&](VQGeneralCall& c, int32_t& r) {
        if (c.p4 && *static_cast<const int32_t*>(c.p4) == own && c.p1)
            seen.push_back({static_cast<const char*>(c.p1), c.i1, c.i2, c.p3});
        r = 0;
        return true;
    });
    Load();
    calls.Register(VQR_REGISTER_HOOK, VQCallLock::Locked, {});
    const struct {
        const char* name;
        int32_t subKey, kind;
    } want[] = {{"Config", 0, VQH_BUILDER},
                {"Service", 0, VQH_BUILDER},
                {"MouseTool", 0, VQH_BUILDER},
                {"MainOverlay", 0, VQH_BUILDER},
                {"Paint", 0, VQH_PAINT},
                {"Mouse", Key("CCD"), VQH_PAINT},
                {"Paint", 0, VQH_PAINT},
                {"Mouse", Key("Laser"), VQH_PAINT},
                {"MotorParam", Key("Objective"), VQH_BUILDER},
                {"Idle", 0, VQH_CALL}};
    ASSERT_EQ(seen.size(), std::size(want));
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].name, want[i].name);
        EXPECT_EQ(seen[i].subKey, want[i].subKey);
        EXPECT_EQ(seen[i].kind, want[i].kind);
        EXPECT_NE(seen[i].object, nullptr);
        EXPECT_EQ(seen[i].object, seen[0].object);
    }
}

// Before the program closes, an open laser shutter is closed (moved to the
// entry nearest 0) and waited for; a closed one is left alone.
TEST_F(ServiceTest, AnOpenLaserShutterIsClosedBeforeTheProgramCloses) {
    Load();
    const CVQVar shutter = w.Config()["Common"]["MotorPos"]["LaserShutter"]["VQSim"];
    shutter = 1;
    ASSERT_EQ(w.Position("LaserShutter"), 1.0);
    EXPECT_EQ(w.Call("VQService", "PreClose", nullptr), 0);
    EXPECT_EQ(w.Position("LaserShutter"), 0.0);
    EXPECT_EQ(w.Call("VQService", "PreClose", nullptr), 0);
    EXPECT_EQ(w.Position("LaserShutter"), 0.0);
}

}  // namespace
}  // namespace service_testing
