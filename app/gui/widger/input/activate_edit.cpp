// Edit fields and editable drop-down lists: when typed text is committed,
// and how it is read as an integer, a real number or a text.
#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <limits>

#include "app/gui/widger/input/activation.h"
#include "app/gui/widger/widger.h"
#include "platform/os/text.h"
#include "platform/ui/window.h"

namespace ui = kestrola::ui;

namespace {

constexpr int32_t kFocusLost = 0x200;    // EN_KILLFOCUS
constexpr int32_t kTextChanged = 0x300;  // EN_CHANGE
constexpr int32_t kEditChange = 5;       // CBN_EDITCHANGE
constexpr int32_t kSelectionChange = 1;  // CBN_SELCHANGE
constexpr size_t kNarrowChars = 1023;    // the shared text buffer: 1024 narrow or 512 wide
constexpr size_t kWideChars = 511;
constexpr size_t kCommaChars = 256;

// Leading blanks and a plus sign, as the C library's readers take them.
const char* SkipLead(const char* begin, const char* end) {
    while (begin < end && (*begin == ' ' || (*begin >= '\t' && *begin <= '\r'))) ++begin;
    if (begin + 1 < end && *begin == '+' && begin[1] != '-' && begin[1] != '+') ++begin;
    return begin;
}

// The value of the number at the start of the text, and whether anything follows it.
int32_t ParseInteger(const std::string& text, bool* trailing) {
    const char* end = text.data() + text.size();
    const char* begin = SkipLead(text.data(), end);
    int64_t value = 0;
    auto [next, error] = std::from_chars(begin, end, value);
    if (error == std::errc::result_out_of_range) {
        const bool negative = *begin == '-';
        value =
            negative ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int32_t>::max();
        next = begin + (negative ? 1 : 0);
        while (next < end && *next >= '0' && *next <= '9') ++next;
    } else if (error != std::errc()) {
        value = 0;
        next = begin;
    }
    *trailing = next != end;
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

double ParseReal(std::string text, bool* trailing) {
    for (size_t i = 0; i < text.size() && i < kCommaChars; ++i)
        if (text[i] == ',') text[i] = '.';
    const char* end = text.data() + text.size();
    const char* begin = SkipLead(text.data(), end);
    double value = 0.0;
    auto [next, error] = std::from_chars(begin, end, value, std::chars_format::general);
    if (error != std::errc()) {
        value = 0.0;
        next = begin;
    }
    *trailing = next != end;
    return value;
}

}  // namespace

bool CVQActivation::ActivateEdit(int32_t index, const CVQVar& node, HWND window, int32_t type) {
    CVQWid& widget = m_Table.Wid(index);
    bool run = true;
    std::u16string text;
    if (widget.m_nKind == VQW_KIND_EDIT && type == kFocusLost) {
        run = false;
        if (widget.m_nOptions2 & VQWO2_RESHOW_ON_FOCUS_LOSS) {
            widget.m_dShown += 1.0;  // the next refresh writes the text again
            return false;
        }
        if (!(widget.m_nOptions2 & VQWO2_COMMIT_ON_FOCUS_LOSS)) return false;
        if (widget.m_nState & VQWS_EDITED) {
            widget.m_nState &= ~VQWS_EDITED;
            run = true;
        }
    } else if (widget.m_nKind == VQW_KIND_EDIT && type == kTextChanged) {
        widget.m_nState |= VQWS_EDITED;
        run = false;
        if (widget.m_nFlags & VQWF_COMMIT_ON_ENTER) return false;
    } else if (widget.m_nKind == VQW_KIND_EDIT_COMBO && type == kEditChange) {
        run = false;
        if (widget.m_nFlags & VQWF_COMMIT_ON_ENTER) return false;
    } else if (widget.m_nKind == VQW_KIND_EDIT_COMBO && type == kSelectionChange) {
        const auto selected = static_cast<int32_t>(ui::SendMessageW(window, CB_GETCURSEL, 0, 0));
        const auto length =
            static_cast<int32_t>(ui::SendMessageW(window, CB_GETLBTEXTLEN, selected, 0));
        if (selected >= 0 && length >= 0) {
            text.assign(static_cast<size_t>(length) + 1, u'\0');
            ui::SendMessageW(window, CB_GETLBTEXT, selected, reinterpret_cast<LPARAM>(text.data()));
            text.resize(kestrola::os::wideLength(text.c_str()));
        }
        StoreEditText(index, node, window, text);
        return true;
    }
    text = ui::GetWindowTextString(window);
    StoreEditText(index, node, window, text);
    return run;
}

void CVQActivation::StoreEditText(int32_t index, const CVQVar& node, HWND window,
                                  const std::u16string& text) {
    CVQWid& widget = m_Table.Wid(index);
    // The kind word also carries the block flag of texts too long to lie in the node.
    int32_t type = widget.m_nValueA;
    if (type == 0) type = node.GetKind() & VQ_KIND_MASK;
    const uint32_t before = widget.m_nState & VQWS_PARSE_ERROR;
    if (type == 8) {
        const std::u16string wide = text.substr(0, kWideChars);
        node = wide.c_str();
    } else {
        const std::string narrow =
            kestrola::os::utf16ToCp1252(std::u16string_view(text).substr(0, kNarrowChars));
        bool trailing = false;
        if (type == 4) {
            node = ParseInteger(narrow, &trailing);
        } else if (type == 5) {
            node = ParseReal(narrow, &trailing);
        } else if (type == 7) {
            node = narrow.c_str();
        }
        if (type == 4 || type == 5) {
            if (trailing)
                widget.m_nState |= VQWS_PARSE_ERROR;
            else
                widget.m_nState &= ~VQWS_PARSE_ERROR;
        }
    }
    if ((widget.m_nState & VQWS_PARSE_ERROR) != before) ui::InvalidateRect(window, nullptr, 1);
    widget.m_dShown = node.Get(0.0);
}
