#include "app/gui/widger/windows/windows_kinds.h"

#include "platform/ui/ui_constants.h"

namespace {

constexpr char16_t kGui[] = u"VQGui";
constexpr char16_t kArea[] = u"VQArea";
constexpr char16_t kFrame[] = u"VQFrame";
constexpr char16_t kButton[] = u"button";
constexpr char16_t kStatic[] = u"static";
constexpr char16_t kCombo[] = u"combobox";
// An image that lends its picture to the row it opens.
constexpr uint32_t kRowPicture = VQWF_HIDDEN | VQWF_TITLE_LINE | VQWF_STRETCH_X | VQWF_STRETCH_Y;

// Labels become owner-drawn buttons under skins that paint them, and when
// their text wraps into a fixed width (a static cannot wrap it the same way).
VQWindowRecipe LabelRecipe(const CVQWidger& widger, const CVQWid& widget, bool variant) {
    const uint32_t align = widget.m_nOptions & VQWO_ALIGN_MASK;
    const bool skinned = (widger.Build().SkinMode() & VQSKIN_OWNER_LABELS) != 0 &&
                         (variant ? align == 0 : (align == 0 || align == VQWO_ALIGN_RIGHT));
    const bool wrapped = (widget.m_nState & VQWS_FIXED_WIDTH) != 0;
    if (skinned || wrapped) return {kButton, 0, BS_OWNERDRAW};
    if (variant) return {kStatic, 0, 0x301};
    const uint32_t ex = align != 0 ? WS_EX_NOPARENTNOTIFY : 0;
    return {kStatic, ex, (widget.m_nState & VQWS_MULTI_LINE) ? 0x100u : 0x300u};
}

VQWindowRecipe GridRecipe(const CVQWidger& widger, const CVQWid& widget) {
    const bool inImage = widger.IsIndex(widget.m_nParent) &&
                         widger.Wid(widget.m_nParent).m_nKind == VQW_KIND_IMAGE &&
                         (widget.m_nFlags & kRowPicture) == kRowPicture;
    return {kGui, inImage ? WS_EX_NOPARENTNOTIFY : 0, 0};
}

VQWindowRecipe PopupRecipe(const CVQWid& widget) {
    if (widget.m_nValueB == 256) return {kGui, 0, WS_POPUP};
    if (widget.m_nValueB == 255) return {kGui, 0, WS_POPUP | WS_BORDER};
    return {kGui, WS_EX_LAYERED, WS_POPUP | WS_BORDER};
}

VQWindowRecipe ControlRecipe(const CVQWidger& widger, const CVQWid& widget) {
    const uint32_t flags = widget.m_nFlags;
    const uint32_t skin = widger.Build().SkinMode();
    switch (widget.m_nKind) {
        case VQW_KIND_EDIT:
            return {u"edit", (widget.m_nOptions3 & VQWO3_NO_EDGE) ? 0u : WS_EX_CLIENTEDGE,
                    ES_AUTOHSCROLL};
        case VQW_KIND_CHECK: {
            const bool ownerDrawn = (skin & VQSKIN_OWNER_CHECKS) && !(flags & VQWF_PLAIN_CHECK);
            return {kButton, 0, BS_CHECKBOX | BS_MULTILINE | (ownerDrawn ? BS_OWNERDRAW : 0u)};
        }
        case VQW_KIND_RADIO:
            return {kButton, 0,
                    (skin & VQSKIN_OWNER_CHECKS) ? BS_OWNERDRAW | BS_MULTILINE
                                                 : BS_RADIOBUTTON | BS_MULTILINE};
        case VQW_KIND_COMBO:
            return {kCombo, 0, CBS_DROPDOWNLIST | CBS_HASSTRINGS | WS_VSCROLL};
        case VQW_KIND_SPINNER:
            return {u"msctls_updown32", 0, UDS_HOTTRACK};
        case VQW_KIND_SLIDER:
            return {u"msctls_trackbar32", 0,
                    TBS_BOTH | TBS_NOTICKS | ((skin & VQSKIN_FIXED_THUMB) ? TBS_FIXEDLENGTH : 0u)};
        case VQW_KIND_TAB:
            return {u"SysTabControl32", 0, 0};
        case VQW_KIND_PROGRESS:
            return {u"msctls_progress32", 0, 0};
        case VQW_KIND_COLOUR_LIST:
            return {kCombo, 0, CBS_OWNERDRAWFIXED | CBS_DROPDOWNLIST};
        case VQW_KIND_ANIMATION:
            return {u"SysAnimate32", 0, ACS_TRANSPARENT | ACS_AUTOPLAY};
        case VQW_KIND_LIST:
            return {u"listbox", WS_EX_CLIENTEDGE,
                    LBS_NOTIFY | LBS_HASSTRINGS | LBS_USETABSTOPS | LBS_NOINTEGRALHEIGHT |
                        WS_VSCROLL | WS_HSCROLL};
        case VQW_KIND_EDIT_COMBO:
            return {kCombo, 0,
                    CBS_DROPDOWN | CBS_AUTOHSCROLL | CBS_HASSTRINGS | CBS_NOINTEGRALHEIGHT |
                        WS_VSCROLL};
        case VQW_KIND_FRAMED_LABEL:
            return {kStatic, WS_EX_STATICEDGE, 0x300};
        default:
            return {kGui, 0, 0};
    }
}

}  // namespace

