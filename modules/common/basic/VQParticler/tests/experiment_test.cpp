// Particle experiments: the survey's tiles (which belong to the sample, the
// particles they hand over with their clips), the run's requests and the
// sequencer settings it lends out, the experiment's base name, and the rank
// of a particle among the shown ones.
#include <gtest/gtest.h>

#include <cstring>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <array>
#include <functional>

#include "app/core/root.h"
#include "app/core/root_services.h"
#include "app/assembly/testing/recording_widger.h"
#include "app/core/tree/tree_state.h"
#include "app/data/tree_values.h"
#include "app/math/math_services.h"
#include "app/view/areas/area_world.h"
#include "modules/common/basic/VQParticler/particler.h"
#include "platform/os/text.h"
#include "platform/ui/application.h"
#include "platform/ui/window.h"
#include "platform/ui/synthetic_input.h"
#include "platform/ui/window_object.h"
#include "sdk/name_key.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_drawer.h"
#include "sdk/vq_matrix_access.h"
#include "sdk/vq_module.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_widger.h"
#include "sdk/vq_widget_kinds.h"

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params, CVQStatus* ctx);

namespace {

struct Reports final : IVQMessageService {
    int32_t ReportError(const char* source, int32_t, const char* message, CVQStatus*, uint32_t) override {
        texts.push_back(std::string(source) + ": " + message);
        return 0;
    }
    int32_t ShowMessage(const void*, CVQStatus*, const void*, uint32_t, int32_t, int32_t, uint32_t, int32_t) override {
        return 0;
    }
    std::vector<std::string> texts;
};

// A data service that hands every call on to the one it stands before; a
// test overrides the calls it watches or refuses.
struct ForwardingDocuments : IVQDocumentService {
    int32_t DataOperation(int32_t code, int32_t id, CVQStatus* ctx, CVQVar* outPath, int32_t* outID, int32_t param,
                          const void* text, void* list, void* idList) override {
        return inner->DataOperation(code, id, ctx, outPath, outID, param, text, list, idList);
    }
    int32_t GetMatrixSize(CVQVar* data, int32_t* highest, int32_t* lengths, int32_t* type, int32_t* p2,
                          int32_t* p3) override {
        return inner->GetMatrixSize(data, highest, lengths, type, p2, p3);
    }
    int32_t GetLimits(CVQVar* data, int32_t axis, double* lo, double* hi, double* span, uint32_t flags,
                      CVQStatus* ctx, double from, double to, IVQDrawer* drawer) override {
        return inner->GetLimits(data, axis, lo, hi, span, flags, ctx, from, to, drawer);
    }
    void Lock(bool enter) override { inner->Lock(enter); }
    int32_t StatusWord() const override { return inner->StatusWord(); }
    void SetBackupFilter(int32_t runID) override { inner->SetBackupFilter(runID); }
    IVQDocumentService* inner = nullptr;
};

// One call of another module with the values of its list.
struct Call {
    std::string module, command;
    std::map<std::string, double> numbers;
    std::u16string name;
};

class ExperimentTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetTreeStateForTests();
        world = std::make_unique<CVQAreaWorld>();
        root = &world->Root();
        math = std::make_unique<CVQMathServices>(&root->Services(), VQMathRootHooks{});
        saved = root->Services();
        VQServices services = saved;
        services.pNumerics = math->Numerics();
        services.pMessages = &reports;
        root->SetServices(services);
        ASSERT_EQ(VQEntryPoint(root, static_cast<int32_t>(GetHash("VQParticler")), nullptr, Ctx()), 0);
        CVQManager& m = M();
        m.m_ModuleCall = [this](const char* module, const char* command, CVQParList* list, CVQStatus* ctx) {
            return Record(module, command, list, ctx);
        };
        m.m_WaitForSample = [](CVQStatus* ctx) { Particler().ExperimentIdle(ctx); };
        m.m_nSampleImage = -1;
        m.m_nSampleWaitSteps = 300;
        m.m_nSurveyData = -1;
        m.m_nSurveyStamp = -1;
        m.m_fTileBorder = 0;
        m.m_ExpBase.clear();
        m.m_bMeasuring = false;
        m.m_bNewMeasurement = true;
        m.m_nParticleCount = 0;
        std::fill(std::begin(m.m_RankStamps), std::end(m.m_RankStamps), -1);
        std::lock_guard lock(m.m_Lock);
        m.m_RowOrder.clear();
        m.m_Grid = CVQVideoGrid{};
    }
    void TearDown() override {
        M().m_ModuleCall = nullptr;
        M().m_WaitForSample = nullptr;
        M().m_WaitForMotors = nullptr;
        M().m_nSampleImage = -1;
        root->SetServices(saved);
        world->Areas().StopChecks();
        world.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    int32_t Record(const char* module, const char* command, CVQParList* list, CVQStatus* ctx) {
        Call c{module, command ? command : "", {}, {}};
        for (int32_t i = 0; list && i + 1 < list->m_nCount; ++i) {
            const CVQPar& p = list->m_pData[i];
            std::string key;
            for (const char* n : {"ExpType", "Mode", "DataID", "IndexX", "IndexY", "SizeX", "SizeY", "Name", "Module",
                                  "ScaleX", "ScaleY"})
                if (p.m_nKey == static_cast<int32_t>(GetHash(n))) key = n;
            const int32_t kind = p.m_nKind & VQ_KIND_MASK;
            if (kind == VQ_WTEXT) c.name = static_cast<const char16_t*>(p.m_pValue);
            else if (kind == VQ_DOUBLE) c.numbers[key] = p.GetDouble();
            else c.numbers[key] = p.GetInt();
        }
        if (c.module == "VQService" && c.command == "OperScale") {
            *static_cast<double*>(list->GetParam("ScaleX").m_pValue) = -field[0];
            *static_cast<double*>(list->GetParam("ScaleY").m_pValue) = field[1];
        }
        const CVQVar acq = (*ctx->m_pParamVars)["Params"]["VQAcquisition"];
        if (c.module == "VQAcquisition" && c.command == "Video") {
            during = {acq["ExtOverlap"].Get(-1.0), acq["ExtOverlapY"].Get(-1.0), acq["VideoX"].Get(-1.0),
                      static_cast<double>(acq["ExtMode"].Get(0)), static_cast<double>(acq["WindMode"].Get(0))};
            if (sequencer) sequencer(ctx);
        }
        if (c.module == "VQGrainseek" && c.command == "Segmentation" && segment)
            segment(static_cast<int32_t>(c.numbers["DataID"]), ctx);
        calls.push_back(c);
        return 0;
    }
    std::vector<Call> Requests(const char* command) const {
        std::vector<Call> out;
        for (const Call& c : calls)
            if (c.command == command) out.push_back(c);
        return out;
    }
    CVQStatus* Ctx() { return world->Context(0); }
    CVQVar Data() { return *Ctx()->m_pCurrVars; }
    CVQVar Settings() { return (*Ctx()->m_pParamVars)["Params"][static_cast<int32_t>(GetHash("VQParticler"))]; }
    CVQVar Acquisition() { return (*Ctx()->m_pParamVars)["Params"]["VQAcquisition"]; }
    CVQManager& M() { return Particler(); }
    // A video grid of two by two tiles of one unit, the experiment at (10, 10).
    void TwoByTwoGridAtTen() {
        CVQVideoGrid g;
        g.count[0] = g.count[1] = 2;
        g.size[0] = g.size[1] = 1;
        {
            std::lock_guard lock(M().m_Lock);
            M().m_Grid = g;
        }
        Settings()["ExpX"] = 10.0;
        Settings()["ExpY"] = 10.0;
    }
    static void SetFloats(const CVQVar& node, const std::vector<float>& values) {
        BlockAccess block(node, VQT_NEW_BLOCK, VQ_FLOAT, static_cast<int32_t>(values.size()));
        std::copy(values.begin(), values.end(), block.floats());
    }
    template <typename T>
    static std::vector<T> Read(const CVQVar& node) {
        void* block = nullptr;
        int32_t kind = 0;
        const int32_t n = node.Call(0, &block, 0, VQT_GET_BLOCK, &kind);
        std::vector<T> out;
        if (block) out.assign(static_cast<T*>(block), static_cast<T*>(block) + n);
        if (block) node.Release(block, VQT_GET_BLOCK);
        return out;
    }
    // The grey pixels of an image of lines of w values, line after line, as
    // the line access gives them.
    static std::vector<float> GreyLines(const CVQVar& image, int32_t w) {
        std::vector<float> got;
        void* block = nullptr;
        const CVQVar values = image["Matrix"]["Axis"][0]["Values"];
        const int32_t n = values.Call(VQ_FLOAT, &block, 0, VQT_GET_BLOCK_PAGED);
        int32_t points = w;
        CVQMatrixAccess reader(&values, static_cast<float*>(block), VQT_GET_BLOCK_PAGED, VQ_GRAY, &points);
        for (int32_t j = 0; j < n / w; ++j) {
            int32_t total = n / w;
            const float* line = reader.GetLine(j, nullptr, nullptr, w, &total, nullptr, nullptr);
            if (line) got.insert(got.end(), line, line + w);
        }
        return got;
    }
    // An image of w x h pixels (planes of grey levels one after another), axes x0 + step i and y0 + step j.
    void Image(int32_t id, int32_t w, int32_t h, const std::vector<float>& values, float x0 = 0, float y0 = 0,
               float step = 1) {
        const CVQVar d = Data()["Datas"][id];
        if (!d.Exists()) d = 0;
        SetFloats(d["Matrix"]["Axis"][0]["Values"], values);
        std::vector<float> x(static_cast<size_t>(w)), y(static_cast<size_t>(h));
        for (int32_t i = 0; i < w; ++i) x[static_cast<size_t>(i)] = x0 + step * static_cast<float>(i);
        for (int32_t j = 0; j < h; ++j) y[static_cast<size_t>(j)] = y0 + step * static_cast<float>(j);
        SetFloats(d["Matrix"]["Axis"][1]["Values"], x);
        SetFloats(d["Matrix"]["Axis"][2]["Values"], y);
    }
    // The active spectra image `spectra` of three particles' spectra of four
    // points (1 ... 12) with the spectrum child `spectrum` of four zeros;
    // returns the spectra image's key.
    int32_t SpectraWithSpectrumChild(int32_t spectra, int32_t spectrum) {
        Image(spectra, 4, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
        Data()["ActDataType"]["SpIm"] = spectra;
        const CVQVar K = Data()["Datas"][spectrum];
        K = 0;
        SetFloats(K["Matrix"]["Axis"][0]["Values"], {0, 0, 0, 0});
        SetFloats(K["Matrix"]["Axis"][1]["Values"], {0, 1, 2, 3});
        const int32_t spectraKey = Data()["Datas"][spectra].GetID();
        Data()["Children"][spectraKey]["Spectr"][0] = K.GetID();
        return spectraKey;
    }
    // Particle records with the given bounding boxes (x1, y1, x2, y2); column 14 numbers them.
    static std::vector<float> Records(const std::vector<std::array<float, 4>>& boxes) {
        std::vector<float> t(boxes.size() * kColumns, 0);
        for (size_t i = 0; i < boxes.size(); ++i) {
            float* r = &t[i * kColumns];
            r[0] = (boxes[i][0] + boxes[i][2]) / 2;
            r[1] = (boxes[i][1] + boxes[i][3]) / 2;
            std::copy(boxes[i].begin(), boxes[i].end(), r + 10);
            r[14] = static_cast<float>(i);
        }
        return t;
    }

    static constexpr int32_t kSample = 0x10000, kTile = 0x20000, kSurvey = 0x30000;
    std::unique_ptr<CVQAreaWorld> world;
    std::unique_ptr<CVQMathServices> math;
    VQServices saved;
    Reports reports;
    CVQRoot* root = nullptr;
    std::vector<Call> calls;
    std::vector<double> during;
    double field[2] = {100, 80};  // extent of the video field the service module answers
    std::function<void(CVQStatus*)> sequencer;
    std::function<void(int32_t, CVQStatus*)> segment;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kestrola-experiment-" + std::to_string(::getpid()));
};

TEST_F(ExperimentTest, RankCountsTheShownParticlesBelowAParticle) {
    const CVQVar d = Data()["Datas"][kSample];
    d = 0;
    EXPECT_EQ(M().ParticleRank(d, 17), 17);  // no selection bits at all
    M().m_nParticleCount = 10000;
    d["SelMode"][0] = 0b101;  // particles 0 and 2 excluded
    d["ClassMode"][0] = 0;
    d["ClassMode"][281] = 1 << 7;  // particle 8999 filtered
    const int32_t want[][2] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {8191, 8189}, {9000, 8997}};
    for (const auto& w : want) EXPECT_EQ(M().ParticleRank(d, w[0]), w[1]) << w[0];
    d["SelMode"][0] = 0;  // a change of the bits is seen
    EXPECT_EQ(M().ParticleRank(d, 3), 3);
}

TEST_F(ExperimentTest, RowsAreMeasuredAndHaveSpectraOnlyAsFarAsTheExperimentGot) {
    const CVQVar P = Data()["Datas"][kSample];
    P = 0;
    SetFloats(P["PartTable"], std::vector<float>(10 * kColumns, 1.0f));
    Data()["ActDataType"]["Gradient"] = kSample;
    M().m_nParticleCount = 10;
    // A spectra image of 6 lines, linked to the particle data.
    Image(kTile, 4, 6, std::vector<float>(24, 1.0f));
    Data()["ActDataType"]["SpIm"] = kTile;
    EXPECT_FALSE(M().RowHasSpectrum(0, true, Ctx()));  // not linked yet
    Data()["Depends"][P.GetID()]["Particle"][0] = Data()["Datas"][kTile].GetID();
    Data()["Datas"][kTile]["SelMode"][0] = 1 << 1;  // particle 1 has no line
    const bool spectrum[] = {true, false, true, true, true, true, true, false};  // ranks 0, -, 1 .. 5, 6
    for (int32_t row = 0; row < 8; ++row) EXPECT_EQ(M().RowHasSpectrum(row, true, Ctx()), spectrum[row]) << row;

    Settings()["ExpType"] = 1;
    for (int32_t row = 0; row < 10; ++row) EXPECT_TRUE(M().RowMeasured(row, Ctx()));  // no experiment runs
    M().m_bMeasuring = true;
    M().m_nFoundParticles = 5;
    M().m_nMeasuredSpectra = 3;
    for (int32_t row = 0; row < 10; ++row) EXPECT_EQ(M().RowMeasured(row, Ctx()), row < 5) << row;
    EXPECT_TRUE(M().RowHasSpectrum(2, true, Ctx()));
    EXPECT_FALSE(M().RowHasSpectrum(3, true, Ctx()));
    M().m_bMeasuring = false;
    // A linked spectra image that lost its values has no line for any particle.
    Data()["Datas"][kTile]["Matrix"].Remove(1);
    for (int32_t row = 0; row < 3; ++row) EXPECT_FALSE(M().RowHasSpectrum(row, true, Ctx())) << row;
}

// The first particle spectrum of a session makes the area's own copy of the
// spectrum: a data the area named from before (a saved workspace) is not
// written into but replaced; later refreshes reuse the copy.
TEST_F(ExperimentTest, TheFirstParticleSpectrumReplacesTheDataTheAreaNamedBefore) {
    constexpr int32_t kSpectra = 0x40000, kSpectrum = 0x40001, kEarlier = 0x50000;
    SpectraWithSpectrumChild(kSpectra, kSpectrum);
    const CVQVar earlier = Data()["Datas"][kEarlier];
    earlier = 0;
    SetFloats(earlier["Matrix"]["Axis"][0]["Values"], {-1, -1, -1, -1});
    SetFloats(earlier["Matrix"]["Axis"][1]["Values"], {0, 1, 2, 3});
    const CVQVar area = Data()["Areas"]["SpectrumPar0"];
    area["Datas"][0]["ID"] = kEarlier;
    M().m_nParticleCount = 3;
    std::fill(std::begin(M().m_SpectrumCache), std::end(M().m_SpectrumCache), -1);
    const auto show = [&](int32_t particle) {
        std::lock_guard lock(M().m_Lock);
        M().m_RowOrder = {particle};
    };
    show(1);

    ASSERT_EQ(M().ParticleSpectrum(area, 0, 1, false, Ctx()), 0);
    EXPECT_FALSE(earlier.Exists());
    EXPECT_EQ(static_cast<int32_t>(area["Type"]), static_cast<int32_t>(GetHash("SpPart")));
    const int32_t D = area["Datas"][0]["ID"].Get(0);
    ASSERT_NE(D, 0);
    ASSERT_NE(D, kEarlier);
    EXPECT_EQ(Read<float>(Data()["Datas"][D]["Matrix"]["Axis"][0]["Values"]), (std::vector<float>{5, 6, 7, 8}));
    // The next refresh of another particle writes into the same copy.
    ++M().m_nRefreshCounter;
    show(2);
    ASSERT_EQ(M().ParticleSpectrum(area, 0, 1, false, Ctx()), 0);
    EXPECT_EQ(area["Datas"][0]["ID"].Get(0), D);
    EXPECT_EQ(Read<float>(Data()["Datas"][D]["Matrix"]["Axis"][0]["Values"]), (std::vector<float>{9, 10, 11, 12}));
}

