// The module through its entry point and hooks, with the real root and tree
// and the stand-in sequencer.

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>

#include "grainseek_world.h"
#include "platform/os/text.h"

namespace {

using namespace grainseek_testing;
using kestrola::os::TestClock;

constexpr int32_t kFeatures = 15;

// A particle table of `count` records: centre (k, 100 + k), index k.
std::vector<float> Table(int32_t count) {
    std::vector<float> t(static_cast<size_t>(count) * kFeatures, 0.0f);
    for (int32_t k = 0; k < count; ++k) {
        t[k * kFeatures] = static_cast<float>(k);
        t[k * kFeatures + 1] = 100.0f + k;
        t[k * kFeatures + 14] = static_cast<float>(k);
    }
    return t;
}

TEST(Grainseek, SegmentationStoresMaskTableAndStatistics) {
    GrainseekWorld w;
    // Five squares (the last touches the right border) and a 2-pixel speck.
    const int32_t id = w.NewImage(40, 30, Rectangles(40, 30, {{{2, 2, 6, 6}},
                                                             {{10, 2, 15, 7}},
                                                             {{20, 2, 23, 5}},
                                                             {{2, 12, 8, 18}},
                                                             {{12, 12, 16, 16}},
                                                             {{34, 20, 40, 26}},
                                                             {{30, 3, 32, 4}}}));
    w.BrightParticles();
    EXPECT_EQ(w.Segment(id), 0);
    const CVQVar data = w.Doc(id);
    EXPECT_EQ(static_cast<int32_t>(data["PartMaskID"]), 2) << "the first mask is number 2";
    EXPECT_EQ(static_cast<int32_t>(w.Settings()["MinParticle"]), 3);
    const std::vector<float> table = GrainseekWorld::Get<float>(data["PartTable"]);
    ASSERT_EQ(table.size(), 6u * kFeatures) << "the speck falls below the minimum";
    EXPECT_EQ(static_cast<int32_t>(w.Locals()["Count"]), 6);
    EXPECT_FLOAT_EQ(table[2 * kFeatures + 2], 9) << "third particle: 3 x 3";
    const std::vector<int32_t> mask = GrainseekWorld::Get<int32_t>(data["PartMask"]);
    ASSERT_EQ(mask.size(), 40u * 30u);
    EXPECT_EQ(static_cast<uint32_t>(mask[12 * 40 + 12]), 0x80000005u) << "edge of particle 5";
    EXPECT_EQ(mask[13 * 40 + 13], 5);
    EXPECT_NEAR(static_cast<double>(w.Locals()["Means"][2]), (16 + 25 + 9 + 36 + 16 + 36) / 6.0,
                1e-6);
    // Record k carries index k; every pixel of its bounding rectangle that
    // belongs to a particle belongs to particle k + 1 (edge bit aside).
    for (int32_t k = 0; k < 6; ++k) {
        const float* r = &table[static_cast<size_t>(k) * kFeatures];
        EXPECT_EQ(r[14], static_cast<float>(k));
        int32_t pixels = 0;
        for (int32_t y = static_cast<int32_t>(r[11]); y <= static_cast<int32_t>(r[13]); ++y)
            for (int32_t x = static_cast<int32_t>(r[10]); x <= static_cast<int32_t>(r[12]); ++x) {
                const int32_t label = mask[static_cast<size_t>(y * 40 + x)];
                if (label == 0) continue;
                EXPECT_EQ(label & 0x7FFFFFFF, k + 1) << "pixel " << x << "," << y;
                ++pixels;
            }
        EXPECT_EQ(static_cast<float>(pixels), r[2]) << "record " << k;
    }
    // With edge removal the border square goes; then no level test removes the results.
    w.Settings()["ProcMode"] = 2 | 16;
    w.Segment(id);
    EXPECT_EQ(GrainseekWorld::Get<float>(data["PartTable"]).size(), 5u * kFeatures);
    EXPECT_EQ(static_cast<int32_t>(data["PartMaskID"]), 3);
    w.Settings()["ThrMode"] = 8;
    w.Segment(id);
    EXPECT_FALSE(data["PartTable"].Exists());
    EXPECT_FALSE(data["PartMask"].Exists());
}

TEST(Grainseek, MinimumAreaInAxisUnits) {
    GrainseekWorld w;
    const int32_t id = w.NewImage(30, 20, Rectangles(30, 20, {{{2, 2, 8, 8}}}), 0.5, 0.5);
    w.BrightParticles();
    w.Settings()["MinArea"] = 10.0;
    w.Segment(id);
    EXPECT_EQ(static_cast<int32_t>(w.Settings()["MinParticle"]), 40);
    EXPECT_FALSE(w.Doc(id)["PartTable"].Exists()) << "36 pixels are below 40";
    EXPECT_EQ(static_cast<int32_t>(w.Locals()["Count"]), 0);
    // An area beyond any count of pixels keeps every particle out; one that
    // is no number counts as none.
    const struct {
        double area;
        int32_t minimum;
    } cases[] = {{1e12, std::numeric_limits<int32_t>::max()},
                 {-1e12, 3},
                 {std::nan(""), 3}};
    for (const auto& c : cases) {
        w.Settings()["MinArea"] = c.area;
        w.Segment(id);
        EXPECT_EQ(static_cast<int32_t>(w.Settings()["MinParticle"]), c.minimum) << c.area;
        EXPECT_EQ(w.Doc(id)["PartTable"].Exists(), c.minimum == 3) << c.area;
    }
}

// Without a level test the document loses its particles and nothing else
// changes; a one-line data is no image: its statistics become the integer 0
// and its document is left alone.
TEST(Grainseek, NoLevelTestOrNoImageEndTheRunEarly) {
    GrainseekWorld w;
    const int32_t id = w.NewImage(20, 20, Rectangles(20, 20, {{{2, 2, 8, 8}}}));
    const CVQVar data = w.Doc(id);
    for (const int32_t thrMode : {0, 4, 8}) {
        SCOPED_TRACE(thrMode);
        w.BrightParticles();
        ASSERT_EQ(w.Segment(id), 0);
        ASSERT_TRUE(data["PartTable"].Exists());
        const int32_t maskID = data["PartMaskID"];
        const double mean = w.Locals()["Means"][2];
        w.Settings()["ThrMode"] = thrMode;
        EXPECT_EQ(w.Segment(id), 0);
        EXPECT_FALSE(data["PartTable"].Exists());
        EXPECT_FALSE(data["PartMask"].Exists());
        EXPECT_EQ(static_cast<int32_t>(data["PartMaskID"]), maskID);
        EXPECT_EQ(static_cast<double>(w.Locals()["Means"][2]), mean);
        EXPECT_EQ(static_cast<int32_t>(w.Locals()["Count"]), 1);
    }
    const int32_t line = w.NewImage(20, 1, std::vector<float>(20, 100.0f));
    w.Doc(line)["PartMask"] = 7;
    w.BrightParticles();
    EXPECT_EQ(w.Segment(line), 0);
    for (int32_t j = 0; j < 15; ++j)
        for (const CVQVar& v : {w.Locals()["Means"][j], w.Locals()["Disps"][j]}) {
            EXPECT_EQ(v.GetKind() & VQ_KIND_MASK, VQ_INT) << j;
            EXPECT_EQ(static_cast<int32_t>(v), 0) << j;
        }
    EXPECT_EQ(w.Locals()["Count"].GetKind() & VQ_KIND_MASK, VQ_INT);
    EXPECT_EQ(static_cast<int32_t>(w.Locals()["Count"]), 0);
    EXPECT_EQ(static_cast<int32_t>(w.Doc(line)["PartMask"]), 7);
    EXPECT_FALSE(w.Doc(line)["PartMaskID"].Exists());
}

// The filter list runs the passes the tree holds: a pass count past them
// (a damaged parameter file) runs those and ends, and a negative one none.
TEST(Grainseek, AFilterPassCountPastTheStoredPassesRunsThePassesThatExist) {
    GrainseekWorld w;
    const int32_t id = w.NewImage(30, 30, Rectangles(30, 30, {{{5, 5, 16, 16}}}));
    w.BrightParticles();
    const CVQVar s = w.Settings();
    s["ProcMode"] = 1 | 2;
    for (int32_t i = 0; i < 2; ++i) {
        s["ProcMethod"][i] = 1;  // "Erode"
        s["ProcSize"][i] = 1;    // "3x3"
    }
    const auto area = [&](int32_t count) {
        s["ProcCount"] = count;
        EXPECT_EQ(w.Segment(id), 0) << count;
        const std::vector<float> table = GrainseekWorld::Get<float>(w.Doc(id)["PartTable"]);
        return table.size() == static_cast<size_t>(kFeatures) ? table[2] : -1.0f;
    };
    const float unfiltered = area(0), twice = area(2);
    ASSERT_GT(unfiltered, twice) << "the two passes shrink the particle";
    EXPECT_EQ(area(std::numeric_limits<int32_t>::max()), twice);
    EXPECT_EQ(area(-5), unfiltered);
    EXPECT_EQ(s["ProcMethod"].GetSize(), 2) << "the stored passes stay as they are";
    EXPECT_EQ(static_cast<int32_t>(s["ProcCount"]), -5) << "the engine only reads the count";
}

// A run whose measurement keeps no particle still replaces the document's
// mask: an empty mask under the new mask number, not the last run's particles.
TEST(Grainseek, ARunThatKeepsNoParticleLeavesAnEmptyMask) {
    GrainseekWorld w;
    const int32_t id = w.NewImage(20, 20, Rectangles(20, 20, {{{2, 2, 8, 8}}}));
    w.BrightParticles();
    w.Segment(id);
    const CVQVar data = w.Doc(id);
    ASSERT_EQ(GrainseekWorld::Get<int32_t>(data["PartMask"])[5 * 20 + 5], 1);
    EXPECT_EQ(w.Locals()["Means"][2].GetKind() & VQ_KIND_MASK, VQ_DOUBLE);
    w.Settings()["High"] = 150.0;  // no pixel passes: one empty particle, dropped by the measurement
    EXPECT_EQ(w.Segment(id), 0);
    EXPECT_FALSE(data["PartTable"].Exists());
    EXPECT_EQ(static_cast<int32_t>(w.Locals()["Count"]), 0);
    for (int32_t j = 0; j < 15; ++j) {  // the last run's means and dispersions become the integer 0
        for (const CVQVar& v : {w.Locals()["Means"][j], w.Locals()["Disps"][j]}) {
            EXPECT_EQ(v.GetKind() & VQ_KIND_MASK, VQ_INT) << j;
            EXPECT_EQ(static_cast<int32_t>(v), 0) << j;
        }
    }
    EXPECT_EQ(static_cast<int32_t>(data["PartMaskID"]), 3);
    const std::vector<int32_t> mask = GrainseekWorld::Get<int32_t>(data["PartMask"]);
    ASSERT_EQ(mask.size(), 400u);
    EXPECT_EQ(std::count(mask.begin(), mask.end(), 0), 400);
}

// The statistics documents the statistics area names go, and no other
// document, only when the labelling finds no particle (here the border rule
// takes the one square). An image without particle pixels labels one empty
// particle that the measurement drops: the documents stay, as they do when
// a measurement is abandoned.
TEST(Grainseek, OnlyARunWhoseLabellingFindsNoParticleRemovesTheNamedStatisticsDocuments) {
    const struct {
        const char* name;
        std::vector<float> pixels;
        int32_t procMode;
        bool removed;
    } cases[] = {
        {"no particle pixel", std::vector<float>(400, 0.0f), 2, false},
        {"every particle on the border", Rectangles(20, 20, {{{0, 2, 6, 8}}}), 2 | 16, true},
    };
    for (const auto& c : cases) {
        GrainseekWorld w;
        const int32_t first = w.NewImage(4, 4, std::vector<float>(16, 1.0f));
        const int32_t id = w.NewImage(20, 20, c.pixels);
        const int32_t means = w.NewImage(4, 4, std::vector<float>(16, 1.0f));
        const int32_t disps = w.NewImage(4, 4, std::vector<float>(16, 1.0f));
        w.BrightParticles(c.procMode);
        const CVQVar area = w.Data()["Areas"]["Statistics"]["Datas"];
        area[means]["ID"] = means;
        area[disps]["ID"] = disps;
        EXPECT_EQ(w.Segment(id), 0) << c.name;
        EXPECT_EQ(static_cast<int32_t>(w.Locals()["Count"]), 0) << c.name;
        EXPECT_FALSE(w.Doc(id)["PartTable"].Exists()) << c.name;
        EXPECT_EQ(w.Doc(means).Exists(), !c.removed) << c.name;
        EXPECT_EQ(w.Doc(disps).Exists(), !c.removed) << c.name;
        EXPECT_TRUE(w.Doc(id).Exists()) << c.name;
        EXPECT_TRUE(w.Doc(first).Exists()) << c.name;
    }
}

// When the border rule takes every particle, the labelling finds none: the
// document keeps the mask of its last run, loses its table, and the
// statistics documents go.
TEST(Grainseek, ParticlesAllOnTheBorderLeaveTheLastMaskAndNoStatistics) {
    GrainseekWorld w;
    const int32_t id = w.NewImage(20, 20, Rectangles(20, 20, {{{2, 2, 8, 8}}}));
    const int32_t means = w.NewImage(4, 4, std::vector<float>(16, 1.0f));
    const int32_t disps = w.NewImage(4, 4, std::vector<float>(16, 1.0f));
    const CVQVar data = w.Doc(id);
    w.BrightParticles();
    ASSERT_EQ(w.Segment(id), 0);
    const std::vector<int32_t> before = GrainseekWorld::Get<int32_t>(data["PartMask"]);
    ASSERT_EQ(before[5 * 20 + 5], 1);
    // The same square, now against the left border.
    const CVQVar pixels = data["Matrix"]["Axis"][0]["Values"];
    pixels.Remove(1);
    const std::vector<float> moved = Rectangles(20, 20, {{{0, 2, 6, 8}}});
    GrainseekWorld::Put(pixels, VQ_FLOAT, moved.data(), 400);
    const CVQVar area = w.Data()["Areas"]["Statistics"]["Datas"];
    area[0]["ID"] = means;
    area[1]["ID"] = disps;
    w.BrightParticles(2 | 16);
    EXPECT_EQ(w.Segment(id), 0);
    EXPECT_EQ(static_cast<int32_t>(w.Locals()["Count"]), 0);
    EXPECT_FALSE(data["PartTable"].Exists());
    EXPECT_EQ(GrainseekWorld::Get<int32_t>(data["PartMask"]), before);
    EXPECT_EQ(static_cast<int32_t>(data["PartMaskID"]), 3);
    EXPECT_FALSE(w.Doc(means).Exists());
    EXPECT_FALSE(w.Doc(disps).Exists());
}

// Pixel values kept as doubles, 32-bit integers or single bytes are read
// as their values: the same particles as from floats.
TEST(Grainseek, PixelValuesOfEveryNumberKindAreReadAsTheirValues) {
    GrainseekWorld w;
    const std::vector<float> values = Rectangles(30, 20, {{{2, 2, 6, 6}}, {{10, 2, 20, 12}}});
    const int32_t reference = w.NewImage(30, 20, values);
    w.BrightParticles();
    ASSERT_EQ(w.Segment(reference), 0);
    const std::vector<float> expected = GrainseekWorld::Get<float>(w.Doc(reference)["PartTable"]);
    ASSERT_EQ(expected.size(), 2u * kFeatures);
    std::vector<double> doubles(values.begin(), values.end());
    std::vector<int32_t> ints(values.begin(), values.end());
    std::vector<uint8_t> bytes(values.begin(), values.end());
    struct Case {
        const char* name;
        int32_t kind;
        const void* data;
        size_t size;
    } cases[] = {{"doubles", VQ_DOUBLE, doubles.data(), 8},
                 {"integers", VQ_INT, ints.data(), 4},
                 {"bytes", VQ_BYTES, bytes.data(), 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t id = w.NewImage(30, 20, values);
        const CVQVar pixels = w.Doc(id)["Matrix"]["Axis"][0]["Values"];
        pixels.Remove(1);
        GrainseekWorld::Put(pixels, c.kind, c.data, 600, c.size);
        ASSERT_EQ(pixels.GetKind() & VQ_KIND_MASK, c.kind);
        EXPECT_EQ(w.Segment(id), 0);
        EXPECT_EQ(GrainseekWorld::Get<float>(w.Doc(id)["PartTable"]), expected);
        EXPECT_EQ(static_cast<int32_t>(w.Locals()["Count"]), 2);
    }
}

// An 8-bit grey image (a monochrome camera's) is read through its line
// access like a float one: a line its "Mask" leaves out reads as zeros, so
// here it cuts the tall rectangle in two.
TEST(Grainseek, GreyBytePixelsAreReadThroughTheirMask) {
    GrainseekWorld w;
    const std::vector<float> values = Rectangles(30, 20, {{{2, 2, 6, 6}}, {{10, 2, 20, 12}}});
    const std::vector<uint8_t> grey(values.begin(), values.end());
    const uint8_t withoutLine7[3] = {0x7F, 0xFF, 0x0F};
    w.BrightParticles();
    std::vector<float> expected;
    for (const bool bytes : {false, true}) {
        SCOPED_TRACE(bytes ? "grey bytes" : "floats");
        const int32_t id = w.NewImage(30, 20, values);
        const CVQVar axis0 = w.Doc(id)["Matrix"]["Axis"][0];
        if (bytes) {
            axis0["Values"].Remove(1);
            GrainseekWorld::Put(axis0["Values"], VQ_GRAY, grey.data(), 600, 1);
            ASSERT_EQ(axis0["Values"].GetKind() & VQ_KIND_MASK, VQ_GRAY);
        }
        GrainseekWorld::Put(axis0["Mask"], VQ_BYTES, withoutLine7, 3, 1);
        ASSERT_EQ(w.Segment(id), 0);
        EXPECT_EQ(static_cast<int32_t>(w.Locals()["Count"]), 3);
        const std::vector<float> table = GrainseekWorld::Get<float>(w.Doc(id)["PartTable"]);
        if (!bytes) expected = table;
        else EXPECT_EQ(table, expected);
    }
}

// A run over an image whose pixel values cannot be read stops: nothing is
// thresholded, the last run's results stay and no working block is left.
TEST(Grainseek, AnImageWithoutReadablePixelsFailsAndKeepsTheLastResults) {
    GrainseekWorld w;
    const int32_t id = w.NewImage(20, 20, Rectangles(20, 20, {{{2, 2, 8, 8}}}));
    w.BrightParticles();
    ASSERT_EQ(w.Segment(id), 0);
    const CVQVar data = w.Doc(id);
    ASSERT_TRUE(data["PartTable"].Exists());
    data["Matrix"]["Axis"][0]["Values"].Remove(1);
    EXPECT_EQ(w.Segment(id), 0) << "the service answers 0 whatever the run reports";
    EXPECT_EQ(static_cast<int32_t>(data["PartMaskID"]), 2) << "no new mask";
    EXPECT_TRUE(data["PartTable"].Exists());
    EXPECT_FALSE(w.Locals()["Temp"]["PartMaskNew"].Exists());
}

// Axes that promise more pixels than one label-mask block (4 bytes a pixel)
// can hold: the run stops before any buffer is made, keeping the last results.
TEST(Grainseek, AnImageTooLargeForItsMaskFailsBeforeAnyBufferIsMade) {
    GrainseekWorld w;
    const int32_t id = w.NewImage(20, 20, Rectangles(20, 20, {{{2, 2, 8, 8}}}));
    w.BrightParticles();
    ASSERT_EQ(w.Segment(id), 0);
    const CVQVar data = w.Doc(id);
    // 32768 x 32769 pixels: 4 bytes each is 2^32 + 131072, beyond any block.
    std::vector<float> x(32768), y(32769);
    for (size_t i = 0; i < y.size(); ++i) y[i] = static_cast<float>(i);
    for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(i);
    GrainseekWorld::Put(data["Matrix"]["Axis"][1]["Values"], VQ_FLOAT, x.data(), static_cast<int32_t>(x.size()));
    GrainseekWorld::Put(data["Matrix"]["Axis"][2]["Values"], VQ_FLOAT, y.data(), static_cast<int32_t>(y.size()));
    EXPECT_EQ(w.Segment(id), 0) << "the service answers 0 whatever the run reports";
    EXPECT_EQ(static_cast<int32_t>(data["PartMaskID"]), 2) << "no new mask";
    EXPECT_TRUE(data["PartTable"].Exists());
    EXPECT_FALSE(w.Locals()["Temp"]["PartMaskNew"].Exists());
}

TEST(Grainseek, AStoppedMeasurementLeavesNoHalfTable) {
    GrainseekWorld w;
    const int32_t id = w.NewImage(20, 20, Rectangles(20, 20, {{{2, 2, 8, 8}}}));
    w.BrightParticles();
    w.Segment(id);
    ASSERT_TRUE(w.Doc(id)["PartTable"].Exists());
    const int32_t means = w.NewImage(4, 4, std::vector<float>(16, 1.0f));
    w.Data()["Areas"]["Statistics"]["Datas"][means]["ID"] = means;
    std::atomic<uint32_t> stop{1};
    CVQStatus stopped = *w.Ctx();
    stopped.m_pStopWord = &stop;
    CVQParList list("DataID", CVQPar(id));
    w.Root().CallModule("VQGrainseek", "Segmentation", &list, &stopped, 0);
    EXPECT_FALSE(w.Doc(id)["PartTable"].Exists());
    EXPECT_EQ(static_cast<int32_t>(w.Locals()["Count"]), 0);
    EXPECT_TRUE(w.Doc(means).Exists());  // the next run's statistics replace them
}

TEST(Grainseek, LoadedUnderAnotherNameItRegistersNoHook) {
    size_t ownHooks = 0;
    {
        GrainseekWorld named;
        ownHooks = named.Root().Host().HookCount();
    }
    GrainseekWorld w("VQGrainseekCopy");
    // Under its own name the module adds its five hooks to what the other
    // modules of the world register.
    EXPECT_EQ(ownHooks, w.Root().Host().HookCount() + 5);
    w.BuildPanel();
    EXPECT_TRUE(w.panel.widgets.empty());
    const int32_t id = w.NewImage(20, 20, Rectangles(20, 20, {{{2, 2, 8, 8}}}));
    w.BrightParticles();
    CVQParList list("DataID", CVQPar(id));
    EXPECT_EQ(w.Root().CallModule("VQGrainseekCopy", "Segmentation", &list, w.Ctx(), 0), 0);
    EXPECT_FALSE(w.Doc(id)["PartTable"].Exists()) << "its settings paths lead nowhere";
}

TEST(Grainseek, UnknownServicesAreNotImplemented) {
    GrainseekWorld w;
    CVQParList none;
    EXPECT_EQ(w.Call("Close", &none), E_NOTIMPL);
}

struct HandOver {
    GrainseekWorld w;
    int32_t id = 0;
    explicit HandOver(int32_t records) {
        id = w.NewImage(8, 8, std::vector<float>(64, 0.0f));
        const std::vector<float> t = Table(records);
        GrainseekWorld::Put(w.Doc(id)["PartTable"], VQ_FLOAT, t.data(), static_cast<int32_t>(t.size()));
        const CVQVar cursor = w.Data()["Cursors"]["Acq"]["Values"][9]["Acq"];
        cursor["X"]["Mode"] = 4;
        cursor["Y"]["Mode"] = 2;
        w.Par()["Params"]["VQAcquisition"]["Map"][0]["Mode"] = 1;
        w.BuildPanel();  // the "Background" hook works once the panel was shown
    }
    int32_t Mode(const char* axis) {
        return w.Data()["Cursors"]["Acq"]["Values"][9]["Acq"][axis]["Mode"];
    }
};

// "Measurement" by its mode: -1 and -2 only note the experiment and the
// image, sending nothing; a mode with any of the low four bits builds the
// particle maps and never hands over particle centres; any other mode hands
// the centres over, with flag bit 26 only for a tile index of 0 or more.
TEST(Grainseek, MeasurementModesChooseMapsOrParticleCentres) {
    struct Case {
        int32_t mode, indexX;
        bool centres;
        int32_t acqMode;
    };
    for (const Case c : {Case{-1, 0, false, 0}, Case{-2, 0, false, 0}, Case{3, -1, false, 0},
                         Case{0x11, 0, false, 0}, Case{0, -1, true, 0x80}, Case{0, -7, true, 0x80},
                         Case{16, 0, true, 0x80 | 67108864}, Case{0x20, 3, true, 0x80 | 67108864}}) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.indexX);
        HandOver h(4);
        EXPECT_EQ(h.w.Measure(c.mode, h.id, c.indexX, 5, 4), 0);
        int32_t centres = 0;
        for (int32_t i = 0; i < h.w.Commands().GetSize(); ++i) {
            const CVQVar note = h.w.Commands()[i];
            if (!note["Points"].Exists()) continue;
            ++centres;
            EXPECT_EQ(static_cast<int32_t>(note["AcqMode"]), c.acqMode);
        }
        EXPECT_EQ(centres, c.centres ? 1 : 0);
        if (c.mode < 0) {
            EXPECT_EQ(h.w.Commands().GetSize(), 0);
        }
    }
}

