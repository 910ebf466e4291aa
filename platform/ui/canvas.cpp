/*
 * Draws with the rules of a GDI device context on a bitmap's QImage or on an attached paint
 * device. Drawing goes through painter(), which opens a QPainter on demand and leaves it open; the
 * bitmap notes which canvas has it open, so another one closes it first. Simple fills and straight
 * thin lines are written into the pixels directly. While a layer records, the surface is a scratch
 * picture and drawing calls mark the areas they touch; ending the layer copies those pixels to the
 * target and may keep them for replay. Texts and measures are cached per thread.
 */
#include "platform/ui/canvas.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <cmath>
#include <initializer_list>
#include <string>
#include <unordered_map>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <QFontMetrics>
#include <QLinearGradient>
#include <QPolygon>

#include "platform/ui/ui_constants.h"

namespace kestrola::ui {

namespace {

QString toQString(std::u16string_view text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

Qt::PenStyle penStyle(int32_t style) {
    switch (style) {
        case PS_DASH:
            return Qt::DashLine;
        case PS_DOT:
            return Qt::DotLine;
        case PS_DASHDOT:
            return Qt::DashDotLine;
        case PS_DASHDOTDOT:
            return Qt::DashDotDotLine;
        case PS_NULL:
            return Qt::NoPen;
        // Only names a custom pattern; applyPen() has to supply the dashes.
        case PS_ALTERNATE:
            return Qt::CustomDashLine;
        default:
            return Qt::SolidLine;
    }
}

Qt::BrushStyle hatchStyle(int32_t hatch) {
    switch (hatch) {
        case HS_HORIZONTAL:
            return Qt::HorPattern;
        case HS_VERTICAL:
            return Qt::VerPattern;
        case HS_FDIAGONAL:
            return Qt::FDiagPattern;
        case HS_BDIAGONAL:
            return Qt::BDiagPattern;
        case HS_CROSS:
            return Qt::CrossPattern;
        case HS_DIAGCROSS:
            return Qt::DiagCrossPattern;
        default:
            return Qt::SolidPattern;
    }
}

QBrush toQBrush(const BrushObject& brush) {
    if (brush.hatch == BrushObject::kNull) return QBrush(Qt::NoBrush);
    return QBrush(toQColor(brush.colour), hatchStyle(brush.hatch));
}

// No value means the code is not supported, and stretchBlit() then returns false without drawing.
std::optional<QPainter::CompositionMode> compositionFor(uint32_t rop) {
    switch (rop) {
        case SRCCOPY:
            return QPainter::CompositionMode_Source;
        case SRCPAINT:
            return QPainter::RasterOp_SourceOrDestination;
        case SRCAND:
            return QPainter::RasterOp_SourceAndDestination;
        case SRCINVERT:
            return QPainter::RasterOp_SourceXorDestination;
        case NOTSRCCOPY:
            return QPainter::RasterOp_NotSource;
        default:
            return std::nullopt;
    }
}

// Names the operations that work from the target and brush alone. An unknown code counts as
// needing a source and is then turned down by compositionFor().
bool needsSource(uint32_t rop) {
    return rop != BLACKNESS && rop != WHITENESS && rop != DSTINVERT && rop != PATCOPY;
}

// The extents DT_CALCRECT measured, by font, flags, width and text: a
// label drawn on every paint (a graph area's notes, its legend) is measured
// with the same values each time, and a measure is a whole text layout.
// One table per thread (painting threads share no fonts); it is emptied
// when it grows past its bound.
class MeasureCache {
public:
    bool find(const std::u16string& key, QSize& size) const {
        const auto it = table_.find(key);
        if (it == table_.end()) return false;
        size = it->second;
        return true;
    }
    // Meant to follow a failed find(): emplace() leaves an entry that already exists as it is. The
    // whole table is dropped at the bound, so there is no order of use to maintain.
    void keep(std::u16string key, QSize size) {
        if (table_.size() >= kBound) table_.clear();
        table_.emplace(std::move(key), size);
    }

private:
    static constexpr size_t kBound = 4096;
    std::unordered_map<std::u16string, QSize> table_;
};

// A key of a font's key, small numbers and a text.
std::u16string textKey(const std::u16string& font, std::initializer_list<int32_t> numbers,
                       std::u16string_view text) {
    std::u16string key;
    key.reserve(font.size() + 2 * numbers.size() + text.size() + 1);
    key += font;
    key.push_back(u'\x1f');
    // Each number takes exactly two units, low half first: -1 becomes FFFF FFFF and 5 becomes 0005
    // 0000. The text comes last and so needs no length. A result that depends on a further setting
    // needs that setting in the key, or a stale entry is found.
    for (int32_t v : numbers) {
        key.push_back(static_cast<char16_t>(static_cast<uint32_t>(v) & 0xFFFF));
        key.push_back(static_cast<char16_t>(static_cast<uint32_t>(v) >> 16));
    }
    key += text;
    return key;
}

// Labels drawn on every paint (notes, legends, titles) with transparent
// backgrounds, kept as the pixels drawing them once left on a transparent
// picture, by font, colour, format, box size and text. The canvas draws
// text without anti-aliasing, so each pixel of such a picture is either
// untouched or the text colour, and laying the picture over the target is
// the drawing itself; a picture with any partly covered pixel is not kept.
struct DrawnText {
    bool direct = false;  // a partly covered pixel: the text is drawn each time
    QImage picture;       // the drawn pixels' bounds; empty when none were drawn
    QPoint offset;        // of the picture's top left from the box's
    QRect drawn;          // the text's extent, relative to the box
};

class DrawnTextCache {
public:
    const DrawnText* find(const std::u16string& key) const {
        const auto it = table_.find(key);
        return it == table_.end() ? nullptr : &it->second;
    }
    // The returned reference, like a pointer from find(), holds until the next keep() on this
    // thread, which may clear the table. When the new picture would pass the byte or entry bound,
    // all older entries go and the byte count starts again with this picture alone.
    const DrawnText& keep(std::u16string key, DrawnText text) {
        bytes_ += static_cast<size_t>(text.picture.sizeInBytes());
        if (bytes_ > kBoundBytes || table_.size() >= kBound) {
            table_.clear();
            bytes_ = static_cast<size_t>(text.picture.sizeInBytes());
        }
        return table_.insert_or_assign(std::move(key), std::move(text)).first->second;
    }

private:
    static constexpr size_t kBound = 2048, kBoundBytes = size_t(16) << 20;
    std::unordered_map<std::u16string, DrawnText> table_;
    size_t bytes_ = 0;
};

DrawnTextCache& DrawnTexts() {
    // One cache for each thread, so no lock is needed; a pointer into it must not be handed to
    // another thread.
    thread_local DrawnTextCache cache;
    return cache;
}

// What `draw` leaves on a transparent picture covering `area`, cut to the
// pixels it drew; `direct` when one of them is only partly covered.
template <class Draw>
DrawnText KeepDrawing(const QRect& area, Draw&& draw) {
    DrawnText made;
    made.offset = area.topLeft();
    QImage picture(area.size(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    {
        QPainter q(&picture);
        q.setRenderHint(QPainter::Antialiasing, false);
        q.setRenderHint(QPainter::TextAntialiasing, false);
        // Lets `draw` work in the box's own coordinates although `area` may begin left of and
        // above it.
        q.translate(-area.topLeft());
        draw(q);
    }
    // Bounds that begin inside out: if no pixel is drawn, `right` stays -1, the test below fails
    // and the picture stays null, which callers take as nothing to lay down.
    int left = picture.width(), right = -1, top = picture.height(), bottom = -1;
    for (int y = 0; y < picture.height() && !made.direct; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            const int alpha = qAlpha(row[x]);
            if (alpha == 0) continue;
            if (alpha != 255) {
                made.direct = true;
                break;
            }
            left = std::min(left, x), right = std::max(right, x);
            top = std::min(top, y), bottom = std::max(bottom, y);
        }
    }
    if (!made.direct && right >= left) {
        made.picture = picture.copy(QRect(left, top, right - left + 1, bottom - top + 1));
        // The offset becomes that of the first drawn column and row. With an area starting at
        // (-30, -30) and drawn pixels starting at (32, 33) in the picture, it is (2, 3) from the
        // box.
        made.offset += QPoint(left, top);
    }
    return made;
}

std::unordered_map<std::u16string, SIZE>& Extents() {
    thread_local std::unordered_map<std::u16string, SIZE> extents;
    return extents;
}

MeasureCache& Measures() {
    thread_local MeasureCache cache;
    return cache;
}

}  // namespace

Canvas::Canvas() : Canvas(defaultBitmapObject(), 0) {}

// A selected object counts the canvases that hold it in `selections`. The four counts raised here
// are lowered by releaseSelections(), and select() moves them from object to object.
Canvas::Canvas(std::shared_ptr<BitmapObject> surface, HWND window)
    : HandleObject(HandleKind::DeviceContext), surface_(std::move(surface)), window_(window) {
    pen_ = std::static_pointer_cast<PenObject>(stockObject(BLACK_PEN));
    brush_ = std::static_pointer_cast<BrushObject>(stockObject(WHITE_BRUSH));
    font_ = defaultFontObject();
    for (GdiObject* object :
         {static_cast<GdiObject*>(pen_.get()), static_cast<GdiObject*>(brush_.get()),
          static_cast<GdiObject*>(font_.get()), static_cast<GdiObject*>(surface_.get())})
        ++object->selections;
}

// The layer is settled first: that brings a recorded drawing to its target and makes `surface_`
// the target again. Otherwise the count would be taken from the scratch picture, whose selections
// were never raised.
Canvas::~Canvas() {
    settleLayer();
    endPainting();
    releaseSelections();
}

void Canvas::releaseSelections() {
    for (GdiObject* object :
         {static_cast<GdiObject*>(pen_.get()), static_cast<GdiObject*>(brush_.get()),
          static_cast<GdiObject*>(font_.get()), static_cast<GdiObject*>(surface_.get())})
        if (object) --object->selections;
}

void Canvas::endPainting() {
    if (device_) return;  // a device's painter spans its pages; endDevice() closes it
    if (painter_.isActive()) painter_.end();
    Canvas* self = this;
    // Clears the bitmap's note only if it still names this canvas. When another canvas has put
    // itself there meanwhile, the exchange fails and its entry stays.
    if (surface_) surface_->painter.compare_exchange_strong(self, nullptr);
}

// Drawing on the shared 1 x 1 bitmap is allowed but pointless; it is simply
// taken from whichever context painted it last.
void Canvas::endPaintingOf(BitmapObject* bitmap) {
    Canvas* current = bitmap->painter.load();
    if (current && current != this) current->endPainting();
}

// The painter on the bitmap has to be closed before `device_` is set, because from then on
// endPainting() returns without doing anything.
void Canvas::attachDevice(QPaintDevice* device, QSize size, int32_t dpi) {
    endPainting();
    device_ = device;
    deviceSize_ = size;
    deviceDpi_ = dpi;
}

// Opens the painter on the device once and returns true at once when it is already open. A fresh
// painter knows neither origin nor clip nor pen, so the first two are set again and `applied_` is
// forgotten. The origin goes in before the clip, which is in logical coordinates. Unlike on
// bitmaps, text is anti-aliased here.
bool Canvas::beginDevice() {
    if (!device_) return false;
    if (painter_.isActive()) return true;
    if (!painter_.begin(device_)) return false;
    applied_.reset();
    painter_.setRenderHint(QPainter::Antialiasing, false);
    painter_.setRenderHint(QPainter::TextAntialiasing, true);
    painter_.translate(origin_);
    if (clip_) painter_.setClipRect(*clip_);
    return true;
}

// With no device, or none open, there is nothing to end and the answer is true.
bool Canvas::endDevice() {
    return device_ && painter_.isActive() ? painter_.end() : true;
}

// Gives the painter ready to draw, in source-over mode whatever a preceding copy left set. Callers
// that need another composition mode must set it after this call. On a bitmap it also takes over
// the surface: another canvas painting there is closed first.
QPainter& Canvas::painter() {
    if (device_) {
        beginDevice();
        painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
        return painter_;
    }
    if (surface_->stock) endPaintingOf(surface_.get());
    Canvas* current = surface_->painter.load();
    if (current != this || !painter_.isActive()) {
        // Only one painter may be open on an image; the other context reopens
        // its own the next time it draws.
        if (current && current != this) current->endPainting();
        painter_.begin(&surface_->image);
        // The new painter has the default pen; without this, applyPen() would take its remembered
        // pen for the current one and skip setting it.
        applied_.reset();
        surface_->painter.store(this);
        painter_.setRenderHint(QPainter::Antialiasing, false);
        painter_.setRenderHint(QPainter::TextAntialiasing, false);
        painter_.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter_.translate(origin_);
        if (clip_) painter_.setClipRect(*clip_);
        if (roundClip_)
            painter_.setClipRegion(*roundClip_, clip_ ? Qt::IntersectClip : Qt::ReplaceClip);
    }
    painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
    return painter_;
}

// Puts the object in the slot of its kind and returns the one it replaces, so that the caller can
// select it again later. A null result means nothing was changed: an unsupported kind, or a bitmap
// that may not be selected here.
std::shared_ptr<GdiObject> Canvas::select(const std::shared_ptr<GdiObject>& object) {
    auto swap = [&](auto& slot, auto replacement) -> std::shared_ptr<GdiObject> {
        std::shared_ptr<GdiObject> previous = slot;
        // Raised before the other is lowered, so selecting the object that is already in the slot
        // leaves its count as it was.
        ++replacement->selections;
        --previous->selections;
        slot = replacement;
        return previous;
    };
    switch (object->kind()) {
        case HandleKind::Pen:
            return swap(pen_, std::static_pointer_cast<PenObject>(object));
        case HandleKind::Brush:
            return swap(brush_, std::static_pointer_cast<BrushObject>(object));
        case HandleKind::Font:
            return swap(font_, std::static_pointer_cast<FontObject>(object));
        case HandleKind::Bitmap: {
            if (window_ != 0 || device_) return nullptr;  // window and device keep their surface
            // During a recording `surface_` is the scratch picture. It must be the real bitmap
            // again before it is compared with the new one and handed back as the previous object.
            settleLayer();
            auto bitmap = std::static_pointer_cast<BitmapObject>(object);
            if (bitmap != surface_ && !bitmap->stock && bitmap->selections > 0)
                return nullptr;  // a bitmap sits in one memory context at a time
            // Before the swap, since the painter is open on the old image and endPainting() clears
            // the note on the bitmap that `surface_` names.
            endPainting();
            return swap(surface_, bitmap);
        }
        default:
            return nullptr;
    }
}

COLORREF Canvas::setTextColour(COLORREF colour) {
    return std::exchange(textColour_, colour);
}
COLORREF Canvas::setBackColour(COLORREF colour) {
    return std::exchange(backColour_, colour);
}
int32_t Canvas::setBackMode(int32_t mode) {
    // Any other value is refused with 0 and the mode stays.
    if (mode != TRANSPARENT && mode != OPAQUE) return 0;
    return std::exchange(backMode_, mode);
}
uint32_t Canvas::setTextAlign(uint32_t align) {
    return std::exchange(textAlign_, align);
}

POINT Canvas::moveTo(int32_t x, int32_t y) {
    POINT previous{position_.x(), position_.y()};
    position_ = QPoint(x, y);
    return previous;
}

// The transform is reset before it is moved, so origins replace one another: 10 and then 30 gives
// 30, not 40. With no painter open the value is only stored, and painter() applies it on opening.
POINT Canvas::setOrigin(int32_t x, int32_t y) {
    POINT previous{origin_.x(), origin_.y()};
    origin_ = QPoint(x, y);
    if (painter_.isActive()) {
        painter_.resetTransform();
        painter_.translate(origin_);
    }
    return previous;
}

void Canvas::applyPen(QPainter& p) {
    // The painter keeps the pen set last: lines drawn one after the other
    // with the same pen and background set it once.
    const AppliedPen wanted{pen_->style, pen_->width, pen_->colour, backMode_, backColour_};
    if (applied_ && *applied_ == wanted) return;
    applied_ = wanted;
    if (pen_->style == PS_NULL) {
        p.setPen(Qt::NoPen);
        return;
    }
    QPen pen(toQColor(pen_->colour));
    pen.setStyle(penStyle(pen_->style));
    if (pen_->style == PS_ALTERNATE) pen.setDashPattern({1.0, 1.0});
    if (pen_->width <= 1) {
        // Width 0 is Qt's cosmetic pen, one pixel wide under any transform; GDI widths of 0 and 1
        // both end here.
        pen.setWidth(0);
        pen.setCapStyle(Qt::SquareCap);
    } else {
        pen.setWidth(pen_->width);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
    }
    p.setPen(pen);
    p.setBackgroundMode(backMode_ == OPAQUE ? Qt::OpaqueMode : Qt::TransparentMode);
    p.setBackground(toQColor(backColour_));
}

void Canvas::applyBrush(QPainter& p) {
    p.setBrush(toQBrush(*brush_));
    p.setBackgroundMode(backMode_ == OPAQUE ? Qt::OpaqueMode : Qt::TransparentMode);
    p.setBackground(toQColor(backColour_));
}

// GDI leaves a line's last pixel out whichever way the line runs; Qt's
// one-pixel stroker draws both ends, so the end pixel is put back afterwards.
// Wide pens have round ends in both systems and are drawn as they are.
void Canvas::strokeOpenPath(const QPolygon& path, bool revisited) {
    QPainter& p = painter();
    applyPen(p);
    const QPoint end = path.back();
    // Restoring applies to thin visible pens on bitmaps. The end pixel is read before the stroke
    // and written back after it: a line from 0 to 5 is drawn on 0 to 5 and ends up covering 0 to
    // 4. If the path passed its end point earlier (`revisited`), that pixel belongs to the drawing
    // and is left. The point is moved by the origin, because the image is addressed in device
    // pixels.
    const bool thin = pen_->width <= 1 && pen_->style != PS_NULL;
    const QPoint device = end + origin_;
    const bool restore = !device_ && thin && !revisited && surface_->image.rect().contains(device);
    const QRgb saved = restore ? surface_->image.pixel(device) : 0;
    if (path.size() == 2)
        p.drawLine(path[0], path[1]);
    else
        p.drawPolyline(path);
    if (restore) surface_->image.setPixel(device, saved);
}

// Writes a solid colour straight into a 32-bit image. False means nothing was written and the
// caller must draw through the painter: for a device, a rounded clip, which is no rectangle, or
// another pixel format. True also covers a rectangle that lies wholly outside the clip.
bool Canvas::fillOpaquePixels(const QRect& rect, COLORREF colour) {
    if (device_ || roundClip_) return false;
    QImage& image = surface_->image;
    const QImage::Format format = image.format();
    if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 &&
        format != QImage::Format_ARGB32_Premultiplied)
        return false;
    // Taking the painter also closes any other canvas's painter on this bitmap before its pixels
    // are written.
    QPainter& p = painter();  // the clip the painter holds, origin and all
    QRect area = rect.translated(origin_).intersected(image.rect());
    if (p.hasClipping())
        area = area.intersected(p.clipBoundingRect().toAlignedRect().translated(origin_));
    if (area.isEmpty()) return true;
    // Full alpha gives the same word in all three accepted formats, and it marks the pixel as
    // covered when the surface is a layer's scratch picture.
    const QRgb value = toQColor(colour).rgba() | 0xFF000000u;
    auto* first = reinterpret_cast<QRgb*>(image.bits());
    const qsizetype stride = image.bytesPerLine() / 4;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        QRgb* row = first + y * stride + area.left();
        const int n = area.width();
        int x = 0;
#if defined(__SSE2__)
        // Four pixels at a time with unaligned stores; the loop after it writes the remaining up
        // to three, or the whole row without SSE2.
        const __m128i four = _mm_set1_epi32(static_cast<int32_t>(value));
        for (; x + 4 <= n; x += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), four);
#endif
        for (; x < n; ++x) row[x] = value;
    }
    return true;
}

