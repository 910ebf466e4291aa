#pragma once
// The Dravik III drive of one monochromator axis, on GPIB: "L,<position>"
// moves to an absolute position in the axis's base units (downward moves
// approach from below by the backlash and finish at the next busy check),
// "D" reads the position, "SR1" starts it up; each command ends with CR LF.
// Completion is the serial-poll status byte reaching 65. A move that is not
// complete within kMoveDeadlineMs ends the busy check with kNoReply. A move
// on a channel without a converter, or to a target that converts to no
// number, is refused (E_POINTER, E_INVALIDARG) with nothing sent, never
// answered as begun; a position read there fails (E_POINTER) instead of
// answering an empty list.

#include <chrono>

#include "hardware/QVHardware/controller_base.h"
#include "hardware/QVHardware/outside/outside_support.h"
#include "platform/os/clock.h"

class CQVDravik3Ctrlr : public CQVControllerBase {
public:
    static constexpr int32_t kReadyStatus = 65;
    static constexpr int32_t kBusyPauseMs = 100;
    static constexpr int32_t kStartPauseMs = 1000;
    static constexpr int32_t kMoveDeadlineMs = 120000;

    explicit CQVDravik3Ctrlr(const qvstream& stream);
    ~CQVDravik3Ctrlr() override;

    HRESULT PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) override;
    HRESULT PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    HRESULT SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    bool IsHardwarePresent() override;

    bool IsMoving() const { return m_bMoving; }
    double CurrentPosition() const { return m_dPosition; }
    const qvoutside::TraceRecord& Traces() const { return m_Trace; }

private:
    kestrola::com::ComPtr<IQVConverter> converterFor(IQVParameterList* in);
    void moveTo(double position);
    // -1 busy, 0 done.
    HRESULT busyCheck(int16_t* answer);

    bool m_bMoving = false;
    double m_dPosition = 0.0;
    bool m_bFinalPending = false;
    double m_dFinalTarget = 0.0;
    // A move refused in the send step (no converter, a target that does not
    // convert): its error and text, answered when the command ends.
    HRESULT m_hrRefusedMove = S_OK;
    const char* m_pszRefusal = "";
    kestrola::os::Clock::time_point m_MoveStart{};
    qvoutside::TraceRecord m_Trace;
};