// Refreshes of the visible rows redo the copy only when the scroll position,
// the refresh counter or the spectra image changed; a spectra image of many
// lines without a spectrum child leaves the area empty.
TEST_F(ExperimentTest, TheParticleSpectrumIsRedoneOnlyWhenItsSourcesChange) {
    constexpr int32_t kSpectra = 0x40000, kSpectrum = 0x40001;
    const int32_t spectraKey = SpectraWithSpectrumChild(kSpectra, kSpectrum);
    const CVQVar area = Data()["Areas"]["SpectrumPar0"];
    M().m_nParticleCount = 3;
    std::fill(std::begin(M().m_SpectrumCache), std::end(M().m_SpectrumCache), -1);
    const auto show = [&](int32_t particle) {
        std::lock_guard lock(M().m_Lock);
        M().m_RowOrder = {particle, particle, particle};
    };
    const auto shown = [&] {
        const int32_t D = area["Datas"][0]["ID"].Get(0);
        return Read<float>(Data()["Datas"][D]["Matrix"]["Axis"][0]["Values"]);
    };
    show(0);
    // Rows 0 .. 2 of three visible rows: the last one fills the cache.
    for (int32_t row = 0; row < 3; ++row) ASSERT_EQ(M().ParticleSpectrum(area, row, 3, false, Ctx()), 0);
    EXPECT_EQ(shown(), (std::vector<float>{1, 2, 3, 4}));
    show(2);
    ASSERT_EQ(M().ParticleSpectrum(area, 0, 3, false, Ctx()), 0);
    EXPECT_EQ(shown(), (std::vector<float>{1, 2, 3, 4})) << "nothing changed that the cache watches";
    ++M().m_nRefreshCounter;
    ASSERT_EQ(M().ParticleSpectrum(area, 0, 3, false, Ctx()), 0);
    EXPECT_EQ(shown(), (std::vector<float>{9, 10, 11, 12}));
    // The absolute rows of the printing pass the cache by.
    show(1);
    ASSERT_EQ(M().ParticleSpectrum(area, 0, 3, true, Ctx()), 0);
    EXPECT_EQ(shown(), (std::vector<float>{5, 6, 7, 8}));

    Data()["Children"][spectraKey].Remove(1);
    ++M().m_nRefreshCounter;
    ASSERT_EQ(M().ParticleSpectrum(area, 0, 3, false, Ctx()), 0);
    EXPECT_FALSE(area["Datas"].Exists());
}

// The result panel's call after its rows (row -12345) only notes the
// sources: it fills nothing, and the visible rows after it are not redone
// until a source changes again.
TEST_F(ExperimentTest, TheCallAfterTheRowsOnlyNotesTheSourcesOfTheParticleSpectrum) {
    constexpr int32_t kSpectra = 0x40000, kSpectrum = 0x40001;
    SpectraWithSpectrumChild(kSpectra, kSpectrum);
    const CVQVar area = Data()["Areas"]["SpectrumPar0"];
    M().m_nParticleCount = 3;
    std::fill(std::begin(M().m_SpectrumCache), std::end(M().m_SpectrumCache), -1);
    const auto show = [&](int32_t particle) {
        std::lock_guard lock(M().m_Lock);
        M().m_RowOrder = {particle, particle, particle};
    };
    const auto shown = [&] {
        const int32_t D = area["Datas"][0]["ID"].Get(0);
        return Read<float>(Data()["Datas"][D]["Matrix"]["Axis"][0]["Values"]);
    };
    show(0);
    ASSERT_EQ(M().ParticleSpectrum(area, -12345, 3, false, Ctx()), 0);
    EXPECT_FALSE(area["Datas"].Exists()) << "nothing filled";
    // The area has no copy yet, so the first row fills it all the same.
    ASSERT_EQ(M().ParticleSpectrum(area, 0, 3, false, Ctx()), 0);
    EXPECT_EQ(shown(), (std::vector<float>{1, 2, 3, 4}));
    show(2);
    ++M().m_nRefreshCounter;
    ASSERT_EQ(M().ParticleSpectrum(area, -12345, 3, false, Ctx()), 0);
    EXPECT_EQ(shown(), (std::vector<float>{1, 2, 3, 4})) << "the call after the rows copies nothing";
    ASSERT_EQ(M().ParticleSpectrum(area, 0, 3, false, Ctx()), 0);
    EXPECT_EQ(shown(), (std::vector<float>{1, 2, 3, 4})) << "the noted sources are unchanged";
    ++M().m_nRefreshCounter;
    ASSERT_EQ(M().ParticleSpectrum(area, 0, 3, false, Ctx()), 0);
    EXPECT_EQ(shown(), (std::vector<float>{9, 10, 11, 12}));
}

// A spectra image that holds no spectrum yet (no values, or one point) and
// has no spectrum child is no single spectrum: the area is emptied and no
// copy of it is made.
TEST_F(ExperimentTest, ASpectraImageWithoutValuesGivesNoParticleSpectrum) {
    constexpr int32_t kSpectra = 0x40000;
    M().m_nParticleCount = 3;
    const CVQVar area = Data()["Areas"]["SpectrumPar0"];
    for (const std::vector<float>& values : {std::vector<float>{}, std::vector<float>{7}}) {
        SCOPED_TRACE(values.size());
        const CVQVar S = Data()["Datas"][kSpectra];
        S = 0;
        if (!values.empty()) SetFloats(S["Matrix"]["Axis"][0]["Values"], values);
        Data()["ActDataType"]["SpIm"] = kSpectra;
        area["Datas"][0]["ID"] = 0;
        std::fill(std::begin(M().m_SpectrumCache), std::end(M().m_SpectrumCache), -1);
        const int32_t before = Data()["Datas"].GetSize();
        ASSERT_EQ(M().ParticleSpectrum(area, 0, 1, false, Ctx()), 0);
        EXPECT_FALSE(area["Datas"].Exists());
        EXPECT_EQ(Data()["Datas"].GetSize(), before) << "no copy made";
    }
}

// A spectra data that is itself one spectrum, without a spectrum child, is
// the spectrum shown: the area gets its own copy of it.
TEST_F(ExperimentTest, ASingleSpectrumWithoutAChildIsShownAsTheParticleSpectrum) {
    constexpr int32_t kSpectrum = 0x40000;
    const CVQVar S = Data()["Datas"][kSpectrum];
    S = 0;
    SetFloats(S["Matrix"]["Axis"][0]["Values"], {3, 1, 4, 1});
    SetFloats(S["Matrix"]["Axis"][1]["Values"], {0, 1, 2, 3});
    Data()["ActDataType"]["SpIm"] = kSpectrum;
    M().m_nParticleCount = 1;
    M().m_nParticleSpectrum = -1;
    std::fill(std::begin(M().m_SpectrumCache), std::end(M().m_SpectrumCache), -1);
    const CVQVar area = Data()["Areas"]["SpectrumPar0"];
    ASSERT_EQ(M().ParticleSpectrum(area, 0, 1, false, Ctx()), 0);
    EXPECT_EQ(M().m_nParticleSpectrum.load(), S.GetID());
    EXPECT_EQ(static_cast<int32_t>(area["Type"]), static_cast<int32_t>(GetHash("SpPart")));
    const int32_t D = area["Datas"][0]["ID"].Get(0);
    ASSERT_NE(D, 0);
    ASSERT_NE(D, kSpectrum);
    EXPECT_EQ(area["Datas"][D]["ID"].Get(0), D);
    EXPECT_EQ(static_cast<int32_t>(Data()["Datas"][D]["Mode"]) & 5, 5);
    EXPECT_EQ(Read<float>(Data()["Datas"][D]["Matrix"]["Axis"][0]["Values"]), (std::vector<float>{3, 1, 4, 1}));
}

TEST_F(ExperimentTest, ParticlesBeyondTheTileLimitsAreLeftToTheNextTile) {
    const CVQVar T = Data()["Datas"][kTile];
    T = 0;
    SetFloats(T["PartTable"], Records({{1, 1, 3, 3}, {9, 1, 12, 3}, {2, 9, 4, 10}, {5, 5, 6, 6}}));
    ASSERT_EQ(M().DropParticlesBeyondLimits(kTile, Ctx(), 8, 8), 0);
    const std::vector<float> kept = Read<float>(T["PartTable"]);
    ASSERT_EQ(kept.size(), 2u * kColumns);
    EXPECT_EQ(kept[14], 0.0f);
    EXPECT_EQ(kept[kColumns + 14], 3.0f);  // order kept

    ASSERT_EQ(M().DropParticlesBeyondLimits(kTile, Ctx(), 0, 0), 0);
    EXPECT_FALSE(T["PartTable"].Exists());  // nothing left: the node goes
    const CVQVar S = Data()["Datas"][kSample];
    S = 0;
    SetFloats(S["PartTable"], Records({{0, 0, 1, 1}}));
    EXPECT_EQ(M().MergeTileParticles(kSample, kTile, Ctx(), 8, 8, 0.0), E_FAIL);
    EXPECT_EQ(Read<float>(S["PartTable"]).size(), static_cast<size_t>(kColumns));
    EXPECT_EQ(M().DropParticlesBeyondLimits(kTile, Ctx(), 8, 8), E_FAIL);  // no table to drop from
}

TEST_F(ExperimentTest, TheSampleTableStopsAtTenThousandWithOneWarningPerMeasurement) {
    const CVQVar S = Data()["Datas"][kSample], T = Data()["Datas"][kTile];
    S = 0;
    SetFloats(S["PartTable"], std::vector<float>(9995 * kColumns, 0.0f));
    Image(kTile, 20, 20, std::vector<float>(400, 7.0f));
    std::vector<std::array<float, 4>> boxes(12, std::array<float, 4>{2, 2, 5, 5});
    SetFloats(T["PartTable"], Records(boxes));
    ASSERT_EQ(M().MergeTileParticles(kSample, kTile, Ctx(), 0, 0, 0.0), 0);
    const std::vector<float> table = Read<float>(S["PartTable"]);
    ASSERT_EQ(table.size(), 10000u * kColumns);
    for (int32_t j = 0; j < 5; ++j) EXPECT_EQ(table[static_cast<size_t>(9995 + j) * kColumns + 14], static_cast<float>(j));
    const std::vector<int32_t> shift = Read<int32_t>(S["PartVideoShift"]);
    ASSERT_EQ(shift.size(), 10000u);  // clips for the five
    // The entries no clip has set are 0; the five point at their clips one after another.
    EXPECT_TRUE(std::all_of(shift.begin(), shift.begin() + 9995, [](int32_t v) { return v == 0; }));
    for (int32_t j = 0; j < 5; ++j) EXPECT_EQ(shift[static_cast<size_t>(9995 + j)], j * ((6 * 6 + 3) / 4 + 8)) << j;
    ASSERT_EQ(M().MergeTileParticles(kSample, kTile, Ctx(), 0, 0, 0.0), 0);
    EXPECT_EQ(Read<float>(S["PartTable"]).size(), 10000u * kColumns);
    ASSERT_EQ(reports.texts.size(), 1u);
    EXPECT_EQ(reports.texts[0], "Grainseek: Number of particles is bigger then max table size");

    // With the switch on, only the records within the limits are taken.
    S["PartTable"].Remove(1);
    SetFloats(T["PartTable"], Records({{1, 1, 3, 3}, {9, 1, 12, 3}, {2, 2, 4, 4}}));
    ASSERT_EQ(M().MergeTileParticles(kSample, kTile, Ctx(), 8, 8, 1.0), 0);
    const std::vector<float> taken = Read<float>(S["PartTable"]);
    ASSERT_EQ(taken.size(), 2u * kColumns);
    EXPECT_EQ(taken[kColumns + 14], 2.0f);
}

TEST_F(ExperimentTest, EachMergedParticleKeepsAGreyClipOfItsTile) {
    // A 3-plane colour tile of 80 x 80 pixels: plane values 100, 200, 50 except a ramp in plane 0's column 40.
    constexpr int32_t w = 80, h = 80;
    std::vector<float> colour(3 * w * h);
    for (int32_t i = 0; i < w * h; ++i) {
        colour[static_cast<size_t>(i)] = 100;
        colour[static_cast<size_t>(w * h + i)] = 200;
        colour[static_cast<size_t>(2 * w * h + i)] = 50;
    }
    Image(kTile, w, h, colour, 10, 20);
    const CVQVar S = Data()["Datas"][kSample], T = Data()["Datas"][kTile];
    S = 0;
    // Small (2 px), huge (70 px, beyond 64) and at the image's corner.
    SetFloats(T["PartTable"], Records({{40, 50, 42, 52}, {15, 25, 85, 95}, {10, 20, 11, 21}}));
    ASSERT_EQ(M().MergeTileParticles(kSample, kTile, Ctx(), 0, 0, 0.0), 0);
    const std::vector<int32_t> video = Read<int32_t>(S["PartVideo"]), shift = Read<int32_t>(S["PartVideoShift"]);
    const std::vector<float> lim = Read<float>(S["PartVideoLim"]);
    ASSERT_EQ(shift.size(), 3u);
    ASSERT_EQ(lim.size(), 12u);
    struct Want {
        int32_t w, h;
    } want[] = {{6, 6}, {64, 64}, {6, 6}};
    int32_t offset = 0;
    for (int32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(shift[static_cast<size_t>(k)], offset) << k;
        ASSERT_LT(static_cast<size_t>(offset + 1), video.size());
        EXPECT_EQ(video[static_cast<size_t>(offset)], want[k].w) << k;
        EXPECT_EQ(video[static_cast<size_t>(offset) + 1], want[k].h) << k;
        const auto* pixels = reinterpret_cast<const uint8_t*>(&video[static_cast<size_t>(offset) + 2]);
        EXPECT_EQ(pixels[0], 153) << k;  // 0.3 * 100 + 0.59 * 200 + 0.11 * 50, truncated
        offset += (want[k].w * want[k].h + 3) / 4 + 8;
    }
    EXPECT_EQ(video.size(), static_cast<size_t>(offset));
    // The corner particle's clip starts at the first pixel: x 10, y 20.
    EXPECT_EQ(lim[8], 10.0f);
    EXPECT_EQ(lim[9], 20.0f);
    // The small one spans source pixels 39 .. 43 (one beyond the 5 % margin): its edges.
    EXPECT_EQ(lim[0], 39.0f);
    EXPECT_EQ(lim[2], 43.0f);

    // Grey tiles: values are clamped to 0 .. 255.
    std::vector<float> grey(static_cast<size_t>(w) * h, 300.0f);
    for (int32_t i = 0; i < w; ++i) grey[static_cast<size_t>(i)] = -4.0f;  // first row
    for (int32_t y = 1; y < h; ++y) grey[static_cast<size_t>(y) * w] = std::nanf("");  // first column below it
    Image(kTile, w, h, grey, 10, 20);
    S["PartVideo"].Remove(1);
    SetFloats(T["PartTable"], Records({{10, 20, 11, 21}}));
    ASSERT_EQ(M().MergeTileParticles(kSample, kTile, Ctx(), 0, 0, 0.0), 0);
    const std::vector<int32_t> clip = Read<int32_t>(S["PartVideo"]);
    ASSERT_GE(clip.size(), 2u);
    const auto* pixels = reinterpret_cast<const uint8_t*>(&clip[2]);
    EXPECT_EQ(pixels[0], 0);           // row 0
    EXPECT_EQ(pixels[6 * 5 + 5], 255);  // a later row
    EXPECT_EQ(pixels[6 * 1], 0);        // a pixel that is no number is black
}

