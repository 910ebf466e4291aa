/*
 * Turns a pixel index into a wavelength, either by a quartic in the index or by the grating
 * equation, as the linearisation mode chooses. The setters store inputs and raise a flag; no
 * wavelength is worked out until a query arrives. PixelToWavelength computes one pixel afresh from
 * the stored inputs, while ComputeWavelengths fills a table for the whole chip and keeps it until
 * a setter runs or another centre wavelength is asked for. In the grating model both go through
 * GratingSine and GratingFor to a per-pixel formula that is written out twice and must stay the
 * same in both places.
 */
#include "hardware/QVCCD/ccd_calibration.h"

#include <algorithm>
#include <cmath>

#include "hardware/support/truncated_int.h"
#include "platform/com/safe_array.h"

namespace com = kestrola::com;

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kNanometresPerMm = 1000000.0;

double radians(double degrees) {
    return degrees * kPi / 180.0;
}

// A wavelength cut to three decimals: λ·1000 truncated toward zero to a
// 32-bit integer, held at the integers' ends (a small groove density puts
// λ·1000 past them), over 1000; not a number or an infinity gives 0.
double Thousandths(double lambda) {
    if (!std::isfinite(lambda)) return 0.0;
    // 436.8327 becomes 436832.7, is cut to 436832 and comes back as 436.832; -0.0015 becomes -1.5,
    // then -1, and gives -0.001.
    return kestrola::hw::TruncInt32(lambda * 1000.0) / 1000.0;
}

}  // namespace

int32_t CQVCCDCalibration::SetLinearizationMode(int32_t mode) {
    m_Mode = mode;
    m_InputsChanged = true;
    return 0;
}

int32_t CQVCCDCalibration::SetCoefficients(const com::VARIANT& coefficients) {
    // The copy is of the array itself, also of one passed by reference.
    com::Variant held;
    // A failed copy leaves an empty variant, so no array is found below and all five coefficients
    // become 0.
    if (FAILED(com::VariantCopyInd(&held, &coefficients))) held = com::Variant();
    m_CoefficientArray = std::move(held);
    com::SAFEARRAY* array =
        (m_CoefficientArray.vt & VT_ARRAY) ? m_CoefficientArray.parray : nullptr;
    // One index names an element of a one-dimensional array only.
    if (array && array->cDims != 1) array = nullptr;
    VARTYPE elementType = VT_EMPTY;
    if (array) com::SafeArrayGetVartype(array, &elementType);
    float previous = 0.0f;
    for (int32_t index = 1; index <= 5; ++index) {
        float value = previous;
        if (array && elementType == VT_R4) {
            com::SafeArrayGetElement(array, &index, &value);
        } else if (array && elementType == VT_R8) {
            // SafeArrayGetElement writes a whole element, eight bytes for VT_R8, so it needs a
            // double of its own; a float would be overrun.
            double wide = previous;
            if (SUCCEEDED(com::SafeArrayGetElement(array, &index, &wide)))
                value = static_cast<float>(wide);
        }
        m_Coefficients[static_cast<size_t>(index - 1)] = value;
        // Carries the last good value forward: an array with elements 1 to 3 holding 10, 20 and 30
        // gives 10, 20, 30, 30, 30.
        previous = value;
    }
    m_InputsChanged = true;
    return 0;
}

int32_t CQVCCDCalibration::SetSpectrometerGeometry(double tiltAngle, double includedAngle,
                                                   double grooveDensity, double focalLength,
                                                   int32_t order, int32_t direction) {
    m_TiltAngle = tiltAngle;
    m_IncludedAngle = includedAngle;
    m_GrooveDensity = grooveDensity;
    m_FocalLength = focalLength;
    // The order ends up as a divisor in the grating formula, so a zero must not get there.
    m_Order = order == 0 ? 1 : order;
    m_Direction = direction;
    m_InputsChanged = true;
    return 0;
}

int32_t CQVCCDCalibration::SetDetectorGeometry(double pixelSize, double centerPixel,
                                               int32_t pixelCount) {
    m_PixelSize = pixelSize;
    m_CenterPixel = centerPixel;
    m_PixelCount = pixelCount;
    m_InputsChanged = true;
    return 0;
}

// The result is not cut to three decimals as the grating model's is. With c0 = 400, c1 = 0.5 and
// the rest 0, pixel 100 gives 450.
double CQVCCDCalibration::Polynomial(int32_t pixel) const {
    const double x = pixel;
    const auto c = [this](size_t i) { return static_cast<double>(m_Coefficients[i]); };
    return ((c(0) + c(1) * x) + c(2) * std::pow(x, 2)) + c(3) * std::pow(x, 3) +
           c(4) * std::pow(x, 4);
}

// For order 1, 500 nm, 1200 grooves per mm and an included angle of 0 this is -0.6 / 2 = -0.3.
double CQVCCDCalibration::GratingSine(double centerWavelength) const {
    const double m = m_Order == 0 ? 1 : m_Order;
    return (-m) * centerWavelength * m_GrooveDensity / kNanometresPerMm /
           (2.0 * std::cos(radians(m_IncludedAngle) / 2.0));
}

