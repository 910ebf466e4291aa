#pragma once
// The assembled program with a fresh copy of the staged VQGrainseek and the
// stand-in sequencer in a module tree of the test's own (a loaded module
// stays in the process, so each world loads new copies from their first
// call), a widget recorder for the finder panel, the test clock, and helpers
// that make image documents and particle tables.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/assembly/testing/module_test_world.h"
#include "app/assembly/testing/recording_widger.h"
#include "app/assembly/testing/test_widget_service.h"
#include "platform/os/clock.h"
#include "sdk/name_key.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_module.h"
#include "sdk/vq_widger.h"
#include "sdk/vq_widget_kinds.h"

namespace grainseek_testing {

// Records each declaration with its node.
using PanelRecorder = kestrola::testing::RecordingWidger;

class GrainseekWorld {
public:
    // `name`: the module's file name in the tree (another name: loaded as that).
    explicit GrainseekWorld(const std::string& name = "VQGrainseek") {
        static int worlds = 0;
        folder = std::filesystem::temp_directory_path() /
                 ("kestrola-grainseek-" + std::to_string(::getpid()) + "-" + std::to_string(++worlds));
        kestrola::testing::PrepareModuleFolders(folder);
        const std::filesystem::path tree = folder / "tree";
        Copy(std::filesystem::path(KESTROLA_STAGE_DIR) / "MODULES/COMMON/CUSTOM/VQGrainseek.so",
             tree / "MODULES/COMMON/CUSTOM", name + ".so");
        Copy(std::filesystem::path(KESTROLA_ACQUISITION_STAND_IN_TREE) /
                 "MODULES/ACQUISITION/BASIC/VQAcquisition.so",
             tree / "MODULES/ACQUISITION/BASIC");
        kestrola::os::installClockForTests(&clock);
        world = kestrola::testing::MakeModuleWorld(tree, folder);
        VQServices services = world->Root().Services();
        services.pWidgets = &widgetService;
        world->Root().SetServices(services);
        widgetService.current = &panel;
        // The first call: hooks registered. Custom modules load by that folder only.
        world->Root().Host().LoadModule(name.c_str(), Ctx(), VQM_CUSTOM_ONLY, false);
    }
    ~GrainseekWorld() {
        kestrola::testing::EndModuleWorld(world, folder);
        kestrola::os::installClockForTests(nullptr);
    }
    GrainseekWorld(const GrainseekWorld&) = delete;
    GrainseekWorld& operator=(const GrainseekWorld&) = delete;

    CVQStatus* Ctx() { return world->Gui(); }
    CVQVar Data() { return *Ctx()->m_pCurrVars; }
    CVQVar Par() { return *Ctx()->m_pParamVars; }
    CVQVar Config() { return *Ctx()->m_pConfigVars; }
    CVQVar Settings() { return Par()["Params"]["VQGrainseek"]; }
    CVQVar Locals() { return Data()["Locals"]["VQGrainseek"]; }
    CVQVar Doc(int32_t id) { return Data()["Datas"][id]; }
    CVQVar Commands() { return Par()["Locals"]["VQAcquisition"]["StandIn"]["Commands"]; }
    CVQRoot& Root() { return world->Root(); }

    int32_t Call(const char* command, CVQParList* params) {
        return world->Root().CallModule("VQGrainseek", command, params, Ctx(), 0);
    }
    int32_t Segment(int32_t id) {
        CVQParList list("DataID", CVQPar(id));
        return Call("Segmentation", &list);
    }
    int32_t Measure(int32_t mode, int32_t id, int32_t indexX = -1, double sizeX = 0,
                    double sizeY = 0, const char16_t* name = u"Run", int32_t expType = 0) {
        CVQParList list("ExpType", CVQPar(expType), "Mode", CVQPar(mode), "DataID", CVQPar(id),
                        "IndexX", CVQPar(indexX), "IndexY", CVQPar(0), "Name",
                        CVQPar::ByPointer(VQ_WTEXT, const_cast<char16_t*>(name)), "SizeX",
                        CVQPar(sizeX), "SizeY", CVQPar(sizeY));
        return Call("Measurement", &list);
    }
    void Hooks(const char* name) { world->Root().Host().CallHooks(name, 0, 0, Ctx(), 0, 0, 0); }
    // The staged particle analysis beside the finder, loaded as the program
    // loads it (its first call registers its hooks).
    void LoadParticler() {
        StageParticler();
        world->Root().Host().LoadModule("VQParticler", Ctx(), 0, false);
    }
    // Its copy in the tree only, for a call that loads it.
    void StageParticler() {
        Copy(std::filesystem::path(KESTROLA_STAGE_DIR) / "MODULES/COMMON/BASIC/VQParticler.so",
             folder / "tree" / "MODULES/COMMON/BASIC");
    }
    void BuildPanel() {
        panel.widgets.clear();
        Hooks("ExtraRightTab");
    }

