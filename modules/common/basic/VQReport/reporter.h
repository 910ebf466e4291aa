#pragma once
// The report module's state object, the node paths of a report and the
// operations its pieces share: report key, page services, page and frame
// drawing, tables, templates, pictures, files, printing and the page window.

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/ui/gdi_types.h"
#include "sdk/module_utils.h"
#include "sdk/vq_drawer.h"
#include "sdk/vq_root.h"
#include "sdk/vq_status.h"
#include "sdk/vq_tree.h"

// Frame types, as the panel's command strings name them.
enum VQReportFrame : int32_t {
    VQI_FRAME_GRAPH = 0,
    VQI_FRAME_LOGO = 1,
    VQI_FRAME_PARAMS = 2,
    VQI_FRAME_IMAGE = 3,
    VQI_FRAME_HEADER = 4,
    VQI_FRAME_FOOTER = 5,
    VQI_FRAME_TEXT = 6,
    VQI_FRAME_SPECTRUM = 7,
    VQI_FRAME_VIDEO = 8,
    VQI_FRAME_SPIM = 9,
    VQI_FRAME_MAP = 10,
    VQI_FRAME_PROBE = 11,
    VQI_FRAME_SCORE = 12,
    VQI_FRAME_DISTR = 13,
    VQI_FRAME_BAND = 14,
    VQI_FRAME_3D = 15,
    VQI_FRAME_MAP_VIDEO = 16,
    VQI_FRAME_EXTRA_IMAGE = 17,
    VQI_FRAME_HISTORY = 18,
    VQI_FRAME_PARTICLER = 19,
};

// The report commands' first parameter.
enum VQReportCommand : int32_t {
    VQI_REPORT_INIT_FONT = 0,
    VQI_REPORT_INIT_FRAME = 1,
    VQI_REPORT_ADD = 2,
    VQI_REPORT_REMOVE = 3,
    VQI_REPORT_LOAD_SAVE = 4,
    VQI_REPORT_ACTIVATE = 5,
    VQI_REPORT_PAGE = 6,
    VQI_REPORT_DEFAULT = 7,
};

inline constexpr int32_t kDefaultInk = 0x010101;
inline constexpr int32_t kMaxPages = 5;
inline constexpr int32_t kMaxSheetsPerPage = 256;
// Posted by the drawing thread to the page window when a new page bitmap is
// ready (WM_APP + 1): the window, which belongs to the GUI thread, is
// invalidated there.
inline constexpr uint32_t kPageDrawnMessage = 0x8000 + 1;

// A call context with its own copies of the three root paths, so a drawing
// job keeps what it was asked with however the panel rewrites its context.
struct CVQContextCopy {
    CVQStatus status;
    CVQVar curr, param, config;
    explicit CVQContextCopy(const CVQStatus& from);
    CVQContextCopy(const CVQContextCopy&) = delete;
    CVQContextCopy& operator=(const CVQContextCopy&) = delete;
};

class CVQReporter;

// What one page drawing is asked to draw (screen or paper).
struct PageRequest {
    CVQReporter* reporter = nullptr;
    int32_t width = 0, height = 0;
    int32_t flags = 0;  // bit 0: paper
    int32_t page = -1;
    int32_t pageTotal = 0;
    uint8_t* more = nullptr;
    int32_t sheet = -1;
    int32_t extraTotal = 0;
    int32_t numberOffset = 0;
    CVQStatus* ctx = nullptr;
    double zoom = 0.0;
};

// The drag state of frame editing, in client pixels.
struct FrameDrag {
    int32_t mode = 0;
    double startLeft = 0, startRight = 0, startTop = 0, startBottom = 0;
    double left = 0, right = 0, top = 0, bottom = 0;
    double pressX = 0, pressY = 0;
};

class IVQWidger;

// The parameter list's panel and commands; its methods keep no state.
class CVQTabler {
public:
    static int32_t BuildPanel(CVQStatus* ctx, CVQTabler* object, int32_t reportKey,
                              IVQWidger* widger);
    // Moves entry key of the list by the step its spinner wrote.
    static int32_t Oper(void* object, int32_t, int32_t key, CVQStatus* ctx);
    // Removes the entries that are not shown.
    static int32_t Clear(void* object, int32_t, int32_t reportKey, CVQStatus* ctx);
};

