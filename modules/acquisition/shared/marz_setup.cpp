// Bringing a Märzhäuser controller into a known state at the first use and
// at "Initialise stage": units, pitch, acceleration, axis and joystick
// directions, the fast-mapping trigger, encoders and closed loop, and the
// calibration of the XY travel to the limit switches.

#include <cmath>
#include <cstdio>

#include "modules/acquisition/shared/marz_stage.h"
#include "sdk/vq_module.h"

namespace {

constexpr double kOpenLimit = 454545.0;  // software limits far beyond any travel
constexpr uint32_t kCalibrationBox = 0x2031;  // OK/Cancel, exclamation, task-modal
constexpr int32_t kIdOk = 1;

std::string Format(const char* format, double a, double b = 0, double c = 0, double d = 0) {
    char text[160];
    std::snprintf(text, sizeof text, format, a, b, c, d);
    return text;
}

// Two numbers from a reply; a reply without two finite numbers is a failed
// read and leaves `a` and `b` as they were.
bool ReadPair(const std::string& reply, double* a, double* b) {
    double first = 0, second = 0;
    if (std::sscanf(reply.c_str(), "%lf %lf", &first, &second) != 2 || !std::isfinite(first) ||
        !std::isfinite(second))
        return false;
    *a = first, *b = second;
    return true;
}

bool ReadLimits(CVQStage& stage, char axis, double* low, double* high) {
    return ReadPair(stage.Ask(std::string("?lim ") + axis), low, high);
}

}  // namespace

void CVQStage::EnsureOpen(CVQStatus* ctx) {
    if (m_Port != MarzPort::closed) return;
    const CVQVar device = Device(ctx);
    const int32_t result = Initialise(ctx, device["Type"], device["Port"]);
    if (result < 0 || m_Port != MarzPort::open) {
        if (m_Port == MarzPort::open) ClosePort();
        m_Port = MarzPort::failed;
        m_pRoot->ReportError(m_szSource, 1, "Communication failed", 0, 0, ctx, 0);
        return;
    }
    ReadPositions(true, 0, ctx);
}

int32_t CVQStage::Initialise(CVQStatus* ctx, int32_t type, int32_t portIndex) {
    const CVQVar device = Device(ctx);
    const CVQVar supp = Motor(ctx, "X")["SuppMode"];
    m_nInvert = device["Inv"];
    if (OpenPort(type, portIndex) != S_OK) return E_FAIL;
    SetJoystick(false, ctx);
    const double pitchX = device["PitchX"], pitchZ = device["PitchZ"];
    if (type == kMarzTango) {
        Send("!autostatus 0");
        Send("!dim 1 1 1");
        Send(Format("!pitch %g %g %g", pitchX, pitchX, pitchZ));
        Send(Format("!accel %g %g %g", device["AccelX"], device["AccelX"], device["AccelZ"]));
        char text[64];
        std::snprintf(text, sizeof text, "!axisdir %i %i %i", m_nInvert & 1, (m_nInvert >> 1) & 1,
                      (m_nInvert >> 2) & 1);
        Send(text);
        const int32_t j = static_cast<int32_t>(device["JoyDir"]) ^ m_nInvert;
        std::snprintf(text, sizeof text, "!joydir %i %i %i", 2 - 4 * (j & 1), 2 - 4 * ((j >> 1) & 1),
                      2 - 4 * ((j >> 2) & 1));
        Send(text);
        m_nInvert |= (m_nInvert & 7) << 4;  // the controller inverts the axes itself
        if (m_dStepXY < 0.1 || m_dStepZ < 0.1) Send("!resolution 5");
        const bool requested = static_cast<int32_t>(supp) & 1;
        m_bKesto = requested && Ask("?configtrigger").rfind('1', 0) == 0;
        if (m_bKesto) {
            Send("!trig 0\r!trigs 500");
        } else if (requested) {
            m_pRoot->ReportError(m_szSource, 2, "KESTO is not available", 0, 0, ctx, 0);
            supp &= ~1;
        }
        m_nEncoder = static_cast<int32_t>(device["Mode"]) & 4;
        if (m_nEncoder) {
            Send("!encmask 1 1 0");
        } else if (Ask("?enc").rfind('1', 0) == 0) {
            Send("!encpos x 0");
            Send("!encpos y 0");
            m_nEncoderPositions = -1;
            Send("!ctr x 0");
            Send("!ctr y 0");
            Send("!enc 0 0");
        }
    } else if (type == kMarzVenus) {
        std::string ignored;
        SendCommand("3 setdim\r0 j", &ignored);
        Send("1 0 setunit\r1 1 setunit\r1 2 setunit\r1 3 setunit");
        Send(Format("%g 0 setpitch\r%g 1 setpitch\r%g 2 setpitch", pitchX, pitchX, pitchZ));
        m_bKesto = false;
    }
    supp &= ~8;
    const int32_t mode = device["Mode"];
    if (type == kMarzTango && (mode & 6)) {
        Calibrate(ctx);
        if (m_nEncoder && Ask("?enc").rfind('1', 0) != 0) {
            Send("!enc 1 1 0");
            if (Ask("?enc").rfind('1', 0) != 0) {
                m_pRoot->ReportError(m_szSource, 3, "Encoder is not available", 0, 0, ctx, 0);
                m_nEncoder = 0;
                device["Mode"] &= ~4;
            }
        }
        if (m_nEncoder) {
            Send(static_cast<int32_t>(device["Mode"]) & 0x10 ? "!ctr 1 1" : "!ctr 2 2");
            const double window = device["TargetW"].SetDefault(0.2).Get(0.2);
            if (window > 0) Send(Format("!twi %.2f %.2f", window, window));
            m_dWindowToRestore = 0;
            m_bLoopOpen = false;
            Send("!trigenc 0");
            m_nEncoder = 3;
            supp |= 8;
        }
    }
    m_aSpeed[0] = m_aSpeed[1] = device["JoyStick"];
    m_aAccel[0] = m_aAccel[1] = device["AccelX"];
    SetSpeed(ctx, 2, device["SpeedZ"], device["AccelZ"]);
    SetJoystick(true, ctx);
    return S_OK;
}

