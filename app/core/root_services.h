#pragma once
// The services the root object reaches in other subsystems of the main
// program. Each subsystem implements its interface and registers it with the
// root at start-up (CVQRoot::Services()); the root does not own them and they
// must outlive every call that can reach them. Until one is registered the
// root answers as it does for a missing service: status operations return
// E_NOTIMPL, value operations 0, and nothing is changed.

#include <cstdint>
#include <functional>
#include <memory>

#include "sdk/vq_drawer.h"
#include "sdk/vq_status.h"
#include "sdk/vq_tree.h"
#include "sdk/vq_widger.h"

class IVQAllocator;

// Graph areas, drawing service and treatment preview.
class IVQAreaService {
public:
    virtual ~IVQAreaService() = default;
    virtual int32_t PaintArea(CVQVar* area, HDC dc, HDC attribDC, RECT* rect, CVQStatus* ctx,
                              uint32_t paintFlags, double zoom, RECT* bounds) = 0;
    virtual IVQDrawer* SelectDrawer(int32_t i1, int32_t i2) = 0;
    // Bit 0 clear enters, set leaves the graph-area lock.
    virtual void Lock(int32_t mode) = 0;
    virtual int32_t IsLockHeld() const = 0;
    virtual void BackUpArea(int32_t widget, int32_t kind, CVQVar* node, CVQStatus* ctx) = 0;
    virtual int32_t StepBackUp(CVQVar* area, int32_t direction, bool checkOnly, CVQStatus* ctx) = 0;
    virtual int32_t RestoreArea(CVQVar* area, int32_t direction, CVQStatus* ctx) = 0;
    virtual void DropBackUp(int32_t areaKey, CVQStatus* ctx) = 0;
    virtual bool IsPainting() const = 0;   // the painting byte
    virtual void RequestRepaintAll() = 0;  // the repaint byte
    virtual uint32_t MouseState() const = 0;
    // The area check's view-state word (hover flags); bit 0x20000 asks the
    // update pass for an area check on every idle pass.
    virtual uint32_t ViewState() const { return 0; }
    virtual uint32_t PreviewState() const = 0;  // the treatment preview's state word
    virtual void RegisterMouseHooks(CVQStatus* ctx) = 0;
    virtual void RegisterPaintHooks(CVQStatus* ctx) = 0;

    // What the widget system asks of the areas' windows.
    virtual void QueueRefresh(bool live, CVQStatus* ctx) = 0;
    virtual bool IsStale(CVQStatus* ctx) const = 0;
    virtual intptr_t OnAreaMouse(CVQVar* node, int32_t x, int32_t y, uint32_t message,
                                 const RECT* client, HWND window, CVQStatus* ctx) = 0;
    virtual void OnAreaSize(CVQVar* node, HWND window, int32_t wheel, CVQStatus* ctx) = 0;
    virtual void PrepareAreaPaint(int32_t widget, CVQVar* node, HWND window, HDC dc,
                                  const RECT* rect, CVQStatus* ctx) = 0;
    virtual void DetachWindow(HWND window, CVQStatus* ctx) = 0;
    virtual void SendCursorKey(CVQVar* area, HWND window, uint32_t message, int32_t key,
                               CVQStatus* ctx) = 0;
    virtual void RedrawMeasureAreas(int32_t which, CVQStatus* ctx) = 0;
    virtual void ClearToolState() = 0;  // the pressed-tool flags

    // For the data store's limits scan of a picture being painted: whether the
    // painter's drawer (the IVQDrawer given to GetLimits) already wants another picture, and the
    // scan's progress as the picture's. Areas without a painter answer no.
    virtual bool DrawerOutOfDate(void* /*drawer*/) { return false; }
    virtual void DrawerProgress(void* /*drawer*/, int32_t /*percent*/) {}
};

struct CVQWid;