// A clip samples its widened span evenly (a span of five source pixels gives
// six clip pixels, the first repeated), reads a grey-byte tile as its bytes,
// leaves the rows past the tile's "MaxRow" black, and a tile of one line
// (no image) still gets its record, all black.
TEST_F(ExperimentTest, AClipSamplesItsSpanEvenlyInTheTilesKindAndRowLimit) {
    constexpr int32_t w = 20, h = 20;
    // Particle over pixels 5 .. 7: the span is 4 .. 8, sampled as 4 4 5 6 7 8.
    const std::vector<int32_t> source = {4, 4, 5, 6, 7, 8};
    const CVQVar S = Data()["Datas"][kSample], T = Data()["Datas"][kTile];
    struct Case {
        const char* what;
        int32_t bytes;    // the kind of one-byte elements the tile's values are held as; 0 floats
        int32_t maxRow;   // the tile's "Temp"/"MaxRow"; 0 none
        int32_t lines;    // tile height
    } cases[] = {
        {"grey bytes", VQ_BYTES, 0, h},
        {"8-bit grey pixels", VQ_GRAY, 0, h},
        {"8-bit grey pixels up to row 5", VQ_GRAY, 5, h},
        {"floats up to row 5", 0, 5, h},
        {"one line", 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> values(static_cast<size_t>(w) * c.lines);
        for (int32_t y = 0; y < c.lines; ++y)
            for (int32_t x = 0; x < w; ++x) values[static_cast<size_t>(y) * w + x] = static_cast<float>(10 * y + x);
        Image(kTile, w, c.lines, values);
        if (c.lines == 1) SetFloats(T["Matrix"]["Axis"][2]["Values"], {6.0f});
        if (c.bytes) {
            BlockAccess grey(T["Matrix"]["Axis"][0]["Values"], VQT_NEW_BLOCK, c.bytes, w * c.lines);
            ASSERT_EQ(grey.count(), w * c.lines);
            for (int32_t i = 0; i < w * c.lines; ++i)
                static_cast<uint8_t*>(grey.data())[i] = static_cast<uint8_t>(values[static_cast<size_t>(i)]);
        }
        T["Temp"]["MaxRow"].Remove(1);
        if (c.maxRow != 0) T["Temp"]["MaxRow"] = c.maxRow;
        S = 0;
        for (const char* node : {"PartTable", "PartVideo", "PartVideoShift", "PartVideoLim"}) S[node].Remove(1);
        SetFloats(T["PartTable"], Records({{5, 5, 7, 7}}));
        ASSERT_EQ(M().MergeTileParticles(kSample, kTile, Ctx(), 0, 0, 0.0), 0);
        const std::vector<int32_t> video = Read<int32_t>(S["PartVideo"]);
        ASSERT_EQ(video.size(), static_cast<size_t>((36 + 3) / 4 + 8));
        ASSERT_EQ(video[0], 6);
        ASSERT_EQ(video[1], 6);
        EXPECT_TRUE(std::all_of(video.end() - 6, video.end(), [](int32_t v) { return v == 0; }));
        const auto* clip = reinterpret_cast<const uint8_t*>(&video[2]);
        std::vector<int32_t> got(clip, clip + 36), want(36, 0);
        for (int32_t r = 0; r < 6; ++r)
            for (int32_t col = 0; col < 6; ++col) {
                const int32_t row = source[static_cast<size_t>(r)];
                const bool present = c.lines > 1 && (c.maxRow == 0 || row <= c.maxRow);
                want[static_cast<size_t>(r) * 6 + col] = present ? 10 * row + source[static_cast<size_t>(col)] : 0;
            }
        EXPECT_EQ(got, want);
        const std::vector<float> lim = Read<float>(S["PartVideoLim"]);
        ASSERT_EQ(lim.size(), 4u);
        EXPECT_EQ(lim[0], 4.0f);
        EXPECT_EQ(lim[2], 8.0f);
        EXPECT_EQ(Read<int32_t>(S["PartVideoShift"]), std::vector<int32_t>{0});
    }
}

// Blocks of another kind than the merge reads: a table or axis of integers,
// clips held as floats. The table steps fail and change nothing; a clip that
// cannot be cut leaves its particle's record in the sample table.
TEST_F(ExperimentTest, BlocksOfTheWrongKindFailTheirStepAndLoseNothing) {
    const CVQVar S = Data()["Datas"][kSample], T = Data()["Datas"][kTile];
    const std::vector<float> one = Records({{2, 2, 4, 4}});
    auto ints = [](const CVQVar& node, int32_t n) {
        BlockAccess block(node, VQT_NEW_BLOCK, VQ_INT, n);
        for (int32_t i = 0; i < n; ++i) static_cast<int32_t*>(block.data())[i] = 7;
    };
    struct Case {
        const char* what;
        std::function<void()> damage;
        int32_t merged;        // MergeTileParticles' answer
        size_t sampleRecords;  // records in the sample table afterwards
        bool clip;             // a clip was stored
    } cases[] = {
        {"tile table of integers", [&] { ints(T["PartTable"], 15); }, E_FAIL, 1, false},
        {"sample table of integers", [&] { S["PartTable"].Remove(1), ints(S["PartTable"], 15); }, E_FAIL, 0, false},
        {"clips held as floats", [&] { SetFloats(S["PartVideo"], {1, 2, 3}); }, 0, 2, false},
        {"x axis of integers", [&] { ints(T["Matrix"]["Axis"][1]["Values"], 20); }, 0, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Image(kTile, 20, 20, std::vector<float>(400, 7.0f));
        S = 0;
        for (const char* node : {"PartTable", "PartVideo", "PartVideoShift", "PartVideoLim"}) S[node].Remove(1);
        SetFloats(S["PartTable"], Records({{0, 0, 1, 1}}));
        SetFloats(T["PartTable"], one);
        c.damage();
        const std::vector<int32_t> video = Read<int32_t>(S["PartVideo"]);
        EXPECT_EQ(M().MergeTileParticles(kSample, kTile, Ctx(), 0, 0, 0.0), c.merged);
        const std::vector<float> table = Read<float>(S["PartTable"]);
        EXPECT_EQ((S["PartTable"].GetKind() & VQ_KIND_MASK) == VQ_FLOAT ? table.size() / kColumns : 0,
                  c.sampleRecords);
        EXPECT_EQ(S["PartVideoShift"].Exists(), c.clip);
        EXPECT_EQ(Read<int32_t>(S["PartVideo"]), video) << "the clips stay as they were";
        if (c.merged != 0 && (T["PartTable"].GetKind() & VQ_KIND_MASK) == VQ_INT) {
            EXPECT_EQ(M().DropParticlesBeyondLimits(kTile, Ctx(), 0, 0), E_FAIL);
            EXPECT_TRUE(T["PartTable"].Exists());
        }
    }
}

// A camera tile of packed colour pixels whose block holds fewer rows than
// its axes say: a clip over the rows it has is grey, one below them is black
// (absent lines), and nothing is read past the block.
TEST_F(ExperimentTest, AClipOfAPackedColourTileReadsOnlyTheRowsItsBlockHolds) {
    constexpr int32_t w = 80, h = 80, stored = 40;
    for (const int32_t kind : {VQ_RGB, VQ_PIXEL}) {
        SCOPED_TRACE(kind);
        const int32_t size = kind == VQ_RGB ? 3 : 4;
        Image(kTile, w, h, {}, 10, 20);
        const CVQVar T = Data()["Datas"][kTile], S = Data()["Datas"][kSample];
        {
            BlockAccess pixels(T["Matrix"]["Axis"][0]["Values"], VQT_NEW_BLOCK, kind, w * stored);
            ASSERT_EQ(pixels.count(), w * stored);
            auto* bytes = static_cast<uint8_t*>(pixels.data());
            for (int32_t i = 0; i < w * stored; ++i) {
                bytes[size * i] = 100;
                bytes[size * i + 1] = 200;
                bytes[size * i + 2] = 50;
                if (size == 4) bytes[size * i + 3] = 255;  // the fourth byte is no plane
            }
        }
        S = 0;
        for (const char* node : {"PartTable", "PartVideo", "PartVideoShift", "PartVideoLim"}) S[node].Remove(1);
        // One particle over rows 10 .. 12, one over rows 60 .. 62 (beyond the block).
        SetFloats(T["PartTable"], Records({{40, 30, 42, 32}, {40, 80, 42, 82}}));
        ASSERT_EQ(M().MergeTileParticles(kSample, kTile, Ctx(), 0, 0, 0.0), 0);
        const std::vector<int32_t> video = Read<int32_t>(S["PartVideo"]), shift = Read<int32_t>(S["PartVideoShift"]);
        ASSERT_EQ(shift.size(), 2u);
        for (int32_t k = 0; k < 2; ++k) {
            const auto offset = static_cast<size_t>(shift[static_cast<size_t>(k)]);
            ASSERT_LT(offset + 1, video.size());
            const int32_t n = video[offset] * video[offset + 1];
            const auto* clip = reinterpret_cast<const uint8_t*>(&video[offset + 2]);
            // 0.3 * 100 + 0.59 * 200 + 0.11 * 50 = 153.5, truncated; the rows past the block are black.
            const std::vector<uint8_t> want(static_cast<size_t>(n), k == 0 ? 153 : 0);
            EXPECT_EQ(std::vector<uint8_t>(clip, clip + n), want) << k;
        }
    }
}

TEST_F(ExperimentTest, TilesBelongToTheSampleByShapeAndSurvey) {
    CVQVideoGrid g;
    g.first[0] = g.first[1] = -100;
    g.last[0] = g.last[1] = 100;
    g.count[0] = g.count[1] = 3;
    g.size[0] = g.size[1] = 100;
    auto used = [&](int32_t shape, int32_t survey, double W, double H) {
        std::string s;
        for (int32_t i = 0; i < 9; ++i) s += TileInsideSample(i % 3, i / 3, g, shape, survey, W, H) ? '1' : '0';
        return s;
    };
    EXPECT_EQ(used(0, 0, 300, 300), "111111111");
    EXPECT_EQ(used(0, 0, 200, 300), "010010010");  // edges at 150 µm lie beyond 105
    EXPECT_EQ(used(0, 3, 300, 300), "100010001");  // t = 0, 4, 8 of nine
    EXPECT_EQ(used(0, 9, 300, 300), "111111111");  // at least as many as inside: all
    EXPECT_EQ(used(0, 2, 300, 300), "100000001");  // first and last
    EXPECT_EQ(used(1, 0, 300, 300), "000010000");  // only the centre tile inside the ellipse
    EXPECT_EQ(used(3, 0, 300, 300), "000000000");  // quadrant: all right or top edges above 0
    // A survey of 50000 of 65536 tiles: the running number times the survey
    // count passes 2^31; tile 42951 shares its v with the one before it.
    g.count[0] = g.count[1] = 256;
    g.size[0] = g.size[1] = 0.1;
    EXPECT_FALSE(TileInsideSample(42951 % 256, 42951 / 256, g, 0, 50000, 1000, 1000));
    EXPECT_TRUE(TileInsideSample(42950 % 256, 42950 / 256, g, 0, 50000, 1000, 1000));
    EXPECT_TRUE(TileInsideSample(255, 255, g, 0, 50000, 1000, 1000));
    g.first[0] = g.first[1] = -60;
    g.last[0] = g.last[1] = -60;
    g.count[0] = g.count[1] = 1;
    g.size[0] = g.size[1] = 100;
    EXPECT_TRUE(TileInsideSample(0, 0, g, 3, 0, 400, 400));  // one tile at the first position, edges -110 .. -10
    EXPECT_FALSE(TileInsideSample(0, 0, g, 3, 0, 300, 300));  // its corner lies outside the smaller ellipse
    // The counts are the sequencer's: a grid of more tiles than an int numbers
    // has none inside (and asks for no memory of its size), with or without a survey.
    g.first[0] = g.first[1] = g.last[0] = g.last[1] = 0;
    g.count[0] = 65536;
    g.count[1] = 32768;
    for (const int32_t survey : {0, 3}) {
        EXPECT_FALSE(TileInsideSample(0, 0, g, 0, survey, 1000, 1000)) << survey;
        EXPECT_FALSE(TileInsideSample(65535, 32767, g, 0, survey, 1000, 1000)) << survey;
    }
    g.count[1] = 32767;  // 2^31 - 65536 tiles, all at the centre: without a survey each is its own test
    EXPECT_TRUE(TileInsideSample(65535, 32766, g, 0, 0, 1000, 1000));
    EXPECT_FALSE(TileInsideSample(65535, 32766, g, 0, 0, 50, 50));
    int32_t res = 3;
    {
        std::lock_guard lock(M().m_Lock);
        M().m_Grid = g;
        M().m_Grid.count[1] = 32768;
    }
    Settings()["ExpX"] = 1000.0;
    Settings()["ExpY"] = 1000.0;
    Image(kTile, 2, 2, {1, 2, 3, 4});
    EXPECT_EQ(M().CallBackVideo(kTile, kTile, 65535, 32767, 0, 0, &res, Ctx()), 0);
    EXPECT_EQ(res, 2) << "refused";
    EXPECT_TRUE(calls.empty());
}

TEST_F(ExperimentTest, AMosaicLendsTheSequencerItsSettingsAndMergesEveryTile) {
    Settings()["ExpType"] = 1;
    Settings()["ExpMosMode"] = 1;  // single spectrum per particle
    Settings()["ExpSizeType"] = 1;
    Settings()["ExpPointX"] = 4;
    Settings()["ExpPointY"] = 3;
    Settings()["ExpX"] = 300.0;
    Settings()["ExpY"] = 300.0;
    Settings()["Border"] = 80.0;  // cut to half the smaller field extent: 40
    Settings()["ExpImFile"] = kestrola::os::utf8ToUtf16(folder.string()).c_str();
    Settings()["ExpName"] = u"S1";
    const CVQVar acq = Acquisition();
    acq["WindMode"] = 7;
    acq["VideoX"] = 11.0;
    acq["VideoY"] = 12.0;
    acq["ExtMode"] = 0x20 | 0x100;
    acq["ExtOverlap"] = 5.0;
    // Tiles of 100 x 80 µm; the segmentation finds one particle near each tile's
    // first corner and one inside the border the next tile sees.
    Image(kTile, 11, 9, std::vector<float>(99, 90.0f), -50, -40, 10);
    Image(kSurvey, 4, 4, std::vector<float>(16, 90.0f));
    segment = [this](int32_t video, CVQStatus*) {
        const CVQVar axes = Data()["Datas"][video]["Matrix"]["Axis"];
        const float x0 = Read<float>(axes[1]["Values"]).front(), y0 = Read<float>(axes[2]["Values"]).front();
        SetFloats(Data()["Datas"][video]["PartTable"],
                  Records({{x0 + 5, y0 + 5, x0 + 7, y0 + 7}, {x0 + 95, y0 + 5, x0 + 96, y0 + 7}}));
    };
    std::vector<int32_t> results;
    std::vector<std::vector<float>> axesAfter;
    sequencer = [&](CVQStatus* ctx) {
        CVQParList init("VideoID", CVQPar(kTile), "MinX", CVQPar(-100.0), "MinY", CVQPar(-100.0), "MaxX",
                        CVQPar(100.0), "MaxY", CVQPar(100.0), "CountX", CVQPar(int32_t{3}), "CountY", CVQPar(int32_t{3}));
        VQEntryPoint(root, static_cast<int32_t>(GetHash("CallBackVideoInit")), &init, ctx);
        for (int32_t i = 0; i < 9; ++i) {
            int32_t res = 3;
            CVQParList tile("DataID", CVQPar(kSurvey), "VideoID", CVQPar(kTile), "IndexX", CVQPar(i % 3), "IndexY",
                            CVQPar(i / 3), "ShiftX", CVQPar(-100.0 + 100 * (i % 3)), "ShiftY",
                            CVQPar(-100.0 + 100 * (i / 3)), "Res", CVQPar::ByPointer(VQ_INT, &res));
            EXPECT_EQ(VQEntryPoint(root, static_cast<int32_t>(GetHash("CallBackVideo")), &tile, ctx), 0);
            results.push_back(res);
            axesAfter.push_back(Read<float>(Data()["Datas"][kTile]["Matrix"]["Axis"][1]["Values"]));
        }
    };
    Settings()["SampleShape"] = 1;  // ellipse: only the middle column's tiles
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "S1__Info.txt") << "taken";
    ASSERT_EQ(M().Oper(VQI_PARTICLER_MEASUREMENT, 0, Ctx()), 0);

    // The sequencer saw the experiment's settings, which are back afterwards.
    ASSERT_EQ(during.size(), 5u);
    EXPECT_DOUBLE_EQ(during[0], 40.0);  // 40 µm of the 100 µm field
    EXPECT_DOUBLE_EQ(during[1], 50.0);  // of 80 µm
    EXPECT_DOUBLE_EQ(during[2], 300.0);
    EXPECT_EQ(static_cast<int32_t>(during[3]), 0x101);  // automatic focus off, mosaic bit on
    EXPECT_EQ(static_cast<int32_t>(during[4]), 1);
    EXPECT_EQ(static_cast<int32_t>(acq["WindMode"]), 7);
    EXPECT_EQ(acq["VideoX"].Get(0.0), 11.0);
    EXPECT_EQ(acq["VideoY"].Get(0.0), 12.0);
    EXPECT_EQ(static_cast<int32_t>(acq["ExtMode"]), 0x120);
    EXPECT_EQ(acq["ExtOverlap"].Get(0.0), 5.0);
    EXPECT_FALSE(acq["ExtOverlapY"].Exists());

    // The base name took the next free suffix; its info file is there and the old one kept.
    EXPECT_EQ(kestrola::os::utf16ToUtf8(M().m_ExpBase), (folder / "S1_A").string());
    EXPECT_TRUE(std::filesystem::exists(folder / "S1_A__Info.txt"));
    std::ifstream old(folder / "S1__Info.txt");
    std::string text;
    old >> text;
    EXPECT_EQ(text, "taken");

    // Tiles outside the ellipse are refused; the axes are back after every tile.
    const int32_t wantRes[] = {2, 3, 2, 2, 3, 2, 2, 3, 2};
    for (int32_t i = 0; i < 9; ++i) {
        EXPECT_EQ(results[static_cast<size_t>(i)], wantRes[i]) << i;
        EXPECT_EQ(axesAfter[static_cast<size_t>(i)].front(), -50.0f) << i;
    }
    // Three tiles, each keeping the particle inside its border: three particles in the sample image.
    const int32_t sample = M().m_nSampleImage;
    ASSERT_NE(sample, -1);
    EXPECT_EQ(Data()["ActDataType"]["Gradient"].Get(-1), sample);
    EXPECT_EQ(Read<float>(Data()["Datas"][sample]["PartTable"]).size(), 3u * kColumns);
    EXPECT_EQ(static_cast<int32_t>(Data()["Datas"][sample]["PartMode"]) & 1, 1);
    EXPECT_EQ(Data()["Datas"][sample]["Part"]["Limits"][4].Get(0), 3);
    EXPECT_EQ(M().m_nFoundParticles.load(), 3);
    EXPECT_FALSE(M().m_bMeasuring.load());
    const std::vector<Call> measurements = Requests("Measurement");
    ASSERT_EQ(measurements.size(), 1u + 1u + 3u);  // start, image changed, one per tile
    EXPECT_EQ(measurements[0].numbers.at("Mode"), -1);
    EXPECT_EQ(measurements[1].numbers.at("Mode"), -2);
    EXPECT_EQ(measurements[2].numbers.at("Mode"), 0);  // single spectrum, numbers of points
    EXPECT_EQ(measurements[2].numbers.at("SizeX"), 4);
    EXPECT_EQ(measurements[2].numbers.at("IndexX"), 1);
    EXPECT_EQ(measurements[2].numbers.at("IndexY"), 0);
    EXPECT_EQ(kestrola::os::utf16ToUtf8(measurements[2].name), (folder / "S1_A").string());
    EXPECT_EQ(Requests("Setup").size(), 3u);
}

// The taken names are passed over with one letter A .. X, then with two
// letters AA, BB .. XX; the first free one is the base name.
TEST_F(ExperimentTest, TheExperimentNameTakesTheFirstFreeLetterSuffix) {
    struct Case {
        int32_t taken;  // the first names of the sequence S1, S1_A .. S1_X, S1_AA .. S1_XX
        const char* want;
    };
    const Case cases[] = {{0, "S1"}, {1, "S1_A"}, {2, "S1_B"}, {24, "S1_X"}, {25, "S1_AA"}, {26, "S1_BB"}, {48, "S1_XX"}};
    std::vector<std::string> sequence{"S1"};
    for (int32_t i = 0; i < 24; ++i) sequence.push_back("S1_" + std::string(1, static_cast<char>('A' + i)));
    for (int32_t i = 0; i < 24; ++i) sequence.push_back("S1_" + std::string(2, static_cast<char>('A' + i)));
    const std::u16string base = kestrola::os::utf8ToUtf16((folder / "S1").string());
    for (const Case& c : cases) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        std::filesystem::create_directories(folder);
        for (int32_t i = 0; i < c.taken; ++i)
            std::ofstream(folder / (sequence[static_cast<size_t>(i)] + "__Info.txt")) << "taken";
        M().MakeExperimentName(base);
        EXPECT_EQ(kestrola::os::utf16ToUtf8(M().m_ExpBase), (folder / c.want).string()) << c.taken;
        const std::filesystem::path info = folder / (std::string(c.want) + "__Info.txt");
        EXPECT_TRUE(std::filesystem::exists(info)) << c.taken;
        EXPECT_EQ(std::filesystem::file_size(info, ignored), 0u) << c.taken;
    }
}

