// The treatment panel's builder ("RightTreat"): the frames "Correction"
// (corrector spectrum, range, threshold, coefficient, despike, normalisation,
// shift), "Filtering" and "Math" with the "Combine data" section; and the
// filtering section's command.

#include <cstdint>

#include "area_combine.h"
#include "correction.h"
#include "filter.h"
#include "math_ops.h"
#include "sdk/name_key.h"
#include "sdk/vq_int_range.h"
#include "sdk/vq_motor_codes.h"
#include "sdk/vq_panel.h"
#include "treater.h"
#include "treater_data.h"

namespace {

// Declares the data treatment pane when its hook is called and runs the filter command.
// RightTreatHook checks its input, makes one Panel, reads the state of the active data once and
// passes both to the three frame functions. Settings travel through nodes of the shared variable
// tree: a control edits a node in place, and a command reads it later, as Smooth does with the
// filter nodes. Frame leaves the contents open, so each frame function ends with the matching
// Close.
constexpr uint32_t kDisabled = VQWF_DISABLED;
constexpr uint32_t kSmallMargins = 0x40000000u;  // the top bit but one
constexpr uint32_t kRunButton = 0x2000830;

// The active-data bits the panel's controls depend on: 0x2 the active data
// exists, 0x4 the second active data exists, 0x10 the active data is one spectrum.
uint32_t ActiveDataState(CVQStatus* ctx) {
    const CVQVar current = *ctx->m_pCurrVars;
    uint32_t state = 0;
    const int32_t id = CurrentDataID(ctx);
    if (id != 0) {
        state |= 0x2;
        CVQVar data = DataList(ctx)[id];
        // Root() is used without a test because RightTreatHook has already returned if the root is
        // null. A result of 1 marks a single spectrum, which switches off the threshold controls
        // and the SVD filter.
        if (Treater().Root()->GetMatrixSize(&data, nullptr, nullptr, nullptr, nullptr, nullptr) == 1)
            state |= 0x10;
    }
    if (DataList(ctx)[current["ActData1"].Get(-1)].Exists()) state |= 0x4;
    return state;
}

// Bit 0: the current skin's mode has 0x8000; bit 1: it has 0x10000.
uint32_t ModeWord(CVQStatus* ctx) {
    if (!ctx->m_pConfigVars) return 0;
    const CVQVar custom = (*ctx->m_pConfigVars)["Setup"]["Custom"];
    const auto skin =
        static_cast<uint32_t>(static_cast<int32_t>(custom["SkinMode"][static_cast<int32_t>(custom["Skin"])]));
    // The mode is looked up by the number of the chosen skin, then packed: 0x8000 alone gives 1,
    // 0x10000 alone gives 2 and 0x18000 gives 3. Without configuration variables the result is 0.
    return ((skin & 0x8000) ? 1u : 0u) | ((skin & 0x10000) ? 2u : 0u);
}

// The treatment panel's patterns on the kit's panel writer: combo boxes of
// fixed entries and the frames with their header buttons.
class Panel : public CVQPanelWriter {
public:
    Panel(IVQWidger& widger, CVQStatus* ctx)
        : CVQPanelWriter(&widger, ctx, Treater().ModuleKey(), &Treater()),
          params(ModuleParams(ctx)),
          current(CurrentRoot(ctx)),
          mode(ModeWord(ctx)) {}

