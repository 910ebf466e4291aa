// Texts of a declaration: the change signature decides whether the texts,
// the natural size, the tooltip and the window text are set again; display
// texts are translated and get the system's unit spellings.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/core/root.h"
#include "app/gui/widger/declare/declare_state.h"
#include "app/gui/widger/widger.h"
#include "platform/os/folders.h"
#include "platform/os/text.h"
#include "platform/ui/gdi.h"
#include "platform/ui/html_view.h"
#include "platform/ui/image_list.h"
#include "platform/ui/window.h"
#include "sdk/name_key.h"
#include "sdk/vq_app_flags.h"

namespace os = kestrola::os;
namespace ui = kestrola::ui;

namespace {

// Turns the raw texts of a declaration into what the user sees and puts them on windows, list
// items and tabs. DeclareTexts hashes the raw texts into a signature and stops when the record
// already carries the same one; otherwise DisplayText translates them, the widget is measured, and
// SetWidgetText and, below a list or tab, SetListItem apply the result. DisplayText writes into
// two buffers of the shared VQDeclareState, one for window texts and one for tooltips, so a result
// lasts until the next call for the same buffer. The tab images are cached in that state too.
constexpr std::u16string_view kChi2 = u"\u03C7\u00B2";
// Both exponent forms are two characters long, so swapping one for the other shifts nothing behind
// it and the cursor in RewriteUnits stays right.
constexpr std::u16string_view kWindowExponent = u"\u203E\u00B9";
constexpr std::u16string_view kTipExponent = u"-\u00B9";
constexpr std::u16string_view kPerCm = u"1/cm";
// Counts matches of both kinds together: a twelfth exponent or "1/cm" in one text stays as it was
// written.
constexpr int32_t kMaxUnitRewrites = 11;
// The third option word goes to the translation as its options.
static_assert(VQWO3_TRANSLATE_HALVES == VQTR_TWO_HALVES);
constexpr int32_t kInputEventDeclared = 8;

// The flag word alone tells whether the pointer leads to 16-bit or 8-bit characters, so it must
// belong to this very text. The text must be non-null and zero-terminated; DisplayText tests for
// null before it calls here.
bool IsChi2(const void* text, uint32_t flags) {
    if (flags & VQW_WIDE_TEXT)
        return kestrola::os::equalsNoCase(std::u16string_view(static_cast<const char16_t*>(text)),
                                          u"Chi2");
    return kestrola::os::equalsNoCase(std::string_view(static_cast<const char*>(text)), "Chi2");
}

// "1/cm" becomes cm with the unit exponent; an existing "-¹" takes the window form.
void RewriteUnits(std::u16string& text, bool tooltip) {
    // The search resumes behind each rewritten spot. In a tooltip "1/cm" turns into "cm-¹", which
    // itself contains the tip exponent; without the cursor the next round would find that again
    // and use up a rewrite.
    size_t cursor = 0;
    for (int32_t i = 0; i < kMaxUnitRewrites; ++i) {
        const size_t exponent = text.find(kTipExponent, cursor);
        const size_t perCm = text.find(kPerCm, cursor);
        if (exponent == std::u16string::npos && perCm == std::u16string::npos) return;
        // The leftmost match is handled first. A pattern that is not found gives npos, the largest
        // size_t, so it loses this comparison against a real position.
        if (exponent < perCm) {
            if (!tooltip) text.replace(exponent, kTipExponent.size(), kWindowExponent);
            cursor = exponent + kTipExponent.size();
            continue;
        }
        std::u16string unit(u"cm");
        unit += tooltip ? kTipExponent : kWindowExponent;
        text.replace(perCm, kPerCm.size(), unit);
        cursor = perCm + unit.size();
    }
}

// The fold shows the state of the frame it folds, above any header rows (the
// record being declared is not in the table yet: the walk starts at its parent).
const char* CollapseImage(const CVQWidger& widger, const CVQWid& record) {
    const int32_t frame = widger.Table().AncestorOfKind(record.m_nParent, {VQW_KIND_FRAME}, true);
    const uint32_t flags = frame >= 0 ? widger.Wid(frame).m_nFlags : 0u;
    const bool collapsed = (flags & VQWF_COLLAPSED) != 0;
    if (!(widger.Build().SkinMode() & VQSKIN_COMPACT_TITLES)) return collapsed ? "Plus" : "Minus";
    if (flags & VQWF_COMPACT) return collapsed ? "PlusS" : "MinusUpS";
    return collapsed ? "PlusD" : "MinusUp";
}

// Folds all inputs that affect the shown text into one number, in unsigned arithmetic so that
// overflow merely wraps. With a text key of 100, no tip, no image, position 2 and language 1 it is
// (100 + 0 + 1 + 0) * 3 + 1 = 304. The language number is part of it, so switching the language
// makes the texts be set again although the raw ones are the same.
int32_t Signature(CVQWidger& widger, const CVQWid& record, const void* text, const char* image,
                  const void* tip) {
    const uint32_t flags = record.m_nFlags;
    const uint32_t keys = static_cast<uint32_t>(vqdeclare::TextKey(text, flags)) +
                          static_cast<uint32_t>(vqdeclare::TextKey(tip, flags)) + 1u +
                          (image ? GetHash(image) : 0u);
    // The position counts from 1, so the first child's texts are not taken
    // for unchanged merely because its product is 0.
    uint32_t signature = keys * static_cast<uint32_t>(record.m_nPosition + 1) +
                         static_cast<uint32_t>(widger.Translator().LanguageNumber());
    // A slider's limits are applied by SetWidgetText, which runs after a signature change, so the
    // limits have to count here as well.
    if (record.m_nKind == VQW_KIND_SLIDER)
        signature += static_cast<uint32_t>(std::abs(record.m_nValueA)) +
                     static_cast<uint32_t>(std::abs(record.m_nValueB));
    // The result is never 0, so a record whose signature is still 0 always counts as changed.
    return signature == 0 ? 1 : static_cast<int32_t>(signature);
}

// Kinds outside this list keep the window text they have, because SetWidgetText returns before it
// reaches SetWindowTextW. Sliders and web views are served earlier there and do not need an entry.
bool SetsWindowText(int32_t kind) {
    switch (kind) {
        case VQW_KIND_MAIN:
        case VQW_KIND_BUTTON:
        case VQW_KIND_LABEL:
        case VQW_KIND_FRAME:
        case VQW_KIND_CHECK:
        case VQW_KIND_RADIO:
        case VQW_KIND_SMALL_LABEL:
        case VQW_KIND_MENU_ENTRY:
        case VQW_KIND_DIALOG:
        case VQW_KIND_LINK:
        case VQW_KIND_SEPARATOR:
        case VQW_KIND_FRAMED_LABEL:
        case VQW_KIND_CHECK_ENTRY:
        case VQW_KIND_RADIO_ENTRY:
        case VQW_KIND_FLOATING:
            return true;
        default:
            return false;
    }
}

// SetWidgetText sends these kinds BM_SETIMAGE, while a label gets STM_SETIMAGE; a kind added here
// needs a window that understands the button message.
bool IsImageButton(int32_t kind) {
    return kind == VQW_KIND_IMAGE_BUTTON || kind == VQW_KIND_TOGGLE || kind == VQW_KIND_COLLAPSE ||
           kind == VQW_KIND_IMAGE || kind == VQW_KIND_FOLD_IMAGE;
}

// Wider than the list test at the start of DeclareTexts: a tab's page has a window of its own and
// also a label in the tab, whereas an entry of a list may have no window at all.
bool HasItems(int32_t kind) {
    return VQIsListKind(kind) || kind == VQW_KIND_TAB;
}

// InvalidateRect only marks the area; UpdateWindow makes the window paint at once instead of when
// its queue runs empty.
void Redraw(HWND window) {
    ui::InvalidateRect(window, nullptr, 1);
    ui::UpdateWindow(window);
}

}  // namespace

