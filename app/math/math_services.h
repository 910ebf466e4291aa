#pragma once
// The formula, fitting and numeric services as the root object registers
// them: one numeric service, and factories for the root's parser and
// optimizer pools (one shared instance and eight handed out in turn each).
//
// The root constructs one CVQMathServices before it builds its pools, hands
// in its registered services and a few hooks, and destroys it after the
// pools. Everything here may be called from any thread. At start-up:
//   CVQMathServices math(&root.Services(), {appMode, displayOptions, baseFolder,
//                                           sharedOnly, [&] { return root.GetParser(); }});
//   services.pNumerics = math.Numerics();              // then root.SetServices(services)
//   root.SetFormulaFactory(math.FormulaFactory());     // the first parser made is the
//   root.SetFitFactory(math.FitFactory());             // process parser, which then
//   CVQParser::ProcessParser()->InitPresets(*context0.m_pCurrVars);  // installs the presets

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/core/root_services.h"
#include "app/math/math_host.h"
#include "app/math/numerics.h"
#include "app/math/optimizer.h"
#include "app/math/parser.h"

// What the math services need of the root beyond its registered services.
struct VQMathRootHooks {
    std::function<int32_t()> appMode;               // "Info"/"AppMode"
    std::function<int32_t()> displayOptions;        // display option word (general call 56)
    std::function<std::string()> moduleBaseFolder;  // base of the module search (general call 10)
    std::function<bool()> sharedOnly;               // application option bit 0 (general call 79)
    // The root's own pick (CVQRoot::GetParser); when given, the fit function
    // takes its parser instances in the same turn as the root operations.
    std::function<IVQFormulaService*()> rootParser;
};

class CVQMathServices final : public IVQMathHost {
public:
    // services is the root's registry: read at each call, never owned.
    CVQMathServices(const VQServices* services, VQMathRootHooks hooks);
    ~CVQMathServices();
    CVQMathServices(const CVQMathServices&) = delete;
    CVQMathServices& operator=(const CVQMathServices&) = delete;

    IVQNumericService* Numerics();
    CVQNumerics& NumericCore() { return m_Numerics; }
    // Each call of a factory makes one instance; the first parser made is the
    // shared one, and also the process parser that installs the presets.
    VQFormulaFactory FormulaFactory();
    VQFitFactory FitFactory();

    // IVQMathHost
    int32_t GetLimits(const CVQVar* data, int32_t axis, double* lowest, double* highest,
                      double* span, int32_t flags) override;
    void ReportError(const char* source, int32_t id, const char* message) override;
    int32_t AppMode() override;
    // Application option bit 0: every formula evaluation and fit runs on the
    // shared instance, one after the other.
    bool SharedOnly() const { return m_Hooks.sharedOnly && m_Hooks.sharedOnly(); }
    int32_t DisplayOptions() override;
    std::string ModuleBaseFolder() override;
    CVQParser* GetParser() override;

    void Register(CVQParser* parser);
    void Unregister(CVQParser* parser);

private:
    class NumericService;
    const VQServices* m_pServices;
    VQMathRootHooks m_Hooks;
    CVQNumerics m_Numerics;
    std::unique_ptr<IVQNumericService> m_pNumericService;
    std::mutex m_ParserLock;
    std::vector<CVQParser*> m_Parsers;  // [0] shared, then the pool in turn
    int32_t m_nParserTurn = 0;
};

// One parser as a formula service.
class CVQFormulaService final : public IVQFormulaService {
public:
    explicit CVQFormulaService(CVQMathServices* owner);
    ~CVQFormulaService() override;
    CVQParser& Parser() { return m_Parser; }

    int32_t Evaluate(const char* formula, const void* x, const void* y, void* results,
                     uint32_t count, const float* parameters, uint32_t parameterCount,
                     int32_t passOn, CVQVar* list, CVQVar* data, int32_t item, int32_t valueKind,
                     uint32_t options) override;
    int32_t ExchangeParameters(CVQVar* list, float* vector, int32_t capacity, int32_t* total,
                               uint32_t options, int32_t item, int32_t ignored, const char* name,
                               int32_t* index) override;
    int32_t GetParameterNames(CVQVar* list, char* rows, int32_t rowWidth, int32_t maxRows,
                              int32_t* written, uint32_t options, int32_t item,
                              const char* text) override;

private:
    CVQMathServices* m_pOwner;
    CVQParser m_Parser;
};

// The fitting engine as a fit service; fits called at the same time each run
// on an optimiser of their own.
class CVQFitService final : public IVQFitService {
public:
    explicit CVQFitService(CVQMathServices* owner);
    CVQOptimizerPool& Optimizers() { return m_Optimizers; }

    // vector1 holds doubles when option 0x10 is set.
    int32_t Fit(const float* x, const float* y, int32_t count, CVQVar* list1, CVQStatus* ctx,
                CVQVar* data, CVQVar* settings, CVQVar* list2, int32_t valueKind, uint32_t options,
                float* vector1, float* vector2, int32_t maxIterations) override;

private:
    CVQMathServices* m_pOwner;
    CVQOptimizerPool m_Optimizers;
    // Held for a whole fit while the fits share one instance.
    std::recursive_mutex m_SharedLock;
};