// The treatment preview queue and the change monitor of widget operations.
class IVQPreviewService {
public:
    virtual ~IVQPreviewService() = default;
    // A widget record just bound to a command; returns 0.
    virtual int32_t AddCall(const CVQWid* widget) = 0;
    virtual void Reset(int32_t step) = 0;
    virtual void Schedule(uint32_t flags, CVQStatus* ctx) = 0;
    // True when the preview took the command (it is then not run).
    virtual bool QueuePreview(uint32_t widgetFlags, VQCommandProc method, void* object,
                              int32_t param1, int32_t param2, int32_t* result, CVQStatus* ctx) = 0;
    virtual void NoteResult(int32_t result, CVQStatus* ctx) = 0;
    virtual void ClearPending() = 0;
};

// What the core needs of the widget and window system.
class IVQWidgetService {
public:
    virtual ~IVQWidgetService() = default;
    virtual IVQWidger* Widger() = 0;
    // Counts one update request; mode as general call 14.
    virtual void RequestUpdate(int32_t mode) = 0;
    // Posts the wake-up message to the main loop (at most three pending).
    virtual void Wake() = 0;
    // Partial build: true while only one frame is declared; selector 0..2.
    virtual bool InPartialBuild(int32_t* selector) const = 0;
    virtual int32_t ReservedCall(int32_t widget, CVQStatus* ctx) = 0;
    // The name key of the module that is current in the widget system.
    virtual int32_t CurrentModuleKey() const = 0;
    // The widget system's flag word (0x2000000: undo steps areas and data together).
    virtual uint32_t Flags() const = 0;
    // The current user level; toDefault restores the default level instead.
    virtual void SetUserLevel(int32_t level, bool toDefault) = 0;
    virtual int32_t UserLevel() const = 0;
    // Asks the next GUI pass to declare the whole interface anew.
    virtual void RequestDeclarationReset() = 0;
    // Any thread: the next pass shows the window, switching the tab pages
    // that hide it; whether a window is shown now.
    virtual void BringForward(int32_t /*window*/) {}
    virtual bool WindowShown(int32_t /*window*/) { return false; }
    // True when called on the GUI thread while no widget command runs there.
    virtual bool IdleOnGuiThread() const { return false; }
};

// Data-document store.
class IVQDocumentService {
public:
    virtual ~IVQDocumentService() = default;
    virtual int32_t DataOperation(int32_t code, int32_t dataID, CVQStatus* ctx, CVQVar* outPath,
                                  int32_t* outID, int32_t param, const void* text, void* list,
                                  void* idList) = 0;
    virtual int32_t GetMatrixSize(CVQVar* data, int32_t* highestAxis, int32_t* lengths,
                                  int32_t* valueType, int32_t* product2, int32_t* product3) = 0;
    // The extended form: context (null for context 0), range and drawer may be absent.
    virtual int32_t GetLimits(CVQVar* data, int32_t axis, double* lowest, double* highest,
                              double* span, uint32_t flags, CVQStatus* ctx, double rangeFrom,
                              double rangeTo, IVQDrawer* drawer) = 0;
    virtual void Lock(bool enter) = 0;
    virtual int32_t StatusWord() const = 0;
    virtual void SetBackupFilter(int32_t runID) = 0;
    // A tidy was asked for and has not run yet; idle work waits for it.
    virtual bool TidyPending() const { return false; }
    // A settings file was read into the trees: new data IDs go above every
    // data it brought and above the configuration's "MaxDataID".
    virtual void UpdateIDs(CVQStatus* ctx) { (void)ctx; }
};

// Numeric services on float arrays.
class IVQNumericService {
public:
    virtual ~IVQNumericService() = default;
    virtual int32_t FindNearest(const float* values, int32_t count, double value) = 0;
    virtual int32_t Interpolate(const float* newX, float* newValues, int32_t newCount,
                                const float* oldX, const float* oldValues, int32_t oldCount,
                                int32_t valueKind, int32_t unused1, int32_t unused2,
                                int32_t unused3, int32_t stride) = 0;
    virtual int32_t PolyFit(const float* x, const float* y, int32_t count, int32_t degree,
                            double* coefficients, const double* centre, const double* scale,
                            IVQAllocator* allocator, int32_t unused) = 0;
    virtual double PolyValue(int32_t degree, const double* coefficients, double x, double* out,
                             int32_t order, int32_t unused) = 0;
    virtual int32_t FFT(int32_t inverse, float* re, float* im, uint32_t* count, int32_t unused) = 0;
};