// A null text gives null, not an empty string, and the setters below turn that into an empty text
// where they need one. The result points into the state's buffer, so a caller that needs two texts
// at once must ask for one as window text and the other as tooltip, as DeclareTexts does.
const char16_t* CVQDeclarations::DisplayText(const void* text, uint32_t flags, bool tooltip,
                                             uint32_t options3) {
    if (!text) return nullptr;
    auto& buffer = tooltip ? m_pState->tipText : m_pState->windowText;
    std::u16string shown;
    // A text that is nothing but "Chi2", in any case, skips the translation and becomes the symbol
    // directly.
    if (IsChi2(text, flags)) {
        shown = kChi2;
    } else {
        std::u16string wide = vqdeclare::WideText(text, flags);
        // Texts that the code page cannot hold are data (file names ...), shown as they are.
        const bool translatable =
            !(flags & VQW_WIDE_TEXT) || kestrola::os::isCp1252Representable(wide);
        if (translatable) {
            // The translator takes narrow text, so a wide one passes through code page 1252 here;
            // the test above has made sure that no character is lost on the way.
            const std::string narrow = kestrola::os::utf16ToCp1252(wide);
            std::array<char16_t, CVQWidger::kTextChars> translated{};
            const char16_t* result = m_Widger.Translator().Translate(
                narrow.c_str(), translated.data(), CVQWidger::kTextChars, 0, options3);
            shown = result ? std::u16string(result) : std::u16string();
        } else {
            shown = std::move(wide);
        }
        // Runs on the translated text too, since a translation may still contain the word. This
        // search is case-sensitive and replaces the first occurrence.
        const size_t chi2 = shown.find(u"Chi2");
        if (chi2 != std::u16string::npos) shown.replace(chi2, 4, kChi2);
    }
    RewriteUnits(shown, tooltip);
    // The cut to the buffer length comes last, because the replacements above can change the
    // length.
    VQCopyCut(shown, buffer.data(), CVQWidger::kTextChars);
    return buffer.data();
}

