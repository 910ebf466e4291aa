// The particle table's report pages through a drawer that records the grid.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>

#include "app/core/root.h"
#include "app/core/tree/tree_state.h"
#include "app/data/tree_values.h"
#include "app/view/areas/area_world.h"
#include "modules/common/basic/VQParticler/particler.h"
#include "platform/ui/application.h"
#include "sdk/name_key.h"
#include "platform/os/text.h"
#include "sdk/vq_draw_codes.h"
#include "sdk/vq_drawer.h"

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params, CVQStatus* ctx);

namespace {

// Text 20 units high; counts frames and keeps the labels.
class GridDrawer final : public IVQDrawer {
public:
    int32_t ValueToPixel(double, int32_t) override { return 0; }
    double PixelToValue(int32_t, int32_t) override { return 0; }
    void DrawBox(double x0, double y0, double x1, double y1, uint32_t flags) override {
        ++boxes;
        drawn.push_back({static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1),
                         static_cast<int32_t>(y1), flags});
    }
    int32_t DrawCurve(POINT*, float*, int32_t, double, uint32_t) override { return 0; }
    HGDIOBJ SelectStyle(CVQVar*, CVQVar*, int32_t, int32_t, int32_t, uint32_t, void**) override { return 0; }
    void RestoreStyle(uint32_t, HGDIOBJ, void*) override {}
    int32_t AxisSpan(CVQVar*, POINT**, int32_t*) override { return 0; }
    int32_t DrawShape(int32_t, int32_t, double, double, double, double) override { return 0; }
    void BuildPalette(uint8_t**, int32_t) override {}
    void Project3D(double, double, double, int32_t*, int32_t*, double*, int32_t) override {}
    // Labels flagged VQDL_WIDE hold char16_t text: kept here in UTF-8.
    void DrawLabel(int32_t, int32_t, const char* text, uint32_t flags, const char*, double, RECT*) override {
        labels.push_back(flags & VQDL_WIDE ? kestrola::os::utf16ToUtf8(reinterpret_cast<const char16_t*>(text))
                                           : std::string(text));
    }
    void TextExtent(const char*, SIZE* size, uint32_t) override { *size = SIZE{10, 20}; }
    struct Box {
        int32_t x0, y0, x1, y1;
        uint32_t flags;
        bool operator==(const Box&) const = default;
    };
    int32_t boxes = 0;
    std::vector<Box> drawn;
    std::vector<std::string> labels;
    bool Has(const Box& box) const { return std::find(drawn.begin(), drawn.end(), box) != drawn.end(); }
    int32_t Fills() const {
        return static_cast<int32_t>(std::count_if(drawn.begin(), drawn.end(), [](const Box& b) {
            return (b.flags & VQDB_KIND_MASK) == VQDB_FILL;
        }));
    }
};

}  // namespace

