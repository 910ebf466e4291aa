#pragma once
// The named formulas every installation starts with: peak shapes (a amplitude,
// p position, w full width at half maximum, g Gaussian fraction, t asymmetry)
// and polynomials in the normalised abscissa "xn" or in a parameter "xl".

#include <cstddef>

struct VQFormulaPreset {
    const char* name;
    const char* formula;
};

extern const VQFormulaPreset kFormulaPresets[];
extern const size_t kFormulaPresetCount;
