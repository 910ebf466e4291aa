#pragma once
// The general fit function: the model is the sum of the formulas of up to two
// formula lists (peaks and a baseline, say); its parameters are the names of
// those formulas, its derivatives come from the parser's forward mode. It
// loads starting values, fixed flags and limits of every parameter and stores
// the fitted values back.
//
// Built on the fitting engine's stack for one fit and used on one thread.
// The abscissas and observed values stay the caller's.

#include <cstdint>
#include <string>
#include <vector>

#include "app/math/name_list.h"
#include "sdk/module_utils.h"
#include "sdk/vq_function.h"
#include "sdk/vq_tree.h"

class IVQMathHost;

class CVQDiffFunction : public IVQFunction {
public:
    // Options of the fit that concern the parameters.
    static constexpr int32_t kSignedAmplitude = 0x1;  // "a" may go negative
    static constexpr int32_t kAmplitudeFromValues = 0x2;
    static constexpr int32_t kDoubleOutside = 0x10;  // outside vector 1 holds doubles

    // One item of a list, as loaded: where its parameters start in the full vector.
    struct Item {
        CVQVar list;
        int32_t listNumber = 0;  // 1 or 2
        int32_t index = 0;
        std::string formula;
        VQNameList names;
        int32_t offset = 0;
    };

    CVQDiffFunction(IVQMathHost* host, const float* x, const float* y, uint32_t count,
                    const CVQVar* list1, const CVQVar* list2, const CVQVar* data, void* outside1,
                    float* outside2);
    virtual ~CVQDiffFunction() = default;

    HRESULT Evaluate(double* chiSquare, const double* parameters, int32_t withDerivatives) override;
    HRESULT Gradient(double* value, const double* parameters, uint32_t index) override;
    HRESULT Curvature(double* value, const double* parameters, uint32_t i, uint32_t j) override;

    // Direction 1 loads the parameters and builds the vectors (owned by this
    // object); direction 0 stores the free parameters back.
    HRESULT TransferParameters(const CVQVar* data, int32_t options, int32_t* count, double** vector,
                               uint8_t** fixed, double** lower, double** upper,
                               const CVQVar* settings, int32_t direction);

    void ParameterLimits(const CVQVar* data, const char* name, double* lower, double* upper,
                         const CVQVar* settings, double reference, const CVQVar& item,
                         int32_t options);

    void ComputeModel(const double* parameters, bool withDerivatives);

    static bool IsFree(const char* name);

    const std::vector<Item>& Items() const { return m_Items; }
    const std::vector<float>& Model() const { return m_Model; }
    uint32_t PointCount() const { return m_nPoints; }

private:
    HRESULT EvaluateItem(const Item& item, int32_t derive, float* out, const double* values);
    void AxisLimits(const CVQVar* data, int32_t axis, double* lowest, double* highest);
    HRESULT LoadItems();
    void ComputeProducts();
    double OutsideValue(const Item& item, int32_t g, double fallback) const;
    bool StoreOutside(const Item& item, int32_t g, double value);

    IVQMathHost* m_pHost;
    CVQArray<double> m_Parameters;
    CVQArray<double> m_Lower;
    CVQArray<double> m_Upper;
    CVQArray<uint8_t> m_Fixed;
    std::vector<float> m_Model;
    std::vector<float> m_Columns;
    std::vector<uint8_t> m_Computed;
    std::vector<float> m_Work;
    // Curvature of every pair of computed columns, filled on first demand
    // after the columns change.
    std::vector<double> m_Products;
    bool m_bProductsValid = false;
    std::vector<float*> m_ItemColumns;
    const float* m_pObserved;
    const float* m_pX;
    uint32_t m_nPoints;
    CVQVar m_Data;
    bool m_bHasData;
    CVQVar m_List1, m_List2;
    bool m_bHasList1, m_bHasList2;
    void* m_pOutside1;
    float* m_pOutside2;
    int32_t m_nOptions = 0;
    // The axes' limits as the loading of the parameters first asked for them:
    // a map's spectra are fitted side by side, and each question goes to the
    // documents' lock.
    struct AxisRange {
        bool known = false;
        double lowest = 0.0, highest = 1.0;
    };
    AxisRange m_AxisRanges[2];
    std::vector<Item> m_Items;
    int32_t m_nTotal = 0;
};