namespace vqdeclare {

// Works on the record being built, not on the table's copy. An entry of a list may lack a window,
// but its parent must have one; any other widget needs its own window as well. Without them the
// signature stays untouched, so the texts are still set in a later pass once the windows exist.
bool DeclareTexts(CVQWidger& widger, VQDeclareState& d, CVQWid& record, int32_t index,
                  const void* text, const char* image, const void* tip) {
    const int32_t parent = record.m_nParent;
    const CVQWid& owner = widger.Wid(parent);
    const bool parentHasItems = VQIsListKind(owner.m_nKind);
    if (!owner.m_hWnd || !(record.m_hWnd || parentHasItems)) return false;
    // The fold's picture depends on the frame's current state, so it replaces the caller's image
    // before the signature is taken; folding the frame thereby changes the signature and brings
    // the new picture.
    if (record.m_nKind == VQW_KIND_COLLAPSE) image = CollapseImage(widger, record);

    // The widget whose command the user sent to a call thread records a method step.
    if (index > 0 && widger.Activation().SentToCallThread() == index &&
        (record.m_nKind == VQW_KIND_BUTTON || record.m_nKind == VQW_KIND_IMAGE) &&
        (widger.AppFlags() & VQAF_RECORDING)) {
        widger.Activation().ClearSentToCallThread();
        RecordMethod(
            widger, index,
            widger.DisplayText(tip ? tip : text, record.m_nFlags, false, record.m_nOptions3),
            DeclareContext(widger, d));
    }

    // The method step above comes before this test on purpose: a button that was clicked usually
    // has unchanged texts and would otherwise return here unrecorded.
    const int32_t signature = Signature(widger, record, text, image, tip);
    if (signature == record.m_nSignature) return false;
    const char16_t* shown = widger.DisplayText(text, record.m_nFlags, false, record.m_nOptions3);
    const char16_t* shownTip = widger.DisplayText(tip, record.m_nFlags, true, record.m_nOptions3);
    record.m_nSignature = signature;
    // A measured size is out of date once the texts differ. A fold is exempt, since its signature
    // also changes when only the picture switches between plus and minus.
    if (record.m_nKind != VQW_KIND_COLLAPSE) record.m_nState &= ~VQWS_SIZE_VALID;
    // When the widget is its own parent, the table entry under that index is the older copy of
    // this record, so the bit has to be cleared in the record itself.
    if (parent == index)
        record.m_nState &= ~VQWS_SIZE_VALID;
    else
        widger.Wid(parent).m_nState &= ~VQWS_SIZE_VALID;

    bool resized = false;
    if (record.m_hWnd) {
        // MeasureWidget may write new requested sizes into the record; the old ones are kept to
        // tell whether a layout is wanted. A changed text of equal size returns false.
        const int32_t width = record.m_nReqWidth;
        const int32_t height = record.m_nReqHeight;
        widger.MeasureWidget(record, index, shown, image);
        resized = (width != record.m_nReqWidth || height != record.m_nReqHeight) &&
                  !(record.m_nOptions2 & VQWO2_NO_LAYOUT_ON_RESIZE);
        widger.SetTooltip(record.m_hWnd, index, (record.m_nFlags & VQW_WIDE_TEXT) != 0, shownTip,
                          tip, nullptr);
        if (widger.Pass().Options() & VQSF_LOG) {
            widger.GeneralCall(VQR_RECORD_INPUT, DeclareContext(widger, d), kInputEventDeclared,
                               index, nullptr, nullptr, const_cast<char16_t*>(shownTip));
        }
        widger.SetWidgetText(widger.Wid(parent), record, shown, image);
    }
    // The parent gets the item even when the child has a window of its own, which is how a tab
    // page receives its label. The widget's position among its siblings is the item's index.
    if (HasItems(widger.Wid(parent).m_nKind))
        widger.SetListItem(widger.Wid(parent), record.m_nPosition, shown, image);
    return resized;
}

}  // namespace vqdeclare

