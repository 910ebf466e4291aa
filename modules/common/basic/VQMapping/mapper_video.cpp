// The video areas zoomed to the spatial extent of the map.

#include <cstring>

#include "modules/common/basic/VQMapping/mapper_video.h"

#include "modules/common/basic/VQMapping/mapper.h"
#include "modules/common/basic/VQMapping/tree_rows.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_stamp_sum.h"

// Fits a video area's axes to the X and Y extent of a map while "ZoomG" asks for it, and takes the
// zoom back when the option, the map or one of the two axes is missing. Bit 31 of the area's style
// marks a zoom set here. UpdateMapVideo enters with display mode 3 fixed, so only the other caller
// depends on the real mode. Each kind of area remembers a sum of stamps, and an unchanged sum ends
// the call early.
int32_t CVQMapVideo::ZoomVideoToMap(const CVQVar& map, int32_t displayMode, const char* areaName,
                                  int32_t mapId, CVQStatus* ctx) {
    if (!m_pRoot || !ctx || !ctx->m_pCurrVars || displayMode != 3) return 0;
    const CVQVar area = (*ctx->m_pCurrVars)["Areas"][areaName];
    const CVQVar style = area["Style"];
    if (!style.Exists()) return 0;
    const CVQVar option = Params(ctx)["ZoomG"];
    // Without the mark in bit 31 nothing is touched, so axis settings that did not come from this
    // zoom survive.
    const auto unzoom = [&] {
        if (!(style.Get(0) & static_cast<int32_t>(0x80000000u))) return;
        style &= 0x7FFFFFFF;
        area["Axis"]["Mode"] &= ~0x7;
    };
    if (!(option.Get(0) & 1) || !map.Exists() || mapId <= 0) {
        unzoom();
        return 0;
    }
    const bool zoom = areaName && std::strcmp(areaName, "ZoomVideo") == 0;
    int32_t& remembered = zoom ? m_nZoomStamps : m_nMapVideoStamps;
    const int32_t stamps = VQStampSum(StampOf(map), StampOf(option));
    if (stamps == remembered) return 0;
    // Stored before the axes are examined: a map without X or Y is not examined again until a
    // stamp changes.
    remembered = stamps;
    CVQVar data = map;
    int32_t highest = 0, lengths[16] = {}, kind = 0, p2 = 0, p3 = 0;
    const int32_t dims = m_pRoot->GetMatrixSize(&data, &highest, lengths, &kind, &p2, &p3);
    double range[2][2] = {};
    bool found[2] = {false, false};
    for (int32_t n = 1; n <= dims; ++n) {
        const char* type = nullptr;
        const CVQString text = map["Matrix"]["Axis"][n]["Type"].GetString();
        type = text.c_str();
        const int32_t which = !type ? -1 : std::strcmp(type, "X") == 0 ? 0
                                       : std::strcmp(type, "Y") == 0   ? 1
                                                                       : -1;
        if (which < 0) continue;
        double span = 0.0;
        m_pRoot->GetLimits(&data, n, &range[which][0], &range[which][1], &span, 0);
        found[which] = true;
    }
    if (!found[0] || !found[1]) {
        unzoom();
        return 0;
    }
    style |= static_cast<int32_t>(0x80000000u);
    const int32_t s = style;
    if ((s & 3) && !(s & 0x200000)) {
        // Bits 1 and 2 belong to axes 1 and 2, whose limits are written below. "ImLim" holds the
        // same numbers flat: X low, X high, Y low, Y high.
        area["Axis"]["Mode"] |= 0x6;
        for (int32_t k = 0; k < 2; ++k) {
            area["Limits"][1 + k][0] = range[k][0];
            area["Limits"][1 + k][1] = range[k][1];
            area["ImLim"][2 * k] = range[k][0];
            area["ImLim"][2 * k + 1] = range[k][1];
        }
    }
    return 0;
}

int32_t CVQMapVideo::UpdateMapVideo(const CVQVar& image, int32_t id, CVQStatus* ctx) {
    if (m_pRoot->RootCall(VQR_VERSION, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr) <= 0)
        return 0;
    return ZoomVideoToMap(image, 3, "MapVideo", id, ctx);
}
