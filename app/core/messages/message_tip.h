#pragma once
// Tips beside widgets (general call 62): a small floating panel above the
// widget the GUI build declared last, shown while that widget has the focus.
// Declared on the GUI build through the widget service, like every panel.

#include <cstdint>

#include "sdk/vq_codes.h"
#include "sdk/vq_drawer.h"
#include "sdk/vq_widger.h"

// What a tip needs to know of the widget system's widgets and windows.
class IVQTipAnchors {
public:
    virtual ~IVQTipAnchors() = default;
    // The widget declared last in the current build.
    virtual int32_t CurrentWidget() = 0;
    virtual uint32_t WidgetState(int32_t widget) = 0;
    virtual int32_t Parent(int32_t widget) = 0;
    // 0 when there is none.
    virtual int32_t FirstChild(int32_t widget) = 0;
    virtual int32_t NextSibling(int32_t widget) = 0;
    // True when the widget has a visible window; its edges in the coordinates
    // of SetProperty code 3, and whether it has the keyboard focus.
    virtual bool VisibleWindow(int32_t widget, RECT* rect, bool* focused) = 0;
    virtual bool IsWindowVisible(HWND window) = 0;
    virtual void HideWindow(HWND window) = 0;
};

// Declares the tip (flags VQTIP_* of sdk/vq_codes.h); a click on it sets bit 0 of *answerWord (may
// be null). Returns 0.
int32_t VQShowTip(IVQWidger& widger, IVQTipAnchors& anchors, uint32_t flags, const char* text,
                  int32_t* answerWord);
