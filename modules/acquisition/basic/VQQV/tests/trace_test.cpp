// The service trace: nested entries indented, values after the text, the
// file written at once at level 1 and in blocks at level 2, long lines cut.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "modules/acquisition/basic/VQQV/qv_trace.h"
#include "platform/os/clock.h"

namespace {

std::vector<std::string> Lines() {
    std::ifstream in(vqqv::TraceFile());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The time in front of the tab varies; the rest is compared.
        const size_t tab = line.find('\t');
        lines.push_back(tab == std::string::npos ? line : line.substr(tab + 1));
    }
    return lines;
}

class Trace : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(vqqv::TraceFile().parent_path());
        std::filesystem::remove(vqqv::TraceFile());
    }
    void TearDown() override { std::filesystem::remove(vqqv::TraceFile()); }
};

TEST_F(Trace, LevelOneWritesNestedEntriesAtOnce) {
    {
        vqqv::CVQDebugEntry setup(1, "Setup", 100);
        setup.Write("temp", -75);
        {
            vqqv::CVQDebugEntry zones(1, "SetZone", 0);
            zones.Write("X from,size", 1, 1024);
        }
        EXPECT_GE(Lines().size(), 4u) << "written before the entry closes";
    }
    std::vector<std::string> lines;
    for (const std::string& line : Lines())
        if (!line.empty()) lines.push_back(line);
    const std::vector<std::string> expected = {
        "Setup( 100", "  temp -75", "  SetZone(", "    X from,size 1,1024", "  SetZone)", "Setup)"};
    EXPECT_EQ(lines, expected);
}

