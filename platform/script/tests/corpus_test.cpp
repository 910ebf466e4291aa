// Each program of the corpus prints what a language area does; the output must
// match the expected transcript beside it (errors as "error N line L: text").
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/script/tests/script_test_support.h"

namespace fs = std::filesystem;

namespace {

// Runs whole script files and compares their output with a stored transcript, byte for byte. The
// folder is listed when the suite is set up, so a new .vbs file with an .out file of the same stem
// becomes a test without a change here. A file that can't be opened reads as empty text. The last
// test starts the command-line tool through the shell and checks both output streams and the exit
// status.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> corpusNames() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(KESTROLA_SCRIPT_CORPUS))
        if (e.path().extension() == ".vbs") names.push_back(e.path().stem().string());
    // Directory order is unspecified; sorting keeps the order of the tests the same everywhere.
    std::sort(names.begin(), names.end());
    return names;
}

class CorpusTest : public ::testing::TestWithParam<std::string> {};

TEST_P(CorpusTest, PrintsTheExpectedTranscript) {
    fs::path dir = KESTROLA_SCRIPT_CORPUS;
    std::string script = readFile(dir / (GetParam() + ".vbs"));
    std::string expected = readFile(dir / (GetParam() + ".out"));
    // This also means that a script which prints nothing can't have a place in the corpus.
    ASSERT_FALSE(expected.empty()) << "no expected output for " << GetParam();
    EXPECT_EQ(kestrola::script::testing::runTranscript(script), expected);
}

// File stems serve as test names, so they may hold just letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Corpus, CorpusTest, ::testing::ValuesIn(corpusNames()),
                         [](const ::testing::TestParamInfo<std::string>& i) { return i.param; });

// The tool itself: output on stdout, the error on stderr, exit status 1.
TEST(VbsRun, ReportsARunTimeErrorWithStatusOne) {
    fs::path dir = KESTROLA_SCRIPT_CORPUS;
    fs::path out = fs::temp_directory_path() / "vbsrun_test_out.txt";
    fs::path err = fs::temp_directory_path() / "vbsrun_test_err.txt";
    // Paths are quoted so that spaces in them survive the shell.
    std::string cmd = std::string("\"") + KESTROLA_VBSRUN + "\" \"" +
                      (dir / "err_subscript.vbs").string() + "\" >\"" + out.string() + "\" 2>\"" +
                      err.string() + "\"";
    int status = std::system(cmd.c_str());
    // A program ended by a signal has no exit status to read, so this is checked first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    // What was printed before the error must still arrive.
    EXPECT_EQ(readFile(out), "start\n");
    EXPECT_EQ(readFile(err), "error 9 line 4: Subscript out of range\n");
    cmd = std::string("\"") + KESTROLA_VBSRUN + "\" \"" + (dir / "procedures.vbs").string() +
          "\" >\"" + out.string() + "\" 2>\"" + err.string() + "\"";
    status = std::system(cmd.c_str());
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The second run's redirection empties the file first, so "start" from the run before is gone.
    EXPECT_EQ(readFile(out), readFile(dir / "procedures.out"));
    fs::remove(out);
    fs::remove(err);
}

}  // namespace
