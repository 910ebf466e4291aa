// The compact microscope's motor order on the electronics: motors without
// electronics, the link settings at the first move, the set points, a
// restarted board's reference runs, inverted laser shutters, the video
// output from the filter wheel, the board report, positions, the video
// switch, the port remembered and the start action; the logical laser
// shutter with its delay, and the photodiode read.

#include <chrono>
#include <cstdio>

#include "quintar.h"
#include "sdk/vq_clock.h"
#include "sdk/vq_int_range.h"

CVQInstrument::CVQInstrument() : motion(0, watchdog) {
    board.SetOptions({1, 20});
    motion.referenceSpeeds = true;
    motion.fastLongSpectro = true;
}

IVQRoot* CVQInstrument::Root() const {
    return QuintarModule().Root();
}

int32_t CVQInstrument::Key() const {
    return QuintarModule().Key();
}

CVQVar CVQInstrument::Motor(CVQStatus* ctx, int32_t motorKey) const {
    return ConfigRoot(ctx)["Hardware"]["Motors"][motorKey][Key()];
}

CVQVar CVQInstrument::Pos(CVQStatus* ctx, const char* name) const {
    return ConfigRoot(ctx)["Common"]["MotorPos"][name][Key()];
}

CVQVar CVQInstrument::Device(CVQStatus* ctx) const {
    return ConfigRoot(ctx)["Hardware"]["Devices"][Key()];
}

bool CVQInstrument::Active(CVQStatus* ctx, const char* name) const {
    return !(static_cast<int32_t>(Motor(ctx, name)["Mode"]) & 1);
}

double CVQInstrument::Value(const char* motor, CVQStatus* ctx, uint32_t flags, double* value) const {
    return Root()->MoveMotor(motor, ctx, flags, nullptr, value);
}

void CVQInstrument::LoadLinkSettings(CVQStatus* ctx) {
    if (!loadSettings) return;
    loadSettings = false;
    const CVQVar device = Device(ctx);
    board.m_nPasses = device["Attempt"];
    board.m_nLog = device["Log"];
    board.m_nSkipMask = device["SkipPort"];
    board.m_nLastGoodPort = CurrentRoot(ctx)["Locals"][Key()]["PrevPort"];
}

