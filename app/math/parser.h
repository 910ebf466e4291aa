#pragma once
// Formula parser and evaluator. One recursive pass over a formula text both
// computes its value for the first point and records a linear step program;
// further points re-run the program, and a second runner carries a derivative
// along (forward mode) for fitting.
//
// An instance is used by one call at a time (its lock is held for the whole of
// every public operation and is re-entrant, since list evaluation calls back
// into Evaluate). The preset node is one process-wide path, set at start-up.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/math/formula_math.h"
#include "app/math/name_list.h"
#include "platform/os/win_constants.h"
#include "sdk/vq_tree.h"

class IVQMathHost;

class CVQParser {
public:
    static constexpr int32_t kMaxSteps = 256;

    explicit CVQParser(IVQMathHost* host = nullptr);
    virtual ~CVQParser();
    CVQParser(const CVQParser&) = delete;
    CVQParser& operator=(const CVQParser&) = delete;

    // The first instance constructed in the process; null before.
    static CVQParser* ProcessParser();
    // Forgets the process parser and the preset node (tests only).
    static void ResetProcessState();

    std::recursive_mutex& Lock() { return m_Lock; }

    // Remembers root / "Entries" as the preset node and writes the presets.
    HRESULT InitPresets(const CVQVar& root);

    // Root operation Evaluate. x, y and results are floats for element kind 6
    // and doubles otherwise; x and y may be null. Options: 0x10 list mode,
    // 0x1 one item only, 0x40 variables named "a" and "b".
    HRESULT Evaluate(const char* formula, const void* x, const void* y, void* results,
                     uint32_t count, const float* parameters, uint32_t parameterCount,
                     int32_t handedOn, const CVQVar* list, const CVQVar* data, int32_t item,
                     int32_t kind, int32_t options);

    // Root operation ExchangeParameters: reads (or with 0x2 writes) a list's
    // parameter vector; each item's names then one reserved entry ("ar").
    HRESULT ExchangeParameters(const CVQVar* list, float* vector, int32_t capacity, int32_t* total,
                               int32_t options, int32_t item, int32_t ignored, const char* name,
                               int32_t* index);

    // Root operation GetParameterNames: rows of prefix + name for a list.
    HRESULT GetParameterNames(const CVQVar* list, char* rows, int32_t rowWidth, int32_t maxRows,
                              int32_t* rowsWritten, int32_t options, int32_t item,
                              const char* text);

    // Names of a formula in parser order; E_FAIL on a syntax error.
    HRESULT GetFormulaNames(const char* formula, VQNameList* names);
    HRESULT CompileNames(const char* formula, VQNameList* names);

    // Values (derive < 0) or derivatives for name index derive at count
    // points. The window limits peak presets to three widths around "p".
    HRESULT EvaluatePoints(const CVQVar* data, const char* formula, int32_t derive, void* results,
                           const VQNameList* names, const double* parameters,
                           int32_t parameterCount, const void* x, const void* y, uint32_t count,
                           int32_t kind, bool window);

    // One point: from the text (compiling it) when formula is given, else from
    // the recorded program. E_FAIL when the formula has an error.
    HRESULT EvaluatePoint(double* result, const char* formula, const VQNameList* names,
                          const double* parameters, int32_t count, double x, double y,
                          bool hasVariables);
    HRESULT DerivePoint(double* result, int32_t derive, const char* formula,
                        const VQNameList* names, const double* parameters, int32_t count, double x,
                        double y, bool hasVariables);

    // Closed forms of the common shapes on float data; false when declined.
    bool EvaluateShape(const char* formula, int32_t derive, float* results, const VQNameList* names,
                       const double* parameters, const float* x, uint32_t count);

    // The peak shapes' values and their derivatives in one pass over the
    // points (one exponential per point for all of them), each value as
    // EvaluatePoints gives it on float data. columns[j] receives the
    // derivative for name j, or is null when not wanted. False, with nothing
    // written, for formulas that are not peak shapes.
    bool EvaluateShapeColumns(const CVQVar* data, const char* formula, float* model,
                              float* const* columns, const VQNameList* names,
                              const double* parameters, const float* x, uint32_t count);