void Canvas::lineTo(int32_t x, int32_t y) {
    const QPoint to(x, y);
    if (recording_) touchSpan(position_.x(), position_.y(), x, y, pen_->width + 2);
    constexpr int32_t kNear = 1 << 24;
    if (!device_ && hasThinSolidPen() && position_ != to &&
        (position_.x() == x || position_.y() == y) && std::abs(x) < kNear &&
        std::abs(y) < kNear && std::abs(position_.x()) < kNear && std::abs(position_.y()) < kNear) {
        // A thin level or upright line covers the pixels from its start to
        // the one before its end: a filled rectangle, without the stroker.
        const QPoint last(x > position_.x() ? x - 1 : x < position_.x() ? x + 1 : x,
                          y > position_.y() ? y - 1 : y < position_.y() ? y + 1 : y);
        // Both corners belong to the rectangle. From (2,5) to (6,5) the last pixel is 5 and
        // columns 2 to 5 are filled; from (6,5) back to (2,5) it is 3 and columns 3 to 6 are
        // filled. The end point is left out either way.
        const QRect pixels(
            QPoint(std::min(last.x(), position_.x()), std::min(last.y(), position_.y())),
            QPoint(std::max(last.x(), position_.x()), std::max(last.y(), position_.y())));
        if (!fillOpaquePixels(pixels, pen_->colour))
            painter().fillRect(pixels, toQColor(pen_->colour));
        position_ = to;
        return;
    }
    QPainter& p = painter();
    applyPen(p);
    const bool thin = pen_->width <= 1 && pen_->style != PS_NULL;
    const QPoint device = to + origin_;
    // The same restoring of the end pixel as in strokeOpenPath(), for a single line.
    const bool restore =
        !device_ && thin && position_ != to && surface_->image.rect().contains(device);
    const QRgb saved = restore ? surface_->image.pixel(device) : 0;
    p.drawLine(position_, to);
    if (restore) surface_->image.setPixel(device, saved);
    position_ = to;
}

