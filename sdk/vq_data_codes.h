#pragma once
// Numbers and records of the data-document operations: the codes of
// IVQRoot::DataOperation, the flags of its save codes and of GetLimits, and
// the records its list and ID-list arguments point at. Modules are compiled
// against these values: never renumber them.

#include <cstdint>

// Codes of IVQRoot::DataOperation (low 16 bits of its first argument).
enum VQDataCode : int32_t {
    VQD_NEW_ID = 0,
    VQD_SHOW = 1,
    VQD_HIDE = 2,
    VQD_NEW_ID_IF_MISSING = 3,
    VQD_UNDO = 4,
    VQD_REDO = 5,
    VQD_RESTORE = 6,
    VQD_BACKUP = 7,
    VQD_BACKUP_REPLACE = 8,
    VQD_BACKUP_TIME = 9,
    VQD_FIND_FILE = 10,
    VQD_CLOSE = 11,
    VQD_SHOW_ACTIVE = 12,
    VQD_REDRAW = 13,
    VQD_SAVE = 14,
    VQD_OPEN = 15,
    VQD_OPEN_SHOW = 16,
    VQD_SAVE_MANY = 17,
    VQD_OPEN_ALL = 18,
    VQD_OPEN_ALL_SHOW = 19,
    VQD_SAVE_NUMBERED = 20,
    VQD_DUPLICATE = 21,
    VQD_EXISTS = 22,
    VQD_RESOLVE = 23,
    VQD_DROP_BACKUPS = 24,
    VQD_HISTORY_PARAMS = 25,
    VQD_HISTORY_ADD = 26,
    VQD_HISTORY_ADD_WIDE = 27,
    VQD_MARK_SAVED = 28,
};

// Data IDs are above the child positions of "Datas": the first one handed out.
inline constexpr int32_t VQ_FIRST_DATA_ID = 4097;

// The child key of "Datas" or "Depends" that a data ID names: a number below
// the first data ID (a missing ID reads 0) names none, where it would select
// a child by its position in the list.
inline constexpr int32_t VQDataKey(int32_t id) {
    return id >= VQ_FIRST_DATA_ID ? id : -1;
}

// Save flags (the integer parameter of codes 14, 17 and 20).
inline constexpr int32_t VQ_SAVE_COMPRESSED = 0x1;
inline constexpr int32_t VQ_SAVE_KEEP_NAMES = 0x2;  // "File" and "Title" stay as they were
inline constexpr int32_t VQ_SAVE_AS_SPECTRUM = 0x4;
inline constexpr int32_t VQ_SAVE_NO_BACKUPS = 0x8;
inline constexpr int32_t VQ_SAVE_KEEP_FILE = 0x10;  // the written data keeps its old "File"
inline constexpr int32_t VQ_SAVE_SIGNED = 0x20;
// The save flags a native data file records.
inline constexpr int32_t VQ_FILE_FLAG_MASK =
    VQ_SAVE_COMPRESSED | VQ_SAVE_AS_SPECTRUM | VQ_SAVE_NO_BACKUPS | VQ_SAVE_SIGNED;

// Flags of IVQRoot::GetLimits.
inline constexpr int32_t VQL_DISPLAY = 0x1;
inline constexpr int32_t VQL_HALF_STEP = 0x2;
inline constexpr int32_t VQL_ENDS = 0x8;
inline constexpr int32_t VQL_KEEP_ZERO_SPAN = 0x10;
inline constexpr int32_t VQL_FIT_NORMA = 0x40;
inline constexpr int32_t VQL_LOW_OUTSIDE = 0x100;
inline constexpr int32_t VQL_HIGH_OUTSIDE = 0x200;
inline constexpr int32_t VQL_NO_ZERO = 0x400;
inline constexpr int32_t VQL_ENDS_LAST = 0x1000;

// The ID list of the many-data codes (17 to 19): IDs in, or IDs out with
// their count. The caller owns the arrays.
struct VQIdList {
    int32_t* ids = nullptr;
    int32_t size = 0;
    int32_t* filled = nullptr;
};

// One named value of a history parameter list (codes 7, 8 and 25).
struct VQNamedValue {
    const char* name = nullptr;
    int32_t kind = 0;  // VQ_INT, VQ_DOUBLE, VQ_TEXT or VQ_WTEXT; others are skipped
    union {
        int32_t i;
        double d;
        const char* text;
        const char16_t* wtext;
    } value{};
};

struct VQNamedValueList {
    int32_t count = 0;
    const VQNamedValue* items = nullptr;
};
