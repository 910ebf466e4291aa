// Cursor motion across a map: a map cursor's band, the probe or the map plane
// bounces between the limits of its axis, crossing the range in "MoveSpeed" s.

#include <algorithm>
#include <cmath>

#include "modules/common/basic/VQMapping/mapper_motion.h"

#include "modules/common/basic/VQMapping/mapper.h"
#include "modules/common/basic/VQMapping/mapper_data.h"
#include "platform/os/clock.h"

// The generator is seeded with a constant in the header, so a new state object yields the same run
// of shares each time.
double CVQMotionState::Random() {
    // Uniform in [0, 1): a new share of the speed at each reflection.
    return std::uniform_real_distribution<double>(0.0, 1.0)(m_Random);
}

// Reflects first, then steps: a range that the last step pushed past a limit is set against that
// limit with its width kept. With limits 0 to 100, a band of 95 to 105 becomes 90 to 100 and the
// direction -1; after 500 ms at a share of 0.5 and a speed of 10 the step is 500 * 0.5 * 100 / 10
// / 1000 = 2.5, so 87.5 to 97.5 is written. False means that nothing was written.
bool CVQMapMotion::MoveAlongAxis(CVQMotionState& state, const CVQVar& data, int32_t axis,
                              int32_t& direction, const CVQVar& low, const CVQVar& high,
                              uint32_t now, uint32_t last, double* factor, CVQStatus* ctx) {
    if (!data.Exists()) return false;
    double lowLimit = 0, highLimit = 0;
    CVQVar path = data;
    if (axis < 0) {
        // The planes: the product of the lengths of axes 3 and up, held at
        // the end of the 32-bit range for a matrix that claims more.
        int32_t highest = 0, lengths[VQ_MAX_AXES] = {}, kind = 0, p2 = 0, planes = 0;
        m_pRoot->GetMatrixSize(&path, &highest, lengths, &kind, &p2, &planes);
        if (planes <= 1) return false;
        highLimit = planes - 1;
    } else {
        double span = 0;
        m_pRoot->GetLimits(&path, axis, &lowLimit, &highLimit, &span, 0);
        if (lowLimit > highLimit) std::swap(lowLimit, highLimit);
    }
    // Without a high node the item is a single position of width 0. The map plane passes its depth
    // as both nodes, so both writes below store the same value.
    const bool hasHigh = high.Exists();
    double e = low.Get(0.0), f = hasHigh ? high.Get(0.0) : e;
    const double width = std::fabs(e - f);
    double lower = std::min(e, f), upper = std::max(e, f);
    if (lowLimit > lower) {
        lower = lowLimit, upper = lowLimit + width;
        direction = 1;
        *factor = state.Random();
    } else if (highLimit < upper) {
        lower = highLimit - width, upper = highLimit;
        direction = -1;
        *factor = state.Random();
    }
    const double speed = std::max(1.0, Params(ctx)["MoveSpeed"].Get(0.0));
    // With no earlier tick the range is only held within its limits. The unsigned difference stays
    // right when the tick count wraps round.
    const double step = last == 0 ? 0.0
                                  : static_cast<double>(now - last) * *factor *
                                        (highLimit - lowLimit) / speed / 1000.0;
    low = direction * step + lower;
    if (hasHigh) high = direction * step + upper;
    return true;
}

void CVQMapMotion::MoveItem(CVQStatus* ctx) {
    CVQMotionState& s = m_Motion;
    const CVQVar cur = *ctx->m_pCurrVars;
    // No active image (0) names no data, not the first in the list.
    const CVQVar image = DataOfId(cur["Datas"], cur["ActDataType"]["SpIm"].Get(-1));
    const int32_t type = Params(ctx)["MoveType"];
    if (type == 0 || !image.Exists()) {
        // Forgetting the tick here keeps a later restart from jumping by the whole time the motion
        // was off.
        s.m_nLastTick = 0;
        return;
    }
    const uint32_t now = kestrola::os::tickCount();
    // Starts at 1 on each call, so for the map cursors and the plane a random share lasts only for
    // the step that reflects; the probe keeps its share in the state.
    double factor = 1.0;
    const bool dataCursors = (Params(ctx)["Mode"].Get(0) & 0x10000000) != 0;
    bool moved = false;
    if (type >= 1 && type <= 3) {
        const CVQVar r = dataCursors ? DataOfId(cur["Datas"], cur["Cursors"]["Map"]["DataID"].Get(0))
                                          ["Cursor"]["Map"]["Values"][type - 1]
                                     : cur["Cursors"]["Map"]["Values"][type - 1];
        moved = MoveAlongAxis(s, image, 1, s.m_nDirX, r["Spectr"][0], r["Spectr"][1], now,
                              s.m_nLastTick, &factor, ctx);
    } else if (type == 4) {
        const int32_t index = cur["Cursors"]["Probe"]["ActIndex"];
        const CVQVar r = dataCursors ? DataOfId(cur["Datas"], cur["Cursors"]["Probe"]["DataID"].Get(0))
                                          ["Cursor"]["Probe"]["Values"][index]
                                     : cur["Cursors"]["Probe"]["Values"][index];
        const int32_t kx = image["Matrix"]["Axis"][2]["Type"];
        const int32_t ky = image["Matrix"]["Axis"][3]["Type"];
        moved = MoveAlongAxis(s, image, 2, s.m_nDirX, r[kx][0], r[kx][1], now, s.m_nLastTick,
                              &s.m_dShareX, ctx);
        // The squares of the two shares add up to 1: a share of 0.6 along X gives 0.8 along Y. A
        // reflection in Y draws a new Y share, so the X share is worked out again afterwards for
        // the next step.
        double shareY = std::sqrt(std::max(0.0, 1.0 - s.m_dShareX * s.m_dShareX));
        // The call stands left of the ||, so Y is moved even when X already has been.
        moved = MoveAlongAxis(s, image, 3, s.m_nDirY, r[ky][0], r[ky][1], now, s.m_nLastTick,
                              &shareY, ctx) ||
                moved;
        s.m_dShareX = std::sqrt(std::max(0.0, 1.0 - shareY * shareY));
    } else if (type >= 5) {
        // No active area (0 or -1) is not the first area of the list.
        const int32_t active = cur["ActArea"].Get(-1);
        CVQVar area = cur["Areas"][active == 0 ? -1 : active];
        const int32_t style = area["Style"];
        if (!area["Depth"].Exists() || !(style & 3) || (style & 0x200000))
            area = cur["Areas"]["Map"];
        const CVQVar data = DataOfId(cur["Datas"], area["Datas"][area["ActData"].Get(0)]["ID"].Get(0));
        moved = MoveAlongAxis(s, data, -1, s.m_nDirX, area["Depth"], area["Depth"], now,
                              s.m_nLastTick, &factor, ctx);
    }
    s.m_nLastTick = now;
    if (moved) m_pRoot->RootCall(VQR_REFRESH, ctx, 4, 0, nullptr, nullptr, nullptr, nullptr);
}