// A dense curve has many vertices in each pixel column. With a thin solid
// pen, the segments inside one column cover exactly the pixels between its
// lowest and highest vertex, so a run of more than four vertices in one
// column is drawn as its first, its two extremes and its last: the same
// pixels, and a path no longer than a few vertices per column.
bool Canvas::hasThinSolidPen() const {
    return pen_->style == PS_SOLID && pen_->width <= 1;
}

// A short thin path of level and upright steps covers the pixels of each
// step, both ends in: filled straight into the surface, the end pixel kept
// as the stroked path keeps it.
bool Canvas::fillStraightPath(const POINT* points, int count) {
    constexpr int kShort = 64;
    constexpr int32_t kNear = 1 << 24;
    // Together with the format test below, this refuses what fillOpaquePixels() would refuse, so
    // the fills further down do not fail halfway. All points are checked before the first pixel is
    // written: after false, polyline() can still draw the whole path itself.
    if (device_ || roundClip_ || count > kShort || !hasThinSolidPen()) return false;
    QImage& image = surface_->image;
    const QImage::Format format = image.format();
    if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 &&
        format != QImage::Format_ARGB32_Premultiplied)
        return false;
    const POINT last = points[count - 1];
    bool revisited = false;
    for (int i = 0; i < count; ++i) {
        const POINT& p = points[i];
        if (std::abs(p.x) >= kNear || std::abs(p.y) >= kNear) return false;
        if (i + 1 < count) {
            const POINT& q = points[i + 1];
            // Equal answers mean that both coordinates change (slanted) or neither does (empty); a
            // usable step changes exactly one.
            if ((p.x != q.x) == (p.y != q.y)) return false;  // a slanted or empty step
            revisited |= p.x == last.x && p.y == last.y;
        }
    }
    const QPoint device = QPoint(last.x, last.y) + origin_;
    const bool restore = !revisited && image.rect().contains(device);
    // Read before the fills, as they cover the end pixel too. Corners shared by two steps are
    // simply written twice in one colour.
    const QRgb saved = restore ? image.pixel(device) : 0;
    for (int i = 0; i + 1 < count; ++i) {
        const POINT& p = points[i];
        const POINT& q = points[i + 1];
        fillOpaquePixels(QRect(QPoint(std::min(p.x, q.x), std::min(p.y, q.y)),
                               QPoint(std::max(p.x, q.x), std::max(p.y, q.y))),
                         pen_->colour);
    }
    if (restore) image.setPixel(device, saved);
    return true;
}

