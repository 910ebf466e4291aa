// The assembled program as a user meets it, driven through its real windows
// on an X display of its own: start files and failed opens, what the main
// window's tabs reach (the script editor, the multivariate tools, the File
// tab's browser), fitting with the default peak shape, the status bar and
// the settings kept from one run to the next, web access in a real browser.
// Each step keeps a screenshot under the build folder.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>

#include "app/program/tests/user_session_support.h"

namespace fs = std::filesystem;
using kestrola::testing::Both;
using kestrola::testing::Kind;
using kestrola::testing::ShownWindow;
using kestrola::testing::Tab;
using kestrola::testing::TextHas;
using kestrola::testing::TextIs;
using kestrola::testing::TipHas;

namespace {

class UserSessionReachTest : public kestrola::testing::UserSessionFixture {
protected:
    void SetUp() override { StartDisplay("kestrola-reach", 200); }

    fs::path WriteFile(const std::string& name, const std::string& bytes) {
        const fs::path path = scratch / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    static std::string RandomBytes(size_t count) {
        std::mt19937 random(7);
        std::string bytes(count, '\0');
        for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
        return bytes;
    }
    // A later start hands its file to the running program and ends.
    void HandOn(const fs::path& file) {
        const pid_t second = StartProgram({file.string()}, "second.log");
        Reap(second);
        started.pop_back();
    }
    // The error box that names the file and says why, then closed with OK.
    void ExpectErrorBoxAndClose(const fs::path& file, const std::string& why,
                                const std::string& shot, int seconds = 30) {
        const ShownWindow message =
            WaitForWindow(Both(TextHas(file.string()), TextHas(why)),
                          "saying \"" + why + "\" about " + file.string(), seconds);
        Shot(shot);
        const ShownWindow ok = WaitForWindow(TextIs("OK"), "OK of the message box");
        Click(ok);
        EXPECT_TRUE(Gone(TextHas(file.string()))) << "the message box stays after OK";
        EXPECT_FALSE(message.text.empty());
    }
};

}  // namespace

// Started with a spectrum, the main window shows it in the spectrum area with
// its axes: the curve's blue and the dark text of the scales.
TEST_F(UserSessionReachTest, StartWithASpectrumShowsItWithItsAxes) {
    ASSERT_TRUE(StartSession({Data("bands.xml").string()}, "program.log"));
    const ShownWindow area = WaitForWindow(Kind("VQArea"), "of the spectrum area");
    size_t curve = 0, text = 0;
    ASSERT_TRUE(WaitFor(
        [&] {
            curve = CountPixels(area, [](int r, int g, int b) { return b > 180 && r < 80 && g < 120; });
            text = CountPixels(area, [](int r, int g, int b) { return r < 70 && g < 70 && b < 70; });
            return curve > 300 && text > 300;
        },
        30))
        << "curve pixels " << curve << ", scale text pixels " << text;
    Shot("reach_start_spectrum");
}

// A start file that cannot be opened, and files handed on by later starts,
// each give a message naming the file and the reason, and the log names it.
TEST_F(UserSessionReachTest, FailedOpensSayWhichFileAndWhy) {
    const fs::path damaged = WriteFile("damaged.k6s", RandomBytes(3000));
    // The message comes before the main window is shown.
    StartProgram({damaged.string()}, "program.log");
    ExpectErrorBoxAndClose(damaged, "not a data file", "reach_damaged_start", 90);
    ASSERT_TRUE(WaitFor([&] { return MainShown().has_value(); }, 30)) << Log("program.log");
    const struct {
        fs::path file;
        const char* why;
    } handedOn[] = {
        {WriteFile("empty.k6s", ""), "empty"},
        {scratch / "missing.k6s", "no such file"},
    };
    for (const auto& each : handedOn) {
        SCOPED_TRACE(each.file.string());
        HandOn(each.file);
        ExpectErrorBoxAndClose(each.file, each.why, "reach_damaged_" + each.file.stem().string());
    }
    // A damaged XML file goes to the error list, which names it and the reason.
    const fs::path xml = WriteFile("broken.xml", "<?xml version=\"1.0\"?><KRX_Data><KRX_Tree");
    HandOn(xml);
    WaitForWindow(TextHas("XML Reader"), "of the error in the status bar");
    Click(WaitForWindow(TipHas("Error and warning list"), "of the error list button"));
    WaitForWindow(Both(Kind("listbox"), Both(TextHas(xml.string()), TextHas("well-formed"))),
                  "of the error list naming the XML file and the reason");
    Shot("reach_damaged_xml_error_list");
    const std::string log = Log("program.log");
    for (const char* name : {"damaged.k6s", "empty.k6s", "missing.k6s", "broken.xml"})
        EXPECT_NE(log.find(name), std::string::npos) << "the log does not name " << name << ":\n"
                                                    << log;
}
