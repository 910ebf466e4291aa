// The microscope spectrometer's motor order on the electronics: the board of
// the motor's card (the second one woken by a pulse of the first's outputs
// when it is not found), the link settings before the first board contact,
// the set points, a restarted board's reference runs, the spectrometer's
// speed profile, the grating and video memories, the board report,
// positions, settle deadline and the ports remembered; the move by name, and
// the photodiode read.

#include <algorithm>
#include <cstdlib>

#include "sdk/vq_clock.h"
#include "tricen.h"

namespace {

constexpr int32_t kReference = -100000000;

}  // namespace

CVQInstrument::CVQInstrument() : CVQSorvexMicroscope(TricenModule()), motion(0, watchdog) {
    for (CVQSorvex& b : boards) b.SetOptions({1, 20});
}

void CVQInstrument::LoadLinkSettings(CVQStatus* ctx) {
    if (!loadSettings) return;
    loadSettings = false;
    const CVQVar device = ConfigRoot(ctx)["Hardware"]["Devices"][Key()];
    const CVQVar ports = CurrentRoot(ctx)["Locals"][Key()]["PrevPort"];
    for (int i = 0; i < 2; ++i) {
        boards[i].m_nPasses = device["Attempt"];
        boards[i].m_nLog = device["Log"];
        boards[i].m_nSkipMask = device["SkipPort"];
    }
    boards[0].m_nLastGoodPort = ports;
    boards[1].m_nLastGoodPort = ports[1];
}

// A second board that was not found is woken by a pulse on the first
// board's outputs of a shutter motor on that card, then searched again.
void CVQInstrument::WakeSecondBoard(int32_t card, CVQStatus* ctx) {
    if (card == 0 || card == boards[0].m_nBoard || boards[1].m_bSearched) return;
    const char* shutter = nullptr;
    for (const char* name : {"LaserShutter", "DetShutter"})
        if (!shutter && static_cast<int32_t>(Motor(ctx, name)["Card"]) != 0) shutter = name;
    if (!shutter) return;
    const int32_t mask = Motor(ctx, shutter)["Addr"];
    if (mask == 0) return;
    boards[1].QueryBoardKind();
    if (!boards[1].m_bFailed) return;
    for (int32_t level : {1, 0}) {
        boards[0].MotorAction(3, mask, level, 0, 0);
        motion.WaitMotor(boards[0], -1, mask, 3, ctx);
        VQPause(Root(), level ? 100 : 300, ctx);
    }
    boards[1].AllowSearchAgain();
    boards[1].m_nPort = -1;
}

void CVQInstrument::SendSetPoints(CVQSorvex& board, CVQStatus* ctx) {
    int32_t t0 = 0, t1 = 0;
    if (!TakeChangedSetPoints(ctx, t0, t1)) return;
    board.MotorAction(8, 0, t0, t1, 0);
    motion.WaitMotor(board, -1, 0, 8, ctx);
}

void CVQInstrument::RereferenceSpectro(CVQSorvex& board, int32_t type, int32_t addr, int32_t waitFlags,
                                       CVQStatus* ctx) {
    const int32_t spectro = Hash("Spectro");
    VQSorvexState ignored;
    board.GetMotorState(type, addr, ignored, 0, spectro, ctx);
    board.MotorAction(type, addr, 5000, 1000, 0, false, spectro, ctx);
    motion.WaitMotor(board, spectro, addr, type, ctx, waitFlags);
    motion.MoveMotor(board, type, addr, spectro, kReference, {1000, 0, 0, 0}, ctx, waitFlags);
}

