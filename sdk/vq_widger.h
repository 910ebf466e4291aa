#pragma once
// The widget service: GUI builder hooks declare their widgets through it on
// every GUI pass, one AddWidget per widget, then SetCommand and SetProperty
// calls that apply to the widget just declared.
//
// Rules of the boundary: called on the GUI thread only, inside a builder hook;
// texts and paths are read during the call and not kept; the command object
// must outlive the program's widgets.

#include <cstdint>

struct CVQStatus;
class CVQVar;

// A widget command: (object, parameter 1, parameter 2, context) -> result.
using VQCommandProc = int32_t (*)(void* object, int32_t param1, int32_t param2, CVQStatus* ctx);

inline constexpr uint32_t VQW_WIDE_TEXT = 0x80000000u;  // text and tip are char16_t

// Codes of IVQWidger::SetProperty; each acts on the widget declared last,
// except VQWP_CURRENT_FRAME, which sets a word of the widget service.
enum VQWidgetProperty : int32_t {
    VQWP_SIZE = 0,          // natural size or stored width
    VQWP_COLOURS = 1,       // text and background colour
    VQWP_NEXT_OPTIONS = 2,  // option word of the next widget
    VQWP_POSITION = 3,      // position of a dialog or pop-up
    // Starts recording the names of the frames declared directly inside the
    // widget declared last, under "Widgets"/"Temp"/"Frames"/<a>.
    VQWP_RECORD_FRAME = 4,
    VQWP_SPLIT_RATIO = 5,
    VQWP_PARENT_WINDOW = 6,
    VQWP_GROUP_CHILD_COUNT = 7,
    VQWP_PERSISTENT_FLAGS = 8,
    VQWP_READ_SIZE = 9,
    VQWP_USER_LEVEL = 10,
    VQWP_COLOUR_SCHEME = 11,
    VQWP_APP_MODE_RULE = 12,
    VQWP_NEXT_OPTION_WORDS = 13,  // second option word of the next widget
    VQWP_TAKE_USER_CHANGE = 14,
    VQWP_NEXT_LAYOUT = 15,  // layout word of the next widget
    VQWP_DEFAULT_SIZE = 16,
    VQWP_CHANGE_FLAGS = 17,
    VQWP_FORCE_BITS = 18,
    VQWP_READ_PLACE = 19,
    VQWP_THIRD_OPTIONS = 20,
    VQWP_NEXT_NAME = 21,
    VQWP_RUN_COMMAND = 22,
    VQWP_SELECT_ELEMENT = 23,
    // The current-frame word: the name key of the frame a builder is about
    // to declare (a); it records nothing.
    VQWP_CURRENT_FRAME = 24,
    VQWP_COUNT = 25,
};

class IVQWidger {
public:
    // text and tip are narrow, or char16_t with VQW_WIDE_TEXT in flags; node,
    // image and tip may be null. Returns the window handle, 0 when none yet.
    virtual int32_t AddWidget(int32_t kind, const void* text, CVQVar* node, uint32_t flags,
                              int32_t valueA, int32_t valueB, const char* image,
                              const void* tip) = 0;
    // Binds a command to the widget just declared; the key is the name key of
    // the command's binding text plus the owning module's key.
    virtual int32_t SetCommand(void* object, VQCommandProc method, int32_t param1, int32_t param2,
                               int32_t commandKey) = 0;
    virtual int32_t SetProperty(int32_t code, double a, double b) = 0;

protected:
    ~IVQWidger() = default;
};
