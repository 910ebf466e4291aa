// A mosaic experiment end to end: the run asks the stand-in sequencer for its
// "Video" mosaic, which cuts 3 x 3 overlapping tiles from a known picture of
// particles and hands them to the tile callbacks; the finder here segments
// each tile by a plain threshold. Every particle of the picture is in the
// sample table once, where segmenting the whole picture puts it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/core/modules/module_library.h"
#include "app/core/root.h"
#include "app/core/root_services.h"
#include "app/core/tree/tree_state.h"
#include "app/data/tree_values.h"
#include "app/math/math_services.h"
#include "app/view/areas/area_world.h"
#include "modules/common/basic/VQParticler/particler.h"
#include "sdk/name_key.h"
#include "sdk/vq_matrix_access.h"

// The module under test is linked into this program, so its entry point is declared here and
// handed out through Modules::entries instead of being looked up in a library.
VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params, CVQStatus* ctx);

namespace {

namespace fs = std::filesystem;

// With the 120 µm border at 1 µm per pixel, tiles step 520 across and 360 down. Three then span
// 640 + 2 * 520 = 1680 and 480 + 2 * 360 = 1200, enough for the picture, while two would span only
// 1160 and 840. That is where the expected 3 x 3 comes from.
constexpr int32_t kWidth = 1600, kHeight = 1200, kTileX = 640, kTileY = 480;

// Copies the node's block, so the result stays valid after the release. A missing block or one of
// another kind gives an empty vector, and a block of the wrong kind is still released.
std::vector<float> Floats(const CVQVar& node) {
    void* block = nullptr;
    int32_t kind = 0;
    const int32_t n = node.Call(0, &block, 0, VQT_GET_BLOCK, &kind);
    std::vector<float> out;
    if (block && (kind & VQ_KIND_MASK) == VQ_FLOAT) out.assign(static_cast<float*>(block), static_cast<float*>(block) + n);
    if (block) node.Release(block, VQT_GET_BLOCK);
    return out;
}

// The integer twin of Floats. The output is cleared first, so a node without an integer block
// leaves it empty rather than holding old values.
void ReadInts(const CVQVar& node, std::vector<int32_t>* out) {
    void* block = nullptr;
    int32_t kind = 0;
    const int32_t n = node.Call(0, &block, 0, VQT_GET_BLOCK, &kind);
    out->clear();
    if (block && (kind & VQ_KIND_MASK) == VQ_INT) out->assign(static_cast<int32_t*>(block), static_cast<int32_t*>(block) + n);
    if (block) node.Release(block, VQT_GET_BLOCK);
}

void SetFloats(const CVQVar& node, const std::vector<float>& values) {
    BlockAccess block(node, VQT_NEW_BLOCK, VQ_FLOAT, static_cast<int32_t>(values.size()));
    std::copy(values.begin(), values.end(), block.floats());
}

// Particle records of an image: bright 4-connected blobs (above 100) that do
// not touch the image's edge, centres and boxes in axis units.
std::vector<float> Segment(const CVQVar& image) {
    // Axis 0 holds the pixel values row by row, axes 1 and 2 the x and y coordinates. The scan
    // below indexes the values up to w * h, so their number must match the two axis lengths.
    const std::vector<float> v = Floats(image["Matrix"]["Axis"][0]["Values"]);
    const std::vector<float> xs = Floats(image["Matrix"]["Axis"][1]["Values"]);
    const std::vector<float> ys = Floats(image["Matrix"]["Axis"][2]["Values"]);
    const int32_t w = static_cast<int32_t>(xs.size()), h = static_cast<int32_t>(ys.size());
    std::vector<int32_t> label(v.size(), 0);
    std::vector<float> out;
    int32_t found = 0;
    for (int32_t start = 0; start < w * h; ++start) {
        if (v[static_cast<size_t>(start)] <= 100 || label[static_cast<size_t>(start)]) continue;
        std::vector<int32_t> stack{start}, members;
        // A pixel is labelled when it is pushed, not when it is popped. Otherwise two neighbours
        // could both push it and it would count twice in the area and the centre.
        label[static_cast<size_t>(start)] = 1;
        bool edge = false;
        while (!stack.empty()) {
            const int32_t p = stack.back();
            stack.pop_back();
            members.push_back(p);
            const int32_t x = p % w, y = p / w;
            // Touching the edge is only noted and the fill runs on. Stopping here would leave part
            // of the blob unlabelled, and the scan would later take that rest for a particle of
            // its own.
            edge = edge || x == 0 || y == 0 || x == w - 1 || y == h - 1;
            const int32_t next[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
            for (const auto& n : next) {
                // Without the column check a step left from x = 0 would land on the last pixel of
                // the row above and join blobs across the image's sides.
                if (n[0] < 0 || n[1] < 0 || n[0] >= w || n[1] >= h) continue;
                const size_t q = static_cast<size_t>(n[1]) * w + n[0];
                if (v[q] > 100 && !label[q]) {
                    label[q] = 1;
                    stack.push_back(static_cast<int32_t>(q));
                }
            }
        }
        // A blob cut by a tile's edge would have a wrong centre and area. The overlap lets a
        // neighbouring tile show it whole, so it is dropped here and takes no running number.
        if (edge) continue;
        double sx = 0, sy = 0;
        float x1 = 1e30f, y1 = 1e30f, x2 = -1e30f, y2 = -1e30f;
        for (int32_t p : members) {
            // The flat index splits into column and row: with w = 640, p = 1283 is column 3 of row
            // 2.
            const float x = xs[static_cast<size_t>(p % w)], y = ys[static_cast<size_t>(p / w)];
            sx += x;
            sy += y;
            x1 = std::min(x1, x);
            y1 = std::min(y1, y);
            x2 = std::max(x2, x);
            y2 = std::max(y2, y);
        }
        // Columns 0 and 1 are the mean position, 2 the area in pixels, 10 to 13 the box and 14 a
        // number counted from 0 within this image; the rest stay 0. The box runs between pixel
        // centres, so a disc of radius 2 has a box 4 wide, not 5.
        std::vector<float> r(kColumns, 0.0f);
        r[0] = static_cast<float>(sx / members.size());
        r[1] = static_cast<float>(sy / members.size());
        r[2] = static_cast<float>(members.size());
        r[10] = x1;
        r[11] = y1;
        r[12] = x2;
        r[13] = y2;
        r[14] = static_cast<float>(found++);
        out.insert(out.end(), r.begin(), r.end());
    }
    return out;
}

// The finder and the service module of this test, and the real stand-in
// sequencer, as the root's module host opens them.
struct Modules final : IVQLibraryLoader {
    // Goes by the file's stem alone. The sequencer is a real shared library, opened once and kept;
    // for the others the handle is the address of their element in entries, so that vector must
    // not change while handles are in use.
    void* Open(const fs::path& file, std::string* error) override {
        const std::string name = file.stem().string();
        if (name == "VQAcquisition") {
            if (!sequencer) sequencer = ::dlopen(KESTROLA_ACQUISITION_STAND_IN, RTLD_NOW | RTLD_LOCAL);
            if (!sequencer && error) *error = ::dlerror();
            return sequencer;
        }
        for (auto& [known, entry] : entries)
            if (name == known) return &entry;
        if (error) *error = "no such module here";
        return nullptr;
    }
    // Only the sequencer's handle is a true library. Any other handle points at a stored function
    // pointer, which is read back and given for the one name VQEntryPoint.
    void* Symbol(void* library, const char* name) override {
        if (library == sequencer) return ::dlsym(library, name);
        if (std::string(name) != "VQEntryPoint") return nullptr;
        return reinterpret_cast<void*>(*static_cast<VQEntryPointProc*>(library));
    }
    // Handles only the "Segmentation" key and answers 0 to everything else. An image without
    // particles loses its PartTable, so a table from an earlier pass cannot be taken for this
    // one's result.
    static int32_t Finder(IVQRoot*, int32_t key, CVQParList* params, CVQStatus* ctx) {
        if (params && key == static_cast<int32_t>(GetHash("Segmentation"))) {
            const CVQVar image = (*ctx->m_pCurrVars)["Datas"][params->GetParam("DataID").GetInt()];
            const std::vector<float> records = Segment(image);
            if (records.empty()) image["PartTable"].Remove(1);
            else SetFloats(image["PartTable"], records);
        }
        return 0;
    }
    // Answers through the caller's own doubles, which the two parameters point to. A field of 640
    // x 480 µm over a tile of 640 x 480 px makes one pixel 1 µm, the same step as the picture's
    // axes.
    static int32_t Service(IVQRoot*, int32_t key, CVQParList* params, CVQStatus*) {
        if (params && key == static_cast<int32_t>(GetHash("OperScale"))) {  // the video field in µm
            *static_cast<double*>(params->GetParam("ScaleX").m_pValue) = kTileX;
            *static_cast<double*>(params->GetParam("ScaleY").m_pValue) = kTileY;
        }
        return 0;
    }
    ~Modules() override {
        if (sequencer) ::dlclose(sequencer);
    }
    void* sequencer = nullptr;
    std::vector<std::pair<std::string, VQEntryPointProc>> entries{
        {"VQParticler", &VQEntryPoint}, {"VQGrainseek", &Finder}, {"VQService", &Service}};
};

class MosaicTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetTreeStateForTests();
        // The process number keeps test programs running at the same time out of each other's
        // folders.
        base = fs::temp_directory_path() / ("kestrola-mosaic-" + std::to_string(::getpid()));
        for (const char* name : {"VQAcquisition", "VQParticler", "VQGrainseek", "VQService"}) {
            fs::create_directories(base / "Modules" / "Common" / "Basic");
            // The files are empty because Modules::Open uses nothing but their names.
            std::ofstream(base / "Modules" / "Common" / "Basic" / (std::string(name) + ".so")) << "";
        }
        world = std::make_unique<CVQAreaWorld>(&modules);
        root = &world->Root();
        root->Host().SetBaseFolder(base);
        math = std::make_unique<CVQMathServices>(&root->Services(), VQMathRootHooks{});
        // The untouched service table is kept for TearDown; the root gets a copy in which only the
        // numerics are replaced.
        saved = root->Services();
        VQServices services = saved;
        services.pNumerics = math->Numerics();
        root->SetServices(services);
        CVQParList none;
        // These calls with key 0 bring in both modules before the particler's state is set below;
        // a failure ends the set-up here.
        ASSERT_EQ(root->CallModule("VQParticler", nullptr, &none, Ctx(), 0), 0);
        ASSERT_EQ(root->CallModule("VQAcquisition", nullptr, &none, Ctx(), 0), 0) << "no stand-in sequencer";
        CVQManager& m = Particler();
        // Particler() is reached without the fixture, so its state outlasts a single test. The
        // hook and the numbers are reset here, with -1 standing for no image, so that no test sees
        // the sample of the one before.
        m.m_ModuleCall = nullptr;
        // Instead of waiting, the hook runs the experiment's idle step itself, on the calling
        // thread.
        m.m_WaitForSample = [](CVQStatus* ctx) { Particler().ExperimentIdle(ctx); };
        m.m_nSampleImage = -1;
        m.m_nSurveyData = -1;
        m.m_nSurveyStamp = -1;
        std::lock_guard lock(m.m_Lock);
        m.m_Grid = CVQVideoGrid{};
    }
    // The wait hook and the replaced numerics are taken back while the root still exists, and the
    // area checks are stopped before the world is destroyed.
    void TearDown() override {
        Particler().m_WaitForSample = nullptr;
        root->SetServices(saved);
        world->Areas().StopChecks();
        world.reset();
        // With an error code remove_all reports failure without throwing, so a leftover folder
        // does not fail the test.
        std::error_code ignored;
        fs::remove_all(base, ignored);
    }
    CVQStatus* Ctx() { return world->Context(0); }
    CVQVar Data() { return *Ctx()->m_pCurrVars; }
    CVQVar Settings() { return (*Ctx()->m_pParamVars)["Params"][static_cast<int32_t>(GetHash("VQParticler"))]; }
    CVQVar Acquisition() { return (*Ctx()->m_pParamVars)["Params"]["VQAcquisition"]; }
    CVQVar Mosaic() { return (*Ctx()->m_pParamVars)["Locals"]["VQAcquisition"]["StandIn"]["Mosaic"]; }

