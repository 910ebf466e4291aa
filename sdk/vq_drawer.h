#pragma once
// The drawing service of one graph area, as paint hooks and mouse tools see
// it: conversions between values and pixels, boxes, curves, shapes, labels,
// palettes and the 3-D projection, and the fields modules read directly.
//
// Rules of the boundary: a drawer handed to a hook lives only for that call
// and belongs to the painter; a hook never deletes it (there is no virtual
// destructor) and never keeps a pointer to it. Windows, device contexts and
// cursors are small handles of the handle table, not pointers. A drawer
// belongs to the thread that made it and takes no lock. A paint hook (kind
// 0: "PaintFull", "Paint", "PaintAfter") is called as proc(object, data path
// (CVQVar*), drawer (IVQDrawer*), context), with m_nItem set for that call.
//
// The operation slots and the fields below are read by modules that
// were compiled on their own: their order and widths are fixed for a layout
// version. Any change to them raises VQ_DRAWER_VERSION; the size check below
// fails the build of a change that forgot to. The flag words of the
// operations are in sdk/vq_draw_codes.h.

#include <cstdint>

#include "platform/os/win_constants.h"
#include "sdk/vq_draw_codes.h"
#include "sdk/vq_tree.h"

// Layout version of IVQDrawer's slots and fields.
inline constexpr int32_t VQ_DRAWER_VERSION = 3;

// Screen axes of the conversions: 0 horizontal, 1 vertical, any other the colour map.
inline constexpr int32_t VQ_AXIS_X = 0;
inline constexpr int32_t VQ_AXIS_Y = 1;
inline constexpr int32_t VQ_AXIS_COLOUR = 2;

// A kept layer of what a hook drew (BeginLayer, EndLayer): made by the
// drawing service, owned by the hook, freed with Release (no drawer needed).
struct VQDrawnLayer {
    void (*Release)(VQDrawnLayer* layer);
};

// BeginLayer answers.
inline constexpr int32_t VQLAYER_DRAW = 0;      // draw, then call EndLayer
inline constexpr int32_t VQLAYER_REPLAYED = 1;  // the kept layer was drawn again

class IVQDrawer {
public:
    virtual int32_t ValueToPixel(double value, int32_t axis) = 0;
    virtual double PixelToValue(int32_t pixel, int32_t axis) = 0;
    virtual void DrawBox(double x1, double y1, double x2, double y2, uint32_t flags) = 0;
    virtual int32_t DrawCurve(POINT* points, float* values, int32_t count, double factor,
                              uint32_t flags) = 0;
    virtual HGDIOBJ SelectStyle(CVQVar* colour, CVQVar* style, int32_t defColour, int32_t defWidth,
                                int32_t defStyle, uint32_t flags, void** saved) = 0;
    virtual void RestoreStyle(uint32_t flags, HGDIOBJ made, void* saved) = 0;
    virtual int32_t AxisSpan(CVQVar* data, POINT** points, int32_t* count) = 0;
    virtual int32_t DrawShape(int32_t kind, int32_t cursor, double x1, double y1, double x2,
                              double y2) = 0;
    virtual void BuildPalette(uint8_t** table, int32_t mode) = 0;
    virtual void Project3D(double x, double y, double z, int32_t* px, int32_t* py, double* depth,
                           int32_t mode) = 0;
    virtual void DrawLabel(int32_t x, int32_t y, const char* text, uint32_t flags,
                           const char* suffix, double angle, RECT* rect) = 0;
    virtual void TextExtent(const char* text, SIZE* size, uint32_t flags) = 0;

    // Layout 2: kept layers. A hook whose drawing depends only on what its
    // key describes (stamps of the tree branches it reads, its own state)
    // and on the drawer (mapping, plot, clip, device, styles, hover) asks
    // BeginLayer with that key. VQLAYER_REPLAYED: *layer held a drawing
    // for this key and this drawer's state; its hover tracking ran again
    // item by item as drawing does, and its pixels were laid down, so the
    // hook draws nothing. VQLAYER_DRAW: the hook draws as it always does
    // and then calls EndLayer(layer); *layer (made when null) keeps the
    // drawing once the same key and drawer state came twice in a row. A
    // hook frees *layer with its Release. The defaults keep nothing.
    virtual int32_t BeginLayer(VQDrawnLayer** layer, const void* key, int32_t keyBytes) {
        (void)layer, (void)key, (void)keyBytes;
        return VQLAYER_DRAW;
    }
    virtual void EndLayer(VQDrawnLayer** layer) { (void)layer; }