int32_t CVQStage::Calibrate(CVQStatus* ctx) {
    if (Type(ctx) != kMarzTango) return S_OK;
    const CVQVar lim = Params(ctx)["Lim"];
    double stored[4];
    for (int32_t i = 0; i < 4; ++i) stored[i] = lim[i].SetDefault(0.0).Get(0.0);
    double read[4] = {0, 0, 0, 0};
    const bool answered = ReadLimits(*this, 'x', &read[0], &read[2]) &&
                          ReadLimits(*this, 'y', &read[1], &read[3]);
    bool same = answered;
    for (int32_t i = 0; i < 4; ++i) same = same && read[i] == stored[i];
    if (same && !(read[0] == 0 && read[1] == 0 && read[2] == 0)) {
        m_bCalibrated = true;
        return S_OK;
    }
    // Asked without the lock: the box is drawn by the GUI thread, and a caller
    // there waiting for the lock would never let it be drawn.
    const int32_t depth = m_Lock.ReleaseAll();
    const int32_t answer = m_pRoot->ShowMessage("XY stage will go to limit positions", ctx,
                                                "XY calibration", kCalibrationBox, 0, 0, 0, 0);
    m_Lock.Retake(depth);
    if (answer != kIdOk) return E_FAIL;
    const CVQVar device = Device(ctx);
    Send(Format("!lim x -%.1f %.1f\r!lim y -%.1f %.1f\r!limctr 0 0 1 0", kOpenLimit, kOpenLimit,
                kOpenLimit, kOpenLimit));
    Send("!axis 1 1 0 0");
    using std::chrono::seconds;
    // The travel of X and Y: a Z moving meanwhile does not hold it up.
    constexpr int32_t kXY = 2;
    // A stop ends the travel as a time-out does: limits read after a travel
    // cut short would be stored as the stage's and never measured again.
    const auto stopped = [ctx] { return ctx && ctx->IsStopped(); };
    const auto settled = [&](seconds limit) { return PollStill(ctx, limit, kXY) && !stopped(); };
    bool still = Send("!cal") == S_OK && settled(seconds(50));
    still = still && Send("!rm") == S_OK && settled(seconds(60));
    double far[2] = {0, 0};
    still = still && ReadPair(Ask("?pos"), &far[0], &far[1]);
    if (still) {
        m_aSpeed[0] = m_aSpeed[1] = device["SpeedX"];
        m_aAccel[0] = m_aAccel[1] = device["AccelX"];
        SetSpeed(ctx, -1, 0, 0);
        still =
            Send(Format("moa %.1f %.1f", far[0] / 2, far[1] / 2)) == S_OK && settled(seconds(30));
    }
    if (!still) {
        // The travel did not end in time, was stopped, or its far end could not
        // be read: stop it and give the controller its old limits back, when
        // they were read.
        std::string ignored;
        SendCommand("a", &ignored);
        if (answered)
            Send(Format("!lim x %.1f %.1f\r!lim y %.1f %.1f", read[0], read[2], read[1], read[3]));
        Send("!axis 1 1 1 0");
        if (!stopped())
            m_pRoot->ReportError(m_szSource, 4, "XY calibration timed out", 0, 0, ctx, 0);
        return E_FAIL;
    }
    Send("!axis 1 1 1 0");
    double now[4] = {0, 0, 0, 0};
    // Limits that cannot be read are not stored: the next start asks again.
    if (ReadLimits(*this, 'x', &now[0], &now[2]) && ReadLimits(*this, 'y', &now[1], &now[3]))
        for (int32_t i = 0; i < 4; ++i) lim[i] = now[i];
    m_bCalibrated = true;
    return S_OK;
}

int32_t CVQStage::Oper(void* object, int32_t p1, int32_t, CVQStatus* ctx) {
    auto& stage = *static_cast<CVQStage*>(object);
    std::lock_guard guard(stage.m_Lock);
    if (p1 == 1) {
        if (stage.m_Port == MarzPort::open && stage.Type(ctx) == kMarzTango) {
            std::string ignored;
            stage.SendCommand("save", &ignored);
        }
        return S_OK;
    }
    stage.ClosePort();
    stage.EnsureOpen(ctx);
    return S_OK;
}