// Tries the direct fill first, then strokes a path. For a thin solid pen the path is thinned
// column by column; for other pens each vertex goes in, since dashes and round joins depend on all
// of them. Along the way it notes whether an earlier vertex lies on the end point, which
// strokeOpenPath() needs to know. Fewer than two points draw nothing.
void Canvas::polyline(const POINT* points, int count) {
    if (!points || count < 2) return;
    if (recording_) touchPoints(points, count);
    if (fillStraightPath(points, count)) return;
    const POINT last = points[count - 1];
    bool revisited = false;
    // One path buffer per painting thread, kept between curves.
    static thread_local QPolygon scratch;
    QPolygon& path = scratch;
    path.resize(0);
    if (!hasThinSolidPen()) {
        path.resize(count);
        QPoint* out = path.data();
        for (int i = 0; i < count; ++i) {
            revisited |= i + 1 < count && points[i].x == last.x && points[i].y == last.y;
            out[i] = QPoint(points[i].x, points[i].y);
        }
        strokeOpenPath(path, revisited);
        return;
    }
    // Written in place: a column adds at most as many vertices as it has.
    path.resize(count);
    QPoint* const begin = path.data();
    QPoint* out = begin;
    // Drops a point equal to the one before it, as when the first vertex of a column is also its
    // lowest.
    auto add = [&out, begin](const POINT& v) {
        const QPoint q(v.x, v.y);
        if (out == begin || out[-1] != q) *out++ = q;
    };
    for (int i = 0; i < count;) {
        const int32_t x = points[i].x;
        int32_t low = points[i].y, high = low;
        int j = i + 1, lowest = i, highest = i;
        // On leaving the loop, `j` is the first vertex outside the column. The strict comparisons
        // keep the first of several equal extremes.
        for (; j < count && points[j].x == x; ++j) {
            const int32_t y = points[j].y;
            if (y < low) low = y, lowest = j;
            if (y > high) high = y, highest = j;
        }
        if (x == last.x) {
            // Stops short of the path's final vertex, which would otherwise always match itself.
            const int end = std::min(j, count - 1);
            for (int k = i; k < end; ++k) revisited |= points[k].y == last.y;
        }
        if (j - i <= 4) {
            for (int k = i; k < j; ++k) *out++ = QPoint(points[k].x, points[k].y);
        } else {
            // The extremes go in by index, so the path keeps its direction. Heights 3, 9, 1, 5, 4
            // in one column become 3, 9, 1, 4: the highest came before the lowest, and the pixels
            // from 1 to 9 are still all covered.
            add(points[i]);
            add(points[std::min(lowest, highest)]);
            add(points[std::max(lowest, highest)]);
            add(points[j - 1]);
        }
        i = j;
    }
    // More than four vertices on one spot shrink to a single point; it is doubled because the
    // stroke needs two ends.
    if (out - begin < 2) *out++ = *begin;
    path.resize(static_cast<int>(out - begin));
    strokeOpenPath(path, revisited);
}

// The outline closes back to the first point, so unlike an open path it has no end pixel to put
// back. Overlapping parts are filled by the odd-even rule.
void Canvas::polygon(const POINT* points, int count) {
    if (!points || count < 2) return;
    if (recording_) touchPoints(points, count);
    QPolygon polygon(count);
    for (int i = 0; i < count; ++i) polygon.setPoint(i, points[i].x, points[i].y);
    QPainter& p = painter();
    applyPen(p);
    applyBrush(p);
    p.drawPolygon(polygon, Qt::OddEvenFill);
}

// Orders the edges, marks the area for a recording and gives the box Qt needs. Qt's outline of a
// box covers one pixel more than its width: for edges 10 and 20 the box is 9 wide and the outline
// runs from 10 to 19. False, for a shape less than 2 wide or high, means that nothing is drawn.
bool Canvas::shapeBox(int32_t left, int32_t top, int32_t right, int32_t bottom, QRect& box) {
    if (right < left) std::swap(left, right);
    if (bottom < top) std::swap(top, bottom);
    if (right - left < 2 || bottom - top < 2) return false;
    if (recording_) touchSpan(left, top, right, bottom, pen_->width + 2);
    // The outline runs along the inside of the right and bottom edges.
    box = QRect(left, top, right - left - 1, bottom - top - 1);
    return true;
}

void Canvas::rectangle(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    QRect box;
    if (!shapeBox(left, top, right, bottom, box)) return;
    QPainter& p = painter();
    applyBrush(p);
    // Without an outline the box itself is filled, one pixel short at right and bottom as GDI does
    // with a null pen: edges 10 and 20 fill 10 to 18.
    if (pen_->style == PS_NULL) {
        if (brush_->hatch == BrushObject::kSolid && fillOpaquePixels(box, brush_->colour)) return;
        p.fillRect(box, p.brush());
        return;
    }
    applyPen(p);
    p.drawRect(box);
}

void Canvas::ellipse(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    QRect box;
    if (!shapeBox(left, top, right, bottom, box)) return;
    QPainter& p = painter();
    applyBrush(p);
    applyPen(p);
    p.drawEllipse(box);
}

// Right and bottom edges are not part of the area. An empty or reversed rectangle draws nothing
// here, whereas shapeBox() swaps its edges.
void Canvas::fillRect(const RECT& rect, const BrushObject& brush) {
    if (rect.right <= rect.left || rect.bottom <= rect.top) return;
    if (brush.hatch == BrushObject::kNull) return;
    const QRect area(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    if (recording_) touch(area, 1);
    if (brush.hatch == BrushObject::kSolid && fillOpaquePixels(area, brush.colour)) return;
    QPainter& p = painter();
    // The background shows between the lines of a hatched brush, so mode and colour have to be set
    // for this fill too.
    p.setBackgroundMode(backMode_ == OPAQUE ? Qt::OpaqueMode : Qt::TransparentMode);
    p.setBackground(toQColor(backColour_));
    p.fillRect(QRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top),
               toQBrush(brush));
}

void Canvas::roundRect(const RECT& rect, int32_t cornerWidth, int32_t cornerHeight) {
    if (rect.right - rect.left < 2 || rect.bottom - rect.top < 2) return;
    if (recording_) touchSpan(rect.left, rect.top, rect.right, rect.bottom, pen_->width + 2);
    QPainter& p = painter();
    applyBrush(p);
    applyPen(p);
    // The corner sizes are the full width and height of the corner's ellipse, while Qt takes
    // radii: a corner of 8 becomes a radius of 4.
    p.drawRoundedRect(
        QRect(rect.left, rect.top, rect.right - rect.left - 1, rect.bottom - rect.top - 1),
        cornerWidth / 2.0, cornerHeight / 2.0);
}

void Canvas::gradientRect(const RECT& rect, COLORREF first, COLORREF second, bool vertical) {
    if (rect.right <= rect.left || rect.bottom <= rect.top) return;
    if (recording_) touchSpan(rect.left, rect.top, rect.right, rect.bottom, 1);
    QLinearGradient gradient(rect.left, rect.top, vertical ? rect.left : rect.right,
                             vertical ? rect.bottom : rect.top);
    gradient.setColorAt(0, toQColor(first));
    gradient.setColorAt(1, toQColor(second));
    painter().fillRect(QRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top),
                       gradient);
}

void Canvas::frameRect(const RECT& rect, const BrushObject& brush) {
    if (rect.right <= rect.left || rect.bottom <= rect.top) return;
    const int32_t l = rect.left, t = rect.top, r = rect.right, b = rect.bottom;
    // Four fills one pixel thick, lying inside the rectangle. The corners are covered twice.
    fillRect({l, t, r, t + 1}, brush);
    fillRect({l, b - 1, r, b}, brush);
    fillRect({l, t, l + 1, b}, brush);
    fillRect({r - 1, t, r, b}, brush);
}

// Extents by font and text: a shaping of the text each time otherwise.
SIZE Canvas::textExtent(std::u16string_view text) const {
    // No numbers are needed in this key because the table is separate from the other caches and
    // font and text alone decide the extent. The height is ascent plus descent, without the
    // leading, and is the same for an empty text.
    std::u16string key = textKey(font_->key, {}, text);
    auto& extents = Extents();
    if (const auto it = extents.find(key); it != extents.end()) return it->second;
    QFontMetrics metrics(font_->font);
    const SIZE size{metrics.horizontalAdvance(toQString(text)), metrics.ascent() + metrics.descent()};
    if (extents.size() >= 4096) extents.clear();
    extents.emplace(std::move(key), size);
    return size;
}

TEXTMETRICW Canvas::textMetrics() const {
    QFontMetrics metrics(font_->font);
    TEXTMETRICW tm;
    tm.tmAscent = metrics.ascent();
    tm.tmDescent = metrics.descent();
    tm.tmHeight = tm.tmAscent + tm.tmDescent;
    // What the line's height has beyond the font's pixel size: a height of 19 at 16 pixels gives
    // 3. Held at zero for fonts whose lines are lower than their size.
    tm.tmInternalLeading = std::max(0, tm.tmHeight - font_->font.pixelSize());
    tm.tmExternalLeading = std::max(0, metrics.leading());
    tm.tmAveCharWidth = metrics.averageCharWidth();
    tm.tmMaxCharWidth = metrics.maxWidth();
    tm.tmWeight = font_->logFont.lfWeight;
    return tm;
}

