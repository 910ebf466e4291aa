// The second microscope's motor order on its two boards: the board of the
// motor's card (the second one woken by a pulse of the first's outputs when
// it does not answer), the link settings before the first board contact,
// the fan set points, a restarted board's reference runs, the spectrometer's
// speed profile, the grating and video memories, the board report, positions, the
// settle deadline and the ports remembered; the photodiode read with its
// gain check.
//
// Each board has its own motion layer and watchdog: a wait on one never
// resets or reads the other's. A wait the watchdog reported ends with the
// stop order at ten times the motor's limit, and the order then fails.

#include <algorithm>
#include <cstdlib>

#include "sdk/vq_clock.h"
#include "zelt.h"

namespace {

constexpr int32_t kReference = -100000000;
constexpr int32_t kExpiredFactor = 10;

}  // namespace

CVQInstrument::CVQInstrument()
    : CVQSorvexMicroscope(ZeltModule()), motions{{0, watchdogs[0]}, {0, watchdogs[1]}} {
    // One pass per kind-1 move; no calibration clearing after a counter reset.
    for (CVQSorvex& b : boards) b.SetOptions({1, 20});
}

CVQInstrument::~CVQInstrument() {
    CloseLinks();
}

void CVQInstrument::CloseLinks() {
    boards[1].Close();
    boards[0].Close();
}

void CVQInstrument::LoadLinkSettings(CVQStatus* ctx) {
    if (!loadSettings) return;
    loadSettings = false;
    const CVQVar device = ConfigRoot(ctx)["Hardware"]["Devices"][Key()];
    const CVQVar ports = CurrentRoot(ctx)["Locals"][Key()]["PrevPort"];
    for (int i = 0; i < 2; ++i) {
        boards[i].m_nPasses = std::clamp(static_cast<int32_t>(device["Attempt"]), 1, 8);
        boards[i].m_nLog = device["Log"];
        boards[i].m_nSkipMask = device["SkipPort"];
        boards[i].m_nLastGoodPort = ports[i];
    }
}

// A second board that does not answer is woken by a pulse on the first
// board's output of a shutter motor of card 1, then searched again.
void CVQInstrument::WakeSecondBoard(int32_t card, CVQStatus* ctx) {
    if (card == 0 || card == boards[0].m_nBoard || boards[1].m_bSearched) return;
    int32_t addr = 0;
    bool found = false;
    for (const char* name : {"LaserShutter", "DetShutter"}) {
        if (found || static_cast<int32_t>(Motor(ctx, name)["Card"]) == 0) continue;
        addr = Motor(ctx, name)["Addr"];
        found = true;
    }
    if (!found) return;
    boards[1].QueryBoardKind();
    if (!boards[1].m_bFailed) return;
    for (int32_t level : {1, 0}) {
        motions[0].MoveMotor(boards[0], 3, addr, -1, level, {}, ctx);
        VQPause(Root(), level ? 100 : 300, ctx);
    }
    boards[1].AllowSearchAgain();
    boards[1].m_nPort = -1;
}

void CVQInstrument::SendSetPoints(CVQSorvex& board, CVQSorvexBoardMotion& motion, CVQStatus* ctx) {
    int32_t t0 = 0, t1 = 0;
    if (!TakeChangedSetPoints(ctx, t0, t1)) return;
    motion.MoveMotor(board, 8, 0, -1, t0, {t1, 0, 0, 0}, ctx);
}

