// The data toolbar through the real widget system under the offscreen
// platform: its drop-downs open from the corners of their buttons, and the
// entries inside them store their values and run their commands.

#include "app/gui/tests/module_sheet_support.h"
#include "platform/ui/gdi.h"
#include "platform/ui/window.h"
#include "sdk/name_key.h"

namespace ui = kestrola::ui;

namespace {

class ToolBarSheet : public ModuleSheetFixture {
protected:
    void SetUp() override {
        PassFixture::SetUp();
        LoadModuleAlone("VQApplicator", "TopToolBar", "Data toolbar");
        // Input reaches the widget system as in the program.
        widger->Input().InstallInputFilter();
        widger->Popups().SetPopupBounds(0, 1600, 1200, 1200, false);
        widger->Popups().SetCursorSource([this] { return cursor; });
    }
    static int32_t Key(const char* command) {
        return static_cast<int32_t>(GetHash(command) + GetHash("VQApplicator"));
    }
    // The pointer over a widget, in screen coordinates.
    void PointAt(int32_t widget, POINT at = {4, 4}) {
        ui::ClientToScreen(widger->Wid(widget).m_hWnd, &at);
        cursor = at;
    }
    // A press in the top right corner of a split picture button, where it
    // opens its drop-down.
    void OpenDropDown(int32_t button) {
        const HWND window = widger->Wid(button).m_hWnd;
        RECT client;
        ui::GetClientRect(window, &client);
        const POINT corner{client.right - 1, 0};
        PointAt(button, corner);
        ui::SimulateMouse(window, WM_MOUSEMOVE, corner);
        ui::SimulateMouse(window, WM_LBUTTONDOWN, corner, MK_LBUTTON);
        ui::SimulateMouse(window, WM_LBUTTONUP, corner);
        Passes(4);
    }
    CVQVar Params() { return (*Context(0)->m_pParamVars)["Params"]["VQApplicator"]; }

    POINT cursor{0, 0};
};

// The copy and paste menus open from their buttons' corners; a format
// chosen there is stored, the press itself copies or pastes nothing.
TEST_F(ToolBarSheet, TheCopyAndPasteMenusOpenFromTheirButtonsAndStoreTheFormatChosen) {
    Passes(4);
    const struct {
        const char* button;
        const char16_t* entry;
        const char* node;
        int32_t value;
    } cases[] = {
        {"&CVQDataManager::Oper,GetParam_(5),GetParam_()", u"Text with axis", "CopyFormat", 2},
        {"&CVQDataManager::Oper,GetParam_(5),GetParam_()", u"Picture", "CopyFormat", 1},
        {"&CVQDataManager::Oper,GetParam_(6),GetParam_()", u"Text->Image", "PasteFormat", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.node + std::string(" ") + std::to_string(c.value));
        const int32_t button = Commanded(Key(c.button));
        ASSERT_GE(button, 0);
        EXPECT_EQ(FindShown(VQW_KIND_RADIO_ENTRY, c.entry), -1) << "closed at first";
        OpenDropDown(button);
        const int32_t entry = FindShown(VQW_KIND_RADIO_ENTRY, c.entry);
        ASSERT_GE(entry, 0) << "the drop-down did not open";
        PointAt(entry);
        Click(entry);
        EXPECT_EQ(static_cast<int32_t>(Params()[c.node]), c.value);
        // The pointer leaves the menu, which closes.
        cursor = {1500, 1100};
        Passes(4);
    }
    Write("toolbar_menus.png");
}

}  // namespace
