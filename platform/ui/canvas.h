#pragma once
// A device context over a 32-bit image: the selected pen, brush, font and
// bitmap, text and background colours, current position, clip and origin,
// with GDI's conventions (exclusive right/bottom edges, a line's last pixel
// left out, text placed by its top-left corner). Internal to platform/ui;
// callers use HDC handles through gdi.h. Works off the GUI thread.

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <QPainter>
#include <QPainterPath>
#include <QPolygon>
#include <QRect>
#include <QRegion>

#include "platform/ui/gdi_objects.h"
#include "platform/ui/pixel_layer.h"

namespace kestrola::ui {

class Canvas : public HandleObject {
public:
    // A memory context: starts with a 1 x 1 bitmap, as a compatible DC does.
    Canvas();
    // A context that paints the given surface (a window's backing image).
    Canvas(std::shared_ptr<BitmapObject> surface, HWND window);
    ~Canvas() override;
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    HWND window() const { return window_; }
    // The surface drawn on; while a pixel layer records, call settleLayer()
    // first when its pixels are read or written from outside the context.
    const std::shared_ptr<BitmapObject>& surface() const { return surface_; }

    // Pixel layers (pixel_layer.h).
    bool beginLayer();
    bool endLayer(PixelLayer* layer);
    bool replayLayer(const PixelLayer& layer);
    // Lays what the recording drew so far onto the surface and draws directly
    // from now on; the recording keeps nothing. No-op while none records.
    void settleLayer();

    // A context that paints another device (a printer's page): the painter
    // stays open across pages until endDevice(); pixels cannot be read back.
    void attachDevice(QPaintDevice* device, QSize size, int32_t dpi);
    QPaintDevice* device() const { return device_; }
    QSize deviceSize() const { return deviceSize_; }
    int32_t deviceDpi() const { return deviceDpi_; }
    // Opens the painter on the device now; false when the device refuses.
    bool beginDevice();
    bool endDevice();

    // Selecting returns the object that was selected before (never null).
    std::shared_ptr<GdiObject> select(const std::shared_ptr<GdiObject>& object);

    COLORREF setTextColour(COLORREF colour);
    COLORREF textColour() const { return textColour_; }
    COLORREF backColour() const { return backColour_; }
    int32_t backMode() const { return backMode_; }
    COLORREF setBackColour(COLORREF colour);
    int32_t setBackMode(int32_t mode);
    uint32_t setTextAlign(uint32_t align);
    POINT moveTo(int32_t x, int32_t y);
    POINT setOrigin(int32_t x, int32_t y);
    POINT origin() const { return {origin_.x(), origin_.y()}; }

    void lineTo(int32_t x, int32_t y);
    bool hasThinSolidPen() const;
    void polyline(const POINT* points, int count);
    void polygon(const POINT* points, int count);
    void rectangle(int32_t left, int32_t top, int32_t right, int32_t bottom);
    void ellipse(int32_t left, int32_t top, int32_t right, int32_t bottom);
    void fillRect(const RECT& rect, const BrushObject& brush);
    // A rectangle with rounded corners of the given ellipse size, drawn with pen and brush.
    void roundRect(const RECT& rect, int32_t cornerWidth, int32_t cornerHeight);
    // A two-colour linear gradient over the rectangle (left to right, or top to bottom).
    void gradientRect(const RECT& rect, COLORREF first, COLORREF second, bool vertical);
    void frameRect(const RECT& rect, const BrushObject& brush);
    void textOut(int32_t x, int32_t y, std::u16string_view text);
    int drawText(std::u16string_view text, RECT& rect, uint32_t format);
    SIZE textExtent(std::u16string_view text) const;
    TEXTMETRICW textMetrics() const;
    bool blit(int32_t x, int32_t y, int32_t width, int32_t height, Canvas* source, int32_t sx,
              int32_t sy, uint32_t rop);
    bool stretchBlit(const QRect& target, Canvas* source, const QRect& from, uint32_t rop);
    // The image (its alpha blended over what is there), stretched into the target.
    void drawImage(const QRect& target, const QImage& image);
    COLORREF setPixel(int32_t x, int32_t y, COLORREF colour);
    COLORREF pixel(int32_t x, int32_t y) const;

