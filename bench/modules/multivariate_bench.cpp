// The multivariate module's own share of a PCA run on a 256 x 256 x 1,024
// map: the export through the exchange module, the parsing of the engine's
// answers and the mean spectra, against an engine that answers at once with
// texts made beforehand, already in the wide form it hands over (no
// computation of its own). Beside it the
// reference: a line-by-line copy of the map's floats out of the tree and
// std::from_chars over the same answer texts, and a plain write of the
// map's bytes into a file of the same folder. Then one idle pass over an
// image with 50 result documents and nothing changed, beside a plain loop
// that reads the same nodes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/assembly/module_world.h"
#include "app/assembly/testing/test_widget_service.h"
#include "app/core/modules/module_host.h"
#include "app/core/tree/tree_state.h"
#include "app/data/tree_values.h"
#include "modules/common/custom/VQMultivariate/multivariate.h"
#include "platform/com/class_registry.h"
#include "platform/com/dispatch.h"
#include "platform/com/object.h"
#include "platform/os/folders.h"
#include "platform/os/text.h"
#include "sdk/name_key.h"
#include "sdk/vq_data_codes.h"

extern "C" int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params, CVQStatus* ctx);

namespace {

namespace com = kestrola::com;
namespace fs = std::filesystem;

constexpr int kSide = 256, kSpectra = kSide * kSide, kPoints = 1024, kCount = 3;

std::string g_Loadings, g_Variance, g_Scores;
// The same texts as the engine hands them over, made once.
std::u16string g_WideLoadings, g_WideVariance, g_WideScores;

// Answers the run's scripts with the texts made beforehand.
class AnsweringEngine final : public com::Object<com::IDispatch> {
public:
    HRESULT GetTypeInfoCount(uint32_t* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(uint32_t, com::LCID, com::ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(com::REFIID, const char16_t* const*, uint32_t, com::LCID, com::DISPID*) override {
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT Invoke(com::DISPID id, com::REFIID, com::LCID, uint16_t flags, com::DISPPARAMS* params,
                   com::VARIANT* result, com::EXCEPINFO*, uint32_t*) override {
        if (flags & com::DISPATCH_PROPERTYPUT) return S_OK;
        if (id == 1610809358 && params && params->cArgs == 1 && params->rgvarg[0].vt == VT_BSTR) {
            const std::u16string script = params->rgvarg[0].bstrVal;
            m_pAnswer = script.find(u"loads{2}") != std::u16string::npos   ? &g_WideLoadings
                        : script.find(u"ssq") != std::u16string::npos      ? &g_WideVariance
                        : script.find(u"loads{1}") != std::u16string::npos ? &g_WideScores
                                                                           : nullptr;
        }
        if (id == 1745027081 && result) {
            result->vt = VT_BSTR;
            result->bstrVal = com::allocBstr(m_pAnswer ? *m_pAnswer : u"");
            return S_OK;
        }
        if (result) {
            result->vt = VT_I4;
            result->lVal = 0;
        }
        return S_OK;
    }

private:
    const std::u16string* m_pAnswer = nullptr;
};

struct World {
    fs::path folder = fs::temp_directory_path() / ("kestrola-multivariate-bench-" + std::to_string(::getpid()));
    std::unique_ptr<CVQModuleWorld> world;
    CVQStatus* gui = nullptr;
    kestrola::testing::TestWidgetService widgets;

    World() {
        ResetTreeStateForTests();
        fs::create_directories(folder / "user");
        fs::create_directories(folder / "temp");
        kestrola::os::setUserDataFolderForTests(folder / "user");
        world = std::make_unique<CVQModuleWorld>(kestrola::os::utf8ToUtf16(KESTROLA_STAGE_DIR) + u"/",
                                                 kestrola::os::utf8ToUtf16((folder / "temp").string()) + u"/");
        gui = world->Gui();
        VQServices services = world->Root().Services();
        services.pWidgets = &widgets;
        world->Root().SetServices(services);
        VQEntryPoint(&world->Root(), static_cast<int32_t>(GetHash("VQMultivariate")), nullptr, gui);
        const com::ClassRegistration registration{com::makeGuid("{6C3F4D52-7B9E-4F6A-8D20-3E8F9B5C7D21}"),
                                                  u"EigenvectorToolsV6.application.1",
                                                  u"EigenvectorToolsV6.application", nullptr, u"Both", com::GUID{}};
        com::ClassRegistry::instance().registerClass(registration, [](com::REFIID iid, void** out) {
            return com::createObjectAs<AnsweringEngine>(iid, out);
        });
    }
    ~World() {
        world->EndWorkers();
        world.reset();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    CVQVar Data() { return *gui->m_pCurrVars; }
    int32_t NewMap(int32_t side, int32_t points) {
        int32_t id = -1;
        world->Root().DataOperation(VQD_NEW_ID, 0, gui, nullptr, &id, 0, nullptr, nullptr, nullptr);
        const CVQVar data = Data()["Datas"][id];
        data["Type"] = "SpIm";
        const CVQVar axes = data["Matrix"]["Axis"];
        {
            BlockAccess xs(axes[1]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, points);
            for (int i = 0; i < points; ++i) xs.floats()[i] = static_cast<float>(400 + i);
        }
        for (int a = 2; a <= 3; ++a) {
            BlockAccess s(axes[a]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, side);
            for (int i = 0; i < side; ++i) s.floats()[i] = static_cast<float>(i);
        }
        BlockAccess ys(axes[0]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, side * side * points);
        std::mt19937 random(5);
        std::uniform_real_distribution<float> noise(0.0f, 1.0f);
        for (int64_t i = 0; i < static_cast<int64_t>(side) * side * points; ++i) ys.floats()[i] = noise(random);
        Data()["ActDataType"]["SpIm"] = id;
        return id;
    }
};

std::string Numbers(int rows, int columns, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> value(-5.0, 5.0);
    std::string text;
    char buffer[32];
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            std::snprintf(buffer, sizeof buffer, "%s%.9g", c ? " " : "", value(random));
            text += buffer;
        }
        text += '\n';
    }
    return text;
}

World& Shared() {
    static World world;
    static bool filled = false;
    if (!filled) {
        g_Loadings = Numbers(kPoints, kCount, 1);
        g_Variance = Numbers(kCount, 4, 2);
        g_Scores = Numbers(kSpectra, kCount, 3);
        g_WideLoadings = kestrola::os::utf8ToUtf16(g_Loadings);
        g_WideVariance = kestrola::os::utf8ToUtf16(g_Variance);
        g_WideScores = kestrola::os::utf8ToUtf16(g_Scores);
        world.NewMap(kSide, kPoints);
        filled = true;
    }
    return world;
}

void BM_PcaRunModuleShare(benchmark::State& state) {
    World& w = Shared();
    const int32_t map = ActiveImage(w.gui);
    for (auto _ : state) {
        RunComponentAnalysis(Manager(), 0, map, kCount, 0, w.gui);
    }
    state.counters["spectra"] = kSpectra;
}
BENCHMARK(BM_PcaRunModuleShare)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PcaReferenceCopyAndParse(benchmark::State& state) {
    World& w = Shared();
    const CVQVar values = w.Data()["Datas"][ActiveImage(w.gui)]["Matrix"]["Axis"][0]["Values"];
    std::vector<float> line(kPoints);
    for (auto _ : state) {
        {
            BlockAccess block(values, VQT_GET_BLOCK, VQ_FLOAT);
            for (int r = 0; r < kSpectra; ++r)
                std::memcpy(line.data(), block.floats() + static_cast<size_t>(r) * kPoints, kPoints * sizeof(float));
        }
        double sum = 0;
        for (const std::string* text : {&g_Loadings, &g_Variance, &g_Scores}) {
            const char* p = text->data();
            const char* end = p + text->size();
            while (p < end) {
                while (p < end && (*p == ' ' || *p == '\n')) ++p;
                double v = 0;
                const auto [next, error] = std::from_chars(p, end, v);
                if (error != std::errc()) break;
                sum += v;
                p = next;
            }
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(line.data());
    }
}
BENCHMARK(BM_PcaReferenceCopyAndParse)->Unit(benchmark::kMillisecond)->Iterations(3);

// The file system's own share: the map's bytes written in 4 MB blocks into
// a new file of the same folder and the file removed, as the run's exchange
// file is (no formatting, no copy).
void BM_PcaReferenceFileWrite(benchmark::State& state) {
    World& w = Shared();
    const CVQVar values = w.Data()["Datas"][ActiveImage(w.gui)]["Matrix"]["Axis"][0]["Values"];
    const std::filesystem::path file = w.folder / "temp" / "plain.bin";
    for (auto _ : state) {
        BlockAccess block(values, VQT_GET_BLOCK, VQ_FLOAT);
        std::FILE* out = std::fopen(file.c_str(), "wb");
        if (!out) {
            state.SkipWithError("no file");
            break;
        }
        const auto* bytes = reinterpret_cast<const char*>(block.floats());
        const size_t total = static_cast<size_t>(kSpectra) * kPoints * sizeof(float);
        for (size_t at = 0; at < total; at += size_t{4} << 20)
            std::fwrite(bytes + at, 1, std::min(total - at, size_t{4} << 20), out);
        std::fclose(out);
        std::filesystem::remove(file);
    }
}
BENCHMARK(BM_PcaReferenceFileWrite)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same write into the shared memory folder, where the run puts its
// exchange file when the machine has one: the floor of any exchange
// through a file.
void BM_PcaReferenceFileWriteInMemory(benchmark::State& state) {
    World& w = Shared();
    const CVQVar values = w.Data()["Datas"][ActiveImage(w.gui)]["Matrix"]["Axis"][0]["Values"];
    const std::filesystem::path file =
        "/dev/shm/kestrola-bench-" + std::to_string(::getpid()) + ".bin";
    for (auto _ : state) {
        BlockAccess block(values, VQT_GET_BLOCK, VQ_FLOAT);
        std::FILE* out = std::fopen(file.c_str(), "wb");
        if (!out) {
            state.SkipWithError("no shared memory folder");
            break;
        }
        const auto* bytes = reinterpret_cast<const char*>(block.floats());
        const size_t total = static_cast<size_t>(kSpectra) * kPoints * sizeof(float);
        for (size_t at = 0; at < total; at += size_t{4} << 20)
            std::fwrite(bytes + at, 1, std::min(total - at, size_t{4} << 20), out);
        std::fclose(out);
        std::filesystem::remove(file);
    }
}
BENCHMARK(BM_PcaReferenceFileWriteInMemory)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same write over a file kept from the last pass, in place (no
// truncation, no removal): its page-cache pages are reused, not cleared
// anew. The floor an exchange file kept beyond its run would have; the run
// removes its private folder, and with it the file, every time.
void BM_PcaReferenceFileOverwrite(benchmark::State& state) {
    World& w = Shared();
    const CVQVar values = w.Data()["Datas"][ActiveImage(w.gui)]["Matrix"]["Axis"][0]["Values"];
    const std::filesystem::path file = w.folder / "temp" / "kept.bin";
    const size_t total = static_cast<size_t>(kSpectra) * kPoints * sizeof(float);
    for (auto _ : state) {
        BlockAccess block(values, VQT_GET_BLOCK, VQ_FLOAT);
        std::FILE* out = std::fopen(file.c_str(), std::filesystem::exists(file) ? "r+b" : "wb");
        if (!out) {
            state.SkipWithError("no file");
            break;
        }
        const auto* bytes = reinterpret_cast<const char*>(block.floats());
        for (size_t at = 0; at < total; at += size_t{4} << 20)
            std::fwrite(bytes + at, 1, std::min(total - at, size_t{4} << 20), out);
        std::fclose(out);
    }
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
}
BENCHMARK(BM_PcaReferenceFileOverwrite)->Unit(benchmark::kMillisecond)->Iterations(3);

// The export alone: the map written as a new SPC file by the exchange
// module and the file removed, as in the run (a file written over instead
// would be truncated first, which makes the file system write the old
// pages out).
void BM_PcaExportAlone(benchmark::State& state) {
    World& w = Shared();
    const std::filesystem::path file = w.folder / "temp" / "alone.spc";
    std::u16string wide = kestrola::os::utf8ToUtf16(file.string());
    for (auto _ : state) {
        CVQParList params("Mode", CVQPar(int32_t{1}), "DataID", CVQPar(ActiveImage(w.gui)), "FileName",
                          CVQPar(static_cast<void*>(wide.data())));
        w.world->Root().CallModule("VQExchanger", "LoadSave", &params, w.gui, 0);
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
    }
}
BENCHMARK(BM_PcaExportAlone)->Unit(benchmark::kMillisecond)->Iterations(3);

// An image with 50 result documents (PCA and MCR 10 each, spectra and
// images; HCA 5 of each), nothing changed between passes.
struct IdleWorld {
    World& w = Shared();
    int32_t image = 0;
    std::vector<int32_t> documents;
    IdleWorld() {
        image = w.NewMap(4, 16);
        const CVQVar cur = w.Data();
        int32_t made = 0;
        for (int32_t index = 0; index < 4; ++index) {
            if (index == VQ_SOLO_DCA) continue;
            const CVQAnalysisNames& a = Analysis(index);
            const int32_t count = index < 2 ? 10 : 5;
            for (const char* list : {a.models, a.scores})
                for (int32_t j = 0; j < count; ++j) {
                    int32_t id = -1;
                    w.world->Root().DataOperation(VQD_NEW_ID, 0, w.gui, nullptr, &id, 0, nullptr, nullptr, nullptr);
                    cur["Datas"][id]["Title"] = u"Component";
                    cur["Depends"][image][list][j] = id;
                    documents.push_back(id);
                    ++made;
                }
        }
        Manager().OnIdle(w.gui);  // the image becomes the one on display
    }
};

void BM_IdlePassNothingChanged(benchmark::State& state) {
    static IdleWorld idle;
    for (auto _ : state) Manager().OnIdle(idle.w.gui);
    state.counters["documents"] = static_cast<double>(idle.documents.size());
}
BENCHMARK(BM_IdlePassNothingChanged)->Unit(benchmark::kMicrosecond);

void BM_IdleReferenceStamps(benchmark::State& state) {
    static IdleWorld idle;
    const CVQVar cur = idle.w.Data();
    for (auto _ : state) {
        int64_t sum = 0;
        for (int32_t index = 0; index < 4; ++index) {
            if (index == VQ_SOLO_DCA) continue;
            const CVQAnalysisNames& a = Analysis(index);
            for (const char* list : {a.models, a.scores}) {
                const CVQVar links = cur["Depends"][idle.image][list];
                for (int32_t j = 0; j < links.GetSize(); ++j) sum += cur["Datas"][static_cast<int32_t>(links[j])].GetStamp();
            }
        }
        sum += cur["Datas"][idle.image]["Matrix"].GetStamp();
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_IdleReferenceStamps)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