CQVCCDCalibration::Grating CQVCCDCalibration::GratingFor(double f) const {
    Grating g{};
    g.m = m_Order == 0 ? 1 : m_Order;
    g.dv = radians(m_IncludedAngle);
    g.gamma = radians(m_TiltAngle);
    // This is the arcsine of f: 0.6 gives 0.6 / 0.8 = 0.75, whose arctangent is 36.87 degrees.
    // Callers must have checked that |f| is at most 1, or the root is not a number.
    const double psi = std::atan(f / std::sqrt(1.0 - f * f));
    g.alpha = (g.dv / 2.0 + psi) - g.dv;
    g.sinAlpha = std::sin(g.alpha);
    g.rotation = (g.dv / 2.0 + psi) + g.gamma;
    g.focalCos = m_FocalLength * std::cos(g.gamma);
    g.focalSin = m_FocalLength * std::sin(g.gamma);
    return g;
}

// At the centre pixel the offset is zero, so t equals the tilt and cancels the tilt inside
// g.rotation; the formula then gives back the centre wavelength, up to rounding and the cut.
double CQVCCDCalibration::GratingWavelength(int32_t pixel, const Grating& g) const {
    const double t =
        std::atan((m_Direction * (m_CenterPixel - pixel) * m_PixelSize + g.focalSin) / g.focalCos);
    const double beta = g.rotation - t;
    const double lambda =
        (g.sinAlpha + std::sin(beta)) * kNanometresPerMm / (-g.m) / m_GrooveDensity;
    return Thousandths(lambda);
}

int32_t CQVCCDCalibration::PixelToWavelength(int32_t pixel, double centerWavelength,
                                             double* wavelength) const {
    double result = 0.0;
    if (IsPolynomial()) {
        result = Polynomial(pixel);
    } else {
        const double f = GratingSine(centerWavelength);
        // |f| = 1 is a rotation of 90 degrees (atan of an infinity); beyond
        // it there is no angle and the wavelength stays 0.
        if (std::fabs(f) <= 1.0 && std::isfinite(f))
            result = GratingWavelength(pixel, GratingFor(f));
        if (!std::isfinite(result)) result = 0.0;
    }
    if (wavelength) *wavelength = result;
    return 0;
}

int32_t CQVCCDCalibration::ComputeWavelengths(double centerWavelength, CQVWavelengthTable* table,
                                              double* minimum, double* maximum) {
    // Written as a negated equality so that a centre wavelength that is not a number never matches
    // the cache and is computed again.
    if (m_InputsChanged || !m_Cache || !(m_Cache->centerWavelength == centerWavelength)) {
        // The table of the previous inputs is refilled in place.
        Cache fresh{centerWavelength, 9999999.0, -9999999.0, 0, {}};
        if (m_Cache) fresh.table.swap(m_Cache->table);
        const size_t count = m_PixelCount > 0 ? static_cast<size_t>(m_PixelCount) : 0;
        fresh.table.resize(count);
        double* values = fresh.table.data();
        if (IsPolynomial()) {
            for (size_t pixel = 0; pixel < count; ++pixel)
                values[pixel] = Polynomial(static_cast<int32_t>(pixel));
        } else {
            const double f = GratingSine(centerWavelength);
            if (std::fabs(f) <= 1.0 && std::isfinite(f)) {
                const Grating g = GratingFor(f);
                // GratingWavelength's formula with the members held in locals
                // (the table's stores could otherwise alias them).
                const double direction = m_Direction, centre = m_CenterPixel, size = m_PixelSize,
                             grooves = m_GrooveDensity;
                const double order = -g.m;
                const bool firstOrder = order == -1.0;
                for (size_t pixel = 0; pixel < count; ++pixel) {
                    const double t = std::atan(
                        (direction * (centre - static_cast<int32_t>(pixel)) * size + g.focalSin) /
                        g.focalCos);
                    // Dividing by -1 is an exact negation: first order costs no
                    // division.
                    const double scaled =
                        (g.sinAlpha + std::sin(g.rotation - t)) * kNanometresPerMm;
                    const double lambda = (firstOrder ? -scaled : scaled / order) / grooves;
                    values[pixel] = Thousandths(lambda);
                }
            } else {
                std::fill(values, values + count, 0.0);
            }
        }
        // An empty chip keeps the starting values, and the caller gets 9999999 as minimum and
        // -9999999 as maximum.
        double lowest = fresh.minimum, highest = fresh.maximum;
        for (size_t pixel = 0; pixel < count; ++pixel) {
            lowest = values[pixel] < lowest ? values[pixel] : lowest;
            highest = values[pixel] > highest ? values[pixel] : highest;
        }
        fresh.minimum = lowest;
        fresh.maximum = highest;
        // Exact comparison works because the maximum is copied from an element. 400, 450, 500
        // gives 0; 400, 500, 450 gives kQVCalibrationMaxInside.
        if (!fresh.table.empty() &&
            (fresh.table.front() == fresh.maximum || fresh.table.back() == fresh.maximum))
            fresh.result = 0;
        else
            fresh.result = kQVCalibrationMaxInside;
        m_Cache = std::move(fresh);
        m_InputsChanged = false;
    }
    if (table) *table = m_Cache->table;
    if (minimum) *minimum = m_Cache->minimum;
    if (maximum) *maximum = m_Cache->maximum;
    return m_Cache->result;
}
