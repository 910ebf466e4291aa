#pragma once
// The colour-scheme side of the skin painter: scheme lookup up the widget
// tree, two-colour gradient backgrounds continued through child windows, and
// the draw-or-fill entry every owner-drawn control paints its background with.

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "app/gui/widger/widget_record.h"
#include "platform/ui/gdi_types.h"
#include "platform/ui/scroll_bars.h"

class CVQWidgetTable;

// What the skin painter reads of the interface settings and the input state.
struct VQLookSettings {
    int32_t nSkin = 0;          // 0: no skin
    uint32_t nSkinMode = 0;     // VQSKIN_* bits
    int32_t nSkinRadius = 7;    // "SkinRad" + 7
    int32_t nMenuRadius = 7;    // "SkinMRad" + 7
    int32_t nTitleHeight = 20;  // height of a frame's title band
    bool bInfoModeBit2 = false;
    bool bAppFlag8 = false;  // the command badge may show
    HWND hHover = 0;         // widget window under the mouse
    POINT cursor{0, 0};      // last cursor position, screen coordinates
};

class CVQSkin {
public:
    // Scheme elements the painters ask for.
    enum Element : int32_t {
        kBackground = 0,
        kPressedFace = 1,
        kTitleBand = 2,
        kHotFace = 3,
        kButtonFace = 4,
        kButtonText = 5,
        kPressedButton = 6,
        kLabelText = 7,
        kLinkText = 8,
        kCheckFill = 9,
        kCheckOutline = 10,
        kTab = 11,
        kTabSelected = 12,
        kTabHot = 13,
        kTabText = 14,
        kMenu = 18,
        kMenuHot = 19,
        kMenuText = 20,
    };
    static constexpr int32_t kMaxLevels = 256;
    // Flags of DrawSchemeBackground.
    static constexpr uint32_t kNoFill = 0x1;
    static constexpr uint32_t kClipPlusOne = 0x2;
    static constexpr uint32_t kMainOnly = 0x4;
    static constexpr uint32_t kClipExact = 0x8;

    explicit CVQSkin(const CVQWidgetTable* table = nullptr) : m_pTable(table) {}
    void SetTable(const CVQWidgetTable* table) { m_pTable = table; }
    const CVQWidgetTable* Table() const { return m_pTable; }

    VQLookSettings& Settings() { return m_Settings; }
    const VQLookSettings& Settings() const { return m_Settings; }
    CVQDraw& MainScheme() { return m_Main; }
    CVQDraw& PopupScheme() { return m_Popup; }

    // Paints (query 0) or looks up colour query - 1 of the element; false when
    // no scheme defines it.
    bool DrawSchemeBackground(HWND window, HDC dc, int32_t widget, int32_t element,
                              int32_t faceHeight, int32_t query, int32_t rounded, COLORREF* out,
                              int32_t radius, const RECT* clip, uint32_t flags, int32_t xShift);
    // The scheme's gradient, or a fill with the context's background colour
    // (unless kNoFill). Answers whether the scheme painted.
    bool DrawOrFill(HWND window, HDC dc, const RECT& rect, int32_t widget, int32_t element,
                    int32_t faceHeight = 0, int32_t rounded = 0, int32_t radius = 0,
                    uint32_t flags = 0, int32_t xShift = 0);
    // Colour `which` (0, 1) of the element: becomes the text colour when found.
    bool SchemeColour(HDC dc, int32_t widget, int32_t element, int32_t which,
                      COLORREF* out = nullptr);
    bool PicturesAtBottom(int32_t widget) const;

    static void GradientRect(HDC dc, const RECT& rect, bool vertical, COLORREF first,
                             COLORREF second);
    static void ClearScheme(CVQDraw& scheme);

    // ---- skin pictures ----
    static constexpr int32_t kSlots = 21;
    // State bits of the image drawer.
    static constexpr uint32_t kEnabled = 0x1, kHot = 0x4, kPressed = 0x8;
    ~CVQSkin();
    CVQSkin(const CVQSkin&) = delete;
    CVQSkin& operator=(const CVQSkin&) = delete;

