#pragma once
// The root services handed to every module at its first VQEntryPoint call, to
// the script host and to an embedding host.
//
// Rules of the boundary:
// - The slot order below is the module contract: never insert, remove or
//   reorder an operation.
// - Any thread may call; each service locks what it needs. A caller holding
//   the core lock must not make the calls that wait for the GUI thread
//   (general calls 29 and 75).
// - Arguments are read during the call; nothing the caller passes is kept
//   except where an operation says so (hooks and observers keep their object).
// - Where a flag says a name or command is already a name key, the key is
//   passed in place of the text pointer (VQKeyAsText); the pointer is then
//   never read.
// - No module calls the root after it received "Close".
//
// The module entry point every module exports (extern "C", visibility default):
//   int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params, CVQStatus* ctx);
// The first call carries the module's own name key and no parameter list: the
// module keeps the root and its key and registers its hooks. Every later call
// carries a command or service name's key and a list (empty if none was given).
// Before shutdown every module receives "PreClose" and then "Close".

#include <cstdint>

#include "sdk/vq_codes.h"
#include "sdk/vq_drawer.h"
#include "sdk/vq_par.h"
#include "sdk/vq_status.h"
#include "sdk/vq_tree.h"

// Axes of a data matrix, the values axis 0 included: an array of axis
// lengths handed to GetMatrixSize holds this many entries.
inline constexpr int32_t VQ_MAX_AXES = 16;

class IVQAllocator;

