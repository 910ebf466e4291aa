// The configuration wizard's pages where a user waits: opening the
// communication page on large databases (500 controllers, 200 USB boards,
// 300 monochromator models, a detector catalogue of 1,000 amplifiers) beside
// the bare reads of the same files by the database readers; and Find on the
// CCD table-file page for controller type 7 over a tree of 10,000 folders,
// beside the folder finder alone with the same two patterns.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "hardware/QVDeviceConfig/device_databases.h"
#include "hardware/QVDeviceConfig/folder_file_finder.h"
#include "hardware/QVDeviceConfig/pages/ccd_tab_file_page.h"
#include "hardware/QVDeviceConfig/pages/comm_params_page.h"
#include "hardware/QVMono/database/mono_database.h"
#include "hardware/QVDeviceConfig/tests/fake_device.h"
#include "platform/com/object.h"
#include "platform/os/registry.h"
#include "platform/os/testing/scratch_folder.h"
#include "platform/os/text.h"

namespace {

namespace fs = std::filesystem;
namespace com = kestrola::com;
using kestrola::testing::ScratchFolder;
using namespace QVSYSTEMLIBLib;

// A CCD that answers its identity and a controller type; nothing else.
class BenchCcd final : public com::Object<wizard_testing::NoLateBindingFake<IQVSystemReqd>> {
public:
    HRESULT get_DeviceClass(qvDeviceClass* value) override {
        *value = qvDevClassDetector;
        return S_OK;
    }
    HRESULT get_DeviceType(qvDeviceType* value) override {
        *value = qvDevTypeMCD;
        return S_OK;
    }
    HRESULT get_Name(BSTR* name) override {
        *name = com::allocBstr(u"Bench CCD");
        return S_OK;
    }
    HRESULT get_Uniqueid(BSTR* id) override {
        *id = com::allocBstr(u"CCD1");
        return S_OK;
    }
    HRESULT GetDeviceConfigProperty(qvDeviceConfigProperty property, VARIANT* value) override {
        if (property != qvDevConfigControllerType) return E_FAIL;
        com::Variant(int32_t{7}).detach(value);
        return S_OK;
    }
    HRESULT SetDeviceConfigProperty(qvDeviceConfigProperty, VARIANT, VARIANT, VARIANT, VARIANT) override {
        return S_OK;
    }
    HRESULT ReadCommSetting(qvCommParamType, VARIANT*) override { return S_OK; }
    HRESULT UpdateCommSetting(qvCommParamType, VARIANT) override { return S_OK; }
};

std::string Numbers(int from, int to) {
    std::string list;
    for (int n = from; n <= to; ++n) list += std::to_string(n) + ",";
    return list;
}

// An installation root whose databases are generated large.
struct Installation {
    Installation() {
        kestrola::os::resetRegistryForTests(scratch.path() / "registry", scratch.path() / "none");
        kestrola::os::regSetString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tarvek Ulmen", u"szPellwinRootDir",
                                   kestrola::os::utf8ToUtf16(root().string()));
        const fs::path components = root() / "Common" / "QV Components";
        std::string controllers = "[AVAILABLE_CONTROLLERS]\nMAX_INDEX=499\n";
        for (int c = 0; c < 500; ++c)
            controllers += "[" + std::to_string(c) + "]\nCONTROLLER_TYPE=" + std::to_string(c) + "\nDEVICES=" +
                           Numbers(1, 9) + "\nNUMBER_OF_DEVICES=9\nCOMM_TYPES=1,2,3,4,\nNUMBER_OF_COMM_TYPES=4\n";
        ScratchFolder::write(components / "qvAllControllers.ini", controllers);
        std::string boards = "[AVAILABLE_CONTROLLERS]\nMAX_INDEX=199\n";
        for (int b = 0; b < 200; ++b)
            boards += "[" + std::to_string(b) + "]\nDESCRIPTION=Board " + std::to_string(b) +
                      "\nDEVICES=1,3,4,\nNUMBER_OF_DEVICES=3\nDEV_PREFIX=QVB\nPROD_ID=" + std::to_string(4000 + b) +
                      "\nQV_CONTROLLER_TYPE=21\n";
        ScratchFolder::write(components / "qvAllUSBDevs.ini", boards);
        ScratchFolder::write(components / "qvAllPCIDevs.ini", "[AVAILABLE_CONTROLLERS]\nMAX_INDEX=-1\n");
        std::string monos = "[MONODBINFO]\nMAX_INDEX=300\n";
        for (int m = 1; m <= 300; ++m)
            monos += "[" + std::to_string(m) + "]\nName=Model " + std::to_string(m) +
                     "\nProduct_Line=Line\nSUPPORTED_CONTROLLERS=21,22\nNUMBER_OF_CONTROLLERS=2\n";
        ScratchFolder::write(components / "Monos" / "QVMono" / "qvAllMonos.ini", monos);
        std::string scd = "<?xml version=\"1.0\"?>\n<db><Types/><Models/><Amplifiers>";
        for (int a = 1; a <= 1000; ++a)
            scd += "<Amplifier><i Token=\"" + std::to_string(a) + "\" Name=\"Amplifier\"/></Amplifier>";
        scd += "</Amplifiers><Units/><SubTypes/></db>\n";
        ScratchFolder::write(components / "Detectors" / "scddb.xml", scd);
    }
    fs::path root() const { return scratch.path() / "root"; }
    ScratchFolder scratch{"wizard-bench"};
};

