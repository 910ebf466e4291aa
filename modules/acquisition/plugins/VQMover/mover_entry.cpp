// The module's entry, its hooks and commands, the two mouse drags and the
// idle work that sends the stage targets and finishes a spectrometer drag.

#include <cmath>
#include <limits>

#include "mover.h"
#include "platform/os/win_constants.h"
#include "sdk/module_utils.h"
#include "sdk/name_key.h"
#include "sdk/vq_clock.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_int_range.h"

// The static local is built on the first call and lives until the program ends, so the pointer
// that Start gives to the hooks stays valid.
CVQManager& Manager() {
    static CVQManager manager;
    return manager;
}

namespace {

CVQManager& Of(void* object) { return *static_cast<CVQManager*>(object); }

// The mouse and paint hooks get their drawer in the second integer argument, while the panel hook
// gets its widger in the first.
int32_t MouseHook(void* object, intptr_t, intptr_t drawer, CVQStatus* ctx) {
    return Of(object).OnMouse(reinterpret_cast<IVQDrawer*>(drawer), ctx);
}
int32_t PanelHook(void* object, intptr_t widger, intptr_t, CVQStatus* ctx) {
    return Of(object).BuildFieldPanel(reinterpret_cast<IVQWidger*>(widger), ctx);
}
int32_t PaintHook(void* object, intptr_t, intptr_t drawer, CVQStatus* ctx) {
    return Of(object).OnPaint(reinterpret_cast<IVQDrawer*>(drawer), ctx);
}
int32_t IdleHook(void* object, intptr_t, intptr_t, CVQStatus* ctx) { return Of(object).OnIdle(ctx); }
int32_t BackgroundHook(void* object, intptr_t, intptr_t, CVQStatus* ctx) {
    return Of(object).OnBackground(ctx);
}

constexpr uint32_t kMouseMove = 0x200, kButtonDown = 0x201, kButtonUp = 0x202;

}  // namespace

namespace mover {
int32_t Nearest(double v) { return Round(v); }
}  // namespace mover

// Keeps the low 32 bits of the clock, which wrap after 2^32 ms, about 49.7 days. Compare such
// values by unsigned difference, or use NowMs for longer spans.
uint32_t CVQManager::Ticks() const { return static_cast<uint32_t>(NowMs()); }

int64_t CVQManager::NowMs() const {
    const auto now = VQProcessClock(Root()).now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
}

void CVQManager::Start(IVQRoot* root, int32_t key, CVQStatus* ctx) {
    // Has to come first: the hooks below take the address of the module's key, and the parameter
    // default needs the module's nodes.
    m_Module.Start(root, key, ctx);
    const int32_t* owner = m_Module.KeyAddress();
    VQRegisterHook(root, "Mouse", MouseHook, this, static_cast<int32_t>(GetHash("RTDMouse")), VQH_PAINT, owner, ctx);
    VQRegisterHook(root, "CameraArea", PanelHook, this, 0, VQH_BUILDER, owner, ctx);
    VQRegisterHook(root, "Paint", PaintHook, this, 0, VQH_PAINT, owner, ctx);
    VQRegisterHook(root, "Idle", IdleHook, this, 0, VQH_CALL, owner, ctx);
    VQRegisterHook(root, "Background", BackgroundHook, this, 0, VQH_CALL, owner, ctx);
    // Nothing else switches the field navigator on: it starts on for a new user.
    Params(ctx)["FieldMode"].SetDefault(1);
}

int32_t CVQManager::OnMouse(IVQDrawer* drawer, CVQStatus* ctx) {
    if (!drawer) return 0;
    // Only moves and the left button drag; any other message (a right click,
    // a double click, the wheel) stays the shift tool's own.
    const uint32_t msg = drawer->m_nMouseMsg;
    if (msg != kMouseMove && msg != kButtonDown && msg != kButtonUp) return 0;
    // The node holds a signed integer and the hash is unsigned, hence the double cast. An area of
    // any type other than Spectrum drags the stage.
    const auto type = static_cast<uint32_t>(static_cast<int32_t>(drawer->m_Area["Type"]));
    if (type == GetHash("Spectrum"))
        DragSpectrometer(drawer, ctx);
    else
        DragStage(drawer, ctx);
    return 0;
}

