#pragma once
// VQMiniModules: the small service panels (motor scan, park motors, edge
// angle, scale, offset and coefficient, instrument calibration, laser
// confocality, diode and shutter, service options, profile normalisation,
// spectrum intensities, ICS motors), the middle-line tools of the graph
// areas and the idle upkeep. One command object runs every panel command.

#include <cstdint>
#include <string>

#include "sdk/vq_drawer.h"
#include "sdk/vq_module.h"
#include "sdk/vq_root.h"
#include "sdk/vq_status.h"
#include "sdk/vq_tree.h"
#include "sdk/vq_widger.h"

// The panel commands.
enum VQMiniCommand : int32_t {
    VQI_SCRIPT_ONSELECTMOTOR = 0,
    VQI_FBW = 1,
    VQI_BW = 2,
    VQI_FW = 3,
    VQI_FFW = 4,
    VQI_PARK_STEP = 5,
    VQI_PARK_MOTORS = 6,
    VQI_MOVE_TO_POS = 7,
    VQI_MOVE_TO_PARK_POS = 8,
    VQI_NORMALIZE_PROFILE = 9,
    VQI_OFFSET_BW = 10,
    VQI_OFFSET_FW = 11,
    VQI_SPECTRO_SCALE = 12,
    VQI_ZERO = 13,
    VQI_ACQ_GO_TO_DIODE = 14,
    VQI_ACQ_SET_DIODE = 15,
    VQI_ACQ_DIODE = 16,
    VQI_ACQ_SHUTTER = 17,
    VQI_APPLY_COEFF = 18,
    VQI_CREATE_CONFO_TEMPLATE = 19,
    VQI_DISABLE_LASER = 20,
    VQI_INIT_EDGES = 21,
    VQI_SET_SOURCE = 22,
    VQI_SET_RESPONSE = 23,
    VQI_EDGE_ANGLE_BW = 24,
    VQI_EDGE_ANGLE_FW = 25,
    VQI_MOVE_TO_EDGE_ANGLE_POS = 26,
    VQI_EDGE_ANGLE_SAVE = 27,
    VQI_PARK_VALIDATE = 28,
};

// The motors of the intensity-correction flags, by table index.
inline constexpr const char* kIcsMotors[9] = {"Grating",  "Laser",       "LaserFilter",
                                              "Detector", "Measurement", "MonoGrating",
                                              "VisUV",    "Entrance",    "AFM"};
inline constexpr int32_t kIcsSourceBit = 0x10000;
inline constexpr int32_t kIcsResponseBit = 0x20000;

class CVQMiniModulesManager {
public:
    // Runs one panel command; always 0.
    int32_t Oper(int32_t command, int32_t argument, CVQStatus* ctx);
    // The idle upkeep: shown positions, intensities, laser block, calibration save.
    int32_t OnIdle(int32_t, int32_t, CVQStatus* ctx);
    // The start-up sequence of the first entry call.
    void StartUp(CVQStatus* ctx);

    // Panel builders.
    int32_t MotorScanGUI(IVQWidger* w, CVQStatus* ctx);
    int32_t ParkMotorsGUI(IVQWidger* w, CVQStatus* ctx);
    int32_t EdgeAngleGUI(IVQWidger* w, CVQStatus* ctx);
    int32_t PremonoScaleGUI(IVQWidger* w, CVQStatus* ctx);
    int32_t OffsetKoeffGUI(IVQWidger* w, CVQStatus* ctx);
    int32_t SafeOffsetKoeffGUI(IVQWidger* w, CVQStatus* ctx);
    int32_t LaserConfocalityGUI(IVQWidger* w, CVQStatus* ctx);
    int32_t DiodeGUI(IVQWidger* w, CVQStatus* ctx);
    int32_t ServiceOptionsGUI(IVQWidger* w, CVQStatus* ctx);
    int32_t NormalizeProfileGUI(IVQWidger* w, CVQStatus* ctx);
    int32_t SpectrumIntensitiesGUI(IVQWidger* w, CVQStatus* ctx);
    int32_t MotorsICSGUI(IVQWidger* w, CVQStatus* ctx);

