#pragma once
// The objects behind GDI handles: pens, brushes, fonts and bitmaps over their
// Qt counterparts. Internal to platform/ui; callers hold handles.

#include <atomic>
#include <memory>
#include <string>

#include <QColor>
#include <QFont>
#include <QImage>

#include "platform/ui/gdi_types.h"
#include "platform/ui/handle_table.h"

namespace kestrola::ui {

class Canvas;

QColor toQColor(COLORREF colour);
COLORREF fromQColor(const QColor& colour);

// An object selected into a device context cannot be deleted.
class GdiObject : public HandleObject {
public:
    using HandleObject::HandleObject;
    std::atomic<int> selections{0};
    bool stock = false;
};

class PenObject : public GdiObject {
public:
    PenObject(int32_t style, int32_t width, COLORREF colour)
        : GdiObject(HandleKind::Pen), style(style), width(width), colour(colour) {}
    int32_t style;
    int32_t width;
    COLORREF colour;
};

class BrushObject : public GdiObject {
public:
    static constexpr int32_t kSolid = -1;
    static constexpr int32_t kNull = -2;
    BrushObject(int32_t hatch, COLORREF colour)
        : GdiObject(HandleKind::Brush), hatch(hatch), colour(colour) {}
    int32_t hatch;  // kSolid, kNull or an HS_ code
    COLORREF colour;
};

class FontObject : public GdiObject {
public:
    explicit FontObject(const LOGFONTW& logFont);
    LOGFONTW logFont;
    QFont font;
    // The description fields the font is made of (height, weight, italic,
    // underline, strike-out, face): equal keys give the same font.
    std::u16string key;
};

// The key of the font a description makes (FontObject::key).
std::u16string fontKey(const LOGFONTW& logFont);

// A device-independent 32-bit bitmap; its pixels are 0xFFRRGGBB words.
class BitmapObject : public GdiObject {
public:
    explicit BitmapObject(QImage image) : GdiObject(HandleKind::Bitmap), image(std::move(image)) {}
    QImage image;
    // The one context whose painter is open on the image, if any.
    std::atomic<Canvas*> painter{nullptr};
};

QFont fontFromLogFont(const LOGFONTW& logFont);
std::shared_ptr<FontObject> defaultFontObject();
// The 1 x 1 bitmap every memory context starts with; shared, never deleted.
std::shared_ptr<BitmapObject> defaultBitmapObject();
std::shared_ptr<GdiObject> stockObject(int32_t which);

}  // namespace kestrola::ui
