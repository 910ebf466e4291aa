#pragma once
// Numbers shared by the main program and every module: the general-call codes
// of IVQRoot::RootCall, the flag words of the module calls, the hook kinds,
// the message and tip flags, the operation events and the status codes. The
// codes of the data operations, the motors, the instrument and the run's flag
// words have headers of their own beside this one. Modules are compiled against
// these values: never renumber them.

#include <cstdint>

#include "platform/os/win_constants.h"

// General-call codes (low 16 bits of RootCall's first argument).
enum VQRootCallCode : int32_t {
    VQR_REGISTER_HOOK = 0,
    VQR_PROGRESS = 1,
    VQR_STOP = 2,
    VQR_CONTEXT_MENU = 3,
    VQR_CALL_HOOKS = 4,
    VQR_TEMPLATE_FILE = 5,
    VQR_UNUSED_6 = 6,
    VQR_POST_COMMAND = 7,
    VQR_THREAD_COUNT = 8,
    VQR_AREA_REQUEST = 9,
    VQR_GET_FOLDER = 10,
    VQR_DEFAULT_DATA_FOLDER = 11,
    VQR_IS_GUI_THREAD = 12,
    VQR_STATE_WORD = 13,
    VQR_REFRESH = 14,
    VQR_WIDGET_FROM_WINDOW = 15,
    VQR_CONFIG_FILES = 16,
    VQR_SET_FOCUS_AREA = 17,
    VQR_REBUILD_WIDGETS = 18,
    VQR_STATE_FLAGS = 19,
    VQR_APP_FLAGS = 20,
    VQR_VIDEO_INI_STRUCT = 21,
    VQR_VIEW_STATE = 22,
    VQR_TIME_ESTIMATE = 23,
    VQR_PANE_TIMER = 24,
    VQR_SCRIPT_QUEUE = 25,
    VQR_SCRIPT_DATA = 26,
    VQR_AREA_LOCK = 27,
    VQR_WIDGET_UPDATE_MODE = 28,
    VQR_PANEL_FILE = 29,
    VQR_SAVE_WIDGET_VARS = 30,
    VQR_PROGRAM_FILE = 31,
    VQR_MAIN_WINDOW = 32,
    VQR_CALL_HOOKS_SIMPLE = 33,
    VQR_GET_CONTEXT = 34,
    VQR_VERSION = 35,
    VQR_WIDGET_HELPER_STATE = 36,
    VQR_ACTIVATE_FRAME = 37,
    VQR_MAKE_DIRS = 38,
    VQR_TEMP_FILE = 39,
    VQR_FIND_COMMAND = 40,
    VQR_GUI_INDEX = 41,
    VQR_REFRESH_NOW = 42,
    VQR_CLOSE_OR_LOCK = 43,
    VQR_USER_LEVEL = 44,
    VQR_LOAD_USER = 45,
    VQR_SET_BACKUP_ID = 46,
    VQR_FRAME_INFO = 47,
    VQR_POPUP_TARGET = 48,
    VQR_DATA_LOCK = 49,
    VQR_REGISTER_HOOK2 = 50,
    VQR_FRAME_POPUP = 51,
    VQR_IS_MODULE_LOADED = 52,
    VQR_COMMON_PARAMETERS_FOLDER = 53,
    VQR_ACQUISITION_PARAMETERS_FOLDER = 54,
    VQR_PARALLEL = 55,
    VQR_DISPLAY_OPTIONS = 56,
    VQR_LOG_OUT = 57,
    VQR_UNUSED_58 = 58,
    VQR_BUSY_TIMER = 59,
    VQR_DELAY_REFRESH = 60,
    VQR_SCRIPT_TEXT = 61,
    VQR_SHOW_TIP = 62,
    VQR_DEADLINE = 63,
    VQR_RECORD_INPUT = 64,
    VQR_MOTOR_COUNT = 65,
    VQR_TRANSLATE = 66,
    VQR_SET_HANDLER_PAIR = 67,
    VQR_CONTEXT_FLAGS = 68,
    VQR_CLEAN_FILE_NAME = 69,
    VQR_AREA_QUERY = 70,
    VQR_PREVIEW_STATE = 71,
    VQR_ALLOC_FAILURES = 72,
    VQR_HELP = 73,
    VQR_TEMP_FOLDER = 74,
    VQR_WAIT_AREAS = 75,
    VQR_STORE_FILE = 76,
    VQR_UNDO = 77,
    VQR_OPERATION_EVENT = 78,
    VQR_APP_OPTIONS = 79,
    VQR_LEVEL_NAME = 80,
    VQR_IS_CALL_THREAD = 81,
    VQR_COUNTERS = 82,
    VQR_LAYOUT_INFO = 83,
    VQR_ASK_HOOKS = 84,
    VQR_ANSWER = 85,
    VQR_EXCHANGE_TEXT = 86,
    // A picture of an area into the caller's pixels (sdk/vq_picture.h).
    VQR_PAINT_PICTURE = 87,
    // A picture of an area as an SVG or PDF document (sdk/vq_picture.h).
    VQR_PAINT_VECTOR = 88,
};
inline constexpr int32_t VQR_LAST_CODE = 88;
inline constexpr int32_t VQR_CODE_MASK = 0xFFFF;

