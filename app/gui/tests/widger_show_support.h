#pragma once
// Widget records with real windows made by hand, for the refresh, painting
// and pop-up tests: each window carries its widget index, and the surfaces
// route erasing, painting, owner drawing and colour messages to the widget
// system the way its window procedure does.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/gui/tests/widger_test_support.h"
#include "app/gui/widger/show/owner_draw.h"
#include "platform/ui/gdi.h"

inline constexpr const char16_t* kShowSurface = u"ShowTestSurface";

inline LRESULT ShowSurfaceProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    namespace ui = kestrola::ui;
    CVQWidger* widger = VQWidger();
    if (widger) {
        switch (message) {
            case WM_ERASEBKGND:
                widger->EraseWidget(window, static_cast<HDC>(wParam));
                return 1;
            case WM_PAINT: {
                PAINTSTRUCT paint;
                HDC dc = ui::BeginPaint(window, &paint);
                widger->OnPaint(window, dc, paint.rcPaint);
                ui::EndPaint(window, &paint);
                return 0;
            }
            case WM_DRAWITEM:
                widger->OnDrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
                return 1;
            case WM_CTLCOLORSTATIC:
            case WM_CTLCOLORBTN:
                return widger->OnCtlColor(static_cast<HWND>(lParam), static_cast<HDC>(wParam));
            default:
                break;
        }
    }
    return ui::DefWindowProcW(window, message, wParam, lParam);
}

class ShowFixture : public WidgerFixture {
protected:
    void SetUp() override {
        WidgerFixture::SetUp();
        kestrola::ui::RegisterWindowClass(kShowSurface, ShowSurfaceProc, -1, 0);
        CVQWid& main = widger->Wid(0);
        main.m_nKind = VQW_KIND_MAIN;
        main.m_nState = VQWS_DECLARED;
        main.m_hWnd = kestrola::ui::CreateWindowExW(0, kShowSurface, u"Probe", WS_OVERLAPPEDWINDOW,
                                                    0, 0, 500, 400, 0, 0);
        kestrola::ui::SetWindowLongPtrW(main.m_hWnd, GWLP_USERDATA, 0);
        widger->Windows().SetMainWindow(main.m_hWnd);
        kestrola::ui::ShowWindow(main.m_hWnd, SW_SHOW);
    }
    void TearDown() override {
        for (int32_t i = widger->Count() - 1; i >= 0; --i)
            if (widger->Wid(i).m_hWnd) kestrola::ui::DestroyWindow(widger->Wid(i).m_hWnd);
        WidgerFixture::TearDown();
    }

    // A new record under parent with a window of the class (a child window
    // unless the flags ask for a top-level one), linked as the parent's last child.
    int32_t Add(int32_t kind, int32_t parent, const char16_t* className = kShowSurface,
                uint32_t style = 0, const char16_t* text = u"", uint32_t flags = 0,
                RECT place = {0, 0, 80, 24}) {
        namespace ui = kestrola::ui;
        const int32_t index = widger->Table().Append();
        CVQWid& w = widger->Wid(index);
        w.m_nKind = kind;
        w.m_nParent = parent;
        w.m_nFlags = flags;
        w.m_nState = VQWS_DECLARED;
        w.m_x = place.left;
        w.m_y = place.top;
        w.m_nWidth = place.right - place.left;
        w.m_nHeight = place.bottom - place.top;
        const bool topLevel = (flags & VQWF_TOP_LEVEL) != 0;
        const HWND parentWindow = topLevel ? 0 : widger->Wid(parent).m_hWnd;
        w.m_hWnd = ui::CreateWindowExW(
            0, className, text, style | (topLevel ? WS_POPUP : WS_CHILD | WS_VISIBLE), place.left,
            place.top, w.m_nWidth, w.m_nHeight, parentWindow, static_cast<uintptr_t>(index));
        ui::SetWindowLongPtrW(w.m_hWnd, GWLP_USERDATA, index);
        Link(parent, index);
        widger->Table().SetInUse(widger->Count());
        widger->Table().SetHighWater(widger->Count());
        return index;
    }
    void Link(int32_t parent, int32_t child) {
        CVQWid& p = widger->Wid(parent);
        widger->Wid(child).m_nPosition = p.m_nChildCount;
        if (p.m_nChildCount == 0) {
            p.m_nFirstChild = child;
        } else {
            int32_t last = p.m_nFirstChild;
            while (widger->Wid(last).m_nNext) last = widger->Wid(last).m_nNext;
            widger->Wid(last).m_nNext = child;
        }
        ++p.m_nChildCount;
    }
    // Binds the widget to a node of the current data and returns that node.
    CVQVar Bind(int32_t index, const char* name) {
        const CVQVar node = Data()["Probe"][name];
        widger->Wid(index).m_nVarIndex = widger->Table().BindVar(node);
        widger->Wid(index).m_nState |= VQWS_HAS_NODE;
        return node;
    }
    void Refresh() {
        widger->RefreshWidgets(Context(0));
        kestrola::ui::FlushWindowEvents();
    }
    void SetAppFlags(uint32_t flags) { root->Runner().m_AppFlags = flags; }

    // Counts the messages a window receives from now on, by message number.
    void CountMessages(HWND window) {
        auto previous = std::make_shared<kestrola::ui::WNDPROC>();
        *previous = kestrola::ui::SubclassWindow(
            window, [this, previous](HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
                ++counted[message];
                return kestrola::ui::CallWindowProcW(*previous, w, message, wParam, lParam);
            });
    }
    int32_t Sent(UINT message) const {
        const auto it = counted.find(message);
        return it == counted.end() ? 0 : it->second;
    }
    int32_t SentAny(std::initializer_list<UINT> messages) const {
        int32_t total = 0;
        for (UINT m : messages) total += Sent(m);
        return total;
    }

    std::map<UINT, int32_t> counted;
};

// The colour at (x, y) of a bitmap.
inline COLORREF PixelOf(HBITMAP bitmap, int32_t x, int32_t y) {
    namespace ui = kestrola::ui;
    HDC dc = ui::CreateCompatibleDC(0);
    HGDIOBJ old = ui::SelectObject(dc, bitmap);
    const COLORREF colour = ui::GetPixel(dc, x, y) & 0x00FFFFFF;
    ui::SelectObject(dc, old);
    ui::DeleteDC(dc);
    return colour;
}

// The colour a brush paints.
inline COLORREF BrushColour(HBRUSH brush) {
    namespace ui = kestrola::ui;
    HDC dc = ui::CreateCompatibleDC(0);
    HBITMAP bitmap = ui::CreateCompatibleBitmap(dc, 2, 2);
    HGDIOBJ old = ui::SelectObject(dc, bitmap);
    RECT all{0, 0, 2, 2};
    ui::FillRect(dc, &all, brush);
    const COLORREF colour = ui::GetPixel(dc, 0, 0) & 0x00FFFFFF;
    ui::SelectObject(dc, old);
    ui::DeleteObject(bitmap);
    ui::DeleteDC(dc);
    return colour;
}
