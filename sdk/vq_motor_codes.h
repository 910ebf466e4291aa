#pragma once
// Numbers of the motor service: the mode bits of a motor entry in the
// configuration tree ("Hardware"/"Motors"/<motor>/<entry>/"Mode"), the value
// forms and the flags of IVQRoot::MoveMotor and MoveStage. Modules are
// compiled against these values: never renumber them.

#include <cstdint>

// Mode bits of a motor entry.
inline constexpr int32_t VQMM_ABSENT = 0x1;  // cannot be resolved; a missing "Mode" counts as set
inline constexpr int32_t VQMM_HOMING = 0x2;  // goes home first while its position is not valid
inline constexpr int32_t VQMM_MANUAL = 0x8;  // the operator moves it
inline constexpr int32_t VQMM_SIMULATED = 0x20;  // simulated with bit 0 of "Hardware"/"RunMode"
inline constexpr int32_t VQMM_ENTRY_MODULES = 0x200;  // each table entry selects a module
inline constexpr int32_t VQMM_EXTRA_EVENT = 0x40000;  // one more "Motor" event after every step
inline constexpr int32_t VQMM_DISABLED = 0x200000;    // reads 1000 steps and never moves
inline constexpr int32_t VQMM_NO_WRITE_BACK = 0x800000;
inline constexpr int32_t VQMM_SILENT = 0x10000000;
inline constexpr int32_t VQMM_INVERTED =
    static_cast<int32_t>(0x80000000u);  // module gets 1 - steps

// Value forms: the low byte of the flags of MoveMotor (the result) and
// MoveStage (the targets).
enum VQMotorForm : uint32_t {
    VQMF_VALUE = 0,
    VQMF_STEPS = 1,
    VQMF_VISIBLE_ENTRY = 2,  // counting only the table entries that are not hidden
    VQMF_ENTRY_INDEX = 3,
};
inline constexpr uint32_t VQMS_FORM_MASK = 0xFF;

// Flags of MoveMotor and MoveStage.
inline constexpr uint32_t VQMS_NO_WAIT = 0x100;
inline constexpr uint32_t VQMS_CONTEXT_7 = 0x800;
inline constexpr uint32_t VQMS_BY_KEY = 0x1000;  // names are given as name keys
inline constexpr uint32_t VQMS_REFRESH = 0x2000;
inline constexpr uint32_t VQMS_AT_ONCE = 0x4000;
inline constexpr uint32_t VQMS_NOT_VALID = 0x8000;
inline constexpr uint32_t VQMS_THIN = 0x10000;
inline constexpr uint32_t VQMS_LASER_OFFSET = 0x20000;
// MoveMotor: the form of the given value (none of them: a physical value).
inline constexpr uint32_t VQMS_GIVEN_STEPS = 0x40000;
inline constexpr uint32_t VQMS_GIVEN_VISIBLE_ENTRY = 0x80000;
inline constexpr uint32_t VQMS_GIVEN_ENTRY_INDEX = 0xC0000;
inline constexpr uint32_t VQMS_GIVEN_FORM_MASK = 0xC0000;
inline constexpr uint32_t VQMS_RESEND = 0x100000;
inline constexpr uint32_t VQMS_ASK_OPERATOR = 0x200000;
inline constexpr uint32_t VQMS_WAIT_ON_GUI = 0x400000;
inline constexpr uint32_t VQMS_STOP = 0x800000;
inline constexpr uint32_t VQMS_NO_BACKLASH = 0x1000000;
inline constexpr uint32_t VQMS_STORE_1 = 0x2000000;
inline constexpr uint32_t VQMS_STORE_2 = 0x4000000;
inline constexpr uint32_t VQMS_LAST_STEP = 0x8000000;  // set by the service on a move's last step
inline constexpr uint32_t VQMS_SILENT = 0x10000000;
inline constexpr uint32_t VQMS_BUSY_UP = 0x20000000;
inline constexpr uint32_t VQMS_BUSY_DOWN = 0x40000000;

// The target of a move home.
inline constexpr int32_t VQ_HOME_STEPS = -100000000;
