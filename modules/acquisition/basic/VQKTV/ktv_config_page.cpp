// The detector configuration page ("ConfigTree"): the board, its sampling
// rates and input ranges, and the channel usage that "Apply" compiles. Its
// title and rows depend on whether the module is the offered "Detector"
// choice ("KTV detector") or only analog inputs ("Analog inputs").

#include <string>

#include "ktv.h"
#include "modules/acquisition/shared/panel_frame.h"
#include "sdk/vq_panel.h"

namespace {

const char* const kRates[11] = {"50k", "20k", "10k", "5k", "2k", "1k", "500", "200", "100", "50", "20"};

// A list bound to node with its entries, each a label.
template <size_t N>
void Combo(CVQPanelWriter& p, const CVQVar& node, const char* const (&entries)[N], int32_t width = 0) {
    p.Add(VQW_KIND_COMBO, nullptr, &node, 0x8000000, -1);
    p.NoCommand();
    if (width) p.Size(width);
    p.Open();
    for (const char* entry : entries) p.Label(entry);
    p.Close();
}

void ChannelTable(CVQPanelWriter& p, CVQDetector& d, const CVQVar& usage, bool detector) {
    // The column count has to match the headings that follow, six with "Det." and five without, or
    // the cells of the rows below would shift.
    p.Grid(989, 0, detector ? 6 : 5);
    for (const char* heading : {"", "Name", "Expression", "Unit"}) p.Add(VQW_KIND_SMALL_LABEL, heading);
    if (detector) p.Add(VQW_KIND_SMALL_LABEL, "Det.");
    p.Add(VQW_KIND_SMALL_LABEL, "Extra");
    const int32_t m = usage["channels"];
    // channels holds the highest channel index, not a count: a stored 2 gives rows 1 to 3, and the
    // table ends after eight rows.
    for (int32_t i = 0; i < m + 1 && i < 8; ++i) {
        p.Label(std::to_string(i + 1).c_str());
        const CVQVar name = usage["Name"][i], expr = usage["Expr"][i], unit = usage["Unit"][i];
        p.Add(VQW_KIND_EDIT, nullptr, &name, 0x8000000, 7);
        p.NoCommand();
        p.Size(12);
        p.Add(VQW_KIND_EDIT, nullptr, &expr, 0x8000001, 7, 0, nullptr, "ai0..ai7 for analog input channels 0..7");
        p.NoCommand();
        p.Size(15);
        // An expression that did not compile shows in orange until it does;
        // the others are set back to the plain colour, which the edit keeps
        // from pass to pass.
        p.Property(VQWP_COLOURS, (d.errorMask & (1 << i)) ? 0x80FF : 0, 0);
        p.Add(VQW_KIND_EDIT, nullptr, &unit, 0x8000000, 7);
        p.NoCommand();
        p.Size(5);
        const CVQVar det = usage["Det"], extra = usage["Extra"];
        if (detector) {
            // The rows share one Det node and each box stands for one bit of it, so channel 3 (i =
            // 2) is the value 4. Extra works the same way.
            p.Add(VQW_KIND_CHECK, "", &det, 0, 1 << i);
            p.NoCommand();
        }
        p.Add(VQW_KIND_CHECK, "", &extra, 0, 1 << i);
        p.NoCommand();
    }
    p.Close();
}

void NormalisationRow(CVQPanelWriter& p, CVQDetector& d, const CVQVar& usage) {
    p.Grid(1009, 1, 4);
    p.Label("Raman normalisation channel");
    const CVQVar norm = usage["Norm"];
    p.Add(VQW_KIND_COMBO, nullptr, &norm, 0x8000000, 0);
    p.NoCommand();
    p.Size(14);
    p.Open();
    p.Add(VQW_KIND_MENU_ENTRY, "Off");
    p.NoCommand();
    const int32_t m = usage["channels"];
    for (int32_t t = 0; t < m + 1 && t < 8; ++t) {
        const std::string name = usage["Name"][t].GetString().c_str();
        p.Add(VQW_KIND_MENU_ENTRY, name.c_str());
        p.NoCommand();
    }
    p.Close();
    p.Label(nullptr, 1);
    // Edits on this page go to the tree; the state object follows when the button runs SetUsage,
    // which compiles them. Equal stamps mean there is nothing new to compile.
    const bool unchanged = usage.GetStamp() == d.usageStamp;
    p.Add(VQW_KIND_BUTTON, "Apply", nullptr, unchanged ? 0x100 : 0);
    p.Bind(&CVQDetector::SetUsage, 0, 0, kSetUsage);
    p.Size(7);
    p.Close();
}

}  // namespace

