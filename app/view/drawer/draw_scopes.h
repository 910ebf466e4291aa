#pragma once
// Two scopes every painter uses, made on the stack and owned by the thread
// that made them.
//
// CVQMemDC redirects drawing into a memory bitmap for its lifetime and, when
// it ends, copies the bitmap onto the real context; made on a window with a
// node, it also hands the finished bitmap to the node (an area's
// "Temp"/"Bitmap") in one tree exchange and deletes the picture it replaced,
// unless the caller's abort word has bit 0 set, in which case the new
// picture is deleted and the node keeps the old one.
//
// CVQDrawScope, the style scope, is the drawer interface's own
// (sdk/vq_drawer.h).

#include <cstdint>

#include "platform/ui/gdi_types.h"
#include "sdk/vq_drawer.h"

class CVQMemDC {
public:
    // Over a window: *dc receives the window's context and then the memory
    // context; the bitmap is the client rectangle shrunk by margin on every side.
    CVQMemDC(HDC* dc, HWND wnd, int32_t margin, const CVQVar* node, int32_t* abort);
    // Over an existing context: no window, no margin, no node.
    CVQMemDC(HDC* dc, int32_t width, int32_t height);
    // A picture for a node, off the GUI thread: *dc receives the memory
    // context; nothing is copied anywhere, the node receives the picture.
    CVQMemDC(HDC* dc, int32_t width, int32_t height, const CVQVar* node, int32_t* abort);
    ~CVQMemDC();
    CVQMemDC(const CVQMemDC&) = delete;
    CVQMemDC& operator=(const CVQMemDC&) = delete;

    HDC Target() const { return m_hTarget; }
    HDC Memory() const { return m_hMemDC; }
    HBITMAP Bitmap() const { return m_hBitmap; }

private:
    void Create(HDC* dc, int32_t width, int32_t height, HWND wnd);

    HDC m_hTarget = 0;
    HDC* m_pCallerDC = nullptr;
    HDC m_hMemDC = 0;
    HBITMAP m_hBitmap = 0;
    HGDIOBJ m_hReplaced = 0;
    HWND m_hWnd = 0;
    int32_t m_nOffsetX = 0;
    int32_t m_nOffsetY = 0;
    bool m_bEmpty = false;  // no pixels: nothing is copied
    CVQVar m_Node;
    bool m_bHasNode = false;
    int32_t* m_pAbort = nullptr;
};