TEST(Grainseek, HandOverSendsTheSelectedCentresInTableOrder) {
    HandOver h(40);
    h.w.Doc(h.id)["SelMode"][0] = 1 << 7;
    h.w.Doc(h.id)["ClassMode"][1] = 1 << 3;  // particle 35
    // Cursor 9 holds points of an earlier run, more than are handed over now.
    const CVQVar cursorPoints = h.w.Data()["Cursors"]["Acq"]["Values"][9]["Points"];
    for (int32_t i = 0; i < 40; ++i) cursorPoints[0x10000 + i]["X"] = i;
    h.w.Measure(0, h.id);
    ASSERT_EQ(h.w.Commands().GetSize(), 1);
    // The points tool of cursor class "Acq", cursor 9, is the video area's tool.
    const CVQVar video = h.w.Data()["Areas"]["Video"], acq = h.w.Data()["Cursors"]["Acq"];
    EXPECT_EQ(static_cast<int32_t>(video["ActTool"]), static_cast<int32_t>(GetHash("Points")));
    EXPECT_EQ(static_cast<int32_t>(video["Cursor"]), static_cast<int32_t>(GetHash("Acq")));
    EXPECT_EQ(static_cast<int32_t>(video["CursorTool"]), static_cast<int32_t>(GetHash("Points")));
    EXPECT_EQ(static_cast<int32_t>(acq["ActIndex"]), 9);
    EXPECT_EQ(static_cast<int32_t>(acq["ActTool"]), static_cast<int32_t>(GetHash("Points")));
    // Its entries past the handed-over points are gone, the first ones stay.
    ASSERT_EQ(cursorPoints.GetSize(), 38);
    EXPECT_EQ(static_cast<int32_t>(cursorPoints[37]["X"]), 37);
    const CVQVar note = h.w.Commands()[0];
    EXPECT_EQ(static_cast<int32_t>(note["AcqMode"]), 0x80);
    EXPECT_EQ(static_cast<int32_t>(note["AcqSupMode"]), 16);
    const std::vector<VQPoint> points = GrainseekWorld::Get<VQPoint>(note["Points"]);
    ASSERT_EQ(points.size(), 38u);
    std::vector<int32_t> order;
    for (const VQPoint& p : points) order.push_back(static_cast<int32_t>(p.x));
    EXPECT_EQ(order[6], 6);
    EXPECT_EQ(order[7], 8) << "particle 7 is deselected";
    EXPECT_EQ(order[33], 34);
    EXPECT_EQ(order[34], 36) << "particle 35's class is excluded";
    EXPECT_FLOAT_EQ(points[0].y, 100.0f);
    EXPECT_FALSE(h.w.Data()["Cursors"]["Acq"]["Temp"]["Points"].Exists());
    // During the call: the map carries bit 1, the cursor axes bit 0 without bit 1.
    EXPECT_EQ(static_cast<int32_t>(note["MapModes"][0]), 3);
    EXPECT_EQ(static_cast<int32_t>(note["CursorX"]), 5);
    EXPECT_EQ(static_cast<int32_t>(note["CursorY"]), 1);
    // Put back by the "Background" hook once the deadline has passed.
    h.w.Hooks("Background");
    EXPECT_EQ(h.Mode("Y"), 1) << "not before the deadline";
    h.w.clock.advance(std::chrono::milliseconds(1001));
    h.w.Hooks("Background");
    EXPECT_EQ(h.Mode("X"), 5);
    EXPECT_EQ(h.Mode("Y"), 3);
    EXPECT_EQ(static_cast<int32_t>(h.w.Par()["Params"]["VQAcquisition"]["Map"][0]["Mode"]), 1);
}

