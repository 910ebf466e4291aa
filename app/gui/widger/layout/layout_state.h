#pragma once
// What the layout keeps between layouts, and the helpers its files share.
// Internal to the layout part.

#include <map>
#include <vector>

#include "app/gui/widger/layout/widget_layout.h"
#include "app/gui/widger/widger.h"

struct VQLayoutState {
    // Spacing read at each layout: margin, horizontal and vertical gap settings.
    int32_t margin = 1;
    int32_t distX = 1;
    int32_t distY = 1;

    bool building = false;      // a layout or a window build is running
    bool pending = true;        // a layout is asked for and has not run yet
    bool done = false;          // the layout-done byte
    int32_t firstRequest = 0;   // the first-layout request word
    int32_t firstFollowUp = 0;  // and its follow-up word
    int32_t titleHeight = 0;    // title line of frames, last measured
    int32_t areaMargin = 0;     // inner margin of graph areas

    // Flow limits (0 or 1) and the breaks flowing containers needed in the attempt.
    int32_t lineLimit = 0;
    int32_t columnLimit = 0;
    int32_t lineBreaksNeeded = 0;
    int32_t columnBreaksNeeded = 0;
    int32_t lastAttempt = 0;
    int32_t lastDeclarations = -1000000;
    SIZE lastClient{0, 0};

    // Column widths and row heights of each container's last arrangement
    // (before splitter changes), and the changes a splitter applies.
    struct Grid {
        std::vector<int32_t> columns;
        std::vector<int32_t> rows;
    };
    std::map<int32_t, Grid> grids;
    std::map<int32_t, Grid> splitDeltas;
};

// The children a container lays out: the first child-count entries of its
// sibling chain, less hidden frames and widgets kept out of the layout.
std::vector<int32_t> VQLaidOutChildren(const CVQWidgetTable& table, int32_t container);
// Scroll offsets of a scroll panel for its content size (and the bars it needs).
struct VQScrollFit {
    POINT offset{0, 0};
    bool horizontal = false;
    bool vertical = false;
};
VQScrollFit VQFitScrollPanel(CVQWidgetTable& table, int32_t panel, SIZE content, SIZE client);
// Applies a splitter's stored pane changes; true when a size changed.
bool VQApplySplitter(CVQWidgetTable& table, VQLayoutState& state, int32_t splitter);
// Resets a widget and its subtree to their requested sizes.
void VQResetSubtree(CVQWidgetTable& table, int32_t index);
// Moves every widget window of the layout to its place; the last dialog
// window (kind 30) it placed, 0 when it placed none.
int32_t VQPlaceWindows(CVQWidger& widger);