VQWindowRecipe VQWindowRecipeFor(const CVQWidger& widger, int32_t index) {
    const CVQWid& widget = widger.Wid(index);
    const uint32_t flags = widget.m_nFlags;
    switch (widget.m_nKind) {
        case VQW_KIND_MAIN:
            return {kGui, 0, WS_OVERLAPPEDWINDOW};
        case VQW_KIND_BUTTON:
        case VQW_KIND_LINK:
            return {kButton, 0, BS_OWNERDRAW};
        case VQW_KIND_LABEL:
            return LabelRecipe(widger, widget, false);
        case VQW_KIND_SMALL_LABEL:
            return LabelRecipe(widger, widget, true);
        case VQW_KIND_FRAME:
            return {kFrame, 0, 0};
        case VQW_KIND_IMAGE_BUTTON:
        case VQW_KIND_TOGGLE:
        case VQW_KIND_COLLAPSE:
        case VQW_KIND_IMAGE:
        case VQW_KIND_FOLD_IMAGE:
            return {kButton, WS_EX_NOPARENTNOTIFY, BS_OWNERDRAW | BS_BITMAP};
        case VQW_KIND_AREA:
            return {kArea, WS_EX_NOPARENTNOTIFY, 0};
        case VQW_KIND_COMMAND_POPUP:
        case VQW_KIND_CONTEXT_POPUP:
            return {kArea, 0, WS_POPUP};
        case VQW_KIND_DATA_BUTTON:
            return {kButton, 0, BS_PUSHLIKE | BS_OWNERDRAW};
        case VQW_KIND_SCROLL:
            return {kGui, (flags & VQWF_COMPACT) ? WS_EX_CLIENTEDGE : 0u, 0};
        case VQW_KIND_HOST:
            return {kGui, 0, WS_CLIPSIBLINGS};
        case VQW_KIND_MENU_ENTRY:
        case VQW_KIND_CHECK_ENTRY:
        case VQW_KIND_RADIO_ENTRY:
            return {kButton, 0, BS_OWNERDRAW | BS_BITMAP};
        case VQW_KIND_DIALOG:
            return {kGui, (flags & VQWF_IN_MAIN) ? WS_EX_TOPMOST : 0u,
                    WS_CAPTION | ((flags & VQWF_NO_SYSTEM_MENU) ? 0u : WS_SYSMENU)};
        case VQW_KIND_SEPARATOR:
        case VQW_KIND_BOX:
            return {kGui, 0, 0};
        case VQW_KIND_POPUP:
            return PopupRecipe(widget);
        case VQW_KIND_WEB:
            return {kGui, 0, 0};
        case VQW_KIND_FLOATING:
            return {kGui, (flags & VQWF_COMPACT) ? 0u : WS_EX_TOOLWINDOW,
                    WS_POPUP | WS_OVERLAPPEDWINDOW};
        case VQW_KIND_GRID:
        case VQW_KIND_SPLITTER:
        case VQW_KIND_STACK:
            return GridRecipe(widger, widget);
        default:
            break;
    }
    if (widget.m_nKind < VQW_KIND_MAIN || widget.m_nKind > VQW_KIND_LAST)
        return {kStatic, 0, SS_CENTERIMAGE};
    return ControlRecipe(widger, widget);
}