// The restore deadline is a 32-bit millisecond tick: a hand-over just before
// the tick passes its largest value still waits its second, and then puts
// the modes back (the sums were signed overflows there).
TEST(Grainseek, TheRestoreDeadlineHoldsAcrossTheTickWrap) {
    HandOver h(3);
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         h.w.clock.now().time_since_epoch())
                         .count();
    const uint32_t tick = static_cast<uint32_t>(now);
    const uint32_t target = 0x7FFFFFFFu - 500u;  // 500 ms before the largest tick
    h.w.clock.advance(std::chrono::milliseconds(static_cast<uint32_t>(target - tick)));
    h.w.Measure(0, h.id);
    ASSERT_EQ(h.w.Commands().GetSize(), 1);
    h.w.clock.advance(std::chrono::milliseconds(700));  // past the wrap, before the deadline
    h.w.Hooks("Background");
    EXPECT_EQ(h.Mode("Y"), 1) << "not before the deadline";
    h.w.clock.advance(std::chrono::milliseconds(301));
    h.w.Hooks("Background");
    EXPECT_EQ(h.Mode("X"), 5);
    EXPECT_EQ(h.Mode("Y"), 3);
}

// The selection words cover 32 particles each, bit 31 included; a table
// whose length is not a whole number of records has only its whole records.
TEST(Grainseek, HandOverReadsEverySelectionWordAndOnlyWholeRecords) {
    HandOver h(0);
    std::vector<float> t = Table(40);
    t.insert(t.end(), {41.0f, 100.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f});
    GrainseekWorld::Put(h.w.Doc(h.id)["PartTable"], VQ_FLOAT, t.data(),
                        static_cast<int32_t>(t.size()));
    h.w.Doc(h.id)["ClassMode"][0] = static_cast<int32_t>(0x80000000u);  // particle 31
    h.w.Doc(h.id)["SelMode"][1] = 1 << 1;                              // particle 33
    h.w.Measure(0, h.id);
    ASSERT_EQ(h.w.Commands().GetSize(), 1);
    const std::vector<VQPoint> points = GrainseekWorld::Get<VQPoint>(h.w.Commands()[0]["Points"]);
    std::vector<int32_t> order;
    for (const VQPoint& p : points) order.push_back(static_cast<int32_t>(p.x));
    ASSERT_EQ(order.size(), 38u);
    EXPECT_EQ(order[30], 30);
    EXPECT_EQ(order[31], 32) << "particle 31's class is excluded";
    EXPECT_EQ(order[32], 34) << "particle 33 is deselected";
    EXPECT_EQ(order.back(), 39) << "the part record is no particle";
}