TEST(ParticlerPrinting, FortyParticlesTakeFourPagesOfThirteenRows) {
    kestrola::ui::ensureApplication();
    ResetTreeStateForTests();
    auto world = std::make_unique<CVQAreaWorld>();
    CVQRoot* root = &world->Root();
    CVQStatus* ctx = world->Context(0);
    ASSERT_EQ(VQEntryPoint(root, static_cast<int32_t>(GetHash("VQParticler")), nullptr, ctx), 0);
    const CVQVar cur = *ctx->m_pCurrVars;
    const CVQVar d = cur["Datas"][0x10000];
    d = 0;
    std::vector<float> t(40 * kColumns);
    for (int i = 0; i < 40; ++i) t[i * kColumns + 2] = 100.0f + i;
    {
        BlockAccess block(d["PartTable"], VQT_NEW_BLOCK, VQ_FLOAT, static_cast<int32_t>(t.size()));
        std::copy(t.begin(), t.end(), block.floats());
    }
    cur["ActDataType"]["Gradient"] = 0x10000;
    Particler().m_nStatStamp = -1;
    Particler().ComputeTableStatistics(ctx);
    cur["Areas"]["SpectrumPar1000"]["Type"] = "Video";
    const CVQVar locals = cur["Locals"][static_cast<int32_t>(GetHash("VQParticler"))];
    int32_t bounds[4] = {0, 0, 800, 1000};
    int32_t nexts[4] = {};
    for (int32_t page = 0; page < 4; ++page) {
        GridDrawer drawer;
        CVQParList params("Mode", CVQPar(0), "Drawer", CVQPar(static_cast<void*>(&drawer)), "Rect",
                          CVQPar(static_cast<void*>(bounds)), "Next", CVQPar::ByPointer(VQ_INT, &nexts[page]),
                          "Page", CVQPar(page));
        ASSERT_EQ(VQEntryPoint(root, static_cast<int32_t>(GetHash("PrintTable")), &params, ctx), 0);
        if (page == 0) {
            EXPECT_EQ(drawer.labels[0], "Include");
            EXPECT_EQ(drawer.labels[15], "ID");
            const auto has = [&](const std::string& text) {
                return std::find(drawer.labels.begin(), drawer.labels.end(), text) != drawer.labels.end();
            };
            EXPECT_TRUE(has("Filter limits(min)"));
            EXPECT_TRUE(has("Median"));
            EXPECT_TRUE(has("112"));  // the area of particle 12, the last of the page
            EXPECT_TRUE(has("13"));   // its index
            EXPECT_GT(drawer.boxes, 13 * 16);
            // 33 height units: the filter rows' and the statistics rows'
            // picture columns are one frame each over three rows.
            EXPECT_TRUE(drawer.Has({650, 1000 * 1 / 33, 800, 1000 * 4 / 33, 0x10003}));
            EXPECT_TRUE(drawer.Has({650, 1000 * 30 / 33, 800, 1000, 0x10003}));
            // No class colours: the "ID" cells are empty frames.
            EXPECT_EQ(drawer.Fills(), 0);
            // The image cells are painted from a copy of the result table's image-cell area.
            EXPECT_STREQ(locals["Temp"]["AreaV"]["Type"].GetString().c_str(), "Video");
        }
    }
    EXPECT_EQ((std::vector<int32_t>(nexts, nexts + 4)), (std::vector<int32_t>{1, 1, 1, 0}));
    // "Next" given by value: the printer answers into a copy, the list keeps its value.
    {
        GridDrawer drawer;
        CVQParList byValue("Mode", CVQPar(0), "Drawer", CVQPar(static_cast<void*>(&drawer)), "Rect",
                           CVQPar(static_cast<void*>(bounds)), "Next", CVQPar(7), "Page", CVQPar(0));
        ASSERT_EQ(VQEntryPoint(root, static_cast<int32_t>(GetHash("PrintTable")), &byValue, ctx), 0);
        EXPECT_EQ(byValue.GetParam("Next").GetInt(), 7);
    }
    EXPECT_EQ(static_cast<int32_t>(locals["PrintsSize"]), 13);
    int32_t extra = -1;
    CVQParList ask("Extra", CVQPar::ByPointer(VQ_INT, &extra));
    EXPECT_EQ(VQEntryPoint(root, static_cast<int32_t>(GetHash("GetPrintExtra")), &ask, ctx), 0);
    EXPECT_EQ(extra, 3);
    // Without a drawer or a table the page fails and draws nothing.
    CVQParList bare("Page", CVQPar(0));
    EXPECT_EQ(VQEntryPoint(root, static_cast<int32_t>(GetHash("PrintTable")), &bare, ctx), E_FAIL);
    world->Areas().StopChecks();
}