class IVQRoot {
public:
    // 0: loads the module on first use and passes it the command.
    virtual int32_t CallModule(const char* module, const char* command, CVQParList* params,
                               CVQStatus* ctx, uint32_t flags) = 0;
    // 1: paints one area into a device context.
    virtual int32_t PaintArea(CVQVar* area, HDC dc, HDC attribDC, RECT* rect, CVQStatus* ctx,
                              uint32_t paintFlags, double zoom, RECT* bounds) = 0;
    // 2: the general call (codes in sdk/vq_codes.h).
    virtual int32_t RootCall(int32_t code, CVQStatus* ctx, int32_t i1, int32_t i2, void* p1,
                             void* p2, void* p3, void* p4) = 0;
    // 3: appends to (or with VQE_REMOVE removes from) the error list; returns 0.
    virtual int32_t ReportError(const char* source, int32_t id, const char* message,
                                int32_t unused1, int32_t unused2, CVQStatus* ctx,
                                uint32_t flags) = 0;
    // 4: message box; texts are char16_t with VQB_WIDE. Returns the answer
    // (IDOK, IDCANCEL, IDYES ...), 0 for a transient message.
    virtual int32_t ShowMessage(const void* text, CVQStatus* ctx, const void* title,
                                uint32_t boxType, int32_t timeoutMs, int32_t transparency,
                                uint32_t flags, int32_t reserved) = 0;
    // 5: data-document operation; list and idList are code-specific records.
    virtual int32_t DataOperation(int32_t code, int32_t dataID, CVQStatus* ctx, CVQVar* outPath,
                                  int32_t* outID, int32_t param, const void* text, void* list,
                                  void* idList) = 0;
    // 6: returns the highest axis with more than one point. lengths, when not
    // null, holds VQ_MAX_AXES entries (the length of axis n lands in lengths[n - 1]).
    virtual int32_t GetMatrixSize(CVQVar* data, int32_t* highestAxis, int32_t* lengths,
                                  int32_t* valueType, int32_t* product2, int32_t* product3) = 0;
    // 7: lowest and highest of one axis.
    virtual int32_t GetLimits(CVQVar* data, int32_t axis, double* lowest, double* highest,
                              double* span, uint32_t flags) = 0;
    // 8: spectral axis from the instrument geometry (14 doubles).
    virtual int32_t ComputeSpectralAxis(float* values, int32_t count, double* centre,
                                        const char* unit, double* geometryOut,
                                        uint32_t geometryCount, const double* geometryIn) = 0;
    // 9: converts a value or an array between spectral units; from and to are
    // texts, or name keys with VQCU_UNITS_BY_KEY (sdk/vq_instrument_codes.h).
    // status, when given, is set to 0, or to E_FAIL when the conversion failed
    // (the result is then the first source value).
    virtual double ConvertUnits(double value, const char* from, const char* to, const void* source,
                                void* destination, uint32_t count, double* laser, int32_t valueKind,
                                uint32_t flags, int32_t* status = nullptr) = 0;
    // 10: reads or converts a motor's position; never moves anything.
    virtual double MoveMotor(const char* motor, CVQStatus* ctx, uint32_t flags, int32_t* state,
                             double* value) = 0;
    // 11: moves one or two motors.
    virtual int32_t MoveStage(const char* motor1, double target1, CVQStatus* ctx, uint32_t flags,
                              const char* motor2, double target2, double extra1, double extra2) = 0;
    // 12: index of the element nearest to value in a monotonic array.
    virtual int32_t FindNearest(const float* values, int32_t count, double value) = 0;
    // 13: linear resampling onto new abscissas.
    virtual int32_t Interpolate(const float* newX, float* newValues, int32_t newCount,
                                const float* oldX, const float* oldValues, int32_t oldCount,
                                int32_t valueKind, int32_t unused1, int32_t unused2,
                                int32_t unused3, int32_t stride) = 0;
    // 14: least-squares polynomial; coefficients holds degree + 3 doubles.
    virtual int32_t PolyFit(const float* x, const float* y, int32_t count, int32_t degree,
                            double* coefficients, const double* centre, const double* scale,
                            IVQAllocator* allocator, int32_t unused) = 0;
    // 15: polynomial value or its derivative of the given order.
    virtual double PolyValue(int32_t degree, const double* coefficients, double x, double* out,
                             int32_t order, int32_t unused) = 0;
    // 16: radix-2 transform in place, or a size query when an array is missing.
    virtual int32_t FFT(int32_t inverse, float* re, float* im, uint32_t* count, int32_t unused) = 0;
    // 17: least-squares fit of the formula lists' parameters.
    virtual int32_t Fit(const float* x, const float* y, int32_t count, CVQVar* list1,
                        CVQStatus* ctx, CVQVar* data, CVQVar* settings, CVQVar* list2,
                        int32_t valueKind, uint32_t options, float* vector1, float* vector2,
                        int32_t maxIterations) = 0;
    // 18: evaluates a formula, or the sum of a list's formulas, at each x;
    // x, y and results are floats for kind 6, doubles otherwise.
    virtual int32_t Evaluate(const char* formula, const void* x, const void* y, void* results,
                             uint32_t count, const float* parameters, uint32_t parameterCount,
                             int32_t passOn, CVQVar* list, CVQVar* data, int32_t item,
                             int32_t valueKind, uint32_t options) = 0;
    // 19: reads or writes the parameter vector of a formula list.
    virtual int32_t ExchangeParameters(CVQVar* list, float* vector, int32_t capacity,
                                       int32_t* total, uint32_t options, int32_t item,
                                       int32_t ignored, const char* name, int32_t* index) = 0;
    // 20: distinct parameter names of a list's formulas, one per row.
    virtual int32_t GetParameterNames(CVQVar* list, char* rows, int32_t rowWidth, int32_t maxRows,
                                      int32_t* written, uint32_t options, int32_t item,
                                      const char* text) = 0;

protected:
    ~IVQRoot() = default;
};

// The entry point every module exports:
//   VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot*, int32_t, CVQParList*, CVQStatus*);
#define VQ_MODULE_EXPORT extern "C" __attribute__((visibility("default")))
using VQEntryPointProc = int32_t (*)(IVQRoot* root, int32_t key, CVQParList* params,
                                     CVQStatus* ctx);

// A name key passed where a flag says the text argument is a key.
inline const char* VQKeyAsText(uint32_t key) {
    return reinterpret_cast<const char*>(static_cast<uintptr_t>(key));
}
inline uint32_t VQTextAsKey(const char* text) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(text));
}