    // A 1600 x 1200 picture of about 300 discs of radius 2 to 6 px on a
    // jittered grid, its axes the stage position in µm around 0.
    int32_t Picture() {
        const int32_t id = 0x70000;
        const CVQVar d = Data()["Datas"][id];
        d = 0;
        // The background of 20 and the discs' 200 lie on either side of the threshold of 100 in
        // Segment.
        std::vector<float> v(static_cast<size_t>(kWidth) * kHeight, 20.0f);
        std::mt19937 random(7);
        std::uniform_int_distribution<int32_t> jitter(-20, 20), radius(2, 6);
        for (int32_t gy = 0; gy < 15; ++gy)
            for (int32_t gx = 0; gx < 20; ++gx) {
                // Centres stay between 20 and 1580 across and 20 and 1180 down, so no disc reaches
                // the picture's edge. Neighbouring centres are at least 80 - 40 = 40 px apart and
                // radii at most 6, so no two discs merge. The seed is fixed, which makes the
                // picture the same in each run.
                const int32_t cx = 40 + 80 * gx + jitter(random), cy = 40 + 80 * gy + jitter(random), r = radius(random);
                for (int32_t y = cy - r; y <= cy + r; ++y)
                    for (int32_t x = cx - r; x <= cx + r; ++x)
                        if (x >= 0 && y >= 0 && x < kWidth && y < kHeight && (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r)
                            v[static_cast<size_t>(y) * kWidth + x] = 200.0f;
            }
        SetFloats(d["Matrix"]["Axis"][0]["Values"], v);
        std::vector<float> xs(kWidth), ys(kHeight);
        // Coordinates are pixel centres: x runs from -799.5 to 799.5 and y from -599.5 to 599.5.
        for (int32_t i = 0; i < kWidth; ++i) xs[static_cast<size_t>(i)] = i + 0.5f - kWidth / 2.0f;
        for (int32_t j = 0; j < kHeight; ++j) ys[static_cast<size_t>(j)] = j + 0.5f - kHeight / 2.0f;
        SetFloats(d["Matrix"]["Axis"][1]["Values"], xs);
        SetFloats(d["Matrix"]["Axis"][2]["Values"], ys);
        d["Matrix"]["Axis"][1]["Type"] = "X";
        d["Matrix"]["Axis"][2]["Type"] = "Y";
        return id;
    }
    // A mosaic of particles only over the whole picture, a 120 µm tile border.
    void Experiment(int32_t picture) {
        Settings()["ExpType"] = 1;
        Settings()["ExpMosMode"] = 0;
        Settings()["ExpSet"] = 0;
        Settings()["ExpX"] = static_cast<double>(kWidth);
        Settings()["ExpY"] = static_cast<double>(kHeight);
        // Far wider than the largest disc, 13 px across, so a disc cut by an inner tile edge lies
        // whole in the next tile.
        Settings()["Border"] = 120.0;
        Settings()["SampleShape"] = 0;
        Mosaic()["Picture"] = picture;
        Mosaic()["TileX"] = kTileX;
        Mosaic()["TileY"] = kTileY;
        Mosaic()["Background"] = 20.0;
        // Recognisable values that a run may change for its own use. ExpectSettingsBack looks for
        // exactly these, so the two must be edited together.
        const CVQVar acq = Acquisition();
        acq["WindMode"] = 7;
        acq["VideoX"] = 11.0;
        acq["VideoY"] = 12.0;
        acq["ExtMode"] = 0x20 | 0x100;
        acq["ExtOverlap"] = 5.0;
    }
    void ExpectSettingsBack() {
        const CVQVar acq = Acquisition();
        EXPECT_EQ(static_cast<int32_t>(acq["WindMode"]), 7);
        EXPECT_EQ(acq["VideoX"].Get(0.0), 11.0);
        EXPECT_EQ(acq["VideoY"].Get(0.0), 12.0);
        EXPECT_EQ(static_cast<int32_t>(acq["ExtMode"]), 0x120);
        EXPECT_EQ(acq["ExtOverlap"].Get(0.0), 5.0);
        // Experiment never writes this setting, so after the run it must be absent, not merely
        // zero.
        EXPECT_FALSE(acq["ExtOverlapY"].Exists());
    }
    // One entry per listed tile, in list order, reduced to bit 0 of its result: 1 for a tile that
    // was taken, 0 for one that was not.
    std::vector<int32_t> Results() {
        std::vector<int32_t> out;
        const CVQVar tiles = Mosaic()["Tiles"];
        for (int32_t i = 0; i < tiles.GetSize(); ++i) out.push_back(static_cast<int32_t>(tiles[i]["Res"]) & 1);
        return out;
    }

    fs::path base;
    // Declared before world, and therefore destroyed after it: the world holds a pointer to this
    // loader, whose destructor closes the sequencer's library.
    Modules modules;
    std::unique_ptr<CVQAreaWorld> world;
    std::unique_ptr<CVQMathServices> math;
    VQServices saved;
    CVQRoot* root = nullptr;
};

}  // namespace

