#pragma once
// CQVCCDCalibration: the wavelength of each CCD pixel for one detector on a
// spectrograph. Two models, chosen by the linearisation mode
// (qvCCDLinearizationMode): the grating equation of a spectrograph with a
// tilted focal plane (every mode but 1 and 2), and a fourth-degree
// polynomial in the pixel index (modes 1 and 2; the engine decides which
// coefficient set it hands over).
//
// Units: wavelengths in nanometres, groove density in grooves per mm, pixel
// size and focal length in mm, angles in degrees.
//
// The whole-chip table is cached; the cache is keyed on every input (mode,
// coefficients, both geometries and the centre wavelength: any setter's call
// renews it), so a changed grating or coefficient set is never answered from
// an old table.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/com/variant.h"

// Pixel index -> wavelength (nm): element p is the wavelength of pixel p.
using CQVWavelengthTable = std::vector<double>;

// ComputeWavelengths: the largest wavelength lies inside the chip.
inline constexpr int32_t kQVCalibrationMaxInside = -1;

class CQVCCDCalibration {
public:
    CQVCCDCalibration() = default;
    virtual ~CQVCCDCalibration() = default;

    int32_t SetLinearizationMode(int32_t mode);
    // A one-dimensional array of floats (or of doubles, narrowed to float),
    // elements 1 to 5 = c0..c4. An element that cannot be read (past the
    // array's bounds, or an array of any other element type) keeps the value
    // read for the previous index.
    int32_t SetCoefficients(const kestrola::com::VARIANT& coefficients);
    // An order of 0 is stored as 1.
    int32_t SetSpectrometerGeometry(double tiltAngle, double includedAngle, double grooveDensity,
                                    double focalLength, int32_t order, int32_t direction);
    int32_t SetDetectorGeometry(double pixelSize, double centerPixel, int32_t pixelCount);

    // Always 0. A centre wavelength beyond the grating's reach gives 0.0.
    int32_t PixelToWavelength(int32_t pixel, double centerWavelength, double* wavelength) const;
    // Fills `table` for pixels 0 .. pixel count - 1. 0 when the largest
    // wavelength is at either end of the chip, kQVCalibrationMaxInside when
    // it is not (or the chip has no pixel). A centre beyond the grating's
    // reach fills zeros, whose largest is at pixel 0: 0.
    int32_t ComputeWavelengths(double centerWavelength, CQVWavelengthTable* table,
                               double* minimum = nullptr, double* maximum = nullptr);

    int32_t Mode() const { return m_Mode; }
    const std::array<float, 5>& Coefficients() const { return m_Coefficients; }

private:
    bool IsPolynomial() const { return m_Mode == 1 || m_Mode == 2; }
    double Polynomial(int32_t pixel) const;
    // The grating rotation's sine for a centre wavelength; |f| > 1 has no angle.
    double GratingSine(double centerWavelength) const;
    // What the grating equation needs per centre wavelength, once.
    struct Grating {
        double m, dv, gamma, alpha, sinAlpha, rotation, focalCos, focalSin;
    };
    Grating GratingFor(double f) const;
    double GratingWavelength(int32_t pixel, const Grating& g) const;

    int32_t m_Direction = 1;
    double m_TiltAngle = 0.0;
    double m_PixelSize = 0.0;
    double m_CenterPixel = 0.0;
    double m_IncludedAngle = 0.0;
    int32_t m_Order = 0;
    double m_GrooveDensity = 0.0;
    double m_FocalLength = 0.0;
    int32_t m_PixelCount = 0;
    int32_t m_Mode = 0;
    kestrola::com::Variant m_CoefficientArray;
    std::array<float, 5> m_Coefficients{};

    // Every setter marks the inputs changed: the cache then answers nothing
    // until the table is computed again.
    bool m_InputsChanged = true;
    struct Cache {
        double centerWavelength = 0.0;
        double minimum = 0.0, maximum = 0.0;
        int32_t result = 0;
        CQVWavelengthTable table;
    };
    std::optional<Cache> m_Cache;
};
