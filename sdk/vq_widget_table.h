#pragma once
// The widget table as the widget system hands it to the input-event handler
// (general call 64, event 8): the records in index order, 0 the root,
// VQ_WIDGET_RECORD_BYTES apart, with the widget count beside it. Modules read
// a record's leading fields through VQReadWidgetRecord; the rest of a record
// is the widget system's own. A table handed to a handler lives only for that
// call, on the GUI thread.
//
// The fields below and the record size are fixed for a layout version: a
// change to them raises VQ_WIDGET_TABLE_VERSION, and the widget system's build
// fails while its records do not match them.
//
// Event 8 (general call 64) as the widget system sends it while its "Log"
// option is set, with i1 = 8 and i2 = n:
//   - a widget n declared: p1 none, p2 none, p3 its tooltip as shown (a wide
//     text), or none when it has no tooltip;
//   - a message on widget n: p1 the message (MSG), p2 the table, p3 the
//     address of the widget count;
//   - Ctrl+W pressed: n = -1, p1 the message, p2 the table, p3 the count's address.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/os/win_constants.h"

inline constexpr int32_t VQ_WIDGET_TABLE_VERSION = 1;
inline constexpr int32_t VQ_INPUT_EVENT_WIDGETS = 8;
inline constexpr size_t VQ_WIDGET_RECORD_BYTES = 168;

// The leading fields of a widget record, in their order.
struct CVQWidgetRecordView {
    int32_t m_nSignature = 0;
    int32_t m_nNext = 0;        // next sibling, 0 for none
    int32_t m_nFirstChild = 0;  // 0 for none
    uint32_t m_nOptions = 0;
    int32_t m_nTextColour = 0;
    int32_t m_nChildCount = 0;
    int32_t m_nPosition = 0;
    int32_t m_nOwnerKey = 0;  // key of the declaring module
    int32_t m_nParent = 0;    // 0: the root
    HWND m_hWnd = 0;          // 0 while the widget has no window
    int32_t m_nKind = 0;      // VQW_KIND_*, 0 for a free slot
    int32_t m_nVarIndex = 0;
    uint32_t m_nFlags = 0;  // declaration flags (VQWF_*)
};

// Record index of a table handed with event 8; an empty view for a null table
// or an index outside 0 ... count - 1.
inline CVQWidgetRecordView VQReadWidgetRecord(const void* table, int32_t count, int32_t index) {
    CVQWidgetRecordView view;
    if (!table || index < 0 || index >= count) return view;
    std::memcpy(&view,
                static_cast<const unsigned char*>(table) +
                    static_cast<size_t>(index) * VQ_WIDGET_RECORD_BYTES,
                sizeof(view));
    return view;
}
