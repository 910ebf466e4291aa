#pragma once
// VQVideoTreatment: the treatment of live video frames before they are shown
// (flat-field correction from a reference of an empty field, automatic
// contrast of the display levels) and of the stored video image. The video
// module calls "Apply" for every frame and "Gui" for its panel; the panel's
// widgets run `CVQManager::Oper`. One lock guards the state that the frame,
// idle, widget and GUI threads share.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <functional>
#include <vector>

#include "sdk/vq_block.h"
#include "sdk/vq_module.h"
#include "sdk/vq_widger.h"
#include "focus_scan.h"
#include "montage_run.h"

enum : int32_t {
    FLATFIELD_APPLY = 1,
    FLATFIELD_SAVE = 2,
    ONFLY_ADD_FILE = 3,
    ONFLY_REMOVE_FILE = 4,
    FOCUS = 5,
    TOPO = 6,
    FOCUS_ZPOS = 8,
    CONTRAST = 9,
    INFORM = 10,
};

enum : int32_t {
    FOCUS_RUN = 0x1,
    TOPO_RUN = 0x2,
    TOPO_BUSY = 0x8,
    FOCUS_MOVING = 0x10,
    FOCUS_OVER_RANGE = 0x20,
    TOPO_DONE = 0x40,
};

namespace video_treatment {
// The flat-field tables of one reference: the division weight k (0 .. 32)
// from the reference's brightness B (percent) and the two thresholds.
int32_t DivisionWeight(int32_t brightest, double lsub, double ldiv);
// Three tables of 256 x 256 bytes, indexed by reference value x 256 + pixel value.
void BuildTables(int32_t k, const int32_t high[3], int32_t low, uint8_t* tables);
// The contrast levels of a frame (word bits 1, 2 low/high; 4 smooths over the ring).
struct ContrastRing {
    uint8_t entries[16][2] = {};
    int32_t position = 0;
};
void ContrastLevels(const uint8_t* pixels, int32_t width, int32_t height, int32_t bytesPerPixel,
                    int32_t word, ContrastRing& ring, int32_t& lo, int32_t& hi);
// Maps a frame of width x height through the tables by the reference words
// (the reference row and column of each pixel scaled from the frame's).
void MapFlatField(uint8_t* pixels, int32_t width, int32_t height, int32_t bpp, const uint32_t* reference,
                  int32_t refWidth, int32_t refHeight, const uint8_t* tables);
// The objective whose settings (the focus rows' ranges) apply: its selector
// index, or the first objective (0) while the answer names none.
int32_t ObjectiveIndex(IVQRoot* root, CVQStatus* ctx);
// The reference file's name part after "F": ':', '\' and '/' become '-'.
std::string ReferenceTail(const std::string& camera, const std::string& objective);
// The folder of the Z scan's saved images while "FCsave" names none, with
// its trailing separator: "Focura" in the user's data folder.
std::u16string DefaultScanImageFolder();
// The 3-D view's hand-over of an extended-focus result: "OmnifocusTopoID"
// and "OmnifocusTextureID" as integers, then the closing record; a list of
// count 0 when it could not be allocated.
inline CVQParList BuildOmnifocusParams(int32_t topoId, int32_t videoId) {
    return CVQParList("OmnifocusTopoID", CVQPar(topoId), "OmnifocusTextureID", CVQPar(videoId));
}
}  // namespace video_treatment

// One sample of the focus history.
struct XYZF {
    float x, y, z, f, b;
};
static_assert(sizeof(XYZF) == 20, "a focus sample is five floats");

// The focus tracking's state.
struct VQFocusState {
    bool restart = true;
    int32_t objective = -1;
    float halfFactor = 0;
    float centre = 0, target = 0;
    uint32_t manualTick = 0;
    float refX = 0, refY = 0;
    float lastZ = 0;
    float imageScale = 0;
    uint32_t lastTime = 0;
    int32_t direction = -1;
    std::vector<XYZF> history;
    double lastTarget = 1e300;
    // The frames kept for display: five places of one frame's bytes; the
    // count of stacked frames (extended-focus display) or a countdown below
    // 0 (sharpest-frame display, place 0 the best frame), and each place's
    // sharpness and Z.
    std::vector<uint8_t> stack;
    int32_t stackCount = 0;
    float stackF[5] = {}, stackZ[5] = {};
    int32_t newest = 0;
    int32_t scanCounter = 0;  // position of the debug scan
};

