#pragma once
// The assembled program with the staged script module, reached only through
// the root as another module would, and the staged automation control
// found through the class registry by its ProgID.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/assembly/module_world.h"
#include "app/assembly/testing/module_test_world.h"
#include "app/core/messages/user_prompt.h"
#include "app/core/tree/tree_object.h"
#include "app/core/tree/tree_state.h"
#include "platform/com/class_registry.h"
#include "platform/com/process_services.h"
#include "platform/os/files.h"
#include "platform/os/folders.h"
#include "platform/os/ini_file.h"
#include "platform/os/registry.h"
#include "platform/os/text.h"
#include "sdk/name_key.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_par.h"

class ScripterTest : public ::testing::Test {
protected:
    ScripterTest() {
        kestrola::testing::PrepareModuleFolders(folder);
        std::filesystem::create_directories(folder / "registry");
        kestrola::os::resetRegistryForTests(folder / "registry", Stage() / "REGISTRY");
        auto& classes = kestrola::com::ClassRegistry::instance();
        classes.resetForTests();
        classes.addTrustedFolder(Stage() / "register" / "common");
        EXPECT_EQ(classes.registerServer(Stage() / "register" / "common" / "VQAutomation.so"),
                  S_OK);
        world = kestrola::testing::MakeModuleWorld(Stage(), folder);
        gui = world->Gui();
        Vouch(gui, true);
        kestrola::com::processServices().vouchForAddress(static_cast<IVQRoot*>(&world->Root()),
                                                         kestrola::com::kVouchedRoot, true);
        VQHeadlessPrompt().ClearLog();
        VQHeadlessPrompt().SetFixedAnswer(0);
    }
    ~ScripterTest() override {
        VQHeadlessPrompt().SetFixedAnswer(0);
        Call("Close", nullptr, gui);
        for (CVQStatus* ctx : vouched) Vouch(ctx, false);
        kestrola::com::processServices().vouchForAddress(static_cast<IVQRoot*>(&world->Root()),
                                                         kestrola::com::kVouchedRoot, false);
        EXPECT_TRUE(kestrola::testing::EndModuleWorld(world, folder));
        kestrola::com::ClassRegistry::instance().resetForTests();
    }

    static std::filesystem::path Stage() { return KESTROLA_STAGE_DIR; }
    static std::u16string Wide(const std::filesystem::path& path) {
        return kestrola::os::utf8ToUtf16(path.string());
    }
    void Vouch(CVQStatus* ctx, bool live) {
        kestrola::com::processServices().vouchForAddress(ctx, kestrola::com::kVouchedCallContext,
                                                         live);
        if (live) vouched.push_back(ctx);
    }

    int32_t Call(const char* command, CVQParList* params, CVQStatus* ctx) {
        return world->Root().CallModule("VQScript", command, params, ctx, 0);
    }
    // Runs a script file through the module as another module would.
    int32_t RunFile(const std::filesystem::path& file, CVQStatus* ctx) {
        const std::string path = kestrola::os::utf8ToCp1252(file.string());
        CVQParList params("ScriptPath", CVQPar(const_cast<char*>(path.c_str())));
        return Call("StartScriptFromFile", &params, ctx);
    }
    std::filesystem::path WriteScript(const char* name, std::string_view text) {
        const std::filesystem::path file = folder / name;
        EXPECT_TRUE(kestrola::os::writeWholeFile(file, text).ok());
        return file;
    }
    // Makes the folder the idle pass watches for scripts left by other
    // programs (the module's user data folder, below the test process's
    // scratch XDG data folder), private to the user, and names the file a
    // script left there has.
    void MakeAutoScriptFolder() {
        const char* xdg = std::getenv("XDG_DATA_HOME");
        ASSERT_NE(xdg, nullptr);
        autoFolder = std::filesystem::path(xdg) / "kestrola" / "autoscript";
        std::filesystem::create_directories(autoFolder);
        std::filesystem::permissions(autoFolder, std::filesystem::perms::owner_all);
        autoFile = autoFolder / "tmpKRAutoScript.vbs";
    }
    // Leaves a script there, private to the user, that puts `value` into the
    // accumulation count.
    void LeaveAutoScript(int value) {
        ASSERT_TRUE(kestrola::os::writeWholeFile(autoFile,
                                                 "Kestrola.PutValue 0, \"KestrolaAccumulation\", " +
                                                     std::to_string(value) + "\n")
                        .ok());
        std::filesystem::permissions(
            autoFile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
    // Loads the module (its first call) without running anything.
    void LoadModule() { Call("NoSuchCommand", nullptr, gui); }

    CVQVar Params(CVQStatus* ctx) const { return (*ctx->m_pParamVars)["Params"]["VQScript"]; }
    CVQVar Data() const { return *gui->m_pCurrVars; }

    std::vector<std::u16string> Messages() const {
        std::vector<std::u16string> texts;
        for (const VQPromptRequest& asked : VQHeadlessPrompt().Asked()) texts.push_back(asked.text);
        return texts;
    }

    kestrola::testing::CleanModuleProcess clean;
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("kestrola-scripter-" + std::to_string(::getpid()));
    std::unique_ptr<CVQModuleWorld> world;
    CVQStatus* gui = nullptr;
    std::vector<CVQStatus*> vouched;
    std::filesystem::path autoFolder, autoFile;  // MakeAutoScriptFolder
};
