// The experiment set-up section at the top of the finder's tab: image type,
// name, the mosaic's sample and survey, saving, and what is measured on the
// particles with its grid. Which rows appear follows the settings themselves.

#include "particler.h"
#include "sdk/name_key.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_widget_kinds.h"

namespace {

// Builds the set-up section in one top-to-bottom pass: each widget is bound to a settings node,
// and the same nodes are read during the pass to decide which rows follow. SetupWriter wraps the
// repeated widget patterns, and Open and Close nest the widgets, so every container opened has to
// be closed on each branch. Defaults are stored in the settings while the rows are written. The
// experiment code reads those nodes again when a run starts, so their bits and entry order must
// agree on both sides.
constexpr uint32_t kNatural = 0x8000000;  // edit fields and combo boxes
constexpr uint32_t kDisabled = 0x100;
constexpr uint32_t kRow = (1u << 30) | 1;  // a row container
constexpr int32_t kSizeChooser = 31, kSizeMenu = 19;

class SetupWriter : public CVQPanelWriter {
public:
    using CVQPanelWriter::CVQPanelWriter;

    // The entries are written as labels between Open and Close, so their order defines the stored
    // numbers. A mask other than -1 names the bits the choice owns in a node shared with other
    // widgets.
    void Combo(const CVQVar& node, int32_t mask, std::initializer_list<const char*> items) {
        Add(VQW_KIND_COMBO, nullptr, &node, kNatural | 1, mask);
        NoCommand();
        Open();
        for (const char* item : items) Label(item);
        Close();
    }
    void Edit(const CVQVar& node, int32_t valueKind, uint32_t flags, const char* tip = nullptr, int32_t size = 0) {
        Add(VQW_KIND_EDIT, nullptr, &node, flags, valueKind, 0, nullptr, tip);
        NoCommand();
        if (size) Size(size);
    }
    void Radio(const char* text, const CVQVar& node, int32_t mask, int32_t value) {
        Add(VQW_KIND_RADIO, text, &node, 0, mask, value);
        NoCommand();
    }
    // Leaves the container open; the caller adds the contents and must call Close.
    void Row(int32_t identity) {
        Identity(identity);
        Add(VQW_KIND_GRID, nullptr, nullptr, kRow, 100);
        Open();
    }
    // Two edit fields "x" apart, initialised when empty.
    void Pair(const CVQVar& x, const CVQVar& y, int32_t initial) {
        x.SetDefault(initial);
        Edit(x, 5, kNatural | 1, "Size X", 3);
        Label("x");
        y.SetDefault(initial);
        Edit(y, 5, kNatural | 1, "Size Y", 3);
    }
    // Unlike Row, this closes what it opens. The object goes untyped to proc, so with OperCommand
    // it must be a CVQManager pointer.
    void SaveGroup(const CVQVar& P, uint32_t labelFlags, int32_t identity, void* object, VQCommandProc proc) {
        Label("Save", labelFlags);
        Row(identity);
        P["ExpImFile"].SetDefault(u"Experiments/");
        Edit(P["ExpImFile"], 8, kNatural | 1, "Save location");
        Add(VQW_KIND_BUTTON, "...");
        BindTo(object, proc, VQI_PARTICLER_BROWSE, 0, "&CVQManager::Oper,GetParam_(VQI_PARTICLER_BROWSE),GetParam_()");
        Close();
    }
};

int32_t OperCommand(void* object, int32_t code, int32_t arg, CVQStatus* ctx) {
    return static_cast<CVQManager*>(object)->Oper(code, arg, ctx);
}

}  // namespace

