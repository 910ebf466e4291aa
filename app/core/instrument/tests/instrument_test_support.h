#pragma once
// A root with the twelve call contexts over seven real trees, the motor
// service and the instrument set-up registered as its services, and a private
// acquisition parameters folder.

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <memory>
#include <string>

#include "app/core/call_context.h"
#include "app/core/context_trees.h"
#include "app/core/instrument/instrument_setup.h"
#include "app/core/instrument/motor_moves.h"
#include "app/core/root.h"
#include "app/core/tree/tree_object.h"
#include "app/core/tree/tree_state.h"
#include "app/core/messages/user_prompt.h"
#include "platform/os/folders.h"
#include "platform/os/ini_file.h"
#include "platform/os/text.h"

class InstrumentFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ResetTreeStateForTests();
        folder = std::filesystem::temp_directory_path() /
                 ("kestrola-instrument-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder / "user");
        kestrola::os::setUserDataFolderForTests(folder / "user");
        kestrola::os::clearIniCacheForTests();
        world = std::make_unique<CVQContextTrees>();
        contexts = world->Contexts();
        root = std::make_unique<CVQRoot>();
        root->SetContexts(contexts);
        root->Runner().SetParameterFolders(u"", Wide(folder) + u"/", u"");
        motors = std::make_unique<CVQMotors>(*root);
        setup = std::make_unique<CVQInstrumentSetup>(*root);
        VQServices services;
        services.pMotors = motors.get();
        services.pInstrument = setup.get();
        root->SetServices(services);
        VQHeadlessPrompt().SetFixedAnswer(0);
        VQHeadlessPrompt().ClearLog();
    }
    void TearDown() override {
        setup.reset();
        motors.reset();
        root.reset();
        contexts = nullptr;
        world.reset();
        VQHeadlessPrompt().SetFixedAnswer(0);
        kestrola::os::resetFolderMapForTests();
        kestrola::os::clearIniCacheForTests();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    static std::u16string Wide(const std::filesystem::path& path) {
        return kestrola::os::utf8ToUtf16(path.string());
    }
    static int32_t Key(const char* name) { return static_cast<int32_t>(GetHash(name)); }

    CVQStatus* Ctx(int32_t index = 0) { return contexts->Context(index); }
    CVQVar Config() { return *Ctx()->m_pConfigVars; }
    CVQVar Data() { return *Ctx()->m_pCurrVars; }
    // The entry of a motor driven by a module, active through its first position.
    CVQVar MotorEntry(const char* motor, const char* module) {
        return Config()["Hardware"]["Motors"][motor][module];
    }
    int32_t Position(const char* motor, const char* module) {
        return Config()["Common"]["MotorPos"][motor][module];
    }

    std::filesystem::path folder;
    std::unique_ptr<CVQContextTrees> world;
    CVQCallContexts* contexts = nullptr;
    std::unique_ptr<CVQRoot> root;
    std::unique_ptr<CVQMotors> motors;
    std::unique_ptr<CVQInstrumentSetup> setup;
};
