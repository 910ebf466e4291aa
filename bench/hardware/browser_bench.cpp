// The configuration browser's Load of a registry of 2,000 device keys of 30
// values each, and its WriteToFile, beside the registry store's own walk of
// the same keys and values.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "hardware/QVConfigBrowserComponent/browser.h"
#include "platform/os/folders.h"
#include "platform/os/registry.h"
#include "platform/os/testing/scratch_folder.h"

namespace {

namespace os = kestrola::os;
// Each device gets one szUniqueId and 29 numbered values, so a full walk meets 2,000 x 30 = 60,000
// values.
constexpr int kDevices = 2000, kValues = 30;
const std::u16string kDetectors = u"Software\\Tarvek Ulmen\\Components\\Detectors";

// Builds the registry that both benchmarks read, under a scratch folder. The scratch member is
// declared last but is still initialised before the constructor body uses its path.
struct Installation {
    Installation() {
        os::setInstallRoot(scratch.path() / "install");
        os::resetRegistryForTests(scratch.path() / "user", scratch.path() / "none");
        // One registry file written once (a write per value would rewrite it each time).
        std::string text = "KESTROLA-REGISTRY 1\n";
        for (int d = 0; d < kDevices; ++d) {
            const std::string id = "CCD" + std::to_string(d);
            // A K line names a key by its tab-separated path; the V lines after it hold that key's
            // values.
            text += "K\tSoftware\tTarvek Ulmen\tComponents\tDetectors\t" + id + "\n";
            text += "V\tszUniqueId\t1\ts:" + id + "\n";
            for (int v = 1; v < kValues; ++v)
                text += "V\tszValue" + std::to_string(v) + "\t1\ts:setting " + std::to_string(v) + "\n";
        }
        kestrola::testing::ScratchFolder::write(scratch.path() / "user" / "HKEY_LOCAL_MACHINE.txt", text);
        // The file was written directly, past the registry functions, so the store is reset again
        // to start from the new contents.
        os::resetRegistryForTests(scratch.path() / "user", scratch.path() / "none");
    }
    kestrola::testing::ScratchFolder scratch{"browser-bench"};
};

Installation& installation() {
    static Installation once;
    return once;
}

void BM_LoadAndWriteToFile(benchmark::State& state) {
    Installation& at = installation();
    kestrola::browser::CQVBrowser browser;
    for (auto _ : state) {
        browser.Load();
        browser.WriteToFile(at.scratch.path() / "tree.xml");
    }
    // An untimed load to check the result: a registry that yields no device reports an error
    // instead of a meaninglessly short time.
    browser.Load();
    if (browser.GetFirstDevice().id.empty()) state.SkipWithError("no devices loaded");
}
BENCHMARK(BM_LoadAndWriteToFile)->Unit(benchmark::kMillisecond);

void BM_RegistryWalk(benchmark::State& state) {
    // Called only to make sure the registry is in place.
    installation();
    std::vector<char16_t> name(1024);
    std::vector<uint8_t> data(1024);
    for (auto _ : state) {
        size_t values = 0;
        HKEY detectors = 0;
        os::regOpenKey(HKEY_LOCAL_MACHINE, kDetectors.c_str(), &detectors);
        for (uint32_t i = 0;; ++i) {
            // Capacity going in, name length coming out, so it is set again for each key.
            uint32_t length = 1024;
            if (os::regEnumKey(detectors, i, name.data(), &length) != ERROR_SUCCESS) break;
            HKEY device = 0;
            // The key must be opened before the inner loop, which reuses the name buffer for value
            // names. The temporary string supplies the terminating null and lives until the call
            // returns.
            os::regOpenKey(detectors, std::u16string(name.data(), length).c_str(), &device);
            for (uint32_t v = 0;; ++v) {
                uint32_t nameLength = 1024, size = 1024, type = 0;
                if (os::regEnumValue(device, v, name.data(), &nameLength, &type, data.data(), &size) !=
                    ERROR_SUCCESS)
                    break;
                ++values;
            }
            os::regCloseKey(device);
        }
        os::regCloseKey(detectors);
        benchmark::DoNotOptimize(values);
    }
}
BENCHMARK(BM_RegistryWalk)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
