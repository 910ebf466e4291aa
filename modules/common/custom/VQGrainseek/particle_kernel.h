#pragma once
// The particle finder's arithmetic on plain arrays, apart from the tree:
// thresholding of one image row, the square-window morphology, labelling with
// hole filling, border and size rules and edge marks, the fifteen features of
// every particle, their means and dispersions, and the overlay picture.
//
// Masks are row after row, `width` values per row. Before labelling a mask
// holds 0 (background) or 1 (particle pixel); a label mask holds 0 or the
// particle number in bits 0-30, with bit 31 on the particle's edge pixels.

#include <cstdint>
#include <functional>
#include <vector>

namespace grainseek {

inline constexpr uint32_t kEdgeBit = 0x80000000u;
inline constexpr int32_t kLabelBits = 0x7FFFFFFF;
inline constexpr int32_t kFeatureCount = 15;

// "ThrMode" bits.
inline constexpr int32_t kThrAtMostLow = 0x1;
inline constexpr int32_t kThrAtLeastHigh = 0x2;
inline constexpr int32_t kThrParticleColour = 0x4;
inline constexpr int32_t kThrBackgroundColour = 0x8;

// Settings of the threshold, in percent of the image's value range.
struct ThresholdSettings {
    int32_t thrMode = 0;
    int32_t segmMode = 0;
    double low = 0, high = 0;
    double partThr = 0, backThr = 0;
    // Reference colours (red in the low byte); one never set is black.
    int32_t partColour = 0, backColour = 0;
    double minimum = 0, span = 1;
};

// Marks the particle pixels of one row with 1; `row` holds `components`
// values per pixel side by side (3: blue, green, red).
void ThresholdRow(const float* row, int32_t width, int32_t components, uint8_t* maskRow,
                  const ThresholdSettings& settings);

// Morphology step types ("ProcMethod").
enum MorphologyType : int32_t { kErode = 1, kDilate = 2, kOpen = 3, kClose = 4, kMajority = 5 };
// Passes: -1 erosion, +1 dilation, 0 majority over the (2r+1)^2 window; the
// band of r pixels along the borders keeps its values.
void MorphologyPass(int32_t mode, int32_t r, uint8_t* mask, int32_t width, int32_t height);
// One step; false (mask unchanged) when the window does not fit the image.
bool ApplyMorphology(int32_t type, uint8_t* mask, int32_t r, int32_t width, int32_t height);

struct LabelOptions {
    bool fillHoles = false;
    bool removeBorder = false;
    int32_t minParticle = 0;  // particles of fewer pixels go; 1 or less keeps all
    // First size of the label sets; they grow past it as needed.
    int32_t initialLabels = 1 << 16;
};
// Numbers the 4-connected particles of `mask` (which fill-holes may change)
// into `labels` in the order of their first pixel, applies the options and
// marks edge pixels. Returns the particle count: 1 for a mask without
// particle pixels (an empty particle the measurement drops).
int32_t LabelParticles(uint8_t* mask, int32_t width, int32_t height, const LabelOptions& options,
                       int32_t* labels);

// The image as the measurement reads it: `components` floats per pixel,
// `width` pixels per row (rows of `stride` floats).
struct ImageRows {
    const float* values = nullptr;
    int32_t stride = 0;
    int32_t components = 1;
    const float* Row(int32_t y) const { return values + static_cast<int64_t>(y) * stride; }
};

struct MeasureOptions {
    int32_t widthEdge = 0;      // "WidthEdge"
    bool plainEdges = false;    // "ColorMode" bit 2: no widened edges
    // Asked between particles and rows; true ends the measurement with no particle.
    std::function<bool()> abandoned;
};
// Fills `table` (15 floats per kept particle) from the label mask (`width`
// values per row) over `columns` x `rows` pixels whose axis values are X and
// Y; drops particles of fewer than 4 pixels, widens the edge marks and
// renumbers mask and table alike. Returns the particles kept; an abandoned
// measurement returns 0 with the mask zeroed and the table empty.
int32_t MeasureParticles(int32_t* labels, int32_t width, int32_t columns, int32_t rows,
                         const float* x, const float* y, int32_t count, const ImageRows& image,
                         const MeasureOptions& options, std::vector<float>& table);

// Mean and population standard deviation of each column over the records.
void FeatureStatistics(const float* table, int32_t count, double means[kFeatureCount],
                       double disps[kFeatureCount]);

// Overlay picture: 32-bit premultiplied words, alpha in the top byte, then
// red, green, blue (Qt's premultiplied ARGB32).
uint32_t PremultiplyColor(int32_t colour, int32_t alpha);

// "ColorMode" bits of the overlay.
inline constexpr int32_t kAreasHidden = 0x1;
inline constexpr int32_t kColourByNumber = 0x2;
inline constexpr int32_t kNoEdgeColour = 0x4;
inline constexpr int32_t kNoCentres = 0x8;
inline constexpr int32_t kTransparency = 0x10;
inline constexpr int32_t kBackgroundShown = 0x20;
inline constexpr int32_t kAnalysisColours = 0x100;
inline constexpr int32_t kNumbersShown = 0x1000;

// The colour of particle number n in the colour-by-number mode.
int32_t NumberColour(int32_t n);

struct OverlayColours {
    int32_t colorMode = 0;
    int32_t alpha = 255;
    int32_t area = 0xFF7F00, edge = 0x00FF00, back = 0x7F7F7F;
    const int32_t* particleColours = nullptr;  // "PartColor", null when not used
    int32_t particleColourCount = 0;
};
// Paints width x height pixels of the picture (rows of `pictureStride` words)
// from the label mask (rows of `maskStride` values).
void FillOverlayPicture(const int32_t* labels, int32_t maskStride, int32_t width, int32_t height,
                        const OverlayColours& colours, uint32_t* picture, int32_t pictureStride);

}  // namespace grainseek