TEST_F(MosaicTest, EveryParticleOfThePictureIsInTheSampleTableOnce) {
    const int32_t picture = Picture();
    const std::vector<float> whole = Segment(Data()["Datas"][picture]);
    const size_t expected = whole.size() / kColumns;
    // Guards against a picture or a segmentation gone empty, with which the comparisons below
    // would pass without testing anything.
    ASSERT_GT(expected, 250u);
    Experiment(picture);
    ASSERT_EQ(Particler().Oper(VQI_PARTICLER_MEASUREMENT, 0, Ctx()), 0);

    EXPECT_EQ(static_cast<int32_t>(Mosaic()["CountX"]), 3);
    EXPECT_EQ(static_cast<int32_t>(Mosaic()["CountY"]), 3);
    EXPECT_EQ(Results(), std::vector<int32_t>(9, 1)) << "every tile is taken";
    ExpectSettingsBack();
    const int32_t sample = Particler().m_nSampleImage;
    ASSERT_NE(sample, -1) << "no sample image";
    const std::vector<float> table = Floats(Data()["Datas"][sample]["PartTable"]);
    // Equal counts matter as much as the matching below: together they rule out lost particles,
    // doubles from the overlaps and extra rows. True centres are at least 40 px apart, so one row
    // cannot match two of them.
    ASSERT_EQ(table.size() / kColumns, expected);
    // Each particle of the whole picture once, its centre within 0.5 px.
    std::vector<int32_t> matched(expected, 0);
    for (size_t i = 0; i < expected; ++i) {
        const float* r = &table[i * kColumns];
        for (size_t k = 0; k < expected; ++k)
            if (std::fabs(r[0] - whole[k * kColumns]) <= 0.5f && std::fabs(r[1] - whole[k * kColumns + 1]) <= 0.5f)
                ++matched[k];
    }
    for (size_t k = 0; k < expected; ++k)
        EXPECT_EQ(matched[k], 1) << "particle at " << whole[k * kColumns] << ", " << whole[k * kColumns + 1];
    // Each with a clip of 6 to 64 px a side.
    std::vector<int32_t> clips, offsets;
    // PartVideo is one flat integer array for all clips, and PartVideoShift gives the index where
    // each particle's clip starts. The first two integers there are the clip's side lengths.
    ReadInts(Data()["Datas"][sample]["PartVideo"], &clips);
    ReadInts(Data()["Datas"][sample]["PartVideoShift"], &offsets);
    ASSERT_EQ(offsets.size(), expected);
    for (size_t i = 0; i < expected; ++i) {
        ASSERT_LT(static_cast<size_t>(offsets[i]) + 1, clips.size());
        for (int32_t k = 0; k < 2; ++k) {
            EXPECT_GE(clips[static_cast<size_t>(offsets[i]) + k], 6) << i;
            EXPECT_LE(clips[static_cast<size_t>(offsets[i]) + k], 64) << i;
        }
    }
}

