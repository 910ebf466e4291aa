/*
 * Joins the root's registered services and hooks to the numeric core, the parsers and the
 * optimizers, mostly by forwarding calls. Each formula service puts its parser on a shared list
 * when built and takes it off when destroyed, and GetParser picks from that list unless the root
 * supplies its own choice. Order of registration matters, since the first entry serves as the
 * shared parser. Factories and services keep a bare pointer to the CVQMathServices object, so it
 * has to outlive them.
 */
#include "app/math/math_services.h"

#include <algorithm>

// Adapter that passes the service interface's calls to a CVQNumerics it doesn't own; the instance
// made here points at the owner's m_Numerics member.
class CVQMathServices::NumericService final : public IVQNumericService {
public:
    explicit NumericService(CVQNumerics* numerics) : m_p(numerics) {}
    int32_t FindNearest(const float* values, int32_t count, double value) override {
        return m_p->FindNearest(values, count, value);
    }
    int32_t Interpolate(const float* newX, float* newValues, int32_t newCount, const float* oldX,
                        const float* oldValues, int32_t oldCount, int32_t valueKind, int32_t a,
                        int32_t b, int32_t c, int32_t stride) override {
        return m_p->Interpolate(newX, newValues, newCount, oldX, oldValues, oldCount, valueKind, a,
                                b, c, stride);
    }
    int32_t PolyFit(const float* x, const float* y, int32_t count, int32_t degree,
                    double* coefficients, const double* centre, const double* scale,
                    IVQAllocator* allocator, int32_t unused) override {
        return m_p->PolyFit(x, y, count, degree, coefficients, centre, scale, allocator, unused);
    }
    double PolyValue(int32_t degree, const double* coefficients, double x, double* out,
                     int32_t order, int32_t unused) override {
        return m_p->PolyValue(degree, coefficients, x, out, order, unused);
    }
    int32_t FFT(int32_t inverse, float* re, float* im, uint32_t* count, int32_t unused) override {
        return m_p->FFT(inverse, re, im, count, unused);
    }

private:
    CVQNumerics* m_p;
};

// The numeric service takes the address of m_Numerics, which is declared before it: the core is
// thus built first and destroyed last. Keep that member order.
CVQMathServices::CVQMathServices(const VQServices* services, VQMathRootHooks hooks)
    : m_pServices(services),
      m_Hooks(std::move(hooks)),
      m_pNumericService(std::make_unique<NumericService>(&m_Numerics)) {}

CVQMathServices::~CVQMathServices() = default;

IVQNumericService* CVQMathServices::Numerics() {
    return m_pNumericService.get();
}

// The lambda captures this without owning it, so the factory may not be called once this object is
// gone. Building the service also registers its parser, so the order of calls decides which parser
// sits at index 0.
VQFormulaFactory CVQMathServices::FormulaFactory() {
    return [this] { return std::make_unique<CVQFormulaService>(this); };
}

VQFitFactory CVQMathServices::FitFactory() {
    return [this] { return std::make_unique<CVQFitService>(this); };
}

// Presets are written before the check, so a missing store or null data returns E_FAIL with 0, 1,
// 1 already in place.
int32_t CVQMathServices::GetLimits(const CVQVar* data, int32_t axis, double* lowest,
                                   double* highest, double* span, int32_t flags) {
    if (lowest) *lowest = 0.0;
    if (highest) *highest = 1.0;
    if (span) *span = 1.0;
    IVQDocumentService* documents = m_pServices ? m_pServices->pDocuments : nullptr;
    if (!documents || !data) return E_FAIL;
    // The store takes a non-const CVQVar pointer, so it gets a local copy instead of the caller's
    // const object.
    CVQVar path = *data;
    return documents->GetLimits(&path, axis, lowest, highest, span, static_cast<uint32_t>(flags),
                                nullptr, 0.0, 0.0, nullptr);
}

void CVQMathServices::ReportError(const char* source, int32_t id, const char* message) {
    IVQMessageService* messages = m_pServices ? m_pServices->pMessages : nullptr;
    if (messages) messages->ReportError(source, id, message, nullptr, 0);
}

int32_t CVQMathServices::AppMode() {
    // Calling an empty std::function throws, hence the test before each hook; an unset one yields
    // 0 here.
    return m_Hooks.appMode ? m_Hooks.appMode() : 0;
}

int32_t CVQMathServices::DisplayOptions() {
    return m_Hooks.displayOptions ? m_Hooks.displayOptions() : 0;
}

std::string CVQMathServices::ModuleBaseFolder() {
    return m_Hooks.moduleBaseFolder ? m_Hooks.moduleBaseFolder() : std::string();
}

void CVQMathServices::Register(CVQParser* parser) {
    std::lock_guard<std::mutex> lock(m_ParserLock);
    m_Parsers.push_back(parser);
}

