// Hot paths of the operating-system layer: formatting numbers into wide texts
// (against snprintf), ini lookups in a cached file, and building a large ini
// document entry by entry as the sub-tree writer does.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/os/files.h"
#include "platform/os/folders.h"
#include "platform/os/ini_file.h"
#include "platform/os/wide_format.h"

using namespace kestrola::os;

static void BM_FormatW(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(formatW(u"Var[%i]=%.15g %s", 42, 1.0 / 3.0, u"text"));
    }
}
BENCHMARK(BM_FormatW);

static void BM_SnprintfReference(benchmark::State& state) {
    char buf[128];
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            std::snprintf(buf, sizeof buf, "Var[%i]=%.15g %s", 42, 1.0 / 3.0, "text"));
    }
}
BENCHMARK(BM_SnprintfReference);

static std::u16string key(int i) {
    return u"Var[" + std::u16string(1, char16_t(u'a' + i % 26)) + u"]" + formatW(u"%i", i);
}

static void BM_IniDocumentBuild(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        IniDocument doc;
        for (int i = 0; i < n; ++i) {
            doc.setValue(formatW(u"Sect_%i", i % 50), key(i), formatW(u"%i", i));
        }
        benchmark::DoNotOptimize(doc.serialize());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_IniDocumentBuild)->Arg(1000)->Arg(10000);

static void BM_CachedIniLookup(benchmark::State& state) {
    const auto path = std::filesystem::temp_directory_path() / "kestrola-bench-lookup.ini";
    IniDocument doc;
    for (int i = 0; i < 10000; ++i) doc.setValue(formatW(u"Sect_%i", i % 50), key(i), u"1");
    saveIniFile(path, doc);
    const std::u16string file = path.u16string();
    char16_t buf[64];
    int i = 0;
    for (auto _ : state) {
        const std::u16string section = formatW(u"Sect_%i", i % 50);
        benchmark::DoNotOptimize(
            getPrivateProfileString(section.c_str(), key(i).c_str(), u"", buf, 64, file.c_str()));
        i = (i + 1) % 10000;
    }
    std::filesystem::remove(path);
}
BENCHMARK(BM_CachedIniLookup);

static void BM_MapPathFallsBackToInstallTree(benchmark::State& state) {
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / "kestrola-bench-map";
    fs::create_directories(root / "install/INTERFACE");
    fs::create_directories(root / "user/INTERFACE");
    for (int i = 0; i < 20; ++i)
        writeWholeFile(root / "user/INTERFACE" / ("f" + std::to_string(i)), "");
    writeWholeFile(root / "install/INTERFACE/Lang_fr.ini", "[Common]\r\n");
    // An installed tree is old; only folders that settled are listed once.
    const auto anHourAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const char* f : {"install", "install/INTERFACE", "user", "user/INTERFACE"}) {
        fs::last_write_time(root / f, anHourAgo);
    }
    setInstallRoot(root / "install");
    setUserDataFolderForTests(root / "user");
    for (auto _ : state) benchmark::DoNotOptimize(mapPath(u"Interface\\lang_FR.ini"));
    resetFolderMapForTests();
    fs::remove_all(root);
}
BENCHMARK(BM_MapPathFallsBackToInstallTree);

BENCHMARK_MAIN();