void CVQDeclarations::SetWidgetText(const CVQWid& parent, CVQWid& widget, const char16_t* text,
                                    const char* image) {
    VQDeclareState& d = *m_pState;
    // While code 4 is recording, each frame directly below the recorded widget leaves its name,
    // owner key and identifier at the same index of three parallel lists. An index of 0 means that
    // nothing is recorded, so the root's children are not taken by mistake.
    if (widget.m_nKind == VQW_KIND_FRAME && d.recordedWidget > 0 &&
        widget.m_nParent == d.recordedWidget) {
        if (text && *text) {
            const CVQVar frames = (*vqdeclare::DeclareContext(m_Widger, d)
                                        ->m_pCurrVars)["Widgets"]["Temp"]["Frames"][d.recordKey];
            frames["Names"][d.recordCount] = text;
            frames["Modules"][d.recordCount] = widget.m_nOwnerKey;
            const CVQVar* bound = widget.HasNode() ? m_Table.Var(widget.m_nVarIndex) : nullptr;
            if (bound) {
                // A node holding a text names the frame with it; a section's
                // state word ("Widgets"/<module>/<section key>) by its key,
                // which the right tab's section menu addresses it with.
                const int32_t kind = bound->GetKind() & 0xFF;
                // The kind sits in the low byte of the word, hence the mask above. Other nodes are
                // identified by the last key of their path, and a node with an empty path leaves
                // no identifier.
                if (kind == VQ_TEXT || kind == VQ_WTEXT) {
                    const CVQWString id = bound->GetWString();
                    frames["IDs"][d.recordCount] = id.c_str();
                } else if (bound->m_nCount > 0) {
                    frames["IDs"][d.recordCount] = bound->m_aKeys[bound->m_nCount - 1];
                }
            }
        } else {
            // A frame without a text writes no entry and lowers the count, so it does not hold a
            // place in the lists.
            --d.recordCount;
        }
    }
    const HWND window = widget.m_hWnd;
    if (!window) return;
    const int32_t kind = widget.m_nKind;
    // With an image the bitmap is all that is shown and the text is dropped. A label without an
    // image goes on to the window text below; an image button without one falls out at
    // SetsWindowText.
    if ((kind == VQW_KIND_LABEL || IsImageButton(kind)) && image) {
        const HBITMAP bitmap = LoadWidgetBitmap(image);
        if (kind == VQW_KIND_LABEL) {
            ui::SendMessageW(window, STM_SETIMAGE, IMAGE_BITMAP, static_cast<LPARAM>(bitmap));
        } else {
            ui::SendMessageW(window, BM_SETIMAGE, IMAGE_BITMAP, static_cast<LPARAM>(bitmap));
            ui::InvalidateRect(window, nullptr, 1);
        }
        return;
    }
    if (kind == VQW_KIND_SLIDER) {
        // Minimum and maximum one by one: the packed range holds only 16 bits each.
        ui::SendMessageW(window, TBM_SETRANGEMIN, 0, widget.m_nValueA);
        ui::SendMessageW(window, TBM_SETRANGEMAX, 1, widget.m_nValueB);
        return;
    }
    if (kind == VQW_KIND_WEB) {
        if (const HWND view = ui::GetDlgItem(window, CVQWidgetWindows::kWebControlId);
            view && text && *text) {
            // The text may come from settings or a module: pages are shown
            // from the program's help folder only.
            std::u16string program = m_Widger.Root().Runner().m_ProgramFolder;
            // The separator is added only where the folder lacks one, since HELP is appended
            // directly behind it.
            if (!program.empty() && program.back() != u'\\' && program.back() != u'/')
                program += u'/';
            ui::SetHtmlViewFolder(view, os::mapPath(program + u"HELP").u16string());
            ui::NavigateHtmlView(view, os::mapPath(std::u16string_view(text)).u16string());
        }
        return;
    }
    if (!SetsWindowText(kind)) return;
    // While a layout is pending, such a widget takes its parent off the screen. The flag is set
    // through the table because the parent comes in as const, and the root, index 0, is never
    // hidden this way.
    if ((widget.m_nOptions2 & VQWO2_HIDES_PARENT) && m_Widger.Layout().LayoutPending() &&
        parent.m_hWnd && m_Table.IsIndex(widget.m_nParent) && widget.m_nParent != 0) {
        m_Table.Wid(widget.m_nParent).m_nFlags |= VQWF_HIDDEN;
        ui::ShowWindow(parent.m_hWnd, SW_HIDE);
    }
    ui::SetWindowTextW(window, text ? text : u"");
    if (kind == VQW_KIND_FRAME || kind == VQW_KIND_BUTTON) Redraw(window);
}