class CVQReporter {
public:
    CVQReporter();
    ~CVQReporter();
    CVQReporter(const CVQReporter&) = delete;
    CVQReporter& operator=(const CVQReporter&) = delete;

    // Panel commands (object, p1, p2, context).
    static int32_t Oper(void* object, int32_t p1, int32_t p2, CVQStatus* ctx);
    static int32_t OperPrint(void* object, int32_t p1, int32_t p2, CVQStatus* ctx);
    static int32_t Format(void* object, int32_t p1, int32_t p2, CVQStatus* ctx);
    static int32_t Properties(void* object, int32_t p1, int32_t p2, CVQStatus* ctx);
    static int32_t BuildReportPanel(void* object, intptr_t widger, intptr_t, CVQStatus* ctx);

    // Page services.
    int32_t MilsToScreenPixels(int32_t mils);
    double PageZoom(CVQStatus* ctx, int32_t reportKey, int32_t windowWidth);

    // Page window and drawing thread.
    void UpdatePageWindow(HWND host, CVQStatus* ctx);
    void QueuePageDrawing(CVQStatus* ctx);
    int32_t RenderPage(HDC target, const RECT& rect, CVQStatus* ctx);
    // Frame editing through the page window's messages.
    void OnPageMouse(int32_t message, int32_t x, int32_t y, int32_t width, int32_t height,
                     CVQStatus* ctx);
    void OnPageKey(int32_t key, CVQStatus* ctx);
    // Ends the drawing thread (module unload, tests).
    void StopDrawingThread();
    // Stops the thread and forgets window, page and drag (tests start anew).
    void ResetForTests();
    // Returns once no drawing job waits (or the thread has stopped).
    void WaitDrawn();
    // The finished page bitmap (tests, the page window); 0 when none yet.
    HBITMAP PageBitmap();
    int32_t QueuedJobs() const;
    int32_t DrawnPages() const { return m_nDrawn.load(); }
    // Call contexts held for queued or running drawing jobs.
    int32_t HeldJobs() {
        std::lock_guard guard(m_JobLock);
        return static_cast<int32_t>(m_Jobs.size());
    }

    HWND m_hPageWnd = 0;
    CVQStatus m_PageContext{};
    int32_t m_hCursor = 0;
    CVQCriticalSection m_DrawLock;
    CVQCriticalSection m_PrintLock;
    // Measured on first use by the panel (GUI thread) or the drawing thread.
    std::atomic<double> m_fScreenDpi{0.0};
    // The most pixels a page shown on the screen may have: it must fit one
    // page bitmap (the largest bitmap the windows layer makes).
    static constexpr int64_t kMostScreenPagePixels = int64_t{1} << 28;
    // The report and paper size last refused on the screen (said once).
    struct RefusedPaper {
        int32_t key = 0, x = 0, y = 0;
        bool operator==(const RefusedPaper&) const = default;
    } m_RefusedPaper;
    std::atomic<int32_t> m_nDragMode{0};
    RECT m_rcPage{};
    HBITMAP m_hPageBitmap = 0;
    std::u16string m_PictureFolder;
    FrameDrag m_Drag;
    CVQTabler m_Tabler;

private:
    void DrawThread(CVQJobQueue* queue);
    // The queue lives from the first request to the thread's stop.
    std::unique_ptr<CVQJobQueue> m_pQueue;
    std::mutex m_JobLock;
    std::list<std::unique_ptr<CVQContextCopy>> m_Jobs;
    std::thread m_Thread;
    std::atomic<std::thread::id> m_ThreadId{};
    std::atomic<int32_t> m_nDrawn{0};
    int32_t m_nLastStamp = 0;
    bool m_bThreadStarted = false;
    bool m_bThreadRegistered = false;
};