// Finds the left edge and top of the text cell from the alignment, fills the cell when the
// background is opaque, then lays down the text. On a bitmap the glyphs come from the picture
// cache; on a device, or when the picture has partly covered pixels, they are drawn by the
// painter.
void Canvas::textOut(int32_t x, int32_t y, std::u16string_view text) {
    QFontMetrics metrics(font_->font);
    const SIZE extent = textExtent(text);
    const int width = extent.cx, height = extent.cy;
    // The alignments share bits: TA_CENTER includes TA_RIGHT, and TA_BASELINE includes TA_BOTTOM.
    // The combined values must therefore be compared whole, and before the single ones, or centred
    // text would count as right-aligned.
    uint32_t horizontal = textAlign_ & TA_CENTER;
    if (horizontal == TA_CENTER)
        x -= width / 2;
    else if (horizontal == TA_RIGHT)
        x -= width;
    int top = y;
    if ((textAlign_ & TA_BASELINE) == TA_BASELINE)
        top = y - metrics.ascent();
    else if (textAlign_ & TA_BOTTOM)
        top = y - height;
    QPainter& p = painter();
    if (recording_) {
        // Room for what a glyph draws beyond its advance.
        const int room = metrics.height() + metrics.maxWidth();
        touch(QRect(x, top, width, height), room);
    }
    if (backMode_ == OPAQUE) p.fillRect(QRect(x, top, width, height), toQColor(backColour_));
    const QPoint baseline(x, top + metrics.ascent());
    if (!device_) {
        // Through the picture kept from an earlier draw of the same text.
        const std::u16string key =
            textKey(font_->key, {-1, static_cast<int32_t>(textColour_)}, text);
        // The leading -1 in the key keeps these entries apart from those of drawTextKept(), which
        // start with a set of text flags and are not negative.
        const DrawnText* kept = DrawnTexts().find(key);
        if (!kept) {
            const QString string = toQString(text);
            const int room = metrics.height() + metrics.maxWidth();
            // The text is drawn with its baseline at (0, 0), so the area begins one ascent above
            // it, with spare room on all sides for glyphs that overhang their cell.
            const QRect area(-room, -metrics.ascent() - room, width + 2 * room, height + 2 * room);
            kept = &DrawnTexts().keep(key, KeepDrawing(area, [&](QPainter& q) {
                q.setFont(font_->font);
                q.setPen(toQColor(textColour_));
                q.setBackgroundMode(Qt::TransparentMode);
                q.drawText(QPoint(0, 0), string);
            }));
        }
        if (!kept->direct) {
            if (!kept->picture.isNull()) p.drawImage(baseline + kept->offset, kept->picture);
            return;
        }
    }
    p.setFont(font_->font);
    p.setPen(toQColor(textColour_));
    applied_.reset();  // the text colour is the painter's pen now
    p.setBackgroundMode(Qt::TransparentMode);  // the cell was filled above
    p.drawText(baseline, toQString(text));
}

