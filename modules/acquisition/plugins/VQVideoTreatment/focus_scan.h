#pragma once
// The extended-focus scan's image computations: z preprocessing of the
// stacked frames, the focus measure of each frame's cells, the topography
// (best-focus position and confidence per cell), its despike, the fill of
// cells without confidence, and the all-in-focus texture.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace focus_scan {

// The scan's shared state; one per module, guarded by the module's scan lock.
struct ScanState {
    int32_t width = 0, height = 0, bpp = 0;
    int32_t index = -1;  // next frame to store; -1 = no scan
    int32_t count = 0;
    int32_t cell = 2, cellsX = 0, cellsY = 0;
    int32_t mode = 0;
    int64_t textureSize = 0;
    int32_t motorMode = 0;  // < 0 stored images, no motor
    int32_t skip = 0;
    bool saveFailed = false;  // a frame of "Save images" could not be written
    uint32_t startTicks = 0;
    double start = 0, step = 0, origin = 0;
    double stageX = 0, stageY = 0;  // where a motor scan started
    int32_t objective = -1;
    std::vector<std::vector<uint8_t>> frames;  // the stack, one slot per frame
    std::vector<uint8_t> texture;
    std::vector<uint16_t> maps;  // count planes of cellsX x cellsY, 4 x cellsX spare
    std::vector<int16_t> topography;
    std::vector<uint8_t> work;  // the preprocessed image
    int32_t base = 0, peak = 0, previous = 0;
    void Free() {
        frames.clear();
        texture.clear();
        maps.clear();
        topography.clear();
        work.clear();
    }
};

// Bytes of one stored frame: grey frames as they are (width made even),
// colour frames in YUY2.
inline size_t SlotBytes(int32_t w, int32_t h, int32_t bpp) {
    // In 64 bits: a frame of more than 2^30 pixels does not wrap.
    return static_cast<size_t>((int64_t{w} + 1) & ~int64_t{1}) * static_cast<size_t>(h) *
           (bpp == 1 ? 1u : 2u);
}

// Frame k against its neighbours p and q (two-frame form: q = nullptr, p the
// one neighbour) into w x h grey bytes; level 0 .. 2 ("Lite" .. "Strong").
void PreprocessFrame(int32_t w, int32_t h, int32_t bpp, int32_t level, const uint8_t* p, const uint8_t* c,
                     const uint8_t* q, uint8_t* out);
// The focus map of plane k (smoothed cell contrast); the largest 8 x 8 block
// sum when mode bit 11 is set, else 0.
int32_t MeasureFocus(int32_t w, int32_t h, int32_t b, const uint8_t* pre, uint16_t* maps, int32_t k, int32_t mode);
// Cells q x 1024 + p from planes 0 .. count - 1 (preview: p the frame index;
// final: p in eighths of a step, with the spatial fallback).
void BuildTopography(const uint16_t* maps, int32_t nx, int32_t ny, int32_t count, int32_t mode, int16_t* map);
// One despike pass in place.
void DespikeTopography(int16_t* map, int32_t nx, int32_t ny);
// Positions of the cells without confidence from the nearest confident cells
// in 128 directions, ring by ring, weighted by inverse distance. row, when
// given, hears -1 first, then each grid row before it is filled (false
// stops: the rows done keep their values) and ny at the end.
void InterpolateTopography(int16_t* map, int32_t nx, int32_t ny,
                           const std::function<bool(int32_t)>& row = nullptr);
// The texture of w x h pixels of bpp bytes from the stack (preview with mode bit 15).
void ComposeTexture(uint8_t* texture, const std::vector<std::vector<uint8_t>>& frames, int32_t w, int32_t h,
                    int32_t bpp, const int16_t* map, int32_t count, int32_t b, int32_t mode);
// One run of YUY2 pixels into blue-green-red (step bytes apart).
void ConvertYuy2ToBgr(uint8_t* destination, int32_t step, const uint8_t* yuy2, int32_t firstPixel, int32_t pixels);

}  // namespace focus_scan
