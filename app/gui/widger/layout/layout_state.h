#pragma once
// What the widget system keeps for window creation, natural sizes, tooltips,
// list and tab items and the layout, and the helpers these files share.

#include <array>
#include <map>
#include <string>
#include <vector>

#include "app/gui/widger/widger.h"

struct CVQWidger::LayoutState {
    static constexpr int32_t kCustomColours = 32;
    static constexpr uint32_t kUnsetColour = 0xFFFFFF;

    HDC measureDc = 0;        // memory context that measures texts
    int32_t fixedCount = 0;   // widgets whose width a stored setting fixed
    int32_t titleHeight = 0;  // title line of frames, last measured
    int32_t areaMargin = 0;   // inner margin of graph areas
    bool tooltipsOff = false;

    // Flow limits (0 or 1) and the breaks flowing containers needed in the attempt.
    int32_t lineLimit = 0;
    int32_t columnLimit = 0;
    int32_t lineBreaksNeeded = 0;
    int32_t columnBreaksNeeded = 0;
    int32_t lastAttempt = 0;
    int32_t lastDeclarations = -1000000;
    SIZE lastClient{0, 0};

    std::array<uint32_t, kCustomColours> customColours;
    std::map<char16_t, int32_t> accelerators;  // Ctrl+ letter -> widget index

    HBITMAP icon = 0;
    HWND webControl = 0;
    bool iconTried = false;

    // Column widths and row heights of each container's last arrangement
    // (before splitter changes), and the changes a splitter applies.
    struct Grid {
        std::vector<int32_t> columns;
        std::vector<int32_t> rows;
    };
    std::map<int32_t, Grid> grids;
    std::map<int32_t, Grid> splitDeltas;

    LayoutState() { customColours.fill(kUnsetColour); }
    // The icon and the measuring context go with the widget system.
    ~LayoutState();
    LayoutState(const LayoutState&) = delete;
    LayoutState& operator=(const LayoutState&) = delete;
};

// Kinds whose windows are the list items' owners or hold items, and the
// containers the layout arranges.
bool VQIsContainerKind(int32_t kind);

// The children a container lays out: the first child-count entries of its
// sibling chain, less hidden frames and widgets kept out of the layout.
std::vector<int32_t> VQLaidOutChildren(const CVQWidger& widger, int32_t container);
// Scroll offsets of a scroll panel for its content size (and the bars it needs).
struct VQScrollFit {
    POINT offset{0, 0};
    bool horizontal = false;
    bool vertical = false;
};
VQScrollFit VQFitScrollPanel(CVQWidger& widger, int32_t panel, SIZE content, SIZE client);
// Applies a splitter's stored pane changes; true when a size changed.
bool VQApplySplitter(CVQWidger& widger, int32_t splitter);
// Resets a widget and its subtree to their requested sizes.
void VQResetSubtree(CVQWidger& widger, int32_t index);
// Moves every widget window of the layout to its place.
void VQPlaceWindows(CVQWidger& widger);
