/*
 * Pairs preset names with formula text, the peak expressions being joined from string literals at
 * compile time.
 */
#include "app/math/formula_presets.h"

namespace {
#define GAUSS_MIX "a*(g*gauss((x-p)/w)+(1-g)*loren((x-p)/w))"
// Points at or right of p use width w, those left of it w*2*t, so t = 0.5 gives the symmetric
// shape; the outer parentheses let a factor in front scale both halves.
#define RIGHT_LEFT(shape) "(step(x-p)*" shape "((x-p)/w)+(1-step(x-p))*" shape "((x-p)/(w*(2*t))))"
}  // namespace

const VQFormulaPreset kFormulaPresets[] = {
    {"No", ""},
    {"Gauss()", "a*gauss((x-p)/w)"},
    {"Loren()", "a*loren((x-p)/w)"},
    {"GaussLoren()", GAUSS_MIX},
    {"GaussLor()", GAUSS_MIX},
    {"AGauss()", "a*" RIGHT_LEFT("gauss")},
    {"ALoren()", "a*" RIGHT_LEFT("loren")},
    {"AGaussLor()", "a*g*" RIGHT_LEFT("gauss") "+a*(1-g)*" RIGHT_LEFT("loren")},
    {"Poly0()", "a"},
    {"Poly1()", "a+b*xn"},
    {"Poly2()", "a+b*xn+c*xn*xn"},
    {"Poly3()", "a+b*xn+c*xn*xn+d*xn*xn*xn"},
    {"Polyl0()", "a"},
    {"Polyl1()", "a+b*xl"},
    {"Polyl2()", "a+b*xl+c*xl*xl"},
    {"Polyl3()", "a+b*xl+c*xl*xl+d*xl*xl*xl"},
};
const size_t kFormulaPresetCount = sizeof(kFormulaPresets) / sizeof(kFormulaPresets[0]);
