#pragma once
// VQFTIR: conversions of the active data between the intensity scales of
// infrared spectroscopy, line by line, with the data's unit text following
// the scale. The kernel (the line transforms and the Fourier transform) has
// no tree access, so tests and benchmarks run it directly.

#include <cstdint>
#include <vector>

#include "sdk/vq_module.h"
#include "sdk/vq_widger.h"

enum : int32_t {
    VQI_FTIR_NONE = 0,
    VQI_FTIR_KK = 1,
    VQI_FTIR_KK_PR = 2,
    VQI_FTIR_TRANS = 3,
    VQI_FTIR_ABS = 4,
    VQI_FTIR_KM = 5,
    VQI_FTIR_ATR = 6,
};

// Unit kinds of the intensity axis.
enum : int32_t { VQ_FTIR_UNIT_OTHER = 0, VQ_FTIR_UNIT_TRANS = 3, VQ_FTIR_UNIT_ABS = 4, VQ_FTIR_UNIT_KM = 5 };

// The tables of one radix-2 transform length, built once and only read
// after, and the real-input transforms of the Kramers-Kronig lines: FFTW
// plans (real to half spectrum and back) of one length over buffers of
// their own, made once and reused for every line.
class CVQFourierTables {
public:
    CVQFourierTables() = default;
    ~CVQFourierTables();
    CVQFourierTables(const CVQFourierTables&) = delete;
    CVQFourierTables& operator=(const CVQFourierTables&) = delete;

    // False (no tables) when n is not a power of two of at least 4 or memory is short.
    bool Init(int32_t n);
    int32_t Size() const { return m_nSize; }
    // In place on separate real and imaginary parts of Size() floats:
    // forward X_k = sum x_m e^(-2 pi i k m / N); the inverse uses the
    // conjugate twiddles and divides by N.
    void Transform(bool inverse, float* re, float* im) const;

    // The line buffer of the real-input plans of length n (a power of two
    // of at least 4), made on first use of that length; null when they
    // cannot be made.
    float* RealLine(int32_t n);
    // The line x in RealLine(n) becomes Im z with z the inverse transform
    // (divided by n) of x's spectrum X_k for k < n / 2, the other half zero.
    void HalfSpectrumImaginary();

private:
    void ReleasePlans();
    int32_t m_nRealSize = 0;
    float* m_pLine = nullptr;
    void* m_pSpectrum = nullptr;  // fftwf_complex[n / 2 + 1]
    void* m_pForward = nullptr;   // fftwf_plan
    void* m_pBackward = nullptr;
    int32_t m_nSize = 0;
    std::vector<int32_t> m_BitReverse;
    std::vector<float> m_Cos, m_Sin;
    // The twiddles of each stage in the order its butterflies use them
    // (span values for the stage of that span, the largest span first).
    std::vector<float> m_StageCos, m_StageSin;
};

namespace ftir {
// The length of the Kramers-Kronig work buffer for n points; 0 when the
// line is too long for any.
int32_t TransformLength(int32_t n);
// Reflectance line in, extinction coefficient out (in place); the tables
// are the caller's, made for TransformLength(n), or rebuilt when they differ.
// False, the line untouched, when there is no length or no transform for it.
bool KramersKronig(float* v, int32_t n, int32_t code, int32_t unit, bool increasing,
                   CVQFourierTables& tables);
// One line of the data, by code; false when it could not be converted.
bool TransformLine(float* v, const float* axis, int32_t n, double a0, int32_t code, int32_t unit,
                   CVQFourierTables& tables);
}  // namespace ftir

class CVQManager {
public:
    void Start(IVQRoot* root, int32_t key, CVQStatus* ctx);
    CVQModuleState& Module() { return m_Module; }
    int32_t Key() const { return m_Module.Key(); }
    int32_t BuildFTIRPanel(IVQWidger* widger, CVQStatus* ctx);
    int32_t Oper(int32_t code, int32_t, CVQStatus* ctx);

private:
    CVQModuleState m_Module;
};

CVQManager& Manager();
// The unit kind of a data node's intensity axis.
int32_t FtirUnitKind(const CVQVar& data);