    // A grey image document (values row after row) on X = x0 + i * dx, Y = j * dy.
    int32_t NewImage(int32_t width, int32_t height, const std::vector<float>& values,
                     double dx = 1.0, double dy = 1.0) {
        int32_t id = -1;
        Root().DataOperation(VQD_NEW_ID, 0, Ctx(), nullptr, &id, 0, nullptr, nullptr, nullptr);
        const CVQVar data = Doc(id);
        data["Type"] = "Gradient";
        Put(data["Matrix"]["Axis"][0]["Values"], VQ_FLOAT, values.data(), width * height);
        std::vector<float> x(width), y(height);
        for (int32_t i = 0; i < width; ++i) x[i] = static_cast<float>(i * dx);
        for (int32_t j = 0; j < height; ++j) y[j] = static_cast<float>(j * dy);
        Put(data["Matrix"]["Axis"][1]["Values"], VQ_FLOAT, x.data(), width);
        Put(data["Matrix"]["Axis"][2]["Values"], VQ_FLOAT, y.data(), height);
        return id;
    }
    static void Put(const CVQVar& node, int32_t kind, const void* data, int32_t count,
                    size_t size = 4) {
        void* block = nullptr;
        if (node.Call(kind, &block, count, VQT_NEW_BLOCK) == count && block)
            std::memcpy(block, data, count * size);
        if (block) node.Release(block, VQT_NEW_BLOCK);
    }
    template <typename T>
    static std::vector<T> Get(const CVQVar& node) {
        void* block = nullptr;
        int32_t kind = 0;
        const int32_t count = node.Call(0, &block, 0, VQT_GET_BLOCK, &kind);
        std::vector<T> out;
        if (!block) return out;
        const size_t bytes = (kind & VQ_KIND_MASK) == VQ_BYTES ? count : count * sizeof(T);
        out.resize(bytes / sizeof(T));
        std::memcpy(out.data(), block, out.size() * sizeof(T));
        node.Release(block, VQT_GET_BLOCK);
        return out;
    }
    // The finder's settings for bright particles above 50 % of the range.
    void BrightParticles(int32_t procMode = 2) {
        Settings()["ThrMode"] = 2;
        Settings()["High"] = 50.0;
        Settings()["ProcMode"] = procMode;
    }

    kestrola::testing::CleanModuleProcess clean;
    kestrola::os::TestClock clock;
    std::filesystem::path folder;
    std::unique_ptr<CVQModuleWorld> world;
    kestrola::testing::TestWidgetService widgetService;
    PanelRecorder panel;

private:
    static void Copy(const std::filesystem::path& file, const std::filesystem::path& to,
                     const std::string& as = {}) {
        std::filesystem::create_directories(to);
        std::filesystem::copy_file(file, to / (as.empty() ? file.filename().string() : as),
                                   std::filesystem::copy_options::overwrite_existing);
    }
};

// Values of a width x height image with bright rectangles (x0, y0, x1, y1).
inline std::vector<float> Rectangles(int32_t width, int32_t height,
                                     std::initializer_list<std::array<int32_t, 4>> boxes) {
    std::vector<float> v(static_cast<size_t>(width) * height, 10.0f);
    for (const auto& b : boxes)
        for (int32_t y = b[1]; y < b[3]; ++y)
            for (int32_t x = b[0]; x < b[2]; ++x) v[y * width + x] = 200.0f;
    return v;
}

}  // namespace grainseek_testing
