/*
 * Gives each test an assembled program over the staged module tree, in a temporary folder of its
 * own. Helpers write spectra, detector settings and read-out zones straight into the program's
 * trees, where modules can read them. Build runs a builder hook and collects the widgets it
 * declares; Run then calls the method bound to such a widget with the gui status, so a test can
 * work a command without a window.
 */
#pragma once
// The assembled program's root and trees over the staged module tree, with
// spectra made in its documents: the world of the plug-in modules' tests.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/assembly/module_world.h"
#include "app/assembly/testing/module_test_world.h"
#include "app/assembly/testing/recording_widger.h"
#include "app/assembly/testing/test_widget_service.h"
#include "app/core/root_services.h"
#include "app/data/tree_values.h"
#include "sdk/name_key.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_module.h"
#include "sdk/vq_widger.h"
#include "sdk/vq_widget_kinds.h"

namespace plugin_testing {

// Records each declaration with the command bound to it.
class RecordingWidger final : public kestrola::testing::RecordingWidger {
public:
    // The button of that caption bound with (p1, p2).
    const Widget* Button(const std::string& text, int32_t p1, int32_t p2) const {
        // The pointer leads into this widger's own list, so keep the widger that Build returned
        // for as long as the widget is used.
        for (const Widget& w : widgets)
            if (w.kind == VQW_KIND_BUTTON && w.text == text && w.p1 == p1 && w.p2 == p2) return &w;
        return nullptr;
    }
};

class World : public ::testing::Test {
protected:
    // Runs while the members still exist, so the world can be ended and its folder dealt with; a
    // failure there fails the test.
    ~World() override { EXPECT_TRUE(kestrola::testing::EndModuleWorld(world, folder)); }
    // Static, because it serves as the initialiser of the world member. The folders must be
    // prepared before the world is made over them.
    static std::unique_ptr<CVQModuleWorld> MakeWorld(const std::filesystem::path& folder) {
        kestrola::testing::PrepareModuleFolders(folder);
        return kestrola::testing::MakeModuleWorld(KESTROLA_MODULE_TREE, folder);
    }
    CVQVar Current() const { return *gui->m_pCurrVars; }
    CVQVar ParamsRoot() const { return *gui->m_pParamVars; }
    CVQVar Config() const { return *gui->m_pConfigVars; }

    // The root hands out the id, which is then the data's key under "Datas". y goes to axis 0 and
    // x to axis 1, each in a block of its own length.
    int32_t NewSpectrum(const std::vector<float>& x, const std::vector<float>& y) {
        int32_t id = -1;
        root.DataOperation(VQD_NEW_ID, 0, gui, nullptr, &id, 0, nullptr, nullptr, nullptr);
        const CVQVar data = Current()["Datas"][id];
        data["Type"] = "Spectrum";
        BlockAccess xs(data["Matrix"]["Axis"][1]["Values"], VQT_NEW_BLOCK, VQ_FLOAT,
                       static_cast<int32_t>(x.size()));
        BlockAccess ys(data["Matrix"]["Axis"][0]["Values"], VQT_NEW_BLOCK, VQ_FLOAT,
                       static_cast<int32_t>(y.size()));
        std::copy(x.begin(), x.end(), xs.floats());
        std::copy(y.begin(), y.end(), ys.floats());
        return id;
    }
    // Detector 0 (no "Detector" motor): the first child of "Params" and of
    // "Hardware"/"Devices", made when those lists are empty.
    CVQVar DetectorParams() const {
        // A list that already has entries is used as it is, whatever its first child is called.
        const CVQVar list = ParamsRoot()["Params"];
        if (list.GetSize() == 0) list["Detector"]["DarkIndex"] = 0;
        return list[0];
    }
    CVQVar DetectorConfig() const {
        const CVQVar list = Config()["Hardware"]["Devices"];
        if (list.GetSize() == 0) list["Detector"]["BadPixelCount"] = 0;
        return list[0];
    }
    // The read-out zone, in order (positions are appended one by one).
    void SetZone(std::initializer_list<int32_t> values) const {
        const CVQVar zone = DetectorParams()["Zonesd"];
        zone.Remove(zone.GetSize());
        int32_t i = 0;
        for (int32_t v : values) zone[i++] = v;
    }
    // The declarations of the builder hooks of that name.
    RecordingWidger Build(const char* hook) {
        // The services are copied, changed in one field and set again, so the others stay as they
        // were.
        VQServices services = root.Services();
        services.pWidgets = &widgets;
        root.SetServices(services);
        RecordingWidger widger;
        widgets.current = &widger;
        root.RootCall(VQR_CALL_HOOKS, gui, 0, 0, const_cast<char*>(hook), nullptr, nullptr, nullptr);
        // The widger is a local, so the service must let go of it before the return.
        widgets.current = nullptr;
        return widger;
    }
    // Passes the given p1 and a p2 of 0 in place of the bound values. A widget that was not found
    // gives E_NOTIMPL, not a crash.
    int32_t Run(const RecordingWidger::Widget* w, int32_t p1) {
        return w && w->method ? w->method(w->object, p1, 0, gui) : E_NOTIMPL;
    }
    int32_t Run(const RecordingWidger::Widget* w) {
        return w && w->method ? w->method(w->object, w->p1, w->p2, gui) : E_NOTIMPL;
    }
    static std::vector<float> Values(const CVQVar& node) {
        BlockAccess block(node, VQT_GET_BLOCK);
        // Copies the values out, since the block's pointers belong to the access. A node without a
        // float block gives an empty vector.
        if (!block.isFloats()) return {};
        return {block.floats(), block.floats() + block.count()};
    }

    // The order of these members matters: folder must exist before MakeWorld uses it, and root and
    // gui are taken from the finished world. Destruction runs backwards, so clean goes last.
    kestrola::testing::CleanModuleProcess clean;
    kestrola::testing::TestWidgetService widgets;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        ("kestrola-plugin-" + std::to_string(::getpid()) + "-" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::unique_ptr<CVQModuleWorld> world = MakeWorld(folder);
    CVQRoot& root = world->Root();
    CVQStatus* gui = world->Gui();
};

}  // namespace plugin_testing
