#pragma once
// What the GUI build keeps. Internal to the pass part.

#include <atomic>
#include <string>

#include "app/gui/widger/pass/gui_build.h"
#include "app/gui/widger/widger.h"

struct VQGuiBuildState {
    ~VQGuiBuildState();

    // Interface settings, read anew on every build.
    uint32_t appMode = 0;
    int32_t skin = 0;
    uint32_t skinMode = 0;
    int32_t skinRadius = 7;
    int32_t frameStyle = 0;
    int32_t menuRadius = 0;
    uint32_t displayFlags = 0;
    CVQDraw popupScheme;
    CVQDraw mainScheme;
    int32_t frameKey = 0;

    // Requests set from outside.
    std::atomic<bool> fontRequest{false};
    std::atomic<bool> redrawAllRequest{false};
    std::atomic<bool> declarationReset{false};

    // Change detection of the builds.
    bool firstBuild = true;
    bool profileFontsDone = false;
    int32_t fontSizeSeen = 0;
    uint32_t lastSkinMode = 0;
    int32_t lastSkin = 0;

    // The four interface fonts (deleted with the widget system once SetupFonts made them).
    HFONT fonts[4] = {};
    HFONT smallFont = 0;
    bool ownsFonts = false;
    HFONT letterFont = 0;
    int32_t letterHeight = 0;

    // Template sets of the current frame and of the right panel.
    std::u16string frameTemplateSet;
    int32_t frameTemplateNumber = 0;
    std::u16string panelTemplateSet;
    int32_t panelTemplateNumber = 0;
};