// Flags of IVQRoot::CallModule and of the loader behind it.
inline constexpr uint32_t VQM_NAME_IS_KEY = 0x10000;       // the module name is a name key
inline constexpr uint32_t VQM_NAME_IS_SELECTOR = 0x20000;  // the name is a selector ("Detector")
inline constexpr uint32_t VQM_COMMAND_IS_KEY = 0x40000;    // the command is a command key
inline constexpr uint32_t VQM_RELEASE = 0x80000;           // switch the module's hooks off
inline constexpr uint32_t VQM_CUSTOM_ONLY = 0x100000;      // search only the "Custom" folders

// Hook kinds of CVQMethod.
enum VQHookKind : int32_t {
    VQH_PAINT = 0,    // callback(area member record, area, context)
    VQH_BUILDER = 1,  // callback(IVQWidger*, 0, context) with the module as current owner
    VQH_CALL = 2,     // callback(first value, second value, context) -> result
    VQH_CALL2 = 3,
};

// Flag word of CVQStatus.
inline constexpr uint32_t VQS_PREVIEW = 0x1;            // the live preview's context
inline constexpr uint32_t VQS_TREATMENT_PREVIEW = 0x4;  // the treatment preview's context
inline constexpr uint32_t VQS_NO_PROGRESS = 0x8;
// The call runs on a given data: m_nGivenData, with m_nGivenData2 beside it.
inline constexpr uint32_t VQS_GIVEN_DATA = 0x10;
// Any of them: no progress reports.
inline constexpr uint32_t VQS_QUIET = VQS_PREVIEW | VQS_TREATMENT_PREVIEW | VQS_NO_PROGRESS;

// ReportError flags.
inline constexpr uint32_t VQE_REMOVE = 0x1;
inline constexpr uint32_t VQE_WARNING = 0x2;

// ShowMessage flags.
inline constexpr uint32_t VQB_WIDE = 0x1;       // texts are char16_t
inline constexpr uint32_t VQB_TRANSLATE = 0x4;  // translate, "%s" takes the title argument
inline constexpr uint32_t VQB_WARNING = 0x8;
inline constexpr uint32_t VQB_SAFEPLEX = 0x10;  // with VQB_TRANSLATE: the protected mode's title
inline constexpr uint32_t VQB_SECRET = 0x20;    // the text holds a secret: never logged

