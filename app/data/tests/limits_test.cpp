#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "app/assembly/testing/test_widget_service.h"
#include "app/data/services_document_host.h"
#include "app/data/tests/document_test_support.h"

namespace {

using testdocs::DocumentsTest;
using testdocs::Key;
using testdocs::ramp;
using testdocs::setFloats;

class LimitsTest : public DocumentsTest {
protected:
    AxisLimits limits(int32_t id, int32_t axis, int32_t flags = 0, double from = 0, double to = 0,
                      HRESULT expect = S_OK) {
        AxisLimits l;
        EXPECT_EQ(
            docs->GetLimits(data(id), axis, &l.lowest, &l.highest, &l.span, flags, &ctx, from, to),
            expect);
        return l;
    }
    int32_t spectrumWith(const std::vector<float>& values) {
        const int32_t id = newData();
        setFloats(data(id)["Matrix"]["Axis"][0]["Values"], values);
        setFloats(data(id)["Matrix"]["Axis"][1]["Values"], ramp(int(values.size()), 100, 1));
        return id;
    }
};

TEST_F(LimitsTest, FlatSpectraGetASpanOfOne) {
    const struct {
        float value;
        int32_t flags;
        double lowest, highest, span;
    } cases[] = {{5, 0, 4, 5, 1}, {0, 0, 0, 1, 1}, {5, VQL_KEEP_ZERO_SPAN, 5, 5, 0}};
    for (const auto& c : cases) {
        const AxisLimits l = limits(spectrumWith(std::vector<float>(10, c.value)), 0, c.flags);
        EXPECT_EQ(l.lowest, c.lowest);
        EXPECT_EQ(l.highest, c.highest);
        EXPECT_EQ(l.span, c.span);
    }
}

TEST_F(LimitsTest, HalfStepWideningAtEitherEndAndForFallingAxes) {
    const int32_t up = spectrumWith(std::vector<float>(101, 1));
    const int32_t down = spectrumWith(std::vector<float>(101, 1));
    setFloats(data(down)["Matrix"]["Axis"][1]["Values"], ramp(101, 200, -1));
    for (int32_t id : {up, down}) {
        const AxisLimits l = limits(id, 1, VQL_HALF_STEP);
        EXPECT_EQ(l.lowest, 99.5);
        EXPECT_EQ(l.highest, 200.5);
    }
}

TEST_F(LimitsTest, EndsInsteadOfExtremes) {
    const int32_t id = spectrumWith({1, 2, 3});
    setFloats(data(id)["Matrix"]["Axis"][1]["Values"], {5, 1, 9});
    const AxisLimits l = limits(id, 1, VQL_ENDS);
    EXPECT_EQ(l.lowest, 5);
    EXPECT_EQ(l.highest, 9);
    EXPECT_EQ(limits(id, 1).lowest, 1);
}

// Coordinates are read as the axis's "Mask", "Real" and "LookUp" present them.
TEST_F(LimitsTest, CoordinateReadsGoThroughTheAxisTables) {
    const struct {
        const char* table;
        int32_t kind;
        int32_t entry;  // the table's one element
        int32_t flags;
        HRESULT result;
        double lowest, highest;
    } cases[] = {
        {nullptr, 0, 0, VQL_ENDS, S_OK, 5, 9},
        {"Mask", VQ_BYTES, 1, VQL_ENDS, S_OK, 5, 9},
        {"Mask", VQ_BYTES, 0, VQL_ENDS, S_OK, 0, 1},  // the one line is masked out: zeros
        {"Mask", VQ_BYTES, 0, 0, S_OK, 0, 1},
        {"Real", VQ_BYTES, 0, VQL_ENDS_LAST, S_OK, 0, 1},
        {"LookUp", VQ_INT, 1, VQL_ENDS, S_OK, 5, 9},
        {"LookUp", VQ_INT, 2, VQL_ENDS, E_FAIL, 0, 1},  // names a line that is not there
    };
    for (const auto& c : cases) {
        const int32_t id = spectrumWith({1, 2, 3});
        const CVQVar axis = data(id)["Matrix"]["Axis"][1];
        setFloats(axis["Values"], {5, 1, 9});
        if (c.table) {
            BlockAccess table(axis[c.table], VQT_NEW_BLOCK, c.kind, 1);
            if (c.kind == VQ_INT) {
                *static_cast<int32_t*>(table.data()) = c.entry;
            } else {
                *static_cast<uint8_t*>(table.data()) = uint8_t(c.entry);
            }
        }
        const AxisLimits l = limits(id, 1, c.flags, 0, 0, c.result);
        EXPECT_EQ(l.lowest, c.lowest) << (c.table ? c.table : "none") << " " << c.entry;
        EXPECT_EQ(l.highest, c.highest) << (c.table ? c.table : "none") << " " << c.entry;
    }
}

TEST_F(LimitsTest, RowsNotYetAcquiredAreLeftOut) {
    const int32_t id = newData();
    std::vector<float> values(6 * 4, 0.f);
    for (int row = 0; row < 4; ++row) {
        for (int i = 0; i < 4; ++i) values[row * 4 + i] = float(10 * row + i + 1);
    }
    setFloats(data(id)["Matrix"]["Axis"][0]["Values"], values);  // rows 4 and 5 all zero
    setFloats(data(id)["Matrix"]["Axis"][1]["Values"], ramp(4, 0, 1));
    AxisLimits l = limits(id, 0, VQL_ENDS);
    EXPECT_EQ(l.lowest, 1);
    EXPECT_EQ(l.highest, 34);
    data(id)["Temp"]["MaxRow"] = 2;
    l = limits(id, 0, VQL_ENDS);
    EXPECT_EQ(l.highest, 24);
    data(id)["Temp"]["MaxRow"] = -1;
    EXPECT_EQ(limits(id, 0, VQL_ENDS).highest, 34);
}

TEST_F(LimitsTest, ExcludedRangeKeepsAPeakOut) {
    const int32_t id = newData();
    std::vector<float> values(201, 10.f);
    values[150] = 1000;  // coordinate 550
    setFloats(data(id)["Matrix"]["Axis"][0]["Values"], values);
    setFloats(data(id)["Matrix"]["Axis"][1]["Values"], ramp(201, 400, 1));
    const AxisLimits inside = limits(id, 0, VQL_ENDS);
    EXPECT_EQ(inside.highest, 1000);
    const AxisLimits outside = limits(id, 0, VQL_LOW_OUTSIDE | VQL_HIGH_OUTSIDE, 600, 500);
    EXPECT_EQ(outside.highest, 10);
    EXPECT_EQ(outside.lowest, 9);  // flat: span widened downwards
}

// Zeros ignored, and the points outside an excluded range, chosen for the
// lowest and the highest one by one: the scan and then the cache give the
// same answer, and a cache made for another range is not taken.
TEST_F(LimitsTest, ZerosAndTheExcludedRangeChooseEachLimitFromScanAndCache) {
    // Coordinates 100 to 104; the range 101.5 to 102.5 excludes the point at
    // 102, and the trailing 0 lies past the last value other than 0. Rising
    // values tell the lowest entries apart, falling ones the highest.
    const std::vector<float> rising = {0, 3, 7, 2, 0}, falling = {0, -3, -7, -2, 0};
    const double from = 101.5, to = 102.5;
    const int32_t outside = VQL_LOW_OUTSIDE | VQL_HIGH_OUTSIDE;
    const struct {
        int32_t flags;
        double lowest, highest;      // rising
        double fLowest, fHighest;    // falling
    } cases[] = {
        {0, 0, 7, -7, 0},
        {VQL_NO_ZERO, 2, 7, -7, -2},
        {VQL_LOW_OUTSIDE, 0, 7, -3, 0},
        {VQL_HIGH_OUTSIDE, 0, 3, -7, 0},
        {outside, 0, 3, -3, 0},
        {outside | VQL_NO_ZERO, 2, 3, -3, -2},
        {VQL_LOW_OUTSIDE | VQL_NO_ZERO, 2, 7, -3, -2},
        {VQL_HIGH_OUTSIDE | VQL_NO_ZERO, 2, 3, -7, -2},
    };
    for (const bool isRising : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(c.flags) + (isRising ? " rising" : " falling"));
            const double lowest = isRising ? c.lowest : c.fLowest;
            const double highest = isRising ? c.highest : c.fHighest;
            const int32_t id = spectrumWith(isRising ? rising : falling);
            for (const char* pass : {"scan", "cache"}) {
                const AxisLimits l = limits(id, 0, c.flags, from, to);
                EXPECT_EQ(l.lowest, lowest) << pass;
                EXPECT_EQ(l.highest, highest) << pass;
            }
            // After every other choice was asked, this one still answers the same.
            for (const auto& other : cases) limits(id, 0, other.flags, from, to);
            const AxisLimits l = limits(id, 0, c.flags, from, to);
            EXPECT_EQ(l.lowest, lowest) << "after the others";
            EXPECT_EQ(l.highest, highest) << "after the others";
        }
    }
    // Another range: the cache of the first is not believed.
    const int32_t id = spectrumWith(rising);
    EXPECT_EQ(limits(id, 0, VQL_HIGH_OUTSIDE, from, to).highest, 3);
    EXPECT_EQ(limits(id, 0, VQL_HIGH_OUTSIDE, 99, 100.5).highest, 7);
    // A scan without a range marks the range entries stale.
    setFloats(data(id)["Matrix"]["Axis"][0]["Values"], rising);
    limits(id, 0);
    const CVQVar cache = data(id)["Matrix"]["Axis"][0]["Stamp"]["Limits"];
    EXPECT_EQ(static_cast<double>(cache[4]), -12345);
    EXPECT_EQ(static_cast<double>(cache[5]), -12345);
}