TEST(Grainseek, HandOverSendsAtMost16000Points) {
    HandOver h(16001);
    h.w.Measure(0, h.id, 0);
    ASSERT_EQ(h.w.Commands().GetSize(), 1);
    EXPECT_EQ(static_cast<int32_t>(h.w.Commands()[0]["AcqMode"]), 0x80 | 67108864)
        << "a tile index asks for flag bit 26";
    EXPECT_EQ(GrainseekWorld::Get<VQPoint>(h.w.Commands()[0]["Points"]).size(), 16000u);
}

// A table of integers, grey bytes or wide text is refused before any of it
// is taken for centres (a narrow block read by four bytes an element would
// run past its end).
TEST(Grainseek, ATableOfAnotherTypeFailsAndRestoresAtOnce) {
    for (const int32_t kind : {VQ_INT, VQ_GRAY, VQ_WTEXT}) {
        HandOver h(0);
        const std::vector<int32_t> ints(45, 1);
        const int32_t count = 45 * 4 / VQElementBytes(kind);
        GrainseekWorld::Put(h.w.Doc(h.id)["PartTable"], kind, ints.data(), count,
                            static_cast<size_t>(VQElementBytes(kind)));
        h.w.Measure(0, h.id);
        EXPECT_EQ(h.w.Commands().GetSize(), 0) << kind;
        EXPECT_EQ(h.Mode("X"), 5) << kind;
        EXPECT_EQ(h.Mode("Y"), 3) << kind;
        EXPECT_EQ(static_cast<int32_t>(h.w.Par()["Params"]["VQAcquisition"]["Map"][0]["Mode"]), 1)
            << kind;
    }
}