int32_t CVQInstrument::DriveMotor(int32_t k, int32_t target, int32_t card, int32_t type,
                                  int32_t addr, int32_t speed, int32_t accel, CVQStatus* ctx) {
    if (type < 0) return S_OK;
    const CVQVar entry = Motor(ctx, k);
    int32_t delay = entry["Delay"];
    const int32_t p0 = Pos(ctx, k);
    currentMotor = k;
    const int32_t ordered = speed;
    const bool spectro = k == Hash("Spectro");
    if (spectro) {
        profile.maxSpeed = ordered;
        // The spectrograph's speed follows the length of the move.
        const int64_t n = std::llabs(int64_t{target} - p0);
        if (n <= 1000) {
            speed = 1000;
            accel = 0;
        } else {
            speed = static_cast<int32_t>(
                std::min<int64_t>(std::max<int64_t>(3 * (n - 1000), 1000), ordered));
            accel = static_cast<int32_t>(std::min<int64_t>((n - 1000) / 3, 10000));
        }
    }
    int32_t sent = target;
    if (k == Hash("Grating")) {
        sent = target < 8 ? 1 : 0;
        if (sent == lastGrating) return S_OK;
        lastGrating = sent;
    }
    if (k == Hash("Video")) {
        if (shiftCheck.load() != 0 && target != 0) {
            CurrentRoot(ctx)["Temp"]["MotorState"][Key()][k] = -2;
            return S_OK;
        }
        if (target == lastVideo) delay = 0;
        lastVideo = target;
    }
    const bool polled = static_cast<int32_t>(entry["Mode"]) & 0x800000;
    const int32_t waitFlags = polled ? 1 : 3;
    LoadLinkSettings(ctx);
    boards[0].QueryBoardKind();
    WakeSecondBoard(card, ctx);
    const int b = card == boards[0].m_nBoard ? 0 : 1;
    CVQSorvex& board = boards[b];
    CVQSorvexBoardMotion& motion = motions[b];
    if (card == 0) SendSetPoints(board, motion, ctx);
    if (target >= 0 && motion.IsMotorAbsent(board, type, addr)) {
        if (restartPending) {
            Root()->ReportError("Vessar", 1, "Electronics has been restarted", 173, 0, ctx, 2);
            restartPending = false;
        }
        motion.MoveMotor(board, type, addr, k, kReference, {ordered, 0, 0, accel}, ctx, waitFlags);
        speed = ordered;
        if (spectro) {
            motion.MoveMotor(board, type, addr, k, 5000, {1000, 0, 0, 0}, ctx, waitFlags);
            motion.MoveMotor(board, type, addr, k, kReference, {1000, 0, 0, 0}, ctx, waitFlags);
        }
    }
    kestrola::os::Clock& clock = VQProcessClock(Root(), ctx);
    const auto started = clock.now();
    motion.MoveMotor(board, type, addr, k, sent, {speed, 0, 0, accel}, ctx, waitFlags);
    if (board.m_bFailed) {
        if (spectro) {
            Pos(ctx, k) = p0;
            ConfigRoot(ctx)["Common"]["MotorState"][k][Key()] = 1;
        }
        Root()->ReportError(entry["Name"].GetString().c_str(), 2,
                            "Connection with electronics failed", 196, 0, ctx, 0);
        return E_FAIL;
    }
    // The watchdog reported the move and its wait ran into the hard deadline:
    // the stop order went out and the move failed.
    const auto limit =
        std::chrono::milliseconds(kExpiredFactor * CVQSorvexBoardMotion::LimitMs(k, type));
    if (watchdogs[b].expired && clock.now() - started >= limit) return E_FAIL;
    if (spectro && target < 0) {
        motion.MoveMotor(board, type, addr, k, 5000, {1000, 0, 0, 0}, ctx, waitFlags);
        motion.MoveMotor(board, type, addr, k, target, {1000, 0, 0, 0}, ctx, waitFlags);
    }
    if (!polled) Pos(ctx, k) = target;
    settleDelay = std::max(settleDelay, delay);
    deadline = std::max(deadline, clock.now() + std::chrono::milliseconds(delay));
    const CVQVar ports = CurrentRoot(ctx)["Locals"][Key()]["PrevPort"];
    ports[0] = boards[0].m_nLastGoodPort;
    ports[1] = boards[1].m_nLastGoodPort;
    return S_OK;
}

int32_t CVQInstrument::GetDiode(int32_t* value, CVQStatus* ctx) {
    int32_t local = 0;
    if (!value) value = &local;
    const int32_t v = *value;
    // The first board tells which board serves the diode.
    // The read may be the boards' first contact: its search keeps to the
    // configured ports as an order's would.
    LoadLinkSettings(ctx);
    boards[0].QueryBoardKind();
    CVQSorvex& board = boards[0].m_nBoard == 0 ? boards[0] : boards[1];
    VQSorvexState state;
    board.GetMotorState(6, 1, state, v, 0, ctx);
    *value = state.position;
    return 0;
}
