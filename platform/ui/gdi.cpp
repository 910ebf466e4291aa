#include "platform/ui/gdi.h"

#include <algorithm>

#include <QGuiApplication>
#include <QScreen>

#include "platform/ui/canvas.h"

namespace kestrola::ui {

namespace {

HandleTable& table() {
    return HandleTable::instance();
}

template <class T>
HGDIOBJ publish(std::shared_ptr<T> object) {
    return table().add(std::move(object));
}

std::shared_ptr<GdiObject> gdiObject(HGDIOBJ handle) {
    auto object = table().find(handle);
    if (!object) return nullptr;
    switch (object->kind()) {
        case HandleKind::Pen:
        case HandleKind::Brush:
        case HandleKind::Font:
        case HandleKind::Bitmap:
            return std::static_pointer_cast<GdiObject>(object);
        default:
            return nullptr;
    }
}

std::u16string_view textView(const char16_t* text, int32_t length) {
    if (!text) return {};
    if (length < 0) return std::u16string_view(text);
    return std::u16string_view(text, static_cast<size_t>(length));
}

std::shared_ptr<BitmapObject> bitmap(HBITMAP handle) {
    return table().get<BitmapObject>(handle, HandleKind::Bitmap);
}

}  // namespace

HDC CreateCompatibleDC(HDC) {
    return table().add(std::make_shared<Canvas>());
}

BOOL DeleteDC(HDC dc) {
    auto canvas = canvasFromHandle(dc);
    if (!canvas || canvas->window() != 0) return 0;
    return table().remove(dc) ? 1 : 0;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ handle) {
    auto canvas = canvasFromHandle(dc);
    auto object = gdiObject(handle);
    if (!canvas || !object) return 0;
    auto previous = canvas->select(object);
    return previous ? previous->handle() : 0;
}

BOOL DeleteObject(HGDIOBJ handle) {
    auto object = gdiObject(handle);
    if (!object) return 0;
    if (object->stock) return 1;
    if (object->selections > 0) return 0;
    return table().remove(handle) ? 1 : 0;
}

HGDIOBJ GetStockObject(int32_t which) {
    auto object = stockObject(which);
    return object ? object->handle() : 0;
}

HPEN CreatePen(int32_t style, int32_t width, COLORREF colour) {
    return publish(std::make_shared<PenObject>(style, width, colour & 0xFFFFFF));
}

HBRUSH CreateSolidBrush(COLORREF colour) {
    return publish(std::make_shared<BrushObject>(BrushObject::kSolid, colour & 0xFFFFFF));
}

HBRUSH CreateHatchBrush(int32_t hatch, COLORREF colour) {
    if (hatch < HS_HORIZONTAL || hatch > HS_DIAGCROSS) return 0;
    return publish(std::make_shared<BrushObject>(hatch, colour & 0xFFFFFF));
}

HFONT CreateFontIndirectW(const LOGFONTW* logFont) {
    if (!logFont) return 0;
    return publish(std::make_shared<FontObject>(*logFont));
}

HFONT CreateFontW(int32_t height, int32_t weight, bool italic, const char16_t* face) {
    LOGFONTW logFont;
    logFont.lfHeight = height;
    logFont.lfWeight = weight;
    logFont.lfItalic = italic ? 1 : 0;
    for (size_t i = 0; face && face[i] != 0 && i < 31; ++i) logFont.lfFaceName[i] = face[i];
    return CreateFontIndirectW(&logFont);
}

BOOL GetFontDescription(HFONT font, LOGFONTW* logFont) {
    auto object = table().get<FontObject>(font, HandleKind::Font);
    if (!object || !logFont) return 0;
    *logFont = object->logFont;
    return 1;
}

HBITMAP CreateCompatibleBitmap(HDC, int32_t width, int32_t height) {
    return CreateDIBSection32(width, height, nullptr);
}

HBITMAP CreateDIBSection32(int32_t width, int32_t height, uint32_t** bits) {
    if (width < 0 || height < 0 || int64_t{width} * height > (int64_t{1} << 28)) return 0;
    QImage image(std::max(width, 1), std::max(height, 1), QImage::Format_RGB32);
    if (image.isNull()) return 0;
    image.fill(Qt::black);
    auto object = std::make_shared<BitmapObject>(std::move(image));
    if (bits) *bits = reinterpret_cast<uint32_t*>(object->image.bits());
    return publish(object);
}

BOOL GetBitmapSize(HBITMAP handle, SIZE* size) {
    auto object = bitmap(handle);
    if (!object || !size) return 0;
    *size = {object->image.width(), object->image.height()};
    return 1;
}

HBITMAP CopyBitmap(HBITMAP handle) {
    auto object = bitmap(handle);
    if (!object) return 0;
    return publish(std::make_shared<BitmapObject>(object->image.copy()));
}

#define WITH_CANVAS(dc, failure)        \
    auto canvas = canvasFromHandle(dc); \
    if (!canvas) return failure

COLORREF SetTextColor(HDC dc, COLORREF colour) {
    WITH_CANVAS(dc, CLR_INVALID);
    return canvas->setTextColour(colour & 0xFFFFFF);
}

COLORREF SetBkColor(HDC dc, COLORREF colour) {
    WITH_CANVAS(dc, CLR_INVALID);
    return canvas->setBackColour(colour & 0xFFFFFF);
}

int32_t SetBkMode(HDC dc, int32_t mode) {
    WITH_CANVAS(dc, 0);
    return canvas->setBackMode(mode);
}

COLORREF GetTextColor(HDC dc) {
    WITH_CANVAS(dc, CLR_INVALID);
    return canvas->textColour();
}

COLORREF GetBkColor(HDC dc) {
    WITH_CANVAS(dc, CLR_INVALID);
    return canvas->backColour();
}

int32_t GetBkMode(HDC dc) {
    WITH_CANVAS(dc, 0);
    return canvas->backMode();
}

COLORREF GetSolidBrushColor(HBRUSH brush) {
    auto object = table().get<BrushObject>(brush, HandleKind::Brush);
    if (!object || object->hatch != BrushObject::kSolid) return CLR_INVALID;
    return object->colour;
}

uint32_t SetTextAlign(HDC dc, uint32_t align) {
    WITH_CANVAS(dc, 0xFFFFFFFF);
    return canvas->setTextAlign(align);
}

BOOL MoveToEx(HDC dc, int32_t x, int32_t y, POINT* previous) {
    WITH_CANVAS(dc, 0);
    POINT old = canvas->moveTo(x, y);
    if (previous) *previous = old;
    return 1;
}

BOOL SetViewportOrgEx(HDC dc, int32_t x, int32_t y, POINT* previous) {
    WITH_CANVAS(dc, 0);
    POINT old = canvas->setOrigin(x, y);
    if (previous) *previous = old;
    return 1;
}

BOOL GetViewportOrgEx(HDC dc, POINT* origin) {
    WITH_CANVAS(dc, 0);
    if (origin) *origin = canvas->origin();
    return 1;
}

BOOL LineTo(HDC dc, int32_t x, int32_t y) {
    WITH_CANVAS(dc, 0);
    canvas->lineTo(x, y);
    return 1;
}

BOOL Polyline(HDC dc, const POINT* points, int32_t count) {
    WITH_CANVAS(dc, 0);
    if (!points || count < 2) return 0;
    canvas->polyline(points, count);
    return 1;
}

BOOL HasThinSolidPen(HDC dc) {
    WITH_CANVAS(dc, 0);
    return canvas->hasThinSolidPen() ? 1 : 0;
}

BOOL Polygon(HDC dc, const POINT* points, int32_t count) {
    WITH_CANVAS(dc, 0);
    if (!points || count < 2) return 0;
    canvas->polygon(points, count);
    return 1;
}

BOOL Rectangle(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    WITH_CANVAS(dc, 0);
    canvas->rectangle(left, top, right, bottom);
    return 1;
}

BOOL Ellipse(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    WITH_CANVAS(dc, 0);
    canvas->ellipse(left, top, right, bottom);
    return 1;
}

int32_t FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
    WITH_CANVAS(dc, 0);
    auto object = table().get<BrushObject>(brush, HandleKind::Brush);
    if (!object || !rect) return 0;
    canvas->fillRect(*rect, *object);
    return 1;
}

