// The particle analysis through its entry point with the real root and
// painter: rows and classes, the probe, the text on files and the clipboard,
// the area menu and the sample image.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <thread>
#include <tuple>
#include <utility>

#include "app/assembly/testing/recording_widger.h"
#include "app/core/general_call.h"
#include "app/core/root.h"
#include "app/core/tree/tree_state.h"
#include "app/data/tree_values.h"
#include "app/view/areas/area_world.h"
#include "app/view/painter/painter.h"
#include "modules/common/basic/VQParticler/particler.h"
#include "sdk/vq_draw_codes.h"
#include "sdk/tests/quiet_drawer.h"
#include "sdk/vq_drawer.h"
#include "platform/os/files.h"
#include "platform/ui/application.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/input_state.h"
#include "sdk/name_key.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_matrix_access.h"
#include "sdk/vq_widger.h"
#include "sdk/vq_widget_kinds.h"

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params, CVQStatus* ctx);

namespace {

class Menu final : public IVQWidger {
public:
    int32_t AddWidget(int32_t, const void* text, CVQVar*, uint32_t, int32_t, int32_t, const char*, const void*) override {
        texts.push_back(text ? static_cast<const char*>(text) : "");
        return 0;
    }
    int32_t SetCommand(void*, VQCommandProc, int32_t, int32_t, int32_t) override { return 0; }
    int32_t SetProperty(int32_t, double, double) override { return 0; }
    bool Has(const std::string& t) const { return std::find(texts.begin(), texts.end(), t) != texts.end(); }
    std::vector<std::string> texts;
};

// The result table's panel as a widget system lays it out: the table frame
// `frame` px high, header and label cells 20 px, columns 60 px apart, the
// row scroll area `scrollHeight` px high. It keeps each widget with its
// text, node, the size given to it and the handle it was given.
class TablePanel : public IVQWidger {
public:
    struct Widget {
        int32_t kind = 0, identity = 0;
        std::string text;
        int32_t node = 0;  // the node's own key
        uint32_t flags = 0;
        int32_t a = 0;  // the mask of a check box, the value of a field
        double size[2] = {0, 0};
        int32_t background = -1, textColour = -1;  // as its colours were set
        int32_t scheme[2] = {0, 0};           // its gradient: minus the first end, the second
    };
    TablePanel(int32_t frame, int32_t scrollHeight) : frame(frame), scrollHeight(scrollHeight) {}
    int32_t AddWidget(int32_t kind, const void* text, CVQVar* node, uint32_t flags, int32_t a, int32_t, const char*,
                      const void*) override {
        if (kind == VQW_KIND_OPEN_GROUP || kind == VQW_KIND_CLOSE_GROUP) return 0;
        Widget w;
        w.kind = kind;
        w.identity = identity;
        identity = 0;
        w.text = text ? static_cast<const char*>(text) : "";
        w.node = node ? node->GetID() : 0;
        w.flags = flags;
        w.a = a;
        if (kind == VQW_KIND_SMALL_LABEL) ++headers;
        widgets.push_back(w);
        return 0;
    }
    int32_t SetCommand(void*, VQCommandProc, int32_t, int32_t, int32_t) override { return 0; }
    int32_t SetProperty(int32_t code, double a, double b) override {
        const auto key = static_cast<uint32_t>(GetHash("VQParticler"));
        if (code == VQWP_NEXT_LAYOUT)
            identity = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int32_t>(a)) - key);
        if (widgets.empty()) return 0;
        Widget& w = widgets.back();
        switch (code) {
            case VQWP_SIZE:
                w.size[0] = a;
                w.size[1] = b;
                return 0;
            case VQWP_COLOURS:
                w.textColour = static_cast<int32_t>(a);
                w.background = static_cast<int32_t>(b);
                return 0;
            case VQWP_COLOUR_SCHEME:
                w.scheme[0] = static_cast<int32_t>(a);
                w.scheme[1] = static_cast<int32_t>(b);
                return 0;
            case VQWP_NEXT_NAME:
                return static_cast<int32_t>(widgets.size());
            case VQWP_READ_PLACE:
                return a != 0 && w.kind == VQW_KIND_SMALL_LABEL ? 60 * (headers - 1) : 0;
            case VQWP_READ_SIZE:
                if (a != 0) return 60;
                if (w.identity == 679) return frame;
                if (w.kind == VQW_KIND_SCROLL && w.node == static_cast<int32_t>(GetHash("Empty"))) return scrollHeight;
                return 20;
            default:
                return 0;
        }
    }
    // The handle of the first widget bound to `node`; the widget itself.
    int32_t Handle(const char* node) const {
        for (size_t i = 0; i < widgets.size(); ++i)
            if (widgets[i].node == static_cast<int32_t>(GetHash(node))) return static_cast<int32_t>(i + 1);
        return 0;
    }
    const Widget& At(int32_t handle) const { return widgets[static_cast<size_t>(handle - 1)]; }
    // The background of each row's colour swatch: the cell after its two areas.
    std::vector<int32_t> Swatches() const {
        std::vector<int32_t> out;
        for (size_t i = 2; i < widgets.size(); ++i)
            if (widgets[i].kind == VQW_KIND_LABEL && widgets[i - 1].kind == VQW_KIND_AREA &&
                widgets[i - 2].kind == VQW_KIND_AREA)
                out.push_back(widgets[i].background);
        return out;
    }
    // The first row's index cell, "row(particle) ".
    std::string FirstIndexCell() const {
        for (const Widget& w : widgets)
            if (w.kind == VQW_KIND_LABEL && !w.text.empty() && w.text.back() == ' ' && w.text.find('(') != std::string::npos)
                return w.text;
        return "";
    }
    int32_t frame, scrollHeight, identity = 0, headers = 0;
    std::vector<Widget> widgets;
};

// The table's sixteen titles as the widget system lays them out between
// builds: a title gets its window after the build that first declares it
// and its natural width (4 px a letter and 20) on the build after; a
// column is as wide as its title asks, and at least the 22 px its other
// cells take. The layout runs after the build, so a width read during a
// build is the one the last layout gave.
class LaidOutTitles final : public TablePanel {
public:
    struct Title {
        bool window = false, measured = false;
        int32_t natural = 0, requested = 0, width = 0, x = 0;
    };
    LaidOutTitles() : TablePanel(520, 400) {}
    void Build(CVQManager& m, CVQStatus* ctx) {
        widgets.clear();
        headers = 0;
        m.BuildResultPanel(this, ctx);
        int32_t x = 1;
        for (Title& t : titles) {
            t.width = std::max(t.requested, 22);
            t.x = x;
            x += t.width + 2;
            t.window = true;
        }
    }
    int32_t AddWidget(int32_t kind, const void* text, CVQVar* node, uint32_t flags, int32_t a, int32_t b,
                      const char* image, const void* tip) override {
        TablePanel::AddWidget(kind, text, node, flags, a, b, image, tip);
        if (kind != VQW_KIND_SMALL_LABEL || headers > 16) return 0;
        Title& t = titles[static_cast<size_t>(headers - 1)];
        if (!t.window) return 0;
        if (!t.measured) {
            t.natural = 20 + 4 * static_cast<int32_t>(std::strlen(static_cast<const char*>(text)));
            t.requested = t.natural;
            t.measured = true;
        }
        return headers;
    }
    int32_t SetProperty(int32_t code, double a, double b) override {
        const bool title = !widgets.empty() && widgets.back().kind == VQW_KIND_SMALL_LABEL && headers <= 16;
        if (!title) return TablePanel::SetProperty(code, a, b);
        Title& t = titles[static_cast<size_t>(headers - 1)];
        if (code == VQWP_SIZE && a < 0) t.requested = static_cast<int32_t>(-a);
        if (code == VQWP_READ_SIZE) return static_cast<int32_t>(a) & 1 ? t.width : 20;
        if (code == VQWP_READ_PLACE) return static_cast<int32_t>(a) & 1 ? t.x : 0;
        return TablePanel::SetProperty(code, a, b);
    }
    std::array<Title, 16> titles;
};

class ParticlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        kestrola::ui::ensureApplication();
        ResetTreeStateForTests();
        world = std::make_unique<CVQAreaWorld>();
        root = &world->Root();
        painter = std::make_unique<CVQPainter>();
        world->Areas().AddPaintLayers([layers = painter.get()](CVQMouser& graph, CVQStatus* ctx) {
            layers->RegisterPaintHooks(&graph.RootObject(), ctx);
        });
        world->Areas().RegisterPaintHooks(Ctx());
        ASSERT_EQ(VQEntryPoint(root, static_cast<int32_t>(GetHash("VQParticler")), nullptr, Ctx()), 0);
        CVQManager& m = Particler();
        m.m_nStatStamp = m.m_nFeatureStamp = m.m_nHistogramStamp = m.m_nRowsStamp = -1;
        m.m_nRowsRemembered = -1;
        m.m_bWasRunning = false;
        {
            std::lock_guard lock(m.m_Lock);
            m.m_RowOrder.clear();
        }
    }
    void TearDown() override {
        world->Areas().StopChecks();
        world.reset();
        painter.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    CVQStatus* Ctx() { return world->Context(0); }
    CVQVar Data() { return *Ctx()->m_pCurrVars; }
    CVQVar Settings() { return (*Ctx()->m_pParamVars)["Params"][static_cast<int32_t>(GetHash("VQParticler"))]; }
    CVQManager& M() { return Particler(); }
    // Data `id` is the active data of the image area "Photo", under the mouse.
    void ShowInPhotoArea(int32_t id) {
        const CVQVar area = Data()["Areas"]["Photo"];
        area["Style"] = 1;
        area["Datas"][id] = 0;
        area["Datas"][id]["ID"] = id;
        area["ActData"] = 0;
        Data()["MouseArea"] = area.GetID();
    }
    static void SetFloats(const CVQVar& node, const std::vector<float>& values) {
        BlockAccess block(node, VQT_NEW_BLOCK, VQ_FLOAT, static_cast<int32_t>(values.size()));
        std::copy(values.begin(), values.end(), block.floats());
    }
    std::vector<float> Table() {
        const CVQVar node = Data()["Datas"][kId]["PartTable"];
        void* block = nullptr;
        int32_t kind = 0;
        const int32_t n = node.Call(0, &block, 0, VQT_GET_BLOCK, &kind);
        std::vector<float> out;
        if (block) out.assign(static_cast<float*>(block), static_cast<float*>(block) + n);
        if (block) node.Release(block, VQT_GET_BLOCK);
        return out;
    }
    // n particles on a line: centre (10 i, 5), area 100 + i.
    void Particles(int32_t n) {
        const CVQVar d = Data()["Datas"][kId];
        if (!d.Exists()) d = 0;
        d["Type"] = "Gradient";
        std::vector<float> t(static_cast<size_t>(n) * kColumns, 0);
        for (int32_t i = 0; i < n; ++i) {
            t[i * kColumns + 0] = 10.0f * i;
            t[i * kColumns + 1] = 5.0f;
            t[i * kColumns + 2] = 100.0f + i;
            t[i * kColumns + 14] = static_cast<float>(i);
        }
        SetFloats(d["PartTable"], t);
        Data()["ActDataType"]["Gradient"] = kId;
    }
    // A spectra image of `lines` spectra of four points and the score map of
    // five particles (0.2 to 0.8) shown in the "Score" area; settings ID 1.
    // Returns the spectra image.
    CVQVar SpectraAndScores(int32_t lines) {
        const CVQVar spim = Data()["Datas"][0x30000];
        spim = 0;
        SetFloats(spim["Matrix"]["Axis"][0]["Values"],
                  std::vector<float>(static_cast<size_t>(lines) * 4, 1.0f));
        SetFloats(spim["Matrix"]["Axis"][1]["Values"], {0, 1, 2, 3});
        Data()["ActDataType"]["SpIm"] = 0x30000;
        const CVQVar score = Data()["Datas"][0x30001];
        score = 0;
        SetFloats(score["Matrix"]["Axis"][0]["Values"], {0.2f, 0.35f, 0.5f, 0.65f, 0.8f});
        SetFloats(score["Matrix"]["Axis"][1]["Values"], {0, 1, 2, 3, 4});
        SetFloats(score["Matrix"]["Axis"][2]["Values"], {0});
        const CVQVar area = Data()["Areas"]["Score"];
        area["Style"] = 1;
        area["Datas"][0x30001] = 0;
        area["Datas"][0x30001]["ID"] = 0x30001;
        area["ActData"] = 0;
        Settings()["ID"] = 1;
        return spim;
    }
    static constexpr int32_t kId = 0x10000;
    std::unique_ptr<CVQAreaWorld> world;
    std::unique_ptr<CVQPainter> painter;
    CVQRoot* root = nullptr;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kestrola-particler-" + std::to_string(::getpid()));
};

// The module's first call on a root registers its seven hooks, in their
// order, each on the one command object and owned by the module's key.
TEST_F(ParticlerTest, TheFirstCallRegistersTheHooksOnTheCommandObject) {
    const int32_t key = static_cast<int32_t>(GetHash("VQParticler"));
    struct Registration {
        std::string name;
        int32_t subKey, kind, owner;
        void* object;
        bool proc;
    };
    std::vector<Registration> seen;
    root->Calls().Register(VQR_REGISTER_HOOK, VQCallLock::Locked, {});
    root->Calls().Register(VQR_REGISTER_HOOK, VQCallLock::Locked, [&](VQGeneralCall& c, int32_t& r) {
        seen.push_back({static_cast<const char*>(c.p1), c.i1, c.i2, c.p4 ? *static_cast<const int32_t*>(c.p4) : 0,
                        c.p3, c.p2 != nullptr});
        r = 0;
        return true;
    });
    ASSERT_EQ(VQEntryPoint(root, key, nullptr, Ctx()), 0);
    const std::vector<std::pair<std::string, int32_t>> expected = {
        {"MainTab", VQH_BUILDER},   {"AreaMenu", VQH_BUILDER}, {"PartMeas", VQH_BUILDER}, {"PartThr", VQH_BUILDER},
        {"AcqTopBar", VQH_BUILDER}, {"Paint", VQH_PAINT},      {"Idle", VQH_CALL}};
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(seen[i].name);
        EXPECT_EQ(std::pair(seen[i].name, seen[i].kind), expected[i]);
        EXPECT_EQ(seen[i].subKey, 0);
        EXPECT_EQ(seen[i].owner, key);
        EXPECT_EQ(seen[i].object, static_cast<void*>(&Particler()));
        EXPECT_TRUE(seen[i].proc);
    }
    // A request with its list is no second start.
    seen.clear();
    CVQParList none;
    EXPECT_EQ(VQEntryPoint(root, key, &none, Ctx()), E_NOTIMPL);
    EXPECT_TRUE(seen.empty());
}

TEST_F(ParticlerTest, RowsFollowTheScrollPositionWhichStaysInsideTheTable) {
    Particles(25);
    struct Case {
        int32_t slv, wantRows, wantSlv;
    } cases[] = {{20, 5, 20}, {30, 1, 24}, {0, 10, 0}};
    for (const Case& c : cases) {
        Settings()["Slv"] = c.slv;
        M().ComputeTableStatistics(Ctx());
        int32_t rows = 10;
        ASSERT_EQ(M().RefreshResultRows(&rows, Ctx()), 0);
        EXPECT_EQ(rows, c.wantRows) << c.slv;
        EXPECT_EQ(static_cast<int32_t>(Settings()["Slv"]), c.wantSlv);
    }
    EXPECT_NEAR(Data()["Locals"][static_cast<int32_t>(GetHash("VQParticler"))]["Temp"]["Stat"][0][2].Get(0.0), 112.0, 1e-9);
}

// The row refresh runs again when only the colour area changed (its style,
// a layer's data), not when nothing did; each refresh puts the probe on the
// selected particle's line among the particles that have a spectrum.
TEST_F(ParticlerTest, RowsRefreshWhenTheColourAreaChangesAndPutTheProbeOnTheSelectedParticle) {
    Particles(5);
    const CVQVar spim = SpectraAndScores(4);
    spim["SelMode"][0] = 1 << 1;  // particle 1 has no spectrum line
    const CVQVar score = Data()["Datas"][0x30001];
    const CVQVar area = Data()["Areas"]["Score"];
    Settings()["SelPart"] = 3;
    const CVQVar probe = Data()["Cursors"]["Probe"]["Values"][0]["Points"][0];
    M().ComputeTableStatistics(Ctx());
    const auto refresh = [&] {
        const int32_t before = M().m_nRefreshCounter;
        int32_t rows = 10;
        EXPECT_EQ(M().RefreshResultRows(&rows, Ctx()), 0);
        EXPECT_EQ(rows, 5);
        return M().m_nRefreshCounter - before;
    };
    EXPECT_EQ(refresh(), 1);
    EXPECT_EQ(static_cast<int32_t>(probe), 3) << "particles 0 and 2 have lines before particle 3";
    probe = 0;
    EXPECT_EQ(refresh(), 0) << "nothing changed";
    EXPECT_EQ(static_cast<int32_t>(probe), 0);
    area["Style"] = 3;
    EXPECT_EQ(refresh(), 1) << "the colour area's style";
    EXPECT_EQ(static_cast<int32_t>(probe), 3);
    EXPECT_EQ(refresh(), 0);
    SetFloats(score["Matrix"]["Axis"][0]["Values"], {0.8f, 0.65f, 0.5f, 0.35f, 0.2f});
    EXPECT_EQ(refresh(), 1) << "a layer's data";
}

// The threshold histogram of a particle image of floats and of 8-bit grey
// pixels alike: 0 is not counted, bin 231 shows its neighbours' mean, the
// threshold is the valley between the two peaks.
TEST_F(ParticlerTest, TheThresholdHistogramCountsFloatAndGreyImages) {
    std::vector<uint8_t> pixels(16 * 16, 0);  // 50 zeros
    for (int i = 50; i < 150; ++i) pixels[i] = 50;
    for (int i = 150; i < 250; ++i) pixels[i] = 200;
    for (int i = 250; i < 255; ++i) pixels[i] = 231;
    pixels[255] = 255;
    Data()["Areas"]["HistoGrad"]["Style"] = 1;
    const CVQVar L = Data()["Locals"][static_cast<int32_t>(GetHash("VQParticler"))]["Temp"];
    for (const int32_t kind : {int32_t{VQ_FLOAT}, int32_t{VQ_GRAY}}) {
        const CVQVar d = Data()["Datas"][kId];
        d = 0;
        if (kind == VQ_FLOAT) {
            SetFloats(d["Matrix"]["Axis"][0]["Values"], std::vector<float>(pixels.begin(), pixels.end()));
        } else {
            BlockAccess block(d["Matrix"]["Axis"][0]["Values"], VQT_NEW_BLOCK, VQ_GRAY, 256);
            std::copy(pixels.begin(), pixels.end(), static_cast<uint8_t*>(block.data()));
        }
        std::vector<float> axis(16);
        for (int i = 0; i < 16; ++i) axis[i] = static_cast<float>(i);
        SetFloats(d["Matrix"]["Axis"][1]["Values"], axis);
        SetFloats(d["Matrix"]["Axis"][2]["Values"], axis);
        Data()["ActDataType"]["Gradient"] = kId;
        L["Thr"].Remove(1);
        ASSERT_EQ(M().UpdateThresholdHistogram(Ctx()), 0) << kind;
        EXPECT_EQ(L["HistMax"].Get(0.0), 255.0) << kind;
        EXPECT_NEAR(L["Thr1"].Get(0.0), (100 * 50 + 100 * 200 + 255) / 201.0, 1e-9) << kind;
        EXPECT_EQ(L["Thr"].Get(-1), 51) << kind;
        const CVQVar histogram = Data()["Datas"][Data()["Areas"]["HistoGrad"]["Datas"][0]["ID"].Get(-1)];
        const std::vector<float> counts = [&] {
            BlockAccess block(histogram["Matrix"]["Axis"][0]["Values"], VQT_GET_BLOCK);
            return std::vector<float>(block.floats(), block.floats() + block.count());
        }();
        ASSERT_EQ(counts.size(), 256u) << kind;
        EXPECT_EQ(counts[0], 0.0f);
        EXPECT_EQ(counts[50], 100.0f);
        EXPECT_EQ(counts[200], 100.0f);
        EXPECT_EQ(counts[231], 0.0f);
        EXPECT_EQ(counts[255], 1.0f);
        // Unchanged values: the pass does nothing (the threshold is not written again).
        L["Thr"].Remove(1);
        EXPECT_EQ(M().UpdateThresholdHistogram(Ctx()), 0) << "nothing changed";
        EXPECT_FALSE(L["Thr"].Exists()) << kind;
    }
}