// When every suffixed name is taken, the experiment still gets a name of its
// own: no earlier experiment's info file, and so none of its images, is
// reused.
TEST_F(ExperimentTest, WhenEverySuffixIsTakenTheExperimentGetsANameOfItsOwn) {
    std::filesystem::create_directories(folder);
    std::vector<std::string> taken{"S1"};
    for (int32_t i = 0; i < 24; ++i) taken.push_back("S1_" + std::string(1, static_cast<char>('A' + i)));
    for (int32_t i = 0; i < 24; ++i) taken.push_back("S1_" + std::string(2, static_cast<char>('A' + i)));
    for (const std::string& stem : taken) std::ofstream(folder / (stem + "__Info.txt")) << "taken";
    const std::u16string base = kestrola::os::utf8ToUtf16((folder / "S1").string());
    M().MakeExperimentName(base);
    const std::filesystem::path info = kestrola::os::utf16ToUtf8(M().m_ExpBase) + "__Info.txt";
    EXPECT_TRUE(std::filesystem::exists(info));
    EXPECT_EQ(std::filesystem::file_size(info), 0u);
    for (const std::string& stem : taken) {
        EXPECT_NE(kestrola::os::utf16ToUtf8(M().m_ExpBase), (folder / stem).string());
        std::ifstream old(folder / (stem + "__Info.txt"));
        std::string text;
        old >> text;
        EXPECT_EQ(text, "taken") << stem;
    }
    // The next run takes the next free name.
    const std::u16string first = M().m_ExpBase;
    M().MakeExperimentName(base);
    EXPECT_NE(M().m_ExpBase, first);
    EXPECT_TRUE(std::filesystem::exists(kestrola::os::utf16ToUtf8(M().m_ExpBase) + "__Info.txt"));
}

// A selection made on another thread while an idle pass runs is taken up by
// the next pass, although the pass ended after the change.
TEST_F(ExperimentTest, AChangeMadeDuringAnIdlePassIsTakenUpByTheNext) {
    Image(kSurvey, 4, 4, std::vector<float>(16, 90.0f));
    M().m_nSurveyData = kSurvey;
    M().m_bWasRunning = false;
    M().Idle(Ctx());
    M().Idle(Ctx());
    ASSERT_EQ(M().m_nLastSelPart, 0);
    // The survey changes; the pass that follows it up meets a new selection.
    Data()["Datas"][kSurvey]["Title"] = u"Survey";
    M().m_ModuleCall = [this](const char*, const char* command, CVQParList*, CVQStatus*) {
        if (std::string(command) == "Measurement") Settings()["SelPart"] = 3;
        return 0;
    };
    M().Idle(Ctx());
    M().m_ModuleCall = [](const char*, const char*, CVQParList*, CVQStatus*) { return 0; };
    M().Idle(Ctx());
    EXPECT_EQ(M().m_nLastSelPart, 3);
}

// A sample image that cannot be made from the survey is tried again on the
// next idle pass, although the survey did not change; the segmentation hears
// of the image only once it is there.
TEST_F(ExperimentTest, ASampleImageThatCouldNotBeMadeIsTriedAgain) {
    // The data service, with copies refused while `refuse` is set.
    struct RefusingCopies final : ForwardingDocuments {
        int32_t DataOperation(int32_t code, int32_t id, CVQStatus* ctx, CVQVar* outPath, int32_t* outID,
                              int32_t param, const void* text, void* list, void* idList) override {
            if (refuse && (code & 0xFFFF) == VQD_DUPLICATE) {
                if (outID) *outID = -1;
                return E_FAIL;
            }
            return inner->DataOperation(code, id, ctx, outPath, outID, param, text, list, idList);
        }
        bool refuse = true;
    } documents;
    VQServices services = root->Services();
    documents.inner = services.pDocuments;
    services.pDocuments = &documents;
    root->SetServices(services);
    Image(kSurvey, 4, 4, std::vector<float>(16, 90.0f));
    M().m_nSurveyData = kSurvey;
    M().ExperimentIdle(Ctx());
    EXPECT_EQ(M().m_nSampleImage, -1);
    EXPECT_TRUE(Requests("Measurement").empty());
    documents.refuse = false;
    M().ExperimentIdle(Ctx());  // the survey is as it was
    const int32_t sample = M().m_nSampleImage;
    EXPECT_NE(sample, -1);
    ASSERT_EQ(Requests("Measurement").size(), 1u);
    EXPECT_EQ(Requests("Measurement")[0].numbers["Mode"], -2);
    EXPECT_EQ(Requests("Measurement")[0].numbers["DataID"], sample);
    M().ExperimentIdle(Ctx());  // made: not again until the survey changes
    EXPECT_EQ(Requests("Measurement").size(), 1u);
    services.pDocuments = documents.inner;
    root->SetServices(services);
}

// What the idle pass writes itself: the mapping module's data-specific option
// cleared, the full video put back once the clip mode is off, the report's
// area entry dropped when another area becomes active, and the histogram
// data of a particle data that is gone removed.
TEST_F(ExperimentTest, TheIdlePassTidiesUpAfterTheClipModeTheAreaAndVanishedData) {
    const CVQVar par = *Ctx()->m_pParamVars;
    par["Params"]["VQMapping"]["Mode"] = 0x10000005;
    Image(kSample, 2, 2, {1, 2, 3, 4});
    Image(kTile, 2, 2, {9, 9, 9, 9});
    const CVQVar P = Data()["Datas"][kSample];
    P["FullVideo"].CopyFrom(Data()["Datas"][kTile]["Matrix"]);
    Data()["ActDataType"]["Gradient"] = kSample;
    Settings()["Mode"] = 0;  // clip mode off
    const CVQVar reportArea = par["Locals"]["VQReport"]["Temp"]["Area"][static_cast<int32_t>(GetHash("VQParticler"))];
    M().m_bWasRunning = false;
    M().Idle(Ctx());
    EXPECT_EQ(static_cast<int32_t>(par["Params"]["VQMapping"]["Mode"]), 5);
    EXPECT_FALSE(P["FullVideo"].Exists());
    EXPECT_EQ(Read<float>(P["Matrix"]["Axis"][0]["Values"]), (std::vector<float>{9, 9, 9, 9}));
    // Another active area drops the report's entry of the last one.
    reportArea = 1;
    Data()["Areas"]["Spectrum"]["Mode"] = 0;  // the areas at places 0 and 1
    Data()["Areas"]["Video"]["Mode"] = 0;
    Data()["ActArea"] = 0;
    M().Idle(Ctx());
    reportArea = 1;
    M().Idle(Ctx());
    EXPECT_TRUE(reportArea.Exists());  // the same area: kept
    Data()["ActArea"] = 1;
    M().Idle(Ctx());
    EXPECT_FALSE(reportArea.Exists());
    // The particle data gone: its histogram data goes too.
    Data()["Areas"]["HistoGrad"]["Datas"][0]["ID"] = Data()["Datas"][kTile].GetID();
    P.Remove(1);
    M().Idle(Ctx());
    EXPECT_FALSE(Data()["Datas"][kTile].Exists());
}

// The idle pass answers the user's probe move by selecting the nearest
// particle, but not a move the module made itself, nor one during a
// measurement or the pass after it; a change of the finder's colours asks
// for one redraw of the particle data.
TEST_F(ExperimentTest, TheIdlePassFollowsTheUsersProbeAndTheFindersColours) {
    struct CountingRedraws final : ForwardingDocuments {
        int32_t DataOperation(int32_t code, int32_t id, CVQStatus* ctx, CVQVar* outPath, int32_t* outID,
                              int32_t param, const void* text, void* list, void* idList) override {
            if ((code & 0xFFFF) == VQD_REDRAW && id == watched) ++redraws;
            return inner->DataOperation(code, id, ctx, outPath, outID, param, text, list, idList);
        }
        int32_t watched = -1, redraws = 0;
    } documents;
    VQServices services = root->Services();
    documents.inner = services.pDocuments;
    services.pDocuments = &documents;
    root->SetServices(services);
    // Three particles at x = 0, 10 and 20 on the line y = 5.
    Image(kSample, 2, 2, {1, 2, 3, 4});
    std::vector<float> table(static_cast<size_t>(3) * kColumns, 5.0f);
    for (int32_t i = 0; i < 3; ++i) table[static_cast<size_t>(i) * kColumns] = 10.0f * static_cast<float>(i);
    SetFloats(Data()["Datas"][kSample]["PartTable"], table);
    Data()["ActDataType"]["Gradient"] = kSample;
    documents.watched = Data()["Datas"][kSample].GetID();
    Settings()["SelCol"] = 20;  // no order: a row is its particle
    M().m_nVisibleRows = 10;
    M().m_bWasRunning = false;
    const CVQVar probe = Data()["Cursors"]["Probe"]["Values"][0];
    const CVQVar finder = (*Ctx()->m_pParamVars)["Params"]["VQGrainseek"];
    const auto moveProbe = [&](double x) {
        probe["X"][0] = x;
        probe["Y"][0] = 5.0;
        M().Idle(Ctx());
        return static_cast<int32_t>(Settings()["SelPart"]);
    };
    M().Idle(Ctx());
    const int32_t firstRedraws = documents.redraws;  // the colours seen for the first time
    EXPECT_EQ(moveProbe(19.0), 2);
    M().m_bProbeMovedByModule = true;  // a table click placed the probe
    EXPECT_EQ(moveProbe(9.0), 2);
    EXPECT_FALSE(M().m_bProbeMovedByModule);
    EXPECT_EQ(moveProbe(1.0), 0);  // the user's next move
    M().m_bMeasuring = true;
    EXPECT_EQ(moveProbe(11.0), 0);
    M().m_bMeasuring = false;
    EXPECT_EQ(moveProbe(19.0), 0);  // the pass after the measurement
    EXPECT_EQ(moveProbe(9.0), 1);
    EXPECT_EQ(documents.redraws, firstRedraws);
    finder["ColorCenter"] = static_cast<int32_t>(finder["ColorCenter"]) + 7;
    M().Idle(Ctx());
    M().Idle(Ctx());
    EXPECT_EQ(documents.redraws, firstRedraws + 1);
    services.pDocuments = documents.inner;
    root->SetServices(services);
}

// The idle pass follows the selected particle and any change of the particle
// data or the spectra image by noting whether the selected particle is left
// out of the spectra image; a measurement and the pass after it skip that:
// a selection made meanwhile is forgotten, a change of the data is caught up
// after. Each pass fills as many result rows as are visible.
TEST_F(ExperimentTest, TheIdlePassFollowsTheSelectionAndFillsTheVisibleRows) {
    Image(kSample, 2, 2, {1, 2, 3, 4});
    std::vector<float> table(static_cast<size_t>(3) * kColumns, 5.0f);
    for (int32_t i = 0; i < 3; ++i) table[static_cast<size_t>(i) * kColumns] = 10.0f * static_cast<float>(i);
    const CVQVar P = Data()["Datas"][kSample];
    SetFloats(P["PartTable"], table);
    Data()["ActDataType"]["Gradient"] = kSample;
    // A spectra image linked to the particles that leaves particle 1 out.
    Image(kTile, 4, 3, std::vector<float>(12, 1.0f));
    const CVQVar spim = Data()["Datas"][kTile];
    Data()["ActDataType"]["SpIm"] = kTile;
    Data()["Depends"][P.GetID()]["Particle"][0] = spim.GetID();
    spim["SelMode"][0] = 1 << 1;
    Settings()["SelCol"] = 0;
    Settings()["SelPart"] = 0;
    M().m_nLastSelPart = -1;
    std::fill(std::begin(M().m_nLastTreeStamps), std::end(M().m_nLastTreeStamps), -1);
    M().m_nVisibleRows = 2;
    M().m_bWasRunning = false;
    M().Idle(Ctx());
    M().Idle(Ctx());
    EXPECT_EQ(M().m_nRowsFilled.load(), 2);
    Settings()["SelPart"] = 1;
    M().Idle(Ctx());
    EXPECT_EQ(M().m_nSelectedExcluded.load(), 1 << 1);
    Settings()["SelPart"] = 0;
    M().Idle(Ctx());
    EXPECT_EQ(M().m_nSelectedExcluded.load(), 0);

    M().m_bMeasuring = true;
    Settings()["SelPart"] = 1;
    M().Idle(Ctx());
    M().m_bMeasuring = false;
    M().Idle(Ctx());
    EXPECT_EQ(M().m_nSelectedExcluded.load(), 0) << "the pass after the measurement";
    M().Idle(Ctx());
    EXPECT_EQ(M().m_nSelectedExcluded.load(), 0) << "the selection made meanwhile is forgotten";

    M().m_bMeasuring = true;
    spim["SelMode"][0] = 1 << 2;  // now the selected particle 1 is shown, particle 2 left out
    M().Idle(Ctx());
    spim["SelMode"][0] = 1 << 1;  // and particle 1 left out again
    M().Idle(Ctx());
    M().m_bMeasuring = false;
    M().Idle(Ctx());
    EXPECT_EQ(M().m_nSelectedExcluded.load(), 0) << "the pass after the measurement";
    M().Idle(Ctx());
    EXPECT_EQ(M().m_nSelectedExcluded.load(), 1 << 1) << "the change of the spectra image is caught up";

    M().m_nVisibleRows = 0;
    M().Idle(Ctx());
    EXPECT_EQ(M().m_nRowsFilled.load(), 0);
}

TEST_F(ExperimentTest, TheMeasuringModeWordFollowsTheSettings) {
    struct Case {
        int32_t type, mosMode, singMode, map, sizeType;
        int32_t wantMode;  // -100: no request
        double wantX;
    } cases[] = {
        {0, 0, 2, 1, 0, 0x1003, 5},   // mapping over the minimum rectangle, step sizes
        {0, 0, 2, 0, 3, 0x2002, 70},  // size type 3 is a coverage as 2
        {0, 0, 1, 0, 1, 1, 32},       // average spectrum, numbers of points
        {1, 0, 2, 0, 0, -100, 0},     // a mosaic of particles only measures nothing
        {1, 3, 0, 0, 2, 0x2002, 70},
    };
    for (const Case& c : cases) {
        calls.clear();
        Settings()["ExpType"] = c.type;
        Settings()["ExpMosMode"] = c.mosMode;
        Settings()["ExpSingMode"] = c.singMode;
        Settings()["ExpMap"] = c.map;
        Settings()["ExpSizeType"] = c.sizeType;
        Settings()["ExpStepX"] = 5.0;
        Settings()["ExpPointX"] = 32;
        Settings()["ExpCover"] = 70.0;
        M().MeasurementRequest(kTile, 1, 2, Ctx());
        const std::vector<Call> r = Requests("Measurement");
        if (c.wantMode == -100) {
            EXPECT_TRUE(r.empty());
            continue;
        }
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].numbers.at("Mode"), c.wantMode);
        EXPECT_EQ(r[0].numbers.at("SizeX"), c.wantX);
        EXPECT_EQ(r[0].numbers.at("DataID"), kTile);
    }
}

TEST_F(ExperimentTest, ASingleImageRunMeasuresTheActiveImageAndANegativeBorderIsZero) {
    const CVQVar P = Data()["Datas"][kSample];
    P = 0;
    Data()["ActDataType"]["Gradient"] = kSample;
    Settings()["ExpType"] = 0;
    Settings()["ExpSingMode"] = 0;
    Acquisition()["WindMode"] = 4;
    M().Oper(VQI_PARTICLER_MEASUREMENT, 0, Ctx());
    std::vector<Call> r = Requests("Measurement");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1].numbers.at("DataID"), P.GetID());
    EXPECT_EQ(r[1].numbers.at("IndexX"), -1);
    EXPECT_EQ(static_cast<int32_t>(Acquisition()["WindMode"]), 4);
    EXPECT_TRUE(M().m_ExpBase.empty());  // no mapping: no info file, no base name

    Settings()["ExpType"] = 1;
    Settings()["ExpMosMode"] = 0;
    Settings()["Border"] = -3.0;
    M().Oper(VQI_PARTICLER_MEASUREMENT, 0, Ctx());
    EXPECT_EQ(M().m_fTileBorder, 0.0);
    ASSERT_EQ(during.size(), 5u);
    EXPECT_EQ(during[0], 0.0);
    EXPECT_EQ(during[1], 0.0);
    EXPECT_TRUE(M().m_ExpBase.empty());  // particles only, nothing saved
}

// The survey's start takes its numbers inline or from the caller's
// variables, whether or not the address says what it holds; keys of no
// request, the module's own among them, are not served.
TEST_F(ExperimentTest, TheSurveyStartReadsItsNumbersByValueOrByAddress) {
    double minX = -30.5, minY = -20.25, maxX = 30.5;
    int32_t countX = 4;
    CVQParList init("VideoID", CVQPar(kTile), "MinX", CVQPar(static_cast<void*>(&minX)), "MinY",
                    CVQPar::ByPointer(VQ_DOUBLE, &minY), "MaxX", CVQPar::ByPointer(VQ_DOUBLE, &maxX), "MaxY",
                    CVQPar(20.25), "CountX", CVQPar(static_cast<void*>(&countX)), "CountY", CVQPar(int32_t{3}));
    ASSERT_EQ(VQEntryPoint(root, static_cast<int32_t>(GetHash("CallBackVideoInit")), &init, Ctx()), 0);
    CVQVideoGrid g;
    {
        std::lock_guard lock(M().m_Lock);
        g = M().m_Grid;
    }
    EXPECT_EQ(g.first[0], -30.5);
    EXPECT_EQ(g.first[1], -20.25);
    EXPECT_EQ(g.last[0], 30.5);
    EXPECT_EQ(g.last[1], 20.25);
    EXPECT_EQ(g.count[0], 4);
    EXPECT_EQ(g.count[1], 3);

    CVQParList none;
    for (const char* request : {"VQParticler", "PreClose", "Close", "Video"})
        EXPECT_EQ(VQEntryPoint(root, static_cast<int32_t>(GetHash(request)), &none, Ctx()), E_NOTIMPL) << request;
}

// A run takes a new base name, with its info file, only for a mosaic that
// saves its images or measures, or for a mapping of the Grainseek image;
// every other run keeps the base name of the run before.
TEST_F(ExperimentTest, ARunNamesItsExperimentOnlyWhenItsFilesNeedAName) {
    Settings()["ExpImFile"] = kestrola::os::utf8ToUtf16(folder.string()).c_str();
    Settings()["ExpName"] = u"S1";
    const struct {
        int32_t type, set, mosMode, singMode;
        bool named;
    } cases[] = {
        {1, 0, 0, 2, false}, {1, 1, 0, 2, false}, {1, 2, 0, 0, true}, {1, 0, 1, 0, true},
        {0, 2, 3, 1, false}, {0, 0, 0, 2, true},  {2, 0, 0, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.set) + "/" + std::to_string(c.mosMode) + "/" +
                     std::to_string(c.singMode));
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        Settings()["ExpType"] = c.type;
        Settings()["ExpSet"] = c.set;
        Settings()["ExpMosMode"] = c.mosMode;
        Settings()["ExpSingMode"] = c.singMode;
        M().m_ExpBase = u"earlier";
        ASSERT_EQ(M().Oper(VQI_PARTICLER_MEASUREMENT, 0, Ctx()), 0);
        EXPECT_EQ(std::filesystem::exists(folder / "S1__Info.txt"), c.named);
        EXPECT_EQ(kestrola::os::utf16ToUtf8(M().m_ExpBase), c.named ? (folder / "S1").string() : "earlier");
    }
}

