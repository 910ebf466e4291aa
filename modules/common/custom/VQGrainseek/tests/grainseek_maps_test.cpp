// One map per selected particle, the finder panel's derived settings, and
// the names the measurement files get.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "grainseek_world.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_motor_codes.h"
#include "platform/os/text.h"
#include "../measurement_names.h"


namespace {

using namespace grainseek_testing;

// The sub-tree of a node as (section, key, value) lines.
std::vector<std::string> Snapshot(const CVQVar& node) {
    VQIniEntries entries;
    node.m_pTree->TreeCall(&node, VQT_WRITE_INI, nullptr, &entries, nullptr);
    std::vector<std::string> lines;
    for (const VQIniEntry& e : entries)
        lines.push_back(kestrola::os::utf16ToUtf8(e.section + u"|" + e.key + u"=" + e.value));
    return lines;
}

struct MapWorld {
    GrainseekWorld w;
    int32_t id = 0;
    MapWorld() {
        // Particle 1: a square; particle 2: a thin diagonal; particle 3: deselected.
        std::vector<float> v = Rectangles(60, 40, {{{4, 4, 14, 12}}, {{40, 4, 46, 8}}});
        for (int32_t k = 0; k < 12; ++k) v[(20 + k) * 60 + 20 + k] = 200.0f;
        for (int32_t k = 0; k < 12; ++k) v[(20 + k) * 60 + 21 + k] = 200.0f;
        id = w.NewImage(60, 40, v);
        w.BrightParticles();
        w.Segment(id);
        w.Doc(id)["SelMode"][0] = 1 << 1;  // the small rectangle
        const CVQVar acq = w.Data()["Cursors"]["Acq"];
        acq["Values"][1]["Acq"]["X"]["Size"] = 7;
        acq["Values"][1]["Acq"]["X"]["Mode"] = 3;
        acq["Values"][1]["Acq"]["Y"]["Mode"] = 6;
        acq["Angle"] = 12.5;
        w.Par()["Params"]["VQAcquisition"]["Map"][0]["Mode"] = 1;
    }
    std::vector<float> Table() { return GrainseekWorld::Get<float>(w.Doc(id)["PartTable"]); }
};

TEST(GrainseekMaps, FullRectanglesOfFixedSizeOverEachSelectedParticle) {
    MapWorld m;
    const std::vector<float> table = m.Table();
    ASSERT_EQ(table.size(), 3u * 15) << static_cast<int32_t>(m.w.Locals()["Count"]) << " mask " << m.w.Doc(m.id)["PartMask"].Exists() << " id " << m.id;
    const auto cursorBefore = Snapshot(m.w.Data()["Cursors"]["Acq"]);
    const auto mapsBefore = Snapshot(m.w.Par()["Params"]["VQAcquisition"]["Map"]);
    m.w.Measure(3, m.id, -1, 5, 4);
    ASSERT_EQ(m.w.Commands().GetSize(), 2) << "the deselected particle gets no map";
    for (int32_t i = 0; i < 2; ++i) {
        const CVQVar note = m.w.Commands()[i];
        const int32_t particle = i == 0 ? 0 : 2;
        EXPECT_EQ(static_cast<int32_t>(note["AcqMode"]), 67108992);
        EXPECT_EQ(static_cast<int32_t>(note["AcqSupMode"]), 16);
        // The user's cursor runs unrotated, its axes without their bit 1.
        EXPECT_EQ(static_cast<int32_t>(note["MapX"]), 1);
        EXPECT_EQ(static_cast<int32_t>(note["MapY"]), 4);
        EXPECT_EQ(static_cast<double>(note["Angle"]), 0.0);
        EXPECT_EQ(static_cast<int32_t>(note["SizeX"]), 5);
        EXPECT_EQ(static_cast<int32_t>(note["SizeY"]), 4);
        EXPECT_FALSE(note["Mask"].Exists());
        EXPECT_EQ(static_cast<double>(note["Rect"][0]), table[particle * 15 + 10]);
        EXPECT_EQ(static_cast<double>(note["Rect"][1]), table[particle * 15 + 12]);
        EXPECT_EQ(static_cast<double>(note["Rect"][3]), table[particle * 15 + 13]);
        EXPECT_EQ(static_cast<int32_t>(note["MapModes"][0]), 3);
    }
    EXPECT_EQ(Snapshot(m.w.Data()["Cursors"]["Acq"]), cursorBefore);
    EXPECT_EQ(Snapshot(m.w.Par()["Params"]["VQAcquisition"]["Map"]), mapsBefore);
    EXPECT_FALSE(m.w.Locals()["Temp"]["Cursor"].Exists());
}

// A particle whose class is excluded is skipped as a deselected one is.
TEST(GrainseekMaps, AnExcludedClassGetsNoMap) {
    MapWorld m;
    const std::vector<float> table = m.Table();
    m.w.Doc(m.id)["SelMode"][0] = 0;
    m.w.Doc(m.id)["ClassMode"][0] = 1 << 0;
    m.w.Measure(3, m.id, -1, 5, 4);
    ASSERT_EQ(m.w.Commands().GetSize(), 2);
    EXPECT_EQ(static_cast<double>(m.w.Commands()[0]["Rect"][0]), table[1 * 15 + 10]);
    EXPECT_EQ(static_cast<double>(m.w.Commands()[1]["Rect"][0]), table[2 * 15 + 10]);
}

TEST(GrainseekMaps, ParticleMasksHoldOnlyPointsOnTheParticle) {
    MapWorld m;
    m.w.Measure(1, m.id, -1, 12, 12);
    ASSERT_EQ(m.w.Commands().GetSize(), 2);
    const CVQVar diagonal = m.w.Commands()[1];
    const std::vector<uint8_t> bits = GrainseekWorld::Get<uint8_t>(diagonal["Mask"]);
    const std::vector<int32_t> mask = GrainseekWorld::Get<int32_t>(m.w.Doc(m.id)["PartMask"]);
    const std::vector<float> table = m.Table();
    const float* r = table.data() + 2 * 15;
    int32_t set = 0;
    for (int32_t row = 0; row < 12; ++row)
        for (int32_t c = 0; c < 12; ++c) {
            const int32_t k = row * 12 + c;
            if (!((bits[k / 8] >> (k % 8)) & 1)) continue;
            ++set;
            const int32_t x = static_cast<int32_t>(r[10] + c * (r[12] - r[10]) / 11 + 0.5);
            const int32_t y = static_cast<int32_t>(r[11] + row * (r[13] - r[11]) / 11 + 0.5);
            EXPECT_EQ(mask[y * 60 + x] & 0x7FFFFFFF, 3) << "point " << c << ", " << row;
        }
    EXPECT_GE(set, 12);
    EXPECT_LT(set, 40) << "a thin particle covers a small part of its box";
}

// A stored table may carry an index column no finder writes: the particle
// then owns no pixel of the mask and its map keeps only the centre point.
TEST(GrainseekMaps, AParticleIndexBeyondTheLabelsGivesTheCentrePointOnly) {
    for (const float index : {std::numeric_limits<float>::quiet_NaN(), 3e9f, 2147483647.0f, -1e12f}) {
        MapWorld m;
        std::vector<float> table = m.Table();
        table[14] = index;
        GrainseekWorld::Put(m.w.Doc(m.id)["PartTable"], VQ_FLOAT, table.data(),
                            static_cast<int32_t>(table.size()));
        m.w.Measure(1, m.id, -1, 5, 4);
        ASSERT_EQ(m.w.Commands().GetSize(), 2) << index;
        const std::vector<uint8_t> bits = GrainseekWorld::Get<uint8_t>(m.w.Commands()[0]["Mask"]);
        ASSERT_EQ(bits.size(), 3u) << index;
        const int32_t centre = 2 * 5 + 2;
        for (int32_t k = 0; k < 20; ++k)
            EXPECT_EQ((bits[k / 8] >> (k % 8)) & 1, k == centre ? 1 : 0) << index << " point " << k;
    }
}

TEST(GrainseekMaps, CoverageFromLaserAndAperture) {
    MapWorld m;
    m.w.Config()["Hardware"]["RunMode"] = 1;
    const CVQVar laser = m.w.Config()["Hardware"]["Motors"]["Laser"]["VQSim"];
    laser["Mode"] = VQMM_SIMULATED;
    laser["Af"] = 0.001;
    m.w.Config()["Common"]["MotorPos"]["Laser"]["VQSim"] = 532000;
    m.w.Config()["Hardware"]["Motors"]["Objective"][0]["NAs"][0] = 0.9;
    // A box of 10 x 10: the image's axis runs in steps of 1.
    std::vector<float> v = Rectangles(40, 40, {{{5, 5, 16, 16}}});
    const int32_t id = m.w.NewImage(40, 40, v);
    m.w.Segment(id);
    m.w.Measure(0x2000 | 2, id, -1, 100, 0);
    ASSERT_GE(m.w.Commands().GetSize(), 1);
    const CVQVar note = m.w.Commands()[m.w.Commands().GetSize() - 1];
    EXPECT_EQ(static_cast<int32_t>(note["SizeX"]), 16);
    EXPECT_EQ(static_cast<int32_t>(note["SizeY"]), 16);
}

// The aperture is the one of the objective in use: the selector's device,
// its motor entry, then the entry's aperture list; none (0) counts as 1.
// 100 % of a 10 x 10 box at 532: NA 0.9 gives 16 x 16 points, NA 1 gives
// 17 x 17, NA 0.5 gives 9 x 9.
TEST(GrainseekMaps, CoverageTakesTheApertureOfTheObjectiveInUse) {
    const struct {
        const char* what;
        bool entryTwo;  // the selector's device 1 names motor entry 2
        double entryTwoNa, entryZeroNa;
        int32_t points;
    } cases[] = {
        {"the selected objective's aperture", true, 0.9, 0.5, 16},
        {"no aperture there counts as 1", true, 0.0, 0.5, 17},
        {"no selector: entry 0", false, 0.9, 0.5, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MapWorld m;
        m.w.Config()["Hardware"]["RunMode"] = 1;
        const CVQVar laser = m.w.Config()["Hardware"]["Motors"]["Laser"]["VQSim"];
        laser["Mode"] = VQMM_SIMULATED;
        laser["Af"] = 0.001;
        m.w.Config()["Common"]["MotorPos"]["Laser"]["VQSim"] = 532000;
        if (c.entryTwo) {
            m.w.Config()["Hardware"]["Selectors"]["Objective"] = 1;
            m.w.Config()["Common"]["MotorPos"][1][0] = 2;
        }
        m.w.Config()["Hardware"]["Motors"]["Objective"][2]["NAs"][0] = c.entryTwoNa;
        m.w.Config()["Hardware"]["Motors"]["Objective"][0]["NAs"][0] = c.entryZeroNa;
        std::vector<float> v = Rectangles(40, 40, {{{5, 5, 16, 16}}});
        const int32_t id = m.w.NewImage(40, 40, v);
        m.w.Segment(id);
        m.w.Measure(0x2000 | 3, id, -1, 100, 0);
        ASSERT_EQ(m.w.Commands().GetSize(), 1);
        EXPECT_EQ(static_cast<int32_t>(m.w.Commands()[0]["SizeX"]), c.points);
        EXPECT_EQ(static_cast<int32_t>(m.w.Commands()[0]["SizeY"]), c.points);
    }
}

// Step sizes in the image's units: the counts are the box's width and
// height over the steps, rounded, at least 3 along X and 2 along Y and at
// most 256 along both.
TEST(GrainseekMaps, StepSizesGiveTheCountsOfEachBoxWithinTheirLimits) {
    const struct {
        double sizeX, sizeY;
    } steps[] = {{2, 2}, {3, 1.5}, {1000, 1000}, {0.01, 0.02}};
    for (const auto& step : steps) {
        SCOPED_TRACE(testing::Message() << step.sizeX << " x " << step.sizeY);
        MapWorld m;
        const std::vector<float> table = m.Table();
        m.w.Measure(0x1000 | 3, m.id, -1, step.sizeX, step.sizeY);
        ASSERT_EQ(m.w.Commands().GetSize(), 2);
        for (int32_t i = 0; i < 2; ++i) {
            const float* r = table.data() + (i == 0 ? 0 : 2) * 15;
            const double w = std::fabs(static_cast<double>(r[12]) - r[10]);
            const double h = std::fabs(static_cast<double>(r[13]) - r[11]);
            const long nx = std::clamp(std::lround(w / step.sizeX), 3L, 256L);
            const long ny = std::clamp(std::lround(h / step.sizeY), 2L, 256L);
            EXPECT_EQ(static_cast<int32_t>(m.w.Commands()[i]["SizeX"]), nx) << i;
            EXPECT_EQ(static_cast<int32_t>(m.w.Commands()[i]["SizeY"]), ny) << i;
        }
    }
}

// A one-column particle has a box without width: in coverage mode it keeps
// the counts it starts with, here 100 x 0, a grid without a point. It gets
// no map; the particles after it still do.
TEST(GrainseekMaps, ABoxWithoutAreaFirstInCoverageModeGetsNoMap) {
    for (const int32_t type : {2, 3}) {
        MapWorld m;
        std::vector<float> v = Rectangles(40, 40, {{{5, 5, 6, 16}}, {{20, 5, 31, 16}}});
        const int32_t id = m.w.NewImage(40, 40, v);
        m.w.Segment(id);
        const std::vector<float> table = GrainseekWorld::Get<float>(m.w.Doc(id)["PartTable"]);
        ASSERT_EQ(table.size(), 2u * 15) << type;
        ASSERT_EQ(table[10], table[12]) << "the first box has no width";
        m.w.Measure(0x2000 | type, id, -1, 100, 0);
        ASSERT_EQ(m.w.Commands().GetSize(), 1) << type;
        EXPECT_EQ(static_cast<double>(m.w.Commands()[0]["Rect"][0]), table[15 + 10]) << type;
        EXPECT_GE(static_cast<int32_t>(m.w.Commands()[0]["SizeY"]), 2) << type;
    }
}

// Particle data of the wrong kind or missing ends the run before anything is
// touched; a table with an incomplete last record maps its complete ones.
TEST(GrainseekMaps, DamagedParticleDataMapsNothingAndAShortTableOnlyItsCompleteRecords) {
    enum Damage { kIntTable, kFloatMask, kNoMask, kNoTable, kShortTable };
    for (const Damage damage : {kIntTable, kFloatMask, kNoMask, kNoTable, kShortTable}) {
        MapWorld m;
        const CVQVar doc = m.w.Doc(m.id);
        std::vector<float> table = m.Table();
        ASSERT_EQ(table.size(), 3u * 15);
        const std::vector<int32_t> mask = GrainseekWorld::Get<int32_t>(doc["PartMask"]);
        switch (damage) {
            case kIntTable: {
                std::vector<int32_t> ints(table.begin(), table.end());
                doc["PartTable"].Remove(1);
                GrainseekWorld::Put(doc["PartTable"], VQ_INT, ints.data(), static_cast<int32_t>(ints.size()));
                break;
            }
            case kFloatMask: {
                std::vector<float> floats(mask.begin(), mask.end());
                doc["PartMask"].Remove(1);
                GrainseekWorld::Put(doc["PartMask"], VQ_FLOAT, floats.data(), static_cast<int32_t>(floats.size()));
                break;
            }
            case kNoMask:
                doc["PartMask"].Remove(1);
                break;
            case kNoTable:
                doc["PartTable"].Remove(1);
                break;
            case kShortTable:
                // Two complete records (the second deselected) and seven floats of a third.
                table.resize(2 * 15 + 7);
                doc["PartTable"].Remove(1);
                GrainseekWorld::Put(doc["PartTable"], VQ_FLOAT, table.data(), static_cast<int32_t>(table.size()));
                break;
        }
        const auto cursorBefore = Snapshot(m.w.Data()["Cursors"]["Acq"]);
        m.w.Measure(1, m.id, -1, 5, 4);
        EXPECT_EQ(Snapshot(m.w.Data()["Cursors"]["Acq"]), cursorBefore) << damage;
        if (damage != kShortTable) {
            EXPECT_EQ(m.w.Commands().GetSize(), 0) << damage;
            continue;
        }
        ASSERT_EQ(m.w.Commands().GetSize(), 1);
        EXPECT_EQ(static_cast<double>(m.w.Commands()[0]["Rect"][0]), table[10]);
    }
}

TEST(GrainseekMaps, SizesThatDoNotQualifyTouchNothing) {
    MapWorld m;
    const auto cursorBefore = Snapshot(m.w.Data()["Cursors"]["Acq"]);
    m.w.Measure(3, m.id, -1, 1, 4);
    m.w.Measure(0x1000 | 3, m.id, -1, 0, 4);
    EXPECT_EQ(m.w.Commands().GetSize(), 0);
    EXPECT_EQ(Snapshot(m.w.Data()["Cursors"]["Acq"]), cursorBefore);
}

// Fixed point counts whose mask cannot be held (10^6 x 10^6 points, or
// counts beyond the integer range) end the run without a map and with the
// user's cursor put back; the full rectangle needs no mask and goes out.
TEST(GrainseekMaps, APointMaskTooLargeToHoldEndsTheRunAndRestoresTheCursor) {
    MapWorld m;
    const auto cursorBefore = Snapshot(m.w.Data()["Cursors"]["Acq"]);
    m.w.Measure(1, m.id, -1, 1e6, 1e6);
    m.w.Measure(1, m.id, -1, 5e9, 5e9);
    EXPECT_EQ(m.w.Commands().GetSize(), 0);
    EXPECT_EQ(Snapshot(m.w.Data()["Cursors"]["Acq"]), cursorBefore);
    m.w.Measure(3, m.id, -1, 5e9, 4);
    ASSERT_EQ(m.w.Commands().GetSize(), 2);
    EXPECT_EQ(static_cast<int32_t>(m.w.Commands()[0]["SizeX"]), INT32_MAX);
}

TEST(GrainseekMaps, EachMapIsAveragedIntoTheCollectionAndSavedByParticle) {
    MapWorld m;
    m.w.Locals()["Temp"]["Measurement"] = 1;
    const std::filesystem::path folder = m.w.folder / "maps";
    std::filesystem::create_directories(folder);
    const std::u16string base = kestrola::os::utf8ToUtf16((folder / "Run").string());
    m.w.Measure(2, m.id, -1, 4, 3, base.c_str());
    ASSERT_EQ(m.w.Commands().GetSize(), 2);
    EXPECT_TRUE(std::filesystem::exists(folder / "Run_map_particle_01.k6m"));
    EXPECT_TRUE(std::filesystem::exists(folder / "Run_map_particle_03.k6m"));
    EXPECT_FALSE(std::filesystem::exists(folder / "Run_map_particle_02.k6m")) << "deselected";
    const CVQVar links = m.w.Data()["Depends"][m.id]["Particle"];
    ASSERT_EQ(links.GetSize(), 1);
    const CVQVar collection = m.w.Doc(links[0]);
    const int32_t length = collection["Matrix"]["Axis"][1]["Values"].Call(0, nullptr, 0, VQT_GET_BLOCK_SIZE);
    const std::vector<float> rows = GrainseekWorld::Get<float>(collection["Matrix"]["Axis"][0]["Values"]);
    ASSERT_EQ(rows.size(), static_cast<size_t>(2 * length)) << "one averaged row per mapped particle";
    EXPECT_GT(rows[length], 0.0f);
    EXPECT_FALSE(collection["Temp"]["MaxRow"].Exists()) << "all rows show after a map type 2";
    const int32_t acquired = m.w.Commands()[0]["DataID"];
    EXPECT_FALSE(m.w.Doc(acquired).Exists()) << "the map document is closed once saved";
}

// A sequencer that keeps a masked map as every grid line with the point mask
// beside it (the lines off the particle hold zeros): the map's average is
// taken over its acquired points only. The hook turns each compact map of the
// stand-in into that form when its acquisition starts and notes the mean of
// its acquired spectra.
struct MaskedMaps {
    GrainseekWorld* world = nullptr;
    std::vector<std::vector<float>> means;
};

int32_t SpreadOverTheMask(void* object, intptr_t event, intptr_t dataID, CVQStatus*) {
    auto& s = *static_cast<MaskedMaps*>(object);
    if (event != 3) return 0;
    const CVQVar commands = s.world->Commands();
    const CVQVar note = commands[commands.GetSize() - 1];
    const std::vector<uint8_t> mask = GrainseekWorld::Get<uint8_t>(note["Mask"]);
    const int32_t cells = static_cast<int32_t>(note["SizeX"]) * static_cast<int32_t>(note["SizeY"]);
    const CVQVar axes = s.world->Doc(static_cast<int32_t>(dataID))["Matrix"]["Axis"];
    const std::vector<float> compact = GrainseekWorld::Get<float>(axes[0]["Values"]);
    const int32_t length = axes[1]["Values"].Call(0, nullptr, 0, VQT_GET_BLOCK_SIZE);
    if (mask.empty() || length <= 0) return 0;
    std::vector<float> lines(static_cast<size_t>(cells) * length, 0.0f), mean(static_cast<size_t>(length), 0.0f);
    const int32_t acquired = static_cast<int32_t>(compact.size()) / length;
    for (int32_t cell = 0, row = 0; cell < cells && row < acquired; ++cell) {
        if (!(mask[cell / 8] >> (cell % 8) & 1)) continue;
        for (int32_t i = 0; i < length; ++i) {
            lines[static_cast<size_t>(cell) * length + i] = compact[static_cast<size_t>(row) * length + i];
            mean[i] += compact[static_cast<size_t>(row) * length + i] / static_cast<float>(acquired);
        }
        ++row;
    }
    std::vector<float> index(static_cast<size_t>(cells));
    for (int32_t k = 0; k < cells; ++k) index[k] = static_cast<float>(k + 1);
    GrainseekWorld::Put(axes[0]["Values"], VQ_FLOAT, lines.data(), cells * length);
    GrainseekWorld::Put(axes[0]["Mask"], VQ_BYTES, mask.data(), static_cast<int32_t>(mask.size()), 1);
    GrainseekWorld::Put(axes[2]["Values"], VQ_FLOAT, index.data(), cells);
    s.means.push_back(mean);
    return 0;
}

TEST(GrainseekMaps, AMaskedMapIsAveragedOverItsAcquiredPointsOnly) {
    MapWorld m;
    m.w.Locals()["Temp"]["Measurement"] = 1;
    MaskedMaps spread;
    spread.world = &m.w;
    static const int32_t owner = 0x5EED;
    ASSERT_EQ(VQRegisterHook(&m.w.Root(), "AcqTrigger", SpreadOverTheMask, &spread, 0, VQH_CALL2, &owner, m.w.Ctx()),
              0);
    m.w.Measure(1, m.id, -1, 12, 12);  // map type 1: a point mask per particle
    ASSERT_EQ(m.w.Commands().GetSize(), 2);
    ASSERT_EQ(spread.means.size(), 2u);
    const CVQVar links = m.w.Data()["Depends"][m.id]["Particle"];
    ASSERT_EQ(links.GetSize(), 1);
    const CVQVar collection = m.w.Doc(links[0]);
    const int32_t length = collection["Matrix"]["Axis"][1]["Values"].Call(0, nullptr, 0, VQT_GET_BLOCK_SIZE);
    const std::vector<float> rows = GrainseekWorld::Get<float>(collection["Matrix"]["Axis"][0]["Values"]);
    ASSERT_EQ(rows.size(), static_cast<size_t>(2 * length));
    for (int32_t r = 0; r < 2; ++r)
        for (int32_t i = 0; i < length; ++i)
            ASSERT_NEAR(rows[static_cast<size_t>(r) * length + i], spread.means[r][i], 1e-5 * std::fabs(spread.means[r][i]))
                << r << " " << i;
}

// What each map type keeps: type 1 its shown row and no map file, types 2
// and 3 every row shown and one file per particle; the map documents are
// closed. Afterwards a "Background" pass without a new acquisition and an
// event 9 during a map change nothing.
TEST(GrainseekMaps, EachMapTypeKeepsItsRowsAndFiles) {
    for (const int32_t type : {1, 2, 3}) {
        MapWorld m;
        m.w.Locals()["Temp"]["Measurement"] = 1;
        const std::filesystem::path folder = m.w.folder / "types";
        std::filesystem::create_directories(folder);
        const std::u16string base = kestrola::os::utf8ToUtf16((folder / "Run").string());
        m.w.Measure(type, m.id, -1, 4, 3, base.c_str());
        ASSERT_EQ(m.w.Commands().GetSize(), 2) << type;
        const CVQVar links = m.w.Data()["Depends"][m.id]["Particle"];
        ASSERT_EQ(links.GetSize(), 1) << type;
        const int32_t collection = links[0];
        const CVQVar c = m.w.Doc(collection);
        EXPECT_EQ(c["Temp"]["MaxRow"].Exists(), type == 1) << type;
        EXPECT_EQ(std::filesystem::exists(folder / "Run_map_particle_01.k6m"), type != 1) << type;
        EXPECT_EQ(std::filesystem::exists(folder / "Run_map_particle_03.k6m"), type != 1) << type;
        EXPECT_FALSE(m.w.Doc(static_cast<int32_t>(m.w.Commands()[1]["DataID"])).Exists()) << type;
        const auto before = Snapshot(m.w.Data()["Datas"]);
        m.w.Hooks("Background");
        const int32_t other = m.w.NewImage(4, 2, std::vector<float>(8, 1.0f));
        m.w.Locals()["Temp"]["AcqID"] = other;
        VQCallHooks(&m.w.Root(), "AcqTrigger", 9, other, m.w.Ctx());
        EXPECT_FALSE(m.w.Doc(other)["SubType"].Exists()) << type;
        m.w.Doc(other).Remove(1);
        EXPECT_EQ(Snapshot(m.w.Data()["Datas"]), before) << type;
        EXPECT_EQ(links.GetSize(), 1) << type;
    }
}

TEST(GrainseekMaps, FileNamesOfTilesAndParticles) {
    EXPECT_EQ(ParticleImageName(u"Run", 2, 0), u"Run_01_03.k6i");
    EXPECT_EQ(ParticleMapName(u"Run", 2, 0, 4), u"Run_map_particle_01_03_05.k6m");
    EXPECT_EQ(ParticleImageName(u"Run", -1, 0), u"Run.k6i");
    EXPECT_EQ(ParticleMapName(u"Run", -1, 0, 4), u"Run_map_particle_05.k6m");
    // The highest indexes a request can carry count on instead of wrapping.
    EXPECT_EQ(ParticleImageName(u"Run", INT32_MAX, INT32_MAX), u"Run_2147483648_2147483648.k6i");
    EXPECT_EQ(ParticleMapName(u"Run", -1, 0, INT32_MAX), u"Run_map_particle_2147483648.k6m");
}

TEST(GrainseekPanel, AutomaticThresholdDerivesModeAndLimits) {
    GrainseekWorld w;
    const CVQVar s = w.Settings();
    s["ThrAuto"] = 1;
    s["Background"] = 1;
    const CVQVar bins = w.Data()["Cursors"]["HistoGrad"]["Values"][3]["Bin"];
    bins[0] = 200.0;
    bins[1] = 50.0;
    w.BuildPanel();
    EXPECT_EQ(static_cast<int32_t>(s["ThrMode"]), 1);
    EXPECT_EQ(static_cast<int32_t>(s["ThrAuto"]), 3);
    const auto edits = w.panel.Of(VQW_KIND_EDIT);
    ASSERT_GE(edits.size(), 2u);
    EXPECT_TRUE(edits[0]->flags & VQWF_DISABLED);
    EXPECT_TRUE(edits[1]->flags & VQWF_DISABLED);
    EXPECT_DOUBLE_EQ(static_cast<double>(bins[0]), 50.0) << "the cursors are put in order";
    EXPECT_DOUBLE_EQ(static_cast<double>(bins[1]), 200.0);
    EXPECT_DOUBLE_EQ(static_cast<double>(s["Low"]), 200.0 * 100 / 255);
    EXPECT_DOUBLE_EQ(static_cast<double>(s["High"]), 50.0 * 100 / 255);
    s["ThrAuto"] = 0;
    w.BuildPanel();
    EXPECT_EQ(static_cast<int32_t>(s["ThrMode"]), 3);
    EXPECT_EQ(static_cast<int32_t>(s["ThrAuto"]) & 2, 0);
    EXPECT_FALSE(w.panel.Of(VQW_KIND_EDIT)[0]->flags & VQWF_DISABLED);
}

// While a cursor is dragged (the left button held) reversed cursors stay
// as they are: the smaller one, now Bin/1, gives "High" and its edit field
// comes first.
TEST(GrainseekPanel, ReversedCursorsStayWhileOneIsDragged) {
    GrainseekWorld w;
    const CVQVar s = w.Settings();
    const CVQVar bins = w.Data()["Cursors"]["HistoGrad"]["Values"][3]["Bin"];
    bins[0] = 200.0;
    bins[1] = 50.0;
    w.Root().Calls().Register(VQR_DELAY_REFRESH, VQCallLock::Unlocked, {});
    w.Root().Calls().Register(VQR_DELAY_REFRESH, VQCallLock::Unlocked, [](VQGeneralCall& c, int32_t& r) {
        if (c.p1) *static_cast<int32_t*>(c.p1) = 1;
        r = 0;
        return true;
    });
    w.BuildPanel();
    EXPECT_DOUBLE_EQ(static_cast<double>(bins[0]), 200.0);
    EXPECT_DOUBLE_EQ(static_cast<double>(bins[1]), 50.0);
    EXPECT_DOUBLE_EQ(static_cast<double>(s["Low"]), 200.0 * 100 / 255);
    EXPECT_DOUBLE_EQ(static_cast<double>(s["High"]), 50.0 * 100 / 255);
    const auto edits = w.panel.Of(VQW_KIND_EDIT);
    ASSERT_GE(edits.size(), 2u);
    EXPECT_EQ(edits[0]->node.GetID(), 1) << "the smaller position first";
    EXPECT_EQ(edits[1]->node.GetID(), 0);
}

// Each section has its fold button in the title row, unless the skin puts
// the expanders on the left.
TEST(GrainseekPanel, TheSectionsFoldButtonsFollowTheSkin) {
    GrainseekWorld w;
    const CVQVar custom = w.Config()["Setup"]["Custom"];
    custom["Skin"] = 1;
    const struct {
        int32_t skinMode;
        size_t buttons;
    } cases[] = {{0, 3}, {VQ_SKIN_NO_HEADER_PICTURE, 3}, {VQ_SKIN_LEFT_EXPANDERS, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.skinMode);
        custom["SkinMode"][1] = c.skinMode;
        w.BuildPanel();
        const auto buttons = w.panel.Of(VQW_KIND_COLLAPSE);
        EXPECT_EQ(buttons.size(), c.buttons);
        for (const auto* button : buttons) {
            EXPECT_EQ(button->flags, 0x80004u);
            EXPECT_EQ(button->image, "Plus") << "the picture, not a caption";
            EXPECT_TRUE(button->text.empty());
            EXPECT_TRUE(button->hasNode);
        }
        EXPECT_EQ(w.panel.Of(VQW_KIND_FRAME).size(), 3u);
    }
}

TEST(GrainseekPanel, FilterPassListGrowsAndShrinks) {
    GrainseekWorld w;
    const CVQVar s = w.Settings();
    w.BuildPanel();
    EXPECT_EQ(static_cast<int32_t>(s["ProcMode"]), 3) << "a fresh tree";
    EXPECT_EQ(static_cast<double>(s["MinArea"]), 0.0);
    EXPECT_EQ(w.panel.Of(VQW_KIND_COMBO).size(), 2u + 1u)
        << "one empty pass row and the edge width";
    EXPECT_NE(w.panel.Find(VQW_KIND_LABEL, "\xB5m\xB2"), nullptr);
    s["ProcMethod"][0] = 2;  // "Dilate" chosen in the empty row
    w.BuildPanel();
    EXPECT_EQ(static_cast<int32_t>(s["ProcCount"]), 1);
    EXPECT_EQ(static_cast<int32_t>(s["ProcSize"][0]), 2);
    s["ProcCount"] = 2;
    s["ProcMethod"][0] = 1;
    s["ProcSize"][0] = 1;
    s["ProcMethod"][1] = 3;
    s["ProcSize"][1] = 2;
    s["ProcMethod"][0] = 0;  // the first pass set to the empty item
    w.BuildPanel();
    EXPECT_EQ(static_cast<int32_t>(s["ProcCount"]), 1);
    EXPECT_EQ(static_cast<int32_t>(s["ProcMethod"][0]), 3);
    EXPECT_EQ(static_cast<int32_t>(s["ProcSize"][0]), 2);
}

// A pass removed from the list moves the rows below it up, the empty last
// row with them: a structure already chosen there stays.
TEST(GrainseekPanel, ARemovedPassMovesTheEmptyRowUpWithWhatItHolds) {
    GrainseekWorld w;
    const CVQVar s = w.Settings();
    s["ProcCount"] = 2;
    s["ProcMethod"][0] = 0;  // the first pass set to the empty item
    s["ProcSize"][0] = 1;
    s["ProcMethod"][1] = 4;
    s["ProcSize"][1] = 3;
    s["ProcMethod"][2] = 0;  // the empty row, with "5x5" chosen in it
    s["ProcSize"][2] = 2;
    w.BuildPanel();
    EXPECT_EQ(static_cast<int32_t>(s["ProcCount"]), 1);
    const int32_t rows[][2] = {{4, 3}, {0, 2}};
    for (int32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(static_cast<int32_t>(s["ProcMethod"][i]), rows[i][0]);
        EXPECT_EQ(static_cast<int32_t>(s["ProcSize"][i]), rows[i][1]);
    }
    const auto combos = w.panel.Of(VQW_KIND_COMBO);
    ASSERT_EQ(combos.size(), 2u * 2 + 1) << "two rows and the edge width";
    EXPECT_TRUE(w.panel.Balanced());
}

// A pass count the stored passes do not bear out (a damaged parameter file)
// is bounded by them: a negative count still shows the empty row to add a
// pass to, and a count far past the passes is the passes held.
TEST(GrainseekPanel, APassCountPastTheStoredPassesIsBoundedByThem) {
    const struct {
        int32_t count, passes, rows;
    } cases[] = {{-3, 0, 1}, {3000, 2, 3}, {2, 2, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        GrainseekWorld w;
        const CVQVar s = w.Settings();
        s["ProcCount"] = c.count;
        for (int32_t i = 0; i < c.passes; ++i) {
            s["ProcMethod"][i] = i + 1;
            s["ProcSize"][i] = 1;
        }
        w.BuildPanel();
        EXPECT_EQ(static_cast<int32_t>(s["ProcCount"]), c.passes);
        EXPECT_EQ(w.panel.Of(VQW_KIND_COMBO).size(), 2u * c.rows + 1) << "rows and the edge width";
        for (int32_t i = 0; i < c.passes; ++i)
            EXPECT_EQ(static_cast<int32_t>(s["ProcMethod"][i]), i + 1);
        EXPECT_TRUE(w.panel.Balanced());
    }
}

// The rows that follow the modes: the limits row disabled while both limits
// apply with bit 1 of "SegmMode", the cursor region only with both limits,
// and the display colours disabled by the bits that hide what they colour;
// bit 1 of "ColorMode" is cleared by every build.
TEST(GrainseekPanel, RowsAndColourBoxesAreEnabledByTheirModes) {
    GrainseekWorld w;
    const CVQVar s = w.Settings();
    const auto rowFlags = [&](int32_t number) -> uint32_t {
        const int32_t key = static_cast<int32_t>(GetHash("VQGrainseek"));
        for (const auto& wid : w.panel.widgets)
            if (wid.kind == VQW_KIND_GRID && wid.layout == static_cast<int32_t>(static_cast<uint32_t>(key) + number))
                return wid.flags;
        ADD_FAILURE() << "no row " << number;
        return 0;
    };
    struct Case {
        int32_t thrAuto, background, segmMode;
        bool regionOff;
    } cases[] = {{0, 0, 0, false}, {0, 0, 2, false}, {1, 1, 0, true}, {1, 0, 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.thrAuto << " " << c.segmMode);
        s["ThrAuto"] = c.thrAuto;
        s["Background"] = c.background;
        s["SegmMode"] = c.segmMode;
        s["ThrMode"] = 3;  // as the last build left it in manual mode
        w.BuildPanel();
        // Read before the build derives the mode: both limits applied.
        EXPECT_EQ((rowFlags(181) & VQWF_DISABLED) != 0, (c.segmMode & 2) != 0);
        EXPECT_EQ((rowFlags(199) & VQWF_DISABLED) != 0, c.regionOff);
        const auto* region = w.panel.Find(VQW_KIND_LABEL, "Cursor region");
        ASSERT_NE(region, nullptr);
        EXPECT_EQ((region->flags & VQWF_DISABLED) != 0, c.regionOff);
        for (const char* radio : {"Light background", "Dark background"})
            EXPECT_EQ((w.panel.Find(VQW_KIND_RADIO, radio)->flags & VQWF_DISABLED) != 0, c.thrAuto == 0) << radio;
    }
    // Display: which colour box is disabled under which "ColorMode".
    const auto boxOff = [&](const char* node) {
        for (const auto& wid : w.panel.widgets)
            if (wid.kind == 29 && wid.hasNode && wid.node.GetID() == static_cast<int32_t>(GetHash(node)))
                return (wid.flags & VQWF_DISABLED) != 0;
        ADD_FAILURE() << "no colour box on " << node;
        return false;
    };
    struct Display {
        int32_t mode;
        bool area, edge, back, centre, number;
    } displays[] = {{0, false, false, true, false, true},
                    {0x1 | 0x2, true, false, true, false, true},
                    {0x100, true, false, true, false, true},
                    {0x4 | 0x8, false, true, true, true, true},
                    {0x20 | 0x1000, false, false, false, false, false}};
    for (const Display& d : displays) {
        SCOPED_TRACE(d.mode);
        s["ColorMode"] = d.mode;
        w.BuildPanel();
        EXPECT_EQ(static_cast<int32_t>(s["ColorMode"]), d.mode & ~2);
        EXPECT_EQ(boxOff("ColorArea"), d.area);
        EXPECT_EQ(boxOff("ColorEdge"), d.edge);
        EXPECT_EQ(boxOff("ColorBack"), d.back);
        EXPECT_EQ(boxOff("ColorCenter"), d.centre);
        EXPECT_EQ(boxOff("ColorNumber"), d.number);
        const PanelRecorder::Widget* width = nullptr;
        for (const auto& wid : w.panel.widgets)
            if (wid.kind == VQW_KIND_COMBO && wid.hasNode && wid.node.GetID() == static_cast<int32_t>(GetHash("WidthEdge")))
                width = &wid;
        ASSERT_NE(width, nullptr);
        EXPECT_EQ((width->flags & VQWF_DISABLED) != 0, d.edge);
    }
}

// An empty colour node shows the colour its box offers: the widget service
// takes the offered colour from the box's first value word.
TEST(GrainseekPanel, EmptyColourBoxesOfferTheirColours) {
    GrainseekWorld w;
    w.BuildPanel();
    const struct {
        const char* node;
        int32_t offered;
        uint32_t flags;
    } boxes[] = {{"ColorArea", 0xFF7F00, 1}, {"ColorEdge", 0x00FF00, 1}, {"ColorBack", 0x7F7F7F, 1},
                 {"ColorCenter", 0x0000FF, 0}, {"ColorNumber", 0x0000FF, 0}};
    for (const auto& box : boxes) {
        SCOPED_TRACE(box.node);
        const PanelRecorder::Widget* found = nullptr;
        for (const auto& wid : w.panel.widgets)
            if (wid.kind == 29 && wid.hasNode && wid.node.GetID() == static_cast<int32_t>(GetHash(box.node)))
                found = &wid;
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->a, box.offered);
        EXPECT_EQ(found->flags & ~VQWF_DISABLED, box.flags);
        EXPECT_EQ(found->key, static_cast<int32_t>(GetHash("VQGrainseek"))) << "stores only";
        EXPECT_EQ(found->method, nullptr);
    }
}

// Without the acquisition side (application flag 0x400) the analysis's
// experiment widgets are left out; its threshold widgets and the rest of
// the panel stay as they are.
TEST(GrainseekPanel, NoExperimentWidgetsWithoutAcquisition) {
    GrainseekWorld w;
    w.LoadParticler();
    const auto build = [&](int32_t appFlags) {
        w.Root().Calls().Register(VQR_APP_FLAGS, VQCallLock::Unlocked, {});
        w.Root().Calls().Register(VQR_APP_FLAGS, VQCallLock::Unlocked,
                                  [appFlags](VQGeneralCall&, int32_t& r) {
                                      r = appFlags;
                                      return true;
                                  });
        w.BuildPanel();
        EXPECT_TRUE(w.panel.Balanced());
        std::vector<std::string> seen;
        for (const auto& wid : w.panel.widgets) seen.push_back(std::to_string(wid.kind) + " " + wid.text);
        return seen;
    };
    const std::vector<std::string> full = build(0), without = build(0x400);
    const auto thresholds = [](const std::vector<std::string>& seen) {
        return std::find(seen.begin(), seen.end(), std::to_string(VQW_KIND_FRAME) + " Thresholds") - seen.begin();
    };
    const auto fullAt = thresholds(full), withoutAt = thresholds(without);
    ASSERT_LT(fullAt, static_cast<std::ptrdiff_t>(full.size()));
    ASSERT_LT(withoutAt, static_cast<std::ptrdiff_t>(without.size()));
    EXPECT_GT(fullAt, withoutAt) << "the experiment widgets come before the thresholds";
    EXPECT_EQ(std::vector<std::string>(full.begin() + fullAt, full.end()),
              std::vector<std::string>(without.begin() + withoutAt, without.end()));
    EXPECT_EQ(std::vector<std::string>(full.begin(), full.begin() + withoutAt),
              std::vector<std::string>(without.begin(), without.begin() + withoutAt));
    EXPECT_GT(without.size() - withoutAt, 0u);
}

TEST(GrainseekPanel, ChangedSettingsSegmentAgainInTheBackground) {
    GrainseekWorld w;
    const int32_t id = w.NewImage(30, 20, Rectangles(30, 20, {{{2, 2, 6, 6}}, {{10, 2, 20, 12}}}));
    w.Data()["ActDataType"]["Gradient"] = id;
    w.BrightParticles();
    w.Hooks("Background");
    EXPECT_FALSE(w.Doc(id)["PartTable"].Exists()) << "nothing before the panel was shown";
    w.BuildPanel();
    w.Settings()["ThrMode"] = 2;  // the panel's manual mode would ask for both limits
    w.Settings()["High"] = 50.0;
    w.Hooks("Background");
    EXPECT_EQ(GrainseekWorld::Get<float>(w.Doc(id)["PartTable"]).size(), 2u * 15);
    w.Settings()["MinArea"] = 20.0;
    w.Hooks("Background");
    EXPECT_EQ(GrainseekWorld::Get<float>(w.Doc(id)["PartTable"]).size(), 1u * 15);
    w.Doc(id)["PartMode"] = 1;
    w.Settings()["MinArea"] = 0.0;
    w.Hooks("Background");
    EXPECT_EQ(GrainseekWorld::Get<float>(w.Doc(id)["PartTable"]).size(), 1u * 15)
        << "a sample image is left alone";
}

}  // namespace
