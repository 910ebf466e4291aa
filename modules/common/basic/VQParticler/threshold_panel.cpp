// The threshold histogram panel inside the finder's "Thresholds" section:
// the grey-level histogram with its two threshold cursors placed from the
// finder's settings, and the histogram's palette.

#include <cmath>
#include <cstdio>

#include "particler.h"
#include "sdk/name_key.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_panel.h"

int32_t CVQManager::BuildThresholdPanel(IVQWidger* widger, CVQStatus* ctx) {
    CVQPanelWriter w(widger, ctx, m_nKey, this);
    const CVQVar cur = *ctx->m_pCurrVars;
    const CVQVar G = (*ctx->m_pParamVars)["Params"]["VQGrainseek"];
    const CVQVar L = LocalsOf(ctx);
    w.Add(VQW_KIND_LABEL, "Histogram");
    w.Identity(3035);
    w.Add(VQW_KIND_GRID, nullptr, nullptr, 1, 1);
    w.Open();
    const CVQVar area = cur["Areas"]["HistoGrad"];
    if (area["Style"].Exists()) area["Style"] |= 0x1000;
    if (!area["Type"].Exists()) {
        area["Type"] = "HistoGrad";
        area["Style"].SetDefault(0xF000);
        area["Cursor"].SetDefault(static_cast<int32_t>(GetHash("HistoGrad")));
        cur["Cursors"]["HistoGrad"]["ActIndex"].SetDefault(3);
        area["CursorTool"].SetDefault(static_cast<int32_t>(GetHash("HistoGrad")));
        area["ActTool"].SetDefault(static_cast<int32_t>(GetHash("HistoGrad")));
    }
    w.Add(VQW_KIND_AREA, "HistoGrad", &area, 3);
    w.Size(0, 10);
    w.Identity(3038);
    w.Add(VQW_KIND_GRID, nullptr, nullptr, 0, 10);
    w.Open();
    const auto range = [](double v) {
        char text[32];
        // The integer part as a double: a range past the int32 range has one too.
        if (std::fabs(v) > 1.5) std::snprintf(text, sizeof text, "%.0f", std::trunc(v));
        else std::snprintf(text, sizeof text, "%g", v);
        return std::string(text);
    };
    w.Add(VQW_KIND_LABEL, range(L["Temp"]["HistMin"].Get(0.0)).c_str());
    w.Add(VQW_KIND_LABEL, nullptr, nullptr, 1);
    w.Add(VQW_KIND_LABEL, range(L["Temp"]["HistMax"].Get(0.0)).c_str());
    w.Close();
    w.Identity(3059);
    w.Add(VQW_KIND_GRID, nullptr, nullptr, 0, 10);
    w.Open();
    const CVQVar bins = cur["Cursors"]["HistoGrad"]["Values"][3]["Bin"];
    const int32_t t = static_cast<int32_t>(G["ThrMode"]) & 3;
    const int32_t a = t == 3 ? 0 : static_cast<int32_t>(G["ThrAuto"]);
    const CVQVar T = L["Temp"];
    if ((t & 2) && t != 3) bins[1] = 255;
    if ((t & 1) && t != 3) bins[0] = 0;
    if (t == 3 && (static_cast<int32_t>(G["SegmMode"]) & 2)) {
        const double c = T["Thr1"].SetDefault(128).Get(0.0), half = T["Thr2"].SetDefault(25).Get(0.0);
        const double k = G["TopCon"];
        bins[0] = std::clamp(c - k * half, 0.0, 255.0);
        bins[1] = std::clamp(c + k * half, 0.0, 255.0);
    }
    if (t != 3) {
        if ((t & 1) && (a & 1)) bins[1] = T["Thr"].SetDefault(128).Get(0.0);
        if ((t & 2) && (a & 2)) bins[0] = T["Thr"].SetDefault(128).Get(0.0);
    }
    const CVQVar data = cur["Datas"][area["Datas"][0]["ID"].Get(-1)];
    data["PalColor"][0] = G["ColorArea"].Get(0xFF7F00);
    data["PalColor"][1] = G["ColorBack"].Get(0x7F7F7F);
    // Signed before rounding: a cursor typed far outside the scale is held
    // to the int range on either side instead of overflowing at its end.
    const double sign = (static_cast<int32_t>(G["SegmMode"]) & 1) ? -1.0 : 1.0;
    data["PalColor"][2] = Round(sign * bins[0].Get(0.0));
    data["PalColor"][3] = Round(sign * bins[1].Get(0.0));
    w.Close();
    w.Close();
    w.Hooks("ExpGUI");
    return 0;
}
