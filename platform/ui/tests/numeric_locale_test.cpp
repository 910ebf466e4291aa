// Numbers keep the decimal point after the application starts under a
// locale with a decimal comma: the test runs itself again in a child with
// such a locale in the environment, where the child creates the application.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/ui/application.h"

namespace {

constexpr const char* kChildMark = "KESTROLA_NUMERIC_LOCALE_CHILD";

// An installed locale whose decimal separator is a comma, or none.
std::string CommaLocale() {
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    std::string found;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8"}) {
        if (std::setlocale(LC_NUMERIC, name) && std::string(std::localeconv()->decimal_point) == ",") {
            found = name;
            break;
        }
    }
    std::setlocale(LC_NUMERIC, previous.c_str());
    return found;
}

TEST(NumericLocaleChild, TheApplicationKeepsTheDecimalPoint) {
    if (!std::getenv(kChildMark)) GTEST_SKIP() << "run by NumericLocale in a child process";
    kestrola::ui::ensureApplication();
    char text[32];
    std::snprintf(text, sizeof text, "%g", 2.5);
    EXPECT_STREQ(text, "2.5");
    EXPECT_EQ(std::strtod("2.5", nullptr), 2.5);
}

TEST(NumericLocale, AnApplicationStartedUnderADecimalCommaReadsAndWritesPoints) {
    const std::string comma = CommaLocale();
    if (comma.empty()) GTEST_SKIP() << "no locale with a decimal comma is installed";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv(kChildMark, "1", 1);
        setenv("LC_ALL", comma.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        execl("/proc/self/exe", "numeric_locale_child",
              "--gtest_filter=NumericLocaleChild.TheApplicationKeepsTheDecimalPoint",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
