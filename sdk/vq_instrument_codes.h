#pragma once
// Numbers of the instrument set-up: the spectral unit codes of the
// conversions, the option of IVQRoot::ConvertUnits, the mode bits of an
// instrument device, and the layout of the geometry vector of 14 doubles that
// ComputeSpectralAxis takes and hands back.
// Modules are compiled against these values: never renumber them.

#include <cstdint>

// Spectral units. ConvertUnits names them by text, compared without regard to
// case ("1/cm", "eV", "1/cm abs"; any other text is nanometres), or by name key.
enum VQSpectralUnit : int32_t {
    VQU_NM = 0,
    VQU_RAMAN_SHIFT = 1,  // "1/cm", relative to the laser line, positive on the Stokes side
    VQU_EV = 2,           // "eV"
    VQU_WAVENUMBER = 3,   // "1/cm abs"
};

// ConvertUnits: the unit arguments are name keys (VQKeyAsText), not texts.
inline constexpr uint32_t VQCU_UNITS_BY_KEY = 0x10000;

// Bits of an instrument device's "CommonMode" ("Hardware"/"Devices"/<n>): the
// settings files of the mode ("VQLevelA"/"VQGraphA", "VQLevelB"/"VQGraphB"),
// and the spectrograph's conversions done by the module selected as "Instrument".
inline constexpr int32_t VQCM_LEVEL_A = 0x2;
inline constexpr int32_t VQCM_CONVERT_BY_MODULE = 0x40;
inline constexpr int32_t VQCM_LEVEL_B = 0x200;

// The geometry vector: 14 doubles, angles in degrees.
enum VQGeometryIndex : int32_t {
    VQG_CENTRAL_WAVELENGTH = 0,  // nm
    VQG_GROOVES = 1,             // grooves per mm
    VQG_HALF_DEVIATION = 2,      // degrees
    VQG_FOCAL_LENGTH = 3,        // mm
    VQG_PIXEL_SIZE = 4,          // micrometres
    VQG_CENTRE_PIXEL = 5,
    VQG_ORIENTATION = 6,  // bit 0 pixel direction inverted, bit 1 output reversed
    VQG_FIRST_PIXEL = 7,
    VQG_LAST_PIXEL = 8,
    VQG_TILT = 9,  // degrees
    VQG_DETECTOR_WIDTH = 13,
    VQG_SIZE = 14,
};
// The most pixels a detector row holds: far beyond any detector. A spectral
// axis over a wider zone is refused; a larger chip width comes from a wrong
// entry, not a chip.
inline constexpr int32_t VQG_MOST_PIXELS = 1 << 24;