int32_t CVQInstrument::MoveOnElectronics(int32_t k, int32_t v, int32_t type, int32_t addr, int32_t speed,
                                         int32_t accel, int32_t minSpeed, int32_t maxSpeed, CVQStatus* ctx) {
    const int32_t mode = Motor(ctx, k)["Mode"];
    if (mode & 4) return S_OK;
    const CVQVar positions = ConfigRoot(ctx)["Common"]["MotorPos"];
    if (addr < 0) {
        positions[k][Key()] = v;
        return S_OK;
    }
    // A failed pass does not count the illuminator value as sent: the next
    // call with it tries the board again.
    const int32_t keptIlluminator = lastIlluminator;
    // The variable illuminator's reading follows the illuminator, and goes
    // back with it when the board was not there to take the value.
    const CVQVar variable = Pos(ctx, "IlluminatorV");
    const bool hadVariable = variable.Exists() != 0;
    const int32_t keptVariable = hadVariable ? static_cast<int32_t>(variable) : 0;
    bool variableSet = false;
    if (k == Hash("Illuminator")) {
        if (Active(ctx, "IlluminatorV")) {
            variable = v;
            variableSet = true;
        }
        if (v == lastIlluminator) return S_OK;
        lastIlluminator = v;
    }
    int32_t shutters[3] = {0, 0, 0};
    const int32_t asked = k;
    if (k == divertedMotor) {
        k = Hash("TempX");
        divertedMotor = 0;
    }
    static const char* const kShutters[3] = {"LaserShutter1", "LaserShutter2", "LaserShutter3"};
    if (asked == Hash("Video")) {
        for (int i = 0; i < 3; ++i) shutters[i] = Pos(ctx, kShutters[i]);
        for (int i = 0; i < 3; ++i)
            if (shutters[i] != 0) Move(kShutters[i], 0, ctx);
    }
    const CVQVar device = Device(ctx);
    LoadLinkSettings(ctx);
    if (static_cast<int32_t>(device["TempMode"]) & 3) {
        const int32_t t0 = device["Temperature"][0];
        const int32_t t1 = device["Temperature"][1];
        if (t0 != setPoints[0] || t1 != setPoints[1]) {
            setPoints[0] = t0;
            setPoints[1] = t1;
            VQSorvexState ignored;
            board.GetMotorState(8, 0, ignored);
            board.MotorAction(8, 0, t0, t1, 0);
            motion.CheckElectronics(board, -1, 0, 8, ctx);
            motion.WaitMotor(board, -1, 0, 8, ctx);
        }
    }
    const VQSorvexSpeeds speeds{speed, minSpeed, maxSpeed, accel};
    if (v >= 0 && motion.IsMotorAbsent(board, type, addr)) {
        if (restartPending) {
            Root()->ReportError("Quintar", 1, "Electronics has been restarted", 289, 0, ctx, 2);
            restartPending = false;
        }
        motion.MoveMotor(board, type, addr, k, kQuintarReference, speeds, ctx);
    }
    int32_t target = v;
    const int32_t option = device["Option"];
    for (int i = 0; i < 3; ++i)
        if (asked == Hash(kShutters[i]) && (option & (2 << i))) target = 1 - v;
    if (asked == Hash("Video") && Active(ctx, "FilterV") && v == 0)
        target = static_cast<int32_t>(Pos(ctx, "Filter")) / 10;
    motion.MoveMotor(board, type, addr, k, target, speeds, ctx);
    if (board.m_bFailed) {
        // Without the board nothing moved: the motor service keeps the old
        // position and does not hold the motor as referenced.
        Root()->ReportError("Quintar", 2, "Connection with electronics failed", 313, 0, ctx, 0);
        lastIlluminator = keptIlluminator;
        if (variableSet) {
            if (hadVariable)
                variable = keptVariable;
            else
                variable.Remove(1);
        }
        return E_FAIL;
    }
    if (!(mode & 0x800000)) positions[k][Key()] = v;
    if (asked == Hash("Video")) SwitchVideo(v, shutters, ctx);
    if (asked == Hash("TandPos")) QuintarModule().Params(ctx)["TandStep"] = v;
    for (int i = 0; i < 3; ++i)
        if (shutters[i] != 0) Move(kShutters[i], 1, ctx);
    CurrentRoot(ctx)["Locals"][Key()]["PrevPort"] = board.m_nLastGoodPort;
    if (startActionPending) {
        startActionPending = false;
        VQSorvexState ignored;
        board.GetMotorState(7, 2, ignored);
        board.MotorAction(7, 2, 1, 1, 1);
        motion.CheckElectronics(board, -1, 0, 7, ctx);
        motion.WaitMotor(board, -1, 2, 7, ctx);
    }
    return S_OK;
}

int32_t CVQInstrument::SetLaserShutter(int32_t open, CVQStatus* ctx) {
    // The delay counts from the order, so the shutter's own move is part of it.
    kestrola::os::Clock& clock = VQProcessClock(Root(), ctx);
    const auto start = clock.now();
    const int32_t i = VQClampToInt32(Value("Laser", ctx, 3));
    char name[32];
    std::snprintf(name, sizeof name, "LaserShutter%lld", static_cast<long long>(i) + 1);
    const int32_t r = MotorHook(Hash(name), open, ctx);
    if (open == 0) return r;
    const int32_t delay = Motor(ctx, "LaserShutter")["Delay"].Get(1000);
    const auto end = start + std::chrono::milliseconds(delay);
    while (clock.now() < end && !(ctx && ctx->IsStopped()))
        clock.sleepFor(std::min<std::chrono::milliseconds>(
            std::chrono::milliseconds(100),
            std::chrono::duration_cast<std::chrono::milliseconds>(end - clock.now())));
    return r;
}

int32_t CVQInstrument::GetDiode(int32_t* value, CVQStatus* ctx) {
    int32_t local = 0;
    if (!value) value = &local;
    const int32_t diode = Motor(ctx, "ReadDiode")["Addr"].Get(1);
    // The read may be the board's first contact: its search keeps to the
    // configured ports as a move's would.
    LoadLinkSettings(ctx);
    VQSorvexState state;
    board.GetMotorState(6, diode, state, *value);
    *value = state.position;
    return 0;
}
