#pragma once
// The Ashfrond motor-controller board on a serial command stream: one
// monochromator (grating drive, two-position turret, up to four slits,
// entrance and exit mirrors, shutters), a filter wheel and an XY stage.
// The texts exchanged are single letters with comma-separated arguments
// (ashfrond_commands.cpp); this file holds what the steps compute around
// them. A downward grating or slit move overshoots by the backlash and
// leaves a stored second move that the next idle busy check sends, so every
// move ends upwards.

#include <memory>
#include <optional>
#include <string>

#include "hardware/QVHardware/mono/ashfrond_config.h"
#include "hardware/QVHardware/mono/letter_board_controller.h"

class CQVAshfrondCtrlr : public CQVLetterBoardCtrl {
public:
    // Sub-items of the position tables.
    static constexpr int32_t kShutterItem = 5;
    static constexpr int32_t kEntranceMirrorItem = 7;

    explicit CQVAshfrondCtrlr(const qvstream& stream);
    ~CQVAshfrondCtrlr() override;

    HRESULT PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) override;
    HRESULT PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    HRESULT SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    HRESULT ExecuteCommandExLocal(qvStdCmdSet cmd, IQVParameterList* in,
                                  IQVParameterList* out) override;
    int32_t HardwareConfigStep2() override;
    int32_t HardwareConfigStep3() override;
    HRESULT ControllerConfigure() override;
    void StreamReplaced() override;
    HRESULT InitializeComponentStates(IQVParameterList* in) override;

    HRESULT ReadWavelength();
    HRESULT AreMovesAllDone(IQVParameterList* in, IQVParameterList* out) override;

    CQVAshfrondConfig& Config() { return *m_pConfig; }
    bool HasPendingMonoMove() const { return m_bPendingMonoMove; }
    bool HasPendingSlitMove() const { return m_bPendingSlitMove; }
    double StagePosition(bool y) const { return y ? m_dStagePosY : m_dStagePosX; }

protected:
    void prepareGratingMove(IQVParameterList* in);
    void prepareSlitMove(IQVParameterList* in);
    void prepareStageMove(IQVParameterList* in, bool y);
    // The monochromator busy check, with the stored second moves; nothing
    // while the component states are read back and the board is idle.
    std::optional<bool> monoBusyCheck();
    void postGratingReadback(IQVParameterList* in, IQVParameterList* out);
    void postSlitReadback(IQVParameterList* in, IQVParameterList* out);
    // "return is not q or z" for any other status character.
    bool busyFrom(char status);
    // Runs a command of this controller with its own lists, the input list
    // refilled with the device number and the extra values.
    void runLocal(qvStdCmdSet cmd, int32_t device,
                  std::initializer_list<std::pair<qvParamId, kestrola::com::Variant>> extra = {});

    std::unique_ptr<CQVAshfrondConfig> m_pConfig;
    std::string m_strSlitMoveTarget, m_strSlitBacklashTarget, m_strStageMoveTarget;
    std::string m_strPendingMonoMove, m_strPendingSlitMove;
    bool m_bPendingMonoMove = false, m_bPendingSlitMove = false;
    double m_dSlitMoveSteps = 0.0, m_dSlitBacklashSteps = 0.0, m_dSlitTargetSteps = 0.0;
    double m_dStageMoveDelta = 0.0;
    double m_dStagePosX = 0.0, m_dStagePosY = 0.0;
    double m_dStageTargetX = 0.0, m_dStageTargetY = 0.0;
    int16_t m_nSelectedItem = 0;
};
