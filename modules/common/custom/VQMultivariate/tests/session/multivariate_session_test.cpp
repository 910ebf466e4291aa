// The staged program as a user meets the multivariate analysis: the module
// switched on in the user's settings, the chemometrics engine's stand-in in
// a copy of the install tree and registered in the scratch home, a map
// opened from its file, PCA "Apply" pressed in the "Multivariate" tab. The
// three component curves appear, and the score images in the mapping
// module's "Maps" page; without the stand-in the error box does.
// Screenshots go to the build folder.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "app/assembly/testing/module_test_world.h"
#include "app/program/tests/user_session_support.h"
#include "hardware/testing/outside_programs/eigenvector_stand_in.h"
#include "platform/com/class_registry.h"
#include "platform/os/registry.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_module.h"

namespace fs = std::filesystem;
using namespace kestrola::testing;

namespace {

void Put(const CVQVar& node, const std::vector<float>& values) {
    void* block = nullptr;
    const int32_t count = static_cast<int32_t>(values.size());
    if (node.Call(VQ_FLOAT, &block, count, VQT_NEW_BLOCK) == count && block)
        std::memcpy(block, values.data(), values.size() * sizeof(float));
    if (block) node.Release(block, VQT_NEW_BLOCK);
}

// A 24 x 24 map of 256 points mixed from three bands, saved by the
// program's own document service; the user's settings with the module on.
void PrepareFiles(const fs::path& map, const fs::path& settings, const fs::path& folder) {
    kestrola::testing::CleanModuleProcess clean;
    kestrola::testing::PrepareModuleFolders(folder);
    auto world = kestrola::testing::MakeModuleWorld(KESTROLA_STAGE_DIR, folder);
    CVQStatus* ctx = world->Gui();
    int32_t id = -1;
    world->Root().DataOperation(VQD_NEW_ID, 0, ctx, nullptr, &id, 0, nullptr, nullptr, nullptr);
    const CVQVar data = DataNode(ctx, id);
    constexpr int32_t kSide = 24, kPoints = 256;
    std::vector<float> values;
    for (int32_t y = 0; y < kSide; ++y)
        for (int32_t x = 0; x < kSide; ++x) {
            const int32_t band = x * 3 / kSide;
            for (int32_t p = 0; p < kPoints; ++p) {
                double v = 0;
                for (int32_t k = 0; k < 3; ++k) {
                    const double a = k == band ? 1.0 + 0.02 * y : 0.08;
                    v += a * 100.0 * std::exp(-std::pow((p - 50.0 - 70.0 * k) / 12.0, 2));
                }
                values.push_back(static_cast<float>(v));
            }
        }
    Put(data["Matrix"]["Axis"][0]["Values"], values);
    std::vector<float> axis(kPoints), side(kSide);
    for (int32_t p = 0; p < kPoints; ++p) axis[p] = 200.0f + 4.0f * p;
    for (int32_t i = 0; i < kSide; ++i) side[i] = static_cast<float>(i);
    Put(data["Matrix"]["Axis"][1]["Values"], axis);
    Put(data["Matrix"]["Axis"][2]["Values"], side);
    Put(data["Matrix"]["Axis"][3]["Values"], side);
    data["Type"] = static_cast<int32_t>(GetHash("SpIm"));
    data["Title"] = u"Mixture";
    const std::u16string name = kestrola::os::utf8ToUtf16(map.string());
    world->Root().DataOperation(VQD_SAVE, id, ctx, nullptr, nullptr, 0, name.c_str(), nullptr, nullptr);
    const CVQVar setup = (*ctx->m_pConfigVars)["Setup"];
    setup["Modules"]["Mode"]["VQMultivariate"] = 1;
    fs::create_directories(settings.parent_path());
    const std::u16string file = kestrola::os::utf8ToUtf16(settings.string());
    setup.m_pTree->TreeCall(&setup, VQT_WRITE_INI, const_cast<char16_t*>(file.c_str()), nullptr, nullptr);
    kestrola::testing::EndModuleWorld(world, folder);
}

class MultivariateSession : public kestrola::testing::UserSessionFixture {
protected:
    void SetUp() override {
        StartDisplay("kestrola-multivariate", 720);
        // The stage mirrored (hard links), the stand-in engine beside it.
        const fs::path stage = KESTROLA_STAGE_DIR;
        tree = scratch / "tree";
        for (const auto& entry : fs::recursive_directory_iterator(stage)) {
            const fs::path target = tree / fs::relative(entry.path(), stage);
            if (entry.is_directory()) {
                fs::create_directories(target);
            } else {
                std::error_code linked;
                fs::create_directories(target.parent_path());
                fs::create_hard_link(entry.path(), target, linked);
                if (linked) fs::copy_file(entry.path(), target);
            }
        }
        PrepareFiles(scratch / "mixture.k6m", scratch / "home/data/kestrola/PARAMETERS/COMMON/VQSetup.ini",
                     scratch / "maker");
    }
    // The engine's class in the scratch home's registry, its library below the tree.
    void RegisterEngine() {
        fs::create_directories(tree / "EVRI");
        fs::copy_file(KESTROLA_EIGENVECTOR_SERVER, tree / "EVRI/EigenvectorToolsV6.so");
        kestrola::os::resetRegistryForTests(scratch / "home/config/kestrola/registry", tree / "REGISTRY");
        ASSERT_EQ(kestrola::com::ClassRegistry::instance().writeRegistration(
                      kestrola::testing::eigenvectorRegistration(), fs::path("EVRI/EigenvectorToolsV6.so")),
                  S_OK);
    }
    // The program with the map, its "Multivariate" tab open and PCA unfolded;
    // returns PCA's "Apply".
    ShownWindow OpenPcaPanel() {
        EXPECT_GT(StartProgramFrom(tree / "Kestrola", {(scratch / "mixture.k6m").string()}, "program.log"), 0);
        EXPECT_TRUE(WaitFor([&] { return MainShown().has_value(); }, 90)) << Log("program.log");
        ResizeMainWindow(1260, 900);
        Click(WaitForWindow(Tab("Analysis"), "of the multivariate analysis tab", 60));
        Unfold("PCA");
        return WaitForWindow(Both(Kind("button"), TextIs("Apply")), "of PCA's Apply");
    }
    fs::path tree;
};

TEST_F(MultivariateSession, PcaApplyInTheMultivariateTabShowsComponentsAndScoreImages) {
    RegisterEngine();
    const ShownWindow apply = OpenPcaPanel();
    // Three components typed into the count field beside its label.
    const ShownWindow label = WaitForWindow(TextHas("Components"), "of the count's label");
    std::optional<ShownWindow> count;
    ASSERT_TRUE(WaitFor([&] {
        for (const ShownWindow& w : Windows())
            if (w.kind == "edit" && std::abs(w.CentreY() - label.CentreY()) < 6 && w.x > label.x) count = w;
        return count.has_value();
    }, 30));
    Click(*count);
    Key("End BackSpace BackSpace BackSpace");
    Type("3");
    Key("Return");
    Click(apply);
    WaitForWindow(TextIs("PCA_1"), "of the first component's title", 60);
    WaitForWindow(TextIs("PCA_3"), "of the third component's title", 30);
    Shot("multivariate_pca");
    // The mapping module's "Maps" page holds the map and takes the score
    // images into one of its image areas; that area, made active, lists the
    // three score images as its switches beside the areas.
    Click(WaitForWindow(Tab("Maps"), "of the mapping page's tab"));
    const auto scoreSwitch = [&](int n) {
        return Find(Both(Kind("button"), TipHas("PCA_" + std::to_string(n))));
    };
    // Each area of the left page is made active in turn (the right panel's
    // curve area lies under PCA's "Apply").
    bool shown = false;
    for (int attempt = 0; attempt < 3 && !shown; ++attempt)
        for (const ShownWindow& area : Windows()) {
            if (area.kind != "VQArea" || area.x + area.width > apply.x) continue;
            Click(area);
            if ((shown = WaitFor([&] { return scoreSwitch(1).has_value(); }, 3))) break;
        }
    ASSERT_TRUE(shown) << "no area of the Maps page holds the first score image; shown:\n"
                       << Probe("windows");
    // The switches come with one rebuild of the panel, which a loaded
    // machine may show part by part.
    EXPECT_TRUE(WaitFor([&] { return scoreSwitch(2).has_value() && scoreSwitch(3).has_value(); }, 30))
        << Probe("windows");
    WaitFor([] { return false; }, 2);
    Shot("multivariate_pca_scores");
    std::ofstream(fs::path(KESTROLA_PROGRAM_TEST_OUTPUT_DIR) / "multivariate_windows.txt") << Probe("windows");
    EXPECT_EQ(Log("program.log").find("not registered"), std::string::npos) << Log("program.log");
}

TEST_F(MultivariateSession, WithoutTheEngineTheErrorBoxAppears) {
    const ShownWindow apply = OpenPcaPanel();
    Click(apply);
    WaitForWindow(TextHas("EigenvectorToolsV6.dll is not registered!"), "of the error box", 60);
    Shot("multivariate_no_engine");
}

}  // namespace