// Degenerate and damaged particle images: nothing counted leaves the mean
// and deviation 0 and no threshold; one value everywhere lands in the top
// bin, whichever the image's limits make it; an image without its first axis, or with values that are no image
// (32-bit integers of a table), fails the pass, which is not repeated
// until the values change.
TEST_F(ParticlerTest, TheThresholdHistogramOfEmptyFlatAndDamagedImages) {
    Data()["Areas"]["HistoGrad"]["Style"] = 1;
    const CVQVar L = Data()["Locals"][static_cast<int32_t>(GetHash("VQParticler"))]["Temp"];
    std::vector<float> axis(8);
    for (int i = 0; i < 8; ++i) axis[i] = static_cast<float>(i);
    struct Case {
        const char* name;
        float value;  // every pixel
        bool axis1, intValues;
        int32_t result;
        double mean;
        int32_t counted;  // pixels in the histogram
    } cases[] = {
        {"all zero", 0.0f, true, false, 0, 0.0, 0},
        {"flat", 5.0f, true, false, 0, 5.0, 64},
        {"no first axis", 5.0f, false, false, E_FAIL, -1, -1},
        {"integer values", 5.0f, true, true, E_FAIL, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CVQVar d = Data()["Datas"][kId];
        d = 0;
        d["Matrix"].Remove(1);
        if (c.intValues) {
            BlockAccess block(d["Matrix"]["Axis"][0]["Values"], VQT_NEW_BLOCK, VQ_INT, 64);
            std::fill_n(static_cast<int32_t*>(block.data()), 64, 5);
        } else {
            SetFloats(d["Matrix"]["Axis"][0]["Values"], std::vector<float>(64, c.value));
        }
        if (c.axis1) SetFloats(d["Matrix"]["Axis"][1]["Values"], axis);
        SetFloats(d["Matrix"]["Axis"][2]["Values"], axis);
        Data()["ActDataType"]["Gradient"] = kId;
        L["Thr"].Remove(1);
        L["Thr1"] = -1.0;
        L["Thr2"] = -1.0;
        EXPECT_EQ(M().UpdateThresholdHistogram(Ctx()), c.result);
        EXPECT_FALSE(L["Thr"].Exists());
        if (c.result == 0) {
            EXPECT_EQ(L["Thr1"].Get(-1.0), c.mean);
            EXPECT_EQ(L["Thr2"].Get(-1.0), 0.0);
            const CVQVar histogram = Data()["Datas"][Data()["Areas"]["HistoGrad"]["Datas"][0]["ID"].Get(-1)];
            BlockAccess block(histogram["Matrix"]["Axis"][0]["Values"], VQT_GET_BLOCK);
            ASSERT_EQ(block.count(), 256);
            const float* counts = block.floats();
            EXPECT_EQ(std::accumulate(counts, counts + 256, 0.0f), static_cast<float>(c.counted));
            EXPECT_GE(std::count(counts, counts + 256, 0.0f), 255) << "one value, one bin";
        } else {
            EXPECT_EQ(L["Thr1"].Get(0.0), -1.0) << "a failed pass writes no statistics";
            EXPECT_EQ(M().UpdateThresholdHistogram(Ctx()), 0) << "the failed values are not read again";
        }
    }
}

// A pixel that holds no number has no grey level: like a 0 it is left out
// of the bins, the mean and the deviation, which stay those of the others.
TEST_F(ParticlerTest, TheThresholdHistogramLeavesOutPixelsThatHoldNoNumber) {
    Data()["Areas"]["HistoGrad"]["Style"] = 1;
    const CVQVar L = Data()["Locals"][static_cast<int32_t>(GetHash("VQParticler"))]["Temp"];
    const CVQVar d = Data()["Datas"][kId];
    d = 0;
    std::vector<float> v(64, 0.0f);
    for (int i = 0; i < 32; ++i) v[i] = i < 16 ? 10.0f : 20.0f;
    v[40] = std::numeric_limits<float>::quiet_NaN();
    SetFloats(d["Matrix"]["Axis"][0]["Values"], v);
    std::vector<float> axis(8);
    for (int i = 0; i < 8; ++i) axis[i] = static_cast<float>(i);
    SetFloats(d["Matrix"]["Axis"][1]["Values"], axis);
    SetFloats(d["Matrix"]["Axis"][2]["Values"], axis);
    Data()["ActDataType"]["Gradient"] = kId;
    ASSERT_EQ(M().UpdateThresholdHistogram(Ctx()), 0);
    EXPECT_DOUBLE_EQ(L["Thr1"].Get(0.0), 15.0);
    EXPECT_DOUBLE_EQ(L["Thr2"].Get(0.0), 5.0);
    const CVQVar histogram = Data()["Datas"][Data()["Areas"]["HistoGrad"]["Datas"][0]["ID"].Get(-1)];
    BlockAccess block(histogram["Matrix"]["Axis"][0]["Values"], VQT_GET_BLOCK);
    ASSERT_EQ(block.count(), 256);
    EXPECT_EQ(std::accumulate(block.floats(), block.floats() + 256, 0.0f), 32.0f);
}

// The distributions and the histogram are shown in their areas as the
// display lists what it shows, under their own IDs: closing one takes it out
// of its area, and a histogram whose data went (the particle image was
// closed) gives its slot, with its drawing option, to the next one.
TEST_F(ParticlerTest, DistributionsAndHistogramAreShownInTheirAreasUnderTheirIds) {
    // The areas as their pages set them up.
    Data()["Areas"]["HistoSelP"]["Type"] = "HistoSel";
    Data()["Areas"]["HistoGrad"]["Type"] = "HistoGrad";
    Particles(4);
    Settings()["SelHist"] = 2;
    ASSERT_EQ(M().UpdateFeatureStatistics(Ctx()), 0);
    const CVQVar distributions = Data()["Areas"]["HistoSelP"]["Datas"];
    ASSERT_EQ(distributions.GetSize(), 2);
    const int32_t differential = distributions[0]["ID"].Get(-1), cumulative = distributions[1]["ID"].Get(-1);
    for (const int32_t id : {differential, cumulative}) {
        ASSERT_TRUE(Data()["Datas"][id].Exists()) << id;
        EXPECT_EQ(distributions[id]["ID"].Get(-1), id);
    }
    root->DataOperation(VQD_CLOSE, cumulative, Ctx(), nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(distributions.GetSize(), 1);
    EXPECT_EQ(distributions[0]["ID"].Get(-1), differential);

    const CVQVar image = Data()["Datas"][kId];
    auto values = [&](float scale) {
        std::vector<float> v(16 * 16);
        for (size_t i = 0; i < v.size(); ++i) v[i] = scale * static_cast<float>(1 + i % 7);
        SetFloats(image["Matrix"]["Axis"][0]["Values"], v);
    };
    std::vector<float> axis(16);
    for (int i = 0; i < 16; ++i) axis[i] = static_cast<float>(i);
    SetFloats(image["Matrix"]["Axis"][1]["Values"], axis);
    SetFloats(image["Matrix"]["Axis"][2]["Values"], axis);
    values(1);
    const CVQVar histograms = Data()["Areas"]["HistoGrad"]["Datas"];
    ASSERT_EQ(M().UpdateThresholdHistogram(Ctx()), 0);
    ASSERT_EQ(histograms.GetSize(), 1);
    const int32_t first = histograms[0]["ID"].Get(-1);
    ASSERT_TRUE(Data()["Datas"][first].Exists());
    EXPECT_EQ(histograms[first]["ID"].Get(-1), first);
    EXPECT_EQ(histograms[first]["LineOption"].Get(0), 8);
    Data()["Datas"][first].Remove(1);
    values(2);
    ASSERT_EQ(M().UpdateThresholdHistogram(Ctx()), 0);
    ASSERT_EQ(histograms.GetSize(), 1);
    const int32_t second = histograms[0]["ID"].Get(-1);
    ASSERT_NE(second, first);
    ASSERT_TRUE(Data()["Datas"][second].Exists());
    EXPECT_EQ(histograms[second]["ID"].Get(-1), second);
    EXPECT_EQ(histograms[second]["LineOption"].Get(0), 8);
}

// The scroll column beside the table: a line down or up moves one row and
// puts the bar at that row's place, a drag picks the row at the bar's place,
// the rows past the first visible ones then fill the table; the table frame's
// horizontal scroll snaps to the column borders.
TEST_F(ParticlerTest, TheScrollColumnMovesTheRowsAndTheFrameSnapsToColumnBorders) {
    int32_t request = -1;
    std::vector<std::pair<int32_t, int32_t>> updates;  // (widget, mode)
    root->Calls().Register(VQR_LAYOUT_INFO, VQCallLock::Unlocked, [&](VQGeneralCall& c, int32_t&) {
        if (c.p4) *static_cast<int32_t*>(c.p4) = std::exchange(request, -1);
        return true;
    });
    root->Calls().Register(VQR_REBUILD_WIDGETS, VQCallLock::Unlocked, [&](VQGeneralCall& c, int32_t&) {
        updates.emplace_back(c.i1, c.i2);
        return true;
    });
    const CVQVar widgets = Data()["Widgets"][static_cast<int32_t>(GetHash("VQParticler"))];
    // A frame of 520 px less the header and three filter rows (20 px each)
    // holds 440 / 40 - 1 = 10 rows; the scroll area is 400 px high.
    std::unique_ptr<TablePanel> panel;
    const auto build = [&](int32_t frame = 520) {
        panel = std::make_unique<TablePanel>(frame, 400);
        M().BuildResultPanel(panel.get(), Ctx());
        int32_t rows = M().m_nVisibleRows;
        M().RefreshResultRows(&rows, Ctx());
        M().m_nRowsFilled = rows;
    };
    const auto slv = [&] { return static_cast<int32_t>(Settings()["Slv"]); };
    Particles(25);
    M().ComputeTableStatistics(Ctx());
    build();
    build();  // now with the particle count
    EXPECT_EQ(M().m_nVisibleRows.load(), 10);
    const int32_t area = panel->Handle("Empty");
    ASSERT_GT(area, 0);
    EXPECT_EQ(panel->At(area).kind, VQW_KIND_SCROLL);
    // The content is the table's height in frames: 400 px x 25 / 10.
    EXPECT_EQ(panel->At(area + 1).size[1], -1000.0);
    struct Step {
        const char* what;
        float y;        // the bar's place as the widget system left it
        int32_t part;   // the part pressed: 0 up, 1 down, -1 a drag
        int32_t slv;    // first row after it
        float placed;   // the bar's place after it
        const char* firstCell;
    } steps[] = {
        {"a line down", 1, 1, 1, 40, "2(2) "},
        {"another", 41, 1, 2, 80, "3(3) "},
        {"a line up", 79, 0, 1, 40, "2(2) "},
        {"a drag to the end", 600, -1, 15, 600, "16(16) "},
        {"a drag far past the end", 1e30f, -1, 24, 1e30f, "25(25) "},
        {"a drag to the middle", 320, -1, 8, 320, "9(9) "},
        {"a drag to the top", 0, -1, 0, 0, "1(1) "},
        {"a line up at the top", 1, 0, 0, 1, "1(1) "},
    };
    for (const Step& step : steps) {
        widgets["Empty"].SetPoint(VQPoint{0, step.y});
        request = step.part;
        updates.clear();
        build();
        EXPECT_EQ(slv(), step.slv) << step.what;
        EXPECT_FLOAT_EQ(widgets["Empty"].GetPoint().y, step.placed) << step.what;
        build();  // the rows of the new first row
        EXPECT_EQ(panel->FirstIndexCell(), step.firstCell) << step.what;
    }
    // The bar's update after a line: the scroll area's own, mode 2.
    widgets["Empty"].SetPoint(VQPoint{0, 2});
    request = 1;
    updates.clear();
    build();
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0], std::make_pair(area, 2));
    build();
    // The probe brings particle 20 into view as the last row: the bar
    // follows the rows, and the next line goes on from there.
    M().SelectParticleAtProbe(Ctx(), 200.0, 5.0);
    EXPECT_EQ(slv(), 11);
    build();
    EXPECT_FLOAT_EQ(widgets["Empty"].GetPoint().y, 440);
    widgets["Empty"].SetPoint(VQPoint{0, 441});
    request = 1;
    build();
    EXPECT_EQ(slv(), 12);
    EXPECT_FLOAT_EQ(widgets["Empty"].GetPoint().y, 480);
    // Two visible rows of 100 particles: five frames of content, not fifty.
    Particles(100);
    M().ComputeTableStatistics(Ctx());
    build(200);
    build(200);
    EXPECT_EQ(M().m_nVisibleRows.load(), 2);
    EXPECT_EQ(panel->At(panel->Handle("Empty") + 1).size[1], -2000.0);
    // A table that fits shows from its first row.
    Particles(8);
    Settings()["Slv"] = 3;
    M().ComputeTableStatistics(Ctx());
    build();
    build();
    EXPECT_EQ(slv(), 0);
    // The frame's horizontal scroll: borders every 60 px.
    struct Snap {
        float x;
        int32_t part;
        float placed;
    } snaps[] = {{61, 1, 120}, {119, 0, 60}, {130, -1, 130}, {120, 0, 60}, {61, -1, 61}, {60, 0, 0}, {1, 1, 60}};
    for (const Snap& snap : snaps) {
        widgets["Table"].SetPoint(VQPoint{snap.x, 0});
        request = snap.part;
        updates.clear();
        build();
        EXPECT_FLOAT_EQ(widgets["Table"].GetPoint().x, snap.placed) << snap.x;
        if (snap.placed != snap.x) {
            ASSERT_EQ(updates.size(), 1u) << snap.x;
            EXPECT_EQ(updates[0], std::make_pair(panel->Handle("Table"), 6));
        }
    }
}

// A first row stored far past the table (a damaged setting) moves on with a
// line down as a row at the end, not wrapped round to the table's start.
TEST_F(ParticlerTest, ALineDownFromAFirstRowStoredFarPastTheTableStaysAtTheEnd) {
    int32_t request = -1;
    root->Calls().Register(VQR_LAYOUT_INFO, VQCallLock::Unlocked, [&](VQGeneralCall& c, int32_t&) {
        if (c.p4) *static_cast<int32_t*>(c.p4) = std::exchange(request, -1);
        return true;
    });
    root->Calls().Register(VQR_REBUILD_WIDGETS, VQCallLock::Unlocked,
                           [](VQGeneralCall&, int32_t&) { return true; });
    const CVQVar widgets = Data()["Widgets"][static_cast<int32_t>(GetHash("VQParticler"))];
    // One visible row (180 px less the header and the filter rows): the
    // rows' own numbers stay within the integers.
    const auto build = [&] {
        TablePanel panel(180, 400);
        M().BuildResultPanel(&panel, Ctx());
        int32_t rows = M().m_nVisibleRows;
        M().RefreshResultRows(&rows, Ctx());
        M().m_nRowsFilled = rows;
    };
    Particles(25);
    M().ComputeTableStatistics(Ctx());
    build();
    build();
    ASSERT_EQ(M().m_nVisibleRows.load(), 1);
    Settings()["Slv"] = INT32_MAX;
    widgets["Empty"].SetPoint(VQPoint{0, 7});
    request = 1;
    build();
    EXPECT_EQ(static_cast<int32_t>(Settings()["Slv"]), 24);
}

// The colour column's popup offers the three row colourings and the mixing
// of the colour area they come from, each a menu choice on its node.
TEST_F(ParticlerTest, TheColourColumnsPopupChoosesTheRowColoursAndTheirAreasMixing) {
    struct Choices final : IVQWidger {
        struct Entry {
            std::string text;
            CVQVar node;
            int32_t mask, value;
        };
        int32_t AddWidget(int32_t kind, const void* text, CVQVar* node, uint32_t, int32_t a, int32_t b,
                          const char*, const void*) override {
            if (kind == VQW_KIND_RADIO_ENTRY) entries.push_back({static_cast<const char*>(text), *node, a, b});
            return 0;
        }
        int32_t SetCommand(void*, VQCommandProc, int32_t, int32_t, int32_t) override { return 0; }
        int32_t SetProperty(int32_t, double, double) override { return 0; }
        std::vector<Entry> entries;
    };
    Particles(3);
    Settings()["ID"] = 1;
    Choices choices;
    M().BuildResultPanel(&choices, Ctx());
    const CVQVar id = Settings()["ID"], mode = Data()["Areas"]["Score"]["ImageMode"];
    const struct {
        const char* text;
        const CVQVar* node;
        int32_t mask, value;
    } want[] = {{"Display cursor colors", &id, -1, 0},
                {"Display scores colors", &id, -1, 1},
                {"Display peak fit colors", &id, -1, 2},
                {"Mixed color", &mode, 4, 0},
                {"Unmixed color", &mode, 4, 4}};
    ASSERT_EQ(choices.entries.size(), std::size(want));
    for (size_t i = 0; i < std::size(want); ++i) {
        const auto& e = choices.entries[i];
        EXPECT_EQ(e.text, want[i].text);
        EXPECT_EQ(e.mask, want[i].mask) << e.text;
        EXPECT_EQ(e.value, want[i].value) << e.text;
        // Bound to the node: a value written through the entry shows there.
        e.node = 40 + static_cast<int32_t>(i);
        EXPECT_EQ(static_cast<int32_t>(*want[i].node), 40 + static_cast<int32_t>(i)) << e.text;
    }
}

// Each row's swatch shows the row's colour, grey when the row has none.
TEST_F(ParticlerTest, TheColourSwatchOfARowShowsItsColour) {
    Particles(3);
    M().ComputeTableStatistics(Ctx());
    int32_t rows = 10;
    M().RefreshResultRows(&rows, Ctx());
    M().m_nRowsFilled = rows;
    {
        std::lock_guard lock(M().m_Lock);
        std::fill(std::begin(M().m_RowColours), std::end(M().m_RowColours), 0);
        M().m_RowColours[0] = 0x2040C0;
        M().m_RowColours[2] = 0x10A010;
    }
    TablePanel panel(520, 400);
    M().BuildResultPanel(&panel, Ctx());
    const std::vector<int32_t> swatches = panel.Swatches();
    ASSERT_EQ(swatches.size(), 10u);  // the visible rows
    EXPECT_EQ(swatches[0], 0x2040C0);
    EXPECT_EQ(swatches[1], 0xDDDDDD);
    EXPECT_EQ(swatches[2], 0x10A010);
    EXPECT_EQ(swatches[3], 0xDDDDDD);
}

// The header shows which column sorts and which keep their natural width;
// the selected row shows its index cell dark and its numbers in their own
// colour; a dragged width holds for every cell of its column.
TEST_F(ParticlerTest, TheTableColoursItsHeaderAndSelectedRowAndSizesDraggedColumns) {
    Particles(3);
    M().ComputeTableStatistics(Ctx());
    int32_t rows = 10;
    M().RefreshResultRows(&rows, Ctx());
    M().m_nRowsFilled = rows;
    Settings()["SelCol"] = 2;  // "Area"
    Settings()["SelPart"] = 1;
    Settings()["Slv"] = 0;
    const CVQVar sizes = Data()["Locals"][static_cast<int32_t>(GetHash("VQParticler"))]["Size"];
    sizes[5] = 80;
    using Scheme = std::array<int32_t, 2>;
    const auto scheme = [](const TablePanel::Widget* w) { return Scheme{w->scheme[0], w->scheme[1]}; };
    // With a skin the cells get their gradients; without one, which draws
    // none, the colour halfway between the gradient's ends.
    for (const bool skinned : {true, false}) {
        SCOPED_TRACE(skinned ? "skin" : "no skin");
        (*Ctx()->m_pConfigVars)["Setup"]["Custom"]["Skin"] = skinned ? 1 : 0;
        TablePanel panel(520, 400);
        M().BuildResultPanel(&panel, Ctx());
        const auto find = [&](const std::string& text) -> const TablePanel::Widget* {
            for (const auto& w : panel.widgets)
                if (w.text == text) return &w;
            return nullptr;
        };
        const auto look = [&](const TablePanel::Widget* w, const Scheme& gradient, int32_t flat) {
            const Scheme none{0, 0};
            EXPECT_EQ(scheme(w), skinned ? gradient : none) << w->text;
            EXPECT_EQ(w->background, skinned ? 0 : flat) << w->text;
        };
        const struct {
            const char* title;
            uint32_t flags;
            Scheme gradient;
            int32_t flat, text;
        } headers[] = {{"Include", 0, {-0xDDDDDD, 0xDDFBFB}, 0xDDECEC, 0x331515},
                       {"Y pos", 0x600000, {-0xFBEFDD, 0xF9DBC4}, 0xFAE5D0, 0x331515},  // never sized
                       {"Area", 0x400000, {-0xCE924C, 0x8B460F}, 0xAC6C2D, 0xF1F1F1},   // sized, the sort column
                       {"Image", 0x400000, {-0xFBEFDD, 0xF9DBC4}, 0xFAE5D0, 0x331515}};
        for (const auto& h : headers) {
            const TablePanel::Widget* w = find(h.title);
            ASSERT_NE(w, nullptr) << h.title;
            EXPECT_EQ(w->flags & 0x600000, h.flags) << h.title;
            look(w, h.gradient, h.flat);
            EXPECT_EQ(w->textColour, h.text) << h.title;
        }
        look(find(" Use filtering"), {-0xDDDDDD, 0xDDFBFB}, 0xDDECEC);
        // Each row's index cell and the ten numbers after it.
        const struct {
            const char* index;
            Scheme gradient;
            int32_t flat, text, numbers, background;
        } body[] = {{"1(1) ", {-0xFBEFDD, 0xF9DBC4}, 0xFAE5D0, 0x331515, 0x331515, 0xFBFBFB},
                    {"2(2) ", {-0xCE924C, 0x8B460F}, 0xAC6C2D, 0xF1F1F1, 0x471515, 0xF0CE88}};
        for (const auto& b : body) {
            const auto at = std::find_if(panel.widgets.begin(), panel.widgets.end(),
                                         [&](const TablePanel::Widget& w) { return w.text == b.index; });
            ASSERT_NE(at, panel.widgets.end()) << b.index;
            look(&*at, b.gradient, b.flat);
            EXPECT_EQ(at->textColour, b.text) << b.index;
            std::vector<const TablePanel::Widget*> numbers;
            for (auto it = at + 1; it != panel.widgets.end() && numbers.size() < 10; ++it)
                if (it->kind == VQW_KIND_EDIT) numbers.push_back(&*it);
            ASSERT_EQ(numbers.size(), 10u);
            for (const TablePanel::Widget* n : numbers) {
                EXPECT_EQ(n->textColour, b.numbers) << b.index;
                EXPECT_EQ(n->background, b.background) << b.index;
            }
            EXPECT_EQ(numbers[2]->size[0], -80.0) << b.index;  // the dragged "Area" column
            EXPECT_EQ(numbers[1]->size[0], 0.0) << b.index;
        }
    }
}

