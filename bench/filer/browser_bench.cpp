// Rebuilding the browser for a data folder of 10,000 files: reading the
// folder, filling the tree and showing its first page.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <filesystem>
#include <fstream>

#include "modules/common/basic/VQFiler/browser_model.h"
#include "modules/common/basic/VQFiler/ui/browser_tree.h"
#include "platform/os/text.h"
#include "platform/ui/tree_view.h"

namespace {

// Times three stages of the file browser over one generated folder: reading the directory, reading
// it plus a first fill and a grab of the page, and filling the tree to its end from items read
// beforehand. The folder is built on first use and shared by the benchmarks. Those that use a tree
// call App first, because Qt widgets need a QApplication.
constexpr int kFiles = 10000;

const std::filesystem::path& Folder() {
    // The lambda runs on the first call only, and callers make that call before their loop, so
    // creating the files is not timed.
    static const std::filesystem::path folder = [] {
        const auto path = std::filesystem::temp_directory_path() /
                          ("kestrola-browser-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path / "sub");
        for (int i = 0; i < kFiles; ++i)
            std::ofstream(path / ("spectrum_" + std::to_string(i) + ".k6s")) << "x";
        // With "sub" this makes 101 folders beside the 10,000 files.
        for (int i = 0; i < 100; ++i) std::filesystem::create_directories(path / ("folder_" + std::to_string(i)));
        return path;
    }();
    return folder;
}

QApplication& App() {
    // QApplication keeps referring to argc and argv, so both must outlive it.
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        // Must be set before the constructor runs, which is when Qt picks its platform plugin.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

std::u16string Wide() {
    return kestrola::os::utf8ToUtf16(Folder().string());
}

void ReadFolder(benchmark::State& state) {
    const std::u16string folder = Wide();
    CVQFolderReadOptions options;
    for (auto _ : state) {
        auto items = ReadBrowserFolder(folder, 0, options);
        benchmark::DoNotOptimize(items.data());
    }
}
BENCHMARK(ReadFolder)->Unit(benchmark::kMillisecond);

// The whole rebuild up to the first page on screen.
void RebuildToFirstPage(benchmark::State& state) {
    App();
    const std::u16string folder = Wide();
    CVQFolderReadOptions options;
    vqfiler::CVQTree tree;
    tree.View().resize(300, 600);
    tree.View().show();
    for (auto _ : state) {
        tree.ClearAll();
        tree.Fill(ReadBrowserFolder(folder, 0, options), nullptr);
        // Grabbing renders the view at once, with no event loop running.
        QPixmap page = tree.View().grab();
        benchmark::DoNotOptimize(page.cacheKey());
    }
}
BENCHMARK(RebuildToFirstPage)->Unit(benchmark::kMillisecond);

// The rest of the folder, added over the following passes.
void RestOfTheFolder(benchmark::State& state) {
    App();
    const std::u16string folder = Wide();
    CVQFolderReadOptions options;
    vqfiler::CVQTree tree;
    // Read outside the loop, so only the filling is timed.
    const auto items = ReadBrowserFolder(folder, 0, options);
    for (auto _ : state) {
        tree.ClearAll();
        tree.Fill(items, nullptr);
        while (tree.FillPending()) {
        }
        benchmark::DoNotOptimize(tree.View().topLevelItemCount());
    }
}
BENCHMARK(RestOfTheFolder)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