int32_t CVQManager::BuildExperimentPanel(IVQWidger* widger, CVQStatus* ctx) {
    SetupWriter w(widger, ctx, m_nKey, this);
    const CVQVar P = Settings(ctx);
    const CVQVar state = w.WidgetState("Setup");
    // 1024 is 0x400, one of the bits kept by the mask below, so a first build passes 0x400 |
    // 0x8000 = 0x8400.
    state.SetDefault(1024);
    const int32_t s = state;
    w.SetCurrentFrame("Setup");
    w.Add(VQW_KIND_FRAME, "Setup", &state, (static_cast<uint32_t>(s) & 0x10010400u) | 0x8000, 2);
    w.NoCommand();
    w.Open();
    // The fold button, unless the skin puts the expanders on the left.
    if (!(CVQPanelWriter::SkinMode(ctx) & VQ_SKIN_LEFT_EXPANDERS)) {
        w.Add(VQW_KIND_COLLAPSE, nullptr, &state, 0x80004, 0, 0, "Plus");
        w.NoCommand();
    }
    w.Close();
    // The first Open and Close pair holds just the fold button; this one holds all the rows and is
    // closed at the end of the function.
    w.Open();
    w.Label("Image type");
    w.Combo(P["ExpType"], -1, {"Single", "Mosaic"});
    w.Label("Name");
    P["ExpName"].SetDefault(u"Simple");
    w.Edit(P["ExpName"], 8, kNatural, "Experiment name");
    bool saveDeclared = false;
    int32_t m = 0;
    if (static_cast<int32_t>(P["ExpType"]) == 1) {
        w.Label("Sample shape");
        w.Combo(P["SampleShape"], 1, {"Rectangle", "Ellipse"});
        w.Label("Sample area(\xB5m)");
        w.Row(2923);
        w.Pair(P["ExpX"], P["ExpY"], 500);
        w.Close();
        w.Label("Field border(\xB5m)");
        w.Edit(P["Border"], 5, kNatural);
        // Bit 0 is the ellipse and bit 1 the quadrant, so an elliptical quadrant is stored as 3.
        // The tile test looks at the quadrant bit only together with the ellipse bit.
        if (static_cast<int32_t>(P["SampleShape"]) & 1) {
            w.Label(nullptr);
            w.Row(2934);
            w.Radio("Full", P["SampleShape"], 2, 0);
            w.Radio("Quadrant", P["SampleShape"], 2, 2);
            w.Close();
        }
        w.Label(nullptr);
        const CVQVar survey = P["SurvMode"];
        w.Add(VQW_KIND_CHECK, "Survey scan only", &survey, 0, 1);
        w.NoCommand();
        w.Label(nullptr);
        w.Row(2943);
        // Without the survey bit the count stays visible but disabled, and the tile callback then
        // uses 0 instead of it.
        const uint32_t d = (static_cast<int32_t>(P["SurvMode"]) & 1) ? 0 : kDisabled;
        w.Label("No. of images", d);
        P["SurvIm"].SetDefault(5);
        w.Edit(P["SurvIm"], 4, kNatural | 1 | d, nullptr, 3);
        w.Close();
        w.Label("Auto focus video");
        w.Row(2951);
        // ExpSet is shared: bit 0 holds the auto focus choice and bit 1, further down, the saving
        // of tile images.
        w.Radio("Yes", P["ExpSet"], 1, 1);
        w.Radio("No", P["ExpSet"], 1, 0);
        w.Close();
        w.SaveGroup(P, 0x8000, 2958, this, OperCommand);
        saveDeclared = true;
        w.Label("Auto save images");
        w.Row(2965);
        w.Radio("Yes", P["ExpSet"], 2, 2);
        w.Radio("No", P["ExpSet"], 2, 0);
        w.Close();
        w.Label("Mode");
        w.Combo(P["ExpMosMode"], -1, {"Particle only", "Single spectrum", "Average spectrum", "Mapping"});
        // The mosaic list has "Particle only" in front, so one is subtracted to match the
        // single-image list: "Mapping" is 3 here and 2 there, both giving m = 2. "Particle only"
        // gives -1 and no measuring rows. MeasurementMode does the same sum.
        m = static_cast<int32_t>(P["ExpMosMode"]) - 1;
    } else {
        w.Label("Mode");
        w.Combo(P["ExpSingMode"], -1, {"Single spectrum", "Average spectrum", "Mapping"});
        m = P["ExpSingMode"];
    }
    if (m == 2) {
        // The mosaic branch has already written the save group; a single image needs it just for
        // mapping, the one single-image mode for which a run makes an experiment name.
        if (!saveDeclared) w.SaveGroup(P, 0, 2986, this, OperCommand);
        w.Label("Map");
        w.Combo(P["ExpMap"], -1, {"Particle area only", "Minimum rectangle"});
    }
    if (m == 1 || m == 2) {
        // The mask keeps the index within the four titles; 3 has no title and shares the coverage
        // field below, as it does in MeasurementRequest.
        const int32_t t = static_cast<int32_t>(P["ExpSizeType"]) & 3;
        static const char* const kTexts[4] = {"Step size(\xB5m)", "No. of points", "Coverage(%)", nullptr};
        const CVQVar sizeType = P["ExpSizeType"];
        w.Add(kSizeChooser, kTexts[t], &sizeType);
        w.NoCommand();
        w.Open();
        w.Add(kSizeMenu, nullptr, nullptr, 0x1000, 1);
        w.Open();
        w.Radio("Step size", P["ExpSizeType"], -1, 0);
        w.Radio("No. of points", P["ExpSizeType"], -1, 1);
        w.Radio("Coverage", P["ExpSizeType"], -1, 2);
        w.Close();
        w.Close();
        w.Row(3007);
        // Each size type has its own nodes, so switching between them keeps the values entered for
        // the others. Coverage is one value, used for both directions.
        if (t == 0) {
            w.Pair(P["ExpStepX"], P["ExpStepY"], 5);
        } else if (t == 1) {
            w.Pair(P["ExpPointX"], P["ExpPointY"], 32);
        } else {
            P["ExpCover"].SetDefault(100);
            w.Edit(P["ExpCover"], 5, kNatural | 1, nullptr, 3);
        }
        w.Close();
    }
    w.Close();
    return 0;
}