    // Opens the grid as well as declaring it, so each Row needs its own Close after the controls
    // placed in it.
    void Row(int32_t identity, uint32_t flags, int32_t columns) { Grid(identity, flags, columns); }
    // A command of the module object with one argument.
    void Bind(VQCommandProc method, int32_t p1, const char* command) {
        // The text spells out the same call as method and p1, so the two must change together. The
        // second argument is 0 in both.
        CVQPanelWriter::Bind(method, p1, 0, command);
    }
    // A mask of -1 gives the list the whole node; the other masks used here are single bits, which
    // leave the rest of the word to other controls. The order of the entries sets the stored
    // number.
    void Combo(const CVQVar& node, uint32_t flags, int32_t mask,
               std::initializer_list<const char*> items, double width = 0) {
        Add(VQW_KIND_COMBO, nullptr, &node, flags, mask);
        NoCommand();
        if (width != 0) Size(width);
        Open();
        for (const char* item : items) Add(VQW_KIND_LABEL, item);
        Close();
    }
    // The header steps that put "Plus" and "Cutb" beside the title.
    void HeaderButtons(const CVQVar& state, int32_t number, uint32_t rowFlags, bool inner) {
        // Mode 1 puts both buttons in a row of their own, mode 3 adds "Plus" alone, mode 0 adds
        // "Cutb" alone and mode 2 adds nothing. In modes 0 and 2 Frame has already placed "Plus"
        // itself.
        const bool row = (mode & 0x1) && !(mode & 0x2);
        if (row) {
            Row(number, rowFlags, 100);
            Add(VQW_KIND_COLLAPSE, nullptr, &state, 0x80000, 0, 0, "Plus");
        } else if ((mode & 0x1) && (mode & 0x2)) {
            Add(VQW_KIND_COLLAPSE, nullptr, &state, inner ? 0x80000 : 0x80005, 0, 0, "Plus");
        }
        if (!(mode & 0x2))
            Add(VQW_KIND_FOLD_IMAGE, nullptr, nullptr,
                inner ? 0x80000 : (mode & 0x1) ? 0x80001 : 0x80005, 0, 0, "Cutb");
        if (row) Close();
    }
    // Declares a frame with its header and opens its contents.
    CVQVar Frame(const char* title, int32_t initial, uint32_t ownFlags, int32_t a, int32_t number) {
        // The state is kept under the module key and the hash of the title, so a renamed title
        // starts with a new node. FilteringFrame finds its node again by the same path.
        const CVQVar state = current["Widgets"][Treater().ModuleKey()][GetHash(title)];
        // The default fills only a node without a value. From the state only the bits in
        // 0x10010400 reach the frame; ownFlags supplies others. For "Correction" the default
        // 0x100400 yields just 0x400, and ownFlags puts 0x100000 back.
        state.SetDefault(initial);
        SetCurrentFrame(title);
        Add(VQW_KIND_FRAME, title, &state,
            0x8000u | (static_cast<uint32_t>(static_cast<int32_t>(state)) & 0x10010400u) | ownFlags,
            a);
        // The first Open and Close hold the header. The second Open starts the contents and is
        // left for the caller to close.
        Open();
        if (!(mode & 0x1)) Add(VQW_KIND_COLLAPSE, nullptr, &state, 0x80004, 0, 0, "Plus");
        HeaderButtons(state, number, kSmallMargins | 5, false);
        Close();
        Open();
        return state;
    }