TEST_F(LimitsTest, ByteImagesAlwaysRunFrom0To255) {
    const int32_t id = newData();
    {
        BlockAccess pixels(data(id)["Matrix"]["Axis"][0]["Values"], VQT_NEW_BLOCK, VQ_GRAY, 16);
        for (int i = 0; i < 16; ++i) static_cast<uint8_t*>(pixels.data())[i] = uint8_t(40 + i);
    }
    // Also when zeros are ignored or an excluded range decides, and from the cache.
    for (const int32_t flags : {0, VQL_NO_ZERO, VQL_LOW_OUTSIDE | VQL_HIGH_OUTSIDE,
                                VQL_NO_ZERO | VQL_HIGH_OUTSIDE, VQL_NO_ZERO}) {
        const AxisLimits l = limits(id, 0, flags, 2, 5);
        EXPECT_EQ(l.lowest, 0) << flags;
        EXPECT_EQ(l.highest, 255) << flags;
    }
}

TEST_F(LimitsTest, CachedUntilTheValuesChange) {
    const int32_t id = spectrumWith({1, 2, 3});
    EXPECT_EQ(limits(id, 0).highest, 3);
    const CVQVar cache = data(id)["Matrix"]["Axis"][0]["Stamp"]["Limits"];
    cache[1] = 77.0;  // a stale cache would be believed ...
    EXPECT_EQ(limits(id, 0).highest, 77);
    setFloats(data(id)["Matrix"]["Axis"][0]["Values"], {1, 2, 5});
    EXPECT_EQ(limits(id, 0).highest, 5);  // ... until the values are newer
    // Writing the cache does not make the data look changed.
    const int32_t stamp = data(id).GetStamp();
    limits(id, 0, VQL_ENDS);
    EXPECT_EQ(data(id).GetStamp(), stamp);
}