int32_t BuildDetectorConfigPage(void* object, intptr_t widger, intptr_t, CVQStatus* ctx) {
    auto& d = *static_cast<CVQDetector*>(object);
    CVQPanelWriter p(reinterpret_cast<IVQWidger*>(widger), ctx, KtvModule().Key(), object);
    const CVQVar config = KtvConfig(ctx);
    const CVQVar usage = config["Usage"];
    const bool detector = KtvOfferedDetectorChoice(ctx) >= 0;
    // As the detector, the module needs at least one detector channel. Clearing the last "Det."
    // box leaves 0, and the next pass puts channel 1 back before the table is drawn.
    if (detector && static_cast<int32_t>(usage["Det"]) == 0) usage["Det"] = 1;
    const char* title = detector ? "KTV detector" : "Analog inputs";
    OpenPanelFrame(p, {title, 0x180400, 0x10400, 0x188000, 1}, ctx);
    // The rows below fill three cells each; the empty labels pad the short ones so that the next
    // row starts in the first column.
    p.Grid(971, 0, 3);

    p.Label("Board #");
    static const char* const boards[] = {"0", "1", "2", "3"};
    Combo(p, config["Board"], boards);
    p.Label(nullptr);
    if (detector) {
        p.Label("Imaging");
        const CVQVar mode = config["Mode"];
        p.Add(VQW_KIND_CHECK, "", &mode, 0, -5);
        p.NoCommand();
        p.Label(nullptr);
    }
    p.Label("Rate (Hz)");
    const CVQVar locals = KtvModule().Locals(ctx);
    if (detector) {
        static const char* const faces[] = {"Detector", "Extra"};
        Combo(p, locals["Rate"], faces, 9);
        // The list before this one picks which of the two rates is edited: "Detector" is Rate[0],
        // "Extra" is Rate[1]. Without a detector choice the page goes straight to Rate[1].
        Combo(p, config["Rate"][static_cast<int32_t>(locals["Rate"])], kRates, 9);
    } else {
        Combo(p, config["Rate"][1], kRates, 9);
        p.Label(nullptr);
    }
    p.Label("Range for");
    static const char* const inputs[] = {"ai0", "ai1", "ai2", "ai3", "ai4", "ai5", "ai6", "ai7"};
    Combo(p, locals["RangeChannel"], inputs, 9);
    // The literals are split because a hex escape takes in every hex digit after it: "\xB110V"
    // would read as one oversized character.
    static const char* const ranges[] = {"\xB1" "10V", "\xB1" "5V", "\xB1" "2V", "\xB1" "1V", "Auto"};
    // The mask keeps the index on one of the eight inputs, whatever the local value holds: 9
    // becomes 1.
    Combo(p, config["Range"][static_cast<int32_t>(locals["RangeChannel"]) & 7], ranges, 9);
    p.Label("Channels");
    static const char* const counts[] = {"1", "2", "3", "4", "5", "6", "7", "8"};
    Combo(p, usage["channels"], counts);
    p.Label("");
    p.Close();

    ChannelTable(p, d, usage, detector);
    NormalisationRow(p, d, usage);
    p.Close();
    return 0;
}
