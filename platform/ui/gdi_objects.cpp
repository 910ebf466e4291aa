/*
 * Turns font descriptions into Qt fonts and makes the shared objects that exist once per process.
 * A FontObject gets its font through a per-thread table looked up by fontKey, and makeFont runs
 * only on a miss. Stock objects and the default bitmap are made on first request, flagged as
 * stock, entered in the handle table and then held by a static pointer, so later requests return
 * the same object.
 */
#include "platform/ui/gdi_objects.h"

#include <mutex>
#include <string>
#include <unordered_map>

#include <QFontMetrics>

#include "platform/ui/ui_constants.h"

namespace kestrola::ui {

QColor toQColor(COLORREF colour) {
    // The top byte is ignored, so CLR_INVALID would come out as opaque white.
    return QColor(GetRValue(colour), GetGValue(colour), GetBValue(colour));
}

COLORREF fromQColor(const QColor& colour) {
    return RGB(colour.red(), colour.green(), colour.blue());
}

namespace {

QString faceName(const LOGFONTW& logFont) {
    // A name that fills all 32 units has no terminating zero, so the count also stops at the
    // array's end.
    size_t length = 0;
    while (length < 32 && logFont.lfFaceName[length] != 0) ++length;
    return QString::fromUtf16(logFont.lfFaceName, static_cast<qsizetype>(length));
}

// The em size whose ascent + descent equals a requested cell height.
int emForCellHeight(const QFont& font, int cellHeight) {
    // Measures the face at 100 pixels and scales in proportion, rounding to nearest: if the
    // probe's cell is 117, a requested height of 20 gives (2000 + 58) / 117 = 17.
    QFont probe(font);
    probe.setPixelSize(100);
    QFontMetrics metrics(probe);
    int cell = metrics.ascent() + metrics.descent();
    if (cell <= 0) return cellHeight;
    return std::max(1, (cellHeight * 100 + cell / 2) / cell);
}

}  // namespace

namespace {

// Reads the same fields that fontKey packs. A further field used here has to enter the key too, or
// the table would return one font for two different descriptions.
QFont makeFont(const LOGFONTW& logFont) {
    QFont font(faceName(logFont).isEmpty() ? QStringLiteral("DejaVu Sans") : faceName(logFont));
    font.setStyleStrategy(QFont::NoAntialias);
    font.setHintingPreference(QFont::PreferFullHinting);
    font.setKerning(false);
    int weight = logFont.lfWeight <= 0 ? FW_NORMAL : std::clamp(logFont.lfWeight, 1, 1000);
    font.setWeight(static_cast<QFont::Weight>(weight));
    font.setItalic(logFont.lfItalic != 0);
    font.setUnderline(logFont.lfUnderline != 0);
    font.setStrikeOut(logFont.lfStrikeOut != 0);
    if (logFont.lfHeight < 0) {
        font.setPixelSize(-logFont.lfHeight);
    } else if (logFont.lfHeight > 0) {
        // The probe copies this font, so face, weight and italic must already be set when the cell
        // is measured.
        font.setPixelSize(emForCellHeight(font, logFont.lfHeight));
    } else {
        font.setPixelSize(13);
    }
    return font;
}

}  // namespace

std::u16string fontKey(const LOGFONTW& logFont) {
    std::u16string key;
    key.reserve(48);
    auto word = [&key](int32_t v) {
        // Low half first: a height of -11 becomes the units 0xFFF5 and 0xFFFF.
        key.push_back(static_cast<char16_t>(static_cast<uint32_t>(v) & 0xFFFF));
        key.push_back(static_cast<char16_t>(static_cast<uint32_t>(v) >> 16));
    };
    word(logFont.lfHeight);
    word(logFont.lfWeight);
    // One bit per style, so italic with strike-out gives 5. Height, weight and styles take exactly
    // five units, so the variable-length face name can follow without a separator.
    key.push_back(static_cast<char16_t>((logFont.lfItalic != 0) | (logFont.lfUnderline != 0) << 1 |
                                        (logFont.lfStrikeOut != 0) << 2));
    for (size_t i = 0; i < 32 && logFont.lfFaceName[i] != 0; ++i)
        key.push_back(logFont.lfFaceName[i]);
    return key;
}

// Fonts made from descriptions, one table per thread: notes and labels make
// the same fonts on every paint, and making one measures a probe font.
QFont fontFromLogFont(const LOGFONTW& logFont) {
    thread_local std::unordered_map<std::u16string, QFont> made;
    std::u16string key = fontKey(logFont);
    if (const auto it = made.find(key); it != made.end()) return it->second;
    // Bounds the table by emptying it whole; fonts already handed out are separate QFont values
    // and stay valid.
    if (made.size() >= 256) made.clear();
    QFont font = makeFont(logFont);
    made.emplace(std::move(key), font);
    return font;
}

FontObject::FontObject(const LOGFONTW& logFont)
    : GdiObject(HandleKind::Font),
      logFont(logFont),
      font(fontFromLogFont(logFont)),
      key(fontKey(logFont)) {}

namespace {

std::shared_ptr<GdiObject> makeStock(int32_t which) {
    std::shared_ptr<GdiObject> object;
    switch (which) {
        case WHITE_BRUSH:
            object = std::make_shared<BrushObject>(BrushObject::kSolid, 0xFFFFFF);
            break;
        case LTGRAY_BRUSH:
            object = std::make_shared<BrushObject>(BrushObject::kSolid, 0xC0C0C0);
            break;
        case GRAY_BRUSH:
            object = std::make_shared<BrushObject>(BrushObject::kSolid, 0x808080);
            break;
        case DKGRAY_BRUSH:
            object = std::make_shared<BrushObject>(BrushObject::kSolid, 0x404040);
            break;
        case BLACK_BRUSH:
            object = std::make_shared<BrushObject>(BrushObject::kSolid, 0);
            break;
        case NULL_BRUSH:
            object = std::make_shared<BrushObject>(BrushObject::kNull, 0);
            break;
        case WHITE_PEN:
            object = std::make_shared<PenObject>(PS_SOLID, 1, 0xFFFFFF);
            break;
        case BLACK_PEN:
            object = std::make_shared<PenObject>(PS_SOLID, 1, 0);
            break;
        case NULL_PEN:
            object = std::make_shared<PenObject>(PS_NULL, 1, 0);
            break;
        case SYSTEM_FONT:
        case DEFAULT_GUI_FONT: {
            LOGFONTW logFont;
            logFont.lfHeight = -11;
            object = std::make_shared<FontObject>(logFont);
            break;
        }
        default:
            return nullptr;
    }
    // Marked before the table learns of the object, so a lookup there cannot find it without the
    // flag.
    object->stock = true;
    HandleTable::instance().add(object);
    return object;
}

}  // namespace

std::shared_ptr<GdiObject> stockObject(int32_t which) {
    static std::mutex mutex;
    static std::shared_ptr<GdiObject> objects[DEFAULT_GUI_FONT + 1];
    if (which < 0 || which > DEFAULT_GUI_FONT) return nullptr;
    // Two threads may ask first for the same object; the lock makes the second wait and receive
    // the one the first made.
    std::lock_guard lock(mutex);
    if (!objects[which]) objects[which] = makeStock(which);
    return objects[which];
}

std::shared_ptr<FontObject> defaultFontObject() {
    return std::static_pointer_cast<FontObject>(stockObject(SYSTEM_FONT));
}

std::shared_ptr<BitmapObject> defaultBitmapObject() {
    static std::shared_ptr<BitmapObject> bitmap = [] {
        QImage image(1, 1, QImage::Format_RGB32);
        image.fill(Qt::black);
        auto object = std::make_shared<BitmapObject>(std::move(image));
        object->stock = true;
        HandleTable::instance().add(object);
        return object;
    }();
    return bitmap;
}

}  // namespace kestrola::ui
