#include "app/core/root.h"

#include "app/core/messages/error_list.h"
#include "app/core/messages/user_prompt.h"
#include "platform/os/files.h"
#include "platform/os/folders.h"
#include "platform/os/text.h"

namespace {

std::atomic<CVQRoot*> g_root{nullptr};

template <typename Service, typename Factory, size_t N>
void BuildPool(const Factory& factory, std::unique_ptr<Service>& shared,
               std::array<std::unique_ptr<Service>, N>& pool) {
    shared.reset();
    for (auto& slot : pool) slot.reset();
    if (!factory) return;
    auto one = factory();
    std::array<std::unique_ptr<Service>, N> built;
    for (auto& slot : built) {
        slot = factory();
        if (!slot) return;  // the instances built so far go with `built`
    }
    if (!one) return;
    shared = std::move(one);
    pool = std::move(built);
}

template <typename Service, size_t N>
Service* Pick(int32_t options, const std::unique_ptr<Service>& shared,
              const std::array<std::unique_ptr<Service>, N>& pool, std::atomic<int32_t>& turn) {
    if (options & 1) return shared.get();
    // Only the three low bits choose, so the counter may wrap freely.
    const uint32_t index = static_cast<uint32_t>(turn.fetch_add(1)) & (N - 1);
    return pool[index].get();
}

std::u16string WideOf(const void* text, bool wide) {
    if (!text) return {};
    if (wide) return std::u16string(static_cast<const char16_t*>(text));
    return kestrola::os::cp1252ToUtf16(static_cast<const char*>(text));
}

// "%s" of a translated message takes the argument, shortened to its last 80 characters.
std::u16string InsertArgument(std::u16string text, std::u16string argument) {
    constexpr size_t kMost = 80;
    if (argument.size() > kMost) argument = u"..." + argument.substr(argument.size() - kMost);
    if (const size_t at = text.find(u"%s"); at != std::u16string::npos)
        text.replace(at, 2, argument);
    return text;
}

}  // namespace

CVQRoot* VQGetRoot() {
    return g_root.load();
}

CVQRoot::CVQRoot(uint32_t appFlags, IVQLibraryLoader* loader) : m_Runner(appFlags, loader) {
    UpdateHostEnvironment();
    RegisterCoreCalls();
    g_root.store(this);
}

CVQRoot::~CVQRoot() {
    CVQRoot* self = this;
    g_root.compare_exchange_strong(self, nullptr);
}

void CVQRoot::UpdateHostEnvironment() {
    VQModuleHostEnv env;
    env.pRoot = this;
    env.pAppFlags = &m_Runner.m_AppFlags;
    env.pMotors = m_Services.pMotors;
    env.pWidgets = m_Services.pWidgets;
    env.pContexts = m_pContexts;
    m_Runner.m_Host.SetEnvironment(env);
}

void CVQRoot::UseInstallTree() {
    auto folderText = [](const std::filesystem::path& folder) {
        std::string text = folder.string();
        if (!text.empty() && text.back() != '/') text += '/';
        return kestrola::os::utf8ToUtf16(text);
    };
    const std::u16string install = folderText(kestrola::os::installRoot());
    m_Runner.SetFolders(install, install);
    m_Runner.SetTempFolder(folderText(kestrola::os::privateTempFolder()));
}

void CVQRoot::SetServices(const VQServices& services) {
    std::lock_guard guard(m_Runner.m_Lock);
    m_Services = services;
    UpdateHostEnvironment();
}

void CVQRoot::SetContexts(CVQCallContexts* contexts) {
    std::lock_guard guard(m_Runner.m_Lock);
    m_pContexts = contexts;
    UpdateHostEnvironment();
}

void CVQRoot::SetFormulaFactory(const VQFormulaFactory& factory) {
    BuildPool(factory, m_pParser, m_Parsers);
}

void CVQRoot::SetFitFactory(const VQFitFactory& factory) {
    BuildPool(factory, m_pOptimizer, m_Optimizers);
}

IVQFormulaService* CVQRoot::GetParser() {
    return Pick(m_Runner.m_Options.load(), m_pParser, m_Parsers, m_ParserTurn);
}

IVQFitService* CVQRoot::GetOptimizer() {
    return Pick(m_Runner.m_Options.load(), m_pOptimizer, m_Optimizers, m_OptimizerTurn);
}

