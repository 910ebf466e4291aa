#pragma once
// One widget of the widget table, and the colour-scheme record a widget may
// carry. Records are plain data: the widget system keeps them in one table,
// indexes stay stable while a widget is declared at the same place, and call
// threads read the command fields without a lock.

#include <cstddef>
#include <cstdint>

#include "platform/ui/gdi_types.h"
#include "sdk/vq_widger.h"
#include "sdk/vq_widget_kinds.h"
#include "sdk/vq_widget_table.h"

// State bits kept by the widget system.
inline constexpr uint32_t VQWS_DECLARED = 0x1;          // declared in the current pass
inline constexpr uint32_t VQWS_SIZE_VALID = 0x2;        // also: a value has been shown
inline constexpr uint32_t VQWS_CHECKED = 0x4;           // shown checked or selected
inline constexpr uint32_t VQWS_PARSE_ERROR = 0x8;       // the last text typed did not parse
inline constexpr uint32_t VQWS_HAS_NODE = 0x10;         // bound-node index is meaningful
inline constexpr uint32_t VQWS_SKIP_ARRANGE = 0x20;     // not arranged by this layout
inline constexpr uint32_t VQWS_KEEP_SIZE = 0x40;        // not reset to its requested size
inline constexpr uint32_t VQWS_PARTIAL_BITS = 0xF000;   // (selector + 1) << 12 in a partial pass
inline constexpr uint32_t VQWS_MULTI_LINE = 0x10000;    // the text has several lines
inline constexpr uint32_t VQWS_RECREATE = 0x20000;      // the window is made again
inline constexpr uint32_t VQWS_USER_CHANGED = 0x40000;  // value changed by the user
inline constexpr uint32_t VQWS_EDITED = 0x80000;        // text edited, not yet committed
inline constexpr uint32_t VQWS_FIXED_WIDTH = 0x100000;
inline constexpr uint32_t VQWS_GROUP_FIXED = 0x200000;  // alignment group: width fixed
inline constexpr uint32_t VQWS_WIDTH_CHANGED = 0x400000;
inline constexpr uint32_t VQWS_LAID_OUT = 0x1000000;
inline constexpr uint32_t VQWS_NAMED = 0x4000000;  // given by SetProperty code 21

struct CVQWid {
    int32_t m_nSignature = 0;   // key of texts and place; 0 forces texts and measuring
    int32_t m_nNext = 0;        // next sibling, 0 for none
    int32_t m_nFirstChild = 0;  // 0 for none
    uint32_t m_nOptions = 0;    // option word: ORed into the style; part of the match key
    int32_t m_nTextColour = 0;  // 0 default
    int32_t m_nChildCount = 0;  // children declared so far in this pass
    int32_t m_nPosition = 0;    // among the parent's children in this pass
    int32_t m_nOwnerKey = 0;    // key of the declaring module
    int32_t m_nParent = 0;
    HWND m_hWnd = 0;
    int32_t m_nKind = 0;      // 0: free slot
    int32_t m_nVarIndex = 0;  // bound node in the variable table (with VQWS_HAS_NODE)
    uint32_t m_nFlags = 0;    // declaration flags (VQWF_*)
    uint32_t m_nState = 0;    // VQWS_*
    int32_t m_nValueA = 0;    // columns, minimum, mask ... by kind
    int32_t m_nValueB = 0;    // maximum, preset, opacity ... by kind
    double m_dShown = -1.0;   // value last shown, -1 for none
    int32_t m_nNameKey = 0;
    int32_t m_x = 0;  // relative to the parent's client area (pop-ups: screen)
    int32_t m_y = 0;
    int32_t m_nReqWidth = 0;  // requested (natural or fixed) size
    int32_t m_nReqHeight = 0;
    VQCommandProc m_pMethod = nullptr;
    void* m_pObject = nullptr;
    int32_t m_nParam1 = 0;
    int32_t m_nParam2 = 0;
    int32_t m_nCommandKey = 0;
    int32_t m_nWidth = 0;  // laid-out size
    int32_t m_nHeight = 0;
    int32_t m_nBackColour = 0;   // own background, 0 for none
    int32_t m_nScheme = 0;       // colour-scheme number, 0 for none
    uint32_t m_nOptions2 = 0;    // second option word
    uint32_t m_nOptions3 = 0;    // third option word
    int32_t m_nTitleExtent = 0;  // painted frame title extent, kept across passes
    int32_t m_nLayoutWord = 0;
    uint32_t m_nExtraFlags = 0;    // painter extras: pressed picture at rest, plain menu entry ...
    uint32_t m_nDisplayFlags = 0;  // painter display: text arrows, flat or colourised pictures

    bool IsFree() const { return m_nKind == 0; }
    bool HasNode() const { return (m_nState & VQWS_HAS_NODE) != 0; }
    bool HasCommand() const { return m_pMethod != nullptr; }
};

// Modules read the records handed with input event 8 through sdk/vq_widget_table.h.
static_assert(sizeof(CVQWid) == VQ_WIDGET_RECORD_BYTES);
static_assert(offsetof(CVQWid, m_nParent) == offsetof(CVQWidgetRecordView, m_nParent));
static_assert(offsetof(CVQWid, m_hWnd) == offsetof(CVQWidgetRecordView, m_hWnd));
static_assert(offsetof(CVQWid, m_nKind) == offsetof(CVQWidgetRecordView, m_nKind));
static_assert(offsetof(CVQWid, m_nFlags) == offsetof(CVQWidgetRecordView, m_nFlags));
static_assert(offsetof(CVQWid, m_nFlags) + sizeof(uint32_t) == sizeof(CVQWidgetRecordView));

// A colour-scheme record of 47 words.
struct CVQDraw {
    static constexpr int32_t kWords = 47;
    int32_t m_Words[kWords] = {};
};

// Kinds whose children are items and get no windows.
inline bool VQIsListKind(int32_t kind) {
    return kind == VQW_KIND_COMBO || kind == VQW_KIND_LIST || kind == VQW_KIND_EDIT_COMBO;
}
// The containers the layout arranges even while they have no children.
inline bool VQIsContainerKind(int32_t kind) {
    switch (kind) {
        case VQW_KIND_MAIN:
        case VQW_KIND_GRID:
        case VQW_KIND_FRAME:
        case VQW_KIND_AREA:
        case VQW_KIND_TAB:
        case VQW_KIND_COMMAND_POPUP:
        case VQW_KIND_CONTEXT_POPUP:
        case VQW_KIND_SCROLL:
        case VQW_KIND_SPLITTER:
        case VQW_KIND_HOST:
        case VQW_KIND_MENU_ENTRY:
        case VQW_KIND_DIALOG:
        case VQW_KIND_POPUP:
        case VQW_KIND_CHECK_ENTRY:
        case VQW_KIND_RADIO_ENTRY:
        case VQW_KIND_STACK:
        case VQW_KIND_FLOATING:
        case VQW_KIND_BOX:
            return true;
        default:
            return false;
    }
}
// The alignment-group flag counts only on widgets that hold children: edit
// fields and spinners use the same bit for "positive only".
inline bool VQIsAlignmentGroup(const CVQWid& widget) {
    return (widget.m_nFlags & VQWF_ALIGN_GROUP) &&
           (widget.m_nChildCount > 0 || VQIsContainerKind(widget.m_nKind));
}
inline bool VQIsPopupArea(int32_t kind) {
    return kind == VQW_KIND_COMMAND_POPUP || kind == VQW_KIND_CONTEXT_POPUP;
}
