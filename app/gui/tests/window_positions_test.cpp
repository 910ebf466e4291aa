// Dialog and floating-panel rectangles are stored in their bound nodes when
// their windows move or change size, and a dialog opens where it was, kept on
// the screen.
#include "app/gui/tests/widger_show_support.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

namespace ui = kestrola::ui;

namespace {

class WindowPositions : public ShowFixture {
protected:
    // A top-level window of the widget class for the record, with a bound node.
    int32_t Dialog(int32_t kind, const char* name) {
        const int32_t index =
            Add(kind, 0, kShowSurface, 0, u"Box", VQWF_TOP_LEVEL, {100, 100, 300, 250});
        Bind(index, name);
        return index;
    }
    void Moved(int32_t index, RECT place) {
        ui::MoveWindow(widger->Wid(index).m_hWnd, place.left, place.top, place.right - place.left,
                       place.bottom - place.top, 1);
        widger->Input().WindowProc(widger->Wid(index).m_hWnd, WM_MOVE, 0, 0);
    }
};

TEST_F(WindowPositions, MovingADialogStoresItsRectangle) {
    const int32_t dialog = Dialog(VQW_KIND_DIALOG, "Box");
    Moved(dialog, {40, 60, 240, 200});
    const CVQVar node = Data()["Probe"]["Box"];
    RECT actual;
    ui::GetWindowRect(widger->Wid(dialog).m_hWnd, &actual);
    EXPECT_EQ(static_cast<int32_t>(node[0]), actual.left);
    EXPECT_EQ(static_cast<int32_t>(node[1]), actual.top);
    EXPECT_EQ(static_cast<int32_t>(node[2]), actual.right - actual.left);
    EXPECT_EQ(static_cast<int32_t>(node[3]), actual.bottom - actual.top);
    // A panel that asks for no position keeps none.
    const int32_t other = Dialog(VQW_KIND_DIALOG, "Other");
    widger->Wid(other).m_nOptions |= 0x40000;
    Moved(other, {10, 10, 110, 110});
    EXPECT_EQ(Data()["Probe"]["Other"][0].Exists(), 0);
    EXPECT_FALSE(widger->Input().HasNoStoredPosition(Dialog(VQW_KIND_FLOATING, "Float")));
}

}  // namespace
