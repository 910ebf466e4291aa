/*
 * Draws part of one context's bitmap into another, either weighted by alpha or with one colour
 * left out. Both public calls take the same path: SourcePixels copies the wanted rectangle out of
 * the source, the caller edits that copy word by word, and Draw stretches it into the destination.
 * Since the edits touch only the copy, the source pixels are not rewritten, even when both handles
 * name the same context.
 */
#include "platform/ui/gdi_blend.h"

#include <QImage>

#include "platform/ui/canvas.h"

namespace kestrola::ui {

namespace {

// The source rectangle of the bitmap selected into `source`, its words read
// as premultiplied ARGB; null image when there is none.
QImage SourcePixels(HDC source, int32_t sx, int32_t sy, int32_t sourceWidth,
                    int32_t sourceHeight) {
    auto canvas = canvasFromHandle(source);
    if (!canvas || !canvas->surface()) return {};
    canvas->settleLayer();
    const QImage& image = canvas->surface()->image;
    if (image.depth() != 32) return {};
    // Wraps the same memory under another format without converting it, so a top byte that the
    // image's own format may ignore now counts as alpha.
    const QImage words(image.constBits(), image.width(), image.height(), image.bytesPerLine(),
                       QImage::Format_ARGB32_Premultiplied);
    const QRect from = QRect(sx, sy, sourceWidth, sourceHeight).normalized();
    QImage part = words.copy(from);
    if (sourceWidth < 0 || sourceHeight < 0)
        part = part.mirrored(sourceWidth < 0, sourceHeight < 0);
    return part;
}

BOOL Draw(HDC dc, int32_t x, int32_t y, int32_t width, int32_t height, const QImage& part) {
    auto canvas = canvasFromHandle(dc);
    // Unlike the source size, the destination size cannot mirror: zero or less returns 0.
    if (!canvas || part.isNull() || width <= 0 || height <= 0) return 0;
    canvas->drawImage(QRect(x, y, width, height), part);
    return 1;
}

}  // namespace

BOOL AlphaBlend(HDC dc, int32_t x, int32_t y, int32_t width, int32_t height, HDC source,
                int32_t sx, int32_t sy, int32_t sourceWidth, int32_t sourceHeight,
                uint8_t constantAlpha) {
    QImage part = SourcePixels(source, sx, sy, sourceWidth, sourceHeight);
    if (part.isNull()) return 0;
    // All four bytes shrink together because the colours are premultiplied: at constantAlpha 128
    // the word 0x80402010 becomes 0x40201008.
    if (constantAlpha != 255) {
        for (int32_t row = 0; row < part.height(); ++row) {
            auto* line = reinterpret_cast<uint32_t*>(part.scanLine(row));
            for (int32_t i = 0; i < part.width(); ++i) {
                uint32_t v = line[i], scaled = 0;
                for (int shift = 0; shift < 32; shift += 8)
                    scaled |= (((v >> shift) & 0xFF) * constantAlpha / 255) << shift;
                line[i] = scaled;
            }
        }
    }
    return Draw(dc, x, y, width, height, part);
}

BOOL TransparentBlt(HDC dc, int32_t x, int32_t y, int32_t width, int32_t height, HDC source,
                    int32_t sx, int32_t sy, int32_t sourceWidth, int32_t sourceHeight,
                    COLORREF key) {
    QImage part = SourcePixels(source, sx, sy, sourceWidth, sourceHeight);
    if (part.isNull()) return 0;
    // Key colour 0x00BBGGRR against the words' red, green and blue.
    const uint32_t keyWord = ((key & 0xFF) << 16) | (key & 0xFF00) | ((key >> 16) & 0xFF);
    for (int32_t row = 0; row < part.height(); ++row) {
        auto* line = reinterpret_cast<uint32_t*>(part.scanLine(row));
        // The comparison leaves out the alpha byte; a match turns to 0, fully transparent, and
        // other pixels become opaque whatever their alpha was.
        for (int32_t i = 0; i < part.width(); ++i)
            line[i] = (line[i] & 0xFFFFFF) == keyWord ? 0 : (line[i] | 0xFF000000u);
    }
    return Draw(dc, x, y, width, height, part);
}

}  // namespace kestrola::ui