    // Graph-area tools.
    int32_t MiddleToolButton(IVQWidger* w, CVQStatus* ctx);
    int32_t PaintMiddleLines(IVQDrawer& drawer, CVQStatus* ctx);
    int32_t PaintCursorMiddle(IVQDrawer& drawer, CVQStatus* ctx);
    int32_t DragMiddleLines(IVQDrawer& drawer, CVQStatus* ctx);
    // Scales the active map's first line so that its value at the probe cursor becomes target.
    int32_t NormalizeProfile(CVQStatus* ctx, double target);

    // Motor operations behind the commands.
    int32_t ScanStep(CVQStatus* ctx, int32_t k);
    int32_t MoveToPosition(CVQStatus* ctx);
    int32_t ParkStep(int32_t step, CVQStatus* ctx);
    int32_t MoveToParkPosition(CVQStatus* ctx);
    int32_t EdgeAngleStep(CVQStatus* ctx, int64_t step);
    int32_t EdgeAngleMove(CVQStatus* ctx);

    double motorPosition = 0;
    double edgeAnglePosition = 0;
    int32_t parkMotorPosition = 0;
    int32_t intensityStamps[3] = {0, 0, 0};
    uint32_t idleTick1 = 0;
    uint32_t idleTick2 = 0;

private:
    // Runs command 20 around work when the laser is not blocked yet.
    template <typename Work>
    void LaserGuard(CVQStatus* ctx, Work work);
    int32_t ParkValidate(CVQStatus* ctx);
    int32_t ParkMotors(CVQStatus* ctx);
    int32_t EdgeAngleSave(CVQStatus* ctx);
    int32_t ApplyCoeff(int32_t argument, CVQStatus* ctx);
    int32_t DisableLaser(CVQStatus* ctx);
    int32_t GoToDiode(CVQStatus* ctx);
    int32_t CreateConfoTemplate(int32_t laser, CVQStatus* ctx);
    int32_t SetIcsFlag(int32_t index, bool source, CVQStatus* ctx);
    int32_t Offset(int32_t argument, int32_t delta, CVQStatus* ctx);
    bool LargestIntensity(int32_t id, CVQStatus* ctx, double& value);
    bool MeasureIntensities(CVQStatus* ctx);
};

// The module-wide values of the first entry call.
CVQModuleState& MiniModule();
CVQMiniModulesManager& MiniManager();
IVQRoot* MiniRoot();
int32_t MiniKey();

// The tick count of the program's clock in milliseconds.
uint32_t MiniTicks(CVQStatus* ctx);

// The roots of a call and the module's own nodes.
CVQVar Settings(const CVQStatus* ctx);
CVQVar Parameters(const CVQStatus* ctx);
CVQVar Current(const CVQStatus* ctx);
CVQVar Setup(const CVQStatus* ctx);                         // settings Setup/M
CVQVar OwnParams(const CVQStatus* ctx);                     // parameters Params/M
CVQVar WidgetWord(const CVQStatus* ctx, const char* name);  // current Widgets/M/name
bool ServiceMode(const CVQStatus* ctx);

// The entry of the current position of a motor: Hardware/Motors/NAME/POS.
CVQVar MotorEntry(const CVQStatus* ctx, const char* motor);
int32_t MotorMode(const CVQStatus* ctx, const char* motor, int32_t def = 1);
// A motor's position in a conversion mode, and a move (no second motor).
double MotorAt(const char* motor, CVQStatus* ctx, uint32_t mode);
void Move(const char* motor, double value, CVQStatus* ctx, uint32_t flags);
int32_t Ask(const char* text, const char* title, uint32_t style, CVQStatus* ctx);
// INSTR, G and MG.
int32_t Instrument(CVQStatus* ctx);
int32_t Grating(CVQStatus* ctx);
int32_t MonoGrating(CVQStatus* ctx);
CVQVar InstrumentDevice(CVQStatus* ctx);  // Hardware/Devices/INSTR
// The name of the active instrument (Hardware/Motors/Instrument/POS/Names/i).
std::string InstrumentName(CVQStatus* ctx);
// The motor read or moved for a park-list entry ("Filter" may be "FilterV").
std::string ParkMotorOf(const std::string& entry, const CVQStatus* ctx);
std::string SelectedParkEntry(const CVQStatus* ctx);
std::string SelectedScanMotor(const CVQStatus* ctx);
bool EqualsNoCase(const std::string& a, const char* b);
// Whether a laser's auto-alignment template exists (the file system by
// default; a measurement may give another test).
using VQTemplateTest = bool (*)(const std::string& file);
void SetTemplateTest(VQTemplateTest test);