// One formula parser; the root keeps a shared one and a pool of eight.
class IVQFormulaService {
public:
    virtual ~IVQFormulaService() = default;
    virtual int32_t Evaluate(const char* formula, const void* x, const void* y, void* results,
                             uint32_t count, const float* parameters, uint32_t parameterCount,
                             int32_t passOn, CVQVar* list, CVQVar* data, int32_t item,
                             int32_t valueKind, uint32_t options) = 0;
    virtual int32_t ExchangeParameters(CVQVar* list, float* vector, int32_t capacity,
                                       int32_t* total, uint32_t options, int32_t item,
                                       int32_t ignored, const char* name, int32_t* index) = 0;
    virtual int32_t GetParameterNames(CVQVar* list, char* rows, int32_t rowWidth, int32_t maxRows,
                                      int32_t* written, uint32_t options, int32_t item,
                                      const char* text) = 0;
};

// One fitting engine; the root keeps a shared one and a pool of eight.
class IVQFitService {
public:
    virtual ~IVQFitService() = default;
    virtual int32_t Fit(const float* x, const float* y, int32_t count, CVQVar* list1,
                        CVQStatus* ctx, CVQVar* data, CVQVar* settings, CVQVar* list2,
                        int32_t valueKind, uint32_t options, float* vector1, float* vector2,
                        int32_t maxIterations) = 0;
};

// Instrument geometry and spectral units.
class IVQInstrumentService {
public:
    virtual ~IVQInstrumentService() = default;
    virtual int32_t ComputeSpectralAxis(float* values, int32_t count, double* centre,
                                        const char* unit, double* geometryOut,
                                        uint32_t geometryCount, const double* geometryIn) = 0;
    virtual double ConvertUnits(double value, const char* from, const char* to, const void* source,
                                void* destination, uint32_t count, double* laser, int32_t valueKind,
                                uint32_t flags, int32_t* status = nullptr) = 0;
};

// Motor table and stage moves.
class IVQMotorService {
public:
    virtual ~IVQMotorService() = default;
    virtual double MoveMotor(const char* motor, CVQStatus* ctx, uint32_t flags, int32_t* state,
                             double* value) = 0;
    virtual int32_t MoveStage(const char* motor1, double target1, CVQStatus* ctx, uint32_t flags,
                              const char* motor2, double target2, double extra1, double extra2) = 0;
    virtual int32_t JobCount() const = 0;
};

// Error list and message boxes.
class IVQMessageService {
public:
    virtual ~IVQMessageService() = default;
    virtual int32_t ReportError(const char* source, int32_t id, const char* message, CVQStatus* ctx,
                                uint32_t flags) = 0;
    virtual int32_t ShowMessage(const void* text, CVQStatus* ctx, const void* title,
                                uint32_t boxType, int32_t timeoutMs, int32_t transparency,
                                uint32_t flags, int32_t reserved) = 0;
};

// The registered services. Pointers are borrowed; the parser and optimizer
// pools are built by the root from the factories (one shared instance and
// eight pool instances each).
struct VQServices {
    IVQAreaService* pAreas = nullptr;
    IVQPreviewService* pPreview = nullptr;
    IVQWidgetService* pWidgets = nullptr;
    IVQDocumentService* pDocuments = nullptr;
    IVQNumericService* pNumerics = nullptr;
    IVQInstrumentService* pInstrument = nullptr;
    IVQMotorService* pMotors = nullptr;
    IVQMessageService* pMessages = nullptr;
};

using VQFormulaFactory = std::function<std::unique_ptr<IVQFormulaService>()>;
using VQFitFactory = std::function<std::unique_ptr<IVQFitService>()>;
