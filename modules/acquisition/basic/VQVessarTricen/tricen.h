#pragma once
// VQVessarTricen: the microscope Raman spectrometer (grating, slit, hole,
// filters, lasers, video, shutters, microscope and path selectors, a
// photodiode) on two serial motor-controller boards, one per card. The
// instrument object is the object of its hooks.

#include <cstdint>
#include <string>

#include "modules/acquisition/shared/sorvex/sorvex_board_motion.h"
#include "modules/acquisition/shared/sorvex/sorvex_link.h"
#include "modules/acquisition/shared/sorvex/sorvex_microscope.h"
#include "sdk/vq_module.h"
#include "sdk/vq_panel.h"

class CVQInstrument : public CVQSorvexMicroscope {
public:
    CVQInstrument();

    CVQSorvex boards[2];
    VQSorvexWatchdog watchdog;
    CVQSorvexBoardMotion motion;
    bool loadSettings = true;
    int32_t currentMotor = -1;
    bool restartPending = true;
    // Module-wide memories of the moves.
    int32_t lastGrating = -1;
    int32_t lastVideo = -1;
    int32_t previousMount = -1;

    int32_t MoveOnElectronics(int32_t motorKey, int32_t target, int32_t card, int32_t type, int32_t addr,
                              int32_t speed, int32_t accel, CVQStatus* ctx);
    int32_t MoveMotorByName(int32_t motorKey, int32_t target, CVQStatus* ctx);
    int32_t MotorHook(int32_t motorKey, int32_t target, CVQStatus* ctx);
    // The motor request the hook and the couplings make.
    int32_t Move(int32_t motorKey, int32_t target, CVQStatus* ctx) override;
    int32_t GetDiode(int32_t* value, CVQStatus* ctx);
    int32_t AddConfigPages(IVQWidger* w, CVQStatus* ctx);
    // The cut-off motor's limits and caption for a laser (-1: the current one).
    void SetupEdgeCut(int32_t laser, CVQStatus* ctx);

private:
    void AddEdgePage(CVQPanelWriter& panel, CVQStatus* ctx);
    void SetLightPath(int32_t motorKey, int32_t value, CVQStatus* ctx);
    double Convert(double value, const std::string& from, const std::string& to) const;
    void MoveEdgeFilter(int32_t cutSteps, bool fromCut, CVQStatus* ctx);
    int32_t MeasurementBranch(int32_t mode, CVQStatus* ctx);
    int32_t LaserBranch(int32_t motorKey, int32_t laser, CVQStatus* ctx, bool& runPath, int32_t& pathValue);
    static void ApplyChooser(const CVQVar& linked, int32_t entry, double& a, double& b);
    void SelectMicroscope(int32_t value, CVQStatus* ctx);
    // The link settings of the configuration, once after loading, before
    // the boards' first contact (a motor order or a diode read).
    void LoadLinkSettings(CVQStatus* ctx);
    void WakeSecondBoard(int32_t card, CVQStatus* ctx);
    void SendSetPoints(CVQSorvex& board, CVQStatus* ctx);
    // The spectrometer's move to 5000 and its second reference run after a restart.
    void RereferenceSpectro(CVQSorvex& board, int32_t type, int32_t addr, int32_t waitFlags, CVQStatus* ctx);
};

CVQInstrument& Instrument();
CVQModuleState& TricenModule();
void WriteTricenTree(CVQStatus* ctx, int32_t moduleKey);
