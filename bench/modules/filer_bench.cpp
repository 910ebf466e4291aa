// XML export and import of a 10,000-row map through the file module's
// "LoadSave", in MB/s of file text, beside libxml2's reader only walking the
// same file (the floor any reader built on it has). Then the XML export of a
// paged 1,000 x 1,000 x 64 map (its values mostly in the page file), in MB/s
// of values, beside reading the same values through the same line access.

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
#include "sdk/vq_matrix_access.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRows = 10000;
constexpr int kColumns = 100;

struct Bench {
    Bench() {
        ResetTreeStateForTests();
        fs::create_directories(folder / "user");
        kestrola::os::setUserDataFolderForTests(folder / "user");
        // The root gets its contexts and the runner its folders before the subsystems are built on
        // the root and set up; the map is created last, through the finished program.
        root.SetContexts(&contexts);
        const std::u16string stage = kestrola::os::utf8ToUtf16(KESTROLA_STAGE_DIR) + u"/";
        root.Runner().SetFolders(stage, stage);
        subsystems = std::make_unique<CVQSubsystems>(root);
        subsystems->SetUp(gui);
        file = kestrola::os::utf8ToUtf16((folder / "map.xml").string());
        id = NewMap();
    }
    ~Bench() {
        // The subsystems hold on to the root they were built with, so they go first, while the
        // root and contexts still exist. Removal errors are ignored so that the destructor does
        // not throw.
        subsystems.reset();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    int32_t NewMap() {
        int32_t data = -1;
        root.DataOperation(VQD_NEW_ID, 0, gui, nullptr, &data, 0, nullptr, nullptr, nullptr);
        const CVQVar node = (*gui->m_pCurrVars)["Datas"][data];
        node["Type"] = "Map";
        // The block access lives only inside the lambda, so each block is finished before the next
        // one is requested.
        auto fill = [](const CVQVar& values, int n, auto value) {
            BlockAccess block(values, VQT_NEW_BLOCK, VQ_FLOAT, n);
            for (int i = 0; i < n; ++i) block.floats()[i] = value(i);
        };
        // Dividing by 3 here and by 7 below gives mostly values without a short decimal form, so
        // the export has to write long numbers and the import has to parse them.
        fill(node["Matrix"]["Axis"][1]["Values"], kColumns,
             [](int i) { return 500.0f + static_cast<float>(i) / 3.0f; });
        fill(node["Matrix"]["Axis"][2]["Values"], kRows,
             [](int i) { return static_cast<float>(i); });
        // One million values between 1000 and about 1139.4. The period of 977 is no multiple of
        // the 100 columns, so consecutive rows differ: row 0 starts at 1000, row 1 at about
        // 1014.3.
        fill(node["Matrix"]["Axis"][0]["Values"], kRows * kColumns,
             [](int i) { return 1000.0f + static_cast<float>(i % 977) / 7.0f; });
        return data;
    }

    // Runs the module synchronously with mode 1 for export and 2 for import. The id goes in and
    // comes back through the pointer, so data must stay valid during the call. The parameters also
    // point at the local size and at the file name held by this object.
    int32_t LoadSave(int32_t mode, int32_t* data) {
        int32_t size = 0;
        CVQParList params("Mode", CVQPar(mode), "DataID", CVQPar::ByPointer(VQ_INT, data), "Size",
                          CVQPar::ByPointer(VQ_INT, &size), "FileName",
                          CVQPar(static_cast<void*>(file.data())));
        return root.CallModule("VQFiler", "LoadSave", &params, gui, 0);
    }

    fs::path folder =
        fs::temp_directory_path() / ("kestrola-filer-bench-" + std::to_string(::getpid()));
    // Member order matters from here on: the contexts store the addresses of the trees and of the
    // empty tree, gui is taken from the contexts, and the subsystems are built on the root.
    // Destruction runs in the reverse order.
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
    // Built on first use and kept until the process exits, so the benchmarks share one program and
    // one map, and the setup is done once.
    static Bench bench;
    return bench;
}

int64_t FileBytes(Bench& b) {
    // Needs a written file, since file_size throws when there is none; the callers ask only after
    // an export.
    return static_cast<int64_t>(fs::file_size(kestrola::os::utf16ToUtf8(b.file)));
}

void BM_XmlExport(benchmark::State& state) {
    Bench& b = Shared();
    for (auto _ : state) {
        // The module gets the address of a copy, so the shared id stays the same whatever is
        // written back.
        int32_t data = b.id;
        if (b.LoadSave(0x1, &data) != S_OK) state.SkipWithError("export failed");
    }
    state.SetBytesProcessed(state.iterations() * FileBytes(b));
}
BENCHMARK(BM_XmlExport)->Unit(benchmark::kMillisecond);

void BM_XmlImport(benchmark::State& state) {
    Bench& b = Shared();
    int32_t data = b.id;
    // Exports once before timing, so the file exists even when a filter runs this benchmark alone.
    b.LoadSave(0x1, &data);
    for (auto _ : state) {
        int32_t loaded = 0;
        if (b.LoadSave(0x2, &loaded) != S_OK) state.SkipWithError("import failed");
        // Each import creates another map of a million values. It is removed with the timer
        // stopped, which keeps memory level and the removal out of the result.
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
        // The reader only moves forward, so every pass opens a new one and frees it.
        // XML_PARSE_NONET forbids network access while parsing.
        xmlTextReaderPtr reader = xmlReaderForFile(name.c_str(), nullptr, XML_PARSE_NONET);
        int64_t nodes = 0;
        // Read returns 1 for each node, 0 at the end and -1 on an error, so the walk ends in both
        // cases.
        while (xmlTextReaderRead(reader) == 1) {
            // Fetches the text of the node as well. The string belongs to the reader and must not
            // be freed here.
            benchmark::DoNotOptimize(xmlTextReaderConstValue(reader));
            ++nodes;
        }
        xmlFreeTextReader(reader);
        benchmark::DoNotOptimize(nodes);
    }
    state.SetBytesProcessed(state.iterations() * FileBytes(b));
}
BENCHMARK(BM_LibXml2ReaderWalk)->Unit(benchmark::kMillisecond);

// 1,000 x 1,000 positions of 64 points, allocated paged: the first 65,536
// values stay in memory, the rest in the page file.
constexpr int kPagedSide = 1000;
constexpr int kPagedPoints = 64;
// The 64,000,000 values still fit the int32 that the block request takes, but their 256,000,000
// bytes times nine iterations would not, so the product is computed in 64 bits.
constexpr int64_t kPagedValues = int64_t{kPagedSide} * kPagedSide * kPagedPoints;

int32_t PagedMap(Bench& b) {
    // The id is kept for the whole process, with 0 meaning not built yet. Later calls return it
    // without looking at b, so every caller has to pass the same bench.
    static int32_t id = 0;
    if (id != 0) return id;
    b.root.DataOperation(VQD_NEW_ID, 0, b.gui, nullptr, &id, 0, nullptr, nullptr, nullptr);
    const CVQVar node = (*b.gui->m_pCurrVars)["Datas"][id];
    node["Type"] = "Map";
    auto axis = [&](int k, int n, float step) {
        BlockAccess block(node["Matrix"]["Axis"][k]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, n);
        for (int i = 0; i < n; ++i) block.floats()[i] = step * static_cast<float>(i);
    };
    axis(1, kPagedPoints, 0.5f);
    axis(2, kPagedSide, 1.0f);
    axis(3, kPagedSide, 1.0f);
    const CVQVar values = node["Matrix"]["Axis"][0]["Values"];
    void* block = nullptr;
    values.Call(VQ_FLOAT, &block, static_cast<int32_t>(kPagedValues), VQT_NEW_BLOCK_PAGED);
    // The new block is released with the code it was requested with, then requested again for
    // editing before the lines are filled.
    values.Release(block, VQT_NEW_BLOCK_PAGED);
    block = nullptr;
    values.Call(VQ_FLOAT, &block, 0, VQT_EDIT_BLOCK_PAGED);
    {
        int32_t points = kPagedPoints;
        CVQMatrixAccess lines(&values, static_cast<float*>(block), VQT_EDIT_BLOCK_PAGED, VQ_FLOAT,
                              &points);
        const int32_t rows = kPagedSide * kPagedSide;
        for (int32_t r = 0; r < rows; ++r) {
            int32_t total = rows;
            float* line =
                lines.GetLine(r, nullptr, nullptr, kPagedPoints, &total, nullptr, nullptr);
            if (!line) break;
            // The factor 7 shifts the pattern from row to row: row 0 starts at 1000, row 1 at 1000
            // + 7 / 7 = 1001.
            for (int i = 0; i < kPagedPoints; ++i)
                line[i] = 1000.0f + static_cast<float>((r * 7 + i) % 977) / 7.0f;
        }
    }
    return id;
}

void BM_XmlExportPagedMap(benchmark::State& state) {
    Bench& b = Shared();
    // Building the map is slow, so it happens before the timed loop.
    const int32_t id = PagedMap(b);
    std::u16string name = kestrola::os::utf8ToUtf16((b.folder / "paged.xml").string());
    for (auto _ : state) {
        int32_t data = id, size = 0;
        CVQParList params("Mode", CVQPar(int32_t{1}), "DataID", CVQPar::ByPointer(VQ_INT, &data),
                          "Size", CVQPar::ByPointer(VQ_INT, &size), "FileName",
                          CVQPar(static_cast<void*>(name.data())));
        if (b.root.CallModule("VQFiler", "LoadSave", &params, b.gui, 0) != S_OK)
            state.SkipWithError("export failed");
    }
    // The rate counts four bytes per float value, not the length of the text; the file size is
    // reported as a separate counter.
    state.SetBytesProcessed(state.iterations() * kPagedValues * 4);
    state.counters["file_MB"] =
        static_cast<double>(fs::file_size(kestrola::os::utf16ToUtf8(name))) / 1e6;
    // The large file is deleted at once instead of staying until the shared bench is destroyed.
    fs::remove(kestrola::os::utf16ToUtf8(name));
}
BENCHMARK(BM_XmlExportPagedMap)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PagedMapLineRead(benchmark::State& state) {
    Bench& b = Shared();
    // PagedMap builds the map here if the export benchmark was filtered out, and otherwise returns
    // the existing one.
    const CVQVar values =
        (*b.gui->m_pCurrVars)["Datas"][PagedMap(b)]["Matrix"]["Axis"][0]["Values"];
    for (auto _ : state) {
        void* block = nullptr;
        values.Call(VQ_FLOAT, &block, 0, VQT_GET_BLOCK_PAGED);
        int32_t points = kPagedPoints;
        CVQMatrixAccess lines(&values, static_cast<float*>(block), VQT_GET_BLOCK_PAGED, VQ_FLOAT,
                              &points);
        const int32_t rows = kPagedSide * kPagedSide;
        double sum = 0;
        for (int32_t r = 0; r < rows; ++r) {
            int32_t total = rows;
            const float* line =
                lines.GetLine(r, nullptr, nullptr, kPagedPoints, &total, nullptr, nullptr);
            if (!line) break;
            // Only the first and last of the 64 values are touched, so the time goes mostly into
            // fetching the lines.
            sum += line[0] + line[kPagedPoints - 1];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * kPagedValues * 4);
}
BENCHMARK(BM_PagedMapLineRead)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
