#pragma once
// The environment of a test program. ScratchHome points HOME and the XDG
// folders into one private temporary folder for the program's run, so no
// test reads or writes the user's own documents, settings, registry or log:
// including this header in one source file of a test program installs it.
// ScopedVariable sets one environment variable for a scope.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace kestrola::os::testing {

class ScopedVariable {
public:
    // A null value unsets the variable for the scope.
    ScopedVariable(const char* name, const char* value) : m_Name(name) {
        if (const char* old = std::getenv(name)) m_Old = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedVariable() {
        if (m_Old)
            ::setenv(m_Name.c_str(), m_Old->c_str(), 1);
        else
            ::unsetenv(m_Name.c_str());
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    std::string m_Name;
    std::optional<std::string> m_Old;
};

class ScratchHome final : public ::testing::Environment {
public:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kestrola-home-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) return;
        Folder() = pattern;
        const std::filesystem::path home = Folder();
        const struct {
            const char* variable;
            const char* sub;
        } folders[] = {{"XDG_CONFIG_HOME", ".config"},
                       {"XDG_DATA_HOME", ".local/share"},
                       {"XDG_STATE_HOME", ".local/state"},
                       {"XDG_CACHE_HOME", ".cache"},
                       {"XDG_RUNTIME_DIR", "run"}};
        ::setenv("HOME", home.c_str(), 1);
        for (const auto& f : folders) {
            std::filesystem::create_directories(home / f.sub);
            ::setenv(f.variable, (home / f.sub).c_str(), 1);
        }
        ::chmod((home / "run").c_str(), 0700);
    }
    void TearDown() override {
        std::error_code ignored;
        if (!Folder().empty()) std::filesystem::remove_all(Folder(), ignored);
    }
    // The scratch home of this run (empty before the tests start).
    static std::filesystem::path& Folder() {
        static std::filesystem::path folder;
        return folder;
    }
};

inline ::testing::Environment* const kScratchHome =
    ::testing::AddGlobalTestEnvironment(new ScratchHome);

}  // namespace kestrola::os::testing