// A white memory context of w x h with its own bitmap, freed with it unless
// the bitmap is taken.
struct VQMemoryPage {
    HDC dc = 0;
    HBITMAP bitmap = 0;
    HGDIOBJ previous = 0;
    uint32_t* bits = nullptr;  // 0xFFRRGGBB words, to be changed only while deselected
    VQMemoryPage(int32_t w, int32_t h);
    ~VQMemoryPage();
    VQMemoryPage(const VQMemoryPage&) = delete;
    VQMemoryPage& operator=(const VQMemoryPage&) = delete;
    // Ends the context and hands over the bitmap.
    HBITMAP Take();
};

// Module state.
IVQRoot* ReportRoot();
int32_t ReportModuleKey();
CVQReporter& Reporter();

// Paths.
CVQVar ModuleParams(CVQStatus* ctx);
CVQVar ReportPath(CVQStatus* ctx, int32_t reportKey);
CVQVar ModuleLocals(CVQStatus* ctx);
int32_t CurrentDataId(CVQStatus* ctx);
CVQVar CurrentData(CVQStatus* ctx);

// The report of the active graph area.
int32_t GetReportKey(CVQStatus* ctx);
// Shown page, corrected into the page count; writes the count through count.
int32_t GetShownPage(int32_t reportKey, CVQStatus* ctx, int32_t* count);
// The five frames of a new report with their margins.
void WriteDefaultLayout(const CVQVar& report);

// Page drawing.
int32_t DrawReportPage(HDC target, HDC reference, PageRequest request);
void DrawFrameContent(int32_t reportKey, const CVQVar& frame, int32_t page, int32_t pageTotal,
                      HDC target, HDC reference, int32_t type, RECT rect, int32_t flags,
                      double* hRatio, double* vRatio, uint8_t* more, int32_t sheet,
                      int32_t extraTotal, int32_t numberOffset, CVQStatus* ctx, double zoom);
IVQDrawer* RequestDrawer(CVQStatus* ctx, HDC target, HDC reference);

// Text helpers of the renderers.
int32_t HeightOfA(IVQDrawer* drawer);
std::u16string NodeText(const CVQVar& node);  // narrow or wide
std::u16string LevelName(CVQStatus* ctx, int32_t level);

// Frame renderers.
void DrawHeaderFooter(CVQStatus* ctx, const CVQVar& frame, int32_t pageBase, int32_t pageTotal,
                      IVQDrawer* drawer, const RECT& rect);
void DrawTextFrame(const CVQVar& frame, IVQDrawer* drawer, CVQStatus* ctx, const RECT& rect);
int32_t CollectReportParameters(int32_t reportKey, CVQStatus* ctx);
void DrawParameterTable(CVQStatus* ctx, int32_t reportKey, const CVQVar& frame, IVQDrawer* drawer,
                        const RECT& rect);
void DrawInformationTable(uint8_t* more, const CVQVar& frame, IVQDrawer* drawer, int32_t sheet,
                          CVQStatus* ctx, const RECT& rect);
int32_t CountInformationSheets(const CVQVar& frame, CVQStatus* ctx);
int32_t CountExtraSheets(int32_t pages, CVQStatus* ctx);

// Templates and pictures.
void ApplyReportTemplate(CVQStatus* ctx, const char* name, int32_t reportKey);
int32_t DrawPictureFile(HDC target, RECT rect, const char16_t* path, CVQStatus* ctx);
void DrawFadedPictureFile(int32_t left, int32_t top, int32_t right, int32_t bottom, HDC dc,
                          const char16_t* file);
// A loaded picture drawn faded to light grey into (x, y, w, h) of dc; a width
// or height of 0 takes the picture's own and makes x or y its centre.
void DrawFadedImage(HBITMAP image, HDC dc, int32_t x, int32_t y, int32_t w, int32_t h);
std::u16string ProgramFolder(CVQStatus* ctx);

// Report files.
int32_t LoadSaveReport(int32_t save, int32_t reportKey, const std::u16string& file, CVQStatus* ctx);

// Printing.
int32_t PrintReport(CVQStatus* ctx, CVQReporter* reporter, int32_t areaId, int32_t mode,
                    int32_t offset, int32_t full);