// Every body row declares its sixteen cells: an excluded particle's row
// shows each of them disabled (0x100) and its check box ticks on the clear
// inclusion bit, so it shows none; the rows past the particles are declared
// empty (0x10000), whatever their stale values.
TEST_F(ParticlerTest, AnExcludedParticleGreysItsWholeRowAndTheRowsPastTheTableAreEmpty) {
    Particles(3);
    M().ComputeTableStatistics(Ctx());
    int32_t rows = 10;
    M().RefreshResultRows(&rows, Ctx());
    M().m_nRowsFilled = rows;
    ASSERT_EQ(rows, 3);
    Data()["Datas"][kId]["SelMode"][0] = 1 << 1;  // particle 1 excluded
    Settings()["Slv"] = 0;
    // Rows past the table with indices no refresh wrote (a loaded workspace's).
    const CVQVar index = Data()["Locals"][static_cast<int32_t>(GetHash("VQParticler"))]["Temp"]["Index"];
    index[5] = -1;
    index[6] = 1000000;
    TablePanel panel(520, 400);
    M().BuildResultPanel(&panel, Ctx());
    ASSERT_EQ(M().m_nVisibleRows.load(), 10);
    // The body rows: each from its check box (flag 2) to its swatch.
    std::vector<std::vector<const TablePanel::Widget*>> body;
    for (const auto& w : panel.widgets) {
        if (w.kind == VQW_KIND_CHECK && (w.flags & 2)) body.emplace_back();
        if (!body.empty() && body.back().size() < 26 && w.identity != 900 &&
            !(w.kind == VQW_KIND_GRID && body.back().size() > 2))
            body.back().push_back(&w);
    }
    ASSERT_EQ(body.size(), 10u);
    const int32_t kinds[16] = {VQW_KIND_CHECK, VQW_KIND_LABEL, VQW_KIND_LABEL, VQW_KIND_EDIT, VQW_KIND_EDIT,
                               VQW_KIND_EDIT,  VQW_KIND_EDIT,  VQW_KIND_EDIT,  VQW_KIND_EDIT, VQW_KIND_EDIT,
                               VQW_KIND_EDIT,  VQW_KIND_EDIT,  VQW_KIND_EDIT,  VQW_KIND_AREA, VQW_KIND_AREA,
                               VQW_KIND_LABEL};
    for (size_t r = 0; r < body.size(); ++r) {
        SCOPED_TRACE(r);
        ASSERT_GE(body[r].size(), 16u);
        for (size_t c = 0; c < 16; ++c) {
            const TablePanel::Widget& cell = *body[r][c];
            EXPECT_EQ(cell.kind, kinds[c]) << "cell " << c;
            EXPECT_EQ((cell.flags & 0x100) != 0, r == 1) << "cell " << c;
            if (r >= 3) {
                EXPECT_NE(cell.flags & 0x10000, 0u) << "cell " << c;
            }
        }
        // The check box on the particle's inclusion bit, cleared in its mask.
        if (r < 3) {
            EXPECT_EQ(body[r][0]->a, ~(1 << static_cast<int32_t>(r)));
        }
    }
    // Their check boxes sit on a particle of the table: the first, the last.
    EXPECT_EQ(body[5][0]->a, ~1);
    EXPECT_EQ(body[6][0]->a, ~(1 << 2));
    EXPECT_EQ(body[1][2]->text, "2(2) ");
}

// A row's two small areas are set up once, where they have no type yet:
// each setting only where it has none. The "Line" cursor's active index,
// which every area showing that cursor shares, stays as the user left it.
TEST_F(ParticlerTest, ANewRowAreaTakesOnlyTheSettingsItHasNot) {
    Particles(3);
    int32_t rows = 10;
    M().RefreshResultRows(&rows, Ctx());
    M().m_nRowsFilled = rows;
    Data()["Cursors"]["Line"]["ActIndex"] = 3;
    const CVQVar image = Data()["Areas"]["SpectrumPar1000"], spectrum = Data()["Areas"]["SpectrumPar0"];
    image.Remove(1);
    spectrum.Remove(1);
    spectrum["Style"] = 2;  // a style kept without a type
    TablePanel panel(520, 400);
    M().BuildResultPanel(&panel, Ctx());
    ASSERT_GT(M().m_nVisibleRows.load(), 0);
    EXPECT_EQ(static_cast<int32_t>(Data()["Cursors"]["Line"]["ActIndex"]), 3);
    const CVQVar imageType = image["Type"], spectrumType = spectrum["Type"];
    EXPECT_STREQ(CVQString(&imageType), "Video");
    EXPECT_EQ(static_cast<int32_t>(image["Style"]), 61441);
    EXPECT_STREQ(CVQString(&spectrumType), "SpPart");
    EXPECT_EQ(static_cast<int32_t>(spectrum["Style"]), 2 | 4096);
    EXPECT_EQ(static_cast<int32_t>(spectrum["ActTool"]), static_cast<int32_t>(GetHash("Line")));
    // Without any active index yet, a new area gives the cursor none (-1).
    Data()["Cursors"]["Line"].Remove(1);
    image.Remove(1);
    M().BuildResultPanel(&panel, Ctx());
    EXPECT_EQ(static_cast<int32_t>(Data()["Cursors"]["Line"]["ActIndex"].Get(0)), -1);
}

// Build after build the columns keep one width each, their titles' own
// (the first layout, before the titles had windows, gave them none), and
// the borders the mouse is judged by are where the titles stand.
TEST_F(ParticlerTest, TheTableColumnsSettleOnTheirTitlesWidths) {
    Particles(3);
    int32_t rows = 10;
    M().RefreshResultRows(&rows, Ctx());
    M().m_Layout = {};
    LaidOutTitles table;
    std::vector<std::array<int32_t, 16>> widths;
    for (int32_t build = 0; build < 6; ++build) {
        table.Build(M(), Ctx());
        widths.emplace_back();
        std::copy(std::begin(M().m_Layout.widths), std::end(M().m_Layout.widths), widths.back().begin());
    }
    for (size_t build = 3; build < widths.size(); ++build) EXPECT_EQ(widths[build], widths[2]) << "build " << build;
    for (size_t c = 0; c < 16; ++c) {
        const LaidOutTitles::Title& t = table.titles[c];
        EXPECT_EQ(t.width, std::max(t.natural, 22)) << "column " << c;
        EXPECT_EQ(M().m_Layout.widths[c], t.width) << "column " << c;
        EXPECT_EQ(M().m_Layout.borders[c], t.x) << "column " << c;
    }
}

TEST_F(ParticlerTest, FiltersMarkTheClassBitsAndTheLimitsStartAtTheColumnRange) {
    Particles(40);
    Settings()["Filter"] = 1 << 2;  // area
    M().ComputeTableStatistics(Ctx());
    EXPECT_EQ(Settings()["Limits"][0][2].Get(0.0), 100.0);
    EXPECT_EQ(Settings()["Limits"][1][2].Get(0.0), 139.0);
    Settings()["Limits"][0][2] = 120.0;
    M().ComputeTableStatistics(Ctx());
    int32_t rows = 5;
    M().RefreshResultRows(&rows, Ctx());
    const CVQVar P = Data()["Datas"][kId];
    EXPECT_EQ(static_cast<int32_t>(P["ClassMode"][0]), (1 << 20) - 1);  // 0 .. 19 fail
    EXPECT_EQ(static_cast<int32_t>(P["ClassMode"][1]), 0);
    Settings()["Filter"] = 0;
    M().RefreshResultRows(&rows, Ctx());
    EXPECT_EQ(static_cast<int32_t>(P["ClassMode"][0]), 0) << "no active filter";
}

// A table that loses its last complete record fills no rows, on this pass
// and on the passes after it that see no change.
TEST_F(ParticlerTest, ATableWithoutACompleteRecordFillsNoRows) {
    Particles(25);
    M().ComputeTableStatistics(Ctx());
    int32_t rows = 10;
    ASSERT_EQ(M().RefreshResultRows(&rows, Ctx()), 0);
    ASSERT_EQ(rows, 10);
    SetFloats(Data()["Datas"][kId]["PartTable"], std::vector<float>(7, 1.0f));
    for (int pass = 0; pass < 2; ++pass) {
        rows = 10;
        EXPECT_EQ(M().RefreshResultRows(&rows, Ctx()), 0);
        EXPECT_EQ(rows, 0) << "pass " << pass;
    }
}

// A table without a complete record has no column range: a filter switched
// on then gets no limits, so the first complete table gives them its range
// instead of 0 .. 0 sticking.
TEST_F(ParticlerTest, ATableWithoutACompleteRecordGivesTheFiltersNoLimits) {
    Particles(1);
    SetFloats(Data()["Datas"][kId]["PartTable"], std::vector<float>(7, 3.0f));
    Settings()["Filter"] = 1 << 2;
    M().ComputeTableStatistics(Ctx());
    EXPECT_FALSE(Settings()["Limits"][0][2].Exists());
    EXPECT_FALSE(Settings()["Limits"][1][2].Exists());
    Particles(40);
    M().ComputeTableStatistics(Ctx());
    EXPECT_EQ(Settings()["Limits"][0][2].Get(0.0), 100.0);
    EXPECT_EQ(Settings()["Limits"][1][2].Get(0.0), 139.0);
}

// The filter test of one particle reads the active filters and their limits
// from the settings: a value on a limit passes, the text names the columns
// satisfied (1-based) and starts empty on every call.
TEST_F(ParticlerTest, TheFilterTestOfAParticleNamesTheColumnsItSatisfies) {
    Particles(10);
    std::vector<float> t(static_cast<size_t>(10) * kColumns, 0);
    t[3 * kColumns + 1] = 4.0f;
    t[3 * kColumns + 4] = 7.5f;
    Settings()["Filter"] = (1 << 1) | (1 << 4);
    Settings()["Limits"][0][1] = 4.0, Settings()["Limits"][1][1] = 6.0;
    Settings()["Limits"][0][4] = 7.0, Settings()["Limits"][1][4] = 7.5;
    std::string text = "old";
    EXPECT_TRUE(M().TestParticleFilters(&text, 3, t.data(), Ctx()));
    EXPECT_EQ(text, "2,5");
    Settings()["Limits"][0][1] = 4.5;
    EXPECT_FALSE(M().TestParticleFilters(&text, 3, t.data(), Ctx()));
    EXPECT_EQ(text, "5");
    Settings()["Filter"] = 0;
    EXPECT_TRUE(M().TestParticleFilters(&text, 3, t.data(), Ctx()));
    EXPECT_EQ(text, "");
}

// The statistics of the included particles, the sort order of the sort
// column (reversed by its bit of the settings' "SelMode"), and the passes
// that have nothing to read: no table removes the statistics, a table that
// is no float block fails.
TEST_F(ParticlerTest, TheStatisticsCountTheIncludedParticlesAndTheOrderFollowsTheSortColumn) {
    Particles(6);
    const CVQVar P = Data()["Datas"][kId];
    const CVQVar stat = Data()["Locals"][static_cast<int32_t>(GetHash("VQParticler"))]["Temp"]["Stat"];
    Settings()["SelCol"] = 0;
    Settings()["Filter"] = 1 << 2;
    P["SelMode"][0] = 0x3F;  // every particle left out
    ASSERT_EQ(M().ComputeTableStatistics(Ctx()), 0);
    for (int32_t k = 0; k < 3; ++k) EXPECT_EQ(stat[k][2].Get(-1.0), 0.0) << k;
    EXPECT_EQ(Settings()["Limits"][0][2].Get(0.0), 100.0);  // the limits still span all
    EXPECT_EQ(Settings()["Limits"][1][2].Get(0.0), 105.0);
    EXPECT_EQ(M().Order(), (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
    P["SelMode"][0] = 1 << 5;
    Settings()["SelMode"] = 1;  // column 0 descending
    ASSERT_EQ(M().ComputeTableStatistics(Ctx()), 0);
    EXPECT_DOUBLE_EQ(stat[0][2].Get(0.0), 102.0);
    EXPECT_DOUBLE_EQ(stat[2][2].Get(0.0), 102.0);
    EXPECT_NEAR(stat[1][2].Get(0.0), std::sqrt(2.0), 1e-9);
    EXPECT_EQ(M().Order(), (std::vector<int32_t>{5, 4, 3, 2, 1, 0}));
    // A sort column outside the table keeps the last order.
    Settings()["SelCol"] = 20;
    ASSERT_EQ(M().ComputeTableStatistics(Ctx()), 0);
    EXPECT_EQ(M().Order(), (std::vector<int32_t>{5, 4, 3, 2, 1, 0}));
    P["PartTable"] = 5;
    EXPECT_EQ(M().ComputeTableStatistics(Ctx()), E_FAIL);
    P["PartTable"].Remove(1);
    EXPECT_EQ(M().ComputeTableStatistics(Ctx()), 0);
    EXPECT_FALSE(stat.Exists());
}

// A pass that sees none of its inputs changed writes nothing; the class bits
// the filters set are an input of their own and leave their particles out.
TEST_F(ParticlerTest, TheStatisticsFollowTheClassBitsAndRestWhileNothingChanged) {
    Particles(4);
    const CVQVar P = Data()["Datas"][kId];
    const CVQVar stat = Data()["Locals"][static_cast<int32_t>(GetHash("VQParticler"))]["Temp"]["Stat"];
    ASSERT_EQ(M().ComputeTableStatistics(Ctx()), 0);
    EXPECT_DOUBLE_EQ(stat[0][2].Get(0.0), 101.5);
    stat.Remove(1);
    ASSERT_EQ(M().ComputeTableStatistics(Ctx()), 0);
    EXPECT_FALSE(stat.Exists()) << "nothing changed: nothing written";
    P["ClassMode"][0] = (1 << 0) | (1 << 1);
    ASSERT_EQ(M().ComputeTableStatistics(Ctx()), 0);
    EXPECT_DOUBLE_EQ(stat[0][2].Get(0.0), 102.5);  // particles 2 and 3
    EXPECT_DOUBLE_EQ(stat[2][2].Get(0.0), 102.5);
    EXPECT_DOUBLE_EQ(stat[1][2].Get(0.0), 0.5);
}

// Only the first 10000 particles are searched for the one nearest the
// probe; of two at the same distance the smaller index wins.
TEST_F(ParticlerTest, TheProbeSearchesTheFirstTenThousandParticles) {
    Particles(10002);
    std::vector<float> t(static_cast<size_t>(10002) * kColumns, 5.0f);
    for (int32_t i = 0; i < 10002; ++i) t[static_cast<size_t>(i) * kColumns] = 10.0f * i;
    t[static_cast<size_t>(9999) * kColumns] = 30.0f;    // the same place as particle 3
    t[static_cast<size_t>(10000) * kColumns] = -50.0f;  // nearest to -50, beyond the search
    t[static_cast<size_t>(10001) * kColumns] = 30.0f;
    SetFloats(Data()["Datas"][kId]["PartTable"], t);
    Settings()["SelCol"] = 20;  // no order: a row is its particle
    M().ComputeTableStatistics(Ctx());
    M().m_nVisibleRows = 10;
    Settings()["SelPart"] = 7;
    const CVQVar points = Data()["Cursors"]["Probe"]["Values"][0]["Points"][0];
    ASSERT_EQ(M().SelectParticleAtProbe(Ctx(), -50.0, 5.0), 0);
    EXPECT_EQ(static_cast<int32_t>(Settings()["SelPart"]), 0);
    EXPECT_EQ(static_cast<int32_t>(points), 1);
    ASSERT_EQ(M().SelectParticleAtProbe(Ctx(), 31.0, 5.0), 0);
    EXPECT_EQ(static_cast<int32_t>(Settings()["SelPart"]), 3);
    EXPECT_EQ(static_cast<int32_t>(points), 4);
}

TEST_F(ParticlerTest, TheProbeAndTheSelectedRowFollowEachOther) {
    Particles(25);
    M().ComputeTableStatistics(Ctx());
    M().m_nVisibleRows = 10;
    M().Oper(VQI_PARTICLER_ROW, 7, Ctx());
    const CVQVar probe = Data()["Cursors"]["Probe"]["Values"][0];
    EXPECT_EQ(probe["X"][0].Get(0.0), 70.0);
    EXPECT_EQ(probe["Y"][0].Get(0.0), 5.0);
    EXPECT_TRUE(M().m_bProbeMovedByModule);
    // A probe halfway between particles 15 and 16 selects the smaller index and scrolls to it.
    Settings()["Slv"] = 0;
    M().SelectParticleAtProbe(Ctx(), 155.0, 5.0);
    EXPECT_EQ(static_cast<int32_t>(Settings()["SelPart"]), 15);
    EXPECT_EQ(static_cast<int32_t>(Settings()["Slv"]), 6);
    EXPECT_EQ(static_cast<int32_t>(probe["Points"][0]), 16);
    // While the core's state word has bit 0x2, a row click leaves the probe and its line.
    root->Calls().Register(VQR_STATE_FLAGS, VQCallLock::Locked, {});
    root->Calls().Register(VQR_STATE_FLAGS, VQCallLock::Locked, [](VQGeneralCall&, int32_t& r) {
        r = 2;
        return true;
    });
    M().m_bProbeMovedByModule = false;
    M().Oper(VQI_PARTICLER_ROW, 3, Ctx());
    EXPECT_EQ(probe["X"][0].Get(0.0), 70.0);
    EXPECT_EQ(static_cast<int32_t>(probe["Points"][0]), 16);
    EXPECT_FALSE(M().m_bProbeMovedByModule);
}

// Excluded particles: a click on one changes nothing, the probe still finds
// one as nearest and counts only the included ones before it, and the
// selected particle's flag is its bit, or 1 without linked particle spectra.
TEST_F(ParticlerTest, AnExcludedParticleKeepsTheProbeButCanBeFoundByIt) {
    Particles(25);
    M().ComputeTableStatistics(Ctx());
    int32_t rows = 10;
    ASSERT_EQ(M().RefreshResultRows(&rows, Ctx()), 0);
    M().m_nVisibleRows = 10;
    const CVQVar spim = Data()["Datas"][0x30000];
    spim = 0;
    Data()["ActDataType"]["SpIm"] = 0x30000;
    spim["SelMode"][0] = (1 << 3) | (1 << 16);
    const CVQVar probe = Data()["Cursors"]["Probe"]["Values"][0];
    M().Oper(VQI_PARTICLER_ROW, 7, Ctx());
    EXPECT_EQ(probe["X"][0].Get(0.0), 70.0);
    EXPECT_EQ(static_cast<int32_t>(probe["Points"][0]), 7);  // particle 3 has no line
    M().m_bProbeMovedByModule = false;
    M().Oper(VQI_PARTICLER_ROW, 3, Ctx());
    EXPECT_EQ(probe["X"][0].Get(0.0), 70.0);
    EXPECT_EQ(static_cast<int32_t>(probe["Points"][0]), 7);
    EXPECT_FALSE(M().m_bProbeMovedByModule);
    Settings()["Slv"] = 0;
    EXPECT_EQ(M().SelectParticleAtProbe(Ctx(), 161.0, 5.0), 0);
    EXPECT_EQ(static_cast<int32_t>(Settings()["SelPart"]), 16);
    EXPECT_EQ(static_cast<int32_t>(probe["Points"][0]), 16);
    EXPECT_EQ(static_cast<int32_t>(Settings()["Slv"]), 7);
    // Back above the first row shown: that row becomes the first.
    EXPECT_EQ(M().SelectParticleAtProbe(Ctx(), 20.0, 5.0), 0);
    EXPECT_EQ(static_cast<int32_t>(Settings()["Slv"]), 2);
    EXPECT_EQ(M().UpdateSelectedParticleExcluded(16, Ctx()), 1);  // nothing linked
    Data()["Depends"][kId]["Particle"][0] = 0x30000;
    EXPECT_EQ(M().UpdateSelectedParticleExcluded(16, Ctx()), 1 << 16);
    EXPECT_EQ(M().UpdateSelectedParticleExcluded(7, Ctx()), 0);
    EXPECT_EQ(M().m_nSelectedExcluded.load(), 0);
    // A table that is no float block fails and leaves the selection.
    Data()["Datas"][kId]["PartTable"] = 5;
    EXPECT_EQ(M().SelectParticleAtProbe(Ctx(), 0.0, 5.0), E_FAIL);
    EXPECT_EQ(static_cast<int32_t>(Settings()["SelPart"]), 2);
}

// A click is judged by the particle its line shows, also when the probe has
// scrolled the table since the lines were laid out; a row off the lines shown
// is judged by its own particle.
TEST_F(ParticlerTest, ARowClickIsRefusedByTheExcludedParticleItsLineShows) {
    Particles(25);
    M().ComputeTableStatistics(Ctx());
    int32_t rows = 10;
    ASSERT_EQ(M().RefreshResultRows(&rows, Ctx()), 0);  // lines 0-9 show particles 0-9
    M().m_nVisibleRows = 10;
    const CVQVar spim = Data()["Datas"][0x30000];
    spim = 0;
    Data()["ActDataType"]["SpIm"] = 0x30000;
    spim["SelMode"][0] = (1 << 0) | (1 << 3);
    Settings()["Slv"] = 5;
    const CVQVar probe = Data()["Cursors"]["Probe"]["Values"][0];
    probe["X"][0] = -1.0;
    probe["Points"][0] = 99;
    M().m_bProbeMovedByModule = false;
    M().Oper(VQI_PARTICLER_ROW, 8, Ctx());  // line 3: particle 3
    EXPECT_EQ(probe["X"][0].Get(0.0), -1.0);
    EXPECT_EQ(static_cast<int32_t>(probe["Points"][0]), 99);
    EXPECT_FALSE(M().m_bProbeMovedByModule);
    M().Oper(VQI_PARTICLER_ROW, 20, Ctx());  // not shown: particle 20, 18 included before it
    EXPECT_EQ(probe["X"][0].Get(0.0), 200.0);
    EXPECT_EQ(static_cast<int32_t>(probe["Points"][0]), 19);
    EXPECT_TRUE(M().m_bProbeMovedByModule);
}

// In a sorted table a row is not its particle: the probe selects the row
// that holds the nearest particle, a click and the excluded flag take the
// particle of their row, and a click on a table that is no float block
// fails with only the spectrum line set.
TEST_F(ParticlerTest, TheProbeAndTheClickedRowGoThroughTheSortOrder) {
    Particles(25);
    Settings()["SelCol"] = 0;
    Settings()["SelMode"] = 1;  // column 0 descending: row r shows particle 24 - r
    ASSERT_EQ(M().ComputeTableStatistics(Ctx()), 0);
    ASSERT_EQ(M().Order().front(), 24);
    M().m_nVisibleRows = 10;
    const CVQVar spim = Data()["Datas"][0x30000];
    spim = 0;
    Data()["ActDataType"]["SpIm"] = 0x30000;
    spim["ClassMode"][0] = (1 << 1) | (1 << 22);
    const CVQVar probe = Data()["Cursors"]["Probe"]["Values"][0];
    Settings()["Slv"] = 0;
    ASSERT_EQ(M().SelectParticleAtProbe(Ctx(), 31.0, 5.0), 0);  // particle 3
    EXPECT_EQ(static_cast<int32_t>(Settings()["SelPart"]), 21);
    EXPECT_EQ(static_cast<int32_t>(Settings()["Slv"]), 12);
    EXPECT_EQ(static_cast<int32_t>(probe["Points"][0]), 3);  // 0 and 2 included before it
    M().m_bProbeMovedByModule = false;
    ASSERT_EQ(M().PlaceProbeOnParticle(4, Ctx()), 0);  // particle 20
    EXPECT_EQ(probe["X"][0].Get(0.0), 200.0);
    EXPECT_EQ(static_cast<int32_t>(probe["Points"][0]), 20);
    EXPECT_TRUE(M().m_bProbeMovedByModule);
    Data()["Depends"][kId]["Particle"][0] = 0x30000;
    EXPECT_EQ(M().UpdateSelectedParticleExcluded(2, Ctx()), 1 << 22);
    EXPECT_EQ(M().UpdateSelectedParticleExcluded(22, Ctx()), 0);  // particle 2
    EXPECT_EQ(M().UpdateSelectedParticleExcluded(25, Ctx()), 1) << "a row past the order";
    Data()["Datas"][kId]["PartTable"] = 5;
    M().m_bProbeMovedByModule = false;
    EXPECT_EQ(M().PlaceProbeOnParticle(14, Ctx()), E_FAIL);  // particle 10
    EXPECT_EQ(static_cast<int32_t>(probe["Points"][0]), 10);
    EXPECT_EQ(probe["X"][0].Get(0.0), 200.0);
    EXPECT_FALSE(M().m_bProbeMovedByModule);
}

TEST_F(ParticlerTest, TheTextGoesToFilesAndTheClipboardAndComesBack) {
    Particles(6);
    std::filesystem::create_directories(folder);
    const std::string file = (folder / "table.txt").string();
    kestrola::ui::setFileDialogAnswerForTests(std::u16string(file.begin(), file.end()));
    EXPECT_EQ(M().SaveText(Ctx()), 0);
    const std::vector<float> before = Table();
    SetFloats(Data()["Datas"][kId]["PartTable"], std::vector<float>(kColumns, 9.0f));
    EXPECT_EQ(M().OpenText(Ctx()), 0);
    const std::vector<float> after = Table();
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i], i % kColumns < 10 ? before[i] : 0.0f) << i;
    kestrola::ui::setFileDialogAnswerForTests(std::nullopt);
    // Off the GUI thread the clipboard cannot be opened: the copy says so.
    kestrola::ui::SetClipboardText(u"before");
    int32_t offThread = 0;
    std::thread([&] { offThread = M().CopyText(Ctx()); }).join();
    EXPECT_EQ(offThread, E_FAIL);
    EXPECT_EQ(kestrola::ui::GetClipboardText(), u"before");
    EXPECT_EQ(M().CopyText(Ctx()), 0);
    std::string copied;
    M().BuildText(Ctx(), &copied);
    EXPECT_EQ(kestrola::ui::GetClipboardText().size(), copied.size());
    EXPECT_EQ(M().PasteText(Ctx()), 0);
    EXPECT_EQ(Table().size(), 2 * before.size());
    // A text without any record changes nothing.
    EXPECT_EQ(M().ReadText("Index\tX pos\n", true, Ctx()), 0);
    EXPECT_EQ(Table().size(), 2 * before.size());
    // A table shorter than one record is the header alone; an empty one
    // gives no text.
    SetFloats(Data()["Datas"][kId]["PartTable"], std::vector<float>(5, 1.0f));
    std::string header;
    EXPECT_EQ(M().BuildText(Ctx(), &header), 0);
    EXPECT_EQ(header.rfind("Index\tX pos\t", 0), 0u);
    EXPECT_EQ(std::count(header.begin(), header.end(), '\n'), 1);
    Data()["Datas"][kId]["PartTable"].Remove(1);
    std::string none;
    EXPECT_EQ(M().BuildText(Ctx(), &none), E_FAIL);
    EXPECT_TRUE(none.empty());
}