TEST_F(MosaicTest, ASurveyOfThreeTakesTheFirstMiddleAndLastTiles) {
    Experiment(Picture());
    Settings()["SurvMode"] = 1;
    Settings()["SurvIm"] = 3;
    ASSERT_EQ(Particler().Oper(VQI_PARTICLER_MEASUREMENT, 0, Ctx()), 0);
    // All nine tiles are listed, numbered 0 to 8, and only 0, 4 and 8 carry the taken bit.
    EXPECT_EQ(Results(), (std::vector<int32_t>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    ExpectSettingsBack();
}

TEST_F(MosaicTest, ASequencerFailingInMidRunLeavesTheSettingsAsTheyWere) {
    Experiment(Picture());
    Mosaic()["FailAt"] = 4;
    // The return value is left unchecked; what counts is the state left behind. Failing at tile 4,
    // counted from 0, leaves five entries in the list.
    Particler().Oper(VQI_PARTICLER_MEASUREMENT, 0, Ctx());
    EXPECT_EQ(Results().size(), 5u);
    ExpectSettingsBack();
}

// "Send to Grainseek" only makes the sample image and makes it the active
// finder image: the finder segments it when its own background pass comes
// to it, not on the menu command.
TEST_F(MosaicTest, SendToGrainseekMakesTheSampleImageWithoutSegmentingIt) {
    const int32_t picture = Picture();
    // The picture must hold particles, since the finder here removes the table of an image without
    // any. Only then does a missing PartTable at the end show that no segmentation ran.
    ASSERT_FALSE(Segment(Data()["Datas"][picture]).empty());
    const CVQVar area = Data()["Areas"]["Photo"];
    area["Style"] = 1;
    area["Datas"][picture]["ID"] = picture;
    area["ActData"] = 0;
    // The command is passed no image, so the tree has to name it: the area under the mouse, whose
    // active entry 0 is the picture.
    Data()["MouseArea"] = area.GetID();
    ASSERT_EQ(Particler().Oper(VQI_PARTICLER_COPY_TO_GRADIENT, 0, Ctx()), 0);
    const int32_t sample = Data()["ActDataType"]["Gradient"].Get(-1);
    ASSERT_NE(sample, -1);
    ASSERT_NE(sample, picture);
    EXPECT_TRUE(Data()["Datas"][sample]["Matrix"]["Axis"][0]["Values"].Exists());
    EXPECT_FALSE(Data()["Datas"][sample]["PartTable"].Exists()) << "the menu command segmented the image";
}