// Flags of a tip beside the current widget (general call 62).
inline constexpr uint32_t VQTIP_ERROR = 0x1;         // red text
inline constexpr uint32_t VQTIP_NOT_ON_FOCUS = 0x2;  // without VQTIP_ERROR: the focus shows nothing
inline constexpr uint32_t VQTIP_ALWAYS = 0x4;        // shown even without the focus
inline constexpr uint32_t VQTIP_RIGHT_EDGE = 0x8;    // placed at the right edge, not the middle
inline constexpr uint32_t VQTIP_KEEP_EMPTY = 0x10;   // an empty text still declares the panel

// The view-state word of general call 22.
inline constexpr uint32_t VQVS_GRAPH_MODES = 0xF00;  // with VQVS_GRAPH_COMMAND: post "Graph"
inline constexpr uint32_t VQVS_KEEP = 0x10000;       // the area check's word is kept
inline constexpr uint32_t VQVS_GRAPH_COMMAND = 0x20000;
inline constexpr uint32_t VQVS_POPUP_OPEN =
    0x40000;  // a pop-up area is open; only call 22 changes it

// The flags word of a settings file, filled by the operation-event observer
// (events 1 and 2).
inline constexpr uint32_t VQSETF_OBSERVED_TREE = 0x1;   // the tree was written with the observer
inline constexpr uint32_t VQSETF_OBSERVER_FIELD = 0x2;  // the observer's 4-byte field follows

// Modes of general call 26 (script data): bits 8 to 11 of i1; any other
// value reads or writes a node by name.
inline constexpr int32_t VQSD_MODE_MASK = 0xF00;
inline constexpr int32_t VQSD_TEMP_FILE = 0x100;      // a new temporary file name
inline constexpr int32_t VQSD_CURRENT_DATA = 0x200;   // the ID of the current data
inline constexpr int32_t VQSD_SAVED_TO_TEMP = 0x300;  // the data saved into a new temporary file

