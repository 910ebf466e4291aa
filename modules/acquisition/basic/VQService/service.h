#pragma once
// VQService: the instrument's service and configuration module. It keeps the
// selector records and the common-mode motors, detector zones and stage axes
// in step on every idle pass, answers the image-scale, scanner-range and CCD
// image requests of other modules, offers the service tools (CCD image with
// its zones, laser spot, image scale) and builds the configuration menu with
// its pages, configuration files, backups and the import of the previous
// major version's configuration.
//
// Paths start at the call's configuration root unless they name the current
// (Cur) or parameter (Par) root. Everything runs on the threads the program
// calls on; the module takes no lock of its own (the tree locks each access).

#include <cstdint>
#include <ctime>
#include <string>

#include "sdk/vq_drawer.h"
#include "sdk/vq_module.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_root.h"
#include "sdk/vq_widger.h"

namespace service {

CVQModuleState& Module();
IVQRoot* Root();
int32_t OwnKey();

inline CVQVar Cfg(const CVQStatus* ctx) { return ConfigRoot(ctx); }
inline CVQVar Cur(const CVQStatus* ctx) { return CurrentRoot(ctx); }
inline CVQVar Par(const CVQStatus* ctx) { return ParamRoot(ctx); }
// "Params"/<own key> of the parameter root.
inline CVQVar OwnParams(const CVQStatus* ctx) { return Par(ctx)["Params"][OwnKey()]; }
inline CVQVar OwnLocals(const CVQStatus* ctx) { return Cur(ctx)["Locals"][OwnKey()]; }
inline CVQVar Motors(const CVQStatus* ctx) { return Cfg(ctx)["Hardware"]["Motors"]; }
inline CVQVar Devices(const CVQStatus* ctx) { return Cfg(ctx)["Hardware"]["Devices"]; }

// The record in use of a selector or motor: Hardware/Motors/<name>/<i> with
// i = Common/MotorPos/<Hardware/Selectors/<name>>/0; no selector, no node.
CVQVar SelectedRecord(const CVQStatus* ctx, const char* name);
// The same for a motor named by its key.
CVQVar SelectedRecord(const CVQStatus* ctx, int32_t motorKey);
// Texts equal but for the case of ASCII letters.
bool SameText(const std::string& a, const std::string& b);
// A key or index that names no node: the tree takes -1 for no path
// component, so nothing is read from it or written through it.
inline constexpr int32_t kNoPosition = -1;
// A motor's position without moving it (flags: 0 value, 3 entry index).
double MotorPosition(const char* motor, CVQStatus* ctx, uint32_t flags = 0);
// A position truncated to a key or index (PositionKey), and a motor's
// position so (MotorKeyPosition). A position that is no number or lies
// beyond the integer range names no device and no entry (kNoPosition): 0
// would be the first device or entry, a range end a key of a new node.
inline int32_t PositionKey(double position) {
    // NaN fails both comparisons; what passes truncates into the range.
    if (!(position > -2147483649.0 && position < 2147483648.0)) return kNoPosition;
    return static_cast<int32_t>(position);
}
inline int32_t MotorKeyPosition(const char* motor, CVQStatus* ctx, uint32_t flags = 0) {
    return PositionKey(MotorPosition(motor, ctx, flags));
}
// A selector motor's position as the key of its module's device node. A
// position below the first key (0 from a motor with no module, a small
// number) is a place in the device list, not a module's key: it names no
// device (kNoPosition), never the device that stands at that place.
inline int32_t MotorDeviceKey(const char* motor, CVQStatus* ctx) {
    const int32_t key = MotorKeyPosition(motor, ctx);
    return key >= 0 && key < VQ_FIRST_KEY ? kNoPosition : key;
}
int32_t AppFlags(CVQStatus* ctx);
int32_t StateFlags(CVQStatus* ctx);
// Adds a line to the program's error list under the module's name.
void ReportError(CVQStatus* ctx, const std::string& message);
// A file name taken from a tree text: separators, "..", control characters
// and the other characters no file name holds become "_".
std::string SafeFileName(const std::string& text);

// Video image geometry.
int32_t AccessImageScale(int32_t mode, double* scaleX, double* scaleY, double* laserX,
                         double* laserY, CVQStatus* ctx);
int32_t AccessScannerRange(CVQStatus* ctx, int32_t mode, int32_t* flag, double* from, double* to);
int32_t AccessLaserOffset(CVQStatus* ctx, int32_t mode, double* offsetX, double* offsetY);
int32_t GetLaserOrigin(CVQStatus* ctx, const CVQVar& image, double* originX, double* originY);

// Selector records and their upkeep.
void WriteSelectorRecords(CVQStatus* ctx);
void UpdateCommonMode(CVQStatus* ctx);
int32_t UpdateStageAxes(CVQStatus* ctx);
void MoveChildToFront(int32_t key, const CVQVar& branch);
int32_t SelectMotorChoice(int32_t motorKey, int32_t entry, CVQStatus* ctx);
int32_t CloseLaserShutter(CVQStatus* ctx);
int32_t PruneModuleMotors(CVQStatus* ctx);
void ApplyActiveInstrument(CVQStatus* ctx);

// Access levels of the configuration menu (0 to 5).
enum AccessLevel : int32_t {
    kLevelNone = 0,
    kLevelService = 1,
    kLevelAdmin = 2,
    kLevelRemoteLoad = 3,
    kLevelRemoteSave = 4,
    kLevelRemoteLimited = 5,
};

// Commands of CVQManager::Oper (its first parameter); any other value is the
// name key of a motor to move to the entry of the second parameter.
enum ServiceCommand : int32_t {
    VQI_LOAD_FACTORY = 0,
    VQI_SAVE_FACTORY = 1,
    VQI_SAVE_CONFIG = 2,
    VQI_SERVICE_DARK = 3,
    VQI_GET_KR5 = 4,
    VQI_NOTHING = 6,
    VQI_CONFIG_BACKUP = 7,
    VQI_CONFIG_MODULE = 8,
    VQI_CUSTOM_CONFIG = 9,
};
inline constexpr int32_t VQI_CURSOR_RECT = 1;

// The configuration backups "VQConfig<n>.ini", listed once, newest first.
class CVQSafer {
public:
    static constexpr int32_t kMaxBackups = 10;
    int32_t m_Count = 0;  // 0: not scanned yet
    int32_t m_Indexes[kMaxBackups] = {};
    std::time_t m_Times[kMaxBackups] = {};