TEST_F(Trace, LevelTwoKeepsItsLinesUntilFlushedAndCutsLongOnes) {
    vqqv::CVQDebugEntry kesto(2, "Kesto", 0, 100);
    kesto.Write(std::string(200, 'x').c_str());
    kesto.Write("open");
    EXPECT_FALSE(std::filesystem::exists(vqqv::TraceFile())) << "kept in memory";
    kesto.Write(nullptr);
    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Kesto( 0,100");
    EXPECT_EQ(lines[1].substr(0, 12), "  xxxxxxxxxx");
    EXPECT_LT(lines[1].size(), 80u) << "a line is at most 79 characters";
    EXPECT_EQ(lines[2], "  open") << "a cut line still ends, the next one starts its own";
}

// The store is written in whole blocks of 16 384 bytes; the rest waits for
// the next flush. An empty text is a bare line end without a time.
TEST_F(Trace, LevelTwoWritesAFullStoreAsOneBlock) {
    {
        vqqv::CVQDebugEntry flush(2, nullptr);  // whatever an earlier test left
    }
    std::filesystem::remove(vqqv::TraceFile());
    const std::string text(55, 'y');
    for (int i = 0; i < 300; ++i) vqqv::TraceLine(2, text.c_str());
    ASSERT_TRUE(std::filesystem::exists(vqqv::TraceFile()));
    EXPECT_EQ(std::filesystem::file_size(vqqv::TraceFile()), 16384u);
    vqqv::TraceLine(2, "");
    vqqv::CVQDebugEntry close(2, nullptr);
    std::ifstream in(vqqv::TraceFile(), std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t lines = 0;
    for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++lines;
    EXPECT_EQ(lines, 300u) << "no line lost at the block's end";
    EXPECT_EQ(all.substr(all.size() - 8), "\r\n\r\n\r\n\r\n") << "the empty text and the three of the close";
}

// A buffered trace left running for hours still times each line from the
// one before: a line a millisecond after a long pause shows 1000 (µs), and
// the lines at level 1 show milliseconds.
TEST_F(Trace, LineTimesStayRightAfterAPauseOfHours) {
    kestrola::os::TestClock clock;
    kestrola::os::installClockForTests(&clock);
    {
        vqqv::CVQDebugEntry flush(2, nullptr);  // whatever an earlier test left
    }
    std::filesystem::remove(vqqv::TraceFile());
    vqqv::TraceLine(2, "start");
    clock.advance(std::chrono::hours(3));
    vqqv::TraceLine(2, "late");
    clock.advance(std::chrono::milliseconds(1));
    vqqv::TraceLine(2, "next");
    clock.advance(std::chrono::milliseconds(2));
    vqqv::TraceLine(1, "direct");
    {
        vqqv::CVQDebugEntry close(2, nullptr);
    }
    kestrola::os::installClockForTests(nullptr);
    std::ifstream in(vqqv::TraceFile());
    std::vector<std::string> timed;
    for (std::string line; std::getline(in, line);)
        if (line.find('\t') != std::string::npos) timed.push_back(line);
    ASSERT_EQ(timed.size(), 4u);
    EXPECT_EQ(timed[3], "1000\tnext\r") << "a millisecond after the late line";
    EXPECT_EQ(timed[0], "2\tdirect") << "level 1 counts milliseconds, written at once";
}

// Without the trace folder a full store is kept as it is and the lines that
// do not fit are dropped; once the folder is there the next flush writes the
// kept lines, in order, and nothing of the dropped ones.
TEST_F(Trace, AStoreThatCannotBeWrittenKeepsItsLinesAndDropsTheRest) {
    {
        vqqv::CVQDebugEntry flush(2, nullptr);  // whatever an earlier test left
    }
    const std::filesystem::path folder = vqqv::TraceFile().parent_path();
    std::filesystem::remove_all(folder);
    char text[64];
    for (int i = 0; i < 300; ++i) {
        std::snprintf(text, sizeof text, "line %03d %s", i, std::string(46, 'z').c_str());
        vqqv::TraceLine(2, text);
    }
    EXPECT_FALSE(std::filesystem::exists(folder)) << "the folder is not made";
    std::filesystem::create_directories(folder);
    vqqv::TraceLine(2, nullptr);
    const std::vector<std::string> lines = Lines();
    ASSERT_GT(lines.size(), 200u);
    ASSERT_LT(lines.size(), 300u) << "the lines past a full store were dropped";
    for (size_t i = 0; i < lines.size(); ++i) {
        std::snprintf(text, sizeof text, "line %03zu ", i);
        EXPECT_EQ(lines[i].rfind(text, 0), 0u) << lines[i];
    }
    EXPECT_LT(std::filesystem::file_size(vqqv::TraceFile()), 16384u);
}

// Level 1 as written: a line in the same millisecond as the one before (the
// first one too) is preceded by three line ends, times count milliseconds
// from line to line, a zero a before a non-zero b is written, and the close
// of the outermost entry adds one empty line.
TEST_F(Trace, LevelOneLinesAreTimedInMillisecondsAndTheOutermostCloseEndsWithAnEmptyLine) {
    kestrola::os::TestClock clock;
    kestrola::os::installClockForTests(&clock);
    {
        vqqv::CVQDebugEntry setup(1, "Setup", 100);
        setup.Write("temp", 0, 5);
        clock.advance(std::chrono::milliseconds(2));
        setup.Write("ADC");
        clock.advance(std::chrono::milliseconds(4));
    }
    kestrola::os::installClockForTests(nullptr);
    std::ifstream in(vqqv::TraceFile(), std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The time of the first line depends on what earlier lines of the
    // process counted: compare from its text on.
    const size_t from = all.find("Setup( 100\n");
    ASSERT_NE(from, std::string::npos) << all;
    EXPECT_EQ(all.substr(from),
              "Setup( 100\n"
              "\n\n\n0\t  temp 0,5\n"
              "2\t  ADC\n"
              "4\tSetup)\n"
              "\n");
}

TEST_F(Trace, LevelZeroWritesNothing) {
    {
        vqqv::CVQDebugEntry off(0, "Init");
        off.Write("load");
        off.Write(nullptr);
    }
    EXPECT_FALSE(std::filesystem::exists(vqqv::TraceFile()));
}

}  // namespace