// Workers of a parallel fit ask for the same limits at once, while the first
// of them writes the cache: none may read a cache written only in part.
TEST_F(LimitsTest, ThreadsAskingAtOnceAllGetTheWholeLimits) {
    constexpr int kThreads = 8, kRounds = 60;
    for (int round = 0; round < kRounds; ++round) {
        const int32_t id = spectrumWith({4, 9, 2, 7});
        std::atomic<int> ready{0};
        std::vector<AxisLimits> values(kThreads), coordinates(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                ready.fetch_add(1);
                while (ready.load() < kThreads) std::this_thread::yield();
                AxisLimits& v = values[t];
                AxisLimits& c = coordinates[t];
                docs->GetLimits(data(id), 0, &v.lowest, &v.highest, &v.span, 0, &ctx, 0, 0);
                docs->GetLimits(data(id), 1, &c.lowest, &c.highest, &c.span, 0, &ctx, 0, 0);
            });
        for (auto& thread : threads) thread.join();
        for (int t = 0; t < kThreads; ++t) {
            ASSERT_EQ(values[t].lowest, 2) << round << " " << t;
            ASSERT_EQ(values[t].highest, 9) << round << " " << t;
            ASSERT_EQ(coordinates[t].lowest, 100) << round << " " << t;
            ASSERT_EQ(coordinates[t].highest, 103) << round << " " << t;
        }
    }
}

