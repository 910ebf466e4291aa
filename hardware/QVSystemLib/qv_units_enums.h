#pragma once
// Units and unit kinds of the units converter, the monochromator and slit
// units, and the hardware properties the converter works from.

#include <cstdint>

namespace QVSYSTEMLIBLib {

enum qvUnitsType : int32_t {
    qvutUndefined = 0,
    qvutWavelength = 1,
    qvutSlitWidth = 2,
    qvutTime = 3,
    qvutTemperature = 4,
    qvutDataUnits = 5,
    qvutSpatial = 6,
    qvutIndex = 7,
    qvutVolume = 8,
    qvutXY = 9,
    qvutXYZ = 10,
    qvutTotalTypesPlusOne = 11,
};

enum qvUnits : int32_t {
    qvuUndefined = 0,
    qvuMillimeters = 1,
    qvuMicrons = 2,
    qvuNanometers = 3,
    qvuAngstroms = 4,
    qvuPicometers = 5,
    qvuBandpass = 6,
    qvuSteps = 7,
    qvuWavenumbers = 8,
    qvuDeltaWavenumbers = 9,
    qvuElectronVolts = 10,
    qvuNanoseconds = 11,
    qvuMicroseconds = 12,
    qvuMilliseconds = 13,
    qvuSeconds = 14,
    qvuMinutes = 15,
    qvuHours = 16,
    qvuVolts = 17,
    qvuMillivolts = 18,
    qvuMicrovolts = 19,
    qvuAmperes = 20,
    qvuMilliAmps = 21,
    qvuMicroAmps = 22,
    qvuCounts = 23,
    qvuCountsPerSecond = 24,
    qvuDegreesCelcius = 25,
    qvuDegreesFahrenheit = 26,
    qvuDegreesKelvin = 27,
    qvuPixels = 28,
    qvuSample = 29,
    qvuCell = 30,
    qvuPosition = 31,
    qvuMilliliters = 32,
    qvuMicroliters = 33,
    qvuSpreadsheet = 34,
    qvuInches = 35,
    qvuTotalUnitsPlusOne = 36,
};

enum SlitUnits : int32_t {
    no_slit_units = 0,
    millimeters = 14,
    micron = 15,
    bandpass = 33,
};

enum MonoUnits : int32_t {
    NO_MONO_UNITS = 0,
    NANOMETERS = 1,
    ANGSTROMS = 2,
    WAVENUMBERS = 3,
    DELTA_WAVENUMBERS = 4,
    eV = 5,
    STEPS = 12,
    MICRONS = 15,
};

enum qvHardwareProperty : int32_t {
    qvUndefined = 0,
    qvpMonoLinearDispersion = 1,
    qvpMonoBacklashAmount = 2,
    qvpMonoStepsPerUnit = 3,
    qvpMonoBaseUnits = 4,
    qvpMonoBaseGrating = 5,
    qvpMonoCurrentGrating = 6,
    qvpMonoMaxLimit = 7,
    qvpMonoMinLimit = 8,
    qvpMonoTiltAngleAxial = 9,
    qvpMonoIncludedAngle = 10,
    qvpMonoFocalLengthAxial = 11,
    qvpMonoOrder = 12,
    qvpMonoCurrentWavelength = 13,
    qvpMonoMCDWavelengthDirectionAxial = 14,
    qvpBandpassUnits = 15,
    qvpSlitMaxLimit = 16,
    qvpSlitMinLimit = 17,
    qvpSlitBackLashAmount = 18,
    qvpSlitBaseUnits = 19,
    qvpSlitStepsPerUnit = 20,
    qvpLaserLine = 21,
    qvpTotalHardwarePropertiesPlusOne = 22,
    qvpCurrentTurretPosition = 23,
    qvpXYInchesPerCell = 24,
    qvpXYStepsPerInch = 25,
    qvpXYBaseUnits = 26,
    qvpXYOriginX = 27,
    qvpXYOriginY = 28,
    qvpXYSizeX = 29,
    qvpXYSizeY = 30,
    qvpXYHomeX = 31,
    qvpXYHomeY = 32,
    qvpXYCols = 33,
    qvpXYRows = 34,
    qvpMonoTiltAngleLateral = 35,
    qvpMonoFocalLengthLateral = 36,
    qvpMonoMCDWavelengthDirectionLateral = 37,
    qvpMonoCurrentBlaze = 38,
};

}  // namespace QVSYSTEMLIBLib