TEST_F(ExperimentTest, ATileWithoutAnIdlePassGivesUpAndTheRunPutsTheSettingsBack) {
    Settings()["ExpType"] = 1;
    Settings()["ExpX"] = 300.0;
    Settings()["ExpY"] = 300.0;
    Acquisition()["ExtOverlap"] = 5.0;
    Acquisition()["WindMode"] = 2;
    Image(kTile, 11, 9, std::vector<float>(99, 90.0f), -50, -40, 10);
    Image(kSurvey, 4, 4, std::vector<float>(16, 90.0f));
    M().m_WaitForSample = [](CVQStatus*) {};  // no idle pass makes the sample image
    M().m_nSampleWaitSteps = 3;
    int32_t result = 0;
    sequencer = [&](CVQStatus* ctx) {
        CVQParList init("VideoID", CVQPar(kTile), "MinX", CVQPar(0.0), "MinY", CVQPar(0.0), "MaxX", CVQPar(0.0),
                        "MaxY", CVQPar(0.0), "CountX", CVQPar(int32_t{1}), "CountY", CVQPar(int32_t{1}));
        VQEntryPoint(root, static_cast<int32_t>(GetHash("CallBackVideoInit")), &init, ctx);
        int32_t res = 1;
        CVQParList tile("DataID", CVQPar(kSurvey), "VideoID", CVQPar(kTile), "IndexX", CVQPar(int32_t{0}), "IndexY",
                        CVQPar(int32_t{0}), "ShiftX", CVQPar(3.0), "ShiftY", CVQPar(4.0), "Res",
                        CVQPar::ByPointer(VQ_INT, &res));
        result = VQEntryPoint(root, static_cast<int32_t>(GetHash("CallBackVideo")), &tile, ctx);
    };
    ASSERT_EQ(M().Oper(VQI_PARTICLER_MEASUREMENT, 0, Ctx()), 0);
    EXPECT_EQ(result, E_FAIL);
    ASSERT_EQ(reports.texts.size(), 1u);
    EXPECT_EQ(reports.texts[0], "Grainseek: No sample image was made for the survey");
    EXPECT_EQ(Read<float>(Data()["Datas"][kTile]["Matrix"]["Axis"][1]["Values"]).front(), -50.0f);
    EXPECT_EQ(Acquisition()["ExtOverlap"].Get(0.0), 5.0);
    EXPECT_EQ(static_cast<int32_t>(Acquisition()["WindMode"]), 2);
    EXPECT_FALSE(Acquisition()["ExtOverlapY"].Exists());
    M().m_nSampleWaitSteps = 300;
}

TEST_F(ExperimentTest, ARefusedOrEmptyTileLeavesEverythingAsItWas) {
    Image(kTile, 10, 8, std::vector<float>(80, 1.0f));
    TwoByTwoGridAtTen();
    M().m_nSampleImage = kSample;  // a tile taken would go on to merge
    // Past the last row; a column past the row or before the first, whose
    // index lands on another tile of the grid; a tile of no survey data.
    struct Case {
        int32_t data, ix, iy, wantRes;
    } cases[] = {{kTile, 2, 1, 2}, {kTile, 0, 2, 2}, {kTile, 2, 0, 2}, {kTile, -1, 1, 2}, {kTile, 0, -1, 2},
                 {-1, 1, 1, 3}};
    for (const Case& c : cases) {
        int32_t res = 3;
        EXPECT_EQ(M().CallBackVideo(c.data, kTile, c.ix, c.iy, 5, 5, &res, Ctx()), 0);
        EXPECT_EQ(res, c.wantRes) << c.ix << "," << c.iy;
    }
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(Read<float>(Data()["Datas"][kTile]["Matrix"]["Axis"][1]["Values"]).front(), 0.0f);
}

// The segmentation sees the tile on the stage; afterwards its axes hold
// exactly the values they held before, not the values shifted there and back.
TEST_F(ExperimentTest, ATileGivesItsVideoAxesBackExactly) {
    Image(kTile, 10, 8, std::vector<float>(80, 1.0f), 0.1f, 0.3f, 0.1f);
    TwoByTwoGridAtTen();
    Data()["Datas"][kSample] = 0;
    M().m_nSampleImage = kSample;
    const CVQVar axes = Data()["Datas"][kTile]["Matrix"]["Axis"];
    const std::vector<float> x = Read<float>(axes[1]["Values"]), y = Read<float>(axes[2]["Values"]);
    float seenX = 0, seenY = 0;
    segment = [&](int32_t video, CVQStatus*) {
        seenX = Read<float>(Data()["Datas"][video]["Matrix"]["Axis"][1]["Values"]).front();
        seenY = Read<float>(Data()["Datas"][video]["Matrix"]["Axis"][2]["Values"]).front();
    };
    int32_t res = 3;
    EXPECT_EQ(M().CallBackVideo(kTile, kTile, 0, 0, 1234.567, -987.654, &res, Ctx()), 0);
    EXPECT_EQ(res, 3);
    EXPECT_FLOAT_EQ(seenX, 0.1f + 1234.567f);
    EXPECT_FLOAT_EQ(seenY, 0.3f - 987.654f);
    EXPECT_EQ(Read<float>(axes[1]["Values"]), x);
    EXPECT_EQ(Read<float>(axes[2]["Values"]), y);
}

// The border cuts the particles the next tile to the right or below sees
// whole; the last column and the last row have no such neighbour, so theirs
// are kept.
TEST_F(ExperimentTest, TheLastColumnAndRowKeepTheParticlesInTheirBorder) {
    Image(kTile, 10, 8, std::vector<float>(80, 1.0f));  // x 0 .. 9, y 0 .. 7
    TwoByTwoGridAtTen();
    Data()["Datas"][kSample] = 0;
    M().m_nSampleImage = kSample;
    M().m_fTileBorder = 2;  // limits x 7 and y 5
    segment = [this](int32_t video, CVQStatus*) {
        SetFloats(Data()["Datas"][video]["PartTable"],
                  Records({{1, 1, 2, 2}, {8, 1, 9, 2}, {1, 6, 2, 7}}));  // inside, beyond x, beyond y
    };
    const struct {
        int32_t ix, iy, kept;
    } cases[] = {{0, 0, 1}, {1, 0, 2}, {0, 1, 2}, {1, 1, 3}};
    size_t total = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.ix) + "," + std::to_string(c.iy));
        int32_t res = 3;
        ASSERT_EQ(M().CallBackVideo(kTile, kTile, c.ix, c.iy, 0, 0, &res, Ctx()), 0);
        total += static_cast<size_t>(c.kept);
        EXPECT_EQ(Read<float>(Data()["Datas"][kSample]["PartTable"]).size(), total * kColumns);
    }
}

// With "Auto save images" a tile is saved under the experiment's base name
// with its row and column; a mosaic that measures brings the instrument back
// to video after each tile and waits for its motors to stand, or for the run
// to be stopped. A mosaic of particles only moves nothing.
TEST_F(ExperimentTest, ATileIsSavedByRowAndColumnAndTheMotorsAreAwaitedBackOnVideo) {
    struct Documents final : ForwardingDocuments {
        int32_t DataOperation(int32_t code, int32_t id, CVQStatus* ctx, CVQVar* outPath, int32_t* outID,
                              int32_t param, const void* text, void* list, void* idList) override {
            if ((code & 0xFFFF) == VQD_SAVE) {
                saved.push_back(std::to_string(id) + " " +
                                kestrola::os::utf16ToUtf8(text ? static_cast<const char16_t*>(text) : u""));
                return 0;
            }
            return inner->DataOperation(code, id, ctx, outPath, outID, param, text, list, idList);
        }
        std::vector<std::string> saved;
    } documents;
    // Motors that still move for the first `moving` state queries.
    struct Motors final : IVQMotorService {
        double MoveMotor(const char* motor, CVQStatus*, uint32_t flags, int32_t* state, double*) override {
            if (motor || flags || !state) return 0;
            ++queries;
            *state = queries <= moving ? 1 : 0;
            events->push_back("state");
            return 0;
        }
        int32_t MoveStage(const char* motor, double target, CVQStatus*, uint32_t flags, const char*, double, double,
                          double) override {
            events->push_back(std::string(motor ? motor : "") + " " + std::to_string(target) + " " +
                              std::to_string(flags));
            return 0;
        }
        int32_t JobCount() const override { return 0; }
        int32_t queries = 0, moving = 0;
        std::vector<std::string>* events = nullptr;
    } motors;
    std::vector<std::string> events;
    motors.events = &events;
    VQServices services = root->Services();
    documents.inner = services.pDocuments;
    services.pDocuments = &documents;
    services.pMotors = &motors;
    root->SetServices(services);
    M().m_ModuleCall = [&](const char* module, const char* command, CVQParList* list, CVQStatus* ctx) {
        events.push_back(std::string(module) + " " + command);
        return Record(module, command, list, ctx);
    };
    std::atomic<uint32_t> stopWord{0};
    std::atomic<uint32_t>* const savedWord = Ctx()->m_pStopWord;
    const uint32_t savedMask = Ctx()->m_nStopMask;
    Ctx()->m_pStopWord = &stopWord;
    Ctx()->m_nStopMask = 1;
    int32_t steps = 0, stopAfter = -1;
    M().m_WaitForMotors = [&](CVQStatus*) {
        if (++steps == stopAfter) stopWord = 1;
    };
    Image(kTile, 10, 8, std::vector<float>(80, 1.0f));
    TwoByTwoGridAtTen();
    Data()["Datas"][kSample] = 0;
    M().m_nSampleImage = kSample;
    M().m_ExpBase = kestrola::os::utf8ToUtf16((folder / "S1").string());
    const std::string tile = std::to_string(kTile) + " ";
    const std::string back = "Video " + std::to_string(1.0) + " 0";
    struct Case {
        const char* what;
        int32_t set, mosMode, moving, stopAfter;
        std::vector<std::string> saves, moves;  // the saves; the moves and module calls after the measuring request
        int32_t steps;
    } cases[] = {
        {"saved, the motors awaited", 2, 1, 3, -1, {tile + (folder / "S1_video_01_02.k6i").string()},
         {back, "VQAcquisition Setup", "state", "state", "state", "state"}, 3},
        {"stopped while the motors move", 0, 3, 1000, 2, {}, {back, "VQAcquisition Setup", "state", "state", "state"}, 2},
        {"particles only", 2, 0, 3, -1, {tile + (folder / "S1_video_01_02.k6i").string()}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Settings()["ExpSet"] = c.set;
        Settings()["ExpMosMode"] = c.mosMode;
        motors.queries = 0;
        motors.moving = c.moving;
        stopAfter = c.stopAfter;
        steps = 0;
        stopWord = 0;
        documents.saved.clear();
        events.clear();
        calls.clear();
        int32_t res = 3;
        ASSERT_EQ(M().CallBackVideo(kTile, kTile, 1, 0, 0, 0, &res, Ctx()), 0);
        EXPECT_EQ(documents.saved, c.saves);
        // The moves come after the tile was segmented and measured.
        const auto measured = std::find(events.begin(), events.end(), "VQGrainseek Measurement");
        ASSERT_NE(measured, events.end());
        EXPECT_EQ(std::vector<std::string>(measured + 1, events.end()), c.moves);
        EXPECT_EQ(steps, c.steps);
        if (!c.moves.empty()) {
            ASSERT_EQ(Requests("Setup").size(), 1u);
            EXPECT_EQ(Requests("Setup")[0].numbers.at("Mode"), 15);
        }
    }
    Ctx()->m_pStopWord = savedWord;
    Ctx()->m_nStopMask = savedMask;
    services.pDocuments = documents.inner;
    services.pMotors = saved.pMotors;
    root->SetServices(services);
}

TEST_F(ExperimentTest, ATileWhoseYAxisCannotBeShiftedKeepsItsXAxis) {
    Image(kTile, 10, 8, std::vector<float>(80, 1.0f));
    Data()["Datas"][kTile]["Matrix"]["Axis"][2]["Values"] = 7;  // not a float block
    TwoByTwoGridAtTen();
    int32_t res = 3;
    EXPECT_EQ(M().CallBackVideo(kTile, kTile, 0, 0, 5, 5, &res, Ctx()), E_FAIL);
    EXPECT_EQ(res, 3);
    EXPECT_TRUE(calls.empty());
    const std::vector<float> x = Read<float>(Data()["Datas"][kTile]["Matrix"]["Axis"][1]["Values"]);
    ASSERT_EQ(x.size(), 10u);
    EXPECT_EQ(x.front(), 0.0f);
    EXPECT_EQ(x.back(), 9.0f);
}

}  // namespace

