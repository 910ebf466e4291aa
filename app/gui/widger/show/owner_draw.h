#pragma once
// The painter of owner-drawn widget windows: buttons, labels, check boxes,
// image and data buttons, menu entries, links, separators, frames, inset
// boxes and colour items. Each routine draws into the device context it is
// given (the caller prepares an off-screen one) with plain faces, one-pixel
// edges and the window's text; it decides nothing about when to paint.

#include <cstdint>

#include "platform/ui/gdi_types.h"

// Colours every widget painter shares.
inline constexpr COLORREF VQC_PANEL = 0xF5F5F5;
inline constexpr COLORREF VQC_FRAME = 0xF4F0E4;
inline constexpr COLORREF VQC_LABEL = 0x968045;
inline constexpr COLORREF VQC_HIGHLIGHT = 0x9BFFFF;
inline constexpr COLORREF VQC_LINK = 0xC66932;
inline constexpr COLORREF VQC_LINK_HOT = 0xFF230A;
inline constexpr COLORREF VQC_LINK_PRESSED = 0xFF6946;
inline constexpr COLORREF VQC_EDIT_ERROR = 0x1010FF;
inline constexpr COLORREF VQC_EDIT_TEXT = 0x4B4022;
inline constexpr COLORREF VQC_CHOOSER_DEFAULT = 0xC8C8C8;
inline constexpr COLORREF VQC_FRAMED_BOX = 0xC80A0A;
inline constexpr COLORREF VQC_WHITE = 0xFFFFFF;
inline constexpr COLORREF VQC_EDGE = 0xE0D7BD;  // frame outlines and separator lines
inline constexpr COLORREF VQC_TITLE_BAND = 0xFFE6C8;
inline constexpr COLORREF VQC_BUTTON_EDGE = 0xA0A0A0;
inline constexpr COLORREF VQC_DISABLED_TEXT = 0xA0A0A0;

// What every routine paints on: the window, its context and the item rectangle.
struct VQDrawTarget {
    HWND window = 0;
    HDC dc = 0;
    RECT rect;
};

class CVQOwnerDraw {
public:
    static constexpr int32_t kTextChars = 256;

    void DrawButton(const VQDrawTarget& t, int32_t kind, bool pressed, bool hot, COLORREF back,
                    COLORREF activeBack, COLORREF text, uint32_t flags, uint32_t options);
    void DrawStatic(const VQDrawTarget& t, COLORREF text, int32_t kind, COLORREF back,
                    uint32_t options);
    void DrawCheckRadio(const VQDrawTarget& t, int32_t kind, bool checked, bool hot, COLORREF back,
                        uint32_t flags);
    void DrawImageButton(const VQDrawTarget& t, int32_t kind, bool pressed, bool hot, COLORREF back,
                         COLORREF activeBack, uint32_t flags);
    void DrawDataButton(const VQDrawTarget& t, COLORREF colour, bool pressed, bool hot,
                        COLORREF back);
    void DrawMenuEntry(const VQDrawTarget& t, int32_t kind, bool pressed, bool hot, COLORREF back,
                       COLORREF activeBack, COLORREF text, COLORREF hotText, int32_t secondChildX,
                       bool checked);
    void DrawLink(const VQDrawTarget& t, bool pressed, bool hot, COLORREF back, COLORREF text,
                  COLORREF hotText, COLORREF pressedText, HFONT font);
    void DrawSeparator(const VQDrawTarget& t, COLORREF back, COLORREF text, HFONT font, bool fill);
    // A titled group box. Returns the title extent word (x * 65536 + x + text width),
    // 0 without a title; the title's x is kept as the tab-frame title offset when
    // tabFrame is set. titleRect, when given, receives the title band.
    int32_t DrawFrame(const VQDrawTarget& t, COLORREF back, COLORREF panel, HFONT titleFont,
                      uint32_t flags, HFONT normalFont, COLORREF titleColour, bool tabFrame,
                      RECT* titleRect = nullptr);
    void DrawInsetBox(const VQDrawTarget& t, COLORREF colour);
    // The window's text as the label of a check mark: indented by indent marks
    // (19 pixels each), vertically centred, on one line cut with an ellipsis or
    // on as many lines as it has.
    void DrawLabelText(const VQDrawTarget& t, int32_t indent, uint32_t format, bool multiLine,
                       COLORREF colour);
    void DrawColourItem(const DRAWITEMSTRUCT& item, COLORREF colour, const char16_t* text);

    int32_t FrameTitleOffset() const { return m_nFrameTitleOffset; }
    COLORREF DataButtonBack() const { return m_DataButtonBack; }

private:
    COLORREF m_DataButtonBack = 0;
    int32_t m_nFrameTitleOffset = 0;
    char16_t m_szText[kTextChars + 2] = {};

    // The window's text, cut to kTextChars - 1 characters.
    const char16_t* WindowText(HWND window);
};