// Operation events: general call 78 with the event as i1. The program and the
// modules announce what they are about to do; the protected mode, the only
// receiver, answers through the pointers (p1 to p4), never by refusing the call.
enum VQOperationEvent : int32_t {
    VQEV_SETTINGS_FLAGS_READ = 1,   // p1 flags word, p2 open file
    VQEV_SETTINGS_FLAGS_WRITE = 2,  // p1 flags word to fill
    VQEV_SETTINGS_OPEN = 3,         // p1 name, p2 save switch, p3 observer switch
    VQEV_SETTINGS_FIELD = 4,        // p1 open file
    VQEV_START_UP = 5,              // the program starts
    VQEV_SETTINGS_USER = 6,         // p1 user switch
    VQEV_OPTIONS_PANEL = 7,         // the data manager's program options; p1 widget service
    VQEV_TEMPLATES_PANEL = 8,       // the templates panel is built; p1 widget service
    VQEV_TEMPLATES_DIALOG = 9,      // before the templates or methods dialog; i2 its key
    VQEV_TEMPLATES_FOLDER = 10,     // p1 the base folder of templates
    VQEV_PARAMETER_TABLES = 11,     // the parameter tables of a data shown; p1 count or data
    VQEV_SAVE_EVENTS = 12,
    VQEV_SAVE_EVENT_BLOCK = 13,
    VQEV_FILE_WIDGET_OFF = 14,  // i2 file-management index, p1 widget service
    VQEV_FILE_WIDGET_ON = 15,
    VQEV_SAVE_ANNOUNCED = 16,       // a save dialog opens; i2 data ID, p1 status (negative ends it)
    VQEV_OVERWRITE_FILE = 17,       // before overwriting a file; p1 status
    VQEV_FILE_FILTERS = 18,         // a file dialog's filters; i2 bit 0 save, p1 filter flags
    VQEV_OPEN_OTHER_FORMAT = 19,    // opening a file of another format; p1 permission
    VQEV_OPEN_FLAGS = 20,           // after opening a data file; i2 data ID, p1 file flags
    VQEV_COPY_PASTE_FORMATS = 21,   // p1 flag word, p2 copy-format node, p3 paste-format node
    VQEV_PRINT_OR_COPY = 22,        // before printing or copying data; p1 refusal
    VQEV_RUN_METHOD = 23,           // p1 status
    VQEV_RECORD_METHOD = 24,        // p1 refusal
    VQEV_FRAME_MENU_COMMAND = 25,   // i2 key of the frame, p1 status, p2 word 0 cancels
    VQEV_RUN_SCRIPT = 26,           // p1 status
    VQEV_FILE_DIALOG = 27,          // before a file dialog; i2 dialog index, p1 its record
    VQEV_FILE_CHOSEN = 28,          // i2 dialog index, p1 result (1 OK), p2 chosen path
    VQEV_FILE_DROPPED = 29,         // p1 status, p2 path
    VQEV_WINDOW_STYLE = 30,         // p1 extended style of a new widget window
    VQEV_START_FILE = 31,           // p1 answer word (negative refuses), p2 file name
    VQEV_AUDIT_WITH_REASON = 32,    // an auditable operation, with the reason check
    VQEV_AUDIT = 33,                // an audit row without reason check
    VQEV_HEADER_FIELD_COUNT = 34,   // the report's header fields; p1 count
    VQEV_REPORT_AREA = 35,          // the report shows an area; p1 its key
    VQEV_REPORT_TEMPLATE = 36,      // p1 sub-folder, p2 template name, p3 templates folder
    VQEV_REPORT_STAMP = 37,         // p1 a change stamp
    VQEV_FOLDER_DIALOG = 38,        // before a folder dialog; i2 dialog index, p1 folder text
    VQEV_CHECK_PATH = 39,           // i2 dialog index, p1 path, p2 flags
    VQEV_FOLDER_CHOSEN = 40,        // i2 dialog index, p1 result (1 OK), p2 chosen folder
    VQEV_BATCH_EXPORT = 41,         // p1 flags
    VQEV_WORKSPACE_FILE = 42,       // i2 bit 0 save, p1 refusal
    VQEV_SIGN_ON_SAVE = 43,         // p1 signing demanded
    VQEV_SAVE_DIALOG = 44,          // before the save dialog; p1 its record
    VQEV_MAIN_WINDOW = 46,          // the main window is built; p1 status, p2 widget service
    VQEV_SCRIPTING = 47,            // before scripting; p1 status, p2 scripting refused
    VQEV_BACKUP_OPTIONS = 48,       // p1 flag, p2 node path
    VQEV_MEASUREMENT = 49,          // before a measurement; p1 flag, p2 node path
    VQEV_ACQUISITION_STOPPED = 50,  // i2 bit 4 a display spectrum exists, p1 its data ID
    VQEV_PRINT_MODE = 51,           // p1 flag
};

// The file-management dialog indexes (i2 of the file and folder events): 64 + policy.
inline constexpr int32_t VQEV_DIALOG_DATA_OPEN = 64;
inline constexpr int32_t VQEV_DIALOG_DATA_SAVE = 65;
inline constexpr int32_t VQEV_DIALOG_TEMPLATE_OPEN = 66;
inline constexpr int32_t VQEV_DIALOG_TEMPLATE_SAVE = 67;
inline constexpr int32_t VQEV_DIALOG_METHOD_OPEN = 68;
inline constexpr int32_t VQEV_DIALOG_METHOD_SAVE = 69;
inline constexpr int32_t VQEV_DIALOG_SCRIPT_OPEN = 70;
inline constexpr int32_t VQEV_DIALOG_SCRIPT_SAVE = 71;

// Status codes of the hardware layer that modules also pass on.
inline constexpr HRESULT VQ_E_BAD_COMMAND = static_cast<HRESULT>(0x80040203u);
inline constexpr HRESULT VQ_E_INSTRUMENT = static_cast<HRESULT>(0x80040204u);
