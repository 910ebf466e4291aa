// The parameters panel of the data manager through the real widget system
// under the offscreen platform: the line under its tables is the edge the
// user drags to make the tables taller or shorter.

#include "app/gui/tests/module_sheet_support.h"
#include "platform/ui/input_state.h"

namespace ui = kestrola::ui;

namespace {

class ParamsSheet : public ModuleSheetFixture {
protected:
    void SetUp() override {
        PassFixture::SetUp();
        LoadModuleAlone("VQApplicator", "RightInfo", "Parameters");
    }
    CVQVar Locals() { return Data()["Locals"]["VQApplicator"]; }
    // The shown separator that carries a command; -1 when there is none.
    int32_t MovableSeparator() const {
        for (int32_t i = 1; i < widger->Count(); ++i) {
            const CVQWid& w = widger->Wid(i);
            if (w.m_nKind == VQW_KIND_SEPARATOR && w.HasCommand() && w.m_hWnd &&
                ui::IsWindowVisible(w.m_hWnd))
                return i;
        }
        return -1;
    }
};

TEST_F(ParamsSheet, DraggingTheLineUnderTheTablesMakesThemTallerByThePointersTravel) {
    Data()["Widgets"]["VQApplicator"]["Parameters"] = 0;  // the section open
    Passes(4);
    ui::MoveWindow(widger->Wid(0).m_hWnd, 0, 0, 520, 1200, 1);
    Passes(4);
    const int32_t edge = MovableSeparator();
    ASSERT_GE(edge, 0);
    const HWND window = widger->Wid(edge).m_hWnd;
    ASSERT_GT(widger->Wid(edge).m_nWidth, widger->Wid(edge).m_nHeight);

    ui::SetCursor(ui::LoadCursorW(0, IDC_ARROW));
    ui::SimulateMouse(window, WM_MOUSEMOVE, POINT{20, 1});
    EXPECT_EQ(ui::GetCursor(), IDC_SIZENS);

    ui::SimulateMouse(window, WM_LBUTTONDOWN, POINT{20, 1}, MK_LBUTTON);
    ui::SimulateMouse(window, WM_MOUSEMOVE, POINT{20, 41}, MK_LBUTTON);
    ui::SimulateMouse(window, WM_LBUTTONUP, POINT{20, 41});
    Passes(4);
    EXPECT_EQ(Locals()["ParamH"].Get(-1), 250 + 40);

    // The next drag starts from the height the first one left.
    const HWND moved = widger->Wid(MovableSeparator()).m_hWnd;
    ui::SimulateMouse(moved, WM_LBUTTONDOWN, POINT{20, 1}, MK_LBUTTON);
    ui::SimulateMouse(moved, WM_MOUSEMOVE, POINT{20, -99}, MK_LBUTTON);
    ui::SimulateMouse(moved, WM_LBUTTONUP, POINT{20, -99});
    Passes(4);
    EXPECT_EQ(Locals()["ParamH"].Get(-1), 290 - 100);
    Write("parameters_sheet.png");
}

}  // namespace