    // The slot's picture, loaded once from BITMAPS\SKINS\<skin>\<folder>\<name>.png
    // (folder alone is the whole relative path when name is null); a missing
    // file keeps an empty slot that draws nothing and is not retried.
    HBITMAP LoadSlotImage(int32_t slot, const char16_t* folder, const char16_t* name);
    // The slot with its fixed file (the scroll-bar slots by their formats).
    HBITMAP SlotImage(int32_t slot);
    // Registers the file as the replacement picture of the bitmap, once per handle.
    bool LoadImage(HBITMAP bitmap, const std::string& file);
    bool DrawRegisteredImage(HDC dc, HBITMAP bitmap, int32_t x, int32_t y, int32_t width,
                             int32_t height, uint32_t state, int32_t marginX = 0,
                             int32_t marginY = 0);
    // The image drawer: width or height 0 takes the natural size centred on x
    // or y; the source rectangle follows the slicing rules (0: all less the
    // margin, negative: counted from the far edge); the state picks the colour matrix.
    void DrawImage(HDC dc, HBITMAP image, int32_t x, int32_t y, int32_t width, int32_t height,
                   uint32_t state, COLORREF tint = 0, int32_t sourceX = 0, int32_t sourceY = 0,
                   int32_t sourceWidth = 0, int32_t sourceHeight = 0, int32_t marginX = 0,
                   int32_t marginY = 0);
    // The data button's picture: slot 1 pressed, 2 hot, 1 at rest with atRest, else 0.
    void DrawDataButtonImage(HDC dc, const RECT& rect, COLORREF tint, uint32_t state, bool atRest);
    // Re-encodes an image file; the format follows the MIME type. False when none matches.
    static bool ConvertImage(const std::string& source, const std::string& target,
                             const char* mimeType);
    // The colour matrix (3 rows of 4) of a state, false when the picture is drawn unchanged.
    bool StateMatrix(uint32_t state, COLORREF tint, float matrix[12]) const;
    void ReleaseImages();

    void SetDarkDisabled(bool on) { m_bDarkDisabled = on; }
    int32_t LastNaturalWidth() const { return m_nLastWidth; }
    int32_t LastNaturalHeight() const { return m_nLastHeight; }
    // ---- skinned control windows ----
    // The skin's picture slots of the controls.
    static constexpr int32_t kComboArrow = 3, kSpinner = 4, kSpinnerUp = 5, kSpinnerDown = 6,
                             kSliderBackH = 7, kSliderBackV = 8, kSliderThumbH = 9,
                             kSliderThumbV = 10, kBarBackH = 11, kBarThumbH = 13, kBarGripH = 15,
                             kBarBackV = 16, kBarThumbV = 18, kBarGripV = 20;
    // One scroll bar from the "ScrollBars" pictures: horizontal when wider than
    // high; pressedPart (-1 none) is the part of this bar held down.
    void DrawScrollBar(HDC dc, const RECT& bar, const kestrola::ui::SCROLLINFO& info,
                       int32_t pressedPart);
    // The arrow area of a combo box (the scheme's arrow gradient, then the arrow).
    void DrawComboArrow(HWND window, HDC dc, int32_t widget, const RECT& area);
    // cursor: the last cursor position in the spinner's client coordinates.
    void DrawSpinner(HWND window, HDC dc, POINT cursor);
    void DrawSlider(HWND window, HDC dc);
    // The background picture of image rows: every row container up from the
    // widget whose first child is a flagged image lends it, stretched over the
    // container, placed relative to the painted window.
    void DrawRowPicture(HWND window, HDC dc, int32_t widget);
    // Whether the skin mode asks for the kind's window to be painted by the skin.
    bool SubclassesKind(int32_t kind) const;

    // The spinner or slider under a held left button.
    void SetPressedWindow(HWND window) { m_hPressed = window; }
    HWND PressedWindow() const { return m_hPressed; }

private:
    // The scheme that defines the element for the widget, and the widget its
    // gradient spans (-1: the whole window); null when none does.
    const CVQDraw* Lookup(HWND window, int32_t widget, int32_t& element, bool colourQuery,
                          int32_t which, int32_t& reference, bool& titleBand, uint32_t flags) const;

    const CVQWidgetTable* m_pTable;
    int32_t m_nLastWidth = 0;
    int32_t m_nLastHeight = 0;
    bool m_bDarkDisabled = false;
    HWND m_hPressed = 0;
    VQLookSettings m_Settings;
    std::unordered_map<HBITMAP, HBITMAP> m_Registered;
    std::array<HBITMAP, kSlots> m_Slots{};
    std::array<bool, kSlots> m_SlotTried{};
    CVQDraw m_Main;
    CVQDraw m_Popup;
};
