// Well geometry and the stage moves among wells, at a safe height, and the
// idle pass that follows the objective over the plate.

#include <cmath>

#include "multiwell.h"
#include "platform/os/clock.h"
#include "sdk/vq_int_range.h"
#include "sdk/vq_motor_codes.h"

namespace {

// Converts between well indices, plate coordinates in spacings and stage positions, in both
// directions. MoveToWell turns a column and row into a stage point and hands it to
// MoveStageSafely, which moves Z, then X and Y together, then Z again, and asks IsInCurrentWell
// whether the full retreat to the load height can be skipped. OnIdle goes the other way: it reads
// the motors and stores the objective and the well under it for the plate view. Both directions
// depend on m_nState and the current adjustment.
struct Grid {
    double sx, sy, hx, hy;
    int32_t shape;
};

Grid ReadGrid(const CVQVar& params) {
    Grid g;
    g.sx = static_cast<double>(params["Spacing"][0]) * 1000;
    g.sy = static_cast<double>(params["Spacing"][1]) * 1000;
    // The spacing is a divisor in the callers, so a zero becomes 1.
    if (g.sx == 0) g.sx = 1;
    if (g.sy == 0) g.sy = 1;
    g.hx = static_cast<double>(params["WellSize"][0]) * 1000 * 0.5;
    g.hy = static_cast<double>(params["WellSize"][1]) * 1000 * 0.5;
    g.shape = params["Shape"];
    return g;
}

bool Inside(const Grid& g, double dx, double dy, double hx, double hy) {
    // The border counts as outside. A half axis of 0 lets no point in, as 0/0 and x/0 both fail
    // the comparison.
    if (g.shape == 0) return (dx / hx) * (dx / hx) + (dy / hy) * (dy / hy) < 1;
    return std::fabs(hx) > std::fabs(dx) && std::fabs(hy) > std::fabs(dy);
}

// The well nearest to a plate coordinate given in pitches: the integer part
// (toward zero) of pitches + 0.5. A stage reading or pitch that makes no
// number lies on no well (-1); a quotient beyond the integers (a pitch of
// 1e-300 mm) stops at their end, off the plate as well.
int32_t NearestWell(double pitches) {
    // Truncation makes the first well's range wider: -1.2 + 0.5 = -0.7 gives 0, not -1. The Inside
    // test after it decides by the real distance.
    return std::isnan(pitches) ? -1 : VQClampToInt32(pitches + 0.5);
}

double Position(IVQRoot* root, const char* motor, CVQStatus* ctx) {
    return root->MoveMotor(motor, ctx, VQMF_VALUE, nullptr, nullptr);
}

}  // namespace

int32_t CVQManager::MoveToWell(CVQStatus* ctx, int32_t column, int32_t row, double dx, double dy,
                               double dz) {
    const CVQVar params = Params(ctx);
    if (m_nState.load() < VQ_MW_ALIGNED || column < 0 || column >= static_cast<int32_t>(params["W"]) ||
        row < 0 || row >= static_cast<int32_t>(params["H"]))
        return E_FAIL;
    // The offsets are added before the transform, so they run along the plate's axes: column 2 at
    // spacing 9 with dx 50 gives 18050.
    VQStagePoint p{static_cast<double>(params["Spacing"][0]) * (column * 1000) + dx,
                   static_cast<double>(params["Spacing"][1]) * (row * 1000) + dy, dz};
    if (const auto adjustment = Adjustment()) VirtualToReal(*adjustment, p);
    // Added after the transform, so the fill height counts along the stage's own Z.
    if (m_nFillLevel.load() > 0) p.z += m_dFillHeight;
    return MoveStageSafely(p.x, p.y, p.z, ctx);
}

int32_t CVQManager::MoveStageSafely(double x, double y, double z, CVQStatus* ctx) {
    IVQRoot* root = Root();
    // Bit 2 is set and later cleared only if it was clear on entry, so a caller that already holds
    // it keeps it.
    const bool markBusy = !(CoreState(ctx) & 2);
    if (markBusy) CoreState(ctx, 2, 0);
    const int32_t previous = m_nState.load();
    if (previous == VQ_MW_IDLE || previous == VQ_MW_ALIGNED) m_nState = VQ_MW_MOVING;
    // The state word and the plate state come back on every way out.
    struct Restore {
        CVQManager& m;
        CVQStatus* ctx;
        bool busy;
        int32_t state;
        ~Restore() {
            if (busy) m.CoreState(ctx, 0, 2);
            m.m_nState = state;
        }
    } restore{*this, ctx, markBusy, previous};

    const double load = static_cast<double>(Params(ctx)["Load"][2]) * 1000;
    double first = load;
    if (IsInCurrentWell(ctx, x, y) == 0) {
        // Within the same well the head goes only to whichever of z and the current height is
        // nearer the load height. With load 0 and z 500, a head at 800 goes to 500 first, and one
        // at 300 stays there for the travel.
        const double d = z > load ? 1 : -1;
        const double current = Position(root, "Z", ctx);
        first = d * current > d * z ? z : current;
    }
    // Travel only once the head is up: a refused Z move stops here.
    if (root->MoveStage("Z", first, ctx, 0, nullptr, 0, 0, 0) < 0) {
        root->ReportError("MultiWell", 1, "The stage did not reach the safe height: no XY move was made.",
                          0, 0, ctx, 0);
        return E_FAIL;
    }
    const bool plain = (static_cast<int32_t>(ConfigRoot(ctx)["Hardware"]["RunMode"]) & 2) != 0;
    if (root->MoveStage(plain ? "X" : "Xabs", x, ctx, 0, plain ? "Y" : "Yabs", y, 0, 0) < 0) {
        root->ReportError("MultiWell", 2, "The stage did not reach the well.", 0, 0, ctx, 0);
        return E_FAIL;
    }
    if (root->MoveStage("Z", z, ctx, 0, nullptr, 0, 0, 0) < 0) {
        root->ReportError("MultiWell", 3, "The stage did not reach the well's height.", 0, 0, ctx, 0);
        return E_FAIL;
    }
    return 0;
}

