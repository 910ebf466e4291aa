// The "Baseline correction" frame of the treatment panel: method, degree,
// point limits and noise options, the baseline colour, copy, paste and remove,
// and the "Fit" and "Sub" buttons; and, by the skin, the peak panel after it
// or in the map panel.

#include "modules/common/basic/VQBander/panel_writer.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_general_call.h"

namespace {

// Builds the baseline frame from the module parameters and the settings of the current data, and
// places the peak panel after it or in the map panel. The controls edit parameter nodes directly;
// the buttons and the "Max points" row call OperBase, which takes the bound number as its command.
// Grid opens a group just as Open does, so each needs its Close, also along the branches that
// depend on the skin or on the method.
constexpr int32_t kBaseColour = 0x0E9611;

// The root takes the hook name as a plain void pointer, hence the cast; subKey 0 is used for hooks
// without a sub key.
void RunHooks(const char* name, int32_t subKey, CVQStatus* ctx) {
    BanderRoot()->RootCall(VQR_CALL_HOOKS, ctx, subKey, 0, const_cast<char*>(name), nullptr,
                           nullptr, nullptr);
}

}  // namespace

// "Skin" is the index into "SkinMode", so each skin has its own word. Without configuration
// variables the result is 0, the plain layout.
int32_t SkinModeWord(CVQStatus* ctx) {
    if (!ctx || !ctx->m_pConfigVars) return 0;
    const CVQVar custom = (*ctx->m_pConfigVars)["Setup"]["Custom"];
    return custom["SkinMode"][static_cast<int32_t>(custom["Skin"])];
}

// Moves two skin bits down to 1 and 2, so a skin word of 0x18000 gives 3.
uint32_t PanelModeWord(CVQStatus* ctx) {
    const auto skin = static_cast<uint32_t>(SkinModeWord(ctx));
    return ((skin & 0x8000) ? 1u : 0u) | ((skin & 0x10000) ? 2u : 0u);
}

