#pragma once
// Spectral units and the conversions between them. Every conversion passes
// through nanometres; Raman shifts ("1/cm") are relative to the laser line and
// positive on the Stokes side. The electron-volt constant is 1240 nm eV.

#include <cstdint>

#include "sdk/vq_instrument_codes.h"

// The unit a text names, case ignored; a null or unknown text is nanometres.
VQSpectralUnit VQSpectralUnitFromText(const char* text);
// The unit a name key names; any other key is nanometres.
VQSpectralUnit VQSpectralUnitFromKey(uint32_t key);

// What a failed conversion leaves in the destination.
enum class VQConvertFailure {
    // Each step checks every value before it writes any, so the destination
    // holds what the steps before the failing one wrote (the root operation).
    KeepEarlierSteps,
    // The destination is written only when every step succeeded (the unit
    // pass of the data documents, which must never leave half-converted data).
    AllOrNothing,
};

// Converts count values (floats when asFloats, else doubles) from one unit to
// another. source and destination may be the same array. laserNm must be
// non-zero when the units differ. Returns 0, E_FAIL, or E_POINTER for a
// missing array.
int32_t VQConvertSpectralValues(const void* source, void* destination, uint32_t count,
                                bool asFloats, VQSpectralUnit from, VQSpectralUnit to,
                                double laserNm,
                                VQConvertFailure failure = VQConvertFailure::KeepEarlierSteps);
