#pragma once
// Spectral units and the conversions between them. Every conversion passes
// through nanometres; Raman shifts ("1/cm") are relative to the laser line and
// positive on the Stokes side. The electron-volt constant is 1240 nm eV.

#include <cstdint>

enum VQSpectralUnit : int32_t {
    VQU_NM = 0,
    VQU_RAMAN_SHIFT = 1,  // "1/cm"
    VQU_EV = 2,           // "eV"
    VQU_WAVENUMBER = 3,   // "1/cm abs"
};

// The unit a text names, case ignored; a null or unknown text is nanometres.
VQSpectralUnit VQSpectralUnitFromText(const char* text);
// The unit a name key names; any other key is nanometres.
VQSpectralUnit VQSpectralUnitFromKey(uint32_t key);

// Converts count values (floats when asFloats, else doubles) from one unit to
// another. source and destination may be the same array. Each step checks
// every value before it writes any, so a failing step leaves the destination
// as the steps before it left it. laserNm must be non-zero when the units
// differ. Returns 0 or E_FAIL.
int32_t VQConvertSpectralValues(const void* source, void* destination, uint32_t count,
                                bool asFloats, VQSpectralUnit from, VQSpectralUnit to,
                                double laserNm);
