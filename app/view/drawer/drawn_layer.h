#pragma once
// Kept layers of what a paint hook draws (IVQDrawer::BeginLayer and
// EndLayer): the hook's key, the drawer's state it was drawn in, the items
// it handed to the hover record (in order, with the styles the record reads
// and the hover answer each label was drawn with), and the pixels it
// covered. A replay runs the hover record over the items again, exactly as
// the drawing would, and lays the pixels down only when every label's
// answer is the one it was drawn with; otherwise the hook draws afresh,
// taking the answers the replay already gave, so that no item is tracked
// twice.

#include <cstdint>
#include <vector>

#include "app/view/drawer/drawer.h"
#include "platform/ui/pixel_layer.h"

// What of a drawer a hook's drawing depends on besides the hook's own key.
// Compared as bytes: made zeroed, then filled.
struct VQDrawerLayerState {
    RECT plot, full, clip, tile, band;
    uint32_t style, paint, axisStyle, item;
    int32_t data, actData, hAxis, vAxis, colour;
    double x0, kx, y0, ky, c0, kc, zoom, dcScale, rotX, rotY, rotAngle;
    double hFrom, hTo, vFrom, vTo, cFrom, cTo;
    int32_t backColour, mode3D, columns, language;
    int32_t logPixels, horzRes, attribLogPixels, attribHorzRes;
    int32_t fontSize;
    char16_t fontName[32];
    uint32_t highlight;          // the hover word's highlight bits
    int32_t hoverPath[VQ_MAX_PATH + 1];  // the hovered item's colour path while highlighted
    int32_t areaPath[VQ_MAX_PATH + 1];
    int32_t dataPath[VQ_MAX_PATH + 1];
};

// One item the hover record saw: a box or label (kind as TrackItem takes
// it) or a polyline (kind -1, its points in the layer's point list).
struct VQLayerItem {
    int32_t kind;
    int32_t x1, y1, x2, y2;
    uint32_t flags;
    int32_t pen, font;  // the pen and font slots in force, indexes into the layer's slots
    int32_t hot;        // the hover answer the item was drawn with
};

class CVQDrawnLayer final : public VQDrawnLayer {
public:
    CVQDrawnLayer();
    bool valid = false;
    std::vector<uint8_t> key;
    VQDrawerLayerState state;
    // The key and state of the last paint drawn without recording.
    std::vector<uint8_t> seenKey;
    VQDrawerLayerState seenState;
    std::vector<VQLayerItem> items;
    std::vector<POINT> points;
    std::vector<VQStyleSlot> slots;
    VQStyleSlot endSlots[4];
    int32_t endFillColour = 0;
    bool anyHot = false;
    kestrola::ui::PixelLayer pixels;
};

// Kept layers are on unless turned off for the process (a test paints
// afresh beside them this way).
void VQKeepDrawnLayers(bool on);
bool VQDrawnLayersKept();

// How many layers were recorded and replayed in the process.
struct VQDrawnLayerCounts {
    uint64_t recorded = 0;
    uint64_t replayed = 0;
};
VQDrawnLayerCounts VQDrawnLayerTotals();
