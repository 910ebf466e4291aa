#pragma once
// The drawing service of one graph area and one device context: conversions
// between data values and pixels, the layout of an area's data items, style
// selection from tree nodes, boxes, curves, labels, the mouse hit test,
// palettes and the 3-D projection. The area painter and the area mouse
// handling make one on the stack for every paint or mouse event, lay it out
// for each data item (Layout) and hand it to the paint hooks; the graph-area
// object keeps two long-lived ones for modules (SelectDrawer).
//
// A drawer belongs to the thread that made it and takes no lock. It writes
// the tree only for the corrections its construction and layout name
// ("ActData", "Style" bits, "Stack", the automatic limits). GDI objects made
// by SelectStyle live until the matching RestoreStyle.

#include <cstdint>
#include <vector>

#include "sdk/vq_drawer.h"
#include "sdk/vq_status.h"

class CVQViewState;
class CVQDrawnLayer;
struct VQDrawerLayerState;

// Painters write quietly: the value is stored without counting as a change,
// so that painting never marks an area or its data as changed (and so never
// asks for another picture of its own).
inline void VQQuietSet(const CVQVar& node, int32_t value) {
    node.Exchange(value, VQT_OPT_QUIET);
}
inline void VQQuietSet(const CVQVar& node, double value) {
    node.Set(value, VQT_OPT_QUIET);
}
inline void VQQuietDefault(const CVQVar& node, int32_t value) {
    if (!node.Exists()) VQQuietSet(node, value);
}
// Sets and clears bits of an integer node quietly; returns the new value.
inline int32_t VQQuietBits(const CVQVar& node, uint32_t set, uint32_t clear) {
    const auto value =
        static_cast<int32_t>((static_cast<uint32_t>(static_cast<int32_t>(node)) & ~clear) | set);
    VQQuietSet(node, value);
    return value;
}

// True, with *out (when given) the cursor's path, when the area's cursor
// tool is its active tool and its current cursor is a profile cursor (kind 12).
bool VQProfileCursor(const CVQVar& area, CVQStatus* ctx, CVQVar* out);

// Cached projection of the 3-D view, rebuilt at the first projection after a layout.
struct VQProjection {
    bool valid = false;
    double x0 = 0.0, d0 = 0.0, y0 = 0.0;  // offsets of x, depth and y
    double c[3][3] = {};                  // c[r][k]: input r (x, y, z) to output k (x, depth, y)
    double perspective = 0.0;
};

// One style slot: what was last selected for a style kind.
struct VQStyleSlot {
    CVQVar colour;
    CVQVar style;
    int32_t defColour = 0;
    int32_t defWidth = 0;
};

class CVQDrawer final : public IVQDrawer {
public:
    CVQDrawer();
    // A drawer for one area; rect is the whole rectangle the area gets on dc.
    CVQDrawer(CVQStatus* ctx, CVQVar* area, HDC dc, HDC attribDC, RECT* rect, uint32_t paintFlags,
              HWND wnd, HCURSOR cursor, double zoom, RECT* bounds);
    ~CVQDrawer();
    CVQDrawer(const CVQDrawer&) = delete;
    CVQDrawer& operator=(const CVQDrawer&) = delete;

    // ---- IVQDrawer ----
    int32_t ValueToPixel(double value, int32_t axis) override;
    double PixelToValue(int32_t pixel, int32_t axis) override;
    void DrawBox(double x1, double y1, double x2, double y2, uint32_t flags) override;
    int32_t DrawCurve(POINT* points, float* values, int32_t count, double factor,
                      uint32_t flags) override;
    HGDIOBJ SelectStyle(CVQVar* colour, CVQVar* style, int32_t defColour, int32_t defWidth,
                        int32_t defStyle, uint32_t flags, void** saved) override;
    void RestoreStyle(uint32_t flags, HGDIOBJ made, void* saved) override;
    int32_t AxisSpan(CVQVar* data, POINT** points, int32_t* count) override;
    int32_t DrawShape(int32_t kind, int32_t cursor, double x1, double y1, double x2,
                      double y2) override;
    void BuildPalette(uint8_t** table, int32_t mode) override;
    void Project3D(double x, double y, double z, int32_t* px, int32_t* py, double* depth,
                   int32_t mode) override;
    void DrawLabel(int32_t x, int32_t y, const char* text, uint32_t flags, const char* suffix,
                   double angle, RECT* rect) override;
    void TextExtent(const char* text, SIZE* size, uint32_t flags) override;
    // Kept layers (drawer_layer.cpp, drawn_layer.h).
    int32_t BeginLayer(VQDrawnLayer** layer, const void* key, int32_t keyBytes) override;
    void EndLayer(VQDrawnLayer** layer) override;

    // ---- layout (drawer_layout.cpp) ----
    // Recomputes "Limits", "FullLimits" and "AZoom" of data axes 0 to 2; once per paint.
    void AutoLimits(CVQStatus* ctx);
    // Lays the drawer out for item `index` of the area's "Datas", whose tree path is data.
    int32_t Layout(CVQVar* data, int32_t index, CVQStatus* ctx);
    // The shown range of a data axis (0 values, 1 horizontal, 2 vertical).
    void GetAxisRange(int32_t axis, double* from, double* to, double* span);
    void SetColourMap(CVQVar* data, int32_t index);
    // Height of the area's font node when (axisStyle & mask) == mask, else 0.
    int32_t MeasureFont(const char* colourNode, const char* fontNode, uint32_t axisStyle,
                        uint32_t mask);

