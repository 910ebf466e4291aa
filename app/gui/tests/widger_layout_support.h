#pragma once
// Widget records built the way a declaration pass leaves them (declared,
// linked into their parent's chain, with requested sizes), so windows and
// layout can be driven and measured on their own with the real fonts.

#include <string>

#include "app/gui/tests/widger_test_support.h"
#include "platform/ui/gdi.h"

class LayoutFixture : public WidgerFixture {
protected:
    void SetUp() override {
        WidgerFixture::SetUp();
        font = kestrola::ui::CreateFontW(-12, FW_NORMAL, false, u"DejaVu Sans");
        smallFont = kestrola::ui::CreateFontW(-10, FW_NORMAL, false, u"DejaVu Sans");
        widger->Build().SetFonts(font, smallFont);
        widger->Table().ClearRecords();
        widger->Wid(0).m_nKind = VQW_KIND_MAIN;
        widger->Wid(0).m_nState = VQWS_DECLARED;
        widger->Table().SetHighWater(1);
        widger->Table().SetInUse(1);
    }
    void TearDown() override {
        if (widger->Wid(0).m_hWnd) kestrola::ui::DestroyWindow(widger->Wid(0).m_hWnd);
        widger->Wid(0).m_hWnd = 0;
        kestrola::ui::FlushWindowEvents();
        WidgerFixture::TearDown();
        kestrola::ui::DeleteObject(font);
        kestrola::ui::DeleteObject(smallFont);
    }

    // A declared record as the last child of parent.
    int32_t Add(int32_t parent, int32_t kind, uint32_t flags = 0, int32_t valueA = 0,
                SIZE size = {0, 0}, int32_t valueB = 0) {
        const int32_t index = widger->Table().Append();
        CVQWid& widget = W(index);
        widget.m_nKind = kind;
        widget.m_nFlags = flags;
        widget.m_nValueA = valueA;
        widget.m_nValueB = valueB;
        widget.m_nParent = parent;
        widget.m_nState = VQWS_DECLARED;
        widget.m_nReqWidth = size.cx;
        widget.m_nReqHeight = size.cy;
        CVQWid& owner = W(parent);
        if (owner.m_nChildCount == 0)
            owner.m_nFirstChild = index;
        else
            W(widger->Table().ChildAt(parent, owner.m_nChildCount - 1)).m_nNext = index;
        widget.m_nPosition = owner.m_nChildCount++;
        widger->Table().SetHighWater(widger->Count());
        widger->Table().SetInUse(widger->Count());
        return index;
    }
    void Bind(int32_t index, const CVQVar& path) {
        W(index).m_nVarIndex = widger->Table().BindVar(path);
        W(index).m_nState |= VQWS_HAS_NODE;
    }
    // A frame's title as its declaration leaves it: the text's name key.
    void Title(int32_t index, const char* text) {
        W(index).m_nNameKey = static_cast<int32_t>(GetHash(text));
    }
    void Windows() { widger->CreateWidgetWindows(); }
    void Layout() {
        widger->RequestFirstLayout();
        widger->LayoutWindows(W(0).m_hWnd, Context(0));
    }
    void Build() {
        Windows();
        Layout();
    }
    // The text's extent in the default font, as the widget system measures it.
    SIZE Text(const std::u16string& text) {
        HDC dc = kestrola::ui::CreateCompatibleDC(0);
        kestrola::ui::SelectObject(dc, font);
        SIZE size{0, 0};
        kestrola::ui::GetTextExtentPoint32W(dc, text.data(), static_cast<int32_t>(text.size()),
                                            &size);
        kestrola::ui::DeleteDC(dc);
        return size;
    }
    CVQWid& W(int32_t index) { return widger->Wid(index); }

    // Spacing of the defaults: margin 1, horizontal gap DistX + 1 = 2, vertical gap DistY = 2.
    static constexpr int32_t kMargin = 1;
    static constexpr int32_t kGapX = 2;
    static constexpr int32_t kGapY = 2;
    static constexpr int32_t kStartY = 2;  // the top margin is never under 2

    HFONT font = 0;
    HFONT smallFont = 0;
};
