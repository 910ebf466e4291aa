#pragma once
// Conversion of spectral values between nanometres, Raman shift ("1/cm"),
// electron volts and absolute wavenumbers ("1/cm abs"). The values pass
// through nanometres; every step checks all values before any is changed, and
// the result is written to the destination only when every step succeeded,
// so a failing conversion never leaves half-converted values.

#include <cstdint>

#include "platform/os/win_constants.h"

enum VQSpectralUnit : int32_t {
    VQU_NM = 0,
    VQU_SHIFT = 1,  // "1/cm", relative to the laser line
    VQU_EV = 2,
    VQU_ABS = 3,  // "1/cm abs"
};

// Unit code of a name key or a text; anything not listed is nanometres.
int32_t SpectralUnitOfKey(int32_t key);
int32_t SpectralUnitOfText(const char* text);

// Converts `count` values of kind 5 (double) or 6 (float) from `source` into
// `destination` (which may be the source). `laser` is the laser wavelength in
// nm; a conversion between different units needs it to be non-zero.
// E_FAIL leaves the destination as it was.
HRESULT ConvertSpectralValues(const void* source, void* destination, uint32_t count, int32_t kind,
                              int32_t from, int32_t to, double laser);