// Answers 0 only if the target (x, y) lies in the well nearest the stage's present position. An
// undecided case also gives E_FAIL, which makes MoveStageSafely go to the load height.
int32_t CVQManager::IsInCurrentWell(CVQStatus* ctx, double x, double y) {
    const auto adjustment = Adjustment();
    if (m_nState.load() <= 4 || !adjustment) return E_FAIL;
    const CVQVar params = Params(ctx);
    const Grid g = ReadGrid(params);
    VQStagePoint here{Position(Root(), "Xabs", ctx), Position(Root(), "Yabs", ctx), 0};
    RealToVirtual(*adjustment, here);
    const int32_t column = NearestWell(here.x / g.sx);
    const int32_t row = NearestWell(here.y / g.sy);
    if (column < 0 || column >= static_cast<int32_t>(params["W"]) || row < 0 ||
        row >= static_cast<int32_t>(params["H"]))
        return E_FAIL;
    // The target is in stage coordinates, so the well's centre is mapped back to them before the
    // two are compared.
    VQStagePoint centre{column * g.sx, row * g.sy, here.z};
    VirtualToReal(*adjustment, centre);
    return Inside(g, x - centre.x, y - centre.y, g.hx, g.hy) ? 0 : E_FAIL;
}

int32_t CVQManager::OnIdle(int32_t, int32_t, CVQStatus* ctx) {
    const CVQVar params = Params(ctx);
    if (m_nState.load() == VQ_MW_IDLE && static_cast<int32_t>(params["Align"]["Refs"]) < 1)
        PlateWizard(0, ctx);
    if (!m_Plate.ctx || !m_Plate.viewShown.load()) return 0;  // no plate view shown
    const uint32_t now = kestrola::os::tickCount();
    // The flag lets the first pass through whatever the tick count; later ones wait 1000 ticks.
    if (m_bIdleTickSet && kestrola::os::tickDiff(now, m_nNextIdleTick) < 0) return 0;
    m_nNextIdleTick = now + 1000;
    m_bIdleTickSet = true;
    const auto adjustment = Adjustment();
    if (m_nState.load() < VQ_MW_ALIGNED || !adjustment) {
        // The marker value is written once, so an unaligned plate asks for one redraw and not one
        // per pass.
        if (m_aObjective[0] == -1000000.0) return 0;
        m_aObjective[0] = -1000000.0;
        params["Redraw"] += 1;
        return 0;
    }
    const double X = Position(Root(), "Xabs", ctx), Y = Position(Root(), "Yabs", ctx),
                 Z = Position(Root(), "Z", ctx);
    if (std::fabs(Y - m_aLastStage[1]) + std::fabs(X - m_aLastStage[0]) +
            std::fabs(Z - m_aLastStage[2]) < 10)
        return 0;
    // Updated only after a move that counts, so slow drift adds up: steps of 3 trigger at the
    // fourth, with 12.
    m_aLastStage[0] = X;
    m_aLastStage[1] = Y;
    m_aLastStage[2] = Z;
    VQStagePoint p{X, Y, Z};
    RealToVirtual(*adjustment, p);
    const Grid g = ReadGrid(params);
    m_aObjective[0] = p.x / g.sx;
    m_aObjective[1] = p.y / g.sy;
    m_aObjective[2] = p.z / std::min(g.sx, g.sy);
    int32_t column = NearestWell(p.x / g.sx);
    int32_t row = NearestWell(p.y / g.sy);
    if (column >= 0 && column < static_cast<int32_t>(params["W"]) && row >= 0 &&
        row < static_cast<int32_t>(params["H"])) {
        // An ellipse of size 0 gets a half axis of 1, so its centre can still be hit; a rectangle
        // keeps 0 and contains nothing.
        const double hx = g.hx == 0 ? 1 : g.hx, hy = g.hy == 0 ? 1 : g.hy;
        if (!Inside(g, p.x - column * g.sx, p.y - row * g.sy, g.shape == 0 ? hx : g.hx,
                    g.shape == 0 ? hy : g.hy))
            column = row = -1;
    }
    m_nColumn = column;
    m_nRow = row;
    params["Redraw"] += 1;
    return 0;
}