// The text follows the table's display order: a copy pasted back appends
// the particles in the order the table shows them, with their ten value
// columns and nothing of the others; a saved file opened again replaces the
// table by that order. A paste without a table to append to changes nothing.
TEST_F(ParticlerTest, CopiedAndSavedRowsComeBackInTheDisplayOrder) {
    Particles(3);
    const std::vector<float> before = Table();
    {
        std::lock_guard lock(M().m_Lock);
        M().m_RowOrder = {2, 0, 1};
    }
    const auto shown = [&](const std::vector<float>& table, size_t from) {
        const int32_t order[3] = {2, 0, 1};
        for (size_t row = 0; row < 3; ++row)
            for (size_t c = 0; c < static_cast<size_t>(kColumns); ++c)
                EXPECT_EQ(table[(from + row) * kColumns + c],
                          c < 10 ? before[static_cast<size_t>(order[row]) * kColumns + c] : 0.0f)
                    << "row " << row << " column " << c;
    };
    EXPECT_EQ(M().CopyText(Ctx()), 0);
    EXPECT_EQ(M().PasteText(Ctx()), 0);
    std::vector<float> pasted = Table();
    ASSERT_EQ(pasted.size(), 6u * kColumns);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), pasted.begin())) << "the table's own records stay";
    shown(pasted, 3);

    std::filesystem::create_directories(folder);
    const std::string file = (folder / "ordered.txt").string();
    SetFloats(Data()["Datas"][kId]["PartTable"], before);
    kestrola::ui::setFileDialogAnswerForTests(std::u16string(file.begin(), file.end()));
    EXPECT_EQ(M().SaveText(Ctx()), 0);
    EXPECT_EQ(M().OpenText(Ctx()), 0);
    kestrola::ui::setFileDialogAnswerForTests(std::nullopt);
    const std::vector<float> opened = Table();
    ASSERT_EQ(opened.size(), 3u * kColumns);
    shown(opened, 0);

    Data()["Datas"][kId]["PartTable"].Remove(1);
    EXPECT_EQ(M().PasteText(Ctx()), E_FAIL);
    EXPECT_FALSE(Data()["Datas"][kId]["PartTable"].Exists());
}

// The dialogs keep the folder of the file last chosen (with its separator)
// in "Path": Cancel fails and keeps it; a file that cannot be made or opened
// fails with the folder already kept and the table as it was; a save without
// a table writes an empty file.
TEST_F(ParticlerTest, TheFileCommandsKeepTheChosenFolderAndFailWithoutAFile) {
    Particles(2);
    const std::vector<float> before = Table();
    std::filesystem::create_directories(folder);
    const auto answer = [](const std::filesystem::path& p) {
        const std::string name = p.string();
        kestrola::ui::setFileDialogAnswerForTests(std::u16string(name.begin(), name.end()));
    };
    const auto path = [&] { return kestrola::os::utf16ToUtf8(Settings()["Path"].GetWString().c_str()); };
    const std::string kept = (folder / "").string();
    Settings()["Path"] = u"/somewhere/";
    answer("");
    EXPECT_EQ(M().SaveText(Ctx()), E_FAIL);
    EXPECT_EQ(M().OpenText(Ctx()), E_FAIL);
    EXPECT_EQ(path(), "/somewhere/");

    answer(folder / "absent" / "table.txt");
    EXPECT_EQ(M().SaveText(Ctx()), E_FAIL);
    EXPECT_EQ(path(), (folder / "absent" / "").string());
    answer(folder / "missing.txt");
    EXPECT_EQ(M().OpenText(Ctx()), E_FAIL);
    EXPECT_EQ(path(), kept);
    EXPECT_EQ(Table(), before);

    Data()["Datas"][kId]["PartTable"].Remove(1);
    answer(folder / "empty.txt");
    EXPECT_EQ(M().SaveText(Ctx()), 0);
    kestrola::ui::setFileDialogAnswerForTests(std::nullopt);
    EXPECT_TRUE(std::filesystem::exists(folder / "empty.txt"));
    EXPECT_EQ(std::filesystem::file_size(folder / "empty.txt"), 0u);
}

// A file's text ends at its first zero byte: the lines after it are not read.
TEST_F(ParticlerTest, AnOpenedFilesTextEndsAtItsFirstZeroByte) {
    Particles(2);
    std::filesystem::create_directories(folder);
    const std::string text = std::string("Index\tX pos\t\n1(1)\t5\t6\n") + '\0' + "2(2)\t7\t8\n";
    const std::filesystem::path file = folder / "zero.txt";
    ASSERT_TRUE(kestrola::os::writeWholeFile(file, text));
    const std::string name = file.string();
    kestrola::ui::setFileDialogAnswerForTests(std::u16string(name.begin(), name.end()));
    EXPECT_EQ(M().OpenText(Ctx()), 0);
    kestrola::ui::setFileDialogAnswerForTests(std::nullopt);
    const std::vector<float> table = Table();
    ASSERT_EQ(table.size(), static_cast<size_t>(kColumns));
    EXPECT_EQ(table[0], 5.0f);
    EXPECT_EQ(table[1], 6.0f);
}

// A file larger than the reader takes is cut after its first 999999 bytes:
// 24390 whole lines of 41 bytes, then the cut line with the cells it has.
TEST_F(ParticlerTest, ALargeFileIsReadUpToItsFirst999999Bytes) {
    Particles(2);
    std::filesystem::create_directories(folder);
    const std::string line = "1(1)\t10\t20\t30\t40\t50\t60\t70\t80\t90\t12345678\n";
    ASSERT_EQ(line.size(), 41u);
    std::string text;
    while (text.size() < 2000000) text += line;
    const std::filesystem::path file = folder / "large.txt";
    ASSERT_TRUE(kestrola::os::writeWholeFile(file, text));
    const std::string name = file.string();
    kestrola::ui::setFileDialogAnswerForTests(std::u16string(name.begin(), name.end()));
    EXPECT_EQ(M().OpenText(Ctx()), 0);
    kestrola::ui::setFileDialogAnswerForTests(std::nullopt);
    const std::vector<float> table = Table();
    ASSERT_EQ(table.size(), 24391u * kColumns);
    EXPECT_EQ(table[24389 * kColumns + 9], 12345678.0f);
    const float* last = table.data() + 24390 * kColumns;
    EXPECT_EQ(last[0], 10.0f);
    EXPECT_EQ(last[1], 2.0f);
    EXPECT_EQ(last[2], 0.0f);
}

// Without particle data (none active, or the active one gone) a read table
// has nowhere to go: it is refused and no data item is made for it.
TEST_F(ParticlerTest, ATableReadWithoutParticleDataIsRefusedAndMakesNoItem) {
    const std::string text = "Index\tX pos\n1(1)\t1\t2\t3\n";
    Data()["ActDataType"]["Gradient"].Remove(1);
    EXPECT_EQ(M().ReadText(text, true, Ctx()), E_FAIL);
    EXPECT_FALSE(Data()["Datas"][-1].Exists());
    Data()["ActDataType"]["Gradient"] = kId;
    EXPECT_EQ(M().ReadText(text, true, Ctx()), E_FAIL);
    EXPECT_FALSE(Data()["Datas"][kId].Exists());
    Particles(2);
    EXPECT_EQ(M().ReadText(text, false, Ctx()), 0);
    EXPECT_EQ(Table().size(), 3u * kColumns);
}

// A Shift click on a row's include box gives every row between it and the
// table's selected row the clicked row's new state, whichever of the two
// comes first, however that row was selected (the remembered row of the
// last click is stale here); with Ctrl held as well only the clicked row
// changes, and a selected row past the table ends the range at its last row.
TEST_F(ParticlerTest, AShiftClickSelectsTheRangeFromTheSelectedRow) {
    Particles(40);
    M().ComputeTableStatistics(Ctx());
    const CVQVar selection = Data()["Datas"][kId]["SelMode"];
    QWidget keys;
    const auto hold = [&](Qt::KeyboardModifiers modifiers) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, modifiers);
        QApplication::sendEvent(&keys, &press);
    };
    struct Case {
        int32_t anchor, clicked;
        Qt::KeyboardModifiers modifiers;
        int32_t want;
        int32_t wantHigh;
    } cases[] = {{2, 6, Qt::ShiftModifier, 0x7C, 0},
                 {6, 2, Qt::ShiftModifier, 0x7C, 0},
                 {2, 6, Qt::ShiftModifier | Qt::ControlModifier, 0x40, 0},
                 {INT32_MAX, 30, Qt::ShiftModifier, static_cast<int32_t>(0xC0000000u), 0xFF}};
    for (const Case& c : cases) {
        selection.Remove(1);
        Settings()["Slv"] = 0;
        Settings()["SelPart"] = c.anchor;
        M().m_nAnchorRow = -1;
        selection[c.clicked / 32] |= 1 << (c.clicked % 32);  // the check box flipped itself
        hold(c.modifiers);
        M().Oper(VQI_PARTICLER_SELECT, c.clicked, Ctx());
        hold(Qt::NoModifier);
        EXPECT_EQ(static_cast<int32_t>(selection[0]), c.want) << c.anchor << " to " << c.clicked;
        EXPECT_EQ(static_cast<int32_t>(selection[1]), c.wantHigh) << c.anchor << " to " << c.clicked;
        EXPECT_EQ(M().m_nAnchorRow.load(), c.anchor);
    }
}

TEST_F(ParticlerTest, IncludeNoneWritesWholeWordsAndIncludeAllClearsThem) {
    Particles(33);
    M().ComputeTableStatistics(Ctx());
    M().Oper(VQI_PARTICLER_INCLUDE, 1, Ctx());
    const CVQVar sel = Data()["Datas"][kId]["SelMode"];
    EXPECT_EQ(sel.GetSize(), 2);
    EXPECT_EQ(static_cast<int32_t>(sel[1]), -1);
    M().Oper(VQI_PARTICLER_INCLUDE, 0, Ctx());
    EXPECT_FALSE(Data()["Datas"][kId]["SelMode"].Exists());
    Settings()["Extend"] = 0;
    M().Oper(VQI_PARTICLER_EXTEND, 3, Ctx());
    EXPECT_EQ(static_cast<int32_t>(Settings()["Extend"]), 4);
    M().Oper(VQI_PARTICLER_EXTEND, 3, Ctx());
    EXPECT_EQ(static_cast<int32_t>(Settings()["Extend"]), 0);
}

TEST_F(ParticlerTest, FeatureStatisticsWriteTheDistributionsAndSkipWhenNothingChanged) {
    Particles(4);
    // Areas 5, 1, 3, 2 in column 2.
    std::vector<float> t = Table();
    const float areas[4] = {5, 1, 3, 2};
    for (int i = 0; i < 4; ++i) t[i * kColumns + 2] = areas[i];
    SetFloats(Data()["Datas"][kId]["PartTable"], t);
    Settings()["SelHist"] = 2;
    ASSERT_EQ(M().UpdateFeatureStatistics(Ctx()), 0);
    const CVQVar L = Data()["Locals"][static_cast<int32_t>(GetHash("VQParticler"))];
    EXPECT_EQ(static_cast<int32_t>(L["PartCount"]), 4);
    EXPECT_NEAR(L["Temp"]["StatH"][0].Get(0.0), 2.75, 1e-9);
    EXPECT_NEAR(L["Temp"]["StatH"][1].Get(0.0), 1.479, 1e-3);
    EXPECT_NEAR(L["Temp"]["StatH"][2].Get(0.0), 2.5, 1e-9);
    const int32_t diff = Data()["Areas"]["HistoSelP"]["Datas"][0]["ID"].Get(-1);
    ASSERT_NE(diff, -1);
    const uint64_t calls = M().m_nCalls;
    EXPECT_EQ(M().UpdateFeatureStatistics(Ctx()), 0);
    EXPECT_EQ(M().m_nCalls, calls);
}

