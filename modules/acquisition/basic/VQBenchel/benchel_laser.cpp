// The built-in laser of the benchtop spectrometer's laser model: its
// security state (lid, key switch, shutter, laser), the laser power, the
// switching behind the lid interlock, the small state panel, the idle poll
// and the laser cycling service command. Other models use the
// monochromator's shutter for the same motor.

#include <algorithm>
#include <cstdio>

#include "modules/acquisition/basic/VQBenchel/benchel.h"
#include "sdk/module_utils.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_int_range.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_widget_kinds.h"

namespace benchel {

namespace {

constexpr auto kHalfSecond = std::chrono::milliseconds(500);
constexpr int32_t kOkCancel = 1, kCancel = 2;
constexpr int32_t kCycles = 1000;

CVQVar Security(CVQStatus* ctx) {
    return ParamRoot(ctx)["Params"][g_Module.Key()]["BrackSecurity"];
}
CVQVar Module(CVQStatus* ctx) {
    return ParamRoot(ctx)["Params"][g_Module.Key()];
}

bool LidClosed(IQVMonoReqd* mono) {
    com::VariantBool closed;
    closed.value = VARIANT_FALSE;
    mono->GetInterlockLidStatus(&closed);
    return closed.value != VARIANT_FALSE;
}

bool LaserEnabled(IQVMonoReqd* mono) {
    com::VariantBool enabled;
    enabled.value = VARIANT_FALSE;
    mono->get_MonoLaserEnable(&enabled);
    return enabled.value != VARIANT_FALSE;
}

int32_t Show(CVQStatus* ctx, const char* text, const char* title, int32_t type) {
    return g_Module.Root()->ShowMessage(text, ctx, title, static_cast<uint32_t>(type), 0, 0, 0, 0);
}

// Until the lid is closed: false when the user gives up, or a stop or the
// program's shutdown ends the wait.
bool WaitForLid(IQVMonoReqd* mono, bool firstPause, CVQStatus* ctx) {
    if (LidClosed(mono)) return true;
    if (firstPause) Sleep(ctx, kHalfSecond);
    while (!LidClosed(mono)) {
        if (StopRequested(ctx) || ShuttingDown()) return false;
        if (Show(ctx, "Please close the lid first", "Open lid", kOkCancel) == kCancel) return false;
        if (StopRequested(ctx) || ShuttingDown()) return false;
    }
    return true;
}

// The power the motor table holds for the laser.
int32_t StoredPower(CVQStatus* ctx) {
    return VQClampToInt32(g_Module.Root()->MoveMotor("LaserPower", ctx, 1, nullptr, nullptr));
}

}  // namespace

int32_t SecurityRead(CVQInstrument& m, CVQStatus* ctx) {
    IQVMonoReqd* mono = m.m_pMono.get();
    if (!mono) return 0;
    const bool enabled = LaserEnabled(mono);
    com::VariantBool key;
    key.value = VARIANT_FALSE;
    mono->GetKeySwitchStatus(&key);
    QVSYSTEMLIBLib::OpenOrClose shutter{};
    mono->GetCurrentShutterPosition(&shutter);
    const bool lid = LidClosed(mono);
    const CVQVar s = Security(ctx);
    s["LaserEnable"] = enabled ? 1 : 0;
    s["KeySwitchStatus"] = key.value != VARIANT_FALSE ? 1 : 0;
    s["InterlockLidPosition"] = lid ? 1 : 0;
    s["ShutterPosition"] = static_cast<int32_t>(shutter) != 0 ? 1 : 0;
    return 0;
}

int32_t SetLaserPower(CVQInstrument& m, int32_t power, CVQStatus* ctx) {
    IQVMonoReqd* mono = m.m_pMono.get();
    if (!mono) return E_FAIL;
    const int32_t p = std::clamp(power, 0, 100);
    int32_t read = -1;
    mono->get_MonoLaserPowerRate(&read);
    if (read != p) {
        mono->put_MonoLaserPowerRate(p);
        mono->get_MonoLaserPowerRate(&read);
        if (read != p) {
            Sleep(ctx, kHalfSecond);
            mono->put_MonoLaserPowerRate(p);
            Sleep(ctx, kHalfSecond);
            mono->get_MonoLaserPowerRate(&read);
            if (read != p) {
                Show(ctx, "Can not set laser power", "Brack", 0);
                return E_FAIL;
            }
        }
    }
    mono->get_MonoLaserPowerRate(&read);
    StoredPosition(ctx, static_cast<int32_t>(GetHash("LaserPower"))) = read;
    return 0;
}

int32_t SwitchLaser(CVQInstrument& m, bool on, CVQStatus* ctx) {
    IQVMonoReqd* mono = m.m_pMono.get();
    if (!mono) return E_FAIL;
    const bool laser = LaserModel(ctx);
    if (!on) {
        if (laser)
            mono->put_MonoLaserEnable(com::VariantBool(VARIANT_FALSE));
        else
            mono->CloseShutter();
        return 0;
    }
    if (!laser) {
        mono->OpenShutter();
        return 1;  // no wait for the shutter
    }
    const CVQVar wanted = Module(ctx)["LaserPowerPos"];
    // A cancelled or failed switching leaves the laser as it was commanded.
    if (!WaitForLid(mono, true, ctx)) return E_FAIL;
    if (SetLaserPower(m, wanted, ctx) != 0) return E_FAIL;
    mono->put_MonoLaserEnable(com::VariantBool(VARIANT_TRUE));
    bool enabled = LaserEnabled(mono);
    Security(ctx)["LaserEnable"] = enabled ? 1 : 0;
    if (!enabled || StoredPower(ctx) != static_cast<int32_t>(wanted)) {
        // Once more, from the lid on.
        if (!WaitForLid(mono, false, ctx)) return E_FAIL;
        Sleep(ctx, kHalfSecond);
        if (SetLaserPower(m, wanted, ctx) != 0) return E_FAIL;
        Sleep(ctx, kHalfSecond);
        mono->put_MonoLaserEnable(com::VariantBool(VARIANT_TRUE));
        Sleep(ctx, kHalfSecond);
        enabled = LaserEnabled(mono);
        if (!enabled) {
            Show(ctx, "Could not turn laser ON", "Laser error", 0);
            return E_FAIL;
        }
        if (StoredPower(ctx) != static_cast<int32_t>(wanted)) {
            Show(ctx, "Laser power can not be set", "Laser error", 0);
            return E_FAIL;
        }
    }
    const int32_t settle =
        ConfigRoot(ctx)["Hardware"]["Devices"][g_Module.Key()]["LaserStabilizationTime"];
    if (settle > 0) Sleep(ctx, std::chrono::milliseconds(settle));
    return 0;
}

int32_t ExtraLaserPanel(void* object, intptr_t widgerWord, intptr_t, CVQStatus* ctx) {
    auto& m = *static_cast<CVQInstrument*>(object);
    const int32_t state = m.m_nMonoState;
    if (state < 1) return state < 0 ? E_FAIL : 0;
    if (!LaserModel(ctx)) return 0;
    auto* widger = reinterpret_cast<IVQWidger*>(widgerWord);
    if (!widger) return 0;
    CVQPanelWriter p(widger, ctx, g_Module.Key(), &m);
    const CVQVar s = Security(ctx);
    StoredPosition(ctx, static_cast<int32_t>(GetHash("LaserShutter"))) =
        static_cast<int32_t>(s["LaserEnable"]) ? 1 : 0;
    const auto field = [&](const char* text, uint32_t flags, uint32_t colour) {
        p.Property(VQWP_NEXT_OPTIONS, 1);
        p.Property(VQWP_NEXT_OPTION_WORDS, 0x100000);
        p.Add(VQW_KIND_FRAMED_LABEL, text, nullptr, flags, 0, 0, nullptr, text);
        p.Property(VQWP_COLOURS, 0, colour);
    };
    if (static_cast<int32_t>(s["KeySwitchStatus"]) == 0) {
        field("", 0x80, 0);
        return 0;
    }
    const int32_t shutter = s["ShutterPosition"];
    if (shutter == 1) {
        field("Shutter open", 0x80080, 0x0AFF00);
        p.Bind(Oper, VQI_EXTERNAL_SHUTTER, 0, "PROC(Oper,VQI_EXTERNAL_SHUTTER,0)");
    } else if (shutter == 0) {
        field("Shutter closed", 0x80, 0);
        p.Bind(Oper, VQI_EXTERNAL_SHUTTER, 1, "PROC(Oper,VQI_EXTERNAL_SHUTTER,1)");
    }
    return 0;
}

int32_t LaserOnIdle(void*, intptr_t, intptr_t, CVQStatus* ctx) {
    if (ctx && LaserModel(ctx))
        PostMove(static_cast<int32_t>(GetHash("BrackSecurity")), 0, ctx, false);
    return 0;
}

// The laser switched on and off a thousand times, at 40 % power. A laser
// that does not come on (the lid interlock keeps it off) is named at every
// cycle; a stop ends the command after the cycle under way, the laser off.
int32_t LaserCycling(CVQInstrument& m, CVQStatus* ctx) {
    // Bound where every other job binds it: on the move thread.
    if (FAILED(BindOnMoveThread(m, ctx)) || !m.m_pMono) return 0;
    IQVMonoReqd* mono = m.m_pMono.get();
    const CVQVar pane = CurrentRoot(ctx)["Info"]["Pane"][0];
    for (int32_t cycle = 0; cycle < kCycles; ++cycle) {
        mono->put_MonoLaserEnable(com::VariantBool(VARIANT_TRUE));
        int32_t power = 0;
        mono->get_MonoLaserPowerRate(&power);
        if (power != 40) {
            mono->put_MonoLaserPowerRate(40);
            mono->get_MonoLaserPowerRate(&power);
        }
        if (!LaserEnabled(mono)) Show(ctx, "Please close the lid first - Open lid", nullptr, 0);
        Sleep(ctx, kHalfSecond);
        mono->put_MonoLaserEnable(com::VariantBool(VARIANT_FALSE));
        char text[32];
        std::snprintf(text, sizeof text, "loop %i/1000", cycle);
        pane = text;
        Sleep(ctx, kHalfSecond);
        if (StopRequested(ctx) || ShuttingDown()) break;
    }
    return 0;
}

}  // namespace benchel