TEST_F(LimitsTest, SpectralImageEnvelope) {
    const int32_t id = newData();
    data(id)["Type"] = "SpIm";
    setFloats(data(id)["Matrix"]["Axis"][0]["Values"], {1, 5, 3, 4, 2, 6});
    setFloats(data(id)["Matrix"]["Axis"][1]["Values"], {0, 1, 2});
    const AxisLimits l = limits(id, 0);
    EXPECT_EQ(l.lowest, 1);
    EXPECT_EQ(l.highest, 6);
    EXPECT_EQ(testdocs::floatsOf(data(id)["Matrix"]["Axis"][0]["Stamp"]["Bounds"]),
              (std::vector<float>{1, 2, 3, 4, 5, 6}));
}

TEST_F(LimitsTest, LinesLeftOutByTheMaskDoNotCount) {
    for (const char* type : {"SpIm", "Map"}) {
        const int32_t id = newData();
        data(id)["Type"] = type;
        setFloats(data(id)["Matrix"]["Axis"][0]["Values"], {1, 2, 900, 950, 3, 4});
        setFloats(data(id)["Matrix"]["Axis"][1]["Values"], {0, 1});
        {
            BlockAccess mask(data(id)["Matrix"]["Axis"][0]["Mask"], VQT_NEW_BLOCK, VQ_BYTES, 1);
            static_cast<uint8_t*>(mask.data())[0] = 0x5;  // lines 0 and 2
        }
        const AxisLimits l = limits(id, 0, VQL_ENDS);
        EXPECT_EQ(l.lowest, 1) << type;
        EXPECT_EQ(l.highest, 4) << type;
    }
}

TEST_F(LimitsTest, DisplayAndFitOverrides) {
    const int32_t id = spectrumWith({1, 2, 3});
    const CVQVar graph = data(id)["Matrix"]["Axis"][0]["Temp"]["Graph"];
    graph[0] = 9.0;
    graph[1] = -1.0;
    AxisLimits l = limits(id, 0, VQL_DISPLAY);
    EXPECT_EQ(l.lowest, -1);
    EXPECT_EQ(l.highest, 9);
    data(id)["Base"]["FitNorma"][0] = 4.0;
    data(id)["Base"]["FitNorma"][1] = 4.0;
    l = limits(id, 0, VQL_FIT_NORMA);
    EXPECT_EQ(l.lowest, 4);
    EXPECT_EQ(l.span, 1);
}

TEST_F(LimitsTest, FittedModelsWidenTheValueLimits) {
    const int32_t id = spectrumWith({1, 2, 3});
    ctx.data["Links"][id]["Models"][0] = 5000;
    data(id)["LimMinz"][0] = -10.0;
    data(id)["LimMaxz"][0] = 2.0;
    const AxisLimits l = limits(id, 0, VQL_DISPLAY);
    EXPECT_EQ(l.lowest, -10);
    EXPECT_EQ(l.highest, 3);
}