// Printing only the included particles: page 0 shows the five that remain in
// display order in its first rows, empty frames below, and the extra pages
// are counted from them.
TEST(ParticlerPrinting, OnlyTheIncludedParticlesFillTheFirstRows) {
    kestrola::ui::ensureApplication();
    ResetTreeStateForTests();
    auto world = std::make_unique<CVQAreaWorld>();
    CVQRoot* root = &world->Root();
    CVQStatus* ctx = world->Context(0);
    ASSERT_EQ(VQEntryPoint(root, static_cast<int32_t>(GetHash("VQParticler")), nullptr, ctx), 0);
    const CVQVar cur = *ctx->m_pCurrVars;
    const CVQVar d = cur["Datas"][0x10000];
    d = 0;
    std::vector<float> t(40 * kColumns);
    for (int i = 0; i < 40; ++i) t[i * kColumns + 2] = 100.0f + i;
    {
        BlockAccess block(d["PartTable"], VQT_NEW_BLOCK, VQ_FLOAT, static_cast<int32_t>(t.size()));
        std::copy(t.begin(), t.end(), block.floats());
    }
    cur["ActDataType"]["Gradient"] = 0x10000;
    // Particles 3, 10, 17, 25 and 33 stay; every other one is passed over.
    const int32_t kept[5] = {3, 10, 17, 25, 33};
    uint32_t left[2] = {~0u, ~0u};
    for (int32_t k : kept) left[k / 32] &= ~(1u << (k % 32));
    d["SelMode"][0] = static_cast<int32_t>(left[0]);
    d["SelMode"][1] = static_cast<int32_t>(left[1]);
    CVQManager& m = Particler();
    {
        std::lock_guard lock(m.m_Lock);
        m.m_RowOrder.clear();
        m.m_RowOrderCopy.resize(40);
        for (int32_t i = 0; i < 40; ++i) m.m_RowOrderCopy[static_cast<size_t>(i)] = i;
    }
    m.m_nParticleCount = 40;
    m.m_nSelectedCount = 5;
    (*ctx->m_pParamVars)["Params"][static_cast<int32_t>(GetHash("VQParticler"))]["Mode"] = 0x20;
    int32_t bounds[4] = {0, 0, 800, 1000};
    int32_t next = 0;
    GridDrawer drawer;
    CVQParList params("Mode", CVQPar(0), "Drawer", CVQPar(static_cast<void*>(&drawer)), "Rect",
                      CVQPar(static_cast<void*>(bounds)), "Next", CVQPar::ByPointer(VQ_INT, &next), "Page",
                      CVQPar(0));
    ASSERT_EQ(VQEntryPoint(root, static_cast<int32_t>(GetHash("PrintTable")), &params, ctx), 0);
    const auto has = [&](const std::string& text) {
        return std::find(drawer.labels.begin(), drawer.labels.end(), text) != drawer.labels.end();
    };
    for (int32_t k : kept) EXPECT_TRUE(has(std::to_string(100 + k))) << k;
    for (int32_t k : {0, 4, 11, 39}) EXPECT_FALSE(has(std::to_string(100 + k))) << k;
    // Every remaining row is marked included; the rows below them hold no text.
    EXPECT_EQ(std::count(drawer.labels.begin(), drawer.labels.end(), "\xE2\x88\x9A"), 5);
    int32_t extra = -1;
    CVQParList ask("Extra", CVQPar::ByPointer(VQ_INT, &extra));
    EXPECT_EQ(VQEntryPoint(root, static_cast<int32_t>(GetHash("GetPrintExtra")), &ask, ctx), 0);
    EXPECT_EQ(extra, 0);
    (*ctx->m_pParamVars)["Params"][static_cast<int32_t>(GetHash("VQParticler"))]["Mode"] = 0;
    EXPECT_EQ(VQEntryPoint(root, static_cast<int32_t>(GetHash("GetPrintExtra")), &ask, ctx), 0);
    EXPECT_EQ(extra, 3);
    world->Areas().StopChecks();
}

// A page number far beyond the table gives empty rows and no next page; a
// page rectangle of the whole coordinate range is laid out cell by cell.
TEST(ParticlerPrinting, APageFarBeyondTheTableOrOfAnySizeStaysInOrder) {
    kestrola::ui::ensureApplication();
    ResetTreeStateForTests();
    auto world = std::make_unique<CVQAreaWorld>();
    CVQRoot* root = &world->Root();
    CVQStatus* ctx = world->Context(0);
    ASSERT_EQ(VQEntryPoint(root, static_cast<int32_t>(GetHash("VQParticler")), nullptr, ctx), 0);
    const CVQVar cur = *ctx->m_pCurrVars;
    const CVQVar d = cur["Datas"][0x10000];
    d = 0;
    std::vector<float> t(40 * kColumns);
    for (int i = 0; i < 40; ++i) t[i * kColumns + 2] = 100.0f + i;
    {
        BlockAccess block(d["PartTable"], VQT_NEW_BLOCK, VQ_FLOAT, static_cast<int32_t>(t.size()));
        std::copy(t.begin(), t.end(), block.floats());
    }
    cur["ActDataType"]["Gradient"] = 0x10000;
    int32_t bounds[4] = {0, 0, 800, 1000};
    // A page number far beyond the table: empty rows, and no next page.
    {
        GridDrawer drawer;
        int32_t next = 0;
        CVQParList params("Mode", CVQPar(0), "Drawer", CVQPar(static_cast<void*>(&drawer)), "Rect",
                          CVQPar(static_cast<void*>(bounds)), "Next",
                          CVQPar::ByPointer(VQ_INT, &next), "Page",
                          CVQPar(std::numeric_limits<int32_t>::max()));
        ASSERT_EQ(VQEntryPoint(root, static_cast<int32_t>(GetHash("PrintTable")), &params, ctx), 0);
        EXPECT_EQ(next, 0);
        for (int32_t k = 0; k < 40; ++k)
            EXPECT_EQ(
                std::count(drawer.labels.begin(), drawer.labels.end(), std::to_string(100 + k)), 0)
                << k;
    }

    // A page rectangle of the whole coordinate range: every cell in order.
    {
        GridDrawer drawer;
        int32_t whole[4] = {
            std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min(),
            std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max()};
        CVQParList params("Mode", CVQPar(0), "Drawer", CVQPar(static_cast<void*>(&drawer)), "Rect",
                          CVQPar(static_cast<void*>(whole)), "Page", CVQPar(0));
        ASSERT_EQ(VQEntryPoint(root, static_cast<int32_t>(GetHash("PrintTable")), &params, ctx), 0);
        ASSERT_FALSE(drawer.drawn.empty());
        for (const auto& box : drawer.drawn) EXPECT_TRUE(box.x0 < box.x1 && box.y0 < box.y1);
    }
    world->Areas().StopChecks();
}