namespace {

// Replacing an item deletes it first: a selected item is selected again, so a
// change of its text (a new language) does not lose what the list shows.
void SetStringItem(HWND list, bool listBox, int32_t position, const char16_t* text) {
    // List boxes and combo boxes have the same operations under different message numbers, so the
    // messages are chosen once here. The position must not be negative: with nothing selected the
    // control answers -1, which would then pass for a match.
    const UINT count = listBox ? LB_GETCOUNT : CB_GETCOUNT;
    const UINT getSelection = listBox ? LB_GETCURSEL : CB_GETCURSEL;
    const UINT setSelection = listBox ? LB_SETCURSEL : CB_SETCURSEL;
    const auto items = static_cast<int32_t>(ui::SendMessageW(list, count, 0, 0));
    const auto item = reinterpret_cast<LPARAM>(text ? text : u"");
    // CB_INSERTSTRING ignores the sort style, so a new last item of a sorted combo box has to go
    // through CB_ADDSTRING, which lets the control choose its place.
    const bool sorted =
        !listBox && (ui::GetWindowLongPtrW(list, GWL_STYLE) & static_cast<intptr_t>(CBS_SORT));
    if (sorted && position == items) {
        ui::SendMessageW(list, CB_ADDSTRING, 0, item);
        return;
    }
    // Asked before the deletion, which would drop the selection. With three items and position 1
    // selected, item 1 is deleted, the new text inserted at 1 and selected again.
    const bool selected = ui::SendMessageW(list, getSelection, 0, 0) == position;
    if (position < items)
        ui::SendMessageW(list, listBox ? LB_DELETESTRING : CB_DELETESTRING,
                         static_cast<WPARAM>(position), 0);
    // A position past the end appends: position 5 in a list of three items inserts at 3, and
    // nothing was deleted before.
    const auto at = static_cast<WPARAM>(std::min(position, items));
    ui::SendMessageW(list, listBox ? LB_INSERTSTRING : CB_INSERTSTRING, at, item);
    if (selected) ui::SendMessageW(list, setSelection, at, 0);
}

// Each bitmap enters the tab image list once; the list takes the size of the
// first (24-bit colour, 16 places, growing by 1).
int32_t TabImage(CVQDeclarations& declarations, VQDeclareState& d, const char* image) {
    // Gives -1 when there is no picture or the list refuses it; a refusal is not remembered, so
    // the next call tries again. The cache goes by bitmap handle, so a picture loaded anew under
    // the same name takes a further place.
    const HBITMAP bitmap = image ? declarations.LoadWidgetBitmap(image) : 0;
    if (!bitmap) return -1;
    if (const auto known = d.tabImages.find(bitmap); known != d.tabImages.end())
        return known->second;
    if (!d.tabImageList) {
        SIZE size{0, 0};
        ui::GetBitmapSize(bitmap, &size);
        d.tabImageList = ui::ImageList_Create(size.cx, size.cy, ILC_COLOR24, 16, 1);
    }
    const int32_t index = ui::ImageList_Add(d.tabImageList, bitmap, 0);
    if (index >= 0) d.tabImages.emplace(bitmap, index);
    return index;
}

}  // namespace

