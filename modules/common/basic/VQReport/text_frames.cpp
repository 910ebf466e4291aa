// Header and footer lines (date, title, page number and, with user rights,
// user, level and file) and the word-wrapped text of text frames.

#include <string>
#include <vector>

#include "modules/common/basic/VQReport/reporter.h"
#include "platform/os/text.h"
#include "platform/ui/gdi.h"
#include "sdk/module_request.h"
#include "sdk/vq_general_call.h"

namespace ui = kestrola::ui;

// The height of a capital letter in whatever font the drawer holds at the moment, so a caller
// selects its style first; both painters below take half of it as their margin.
int32_t HeightOfA(IVQDrawer* drawer) {
    SIZE size{};
    drawer->TextExtent("A", &size, 0);
    return size.cy;
}

// Masks the kind bits first, then reads the node by the string type it really holds; narrow text
// is taken as code page 1252. A node of another kind, such as a number, gives an empty string
// instead of a conversion.
std::u16string NodeText(const CVQVar& node) {
    const int32_t kind = (node.GetKind() & VQ_KIND_MASK);
    if (kind != VQ_TEXT && kind != VQ_WTEXT) return {};
    if (kind == VQ_WTEXT) return node.GetWString().c_str();
    return kestrola::os::cp1252ToUtf16(node.GetString().c_str());
}

// The name stays null when there is no report root or the call sets none, and the caller then gets
// an empty string. A name that is set is copied before returning.
std::u16string LevelName(CVQStatus* ctx, int32_t level) {
    const char16_t* name = nullptr;
    if (IVQRoot* root = ReportRoot())
        root->RootCall(VQR_LEVEL_NAME, ctx, level, 0, &name, nullptr, nullptr, nullptr);
    return name ? std::u16string(name) : std::u16string();
}

namespace {

// The field number is also the bit position that hides the field in the frame's mask, so
// renumbering a case changes what saved frames show. Any number above 4 ends in the file field.
std::u16string FieldText(CVQStatus* ctx, int32_t field, int32_t pageBase, int32_t pageTotal) {
    const CVQVar data = CurrentData(ctx);
    const CVQVar user =
        ctx && ctx->m_pConfigVars ? (*ctx->m_pConfigVars)["Common"]["Temp"]["User"] : CVQVar();
    switch (field) {
        case 0: {
            std::string stamp;
            FormatTimeStamp(&stamp, false);
            return kestrola::os::cp1252ToUtf16(stamp);
        }
        case 1:
            return NodeText(data["Title"]);
        case 2: {
            // The page base counts from zero: base 0 with 5 pages reads "1/5".
            const std::string text = std::to_string(pageBase + 1) + "/" + std::to_string(pageTotal);
            return kestrola::os::cp1252ToUtf16(text);
        }
        case 3: {
            // The narrow form of the name is tried first, and the wide form only when that is
            // empty.
            std::u16string name = kestrola::os::cp1252ToUtf16(user["Name"].GetString().c_str());
            if (name.empty()) name = user["Name"].GetWString().c_str();
            return name;
        }
        case 4:
            return LevelName(ctx, 0);  // 0: the current user's level
        default: {
            // The item's own file comes first, then that of the entry its parent number names
            // under "Datas", and last a fixed remark, so this field is never blank.
            std::u16string file = NodeText(data["File"]);
            if (file.empty() && static_cast<int32_t>(data["Parent"]) != 0 && ctx->m_pCurrVars)
                file = NodeText(
                    (*ctx->m_pCurrVars)["Datas"][static_cast<int32_t>(data["Parent"])]["File"]);
            if (file.empty()) file = u"{data not saved - no file path}";
            return file;
        }
    }
}

}  // namespace