// The rows per page: from the page height (a page too small for eight text
// rows still gets one particle row), or with mode bit 0 from "PrintsSize"
// held within 1 to 64; each page writes what it used back, and its particle
// rows are two height units high among the single-unit rows.
TEST(ParticlerPrinting, TheRowsPerPageComeFromTheHeightOrFromPrintsSize) {
    kestrola::ui::ensureApplication();
    ResetTreeStateForTests();
    auto world = std::make_unique<CVQAreaWorld>();
    CVQRoot* root = &world->Root();
    CVQStatus* ctx = world->Context(0);
    ASSERT_EQ(VQEntryPoint(root, static_cast<int32_t>(GetHash("VQParticler")), nullptr, ctx), 0);
    const CVQVar cur = *ctx->m_pCurrVars;
    const CVQVar d = cur["Datas"][0x10000];
    d = 0;
    {
        BlockAccess block(d["PartTable"], VQT_NEW_BLOCK, VQ_FLOAT, 40 * kColumns);
        std::fill(block.floats(), block.floats() + 40 * kColumns, 1.0f);
    }
    cur["ActDataType"]["Gradient"] = 0x10000;
    const CVQVar printsSize =
        cur["Locals"][static_cast<int32_t>(GetHash("VQParticler"))]["PrintsSize"];
    const struct Case {
        int32_t mode, printsSize, height;  // printsSize -1: no node
        int32_t rows;
    } cases[] = {
        {0, 5, 1000, 13},  // 33 text rows fit
        {0, 5, 200, 1},    // 6 fit, taken as 8: (8 - 7) / 2 rounds to 0
        {0, 5, 4000, 28},  // 133 fit, taken as 64
        {1, 2, 1000, 2},  {1, -1, 1000, 16}, {1, 0, 1000, 1}, {1, 99, 1000, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.printsSize << " " << c.height);
        if (c.printsSize < 0)
            printsSize.Remove(1);
        else
            printsSize = c.printsSize;
        int32_t bounds[4] = {0, 0, 800, c.height};
        GridDrawer drawer;
        CVQParList params("Mode", CVQPar(c.mode), "Drawer", CVQPar(static_cast<void*>(&drawer)),
                          "Rect", CVQPar(static_cast<void*>(bounds)), "Page", CVQPar(0));
        ASSERT_EQ(VQEntryPoint(root, static_cast<int32_t>(GetHash("PrintTable")), &params, ctx), 0);
        EXPECT_EQ(static_cast<int32_t>(printsSize), c.rows);
        // The first particle row's "Include" cell, units 4 to 6 of 2c + 7,
        // and the last one's "Index" cell.
        const int32_t units = 2 * c.rows + 7;
        EXPECT_TRUE(drawer.Has({0, c.height * 4 / units, 50, c.height * 6 / units, 0x10003}));
        const int32_t last = 4 + 2 * (c.rows - 1);
        EXPECT_TRUE(drawer.Has(
            {100, c.height * last / units, 150, c.height * (last + 2) / units, 0x10003}));
        EXPECT_FALSE(drawer.Has(
            {100, c.height * (last + 2) / units, 150, c.height * (last + 4) / units, 0x10003}))
            << "no particle row beyond them";
    }
    world->Areas().StopChecks();
}
