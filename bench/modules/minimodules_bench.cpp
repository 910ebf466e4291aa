// A GUI pass of every service panel on an instrument with 12 lasers (each a
// row with its template-file test), beside the same pass whose template
// tests come from a table kept in memory: what the file-system tests cost.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unordered_set>

#include "app/assembly/module_world.h"
#include "app/assembly/testing/test_widget_service.h"
#include "app/core/tree/tree_state.h"
#include "modules/acquisition/maint/VQMiniModules/minimodules.h"
#include "platform/os/folders.h"
#include "platform/os/text.h"
#include "sdk/name_key.h"
#include "sdk/vq_motor_codes.h"

// Times how long the host takes to run a fixed list of panel hooks, using a widget service that
// counts declarations and draws nothing. One World, built on first use and shared by both
// benchmarks, holds the simulated configuration and the temporary folder. A pass puts the counter
// into the root's services, calls the hooks in order and takes the service out again. The two
// benchmarks differ only in the function given to SetTemplateTest before the loop.
extern "C" int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params, CVQStatus* ctx);

namespace {

// Counts the declarations of a pass.
class Counter final : public IVQWidger {
public:
    int32_t AddWidget(int32_t, const void*, CVQVar*, uint32_t, int32_t, int32_t, const char*, const void*) override {
        ++widgets;
        return 0;
    }
    int32_t SetCommand(void*, VQCommandProc, int32_t, int32_t, int32_t) override { return 0; }
    int32_t SetProperty(int32_t, double, double) override { return 0; }
    int64_t widgets = 0;
};

constexpr const char* kPanels[] = {"MotorScanGUI",        "ParkMotorsGUI",         "EdgeAngleGUI",
                                   "PremonoScaleGUI",     "OffsetKoeffGUI",        "LaserConfocalityGUI",
                                   "DiodeGUI",            "ServiceOptionsGUI",     "NormalizeProfileGUI",
                                   "SpectrumIntensitiesGUI", "MotorsICSGUI"};
constexpr int32_t kLasers = 12;

struct World {
    // The process id in the name keeps two runs at the same time out of each other's folder.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("kestrola-minimodules-bench-" + std::to_string(::getpid()));
    std::unique_ptr<CVQModuleWorld> world;
    CVQStatus* gui = nullptr;

    World() {
        ResetTreeStateForTests();
        std::filesystem::create_directories(folder);
        kestrola::os::setUserDataFolderForTests(folder);
        kestrola::os::setInstallRoot(folder);  // the program folder is the install tree
        world = std::make_unique<CVQModuleWorld>(kestrola::os::utf8ToUtf16(folder.string()) + u"/",
                                                 kestrola::os::utf8ToUtf16(folder.string()) + u"/", 0);
        gui = world->Gui();
        const CVQVar config = *gui->m_pConfigVars;
        config["Hardware"]["RunMode"] = 1;
        const CVQVar laser = config["Hardware"]["Motors"]["Laser"]["VQSim"];
        laser["Mode"] = VQMM_SIMULATED;
        // Names step by 20: i = 0 gives Laser400 and i = 11 gives Laser620.
        for (int32_t i = 0; i < kLasers; ++i) laser["Names"][i] = ("Laser" + std::to_string(400 + 20 * i)).c_str();
        for (const char* selector : {"Objective", "Filter"}) {
            const CVQVar entry = config["Hardware"]["Motors"][selector]["VQSim"];
            entry["Mode"] = VQMM_SIMULATED;
            for (int32_t j = 0; j < 6; ++j) entry["Names"][j] = (std::string(selector) + std::to_string(j)).c_str();
        }
        (*gui->m_pCurrVars)["Info"]["Modules"] = 2;
        // The module's entry is called last, once the run mode, motor modes and names are in the
        // tree.
        VQEntryPoint(&world->Root(), static_cast<int32_t>(GetHash("VQMiniModules")), nullptr, gui);
    }
    ~World() {
        // The world goes before its folder does, and the error_code overload keeps a failed
        // removal from throwing out of the destructor.
        world.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    // The counter lives on this call's stack, so each pass starts from zero and the root gets
    // services without the widget pointer before the return.
    int64_t Pass() {
        Counter counter;
        widgets.current = &counter;
        VQServices services = world->Root().Services();
        services.pWidgets = &widgets;
        world->Root().SetServices(services);
        for (const char* panel : kPanels) world->Root().Host().CallHooks(panel, 0, 0, gui, 0, 0, 0);
        services.pWidgets = nullptr;
        world->Root().SetServices(services);
        return counter.widgets;
    }
    kestrola::testing::TestWidgetService widgets;
};

World& TheWorld() {
    // Built at the first call, which Run makes ahead of its loop, so the setup is not timed.
    static World world;
    return world;
}

void Run(benchmark::State& state) {
    World& w = TheWorld();
    int64_t widgets = 0;
    // Assigned, not summed: the reported figure is the count of the last pass, whatever the number
    // of iterations.
    for (auto _ : state) widgets = w.Pass();
    state.counters["widgets"] = static_cast<double>(widgets);
}

std::unordered_set<std::string>& Known() {
    static std::unordered_set<std::string> known;
    return known;
}
bool KnownTemplate(const std::string& file) { return Known().count(file) != 0; }

void BM_ServicePanelsPass(benchmark::State& state) {
    // Set explicitly, so the result does not depend on which benchmark ran before.
    SetTemplateTest(nullptr);
    Run(state);
}
BENCHMARK(BM_ServicePanelsPass)->Unit(benchmark::kMicrosecond);

void BM_ServicePanelsPassCachedTemplates(benchmark::State& state) {
    SetTemplateTest(KnownTemplate);
    Run(state);
    SetTemplateTest(nullptr);
}
BENCHMARK(BM_ServicePanelsPassCachedTemplates)->Unit(benchmark::kMicrosecond);

}  // namespace
