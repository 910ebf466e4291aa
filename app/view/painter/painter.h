#pragma once
// The built-in painter of graph areas: a stack of layers, each a member that
// start-up registers once as a paint hook ("PaintFull", "Paint", "PaintLim")
// and the area painter calls for every data item it shows, with the drawer
// laid out for that item. The painter is the first base of the graph-area
// object (CVQMouser), which is the one instance of the process; the area
// painter holds the graph-area lock while any layer runs, so the work
// buffers below serve one paint at a time and take no lock of their own.
//
// Layer contract: result = layer(data path, drawer, call context); S_OK or
// E_FAIL, which the area painter ignores (a failing layer only leaves its
// own drawing unfinished). A layer selects pens, brushes and fonts through
// drawing scopes and restores them before it returns. Everything a layer
// writes into the tree while painting is written quietly (no change stamp).
//
// The layers of cursors, titles, legends, the scale bar and the acquisition
// overlay stay virtual, so that a painter of another kind may replace them
// without changing the order of the registration table. The graph-area object (CVQMouser) provides
// the background of image margins and receives the progress of the picture being painted.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sdk/vq_drawer.h"
#include "sdk/vq_status.h"
#include "sdk/vq_tree.h"

class CVQDrawer;
class IVQRoot;

// The bitmap record a caller hands in the drawer's bounds pointer to receive
// the picture of a raster area instead of drawing it (paint flag 0x2000):
// the fields of a GDI BITMAP, in its order. bmBits must hold the old
// bmHeight x bmWidthBytes bytes; the painter sets the picture's size and
// copies at most that much.
struct VQBitmapRecord {
    int32_t bmType = 0;
    int32_t bmWidth = 0;
    int32_t bmHeight = 0;
    int32_t bmWidthBytes = 0;
    uint16_t bmPlanes = 1;
    uint16_t bmBitsPixel = 24;
    void* bmBits = nullptr;
};

class CVQPainter {
public:
    CVQPainter();
    virtual ~CVQPainter();
    CVQPainter(const CVQPainter&) = delete;
    CVQPainter& operator=(const CVQPainter&) = delete;

    // The painter of the process (the graph-area object); null while none exists.
    static CVQPainter* Instance();

    // Registers the twelve layers through the root's general call, in their
    // fixed order; called once by start-up, before any module is loaded. Returns 0.
    int32_t RegisterPaintHooks(IVQRoot* root, CVQStatus* ctx);

    // ---- layers ----
    virtual int32_t PaintCursors(CVQVar* data, CVQDrawer* drawer, CVQStatus* ctx);
    int32_t PaintAxes(CVQVar* data, CVQDrawer* drawer, CVQStatus* ctx);
    int32_t PaintCurves(CVQVar* data, CVQDrawer* drawer, CVQStatus* ctx);
    int32_t PaintBoxAxes(CVQVar* data, CVQDrawer* drawer, CVQStatus* ctx);
    int32_t PaintMaps(CVQVar* data, CVQDrawer* drawer, CVQStatus* ctx);
    virtual int32_t PaintLegends(CVQVar* data, CVQDrawer* drawer, CVQStatus* ctx);
    virtual int32_t PaintScaleBar(CVQVar* data, CVQDrawer* drawer, CVQStatus* ctx);
    virtual int32_t PaintImpositions(CVQVar* data, CVQDrawer* drawer, CVQStatus* ctx);
    virtual int32_t PaintTitle(CVQVar* data, CVQDrawer* drawer, CVQStatus* ctx);

    // ---- curves of spectra (painter_curves.cpp) ----
    int32_t PaintLimitsBand(CVQVar* data, CVQDrawer* drawer, int32_t option, CVQStatus* ctx);
    // count + 1 pixel borders between the points of data axis `axis` (1 or 2),
    // minus offset; with spread the points lie evenly between the outer borders.
    int32_t GetPointBounds(CVQVar* data, CVQDrawer* drawer, int32_t* bounds, int32_t axis,
                           int32_t count, int32_t offset, bool spread);

    // ---- scales and titles (painter_scale.cpp) ----
    // Ticks, grid and tick labels along the axis line (x0, y0)-(x1, y1).
    void DrawScale(CVQDrawer* drawer, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                   int32_t tickDx, int32_t tickDy, int32_t grid, uint32_t labelFlags, double value0,
                   double value1, int32_t spacing, int32_t subGridColour, int32_t mainGridColour,
                   bool valuesGiven, bool markLabels, bool logarithmic, int32_t namesAxis);
    // The title of data axis `axis` of data for title slot `slot`; name, when
    // given, replaces the axis label.
    void GetAxisTitle(CVQDrawer* drawer, CVQVar* area, CVQStatus* ctx, int32_t slot, CVQVar* data,
                      std::string* title, int32_t axis, const char* name);
    void GetTickName(CVQDrawer* drawer, std::string* text, int32_t axis);
    static void GroupThousands(std::string* text);

    // ---- axes layers (painter_axes.cpp) ----
    int32_t PaintColorBar(CVQVar* data, CVQDrawer* drawer, CVQStatus* ctx);
    static std::string FormatBarLimit(double value, double other, bool scientific);