namespace video_treatment {
// The sharpness F and brightness B of a frame's central third; F = -1 for
// a pixel size that cannot be measured.
void MeasureSharpness(const uint8_t* frame, int32_t w, int32_t h, int32_t bpp, std::vector<uint8_t>& grey,
                      float& f, float& b);
// Whether motors are moving: bit 0 of the state the motor service gives for
// no motor name (its result is then 0).
bool MotorsMoving(IVQRoot* root, CVQStatus* ctx);
}  // namespace video_treatment

class CVQManager {
public:
    ~CVQManager();
    void Start(IVQRoot* root, int32_t key, CVQStatus* ctx);
    CVQModuleState& Module() { return m_Module; }
    IVQRoot* Root() const { return m_Module.Root(); }
    int32_t Key() const { return m_Module.Key(); }
    CVQVar Params(const CVQStatus* ctx) const { return m_Module.Params(ctx); }

    int32_t Apply(int32_t dataId, uint8_t* frame, int32_t size, int32_t mode, const void* header,
                  int32_t shift, CVQStatus* ctx);
    int32_t Oper(int32_t code, int32_t argument, CVQStatus* ctx);
    int32_t OnIdle(CVQStatus* ctx);
    int32_t BuildPanel(IVQWidger* widger, CVQStatus* ctx);
    void BuildFocusRows(class CVQPanelWriter& w, CVQStatus* ctx);
    // The camera-area bar ("CameraArea": lamp bar and toggles) and the toggle bar ("FieldBar").
    int32_t BuildCameraArea(IVQWidger* widger, CVQStatus* ctx);
    int32_t BuildFieldBar(IVQWidger* widger, CVQStatus* ctx);
    // The white-lamp bar ("FieldBarA"): the level as text and a slider on P/"Lamp".
    int32_t BuildLampBar(IVQWidger* widger, CVQStatus* ctx);
    int32_t AutoContrast(const uint8_t* frame, int32_t word, int32_t dataId, CVQStatus* ctx, int32_t width,
                         int32_t height);
    double GetObjectiveFactor(int32_t index, CVQStatus* ctx) const;
    // The display of the focus tracking from its frame stack, and the debug
    // scan that writes sharpness and brightness against Z.
    void ShowFromStack(uint8_t* frame, size_t bytes, float f, float z, float h, int32_t mode,
                       const std::function<void()>& composite);
    int32_t DebugFocusScan(float z, float f, float b, float lo, float hi, float h, int32_t motorState, CVQStatus* ctx);
    // One focus-tracking step on a live frame; E_FAIL for a frame that cannot
    // be measured or a Z outside the range.
    int32_t TrackFocus(uint8_t* frame, int32_t width, int32_t height, int32_t bpp, int32_t dataId,
                       CVQStatus* ctx);
    // "Calculate deviation": the plane fit of the active video image's topography into "FCinfo".
    int32_t ReportTopographyInfo(CVQStatus* ctx);
    void ApproachAgainstBacklash(CVQStatus* ctx);

    // The extended-focus scan: start (motor mode < 0: stored images, no
    // motor), one frame (1 going on, 0 complete, -1 refused, E_FAIL when the
    // results could not be written), stop; one lock around the three.
    int32_t StartScan(CVQStatus* ctx, int32_t motorMode, double range, double step);
    int32_t ScanFrame(uint8_t* pixels, int32_t w, int32_t h, int32_t bpp, int32_t documentId, CVQStatus* ctx);
    int32_t StopScan(CVQStatus* ctx);
    // "Compute the result" (TOPO_DONE): the scan ends and what it wrote
    // stays, as does every earlier topography; Z goes back to where the
    // scan started when frames were still wanted.
    int32_t FinishScan(CVQStatus* ctx);
    // The stage or the objective moved since the motor scan started.
    bool ScanFieldChanged(CVQStatus* ctx);
    // The stored-image road: five or more images of the video area, in their order.
    int32_t ScanStoredImages(CVQStatus* ctx);
    const focus_scan::ScanState& Scan() const { return m_Scan; }
    const VQFocusState& Focus() const { return m_Focus; }