// The modes go back only in a pass at which the core is neither busy nor
// acquiring; with no stored map only the cursor axes are restored.
TEST(Grainseek, ABusyCoreHoldsTheRestoreAndWithoutMapsOnlyTheCursorModesReturn) {
    HandOver h(3);
    h.w.Par()["Params"]["VQAcquisition"]["Map"].Remove(1);
    h.w.Measure(0, h.id);
    ASSERT_EQ(h.w.Commands().GetSize(), 1);
    h.w.clock.advance(std::chrono::milliseconds(1001));
    for (const int32_t busy : {0x10, 0x02}) {
        h.w.Root().RootCall(VQR_STATE_FLAGS, h.w.Ctx(), busy, 0, nullptr, nullptr, nullptr, nullptr);
        h.w.Hooks("Background");
        EXPECT_EQ(h.Mode("Y"), 1) << busy;
        h.w.Root().RootCall(VQR_STATE_FLAGS, h.w.Ctx(), 0, busy, nullptr, nullptr, nullptr, nullptr);
    }
    h.w.Hooks("Background");
    EXPECT_EQ(h.Mode("X"), 5);
    EXPECT_EQ(h.Mode("Y"), 3);
    EXPECT_FALSE(h.w.Par()["Params"]["VQAcquisition"]["Map"][0]["Mode"].Exists());
}

// With every particle left out nothing goes to the sequencer, and the next
// "Background" pass puts the modes back without waiting for a deadline.
TEST(Grainseek, NoSelectedParticleSendsNothingAndRestoresAtTheNextPass) {
    HandOver h(2);
    h.w.Doc(h.id)["SelMode"][0] = 1;
    h.w.Doc(h.id)["ClassMode"][0] = 2;
    EXPECT_EQ(h.w.Measure(0, h.id), S_OK);
    EXPECT_EQ(h.w.Commands().GetSize(), 0);
    EXPECT_FALSE(h.w.Data()["Cursors"]["Acq"]["Temp"]["Points"].Exists());
    EXPECT_EQ(h.Mode("Y"), 1);
    h.w.Hooks("Background");
    EXPECT_EQ(h.Mode("X"), 5);
    EXPECT_EQ(h.Mode("Y"), 3);
    EXPECT_EQ(static_cast<int32_t>(h.w.Par()["Params"]["VQAcquisition"]["Map"][0]["Mode"]), 1);
}

// Each "Background" pass asks for the particle analysis, so a copy that was
// switched off since the last pass is on again at the next.
TEST(Grainseek, EveryBackgroundPassLoadsTheParticleAnalysis) {
    GrainseekWorld w;
    w.StageParticler();
    const int32_t key = static_cast<int32_t>(GetHash("VQParticler"));
    ASSERT_EQ(w.Root().Host().IsModuleLoaded(key), 0);
    w.Hooks("Background");
    EXPECT_EQ(w.Root().Host().IsModuleLoaded(key), key) << "the first pass";
    w.Root().CallModule("VQParticler", nullptr, nullptr, w.Ctx(), VQM_RELEASE);
    ASSERT_EQ(w.Root().Host().IsModuleLoaded(key), 0);
    w.Hooks("Background");
    EXPECT_EQ(w.Root().Host().IsModuleLoaded(key), key) << "a later pass";
}

TEST(Grainseek, PointMeasurementIsCollectedAndLinkedOnce) {
    HandOver h(5);
    h.w.Doc(h.id)["SelMode"][0] = 1 << 2;
    h.w.Locals()["Temp"]["Measurement"] = 1;
    h.w.Measure(-2, h.id);
    h.w.Measure(0, h.id);
    ASSERT_EQ(h.w.Commands().GetSize(), 1);
    const int32_t acquired = h.w.Commands()[0]["DataID"];
    const CVQVar links = h.w.Data()["Depends"][h.id]["Particle"];
    ASSERT_EQ(links.GetSize(), 1) << "linked once";
    const int32_t collection = links[0];
    const CVQVar c = h.w.Doc(collection);
    EXPECT_EQ(collection, acquired);
    EXPECT_EQ(std::string(c["SubType"].GetString().c_str()), "Particle");
    EXPECT_EQ(static_cast<int32_t>(c["SelMode"][0]), 1 << 2) << "the selection travels along";
    EXPECT_EQ(static_cast<int32_t>(c["Mode"]) & 16, 16);
    const int32_t length = c["Matrix"]["Axis"][1]["Values"].Call(0, nullptr, 0, VQT_GET_BLOCK_SIZE);
    EXPECT_EQ(GrainseekWorld::Get<float>(c["Matrix"]["Axis"][0]["Values"]).size(),
              static_cast<size_t>(4 * length)) << "a row per measured point";
    EXPECT_EQ(std::string(c["Matrix"]["Axis"][2]["Label"].GetString().c_str()), "Particle");
    EXPECT_EQ(static_cast<int32_t>(h.w.Locals()["Temp"]["AcqID"]), acquired);
}

