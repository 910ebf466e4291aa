#pragma once
// The Quadrel spectrometer on its serial (or GPIB) controller: one grating
// monochromator with a turret, motorised slits, two swing mirrors, a shutter
// and a filter wheel driven by the controller's firmware. The grating drive
// is positioned in drive units ("Z61" absolute moves, "Z62" reads, "Z60"
// sets): the wavelength in base units expressed for the base grating. A
// move downwards, or a closing slit, overshoots by the backlash and leaves
// a second move that the next idle busy check sends, so every position is
// reached from below.

#include <memory>
#include <string>

#include "hardware/QVHardware/mono/letter_board_controller.h"
#include "hardware/QVHardware/mono/quadrel_config.h"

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
    HRESULT ControllerConfigure() override;
    HRESULT InitializeComponentStates(IQVParameterList* in) override;
    HRESULT AreMovesAllDone(IQVParameterList* in, IQVParameterList* out) override;

    CQVQuadrelConfig& Config() { return *m_pConfig; }

private:
    void prepareGratingMove(IQVParameterList* in);
    void prepareCalibration(IQVParameterList* in);
    void prepareSlitMove(IQVParameterList* in);
    void postGratingReadback(IQVParameterList* in, IQVParameterList* out);
    void postSlitReadback(IQVParameterList* in, IQVParameterList* out);
    void postMonoBusy(IQVParameterList* out);
    bool busyFrom(char status);
    // The slit number of the input, refused outside 0 to kMaxSlit.
    int32_t slitOf(IQVParameterList* in, const char* function);
    void setConverterTurret(int32_t turret);
    void runLocal(qvStdCmdSet cmd,
                  std::initializer_list<std::pair<qvParamId, kestrola::com::Variant>> extra = {});

    std::unique_ptr<CQVQuadrelConfig> m_pConfig;
    int16_t m_nSubItem = 0;
    int32_t m_lIndexBase = 0;
    std::string m_strMonoMove, m_strMonoFinalMove, m_strPendingMonoMove, m_strPendingSlitMove;
    std::string m_strSlitMove, m_strSlitBacklash;
    bool m_bSlitMovePending = false, m_bMonoMovePending = false;
    double m_dSlitDelta = 0.0, m_dSlitTarget = 0.0, m_dSlitBacklashSteps = 0.0;
};
