#pragma once
// The root object: implements IVQRoot, the services handed to every module,
// the script host and an embedding host. Every operation forwards to the
// member or registered service that does the work; none takes a lock of its
// own. Exactly one root exists while the program runs: CreateApplication
// constructs it and shutdown destroys it explicitly, after every module got
// "Close". Code that is not handed the interface reaches it by VQGetRoot().

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "app/core/call_context.h"
#include "app/core/root_runner.h"
#include "app/core/root_services.h"
#include "sdk/vq_root.h"

class CVQRoot final : public IVQRoot {
public:
    static constexpr int32_t kPoolSize = 8;

    explicit CVQRoot(uint32_t appFlags = 0, IVQLibraryLoader* loader = nullptr);
    ~CVQRoot();
    CVQRoot(const CVQRoot&) = delete;
    CVQRoot& operator=(const CVQRoot&) = delete;

    CVQRunner& Runner() { return m_Runner; }
    // Program and module folders from the install tree of the folder map, the
    // temporary folder from the private per-user one.
    void UseInstallTree();
    void SetPoolTurnsForTests(int32_t turn) {
        m_ParserTurn = turn;
        m_OptimizerTurn = turn;
    }
    CVQModuleHost& Host() { return m_Runner.m_Host; }
    CVQGeneralCallTable& Calls() { return m_Runner.m_Calls; }

    // Start-up wiring. Services are borrowed and must outlive the root's use of them.
    void SetServices(const VQServices& services);
    const VQServices& Services() const { return m_Services; }
    void SetContexts(CVQCallContexts* contexts);
    CVQCallContexts* Contexts() const { return m_pContexts; }
    // Builds the shared instance and the pool of eight; a failed build leaves none.
    void SetFormulaFactory(const VQFormulaFactory& factory);
    void SetFitFactory(const VQFitFactory& factory);
    // The tree's count of failed block allocations (general call 72) and the
    // paging store's receiver of the option word (general call 79).
    void SetAllocFailureSource(std::function<int32_t()> source) {
        m_AllocFailures = std::move(source);
    }
    void SetOptionsListener(std::function<void(int32_t)> listener) {
        m_OptionsListener = std::move(listener);
    }

    // The parser (optimizer) for one call: the shared one when option bit 0
    // is set, else the next pool instance by turn; null when none is built.
    IVQFormulaService* GetParser();
    IVQFitService* GetOptimizer();

    // IVQRoot
    int32_t CallModule(const char* module, const char* command, CVQParList* params, CVQStatus* ctx,
                       uint32_t flags) override;
    int32_t PaintArea(CVQVar* area, HDC dc, HDC attribDC, RECT* rect, CVQStatus* ctx,
                      uint32_t paintFlags, double zoom, RECT* bounds) override;
    int32_t RootCall(int32_t code, CVQStatus* ctx, int32_t i1, int32_t i2, void* p1, void* p2,
                     void* p3, void* p4) override;
    int32_t ReportError(const char* source, int32_t id, const char* message, int32_t unused1,
                        int32_t unused2, CVQStatus* ctx, uint32_t flags) override;
    int32_t ShowMessage(const void* text, CVQStatus* ctx, const void* title, uint32_t boxType,
                        int32_t timeoutMs, int32_t transparency, uint32_t flags,
                        int32_t reserved) override;
    int32_t DataOperation(int32_t code, int32_t dataID, CVQStatus* ctx, CVQVar* outPath,
                          int32_t* outID, int32_t param, const void* text, void* list,
                          void* idList) override;
    int32_t GetMatrixSize(CVQVar* data, int32_t* highestAxis, int32_t* lengths, int32_t* valueType,
                          int32_t* product2, int32_t* product3) override;
    int32_t GetLimits(CVQVar* data, int32_t axis, double* lowest, double* highest, double* span,
                      uint32_t flags) override;
    int32_t ComputeSpectralAxis(float* values, int32_t count, double* centre, const char* unit,
                                double* geometryOut, uint32_t geometryCount,
                                const double* geometryIn) override;
    double ConvertUnits(double value, const char* from, const char* to, const void* source,
                        void* destination, uint32_t count, double* laser, int32_t valueKind,
                        uint32_t flags, int32_t* status = nullptr) override;
    double MoveMotor(const char* motor, CVQStatus* ctx, uint32_t flags, int32_t* state,
                     double* value) override;
    int32_t MoveStage(const char* motor1, double target1, CVQStatus* ctx, uint32_t flags,
                      const char* motor2, double target2, double extra1, double extra2) override;
    int32_t FindNearest(const float* values, int32_t count, double value) override;
    int32_t Interpolate(const float* newX, float* newValues, int32_t newCount, const float* oldX,
                        const float* oldValues, int32_t oldCount, int32_t valueKind,
                        int32_t unused1, int32_t unused2, int32_t unused3, int32_t stride) override;
    int32_t PolyFit(const float* x, const float* y, int32_t count, int32_t degree,
                    double* coefficients, const double* centre, const double* scale,
                    IVQAllocator* allocator, int32_t unused) override;
    double PolyValue(int32_t degree, const double* coefficients, double x, double* out,
                     int32_t order, int32_t unused) override;
    int32_t FFT(int32_t inverse, float* re, float* im, uint32_t* count, int32_t unused) override;
    int32_t Fit(const float* x, const float* y, int32_t count, CVQVar* list1, CVQStatus* ctx,
                CVQVar* data, CVQVar* settings, CVQVar* list2, int32_t valueKind, uint32_t options,
                float* vector1, float* vector2, int32_t maxIterations) override;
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
    void RegisterCoreCalls();
    void RegisterHookCalls();
    void RegisterWordCalls();
    void RegisterFolderCalls();
    void RegisterObserverCalls();
    void RegisterServiceCalls();
    void RegisterUserCalls();
    void RegisterStorageCalls();
    int32_t Undo(VQGeneralCall& call);
    int32_t LogIn(VQGeneralCall& call);
    void SayRegistryNoticeOnce(CVQStatus* ctx);
    int32_t Progress(VQGeneralCall& call);
    void UpdateHostEnvironment();

    CVQRunner m_Runner;
    VQServices m_Services;
    CVQCallContexts* m_pContexts = nullptr;
    std::unique_ptr<IVQFormulaService> m_pParser;
    std::array<std::unique_ptr<IVQFormulaService>, kPoolSize> m_Parsers;
    std::unique_ptr<IVQFitService> m_pOptimizer;
    std::array<std::unique_ptr<IVQFitService>, kPoolSize> m_Optimizers;
    std::atomic<int32_t> m_ParserTurn{0};
    std::atomic<int32_t> m_OptimizerTurn{0};
    std::function<int32_t()> m_AllocFailures;
    std::function<void(int32_t)> m_OptionsListener;
};

// The one root of the program, null before it is built and after it is destroyed.
CVQRoot* VQGetRoot();