namespace {

// The widgets a panel declares: kind, text and flags.
class Recorder final : public IVQWidger {
public:
    struct Widget {
        int32_t kind;
        std::string text;
        uint32_t flags;
        std::string image;
    };
    int32_t AddWidget(int32_t kind, const void* text, CVQVar*, uint32_t flags, int32_t, int32_t, const char* image,
                      const void*) override {
        widgets.push_back({kind, text ? static_cast<const char*>(text) : "", flags, image ? image : ""});
        return 0;
    }
    int32_t SetCommand(void*, VQCommandProc, int32_t, int32_t, int32_t) override { return 0; }
    int32_t SetProperty(int32_t code, double a, double) override {
        if (code == VQWP_CURRENT_FRAME) recordedBefore.emplace_back(static_cast<int32_t>(a), widgets.size());
        return 0;
    }
    int32_t Count(const std::string& text) const {
        return static_cast<int32_t>(std::count_if(widgets.begin(), widgets.end(), [&](const Widget& w) { return w.text == text; }));
    }
    const Widget* Find(const std::string& text) const {
        for (const Widget& w : widgets)
            if (w.text == text) return &w;
        return nullptr;
    }
    std::vector<Widget> widgets;
    std::vector<std::pair<int32_t, size_t>> recordedBefore;  // section key, widgets declared before it
};

TEST_F(ExperimentTest, TheSetupSectionShowsTheRowsTheSettingsCallFor) {
    struct Case {
        int32_t type, mosMode, singMode, shape, survey, sizeType;
        std::vector<std::string> shown, hidden;
        int32_t saves;
    } cases[] = {
        {1, 0, 0, 0, 0, 0, {"Sample shape", "Survey scan only", "Auto save images"}, {"Map", "Step size", "Full"}, 1},
        {1, 3, 0, 1, 1, 0, {"Map", "Step size(\xB5m)", "Full", "Quadrant"}, {}, 1},
        {0, 0, 0, 0, 0, 0, {"Mode"}, {"Save", "Map", "Sample shape", "Step size"}, 0},
        {0, 0, 2, 0, 0, 3, {"Save", "Map", "Coverage"}, {"Coverage(%)", "Sample shape"}, 1},
        {0, 0, 1, 0, 0, 1, {"No. of points"}, {"Save", "Map"}, 0},
    };
    for (const Case& c : cases) {
        Settings()["ExpType"] = c.type;
        Settings()["ExpMosMode"] = c.mosMode;
        Settings()["ExpSingMode"] = c.singMode;
        Settings()["SampleShape"] = c.shape;
        Settings()["SurvMode"] = c.survey;
        Settings()["ExpSizeType"] = c.sizeType;
        Recorder r;
        ASSERT_EQ(M().BuildExperimentPanel(&r, Ctx()), 0);
        for (const std::string& t : c.shown) EXPECT_TRUE(r.Find(t)) << t << " in case " << c.type << c.mosMode << c.singMode;
        for (const std::string& t : c.hidden) EXPECT_FALSE(r.Find(t)) << t << " in case " << c.type << c.mosMode << c.singMode;
        EXPECT_EQ(r.Count("Save"), c.saves);
        // Groups balance.
        int32_t depth = 0;
        for (const auto& w : r.widgets) depth += w.kind == VQW_KIND_OPEN_GROUP ? 1 : w.kind == VQW_KIND_CLOSE_GROUP ? -1 : 0;
        EXPECT_EQ(depth, 0);
        if (c.type == 1) {
            const auto* images = r.Find("No. of images");
            ASSERT_TRUE(images);
            EXPECT_EQ(images->flags & 0x100, c.survey ? 0u : 0x100u);
        }
        if (c.type == 0 && c.singMode == 2) {
            EXPECT_EQ(r.Find("Save")->flags, 0u);
        }
    }
    // The section is announced under its own key just before its frame.
    Recorder section;
    M().BuildExperimentPanel(&section, Ctx());
    ASSERT_EQ(section.recordedBefore.size(), 1u);
    EXPECT_EQ(section.recordedBefore[0].first, static_cast<int32_t>(GetHash("Setup")));
    EXPECT_EQ(section.recordedBefore[0].second, 0u);
    ASSERT_FALSE(section.widgets.empty());
    EXPECT_EQ(section.widgets[0].kind, VQW_KIND_FRAME);
    EXPECT_EQ(section.widgets[0].text, "Setup");
    // The defaults go only into empty nodes.
    EXPECT_EQ(static_cast<int32_t>(Settings()["ExpCover"]), 100);
    Settings()["ExpName"] = u"Mine";
    Recorder again;
    M().BuildExperimentPanel(&again, Ctx());
    EXPECT_EQ(std::u16string(Settings()["ExpName"].GetWString().c_str()), u"Mine");
}

// The whole section of a mosaic that maps an ellipse, declaration by
// declaration: kind, text or tip, the setting bound, flags, the two value
// words, the identity of each row and the size of each edit field.
TEST_F(ExperimentTest, TheSetupSectionDeclaresEachSettingOnItsOwnNode) {
    Settings()["ExpType"] = 1;
    Settings()["ExpMosMode"] = 3;
    Settings()["SampleShape"] = 1;
    Settings()["SurvMode"] = 0;
    Settings()["ExpSizeType"] = 1;
    struct Row {
        int32_t kind;
        const char* text;  // the text, or the tip of an edit field
        const char* node;  // the setting bound, "" for none
        uint32_t flags;
        int32_t a, b;
        int32_t layout = 0;  // the identity given before it, less the module key
        int32_t size = 0;    // the size property given right after it
    };
    constexpr int32_t O = VQW_KIND_OPEN_GROUP, C = VQW_KIND_CLOSE_GROUP, L = VQW_KIND_LABEL,
                      E = VQW_KIND_EDIT, R = VQW_KIND_RADIO, K = VQW_KIND_COMBO, G = VQW_KIND_GRID;
    constexpr uint32_t row = (1u << 30) | 1;
    const Row expected[] = {
        {VQW_KIND_FRAME, "Setup", "Setup", 0x8400, 2, 0},
        {O, "", "", 0, 0, 0},
        {VQW_KIND_COLLAPSE, "", "Setup", 0x80004, 0, 0},
        {C, "", "", 0, 0, 0},
        {O, "", "", 0, 0, 0},
        {L, "Image type", "", 0, 0, 0},
        {K, "", "ExpType", 0x8000001, -1, 0},
        {O, "", "", 0, 0, 0}, {L, "Single", "", 0, 0, 0}, {L, "Mosaic", "", 0, 0, 0}, {C, "", "", 0, 0, 0},
        {L, "Name", "", 0, 0, 0},
        {E, "Experiment name", "ExpName", 0x8000000, 8, 0},
        {L, "Sample shape", "", 0, 0, 0},
        {K, "", "SampleShape", 0x8000001, 1, 0},
        {O, "", "", 0, 0, 0}, {L, "Rectangle", "", 0, 0, 0}, {L, "Ellipse", "", 0, 0, 0}, {C, "", "", 0, 0, 0},
        {L, "Sample area(\xB5m)", "", 0, 0, 0},
        {G, "", "", row, 100, 0, 2923},
        {O, "", "", 0, 0, 0},
        {E, "Size X", "ExpX", 0x8000001, 5, 0, 0, 3},
        {L, "x", "", 0, 0, 0},
        {E, "Size Y", "ExpY", 0x8000001, 5, 0, 0, 3},
        {C, "", "", 0, 0, 0},
        {L, "Field border(\xB5m)", "", 0, 0, 0},
        {E, "", "Border", 0x8000000, 5, 0},
        {L, "", "", 0, 0, 0},
        {G, "", "", row, 100, 0, 2934},
        {O, "", "", 0, 0, 0},
        {R, "Full", "SampleShape", 0, 2, 0},
        {R, "Quadrant", "SampleShape", 0, 2, 2},
        {C, "", "", 0, 0, 0},
        {L, "", "", 0, 0, 0},
        {VQW_KIND_CHECK, "Survey scan only", "SurvMode", 0, 1, 0},
        {L, "", "", 0, 0, 0},
        {G, "", "", row, 100, 0, 2943},
        {O, "", "", 0, 0, 0},
        {L, "No. of images", "", 0x100, 0, 0},
        {E, "", "SurvIm", 0x8000101, 4, 0, 0, 3},
        {C, "", "", 0, 0, 0},
        {L, "Auto focus video", "", 0, 0, 0},
        {G, "", "", row, 100, 0, 2951},
        {O, "", "", 0, 0, 0},
        {R, "Yes", "ExpSet", 0, 1, 1},
        {R, "No", "ExpSet", 0, 1, 0},
        {C, "", "", 0, 0, 0},
        {L, "Save", "", 0x8000, 0, 0},
        {G, "", "", row, 100, 0, 2958},
        {O, "", "", 0, 0, 0},
        {E, "Save location", "ExpImFile", 0x8000001, 8, 0},
        {VQW_KIND_BUTTON, "...", "", 0, 0, 0},
        {C, "", "", 0, 0, 0},
        {L, "Auto save images", "", 0, 0, 0},
        {G, "", "", row, 100, 0, 2965},
        {O, "", "", 0, 0, 0},
        {R, "Yes", "ExpSet", 0, 2, 2},
        {R, "No", "ExpSet", 0, 2, 0},
        {C, "", "", 0, 0, 0},
        {L, "Mode", "", 0, 0, 0},
        {K, "", "ExpMosMode", 0x8000001, -1, 0},
        {O, "", "", 0, 0, 0},
        {L, "Particle only", "", 0, 0, 0}, {L, "Single spectrum", "", 0, 0, 0},
        {L, "Average spectrum", "", 0, 0, 0}, {L, "Mapping", "", 0, 0, 0},
        {C, "", "", 0, 0, 0},
        {L, "Map", "", 0, 0, 0},
        {K, "", "ExpMap", 0x8000001, -1, 0},
        {O, "", "", 0, 0, 0}, {L, "Particle area only", "", 0, 0, 0}, {L, "Minimum rectangle", "", 0, 0, 0},
        {C, "", "", 0, 0, 0},
        {31, "No. of points", "ExpSizeType", 0, 0, 0},
        {O, "", "", 0, 0, 0},
        {19, "", "", 0x1000, 1, 0},
        {O, "", "", 0, 0, 0},
        {R, "Step size", "ExpSizeType", 0, -1, 0},
        {R, "No. of points", "ExpSizeType", 0, -1, 1},
        {R, "Coverage", "ExpSizeType", 0, -1, 2},
        {C, "", "", 0, 0, 0},
        {C, "", "", 0, 0, 0},
        {G, "", "", row, 100, 0, 3007},
        {O, "", "", 0, 0, 0},
        {E, "Size X", "ExpPointX", 0x8000001, 5, 0, 0, 3},
        {L, "x", "", 0, 0, 0},
        {E, "Size Y", "ExpPointY", 0x8000001, 5, 0, 0, 3},
        {C, "", "", 0, 0, 0},
        {C, "", "", 0, 0, 0},
    };
    kestrola::testing::RecordingWidger r;
    ASSERT_EQ(M().BuildExperimentPanel(&r, Ctx()), 0);
    ASSERT_EQ(r.widgets.size(), std::size(expected));
    const uint32_t key = static_cast<uint32_t>(M().m_nKey);
    for (size_t i = 0; i < std::size(expected); ++i) {
        const Row& want = expected[i];
        const auto& got = r.widgets[i];
        SCOPED_TRACE("declaration " + std::to_string(i) + " " + want.text + " " + want.node);
        EXPECT_EQ(got.kind, want.kind);
        EXPECT_EQ(got.kind == E ? got.tip : got.text, want.text);
        EXPECT_EQ(got.flags, want.flags);
        EXPECT_EQ(got.a, want.a);
        EXPECT_EQ(got.b, want.b);
        EXPECT_EQ(got.layout, want.layout ? static_cast<int32_t>(key + static_cast<uint32_t>(want.layout)) : 0);
        if (*want.node) {
            ASSERT_TRUE(got.hasNode);
            EXPECT_EQ(got.node.GetID(), static_cast<int32_t>(GetHash(want.node)));
            // A setting's widget only writes its node.
            EXPECT_TRUE(got.bound);
            EXPECT_EQ(got.method, nullptr);
            EXPECT_EQ(got.key, static_cast<int32_t>(key));
        } else {
            EXPECT_FALSE(got.hasNode);
        }
        int32_t size = 0;
        for (const auto& property : r.properties)
            if (property.code == VQWP_SIZE && property.after == i + 1) size = static_cast<int32_t>(property.a);
        EXPECT_EQ(size, want.size);
    }
    // The folder chooser of the save location.
    const auto* browse = r.Find(VQW_KIND_BUTTON, "...");
    ASSERT_TRUE(browse);
    EXPECT_EQ(browse->object, &M());
    EXPECT_NE(browse->method, nullptr);
    EXPECT_EQ(browse->p1, VQI_PARTICLER_BROWSE);
    EXPECT_EQ(browse->p2, 0);
    EXPECT_EQ(browse->key,
              static_cast<int32_t>(GetHash("&CVQManager::Oper,GetParam_(VQI_PARTICLER_BROWSE),GetParam_()") + key));
    // The setting nodes lie under the module's parameters.
    EXPECT_EQ(static_cast<int32_t>(Settings()["ExpX"]), 500);
    EXPECT_EQ(static_cast<int32_t>(Settings()["SurvIm"]), 5);
    EXPECT_EQ(static_cast<int32_t>(Settings()["ExpPointY"]), 32);
}

}  // namespace

namespace {

using ParticleViewTest = ExperimentTest;

TEST_F(ParticleViewTest, AnAreaZoomsOntoTheParticleOrShowsItsClip) {
    const CVQVar P = Data()["Datas"][kSample];
    Image(kSample, 100, 40, std::vector<float>(4000, 10.0f));
    Data()["ActDataType"]["Gradient"] = kSample;
    SetFloats(P["PartTable"], Records({{0, 0, 1, 1}, {45, 18, 55, 22}}));
    const CVQVar area = Data()["Areas"]["SpectrumPar1000"];
    auto limits = [&] {
        return std::vector<double>{area["Limits"][1][0].Get(0.0), area["Limits"][1][1].Get(0.0),
                                   area["Limits"][2][0].Get(0.0), area["Limits"][2][1].Get(0.0)};
    };
    ASSERT_EQ(M().ShowParticle(area, 1, false, Ctx()), 0);
    const std::vector<double> zoomed = limits();
    const double want[] = {44.75, 55.25, 14.75, 25.25};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(zoomed[static_cast<size_t>(i)], want[i], 1e-9);
    EXPECT_EQ(area["Datas"][0]["ID"].Get(-1), P.GetID());
    area["Limits"][1][0] = 0.0;
    M().ShowParticle(area, 1, false, Ctx());  // the particle shown already: nothing changes
    EXPECT_EQ(area["Limits"][1][0].Get(-1.0), 0.0);

    // With clips: a clone of the image shows the clip over the clip's own limits.
    P["PartMode"] = 1;
    std::vector<int32_t> clip((36 + 3) / 4 + 8, 0);
    clip[0] = clip[1] = 6;
    reinterpret_cast<uint8_t*>(&clip[2])[7] = 200;
    {
        BlockAccess video(P["PartVideo"], VQT_NEW_BLOCK, VQ_INT, static_cast<int32_t>(clip.size()));
        std::copy(clip.begin(), clip.end(), static_cast<int32_t*>(video.data()));
        BlockAccess shift(P["PartVideoShift"], VQT_NEW_BLOCK, VQ_INT, 2);
        static_cast<int32_t*>(shift.data())[0] = static_cast<int32_t*>(shift.data())[1] = 0;
    }
    SetFloats(P["PartVideoLim"], {0, 0, 1, 1, 44, 15, 56, 27});
    M().ShowParticle(area, 0, false, Ctx());  // another particle first
    ASSERT_EQ(M().ShowParticle(area, 1, false, Ctx()), 0);
    const std::vector<double> framed = limits();
    const double wantFramed[] = {44, 56, 15, 27};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(framed[static_cast<size_t>(i)], wantFramed[i], 1e-9);
    const int32_t clone = area["Datas"][0]["ID"].Get(-1);
    ASSERT_NE(clone, P.GetID());
    const CVQVar C = Data()["Datas"][clone];
    EXPECT_EQ(C["PartClone"].Get(0), P.GetID());
    const std::vector<float> x = Read<float>(C["Matrix"]["Axis"][1]["Values"]);
    ASSERT_EQ(x.size(), 6u);
    EXPECT_EQ(x.front(), 44.0f);
    EXPECT_EQ(x.back(), 56.0f);
    const std::vector<float> pixels = GreyLines(C, 6);
    ASSERT_EQ(pixels.size(), 36u);
    EXPECT_EQ(pixels[7], 200.0f);  // second row, second column
    EXPECT_EQ(pixels[8], 0.0f);
    EXPECT_EQ(area["Datas"].GetSize(), 1) << "the full image's layer made way for the clone";
    M().ShowParticle(area, 0, false, Ctx());
    EXPECT_EQ(area["Datas"][0]["ID"].Get(-1), clone);  // the clone is used again
    // A clone deleted meanwhile: a new one takes its layer's place.
    C.Remove(1);
    ASSERT_EQ(M().ShowParticle(area, 1, false, Ctx()), 0);
    const int32_t again = area["Datas"][0]["ID"].Get(-1);
    EXPECT_NE(again, P.GetID());
    EXPECT_TRUE(Data()["Datas"][again].Exists());
    EXPECT_EQ(Data()["Datas"][again]["PartClone"].Get(0), P.GetID());
    EXPECT_EQ(area["Datas"].GetSize(), 1);

    // While an experiment runs, a particle whose clip is not ready shows nothing new.
    M().m_bMeasuring = true;
    M().m_nClipsReady = 1;
    area["Limits"][1][0] = -7.0;
    M().ShowParticle(area, 1, false, Ctx());
    EXPECT_EQ(area["Limits"][1][0].Get(0.0), -7.0);
    M().m_bMeasuring = false;
}

// In place (printing, the idle driver) the particle image itself takes the
// clip, its full image kept once in "FullVideo", whatever the area showed
// and however far the experiment is; a clip whose block ends early has
// zeros past its stored bytes. An area showing a clone of another particle
// image drops that clone for one of this image, and a table that is not of
// floats fails.
TEST_F(ParticleViewTest, InPlaceTheImageTakesTheClipAndAnAreaDropsAnotherImagesClone) {
    const CVQVar P = Data()["Datas"][kSample];
    Image(kSample, 100, 40, std::vector<float>(4000, 10.0f));
    Data()["ActDataType"]["Gradient"] = kSample;
    SetFloats(P["PartTable"], Records({{0, 0, 1, 1}, {45, 18, 55, 22}}));
    P["PartMode"] = 1;
    {
        // A 6 x 6 clip with only 8 of its 36 bytes in the block.
        BlockAccess video(P["PartVideo"], VQT_NEW_BLOCK, VQ_INT, 4);
        auto* words = static_cast<int32_t*>(video.data());
        words[0] = words[1] = 6;
        std::memset(words + 2, 0xC8, 8);
        BlockAccess shift(P["PartVideoShift"], VQT_NEW_BLOCK, VQ_INT, 2);
        static_cast<int32_t*>(shift.data())[0] = static_cast<int32_t*>(shift.data())[1] = 0;
    }
    SetFloats(P["PartVideoLim"], {0, 0, 1, 1, 44, 15, 56, 27});
    auto limits = [](const CVQVar& area) {
        return std::vector<double>{area["Limits"][1][0].Get(0.0), area["Limits"][1][1].Get(0.0),
                                   area["Limits"][2][0].Get(0.0), area["Limits"][2][1].Get(0.0)};
    };
    const CVQVar cell = Data()["Areas"]["PrintCell"];
    cell["PointsMode"] = 0x21;
    cell["Temp"]["PartIndex"] = 1;
    M().m_bMeasuring = true;
    M().m_nClipsReady = 0;
    ASSERT_EQ(M().ShowParticle(cell, 1, true, Ctx()), 0);
    M().m_bMeasuring = false;
    EXPECT_EQ(cell["PointsMode"].Get(0), 0x21);
    EXPECT_EQ(cell["Axis"]["Mode"].Get(0) & 6, 6);
    EXPECT_EQ(cell["Temp"]["PartIndex"].Get(-1), 1);
    EXPECT_EQ(limits(cell), (std::vector<double>{44, 56, 15, 27}));
    EXPECT_EQ(Read<float>(P["FullVideo"]["Axis"][1]["Values"]).size(), 100u);
    const std::vector<float> x = Read<float>(P["Matrix"]["Axis"][1]["Values"]);
    const std::vector<float> y = Read<float>(P["Matrix"]["Axis"][2]["Values"]);
    ASSERT_EQ(x.size(), 6u);
    ASSERT_EQ(y.size(), 6u);
    EXPECT_EQ(x[1], 44.0f + 12.0f / 5);
    EXPECT_EQ(y.back(), 27.0f);
    std::vector<float> want(36, 0.0f);
    std::fill_n(want.begin(), 8, 200.0f);
    EXPECT_EQ(GreyLines(P, 6), want);
    // Another particle in place: the full image kept first stays.
    ASSERT_EQ(M().ShowParticle(cell, 0, true, Ctx()), 0);
    EXPECT_EQ(Read<float>(P["FullVideo"]["Axis"][1]["Values"]).size(), 100u);
    EXPECT_EQ(limits(cell), (std::vector<double>{0, 1, 0, 1}));

    // A row area showing a clone of another particle image: that clone goes,
    // a clone of this image takes its place; the row order picks the particle.
    const CVQVar other = Data()["Datas"][kTile];
    Image(kTile, 6, 6, std::vector<float>(36, 1.0f));
    other["PartClone"] = kSurvey;
    const int32_t otherID = other.GetID();
    const CVQVar row = Data()["Areas"]["SpectrumPar1001"];
    row["Datas"][otherID]["ID"] = otherID;
    row["PointsMode"] = 0x21;
    {
        std::lock_guard lock(M().m_Lock);
        M().m_RowOrder = {1, 0};
    }
    ASSERT_EQ(M().ShowParticle(row, 0, false, Ctx()), 0);
    EXPECT_FALSE(other.Exists());
    EXPECT_FALSE(row["PointsMode"].Exists());
    EXPECT_EQ(row["Temp"]["PartIndex"].Get(-1), 1);
    const int32_t clone = row["Datas"][0]["ID"].Get(-1);
    ASSERT_NE(clone, -1);
    ASSERT_NE(clone, P.GetID());
    EXPECT_EQ(Data()["Datas"][clone]["PartClone"].Get(0), P.GetID());
    EXPECT_EQ(Data()["Datas"][clone]["Mode"].Get(0) & 5, 5);
    EXPECT_EQ(row["Datas"].GetSize(), 1);
    EXPECT_EQ(limits(row), (std::vector<double>{44, 56, 15, 27}));

    // A particle table of another kind than floats.
    {
        BlockAccess words(P["PartTable"], VQT_NEW_BLOCK, VQ_INT, 30);
        std::fill_n(static_cast<int32_t*>(words.data()), 30, 0);
    }
    row["Temp"]["PartIndex"] = -1;
    EXPECT_EQ(M().ShowParticle(row, 1, false, Ctx()), E_FAIL);
}

TEST_F(ParticleViewTest, ARowOfAMatrixBecomesOneSpectrum) {
    Image(kTile, 5, 4, {0, 1, 2, 3, 4, 10, 11, 12, 13, 14, 20, 21, 22, 23, 24, 30, 31, 32, 33, 34});
    const CVQVar source = Data()["Datas"][kTile], target = Data()["Datas"][kSample];
    target = 0;
    struct Case {
        int32_t maxRow, row;
        float first, last;
    } cases[] = {{0, 2, 20, 24}, {-1, 3, 30, 34}, {1, 2, 0, 0},
                 {INT32_MAX, 3, 30, 34},  // the largest "MaxRow" limits nothing
                 {0, 9, 0, 0}};
    for (const Case& c : cases) {
        source["Temp"]["MaxRow"] = c.maxRow;
        ASSERT_EQ(M().CopyMatrixRow(source, target, c.row), 0);
        const std::vector<float> line = Read<float>(target["Matrix"]["Axis"][0]["Values"]);
        ASSERT_EQ(line.size(), 5u);
        EXPECT_EQ(line.front(), c.first) << c.row;
        EXPECT_EQ(line.back(), c.last) << c.row;
    }
    EXPECT_EQ(Read<float>(target["Matrix"]["Axis"][1]["Values"]).size(), 5u);
    // A single spectrum as source changes nothing.
    Image(kSurvey, 5, 1, {9, 9, 9, 9, 9});
    M().CopyMatrixRow(Data()["Datas"][kSurvey], target, 0);
    EXPECT_EQ(Read<float>(target["Matrix"]["Axis"][0]["Values"]).back(), 0.0f);

    // Lines of a byte image are read as its bytes, not as floats.
    Image(kTile, 5, 4, std::vector<float>(20, 0.0f));
    source["Temp"]["MaxRow"] = 0;
    {
        BlockAccess pixels(source["Matrix"]["Axis"][0]["Values"], VQT_NEW_BLOCK, VQ_GRAY, 20);
        auto* bytes = static_cast<uint8_t*>(pixels.data());
        for (int32_t i = 0; i < 20; ++i) bytes[i] = static_cast<uint8_t>(10 * i);
    }
    ASSERT_EQ(M().CopyMatrixRow(source, target, 3), 0);
    EXPECT_EQ(Read<float>(target["Matrix"]["Axis"][0]["Values"]),
              (std::vector<float>{150, 160, 170, 180, 190}));
    // A block that holds no lines of values is an error, with zeros in the spectrum.
    {
        BlockAccess words(source["Matrix"]["Axis"][0]["Values"], VQT_NEW_BLOCK, VQ_INT, 20);
        std::fill_n(static_cast<int32_t*>(words.data()), 20, 7);
    }
    EXPECT_EQ(M().CopyMatrixRow(source, target, 1), E_FAIL);
}

TEST_F(ParticleViewTest, EachParticleDataKeepsItsFinderSettings) {
    const CVQVar G = (*Ctx()->m_pParamVars)["Params"]["VQGrainseek"];
    G["UserMode"] = 1;
    const CVQVar A = Data()["Datas"][kSample], B = Data()["Datas"][kTile];
    A = 0;
    B = 0;
    B["PartPar"]["ThrMode"] = 2;
    B["PartPar"]["MinArea"] = 7.5;
    B["PartPar"]["ProcMethod"][0] = 4;
    B["PartPar"]["ProcSize"][0] = 3;
    B["PartPar"]["Values"][1] = 99.0;
    M().m_nLastPartParKey = -1;
    G["ThrMode"] = 1;
    M().ExchangeFinderSettings(A, Ctx());  // A becomes active: it has nothing stored
    EXPECT_EQ(static_cast<int32_t>(G["ThrMode"]), 1);
    M().ExchangeFinderSettings(A, Ctx());  // then its settings follow the panel
    EXPECT_EQ(A["PartPar"]["ThrMode"].Get(0), 1);
    M().ExchangeFinderSettings(B, Ctx());  // B's stored settings come back
    EXPECT_EQ(static_cast<int32_t>(G["ThrMode"]), 2);
    EXPECT_EQ(G["MinArea"].Get(0.0), 7.5);
    EXPECT_EQ(G["ProcMethod"][0].Get(0), 4);
    EXPECT_EQ(Data()["Cursors"]["HistoGrad"]["Values"][3]["Bin"][1].Get(0.0), 99.0);
    EXPECT_EQ(A["PartPar"]["ThrMode"].Get(0), 1);  // A keeps its own
}

TEST_F(ParticleViewTest, TheParticleImageAreaKeepsOnlyLinkedImages) {
    const CVQVar P = Data()["Datas"][kSample];
    P = 0;
    const CVQVar links = Data()["Depends"][P.GetID()]["Particle"];
    links[0] = 0x40001;
    links[1] = 0x40002;
    const CVQVar area = Data()["Areas"]["SpImP"];
    // The entries 0 and 2 belong to another particle data; the active entry
    // is followed by what it is, not by its place, as the entries before it go.
    struct Case {
        int32_t active, current;
        int32_t wantActive, wantCurrent;
    };
    for (const Case c : {Case{0, 0x50000, 0, 0x40002},    // the active entry removed
                         Case{2, 0x50001, 0, 0x40002},    // removed after the first went
                         Case{1, 0x40002, 0, 0x40002},    // kept, one place up
                         Case{1, 0x50000, 0, 0x40002}}) {  // kept; the current image was another's
        area["Datas"].Remove(1);
        area["Datas"][0]["id"] = 0x50000;
        area["Datas"][1]["id"] = 0x40002;
        area["Datas"][2]["id"] = 0x50001;
        area["ActData"] = c.active;
        Data()["ActDataType"]["SpIm"] = c.current;
        M().KeepParticleImageArea(P, Ctx());
        ASSERT_EQ(area["Datas"].GetSize(), 1);
        EXPECT_EQ(area["Datas"][0]["id"].Get(-1), 0x40002);
        EXPECT_EQ(Data()["ActDataType"]["SpIm"].Get(-1), c.wantCurrent) << c.active;
        EXPECT_EQ(area["ActData"].Get(-1), c.wantActive) << c.active;
    }
}

// An area left with no image of the particle data shows every linked image
// again, and the last one becomes the active entry and the current image.
TEST_F(ParticleViewTest, AnEmptiedParticleImageAreaShowsEveryLinkedImage) {
    const CVQVar P = Data()["Datas"][kSample];
    P = 0;
    const CVQVar links = Data()["Depends"][P.GetID()]["Particle"];
    const CVQVar area = Data()["Areas"]["SpImP"];
    area["Type"] = "SpIm";
    for (const int32_t id : {0x40001, 0x40002}) {
        const CVQVar image = Data()["Datas"][id];
        image = 0;
        image["Type"] = "SpIm";
        links[links.GetSize()] = id;
    }
    area["Datas"][0]["id"] = 0x50000;  // another particle data's image
    area["ActData"] = 0;
    Data()["ActDataType"]["SpIm"] = 0x50000;
    M().KeepParticleImageArea(P, Ctx());
    ASSERT_EQ(area["Datas"].GetSize(), 2);
    EXPECT_EQ(area["Datas"][0]["id"].Get(-1), 0x40001);
    EXPECT_EQ(area["Datas"][1]["id"].Get(-1), 0x40002);
    EXPECT_EQ(area["ActData"].Get(-1), 1);
    EXPECT_EQ(Data()["ActDataType"]["SpIm"].Get(-1), 0x40002);
}

// Without bit 0 of the finder's "UserMode", the stored finder settings are
// neither written nor read.
TEST_F(ParticleViewTest, WithoutTheFindersUserModeBitNoFinderSettingsAreExchanged) {
    const CVQVar G = (*Ctx()->m_pParamVars)["Params"]["VQGrainseek"];
    G["UserMode"] = 2;
    G["ThrMode"] = 1;
    const CVQVar B = Data()["Datas"][kTile];
    B = 0;
    B["PartPar"]["ThrMode"] = 2;
    Data()["ActDataType"]["Gradient"] = kTile;
    M().m_nLastPartParKey = -1;
    for (int pass = 0; pass < 2; ++pass) {
        M().Idle(Ctx());
        EXPECT_EQ(static_cast<int32_t>(G["ThrMode"]), 1) << pass;
        EXPECT_EQ(B["PartPar"]["ThrMode"].Get(0), 2) << pass;
    }
    EXPECT_EQ(M().m_nLastPartParKey, -1);
}

}  // namespace