    // Fields modules read directly, in this order.
    HDC m_hDC = 0;
    HDC m_hAttribDC = 0;  // reference for device metrics; 0 means the screen
    RECT m_rcPlot;
    CVQVar m_Area;     // "Areas"/<n>
    CVQVar m_Data;     // data being drawn
    CVQVar m_ActData;  // the area's active data in the data tree
    int32_t m_nData = 0;
    int32_t m_nActData = 0;
    uint32_t m_nStyle = 0;  // the area's "Style", adjusted by the layout
    uint32_t m_nPaint = 0;  // paint flags given at construction
    POINT m_ptMouse;
    uint32_t m_nMouseMsg = 0;
    HWND m_hWnd = 0;
    int32_t m_nHAxis = 1;
    int32_t m_nVAxis = 0;
    int32_t m_nColor = 0;
    double m_fMouseX = 0.0;
    double m_fMouseY = 0.0;
    RECT m_rcFull;
    RECT m_rcTile;
    RECT m_rcClip;
    RECT m_rcBand;
    uint32_t m_nItem = 0;  // bit 0: the data being drawn is the area's active data
    // The go-on word of a mouse tool's hooks: 1 when the record is handed to
    // them; a hook that has dealt with the message leaves 0, and the tool
    // does nothing more with it.
    uint32_t m_nGoOn = 1;
    // The axis style word: which axes, numbers and labels are drawn, the
    // logarithmic axes (bits 18 and 31) and the scale bar (0x1000000).
    uint32_t m_nAxisStyle = 0;

protected:
    IVQDrawer() = default;
    ~IVQDrawer() = default;
    IVQDrawer(const IVQDrawer&) = default;
    IVQDrawer& operator=(const IVQDrawer&) = default;
};

// Layout 3 on the 64-bit build: the table pointer, then the fields in order.
static_assert(sizeof(void*) != 8 || sizeof(IVQDrawer) == 368,
              "the drawer's field layout changed: raise VQ_DRAWER_VERSION and renew this size");

// Selects the pen, brush, font or text colour that a colour node and a style
// node describe into the drawer's context, and puts back what it replaced
// when the scope ends.
class CVQDrawScope {
public:
    // flags: the style kind in the low four bits (sdk/vq_draw_codes.h) and the
    // style flags; with VQST_NO_SELECT nothing is selected or restored.
    CVQDrawScope(IVQDrawer* drawer, uint32_t flags, CVQVar* colour, CVQVar* style,
                 int32_t defColour, int32_t defWidth = 0, int32_t defStyle = 0)
        : m_nFlags(flags), m_pDrawer(drawer) {
        if (!drawer || (flags & VQST_NO_SELECT)) return;
        m_hMade =
            drawer->SelectStyle(colour, style, defColour, defWidth, defStyle, flags, &m_pReplaced);
    }
    // The same with the colour and style nodes themselves.
    CVQDrawScope(IVQDrawer& drawer, uint32_t flags, CVQVar colour, CVQVar style, int32_t defColour,
                 int32_t defWidth = 0, int32_t defStyle = 0)
        : CVQDrawScope(&drawer, flags, &colour, &style, defColour, defWidth, defStyle) {}
    // Only an object made is restored: a text colour or a failed selection
    // leaves the drawer's current objects as they are.
    ~CVQDrawScope() {
        if (m_hMade) m_pDrawer->RestoreStyle(m_nFlags, m_hMade, m_pReplaced);
    }
    CVQDrawScope(const CVQDrawScope&) = delete;
    CVQDrawScope& operator=(const CVQDrawScope&) = delete;

    HGDIOBJ Made() const { return m_hMade; }

private:
    uint32_t m_nFlags;
    HGDIOBJ m_hMade = 0;
    void* m_pReplaced = nullptr;
    IVQDrawer* m_pDrawer;
};