int32_t CVQRoot::CallModule(const char* module, const char* command, CVQParList* params,
                            CVQStatus* ctx, uint32_t flags) {
    return m_Runner.m_Host.CallModule(module, command, params, ctx, flags);
}

int32_t CVQRoot::PaintArea(CVQVar* area, HDC dc, HDC attribDC, RECT* rect, CVQStatus* ctx,
                           uint32_t paintFlags, double zoom, RECT* bounds) {
    if (!m_Services.pAreas) return E_NOTIMPL;
    return m_Services.pAreas->PaintArea(area, dc, attribDC, rect, ctx, paintFlags, zoom, bounds);
}

int32_t CVQRoot::RootCall(int32_t code, CVQStatus* ctx, int32_t i1, int32_t i2, void* p1, void* p2,
                          void* p3, void* p4) {
    VQGeneralCall call{code, ctx, i1, i2, p1, p2, p3, p4};
    return m_Runner.m_Calls.Dispatch(call);
}

int32_t CVQRoot::ReportError(const char* source, int32_t id, const char* message, int32_t, int32_t,
                             CVQStatus* ctx, uint32_t flags) {
    if (m_Services.pMessages)
        return m_Services.pMessages->ReportError(source, id, message, ctx, flags);
    VQLogErrorReport(source, id, message, flags);
    return 0;
}

int32_t CVQRoot::ShowMessage(const void* text, CVQStatus* ctx, const void* title, uint32_t boxType,
                             int32_t timeoutMs, int32_t transparency, uint32_t flags,
                             int32_t reserved) {
    if (m_Services.pMessages) {
        return m_Services.pMessages->ShowMessage(text, ctx, title, boxType, timeoutMs, transparency,
                                                 flags, reserved);
    }
    const bool wide = (flags & VQB_WIDE) != 0;
    VQPromptRequest request;
    request.text = WideOf(text, wide);
    request.title = WideOf(title, wide);
    if (flags & VQB_TRANSLATE) {
        request.text = InsertArgument(request.text, request.title);
        request.title = (flags & VQB_WARNING) ? u"Warning" : u"Error";
    }
    // The system's box before the message service is bound: the program's
    // name stands where no title is given, as it does once the service is.
    if (request.title.empty()) request.title = u"Kestrola";
    request.boxType = boxType;
    request.timeoutMs = (timeoutMs || transparency) ? (timeoutMs ? timeoutMs : 1) : 0;
    request.ctx = ctx;
    request.secret = (flags & VQB_SECRET) != 0;
    return VQUserPrompt().Ask(request);
}

int32_t CVQRoot::DataOperation(int32_t code, int32_t dataID, CVQStatus* ctx, CVQVar* outPath,
                               int32_t* outID, int32_t param, const void* text, void* list,
                               void* idList) {
    if (!m_Services.pDocuments) return E_NOTIMPL;
    return m_Services.pDocuments->DataOperation(code, dataID, ctx, outPath, outID, param, text,
                                                list, idList);
}

int32_t CVQRoot::GetMatrixSize(CVQVar* data, int32_t* highestAxis, int32_t* lengths,
                               int32_t* valueType, int32_t* product2, int32_t* product3) {
    if (!m_Services.pDocuments) return 0;
    return m_Services.pDocuments->GetMatrixSize(data, highestAxis, lengths, valueType, product2,
                                                product3);
}

int32_t CVQRoot::GetLimits(CVQVar* data, int32_t axis, double* lowest, double* highest,
                           double* span, uint32_t flags) {
    if (!m_Services.pDocuments) return E_NOTIMPL;
    return m_Services.pDocuments->GetLimits(data, axis, lowest, highest, span, flags, nullptr, 0.0,
                                            0.0, nullptr);
}

int32_t CVQRoot::ComputeSpectralAxis(float* values, int32_t count, double* centre, const char* unit,
                                     double* geometryOut, uint32_t geometryCount,
                                     const double* geometryIn) {
    if (!m_Services.pInstrument) return E_NOTIMPL;
    return m_Services.pInstrument->ComputeSpectralAxis(values, count, centre, unit, geometryOut,
                                                       geometryCount, geometryIn);
}

double CVQRoot::ConvertUnits(double value, const char* from, const char* to, const void* source,
                             void* destination, uint32_t count, double* laser, int32_t valueKind,
                             uint32_t flags, int32_t* status) {
    if (!m_Services.pInstrument) {
        if (status) *status = E_FAIL;
        return 0.0;
    }
    return m_Services.pInstrument->ConvertUnits(value, from, to, source, destination, count, laser,
                                                valueKind, flags, status);
}

