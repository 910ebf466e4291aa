// The module's entries in the main pop-up menu and its two mouse tools in a
// graph area's tool bar.

#include "modules/common/basic/VQBander/peaker.h"
#include "sdk/name_key.h"
#include "sdk/vq_panel.h"

namespace {

// Fills a pop-up menu and a tool bar from the current state, with one CVQPanelWriter per call. The
// menu takes one of two forms: commands bound to OperPeak, or check boxes on the column bits that
// the peak table reads. The tool buttons share one node of the active area, which holds the key of
// the chosen tool. Both builders receive the widget builder as an integer word and return 0 on
// every path.
struct MenuEntry {
    const char* text;
    int32_t code;
    const char* binding;
};

// The binding text repeats the code in words, so the two must be changed together.
constexpr MenuEntry kPickedEntries[] = {
    {"Remove", VQI_PEAK_REMOVE, "&CVQPeaker::OperPeak,GetParam_(VQI_PEAK_REMOVE),GetParam_()"},
    {"Remove All", VQI_PEAK_REMOVE_ALL,
     "&CVQPeaker::OperPeak,GetParam_(VQI_PEAK_REMOVE_ALL),GetParam_()"},
    {"Convert", VQI_PEAK_SCONV, "&CVQPeaker::OperPeak,GetParam_(VQI_PEAK_SCONV),GetParam_()"},
};

}  // namespace

int32_t BuildPeakMenu(void* object, intptr_t widgerWord, intptr_t, CVQStatus* ctx) {
    auto* widger = reinterpret_cast<IVQWidger*>(widgerWord);
    if (!widger || !object) return 0;
    auto& module = *static_cast<CVQPeaker*>(object);
    CVQPanelWriter p(widger, ctx, BanderKey(), object);
    p.Add(VQW_KIND_COMMAND_POPUP, nullptr, nullptr, 4096, 1);
    p.Open();
    if (module.m_nMenuMarker == 9) {
        for (const MenuEntry& entry : kPickedEntries) {
            p.Add(VQW_KIND_MENU_ENTRY, entry.text);
            p.Bind(OperPeak, entry.code, 0, entry.binding);
        }
    } else {
        const CVQVar columns = ModuleParams(ctx)["PeakList"]["Mode"];
        // The names are those left in the module by the last build of the peak table. Mask 1 is
        // bit 0, the Value column, so this box and the Value row of "Show options" switch the same
        // bit.
        for (int32_t i = 0; i < module.m_nNames && i < kNameCells; ++i) {
            CVQVar node = columns[static_cast<const char*>(module.m_Names[i])];
            p.Add(VQW_KIND_CHECK, module.m_Names[i], &node, 0, 1);
            p.NoCommand();
        }
    }
    p.Close();
    return 0;
}

int32_t BuildMouseTools(void* object, intptr_t widgerWord, intptr_t, CVQStatus* ctx) {
    auto* widger = reinterpret_cast<IVQWidger*>(widgerWord);
    if (!widger || !ctx || !ctx->m_pCurrVars) return 0;
    const CVQVar tree = *ctx->m_pCurrVars;
    const CVQVar area = tree["Areas"][tree["ActArea"].Get(-1)];
    const uint32_t style = static_cast<uint32_t>(static_cast<int32_t>(area["Style"]));
    // The area must have style bit 0x200000 and must lack 0x8000; a style of 0x208000 gets no
    // buttons.
    if (!(style & 0x200000) || (style & 0x8000)) return 0;
    CVQVar tool = area["ActTool"];
    CVQPanelWriter p(widger, ctx, BanderKey(), object);
    struct Tool {
        const char* name;
        const char* tip;
    };
    for (const Tool& t : {Tool{"Base", "Add/remove baseline points"},
                          Tool{"Peak", "Add/remove/edit peaks"}}) {
        const auto key = static_cast<int32_t>(GetHash(t.name));
        // With no tool chosen yet, the first pass stores the key of "Base", which makes it the
        // default. The second pass then finds a value and leaves it alone.
        if (static_cast<int32_t>(tool) == 0) tool = key;
        p.Add(VQW_KIND_IMAGE_BUTTON, nullptr, &tool, 0, -1, key, t.name, t.tip);
        p.NoCommand();
    }
    return 0;
}
