#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "app/core/root.h"
#include "app/core/tests/test_contexts.h"
#include "app/core/tests/root_test_tree.h"
#include "platform/os/text.h"
#include "sdk/vq_general_call.h"

namespace fs = std::filesystem;

namespace {

struct FolderFixture : ::testing::Test, VQTestContexts<CVQTestTree> {
    fs::path base = fs::temp_directory_path() / ("kestrola-folders-" + std::to_string(::getpid()));
    CVQRoot root;
    CVQStatus* ctx = contexts.Context(0);
    CVQVar config{&trees[2]};
    CVQVar data{&trees[0]};

    FolderFixture() {
        fs::remove_all(base);
        fs::create_directories(base);
        fs::permissions(base, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
        root.SetContexts(&contexts);
        const std::u16string wide = kestrola::os::utf8ToUtf16(base.string());
        root.Runner().SetFolders(wide, wide);
    }
    ~FolderFixture() override { fs::remove_all(base); }

    void Add(const std::string& folder, const std::string& name) {
        fs::create_directories(base / folder);
        fs::copy_file(fs::path(KESTROLA_PROBE_TREE) / "MODULES/COMMON/PLUGINS/VQProbe.so",
                      base / folder / (name + ".so"));
    }
    bool Loaded(const char* name) { return VQIsModuleLoaded(&root, name, ctx) != 0; }
    CVQModuleFolders& Folders() { return root.Runner().m_Folders; }
};

std::string Text(CVQTestTree& tree, const CVQVar& path) {
    const auto* value = tree.Find(path);
    return value ? std::get<std::string>(*value) : std::string("<none>");
}

}  // namespace

TEST_F(FolderFixture, PlugInsLoadCustomModulesAreListedAndLoadedWhenSwitchedOn) {
    Add("Modules/Common/PlugIns", "VQPlugA");
    Add("Modules/Common/PlugIns/deeper", "VQPlugB");
    Add("Modules/Common/PlugIns", "NotAModule");
    Add("Modules/Common/Custom", "VQCustA");
    Add("Modules/Common/Custom", "VQCustB");
    config["Setup"]["Modules"]["Mode"]["VQCustB"] = int32_t{1};
    const CVQVar names = config["Common"]["Custom"]["Modules"]["Names"];
    names[0] = "Old0";
    names[1] = "Old1";
    names[2] = "Old2";  // left from an earlier run with three custom modules

    Folders().LoadModuleFolders(ctx);

    EXPECT_TRUE(Loaded("VQPlugA"));
    EXPECT_FALSE(
        Loaded("VQPlugB"));  // listed in a sub-folder, but modules load from the folder itself
    EXPECT_FALSE(Loaded("NotAModule"));
    EXPECT_FALSE(Loaded("VQCustA"));
    EXPECT_TRUE(Loaded("VQCustB"));
    EXPECT_EQ(Text(trees[2], names[0]), "VQCustA");
    EXPECT_EQ(Text(trees[2], names[1]), "VQCustB");
    EXPECT_FALSE(names[2].Exists());
    // A common module's type is 0, which an absent entry already reads as:
    // nothing is written, so the settings do not change on every start.
    EXPECT_FALSE(config["Setup"]["Modules"]["Type"]["VQPlugA"].Exists());
    config["Setup"]["Modules"]["Type"]["VQCustA"] = int32_t{1};  // it was an acquisition module
    Folders().LoadModuleFolders(ctx);
    EXPECT_TRUE(config["Setup"]["Modules"]["Type"]["VQCustA"].Exists());
    EXPECT_EQ(static_cast<int32_t>(config["Setup"]["Modules"]["Type"]["VQCustA"]), 0);
}

TEST_F(FolderFixture, ConfigurationModulesAreDescribedAndLoadedWhenSwitchedOn) {
    Add("Modules/Acquisition/Config", "VQStageCfg");
    Add("Modules/Acquisition/Config", "VQLaserCfg");
    config["Hardware"]["Modules"]["VQLaserCfg"]["Mode"] = int32_t{1};
    Folders().LoadModuleFolders(ctx);
    const CVQVar stage = config["Hardware"]["Modules"]["VQStageCfg"];
    EXPECT_EQ(Text(trees[2], stage["Name"]), "StageCfg");
    EXPECT_EQ(Text(trees[2], stage["ID"]), "VQStageCfg");
    EXPECT_EQ(static_cast<int32_t>(config["Setup"]["Modules"]["Type"]["VQStageCfg"]), 1);
    EXPECT_FALSE(Loaded("VQStageCfg"));
    EXPECT_TRUE(Loaded("VQLaserCfg"));
}

TEST_F(FolderFixture, AcquisitionFoldersWaitUntilTheFlagIsCleared) {
    Add("Modules/Acquisition/PlugIns", "VQAcqPlug");
    root.Runner().m_AppFlags |= VQAF_NO_ACQUISITION;
    Folders().LoadModuleFolders(ctx);
    EXPECT_FALSE(Loaded("VQAcqPlug"));
    root.Runner().m_AppFlags &= ~VQAF_NO_ACQUISITION;
    Folders().LoadModuleSets(ctx);
    EXPECT_TRUE(Loaded("VQAcqPlug"));
}

TEST_F(FolderFixture, ServiceAndMaintenanceFollowTheModulesWord) {
    Add("Modules/Acquisition/Service", "VQServ");
    Add("Modules/Acquisition/Maint", "VQMaint");
    Folders().LoadModuleSets(ctx);  // service off, not hidden: maintenance loads
    EXPECT_FALSE(Loaded("VQServ"));
    EXPECT_TRUE(Loaded("VQMaint"));
    data["Info"]["Modules"] = int32_t{0x800};  // hidden
    Folders().LoadModuleSets(ctx);
    EXPECT_FALSE(Loaded("VQMaint"));
    data["Info"]["Modules"] = int32_t{0x802};  // service on
    Folders().LoadModuleSets(ctx);
    EXPECT_TRUE(Loaded("VQServ"));
    EXPECT_TRUE(Loaded("VQMaint"));
}

// Settings kept by the version before the 3-D view's own switch: its
// module setting is dropped once; a later version's stays.
TEST_F(FolderFixture, ThreeDSettingOfTheOlderVersionIsDropped) {
    const CVQVar threeD = config["Setup"]["Modules"]["Mode"]["VQ3D"];
    threeD = int32_t{1};
    Folders().SetFormerVersion(3);
    Folders().LoadModuleFolders(ctx);
    EXPECT_EQ(static_cast<int32_t>(threeD), 1);
    Folders().SetFormerVersion(2);
    Folders().LoadModuleFolders(ctx);
    EXPECT_EQ(static_cast<int32_t>(threeD), 0);
}

TEST_F(FolderFixture, ReleaseTwinFolderIsListedToo) {
    Add("Modules/Common/PlugIns", "VQHere");
    Add("RELEASE/Modules/Common/PlugIns", "VQTwin");
    EXPECT_EQ(Folders().ListModules("Modules\\Common\\PlugIns"),
              (std::vector<std::string>{"VQHere", "VQTwin"}));
}