void CVQDeclarations::SetListItem(const CVQWid& parent, int32_t position, const char16_t* text,
                                  const char* image) {
    const HWND window = parent.m_hWnd;
    if (!window || position < 0) return;
    switch (parent.m_nKind) {
        case VQW_KIND_LIST:
            SetStringItem(window, true, position, text);
            return;
        case VQW_KIND_COMBO:
        case VQW_KIND_EDIT_COMBO:
            SetStringItem(window, false, position, text);
            return;
        case VQW_KIND_TAB: {
            // The item structure wants a writable pointer, hence the local copy; it has to live
            // until the message at the end has been sent.
            std::u16string label = text ? text : u"";
            TCITEMW tab;
            tab.mask = TCIF_TEXT;
            tab.pszText = label.data();
            // The image bit is set only for a valid index, so a page declared without a picture
            // leaves an existing item's image alone.
            if (const int32_t imageIndex = TabImage(*this, *m_pState, image); imageIndex >= 0) {
                tab.mask |= TCIF_IMAGE;
                tab.iImage = imageIndex;
                const auto list = static_cast<LPARAM>(m_pState->tabImageList);
                // The list is attached only if the tab does not have it yet, since setting it
                // makes the control redraw.
                if (ui::SendMessageW(window, TCM_GETIMAGELIST, 0, 0) != list)
                    ui::SendMessageW(window, TCM_SETIMAGELIST, 0, list);
            }
            const auto count =
                static_cast<int32_t>(ui::SendMessageW(window, TCM_GETITEMCOUNT, 0, 0));
            ui::SendMessageW(window, position < count ? TCM_SETITEM : TCM_INSERTITEM,
                             static_cast<WPARAM>(std::min(position, count)),
                             reinterpret_cast<LPARAM>(&tab));
            return;
        }
        default:
            return;
    }
}
