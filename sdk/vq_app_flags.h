#pragma once
// The two flag words of a run: the start flags (the argument of
// CreateApplication, set by the command line or an embedding host) and the
// application flags (read and changed by modules with general call 20), and
// the module-mode word of the data tree.
// Modules and hosts are compiled against these values: never renumber them.

#include <cstdint>

// The word "Info"/"Modules" of the current data root.
inline constexpr int32_t VQIM_CONFIGURATION = 0x1;         // configuration mode
inline constexpr int32_t VQIM_SERVICE = 0x2;               // service mode
inline constexpr int32_t VQIM_MAINTENANCE_HIDDEN = 0x800;  // the "Maintenance" right tab is hidden

// The application-mode word "Info"/"AppMode" of the current data, as the
// widget system reads it.
inline constexpr uint32_t VQAM_HOT_OFF_TREATMENTS = 0x20;     // treatment buttons lose the hot look
inline constexpr uint32_t VQAM_HOT_OFF_OTHERS = 0x2000;       // other buttons lose it
inline constexpr uint32_t VQAM_DISPLAY_BIT_2 = 0x10000;       // bit 2 of the hooks' display flags
inline constexpr uint32_t VQAM_RESTRICT_FRAMES = 0x10000000;  // restricted frames may hide

// The mode word "Info"/"Mode" of the current data.
inline constexpr int32_t VQDM_HELP = 0x1;      // help mode: buttons and images run nothing
inline constexpr int32_t VQDM_PER_ITEM = 0x4;  // treatment commands run per item of the area

// The display option word (general call 56).
inline constexpr int32_t VQDO_COMMAND_TIMING = 0x10;  // a command's milliseconds go to the pane

// The core state word (general call 19). Mouse moves check the areas and
// GUI passes run at most every 300 ms.
inline constexpr uint32_t VQCS_DRAG_AREA_CHECKS = 0x2;

// Start flags.
enum VQStartFlag : uint32_t {
    VQSF_REGISTER = 0x1,            // "Register": the file-type check runs with its force switch
    VQSF_RETURN_AFTER_SETUP = 0x4,  // CreateApplication returns right after the set-up
    VQSF_MULTI = 0x8,               // "Multi": no single-instance check, temporary files kept
    VQSF_NO_REGISTER = 0x10,        // "NoRegister": no file-type check
    VQSF_DEFAULT = 0x20,            // "Default": with 0x40, the shared settings named "Default"
    VQSF_READ_SHARED = 0x40,        // "ReadO": the shared settings files are read at start-up
    VQSF_CORRECT_STAMPS = 0x80,     // "Correct": sub-tree reads get fresh change stamps
    VQSF_EMBEDDED = 0x100,          // embedded start with a parent window
    VQSF_NO_MAIN_LOOP = 0x200,      // the host runs the messages; temporary files kept
    VQSF_NO_RIGHTS_MODULE = 0x400,  // "NOSupPRV": the user-rights module is not loaded
    VQSF_LOG = 0x1000,              // "Log": read by the widget system's input handling
};
// Added on the embedded road: no file-type check, no user-rights module.
inline constexpr uint32_t VQSF_EMBEDDED_START = VQSF_NO_REGISTER | VQSF_NO_RIGHTS_MODULE;
// Added to CreateApplication's answer when it refuses the call.
inline constexpr uint32_t VQSF_REFUSED = 0x400;

// Application flags.
enum VQAppFlag : uint32_t {
    VQAF_NO_IDLE = 0x1,      // no idle work; every update pass a full one; main window hidden
    VQAF_RECORDING = 0x8,    // method recording
    VQAF_MODULES = 0x10,     // kept for the modules; cleared by every log-in
    VQAF_SHOW_ONCE = 0x20,   // widget values are shown once
    VQAF_SUPER_USER = 0x40,  // "SuperUser"
    VQAF_LOGGED_IN = 0x80,
    VQAF_PROFILE = 0x100,  // a profile is chosen
    VQAF_POPUPS_STAY = 0x200,
    VQAF_NO_ACQUISITION = 0x400,    // "Treatment": acquisition folders skipped, motors answer 0
    VQAF_SAVE_LANGUAGE = 0x800,     // "SaveLang"
    VQAF_MOTOR_GEOMETRY = 0x2000,   // the geometry's first two values come from the motors
    VQAF_ADMIN = 0x4000,            // "Admin": user levels start at 0
    VQAF_CONFIG = 0x10000,          // "Config": "Info"/"Modules" bits 0 and 1 kept at start-up
    VQAF_NO_INIT = 0x20000,         // "NoInit"
    VQAF_START_FILE = 0x40000,      // a start file was named
    VQAF_EMBEDDED = 0x80000,        // runs embedded in a host window
    VQAF_STAT = 0x400000,           // "Stat"
    VQAF_QC = 0x800000,             // "QC"
    VQAF_CFR = 0x1000000,           // "CFR": history records the user and level
    VQAF_ZONE_NAME = 0x2000000,     // time stamps carry the standard time zone's name
    VQAF_SHOW_PP_TAB = 0x20000000,  // "ShowPPTab"
};