// The particle analysis, the finder and the sequencer together: a point
// experiment started from the analysis's top-bar button hands the selected
// centres to the sequencer, which takes them during its call; the finder
// takes the sequencer's acquisition events for its own because the analysis
// marks the experiment running, and only while it runs.
TEST(Grainseek, AParticleExperimentComesBackFromTheSequencerAsTheFindersMeasurement) {
    HandOver h(5);
    h.w.Doc(h.id)["SelMode"][0] = 1 << 1;
    h.w.Data()["ActDataType"]["Gradient"] = h.id;
    h.w.LoadParticler();
    const CVQVar particler = h.w.Par()["Params"]["VQParticler"];
    particler["ExpType"] = 0;      // a single image
    particler["ExpSingMode"] = 0;  // point spectra on the particles
    h.w.panel.widgets.clear();
    h.w.Hooks("AcqTopBar");
    const PanelRecorder::Widget* start = nullptr;
    for (const PanelRecorder::Widget& w : h.w.panel.widgets)
        if (w.tip == "Start Grainseek" && w.method) start = &w;
    ASSERT_NE(start, nullptr) << "no start button in the acquisition bar";
    EXPECT_EQ(start->method(start->object, start->p1, start->p2, h.w.Ctx()), 0);

    ASSERT_EQ(h.w.Commands().GetSize(), 1);
    const CVQVar note = h.w.Commands()[0];
    EXPECT_EQ(static_cast<int32_t>(note["AcqMode"]), 0x80) << "no tile: no flag bit 26";
    EXPECT_EQ(static_cast<int32_t>(note["AcqSupMode"]), 16);
    EXPECT_EQ(GrainseekWorld::Get<VQPoint>(note["Points"]).size(), 4u) << "particle 1 is deselected";
    EXPECT_EQ(static_cast<int32_t>(note["MapModes"][0]), 3) << "bit 1 during the call";
    EXPECT_FALSE(h.w.Data()["Cursors"]["Acq"]["Temp"]["Points"].Exists()) << "taken back after the call";
    const int32_t acquired = note["DataID"];
    ASSERT_GT(acquired, 0);
    // Events 3 and 9 of the sequencer reached the finder.
    EXPECT_EQ(static_cast<int32_t>(h.w.Locals()["Temp"]["AcqID"]), acquired);
    EXPECT_EQ(std::string(h.w.Doc(acquired)["SubType"].GetString().c_str()), "Particle");
    const CVQVar links = h.w.Data()["Depends"][h.id]["Particle"];
    ASSERT_EQ(links.GetSize(), 1);
    EXPECT_EQ(static_cast<int32_t>(links[0]), acquired);
    // The experiment is over: a later acquisition is none of the finder's.
    EXPECT_EQ(static_cast<int32_t>(h.w.Locals()["Temp"]["Measurement"]) & 1, 0);
    h.w.Locals()["Temp"]["AcqID"].Remove(1);
    const int32_t other = h.w.NewImage(2, 2, std::vector<float>(4, 0.0f));
    VQCallHooks(&h.w.Root(), "AcqTrigger", 3, other, h.w.Ctx());
    EXPECT_FALSE(h.w.Locals()["Temp"]["AcqID"].Exists());
}

// A later acquisition with longer spectra widens the collection: the rows
// already collected keep their values, followed by zeros, and the new rows
// follow them.
TEST(Grainseek, ALongerAcquisitionWidensTheCollectionKeepingItsRows) {
    HandOver h(4);
    h.w.Locals()["Temp"]["Measurement"] = 1;
    h.w.Measure(-2, h.id);
    h.w.Measure(0, h.id);
    const CVQVar links = h.w.Data()["Depends"][h.id]["Particle"];
    ASSERT_EQ(links.GetSize(), 1);
    const CVQVar c = h.w.Doc(static_cast<int32_t>(links[0]));
    const int32_t shorter = c["Matrix"]["Axis"][1]["Values"].Call(0, nullptr, 0, VQT_GET_BLOCK_SIZE);
    ASSERT_GT(shorter, 0);
    const int32_t rows = static_cast<int32_t>(GrainseekWorld::Get<float>(c["Matrix"]["Axis"][0]["Values"]).size()) / shorter;
    ASSERT_EQ(rows, 4);
    std::vector<float> collected(static_cast<size_t>(rows) * shorter);
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t i = 0; i < shorter; ++i) collected[r * shorter + i] = static_cast<float>(100 * (r + 1) + i);
    GrainseekWorld::Put(c["Matrix"]["Axis"][0]["Values"], VQ_FLOAT, collected.data(), rows * shorter);
    // The next acquisition: two spectra, three points longer.
    const int32_t longer = shorter + 3;
    std::vector<float> spectra(static_cast<size_t>(2) * longer);
    for (int32_t i = 0; i < 2 * longer; ++i) spectra[i] = static_cast<float>(-1 - i);
    const int32_t next = h.w.NewImage(longer, 2, spectra);
    VQCallHooks(&h.w.Root(), "AcqTrigger", 3, next, h.w.Ctx());
    h.w.Hooks("Background");
    ASSERT_EQ(c["Matrix"]["Axis"][1]["Values"].Call(0, nullptr, 0, VQT_GET_BLOCK_SIZE), longer);
    const std::vector<float> now = GrainseekWorld::Get<float>(c["Matrix"]["Axis"][0]["Values"]);
    ASSERT_EQ(now.size(), static_cast<size_t>(2 * rows) * longer) << "room for the points of the next tile";
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t i = 0; i < longer; ++i)
            ASSERT_EQ(now[r * longer + i], i < shorter ? collected[r * shorter + i] : 0.0f) << r << " " << i;
    for (int32_t r = 0; r < 2; ++r)
        for (int32_t i = 0; i < longer; ++i)
            ASSERT_EQ(now[(rows + r) * longer + i], spectra[r * longer + i]) << r << " " << i;
}

// The "Background" pass adds to the collection only after a new acquisition
// started: with the count unchanged it leaves the tree alone. Event 2 hands
// the image's selection to the new acquisition, 0 for what the image lacks.
TEST(Grainseek, BackgroundPassesCollectOnlyAfterANewAcquisitionAndEventTwoHandsTheSelection) {
    HandOver h(4);
    h.w.Locals()["Temp"]["Measurement"] = 1;
    h.w.Measure(-2, h.id);
    h.w.Measure(0, h.id);
    const CVQVar links = h.w.Data()["Depends"][h.id]["Particle"];
    ASSERT_EQ(links.GetSize(), 1);
    const CVQVar c = h.w.Doc(static_cast<int32_t>(links[0]));
    const int32_t length = c["Matrix"]["Axis"][1]["Values"].Call(0, nullptr, 0, VQT_GET_BLOCK_SIZE);
    ASSERT_GT(length, 0);
    const int32_t next = h.w.NewImage(length, 2, std::vector<float>(2 * length, 5.0f));
    h.w.Locals()["Temp"]["AcqID"] = next;  // named, but no acquisition started
    const CVQVar probe = h.w.Data()["Cursors"]["Probe"]["Values"][0]["Points"][0];
    ASSERT_FALSE(c["Temp"]["MaxRow"].Exists());
    probe = -7;
    h.w.Hooks("Background");
    h.w.Hooks("Background");
    EXPECT_FALSE(c["Temp"]["MaxRow"].Exists());
    EXPECT_EQ(static_cast<int32_t>(probe), -7);
    VQCallHooks(&h.w.Root(), "AcqTrigger", 3, next, h.w.Ctx());
    h.w.Hooks("Background");
    EXPECT_EQ(static_cast<int32_t>(c["Temp"]["MaxRow"]), 4 + 1);
    EXPECT_EQ(static_cast<int32_t>(probe), 4 + 1);

    h.w.Doc(h.id)["SelMode"][0] = 6;
    h.w.Doc(h.id)["ClassMode"].Remove(1);
    const int32_t d = h.w.NewImage(length, 1, std::vector<float>(length, 0.0f));
    h.w.Doc(d)["ClassMode"][0] = 9;
    VQCallHooks(&h.w.Root(), "AcqTrigger", 2, d, h.w.Ctx());
    EXPECT_EQ(static_cast<int32_t>(h.w.Doc(d)["SelMode"][0]), 6);
    EXPECT_EQ(h.w.Doc(d)["ClassMode"].GetSize(), 0);
    EXPECT_EQ(static_cast<int32_t>(h.w.Doc(d)["ClassMode"]), 0);
}

