#include "platform/os/log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/os/tests/scratch_folder.h"
#include "platform/os/tests/test_environment.h"

using namespace kestrola::os;
using kestrola::os::testing::ScopedVariable;
using kestrola::os::testing::ScratchFolder;

namespace {

class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetLogForTests();
        setLogSinkForTests(
            [this](LogLevel level, const std::string& source, const std::string& text) {
                lines.push_back(std::string(logLevelName(level)) + " " + source + " " + text);
            });
    }
    void TearDown() override { resetLogForTests(); }

    ScopedVariable logVariable{"KESTROLA_LOG", nullptr};
    ScopedVariable traceVariable{"KESTROLA_TRACE", nullptr};
    std::vector<std::string> lines;
};

}  // namespace

TEST_F(LogTest, MessagesBelowTheThresholdAreDropped) {
    EXPECT_EQ(logLevel(), LogLevel::info);
    log(LogLevel::debug, "core", "hidden");
    log(LogLevel::info, "core", "shown");
    logf(LogLevel::warning, "VQFiler", "request 0x%08X answered %d", 0x1234u, -1);
    setLogLevel(LogLevel::error);
    log(LogLevel::warning, "core", "now hidden");
    EXPECT_FALSE(logs(LogLevel::warning));
    EXPECT_EQ(lines, (std::vector<std::string>{"info core shown",
                                               "warning VQFiler request 0x00001234 answered -1"}));
}

TEST_F(LogTest, TheEnvironmentWinsOverTheSetting) {
    const struct {
        const char* variable;
        const char* traceVariable;
        const char* setting;
        LogLevel expected;
    } cases[] = {
        {nullptr, nullptr, nullptr, LogLevel::info},
        {nullptr, nullptr, "Warning", LogLevel::warning},
        {nullptr, nullptr, "nonsense", LogLevel::info},
        {"error", nullptr, "debug", LogLevel::error},
        {"3", nullptr, "error", LogLevel::debug},
        {"shouting", nullptr, "warning", LogLevel::warning},  // an unknown name counts as unset
        {nullptr, "1", "warning", LogLevel::debug},
        {"warning", "1", nullptr, LogLevel::warning},
    };
    for (const auto& c : cases) {
        ScopedVariable variable("KESTROLA_LOG", c.variable);
        ScopedVariable traceVariable("KESTROLA_TRACE", c.traceVariable);
        resetLogForTests();
        setLogLevelSetting(c.setting);
        EXPECT_EQ(logLevel(), c.expected)
            << (c.variable ? c.variable : "-") << " " << (c.setting ? c.setting : "-");
    }
    EXPECT_FALSE(setLogLevelSetting("loud"));
    EXPECT_TRUE(setLogLevelSetting(nullptr));
}

TEST_F(LogTest, TheFileGetsTimedLinesAndAnOversizedOneIsKeptAside) {
    ScratchFolder folder;
    const auto file = folder / "logs/Kestrola.log";
    ScratchFolder::write(file, std::string(1024 * 1024 + 1, 'x'));
    ASSERT_TRUE(openLogFile(file));
    EXPECT_EQ(logFile(), file);
    log(LogLevel::error, "registry", "damaged lines skipped");
    closeLogFile();
    log(LogLevel::error, "registry", "after closing");
    const std::string text = ScratchFolder::read(file);
    EXPECT_NE(text.find(" [error] registry: damaged lines skipped\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("after closing"), std::string::npos);
    EXPECT_EQ(text.size(), text.find('\n') + 1) << "one line, the old text kept aside";
    EXPECT_EQ(ScratchFolder::read(folder / "logs/Kestrola.log.1").size(), 1024u * 1024u + 1u);
    EXPECT_FALSE(openLogFile(folder / "logs/Kestrola.log/inside"));
    EXPECT_EQ(logFile(), std::filesystem::path());
}
