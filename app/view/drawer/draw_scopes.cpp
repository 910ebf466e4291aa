/*
 * Three constructors choose where the finished picture goes: to a window, to an existing context,
 * or to a tree node alone. Each settles target and size, lets Create build the memory context with
 * its bitmap selected, and publishes that context through the caller's HDC pointer. The destructor
 * decides who keeps the bitmap and undoes the redirection through the same pointer, so that
 * pointer and the abort word must outlive the scope.
 */
#include "app/view/drawer/draw_scopes.h"

#include <algorithm>

#include "app/view/drawer/gdi_extras.h"
#include "platform/ui/gdi.h"
#include "platform/ui/window.h"

namespace ui = kestrola::ui;

CVQMemDC::CVQMemDC(HDC* dc, HWND wnd, int32_t margin, const CVQVar* node, int32_t* abort)
    : m_pCallerDC(dc), m_hWnd(wnd), m_nOffsetX(margin), m_nOffsetY(margin), m_pAbort(abort) {
    if (node) {
        m_Node = *node;
        m_bHasNode = true;
    }
    HDC windowDC = ui::GetDC(wnd);
    RECT client;
    ui::GetClientRect(wnd, &client);
    const int32_t width = std::max(0, client.right - client.left - 2 * margin);
    const int32_t height = std::max(0, client.bottom - client.top - 2 * margin);
    Create(&windowDC, width, height, wnd);
    if (dc) *dc = m_hMemDC;
}

CVQMemDC::CVQMemDC(HDC* dc, int32_t width, int32_t height) : m_pCallerDC(dc) {
    HDC target = dc ? *dc : 0;
    Create(&target, width, height, 0);
    if (dc) *dc = m_hMemDC;
}

CVQMemDC::CVQMemDC(HDC* dc, int32_t width, int32_t height, const CVQVar* node, int32_t* abort)
    : m_pCallerDC(dc), m_pAbort(abort) {
    if (node) {
        m_Node = *node;
        m_bHasNode = true;
    }
    HDC none = 0;
    Create(&none, width, height, 0);
    if (dc) *dc = m_hMemDC;
}

void CVQMemDC::Create(HDC* dc, int32_t width, int32_t height, HWND wnd) {
    m_hTarget = *dc;
    m_hWnd = wnd;
    m_bEmpty = width <= 0 || height <= 0;
    m_hMemDC = ui::CreateCompatibleDC(m_hTarget);
    m_hBitmap = ui::CreateCompatibleBitmap(m_hTarget, std::max(0, width), std::max(0, height));
    m_hReplaced = ui::SelectObject(m_hMemDC, m_hBitmap);
    *dc = m_hMemDC;
}

CVQMemDC::~CVQMemDC() {
    // A bitmap can be selected into one context at a time, so it must leave the memory context
    // before it is drawn, handed to the node or deleted.
    ui::SelectObject(m_hMemDC, m_hReplaced);
    ui::DeleteDC(m_hMemDC);
    const bool aborted = m_bHasNode && m_pAbort && (*m_pAbort & 1);
    // The scope deletes its own bitmap unless the exchange below swaps in the node's former
    // picture; a zero result there leaves nothing to delete.
    HBITMAP doomed = m_hBitmap;
    if (!aborted) {
        if (m_hTarget && !m_bEmpty)
            vqdraw::DrawBitmap(m_hTarget, m_hBitmap, m_nOffsetX, m_nOffsetY);
        if (m_bHasNode) {
            // One tree exchange: the node owns the new picture, this scope the old one.
            doomed = static_cast<HBITMAP>(
                m_Node.Exchange(static_cast<int32_t>(m_hBitmap), VQT_OPT_EXCHANGE));
        }
    }
    if (doomed) ui::DeleteObject(doomed);
    if (m_hWnd) {
        ui::ReleaseDC(m_hWnd, m_hTarget);
        if (m_pCallerDC) *m_pCallerDC = 0;
    } else if (m_pCallerDC) {
        *m_pCallerDC = m_hTarget;
    }
}