// A change of an input recomputes into the same two data; a selection that
// leaves nothing gives zeros over bins from 0 to 1; the feature column is
// held to the table; a table that holds no floats fails the pass once; and a
// table that goes closes both distributions.
TEST_F(ParticlerTest, FeatureStatisticsFollowTheirInputsAndCloseWithTheTable) {
    Data()["Areas"]["HistoSelP"]["Type"] = "HistoSel";
    Particles(3);  // column 0: 0, 10, 20; column 14: 0, 1, 2; column 2: 100, 101, 102
    Settings()["SelHist"] = 2;
    Settings()["Bin"] = 5;
    ASSERT_EQ(M().UpdateFeatureStatistics(Ctx()), 0);
    const CVQVar L = Data()["Locals"][static_cast<int32_t>(GetHash("VQParticler"))];
    const CVQVar shown = Data()["Areas"]["HistoSelP"]["Datas"];
    const int32_t diff = shown[0]["ID"].Get(-1), cum = shown[1]["ID"].Get(-1);
    ASSERT_TRUE(Data()["Datas"][diff].Exists());
    ASSERT_TRUE(Data()["Datas"][cum].Exists());
    const int32_t datas = Data()["Datas"].GetSize();
    // The values copied out; the block is given back, so that a later write
    // to the node replaces it instead of leaving it to an open access.
    auto floats = [&](const CVQVar& node) {
        void* block = nullptr;
        int32_t kind = 0;
        const int32_t n = node.Call(0, &block, 0, VQT_GET_BLOCK, &kind);
        if (!block) return std::vector<float>();
        std::vector<float> values(static_cast<float*>(block), static_cast<float*>(block) + n);
        node.Release(block, VQT_GET_BLOCK);
        return values;
    };

    struct Case {
        int32_t selHist;
        int32_t excluded;  // bits of "SelMode" / 0
        int32_t count;
        double mean, median;
    };
    const Case cases[] = {
        {-5, 0, 3, 10.0, 10.0},     // column 0
        {20, 0, 3, 1.0, 1.0},       // column 14
        {0, 1 << 1, 2, 10.0, 10.0}, // particle 1 left out
        {0, 7, 0, 0.0, 0.0},        // nothing left
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selHist);
        Settings()["SelHist"] = c.selHist;
        Data()["Datas"][kId]["SelMode"][0] = c.excluded;
        ASSERT_EQ(M().UpdateFeatureStatistics(Ctx()), 0);
        EXPECT_EQ(static_cast<int32_t>(L["PartCount"]), c.count);
        EXPECT_DOUBLE_EQ(L["Temp"]["StatH"][0].Get(-1.0), c.mean);
        EXPECT_DOUBLE_EQ(L["Temp"]["StatH"][2].Get(-1.0), c.median);
        EXPECT_EQ(shown[0]["ID"].Get(-1), diff);
        EXPECT_EQ(shown[1]["ID"].Get(-1), cum);
        EXPECT_EQ(Data()["Datas"].GetSize(), datas) << "no new data for a recomputation";
        const std::vector<float> counts = floats(Data()["Datas"][cum]["Matrix"]["Axis"][0]["Values"]);
        ASSERT_EQ(counts.size(), 5u);
        EXPECT_EQ(counts.back(), static_cast<float>(c.count));  // the running sum ends at the count
    }
    // Nothing included: every statistic 0, bins evenly from 0 to 1.
    for (int k = 0; k < 6; ++k) EXPECT_EQ(L["Temp"]["StatH"][k].Get(-1.0), 0.0) << k;
    EXPECT_EQ(floats(Data()["Datas"][diff]["Matrix"]["Axis"][1]["Values"]),
              (std::vector<float>{0.0f, 0.25f, 0.5f, 0.75f, 1.0f}));

    // A table of integers fails, and only once while nothing changes.
    const CVQVar table = Data()["Datas"][kId]["PartTable"];
    {
        BlockAccess block(table, VQT_NEW_BLOCK, VQ_INT, 15);
    }
    EXPECT_EQ(M().UpdateFeatureStatistics(Ctx()), E_FAIL);
    EXPECT_EQ(M().UpdateFeatureStatistics(Ctx()), 0);

    table.Remove(1);
    ASSERT_EQ(M().UpdateFeatureStatistics(Ctx()), 0);
    EXPECT_EQ(static_cast<int32_t>(L["PartCount"]), 0);
    EXPECT_FALSE(L["Temp"]["StatH"].Exists());
    EXPECT_FALSE(shown.Exists());
    EXPECT_FALSE(Data()["Datas"][diff].Exists());
    EXPECT_FALSE(Data()["Datas"][cum].Exists());
}

// The distributions name their feature on the x axis, with its unit for
// the lengths and the area only (a unit left from an earlier feature goes),
// and the cumulative one is titled after it.
TEST_F(ParticlerTest, TheDistributionsNameTheirFeatureAndItsUnit) {
    Particles(3);
    struct Case {
        int32_t column;
        const char* name;
        const char* unit;  // nullptr: none
    } cases[] = {{2, "Area", "\xB5m\xB2"}, {6, "Minor Axis", "\xB5m"}, {7, "Ellipse ratio", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings()["SelHist"] = c.column;
        ASSERT_EQ(M().UpdateFeatureStatistics(Ctx()), 0);
        const CVQVar shown = Data()["Areas"]["HistoSelP"]["Datas"];
        for (int slot = 0; slot < 2; ++slot) {
            const CVQVar data = Data()["Datas"][shown[slot]["ID"].Get(-1)];
            ASSERT_TRUE(data.Exists()) << slot;
            EXPECT_STREQ(data["Type"].GetString().c_str(), "HistoSel");
            const CVQVar x = data["Matrix"]["Axis"][1];
            EXPECT_STREQ(x["Type"].GetString().c_str(), c.name);
            EXPECT_EQ(x["Unit"].Exists(), c.unit != nullptr);
            if (c.unit) {
                EXPECT_STREQ(x["Unit"].GetString().c_str(), c.unit);
            }
            EXPECT_STREQ(data["Matrix"]["Axis"][0]["Type"].GetString().c_str(), "Number");
        }
        const std::string title = std::string("Cumulative Distribution of ") + c.name;
        const std::u16string wide(title.begin(), title.end());
        EXPECT_EQ(std::u16string(Data()["Datas"][shown[1]["ID"].Get(-1)]["Title"].GetWString().c_str()), wide);
    }
}

TEST_F(ParticlerTest, TheClippingCorrectionWeighsParticlesByTheirBoxAndSurvivesABadFrame) {
    Particles(4);
    std::vector<float> t = Table();
    // Particle 0 spans the whole frame (weight 10); particle 1 is 10 x 10 in
    // a 100 x 100 frame (weight 1 / 0.81); the others have no extent.
    t[0 * kColumns + 12] = 100.0f;
    t[1 * kColumns + 12] = 10.0f;
    t[1 * kColumns + 13] = 10.0f;
    SetFloats(Data()["Datas"][kId]["PartTable"], t);
    const CVQVar limits = Data()["Datas"][kId]["Part"]["Limits"];
    limits[6] = 100.0;
    limits[7] = 100.0;
    Settings()["SelHist"] = 2;
    Settings()["Mode"] = 0x10;
    Settings()["Bin"] = 3;
    ASSERT_EQ(M().UpdateFeatureStatistics(Ctx()), 0);
    const CVQVar L = Data()["Locals"][static_cast<int32_t>(GetHash("VQParticler"))];
    EXPECT_EQ(static_cast<int32_t>(L["PartCount"]), 4);
    EXPECT_EQ(static_cast<int32_t>(L["CorrPartCount"]), 13);  // 10 + 1.2346 + 1 + 1
    const int32_t cumulative = Data()["Areas"]["HistoSelP"]["Datas"][1]["ID"].Get(-1);
    ASSERT_NE(cumulative, -1);
    const CVQVar data = Data()["Datas"][cumulative];
    void* block = nullptr;
    int32_t kind = 0;
    const CVQVar counts = data["Matrix"]["Axis"][0]["Values"];
    const int32_t n = counts.Call(0, &block, 0, VQT_GET_BLOCK, &kind);
    ASSERT_EQ(n, 3);
    EXPECT_NEAR(static_cast<float*>(block)[2], 10 + 1 / 0.81 + 2, 1e-4);
    counts.Release(block, VQT_GET_BLOCK);
    // A frame extent that is no number leaves the corrected count defined.
    limits[6] = std::numeric_limits<double>::quiet_NaN();
    limits[7] = std::numeric_limits<double>::quiet_NaN();
    ASSERT_EQ(M().UpdateFeatureStatistics(Ctx()), 0);
    EXPECT_EQ(static_cast<int32_t>(L["PartCount"]), 4);
    // Without a table the statistics and both distributions go.
    Data()["Datas"][kId]["PartTable"].Remove(1);
    ASSERT_EQ(M().UpdateFeatureStatistics(Ctx()), 0);
    EXPECT_EQ(static_cast<int32_t>(L["PartCount"]), 0);
    EXPECT_FALSE(L["Temp"]["StatH"].Exists());
    EXPECT_FALSE(Data()["Areas"]["HistoSelP"]["Datas"].Exists());
}

// The bins weigh a clipped particle by its share of the frame as kept in
// single precision; the corrected count sums the full-precision shares, so a
// third of the frame counts as three particles, not two.
TEST_F(ParticlerTest, ClippedParticlesWeighTheBinsByTheKeptShareAndTheCountByTheExactOne) {
    struct Case {
        double frame;
        float width, height;
        float binCount;
        int32_t corrected;
    } cases[] = {{100, 1, 3, 1.0413411855697632f, 1},  // share 0.9603
                 {30, 20, 0, 3.0f, 3}};                 // share 1 / 3
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        Particles(1);
        std::vector<float> t = Table();
        t[12] = c.width;
        t[13] = c.height;
        SetFloats(Data()["Datas"][kId]["PartTable"], t);
        Data()["Datas"][kId]["Part"]["Limits"][6] = c.frame;
        Data()["Datas"][kId]["Part"]["Limits"][7] = c.frame;
        Settings()["SelHist"] = 2;
        Settings()["Mode"] = 0x10;
        Settings()["Bin"] = 3;
        ASSERT_EQ(M().UpdateFeatureStatistics(Ctx()), 0);
        const CVQVar L = Data()["Locals"][static_cast<int32_t>(GetHash("VQParticler"))];
        EXPECT_EQ(static_cast<int32_t>(L["CorrPartCount"]), c.corrected);
        const int32_t differential = Data()["Areas"]["HistoSelP"]["Datas"][0]["ID"].Get(-1);
        ASSERT_NE(differential, -1);
        void* block = nullptr;
        int32_t kind = 0;
        const CVQVar counts = Data()["Datas"][differential]["Matrix"]["Axis"][0]["Values"];
        ASSERT_EQ(counts.Call(0, &block, 0, VQT_GET_BLOCK, &kind), 3);
        EXPECT_EQ(static_cast<float*>(block)[0], c.binCount);
        counts.Release(block, VQT_GET_BLOCK);
    }
}

// The area menu's items by the area under the mouse: the view choices and
// the mosaic switches (disabled without mosaic data) on the particle image,
// "Send to Grainseek" on an image-like area that allows it, the log axes on
// the distribution; nothing while the finder is not loaded. Each item is an
// entry followed by its mark row and its text.
TEST_F(ParticlerTest, TheAreaMenuOffersTheItemsOfTheAreaUnderTheMouse) {
    struct Recorder final : IVQWidger {
        struct W {
            int32_t kind;
            std::string text;
            int32_t node;
            uint32_t flags;
            int32_t a, b, identity;
            std::vector<int32_t> options;
            bool bound = false;
            int32_t p1 = 0, commandKey = 0;
        };
        explicit Recorder(int32_t key) : key(key) {}
        int32_t AddWidget(int32_t kind, const void* text, CVQVar* node, uint32_t flags, int32_t a, int32_t b,
                          const char*, const void*) override {
            if (kind == VQW_KIND_OPEN_GROUP || kind == VQW_KIND_CLOSE_GROUP) return 0;
            widgets.push_back({kind, text ? static_cast<const char*>(text) : "", node ? node->GetID() : 0, flags, a, b,
                               std::exchange(identity, 0), std::exchange(options, {})});
            return 0;
        }
        int32_t SetCommand(void*, VQCommandProc method, int32_t p1, int32_t, int32_t commandKey) override {
            if (widgets.empty()) return 0;
            widgets.back().bound = method != nullptr;
            widgets.back().p1 = p1;
            widgets.back().commandKey = commandKey;
            return 0;
        }
        int32_t SetProperty(int32_t code, double a, double) override {
            if (code == VQWP_NEXT_LAYOUT)
                identity = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int32_t>(a)) - static_cast<uint32_t>(key));
            if (code == VQWP_NEXT_OPTION_WORDS) options.push_back(static_cast<int32_t>(a));
            return 0;
        }
        // The entry with that text and the mark of its row.
        std::pair<const W*, const W*> Item(const std::string& text) const {
            for (size_t i = 0; i + 2 < widgets.size(); ++i)
                if (widgets[i].text == text && widgets[i].kind != VQW_KIND_LABEL)
                    return {&widgets[i], &widgets[i + 2]};
            return {nullptr, nullptr};
        }
        int32_t key, identity = 0;
        std::vector<int32_t> options;
        std::vector<W> widgets;
    };
    const int32_t key = static_cast<int32_t>(GetHash("VQParticler"));
    const auto loaded = [&](bool on) {
        root->Calls().Register(VQR_IS_MODULE_LOADED, VQCallLock::Unlocked, {});
        root->Calls().Register(VQR_IS_MODULE_LOADED, VQCallLock::Unlocked, [on](VQGeneralCall&, int32_t& r) {
            r = on ? 1 : 0;
            return true;
        });
    };
    Particles(1);
    const CVQVar partMode = Data()["Datas"][kId]["PartMode"];
    const int32_t kMode = static_cast<int32_t>(GetHash("Mode")), kPartMode = static_cast<int32_t>(GetHash("PartMode")),
                  kStyle = static_cast<int32_t>(GetHash("Style"));
    struct Case {
        bool finder;
        const char* area;
        int32_t style, partMode;
        std::vector<std::string> entries;  // the entries' texts in order
    } cases[] = {
        {false, "VideoP", 0, 1, {}},
        {true, "VideoP", 3, 0,
         {"Full sample image", "Selected particle image", "Mosaic image grid", "Mosaic particle position", "Mosaic image"}},
        {true, "VideoP", 0, 9,
         {"Full sample image", "Selected particle image", "Mosaic image grid", "Mosaic particle position", "Mosaic image"}},
        {true, "Photo", 2, 0, {"Send to Grainseek"}},
        {true, "Photo", 0x200001, 0, {}},
        {true, "Photo", 0x40, 0, {}},
        {true, "HistoSelP", 1, 0, {"Send to Grainseek", "Log Scale X", "Log Scale Y"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.area) + " style " + std::to_string(c.style));
        loaded(c.finder);
        const CVQVar area = Data()["Areas"][c.area];
        area["Style"] = c.style;
        Data()["MouseArea"] = area.GetID();
        partMode = c.partMode;
        Recorder menu(key);
        ASSERT_EQ(M().BuildAreaMenu(&menu, Ctx()), 0);
        std::vector<std::string> entries;
        for (const auto& w : menu.widgets)
            if (w.kind == VQW_KIND_RADIO_ENTRY || w.kind == VQW_KIND_CHECK_ENTRY || w.kind == VQW_KIND_MENU_ENTRY)
                entries.push_back(w.text);
        EXPECT_EQ(entries, c.entries);
        for (const std::string& text : c.entries) {
            SCOPED_TRACE(text);
            const auto [entry, mark] = menu.Item(text);
            ASSERT_TRUE(entry && mark);
            // The row before the mark bears the item's identity; the text follows it.
            const auto* row = mark - 1;
            EXPECT_EQ(row->kind, VQW_KIND_GRID);
            EXPECT_EQ(row->flags, 0x40000002u);
            EXPECT_EQ((mark + 2)->text, text);
            EXPECT_EQ((mark + 2)->flags, 0x10000u);
            EXPECT_EQ(mark->flags & 0x200000u, 0x200000u);
            if (entry->kind != VQW_KIND_MENU_ENTRY) {
                EXPECT_EQ(mark->node, entry->node);
                EXPECT_EQ(mark->a, entry->a);
                EXPECT_EQ(mark->b, entry->b);
                EXPECT_EQ(mark->flags & ~0x200000u, entry->flags);
            }
        }
        const std::map<std::string, std::tuple<int32_t, int32_t, int32_t, int32_t>> expected = {
            // text: identity, node, mask, value
            {"Full sample image", {1057, kMode, 1, 0}},
            {"Selected particle image", {1058, kMode, 1, 1}},
            {"Mosaic image grid", {1060, kPartMode, 2, 0}},
            {"Mosaic particle position", {1061, kPartMode, 4, 0}},
            {"Mosaic image", {1062, kPartMode, -9, 0}},
            {"Send to Grainseek", {1068, 0, 0, 0}},
            {"Log Scale X", {1073, kStyle, 0x40000, 0}},
            {"Log Scale Y", {1074, kStyle, static_cast<int32_t>(0x80000000u), 0}},
        };
        for (const std::string& text : c.entries) {
            SCOPED_TRACE(text);
            const auto [entry, mark] = menu.Item(text);
            const auto& [identity, node, mask, value] = expected.at(text);
            EXPECT_EQ((mark - 1)->identity, identity);
            EXPECT_EQ(entry->node, node);
            if (entry->kind != VQW_KIND_MENU_ENTRY) {
                EXPECT_EQ(entry->a, mask);
                EXPECT_EQ(entry->b, value);
            }
            const bool mosaic = text.rfind("Mosaic", 0) == 0;
            EXPECT_EQ(entry->flags & 0x100u, mosaic && !(c.partMode & 1) ? 0x100u : 0u);
            std::vector<int32_t> options;
            if (entry->kind != VQW_KIND_MENU_ENTRY) options.push_back(0x400000);
            if (entry->kind == VQW_KIND_CHECK_ENTRY) options.push_back(0x800000);
            EXPECT_EQ(entry->options, options);
            // The view choice and the send run their commands; the others only store.
            const int32_t command = text == "Full sample image"   ? VQI_PARTICLER_ZOOM
                                    : text == "Send to Grainseek" ? VQI_PARTICLER_COPY_TO_GRADIENT
                                                                  : -1;
            // A mark carries its entry's command.
            for (const auto* w : {entry, mark}) {
                if (w == mark && entry->kind == VQW_KIND_MENU_ENTRY) continue;
                EXPECT_EQ(w->bound, command >= 0);
                if (command >= 0) EXPECT_EQ(w->p1, command);
                else EXPECT_EQ(w->commandKey, key);
            }
            if (text == "Send to Grainseek") {
                EXPECT_EQ(entry->flags, 64u);
                EXPECT_EQ(mark->kind, VQW_KIND_LABEL);
            }
        }
    }
    loaded(false);
}

TEST_F(ParticlerTest, SendToGrainseekMakesAGreySampleImage) {
    const CVQVar d = Data()["Datas"][0x20000];
    d = 0;
    // A 2 x 2 colour image: three planes of two lines.
    SetFloats(d["Matrix"]["Axis"][0]["Values"], {100, 10, 1, 2, 200, 20, 3, 4, 50, 30, 5, 6});
    SetFloats(d["Matrix"]["Axis"][1]["Values"], {0, 1});
    SetFloats(d["Matrix"]["Axis"][2]["Values"], {0, 1});
    d["File"] = "photo.tif";
    ShowInPhotoArea(0x20000);
    Settings()["ExpName"] = u"Quartz grains";
    Menu menu;
    // The menu offers the entry only with the finder loaded; the sample image is made regardless.
    M().BuildAreaMenu(&menu, Ctx());
    M().Oper(VQI_PARTICLER_COPY_TO_GRADIENT, 0, Ctx());
    const int32_t sample = Data()["ActDataType"]["Gradient"].Get(-1);
    ASSERT_NE(sample, -1);
    ASSERT_NE(sample, 0x20000);
    void* block = nullptr;
    int32_t kind = 0;
    const CVQVar values = Data()["Datas"][sample]["Matrix"]["Axis"][0]["Values"];
    const int32_t n = values.Call(0, &block, 0, VQT_GET_BLOCK, &kind);
    ASSERT_TRUE(block);
    EXPECT_EQ(n, 4);
    EXPECT_NEAR(static_cast<float*>(block)[0], 144.0f, 1e-3);
    values.Release(block, VQT_GET_BLOCK);
    // The new image bears the experiment's name and has no file.
    EXPECT_EQ(std::u16string(Data()["Datas"][sample]["Title"].GetWString().c_str()), u"Quartz grains");
    EXPECT_FALSE(Data()["Datas"][sample]["File"].Exists());
}

// A grey image sent to the finder is a new image holding the source's values
// as they are, with the sample image's own nodes and none of an experiment's:
// its mode keeps the source's bits, the video grid is not written (the
// entries before the last tile read 0), the last tile and the survey count are.
TEST_F(ParticlerTest, ASentGreyImageKeepsItsValuesAndGetsNoExperimentNodes) {
    const CVQVar d = Data()["Datas"][0x20000];
    d = 0;
    SetFloats(d["Matrix"]["Axis"][0]["Values"], {1, 2, 3, 4});
    SetFloats(d["Matrix"]["Axis"][1]["Values"], {0, 1});
    SetFloats(d["Matrix"]["Axis"][2]["Values"], {0, 1});
    d["PartMode"] = 2;
    d["Type"] = "Image";
    d["Color"] = 0x00FF00;
    d["File"] = "grey.tif";
    ShowInPhotoArea(0x20000);
    Settings()["ExpX"] = 400.0;
    Settings()["SurvMode"] = 1;
    Settings()["SurvIm"] = 3;
    M().m_nLastTile = 4;
    {
        std::lock_guard lock(M().m_Lock);
        M().m_Grid.first[0] = -100;
        M().m_Grid.last[1] = 50;
        M().m_Grid.count[0] = 3;
        M().m_Grid.size[1] = 100;
    }
    ASSERT_EQ(M().Oper(VQI_PARTICLER_COPY_TO_GRADIENT, 0, Ctx()), 0);
    const int32_t sample = Data()["ActDataType"]["Gradient"].Get(-1);
    ASSERT_NE(sample, -1);
    ASSERT_NE(sample, 0x20000);
    const CVQVar image = Data()["Datas"][sample];
    EXPECT_STREQ(image["Type"].GetString().c_str(), "Gradient");
    EXPECT_EQ(image["Color"].Get(0), 0xFFFFFF);
    EXPECT_EQ(image["FileType"].Get(0), 1);
    EXPECT_FALSE(image["File"].Exists());
    EXPECT_EQ(image["PartMode"].Get(0), 2) << "no experiment bit";
    EXPECT_FALSE(image["ExpX"].Exists());
    const CVQVar limits = image["Part"]["Limits"];
    for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(limits[i].Get(0.0), 0.0) << i;
    EXPECT_EQ(limits[8].Get(-1), 4);
    EXPECT_EQ(limits[9].Get(-1), 3);
    void* block = nullptr;
    int32_t kind = 0;
    const CVQVar values = image["Matrix"]["Axis"][0]["Values"];
    const int32_t n = values.Call(0, &block, 0, VQT_GET_BLOCK, &kind);
    ASSERT_TRUE(block);
    EXPECT_EQ(kind & VQ_KIND_MASK, VQ_FLOAT);
    ASSERT_EQ(n, 4);
    EXPECT_EQ(std::vector<float>(static_cast<float*>(block), static_cast<float*>(block) + 4),
              (std::vector<float>{1, 2, 3, 4}));
    values.Release(block, VQT_GET_BLOCK);
    // The source is left as it was.
    EXPECT_STREQ(d["Type"].GetString().c_str(), "Image");
    EXPECT_STREQ(d["File"].GetString().c_str(), "grey.tif");
}

