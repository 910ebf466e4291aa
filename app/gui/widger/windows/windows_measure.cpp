// Natural sizes of widgets: the display text measured line by line in the
// widget's font, or the image's size, then the kind's own padding; a width
// stored in the settings fixes the width and wraps the text into it.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "app/gui/widger/widger.h"
#include "app/gui/widger/windows/windows_state.h"
#include "platform/ui/gdi.h"
#include "sdk/vq_int_range.h"

namespace ui = kestrola::ui;

namespace {

struct TextBox {
    int32_t width = 0;
    int32_t height = 0;
    int32_t lines = 1;
};

std::vector<std::u16string_view> SplitLines(std::u16string_view text) {
    std::vector<std::u16string_view> lines;
    size_t start = 0;
    for (size_t at = text.find(u'\n'); at != std::u16string_view::npos;
         at = text.find(u'\n', start)) {
        lines.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    lines.push_back(text.substr(start));
    return lines;
}

SIZE Extent(HDC dc, std::u16string_view text) {
    SIZE size{0, 0};
    ui::GetTextExtentPoint32W(dc, text.data(), static_cast<int32_t>(text.size()), &size);
    return size;
}

// An empty line still takes the height of a letter.
int32_t LineHeight(HDC dc, std::u16string_view line) {
    return Extent(dc, line.empty() ? std::u16string_view(u"A") : line).cy;
}

TextBox MeasureText(HDC dc, std::u16string_view text) {
    TextBox box;
    if (text.empty()) {
        box.height = Extent(dc, u"A").cy;
        return box;
    }
    const auto lines = SplitLines(text);
    box.lines = static_cast<int32_t>(lines.size());
    for (std::u16string_view line : lines) {
        box.width = std::max(box.width, static_cast<int32_t>(Extent(dc, line).cx));
        const int32_t height = LineHeight(dc, line);
        box.height += line == u"..." ? height / 2 : height;
    }
    return box;
}

// Lines the text takes when wrapped at spaces into the width.
int32_t WrappedLines(HDC dc, std::u16string_view text, int32_t width) {
    int32_t count = 0;
    for (std::u16string_view line : SplitLines(text)) {
        ++count;
        std::u16string current;
        size_t start = 0;
        while (start <= line.size()) {
            size_t end = line.find(u' ', start);
            if (end == std::u16string_view::npos) end = line.size();
            const std::u16string_view word = line.substr(start, end - start);
            std::u16string tried =
                current.empty() ? std::u16string(word) : current + u" " + std::u16string(word);
            if (!current.empty() && Extent(dc, tried).cx > width) {
                ++count;
                current = std::u16string(word);
            } else {
                current = std::move(tried);
            }
            start = end + 1;
        }
    }
    return count;
}

bool IsImageKind(int32_t kind, const char* image) {
    switch (kind) {
        case VQW_KIND_IMAGE_BUTTON:
        case VQW_KIND_TOGGLE:
        case VQW_KIND_COLLAPSE:
        case VQW_KIND_IMAGE:
        case VQW_KIND_FOLD_IMAGE:
            return true;
        case VQW_KIND_LABEL:
            return image && *image;
        default:
            return false;
    }
}

bool WrapsText(int32_t kind) {
    return kind == VQW_KIND_LABEL || kind == VQW_KIND_CHECK || kind == VQW_KIND_RADIO ||
           kind == VQW_KIND_SMALL_LABEL || kind == VQW_KIND_LINK;
}

struct Measured {
    int32_t w = 0;
    int32_t h = 0;
    bool hasText = false;
    bool isImage = false;
};

SIZE ImagePadding(const CVQWidger& widger, const CVQWid& widget) {
    if (widget.m_nFlags & VQWF_COMPACT)
        return (widger.Build().SkinMode() & VQSKIN_COMPACT_IMAGES_FLUSH) ? SIZE{0, 0} : SIZE{2, 2};
    return (widger.Build().SkinMode() & VQSKIN_IMAGES_FLUSH) ? SIZE{0, 0} : SIZE{8, 8};
}

// The kind's size around its measured text or image (w, h).
SIZE KindSize(const CVQWidger& widger, const CVQWid& widget, const Measured& m) {
    const int32_t w = m.w, h = m.h;
    const uint32_t flags = widget.m_nFlags;
    const bool compact = (flags & VQWF_COMPACT) != 0;
    switch (widget.m_nKind) {
        case VQW_KIND_BUTTON:
            return compact ? SIZE{w + h, h + h / 4} : SIZE{w + h / 2 + 6, h + h / 4 + 6};
        case VQW_KIND_LABEL:
        case VQW_KIND_SMALL_LABEL:
            return {m.isImage || (flags & VQWF_NO_MARGINS) ? w : w + h / 4, h};
        case VQW_KIND_GRID:
        case VQW_KIND_BOX:
            return {1, 1};
        case VQW_KIND_EDIT:
            return {4 * h, h + (compact ? 3 : (flags & VQWF_STRETCH_Y) ? 7 : 6)};
        case VQW_KIND_CHECK:
        case VQW_KIND_RADIO:
            // Check marks of the current system are 3 pixels larger than of old ones.
            if (compact) return {(m.hasText ? w : 0) + 18, std::max(h, 15)};
            return {(m.hasText ? w : 0) + 22, std::max(h, 17)};
        case VQW_KIND_IMAGE_BUTTON:
        case VQW_KIND_TOGGLE:
            return {w + 8, h + 8};
        case VQW_KIND_COMBO:
        case VQW_KIND_LIST:
        case VQW_KIND_EDIT_COMBO:
            return {4 * h, h + 7};
        case VQW_KIND_COLOUR_LIST:
            return {4 * h, h + 11};
        case VQW_KIND_SPINNER:
            return {h, h};
        case VQW_KIND_SLIDER: {
            const int32_t k = std::max(h, 21);
            if (widget.m_nOptions & VQWO_TOP_TO_BOTTOM) return {k, 4 * k};
            return {static_cast<int32_t>(2.5 * h), k};
        }
        case VQW_KIND_COLLAPSE:
        case VQW_KIND_IMAGE:
        case VQW_KIND_FOLD_IMAGE: {
            const SIZE pad = ImagePadding(widger, widget);
            return {w + pad.cx, h + pad.cy};
        }
        case VQW_KIND_DATA_BUTTON: {
            const int32_t side = std::max(h, 18);
            return {side, side};
        }
        case VQW_KIND_PROGRESS:
            return {4 * h, h + 6};
        case VQW_KIND_MENU_ENTRY:
        case VQW_KIND_CHECK_ENTRY:
        case VQW_KIND_RADIO_ENTRY:
            return {w + h / 2 + 4, h + 4};
        case VQW_KIND_DIALOG:
            return {std::max(w + 48, 124), h};
        case VQW_KIND_SEPARATOR:
            if (compact) return {1, 1};
            return {2, m.hasText ? h : 2};
        case VQW_KIND_ANIMATION:
            return {17, 17};
        case VQW_KIND_FRAMED_LABEL:
            return {w + 12, h + 3};
        default:
            return {w, h};
    }
}

HDC MeasuringContext(CVQWidger& widger, VQWindowsState& state, const CVQWid& widget) {
    if (!state.measureDc) state.measureDc = ui::CreateCompatibleDC(0);
    const bool small = widget.m_nKind == VQW_KIND_SMALL_LABEL && (widget.m_nFlags & VQWF_COMPACT);
    if (HFONT font = small ? widger.Build().SmallFont() : widger.Build().Font(0))
        ui::SelectObject(state.measureDc, font);
    return state.measureDc;
}

void NoteLineCount(CVQWid& widget, bool multiLine) {
    const bool was = (widget.m_nState & VQWS_MULTI_LINE) != 0;
    if (multiLine)
        widget.m_nState |= VQWS_MULTI_LINE;
    else
        widget.m_nState &= ~VQWS_MULTI_LINE;
    // A label changes between a static and an owner-drawn window with its line count.
    const bool label = widget.m_nKind == VQW_KIND_LABEL || widget.m_nKind == VQW_KIND_SMALL_LABEL;
    if (label && was != multiLine) {
        widget.m_nSignature = 0;
        widget.m_nState |= VQWS_RECREATE;
    }
}

// The width stored for this widget in the settings, in letter heights; 0 for
// none. Only a value above 0 is one (NaN is not).
double StoredWidth(CVQWidger& widger, int32_t index, const CVQWid& widget) {
    CVQStatus* ctx = widger.Context(0);
    if (!ctx || !ctx->m_pConfigVars) return 0.0;
    const int32_t language = widger.Translator().LanguageNumber();
    const CVQVar node =
        (*ctx->m_pConfigVars)["Setup"]["GUIOpt"]["Width"][language][widget.m_nOwnerKey]
                             [widger.Table().IdentityKey(index)];
    return node.Get(0.0);
}

}  // namespace

void CVQWidgetWindows::MeasureWidget(CVQWid& widget, int32_t index, const char16_t* text,
                                     const char* image) {
    HDC dc = MeasuringContext(m_Widger, *m_pState, widget);
    std::u16string_view shown = text ? std::u16string_view(text) : std::u16string_view();
    if (shown.size() > static_cast<size_t>(CVQWidger::kTextChars))
        shown = shown.substr(0, CVQWidger::kTextChars);

    Measured m;
    m.isImage = IsImageKind(widget.m_nKind, image);
    TextBox box;
    if (m.isImage) {
        SIZE size{0, 0};
        if (HBITMAP bitmap = m_Widger.Declarations().LoadWidgetBitmap(image))
            ui::GetBitmapSize(bitmap, &size);
        const int32_t grow = (widget.m_nFlags & VQWF_HOT) ? 2 : 0;
        m.w = size.cx + grow;
        m.h = size.cy + grow;
    } else {
        box = MeasureText(dc, shown);
        m.hasText = !shown.empty();
        m.w = m.hasText ? box.width + 1 : 0;
        m.h = box.height + 1;
    }
    int32_t lines = box.lines;

    const SIZE natural = KindSize(m_Widger, widget, m);
    int32_t width = natural.cx, height = natural.cy;
    if (widget.m_nOptions3 & VQWO3_WIDER) width += height;
    if (widget.m_nOptions3 & VQWO3_TALLER) height += (widget.m_nFlags & VQWF_STRETCH_Y) ? 7 : 6;

    if (widget.m_nState & VQWS_FIXED_WIDTH) {
        width = widget.m_nReqWidth;
    } else if (const double stored = StoredWidth(m_Widger, index, widget); stored > 0.0) {
        // The settings file may hold anything: past the widest window it stops there.
        width = std::clamp(VQClampToInt32(stored * m_Widger.Build().LetterHeight()), 1,
                           VQW_WIDEST_WINDOW);
        widget.m_nState |= VQWS_FIXED_WIDTH | VQWS_WIDTH_CHANGED;
        ++m_pState->fixedCount;
    }
    if ((widget.m_nState & VQWS_FIXED_WIDTH) && WrapsText(widget.m_nKind) && m.hasText) {
        const int32_t room = std::max(width - (natural.cx - box.width), 1);
        lines = WrappedLines(dc, shown, room);
        height = height * lines / std::max(box.lines, 1);
    }
    // Decided once, so measuring the same text again never flips the window's class.
    if (!m.isImage) NoteLineCount(widget, lines > 1);

    widget.m_nReqWidth =
        (widget.m_nOptions2 & VQWO2_NEVER_NARROWER) ? std::max(width, widget.m_nReqWidth) : width;
    widget.m_nReqHeight = height;
}