Installation& installation() {
    static Installation instance;
    return instance;
}

void BM_OpenCommParamsPage(benchmark::State& state) {
    installation();
    com::ComPtr<BenchCcd> ccd = com::makeObject<BenchCcd>();
    for (auto _ : state) {
        CDevCommParamsPage page(ccd.get());
        if (!page.IsUsable()) {
            state.SkipWithError("the databases did not load");
            break;
        }
        page.OnInitDialog();
        page.OnSetActive();
        benchmark::DoNotOptimize(page.GetCount(CDevCommParamsPage::kController));
    }
}
BENCHMARK(BM_OpenCommParamsPage)->Unit(benchmark::kMillisecond);

void BM_ReadTheDatabasesAlone(benchmark::State& state) {
    installation();
    for (auto _ : state) {
        CQVControllerDatabase controllers;
        CQVUSBDeviceDatabase boards;
        CQVPCIDeviceDatabase cards;
        CQVMonoDatabase monos;
        benchmark::DoNotOptimize(controllers.Entries().size() + boards.Entries().size() + cards.Entries().size());
        benchmark::DoNotOptimize(monos.IsDatabaseFound());
    }
}
BENCHMARK(BM_ReadTheDatabasesAlone)->Unit(benchmark::kMillisecond);

// 10 x 10 x 100 leaf folders; every seventh leaf holds an "eofr" table,
// every eleventh an "imst" table.
struct Tree {
    Tree() {
        int leaf = 0;
        for (int a = 0; a < 10; ++a)
            for (int b = 0; b < 10; ++b)
                for (int c = 0; c < 100; ++c, ++leaf) {
                    const fs::path folder = root() / ("a" + std::to_string(a)) / ("b" + std::to_string(b)) /
                                            ("c" + std::to_string(c));
                    fs::create_directories(folder);
                    if (leaf % 7 == 0) ScratchFolder::write(folder / "eofr01.tbl", "1");
                    if (leaf % 11 == 0) ScratchFolder::write(folder / "imst01.tbl", "2");
                }
    }
    fs::path root() const { return scratch.path() / "root"; }
    ScratchFolder scratch{"wizard-find-bench"};
};

Tree& tree() {
    static Tree instance;
    return instance;
}

void BM_TableFilePageFind(benchmark::State& state) {
    installation();
    const std::u16string root = kestrola::os::utf8ToUtf16(tree().root().string());
    com::ComPtr<BenchCcd> ccd = com::makeObject<BenchCcd>();
    CCCDTabFilePage page(ccd.get());
    page.OnInitDialog();
    page.OnSetActive();
    page.Click(CCCDTabFilePage::kUseOperations);
    page.Type(CCCDTabFilePage::kSearchFolder, root);
    for (auto _ : state) {
        page.Click(CCCDTabFilePage::kFind);
        benchmark::DoNotOptimize(page.GetCount(CCCDTabFilePage::kResults));
    }
}
BENCHMARK(BM_TableFilePageFind)->Unit(benchmark::kMillisecond);

void BM_FinderAloneTwoPatterns(benchmark::State& state) {
    const std::string root = tree().root().string();
    for (auto _ : state) {
        CFolderFileFinder finder;
        finder.SetRoot(root, true);
        finder.FindInFolders("eofr*.*", true, false);
        finder.FindInFolders("imst*.*", true, false);
        benchmark::DoNotOptimize(finder.GetResults().size());
    }
}
BENCHMARK(BM_FinderAloneTwoPatterns)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
