// Input on widgets declared the way modules declare them.
#include "app/gui/tests/widger_input_support.h"

namespace ui = kestrola::ui;

namespace {

class DeclaredInputTest : public WidgerFixture {
protected:
    void SetUp() override {
        WidgerFixture::SetUp();
        ui::ResetInputStateForTests();
        widger->Input().InstallInputFilter();
    }
};

TEST_F(DeclaredInputTest, ATooltipAcceleratorActivatesItsButton) {
    InputCommandLog log;
    const VQBuilder builder = [&](IVQWidger& w) {
        w.AddWidget(VQW_KIND_BUTTON, "Go", nullptr, 0, 0, 0, nullptr, "Start (Ctrl+G)");
        w.SetCommand(&log, CountingCommand, 0, 0, 0x08001234);
    };
    Declare(builder);
    Declare(builder);  // tips are given to windows that exist
    const HWND main = widger->Wid(0).m_hWnd;
    ASSERT_NE(main, 0u);
    ui::SimulateKey(main, 'G', u"", MK_CONTROL);
    EXPECT_EQ(log.calls.load(), 1);
    EXPECT_EQ(log.lastMessage.load(), int32_t{WM_CHAR});
}

TEST_F(DeclaredInputTest, ClickingADeclaredCheckBoxWritesItsNode) {
    InputCommandLog log;
    CVQVar node = Data()["Flags"];
    node = 0x4;
    Declare([&](IVQWidger& w) {
        w.AddWidget(VQW_KIND_CHECK, "Option", &node, 0, 0x1, 0, nullptr, nullptr);
        w.SetCommand(&log, CountingCommand, 0, 0, 0x08005678);
    });
    const int32_t box = Find(VQW_KIND_CHECK);
    ASSERT_GT(box, 0);
    const HWND window = widger->Wid(box).m_hWnd;
    ASSERT_NE(window, 0u);
    ui::SendMessageW(window, BM_CLICK, 0, 0);
    EXPECT_EQ(static_cast<int32_t>(Data()["Flags"]), 0x5);
    EXPECT_EQ(log.calls.load(), 1);
}

}  // namespace
