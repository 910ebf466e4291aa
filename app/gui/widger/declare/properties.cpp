// SetProperty: right after a declaration a builder sets a property of the
// widget just declared, leaves a word for the next declaration or reads a
// value back. The codes are part of the module interface.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>

#include "app/gui/widger/declare/declare_state.h"
#include "app/gui/widger/widger.h"
#include "platform/ui/window.h"
#include "platform/ui/window_parent.h"
#include "sdk/vq_app_flags.h"

namespace ui = kestrola::ui;

namespace {

// Runs the property codes a builder sends after a declaration. SetProperty converts the two
// numbers, drops calls that must not reach a widget and picks the handler from a table indexed by
// the code. Some handlers change the record at the table's current index, some read from it, and
// others park words in the shared VQDeclareState for the next declaration. The code therefore
// relies on call order: a property belongs to the widget declared last, a parked word to the one
// that follows.
constexpr int32_t kSplitterBar = 9;

struct PropertyArgs {
    int32_t a = 0;
    int32_t b = 0;
    double realA = 0.0;
    VQDeclareState& d;  // the pending words for the next declaration
};

using PropertyHandler = int32_t (*)(CVQWidger& widger, const PropertyArgs& args);

// Truncation toward zero; values beyond int32 but inside uint32 keep their bits
// (keys travel as unsigned numbers too), anything else saturates.
int32_t ToInteger(double value) {
    if (std::isnan(value)) return 0;
    const double truncated = std::trunc(value);
    if (truncated >= std::numeric_limits<int32_t>::min() &&
        truncated <= std::numeric_limits<int32_t>::max())
        return static_cast<int32_t>(truncated);
    if (truncated > 0 && truncated <= std::numeric_limits<uint32_t>::max())
        return static_cast<int32_t>(static_cast<uint32_t>(truncated));
    return truncated > 0 ? std::numeric_limits<int32_t>::max()
                         : std::numeric_limits<int32_t>::min();
}

// The reference goes straight into the table. SetProperty has checked the index by then, but 0
// also gets this far, so handlers that must not act on it test for it themselves.
CVQWid& Current(CVQWidger& widger) {
    return widger.Wid(widger.Table().Current());
}

// Half-height units of the letter "A" for positive sizes, pixels for negative
// ones; a size of more pixels than 32 bits hold is no size (nothing changes).
std::optional<int32_t> SizeInPixels(CVQWidger& widger, int32_t value) {
    const int64_t pixels = value > 0
                               ? static_cast<int64_t>(value) * widger.Build().LetterHeight() / 2
                               : -static_cast<int64_t>(value);
    if (pixels > std::numeric_limits<int32_t>::max()) return std::nullopt;
    return static_cast<int32_t>(pixels);
}

void Redraw(HWND window) {
    if (window) ui::InvalidateRect(window, nullptr, 1);
}

// A 0 leaves that dimension alone, and so does a size that cannot be expressed. The layout is
// invalidated only on a real change, so a builder may repeat the same size in each pass at no
// cost.
int32_t SetSize(CVQWidger& widger, const PropertyArgs& args) {
    CVQWid& widget = Current(widger);
    const int32_t width = widget.m_nReqWidth;
    const int32_t height = widget.m_nReqHeight;
    if (args.a != 0) widget.m_nReqWidth = SizeInPixels(widger, args.a).value_or(width);
    if (args.b != 0) widget.m_nReqHeight = SizeInPixels(widger, args.b).value_or(height);
    const bool changed = width != widget.m_nReqWidth || height != widget.m_nReqHeight;
    if (changed && !(widget.m_nOptions2 & VQWO2_NO_LAYOUT_ON_RESIZE))
        widger.InvalidateLayout(widger.Table().Current());
    return 0;
}

// Without a window the colours are not even stored. The comparison with the old values keeps a
// repeated declaration from repainting the window.
int32_t SetColours(CVQWidger& widger, const PropertyArgs& args) {
    CVQWid& widget = Current(widger);
    if (!widget.m_hWnd) return 0;
    bool changed = false;
    if (args.a != widget.m_nTextColour) {
        widget.m_nTextColour = args.a;
        changed = true;
    }
    if (args.b != widget.m_nBackColour) {
        widget.m_nBackColour = args.b;
        changed = true;
    }
    if (changed) Redraw(widget.m_hWnd);
    return 0;
}

// A 0 does not clear the waiting word, which makes the call a plain read of the current widget's
// flags.
int32_t SetNextOptions(CVQWidger& widger, const PropertyArgs& args) {
    if (args.a != 0) args.d.nextOptions = static_cast<uint32_t>(args.a);
    return widger.Table().Current() == 0 ? 0 : static_cast<int32_t>(Current(widger).m_nFlags);
}

// The window's rectangle where the widget's x and y are measured: the
// parent's client area for a child window, the screen otherwise.
RECT WindowPlace(HWND window) {
    RECT rect{};
    ui::GetWindowRect(window, &rect);
    const HWND parent = ui::GetParent(window);
    const auto style = static_cast<uint32_t>(ui::GetWindowLongPtrW(window, GWL_STYLE));
    // GetParent also returns the owner of a popup window, so the child style decides whether the
    // position is relative. A child at screen 110, 220 in a client area that starts at 100, 200 is
    // at 10, 20.
    if (parent && (style & WS_CHILD)) {
        POINT origin{rect.left, rect.top};
        ui::ScreenToClient(parent, &origin);
        rect = {origin.x, origin.y, origin.x + rect.right - rect.left,
                origin.y + rect.bottom - rect.top};
    }
    return rect;
}

// Lets the callers skip a move to where the window already is, and the repaint that comes with it.
bool IsAt(HWND window, int32_t x, int32_t y, int32_t width, int32_t height) {
    const RECT place = WindowPlace(window);
    return place.left == x && place.top == y && place.right - place.left == width &&
           place.bottom - place.top == height;
}

void MoveEmbeddedPanel(CVQWid& widget) {
    // The corrected place goes to the window only; the record keeps the requested one. A panel
    // above the top edge is pulled down only while part of it still shows: with height 30, y = -10
    // becomes 0 but y = -40 stays.
    const int32_t x = std::max(widget.m_x, 0);
    int32_t y = widget.m_y;
    if (y < 0 && y + widget.m_nHeight > 0) y = 0;
    if (!IsAt(widget.m_hWnd, x, y, widget.m_nWidth, widget.m_nHeight))
        ui::MoveWindow(widget.m_hWnd, x, y, widget.m_nWidth, widget.m_nHeight, 1);
}

int32_t SetPosition(CVQWidger& widger, const PropertyArgs& args) {
    CVQWid& widget = Current(widger);
    // A widget without a size has not been laid out, and its position is not stored either.
    if (widget.m_nWidth == 0 || widget.m_nHeight == 0) return 0;
    widget.m_x = args.a;
    widget.m_y = args.b;
    // Comes before the comparison and the move below, so both work with the anchored coordinates.
    widger.AnchorPosition(widget);
    // With a layout pending the new place is only recorded; the window is not moved from here.
    if (!widget.m_hWnd || widger.Layout().LayoutPending()) return 0;
    if (widget.m_nKind == VQW_KIND_POPUP && (widget.m_nFlags & VQWF_IN_MAIN)) {
        MoveEmbeddedPanel(widget);
        return 0;
    }
    if (!IsAt(widget.m_hWnd, widget.m_x, widget.m_y, widget.m_nWidth, widget.m_nHeight))
        widger.MoveWidgetWindow(widget.m_hWnd, widget.m_x, widget.m_y, widget.m_nWidth,
                                widget.m_nHeight, true, widger.Table().Current());
    // A widget that controls its own visibility is shown here, after the move, so it does not
    // flash up at its old place.
    if ((widget.m_nOptions3 & VQWO3_OWN_VISIBILITY) && !ui::IsWindowVisible(widget.m_hWnd) &&
        widger.ShouldShow(widget))
        ui::ShowWindow(widget.m_hWnd, SW_SHOW);
    return 0;
}

// Makes the current widget the one whose child frames SetWidgetText writes down under the given
// key. Each call starts again at index 0.
int32_t StartFrameRecording(CVQWidger& widger, const PropertyArgs& args) {
    auto& d = args.d;
    d.recordKey = args.a;
    d.recordedWidget = widger.Table().Current();
    d.recordCount = 0;
    return 0;
}

int32_t SetSplitRatio(CVQWidger& widger, const PropertyArgs& args) {
    CVQWid& widget = Current(widger);
    // Needs the untruncated number, since the integer form of a ratio such as 0.25 is 0.
    if (widget.m_nWidth <= kSplitterBar || widget.m_nHeight <= kSplitterBar || args.realA == 0.0)
        return 0;
    const CVQVar* node = widger.Table().BoundNode(widger.Table().Current());
    // The ratio is only a starting value: once the node has an element 0, for instance from an
    // earlier pass, it is left as it is.
    if (!node || (*node)[0].Exists()) return 0;
    // The bar's own thickness is taken off first: a width of 309 and a ratio of 0.25 give 300 to
    // share, 75 and 225. Both parts are cut to whole pixels, so 101 at 0.5 gives 50 and 50.
    const double room = widget.m_nWidth - kSplitterBar;
    const double first = std::trunc(args.realA * room),
                 second = std::trunc(room * (1.0 - args.realA));
    // A ratio that is no number, or whose parts no 32-bit width holds, seeds nothing.
    constexpr double kLow = std::numeric_limits<int32_t>::min();
    constexpr double kHigh = std::numeric_limits<int32_t>::max();
    // Written as a negated range test because comparisons with NaN are false; asking for values
    // outside the range would let NaN through to the casts.
    if (!(first >= kLow && first <= kHigh && second >= kLow && second <= kHigh)) return 0;
    (*node)[0][0] = static_cast<int32_t>(first);
    (*node)[0][1] = static_cast<int32_t>(second);
    widger.RequestFirstLayout();
    return 0;
}

int32_t SetParentWindow(CVQWidger& widger, const PropertyArgs& args) {
    const CVQWid& widget = Current(widger);
    if (widget.m_hWnd && args.a != 0)
        ui::SetParent(widget.m_hWnd, static_cast<HWND>(static_cast<uint32_t>(args.a)));
    return 0;
}

// Asks about the group that is open, not about the current widget, so the answer is also the
// position the next child would take.
int32_t ChildCountOfGroup(CVQWidger& widger, const PropertyArgs& args) {
    const int32_t parent = args.d.parent;
    return widger.IsIndex(parent) ? widger.Wid(parent).m_nChildCount : 0;
}

// Unlike the option words, 0 is stored too; it is the way to end the flags for the declarations
// that follow.
int32_t SetPersistentFlags(CVQWidger&, const PropertyArgs& args) {
    args.d.persistentFlags = static_cast<uint32_t>(args.a);
    return 0;
}

// Bit 2 of the selector asks for the parent; a widget without a valid parent index answers for
// itself.
const CVQWid& SelfOrParent(CVQWidger& widger, int32_t selector) {
    const CVQWid& widget = Current(widger);
    if (!(selector & 2) || !widger.IsIndex(widget.m_nParent)) return widget;
    return widger.Wid(widget.m_nParent);
}

// Bit 1 chooses the width and bit 2 the parent: 0 is the own height, 1 the own width, 2 the
// parent's height and 3 the parent's width.
int32_t ReadSize(CVQWidger& widger, const PropertyArgs& args) {
    const CVQWid& widget = SelfOrParent(widger, args.a);
    return (args.a & 1) ? widget.m_nWidth : widget.m_nHeight;
}

int32_t GateByUserLevel(CVQWidger& widger, const PropertyArgs& args) {
    if (widger.AppFlags() & VQAF_SUPER_USER) return 0;
    const auto gate = static_cast<uint32_t>(args.a);
    const int32_t level = widger.Rights().UserLevel();
    auto& d = args.d;
    // The hiding bit is tested first, so a level that is named in both groups hides the widget
    // rather than disabling it.
    if (gate & VQUserLevelBit(level, 0))
        d.oneShotFlags = VQWF_HIDDEN;
    else if (gate & VQUserLevelBit(level, 1))
        d.oneShotFlags |= VQWF_DISABLED;
    return 0;
}

int32_t SetColourScheme(CVQWidger& widger, const PropertyArgs& args) {
    if (widger.Build().Skin() <= 0) return 0;
    CVQWid& widget = Current(widger);
    // The widget gets its scheme number once and keeps it; later calls replace the colours stored
    // under that number instead of using up new ones.
    if (widget.m_nScheme == 0) widget.m_nScheme = widger.Table().NextSchemeNumber();
    CVQDraw scheme;
    // The sign of the first number travels as a word of its own: -5 and 7 are stored as 1, 5, 7.
    scheme.m_Words[0] = args.a < 0 ? 1 : 0;
    // The most negative value has no positive counterpart: the largest one stands for it.
    auto magnitude = [](int32_t v) {
        return static_cast<int32_t>(
            std::min<int64_t>(std::llabs(v), std::numeric_limits<int32_t>::max()));
    };
    scheme.m_Words[1] = magnitude(args.a);
    scheme.m_Words[2] = magnitude(args.b);
    widger.Table().SetScheme(widget.m_nScheme, scheme);
    return 0;
}

int32_t SetAppModeRule(CVQWidger&, const PropertyArgs& args) {
    args.d.appModeRule = args.a;
    return 0;
}

// Each word is replaced only by a nonzero value, so one can be set without disturbing the other.
int32_t SetNextOptionWords(CVQWidger&, const PropertyArgs& args) {
    auto& d = args.d;
    if (args.a != 0) d.nextOptions2 = static_cast<uint32_t>(args.a);
    if (args.b != 0) d.nextOptions3 = static_cast<uint32_t>(args.b);
    return 0;
}

// Reading clears the mark, so a user's change is reported once and a second call gives 0.
int32_t TakeUserChange(CVQWidger& widger, const PropertyArgs&) {
    if (widger.Table().Current() == 0) return 0;
    CVQWid& widget = Current(widger);
    const auto changed = static_cast<int32_t>(widget.m_nState & VQWS_USER_CHANGED);
    widget.m_nState &= ~VQWS_USER_CHANGED;
    return changed;
}

int32_t SetNextLayoutWord(CVQWidger&, const PropertyArgs& args) {
    args.d.nextLayoutWord = args.a;
    return 0;
}

// Fills in only dimensions that are still 0, so a size set or measured earlier wins. It does not
// ask for a layout, in contrast to SetSize.
int32_t SetDefaultSize(CVQWidger& widger, const PropertyArgs& args) {
    CVQWid& widget = Current(widger);
    if (args.a != 0 && widget.m_nReqWidth == 0)
        widget.m_nReqWidth = SizeInPixels(widger, args.a).value_or(0);
    if (args.b != 0 && widget.m_nReqHeight == 0)
        widget.m_nReqHeight = SizeInPixels(widger, args.b).value_or(0);
    return 0;
}

int32_t ChangeFlags(CVQWidger& widger, const PropertyArgs& args) {
    if (widger.Table().Current() == 0) return 0;
    CVQWid& widget = Current(widger);
    // Setting comes before clearing, so a bit named in both numbers ends up cleared: flags 1 with
    // 6 and 2 give 7 and then 5.
    const uint32_t flags =
        (widget.m_nFlags | static_cast<uint32_t>(args.a)) & ~static_cast<uint32_t>(args.b);
    if (flags == widget.m_nFlags) return 0;
    widget.m_nFlags = flags;
    Redraw(widget.m_hWnd);
    return 0;
}

// The widget is disabled because its value is no longer the user's choice. For a node holding 4
// and a widget value of 3, a first number of 0 gives 4 | 3 = 7, any other gives 4 & 3 = 0.
int32_t ForceBits(CVQWidger& widger, const PropertyArgs& args) {
    CVQWid& widget = Current(widger);
    widget.m_nFlags |= VQWF_DISABLED;
    if (const CVQVar* node = widger.Table().BoundNode(widger.Table().Current())) {
        if (args.a == 0)
            *node |= widget.m_nValueA;
        else
            *node &= widget.m_nValueA;
    }
    return 0;
}

// Uses the selector of ReadSize: bit 1 chooses x over y, bit 2 the parent.
int32_t ReadPlace(CVQWidger& widger, const PropertyArgs& args) {
    const CVQWid& widget = SelfOrParent(widger, args.a);
    return (args.a & 1) ? widget.m_x : widget.m_y;
}

int32_t ChangeThirdOptions(CVQWidger& widger, const PropertyArgs& args) {
    CVQWid& widget = Current(widger);
    // Here clearing comes first, the reverse of ChangeFlags, so a bit named in both numbers ends
    // up set. Two zeros change nothing and simply read the word.
    const uint32_t options =
        (widget.m_nOptions3 & ~static_cast<uint32_t>(args.b)) | static_cast<uint32_t>(args.a);
    if (options != widget.m_nOptions3) {
        widget.m_nOptions3 = options;
        Redraw(widget.m_hWnd);
    }
    return static_cast<int32_t>(options);
}

// The key and the named mark are set independently, and a 0 leaves what is waiting. The index
// returned is that of the widget already declared, not of the one to be named.
int32_t SetNextName(CVQWidger& widger, const PropertyArgs& args) {
    auto& d = args.d;
    if (args.a != 0) d.nextNameKey = args.a;
    if (args.b != 0) d.nextState = VQWS_NAMED;
    return widger.Table().Current();
}

int32_t RunCommandNow(CVQWidger& widger, const PropertyArgs&) {
    const CVQWid& widget = Current(widger);
    if (widget.HasCommand()) widger.ExecuteCommand(widget, 0, 0, widger.Context(0));
    return 0;
}

int32_t SelectNodeElement(CVQWidger& widger, const PropertyArgs& args) {
    CVQVar* node = widger.Table().BoundNode(widger.Table().Current());
    // Swaps the last key of the bound path in place, so the widget points at a sibling element: a
    // path ending in 3 ends in 7 after a call with 7. The count test keeps an empty path from
    // being indexed at -1.
    if (args.a != 0 && node && node->m_nCount > 0) node->m_aKeys[node->m_nCount - 1] = args.a;
    return 0;
}

// The current-frame word is the widget service's, not a widget's: it is set
// even where no widget was declared yet.
int32_t SetCurrentFrame(CVQWidger& widger, const PropertyArgs& args) {
    widger.Build().SetFrameKey(args.a);
    return 0;
}

// The position in this table is the property code, so entries must not be reordered or removed. A
// missing entry would leave a null pointer at the end, which SetProperty would call, since it
// checks only the range.
constexpr std::array<PropertyHandler, VQWP_COUNT> kHandlers = {
    SetSize,           SetColours,          SetNextOptions,
    SetPosition,       StartFrameRecording, SetSplitRatio,
    SetParentWindow,   ChildCountOfGroup,   SetPersistentFlags,
    ReadSize,          GateByUserLevel,     SetColourScheme,
    SetAppModeRule,    SetNextOptionWords,  TakeUserChange,
    SetNextLayoutWord, SetDefaultSize,      ChangeFlags,
    ForceBits,         ReadPlace,           ChangeThirdOptions,
    SetNextName,       RunCommandNow,       SelectNodeElement,
    SetCurrentFrame,
};

}  // namespace

int32_t CVQDeclarations::SetProperty(int32_t code, double a, double b) {
    const VQDeclareState& d = *m_pState;
    // Handled ahead of the tests below, so that it also works after a skipped declaration and
    // outside the target of a partial pass.
    if (code == VQWP_CURRENT_FRAME)
        return SetCurrentFrame(m_Widger, PropertyArgs{ToInteger(a), ToInteger(b), a, *m_pState});
    // The current index still names an earlier widget in these cases, and the property would land
    // on that one. The caller gets 0, which for the reading codes looks like an ordinary value.
    if (d.skipped || (d.partial && !d.insideTarget)) return 0;
    if (code < 0 || code >= static_cast<int32_t>(kHandlers.size()) ||
        !m_Table.IsIndex(m_Table.Current()))
        return 0;
    const PropertyArgs args{ToInteger(a), ToInteger(b), a, *m_pState};
    return kHandlers[static_cast<size_t>(code)](m_Widger, args);
}