BOOL RoundRect(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t width,
               int32_t height) {
    WITH_CANVAS(dc, 0);
    canvas->roundRect({left, top, right, bottom}, width, height);
    return 1;
}

BOOL GradientRect(HDC dc, const RECT* rect, COLORREF first, COLORREF second, bool vertical) {
    WITH_CANVAS(dc, 0);
    if (!rect) return 0;
    canvas->gradientRect(*rect, first, second, vertical);
    return 1;
}

BOOL DrawBitmapMatrix(HDC dc, const RECT* destination, HBITMAP handle, const RECT* source,
                      const float* matrix) {
    WITH_CANVAS(dc, 0);
    auto object = bitmap(handle);
    if (!object || !destination || !source) return 0;
    const QRect from(source->left, source->top, source->right - source->left,
                     source->bottom - source->top);
    const QRect to(destination->left, destination->top, destination->right - destination->left,
                   destination->bottom - destination->top);
    if (from.isEmpty() || to.isEmpty()) return 0;
    QImage part = object->image.copy(from).convertToFormat(QImage::Format_ARGB32);
    if (matrix) {
        const auto channel = [&](int row, float r, float g, float b) {
            const float v = matrix[row * 4] * r + matrix[row * 4 + 1] * g +
                            matrix[row * 4 + 2] * b + matrix[row * 4 + 3];
            return static_cast<int>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
        };
        for (int y = 0; y < part.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(part.scanLine(y));
            for (int x = 0; x < part.width(); ++x) {
                const QRgb c = line[x];
                const float r = qRed(c) / 255.0f, g = qGreen(c) / 255.0f, b = qBlue(c) / 255.0f;
                line[x] =
                    qRgba(channel(0, r, g, b), channel(1, r, g, b), channel(2, r, g, b), qAlpha(c));
            }
        }
    }
    canvas->drawImage(to, part);
    return 1;
}

