// The refresh over widgets declared the way modules declare them, with the
// windows the widget system makes for them.
#include "app/gui/tests/widger_show_support.h"
#include "platform/ui/window.h"

namespace ui = kestrola::ui;

namespace {

class DeclaredRefresh : public WidgerFixture {
protected:
    void Build() {
        Declare([this](IVQWidger& w) {
            CVQVar count = Data()["Probe"]["Count"];
            CVQVar flags = Data()["Probe"]["Flags"];
            CVQVar gain = Data()["Probe"]["Gain"];
            w.AddWidget(VQW_KIND_EDIT, "", &count, 0, VQ_INT, 0, nullptr, nullptr);
            w.AddWidget(VQW_KIND_CHECK, "Cooler", &flags, 0, 0x2, 0, nullptr, nullptr);
            w.AddWidget(VQW_KIND_EDIT, "", &gain, 0x20000000, VQ_DOUBLE, 0, nullptr, nullptr);
        });
    }
    // Counts what the widget windows receive from now on.
    void CountAll() {
        for (int32_t i = 1; i < widger->Count(); ++i) {
            const HWND window = widger->Wid(i).m_hWnd;
            if (!window) continue;
            auto previous = std::make_shared<ui::WNDPROC>();
            *previous = ui::SubclassWindow(
                window, [this, previous](HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
                    if (message == WM_SETTEXT || message == BM_SETCHECK) ++writes;
                    return ui::CallWindowProcW(*previous, w, message, wParam, lParam);
                });
        }
    }
    int32_t writes = 0;
};

TEST_F(DeclaredRefresh, BoundValuesReachTheWindowsAndAQuietRefreshWritesNothing) {
    Data()["Probe"]["Count"] = 12;
    Data()["Probe"]["Flags"] = 0x2;
    Data()["Probe"]["Gain"] = 0.5;
    Build();
    const int32_t count = Find(VQW_KIND_EDIT);
    const int32_t check = Find(VQW_KIND_CHECK);
    const int32_t gain = Find(VQW_KIND_EDIT, count);
    ASSERT_GT(count, 0);
    ASSERT_GT(check, 0);
    ASSERT_GT(gain, 0);
    for (const int32_t index : {count, check, gain})
        ASSERT_TRUE(ui::IsWindow(widger->Wid(index).m_hWnd)) << "widget " << index;
    EXPECT_EQ(ui::GetWindowTextString(widger->Wid(count).m_hWnd), u"12");
    EXPECT_EQ(ui::GetWindowTextString(widger->Wid(gain).m_hWnd), u"0.50");
    EXPECT_EQ(ui::SendMessageW(widger->Wid(check).m_hWnd, BM_GETCHECK, 0, 0), BST_CHECKED);

    CountAll();
    widger->RefreshWidgets(Context(0));
    widger->RefreshWidgets(Context(0));
    EXPECT_EQ(writes, 0);
    Data()["Probe"]["Flags"] = 0;
    widger->RefreshWidgets(Context(0));
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(ui::SendMessageW(widger->Wid(check).m_hWnd, BM_GETCHECK, 0, 0), BST_UNCHECKED);
}

}  // namespace
