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