namespace {

// A drawer that notes boxes, labels and the balance of style selections.
class NotingDrawer final : public IVQDrawer {
public:
    int32_t ValueToPixel(double value, int32_t) override { return static_cast<int32_t>(value * 10); }
    double PixelToValue(int32_t pixel, int32_t) override { return pixel / 10.0; }
    void DrawBox(double x1, double y1, double x2, double y2, uint32_t flags) override {
        boxes.push_back({x1, y1, x2, y2, static_cast<double>(flags)});
    }
    int32_t DrawCurve(POINT*, float*, int32_t, double, uint32_t) override { return 0; }
    HGDIOBJ SelectStyle(CVQVar*, CVQVar*, int32_t, int32_t, int32_t, uint32_t, void**) override {
        ++selected;
        return 0;
    }
    void RestoreStyle(uint32_t, HGDIOBJ, void*) override { --selected; }
    int32_t AxisSpan(CVQVar*, POINT**, int32_t*) override { return 0; }
    int32_t DrawShape(int32_t, int32_t, double, double, double, double) override { return 0; }
    void BuildPalette(uint8_t**, int32_t) override {}
    void Project3D(double, double, double, int32_t*, int32_t*, double*, int32_t) override {}
    void DrawLabel(int32_t x, int32_t y, const char* text, uint32_t flags, const char*, double, RECT*) override {
        labels.push_back(std::to_string(x) + "," + std::to_string(y) + ":" + text + "/" + std::to_string(flags));
    }
    void TextExtent(const char*, SIZE*, uint32_t) override {}
    std::vector<std::array<double, 5>> boxes;
    std::vector<std::string> labels;
    int32_t selected = 0;
};

using SchemaTest = ExperimentTest;

TEST_F(SchemaTest, TheSampleImageShowsItsTilesAndParticles) {
    const CVQVar D = Data()["Datas"][kSample];
    D = 0;
    D["PartMode"] = 1;
    D["ExpX"] = 1000.0;
    D["ExpY"] = 1000.0;
    const CVQVar limits = D["Part"]["Limits"];
    const double grid[] = {-100, -100, 100, 100, 3, 3, 100, 100, 4, 0};
    for (int32_t i = 0; i < 10; ++i) limits[i] = grid[i];
    SetFloats(D["PartTable"], Records({{1, 1, 3, 3}, {5, 5, 7, 7}}));
    const CVQVar G = (*Ctx()->m_pParamVars)["Params"]["VQGrainseek"];
    struct Case {
        const char* area;
        int32_t areaMode, colorMode;
        size_t boxes;
        std::vector<std::string> labels;
        int32_t result;
    } cases[] = {
        {"VideoP", 2, 0, 5 + 2, {}, 0},                      // tiles 0 .. 4, two centre marks
        {"VideoP", 2, 0x1008, 5, {"20,20:1/9", "60,60:2/9"}, 0},  // numbers only, at the centres
        {"VideoP", 0, 0x1000, 2, {"29,20:1/8", "69,60:2/8"}, 0},  // beside the marks
        {"VideoP", 2, 8, 5, {}, 0},                          // no marks: the table is not read
        {"Photo", 2, 0, 0, {}, 0},                           // another area is left alone
    };
    for (const Case& c : cases) {
        NotingDrawer drawer;
        drawer.m_nStyle = 1;
        drawer.m_Area = Data()["Areas"][c.area];
        drawer.m_Area["PartMode"] = c.areaMode;
        drawer.m_Area["PointsMode"] = 0x21;
        G["ColorMode"] = c.colorMode;
        EXPECT_EQ(M().PaintSchema(D, &drawer, Ctx()), c.result);
        EXPECT_EQ(drawer.boxes.size(), c.boxes) << c.area << " " << c.colorMode;
        EXPECT_EQ(drawer.labels, c.labels);
        EXPECT_EQ(drawer.selected, 0);
        EXPECT_EQ(static_cast<int32_t>(drawer.m_Area["PointsMode"]), std::string(c.area) == "VideoP" ? 1 : 0x21);
    }
    // The first tile's outline, in data units.
    NotingDrawer drawer;
    drawer.m_nStyle = 1;
    drawer.m_Area = Data()["Areas"]["VideoP"];
    drawer.m_Area["PartMode"] = 2;
    G["ColorMode"] = 8;
    M().PaintSchema(D, &drawer, Ctx());
    ASSERT_FALSE(drawer.boxes.empty());
    EXPECT_EQ(drawer.boxes[0], (std::array<double, 5>{-150, -150, -50, -50, 3}));
    // Without a table while marks are asked for: a failure, the styles given back.
    D["PartTable"].Remove(1);
    G["ColorMode"] = 0;
    NotingDrawer bare;
    bare.m_nStyle = 1;
    bare.m_Area = Data()["Areas"]["VideoP"];
    EXPECT_EQ(M().PaintSchema(D, &bare, Ctx()), E_FAIL);
    EXPECT_EQ(bare.selected, 0);
}

// The area's point display follows its particle mode: "PointsMode" is
// exactly 32 with bit 3 of "PartMode", else loses bit 5, also when the
// module's mode or a data that no experiment made draws nothing. A drawer
// that is no image, or one with bit 0x200000, leaves the area alone.
TEST_F(SchemaTest, ThePointDisplayOfTheAreaFollowsItsParticleMode) {
    const CVQVar D = Data()["Datas"][kSample];
    D = 0;
    D["ExpX"] = 1000.0;
    D["ExpY"] = 1000.0;
    const double grid[] = {-100, -100, 100, 100, 3, 3, 100, 100, 8, 0};
    for (int32_t i = 0; i < 10; ++i) D["Part"]["Limits"][i] = grid[i];
    (*Ctx()->m_pParamVars)["Params"]["VQGrainseek"]["ColorMode"] = 8;
    struct Case {
        const char* what;
        uint32_t drawerStyle;
        int32_t moduleMode, dataMode, areaMode;
        int32_t pointsMode;  // after the pass, from 0x25
        size_t boxes;
    } cases[] = {
        {"points shown", 1, 0, 1, 8 | 2, 32, 9},
        {"no points", 1, 0, 1, 2, 0x05, 9},
        {"module off", 1, 1, 1, 8 | 2, 0x05, 0},
        {"no experiment's data", 1, 0, 0, 8 | 2, 0x05, 0},
        {"no image", 0, 0, 1, 8 | 2, 0x25, 0},
        {"style 0x200000", 0x200001, 0, 1, 8 | 2, 0x25, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Settings()["Mode"] = c.moduleMode;
        D["PartMode"] = c.dataMode;
        NotingDrawer drawer;
        drawer.m_nStyle = c.drawerStyle;
        drawer.m_Area = Data()["Areas"]["VideoP"];
        drawer.m_Area["PartMode"] = c.areaMode;
        drawer.m_Area["PointsMode"] = 0x25;
        EXPECT_EQ(M().PaintSchema(D, &drawer, Ctx()), 0);
        EXPECT_EQ(static_cast<int32_t>(drawer.m_Area["PointsMode"]), c.pointsMode);
        EXPECT_EQ(drawer.boxes.size(), c.boxes);
        EXPECT_EQ(drawer.selected, 0);
    }
    Settings()["Mode"] = 0;
}

// A survey of a grid at the drawing limit of 256 x 256 tiles is drawn in
// one pass over the tiles: the tiles drawn are those the sample keeps, the
// first, the last and one in three of the rest in between.
TEST_F(SchemaTest, ASurveyOfTheLargestGridIsDrawnInOnePass) {
    const CVQVar D = Data()["Datas"][kSample];
    D = 0;
    D["PartMode"] = 1;
    D["ExpX"] = 1000.0;
    D["ExpY"] = 1000.0;
    const int32_t survey = 65536 / 3;
    const double grid[] = {-400, -400, 400, 400, 256, 256, 1, 1, 65535, survey};
    for (int32_t i = 0; i < 10; ++i) D["Part"]["Limits"][i] = grid[i];
    (*Ctx()->m_pParamVars)["Params"]["VQGrainseek"]["ColorMode"] = 8;
    NotingDrawer drawer;
    drawer.m_nStyle = 1;
    drawer.m_Area = Data()["Areas"]["VideoP"];
    drawer.m_Area["PartMode"] = 2;
    // Its time is measured by the particle benchmark (SchemaSurveyOfTheLargestGrid).
    EXPECT_EQ(M().PaintSchema(D, &drawer, Ctx()), 0);
    EXPECT_EQ(drawer.boxes.size(), static_cast<size_t>(survey));
    ASSERT_FALSE(drawer.boxes.empty());
    EXPECT_EQ(drawer.boxes.front()[0], -400.5);
    EXPECT_EQ(drawer.boxes.back()[2], 400.5);
}

}  // namespace

namespace {

class TableMouseTest : public ExperimentTest {
protected:
    // Sixteen columns of 50 pixels under a header 20 high.
    void EvenColumns() {
        CVQTableLayout& L = M().m_Layout;
        L = CVQTableLayout{};
        for (int32_t c = 0; c < 16; ++c) {
            L.widths[c] = 50;
            L.borders[c] = 50 * c;
        }
        L.borders[16] = 800;
        L.headerHeight = 20;
    }
};

TEST_F(TableMouseTest, HeaderClicksSortAndBordersDragToAWidth) {
    kestrola::ui::ensureApplication();
    EvenColumns();
    const int32_t areaHeader = 50 * 5 + 25;  // column 5: feature 2, "Area"
    Settings()["SelCol"] = 0;
    Settings()["SelMode"] = 0;
    M().TableMouse(1, 0x201, areaHeader, 10, Ctx());
    EXPECT_EQ(static_cast<int32_t>(Settings()["SelCol"]), 2);
    M().TableMouse(1, 0x201, areaHeader, 10, Ctx());  // the sorted column again: the other direction
    EXPECT_EQ(static_cast<int32_t>(Settings()["SelMode"]), 1 << 2);
    M().TableMouse(1, 0x203, areaHeader, 10, Ctx());
    EXPECT_EQ(static_cast<int32_t>(Settings()["SelHist"]), 2);

    struct Case {
        int32_t to, width;
    } cases[] = {{201 + 30, 80}, {201 + 400, 300}, {201 - 400, 5}};
    for (const Case& c : cases) {
        M().TableMouse(0, 0x201, 201, 10, Ctx());  // near border 4, the right edge of column 3
        EXPECT_EQ(M().m_nDraggedBorder, 4);
        M().TableMouse(0, 0x200, c.to, 10, Ctx());
        M().TableMouse(0, 0x202, c.to, 10, Ctx());
        EXPECT_EQ(M().m_nDraggedBorder, 0);
        EXPECT_EQ(Data()["Locals"][static_cast<int32_t>(GetHash("VQParticler"))]["Size"][3].Get(0), c.width);
    }
    // A header cell's button down near a border does not sort (a = 1 stops there).
    Settings()["SelCol"] = 7;
    M().TableMouse(1, 0x201, 251, 10, Ctx());
    EXPECT_EQ(static_cast<int32_t>(Settings()["SelCol"]), 7);
}

// The end of a border drag redraws the main window as well as the table.
TEST_F(TableMouseTest, TheEndOfADragRedrawsTheMainWindow) {
    namespace ui = kestrola::ui;
    ui::ensureApplication();
    if (!ui::IsWindowClassRegistered(u"ParticlerTestMain"))
        ui::RegisterWindowClass(
            u"ParticlerTestMain",
            [](HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
                return ui::DefWindowProcW(window, message, wParam, lParam);
            },
            0xFFFFFF, 0);
    const HWND main = ui::CreateWindowExW(0, u"ParticlerTestMain", u"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                          200, 100, 0, 0);
    ASSERT_TRUE(main);
    ASSERT_TRUE(root->Calls().Register(VQR_MAIN_WINDOW, VQCallLock::Unlocked, [main](VQGeneralCall&, int32_t& r) {
        r = static_cast<int32_t>(main);
        return true;
    }));
    EvenColumns();
    ui::FlushWindowEvents();
    ASSERT_FALSE(ui::windowObject(main)->invalid);
    M().TableMouse(0, 0x201, 201, 10, Ctx());
    M().TableMouse(0, 0x202, 231, 10, Ctx());
    EXPECT_TRUE(ui::windowObject(main)->invalid);
    root->Calls().Register(VQR_MAIN_WINDOW, VQCallLock::Unlocked, {});
    ui::DestroyWindow(main);
}

// The table's mouse command takes the pointer's place from the system, in
// the table window's client pixels: from the first use on, a press on a
// column border starts its drag and the release there sets the column's
// width, as a later press does.
TEST_F(TableMouseTest, APressOnABorderDragsFromTheFirstUseOn) {
    namespace ui = kestrola::ui;
    ui::ensureApplication();
    if (!ui::IsWindowClassRegistered(u"ParticlerTestTable"))
        ui::RegisterWindowClass(
            u"ParticlerTestTable",
            [](HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
                return ui::DefWindowProcW(window, message, wParam, lParam);
            },
            0xFFFFFF, 0);
    const HWND table = ui::CreateWindowExW(0, u"ParticlerTestTable", u"", WS_POPUP | WS_VISIBLE, 40, 30,
                                           800, 100, 0, 0);
    ASSERT_TRUE(table);
    const uint32_t saved = M().m_hTableWindow;
    M().m_hTableWindow = static_cast<uint32_t>(table);
    EvenColumns();
    MSG current{};
    ASSERT_TRUE(root->Calls().Register(VQR_LAYOUT_INFO, VQCallLock::Unlocked, [&current](VQGeneralCall& c, int32_t&) {
        if (c.p1) *static_cast<MSG**>(c.p1) = &current;
        return true;
    }));
    const CVQVar size = Data()["Locals"][static_cast<int32_t>(GetHash("VQParticler"))]["Size"][3];
    for (const int32_t travel : {30, 60}) {
        ui::SimulateMouse(table, WM_LBUTTONDOWN, POINT{201, 10}, MK_LBUTTON);  // on border 4
        current.message = 0x201;
        M().Oper(VQI_PARTICLER_CURSOR, 0, Ctx());
        EXPECT_EQ(M().m_nDraggedBorder, 4) << travel;
        ui::SimulateMouse(table, WM_LBUTTONUP, POINT{201 + travel, 10});
        current.message = 0x202;
        M().Oper(VQI_PARTICLER_CURSOR, 0, Ctx());
        EXPECT_EQ(size.Get(0), 50 + travel) << travel;
    }
    root->Calls().Register(VQR_LAYOUT_INFO, VQCallLock::Unlocked, {});
    M().m_hTableWindow = saved;
    ui::DestroyWindow(table);
}

// A single click on a header cell redraws the table window and the cells
// in it, which show the sort; a double click only picks the histogram.
TEST_F(TableMouseTest, AHeaderClickRedrawsTheTableAndItsCells) {
    namespace ui = kestrola::ui;
    ui::ensureApplication();
    if (!ui::IsWindowClassRegistered(u"ParticlerTestTable"))
        ui::RegisterWindowClass(
            u"ParticlerTestTable",
            [](HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
                return ui::DefWindowProcW(window, message, wParam, lParam);
            },
            0xFFFFFF, 0);
    const HWND table = ui::CreateWindowExW(0, u"ParticlerTestTable", u"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0,
                                           0, 800, 100, 0, 0);
    ASSERT_TRUE(table);
    const HWND cell = ui::CreateWindowExW(0, u"ParticlerTestTable", u"", WS_CHILD | WS_VISIBLE, 250, 0, 50, 20,
                                          table, 0);
    ASSERT_TRUE(cell);
    const uint32_t saved = M().m_hTableWindow;
    M().m_hTableWindow = static_cast<uint32_t>(table);
    EvenColumns();
    const int32_t areaHeader = 50 * 5 + 25;
    ui::FlushWindowEvents();
    ASSERT_FALSE(ui::windowObject(cell)->invalid);
    M().TableMouse(1, 0x203, areaHeader, 10, Ctx());
    EXPECT_FALSE(ui::windowObject(cell)->invalid);
    M().TableMouse(1, 0x201, areaHeader, 10, Ctx());
    EXPECT_TRUE(ui::windowObject(table)->invalid);
    EXPECT_TRUE(ui::windowObject(cell)->invalid);
    M().m_hTableWindow = saved;
    ui::DestroyWindow(table);
}

// Every command answers 0, whatever it did; a copy of a missing table too.
TEST_F(ExperimentTest, EveryCommandAnswersZero) {
    for (const int32_t code : {int32_t{VQI_PARTICLER_ID}, int32_t{VQI_PARTICLER_COPY}, int32_t{VQI_PARTICLER_ZOOM}, 17, 1000})
        EXPECT_EQ(M().Oper(code, 0, Ctx()), 0) << "code " << code;
}

// "Start Grainseek" announces the experiment to the operation observer and
// holds the segmentation module's measurement flag and its own running flag
// while the experiment runs; the entry ends "OK", or "Stop" when the run was
// stopped.
TEST_F(ExperimentTest, AnExperimentIsAnnouncedAndRaisesTheMeasurementFlagWhileItRuns) {
    struct Event {
        int32_t kind;
        std::string title, detail, phase;
    };
    std::vector<Event> events;
    root->Calls().Register(VQR_OPERATION_EVENT, VQCallLock::Unlocked, {});
    root->Calls().Register(VQR_OPERATION_EVENT, VQCallLock::Unlocked, [&](VQGeneralCall& c, int32_t&) {
        auto text = [](void* p) { return std::string(p ? static_cast<const char*>(p) : ""); };
        events.push_back({c.i1, text(c.p2), text(c.p3), text(c.p4)});
        return true;
    });
    std::atomic<uint32_t> stopWord{0};
    std::atomic<uint32_t>* const savedWord = Ctx()->m_pStopWord;
    const uint32_t savedMask = Ctx()->m_nStopMask;
    Ctx()->m_pStopWord = &stopWord;
    Ctx()->m_nStopMask = 1;
    const CVQVar flag = (*Ctx()->m_pParamVars)["Locals"]["VQGrainseek"]["Temp"]["Measurement"];
    for (const bool stopped : {false, true}) {
        SCOPED_TRACE(stopped ? "stopped" : "ran to its end");
        events.clear();
        stopWord = 0;
        flag = 0;
        M().m_nMeasuredSpectra = 5;
        M().m_bNewMeasurement = false;
        std::vector<std::pair<int32_t, bool>> seen;  // the flag and the running flag at each request
        M().m_ModuleCall = [&](const char* module, const char* command, CVQParList* list, CVQStatus* ctx) {
            seen.emplace_back(static_cast<int32_t>(flag), M().m_bMeasuring.load());
            if (stopped) stopWord = 1;
            return Record(module, command, list, ctx);
        };
        EXPECT_EQ(M().Oper(VQI_PARTICLER_MEASUREMENT, 0, Ctx()), 0);
        ASSERT_FALSE(seen.empty());
        for (const auto& [measurement, running] : seen) {
            EXPECT_EQ(measurement, 1);
            EXPECT_TRUE(running);
        }
        EXPECT_EQ(static_cast<int32_t>(flag), 0);
        EXPECT_FALSE(M().m_bMeasuring.load());
        EXPECT_EQ(M().m_nMeasuredSpectra.load(), 0);
        EXPECT_TRUE(M().m_bNewMeasurement.load());
        ASSERT_EQ(events.size(), 2u);
        for (const Event& e : events) {
            EXPECT_EQ(e.kind, 32);
            EXPECT_EQ(e.title, "Grainseek");
            EXPECT_EQ(e.detail, "Measurement");
        }
        EXPECT_EQ(events[0].phase, "Start");
        EXPECT_EQ(events[1].phase, stopped ? "Stop" : "OK");
    }
    Ctx()->m_pStopWord = savedWord;
    Ctx()->m_nStopMask = savedMask;
    root->Calls().Register(VQR_OPERATION_EVENT, VQCallLock::Unlocked, {});
}

// "Full sample image" clears only the particle view's zoom bits (1 and 2)
// of the image area's axis mode; "Correct" asks the mapping module to
// recompute its maps, with an empty list and the caller's context.
TEST_F(ExperimentTest, TheZoomAndCorrectCommandsTouchOnlyWhatTheyName) {
    const CVQVar mode = Data()["Areas"]["VideoP"]["Axis"]["Mode"];
    for (const int32_t before : {0x7, 0x6, 0x1F9, -1, 0}) {
        mode = before;
        EXPECT_EQ(M().Oper(VQI_PARTICLER_ZOOM, 0, Ctx()), 0);
        EXPECT_EQ(static_cast<int32_t>(mode), before & ~6) << before;
    }
    EXPECT_TRUE(calls.empty());
    CVQStatus* seen = nullptr;
    int32_t entries = -1;
    M().m_ModuleCall = [&](const char* module, const char* command, CVQParList* list, CVQStatus* ctx) {
        calls.push_back({module, command, {}, {}});
        seen = ctx;
        entries = list ? list->m_nCount : -1;
        return 0;
    };
    EXPECT_EQ(M().Oper(VQI_PARTICLER_CORRECT_SPECTRUM, 0, Ctx()), 0);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].module, "VQMapping");
    EXPECT_EQ(calls[0].command, "Modify");
    EXPECT_EQ(seen, Ctx());
    EXPECT_EQ(entries, 1);  // the closing record alone
}

// The section's fold button is the "Plus" picture, declared only while the
// skin keeps its expanders on the right.
TEST_F(ExperimentTest, TheSetupFoldButtonIsThePlusPictureUnlessTheSkinPutsExpandersLeft) {
    const CVQVar custom = ConfigRoot(Ctx())["Setup"]["Custom"];
    for (const int32_t skinMode : {0, VQ_SKIN_LEFT_EXPANDERS}) {
        custom["Skin"] = 1;
        custom["SkinMode"][1] = skinMode;
        Recorder r;
        ASSERT_EQ(M().BuildExperimentPanel(&r, Ctx()), 0);
        int32_t folds = 0;
        for (const auto& w : r.widgets) {
            if (w.kind != VQW_KIND_COLLAPSE) continue;
            ++folds;
            EXPECT_EQ(w.image, "Plus");
            EXPECT_EQ(w.text, "");
            EXPECT_EQ(w.flags, 0x80004u);
        }
        EXPECT_EQ(folds, skinMode ? 0 : 1) << skinMode;
    }
    custom["Skin"] = 0;
}

}  // namespace

