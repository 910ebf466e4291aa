#pragma once
// The painter of owner-drawn widget windows: buttons, labels, check boxes,
// image and data buttons, menu entries, links, separators, frames, inset
// boxes, tab items and colour items. Each routine first paints its
// background through the skin's draw-or-fill (so schemes and gradients
// apply everywhere), then frames, faces, pictures and texts; it draws into
// the device context it is given (the caller prepares an off-screen one) and
// decides nothing about when to paint.

#include <cstdint>

#include "app/gui/widger/show/skin.h"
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
    // Display flags of image buttons and texts.
    static constexpr uint32_t kDisplayUpArrow = 0x2;
    static constexpr uint32_t kDisplayDownArrow = 0x4;
    static constexpr uint32_t kDisplayColourise = 0x100;
    static constexpr uint32_t kDisplayFlat = 0x1000;
    // Extra flags.
    static constexpr uint32_t kExtraPressAtRest = 0x1000;
    static constexpr uint32_t kExtraMenuPlain = 0x8000;
    static constexpr uint32_t kExtraDarkDisabled = 0x10000;
    // State bits of pictures.
    static constexpr uint32_t kPicEnabled = 0x1, kPicLit = 0x2, kPicHot = 0x4, kPicPressed = 0x8;

    CVQOwnerDraw() : m_pSkin(&m_OwnSkin) {}
    // The skin painter the routines draw backgrounds and scheme colours with;
    // without one a skin-less painter of its own is used.
    void Attach(CVQSkin* skin) { m_pSkin = skin ? skin : &m_OwnSkin; }
    CVQSkin& Skin() { return *m_pSkin; }

    // The classic or themed push-button frame; the state follows disabled,
    // pressed, hot and default (bit 0 of extra, or part 1 with the focus).
    void DrawPushFrame(HWND window, HDC dc, const RECT& rect, bool pressed, bool hot, int32_t part,
                       uint32_t extra);
    // One item of a skinned tab control.
    void DrawTabItem(const VQDrawTarget& t, bool selected, bool hot, COLORREF activeBack,
                     const char16_t* text);
    // The "M" badge of a command that runs on a call thread, while hot.
    void DrawCommandBadge(int32_t widget, HDC dc, const RECT& rect, bool hot, uint32_t flags,
                          int32_t radius, bool round);
    // The folded top-right corner of a split image button.
    void DrawSplitCorner(const VQDrawTarget& t, uint32_t flags, bool cornerPressed, bool hot,
                         int32_t radius);
    // A bitmap at (x, y): state bits kPic*; kinds 11, 12 take the background for window white.
    void DrawBitmap(HDC dc, HBITMAP bitmap, int32_t x, int32_t y, SIZE size, uint32_t state,
                    int32_t kind);
    void DrawBitmapSkinned(HDC dc, HBITMAP bitmap, int32_t x, int32_t y, SIZE size, uint32_t state);
    // Soft ring (and, when active, a soft centre) of the given colour fading
    // into the last data button's background, in a square of side width.
    void DrawRoundBullet(HDC dc, COLORREF colour, bool active, int32_t width, int32_t height);
    // The window text with arrows, indent, word wrap and vertical centring.
    void DrawWindowText(uint32_t display, HDC dc, HWND window, RECT rect, int32_t indent,
                        uint32_t format, bool multiLine, bool wrap);
    // Whether a press at x, y (item coordinates) of a split button hits its corner.
    static bool SplitCornerHit(const RECT& rect, int32_t x, int32_t y, int32_t cornerExtra);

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
    // tabFrame is set. titleRect, when given, receives the title band. The
    // title starts at titleLeft at the least (right of a fold box in its row).
    int32_t DrawFrame(const VQDrawTarget& t, COLORREF back, COLORREF panel, HFONT titleFont,
                      uint32_t flags, HFONT normalFont, COLORREF titleColour, bool tabFrame,
                      RECT* titleRect = nullptr, int32_t titleLeft = 0);
    void DrawInsetBox(const VQDrawTarget& t, COLORREF colour);
    // The window's text as the label of a check mark: indented by indent marks
    // (19 pixels each), vertically centred, on one line cut with an ellipsis or
    // on as many lines as it has.
    void DrawLabelText(const VQDrawTarget& t, int32_t indent, uint32_t format, bool multiLine,
                       COLORREF colour);
    void DrawColourItem(const DRAWITEMSTRUCT& item, COLORREF colour, const char16_t* text);

    int32_t FrameTitleOffset() const { return m_nFrameTitleOffset; }
    COLORREF DataButtonBack() const { return m_DataButtonBack; }
    bool Colourising() const { return m_bColourise; }

private:
    COLORREF m_DataButtonBack = 0;
    bool m_bColourise = false;
    int32_t m_nFrameTitleOffset = 0;
    char16_t m_szText[kTextChars + 2] = {};
    CVQSkin m_OwnSkin;
    CVQSkin* m_pSkin;

    // The window's text, cut to kTextChars - 1 characters.
    const char16_t* WindowText(HWND window);
    // The widget the window carries, 0 when none (the draw-or-fill of 0 paints no scheme).
    int32_t WidgetOf(HWND window) const;
    const CVQWid* RecordOf(HWND window) const;
    bool DrawOrFill(const VQDrawTarget& t, const RECT& rect, int32_t element,
                    int32_t faceHeight = 0, int32_t rounded = 0, int32_t radius = 0);
    void SchemeText(HWND window, HDC dc, int32_t element, int32_t which);
    bool Flat() const;
};