// A paged map holds only its first 65,536 values in memory; the scan used to
// index the block as if it were whole and read past it.
TEST_F(LimitsTest, PagedMapsGiveTheLimitsOfTheirWholeValues) {
    const int nx = 20, ny = 40, points = 100;  // 80,000 values
    std::vector<float> values = mapValues(nx, ny, points);
    values[70000] = 1e6f;                                     // beyond the first page
    values[75555] = -500.f;                                   // at coordinate 155
    std::fill(values.end() - 2 * points, values.end(), 0.f);  // rows not yet acquired
    const int32_t whole = newMap(nx, ny, points);
    const int32_t paged = newMap(nx, ny, points);
    for (int32_t id : {whole, paged}) {
        data(id)["Type"] = "Map";
        setFloats(data(id)["Matrix"]["Axis"][0]["Values"], values);
    }
    // Any edit with a paging code pages a large block out.
    BlockAccess(data(paged)["Matrix"]["Axis"][0]["Values"], VQT_EDIT_BLOCK_PAGED);
    ASSERT_TRUE(testdocs::isPaged(data(paged)["Matrix"]["Axis"][0]["Values"]));
    const struct {
        const char* type;
        int32_t flags;
        double lowest, highest;
    } cases[] = {
        {"Map", VQL_ENDS, -500, 1e6},
        {"Map", VQL_ENDS | VQL_NO_ZERO, -500, 1e6},
        {"Map", VQL_ENDS | VQL_LOW_OUTSIDE | VQL_HIGH_OUTSIDE, 0, 1e6},  // -500 lies inside
        {"SpIm", VQL_ENDS, -500, 1e6},
    };
    for (const auto& c : cases) {
        AxisLimits got[2];
        for (int k = 0; k < 2; ++k) {
            const int32_t id = k == 0 ? whole : paged;
            data(id)["Type"] = c.type;
            got[k] = limits(id, 0, c.flags, 150, 160);
        }
        EXPECT_EQ(got[1].lowest, got[0].lowest) << c.type << " " << c.flags;
        EXPECT_EQ(got[1].highest, got[0].highest) << c.type << " " << c.flags;
        EXPECT_EQ(got[1].highest, c.highest) << c.type << " " << c.flags;
        EXPECT_EQ(got[1].lowest, c.lowest) << c.type << " " << c.flags;
    }
    EXPECT_EQ(testdocs::floatsOf(data(paged)["Matrix"]["Axis"][0]["Stamp"]["Bounds"]),
              testdocs::floatsOf(data(whole)["Matrix"]["Axis"][0]["Stamp"]["Bounds"]));
    EXPECT_TRUE(testdocs::isPaged(data(paged)["Matrix"]["Axis"][0]["Values"]));
}

// The widget system's answer to whether the call comes on its idle GUI thread.
class IdleGuiWidgets final : public kestrola::testing::TestWidgetService {
public:
    bool idle = false;
    bool IdleOnGuiThread() const override { return idle; }
};

// On the GUI thread outside a widget command the values are always scanned;
// elsewhere a valid cache answers. Coordinates keep their cache everywhere.
TEST_F(LimitsTest, TheIdleGuiThreadAlwaysScansTheValues) {
    IdleGuiWidgets widgets;
    VQServices services;
    services.pWidgets = &widgets;
    CVQServicesDocumentHost host(services);
    docs->SetHost(&host);
    const int32_t id = spectrumWith({1, 2, 3});
    EXPECT_EQ(limits(id, 0).highest, 3);
    const CVQVar axis = data(id)["Matrix"]["Axis"];
    EXPECT_EQ(limits(id, 1).highest, 102);
    axis[0]["Stamp"]["Limits"][1] = 77.0;
    axis[1]["Stamp"]["Limits"][1] = 88.0;
    EXPECT_EQ(limits(id, 0).highest, 77);  // a command or another thread: the cache
    widgets.idle = true;
    EXPECT_EQ(limits(id, 0).highest, 3);
    EXPECT_EQ(limits(id, 1).highest, 88);
    docs->SetHost(nullptr);
}

// A painter's drawer whose picture goes out of date after `fresh` lines.
class DrawerHost : public IVQDocumentHost {
public:
    size_t fresh = size_t(1) << 30;
    std::vector<int32_t> percents;
    bool DrawerOutOfDate(void*) override { return percents.size() >= fresh; }
    void DrawerProgress(void*, int32_t percent) override { percents.push_back(percent); }
};