    int intersectClip(const QRect& rect);
    int setClip(const QRect* rect);
    // Narrows the clip to a rounded rectangle until the clip is next set or removed.
    int setRoundClip(const RECT& rect, int32_t corner);
    int clipBox(RECT& box) const;

private:
    QPainter& painter();
    void endPainting();
    void endPaintingOf(BitmapObject* bitmap);
    void applyPen(QPainter& p);
    // `revisited`: the path's end is also one of its earlier vertices.
    void strokeOpenPath(const QPolygon& path, bool revisited);
    void applyBrush(QPainter& p);
    // drawText on a raster surface with a transparent background, through
    // the pictures of labels kept from earlier draws.
    int drawTextKept(const QString& string, const QRect& box, int flags, uint32_t format);
    QRect deviceBounds() const;
    QRect effectiveClip() const;  // in logical coordinates
    // Fills a rectangle (logical coordinates) with an opaque colour straight
    // into the surface's pixels, inside the painter's clip; false where the
    // painter must fill it (a device, a rounded clip, another pixel format).
    bool fillOpaquePixels(const QRect& rect, COLORREF colour);
    // A short thin polyline of level and upright steps, filled; false where it is stroked.
    bool fillStraightPath(const POINT* points, int count);
    void releaseSelections();
    PixelLayer::State layerState() const;
    // Marks a rectangle (logical coordinates) the drawing may cover while a
    // layer records; grown by `grow` pixels on every side.
    void touch(QRect logical, int grow = 0);
    void touchSpan(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int grow);
    // The box a rectangle or ellipse with these corners (in any order) is
    // drawn in, its area touched while a layer records; false when it is
    // too small to draw.
    bool shapeBox(int32_t left, int32_t top, int32_t right, int32_t bottom, QRect& box);
    void touchPoints(const POINT* points, int count);
    // Writes the recording's covered pixels onto its target and empties the
    // picture; *keep (optional) receives them as runs. False when a partly
    // covered pixel was met.
    bool layScratch(PixelLayer* keep);
    // Keeps the covered pixels out[start, end) of row y: the run above grows
    // by a row when it holds the same pixels at the same place, else a new
    // run of one colour or of copied pixels.
    struct RowRun {
        int start, end;
        size_t run;
    };
    static void keepRun(PixelLayer& layer, int y, int start, int end, const uint32_t* out,
                        std::vector<RowRun>* previous, std::vector<RowRun>* current);

    // A pixel layer being recorded: drawing goes to `scratch`, a transparent
    // picture of the target's size.
    struct LayerRecording {
        std::shared_ptr<BitmapObject> target;
        std::shared_ptr<BitmapObject> scratch;
        PixelLayer::State before;
        bool settled = false;      // drawn directly since; nothing is kept
        bool readBeneath = false;  // a pixel of the target was read: nothing is kept
        // Where the drawing may have covered pixels (surface coordinates):
        // every drawing operation marks what it may cover before it draws.
        std::vector<QRect> touched;
    };
    std::unique_ptr<LayerRecording> recording_;

    std::shared_ptr<BitmapObject> surface_;
    std::shared_ptr<PenObject> pen_;
    // What applyPen last gave the painter; none after the painter began.
    struct AppliedPen {
        int32_t style, width;
        COLORREF colour;
        int32_t backMode;
        COLORREF backColour;
        bool operator==(const AppliedPen&) const = default;
    };
    std::optional<AppliedPen> applied_;
    std::shared_ptr<BrushObject> brush_;
    std::shared_ptr<FontObject> font_;
    HWND window_ = 0;
    COLORREF textColour_ = 0;
    COLORREF backColour_ = 0xFFFFFF;
    int32_t backMode_ = 2;  // OPAQUE
    uint32_t textAlign_ = 0;
    QPoint position_;
    QPoint origin_;
    std::optional<QRect> clip_;
    std::optional<QRegion> roundClip_;
    QPainter painter_;
    QPaintDevice* device_ = nullptr;
    QSize deviceSize_;
    int32_t deviceDpi_ = 0;
};

std::shared_ptr<Canvas> canvasFromHandle(HDC dc);

}  // namespace kestrola::ui
