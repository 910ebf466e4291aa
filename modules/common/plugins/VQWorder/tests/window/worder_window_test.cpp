// The staged program on an X display of its own: the copy drop-down of the
// data manager's tool bar holds "Copy to MS Word", greyed while no word
// processor runs (worder_menu.png).
#include <gtest/gtest.h>

#include "app/program/tests/user_session_support.h"

using namespace kestrola::testing;

namespace {

class WorderWindowTest : public kestrola::testing::UserSessionFixture {
protected:
    void SetUp() override { StartDisplay("kestrola-worder-window", 473); }
};

TEST_F(WorderWindowTest, TheCopyDropDownHoldsTheWordEntries) {
    ASSERT_TRUE(StartSession({KESTROLA_BANDS_FILE}, "program.log"));
    WaitForWindow(Kind("VQArea"), "of the spectrum area");
    const ShownWindow copy = WaitForWindow(TipHas("Copy (Ctrl+C)"), "of the copy button");
    ClickAt(copy.x + copy.width - 3, copy.y + copy.height / 2);
    if (!WaitFor([&] { return Find(TextIs("Copy to MS Word")).has_value(); }, 5))
        ClickAt(copy.x + copy.width / 2, copy.y + copy.height / 2, 3);
    WaitForWindow(TextIs("Copy to MS Word"), "of the word export's entry");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    Shot("worder_menu");
}

}  // namespace