// Colour pixels of three or four bytes hold their planes byte by byte: a
// 2 x 2 image of them is sent as one grey image of floats, and each send
// makes a new one.
TEST_F(ParticlerTest, SendToGrainseekTurnsColourPixelsGrey) {
    ShowInPhotoArea(0x20000);
    const struct {
        int32_t kind;
        std::vector<uint8_t> bytes;
    } cases[] = {{VQ_RGB, {100, 200, 50, 0, 0, 10, 0, 0, 0, 0, 0, 0}},
                 {VQ_PIXEL, {100, 200, 50, 255, 0, 0, 10, 255, 0, 0, 0, 255, 0, 0, 0, 255}}};
    int32_t previous = -1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const CVQVar d = Data()["Datas"][0x20000];
        d.Remove(1);
        d = 0;
        const CVQVar values = d["Matrix"]["Axis"][0]["Values"];
        void* pixels = nullptr;
        ASSERT_EQ(values.Call(c.kind, &pixels, 4, VQT_NEW_BLOCK), 4);
        std::memcpy(pixels, c.bytes.data(), c.bytes.size());
        values.Release(pixels, VQT_NEW_BLOCK);
        SetFloats(d["Matrix"]["Axis"][1]["Values"], {0, 1});
        SetFloats(d["Matrix"]["Axis"][2]["Values"], {0, 1});
        M().Oper(VQI_PARTICLER_COPY_TO_GRADIENT, 0, Ctx());
        const int32_t sample = Data()["ActDataType"]["Gradient"].Get(-1);
        ASSERT_NE(sample, -1);
        EXPECT_NE(sample, previous);
        previous = sample;
        const CVQVar grey = Data()["Datas"][sample]["Matrix"]["Axis"][0]["Values"];
        void* block = nullptr;
        int32_t kind = 0;
        const int32_t n = grey.Call(0, &block, 0, VQT_GET_BLOCK, &kind);
        ASSERT_TRUE(block);
        EXPECT_EQ(kind & VQ_KIND_MASK, VQ_FLOAT);
        EXPECT_EQ(n, 4);
        if (n == 4) {
            EXPECT_NEAR(static_cast<float*>(block)[0], 144.0f, 1e-3);  // 11 + 118 + 15
            EXPECT_NEAR(static_cast<float*>(block)[1], 3.0f, 1e-3);
        }
        grey.Release(block, VQT_GET_BLOCK);
    }
}

// The grey image holds its rows in their order, every one stored: read as
// the finder reads it (through the line tables of its values), row y is
// the grey of the source's row y, also when the source's rows went through
// a "LookUp" table.
TEST_F(ParticlerTest, TheGreyRowsOfASourceWithALineTableReadBackInTheirOrder) {
    ShowInPhotoArea(0x20000);
    const CVQVar d = Data()["Datas"][0x20000];
    d = 0;
    const CVQVar values = d["Matrix"]["Axis"][0]["Values"];
    void* pixels = nullptr;
    ASSERT_EQ(values.Call(VQ_RGB, &pixels, 4, VQT_NEW_BLOCK), 4);
    const uint8_t bytes[] = {100, 200, 50, 0, 0, 10, 10, 10, 10, 20, 20, 20};
    std::memcpy(pixels, bytes, sizeof bytes);
    values.Release(pixels, VQT_NEW_BLOCK);
    // The stored rows swapped in each of the three planes.
    const CVQVar lookUp = d["Matrix"]["Axis"][0]["LookUp"];
    void* table = nullptr;
    ASSERT_EQ(lookUp.Call(VQ_INT, &table, 6, VQT_NEW_BLOCK), 6);
    const int32_t entries[] = {2, 1, 4, 3, 6, 5};
    std::memcpy(table, entries, sizeof entries);
    lookUp.Release(table, VQT_NEW_BLOCK);
    SetFloats(d["Matrix"]["Axis"][1]["Values"], {0, 1});
    SetFloats(d["Matrix"]["Axis"][2]["Values"], {0, 1});
    M().Oper(VQI_PARTICLER_COPY_TO_GRADIENT, 0, Ctx());
    const int32_t sample = Data()["ActDataType"]["Gradient"].Get(-1);
    ASSERT_NE(sample, -1);
    ASSERT_NE(sample, 0x20000);

    const CVQVar axis0 = Data()["Datas"][sample]["Matrix"]["Axis"][0];
    const CVQVar grey = axis0["Values"], mask = axis0["Mask"], real = axis0["Real"], look = axis0["LookUp"];
    void* block = nullptr;
    int32_t kind = 0;
    const int32_t n = grey.Call(0, &block, 0, VQT_GET_BLOCK, &kind);
    ASSERT_EQ(n, 4);
    ASSERT_EQ(kind & VQ_KIND_MASK, VQ_FLOAT);
    std::vector<std::vector<float>> rows;
    {
        int32_t points = 2;
        CVQMatrixAccess reader(&grey, static_cast<float*>(block), VQT_GET_BLOCK, VQ_FLOAT, &points, &mask, &real,
                               &look);
        int32_t lines = 2;
        reader.SetLineCount(&grey, 1, 0, &lines);
        for (int32_t y = 0; y < 2; ++y) {
            int32_t total = 2;
            const float* line = reader.GetLine(y, nullptr, nullptr, 2, &total, nullptr, nullptr);
            rows.push_back(line ? std::vector<float>(line, line + 2) : std::vector<float>{});
        }
    }
    ASSERT_EQ(rows.size(), 2u);
    ASSERT_EQ(rows[0].size(), 2u);
    ASSERT_EQ(rows[1].size(), 2u);
    EXPECT_NEAR(rows[0][0], 10.0f, 1e-3);  // the source's row 0 is its stored row 1
    EXPECT_NEAR(rows[0][1], 20.0f, 1e-3);
    EXPECT_NEAR(rows[1][0], 144.0f, 1e-3);
    EXPECT_NEAR(rows[1][1], 3.0f, 1e-3);
}

// An area without data sends nothing: no image is made and the active
// finder image stays.
TEST_F(ParticlerTest, SendToGrainseekFromAnAreaWithoutDataMakesNoImage) {
    const CVQVar area = Data()["Areas"]["Photo"];
    area["Style"] = 1;
    area["Datas"][0x20000] = 0;
    area["ActData"] = 0;  // its entry names no data
    Data()["MouseArea"] = area.GetID();
    Data()["ActDataType"]["Gradient"] = 77;
    const int32_t before = Data()["Datas"].GetSize();
    EXPECT_EQ(M().Oper(VQI_PARTICLER_COPY_TO_GRADIENT, 0, Ctx()), 0);
    EXPECT_EQ(Data()["Datas"].GetSize(), before);
    EXPECT_EQ(Data()["ActDataType"]["Gradient"].Get(-1), 77);
}

// A colour image whose grey values cannot be had (a grey image past what one
// block holds) is told to the user; the menu command still ends normally.
TEST_F(ParticlerTest, SendToGrainseekTellsAColourImageThatCannotBeMadeGrey) {
    struct Reports final : IVQMessageService {
        int32_t ReportError(const char* source, int32_t, const char* message, CVQStatus*, uint32_t) override {
            texts.push_back(std::string(source) + ": " + message);
            return 0;
        }
        int32_t ShowMessage(const void*, CVQStatus*, const void*, uint32_t, int32_t, int32_t, uint32_t,
                            int32_t) override {
            return 0;
        }
        std::vector<std::string> texts;
    } reports;
    const VQServices saved = root->Services();
    VQServices services = saved;
    services.pMessages = &reports;
    root->SetServices(services);
    ShowInPhotoArea(0x20000);
    const CVQVar d = Data()["Datas"][0x20000];
    d = 0;
    const CVQVar values = d["Matrix"]["Axis"][0]["Values"];
    void* pixels = nullptr;
    ASSERT_EQ(values.Call(VQ_RGB, &pixels, 4, VQT_NEW_BLOCK), 4);
    std::memset(pixels, 90, 12);
    values.Release(pixels, VQT_NEW_BLOCK);
    // 50000 x 50000 grey pixels: more than a block can hold.
    const std::vector<float> wide(50000, 1.0f);
    SetFloats(d["Matrix"]["Axis"][1]["Values"], wide);
    SetFloats(d["Matrix"]["Axis"][2]["Values"], wide);
    Data()["ActDataType"]["Gradient"] = 77;
    EXPECT_EQ(M().Oper(VQI_PARTICLER_COPY_TO_GRADIENT, 0, Ctx()), 0);
    root->SetServices(saved);
    ASSERT_EQ(reports.texts.size(), 1u);
    EXPECT_EQ(reports.texts[0], "Grainseek: No sample image was made from this image");
    EXPECT_EQ(Data()["ActDataType"]["Gradient"].Get(-1), 77);
}

// An experiment's sample image is made once from the colour survey, with the
// experiment's nodes; refreshed from a grey survey it takes the survey's
// values and the last tile and survey count, and keeps its title, grid and
// mode.
TEST_F(ParticlerTest, ARefreshedExperimentSampleTakesOnlyTheSurveysValuesAndLastTile) {
    const CVQVar survey = Data()["Datas"][0x20000];
    survey = 0;
    const CVQVar values = survey["Matrix"]["Axis"][0]["Values"];
    void* pixels = nullptr;
    ASSERT_EQ(values.Call(VQ_RGB, &pixels, 4, VQT_NEW_BLOCK), 4);
    const uint8_t bytes[] = {100, 200, 50, 0, 0, 10, 0, 0, 0, 0, 0, 0};
    std::memcpy(pixels, bytes, sizeof bytes);
    values.Release(pixels, VQT_NEW_BLOCK);
    SetFloats(survey["Matrix"]["Axis"][1]["Values"], {0, 1});
    SetFloats(survey["Matrix"]["Axis"][2]["Values"], {0, 1});
    Settings()["ExpName"] = u"Sand";
    Settings()["ExpX"] = 400.0;
    Settings()["ExpY"] = 300.0;
    Settings()["SampleShape"] = 1;
    Settings()["SurvMode"] = 1;
    Settings()["SurvIm"] = 6;
    {
        std::lock_guard lock(M().m_Lock);
        M().m_Grid.first[0] = -100;
        M().m_Grid.first[1] = -50;
        M().m_Grid.last[0] = 100;
        M().m_Grid.last[1] = 50;
        M().m_Grid.count[0] = 3;
        M().m_Grid.count[1] = 2;
        M().m_Grid.size[0] = 100;
        M().m_Grid.size[1] = 100;
    }
    M().m_nLastTile = 2;
    int32_t sample = -1;
    ASSERT_EQ(M().MakeSampleImage(0x20000, &sample, Ctx(), true), 0);
    ASSERT_NE(sample, -1);
    const CVQVar image = Data()["Datas"][sample];
    const CVQVar limits = image["Part"]["Limits"];
    const auto experimentNodes = [&] {
        EXPECT_EQ(std::u16string(image["Title"].GetWString().c_str()), u"Sand");
        EXPECT_EQ(static_cast<int32_t>(image["PartMode"]) & 1, 1);
        EXPECT_EQ(image["ExpX"].Get(0.0), 400.0);
        EXPECT_EQ(static_cast<int32_t>(image["SampleShape"]), 1);
        const double grid[] = {-100, -50, 100, 50};
        for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(limits[i].Get(0.0), grid[i]) << i;
        EXPECT_EQ(limits[4].Get(0), 3);
        EXPECT_EQ(limits[5].Get(0), 2);
        EXPECT_EQ(limits[6].Get(0.0), 100.0);
    };
    experimentNodes();
    EXPECT_EQ(limits[8].Get(-1), 2);
    EXPECT_EQ(limits[9].Get(-1), 6);
    EXPECT_EQ(static_cast<int32_t>(image["FileType"]), 1);
    EXPECT_EQ(Data()["ActDataType"]["Gradient"].Get(-1), sample);

    // The survey is grey now; the grid and settings move, the sample stays the one made.
    survey["Matrix"]["Axis"][0].Remove(1);
    SetFloats(survey["Matrix"]["Axis"][0]["Values"], {7, 8, 9, 10});
    {
        std::lock_guard lock(M().m_Lock);
        M().m_Grid.first[0] = -999;
        M().m_Grid.count[0] = 9;
    }
    Settings()["ExpName"] = u"Other";
    Settings()["SurvMode"] = 0;
    M().m_nLastTile = 5;
    Data()["ActDataType"]["Gradient"] = 77;
    const int32_t made = sample;
    ASSERT_EQ(M().MakeSampleImage(0x20000, &sample, Ctx(), true), 0);
    EXPECT_EQ(sample, made);
    experimentNodes();
    EXPECT_EQ(limits[8].Get(-1), 5);
    EXPECT_EQ(limits[9].Get(-1), 0);
    EXPECT_EQ(Data()["ActDataType"]["Gradient"].Get(-1), 77);  // a refresh makes no new active image
    void* block = nullptr;
    const CVQVar grey = image["Matrix"]["Axis"][0]["Values"];
    const int32_t n = grey.Call(0, &block, 0, VQT_GET_BLOCK);
    ASSERT_EQ(n, 4);
    EXPECT_EQ(std::vector<float>(static_cast<float*>(block), static_cast<float*>(block) + 4),
              (std::vector<float>{7, 8, 9, 10}));
    grey.Release(block, VQT_GET_BLOCK);
}

}  // namespace

namespace {

TEST_F(ParticlerTest, ParticlesTakeThePaintersColourOfTheirScore) {
    kestrola::ui::ensureApplication();
    Particles(5);
    // The spectra image and a score map of one value per particle.
    const CVQVar spim = SpectraAndScores(5);
    const CVQVar score = Data()["Datas"][0x30001];
    const CVQVar area = Data()["Areas"]["Score"];
    EXPECT_EQ(StripWidth(5), 16);
    EXPECT_EQ(StripWidth(17), 20);
    int32_t colours[8] = {};
    ASSERT_EQ(M().ComputeParticleColors(Data()["Datas"][kId], 5, 0, colours, 8, 5, Ctx()), 0);
    // The colour scale spans exactly 0.2 .. 0.8 in the private copy.
    const CVQVar copy = Data()["Locals"][static_cast<int32_t>(GetHash("VQParticler"))]["Area"];
    EXPECT_NEAR(copy["Limits"][0][0].Get(0.0), 0.2, 1e-6);
    EXPECT_NEAR(copy["Limits"][0][1].Get(0.0), 0.8, 1e-6);
    // Every particle has the colour of its point; the ends of the scale differ,
    // and the table's rows and "PartColor" agree.
    {
        BlockAccess stored(Data()["Datas"][kId]["PartColor"], VQT_GET_BLOCK, VQ_INT, 0);
        ASSERT_EQ(stored.count(), 5);
        for (int k = 0; k < 5; ++k) {
            EXPECT_NE(colours[k], 0) << k;
            EXPECT_EQ(static_cast<const int32_t*>(stored.data())[k], colours[k]) << k;
        }
    }
    EXPECT_NE(colours[0], colours[4]);
    // A particle left out of the spectra gets no colour; those after it take
    // the point of their spectrum, one place further on.
    const std::vector<int32_t> before(colours, colours + 5);
    EXPECT_NE(before[2], before[3]);
    spim["SelMode"][0] = 1 << 2;
    ASSERT_EQ(M().ComputeParticleColors(Data()["Datas"][kId], 5, 0, colours, 8, 5, Ctx()), 0);
    EXPECT_EQ(colours[2], 0);
    EXPECT_EQ(colours[1], before[1]);
    EXPECT_EQ(colours[3], before[2]);
    EXPECT_EQ(colours[4], before[3]);
    spim["SelMode"][0] = 0;
    // Of a layer of several lines the first gives the colours (here the
    // second runs the other way over the same range).
    SetFloats(score["Matrix"]["Axis"][0]["Values"], {0.2f, 0.35f, 0.5f, 0.65f, 0.8f, 0.8f, 0.65f, 0.5f, 0.35f, 0.2f});
    SetFloats(score["Matrix"]["Axis"][2]["Values"], {0, 1});
    ASSERT_EQ(M().ComputeParticleColors(Data()["Datas"][kId], 5, 0, colours, 8, 5, Ctx()), 0);
    EXPECT_EQ(std::vector<int32_t>(colours, colours + 5), before);
    // In the "Score" area a layer takes the mapping module's colour of its
    // place; the layout's own area keeps its colour.
    (*Ctx()->m_pParamVars)["Params"]["VQMapping"]["Colors"][0] = 0x00FF00;
    area["Datas"][0]["Color"] = 0x0000FF;
    ASSERT_EQ(M().ComputeParticleColors(Data()["Datas"][kId], 5, 0, colours, 8, 5, Ctx()), 0);
    EXPECT_EQ(static_cast<int32_t>(copy["Datas"][0]["Color"]), 0x00FF00);
    EXPECT_EQ(static_cast<int32_t>(area["Datas"][0]["Color"]), 0x0000FF);
    area["Datas"][0]["Color"].Remove(1);
    // A layer of two lines: the scale spans the values of both.
    SetFloats(score["Matrix"]["Axis"][0]["Values"], {0.2f, 0.35f, 0.5f, 0.65f, 0.8f, 0.0f, 1.0f, 0.5f, 0.5f, 0.5f});
    SetFloats(score["Matrix"]["Axis"][2]["Values"], {0, 1});
    ASSERT_EQ(M().ComputeParticleColors(Data()["Datas"][kId], 5, 0, colours, 8, 5, Ctx()), 0);
    EXPECT_NEAR(copy["Limits"][0][0].Get(0.0), 0.0, 1e-6);
    EXPECT_NEAR(copy["Limits"][0][1].Get(0.0), 1.0, 1e-6);
    // "MaxRow" 0 of the layer's data limits nothing; "MaxRow" 1 keeps both lines.
    score["Temp"]["MaxRow"] = 1;
    ASSERT_EQ(M().ComputeParticleColors(Data()["Datas"][kId], 5, 0, colours, 8, 5, Ctx()), 0);
    EXPECT_NEAR(copy["Limits"][0][1].Get(0.0), 1.0, 1e-6);
    // The lines are read as the map stores them: a "LookUp" table of one
    // entry leaves only its line, and "MaxRow" then limits nothing more.
    {
        BlockAccess lookUp(score["Matrix"]["Axis"][0]["LookUp"], VQT_NEW_BLOCK, VQ_INT, 1);
        static_cast<int32_t*>(lookUp.data())[0] = 1;  // line 0, stored first
    }
    ASSERT_EQ(M().ComputeParticleColors(Data()["Datas"][kId], 5, 0, colours, 8, 5, Ctx()), 0);
    EXPECT_NEAR(copy["Limits"][0][0].Get(0.0), 0.2, 1e-6);
    EXPECT_NEAR(copy["Limits"][0][1].Get(0.0), 0.8, 1e-6);
    score["Matrix"]["Axis"][0]["LookUp"].Remove(1);
    // Without data in the colour area every row is uncoloured and "PartColor" goes.
    area["Datas"].Remove(1);
    ASSERT_EQ(M().ComputeParticleColors(Data()["Datas"][kId], 5, 0, colours, 8, 5, Ctx()), 0);
    for (int r = 0; r < 5; ++r) EXPECT_EQ(colours[r], 0);
    EXPECT_FALSE(Data()["Datas"][kId]["PartColor"].Exists());
}

}  // namespace