    // ---- maps and images (painter_maps.cpp and the files beside it) ----
    int32_t PaintImageFast(CVQVar* data, CVQDrawer* drawer, CVQStatus* ctx);
    int32_t RasterizeImage(CVQVar* data, CVQDrawer* drawer, int32_t imageMode, const RECT& plot,
                           uint8_t* out, int32_t pixelStep, int32_t W, int32_t H, int32_t rowStep,
                           int32_t plane, CVQStatus* ctx);
    // *result receives the line itself or its smoothed copy (count values).
    int32_t SmoothLine(CVQVar* data, const float* line, const float** result, int32_t count,
                       int32_t lineNumber, int32_t imageMode, double smoothFact, int32_t lineCount,
                       CVQStatus* ctx);
    int32_t RasterizeRelief(CVQVar* data, CVQDrawer* drawer, int32_t imageMode, const RECT& plot,
                            float* raster, int32_t pixelStep, int32_t W, int32_t H, int32_t rowStep,
                            int32_t plane, bool shading, CVQStatus* ctx);
    int32_t ProjectRelief(CVQVar* data, CVQDrawer* drawer, const RECT& plot, uint8_t* index,
                          int32_t W, int32_t H, int32_t rowStep, const float* raster,
                          uint8_t* shade, const uint8_t* source, uint8_t* destination,
                          int32_t stride, bool reuse);
    void AdjustColours(CVQDrawer* drawer, uint8_t* picture, int32_t width, int32_t height,
                       int32_t rowStride, int32_t pixelStride);
    void ApplyHueLightSaturation(CVQDrawer* drawer, uint8_t* picture, int32_t width, int32_t height,
                                 int32_t rowStride, int32_t pixelStride);
    int32_t RotateIndices(CVQDrawer* drawer, CVQVar* data, uint8_t* index, int32_t width,
                          int32_t height, CVQStatus* ctx);
    void CountDataShares(CVQDrawer* drawer, const uint8_t* planes, int32_t width, int32_t height,
                         CVQStatus* ctx);
    bool HasImposingArea(CVQDrawer* drawer, CVQStatus* ctx);
    int32_t PaintImposedAreas(CVQDrawer* drawer, CVQStatus* ctx);

    // ---- measurements and special data (painter_integral.cpp, painter_dendrogram.cpp) ----
    int32_t PaintIntegral(CVQVar* data, CVQDrawer* drawer, double first, double second,
                          CVQStatus* ctx);
    int32_t PaintProfiles(CVQVar* data, CVQDrawer* drawer, CVQVar* cursor, CVQStatus* ctx);
    int32_t PaintDendrogram(CVQVar* data, CVQDrawer* drawer, CVQDrawer* second);
    int32_t PaintDendrogramLabels(CVQVar* data, CVQDrawer* drawer, int32_t axisX, int32_t from,
                                  int32_t to, int32_t offset);
    int32_t PaintPointSet(CVQVar* data, CVQDrawer* drawer, CVQDrawer* second);
    void MaskImageLimits(CVQDrawer* drawer, uint8_t* raster, int32_t width, int32_t rows,
                         int32_t stride);

    // ---- titles and legends (painter_titles.cpp) ----
    // "%s : %s" of the area type's prefix and the data's title.
    const std::u16string& FormatTitle(CVQVar* data, CVQDrawer* drawer, std::u16string* out);
    int32_t PaintPlaneLegend(CVQVar* data, CVQDrawer* drawer, CVQStatus* ctx);
    // The text just above the highest point of the curve under it.
    int32_t PlaceCurveLabel(const std::u16string& text, uint32_t align, CVQVar* data,
                            CVQDrawer* drawer, CVQStatus* ctx);

    // ---- scale bar (painter_scale_bar.cpp) ----
    struct VQScaleBarLength {
        double value = 0;    // in data units: 1, 2, 4 or 5 times a power of ten
        int32_t pixels = 0;  // 0: no length (a degenerate axis)
    };
    // The candidate closest to target pixels at perPixel data units per pixel.
    static VQScaleBarLength ScaleBarLength(double perPixel, int32_t target);

    // ---- cursors (painter_cursors.cpp, painter_cursor_grid.cpp) ----
    // One cursor: kind, colour, active flag, index and count of the colour cursors.
    int32_t DrawCursor(CVQDrawer* drawer, CVQStatus* ctx, CVQVar* cursor, CVQVar* style,
                       CVQVar* coords, int32_t kind, int32_t colour, bool active, int32_t index,
                       int32_t count);
    // The measurement grid over the pixel box (x0, y0)-(x1, y1) of a cursor.
    int32_t DrawCursorPoints(CVQDrawer* drawer, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                             int32_t kind, int32_t nx, int32_t ny, int32_t unused, int32_t margin,
                             CVQVar* set, int32_t labelMode, double angle);
    bool IsPointInShape(CVQDrawer* drawer, int32_t x, int32_t y, int32_t x0, int32_t y0, int32_t x1,
                        int32_t y1, int32_t nx, int32_t ny, const CVQVar& vertices);
    int32_t RotateLabelPoint(int32_t x, int32_t y, CVQDrawer* drawer, int32_t which, int32_t x0,
                             int32_t y0, int32_t x1, int32_t y1, double angle);
    // The data's spectrum beside a line cursor from (x0, y0) to (x1, y1), in pixels.
    int32_t DrawLineProfile(CVQDrawer* drawer, CVQVar* data, int32_t kind, double x0, double y0,
                            double x1, double y1, uint32_t flags, double scale);
    // The outline of a cursor; point sets hand back their pixel box.
    int32_t DrawCursorOutline(CVQDrawer* drawer, int32_t kind, double& x0, double& y0, double& x1,
                              double& y1, CVQVar* points, uint32_t flags);

