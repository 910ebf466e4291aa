// The configuration wizard's databases: the folder and file finder over a
// tree of 10,000 folders with three patterns, beside one plain recursive
// walk of the same tree; and reading a detector catalogue of 1,000
// amplifiers with their gain tables, beside libxml2's parse of the file
// alone.

#include <benchmark/benchmark.h>

#include <libxml/parser.h>

#include <filesystem>
#include <string>

#include "hardware/QVDeviceConfig/folder_file_finder.h"
#include "hardware/QVDeviceConfig/scd_database.h"
#include "platform/os/registry.h"
#include "platform/os/testing/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using kestrola::testing::ScratchFolder;

// 10 x 10 x 100 leaf folders below 110 inner ones; every seventh leaf holds
// a table file, every eleventh a text file.
struct Tree {
    Tree() {
        int leaf = 0;
        for (int a = 0; a < 10; ++a)
            for (int b = 0; b < 10; ++b)
                for (int c = 0; c < 100; ++c, ++leaf) {
                    const fs::path folder = root() / ("a" + std::to_string(a)) /
                                            ("b" + std::to_string(b)) / ("c" + std::to_string(c));
                    fs::create_directories(folder);
                    if (leaf % 7 == 0) ScratchFolder::write(folder / "table.tbl", "1");
                    if (leaf % 11 == 0) ScratchFolder::write(folder / "notes.txt", "2");
                }
    }
    fs::path root() const { return scratch.path() / "root"; }
    ScratchFolder scratch{"finder-bench"};
};

Tree& tree() {
    static Tree instance;
    return instance;
}

void BM_FinderThreePatterns(benchmark::State& state) {
    const std::string root = tree().root().string();
    for (auto _ : state) {
        CFolderFileFinder finder;
        finder.SetRoot(root, true);
        finder.FindInFolders("*.tbl", true, false);
        finder.FindInFolders("*.txt", true, false);
        finder.FindInFolders("*.ini", true, false);
        benchmark::DoNotOptimize(finder.GetResults().size());
    }
}
BENCHMARK(BM_FinderThreePatterns)->Unit(benchmark::kMillisecond);

void BM_PlainRecursiveWalk(benchmark::State& state) {
    const fs::path root = tree().root();
    for (auto _ : state) {
        size_t entries = 0;
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            benchmark::DoNotOptimize(entry);
            ++entries;
        }
        benchmark::DoNotOptimize(entries);
    }
}
BENCHMARK(BM_PlainRecursiveWalk)->Unit(benchmark::kMillisecond);

// One type of nine models, each listing nine of 1,000 amplifiers (a list
// holds at most nine tokens), each amplifier with its units, sub-types and a
// gain table of eight gains.
struct Catalogue {
    Catalogue() {
        kestrola::os::resetRegistryForTests(scratch.path() / "registry", scratch.path() / "none");
        constexpr int kAmplifiers = 1000;
        std::string xml = "<?xml version=\"1.0\"?>\n<db><Types><Type><i Token=\"1\" Name=\"Type\" ModelList=\"";
        for (int m = 1; m <= 9; ++m) xml += (m > 1 ? "," : "") + std::to_string(m);
        xml += "\"/></Type></Types>\n<Models>";
        for (int m = 1; m <= 9; ++m) {
            std::string list;
            for (int a = 1; a <= 9; ++a) list += (a > 1 ? "," : "") + std::to_string(100 * m + a);
            xml += "<Model><i Token=\"" + std::to_string(m) + "\" Name=\"Model " + std::to_string(m) +
                   "\" AmpList=\"" + list + "\"/></Model>";
        }
        xml += "</Models>\n<Amplifiers>";
        for (int a = 1; a <= kAmplifiers; ++a) {
            xml += "<Amplifier><i Token=\"" + std::to_string(a) + "\" Name=\"Amplifier " +
                   std::to_string(a) + "\" DefaultUnits=\"2\"/><l UnitsList=\"1,2\" SubtypeList=\"1\"/>"
                   "<o Offset=\"3\"/>";
            for (int g = 0; g < 8; ++g)
                xml += "<g><x GainIndex=\"" + std::to_string(g) + "\" GainLabel=\"Gain " +
                       std::to_string(g) + "\" VoltScaleFactor=\"0.00" + std::to_string(g + 1) +
                       "\" CurrentScaleFactor=\"1e-" + std::to_string(g + 3) + "\"/></g>";
            xml += "</Amplifier>\n";
        }
        xml += "</Amplifiers>\n<Units><Unit><i Token=\"1\" Name=\"Volts\" UnitValue=\"2\"/></Unit>"
               "<Unit><i Token=\"2\" Name=\"Amperes\" UnitValue=\"3\"/></Unit></Units>\n"
               "<SubTypes><SubType><i Token=\"1\" Name=\"Analog\" MaxSignal=\"10\"/></SubType></SubTypes></db>\n";
        ScratchFolder::write(path(), xml);
    }
    fs::path path() const { return scratch.path() / "scddb.xml"; }
    ScratchFolder scratch{"scd-bench"};
};

Catalogue& catalogue() {
    static Catalogue instance;
    return instance;
}

void BM_ScdDatabaseLoad(benchmark::State& state) {
    const fs::path path = catalogue().path();
    for (auto _ : state) {
        CSCDDatabase db;
        if (db.LoadFile(path) != S_OK || db.TypeCount() != 1 ||
            db.Types()[1].models[9].amplifiers[9].token != 909) {
            state.SkipWithError("the catalogue did not load whole");
            break;
        }
        benchmark::DoNotOptimize(db.TypeCount());
    }
}
BENCHMARK(BM_ScdDatabaseLoad)->Unit(benchmark::kMillisecond);

// Many types whose lists name models the section does not hold: each list
// is matched against the section's entries read once, not by walking the
// section again for every type.
void BM_ScdDatabaseLoadManyUnmatchedLists(benchmark::State& state) {
    static const ScratchFolder scratch{"scd-bench-lists"};
    const fs::path path = scratch.path() / "scddb.xml";
    const int32_t count = static_cast<int32_t>(state.range(0));
    if (!fs::exists(path)) {
        std::string xml = "<?xml version=\"1.0\"?>\n<db>\n<Types>";
        for (int32_t i = 1; i <= count; ++i)
            xml += "<Type><i Token=\"" + std::to_string(i) + "\" Name=\"T\" ModelList=\"" +
                   std::to_string(count + 1) + "\"/></Type>";
        xml += "</Types>\n<Models>";
        for (int32_t i = 1; i <= count; ++i)
            xml += "<Model><i Token=\"" + std::to_string(i) + "\" Name=\"M\"/></Model>";
        xml += "</Models>\n<Amplifiers/><Units/><SubTypes/></db>\n";
        ScratchFolder::write(path, xml);
    }
    for (auto _ : state) {
        CSCDDatabase db;
        if (db.LoadFile(path) != S_OK || db.TypeCount() != count) {
            state.SkipWithError("the catalogue did not load whole");
            break;
        }
        benchmark::DoNotOptimize(db.TypeCount());
    }
}
BENCHMARK(BM_ScdDatabaseLoadManyUnmatchedLists)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_LibXml2ParseAlone(benchmark::State& state) {
    const std::string path = catalogue().path().string();
    for (auto _ : state) {
        xmlDocPtr doc = xmlReadFile(path.c_str(), nullptr, XML_PARSE_NOBLANKS | XML_PARSE_NONET);
        benchmark::DoNotOptimize(doc);
        xmlFreeDoc(doc);
    }
}
BENCHMARK(BM_LibXml2ParseAlone)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