namespace {

// The score map holds one point per measured spectrum, so it is shorter than
// the particle list when particles were left out: each spectrum still takes
// the colour of its own point, never of a point the strip stretched over it.
TEST_F(ParticlerTest, ParticleColoursOfAShorterMapTakeTheirOwnPoint) {
    kestrola::ui::ensureApplication();
    Particles(5);
    const CVQVar spim = SpectraAndScores(5);
    const CVQVar score = Data()["Datas"][0x30001];
    int32_t colours[5] = {};
    ASSERT_EQ(M().ComputeParticleColors(Data()["Datas"][kId], 5, 0, colours, 5, 5, Ctx()), 0);
    const int32_t low = colours[0], high = colours[4];
    ASSERT_NE(low, high);
    spim["SelMode"][0] = 1 << 2;  // particle 2 measured no spectrum
    SetFloats(score["Matrix"]["Axis"][0]["Values"], {0.2f, 0.8f, 0.2f, 0.8f});
    SetFloats(score["Matrix"]["Axis"][1]["Values"], {0, 1, 2, 3});
    ASSERT_EQ(M().ComputeParticleColors(Data()["Datas"][kId], 5, 0, colours, 5, 5, Ctx()), 0);
    EXPECT_EQ(std::vector<int32_t>(colours, colours + 5), (std::vector<int32_t>{low, high, 0, low, high}));
    // A spectrum past the map's points has none to take: it stays uncoloured.
    spim["SelMode"][0] = 0;
    ASSERT_EQ(M().ComputeParticleColors(Data()["Datas"][kId], 5, 0, colours, 5, 5, Ctx()), 0);
    EXPECT_EQ(std::vector<int32_t>(colours, colours + 5), (std::vector<int32_t>{low, high, low, high, 0}));
}

// A layer whose data is gone leaves the private copy only; a layer whose
// values cannot be read fails the whole call, and the rows and "PartColor"
// keep what the last good call gave them. Rows past the particles are 0.
TEST_F(ParticlerTest, ParticleColoursDropGoneLayersAndKeepTheLastOnesOnAnUnreadableLayer) {
    kestrola::ui::ensureApplication();
    Particles(5);
    SpectraAndScores(5);
    const CVQVar score = Data()["Datas"][0x30001];
    const CVQVar area = Data()["Areas"]["Score"];
    area["Datas"][0x30009]["ID"] = 0x30009;  // a layer whose data was closed
    int32_t colours[8];
    std::fill(colours, colours + 8, -7);
    ASSERT_EQ(M().ComputeParticleColors(Data()["Datas"][kId], 7, 0, colours, 8, 5, Ctx()), 0);
    const CVQVar copy = Data()["Locals"][static_cast<int32_t>(GetHash("VQParticler"))]["Area"];
    EXPECT_EQ(copy["Datas"].GetSize(), 1);
    EXPECT_EQ(area["Datas"].GetSize(), 2) << "the layout's own area keeps its layers";
    for (int r = 0; r < 5; ++r) EXPECT_NE(colours[r], 0) << r;
    EXPECT_EQ(colours[5], 0);
    EXPECT_EQ(colours[6], 0);
    EXPECT_EQ(colours[7], -7) << "only the rows asked for are written";
    const std::vector<int32_t> good(colours, colours + 5);

    score["Matrix"]["Axis"][1]["Values"].Remove(1);
    int32_t again[8];
    std::fill(again, again + 8, -7);
    EXPECT_EQ(M().ComputeParticleColors(Data()["Datas"][kId], 5, 0, again, 8, 5, Ctx()), E_FAIL);
    for (int r = 0; r < 8; ++r) EXPECT_EQ(again[r], -7) << r;
    BlockAccess stored(Data()["Datas"][kId]["PartColor"], VQT_GET_BLOCK, VQ_INT, 0);
    ASSERT_EQ(stored.count(), 5);
    EXPECT_EQ(std::vector<int32_t>(static_cast<const int32_t*>(stored.data()),
                                   static_cast<const int32_t*>(stored.data()) + 5),
              good);
}

// A layer that names no data by its ID (none stored, or a number below the
// data keys) is dropped from the copy like a gone one: it is not read as
// the data at that place of the list.
TEST_F(ParticlerTest, ParticleColoursDropALayerWithoutADataID) {
    kestrola::ui::ensureApplication();
    Particles(5);
    SpectraAndScores(5);
    const CVQVar area = Data()["Areas"]["Score"];
    area["Datas"][0x30005]["Color"] = 0x00FF00;  // no "ID"
    area["Datas"][0x30006]["ID"] = 1;
    int32_t colours[5] = {};
    ASSERT_EQ(M().ComputeParticleColors(Data()["Datas"][kId], 5, 0, colours, 5, 5, Ctx()), 0);
    const CVQVar copy = Data()["Locals"][static_cast<int32_t>(GetHash("VQParticler"))]["Area"];
    ASSERT_EQ(copy["Datas"].GetSize(), 1);
    EXPECT_EQ(copy["Datas"][0]["ID"].Get(0), 0x30001);
    EXPECT_NEAR(copy["Limits"][0][0].Get(0.0), 0.2, 1e-6);
    EXPECT_NEAR(copy["Limits"][0][1].Get(0.0), 0.8, 1e-6);
    for (int r = 0; r < 5; ++r) EXPECT_NE(colours[r], 0) << r;
}

TEST_F(ParticlerTest, TheIdlePassRecomputesOnlyAfterAChange) {
    Particles(25);
    M().m_nVisibleRows = 10;
    M().m_bWasRunning = true;  // as after loading: the first pass skips the probe steps
    M().Idle(Ctx());
    M().Idle(Ctx());
    const uint64_t calls = M().m_nCalls;
    EXPECT_EQ(static_cast<int32_t>(M().m_nRowsFilled), 10);
    M().Idle(Ctx());
    EXPECT_EQ(M().m_nCalls, calls);
    Settings()["SelHist"] = 3;  // a setting of the distribution
    M().Idle(Ctx());
    EXPECT_EQ(M().m_nCalls, calls + 1);
    const int32_t slot = Data()["Areas"]["HistoSelP"]["Datas"][0]["ID"].Get(-1);
    EXPECT_NE(slot, -1);
}

// A change of the particle data while a measurement runs is caught up by the
// first pass that may look at it again, the one after the quiet pass that
// follows the measurement, even when nothing changed since.
TEST_F(ParticlerTest, AChangeDuringAMeasurementIsCaughtUpAfterItsQuietPass) {
    Particles(25);
    M().m_nVisibleRows = 10;
    for (int i = 0; i < 3; ++i) M().Idle(Ctx());
    M().m_nSelectedExcluded = 0;  // no link: the selection reads as excluded once looked at
    M().m_bMeasuring = true;
    Data()["Datas"][kId]["Touched"] = 1;
    M().Idle(Ctx());
    M().m_bMeasuring = false;
    M().Idle(Ctx());  // the pass right after the measurement stays quiet
    EXPECT_EQ(static_cast<int32_t>(M().m_nSelectedExcluded), 0);
    M().Idle(Ctx());
    EXPECT_EQ(static_cast<int32_t>(M().m_nSelectedExcluded), 1);
}

}  // namespace

namespace {

// A pass with nothing changed returns at once; the main tab coming into view
// still brings the particle-image area into step. Every pass marks the
// mapping module's data-specific option as not offered.
TEST_F(ParticlerTest, TheMainTabShownKeepsTheParticleImageAreaInAQuietIdle) {
    Particles(5);
    Data()["Depends"][kId]["Particle"][0] = 0x40001;
    const CVQVar area = Data()["Areas"]["SpImP"];
    area["Datas"][0]["id"] = 0x50000;  // of another particle data
    area["Datas"][1]["id"] = 0x40001;
    area["ActData"] = 1;
    M().m_nVisibleRows = 5;
    M().m_bMainTabVisible = false;
    for (int i = 0; i < 3; ++i) M().Idle(Ctx());
    EXPECT_EQ(Data()["Locals"]["VQMapping"]["Temp"]["PartMode"].Get(0) & 1, 1);
    const uint64_t calls = M().m_nCalls;
    M().Idle(Ctx());
    ASSERT_EQ(M().m_nCalls, calls) << "a quiet pass";
    ASSERT_EQ(area["Datas"].GetSize(), 2);
    M().m_bMainTabVisible = true;
    M().Idle(Ctx());
    ASSERT_EQ(area["Datas"].GetSize(), 1);
    EXPECT_EQ(area["Datas"][0]["id"].Get(-1), 0x40001);
    // The particle data removed, its ID still names the links to keep.
    area["Datas"][1]["id"] = 0x50001;
    Data()["Datas"][kId].Remove(1);
    M().Idle(Ctx());
    ASSERT_EQ(area["Datas"].GetSize(), 1);
    EXPECT_EQ(area["Datas"][0]["id"].Get(-1), 0x40001);
}

}  // namespace

int32_t ParticlerPrintSpectra(CVQManager& m, CVQStatus* ctx);
int32_t ParticlerPrintPage(CVQManager& m, const RECT* rect, int32_t mode, IVQDrawer* drawer, int32_t* next,
                           int32_t page, CVQStatus* ctx);

namespace {

// Keeps the brush colour of every filled box; text 20 units high.
class FillDrawer final : public CVQQuietDrawer {
public:
    int32_t ValueToPixel(double, int32_t) override { return 0; }
    double PixelToValue(int32_t, int32_t) override { return 0; }
    void DrawBox(double, double, double, double, uint32_t flags) override {
        if ((flags & VQDB_KIND_MASK) == VQDB_FILL) fills.push_back(brush);
    }
    HGDIOBJ SelectStyle(CVQVar*, CVQVar*, int32_t colour, int32_t, int32_t, uint32_t flags, void**) override {
        if ((flags & 0xF) == VQST_BRUSH) brush = colour;
        return 0;
    }
    void TextExtent(const char*, SIZE* size, uint32_t) override { *size = SIZE{10, 20}; }
    int32_t brush = -1;
    std::vector<int32_t> fills;
};

}  // namespace

namespace {

// The "ID" cell of a printed particle row is filled with the particle's class
// colour, in grey mode with its luminance (11 blue, 59 green, 30 red) in all
// three bytes.
TEST_F(ParticlerTest, ThePrintedIdCellsTakeTheClassColoursOrTheirGrey) {
    kestrola::ui::ensureApplication();
    Particles(5);
    SpectraAndScores(5);
    int32_t colours[8] = {};
    ASSERT_EQ(M().ComputeParticleColors(Data()["Datas"][kId], 5, 0, colours, 8, 5, Ctx()), 0);
    const RECT page{0, 0, 800, 1000};
    for (const int32_t mode : {0, 2}) {
        SCOPED_TRACE(mode);
        FillDrawer drawer;
        int32_t next = 0;
        ASSERT_EQ(ParticlerPrintPage(M(), &page, mode, &drawer, &next, 0, Ctx()), 0);
        std::vector<int32_t> expected;
        for (int k = 0; k < 5; ++k) {
            ASSERT_NE(colours[k], 0) << k;
            const int32_t c = colours[k];
            const int32_t g = (11 * (c & 0xFF) + 59 * ((c >> 8) & 0xFF) + 30 * ((c >> 16) & 0xFF)) / 100;
            expected.push_back(mode == 2 ? (g | g << 8 | g << 16) : c);
        }
        EXPECT_EQ(drawer.fills, expected);
        EXPECT_EQ(next, 0);
    }
}

}  // namespace

namespace {

// One report per spectrum up to "MaxRow", ended early by a stop; the
// particle spectrum is put back each time.
TEST_F(ParticlerTest, PrintingEverySpectrumPutsTheParticleSpectrumBack) {
    const CVQVar spim = Data()["Datas"][0x40000];
    spim = 0;
    std::vector<float> spectra(10 * 3);
    for (size_t i = 0; i < spectra.size(); ++i) spectra[i] = static_cast<float>(i);
    SetFloats(spim["Matrix"]["Axis"][0]["Values"], spectra);
    SetFloats(spim["Matrix"]["Axis"][1]["Values"], {0, 1, 2});
    spim["Temp"]["MaxRow"] = 3;
    Data()["ActDataType"]["SpIm"] = 0x40000;
    const CVQVar probe = Data()["Datas"][0x40001];
    probe = 0;
    SetFloats(probe["Matrix"]["Axis"][0]["Values"], {7, 8, 9});
    SetFloats(probe["Matrix"]["Axis"][1]["Values"], {0, 1, 2});
    M().m_nParticleSpectrum = 0x40001;
    const auto values = [&] {
        void* block = nullptr;
        int32_t kind = 0;
        const CVQVar node = probe["Matrix"]["Axis"][0]["Values"];
        const int32_t n = node.Call(0, &block, 0, VQT_GET_BLOCK, &kind);
        std::vector<float> out;
        if (block) out.assign(static_cast<float*>(block), static_cast<float*>(block) + n);
        if (block) node.Release(block, VQT_GET_BLOCK);
        return out;
    };
    // "MaxRow" 3 of 10 spectra: four reports, each told the four and its place.
    std::vector<std::array<int32_t, 3>> reports;  // Full, Offset, AreaID
    std::atomic<uint32_t> stop{0};
    uint32_t stopAfter = 0;  // reports after which a stop is asked, 0 never
    M().m_ModuleCall = [&](const char* module, const char* command, CVQParList* params,
                           CVQStatus*) {
        if (std::string(module) == "VQReport" && std::string(command) == "Print")
            reports.push_back({params->GetParam("Full").GetInt(),
                               params->GetParam("Offset").GetInt(),
                               params->GetParam("AreaID").GetInt()});
        if (stopAfter && reports.size() == stopAfter) stop = 1;
        return 0;
    };
    std::atomic<uint32_t>* const before = Ctx()->m_pStopWord;
    const uint32_t mask = Ctx()->m_nStopMask;
    Ctx()->m_pStopWord = &stop;
    Ctx()->m_nStopMask = 1;
    const int32_t probeKey = static_cast<int32_t>(GetHash("ProbeP"));
    EXPECT_EQ(ParticlerPrintSpectra(M(), Ctx()), 0);
    EXPECT_EQ(reports,
              (std::vector<std::array<int32_t, 3>>{
                  {4, 0, probeKey}, {4, 1, probeKey}, {4, 2, probeKey}, {4, 3, probeKey}}));
    EXPECT_EQ(values(), (std::vector<float>{7, 8, 9}));
    // A stop asked during the second report ends the loop after it.
    reports.clear();
    stopAfter = 2;
    EXPECT_EQ(ParticlerPrintSpectra(M(), Ctx()), 0);
    EXPECT_EQ(reports.size(), 2u);
    EXPECT_EQ(values(), (std::vector<float>{7, 8, 9}));
    Ctx()->m_pStopWord = before;
    Ctx()->m_nStopMask = mask;
    M().m_ModuleCall = nullptr;
    // A particle spectrum without its axis fails with its values put back.
    probe["Matrix"]["Axis"][1]["Values"].Remove(1);
    EXPECT_EQ(ParticlerPrintSpectra(M(), Ctx()), E_FAIL);
    EXPECT_EQ(values(), (std::vector<float>{7, 8, 9}));
}

// Each report sees spectrum k of the spectra image as the line access gives
// it (its "LookUp" order, "MaxRow" -1 limiting nothing) in spectrum 0 of the
// particle-spectrum data, whose further rows are left alone.
TEST_F(ParticlerTest, EachPrintedReportShowsTheSpectrumTheLineAccessGives) {
    const CVQVar spim = Data()["Datas"][0x40000];
    spim = 0;
    SetFloats(spim["Matrix"]["Axis"][0]["Values"], {10, 11, 12, 13, 20, 21, 22, 23, 30, 31, 32, 33});
    SetFloats(spim["Matrix"]["Axis"][1]["Values"], {0, 1, 2, 3});
    spim["Temp"]["MaxRow"] = -1;
    Data()["ActDataType"]["SpIm"] = 0x40000;
    const CVQVar probe = Data()["Datas"][0x40001];
    probe = 0;
    SetFloats(probe["Matrix"]["Axis"][0]["Values"], {7, 8, 9, 4, 5, 6});  // two rows of three points
    SetFloats(probe["Matrix"]["Axis"][1]["Values"], {0, 1, 2});
    M().m_nParticleSpectrum = 0x40001;
    const auto values = [&] {
        BlockAccess block(probe["Matrix"]["Axis"][0]["Values"], VQT_GET_BLOCK, VQ_FLOAT, 0);
        return std::vector<float>(block.floats(), block.floats() + block.count());
    };
    struct Report {
        int32_t full, offset;
        std::vector<float> shown;
        bool operator==(const Report&) const = default;
    };
    std::vector<Report> reports;
    M().m_ModuleCall = [&](const char* module, const char* command, CVQParList* params, CVQStatus*) {
        if (std::string(module) == "VQReport" && std::string(command) == "Print")
            reports.push_back({params->GetParam("Full").GetInt(), params->GetParam("Offset").GetInt(), values()});
        return 0;
    };
    const auto run = [&] {
        reports.clear();
        EXPECT_EQ(ParticlerPrintSpectra(M(), Ctx()), 0);
        EXPECT_EQ(values(), (std::vector<float>{7, 8, 9, 4, 5, 6}));
        return reports;
    };
    EXPECT_EQ(run(), (std::vector<Report>{{3, 0, {10, 11, 12, 4, 5, 6}},
                                          {3, 1, {20, 21, 22, 4, 5, 6}},
                                          {3, 2, {30, 31, 32, 4, 5, 6}}}));
    const CVQVar lookUp = spim["Matrix"]["Axis"][0]["LookUp"];
    {
        BlockAccess table(lookUp, VQT_NEW_BLOCK, VQ_INT, 2);
        static_cast<int32_t*>(table.data())[0] = 3;
        static_cast<int32_t*>(table.data())[1] = 1;
    }
    EXPECT_EQ(run(), (std::vector<Report>{{2, 0, {30, 31, 32, 4, 5, 6}}, {2, 1, {10, 11, 12, 4, 5, 6}}}));
    // The spectra image closed while a report prints: the loop ends there.
    M().m_ModuleCall = [&](const char*, const char*, CVQParList* params, CVQStatus*) {
        reports.push_back({params->GetParam("Full").GetInt(), params->GetParam("Offset").GetInt(), values()});
        spim.Remove(1);
        return 0;
    };
    EXPECT_EQ(run(), (std::vector<Report>{{2, 0, {30, 31, 32, 4, 5, 6}}}));
    M().m_ModuleCall = nullptr;
}

// The particle-spectrum data closed while a report prints: the next spectrum
// finds no blocks to write into and fails, and the data is not made anew.
TEST_F(ParticlerTest, PrintingStopsWithAFailureWhenTheParticleSpectrumIsClosed) {
    const CVQVar spim = Data()["Datas"][0x40000];
    spim = 0;
    SetFloats(spim["Matrix"]["Axis"][0]["Values"], {10, 11, 20, 21, 30, 31});
    SetFloats(spim["Matrix"]["Axis"][1]["Values"], {0, 1});
    Data()["ActDataType"]["SpIm"] = 0x40000;
    const CVQVar probe = Data()["Datas"][0x40001];
    probe = 0;
    SetFloats(probe["Matrix"]["Axis"][0]["Values"], {7, 8});
    SetFloats(probe["Matrix"]["Axis"][1]["Values"], {0, 1});
    M().m_nParticleSpectrum = 0x40001;
    int32_t reports = 0;
    M().m_ModuleCall = [&](const char*, const char*, CVQParList*, CVQStatus*) {
        ++reports;
        probe.Remove(1);
        return 0;
    };
    EXPECT_EQ(ParticlerPrintSpectra(M(), Ctx()), E_FAIL);
    EXPECT_EQ(reports, 1);
    EXPECT_FALSE(probe.Exists());
    M().m_ModuleCall = nullptr;
}

// The experiment folder's chooser goes through the operation observer: it
// sees the initial folder before and the choice after, and a choice it
// refuses leaves the setting as it was; Cancel leaves it too.
TEST_F(ParticlerTest, TheExperimentFolderChoiceIsReportedAndARefusalKeepsTheOldFolder) {
    std::vector<std::pair<int32_t, std::u16string>> events;  // (code, text)
    int32_t refuse = 0;
    root->Calls().Register(VQR_OPERATION_EVENT, VQCallLock::Unlocked, {});
    root->Calls().Register(VQR_OPERATION_EVENT, VQCallLock::Unlocked, [&](VQGeneralCall& c, int32_t&) {
        if (c.i2 != 65) return true;
        if (c.i1 == 38) events.emplace_back(38, c.p1 ? static_cast<const char16_t*>(c.p1) : u"");
        if (c.i1 == 40) {
            events.emplace_back(40, c.p2 ? static_cast<const char16_t*>(c.p2) : u"");
            if (refuse && c.p1) *static_cast<int32_t*>(c.p1) = 0;
        }
        return true;
    });
    Settings()["ExpImFile"] = u"/old/place";
    struct Case {
        std::optional<std::u16string> answer;
        int32_t refuse;
        std::u16string want;
    } cases[] = {{u"/first/choice", 0, u"/first/choice"},
                 {u"/second/choice", 1, u"/first/choice"},
                 {u"", 0, u"/first/choice"}};
    for (const Case& c : cases) {
        events.clear();
        refuse = c.refuse;
        kestrola::ui::setFolderDialogAnswerForTests(c.answer);
        M().Oper(VQI_PARTICLER_BROWSE, 0, Ctx());
        EXPECT_EQ(std::u16string(Settings()["ExpImFile"].GetWString().c_str()), c.want);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events[0].first, 38);
        if (!c.answer->empty()) {
            ASSERT_EQ(events.size(), 2u);
            EXPECT_EQ(events[1], std::make_pair(40, *c.answer));
        } else {
            EXPECT_EQ(events.size(), 1u);
        }
    }
    kestrola::ui::setFolderDialogAnswerForTests(std::nullopt);
    root->Calls().Register(VQR_OPERATION_EVENT, VQCallLock::Unlocked, {});
}