    // The montage ("Run" modes 1 to 3; 0 for the run's own recursion).
    int32_t RunMontage(int32_t mode, int32_t frameId, CVQStatus* ctx);
    int32_t ClassifyFrame(int32_t id, int32_t& position, CVQStatus* ctx);
    int32_t MontageExtent(const CVQVar& list, CVQStatus* ctx);
    int32_t GetMontageSizeLimit(CVQStatus* ctx) const;
    int32_t MeasureCouple(int32_t slot, int32_t firstPos, int32_t secondPos, int32_t matchFlags, float searchRange,
                          std::vector<montage::Couple>& out, const montage::FramePlacement* first,
                          const montage::FramePlacement* second, CVQStatus* ctx);
    int32_t RenderMontage(int32_t montageId, const std::vector<montage::FramePlacement>& placements, float tolerance,
                          CVQStatus* ctx);
    const MontageState& Montage() const { return m_Montage; }
    std::recursive_mutex& MontageLock() { return m_MontageLock; }

    // The default reference file name (a stored image's names, or the instrument's).
    // Without data the instrument's camera and objective names are handed
    // back when asked for.
    std::u16string ReferenceFileName(CVQStatus* ctx, const CVQVar* data, std::string* camera = nullptr,
                                     std::string* objective = nullptr);
    int32_t LoadReference(const std::u16string& file, CVQStatus* ctx);
    std::atomic<int32_t> m_run{0};

private:
    int32_t SaveReference(int32_t dataId, uint8_t* pixels, int32_t size, int32_t sizeX, int32_t sizeY,
                          int32_t bpp, const CVQVar* stored, CVQStatus* ctx);
    void Correct(uint8_t* pixels, int32_t width, int32_t height, int32_t bpp) const;
    bool EnsureReference(const std::u16string& file, CVQStatus* ctx);
    bool AllocateReference(size_t words);
    // The panel's flat-field row; the status of the active image, false
    // when there is no 2-dimensional image.
    void BuildFlatFieldRow(class CVQPanelWriter& w, CVQStatus* ctx);
    bool RefreshFlatFieldStatus(CVQStatus* ctx);

    int32_t WriteScanResults(int32_t documentId, CVQStatus* ctx);
    bool SaveScanFrame(int32_t i, int32_t documentId, CVQStatus* ctx);

    CVQModuleState m_Module;
    std::recursive_mutex m_ScanLock;
    focus_scan::ScanState m_Scan;
    MontageState m_Montage;
    std::recursive_mutex m_MontageLock;
    std::recursive_mutex m_Lock;
    std::vector<uint32_t> m_Reference;  // one word per pixel (or the running sums)
    std::vector<uint8_t> m_Tables;      // 3 x 256 x 256
    int32_t m_nRefWidth = 0, m_nRefHeight = 0, m_nFramesSummed = 0;
    double m_dLsub = 0, m_dLdiv = 0;
    std::u16string m_LoadedReference, m_Folder;
    int32_t m_nLastCommand = -1, m_nCommandArgument = 0;
    bool m_bFrameCorrected = false;
    video_treatment::ContrastRing m_Ring;
    int32_t m_nContrastDataId = 0, m_nContrastStamp = 0;
    double m_dLampLevel = -1.0;
    VQFocusState m_Focus;
    double m_dLampShown = -1.0;
    int32_t m_nLampSliderWidth = 0;
    std::vector<uint8_t> m_Grey;
    float m_fDxy2 = 0;
    // What the panel last saw of the active image (GUI thread only): its
    // change stamp, the 1-based last flat-field step (or 1 when corrected
    // at acquisition), and whether the reference named from it exists; and
    // the objective and camera the on-the-fly selection was restored for.
    int32_t m_nPanelDataStamp = -1, m_nFlatFieldApplied = 0, m_nOnFlyKey = -1;
    bool m_bDataReferenceExists = true;
};

CVQManager& Manager();