// The newest row shown is the last spectrum of the acquisition (its
// "MaxRow" while it runs), counted after the rows of earlier tiles.
TEST(Grainseek, TheProbeShowsTheNewestCollectedRow) {
    HandOver h(4);
    h.w.Locals()["Temp"]["Measurement"] = 1;
    h.w.Measure(-2, h.id);
    h.w.Measure(0, h.id);
    const CVQVar links = h.w.Data()["Depends"][h.id]["Particle"];
    ASSERT_EQ(links.GetSize(), 1);
    const CVQVar c = h.w.Doc(static_cast<int32_t>(links[0]));
    const int32_t length = c["Matrix"]["Axis"][1]["Values"].Call(0, nullptr, 0, VQT_GET_BLOCK_SIZE);
    const CVQVar probe = h.w.Data()["Cursors"]["Probe"]["Values"][0]["Points"][0];
    const struct {
        int32_t maxRow;  // -2: none
        int32_t shown;
    } kCases[] = {{-2, 4 + 2}, {1, 4 + 1}};
    for (const auto& k : kCases) {
        SCOPED_TRACE(k.maxRow);
        const int32_t next = h.w.NewImage(length, 3, std::vector<float>(3 * length, 1.0f));
        if (k.maxRow != -2) h.w.Doc(next)["Temp"]["MaxRow"] = k.maxRow;
        VQCallHooks(&h.w.Root(), "AcqTrigger", 3, next, h.w.Ctx());
        h.w.Hooks("Background");
        EXPECT_EQ(static_cast<int32_t>(probe), k.shown);
        EXPECT_EQ(static_cast<int32_t>(c["Temp"]["MaxRow"]), k.shown);
    }
}

// A widening the collection cannot hold leaves it as it was, and the next
// acquisition still rebuilds it with room for the points of the next tile.
TEST(Grainseek, ACollectionTooLargeToHoldIsKeptAndRebuiltLater) {
    HandOver h(500);
    h.w.Locals()["Temp"]["Measurement"] = 1;
    h.w.Measure(-2, h.id);
    h.w.Measure(0, h.id);
    const CVQVar links = h.w.Data()["Depends"][h.id]["Particle"];
    ASSERT_EQ(links.GetSize(), 1);
    const CVQVar c = h.w.Doc(static_cast<int32_t>(links[0]));
    const CVQVar axis = c["Matrix"]["Axis"][1]["Values"];
    const int32_t shorter = axis.Call(0, nullptr, 0, VQT_GET_BLOCK_SIZE);
    ASSERT_GT(shorter, 0);
    const std::vector<float> collected = GrainseekWorld::Get<float>(c["Matrix"]["Axis"][0]["Values"]);
    ASSERT_EQ(collected.size(), static_cast<size_t>(500) * shorter);
    // 1000 rows of 2^18 points: more than one block holds.
    const int32_t huge = 1 << 18;
    const int32_t tooLong = h.w.NewImage(huge, 2, std::vector<float>(2 * huge, 1.0f));
    VQCallHooks(&h.w.Root(), "AcqTrigger", 3, tooLong, h.w.Ctx());
    h.w.Hooks("Background");
    EXPECT_EQ(axis.Call(0, nullptr, 0, VQT_GET_BLOCK_SIZE), shorter) << "the spectra axis kept";
    EXPECT_EQ(GrainseekWorld::Get<float>(c["Matrix"]["Axis"][0]["Values"]), collected);
    // The next acquisition fits: the collection is rebuilt for both tiles.
    const int32_t longer = shorter + 3;
    const int32_t next = h.w.NewImage(longer, 2, std::vector<float>(2 * longer, -1.0f));
    VQCallHooks(&h.w.Root(), "AcqTrigger", 3, next, h.w.Ctx());
    h.w.Hooks("Background");
    ASSERT_EQ(axis.Call(0, nullptr, 0, VQT_GET_BLOCK_SIZE), longer);
    const std::vector<float> now = GrainseekWorld::Get<float>(c["Matrix"]["Axis"][0]["Values"]);
    ASSERT_EQ(now.size(), static_cast<size_t>(1000) * longer);
    EXPECT_EQ(now[0], collected[0]);
    EXPECT_EQ(now[static_cast<size_t>(500) * longer], -1.0f) << "the new point after the collected ones";
}

// An acquisition whose values are no spectra of floats (an integer block of
// the right size) adds no rows: the widened collection keeps what it held
// and leaves the rows of the next tile empty.
TEST(Grainseek, AnAcquisitionWithoutFloatSpectraAddsNoRows) {
    HandOver h(4);
    h.w.Locals()["Temp"]["Measurement"] = 1;
    h.w.Measure(-2, h.id);
    h.w.Measure(0, h.id);
    const CVQVar links = h.w.Data()["Depends"][h.id]["Particle"];
    ASSERT_EQ(links.GetSize(), 1);
    const CVQVar c = h.w.Doc(static_cast<int32_t>(links[0]));
    const int32_t shorter = c["Matrix"]["Axis"][1]["Values"].Call(0, nullptr, 0, VQT_GET_BLOCK_SIZE);
    ASSERT_GT(shorter, 0);
    const std::vector<float> collected = GrainseekWorld::Get<float>(c["Matrix"]["Axis"][0]["Values"]);
    ASSERT_EQ(collected.size(), static_cast<size_t>(4) * shorter);
    const int32_t longer = shorter + 3;
    const int32_t next = h.w.NewImage(longer, 2, std::vector<float>(2 * longer, 5.0f));
    const std::vector<int32_t> counts(2 * static_cast<size_t>(longer), 7);
    GrainseekWorld::Put(h.w.Doc(next)["Matrix"]["Axis"][0]["Values"], VQ_INT, counts.data(), 2 * longer);
    VQCallHooks(&h.w.Root(), "AcqTrigger", 3, next, h.w.Ctx());
    h.w.Hooks("Background");
    const std::vector<float> now = GrainseekWorld::Get<float>(c["Matrix"]["Axis"][0]["Values"]);
    ASSERT_EQ(now.size(), static_cast<size_t>(8) * longer);
    for (int32_t r = 0; r < 8; ++r)
        for (int32_t i = 0; i < longer; ++i)
            ASSERT_EQ(now[static_cast<size_t>(r) * longer + i],
                      r < 4 && i < shorter ? collected[static_cast<size_t>(r) * shorter + i] : 0.0f)
                << r << " " << i;
}

TEST(Grainseek, ExperimentImagesAreSavedUnderTheExperimentsName) {
    HandOver h(3);
    h.w.Locals()["Temp"]["Measurement"] = 1;
    const std::filesystem::path folder = h.w.folder / "experiment";
    std::filesystem::create_directories(folder);
    const std::u16string base = kestrola::os::utf8ToUtf16((folder / "Run").string());
    h.w.Measure(-1, h.id, 2);  // experiment start, flags bit 1: save the images
    h.w.Measure(-2, h.id);
    h.w.Measure(0, h.id, -1, 0, 0, base.c_str(), 1);
    EXPECT_TRUE(std::filesystem::exists(folder / "Run_map_particle.k6i"));
    h.w.Measure(0, h.id, 2, 0, 0, base.c_str(), 1);
    EXPECT_TRUE(std::filesystem::exists(folder / "Run_01_03.k6i")) << "tile (2, 0)";
}

// The experiment's name is taken only from a wide text: a "Name" of another
// kind (a number, a narrow text) is no name, and the measurement still runs.
TEST(Grainseek, ANameOfAnotherKindIsNoName) {
    char narrow[] = "Run";
    const CVQPar names[] = {CVQPar(int32_t{0x1234}), CVQPar(2.5),
                            CVQPar::ByPointer(VQ_TEXT, narrow), CVQPar::ByPointer(VQ_INT, narrow)};
    for (const CVQPar& name : names) {
        SCOPED_TRACE(name.m_nKind);
        HandOver h(3);
        h.w.Measure(-1, h.id, 2);
        h.w.Measure(-2, h.id);
        CVQParList list("ExpType", CVQPar(int32_t{1}), "Mode", CVQPar(int32_t{0}), "DataID",
                        CVQPar(h.id), "IndexX", CVQPar(int32_t{-1}), "IndexY", CVQPar(int32_t{0}),
                        "Name", name, "SizeX", CVQPar(0.0), "SizeY", CVQPar(0.0));
        EXPECT_EQ(h.w.Call("Measurement", &list), 0);
        ASSERT_EQ(h.w.Commands().GetSize(), 1);
        EXPECT_TRUE(h.w.Commands()[0]["Points"].Exists());
    }
}