    int32_t BuildBackupEntries(CVQPanelWriter& panel);
    static int32_t Oper(void* object, int32_t p1, int32_t p2, CVQStatus* ctx);

private:
    void Scan(CVQStatus* ctx);
};

// The module's one object: the object of every hook and widget command.
class CVQManager {
public:
    int32_t m_Result = static_cast<int32_t>(0x80004005);  // last "GetSizes"
    int32_t m_MotorsPageBuilt = 0;
    int32_t m_PaintedData = 0;
    int32_t m_PaintedArea = 0;
    int32_t m_AnchorRect[4] = {};
    int32_t m_ScaleMeasuring = 0;
    double m_ScaleDistance[2] = {};
    double m_ScaleStart[2] = {};
    int32_t m_LaserToolActive = 0;
    int32_t m_LaserShutterPos = -1;
    int32_t m_AppBit23 = 0;
    CVQSafer m_Safer;

    int32_t InitModule(CVQStatus* ctx);
    int32_t OnIdle(CVQStatus* ctx);

    // Widget commands (object, p1, p2, context).
    static int32_t Oper(void* object, int32_t p1, int32_t p2, CVQStatus* ctx);
    static int32_t SetCursor(void* object, int32_t key, int32_t index, CVQStatus* ctx);
    static int32_t SetMotor(void* object, int32_t motorKey, int32_t entry, CVQStatus* ctx);
    static int32_t Setup(void* object, int32_t p1, int32_t selectorKey, CVQStatus* ctx);
    static int32_t CCD(void* object, int32_t p1, int32_t p2, CVQStatus* ctx);
    static int32_t Scale(void* object, int32_t p1, int32_t p2, CVQStatus* ctx);
    static int32_t SetLimits(void* object, int32_t p1, int32_t p2, CVQStatus* ctx);
    static int32_t SetScanner(void* object, int32_t p1, int32_t p2, CVQStatus* ctx);

    // Builders.
    int32_t BuildMouseTools(IVQWidger* widger, CVQStatus* ctx);
    int32_t BuildConfigMenu(IVQWidger* widger, CVQStatus* ctx);
    int32_t BuildCCDImagePanel(IVQWidger* widger, CVQStatus* ctx);
    int32_t BuildServiceOverlay(IVQWidger* widger, CVQStatus* ctx);
    int32_t BuildTurretSettings(IVQWidger* widger, CVQStatus* ctx);

    // The access level of the password typed into the menu and the flags.
    int32_t AccessLevelOf(CVQStatus* ctx);
    // Refuses a command replayed by key below its level: reports and says false.
    bool Allowed(int32_t level, bool (*permits)(int32_t), const char* what, CVQStatus* ctx);

private:
    // The level is worked out again only when the typed text or the codes
    // (their stored hashes) changed since the last build.
    int32_t m_nPasswordStamp = -1;
    std::string m_CodesSeen;
    int32_t m_nPasswordLevel = 0;
};

CVQManager& Manager();

// Detector zones (the selected detector's device and parameter records).
int32_t UpdateDetectorZones(CVQManager& manager, const CVQVar& device, const CVQVar& params,
                            int32_t flags, CVQStatus* ctx);
int32_t AcquireCCDImage(int32_t mode, int32_t* dataID, CVQStatus* ctx);
int32_t PaintCCDZones(CVQVar* data, IVQDrawer* drawer, CVQStatus* ctx);
int32_t OnCCDToolMouse(CVQVar* data, IVQDrawer* drawer, CVQStatus* ctx);
int32_t PaintServiceOverlay(CVQVar* data, IVQDrawer* drawer, CVQStatus* ctx);
int32_t OnLaserToolMouse(CVQVar* data, IVQDrawer* drawer, CVQStatus* ctx);

}  // namespace service