int32_t CVQInstrument::MoveOnElectronics(int32_t k, int32_t target, int32_t card, int32_t type, int32_t addr,
                                         int32_t speed, int32_t accel, CVQStatus* ctx) {
    if (type < 0) return S_OK;
    const CVQVar entry = Motor(ctx, k);
    int32_t delay = entry["Delay"];
    currentMotor = k;
    const int32_t configured = speed;
    if (k == Hash("Spectro")) {
        // The spectrometer's speed follows the length of the move.
        const int64_t d = std::llabs(int64_t{target} - static_cast<int32_t>(Pos(ctx, k)));
        if (d <= 1000) {
            speed = 1000;
            accel = 0;
        } else {
            // At least 1000, then at most the configured speed.
            speed = static_cast<int32_t>(
                std::min<int64_t>(std::max<int64_t>(3 * (d - 1000), 1000), configured));
            accel = static_cast<int32_t>(std::min<int64_t>((d - 1000) / 3, 10000));
        }
    }
    if (k == Hash("Grating")) {
        target = target < 8 ? 1 : 0;
        if (target == lastGrating) return S_OK;
        lastGrating = target;
    }
    if (k == Hash("Video")) {
        if (target == lastVideo) delay = 0;
        lastVideo = target;
    }
    const int32_t waitFlags = (static_cast<int32_t>(entry["Mode"]) & 0x800000) ? 1 : 3;
    LoadLinkSettings(ctx);
    boards[0].QueryBoardKind();
    WakeSecondBoard(card, ctx);
    CVQSorvex& board = card == boards[0].m_nBoard ? boards[0] : boards[1];
    if (card == 0) SendSetPoints(board, ctx);
    if (target > 0 && motion.IsMotorAbsent(board, type, addr)) {
        if (restartPending) {
            Root()->ReportError("Vessar", 1, "Electronics has been restarted", 157, 0, ctx, 2);
            restartPending = false;
        }
        motion.MoveMotor(board, type, addr, k, kReference, {configured, 0, 0, accel}, ctx, waitFlags);
        speed = configured;
        if (k == Hash("Spectro")) RereferenceSpectro(board, type, addr, waitFlags, ctx);
    }
    motion.MoveMotor(board, type, addr, k, target, {speed, 0, 0, accel}, ctx, waitFlags);
    if (board.m_bFailed) {
        Root()->ReportError(entry["Name"].GetString().c_str(), 2, "Connection with electronics failed", 170, 0,
                            ctx, 0);
        return E_FAIL;
    }
    if (k == Hash("Spectro") && target < 0) RereferenceSpectro(board, type, addr, waitFlags, ctx);
    if (!(static_cast<int32_t>(entry["Mode"]) & 0x800000)) Pos(ctx, k) = target;
    kestrola::os::Clock& clock = VQProcessClock(Root(), ctx);
    deadline = std::max(deadline, clock.now() + std::chrono::milliseconds(delay));
    const CVQVar ports = CurrentRoot(ctx)["Locals"][Key()]["PrevPort"];
    ports = boards[0].m_nLastGoodPort;
    ports[1] = boards[1].m_nLastGoodPort;
    return S_OK;
}

int32_t CVQInstrument::MoveMotorByName(int32_t k, int32_t target, CVQStatus* ctx) {
    const CVQVar entry = Motor(ctx, k);
    if (!entry.Exists() || (static_cast<int32_t>(entry["Mode"]) & 1) || k == 0) return 0;
    MoveOnElectronics(k, target, entry["Card"], entry["Type"], entry["Addr"], entry["Speed"], entry["Accel"], ctx);
    return 0;
}

int32_t CVQInstrument::GetDiode(int32_t* value, CVQStatus* ctx) {
    int32_t local = 0;
    if (!value) value = &local;
    const CVQVar microscope = Motor(ctx, "Microscope");
    const int32_t diode =
        !(static_cast<int32_t>(microscope["Mode"]) & 1) && static_cast<int32_t>(Pos(ctx, Hash("Microscope"))) == 0 ? 2
                                                                                                                  : 1;
    // The read may be the boards' first contact: its search keeps to the
    // configured ports as a move's would.
    LoadLinkSettings(ctx);
    boards[0].QueryBoardKind();
    CVQSorvex& board = boards[0].m_nBoard == 0 ? boards[0] : boards[1];
    VQSorvexState state;
    board.GetMotorState(6, diode, state, *value);
    *value = state.position;
    return 0;
}