// Needs the widget writer, the module object and the current variables, and adds nothing when one
// is missing. The settings are brought into line before any control is added, as the controls show
// the nodes themselves.
int32_t BuildBaselinePanel(void* object, intptr_t widgerWord, intptr_t, CVQStatus* ctx) {
    auto* widger = reinterpret_cast<IVQWidger*>(widgerWord);
    if (!widger || !object || !ctx || !ctx->m_pCurrVars) return 0;
    auto& module = *static_cast<CVQPeaker*>(object);
    CVQPanelWriter p(widger, ctx, BanderKey(), &module);
    const CVQVar tree = *ctx->m_pCurrVars;
    const CVQVar params = ModuleParams(ctx);
    const CVQVar panel = params["Base"];
    const CVQVar data = CurrentSpectralData(ctx);
    const bool hasBase = data["Base"].Exists();
    // The panel's degree starts at 1, also before any data had a baseline: a
    // constant keeps only the lowest points of a sloped background.
    panel["Degree"].SetDefault(1);
    if (hasBase) {
        // The panel shows the data's own settings, filled from the panel's where empty.
        for (const char* name : {"Degree", "Mode", "BaseType"})
            data["Base"][name].SetDefault(static_cast<int32_t>(panel[name]));
        // Runs after the defaults, so the data wins: with degree 3 in the data and 1 in the panel,
        // both end at 3. OperBase later copies the panel to the data, and without this step it
        // would overwrite the data's settings with those of another one.
        for (const char* name : {"Degree", "Mode", "BaseType"})
            panel[name] = static_cast<int32_t>(data["Base"][name]);
    }
    // From here on the controls edit the data's own settings if it has a baseline, and otherwise
    // the panel's.
    const CVQVar S = hasBase ? data["Base"] : panel;
    const uint32_t mode = PanelModeWord(ctx);

    // Frame and header.
    const CVQVar state = tree["Widgets"][BanderKey()][GetHash("Baseline correction")];
    // The fold state lives in the variable tree under the module key and the hash of the title, so
    // it outlasts a rebuild of the panel.
    state.SetDefault(0x400);
    p.SetCurrentFrame("Baseline correction");
    p.Add(VQW_KIND_FRAME, "Baseline correction", &state,
          (static_cast<uint32_t>(static_cast<int32_t>(state)) & 0x10010400u) | 0x8000u, 1);
    p.Open();
    if (!(mode & 0x1)) {
        p.Add(VQW_KIND_COLLAPSE, nullptr, &state, 0x80004, 0, 0, "Plus");
    } else if (!(mode & 0x2)) {
        // This extra grid exists for mode 1 alone and is closed under the same condition after the
        // fold image.
        p.Grid(0xB34, kSmallMargins | 5, 100);
        p.Add(VQW_KIND_COLLAPSE, nullptr, &state, 0x80000, 0, 0, "Plus");
    } else {
        p.Add(VQW_KIND_COLLAPSE, nullptr, &state, 0x80005, 0, 0, "Plus");
    }
    if (!(mode & 0x2)) p.Add(VQW_KIND_FOLD_IMAGE, nullptr, nullptr, (mode & 0x1) ? 0x80000 : 0x80005, 0, 0, "Cutb");
    if ((mode & 0x1) && !(mode & 0x2)) p.Close();

    // Layout.
    p.Close();
    // The header's group has just been closed; this one holds the body and stays open until the
    // last Close of the frame.
    p.Open();
    p.Grid(0xB36, 0, 2);
    p.Grid(0xB38, 0, 1, 1);
    p.Grid(0xB3A, 0, 2);

    // Method.
    p.Add(VQW_KIND_LABEL, "Type");
    // Additional methods are listed under this node. If it is empty, two radio buttons are enough;
    // otherwise a list offers all methods.
    const CVQVar extra = params["Temp"]["BaseType"];
    bool ownRows = true;
    const CVQVar modeNode = S["Mode"];
    if (extra.GetSize() < 1) {
        p.Grid(0xB42, kSmallMargins | 1, 100);
        // Both radios write bit 0x1 of the mode: "Line" clears it and "Poly" sets it, the bit
        // EvaluateBaseline tests.
        p.Add(VQW_KIND_RADIO, "Line", &modeNode, 0, 1, 0);
        p.NoCommand();
        p.Add(VQW_KIND_RADIO, "Poly", &modeNode, 0, 1, 1);
        p.NoCommand();
    } else {
        // The list stores its position: 0 is "Line", 1 is "Poly", and 2 + k is the extra method k.
        const CVQVar type = S["BaseType"];
        type.SetDefault(static_cast<int32_t>(panel["BaseType"]));
        p.Add(VQW_KIND_COMBO, nullptr, &type, 0x8000000, -1);
        p.NoCommand();
        p.Open();
        p.Add(VQW_KIND_LABEL, "Line");
        p.Add(VQW_KIND_LABEL, "Poly");
        for (int32_t k = 0; k < extra.GetSize(); ++k) {
            const CVQWString label = extra[k].GetWString();
            p.Add(VQW_KIND_MENU_ENTRY, label.c_str(), nullptr, VQW_WIDE_TEXT);
            p.NoCommand();
        }
        p.Close();
        const int32_t chosen = type;
        // An extra method builds its own rows through the "Baseline" hooks, with its node id as
        // sub key: position 3 runs those of extra[1]. A position past the list falls back to the
        // rows below.
        if (chosen >= 2 && chosen - 2 < extra.GetSize()) {
            RunHooks("Baseline", extra[chosen - 2].GetID(), ctx);
            ownRows = false;
        }
    }
    if (ownRows) {
        // Degree. The radios' row group ends here; the method list left none open.
        if (extra.GetSize() < 1) p.Close();
        p.Add(VQW_KIND_LABEL, "Degree");
        const CVQVar degree = S["Degree"];
        degree.SetDefault(static_cast<int32_t>(panel["Degree"]));
        p.Grid(0xB54, kSmallMargins | 1, 100);
        p.Add(VQW_KIND_EDIT, nullptr, &degree, 0x8000000, 4);
        p.NoCommand();
        p.Add(VQW_KIND_SLIDER, nullptr, &degree, 0x8000001, 0, 20000);
        p.NoCommand();
        p.Close();
        // Max points: a change fits the baseline again at once.
        const char* fit = "&CVQPeaker::OperBase,GetParam_(VQI_BASE_FIT),GetParam_(0)";
        p.Add(VQW_KIND_LABEL, "Max points");
        const CVQVar maxPoints = params["MaxBasePoints"];
        // A default fills the node just when it is empty, so a value the user has set survives the
        // next build.
        maxPoints.SetDefault(64);
        p.Grid(0xB55, kSmallMargins | 1, 100);
        p.Add(VQW_KIND_EDIT, nullptr, &maxPoints, 0xA000030, 4);
        p.Bind(OperBase, 0, 0, fit);
        p.Property(VQWP_SIZE, 5);
        p.Add(VQW_KIND_SLIDER, nullptr, &maxPoints, 0xA000031, 4000, 256000);
        p.Bind(OperBase, 0, 0, fit);
        p.Close();
        // Noise points, greyed while "Correct noise" is off.
        const uint32_t off = (static_cast<int32_t>(modeNode) & 0x4) ? 0u : kDisabled;
        p.Add(VQW_KIND_LABEL, "Noise points", nullptr, off);
        const CVQVar noise = params["NoisePoints"];
        // The same default of 10 that EvaluateBaseline uses, so the row shows the number the
        // calculation works with.
        noise.SetDefault(10);
        p.Grid(0xB56, kSmallMargins | 1, 100);
        p.Add(VQW_KIND_EDIT, nullptr, &noise, 0x8000000 | off, 4);
        p.NoCommand();
        p.Property(VQWP_SIZE, 5);
        p.Add(VQW_KIND_SLIDER, nullptr, &noise, 0x8000001 | off, 4000, 64000);
        p.NoCommand();
        p.Close();
        // Options.
        p.Add(VQW_KIND_LABEL, "");
        // Sets bit 0x2 of the mode, which makes CurveValue read the heights from the curve.
        // "Correct noise" is bit 0x4 and has an effect there just together with this one.
        p.Add(VQW_KIND_CHECK, "Attach to curve", &modeNode, 0, 2);
        p.NoCommand();
        p.Add(VQW_KIND_LABEL, "");
        p.Add(VQW_KIND_CHECK, "Correct noise", &modeNode, 0, 4);
        p.NoCommand();
    }

    // Colour of the baseline in the active area.
    p.Add(VQW_KIND_LABEL, "Color");
    const CVQVar colour = tree["Areas"][tree["ActArea"].Get(-1)]["Base"]["Color"];
    // The default equals the colour DrawBaseline falls back to, so the list shows the drawn colour
    // while none is chosen; the two constants have to change together.
    p.Add(VQW_KIND_COLOUR_LIST, nullptr, &colour, 1, kBaseColour);
    p.NoCommand();
    // Ends the two-column grid of the settings, which is open here with either way of choosing the
    // method.
    p.Close();

    // Copy, paste, remove.
    p.Grid(0xB62, 0, 10);
    // Copy and remove need a baseline on the data, paste needs an earlier copy in the parameters.
    // The bound numbers 2, 3 and 4 are those OperBase exempts from filling in defaults.
    p.Add(VQW_KIND_IMAGE, nullptr, nullptr, hasBase ? 0u : kDisabled, 0, 0, "Copy", "Copy baseline");
    p.Bind(OperBase, 2, 0, "&CVQPeaker::OperBase,GetParam_(VQI_BASE_COPY),GetParam_()");
    p.Add(VQW_KIND_IMAGE, nullptr, nullptr, params["BaseCopy"].Exists() ? 0u : kDisabled, 0, 0,
          "Paste", "Paste baseline");
    p.Bind(OperBase, 3, 0, "&CVQPeaker::OperBase,GetParam_(VQI_BASE_PASTE),GetParam_()");
    p.Add(VQW_KIND_IMAGE, nullptr, nullptr, 0x2000000u | (hasBase ? 0u : kDisabled), 0, 0, "Rem",
          "Remove baseline");
    p.Bind(OperBase, 4, 0, "&CVQPeaker::OperBase,GetParam_(VQI_BASE_CLEAR),GetParam_()");
    p.Close();
    p.Close();

    // Fit and subtract.
    p.Grid(0xB69, 0, 1);
    p.Property(VQWP_NEXT_OPTION_WORDS, 3);
    p.Add(VQW_KIND_BUTTON, "Fit", nullptr, 0x2000830);
    // Command 0 fits, the same one the "Max points" row sends; 1 below subtracts.
    p.Bind(OperBase, 0, 0, "&CVQPeaker::OperBase,GetParam_(VQI_BASE_FIT),GetParam_(0)");
    p.Property(VQWP_NEXT_OPTION_WORDS, 3);
    p.Add(VQW_KIND_BUTTON, "Sub", nullptr, 0x2000830);
    p.Bind(OperBase, 1, 0, "&CVQPeaker::OperBase,GetParam_(VQI_BASE_SUB),GetParam_()");
    p.Close();
    // Ends the outermost grid of the body, and the next Close ends the body group itself.
    p.Close();
    p.Close();

    // Skin bit 0x200000 moves the peak panel to the map panel. BuildMapPeakPanel tests the same
    // bit the other way round, so a given skin shows it in one of the two places.
    if (!(SkinModeWord(ctx) & 0x200000)) BuildPeakPanel(ctx, module, *widger);
    RunHooks("ExtraCalibr", 0, ctx);
    RunHooks("TreatSizes", 0, ctx);
    return 0;
}

// Unlike the baseline panel this needs no current variables for its own check, and it adds nothing
// unless the skin bit is set.
int32_t BuildMapPeakPanel(void* object, intptr_t widgerWord, intptr_t, CVQStatus* ctx) {
    auto* widger = reinterpret_cast<IVQWidger*>(widgerWord);
    if (!widger || !object || !ctx) return 0;
    if (SkinModeWord(ctx) & 0x200000) BuildPeakPanel(ctx, *static_cast<CVQPeaker*>(object), *widger);
    return 0;
}