void CVQMathServices::Unregister(CVQParser* parser) {
    std::lock_guard<std::mutex> lock(m_ParserLock);
    // Entries behind the removed one move up, so taking out the first makes the next parser the
    // shared one. An unknown pointer changes nothing.
    m_Parsers.erase(std::remove(m_Parsers.begin(), m_Parsers.end(), parser), m_Parsers.end());
}

CVQParser* CVQMathServices::GetParser() {
    if (m_Hooks.rootParser) {
        // The cast gives null for a null service or another implementation, and the caller then
        // gets null. This path neither reads the list nor advances the turn.
        auto* service = dynamic_cast<CVQFormulaService*>(m_Hooks.rootParser());
        return service ? &service->Parser() : nullptr;
    }
    // Asked before the lock is taken, so the hook's code never runs while m_ParserLock is held.
    const bool shared = m_Hooks.sharedOnly && m_Hooks.sharedOnly();
    std::lock_guard<std::mutex> lock(m_ParserLock);
    if (m_Parsers.empty()) return nullptr;
    // Handling a single parser here also keeps pool above 0 for the modulo below.
    if (shared || m_Parsers.size() == 1) return m_Parsers.front();
    // The turn counter wraps harmlessly: only its low bits pick the instance.
    const uint32_t turn = static_cast<uint32_t>(m_nParserTurn);
    m_nParserTurn = static_cast<int32_t>(turn + 1u);
    const size_t pool = m_Parsers.size() - 1;
    // Index 0 stays out of the rotation. With nine parsers, turns 0 to 7 give indices 1 to 8 and
    // turn 8 gives 1 again; with four, pool is 3 and turn 5 gives 1 + 2 = 3.
    return m_Parsers[1 + (pool == 8 ? (turn & 7u) : turn % pool)];
}

CVQFormulaService::CVQFormulaService(CVQMathServices* owner) : m_pOwner(owner), m_Parser(owner) {
    // Runs after m_Parser is fully built, so other threads can't pick a half-made one. The list
    // holds its address, so the service must not move.
    m_pOwner->Register(&m_Parser);
}

CVQFormulaService::~CVQFormulaService() {
    // The body runs before members are destroyed, so the pointer leaves the list while the parser
    // still exists.
    m_pOwner->Unregister(&m_Parser);
}

int32_t CVQFormulaService::Evaluate(const char* formula, const void* x, const void* y,
                                    void* results, uint32_t count, const float* parameters,
                                    uint32_t parameterCount, int32_t passOn, CVQVar* list,
                                    CVQVar* data, int32_t item, int32_t valueKind,
                                    uint32_t options) {
    return m_Parser.Evaluate(formula, x, y, results, count, parameters, parameterCount, passOn,
                             list, data, item, valueKind, static_cast<int32_t>(options));
}

int32_t CVQFormulaService::ExchangeParameters(CVQVar* list, float* vector, int32_t capacity,
                                              int32_t* total, uint32_t options, int32_t item,
                                              int32_t ignored, const char* name, int32_t* index) {
    return m_Parser.ExchangeParameters(list, vector, capacity, total, static_cast<int32_t>(options),
                                       item, ignored, name, index);
}

int32_t CVQFormulaService::GetParameterNames(CVQVar* list, char* rows, int32_t rowWidth,
                                             int32_t maxRows, int32_t* written, uint32_t options,
                                             int32_t item, const char* text) {
    return m_Parser.GetParameterNames(list, rows, rowWidth, maxRows, written,
                                      static_cast<int32_t>(options), item, text);
}

CVQFitService::CVQFitService(CVQMathServices* owner) : m_pOwner(owner), m_Optimizers(owner) {}

int32_t CVQFitService::Fit(const float* x, const float* y, int32_t count, CVQVar* list1,
                           CVQStatus* ctx, CVQVar* data, CVQVar* settings, CVQVar* list2,
                           int32_t valueKind, uint32_t options, float* vector1, float* vector2,
                           int32_t maxIterations) {
    // With application option bit 0 the fits queue on this instance.
    std::unique_lock<std::recursive_mutex> queue(m_SharedLock, std::defer_lock);
    // Once taken, the lock is held until return, over the whole fit; being recursive, it lets the
    // same thread enter again.
    if (m_pOwner && m_pOwner->SharedOnly()) queue.lock();
    // What Take returns lives to the end of this full expression, thus through the whole fit. A
    // negative count becomes 0, as a plain cast would turn -1 into 4294967295. With a null ctx the
    // stop test is always false.
    return m_Optimizers.Take()->Fit({
        .x = x,
        .y = y,
        .count = count > 0 ? static_cast<uint32_t>(count) : 0u,
        .list1 = list1,
        .stopped = [ctx] { return ctx && ctx->IsStopped(); },
        .data = data,
        .settings = settings,
        .list2 = list2,
        .kind = valueKind,
        .options = static_cast<int32_t>(options),
        .outside1 = vector1,
        .outside2 = vector2,
        .iterationLimit = maxIterations,
    });
}