    // A point set: its closed path (CUSTOM, POLY), a mark at each point (POINTS,
    // POLY) whose number and pixel go to label; the bounds in data values.
    struct VQPointBounds {
        double minX = 0, maxX = 0, minY = 0, maxY = 0;
    };
    static VQPointBounds WalkPointSet(
        CVQDrawer* drawer, const std::vector<VQPoint>& points, int32_t kind, bool dots,
        const std::function<void(int32_t number, int32_t x, int32_t y)>& label);

    // The first axis 1 .. d of the data whose "Type" key is key, -1 when none.
    static int32_t FindAxisByType(CVQVar* data, int32_t key);

    // True, with *out the cursor's path, when the area's cursor tool is its
    // active tool and its cursor is a profile cursor.
    static bool GetCursorRecord(CVQDrawer* drawer, CVQVar* out, CVQStatus* ctx);

    // ---- work buffers, kept between paints and only resized ----
    std::vector<uint8_t> m_FastCopy;   // fast image path: working copy of the pixels
    std::vector<uint8_t> m_FastTable;  // fast image path: 256-byte lookup table
    std::vector<uint8_t> m_Picture;    // A: the picture (a second half while imposing)
    std::vector<uint8_t> m_Planes;     // B: highest index per pixel, then the item + 1
    std::vector<float> m_ProfileRow;   // cursor profiles: the row and the column
    std::vector<float> m_ProfileColumn;
    std::vector<float> m_Smooth;     // C: smoothing of one line
    std::vector<float> m_Relief;     // D: the 3-D raster (a second half from the second item)
    std::vector<uint8_t> m_Shade;    // E: shade plane of the 3-D view
    std::vector<uint8_t> m_Project;  // F: projected picture of the 3-D view
    // Imposition: brightness offset, transparency, mode; the pass (0 none,
    // 1 an imposed item not last of its area, 2 the last).
    int32_t m_nImpoOffset = 0;
    int32_t m_nImpoTransp = 0;
    int32_t m_nImpoMode = 0;
    int32_t m_nImpoPass = 0;
    int32_t m_nImposedCleared = 0;  // the imposed half was cleared in this composition
    int32_t m_nReliefItems = 0;     // items rasterised by the 3-D branch since the first

    // State of the 3-D rotation reuse and of the profile cache.
    int32_t m_nReuse = 0;
    int32_t m_nLastWidth = 0;
    int32_t m_nLastHeight = 0;
    int32_t m_nProfileStamp = 0;
    double m_fProfileX = 0.0;
    double m_fProfileY = 0.0;
    bool m_bProfileValid = false;

private:
    void DrawPointSet(CVQDrawer* drawer, const CVQVar& v, const CVQVar& w, int32_t X, int32_t Y,
                      int32_t kind, int32_t colour, bool active, double* X0, double* Y0, double* X1,
                      double* Y1, int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1);
    // The cursor's read-out in the status panes (active area only).
    int32_t PublishCursor(CVQDrawer* drawer, CVQStatus* ctx, int32_t kind, bool active, double X0,
                          double Y0, double X1, double Y1, const CVQVar& v);
    void DrawCurvesOfLines(CVQVar* data, CVQDrawer* drawer, CVQVar& options, int32_t option,
                           CVQStatus* ctx, int32_t* result);
    int32_t PaintModels(CVQVar* data, CVQDrawer* drawer, CVQStatus* ctx);
    // `cleared`: the picture is all zero (the area's first item).
    void ComposeIndices(CVQDrawer* drawer, const uint8_t* index, uint8_t* picture, int32_t W,
                        int32_t H, int32_t S, int32_t channel, int32_t channels,
                        const uint8_t* palette, int32_t imageMode, bool cleared = false);
    // Merges, adjusts and draws the composed picture; false when it was exported instead.
    bool FinishPicture(CVQVar* data, CVQDrawer* drawer, CVQStatus* ctx, uint8_t* index, int32_t W,
                       int32_t H, int32_t S, int32_t imageMode, bool colourise, bool shade,
                       bool reuse, const RECT& plot);
    void BlendImposed(uint8_t* picture, const uint8_t* imposed, int32_t bytes);
    void CallPaintImageHooks(CVQVar* data, CVQDrawer* drawer, CVQStatus* ctx);
    // Progress for the graph-area object's wait note: the phase (1 band, 2 curves) and percent.
    static void ReportProgress(int32_t phase, int32_t percent);
};
