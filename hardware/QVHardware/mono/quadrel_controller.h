#pragma once
// The Quadrel spectrometer on its serial (or GPIB) controller: one grating
// monochromator with a turret, motorised slits, two swing mirrors, a shutter
// and a filter wheel, driven by the controller's firmware ("Z3"/"Z4"/"Z5")
// or, for a wheel of manufacturer code 4, on one of the controller's plain
// motors positioned here from the wheel's step table. The grating drive
// is positioned in drive units ("Z61" absolute moves, "Z62" reads, "Z60"
// sets): the wavelength in base units expressed for the base grating. A
// move downwards, or a closing slit, overshoots by the backlash and leaves
// a second move that the next idle busy check sends, so every position is
// reached from below.

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hardware/QVHardware/config_hardware.h"
#include "hardware/QVHardware/mono/letter_board_controller.h"
#include "hardware/QVHardware/mono/quadrel_config.h"

// A filter wheel on a plain motor of the controller: the wheel is homed by
// the largest step count of its table, then every move is a relative motor
// move from the last commanded step count, and a read answers the last
// commanded position.
struct CQVQuadrelFilterWheel {
    int32_t m_lCurrentSteps = -1;
    int32_t m_lMotorIndex = -1;
    bool m_bMotorDriven = false;
    // Position number -> motor step count; a position not in the table
    // reads (and is entered) as 0 steps.
    std::map<int32_t, int32_t> m_mapPositionSteps;
    bool m_bInitialized = false;
    int32_t m_lWheelPosition = -1;
};

class CQVQuadrelCtrlr : public CQVLetterBoardCtrl {
public:
    // Slits 0 to 5 (front and side entrance and exit, two intermediate).
    static constexpr int32_t kMaxSlit = 5;

    explicit CQVQuadrelCtrlr(const qvstream& stream);
    ~CQVQuadrelCtrlr() override;

    HRESULT PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) override;
    HRESULT PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    HRESULT SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    HRESULT ExecuteCommandExLocal(qvStdCmdSet cmd, IQVParameterList* in,
                                  IQVParameterList* out) override;
    // The hardware-configuration hooks on the detection object: identify and
    // read, read, write. Each reading hook clears the old-connect flag, so
    // the next initialisation starts the main program again.
    int32_t HardwareConfigStep1() override;
    int32_t HardwareConfigStep2() override;
    int32_t HardwareConfigStep3() override;
    HRESULT ControllerConfigure() override;
    void StreamReplaced() override;
    HRESULT InitializeComponentStates(IQVParameterList* in) override;
    HRESULT AreMovesAllDone(IQVParameterList* in, IQVParameterList* out) override;

    CQVQuadrelConfig& Config() { return *m_pConfig; }
    // The copies of the controller's hardware configuration the reading
    // hooks took: the block of 87 integers, the grating densities (block A)
    // and the grating offsets (block B).
    const std::array<uint8_t, 348>& ControllerConfig() const { return m_abControllerConfig; }
    const std::array<float, 3>& ConfigBlockA() const { return m_afConfigBlockA; }
    const std::array<uint8_t, 12>& ConfigBlockB() const { return m_abConfigBlockB; }
    const CQVQuadrelFilterWheel& FilterWheel() const { return m_FilterWheel; }

    // Once per controller, from the first move or read of the filter wheel:
    // whether the wheel of the input's device number runs on a plain motor
    // and, when it does, its step table and its homing move.
    void InitializeFilterWheel(IQVParameterList* in);

private:
    void prepareGratingMove(IQVParameterList* in);
    void prepareCalibration(IQVParameterList* in);
    void prepareSlitMove(IQVParameterList* in);
    void postGratingReadback(IQVParameterList* in, IQVParameterList* out);
    void requirePosition(const char* function);
    void postSlitReadback(IQVParameterList* in, IQVParameterList* out);
    void postMonoBusy(IQVParameterList* out);
    bool busyFrom(char status);
    // The slit number of the input, refused outside 0 to kMaxSlit.
    int32_t slitOf(IQVParameterList* in, const char* function);
    void setConverterTurret(int32_t turret);
    void readHardwareConfig();
    void sendWheelMove(IQVParameterList* in, const std::string& dev);
    void runLocal(qvStdCmdSet cmd,
                  std::initializer_list<std::pair<qvParamId, kestrola::com::Variant>> extra = {});

    std::unique_ptr<CQVQuadrelConfig> m_pConfig;
    std::unique_ptr<CConfigHardware> m_pConfigHardware;
    std::array<uint8_t, 348> m_abControllerConfig{};
    std::array<float, 3> m_afConfigBlockA{};
    std::array<uint8_t, 12> m_abConfigBlockB{};
    CQVQuadrelFilterWheel m_FilterWheel;
    int16_t m_nSubItem = 0;
    int32_t m_lIndexBase = 0;
    std::string m_strMonoMove, m_strMonoFinalMove, m_strPendingMonoMove;
    // The return legs of closing slit moves not yet sent, oldest first: the
    // moves are relative, so a second closing move before the idle check
    // must not drop the first one's return.
    std::vector<std::string> m_PendingSlitMoves;
    std::string m_strSlitMove, m_strSlitBacklash;
    bool m_bSlitMovePending = false, m_bMonoMovePending = false;
    double m_dSlitDelta = 0.0, m_dSlitTarget = 0.0, m_dSlitBacklashSteps = 0.0;
};