// Turns the DT_ flags into Qt's and then either measures or draws. With DT_CALCRECT nothing is
// drawn and only the right and bottom of `rect` change. Transparent text on a bitmap goes on to
// drawTextKept(); opaque text and device output are drawn here. The result is a height in each
// case.
int Canvas::drawText(std::u16string_view text, RECT& rect, uint32_t format) {
    QFontMetrics metrics(font_->font);
    QString string = toQString(text);
    int flags = 0;
    if (format & DT_CENTER)
        flags |= Qt::AlignHCenter;
    else if (format & DT_RIGHT)
        flags |= Qt::AlignRight;
    else
        flags |= Qt::AlignLeft;
    if (format & DT_SINGLELINE) {
        // Line breaks count as blanks in single-line text: "a\r\nb" becomes "a b". Vertical
        // centring and bottom alignment are looked at in this branch only; text of several lines
        // starts at the top.
        string.replace(QChar(u'\n'), QChar(u' ')).remove(QChar(u'\r'));
        if (format & DT_VCENTER)
            flags |= Qt::AlignVCenter;
        else if (format & DT_BOTTOM)
            flags |= Qt::AlignBottom;
        else
            flags |= Qt::AlignTop;
    } else {
        flags |= Qt::AlignTop;
    }
    if (format & DT_WORDBREAK) flags |= Qt::TextWordWrap;
    if (format & DT_EXPANDTABS) flags |= Qt::TextExpandTabs;
    if (format & DT_NOCLIP) flags |= Qt::TextDontClip;
    // Unless DT_NOPREFIX is given, an ampersand marks the next letter instead of being drawn;
    // DT_HIDEPREFIX drops the underline but still removes the ampersand.
    if (!(format & DT_NOPREFIX))
        flags |= (format & DT_HIDEPREFIX) ? Qt::TextHideMnemonic : Qt::TextShowMnemonic;
    QRect box(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    // Shortened before drawing only: a measurement takes the full text, so a caller can find the
    // width that needs no ellipsis.
    if ((format & (DT_END_ELLIPSIS | DT_PATH_ELLIPSIS | DT_WORD_ELLIPSIS)) &&
        !(format & DT_CALCRECT)) {
        Qt::TextElideMode mode = (format & DT_PATH_ELLIPSIS) ? Qt::ElideMiddle : Qt::ElideRight;
        string = metrics.elidedText(string, mode, std::max(box.width(), 0), flags);
    }
    if (format & DT_CALCRECT) {
        // Wrapped text is measured within the box's width, which is kept at 1 or more. Unwrapped
        // text gets 1,048,576 units, so its real width comes out whatever the box is.
        int width = (format & DT_WORDBREAK) ? std::max(box.width(), 1) : 1 << 20;
        // Alignment is taken out since it moves the text but does not change its size; calls that
        // differ only in alignment then share one cache entry.
        const int measureFlags = (flags & ~(Qt::AlignVertical_Mask | Qt::AlignHorizontal_Mask)) |
                                 Qt::AlignLeft | Qt::AlignTop;
        // The extent does not depend on where the box lies, only on its width.
        std::u16string key = textKey(
            font_->key, {measureFlags, width},
            std::u16string_view(reinterpret_cast<const char16_t*>(string.utf16()),
                                static_cast<size_t>(string.size())));
        QSize size;
        if (!Measures().find(key, size)) {
            size = metrics.boundingRect(QRect(0, 0, width, 1 << 20), measureFlags, string).size();
            // An empty text still takes up one line's height, with no width.
            if (string.isEmpty()) size = QSize(0, metrics.height());
            Measures().keep(std::move(key), size);
        }
        rect.right = rect.left + size.width();
        rect.bottom = rect.top + size.height();
        return size.height();
    }
    if (!device_ && backMode_ != OPAQUE) return drawTextKept(string, box, flags, format);
    if (recording_) touch(box, metrics.height() + metrics.maxWidth());
    QPainter& p = painter();
    p.setFont(font_->font);
    QRect drawn;
    // Only an opaque background needs the text's extent before it is drawn;
    // otherwise the one layout of drawing gives it.
    if (backMode_ == OPAQUE) {
        drawn = metrics.boundingRect(box, flags, string);
        p.fillRect(drawn.intersected(box), toQColor(backColour_));
    }
    p.setPen(toQColor(textColour_));
    applied_.reset();  // the text colour is the painter's pen now
    p.setBackgroundMode(Qt::TransparentMode);
    // The opaque case has measured `drawn` already, so it passes no pointer; the other case gets
    // the extent from this call.
    p.drawText(box, flags, string, backMode_ == OPAQUE ? nullptr : &drawn);
    // For centred or bottom text the result counts from the top of the box to the end of the text:
    // with the box at 10 and text on rows 15 to 27 it is 18, while the text itself is 13 high.
    if (format & DT_VCENTER || format & DT_BOTTOM) return drawn.bottom() + 1 - rect.top;
    return drawn.height();
}

// Draws transparent text through a kept picture. The key has the size of the box but not its
// place, so a label that only moves finds its picture again. The extent is kept with the picture,
// because the return value is needed on later draws too, when no layout is made.
int Canvas::drawTextKept(const QString& string, const QRect& box, int flags, uint32_t format) {
    const std::u16string key = textKey(
        font_->key,
        {flags, box.width(), box.height(), static_cast<int32_t>(textColour_)},
        std::u16string_view(reinterpret_cast<const char16_t*>(string.utf16()),
                            static_cast<size_t>(string.size())));
    const DrawnText* kept = DrawnTexts().find(key);
    if (!kept) {
        // Drawn once on a transparent picture with room around the box for
        // what the text may draw beyond it.
        QFontMetrics metrics(font_->font);
        const QRect place(0, 0, box.width(), box.height());
        const QRect bounds = metrics.boundingRect(place, flags, string);
        const int room = metrics.height() + metrics.maxWidth();
        const QRect area = place.united(bounds).adjusted(-room, -room, room, room);
        QRect drawn;
        DrawnText made = KeepDrawing(area, [&](QPainter& q) {
            q.setFont(font_->font);
            q.setPen(toQColor(textColour_));
            q.setBackgroundMode(Qt::TransparentMode);
            q.drawText(place, flags, string, &drawn);
        });
        made.drawn = drawn;
        kept = &DrawnTexts().keep(key, std::move(made));
    }
    QPainter& p = painter();
    QRect drawn = kept->drawn.translated(box.topLeft());
    if (recording_) {
        // A picture's exact bounds are known, so a recording has little to scan; text drawn
        // directly is marked with generous room. An empty picture marks nothing, as nothing will
        // be drawn.
        if (kept->direct) {
            QFontMetrics metrics(font_->font);
            touch(box, metrics.height() + metrics.maxWidth());
        } else if (!kept->picture.isNull()) {
            touch(QRect(box.topLeft() + kept->offset, kept->picture.size()));
        }
    }
    if (!kept->direct) {
        if (!kept->picture.isNull()) p.drawImage(box.topLeft() + kept->offset, kept->picture);
    } else {
        p.setFont(font_->font);
        p.setPen(toQColor(textColour_));
        applied_.reset();  // the text colour is the painter's pen now
        p.setBackgroundMode(Qt::TransparentMode);
        p.drawText(box, flags, string, &drawn);
    }
    if (format & DT_VCENTER || format & DT_BOTTOM) return drawn.bottom() + 1 - box.top();
    return drawn.height();
}

bool Canvas::blit(int32_t x, int32_t y, int32_t width, int32_t height, Canvas* source, int32_t sx,
                  int32_t sy, uint32_t rop) {
    return stretchBlit(QRect(x, y, width, height), source, QRect(sx, sy, width, height), rop);
}

// Copies with scaling, mirroring and a raster operation. Operations without a source are fills and
// are dealt with first; an empty target counts as done. False means an unsupported operation or a
// missing source, and nothing has been drawn then.
bool Canvas::stretchBlit(const QRect& target, Canvas* source, const QRect& from, uint32_t rop) {
    if (target.width() == 0 || target.height() == 0) return true;
    QRect destination = target.normalized();
    if (!needsSource(rop)) {
        // Inverting reads what is beneath, which the scratch picture of a recording does not hold.
        // The other three simply overwrite and can stay in the layer.
        if (rop == DSTINVERT) settleLayer();
        if (recording_) touch(destination, 1);
        QPainter& p = painter();
        switch (rop) {
            case BLACKNESS:
                p.fillRect(destination, Qt::black);
                break;
            case WHITENESS:
                p.fillRect(destination, Qt::white);
                break;
            case PATCOPY:
                p.fillRect(destination, toQBrush(*brush_));
                break;
            case DSTINVERT:
                // The result depends on the target's pixels alone, so the colour of the fill below
                // plays no part.
                p.setCompositionMode(QPainter::RasterOp_NotDestination);
                p.fillRect(destination, Qt::black);
                break;
        }
        return true;
    }
    auto mode = compositionFor(rop);
    if (!source || !mode) return false;
    // A copy reads the pixels beneath or another context's: nothing of it is kept.
    settleLayer();
    // A source that is recording shows only its new drawing until it is settled; the rest is still
    // in its target.
    if (source != this) source->settleLayer();
    QRect area = from.normalized().translated(source->origin_);
    // Mirrored when exactly one side is reversed: a target width of -50 with a source width of 50
    // flips the picture, while -50 with -50 does not.
    bool mirrorX = (target.width() < 0) != (from.width() < 0);
    bool mirrorY = (target.height() < 0) != (from.height() < 0);
    QPainter& p = painter();
    // Vector devices know no raster operations; a copy of opaque pixels is a plain paint.
    p.setCompositionMode(device_ && *mode == QPainter::CompositionMode_Source
                             ? QPainter::CompositionMode_SourceOver
                             : *mode);
    // Straight from the other surface, scaled by the painter if the sizes differ.
    if (!mirrorX && !mirrorY && source->surface_ != surface_) {
        p.drawImage(destination, source->surface_->image, area);
        return true;
    }
    // A copy first: the source overlaps the target, or is mirrored.
    QImage image = source->surface_->image.copy(area);
    if (mirrorX || mirrorY) image = image.mirrored(mirrorX, mirrorY);
    p.drawImage(destination, image);
    return true;
}

QRect Canvas::deviceBounds() const {
    if (device_) return QRect(QPoint(0, 0), deviceSize_);
    return surface_->image.rect();
}

// In logical coordinates: the surface's bounds are moved back by the origin before they are cut
// with the clip.
QRect Canvas::effectiveClip() const {
    QRect bounds = deviceBounds().translated(-origin_);
    return clip_ ? clip_->intersected(bounds) : bounds;
}

void Canvas::drawImage(const QRect& target, const QImage& image) {
    if (target.isEmpty() || image.isNull()) return;
    settleLayer();  // blended with what lies beneath
    QPainter& p = painter();
    // Blended by the image's alpha, whatever raster operation the last copy left set.
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.drawImage(target, image);
}

COLORREF Canvas::setPixel(int32_t x, int32_t y, COLORREF colour) {
    if (!effectiveClip().contains(x, y)) return CLR_INVALID;
    if (recording_) touch(QRect(x, y, 1, 1));
    if (device_) {
        QPainter& p = painter();
        p.fillRect(QRect(x, y, 1, 1), toQColor(colour));
        return colour & 0xFFFFFF;
    }
    // The painter is closed before the image is changed directly; the next drawing call opens it
    // again.
    endPainting();
    surface_->image.setPixel(x + origin_.x(), y + origin_.y(), toQColor(colour).rgb());
    return colour & 0xFFFFFF;
}

COLORREF Canvas::pixel(int32_t x, int32_t y) const {
    // Pixels of a device cannot be read back, so they are answered like those outside the clip.
    if (device_ || !effectiveClip().contains(x, y)) return CLR_INVALID;
    const QPoint at(x + origin_.x(), y + origin_.y());
    QRgb value = surface_->image.pixel(at);
    // While a layer records, a pixel it has not covered is the target's.
    if (recording_ && surface_ == recording_->scratch && qAlpha(value) == 0) {
        value = recording_->target->image.pixel(at);
        recording_->readBeneath = true;  // what is drawn may depend on it
    }
    return fromQColor(QColor(value));
}

int Canvas::intersectClip(const QRect& rect) {
    // Without a clip, the start is the whole surface in logical coordinates, so the result never
    // reaches beyond it.
    QRect current = clip_ ? *clip_ : deviceBounds().translated(-origin_);
    clip_ = current.intersected(rect.normalized());
    if (painter_.isActive()) painter_.setClipRect(*clip_);
    return clip_->isEmpty() ? NULLREGION : SIMPLEREGION;
}

namespace {

// The pixels of a rounded rectangle of w x h at the origin (corner ellipse of
// corner x corner), as the rows a fill samples at pixel centres. Built from
// rectangles, a region clips far faster than a path; sizes repeat from
// control to control, so each is made once.
QRegion roundedRegion(int32_t w, int32_t h, int32_t corner) {
    struct Key {
        int32_t w, h, corner;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& k) const {
            return std::hash<uint64_t>()((uint64_t(uint32_t(k.w)) << 40) ^
                                         (uint64_t(uint32_t(k.h)) << 20) ^ uint32_t(k.corner));
        }
    };
    thread_local std::unordered_map<Key, QRegion, KeyHash> cache;
    const Key key{w, h, corner};
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    if (cache.size() > 512) cache.clear();
    // The radius is at most half the shorter side, so that opposite corners cannot overlap.
    const double r = std::min({corner / 2.0, w / 2.0, h / 2.0});
    std::vector<QRect> rows;
    for (int32_t y = 0; y < h; ++y) {
        const double centre = y + 0.5;
        // The distance of the row's centre into the rounded part, zero in the straight middle. For
        // 20 x 20 with corner 8 the radius is 4; row 0 has dy 3.5, dx about 2.06, and so covers
        // columns 2 to 17.
        const double dy = std::max({r - centre, centre - (h - r), 0.0});
        const double dx = dy > 0 ? r - std::sqrt(std::max(r * r - dy * dy, 0.0)) : 0.0;
        const int32_t x0 = static_cast<int32_t>(std::ceil(dx - 0.5));
        const int32_t x1 = static_cast<int32_t>(std::floor(w - dx - 0.5));
        if (x1 < x0) continue;
        // Rows of the same extent grow into one rectangle, which keeps the region small: the
        // straight middle becomes a single piece. Built from top to bottom without overlap, the
        // list has the order that setRects() requires.
        if (!rows.empty() && rows.back().left() == x0 && rows.back().right() == x1 &&
            rows.back().bottom() == y - 1)
            rows.back().setBottom(y);
        else
            rows.emplace_back(QPoint(x0, y), QPoint(x1, y));
    }
    QRegion region;
    region.setRects(rows.data(), static_cast<int>(rows.size()));
    cache.emplace(key, region);
    return region;
}

}  // namespace

