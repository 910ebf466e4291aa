#pragma once
// VQEmulator: a detector module without hardware. It answers the camera
// modules' detector requests with synthetic CCD frames: a bright band of
// rows whose spectrum is a comb of Gaussian peaks brightening and fading with
// the stage position, plus white noise, random spikes and an offset of 300.

#include <cstdint>
#include <vector>

#include "sdk/vq_module.h"

namespace emulator {

// The module's own pseudo-random generator (0 ... 32767): unseeded it draws
// the same sequence at every start; configuration "Seed" gives a test its own.
class CVQNoise {
public:
    void Seed(uint32_t seed) { m_nState = seed; }
    int32_t Next() {
        m_nState = m_nState * 1103515245u + 12345u;
        return static_cast<int32_t>((m_nState >> 16) & 0x7FFF);
    }

private:
    uint32_t m_nState = 1;
};

struct CVQZone {
    int32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0, bx = 1, by = 1;
    int32_t width = 0, height = 0;
};

// One frame's inputs, read from the tree.
struct CVQFrameRecipe {
    double noise = 100, spikeLevel = 100, spikeProbability = 1;
    double intensity = 250;
    int32_t width = 0, height = 0;
    double centre = 64, halfWidth = 16;
};

class CVQDetector {
public:
    double exposure = 0.0;
    int32_t acquisitionMode = 0;
    int32_t frames = 0;
    int32_t seriesLength = 0;
    int64_t redrawAt = 0;  // ms: when the chip temperature is drawn again
    CVQNoise noise;
    std::vector<float> profile;

    static int32_t Oper(void* self, int32_t p1, int32_t p2, CVQStatus* ctx);
};

// The zone of parameters "Zonesd", binning below 2 counted as 1.
CVQZone ReadZone(const CVQVar& zones);
// The comb: for each axis point t, m x 1.45 x exp(-(t - k)^2 / 25^2) summed
// over the multiples k of 150 within 75 of t.
void CombProfile(const float* axis, int32_t n, double amplitude, float* profile);
// Writes width x height values into frame (rows one after the other).
void RenderFrame(const CVQFrameRecipe& r, const float* profile, CVQNoise& noise, uint16_t* frame);

CVQModuleState& Module();
// The "Objective" motor's entry index, when its position is one a node path
// can take; false otherwise.
bool ObjectiveIndex(CVQStatus* ctx, int32_t* index);
int32_t BuildEmulatorPanel(void* object, intptr_t widger, intptr_t, CVQStatus* ctx);

inline constexpr const char* kOperData = "&CVQDetector::Oper,GetParam_(0),GetParam_()";
inline constexpr const char* kOperClear = "&CVQDetector::Oper,GetParam_(1),GetParam_()";
inline constexpr const char* kOperVideo = "&CVQDetector::Oper,GetParam_(2),GetParam_()";

}  // namespace emulator
