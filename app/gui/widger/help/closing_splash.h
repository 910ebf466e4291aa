#pragma once
// "Kestrola is closing, please wait..." in a small top-most window while the
// program shuts down, when that takes longer than half a second. Shutdown
// runs on the GUI thread and must not pump its event queue while modules are
// torn down, so the splash is driven by the ticks of shutdown: the first tick
// after the delay shows it, every tick repaints it at once.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/ui/gdi_types.h"

class CVQClosingSplash {
public:
    static constexpr uint32_t kDelayMs = 500;
    static constexpr COLORREF kBack = 0xCF914D;
    static constexpr COLORREF kInk = 0xF0F0F0;
    static constexpr const char* kText = "Kestrola is closing, please wait...";

    struct Hooks {
        std::function<std::u16string(const char* text)> translate;  // as shown to the user
        std::function<HFONT()> font;                                // the interface font
        std::function<uint32_t()> now;                              // ms; the tick count
    };

    explicit CVQClosingSplash(Hooks hooks);
    ~CVQClosingSplash();
    CVQClosingSplash(const CVQClosingSplash&) = delete;
    CVQClosingSplash& operator=(const CVQClosingSplash&) = delete;

    // The main loop has ended and shutdown begins; an embedded program shows none.
    void Start(bool embedded);
    // After each shutdown step and while shutdown waits.
    void Tick();
    // Shutdown is over: the splash goes.
    void Stop();

    bool Running() const { return m_bRunning; }
    HWND Window() const;
    int32_t TimesShown() const { return m_nShown; }

private:
    void Show();

    Hooks m_Hooks;
    bool m_bRunning = false;
    bool m_bShownOnce = false;
    uint32_t m_nStart = 0;
    int32_t m_nShown = 0;
};