int Canvas::setRoundClip(const RECT& rect, int32_t corner) {
    // The shape is made, or found, at the origin and then moved into place, so equal controls at
    // different places share one region. It stays in force until setClip() drops it.
    roundClip_ = roundedRegion(rect.right - rect.left, rect.bottom - rect.top, corner)
                     .translated(rect.left, rect.top);
    if (painter_.isActive())
        painter_.setClipRegion(*roundClip_, clip_ ? Qt::IntersectClip : Qt::ReplaceClip);
    return COMPLEXREGION;
}

// Replaces the clip instead of narrowing it, and removes a rounded one as well. A null pointer
// lifts clipping altogether.
int Canvas::setClip(const QRect* rect) {
    roundClip_.reset();
    if (rect)
        clip_ = rect->normalized();
    else
        clip_.reset();
    if (painter_.isActive()) {
        if (clip_)
            painter_.setClipRect(*clip_);
        else
            painter_.setClipping(false);
    }
    return (clip_ && clip_->isEmpty()) ? NULLREGION : SIMPLEREGION;
}

int Canvas::clipBox(RECT& box) const {
    QRect clip = effectiveClip();
    // Right and bottom are one past the last pixel, hence left plus width instead of QRect's
    // right(), which is the last pixel itself.
    box = {clip.left(), clip.top(), clip.left() + clip.width(), clip.top() + clip.height()};
    return clip.isEmpty() ? NULLREGION : SIMPLEREGION;
}

// ---- pixel layers ----

void PixelLayer::clear() {
    kept_ = false;
    runs_.clear();
    literals_.clear();
}

size_t PixelLayer::pixels() const {
    size_t n = 0;
    for (const Run& run : runs_) n += static_cast<size_t>(run.length) * static_cast<size_t>(run.rows);
    return n;
}

size_t PixelLayer::bytes() const {
    // Counts the memory reserved, which can exceed what the runs in use need.
    return runs_.capacity() * sizeof(Run) + literals_.capacity() * sizeof(uint32_t);
}

namespace {

bool LayerFormat(QImage::Format format) {
    // An opaque pixel is the same 32-bit word in both formats, so covered pixels can be copied
    // without conversion.
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32_Premultiplied;
}

// An empty picture of the given size for a recording: the thread's spare one
// unless another recording holds it.
std::shared_ptr<BitmapObject> ScratchPicture(QSize size) {
    thread_local std::shared_ptr<BitmapObject> spare;
    // A use count of 1 means that only this variable holds it. It is handed out without being
    // cleared: layScratch() sets the pixels it copies back to zero. This relies on drawing calls
    // marking all they cover with touch(); an unmarked pixel would show up in a later recording.
    if (spare && spare.use_count() == 1 && spare->image.size() == size) return spare;
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return nullptr;
    image.fill(0u);
    auto made = std::make_shared<BitmapObject>(std::move(image));
    if (!spare || spare.use_count() == 1) spare = made;
    return made;
}

}  // namespace

PixelLayer::State Canvas::layerState() const {
    PixelLayer::State s;
    // During a recording the size and format are the target's, so states taken before, during and
    // after can be compared.
    const QImage& image = (recording_ ? recording_->target : surface_)->image;
    s.width = image.width();
    s.height = image.height();
    s.format = static_cast<int32_t>(image.format());
    s.originX = origin_.x();
    s.originY = origin_.y();
    s.clipped = clip_.has_value();
    if (clip_) {
        s.clipX = clip_->x();
        s.clipY = clip_->y();
        s.clipW = clip_->width();
        s.clipH = clip_->height();
    }
    s.roundClip = roundClip_.has_value();
    s.penStyle = pen_->style;
    s.penWidth = pen_->width;
    s.penColour = pen_->colour;
    s.brushHatch = brush_->hatch;
    s.brushColour = brush_->colour;
    s.font = font_->key;
    s.textColour = textColour_;
    s.backColour = backColour_;
    s.backMode = backMode_;
    s.textAlign = textAlign_;
    s.positionX = position_.x();
    s.positionY = position_.y();
    return s;
}

// Marks an area that layScratch() will scan: grown for the pen or overhang, moved to device pixels
// and cut to the picture. Too large an area costs time; too small a one loses pixels.
void Canvas::touch(QRect logical, int grow) {
    if (!recording_ || recording_->settled) return;
    QRect r = logical.normalized().adjusted(-grow, -grow, grow, grow).translated(origin_);
    r = r.intersected(recording_->scratch->image.rect());
    if (r.isEmpty()) return;
    auto& list = recording_->touched;
    if (!list.empty()) {
        // Overlapping marks become one when that scans little more.
        QRect& last = list.back();
        if (last.contains(r)) return;
        const QRect both = last.united(r);
        auto area = [](const QRect& q) { return int64_t{q.width()} * q.height(); };
        // Merges when the union is at most a quarter larger than both areas together. Two 10 x 10
        // marks side by side unite to 200, and 800 <= 1000 merges them; placed corner to corner
        // they unite to 400, and 1600 > 1000 keeps them apart.
        if (area(both) * 4 <= (area(last) + area(r)) * 5) {
            last = both;
            return;
        }
    }
    list.push_back(r);
}

void Canvas::touchSpan(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int grow) {
    touch(QRect(QPoint(std::min(x1, x2), std::min(y1, y2)), QPoint(std::max(x1, x2), std::max(y1, y2))),
          grow);
}

void Canvas::touchPoints(const POINT* points, int count) {
    int32_t x1 = points[0].x, x2 = x1, y1 = points[0].y, y2 = y1;
    for (int i = 1; i < count; ++i) {
        x1 = std::min(x1, points[i].x), x2 = std::max(x2, points[i].x);
        y1 = std::min(y1, points[i].y), y2 = std::max(y2, points[i].y);
    }
    touchSpan(x1, y1, x2, y2, pen_->width + 2);
}

// Redirects drawing to an empty picture of the same size until endLayer() or settleLayer(). False
// leaves the canvas as it was and drawing goes to the surface as usual; this is the answer for
// devices, stock bitmaps, rounded clips, other formats and a recording already running.
bool Canvas::beginLayer() {
    if (device_ || recording_ || roundClip_ || !surface_ || surface_->stock) return false;
    if (!LayerFormat(surface_->image.format())) return false;
    auto scratch = ScratchPicture(surface_->image.size());
    if (!scratch) return false;
    // Closed while `surface_` is still the target, so that the next drawing call opens a painter
    // on the scratch picture.
    endPainting();
    recording_ = std::make_unique<LayerRecording>();
    recording_->target = surface_;
    recording_->scratch = std::move(scratch);
    recording_->before = layerState();
    surface_ = recording_->scratch;
    return true;
}

// Copies the covered pixels of the marked areas to the target and empties them in the scratch
// picture; with `keep` it also stores them as runs for replay. The result is false if a pixel was
// only partly transparent, as a replay that just writes pixels could not reproduce it on another
// background.
bool Canvas::layScratch(PixelLayer* keep) {
    QImage& picture = recording_->scratch->image;
    QImage& target = recording_->target->image;
    const qsizetype stride = target.bytesPerLine() / 4;
    bool whole = true;
    if (keep) {
        keep->clear();
        keep->stride_ = static_cast<int32_t>(stride);
    }
    // The runs of the row above and of this one: (start, end, run index).
    std::vector<RowRun> previous, current;
    for (const QRect& area : recording_->touched) {
        previous.clear();
        current.clear();
        const int left = area.left(), w = area.right() + 1;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            auto* row = reinterpret_cast<uint32_t*>(picture.scanLine(y));
            auto* out = reinterpret_cast<uint32_t*>(target.scanLine(y));
            // The runs of the row just finished become those above, so that keepRun() can extend
            // them downwards.
            previous.swap(current);
            current.clear();
            int x = left;
            while (x < w) {
#if defined(__SSE2__)
                const __m128i zero = _mm_setzero_si128();
                while (x + 4 <= w && _mm_movemask_epi8(_mm_cmpeq_epi32(
                                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x)),
                                         zero)) == 0xFFFF)
                    x += 4;
#endif
                while (x < w && row[x] == 0) ++x;
                if (x >= w) break;
                const int start = x;
#if defined(__SSE2__)
                // Four covered, opaque pixels at a time.
                const __m128i opaque = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
                while (x + 4 <= w) {
                    const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
                    if (_mm_movemask_epi8(_mm_cmpeq_epi32(four, zero)) != 0 ||
                        _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(four, opaque), opaque)) !=
                            0xFFFF)
                        break;
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), four);
                    x += 4;
                }