    // ---- conversions (drawer.cpp) ----
    // n times the device scale, to the nearest integer.
    int32_t Scale(int32_t n) const;
    void ClipToPlot();
    double ColourValue(double v) const { return v * m_fKc + m_fC0; }
    // Rotation of a pixel point in data units about the rotation centre.
    void RotatePoint(int32_t* px, int32_t* py);
    // Whether the picture being computed is already stale (sets the stale mark).
    bool NeedsRepaint(CVQStatus* ctx);

    // The 768-byte palette of the last BuildPalette.
    const uint8_t* Palette() const { return m_Palette; }
    CVQViewState& View() const { return *m_pView; }

    // ---- state beyond the module fields ----
    // The mouse message and window the area painter or the mouse handling
    // hands over for the automatic limits.
    uint32_t m_nLimitsMsg = 0;
    HWND m_hLimitsWnd = 0;
    HCURSOR m_hCursor = 0;      // made current again when the drawer is destroyed
    HGDIOBJ m_hObject[4] = {};  // last object made per style kind
    VQStyleSlot m_Slots[4];
    // 3-D view: frame, projection cache, mode word (bit 0: unadjusted limits).
    RECT m_rc3D;
    VQProjection m_Projection;
    int32_t m_n3DMode = 0;
    int32_t m_nBackColor = 0xFFFFFF;  // contrast colours are chosen against it
    RECT* m_pBounds = nullptr;        // two RECTs: extent offsets, tile columns
    // Conversion parameters: pixel = value * k + offset.
    double m_fX0 = 0.0, m_fKx = 1.0;
    double m_fY0 = 0.0, m_fKy = 1.0;
    double m_fC0 = 0.0, m_fKc = 1.0;
    // Normalised maps of the 3-D view: offset (-from/span) and factor (1/span).
    double m_fNormH0 = 0.0, m_fNormHk = 1.0;
    double m_fNormV0 = 0.0, m_fNormVk = 1.0;
    double m_fNormC0 = 0.0, m_fNormCk = 1.0;
    std::vector<POINT> m_Points;  // buffer of AxisSpan
    uint8_t m_Palette[768] = {};
    std::vector<RECT> m_Labels;  // rectangles of the labels drawn so far
    int32_t m_nFillColor = 0;
    uint8_t m_bFreshLayout = 1;
    double m_fZoom = 1.0;  // line-width and font zoom
    // Final and unadjusted (before equal scaling) limits.
    double m_fHFrom = 0.0, m_fHTo = 0.0, m_fVFrom = 0.0, m_fVTo = 0.0;
    double m_fRawHFrom = 0.0, m_fRawHTo = 0.0, m_fRawVFrom = 0.0, m_fRawVTo = 0.0;
    double m_fCFrom = 0.0, m_fCTo = 0.0;
    int32_t m_nColumns = 1;
    double m_fDCScale = 1.0;
    double m_fRotX = 0.0, m_fRotY = 0.0, m_fRotAngle = 0.0;
    uint8_t m_bRepaintCheck = 1;
    int32_t m_nTopShift = 0;      // written back to the area's "TopShift" after a paint
    CVQStatus* m_pCtx = nullptr;  // the context the drawer was made for

private:
    // The hover record's part of drawing an item: answered from a replay's
    // answers while a hook draws afresh after one, recorded while a layer records.
    bool TrackDrawn(int32_t kind, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t flags);
    void TrackSegments(const POINT* points, int32_t count);
    // What the drawing being recorded did cannot be replayed (a hit test, tree reads).
    void BreakLayer() { m_bLayerBroken = true; }
    void LayerState(VQDrawerLayerState* state);
    // Runs the hover record over a layer's items; false when a label's answer differs.
    bool ReplayTracking(const CVQDrawnLayer& layer, std::vector<uint8_t>* answers);
    void FinishLayer(bool keep);

    // The two corners of a box in pixels: truncated when given as pixels, else mapped.
    RECT BoxPixels(double x1, double y1, double x2, double y2, bool pixels);
    void DrawPieces(POINT* points, int32_t count, HRESULT* result);
    bool IsImageMode() const;
    void Stack(int32_t n, RECT& band);
    void ProjectUnitCube(int32_t* minY, int32_t* maxY);

    CVQViewState* m_pView;
    // The layer being recorded, and what it must find unchanged at its end.
    CVQDrawnLayer* m_pRecording = nullptr;
    bool m_bLayerPixels = false;  // the context records its pixels
    bool m_bLayerBroken = false;
    size_t m_nLayerLabels = 0;
    HGDIOBJ m_hLayerObjects[4] = {};
    // A replay's hover answers for the labels of a fresh drawing.
    std::vector<uint8_t> m_LayerAnswers;
    size_t m_nLayerAnswer = 0;
    bool m_bLayerAnswered = false;
};