TEST_F(LimitsTest, ADrawerSeesTheScanProceedAndCanAbandonItWithoutACache) {
    DrawerHost host;
    docs->SetHost(&host);
    const std::vector<float> lines = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    int32_t drawer = 0;
    const auto scan = [&](int32_t id) {
        AxisLimits l;
        EXPECT_EQ(docs->GetLimits(data(id), 0, &l.lowest, &l.highest, &l.span, 0, &ctx, 0, 0,
                                  &drawer),
                  S_OK);
        return l;
    };
    for (const char* type : {"Map", "SpIm"}) {
        SCOPED_TRACE(type);
        // The whole scan: the drawer sees each line's share, the limits are kept.
        host.percents.clear();
        host.fresh = size_t(1) << 30;
        int32_t id = newMap(2, 2, 4);
        data(id)["Type"] = type;
        setFloats(data(id)["Matrix"]["Axis"][0]["Values"], lines);
        AxisLimits l = scan(id);
        EXPECT_EQ(host.percents, (std::vector<int32_t>{0, 25, 50, 75}));
        EXPECT_EQ(l.lowest, 1);
        EXPECT_EQ(l.highest, 16);
        EXPECT_TRUE(data(id)["Matrix"]["Axis"][0]["Stamp"]["Limits"][0].Exists());
        // Out of date after two lines: what was found so far, and no cache.
        host.percents.clear();
        host.fresh = 2;
        id = newMap(2, 2, 4);
        data(id)["Type"] = type;
        setFloats(data(id)["Matrix"]["Axis"][0]["Values"], lines);
        l = scan(id);
        EXPECT_EQ(host.percents, (std::vector<int32_t>{0, 25}));
        EXPECT_EQ(l.lowest, 1);
        EXPECT_EQ(l.highest, 8);
        EXPECT_FALSE(data(id)["Matrix"]["Axis"][0]["Stamp"]["Limits"].Exists());
        EXPECT_FALSE(data(id)["Matrix"]["Axis"][0]["Stamp"]["Bounds"].Exists());
    }
    docs->SetHost(nullptr);
}

// A drawer's share of a scan stays between 0 and 100 and grows with the
// lines, also for a map of more than 21 million lines (one point each: the
// smallest block that shows it, 86 MB).
TEST_F(LimitsTest, TheScanShareOfAVeryLongMapStaysAPercentage) {
    class ShareHost : public IVQDocumentHost {
    public:
        int64_t calls = 0;
        int32_t lowest = 100, highest = -1, last = 0;
        bool falls = false;
        bool DrawerOutOfDate(void*) override { return false; }
        void DrawerProgress(void*, int32_t percent) override {
            falls = falls || percent < last;
            last = percent;
            lowest = std::min(lowest, percent);
            highest = std::max(highest, percent);
            ++calls;
        }
    } host;
    docs->SetHost(&host);
    const int32_t lines = 21500000;
    const int32_t id = newMap(2, 2, 1);
    data(id)["Type"] = "Map";
    {
        BlockAccess block(data(id)["Matrix"]["Axis"][0]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, lines);
        ASSERT_TRUE(block.isFloats());
        std::fill(block.floats(), block.floats() + lines, 1.0f);
        block.floats()[lines - 1] = 5.0f;
    }
    int32_t drawer = 0;
    AxisLimits l;
    EXPECT_EQ(docs->GetLimits(data(id), 0, &l.lowest, &l.highest, &l.span, 0, &ctx, 0, 0, &drawer),
              S_OK);
    EXPECT_EQ(host.calls, lines);
    EXPECT_EQ(host.lowest, 0);
    EXPECT_EQ(host.highest, 99);
    EXPECT_FALSE(host.falls);
    EXPECT_EQ(l.highest, 5);
    docs->SetHost(nullptr);
}

// Coordinates that cannot be read as floats fail the end-taking flags, which
// read them as floats; the scan itself leaves such an axis at 0 to 1.
TEST_F(LimitsTest, EndsOfCoordinatesThatAreNoFloatsAreAnError) {
    const int32_t id = spectrumWith({1, 2, 3});
    {
        BlockAccess whole(data(id)["Matrix"]["Axis"][1]["Values"], VQT_NEW_BLOCK, VQ_INT, 3);
        for (int i = 0; i < 3; ++i) static_cast<int32_t*>(whole.data())[i] = 100 + i;
    }
    for (const int32_t flags : {VQL_ENDS, VQL_ENDS_LAST}) {
        const AxisLimits l = limits(id, 1, flags, 0, 0, E_FAIL);
        EXPECT_EQ(l.lowest, 0) << flags;
        EXPECT_EQ(l.highest, 1) << flags;
    }
    EXPECT_EQ(limits(id, 1).highest, 1);
}

TEST_F(LimitsTest, MissingValuesAreAnError) {
    const int32_t id = newData();
    const AxisLimits l = limits(id, 0, 0, 0, 0, E_FAIL);
    EXPECT_EQ(l.lowest, 0);
    EXPECT_EQ(l.highest, 1);
}

}  // namespace
