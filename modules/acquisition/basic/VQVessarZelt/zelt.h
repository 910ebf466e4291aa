#pragma once
// VQVessarZelt: the second microscope spectrometer (gratings, filters, lasers
// and bench mirrors, slit, hole, polarisers behind their selectors, beam
// expander, edge filter with its two-axis mount and cut-off, exits,
// entrances, fans, a photodiode) on two serial motor-controller boards. The
// instrument object is the object of its hooks and widget commands.
//
// Threads: the "Motor" hook runs on the motor service's thread, the pages on
// the GUI thread, the shift check's acquisition on "CallA". Each board has a
// motion layer and a watchdog of its own, so a wait on one board never
// disturbs one on the other.

#include <atomic>
#include <cstdint>
#include <string>

#include "modules/acquisition/shared/sorvex/sorvex_board_motion.h"
#include "modules/acquisition/shared/sorvex/sorvex_link.h"
#include "modules/acquisition/shared/sorvex/sorvex_microscope.h"
#include "sdk/vq_module.h"
#include "sdk/vq_panel.h"

// The four words written at every "Spectro" order.
struct VQSpectroProfile {
    int32_t distance = 1000;
    int32_t minSpeed = 1000;
    int32_t maxAccel = 10000;
    int32_t maxSpeed = 0;
};

class CVQInstrument : public CVQSorvexMicroscope {
public:
    CVQInstrument();
    ~CVQInstrument();

    CVQSorvex boards[2];
    VQSorvexWatchdog watchdogs[2];
    CVQSorvexBoardMotion motions[2];
    bool loadSettings = true;
    // Set while the shift check's acquisition runs with the white lamp.
    std::atomic<int32_t> shiftCheck{0};
    std::atomic<int32_t> currentMotor{-1};
    int32_t settleDelay = 0;
    bool restartPending = true;
    VQSpectroProfile profile;
    // Module-wide memories of the moves.
    int32_t lastGrating = -1;
    int32_t lastVideo = -1;
    int32_t lastBeamExp = -1;
    int32_t lastEdgeNumber = -1;
    // The set-up synchronisation's memories.
    bool firstSetupPass = true;
    double lastCut = -12345.0;
    int32_t lastLaser = 0;
    int32_t lastUnit = 0;

    // The "Motor" hook and the request routine it re-enters for couplings.
    int32_t OnMotor(int32_t motorKey, int32_t target, CVQStatus* ctx);
    int32_t Move(int32_t motorKey, int32_t target, CVQStatus* ctx) override;
    void MovePathMotors(int32_t selector, int32_t position, CVQStatus* ctx);
    int32_t MoveMotorTo(int32_t motorKey, int32_t target, CVQStatus* ctx);
    // A move that always ends from the side the motor's "Back" names.
    int32_t ApplyBacklash(int32_t motorKey, int32_t target, CVQStatus* ctx) {
        return MoveWithBacklash(motorKey, target, ctx);
    }
    // One motor order on the board of its card.
    int32_t DriveMotor(int32_t motorKey, int32_t target, int32_t card, int32_t type, int32_t addr,
                       int32_t speed, int32_t accel, CVQStatus* ctx);
    int32_t GetDiode(int32_t* value, CVQStatus* ctx);
    void CloseLinks();

    // Edge filter, mounts and cut-off.
    int32_t MeasureEdge(int32_t value, bool request, CVQStatus* ctx);
    void UpdateEdgeCut(int32_t laser, CVQStatus* ctx);
    int32_t LaserChange(int32_t p, CVQStatus* ctx, bool& pathStep);
    static void ApplyChooser(const CVQVar& motor, int32_t position, double& a, double& b);

    // Widget commands and page builders.
    int32_t CheckShift(int32_t operation, CVQStatus* ctx);
    int32_t SetPol(CVQStatus* ctx);
    int32_t Debug(int32_t flags, CVQStatus* ctx);
    int32_t OnConfigTree(IVQWidger* w, CVQStatus* ctx);
    int32_t OnSetupTree(CVQStatus* ctx);
    int32_t OnAlign(IVQWidger* w, CVQStatus* ctx);

    double Convert(double value, const std::string& from, const std::string& to) const;

private:
    void AddEdgePanel(CVQPanelWriter& panel, CVQStatus* ctx);
    void AddPolarizationPanel(CVQPanelWriter& panel, CVQStatus* ctx);
    void AddDetectorPanels(CVQPanelWriter& panel, CVQStatus* ctx);
    void AddDebugPanel(CVQPanelWriter& panel, CVQStatus* ctx);
    void CoupleBeamExpander(int32_t motorKey, int32_t p, CVQStatus* ctx);
    // The link settings of the configuration, once after loading, before
    // the boards' first contact (a motor order or a diode read).
    void LoadLinkSettings(CVQStatus* ctx);
    void WakeSecondBoard(int32_t card, CVQStatus* ctx);
    void SendSetPoints(CVQSorvex& board, CVQSorvexBoardMotion& motion, CVQStatus* ctx);
};

CVQInstrument& Instrument();
CVQModuleState& ZeltModule();
void WriteZeltTree(CVQStatus* ctx, int32_t moduleKey);
