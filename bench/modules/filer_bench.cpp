// XML export and import of a 10,000-row map through the file module's
// "LoadSave", in MB/s of file text, beside libxml2's reader only walking the
// same file (the floor any reader built on it has).

#include <benchmark/benchmark.h>
#include <libxml/xmlreader.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/assembly/subsystems.h"
#include "app/core/tree/tree_object.h"
#include "app/core/tree/tree_state.h"
#include "app/data/tree_values.h"
#include "platform/os/folders.h"
#include "platform/os/text.h"
#include "sdk/vq_data_codes.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRows = 10000;
constexpr int kColumns = 100;

struct Bench {
    Bench() {
        ResetTreeStateForTests();
        fs::create_directories(folder / "user");
        kestrola::os::setUserDataFolderForTests(folder / "user");
        root.SetContexts(&contexts);
        const std::u16string stage = kestrola::os::utf8ToUtf16(KESTROLA_STAGE_DIR) + u"/";
        root.Runner().SetFolders(stage, stage);
        subsystems = std::make_unique<CVQSubsystems>(root);
        subsystems->SetUp(gui);
        file = kestrola::os::utf8ToUtf16((folder / "map.xml").string());
        id = NewMap();
    }
    ~Bench() {
        subsystems.reset();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    int32_t NewMap() {
        int32_t data = -1;
        root.DataOperation(VQD_NEW_ID, 0, gui, nullptr, &data, 0, nullptr, nullptr, nullptr);
        const CVQVar node = (*gui->m_pCurrVars)["Datas"][data];
        node["Type"] = "Map";
        auto fill = [](const CVQVar& values, int n, auto value) {
            BlockAccess block(values, VQT_NEW_BLOCK, VQ_FLOAT, n);
            for (int i = 0; i < n; ++i) block.floats()[i] = value(i);
        };
        fill(node["Matrix"]["Axis"][1]["Values"], kColumns,
             [](int i) { return 500.0f + static_cast<float>(i) / 3.0f; });
        fill(node["Matrix"]["Axis"][2]["Values"], kRows,
             [](int i) { return static_cast<float>(i); });
        fill(node["Matrix"]["Axis"][0]["Values"], kRows * kColumns,
             [](int i) { return 1000.0f + static_cast<float>(i % 977) / 7.0f; });
        return data;
    }

    int32_t LoadSave(int32_t mode, int32_t* data) {
        int32_t size = 0;
        CVQParList params("Mode", CVQPar(mode), "DataID", CVQPar::ByPointer(VQ_INT, data), "Size",
                          CVQPar::ByPointer(VQ_INT, &size), "FileName",
                          CVQPar(static_cast<void*>(file.data())));
        return root.CallModule("VQFiler", "LoadSave", &params, gui, 0);
    }

    fs::path folder =
        fs::temp_directory_path() / ("kestrola-filer-bench-" + std::to_string(::getpid()));
    std::array<CVQTree, CVQCallContexts::kTrees> trees;
    CVQEmptyTree empty;
    CVQCallContexts contexts{
        {&trees[0], &trees[1], &trees[2], &trees[3], &trees[4], &trees[5], &trees[6]}, &empty};
    CVQRoot root;
    std::unique_ptr<CVQSubsystems> subsystems;
    CVQStatus* gui = contexts.Context(CVQCallContexts::kGuiContext);
    std::u16string file;
    int32_t id = 0;
};

Bench& Shared() {
    static Bench bench;
    return bench;
}

int64_t FileBytes(Bench& b) {
    return static_cast<int64_t>(fs::file_size(kestrola::os::utf16ToUtf8(b.file)));
}

void BM_XmlExport(benchmark::State& state) {
    Bench& b = Shared();
    for (auto _ : state) {
        int32_t data = b.id;
        if (b.LoadSave(0x1, &data) != S_OK) state.SkipWithError("export failed");
    }
    state.SetBytesProcessed(state.iterations() * FileBytes(b));
}
BENCHMARK(BM_XmlExport)->Unit(benchmark::kMillisecond);

void BM_XmlImport(benchmark::State& state) {
    Bench& b = Shared();
    int32_t data = b.id;
    b.LoadSave(0x1, &data);
    for (auto _ : state) {
        int32_t loaded = 0;
        if (b.LoadSave(0x2, &loaded) != S_OK) state.SkipWithError("import failed");
        state.PauseTiming();
        (*b.gui->m_pCurrVars)["Datas"][loaded].Remove(1);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * FileBytes(b));
}
BENCHMARK(BM_XmlImport)->Unit(benchmark::kMillisecond);

void BM_LibXml2ReaderWalk(benchmark::State& state) {
    Bench& b = Shared();
    int32_t data = b.id;
    b.LoadSave(0x1, &data);
    const std::string name = kestrola::os::utf16ToUtf8(b.file);
    for (auto _ : state) {
        xmlTextReaderPtr reader = xmlReaderForFile(name.c_str(), nullptr, XML_PARSE_NONET);
        int64_t nodes = 0;
        while (xmlTextReaderRead(reader) == 1) {
            benchmark::DoNotOptimize(xmlTextReaderConstValue(reader));
            ++nodes;
        }
        xmlFreeTextReader(reader);
        benchmark::DoNotOptimize(nodes);
    }
    state.SetBytesProcessed(state.iterations() * FileBytes(b));
}
BENCHMARK(BM_LibXml2ReaderWalk)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
