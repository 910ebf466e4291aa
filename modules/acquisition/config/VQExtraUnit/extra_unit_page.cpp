// The extra unit's page in the hardware configuration: with the second
// microscope spectrometer the polariser "Pol3" (positions shared with
// "Filter", its factor and offset), otherwise VQQuintar's own page.

#include <algorithm>

#include "extra_unit.h"
#include "sdk/name_key.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_widget_kinds.h"

// The instrument is checked before any node is touched, so the forwarding branch stores none of
// this page's defaults. The polariser branch writes its frame state and position count on first
// display.
int32_t BuildPolarizationFilterPage(void* object, intptr_t widgerWord, intptr_t, CVQStatus* ctx) {
    auto& self = *static_cast<CVQManager*>(object);
    if (self.ActiveInstrument(ctx) != static_cast<int32_t>(GetHash("VQVessarZelt"))) {
        self.Root()->RootCall(VQR_CALL_HOOKS, ctx, static_cast<int32_t>(GetHash("VQQuintar")), 0,
                              const_cast<char*>("ConfigTree"), nullptr, nullptr, nullptr);
        return 0;
    }
    const CVQVar pol3 = CVQManager::Selected(ctx, "Pol3");
    CVQPanelWriter panel(reinterpret_cast<IVQWidger*>(widgerWord), ctx, self.Key(), object);
    panel.SetCurrentFrame("Polarization Filter");
    const CVQVar frame = panel.WidgetState("Polarization Filter");
    frame.SetDefault(0x180400);
    const auto w = static_cast<uint32_t>(static_cast<int32_t>(frame));
    // Only bits 0x10010400 of the stored state pass into the frame's flags; the rest is fixed. The
    // default 0x180400 leaves 0x400 and gives 0x188400.
    panel.Add(VQW_KIND_FRAME, "Polarization Filter", &frame, (w & 0x10010400) | 0x188000, 1);
    panel.Open();
    const bool leftExpander = (CVQPanelWriter::SkinMode(ctx) & VQ_SKIN_LEFT_EXPANDERS) != 0;
    panel.Add(VQW_KIND_COLLAPSE, nullptr, &frame, leftExpander ? 0x80005 : 0x80004, 0, 0, "Plus");
    panel.Close();
    panel.Open();
    panel.Identity(88);
    panel.Add(VQW_KIND_GRID, nullptr, nullptr, 0, 10);
    panel.Open();
    panel.Label("Position Number");
    const CVQVar number = ParamRoot(ctx)["Params"][self.Key()]["Number"];
    // Fills an empty node only, so a count entered earlier survives reopening the page.
    number.SetDefault(16);
    panel.Add(VQW_KIND_EDIT, nullptr, &number, 0x8000000, 4);
    // The edit just stores its value; the lists keep their size until "OK" runs Filter.
    panel.NoCommand();
    panel.Add(VQW_KIND_BUTTON, "OK");
    panel.Bind(CVQManager::Filter, 0, 0, "&CVQManager::Filter,GetParam_(),GetParam_()");
    const struct {
        const char* label;
        const char* node;
    } values[] = {{"   Cf", "Af"}, {"Offset", "Bf"}};
    for (const auto& v : values) {
        panel.Label(v.label);
        const CVQVar node = pol3[v.node];
        panel.Add(VQW_KIND_EDIT, nullptr, &node, 0x8000000, 5);
        panel.NoCommand();
        panel.Size(11);
    }
    panel.Close();
    panel.Close();
    return 0;
}

int32_t CVQManager::Filter(void* object, int32_t, int32_t, CVQStatus* ctx) {
    auto& self = *static_cast<CVQManager*>(object);
    for (const char* motor : {"Filter", "Pol3"}) {
        const CVQVar r = Selected(ctx, motor);
        // Skipped because the writes below would create a record for a motor that is not
        // configured.
        if (!r.Exists()) continue;
        // Keeps n - 1 a valid index: 0 becomes 1, and 100 becomes 40.
        const int32_t n = std::clamp(static_cast<int32_t>(ParamRoot(ctx)["Params"][self.Key()]["Number"]), 1, 40);
        // Writing the last entry stretches a shorter list to n, while an existing entry keeps its
        // value. Going from 3 to 16 fills index 15 alone with the default.
        r["Names"][n - 1].SetDefault("A");
        r["Values"][n - 1].SetDefault(1);
        r["Steps"][n - 1].SetDefault(1);
        // Cuts everything from index n on: with 20 entries and n = 16, entries 16 to 19 go.
        if (r["Names"].GetSize() > n)
            for (const char* list : {"Names", "Values", "Steps"}) r[list][n].Remove(-1);
        if (std::string_view(motor) == "Pol3") {
            // Bit 0 is cleared and the other mode bits stay, so 0x881 becomes 0x880.
            r["Mode"] &= ~1;
            r["Mode"] |= 0x880;
        } else {
            r["Doubler"] = "Pol3";
        }
    }
    return 0;
}
