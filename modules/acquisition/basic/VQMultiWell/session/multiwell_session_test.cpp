// The program with the multi-well module and the stand-in sequencer, as a
// person runs it on an X display of its own: the plate tab shows the plate
// view and its status row, a well's menu hides the well.

#include <gtest/gtest.h>

#include <filesystem>

#include "app/program/tests/user_session_support.h"
#include "modules/acquisition/testing/session/stand_in_session_tree.h"

namespace fs = std::filesystem;
using kestrola::testing::ShownWindow;
using kestrola::testing::Tab;
using kestrola::testing::TextIs;

namespace {

class MultiWellSession : public kestrola::testing::UserSessionFixture {
protected:
    void SetUp() override {
        kestrola::acquisition_testing::MakeStandInSessionTree();
        StartDisplay("kestrola-multiwell", 660);
    }
    void TearDown() override {
        kestrola::testing::UserSessionFixture::TearDown();
        std::error_code ignored;
        fs::remove_all(KESTROLA_STAGE_DIR, ignored);
    }
};

TEST_F(MultiWellSession, ThePlateTabShowsThePlateAndItsStatus) {
    ASSERT_TRUE(StartSession({}, "program.log"));
    ASSERT_TRUE(ResizeMainWindow(1260, 900));
    Click(WaitForWindow(Tab("MultiWell"), "of the plate tab"));
    // A 4 x 4 plate by default, aligned without markers: a green light and
    // "Ready" in the status row, the stage's load position offered.
    WaitForWindow(TextIs("Unload"), "of the status row's unload button");
    WaitForWindow(TextIs("Ready"), "of the status row");
    WaitForWindow([](const ShownWindow& w) { return w.kind == "VQMultiWellPlate" && w.width > 400; },
                  "of the plate view");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    Shot("multiwell_session_plate");
    // The plate fills its view: a column of row letters, then four columns
    // of wells below a header band; B2 is a click away and opens its menu.
    const ShownWindow plate = *Find([](const ShownWindow& w) { return w.kind == "VQMultiWellPlate"; });
    ClickAt(plate.x + plate.width / 2, plate.y + plate.height * 38 / 100);
    for (const char* entry : {"Move to well center", "Move to this position", "Hide all wells"})
        WaitForWindow(TextIs(entry), "of the well's menu", 20);
    Shot("multiwell_session_well_menu");
    Click(WaitForWindow(TextIs("Hide well"), "of the well's menu"));
    EXPECT_TRUE(Gone(TextIs("Hide all wells"))) << "the well's menu stayed open";
    std::this_thread::sleep_for(std::chrono::seconds(2));
    Shot("multiwell_session_well_hidden");
}

}  // namespace
