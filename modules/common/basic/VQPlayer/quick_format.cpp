// The quick-format pop-up of an axis title, an axis scale or a legend entry:
// units of the two axes, typed axis limits and the colour of a data item.

#include "declare.h"

namespace {

// Declares a pop-up whose content follows the widget helper state: unit choices for 0 and 1, axis
// limits for 2 to 7, a colour list from 8 on. Typed limits wait in the "QLimits" parameters until
// the VQI_PL_QFORMAT command copies them to the active area. m_nLimitsStamp decides when that pair
// is filled again from the area.
constexpr const char* kSpectralUnits[4] = {"Raman shift (1/cm)", "Wavelength (nm)", "Energy (eV)",
                                           "Wavenumber (1/cm)"};
constexpr const char* kIntensityUnits[2] = {"Intensity (counts)", "Intensity (counts/s)"};
constexpr const char* kSetLimits = "&CVQBeter::Oper,GetParam_(VQI_PL_QFORMAT),GetParam_(Index)";

}  // namespace

int32_t CVQBeter::Oper(int32_t code, int32_t value, CVQStatus* ctx) {
    switch (code) {
        case 15:
            RootCall(VQR_REBUILD_WIDGETS, ctx, 0, 0);
            break;
        case VQI_PL_QFORMAT: {
            // The value serves both as a bit number and as the index of the axis, so anything
            // outside 0 to 2 is dropped. Axis 2 sets bit 4 in "Mode" and leaves the bits of the
            // other axes as they are.
            if (value < 0 || value > 2) break;
            const CVQVar A = ActiveArea(ctx);
            A["Axis"]["Mode"] |= 1 << value;
            // The two limits the drawer reads: "Limits"/<axis>/0 and /1.
            const CVQVar typed = Par(ctx)["QLimits"];
            A["Limits"][value][0] = typed[0].Get(0.0);
            A["Limits"][value][1] = typed[1].Get(0.0);
            break;
        }
        // This code has no name in VQPlayerCommand; the value goes on to the context menu call.
        case 20:
            RootCall(VQR_CONTEXT_MENU, ctx, value);
            break;
        case VQI_PL_PROFILE:
            ActiveArea(ctx)["Temp"]["Profile"] = 1;
            break;
        default:
            break;
    }
    return 0;
}

int32_t CVQBeter::AddQuickFormat(IVQWidger* widger, CVQStatus* ctx) {
    if (RootCall(VQR_VERSION, ctx) < 1) return 0;
    const CVQVar cur = Cur(ctx);
    // A non-zero current data in the context wins over the active data; -1 stands for neither.
    const int32_t d = ctx && ctx->m_nCurrData ? ctx->m_nCurrData : cur["ActData"].Get(-1);
    const CVQVar D = cur["Datas"][d];
    const int32_t e = RootCall(VQR_WIDGET_HELPER_STATE, ctx);
    if (e < 0) return 0;
    // The matrix counts its axes the other way round: state 0 looks at axis 1 and state 1 at axis
    // 0. An axis of another type gets no pop-up, as the unit names would not fit it.
    if (e == 0 && static_cast<int32_t>(D["Matrix"]["Axis"][1]["Type"]) != NameKey("Spectr"))
        return 0;
    if (e == 1 && static_cast<int32_t>(D["Matrix"]["Axis"][0]["Type"]) != NameKey("Intens"))
        return 0;
    CVQDecl w(widger, ctx);
    const CVQVar A = ActiveArea(ctx);
    if (e >= 8) {
        w.Add(VQW_KIND_COMMAND_POPUP, nullptr, nullptr, 0x1000, 3);
        w.Open();
        w.Add(VQW_KIND_LABEL, "Color");
        // States from 8 on carry the item's index: 10 means "Datas"/2.
        const CVQVar colour = A["Datas"][e - 8]["Color"];
        w.Add(VQW_KIND_COLOUR_LIST, nullptr, &colour);
        w.Close();
        return 0;
    }
    w.Add(VQW_KIND_COMMAND_POPUP, nullptr, nullptr, 0x1000, e < 2 ? 1 : 3);
    w.Open();
    if (e == 0 || e == 1) {
        const CVQVar unit = cur["Info"][e == 0 ? "IndexUnit" : "IndexIUnit"];
        const int32_t count = e == 0 ? 4 : 2;
        for (int32_t v = 0; v < count; ++v) {
            w.NextFlags(4194304);
            // The position in the name array is also the value of the choice, so reordering the
            // names would change what a stored unit means. For v = 2 on the spectral axis the
            // entry is "Energy (eV)" with number 138.
            w.WholeEntry(VQW_KIND_RADIO_ENTRY, e == 0 ? kSpectralUnits[v] : kIntensityUnits[v],
                         &unit, 0, -1, v, (e == 0 ? 136 : 142) + v, [&] { w.NoCommand(); });
        }
    } else {
        const int32_t style = A["Style"];
        const bool image = (style & 3) != 0 && !(style & 0x200000);
        // Even states edit limits 1. Odd ones edit limits 0, or limits 2 when the style counts as
        // an image: state 3 gives 0 or 2, state 4 gives 1.
        const int32_t k = (e & 1) ? (image ? 2 : 0) : 1;
        const CVQVar limits = A["Limits"][k];
        const CVQVar qlimits = Par(ctx)["QLimits"];
        // Refilled only when the area's limits have a new stamp; doing it on every pass would
        // overwrite a number just typed.
        if (const int32_t stamp = limits.GetStamp(); stamp != m_nLimitsStamp) {
            m_nLimitsStamp = stamp;
            qlimits[0] = limits[0].Get(0.0);
            qlimits[1] = limits[1].Get(0.0);
        }
        for (int32_t side = 0; side < 2; ++side) {
            w.Add(VQW_KIND_LABEL, side == 0 ? "From" : "To");
            const CVQVar value = qlimits[side];
            w.Add(VQW_KIND_EDIT, nullptr, &value, 0x8000000, 5);
            // The box and the button of either side run the same command, which applies both
            // limits together.
            w.Beter(kSetLimits, VQI_PL_QFORMAT, k);
            w.Add(VQW_KIND_IMAGE, nullptr, nullptr, 0, 0, 0, "Run", "Set axis limits");
            w.Beter(kSetLimits, VQI_PL_QFORMAT, k);
        }
    }
    w.Close();
    return 0;
}
