// Input on widgets declared the way modules declare them.
#include <iterator>
#include <vector>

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

// A frame's cut button hides the frame whatever form its header takes: the
// button straight in the frame, in a header row, or in a row inside a row
// (an inner header that shares its line with other buttons). A row bound to a
// node of its own is passed over and its node left alone.
TEST_F(DeclaredInputTest, ACutButtonTogglesItsFrameFromAnyDepthOfHeaderRows) {
    struct Case {
        const char* title;
        int32_t rows;   // header rows between the frame and the button
        bool boundRow;  // the outer row has a node of its own
    };
    const Case cases[] = {
        {"Plain", 0, false}, {"Row", 1, false}, {"Inner", 2, false}, {"Bound", 2, true}};
    CVQVar rowNode = Data()["Frames"]["RowNode"];
    rowNode = 0;
    std::vector<CVQVar> nodes;
    for (const Case& c : cases) {
        nodes.push_back(Data()["Frames"][c.title]);
        nodes.back() = 0x5;
    }
    const auto group = [](IVQWidger& w, int32_t kind) {
        w.AddWidget(kind, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
    };
    Declare([&](IVQWidger& w) {
        for (size_t i = 0; i < std::size(cases); ++i) {
            w.AddWidget(VQW_KIND_FRAME, cases[i].title, &nodes[i], 0x8000, 1, 0, nullptr, nullptr);
            group(w, VQW_KIND_OPEN_GROUP);
            for (int32_t r = 0; r < cases[i].rows; ++r) {
                CVQVar* bound = cases[i].boundRow && r == 0 ? &rowNode : nullptr;
                w.AddWidget(VQW_KIND_GRID, nullptr, bound, 0x40000005, 100, 0, nullptr, nullptr);
                group(w, VQW_KIND_OPEN_GROUP);
            }
            w.AddWidget(VQW_KIND_COLLAPSE, nullptr, &nodes[i], 0x80000, 0, 0, "Plus", nullptr);
            w.AddWidget(VQW_KIND_FOLD_IMAGE, nullptr, nullptr, 0x80000, 0, 0, "Cutb", nullptr);
            for (int32_t r = 0; r < cases[i].rows; ++r) group(w, VQW_KIND_CLOSE_GROUP);
            group(w, VQW_KIND_CLOSE_GROUP);
        }
    });
    int32_t cut = 0;
    for (size_t i = 0; i < std::size(cases); ++i) {
        cut = Find(VQW_KIND_FOLD_IMAGE, cut);
        ASSERT_GT(cut, 0) << cases[i].title;
        const HWND window = widger->Wid(cut).m_hWnd;
        ASSERT_NE(window, 0u) << cases[i].title;
        ui::SendMessageW(window, BM_CLICK, 0, 0);
        for (size_t k = 0; k < std::size(cases); ++k)
            EXPECT_EQ(static_cast<int32_t>(nodes[k]), k == i ? 0x10005 : 0x5)
                << "cut of " << cases[i].title << ", frame " << cases[k].title;
        EXPECT_EQ(static_cast<int32_t>(rowNode), 0) << "cut of " << cases[i].title;
        nodes[i] = 0x5;
    }
}

}  // namespace