    CVQVar params, current;
    uint32_t mode;
};

void CorrectionFrame(Panel& p, uint32_t state) {
    const CVQVar& params = p.params;
    const CVQVar current = p.current;
    p.Frame("Correction", 0x100400, 0x100000, 1, 0x460);
    const int32_t corrector = params["CorrID"];
    // D disables the controls that need a corrector, both when no ID is stored and when the stored
    // ID no longer has data behind it.
    const uint32_t D = corrector != 0 && DataList(p.Ctx())[corrector].Exists() ? 0u : kDisabled;
    const uint32_t S = (state & 0x10) ? kDisabled : 0u;

    p.Row(0x46a, 3, 1);
    const CVQVar area = current["Areas"]["Corrector1"];
    // An area that already has a style gets 0x1000 added at each build. A new one takes the
    // default 0xf000 below, which contains that bit.
    if (area["Style"].Exists()) area["Style"] |= 0x1000;
    // A missing Type marks the first build, so a cursor or tool chosen later is not overwritten.
    // ActIndex 3 selects the same cursor slot whose values hold the range below.
    if (!area["Type"].Exists()) {
        area["Type"] = "Corrector";
        area["Style"].SetDefault(0xf000);
        area["Cursor"] = static_cast<int32_t>(GetHash("Corrector"));
        current["Cursors"]["Corrector"]["ActIndex"] = 3;
        area["CursorTool"] = static_cast<int32_t>(GetHash("Corr"));
        area["ActTool"] = static_cast<int32_t>(GetHash("Corr"));
    }
    p.Add(VQW_KIND_AREA, "Corrector1", &area, 3);
    p.Size(1, 12);
    p.Open();
    p.Row(0x470, kSmallMargins | 5, 100);
    p.Add(VQW_KIND_IMAGE, nullptr, nullptr, 0x80800u | ((state & 0x4) ? 0u : kDisabled), 0, 0,
          "Add", "Add corrector spectrum");
    p.Bind(Corr, VQI_CORRECTOR_ADD_SP, "&CVQTreater::Corr,GetParam_(VQI_CORRECTOR_ADD_SP),0");
    p.Add(VQW_KIND_IMAGE, nullptr, nullptr, 0x80800u | D, 0, 0, "Cut", "Remove corrector spectrum");
    p.Bind(Corr, VQI_CORRECTOR_DEL_SP, "&CVQTreater::Corr,GetParam_(VQI_CORRECTOR_DEL_SP),0");
    p.Close();
    p.Close();
    p.Close();

    // Range.
    const CVQVar correctMode = params["CorrectMode"];
    // CorrectMode is one word shared by several controls: 0x1 turns the range on, 0x2, 0x10 and
    // 0x40 belong to the threshold and 0x100 to the coefficient. A new option needs a free bit.
    const uint32_t limitsOff = (static_cast<int32_t>(correctMode) & 0x1) ? 0u : kDisabled;
    // The bounds are the values in slot 3 of the Corrector cursor, so the edits and the cursor
    // share the same numbers. 600 and 800 apply only until values exist.
    const CVQVar range = current["Cursors"]["Corrector"]["Values"][3]["Spectr"];
    range[0].SetDefault(600.0);
    range[1].SetDefault(800.0);
    p.Row(0x477, 0, 5);
    p.Add(VQW_KIND_LINK, "Limits", nullptr, 0x200000 | limitsOff);
    p.Open();
    p.Add(VQW_KIND_COMMAND_POPUP, nullptr, nullptr, 0x1000, 1);
    p.Open();
    p.Add(VQW_KIND_MENU_ENTRY, "Initialize");
    p.Bind(Corr, VQI_CORRECTOR_INIT, "&CVQTreater::Corr,GetParam_(VQI_CORRECTOR_INIT),0");
    p.Close();
    p.Close();
    for (int32_t i = 0; i < 2; ++i) {
        const CVQVar bound = range[i];
        p.Add(VQW_KIND_EDIT, nullptr, &bound, 0x8000001 | limitsOff, 5);
        p.NoCommand();
        p.Size(4.5);
    }
    const CVQString unit =
        current["Info"]["NameBUnits"][static_cast<int32_t>(current["Info"]["IndexUnit"])].GetString();
    p.Add(VQW_KIND_LABEL, unit.c_str(), nullptr, limitsOff);
    // The check box does not take limitsOff; with it, a range once turned off could not be turned
    // on again here.
    p.Add(VQW_KIND_CHECK, nullptr, &correctMode, 0, 0x1);
    p.NoCommand();
    p.Close();

    p.Row(0x4a3, 0, 3);
    // Threshold.
    p.Add(VQW_KIND_LINK, "Threshold", nullptr, 0x200000 | S);
    p.Open();
    p.Add(VQW_KIND_COMMAND_POPUP, nullptr, nullptr, 0x1000, 1);
    p.Open();
    p.Row(0x4a9, 0, 2);
    p.Add(VQW_KIND_LABEL, "Remove");
    p.Combo(correctMode, 0, 0x2, {"Below", "Above"});
    p.Add(VQW_KIND_LABEL, "Mode");
    p.Combo(correctMode, 0, 0x10, {"Maximum intensity", "Average intensity"}, 12);
    p.Add(VQW_KIND_LABEL, "Value");
    p.Combo(correctMode, 0, 0x40, {"Relative(%)", "Absolute"});
    p.Add(VQW_KIND_LABEL, "Slider");
    const bool absolute = (static_cast<int32_t>(correctMode) & 0x40) != 0;
    p.Row(0x4b2, kSmallMargins | (absolute ? 0u : kDisabled), 100);
    const CVQVar thrMin = params["ThrMin"], thrMax = params["ThrMax"];
    thrMax.SetDefault(1000.0);
    for (const CVQVar* limit : {&thrMin, &thrMax}) {
        p.Add(VQW_KIND_EDIT, nullptr, limit, 0x8000000, 5);
        p.NoCommand();
    }
    p.Close();
    p.Close();
    p.Close();
    p.Close();
    correctMode |= 0x200;
    const CVQVar threshold = params["CorrectThr"];
    threshold.SetDefault(50.0);
    p.Row(0x4ca, kSmallMargins | 1, 100);
    p.Add(VQW_KIND_EDIT, nullptr, &threshold, 0x8000001 | S, 5);
    p.NoCommand();
    p.Size(4.5);
    p.Property(VQWP_NEXT_OPTION_WORDS, 0x200000, 0);
    // Slider limits are in thousandths of the node's value. The relative scale is fixed at 0 to
    // 100000, that is 0 to 100 percent, so the default threshold of 50 sits in the middle. The
    // absolute scale takes its ends from ThrMin and ThrMax.
    const int32_t low = absolute ? VQSliderMilli(thrMin) : 0;
    const int32_t high = absolute ? VQSliderMilli(thrMax) : 100000;
    p.Add(VQW_KIND_SLIDER, nullptr, &threshold, 0xA000031 | S, low, high);
    // The slider and the button below send different codes, so a drag and a run reach Corr as
    // separate requests. The coefficient and despike sliders do the same.
    p.Bind(Corr, VQI_CORRECTOR_THRS, "&CVQTreater::Corr,GetParam_(VQI_CORRECTOR_THRS),0");
    p.Close();
    p.Property(VQWP_NEXT_NAME, static_cast<int32_t>(GetHash("Threshold")) + 10, 0);
    p.Add(VQW_KIND_IMAGE, nullptr, nullptr, kRunButton | S, 0, 0, "Run", "Threshold");
    p.Bind(Corr, VQI_CORRECTOR_THR, "&CVQTreater::Corr,GetParam_(VQI_CORRECTOR_THR),0");

    // Coefficient of the corrector.
    p.Add(VQW_KIND_LINK, "Correction", nullptr, D);
    p.Open();
    p.Add(VQW_KIND_COMMAND_POPUP, nullptr, nullptr, 0x1000, 2);
    p.Open();
    p.Add(VQW_KIND_LABEL, "Value");
    p.Combo(correctMode, 0, 0x100, {"Relative(%)", "Absolute"});
    p.Add(VQW_KIND_LABEL, "Slider");
    p.Row(0x4e0, kSmallMargins | 1, 100);
    const CVQVar corrMin = params["CorrMin"], corrMax = params["CorrMax"];
    corrMin.SetDefault(-5.0);
    corrMax.SetDefault(5.0);
    p.Add(VQW_KIND_EDIT, nullptr, &corrMin, 0x8000000, 5, 0, nullptr, "From");
    p.NoCommand();
    p.Add(VQW_KIND_EDIT, nullptr, &corrMax, 0x8000000, 5, 0, nullptr, "To");
    p.NoCommand();
    p.Close();
    p.Close();
    p.Close();
    const CVQVar coefficient = params["CorrConst"];
    // An integer node would keep the slider's fractions from showing.
    if ((coefficient.GetKind() & VQ_KIND_MASK) == VQ_INT)
        coefficient = static_cast<double>(static_cast<int32_t>(coefficient));
    coefficient.SetDefault(0.0);
    p.Row(0x4e7, kSmallMargins | 1, 100);
    p.Add(VQW_KIND_EDIT, nullptr, &coefficient, 0x8000001 | D, 5);
    p.Bind(Corr, VQI_CORRECTOR_LIM, "&CVQTreater::Corr,GetParam_(VQI_CORRECTOR_LIM),0");
    p.Size(4.5);
    p.Property(VQWP_NEXT_OPTION_WORDS, 0x200000, 0);
    p.Add(VQW_KIND_SLIDER, nullptr, &coefficient, 0xA000031 | D,
          VQSliderMilli(corrMin), VQSliderMilli(corrMax));
    p.Bind(Corr, VQI_CORRECTOR_CORRS, "&CVQTreater::Corr,GetParam_(VQI_CORRECTOR_CORRS),0");
    p.Close();
    p.Property(VQWP_NEXT_NAME, static_cast<int32_t>(GetHash("Correction")) + 10, 0);
    p.Add(VQW_KIND_IMAGE, nullptr, nullptr, kRunButton | D, 0, 0, "Run", "Correction");
    p.Bind(Corr, VQI_CORRECTOR_CORR, "&CVQTreater::Corr,GetParam_(VQI_CORRECTOR_CORR),0");

    // Despike.
    p.Add(VQW_KIND_LABEL, "Despike");
    const CVQVar despike = params["CorrDespike"];
    despike.SetDefault(3);
    const char* despikeCommand = "&CVQTreater::Corr,GetParam_(VQI_CORRECTOR_DESPIKE),0";
    p.Row(0x4f3, kSmallMargins | 1, 100);
    p.Add(VQW_KIND_EDIT, nullptr, &despike, 0x8000001, 4);
    p.Bind(Corr, VQI_CORRECTOR_DESPIKE, despikeCommand);
    p.Size(4.5);
    p.Property(VQWP_NEXT_OPTION_WORDS, 0x200000, 0);
    p.Add(VQW_KIND_SLIDER, nullptr, &despike, 0xA000031, 3000, 5000);
    p.Bind(Corr, VQI_CORRECTOR_DESPIKES, "&CVQTreater::Corr,GetParam_(VQI_CORRECTOR_DESPIKES),0");
    p.Close();
    p.Add(VQW_KIND_IMAGE, nullptr, nullptr, kRunButton, 0, 0, "Run", "Despike");
    p.Bind(Corr, VQI_CORRECTOR_DESPIKE, despikeCommand);

    // Normalisation: an instrument that normalises by its common mode offers three ways.
    p.Add(VQW_KIND_LABEL, "Normalize by");
    const CVQVar norma = params["NormaMode"];
    bool three = false;
    if (p.Ctx()->m_pConfigVars) {
        // A damaged stored value names no device rather than an undefined one.
        const int32_t instrument = VQClampToInt32(
            Treater().Root()->MoveMotor("Instrument", p.Ctx(), VQMF_VALUE, nullptr, nullptr));
        three = (static_cast<int32_t>(
                     (*p.Ctx()->m_pConfigVars)["Hardware"]["Devices"][instrument]["CommonMode"]) &
                 0x200) != 0;
    }
    if (three) {
        // The short list has only positions 0 to 2, so a stored 3 or 4 from the long one falls
        // back to 0, "Area". The same number can name different ways: 2 is "Normal variate" here
        // and "Maximum" in the long list.
        if (static_cast<int32_t>(norma) >= 3) norma = 0;
        p.Combo(norma, 0x8000001, -1, {"Area", "Maximum", "Normal variate"});
    } else {
        p.Combo(norma, 0x8000001, -1, {"Sum", "Area", "Maximum", "Unit vector", "Normal variate"});
    }
    p.Add(VQW_KIND_IMAGE, nullptr, nullptr, kRunButton, 0, 0, "Run", "Normalize");
    p.Bind(Corr, VQI_CORRECTOR_NORMA, "&CVQTreater::Corr,GetParam_(VQI_CORRECTOR_NORMA),0");

    p.Add(VQW_KIND_LABEL, "Shift to");
    p.Combo(params["ShiftMode"], 0x8000001, -1, {"Zero", "Zero (noise)"});
    p.Add(VQW_KIND_IMAGE, nullptr, nullptr, kRunButton, 0, 0, "Run", "Shift");
    p.Bind(Corr, VQI_CORRECTOR_ZERO, "&CVQTreater::Corr,GetParam_(VQI_CORRECTOR_ZERO),0");
    p.Close();
    p.Close();
}

void FilteringFrame(Panel& p, uint32_t state) {
    const CVQVar& params = p.params;
    const CVQVar frame =
        p.Frame("Filtering", static_cast<int32_t>(((state & 0x2) ? 0u : 0x100u) | 0x400u),
                (state & 0x2) ? 0u : kDisabled, 2, 0x51c);
    (void)frame;
    const int32_t type = params["FilterType"];
    // P switches off the run button and all three values for SVD on a single spectrum. The type
    // list stays enabled, so that another filter can still be chosen.
    const uint32_t P = (type == VQF_SVD && (state & 0x10)) ? kDisabled : 0u;
    const char* change = "&CVQTreater::Smooth,GetParam_(1),0";

    p.Row(0x51e, kSmallMargins | 5, 100);
    p.Property(VQWP_NEXT_OPTION_WORDS, 3, 0);
    p.Add(VQW_KIND_IMAGE, nullptr, nullptr, kRunButton | 0x80000 | P, 0, 0, "Run", "Smooth data");
    p.Bind(Smooth, 0, "&CVQTreater::Smooth,GetParam_(0),0");
    const CVQVar state0 = p.current["Widgets"][Treater().ModuleKey()][GetHash("Filtering")];
    p.HeaderButtons(state0, 0x521, kSmallMargins, true);
    p.Close();

    // An edit and a slider share one node, and both send a change to Smooth with argument 1. The
    // limits come in the node's own units and are scaled here: 3 and 5 become 3000 and 5000. The
    // option property is set twice because it serves only the next control.
    auto pair = [&](const char* caption, int32_t identity, const CVQVar& node, uint32_t off,
                    int32_t lo, int32_t hi, uint32_t editFlags) {
        p.Add(VQW_KIND_LABEL, caption, nullptr, off);
        p.Row(identity, kSmallMargins | 1, 100);
        p.Property(VQWP_NEXT_OPTION_WORDS, 0x2200000, 0);
        p.Add(VQW_KIND_EDIT, nullptr, &node, editFlags | off, 4);
        p.Bind(Smooth, 1, change);
        p.Property(VQWP_NEXT_OPTION_WORDS, 0x2200000, 0);
        p.Add(VQW_KIND_SLIDER, nullptr, &node, 0xA000031 | off, lo * 1000, hi * 1000);
        p.Bind(Smooth, 1, change);
        p.Close();
    };
    const CVQVar size = params["FilterSize"][type];
    size.SetDefault(3);
    const CVQVar degree = params["FilterDegree"][type];
    // The second derivative starts at degree 2, also the slider's minimum, since that of a
    // straight line is zero. Smooth repeats these defaults, so keep both in step.
    degree.SetDefault(type == VQF_DERIVATIVE2 ? 2 : 1);
    const CVQVar cutOff = params["FilterCutOff"][type];
    cutOff.SetDefault(10.0);
    pair("Size", 0x527, size, P | (type == VQF_FFT ? kDisabled : 0u), type == VQF_DESPIKE ? 3 : 1,
         type == VQF_DESPIKE ? 5 : 100, 0xA000030);
    // Types 0, 4 and 5 are positions in the list below: "Polynomial" and the two derivatives.
    const bool degreeOn = (type == 0 || type == 4 || type == 5) && !P;
    pair("Degree", 0x528, degree, degreeOn ? 0u : kDisabled, type == VQF_DERIVATIVE2 ? 2 : 1, 10,
         0xA000030);
    const bool factorOn = (type == VQF_FFT || type == VQF_DENOISE) && !P;
    pair("Factor", 0x529, cutOff, factorOn ? 0u : kDisabled, 1, 100, 0xA000030);
    p.Add(VQW_KIND_LABEL, "Type");
    // The position in this list is the stored type and also the index of the per-type nodes, so
    // inserting an entry in the middle would shift the settings of those after it.
    p.Combo(params["FilterType"], 0x8000000, -1,
            {"Polynomial", "Median", "FFT", "DeNoise", "1st derivative", "2nd derivative",
             "Despike", "SVD"});
    p.Close();
}

void MathFrame(Panel& p, uint32_t state) {
    const CVQVar& params = p.params;
    p.Frame("Math", 0x400, 0, 1, 0x538);
    p.Add(VQW_KIND_SEPARATOR, "One object (X and Y axes)", nullptr, 1);
    p.Row(0x53b, 0, 3);
    p.Add(VQW_KIND_LABEL, "Equation");
    const CVQVar f1 = params["MathFunc1"], f2 = params["MathFunc2"];
    f1.SetDefault("Y/5");
    f2.SetDefault("A-B");
    p.Add(VQW_KIND_EDIT, nullptr, &f1, 0x8000001, 7);
    p.NoCommand();
    p.Add(VQW_KIND_IMAGE, nullptr, nullptr, kRunButton, 0, 0, "Run", "Apply equation");
    p.Bind(MathA, 0, "&CVQTreater::MathA,GetParam_(0),0");
    p.Close();

    p.Add(VQW_KIND_SEPARATOR, "Two object (A and B data)", nullptr, 1);
    p.Row(0x540, 0, 2);
    p.Add(VQW_KIND_LABEL, "Equation");
    p.Row(0x543, kSmallMargins | 1, 100);
    p.Add(VQW_KIND_EDIT, nullptr, &f2, 0x8000001, 7);
    p.NoCommand();
    p.Add(VQW_KIND_IMAGE, nullptr, nullptr, kRunButton, 0, 0, "Run", "Apply equation");
    p.Bind(MathB, VQI_MATH_FUNC2, "&CVQTreater::MathB,GetParam_(VQI_MATH_FUNC2),0");
    p.Close();
    p.Add(VQW_KIND_LABEL, "B=");
    p.Row(0x548, kSmallMargins | 1, 100);
    const CVQVar name = params["Math2Name"];
    const int32_t second = params["Math2ID"];
    // The name is removed when the second data is unset or gone, so that the edit declared next
    // does not show the name of data that no longer exists.
    if (second == 0 || !DataList(p.Ctx())[second].Exists()) name.Remove(1);
    p.Property(VQWP_NEXT_OPTIONS, 2048, 0);
    p.Add(VQW_KIND_EDIT, nullptr, &name, 0x8000001, 0);
    p.NoCommand();
    p.Add(VQW_KIND_IMAGE, nullptr, nullptr, (state & 0x2) ? 0u : kDisabled, 0, 0, "Add",
          "Set second data");
    p.Bind(MathB, VQI_MATH_ADD2, "&CVQTreater::MathB,GetParam_(VQI_MATH_ADD2),0");
    p.Add(VQW_KIND_IMAGE, nullptr, nullptr, 0, 0, 0, "Cut", "Clear second data");
    p.Bind(MathB, VQI_MATH_DEL2, "&CVQTreater::MathB,GetParam_(VQI_MATH_DEL2),0");
    p.Close();
    p.Close();
    // The frame is still open here, so the combine section becomes part of "Math".
    DeclareCombineSection(p.Widger(), p.Ctx());
    p.Close();
}

}  // namespace