namespace {

// The threshold histogram panel: its cursors follow the finder's threshold
// settings, the histogram's palette takes the finder's colours and the
// cursors (negated for dark particles), and the range is labelled as an
// integer beyond 1.5 and as a number within it.
TEST_F(ExperimentTest, TheThresholdPanelPlacesTheCursorsFromTheFinderSettings) {
    const CVQVar G = (*Ctx()->m_pParamVars)["Params"]["VQGrainseek"];
    const CVQVar T = Data()["Locals"][static_cast<int32_t>(GetHash("VQParticler"))]["Temp"];
    const CVQVar area = Data()["Areas"]["HistoGrad"];
    const CVQVar bins = Data()["Cursors"]["HistoGrad"]["Values"][3]["Bin"];
    constexpr int32_t kHistogram = 0x60000;
    const CVQVar histogram = Data()["Datas"][kHistogram];
    histogram = 0;
    histogram["Type"] = "HistoGrad";

    // A new area is set up once; an existing one gets bit 0x1000 on every build.
    {
        Recorder r;
        ASSERT_EQ(M().BuildThresholdPanel(&r, Ctx()), 0);
        EXPECT_EQ(static_cast<int32_t>(area["Style"]), 0xF000);
        EXPECT_STREQ(area["Type"].GetString().c_str(), "HistoGrad");
        EXPECT_EQ(static_cast<int32_t>(area["CursorTool"]), static_cast<int32_t>(GetHash("HistoGrad")));
        EXPECT_EQ(static_cast<int32_t>(Data()["Cursors"]["HistoGrad"]["ActIndex"]), 3);
        EXPECT_TRUE(r.Find("Histogram"));
        EXPECT_FALSE(Data()["Datas"][-1].Exists()) << "no histogram shown yet: no palette node made";
        area["Style"] = 1;
        Recorder again;
        M().BuildThresholdPanel(&again, Ctx());
        EXPECT_EQ(static_cast<int32_t>(area["Style"]), 0x1001);
    }
    area["Datas"][0]["ID"] = kHistogram;

    struct Case {
        const char* name;
        int32_t thrMode, thrAuto, segmMode;
        double topCon;
        std::optional<double> thr1, thr2, thr;  // unset: the panel's defaults 128, 25, 128
        double b0, b1;                           // the cursors after the build (from 40.4 and 90.6)
        int32_t pal2, pal3;
    } cases[] = {
        {"no limit", 0, 3, 0, 0, {}, {}, 77.0, 40.4, 90.6, 40, 91},
        {"upper limit, by hand", 2, 0, 0, 0, {}, {}, 77.0, 40.4, 255, 40, 255},
        {"lower limit, automatic", 1, 1, 0, 0, {}, {}, 77.0, 0, 77, 0, 77},
        {"upper limit, automatic, no threshold yet", 2, 2, 0, 0, {}, {}, {}, 128, 255, 128, 255},
        {"both limits without the pair option", 3, 3, 0, 6, 128.0, 25.0, 77.0, 40.4, 90.6, 40, 91},
        {"both limits, pair clamped", 3, 0, 2, 6, 128.0, 25.0, 77.0, 0, 255, 0, 255},
        {"both limits, pair, dark particles", 3, 0, 3, 1.25, 100.0, 10.0, 77.0, 87.5, 112.5, -88, -113},
        {"both limits, pair of the defaults", 3, 0, 2, 1, {}, {}, {}, 103, 153, 103, 153},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        G["ThrMode"] = c.thrMode;
        G["ThrAuto"] = c.thrAuto;
        G["SegmMode"] = c.segmMode;
        G["TopCon"] = c.topCon;
        for (const char* name : {"Thr1", "Thr2", "Thr"}) T[name].Remove(1);
        if (c.thr1) T["Thr1"] = *c.thr1;
        if (c.thr2) T["Thr2"] = *c.thr2;
        if (c.thr) T["Thr"] = *c.thr;
        bins[0] = 40.4;
        bins[1] = 90.6;
        Recorder r;
        ASSERT_EQ(M().BuildThresholdPanel(&r, Ctx()), 0);
        EXPECT_DOUBLE_EQ(bins[0].Get(-1.0), c.b0);
        EXPECT_DOUBLE_EQ(bins[1].Get(-1.0), c.b1);
        EXPECT_EQ(histogram["PalColor"][2].Get(0), c.pal2);
        EXPECT_EQ(histogram["PalColor"][3].Get(0), c.pal3);
        EXPECT_EQ(histogram["PalColor"][0].Get(0), 0xFF7F00);
        EXPECT_EQ(histogram["PalColor"][1].Get(0), 0x7F7F7F);
    }
    // The finder's limit fields take any number: cursors far outside the
    // scale give the signed positions held to the int range.
    G["ThrMode"] = 3;
    G["SegmMode"] = 1;
    bins[0] = -3e9;
    bins[1] = 3e9;
    {
        Recorder r;
        ASSERT_EQ(M().BuildThresholdPanel(&r, Ctx()), 0);
        EXPECT_EQ(histogram["PalColor"][2].Get(0), INT32_MAX);
        EXPECT_EQ(histogram["PalColor"][3].Get(0), INT32_MIN);
    }
    G["ColorArea"] = 0x123456;
    G["ColorBack"] = 0x010203;
    struct Range {
        double low, high;
        const char* lowText;
        const char* highText;
    } ranges[] = {{0, 1, "0", "1"}, {0, 255, "0", "255"}, {-3.7, 2.7, "-3", "2"}, {-1.5, 1.25, "-1.5", "1.25"},
                  {-5e9, 3e9, "-5000000000", "3000000000"}};
    for (const Range& g : ranges) {
        T["HistMin"] = g.low;
        T["HistMax"] = g.high;
        Recorder r;
        M().BuildThresholdPanel(&r, Ctx());
        std::vector<std::string> labels;
        for (const auto& w : r.widgets)
            if (w.kind == VQW_KIND_LABEL && w.text != "Histogram") labels.push_back(w.text);
        EXPECT_EQ(labels, (std::vector<std::string>{g.lowText, "", g.highText})) << g.low << " " << g.high;
    }
    EXPECT_EQ(histogram["PalColor"][0].Get(0), 0x123456);
    EXPECT_EQ(histogram["PalColor"][1].Get(0), 0x010203);
}

}  // namespace