// Sends no target itself: it leaves X and Y in the module's Temp node, and OnIdle passes them to
// the stage.
void CVQManager::DragStage(IVQDrawer* drawer, CVQStatus* ctx) {
    IVQRoot* root = Root();
    drawer->DrawShape(0, 0, 0, 0, 0, 0);
    const uint32_t msg = drawer->m_nMouseMsg;
    if (msg == kButtonDown) {
        m_aDragStart[0] = drawer->m_fMouseX;
        m_aDragStart[1] = drawer->m_fMouseY;
        m_aStageStart[0] = root->MoveMotor("XT", ctx, 0, nullptr, nullptr);
        m_aStageStart[1] = root->MoveMotor("YT", ctx, 0, nullptr, nullptr);
        root->MoveStage("XT", 0, ctx, 0x800000, nullptr, 0, 0, 0);
    }
    if (msg == kMouseMove || msg == kButtonUp) {
        const CVQVar temp = Locals(ctx)["Temp"];
        // The target is counted from the press, not from the previous move, so rounding does not
        // add up. With the stage at 100, a press at 30 and the mouse now at 42, X becomes 100 - 42
        // + 30 = 88.
        temp["X"] = m_aStageStart[0] - drawer->m_fMouseX + m_aDragStart[0];
        temp["Y"] = m_aStageStart[1] - drawer->m_fMouseY + m_aDragStart[1];
    }
    if (msg == kButtonUp) drawer->m_Area["Temp"]["Scale"] &= -2;
    drawer->m_nGoOn = 0;  // the drag moved the stage: the shift tool does not pan
}

void CVQManager::DragSpectrometer(IVQDrawer* drawer, CVQStatus* ctx) {
    IVQRoot* root = Root();
    const uint32_t msg = drawer->m_nMouseMsg;
    if (msg == kButtonDown) {
        // The press is kept as a pixel, not as an axis value, because the axis can change while
        // the spectrometer moves. Each move converts both ends on the axis of that moment.
        m_nSpectroPixel = drawer->m_ptMouse.x;
        m_dSpectroStart = root->MoveMotor("Spectro", ctx, 0, nullptr, nullptr);
        drawer->m_Area["Temp"]["Scale"] |= 1;
        root->MoveStage("Spectro", 0, ctx, 0x800000, nullptr, 0, 0, 0);
    } else if (msg == kMouseMove) {
        const CVQVar info = CurrentRoot(ctx)["Info"];
        const std::string unit =
            info["NameUnits"][static_cast<int32_t>(info["IndexUnit"])].GetString().c_str();
        const double a = root->ConvertUnits(drawer->PixelToValue(m_nSpectroPixel, 0), unit.c_str(), "nm",
                                            nullptr, nullptr, 1, nullptr, 6, 0);
        const double b = root->ConvertUnits(drawer->m_fMouseX, unit.c_str(), "nm", nullptr, nullptr, 1,
                                            nullptr, 6, 0);
        // Both ends are converted to nm before subtracting, as a unit such as wavenumbers is not
        // linear in wavelength. A press at 500 nm dragged to 510 gives -10, so a spectrometer that
        // started at 600 is sent to 590.
        const double d = a - b;
        // A press without a shift sends nothing and leaves the flag down, so OnIdle has no drag to
        // finish.
        if (d != 0) {
            m_SpectroDragged = 1;
            root->MoveStage("Spectro", m_dSpectroStart + d, ctx, 0x1010000, nullptr, 0, 0, 0);
        }
    } else if (msg == kButtonUp) {
        // The mask -2 clears bit 0, which the press has set, and keeps the other bits.
        drawer->m_Area["Temp"]["Scale"] &= -2;
    }
    drawer->DrawShape(0, 5, 0, 0, 0, 0);
    drawer->m_nGoOn = 0;
}