BOOL DrawPushButtonFrame(HDC dc, const RECT* rect, uint32_t state) {
    WITH_CANVAS(dc, 0);
    if (!rect || rect->right - rect->left < 2 || rect->bottom - rect->top < 2) return 0;
    const bool pushed = (state & DFCS_PUSHED) != 0;
    const bool hot = (state & DFCS_HOT) != 0 && !(state & DFCS_INACTIVE);
    // Face, then a light and a dark edge: raised at rest, sunken when pushed.
    const auto fill = [&](const RECT& r, COLORREF colour) {
        canvas->fillRect(r, BrushObject(BrushObject::kSolid, colour));
    };
    const RECT& r = *rect;
    fill(r, hot ? 0xF8F0E8 : 0xF0F0F0);
    const COLORREF light = pushed ? 0x696969 : 0xFFFFFF;
    const COLORREF dark = pushed ? 0xFFFFFF : 0x696969;
    fill({r.left, r.top, r.right, r.top + 1}, light);
    fill({r.left, r.top, r.left + 1, r.bottom}, light);
    fill({r.left, r.bottom - 1, r.right, r.bottom}, dark);
    fill({r.right - 1, r.top, r.right, r.bottom}, dark);
    fill({r.left + 1, r.bottom - 2, r.right - 1, r.bottom - 1}, pushed ? 0xF0F0F0 : 0xA0A0A0);
    fill({r.right - 2, r.top + 1, r.right - 1, r.bottom - 1}, pushed ? 0xF0F0F0 : 0xA0A0A0);
    return 1;
}

int32_t FrameRect(HDC dc, const RECT* rect, HBRUSH brush) {
    WITH_CANVAS(dc, 0);
    auto object = table().get<BrushObject>(brush, HandleKind::Brush);
    if (!object || !rect) return 0;
    canvas->frameRect(*rect, *object);
    return 1;
}

BOOL TextOutW(HDC dc, int32_t x, int32_t y, const char16_t* text, int32_t length) {
    WITH_CANVAS(dc, 0);
    canvas->textOut(x, y, textView(text, length));
    return 1;
}

int32_t DrawTextW(HDC dc, const char16_t* text, int32_t length, RECT* rect, uint32_t format) {
    WITH_CANVAS(dc, 0);
    if (!rect) return 0;
    return canvas->drawText(textView(text, length), *rect, format);
}

BOOL GetTextExtentPoint32W(HDC dc, const char16_t* text, int32_t length, SIZE* size) {
    WITH_CANVAS(dc, 0);
    if (!size) return 0;
    *size = canvas->textExtent(textView(text, length));
    return 1;
}

BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* metrics) {
    WITH_CANVAS(dc, 0);
    if (!metrics) return 0;
    *metrics = canvas->textMetrics();
    return 1;
}

BOOL BitBlt(HDC dc, int32_t x, int32_t y, int32_t width, int32_t height, HDC source, int32_t sx,
            int32_t sy, uint32_t rop) {
    WITH_CANVAS(dc, 0);
    auto from = canvasFromHandle(source);
    return canvas->blit(x, y, width, height, from.get(), sx, sy, rop) ? 1 : 0;
}

BOOL StretchBlt(HDC dc, int32_t x, int32_t y, int32_t width, int32_t height, HDC source, int32_t sx,
                int32_t sy, int32_t sourceWidth, int32_t sourceHeight, uint32_t rop) {
    WITH_CANVAS(dc, 0);
    auto from = canvasFromHandle(source);
    return canvas->stretchBlit(QRect(x, y, width, height), from.get(),
                               QRect(sx, sy, sourceWidth, sourceHeight), rop)
               ? 1
               : 0;
}

COLORREF SetPixel(HDC dc, int32_t x, int32_t y, COLORREF colour) {
    WITH_CANVAS(dc, CLR_INVALID);
    return canvas->setPixel(x, y, colour);
}

COLORREF GetPixel(HDC dc, int32_t x, int32_t y) {
    WITH_CANVAS(dc, CLR_INVALID);
    return canvas->pixel(x, y);
}

int32_t IntersectClipRect(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    WITH_CANVAS(dc, ERROR_REGION);
    return canvas->intersectClip(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)));
}

int32_t SelectClipRect(HDC dc, const RECT* rect) {
    WITH_CANVAS(dc, ERROR_REGION);
    if (!rect) return canvas->setClip(nullptr);
    QRect clip(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
    return canvas->setClip(&clip);
}

int32_t SelectClipRoundRect(HDC dc, const RECT* rect, int32_t corner) {
    WITH_CANVAS(dc, ERROR_REGION);
    if (!rect) return canvas->setClip(nullptr);
    return canvas->setRoundClip(*rect, corner);
}

int32_t GetClipBox(HDC dc, RECT* box) {
    WITH_CANVAS(dc, ERROR_REGION);
    if (!box) return ERROR_REGION;
    return canvas->clipBox(*box);
}

int32_t ScreenPixelsPerInch() {
    const HDC screen = CreateCompatibleDC(0);
    const int32_t dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
    if (screen) DeleteDC(screen);
    return dpi > 0 ? dpi : 96;
}

int32_t GetDeviceCaps(HDC dc, int32_t index) {
    WITH_CANVAS(dc, 0);
    if (canvas->device()) {
        switch (index) {
            case LOGPIXELSX:
            case LOGPIXELSY:
                return canvas->deviceDpi();
            case HORZRES:
                return canvas->deviceSize().width();
            case VERTRES:
                return canvas->deviceSize().height();
            case BITSPIXEL:
                return 24;
            default:
                return 0;
        }
    }
    QScreen* screen = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
                          ? QGuiApplication::primaryScreen()
                          : nullptr;
    switch (index) {
        case LOGPIXELSX:
        case LOGPIXELSY:
            return screen ? static_cast<int32_t>(screen->logicalDotsPerInch()) : 96;
        case HORZRES:
            return screen ? screen->size().width() : 1920;
        case VERTRES:
            return screen ? screen->size().height() : 1080;
        case BITSPIXEL:
            return 32;
        default:
            return 0;
    }
}

HBITMAP GetCurrentBitmap(HDC dc) {
    WITH_CANVAS(dc, 0);
    canvas->settleLayer();  // its pixels may be read or written by the caller
    return canvas->surface()->handle();
}

BOOL BeginPixelLayer(HDC dc) {
    WITH_CANVAS(dc, 0);
    return canvas->beginLayer() ? 1 : 0;
}

BOOL EndPixelLayer(HDC dc, PixelLayer* layer) {
    WITH_CANVAS(dc, 0);
    return canvas->endLayer(layer) ? 1 : 0;
}

BOOL ReplayPixelLayer(HDC dc, const PixelLayer& layer) {
    WITH_CANVAS(dc, 0);
    return canvas->replayLayer(layer) ? 1 : 0;
}

}  // namespace kestrola::ui