// Works in two passes, measuring all texts before placing the first, because the gaps depend on
// the sum of the widths.
void DrawHeaderFooter(CVQStatus* ctx, const CVQVar& frame, int32_t pageBase, int32_t pageTotal,
                      IVQDrawer* drawer, const RECT& rect) {
    CVQVar colour = frame["TextColor"], font = frame["Font"];
    void* saved = nullptr;
    // Selected before any measuring, as the margin and widths depend on the font. The returned
    // object and the saved state both go back to RestoreStyle at the end.
    const HGDIOBJ made = drawer->SelectStyle(&colour, &font, kDefaultInk, 0, 0, VQST_FONT, &saved);
    const int32_t m = HeightOfA(drawer) / 2;
    // Date, title and page number by default; a handler of the event can change the count, and the
    // loop below stops at the six fields FieldText knows.
    int32_t count = 3;
    if (IVQRoot* root = ReportRoot())
        VQSendEvent(root, VQEV_HEADER_FIELD_COUNT, 0, &count, nullptr, nullptr, nullptr, ctx);
    const int32_t hidden = frame["Field"];
    std::vector<int32_t> fields;
    int32_t pagePosition = -1;
    for (int32_t i = 0; i < count && i < 6; ++i) {
        // A set bit hides its field: a mask of 2 leaves out the title.
        if (hidden & (1 << i)) continue;
        // Kept for the swap below, which exchanges two entries and shifts none: 0 1 2 3 4 5
        // becomes 0 1 5 3 4 2.
        if (i == 2) pagePosition = static_cast<int32_t>(fields.size());
        fields.push_back(i);
    }
    // The page number is always the rightmost field.
    if (pagePosition >= 0 && pagePosition + 1 < static_cast<int32_t>(fields.size()))
        std::swap(fields[pagePosition], fields.back());
    const int32_t n = static_cast<int32_t>(fields.size());
    std::vector<std::u16string> texts;
    std::vector<int32_t> widths;
    int32_t total = 0;
    for (int32_t field : fields) {
        texts.push_back(FieldText(ctx, field, pageBase, pageTotal));
        SIZE size{};
        drawer->TextExtent(reinterpret_cast<const char*>(texts.back().c_str()), &size, VQDL_WIDE);
        widths.push_back(size.cx);
        total += size.cx;
    }
    int32_t x = rect.left + m;
    const int32_t y = (rect.top + rect.bottom) / 2;
    for (int32_t i = 0; i < n; ++i) {
        // A lone field has no gaps to share out and is put at the middle of the rectangle.
        const int32_t at = n == 1 ? (rect.left + rect.right) / 2 : x;
        drawer->DrawLabel(at, y, reinterpret_cast<const char*>(texts[i].c_str()),
                          VQDL_WIDE | VQDL_MIDDLE, nullptr, 0.0, nullptr);
        // The free width is split evenly over the gaps. With a rectangle from 0 to 1000, a margin
        // of 10 and widths 200, 300 and 100, each gap is 190 and the fields start at 10, 400 and
        // 890, so the last ends at the right margin. The max keeps a single field from dividing by
        // zero.
        x += (rect.right - 2 * m - rect.left - total) / std::max(n - 1, 1) + widths[i];
    }
    drawer->RestoreStyle(VQST_FONT, made, saved);
}

void DrawTextFrame(const CVQVar& frame, IVQDrawer* drawer, CVQStatus*, const RECT& rect) {
    CVQVar colour = frame["TextColor"], font = frame["Font"];
    void* saved = nullptr;
    const HGDIOBJ made = drawer->SelectStyle(&colour, &font, kDefaultInk, 0, 0, VQST_FONT, &saved);
    const int32_t inset = HeightOfA(drawer) / 2;
    RECT area{rect.left + inset, rect.top + inset, rect.right - inset, rect.bottom - inset};
    const std::u16string text = NodeText(frame["Text"]);
    if (!text.empty()) {
        // The transparent mode keeps the letters from painting a background box over the frame;
        // the old mode is put back because the drawer goes on using this device context.
        const int32_t mode = ui::SetBkMode(drawer->m_hDC, TRANSPARENT);
        // As typed: an ampersand is no mnemonic mark in a report.
        ui::DrawTextW(drawer->m_hDC, text.c_str(), static_cast<int32_t>(text.size()), &area,
                      DT_WORDBREAK | DT_LEFT | DT_TOP | DT_NOPREFIX);
        ui::SetBkMode(drawer->m_hDC, mode);
    }
    // Runs for an empty text as well, since the style was selected before the text was looked at.
    drawer->RestoreStyle(VQST_FONT, made, saved);
}
