#pragma once
// The second fit function: for fits whose items are all Gauss, Lorentz or
// mixed peaks or polynomials of degree 0 to 3 in "xn", the parameters are
// packed into a compact float block and chi-square, gradient and Gauss-Newton
// matrix come from one pass over the points, on the GPU through the module
// VQCuda when it is loaded and allowed, otherwise on the processor.
//
// One bridge per fitting engine; it is used by one fit at a time. The GPU
// itself is used by one fit at a time in the process (the busy mark).

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/math/gpu_call_record.h"
#include "sdk/vq_function.h"
#include "sdk/vq_tree.h"

class CVQDiffFunction;
class IVQMathHost;

class CVQGPU : public IVQFunction {
public:
    enum ItemType : int32_t {
        kGauss = 0,
        kLoren = 1,
        kGaussLor = 2,
        kPoly0 = 3,
        kPoly1 = 4,
        kPoly2 = 5,
        kPoly3 = 6,
    };
    static constexpr int32_t kAppModeGpu = 0x100000;
    static constexpr int32_t kDisplayGpuLock = 0x2000;

    explicit CVQGPU(IVQMathHost* host = nullptr);
    virtual ~CVQGPU();
    CVQGPU(const CVQGPU&) = delete;
    CVQGPU& operator=(const CVQGPU&) = delete;

    // The function to fit with: this bridge when it can compute the fit,
    // otherwise the formula function itself.
    IVQFunction* Prepare(CVQDiffFunction* function, const float* x, const float* y, uint32_t count,
                         int32_t length, int32_t kind, const CVQVar* data, int32_t options);

    HRESULT Evaluate(double* chiSquare, const double* parameters, int32_t withDerivatives) override;
    HRESULT Gradient(double* value, const double* parameters, uint32_t index) override;
    HRESULT Curvature(double* value, const double* parameters, uint32_t i, uint32_t j) override;

    // Frees the GPU module's buffers of the last fit.
    void Release();

    // Type of a formula text (compared without regard to case), -1 for others.
    static int32_t ClassifyFormula(const char* formula);

    const std::vector<float>& Packed() const { return m_Packed; }
    int32_t GpuParameterCount() const { return m_nParams; }
    int32_t GpuIndexOf(int32_t fullIndex) const;

    // Process-wide GPU state: 0 untried, 1 working, -1 failed for good.
    static int32_t GpuState();
    // Replaces the loading of the module (tests); an empty loader restores it.
    static void SetModuleLoaderForTests(std::function<VQCudaPointFunction()> loader);
    static void ResetProcessStateForTests();

    // The processor path over all points into double sums (public for tests
    // and for hosts that mirror the module).
    static void ComputePoints(const float* packed, int32_t items, int32_t params, const float* x,
                              const float* y, uint32_t count, double x0, double factor,
                              bool withDerivatives, double* sums, double* row);

private:
    bool ClassifyItems(CVQDiffFunction* function);
    void Pack(const double* parameters);
    bool TryGpu(bool withDerivatives, double* chiSquare, HRESULT* result);
    VQCudaPointFunction LoadModule();
    // The processor path with what earlier evaluations of this fit computed
    // kept: the same sums, bit for bit, as ComputePoints.
    void ComputeKept(bool withDerivatives);

    IVQMathHost* m_pHost;
    std::mutex m_Lock;
    const float* m_pX = nullptr;
    const float* m_pY = nullptr;
    uint32_t m_nPoints = 0;
    int32_t m_nPacked = 0;  // P
    int32_t m_nLength = 0;  // N
    int32_t m_nParams = 0;  // n
    int32_t m_nItems = 0;
    std::vector<float> m_Packed;
    std::vector<float> m_Results;
    std::vector<double> m_Sums;
    std::vector<double> m_Row;
    std::vector<int32_t> m_Types;
    std::vector<int32_t> m_Map;         // full index -> GPU parameter, -1 for x and xn
    std::vector<int32_t> m_PackedFrom;  // packed position -> full index, -1 for type codes
    VQGpuCall m_Record;
    char m_szError[32] = {};
    VQCudaPointFunction m_pEntry = nullptr;
    // Line-search trials move every parameter, but as floats a peak's width
    // and position often stay, and the derivative pass runs at a trial
    // already evaluated: the exponentials of the last kKeptRows widths and
    // positions of each peak are kept (fewer when they would take more than
    // kKeptBytes), and the last chi-squares by packed vector.
    static constexpr int32_t kKeptRows = 8;
    static constexpr size_t kKeptBytes = size_t(32) << 20;
    static constexpr size_t kHeldBetweenFits = size_t(1) << 20;
    int32_t m_nKeptRows = 0;
    struct KeptShape {
        float wp[2] = {};  // width and position as packed, compared bit for bit
        uint64_t used = 0;
        bool valid = false;
        double* row = nullptr;
    };
    struct KeptChiSquare {
        std::vector<float> packed;
        double value = 0.0;
        uint64_t used = 0;
        bool valid = false;
    };
    std::vector<KeptShape> m_KeptShapes;  // m_nKeptRows per item
    std::vector<double> m_KeptRowData;
    std::vector<const double*> m_Reuse;
    std::vector<double*> m_Keep;
    std::vector<KeptChiSquare> m_KeptChiSquares;
    uint64_t m_nUses = 0;
    double m_dX0 = 0.0;      // xn = (x - x0) * factor
    double m_dFactor = 0.0;  // 1 / span, 0 without a span
    int32_t m_nOptions = 0;
    bool m_bGpuMode = false;  // the application's GPU mode as the fit began
};
