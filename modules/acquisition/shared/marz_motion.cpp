// Märzhäuser moves and read-back: the motor service's axis calls are kept as
// pending targets and started together at the execute call (motor key 0);
// the controller frame, origins, inversion and transforms meet here, as do
// speeds, joystick and the lamp output. Every wait polls on the program's
// clock and ends at a deadline drawn from travel and speed.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "modules/acquisition/shared/marz_stage.h"
#include "sdk/name_key.h"
#include "sdk/vq_int_range.h"
#include "sdk/vq_clock.h"
#include "sdk/vq_module.h"
#include "sdk/vq_motor_codes.h"

namespace {

constexpr int64_t kPollMs = 10;
constexpr int64_t kMoveMarginMs = 5000;

int32_t NameKey(const char* name) {
    return static_cast<int32_t>(GetHash(name));
}

// Microns to whole steps, halves away from zero, kept within the step range.
int32_t RoundSteps(double steps) {
    return VQClampToInt32(std::round(steps));
}

// Whether one of the first `axes` status characters says "moving".
bool AnyMoving(const std::string& status, size_t axes = 3) {
    return status.substr(0, axes).find('M') != std::string::npos;
}

std::string Format(const char* format, double a, double b = 0, double c = 0) {
    char text[128];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

}  // namespace

int32_t CVQStage::Type(const CVQStatus* ctx) const {
    return Device(ctx)["Type"];
}

bool CVQStage::StepsFit(double microns, int axis) const {
    if (!std::isfinite(microns)) return false;
    const double step = Step(axis);
    // Half the int range, so that the difference of two positions fits too.
    return step == 0 || std::fabs(microns / step) < 1073741824.0;
}

int32_t CVQStage::ControllerSteps(double microns, int axis) const {
    const double step = Step(axis);
    return step == 0 ? 0 : static_cast<int32_t>(std::lround(microns / step));
}

int32_t CVQStage::MotorHook(void* object, intptr_t motorKey, intptr_t steps, CVQStatus* ctx) {
    return static_cast<CVQStage*>(object)->OnMotor(static_cast<int32_t>(motorKey),
                                                   static_cast<int32_t>(steps), ctx);
}

int32_t CVQStage::RefreshHook(void* object, intptr_t, intptr_t, CVQStatus* ctx) {
    return static_cast<CVQStage*>(object)->OnRefresh(ctx);
}

int32_t CVQStage::OnMotor(int32_t motorKey, int32_t position, CVQStatus* ctx) {
    std::lock_guard guard(m_Lock);
    EnsureOpen(ctx);
    if (m_Port != MarzPort::open) return E_FAIL;  // no controller: the move did not happen
    if (motorKey == 0) return RunExecute(ctx);
    int axis = -1;
    if (motorKey == NameKey("X")) axis = 0;
    else if (motorKey == NameKey("Y")) axis = 1;
    else if (motorKey == NameKey("Z")) axis = 2;
    else if (m_MotionRules.lampMotor && motorKey == NameKey("MarzLamp")) return SetLamp(position, ctx);
    else if (motorKey == NameKey("Xabs") || motorKey == NameKey("Yabs")) {
        axis = motorKey == NameKey("Xabs") ? 0 : 1;
        if (!m_bCalibrated) {
            m_pRoot->ReportError(m_szSource, 0, "XY stage is not calibrated.", 0, 0, ctx, 0);
            return E_FAIL;
        }
        Log("%cabs\n", axis == 0 ? 'X' : 'Y');
        const int64_t relative = SoftwareInverted(axis) ? int64_t{m_aOrigin[axis]} - position
                                                        : int64_t{position} - m_aOrigin[axis];
        position = VQClampToInt32(static_cast<double>(relative));
    }
    if (axis < 0) return E_FAIL;
    m_nMoveFlags |= (1 << axis) | kMarzCommanded;
    m_aPending[axis] = position;
    int32_t flags = 0;
    const double speed = m_pRoot->MoveMotor(VQKeyAsText(static_cast<uint32_t>(motorKey)), ctx,
                                            VQMS_STORE_1 | VQMS_BY_KEY, &flags, nullptr);
    if (flags & VQMS_STORE_1) m_aSpeed[axis] = speed, m_nMoveFlags |= kMarzSpeedPending;
    const double accel = m_pRoot->MoveMotor(VQKeyAsText(static_cast<uint32_t>(motorKey)), ctx,
                                            VQMS_STORE_2 | VQMS_BY_KEY, &flags, nullptr);
    if (flags & VQMS_STORE_2) m_aAccel[axis] = accel, m_nMoveFlags |= kMarzAccelPending;
    return S_OK;
}

int32_t CVQStage::SetLamp(int32_t b, CVQStatus* ctx) {
    if (!static_cast<int32_t>(Device(ctx)["LampControl"])) return E_FAIL;
    if (b != 0 && m_nLampState <= 0) Send("!adigout 0");
    if (b == 0 && m_nLampState != 0) Send("!adigout 1");
    m_nLampState = b;
    // The curve is taken in 64 bits: a large value meets the limit, it does
    // not wrap round to a negative output.
    if (b > 0) b = static_cast<int32_t>(std::min<int64_t>((int64_t{b} + 2) * (int64_t{b} + 3) + 5, 10000));
    Send(Format("!anaout c 0 %.1f", b * 0.01));
    return S_OK;
}

std::chrono::milliseconds CVQStage::TravelLimit(const double* from, const double* to) const {
    double longest = 0;  // in ms at the chosen speeds (mm/s is µm/ms)
    for (int k = 0; k < 3; ++k) {
        const double speed = k == 2 ? m_aSpeed[2] : std::min(m_aSpeed[0], m_aSpeed[1]);
        longest = std::max(longest, std::fabs(to[k] - from[k]) / std::max(speed, 0.01));
    }
    return std::chrono::milliseconds(static_cast<int64_t>(2 * longest) + kMoveMarginMs);
}

int32_t CVQStage::RunExecute(CVQStatus* ctx) {
    if (m_nMoveFlags & (kMarzSpeedPending | kMarzAccelPending)) SetSpeed(ctx, -1, 0, 0);
    int32_t axes = m_nMoveFlags & kMarzAxisBits;
    if (!axes) return S_OK;
    int32_t items[3] = {m_aPending[0], m_aPending[1], m_aPending[2]};
    Log("=%i\tGO %g %g %g\n", ElapsedMs(1), items[0] * m_dStepXY, items[1] * m_dStepXY,
        items[2] * m_dStepZ);
    if (!m_Transforms.empty()) {
        double v[3] = {items[0] * m_dStepXY, items[1] * m_dStepXY, items[2] * m_dStepZ};
        ToStage(v);
        if ((axes & 3) && m_dStepXY != 0) {
            axes = 7;
            items[0] = RoundSteps(v[0] / m_dStepXY);
            items[1] = RoundSteps(v[1] / m_dStepXY);
        }
        if (m_dStepZ != 0) items[2] = RoundSteps(v[2] / m_dStepZ);
        Log("\tTF %g %g %g\n", items[0] * m_dStepXY, items[1] * m_dStepXY, items[2] * m_dStepZ);
    }
    // The controller's steps of the target, in 64 bits: the mirror image and
    // the origin's shift of a target at the end of the range do not wrap.
    int64_t controller[3];
    for (int k = 0; k < 3; ++k)
        controller[k] = (SoftwareInverted(k) ? -int64_t{items[k]} : int64_t{items[k]}) + m_aOrigin[k];
    const double target[3] = {static_cast<double>(controller[0]) * m_dStepXY,
                              static_cast<double>(controller[1]) * m_dStepXY,
                              static_cast<double>(controller[2]) * m_dStepZ};
    const int32_t type = Type(ctx);
    // A line's return move runs on: it ends before the next move starts.
    if (type == kMarzTango && m_bMoving) PollStill(ctx, std::chrono::seconds(60));
    if (ctx && ctx->IsStopped()) return E_FAIL;
    std::string command;
    if (type == kMarzVenus) {
        command = Format("%.2f %.2f %.2f m", target[0], target[1], target[2]);
    } else if (type != kMarzTango) {
        return E_FAIL;
    } else {
        const CVQVar device = Device(ctx);
        if (m_MotionRules.openLoopSteps && m_nEncoder && (axes & 3)) {
            int32_t flags = 0;
            m_pRoot->MoveMotor(nullptr, ctx, VQMS_STORE_1 | VQMS_BY_KEY, &flags, nullptr);
            if (!(m_nMoveFlags & kMarzScanLock) && (flags & VQMS_NO_BACKLASH)) {
                // An open-loop step: the closed loop would hold the stage in its window.
                if (!m_bLoopOpen) {
                    Send("!ctr 0 0");
                    m_bLoopOpen = true;
                    const double window = device["TargetW"];
                    m_dWindowToRestore = window > 0 ? window : 0.2;
                }
                command = (axes & 4) ? Format("mor %.2f %.2f %.2f", target[0] - m_aLastEncoder[0],
                                              target[1] - m_aLastEncoder[1],
                                              target[2] - m_aLastEncoder[2])
                                     : Format("mor %.2f %.2f", target[0] - m_aLastEncoder[0],
                                              target[1] - m_aLastEncoder[1]);
                axes = 0;
            } else if (m_bLoopOpen) {
                Send(static_cast<int32_t>(device["Mode"]) & 0x10 ? "!ctr 1 1" : "!ctr 2 2");
                m_bLoopOpen = false;
            }
        }
        // A window widened for a line or left by an open-loop step is set back.
        if (axes && !m_bLoopOpen && m_dWindowToRestore > 0) {
            Send(Format("!twi %.2f %.2f", m_dWindowToRestore, m_dWindowToRestore));
            m_dWindowToRestore = 0;
        }
        if (axes >= 1 && axes <= 3) command = Format("moa %.2f %.2f", target[0], target[1]);
        else if (axes == 4) command = Format("moa z %.2f", target[2]);
        else if (axes >= 5) command = Format("moa %.2f %.2f %.2f", target[0], target[1], target[2]);
    }
    SetJoystick(false, ctx);
    m_nMoveFlags &= ~(kMarzAxisBits |
                      (m_MotionRules.speedPerMove ? kMarzSpeedPending | kMarzAccelPending : 0));
    double from[3];
    for (int k = 0; k < 3; ++k) from[k] = m_aLastSteps[k] * Step(k);
    // A command the line did not take moved nothing: the move fails, so the
    // motor keeps the position it was last known at.
    int32_t result = Send(command);
    if (result == S_OK) result = WaitForStop(type, ctx, TravelLimit(from, target));
    else m_pRoot->ReportError(m_szSource, 1, "Communication failed", 0, 0, ctx, 0);
    SetJoystick(true, ctx);
    Log("=%i\n", ElapsedMs(1));
    return result;
}

int32_t CVQStage::SetJoystick(bool on, CVQStatus* ctx) {
    if (m_nMoveFlags & kMarzScanLock) return S_OK;
    const int32_t type = Type(ctx);
    const CVQVar device = Device(ctx);
    if (on) {
        if (type == kMarzTango && Ask("?joy").rfind('2', 0) != 0) {
            Send("!joy 2");
            for (int i = 0; i < 3 && Ask("?joy").rfind('2', 0) != 0; ++i) {
                std::string ignored;
                SendCommand("!joy 0", &ignored);
                Pause(50);
                Send("!joy 2");
            }
        } else if (type == kMarzVenus) {
            Send("1 j");
        }
        m_aSpeed[0] = m_aSpeed[1] = device["JoyStick"];
    } else {
        if (type == kMarzTango && Ask("?joy").rfind('0', 0) != 0) Send("!joy 0");
        else if (type == kMarzVenus) Send("0 j");
        if (m_nMoveFlags & (kMarzSpeedPending | kMarzAccelPending)) return S_OK;
        m_aSpeed[0] = m_aSpeed[1] = device["SpeedX"];
    }
    m_aAccel[0] = m_aAccel[1] = device["AccelX"];
    SetSpeed(ctx, 2, device["SpeedZ"], device["AccelZ"]);
    return S_OK;
}

void CVQStage::SetSpeed(CVQStatus* ctx, int32_t index, double speed, double acceleration) {
    const int32_t type = Type(ctx);
    if (type == kMarzVenus) {
        if (index >= 0) Send(Format("%g sv", speed * 1000));
        return;
    }
    if (type != kMarzTango) return;
    const CVQVar device = Device(ctx);
    double pitchX = device["PitchX"], pitchZ = device["PitchZ"];
    if (pitchX == 0) pitchX = 0.4;
    if (pitchZ == 0) pitchZ = 0.1;
    if (index >= 0 && index < 3) {
        if (speed > 0) m_aSpeed[index] = speed;
        if (acceleration > 0) m_aAccel[index] = acceleration;
    }
    const double v = std::min(m_aSpeed[0], m_aSpeed[1]);
    Send(Format("!vel %g %g %g", v / pitchX, v / pitchX, m_aSpeed[2] / pitchZ));
    const double a = std::min(m_aAccel[0], m_aAccel[1]);
    if (a == m_dLastAccelXY && m_aAccel[2] == m_dLastAccelZ) return;
    m_dLastAccelXY = a;
    m_dLastAccelZ = m_aAccel[2];
    Send(Format("!accel %g %g %g", a, a, m_aAccel[2]));
}

bool CVQStage::PollStill(CVQStatus* ctx, std::chrono::milliseconds limit, int32_t axes) {
    kestrola::os::Clock& clock = VQProcessClock(m_pRoot, ctx);
    const auto deadline = clock.now() + limit;
    const bool venus = Type(ctx) == kMarzVenus;
    while (!(ctx && ctx->IsStopped())) {
        const std::string status = Ask(venus ? "st" : "statusaxis");
        // A silent controller is not a still one: only a reply ends the wait.
        if (!status.empty() && (venus ? status[0] == '0' : !AnyMoving(status, static_cast<size_t>(axes)))) return true;
        if (clock.now() >= deadline) return false;
        Pause(kPollMs);
    }
    return true;
}

int32_t CVQStage::WaitForStop(int32_t type, CVQStatus* ctx, std::chrono::milliseconds limit) {
    kestrola::os::Clock& clock = VQProcessClock(m_pRoot, ctx);
    const auto deadline = clock.now() + limit;
    m_bMoving = true;
    bool late = false;
    while (!(ctx && ctx->IsStopped()) && m_bMoving) {
        const std::string status = Ask(type == kMarzVenus ? "st" : "statusaxis");
        if (!status.empty())
            m_bMoving = type == kMarzVenus ? status[0] != '0' : AnyMoving(status);
        ReadPositions(false, 0, ctx);
        if (!m_bMoving) break;
        if (clock.now() >= deadline) {
            late = true;
            break;
        }
        Pause(kPollMs);
    }
    if (m_bMoving) {  // ended by the stop word or the deadline: stop the controller
        std::string ignored;
        // The Venus abort is the ETX byte ended like every other command.
        if (type == kMarzVenus) SendCommand("\x03");
        else SendCommand("a", &ignored);
    }
    m_bMoving = false;
    if (!late) return S_OK;
    m_pRoot->ReportError(m_szSource, 5, "The stage did not reach its target in time", 0, 0, ctx, 0);
    return E_FAIL;
}

void CVQStage::ReadPositions(bool setOrigin, int32_t originAxis, CVQStatus* ctx) {
    if (m_bReading.exchange(true) && !setOrigin) return;
    struct Done {
        std::atomic<bool>& flag;
        ~Done() { flag = false; }
    } done{m_bReading};
    const int32_t type = Type(ctx);
    double v[3] = {0, 0, 0};
    bool read = false;
    if (type == kMarzTango) {
        if (m_nEncoder) {
            if (m_bMoving) {
                if (m_nEncoderPositions != 1) {
                    Send("!encpos x 1");
                    Send("!encpos y 1");
                    m_nEncoderPositions = 1;
                }
                m_dRememberedX = m_dRememberedY = 1e9;
            } else if (m_nEncoderPositions != 0) {
                Send("!encpos x 0");
                Send("!encpos y 0");
                m_nEncoderPositions = 0;
            }
        }
        read = std::sscanf(Ask("?pos").c_str(), "%lf %lf %lf", &v[0], &v[1], &v[2]) == 3;
        if (read && m_nEncoder && m_nEncoderPositions == 0 &&
            (v[0] != m_dRememberedX || v[1] != m_dRememberedY || setOrigin)) {
            m_dRememberedX = v[0];
            m_dRememberedY = v[1];
            Send("!encpos x 1");
            Send("!encpos y 1");
            m_nEncoderPositions = 1;
            read = std::sscanf(Ask("?pos").c_str(), "%lf %lf %lf", &v[0], &v[1], &v[2]) == 3;
        }
        if (read && m_nEncoderPositions != 0) std::copy(v, v + 3, m_aLastEncoder);
    } else if (type == kMarzVenus) {
        read = std::sscanf(Ask("pos").c_str(), "%lf %lf %lf", &v[0], &v[1], &v[2]) == 3;
    }
    // A value that is no number ("nan", "inf") or lies beyond what a step
    // count holds is no position either.
    for (int k = 0; k < 3 && read; ++k) read = StepsFit(v[k], k);
    if (!read) return;  // no position came: nothing is published
    int32_t steps[3];
    for (int k = 0; k < 3; ++k) m_aLastSteps[k] = steps[k] = ControllerSteps(v[k], k);
    if (setOrigin) {
        if (!m_Transforms.empty()) return;
        for (int k = 0; k < 3; ++k)
            if (originAxis < 1 || originAxis == k + 1) m_aOrigin[k] = steps[k];
        m_dRememberedX = m_dRememberedY = 1e9;
    }
    int32_t user[3];
    for (int k = 0; k < 3; ++k) {
        user[k] = steps[k] - m_aOrigin[k];
        if (SoftwareInverted(k)) user[k] = -user[k];
    }
    if (!m_Transforms.empty()) {
        double p[3] = {user[0] * m_dStepXY, user[1] * m_dStepXY, user[2] * m_dStepZ};
        ToVirtual(p);
        for (int k = 0; k < 3; ++k)
            if (Step(k) != 0) user[k] = RoundSteps(p[k] / Step(k));
    }
    // A new origin moves the frame, not the stage: an axis that is not about
    // to move keeps its place, its target the new frame's position (the last
    // commanded target would send it the origin's shift away at the next move).
    if (setOrigin)
        for (int k = 0; k < 3; ++k)
            if ((originAxis < 1 || originAxis == k + 1) && !(m_nMoveFlags & (1 << k)))
                m_aPending[k] = user[k];
    if (m_nEncoderPositions != 0) {
        if (!(m_nMoveFlags & 0x89)) m_aPending[0] = user[0];
        if (!(m_nMoveFlags & 0x8a)) m_aPending[1] = user[1];
        MotorPos(ctx, "X") = user[0];
        MotorPos(ctx, "Y") = user[1];
        MotorPos(ctx, "Xabs") = steps[0];
        MotorPos(ctx, "Yabs") = steps[1];
    }
    if (!(m_nMoveFlags & 0x8c)) m_aPending[2] = user[2];
    MotorPos(ctx, "Z") = user[2];
}

int32_t CVQStage::OnRefresh(CVQStatus* ctx) {
    if (m_bBusy) return S_OK;
    // A move holds the lock while it runs and publishes at every poll itself.
    std::unique_lock guard(m_Lock, std::try_to_lock);
    if (!guard.owns_lock()) return S_OK;
    EnsureOpen(ctx);
    const bool debug = m_bDebug.exchange(false);
    ReadPositions(false, 0, ctx);
    m_bDebug = debug;
    return S_OK;
}

int32_t CVQStage::Setup(int32_t mode, int32_t axis, CVQStatus* ctx) {
    std::lock_guard guard(m_Lock);
    if (mode == 0) {
        ReadPositions(true, axis, ctx);
    } else if (mode == 1) {
        SetJoystick(false, ctx);
        m_nMoveFlags |= kMarzScanLock;
    } else if (mode == 2) {
        m_nMoveFlags &= ~kMarzScanLock;
        SetJoystick(true, ctx);
        m_FocusPoints.clear();
        m_pFocusSurface.reset();
    }
    return S_OK;
}