// The main tab's pages with the finder loaded: an area page gives its area
// the background direction in the slot its style selects; the distribution
// page labels its three percentiles and marks its statistics labels.
TEST_F(ParticlerTest, ThePagesSetTheAreaBackgroundAndLabelThePercentiles) {
    root->Calls().Register(VQR_IS_MODULE_LOADED, VQCallLock::Unlocked, {});
    root->Calls().Register(VQR_IS_MODULE_LOADED, VQCallLock::Unlocked, [](VQGeneralCall&, int32_t& r) {
        r = 1;
        return true;
    });
    using Recorder = kestrola::testing::RecordingWidger;
    struct Case {
        int32_t extend;
        const char* area;
        int32_t slot;
    } cases[] = {{1, "SpImP", 0}, {3, "VideoP", 1}, {4, "HistoSelP", 0}};
    // The distribution the area already holds gets the bar option.
    Data()["Areas"]["HistoSelP"]["Datas"][0]["ID"] = 0x70000;
    for (const Case& c : cases) {
        Settings()["Extend"] = c.extend;
        Recorder w;
        ASSERT_EQ(M().BuildMainTab(&w, Ctx()), 0);
        EXPECT_EQ(static_cast<int32_t>(Data()["Areas"][c.area]["BackPar"][c.slot]["BackColorDir"]), 64) << c.area;
        if (c.extend != 4) continue;
        int32_t percentiles = 0, narrowEdits = 0;
        // each percentile's own field is four characters wide
        for (const auto& p : w.properties)
            if (p.code == VQWP_SIZE && p.a == 4 && p.after > 0 && w.widgets[p.after - 1].kind == VQW_KIND_EDIT)
                ++narrowEdits;
        for (const auto& x : w.widgets) {
            if (x.text == "percentile") ++percentiles;
            if (x.text == "Mean" || x.text == "StDev" || x.text == "Median") {
                EXPECT_TRUE(x.flags & 0x200000) << x.text;
            }
        }
        EXPECT_EQ(percentiles, 3);
        EXPECT_EQ(narrowEdits, 3);
        EXPECT_EQ(Data()["Areas"]["HistoSelP"]["Datas"][0]["LineOption"].Get(0), 8);
    }
    // A page index beyond the last shows the last; the feature index of the title is held to the list.
    struct Title {
        int32_t extend, feature;
        const char* text;
    } titles[] = {{7, 0, "Results"}, {5, 0, "Best"}, {4, 14, "Differential Distribution of <%1Image>"},
                  {4, -3, "Differential Distribution of <%1X pos>"}};
    for (const Title& t : titles) {
        Settings()["Extend"] = t.extend;
        Settings()["SelHist"] = t.feature;
        Recorder w;
        ASSERT_EQ(M().BuildMainTab(&w, Ctx()), 0);
        const auto title = std::find_if(w.widgets.begin(), w.widgets.end(),
                                        [](const auto& x) { return x.kind == VQW_KIND_SMALL_LABEL; });
        ASSERT_NE(title, w.widgets.end()) << t.extend;
        EXPECT_EQ(title->text, t.text) << t.extend;
    }
    Settings()["SelHist"] = 0;
    Settings()["Extend"] = 0;
}

// The normal layout: the page's row under its own key, three splitters bound
// to their widget nodes holding the image, all spectra and particle spectrum
// pages above the distribution and the results; each page's button maximises
// it, and a maximised page's button restores the layout.
TEST_F(ParticlerTest, TheNormalLayoutSplitsFivePagesAndEachButtonMaximisesItsPage) {
    root->Calls().Register(VQR_IS_MODULE_LOADED, VQCallLock::Unlocked, {});
    root->Calls().Register(VQR_IS_MODULE_LOADED, VQCallLock::Unlocked,
                           [](VQGeneralCall&, int32_t& r) {
                               r = 1;
                               return true;
                           });
    const uint32_t key = GetHash("VQParticler");
    Settings()["Extend"] = 0;
    Settings()["SelHist"] = 2;
    kestrola::testing::RecordingWidger w;
    ASSERT_EQ(M().BuildMainTab(&w, Ctx()), 0);
    ASSERT_FALSE(w.widgets.empty());
    const auto& page = w.widgets[0];
    EXPECT_EQ(page.kind, VQW_KIND_GRID);
    EXPECT_EQ(page.text, "Grainseek");
    EXPECT_EQ(page.flags, 0x8003u);
    EXPECT_EQ(page.a, 1);
    EXPECT_EQ(page.layout, static_cast<int32_t>(key + 617));
    std::vector<std::string> splitters, titles;
    std::vector<int32_t> buttons;
    for (size_t i = 0; i < w.widgets.size(); ++i) {
        const auto& x = w.widgets[i];
        // A page's title opens its title row.
        if (x.kind == VQW_KIND_SMALL_LABEL && i >= 2 && w.widgets[i - 2].kind == VQW_KIND_GRID &&
            w.widgets[i - 2].layout == static_cast<int32_t>(key + 522))
            titles.push_back(x.text);
        if (x.kind == VQW_KIND_SPLITTER) {
            splitters.push_back(x.text);
            EXPECT_EQ(x.flags, 3u) << x.text;
            EXPECT_EQ(x.a, x.text == "PF" ? 1 : 3) << x.text;
            const CVQVar bound = Data()["Widgets"][static_cast<int32_t>(key)][x.text.c_str()];
            EXPECT_TRUE(x.hasNode && x.node.m_nCount == bound.m_nCount &&
                        std::equal(x.node.m_aKeys, x.node.m_aKeys + x.node.m_nCount, bound.m_aKeys))
                << x.text;
        }
        if (x.kind == VQW_KIND_IMAGE && x.image == "Extend") {
            EXPECT_EQ(x.tip, "Maximize window");
            EXPECT_EQ(x.p1, VQI_PARTICLER_EXTEND);
            buttons.push_back(x.p2);
        }
    }
    EXPECT_EQ(splitters, (std::vector<std::string>{"PF", "Top", "Bottom"}));
    EXPECT_EQ(titles,
              (std::vector<std::string>{"Image", "All spectra", "Particle spectrum",
                                        "Differential Distribution of <%1Area>", "Results"}));
    EXPECT_EQ(buttons, (std::vector<int32_t>{2, 0, 1, 3, 5}));
    // Each page's button maximises that page alone; its own button then restores.
    for (const int32_t a : {2, 0, 1, 3, 5}) {
        SCOPED_TRACE(a);
        Settings()["Extend"] = 0;
        EXPECT_EQ(M().Oper(VQI_PARTICLER_EXTEND, a, Ctx()), 0);
        EXPECT_EQ(static_cast<int32_t>(Settings()["Extend"]), a + 1);
        kestrola::testing::RecordingWidger alone;
        ASSERT_EQ(M().BuildMainTab(&alone, Ctx()), 0);
        const auto back = std::find_if(
            alone.widgets.begin(), alone.widgets.end(),
            [](const auto& x) { return x.kind == VQW_KIND_IMAGE && x.image == "Return"; });
        ASSERT_NE(back, alone.widgets.end());
        EXPECT_EQ(back->tip, "Restore window");
        EXPECT_EQ(std::count_if(alone.widgets.begin(), alone.widgets.end(),
                                [](const auto& x) { return x.kind == VQW_KIND_SPLITTER; }),
                  0);
        EXPECT_EQ(M().Oper(VQI_PARTICLER_EXTEND, a, Ctx()), 0);
        EXPECT_EQ(static_cast<int32_t>(Settings()["Extend"]), 0);
    }
    Settings()["SelHist"] = 0;
    root->Calls().Register(VQR_IS_MODULE_LOADED, VQCallLock::Unlocked, {});
}

// The distribution page's statistics: the clipping correction's box on bit 16
// of "Mode", the counts and statistics shown from the module's locals, the
// corrected count greyed until the correction is on, the three percentiles
// with their defaults, each block in its row.
TEST_F(ParticlerTest,
       TheDistributionStatisticsShowTheLocalsAndGreyTheCorrectedCountWithoutTheCorrection) {
    root->Calls().Register(VQR_IS_MODULE_LOADED, VQCallLock::Unlocked, {});
    root->Calls().Register(VQR_IS_MODULE_LOADED, VQCallLock::Unlocked,
                           [](VQGeneralCall&, int32_t& r) {
                               r = 1;
                               return true;
                           });
    const uint32_t key = GetHash("VQParticler");
    const CVQVar L = M().LocalsOf(Ctx());
    const auto same = [](const kestrola::testing::RecordingWidger::Widget& x, const CVQVar& node) {
        return x.hasNode && x.node.m_nCount == node.m_nCount &&
               std::equal(x.node.m_aKeys, x.node.m_aKeys + x.node.m_nCount, node.m_aKeys);
    };
    Settings()["Extend"] = 4;  // the distribution page alone
    Settings()["Perc"].Remove(1);
    Settings()["Bin"].Remove(1);
    for (const int32_t mode : {0, 16}) {
        SCOPED_TRACE(mode);
        Settings()["Mode"] = mode;
        kestrola::testing::RecordingWidger w;
        ASSERT_EQ(M().BuildMainTab(&w, Ctx()), 0);
        const auto* box = w.Find("Correction for clipped particles", VQW_KIND_CHECK);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->a, 16);
        EXPECT_TRUE(same(*box, Settings()["Mode"]));
        // The edit right after a label, and whether both are greyed.
        const auto editAfter =
            [&](const char* label) -> const kestrola::testing::RecordingWidger::Widget* {
            const auto* l = w.Find(label, VQW_KIND_LABEL);
            if (!l || l + 1 == w.widgets.data() + w.widgets.size() ||
                (l + 1)->kind != VQW_KIND_EDIT)
                return nullptr;
            return l + 1;
        };
        const struct {
            const char* label;
            CVQVar node;
            bool greyed;
        } rows[] = {{"Count", L["PartCount"], false},
                    {"Bin", Settings()["Bin"], false},
                    {"Mean", L["Temp"]["StatH"][0], false},
                    {"StDev", L["Temp"]["StatH"][1], false},
                    {"Median", L["Temp"]["StatH"][2], false},
                    {"Corrected count", L["CorrPartCount"], mode == 0}};
        for (const auto& r : rows) {
            SCOPED_TRACE(r.label);
            const auto* edit = editAfter(r.label);
            ASSERT_NE(edit, nullptr);
            EXPECT_TRUE(same(*edit, r.node));
            EXPECT_EQ(edit->flags & 0x8000000, 0x8000000u);
            EXPECT_EQ((edit->flags & 0x100) != 0, r.greyed);
            EXPECT_EQ((w.Find(r.label, VQW_KIND_LABEL)->flags & 0x100) != 0, r.greyed);
        }
        EXPECT_EQ(editAfter("Count")->options, 2048u);
        EXPECT_EQ(editAfter("Corrected count")->options, 2048u);
        std::vector<int64_t> keys;
        for (const auto& x : w.widgets)
            if (x.kind == VQW_KIND_GRID) keys.push_back(x.layout - static_cast<int32_t>(key));
        for (const int64_t row : {562, 570, 584})
            EXPECT_EQ(std::count(keys.begin(), keys.end(), row), 1) << row;
        EXPECT_EQ(std::count(keys.begin(), keys.end(), 593), 3);
        EXPECT_EQ(Settings()["Bin"].Get(0), 10);
        const double percentiles[3] = {10, 50, 90};
        for (int i = 0; i < 3; ++i) EXPECT_EQ(Settings()["Perc"][i].Get(0.0), percentiles[i]) << i;
    }
    Settings()["Mode"] = 0;
    Settings()["Extend"] = 0;
    root->Calls().Register(VQR_IS_MODULE_LOADED, VQCallLock::Unlocked, {});
}

// The report page command hands the particle table to the report and shows
// the report tab; a new area of a page gets its cursor and tools on the first
// pass only, so a later choice of the user's survives the passes after it.
TEST_F(ParticlerTest, TheReportPageShowsTheTableAndANewAreaGetsItsCursorOnce) {
    const CVQVar par = *Ctx()->m_pParamVars;
    const int32_t key = static_cast<int32_t>(GetHash("VQParticler"));
    Data()["Info"]["Modules"] = 1;
    par["Locals"]["VQPlayer"]["Temp"]["Report"] = 3;
    EXPECT_EQ(M().Oper(VQI_PARTICLER_ACT_TABLE, 0, Ctx()), 0);
    EXPECT_EQ(static_cast<int32_t>(Data()["Info"]["Modules"]), 5);
    const CVQVar reportType = par["Locals"]["VQReport"]["Temp"]["Area"][key]["Type"];
    EXPECT_STREQ(CVQString(&reportType), "Particle Table");
    EXPECT_EQ(static_cast<int32_t>(Data()["Widgets"]["VQPlayer"]["MainTab"]), 3);

    root->Calls().Register(VQR_IS_MODULE_LOADED, VQCallLock::Unlocked, {});
    root->Calls().Register(VQR_IS_MODULE_LOADED, VQCallLock::Unlocked, [](VQGeneralCall&, int32_t& r) {
        r = 1;
        return true;
    });
    const CVQVar area = Data()["Areas"]["ProbeP"];
    area.Remove(1);
    Data()["Cursors"]["Map"].Remove(1);
    Settings()["Extend"] = 2;  // the particle spectrum alone
    area["SubType"] = 4;
    {
        kestrola::testing::RecordingWidger w;
        ASSERT_EQ(M().BuildMainTab(&w, Ctx()), 0);
    }
    const CVQVar type = area["Type"];
    EXPECT_STREQ(CVQString(&type), "Probe");
    EXPECT_EQ(static_cast<int32_t>(area["Cursor"]), static_cast<int32_t>(GetHash("Map")));
    EXPECT_EQ(static_cast<int32_t>(Data()["Cursors"]["Map"]["ActIndex"]), 64);
    EXPECT_EQ(static_cast<int32_t>(area["CursorTool"]), static_cast<int32_t>(GetHash("Red")));
    EXPECT_EQ(static_cast<int32_t>(area["ActTool"]), static_cast<int32_t>(GetHash("Red")));
    EXPECT_EQ(static_cast<uint32_t>(static_cast<int32_t>(area["Style"])), 0x401000u | 0x10000000u);
    EXPECT_EQ(static_cast<int32_t>(area["Axis"]["Style"]), 0x10307f7);
    EXPECT_FALSE(area["SubType"].Exists());
    area["CursorTool"] = static_cast<int32_t>(GetHash("Point"));
    area["Style"] = 0;
    area["SubType"] = 4;
    {
        kestrola::testing::RecordingWidger w;
        ASSERT_EQ(M().BuildMainTab(&w, Ctx()), 0);
    }
    EXPECT_EQ(static_cast<int32_t>(area["CursorTool"]), static_cast<int32_t>(GetHash("Point")));
    // The style bits of every pass come back; "SubType" goes again.
    EXPECT_EQ(static_cast<uint32_t>(static_cast<int32_t>(area["Style"])), 0x401000u | 0x10000000u);
    EXPECT_FALSE(area["SubType"].Exists());
    Settings()["Extend"] = 0;
    root->Calls().Register(VQR_IS_MODULE_LOADED, VQCallLock::Unlocked, {});
}

// The particle spectrum page: its area is hidden (0x10000) while the selected
// particle is excluded and no measurement runs, and it carries the button that
// corrects the spectrum.
TEST_F(ParticlerTest, TheParticleSpectrumAreaHidesForAnExcludedParticleAndOffersTheCorrection) {
    root->Calls().Register(VQR_IS_MODULE_LOADED, VQCallLock::Unlocked, {});
    root->Calls().Register(VQR_IS_MODULE_LOADED, VQCallLock::Unlocked, [](VQGeneralCall&, int32_t& r) {
        r = 1;
        return true;
    });
    Settings()["Extend"] = 2;  // the particle spectrum alone
    const struct {
        int32_t excluded;
        bool measuring;
        uint32_t hidden;
    } cases[] = {{0, false, 0}, {1, false, 0x10000}, {1, true, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.excluded * 2 + c.measuring);
        M().m_nSelectedExcluded = c.excluded;
        M().m_bMeasuring = c.measuring;
        kestrola::testing::RecordingWidger w;
        ASSERT_EQ(M().BuildMainTab(&w, Ctx()), 0);
        const auto* area = w.Find("ProbeP", VQW_KIND_AREA);
        ASSERT_NE(area, nullptr);
        EXPECT_EQ(area->flags, 3u | c.hidden);
        const auto* correct = w.Find("Correct spectrum", VQW_KIND_IMAGE);
        ASSERT_NE(correct, nullptr);
        EXPECT_EQ(correct->image, "Correct");
        EXPECT_EQ(correct->flags, 0x80007u);
        EXPECT_EQ(correct->p1, VQI_PARTICLER_CORRECT_SPECTRUM);
        EXPECT_GT(correct, area) << "the button lies in the area";
    }
    M().m_bMeasuring = false;
    M().m_nSelectedExcluded = 1;
    Settings()["Extend"] = 0;
    root->Calls().Register(VQR_IS_MODULE_LOADED, VQCallLock::Unlocked, {});
}

// The acquisition top bar's button starts a particle measurement and is
// greyed while the program's state word has one of the bits 0x27; without the
// finder neither the button nor the main-tab page is declared.
TEST_F(ParticlerTest, TheTopBarButtonFollowsTheStateAndNeedsTheFinder) {
    bool loaded = false;
    int32_t state = 0;
    root->Calls().Register(VQR_IS_MODULE_LOADED, VQCallLock::Unlocked, {});
    root->Calls().Register(VQR_IS_MODULE_LOADED, VQCallLock::Unlocked, [&](VQGeneralCall&, int32_t& r) {
        r = loaded ? 1 : 0;
        return true;
    });
    root->Calls().Register(VQR_STATE_FLAGS, VQCallLock::Locked, {});
    root->Calls().Register(VQR_STATE_FLAGS, VQCallLock::Locked, [&](VQGeneralCall&, int32_t& r) {
        r = state;
        return true;
    });
    struct Recorder final : IVQWidger {
        int32_t AddWidget(int32_t kind, const void*, CVQVar*, uint32_t flags, int32_t, int32_t, const char* image,
                          const void* tip) override {
            widgets.push_back({kind, flags, image ? image : "", tip ? static_cast<const char*>(tip) : ""});
            return 0;
        }
        int32_t SetCommand(void*, VQCommandProc, int32_t param1, int32_t, int32_t) override {
            commands.push_back(param1);
            return 0;
        }
        int32_t SetProperty(int32_t, double, double) override { return 0; }
        struct W {
            int32_t kind;
            uint32_t flags;
            std::string image, tip;
        };
        std::vector<W> widgets;
        std::vector<int32_t> commands;
    };
    const struct {
        bool loaded;
        int32_t state;
        uint32_t flags;  // 0: nothing declared
    } cases[] = {{false, 0, 0}, {true, 0, 0x8010}, {true, 0x20, 0x8110}, {true, 0x1, 0x8110}, {true, 0x48, 0x8010}};
    for (const auto& c : cases) {
        loaded = c.loaded;
        state = c.state;
        Recorder bar, tab;
        ASSERT_EQ(M().BuildTopBar(&bar, Ctx()), 0);
        ASSERT_EQ(M().BuildMainTab(&tab, Ctx()), 0);
        EXPECT_EQ(tab.widgets.empty(), !c.loaded) << c.state;
        if (!c.flags) {
            EXPECT_TRUE(bar.widgets.empty()) << c.state;
            continue;
        }
        ASSERT_EQ(bar.widgets.size(), 1u) << c.state;
        EXPECT_EQ(bar.widgets[0].kind, VQW_KIND_IMAGE);
        EXPECT_EQ(bar.widgets[0].flags, c.flags) << c.state;
        EXPECT_EQ(bar.widgets[0].image, "Part");
        EXPECT_EQ(bar.widgets[0].tip, "Start Grainseek");
        EXPECT_EQ(bar.commands, std::vector<int32_t>{VQI_PARTICLER_MEASUREMENT});
    }
    // The handlers hold the test's locals: gone before the locals are.
    root->Calls().Register(VQR_STATE_FLAGS, VQCallLock::Locked, {});
    root->Calls().Register(VQR_IS_MODULE_LOADED, VQCallLock::Unlocked, {});
}

}  // namespace