// A point experiment whose sequencer reported no acquisition: nothing is
// marked or linked, and the experiment's image is still saved.
TEST(Grainseek, APointExperimentWithoutAnAcquisitionMarksAndLinksNothing) {
    HandOver h(3);  // no measurement flag: the trigger hook records no acquisition
    const std::filesystem::path folder = h.w.folder / "experiment";
    std::filesystem::create_directories(folder);
    const std::u16string base = kestrola::os::utf8ToUtf16((folder / "Run").string());
    h.w.Measure(-1, h.id, 2);
    h.w.Measure(-2, h.id);
    const int32_t documents = h.w.Data()["Datas"].GetSize();
    h.w.Measure(0, h.id, -1, 0, 0, base.c_str(), 1);
    ASSERT_FALSE(h.w.Locals()["Temp"]["AcqID"].Exists());
    EXPECT_FALSE(h.w.Doc(-1).Exists());
    EXPECT_EQ(h.w.Data()["Datas"].GetSize(), documents + 1) << "only the acquired document";
    EXPECT_FALSE(h.w.Data()["Depends"][h.id]["Particle"].Exists());
    EXPECT_TRUE(std::filesystem::exists(folder / "Run_map_particle.k6i"));
}

TEST(Grainseek, TriggerEventsWithoutAMeasurementChangeNothing) {
    HandOver h(3);
    h.w.Measure(0, h.id);
    EXPECT_FALSE(h.w.Data()["Depends"][h.id].Exists());
    EXPECT_FALSE(h.w.Locals()["Temp"]["AcqID"].Exists());
}

}  // namespace

namespace {

TEST(Grainseek, ColourImagesAreReadPlaneByPlaneAndTestedByColour) {
    GrainseekWorld w;
    // 3-byte pixels (blue, green, red): a red square and a green square on black.
    const int32_t width = 24, height = 12;
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 3, 0);
    for (int32_t y = 2; y < 8; ++y)
        for (int32_t x = 2; x < 8; ++x) pixels[(y * width + x) * 3 + 2] = 200;
    for (int32_t y = 2; y < 8; ++y)
        for (int32_t x = 14; x < 20; ++x) pixels[(y * width + x) * 3 + 1] = 200;
    const int32_t id = w.NewImage(width, height, std::vector<float>(width * height, 0.0f));
    GrainseekWorld::Put(w.Doc(id)["Matrix"]["Axis"][0]["Values"], VQ_RGB, pixels.data(),
                        width * height, 3);
    w.Settings()["ThrMode"] = 2 | 4;  // bright, and near the particle colour
    w.Settings()["High"] = 10.0;
    w.Settings()["PartThr"] = 20.0;
    w.Settings()["ProcMode"] = 2;
    w.Segment(id);
    EXPECT_EQ(GrainseekWorld::Get<float>(w.Doc(id)["PartTable"]).size(), 2u * 15)
        << "without a reference colour the colour test is skipped";
    w.Locals()["PartColor"] = 0x0000FF;
    w.Segment(id);
    const std::vector<float> table = GrainseekWorld::Get<float>(w.Doc(id)["PartTable"]);
    ASSERT_EQ(table.size(), 1u * 15);
    EXPECT_FLOAT_EQ(table[0], 4.5f) << "the red square";
}

// The background test compares each pixel, scaled to the background colour's
// brightness, with that colour. A background colour never set is black: every
// pixel scaled to black is black, so none stands apart from it.
TEST(Grainseek, TheBackgroundColourTestTakesAnUnsetColourAsBlack) {
    GrainseekWorld w;
    const int32_t width = 24, height = 12;
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 3, 0);
    for (int32_t y = 2; y < 8; ++y)
        for (int32_t x = 2; x < 8; ++x) pixels[(y * width + x) * 3 + 2] = 200;
    for (int32_t y = 2; y < 8; ++y)
        for (int32_t x = 14; x < 20; ++x) pixels[(y * width + x) * 3 + 1] = 200;
    const int32_t id = w.NewImage(width, height, std::vector<float>(width * height, 0.0f));
    GrainseekWorld::Put(w.Doc(id)["Matrix"]["Axis"][0]["Values"], VQ_RGB, pixels.data(),
                        width * height, 3);
    w.Settings()["ThrMode"] = 2 | 8;  // bright, and away from the background colour
    w.Settings()["High"] = 10.0;
    w.Settings()["BackThr"] = 20.0;
    w.Settings()["ProcMode"] = 2;
    const struct {
        bool set;
        int32_t colour;
        size_t particles;
    } cases[] = {{false, 0, 0}, {true, 0x000000, 0}, {true, 0x00FF00, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.colour);
        if (c.set) {
            w.Locals()["BackColor"] = c.colour;
        } else {
            w.Locals()["BackColor"].Remove(1);
        }
        EXPECT_EQ(w.Segment(id), 0);
        const std::vector<float> table = GrainseekWorld::Get<float>(w.Doc(id)["PartTable"]);
        ASSERT_EQ(table.size(), c.particles * 15);
        EXPECT_EQ(static_cast<int32_t>(w.Locals()["Count"]), static_cast<int32_t>(c.particles));
        if (c.particles) {
            EXPECT_FLOAT_EQ(table[0], 4.5f) << "the red square, far from green";
        }
    }
}

}  // namespace

#include "sdk/vq_image_kind.h"

namespace {

TEST(ImageKind, SpectraAreNoImagesAndFloatsSortAscending) {
    GrainseekWorld w;
    const int32_t image = w.NewImage(6, 4, std::vector<float>(24, 1.0f));
    int32_t width = -7, height = -7;
    EXPECT_EQ(GetMatrixKind(&w.Root(), w.Doc(image), &width, &height), 1);
    EXPECT_EQ(width, 6);
    EXPECT_EQ(height, 4);
    const int32_t spectrum = w.NewImage(6, 1, std::vector<float>(6, 1.0f));
    width = height = -7;
    EXPECT_EQ(GetMatrixKind(&w.Root(), w.Doc(spectrum), &width, &height), 0);
    EXPECT_EQ(width, -7) << "left as it was";
    const float a = 2.5f, b = 2.5f, one = 1.0f, two = 2.0f, nan = std::nanf("");
    EXPECT_EQ(CompareFloats(&a, &b), 0);
    EXPECT_EQ(CompareFloats(&one, &two), -1);
    EXPECT_EQ(CompareFloats(&two, &one), 1);
    EXPECT_EQ(CompareFloats(&nan, &one), 0);
}


TEST(ImageKind, ColourPixelsAreKindThreeAndGreyBytesKindOne) {
    GrainseekWorld w;
    const struct {
        int32_t valueKind;
        size_t size;
        int32_t expected;
    } cases[] = {{VQ_RGB, 3, 3}, {VQ_PIXEL, 4, 3}, {VQ_GRAY, 1, 1}, {VQ_FLOAT, 4, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.valueKind);
        const int32_t id = w.NewImage(5, 3, std::vector<float>(15, 0.0f));
        const CVQVar values = w.Doc(id)["Matrix"]["Axis"][0]["Values"];
        const std::vector<uint8_t> pixels(15 * c.size, 7);
        values.Remove(1);
        GrainseekWorld::Put(values, c.valueKind, pixels.data(), 15, c.size);
        int32_t width = 0, height = 0;
        EXPECT_EQ(GetMatrixKind(&w.Root(), w.Doc(id), &width, &height), c.expected);
        EXPECT_EQ(width, 5);
        EXPECT_EQ(height, 3);
    }
}

}  // namespace