// Reads the settings from the nodes that FilteringFrame edits and hands them to RunFilter. The run
// button sends p1 as 0, which gives flag 3; the edits and sliders send 1, which gives flag 2.
int32_t Smooth(void*, int32_t p1, int32_t, CVQStatus* ctx) {
    if (!ctx || !ctx->m_pCurrVars) return E_FAIL;
    const CVQVar params = ModuleParams(ctx);
    const int32_t type = params["FilterType"];
    // A type without a size gets 3 stored first, so the command also works for a type whose
    // controls have not been built yet.
    const int32_t size = params["FilterSize"][type].SetDefault(3).Get(3);
    const int32_t def = type == VQF_DERIVATIVE2 ? 2 : 1;
    const int32_t degree = params["FilterDegree"][type].SetDefault(def).Get(def);
    const double factor = params["FilterCutOff"][type].SetDefault(10.0).Get(10.0);
    // Data named by the call comes first, then the active data. With neither, the list is indexed
    // with -1.
    const int32_t id = ctx->m_nCurrData != 0 ? ctx->m_nCurrData
                                             : (*ctx->m_pCurrVars)["ActData"].Get(-1);
    return RunFilter(DataList(ctx)[id].GetID(), type, size, degree, factor, p1 == 0 ? 3 : 2, ctx);
}

int32_t RightTreatHook(void*, intptr_t widgerWord, intptr_t, CVQStatus* ctx) {
    auto* widger = reinterpret_cast<IVQWidger*>(widgerWord);
    // The code below uses Root() and the current variables without testing them, so this check
    // must stay ahead of the Panel constructor. Returning 0 adds no frames and reports no error.
    if (!widger || !ctx || !ctx->m_pCurrVars || !Treater().Root()) return 0;
    Panel panel(*widger, ctx);
    const uint32_t state = ActiveDataState(ctx);
    CorrectionFrame(panel, state);
    FilteringFrame(panel, state);
    MathFrame(panel, state);
    return 0;
}
