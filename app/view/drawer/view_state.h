#pragma once
// The words of the graph-area object that every drawer reads and writes: the
// hover flags and the hovered item's style paths, the data font, the hover
// record, the desktop metrics of the device scaling, and the root and widget
// services the drawing operations call. The graph-area object (CVQMouser)
// is one; a drawer made while none exists uses a quiet default state.
//
// Threads: drawers run on the "Check" thread or on the thread that paints an
// area through the root; the GUI thread reads the hover flags in idle time.
// Words read across threads are atomics; the paths and the font are written
// only under the graph-area lock by the painting thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "app/view/drawer/hot_item.h"
#include "platform/ui/gdi_types.h"
#include "sdk/vq_tree.h"

class CVQRoot;
class CVQDrawer;
struct CVQStatus;
class IVQDocumentService;

// Bits of the hover word.
inline constexpr uint32_t VQH_TEXT = 0x1;          // a text is hovered
inline constexpr uint32_t VQH_LINE = 0x2;          // a line or box is hovered
inline constexpr uint32_t VQH_KIND_MASK = 0xF;     // kind of the hovered item, this paint
inline constexpr uint32_t VQH_HIGHLIGHT = 0xF00;   // kind at the end of the last check
inline constexpr uint32_t VQH_TRACKING = 0x10000;  // hover tracking on for the area painted
inline constexpr uint32_t VQH_TRACKING_IDLE = 0x20000;
inline constexpr uint32_t VQH_NO_TRACKING = 262159;  // bits 0-3 and 18
// The hovered element offers a spectral or an intensity unit (graph popup).
inline constexpr uint32_t VQH_SPECTRAL_UNIT = 0x80000;
inline constexpr uint32_t VQH_INTENSITY_UNIT = 0x100000;

// The gradient of the frame that encloses an area's window (from the
// widget system's drawing records): the last record's first colour, and,
// when a record with two colours was found, its second colour, direction and
// extent in the area's client coordinates.
struct VQFrameGradient {
    int32_t c1 = 0;
    bool found = false;
    int32_t c2 = 0;
    int32_t vertical = 0;
    int32_t start = 0;
    int32_t end = 0;
};

// What an area's window looked like when the GUI thread last looked.
struct VQWindowState {
    bool exists = false;
    bool visible = false;
    bool enabled = false;
    RECT client;              // client rectangle
    RECT screen;              // window rectangle in screen pixels
    COLORREF backColour = 0;  // the widget system's background behind it, 0 unknown
};

// What the drawing service and the area pipeline ask of the widget system
// and the main loop; unset members answer as a headless program does.
// requestUpdate, redraw, language, hotSpotState, trackText, resetHotSpots and areaKey
// are called on the painting thread and must be safe there; the others only on the GUI
// thread (what the "Check" thread needs of them travels in the snapshot).
struct VQViewLinks {
    std::function<int32_t()> language;       // system language id (4, 25 convert the micro sign)
    std::function<void()> requestUpdate;     // one more pending GUI update
    std::function<int32_t()> hotSpotState;   // the area tools' state word
    std::function<uint32_t()> liveDeadline;  // the live drag's deadline tick, 0 none
    // The text in the current language.
    std::function<std::u16string(const char* text)> translate;
    std::function<HFONT()> guiFont;
    // The widget system's background colour behind a window (0: its panel colour).
    std::function<COLORREF(HWND window)> backColour;
    std::function<VQFrameGradient(int32_t widget, HWND window, const RECT& rect)> frameGradient;
    // Draws one strip of an active area window's frame as the skin's
    // area-frame element, or fills it with the device's background colour.
    std::function<void(HWND window, HDC dc, const RECT& strip)> frameElement;
    // Asks the GUI thread to show an area window's new picture (any thread).
    std::function<void(HWND window)> redraw;
    // The area tools' text hot-spot tracker sees every drawn item first; true
    // while the mouse is over the item's hot spot.
    std::function<bool(CVQDrawer*, int32_t kind, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                       uint32_t flags, void* extra)>
        trackText;
    // True when trackText answers for text items (VQDB_TRACK) alone: the
    // segments of curves are then not shown to it one by one.
    bool trackTextOnly = false;
    // When an area's paint starts (mode 0) and once all its paint events have
    // run (mode 1).
    std::function<void(HWND area, int32_t mode)> resetHotSpots;
    // Hover and press over the text hot spots of the area under the mouse;
    // false when they consumed the message.
    std::function<bool(CVQDrawer& drawer, CVQStatus* ctx)> mouseHotSpots;
    // The area keyboard handler sees every area the area check passes; true
    // when it gave a switched area its own tools back (painting thread).
    std::function<bool(const CVQVar& area)> areaKey;
    // The parameter the pop-up request now served carried (the vertex a
    // cursor's menu acts on); GUI thread.
    std::function<int32_t()> popupParameter;
};

class CVQViewState {
public:
    CVQViewState();
    virtual ~CVQViewState();
    CVQViewState(const CVQViewState&) = delete;
    CVQViewState& operator=(const CVQViewState&) = delete;

    // The graph-area object of the process; null while none exists.
    static CVQViewState* Instance();
    // The state a drawer uses: the instance, or a quiet default one.
    static CVQViewState& Current();

    // Device pixels for a width of n screen pixels on dc; *factor (optional)
    // receives the device scale. A null dc is the screen.
    int32_t ScaleToDevice(HDC dc, int32_t n, double* factor);

    // The cursor of a tool cursor code (0 and codes above 12: the move cursor).
    virtual HCURSOR GetToolCursor(uint32_t code);
    // A window as it is now (GUI thread) or as the GUI thread last saw it.
    virtual VQWindowState WindowState(HWND window);
    // The mouse in screen pixels, now or when the GUI thread last looked.
    virtual POINT CursorPos();

    CVQRoot* Root() const { return m_pRoot; }
    void SetRoot(CVQRoot* root) { m_pRoot = root; }
    IVQDocumentService* Documents() const;
    const VQViewLinks& Links() const { return m_Links; }
    void SetLinks(VQViewLinks links) { m_Links = std::move(links); }

    std::atomic<uint32_t> m_nHover{0};
    CVQVar m_HoverColour;
    int32_t m_nHoverColourDefault = 0;
    CVQVar m_HoverStyle;
    int32_t m_nHoverWidthDefault = 0;
    std::atomic<int32_t> m_nFontSize{12};
    char16_t m_szFontName[32] = {};
    CVQHotItem m_HotItem;

private:
    CVQRoot* m_pRoot = nullptr;
    VQViewLinks m_Links;
    std::atomic<int32_t> m_nLogPixels{0};
    std::atomic<int32_t> m_nHorzRes{0};
};
