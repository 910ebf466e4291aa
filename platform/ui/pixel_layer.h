#pragma once
// A kept layer of pixels: what a context drew between BeginPixelLayer and
// EndPixelLayer, as the rows of pixels it covered, laid over the context
// again later without drawing. The canvas draws without anti-aliasing, so a
// covered pixel takes the drawn colour whatever lay beneath it; while the
// layer records, drawing goes to a transparent picture of the surface's
// size, and where it is covered is where the picture is no longer empty.
//
// A layer replays only on a context in the state it recorded from (surface
// size and format, origin, clip, the selected pen, brush and font, text and
// background colours, background mode, text alignment and position) and
// leaves the context as the drawing left it. A recording that reads what
// lies beneath (a copy from another context, a picture blended in, another
// bitmap selected) lays what it drew so far onto the surface, draws the rest
// directly and keeps nothing; a pixel read answers with the pixel drawn, or
// the one beneath, and keeps nothing in the second case.
// Works on the thread that owns the context, as the context does.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/gdi_types.h"

namespace kestrola::ui {

class Canvas;

class PixelLayer {
public:
    bool kept() const { return kept_; }
    void clear();
    // Pixels covered and bytes held.
    size_t pixels() const;
    size_t bytes() const;

private:
    friend class Canvas;
    // A context's drawing state, compared and restored by value.
    struct State {
        int32_t width = 0, height = 0, format = 0;
        int32_t originX = 0, originY = 0;
        bool clipped = false;
        int32_t clipX = 0, clipY = 0, clipW = 0, clipH = 0;
        bool roundClip = false;
        int32_t penStyle = 0, penWidth = 0;
        COLORREF penColour = 0;
        int32_t brushHatch = 0;
        COLORREF brushColour = 0;
        std::u16string font;
        COLORREF textColour = 0, backColour = 0;
        int32_t backMode = 0;
        uint32_t textAlign = 0;
        int32_t positionX = 0, positionY = 0;
        bool operator==(const State&) const = default;
    };
    // A run of covered pixels in one row, from offset (row * stride +
    // column), repeated in `rows` rows one below the other: one colour
    // (value) when literal < 0, else the pixels from literals[literal].
    struct Run {
        int32_t offset;
        int32_t length;
        int32_t literal;
        uint32_t value;
        int32_t rows;
    };
    bool kept_ = false;
    int32_t stride_ = 0;
    State before_, after_;
    std::vector<Run> runs_;
    std::vector<uint32_t> literals_;
};

// Starts recording what dc draws; false (and nothing recorded) on a device
// context, another pixel format or while dc already records.
BOOL BeginPixelLayer(HDC dc);
// Ends the recording: the drawing is laid onto dc's surface in any case;
// *layer (optional) receives it, kept() false when it could not be kept.
BOOL EndPixelLayer(HDC dc, PixelLayer* layer);
// Lays a kept layer over dc; false, and nothing drawn, when dc is not in the
// state the layer was recorded from.
BOOL ReplayPixelLayer(HDC dc, const PixelLayer& layer);

}  // namespace kestrola::ui