int32_t CVQManager::OnIdle(CVQStatus* ctx) {
    IVQRoot* root = Root();
    const CVQVar temp = Locals(ctx)["Temp"];
    const double x = temp["X"].Get(0.0), y = temp["Y"].Get(0.0);
    // The sent flag lets a first target of exactly 0, 0 through, which would otherwise equal the
    // initial values. After that, unchanged targets are not sent again.
    const bool changed = !m_bTargetsSent || !(x == m_aLastTargets[0]) || !(y == m_aLastTargets[1]);
    // A missing node reads as 0, so without this test the stage would be driven to 0, 0 before any
    // drag.
    if (changed && temp["X"].Exists()) {
        m_aLastTargets[0] = x;
        m_aLastTargets[1] = y;
        m_bTargetsSent = true;
        root->MoveStage("XT", x, ctx, 0x1000000, "YT", y, 0, 0);
    }
    if (m_SpectroDragged.load()) {
        const auto state =
            static_cast<uint32_t>(root->RootCall(VQR_STATE_FLAGS, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr));
        // The final approach waits for an idle pass on which state flag 2 is clear; until then the
        // drag stays marked.
        if (!(state & 2)) {
            // Cleared before the moves, so that a new drag arriving meanwhile can raise it again
            // without being lost.
            m_SpectroDragged = 0;
            // The raw position in whole steps; the approach starts one step
            // below it, which the lowest step count does not have.
            const int32_t u = VQClampToInt32(root->MoveMotor("Spectro", ctx, 1, nullptr, nullptr));
            if (u != 0) {
                if (u > std::numeric_limits<int32_t>::min())
                    root->MoveStage("Spectro", u - 1, ctx, 1, nullptr, 0, 0, 0);
                // The last step goes upward: for u = 1200 the moves are 1199, then 1200. A raw
                // position of 0 gets neither move.
                root->MoveStage("Spectro", u, ctx, 1, nullptr, 0, 0, 0);
            }
        }
    }
    return 0;
}

int32_t CVQManager::Oper(int32_t p1, int32_t p2, CVQStatus* ctx) {
    IVQRoot* root = Root();
    const CVQVar mode = Params(ctx)["FieldMode"];
    switch (p1) {
        case VQI_MOVER_ADD:
            // The comma drops the result of AddMap, so the command returns 0 even when no map was
            // added; RenewMap below is treated alike.
            return AddMap(p2, ctx), 0;
        case VQI_MOVER_INIT: {
            const int32_t map = CurrentRoot(ctx)["Areas"]["Field"]["Datas"][0]["ID"].Get(-1);
            // An area without data reads as -1, and neither -1 nor 0 is taken as a document to
            // remove.
            if (map != 0 && map != -1) DataNode(ctx, map).Remove(1);
            return 0;
        }
        case VQI_MOVER_CHANGE: {
            // fetch_xor returns the value before the flip: an old bit of 0 means the mode is now
            // on, and the video area gets 0x2000. This is the member, not the FieldMode parameter
            // that the CLOSE and CONV commands change.
            const int32_t before = m_FieldMode.fetch_xor(1);
            CurrentRoot(ctx)["Areas"]["Video"]["Temp"]["OrStyle"] = (before & 1) ? 0 : 0x2000;
            // The hold is stored as an end time: a swap at 10000 ms holds until 13000.
            m_HoldUntil = NowMs() + 3000;
            return 0;
        }
        case VQI_MOVER_CLOSE:
            // The mask -9 clears bit 3 (value 8) of the stored parameter and keeps the rest.
            mode &= -9;
            return 0;
        case VQI_MOVER_RENEW:
            return RenewMap(ctx), 0;
        case VQI_MOVER_INSERT:
            // Only raises a flag and returns; no frame is inserted within this command.
            m_InsertNow = 1;
            return 0;
        case VQI_MOVER_HELP:
            root->RootCall(VQR_HELP, ctx, 0, 0, const_cast<char16_t*>(u"MainTab\\FieldArea"), nullptr, nullptr,
                           nullptr);
            return 0;
        case VQI_MOVER_CONV:
            mode ^= 0x80;
            return 0;
        default:
            return 0;
    }
}

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params,
                                      CVQStatus* ctx) {
    // Only the first call starts the module, so its hooks are not registered twice; later calls
    // are answered with E_NOTIMPL.
    if (Manager().Module().Started()) return E_NOTIMPL;
    (void)params;
    Manager().Start(root, key, ctx);
    return 0;
}