double CVQRoot::MoveMotor(const char* motor, CVQStatus* ctx, uint32_t flags, int32_t* state,
                          double* value) {
    if (!m_Services.pMotors) return 0.0;
    return m_Services.pMotors->MoveMotor(motor, ctx, flags, state, value);
}

int32_t CVQRoot::MoveStage(const char* motor1, double target1, CVQStatus* ctx, uint32_t flags,
                           const char* motor2, double target2, double extra1, double extra2) {
    if (!m_Services.pMotors) return E_NOTIMPL;
    return m_Services.pMotors->MoveStage(motor1, target1, ctx, flags, motor2, target2, extra1,
                                         extra2);
}

int32_t CVQRoot::FindNearest(const float* values, int32_t count, double value) {
    if (!m_Services.pNumerics) return 0;
    return m_Services.pNumerics->FindNearest(values, count, value);
}

int32_t CVQRoot::Interpolate(const float* newX, float* newValues, int32_t newCount,
                             const float* oldX, const float* oldValues, int32_t oldCount,
                             int32_t valueKind, int32_t unused1, int32_t unused2, int32_t unused3,
                             int32_t stride) {
    if (!m_Services.pNumerics) return E_NOTIMPL;
    return m_Services.pNumerics->Interpolate(newX, newValues, newCount, oldX, oldValues, oldCount,
                                             valueKind, unused1, unused2, unused3, stride);
}

int32_t CVQRoot::PolyFit(const float* x, const float* y, int32_t count, int32_t degree,
                         double* coefficients, const double* centre, const double* scale,
                         IVQAllocator* allocator, int32_t unused) {
    if (!m_Services.pNumerics) return E_NOTIMPL;
    return m_Services.pNumerics->PolyFit(x, y, count, degree, coefficients, centre, scale,
                                         allocator, unused);
}

double CVQRoot::PolyValue(int32_t degree, const double* coefficients, double x, double* out,
                          int32_t order, int32_t unused) {
    if (!m_Services.pNumerics) return 0.0;
    return m_Services.pNumerics->PolyValue(degree, coefficients, x, out, order, unused);
}

int32_t CVQRoot::FFT(int32_t inverse, float* re, float* im, uint32_t* count, int32_t unused) {
    if (!m_Services.pNumerics) return 0;
    return m_Services.pNumerics->FFT(inverse, re, im, count, unused);
}

int32_t CVQRoot::Fit(const float* x, const float* y, int32_t count, CVQVar* list1, CVQStatus* ctx,
                     CVQVar* data, CVQVar* settings, CVQVar* list2, int32_t valueKind,
                     uint32_t options, float* vector1, float* vector2, int32_t maxIterations) {
    IVQFitService* optimizer = GetOptimizer();
    if (!optimizer) return E_NOTIMPL;
    return optimizer->Fit(x, y, count, list1, ctx, data, settings, list2, valueKind, options,
                          vector1, vector2, maxIterations);
}

int32_t CVQRoot::Evaluate(const char* formula, const void* x, const void* y, void* results,
                          uint32_t count, const float* parameters, uint32_t parameterCount,
                          int32_t passOn, CVQVar* list, CVQVar* data, int32_t item,
                          int32_t valueKind, uint32_t options) {
    IVQFormulaService* parser = GetParser();
    if (!parser) return E_NOTIMPL;
    return parser->Evaluate(formula, x, y, results, count, parameters, parameterCount, passOn, list,
                            data, item, valueKind, options);
}

int32_t CVQRoot::ExchangeParameters(CVQVar* list, float* vector, int32_t capacity, int32_t* total,
                                    uint32_t options, int32_t item, int32_t ignored,
                                    const char* name, int32_t* index) {
    IVQFormulaService* parser = GetParser();
    if (!parser) return E_NOTIMPL;
    return parser->ExchangeParameters(list, vector, capacity, total, options, item, ignored, name,
                                      index);
}

int32_t CVQRoot::GetParameterNames(CVQVar* list, char* rows, int32_t rowWidth, int32_t maxRows,
                                   int32_t* written, uint32_t options, int32_t item,
                                   const char* text) {
    IVQFormulaService* parser = GetParser();
    if (!parser) return E_NOTIMPL;
    return parser->GetParameterNames(list, rows, rowWidth, maxRows, written, options, item, text);
}