#endif
                while (x < w && row[x] != 0) {
                    if ((row[x] >> 24) != 0xFF) whole = false;
                    out[x] = row[x] | 0xFF000000u;
                    ++x;
                }
                if (keep) {
                    // Stretches of one colour of 16 pixels and more are fills,
                    // the pixels between them copies.
                    int literalFrom = start;
                    // Splits the stretch: 5 mixed pixels, 20 of one colour and 3 mixed ones give a
                    // copy of 5, a fill of 20 and a copy of 3. Shorter repeats stay inside the
                    // copy.
                    for (int i = start; i < x;) {
                        int j = i + 1;
#if defined(__SSE2__)
                        const __m128i same = _mm_set1_epi32(static_cast<int32_t>(out[i]));
                        while (j + 4 <= x &&
                               _mm_movemask_epi8(_mm_cmpeq_epi32(
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + j)),
                                   same)) == 0xFFFF)
                            j += 4;
#endif
                        while (j < x && out[j] == out[i]) ++j;
                        if (j - i >= 16) {
                            if (literalFrom < i)
                                keepRun(*keep, y, literalFrom, i, out, &previous, &current);
                            keepRun(*keep, y, i, j, out, &previous, &current);
                            literalFrom = j;
                        }
                        i = j;
                    }
                    if (literalFrom < x) keepRun(*keep, y, literalFrom, x, out, &previous, &current);
                }
                // Besides readying the picture for reuse, this keeps a pixel in two overlapping
                // areas from being taken twice: the second scan finds it empty.
                std::fill(row + start, row + x, 0u);
            }
        }
    }
    recording_->touched.clear();
    return whole;
}

// Stores a stretch of one row, or lengthens the run directly above it by a row when columns and
// pixels are the same. A filled rectangle thus becomes one run with many rows, and equal rows of a
// copy share one set of literals.
void Canvas::keepRun(PixelLayer& layer, int y, int start, int end, const uint32_t* out,
                     std::vector<RowRun>* previous, std::vector<RowRun>* current) {
    auto& runs = layer.runs_;
    auto& literals = layer.literals_;
    const int length = end - start;
    bool solid = true;
    for (int i = start + 1; i < end && solid; ++i) solid = out[i] == out[start];
    for (const RowRun& above : *previous) {
        // The row's runs are in order of their start, so none further on can match.
        if (above.start > start) break;
        if (above.start != start || above.end != end) continue;
        PixelLayer::Run& run = runs[above.run];
        // The run must end in the row just above: one that starts in row 4 with 3 rows covers 4 to
        // 6 and can only take row 7.
        if (run.offset + run.rows * layer.stride_ != y * layer.stride_ + start) break;
        const bool same = run.literal < 0
                              ? solid && out[start] == run.value
                              : std::equal(out + start, out + end,
                                           literals.begin() + run.literal);
        if (!same) break;
        ++run.rows;
        current->push_back({start, end, above.run});
        return;
    }
    // The -1 marks a fill with `value`; a copy gets the index of its first literal instead.
    // Indexes are used because both vectors may move as they grow.
    PixelLayer::Run run{y * layer.stride_ + start, length, -1, out[start], 1};
    if (!solid) {
        run.literal = static_cast<int32_t>(literals.size());
        literals.insert(literals.end(), out + start, out + end);
    }
    current->push_back({start, end, runs.size()});
    runs.push_back(run);
}

// Brings the recorded drawing to the target early, before something reads or blends with what lies
// beneath. The recording object stays, marked as settled, so endLayer() still finds its beginning
// but does not keep the layer; later drawing goes straight to the target.
void Canvas::settleLayer() {
    if (!recording_ || recording_->settled) return;
    endPainting();
    layScratch(nullptr);
    surface_ = recording_->target;
    recording_->settled = true;
}

bool Canvas::endLayer(PixelLayer* layer) {
    if (!recording_) return false;
    bool whole = false;
    if (!recording_->settled) {
        endPainting();
        whole = layScratch(layer);
        surface_ = recording_->target;
    }
    const PixelLayer::State before = recording_->before;
    // Noted before the recording is released. Either case means that the drawing depended on
    // pixels below it, so its result cannot be reused.
    const bool settled = recording_->settled || recording_->readBeneath;
    recording_.reset();
    if (!layer) return true;
    layer->before_ = before;
    layer->after_ = layerState();
    // What a replay cannot set again (the selections, the clip, the origin)
    // must be as it was before the drawing.
    PixelLayer::State restored = layer->after_;
    // These six are set by replayLayer() itself and may differ; they are evened out so that the
    // comparison covers the rest.
    restored.textColour = before.textColour;
    restored.backColour = before.backColour;
    restored.backMode = before.backMode;
    restored.textAlign = before.textAlign;
    restored.positionX = before.positionX;
    restored.positionY = before.positionY;
    layer->kept_ = !settled && whole && restored == before;
    // Also removes what an earlier recording left in a reused layer when this one was settled and
    // stored nothing.
    if (!layer->kept_) layer->clear();
    return true;
}

// Writes a kept drawing straight into the surface. It requires the state that held before the
// recording, from size and clip to pen and font, since any of these could change the pixels. On
// false nothing has been touched and the caller has to draw in the usual way.
bool Canvas::replayLayer(const PixelLayer& layer) {
    if (!layer.kept_ || recording_ || device_ || !surface_ || surface_->stock) return false;
    if (!(layerState() == layer.before_)) return false;
    auto* pixels = reinterpret_cast<uint32_t*>(surface_->image.bits());
    const uint32_t* literals = layer.literals_.data();
    const qsizetype stride = layer.stride_;
    for (const PixelLayer::Run& run : layer.runs_) {
        // Offsets count pixels from the image's start: with a stride of 100, row 2 and column 5 is
        // 205. Adding the stride moves to the same column one row down.
        uint32_t* at = pixels + run.offset;
        const int32_t n = run.length;
        if (run.literal >= 0) {
            const uint32_t* from = literals + run.literal;
            for (int32_t r = 0; r < run.rows; ++r, at += stride) {
                if (n <= 4)
                    for (int32_t i = 0; i < n; ++i) at[i] = from[i];
                else
                    std::memcpy(at, from, static_cast<size_t>(n) * 4);
            }
            continue;
        }
        if (n >= 32 && sizeof(wchar_t) == 4) {
            // The C library's widest stores for a long run.
            for (int32_t r = 0; r < run.rows; ++r, at += stride)
                std::wmemset(reinterpret_cast<wchar_t*>(at), static_cast<wchar_t>(run.value),
                             static_cast<size_t>(n));
            continue;
        }
#if defined(__SSE2__)
        if (n >= 4) {
            // Overlapping stores: the last four end the run exactly.
            const __m128i four = _mm_set1_epi32(static_cast<int32_t>(run.value));
            for (int32_t r = 0; r < run.rows; ++r, at += stride) {
                int32_t i = 0;
                for (; i + 4 <= n; i += 4)
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(at + i), four);
                // For a run of 6 the loop writes pixels 0 to 3 and this store 2 to 5. It needs at
                // least 4 pixels, or it would begin before the run.
                if (i < n) _mm_storeu_si128(reinterpret_cast<__m128i*>(at + n - 4), four);
            }
            continue;
        }
#endif
        for (int32_t r = 0; r < run.rows; ++r, at += stride)
            for (int32_t i = 0; i < n; ++i) at[i] = run.value;
    }
    // Leaves colours, modes and position as the recorded drawing left them, so that calls after a
    // replay behave as they would after the drawing itself.
    textColour_ = layer.after_.textColour;
    backColour_ = layer.after_.backColour;
    backMode_ = layer.after_.backMode;
    textAlign_ = layer.after_.textAlign;
    position_ = QPoint(layer.after_.positionX, layer.after_.positionY);
    return true;
}

std::shared_ptr<Canvas> canvasFromHandle(HDC dc) {
    return HandleTable::instance().get<Canvas>(dc, HandleKind::DeviceContext);
}

}  // namespace kestrola::ui