    int32_t StepCount() const { return m_nSteps; }

private:
    struct Step {
        uint8_t op = 0;
        uint8_t operand = 0;
        double value = 0.0;
        double derivative = 0.0;
    };

    double Compile(std::string_view text, const VQNameList* names);
    double CompileSum(std::string_view text, size_t at, const VQNameList* names);
    double CompileBinary(std::string_view text, size_t at, uint8_t op, const VQNameList* names);
    bool CompileFunction(std::string_view text, const VQNameList* names, double* value);
    double CompileName(std::string_view text, const VQNameList* names);
    bool ResolvePreset(std::string_view text, std::string* preset);
    double Record(uint8_t op, uint8_t operand, double value);
    // One point's value, or with `derivative` its derivative for name `derive`.
    HRESULT ComputePoint(double* result, bool derivative, int32_t derive, const char* formula,
                         const VQNameList* names, const double* parameters, int32_t count, double x,
                         double y, bool hasVariables);
    double Run();
    // How a step's values are had in a block of points: computed into the
    // step's row, one value for all points (numbers, parameters and steps of
    // those alone, computed once per call), or the abscissas or the second
    // variable themselves.
    enum RowSource : uint8_t { kRowComputed = 0, kRowConstant, kRowX, kRowY };
    // Decides every step's source for the points after the first. Names are
    // bound as BindVariables binds them for later points.
    void PlanBlocks(bool bind);
    // Runs the program over a block of at most kBlockPoints points, step by
    // step over the whole block with Run's arithmetic, so every value is
    // Run's; returns the last step's row.
    const double* RunBlock(const double* x, const double* y, uint32_t count);
    template <typename T>
    void RunRemainingPoints(T* results, const T* x, const T* y, uint32_t count, bool bind);
    double RunDerivative(int32_t derive);
    void BindVariables(const char* formula, const VQNameList* names, const double* parameters,
                       int32_t count, double x, double y, bool hasVariables);
    void NormalizationOf(const CVQVar* data);
    void ResetCompiler();
    static std::string Normalize(const char* formula);

    template <typename T>
    HRESULT EvaluateList(const void* x, const void* y, T* results, uint32_t count,
                         const float* parameters, uint32_t parameterCount, int32_t handedOn,
                         const CVQVar* list, const CVQVar* data, int32_t item, int32_t kind,
                         int32_t options);
    template <typename T>
    HRESULT EvaluateAllPoints(const CVQVar* data, const char* formula, int32_t derive, T* results,
                              const VQNameList* names, const double* parameters,
                              int32_t parameterCount, const T* x, const T* y, uint32_t count,
                              bool window);

    IVQMathHost* m_pHost;
    std::recursive_mutex m_Lock;

    Step m_aSteps[kMaxSteps] = {};
    int32_t m_nSteps = 0;
    static constexpr uint32_t kBlockPoints = 64;
    std::vector<double> m_Block;  // a row of kBlockPoints per step and a spare row
    uint8_t m_aRowSource[kMaxSteps] = {};
    double m_aRowConstant[kMaxSteps] = {};
    VQNameList m_Names;           // the name table of name collection
    double m_aValues[VQNameList::kCapacity] = {};
    int32_t m_nXIndex = -1;
    int32_t m_nYIndex = -1;
    int32_t m_nXnIndex = -1;
    int32_t m_nError = 0;
    char m_szXName[8] = "x";
    char m_szYName[8] = "y";
    int32_t m_nOptions = 0;

    // Normalisation of "xn" for the call being run.
    double m_dX0 = 0.0;
    double m_dSpan = 1.0;

    // Guards against presets that refer to themselves and runaway nesting.
    static constexpr int32_t kMaxPresetDepth = 16;
    static constexpr int32_t kMaxNesting = 200;
    uint32_t m_aActivePresets[kMaxPresetDepth] = {};
    int32_t m_nActivePresets = 0;
    int32_t m_nNesting = 0;
};
