// VQKTV's panels: the imaging panel ("GuiAcq") with the scan grid, the
// dwell time, the passes, the estimated time and the start buttons; one
// block per extra channel ("ExtraGui"); two tool-bar buttons ("AcqTopBar").
// The imaging panel also keeps the grid consistent: the X and Y ranges
// follow the acquisition cursor, and Step or Size is recomputed from the
// other, whichever was not set last.

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

#include "ktv.h"
#include "modules/acquisition/shared/panel_frame.h"
#include "sdk/vq_panel.h"

namespace {

constexpr const char* kFrame = "Fast Confocal Image";
// Seconds per point, indexed by the "Speed" parameter. The order has to match the labels in
// SpeedRow: entry 3 is 1e-4 here and "0.1 ms" there.
constexpr double kDwell[6] = {2e-5, 3e-5, 5e-5, 1e-4, 2e-4, 5e-4};
const char* const kLetters[3] = {"X", "Y", "Z"};

void Plain(CVQPanelWriter& p) {
    p.NoCommand();
}

void ChannelChooser(CVQPanelWriter& p, CVQDetector& d, CVQStatus* ctx) {
    if (d.detectorCount <= 1) return;
    const CVQVar usage = KtvConfig(ctx)["Usage"];
    const CVQVar detIndex = KtvParams(ctx)["DetIndex"];
    p.Grid(773, 0, 2);
    p.Label("Channel", 0x200000);
    p.Add(VQW_KIND_COMBO, nullptr, &detIndex, 0x8000001, 0);
    Plain(p);
    p.Open();
    // In 64 bits: a highest channel stored at the top of the integers still
    // lists the eight channels, as the usage compiles them.
    const auto channels = static_cast<int32_t>(
        std::min<int64_t>(int64_t{static_cast<int32_t>(usage["channels"])} + 1, 8));
    const int32_t det = usage["Det"];
    for (int32_t c = 0; c < channels; ++c) {
        // Channels without a Det bit are left out, so a place in the menu is not a channel number:
        // Det = 5 lists channels 1 and 3 as the first two entries.
        if (!(det & (1 << c))) continue;
        const std::string name = usage["Name"][c].GetString().c_str();
        p.Add(VQW_KIND_MENU_ENTRY, name.c_str());
        Plain(p);
    }
    p.Close();
    p.Close();
}

// The X or Y range follows the cursor whenever the cursor moves.
void TakeCursor(CVQStatus* ctx, const CVQVar& params, int32_t i) {
    const CVQVar cursors = CurrentRoot(ctx)["Cursors"]["Acq"];
    const int32_t a = static_cast<int32_t>(cursors["ActIndex"]) & 0x3F;
    const double c0 = cursors["Values"][a][kLetters[i]][0];
    const double c1 = cursors["Values"][a][kLetters[i]][1];
    const CVQVar locals = KtvModule().Locals(ctx);
    // Compared with the cursor values taken last, not with the parameters. A From or To typed by
    // hand therefore stays until the cursor moves again.
    if (c0 == static_cast<double>(locals["From"][i]) && c1 == static_cast<double>(locals["To"][i])) return;
    locals["From"][i] = c0;
    locals["To"][i] = c1;
    params["From"][i] = c0;
    params["To"][i] = c1;
}

// Held to the int range (a size is one more), 0 for NaN.
int32_t StepsIn(double from, double to, double step) {
    constexpr double kMost = INT32_MAX - 1;
    // Adding 0.5 before the cut rounds a positive quotient to the nearest step: -10 to 10 by 0.1
    // gives 200. The clamp has to come before the cast, since converting a double outside the int
    // range is undefined, and NaN would pass through the clamp.
    const double k = std::trunc((to - from) / step + 0.5);
    return std::isnan(k) ? 0 : static_cast<int32_t>(std::clamp(k, -kMost, kMost));
}

// Step from Size or Size from Step, whichever the user did not set last.
void KeepGrid(CVQDetector& d, const CVQVar& params, int32_t i) {
    const int32_t n = params["Size"][i];
    const double s = params["Step"][i];
    const double from = params["From"][i], to = params["To"][i];
    // The mode remembers what was set last, 1 for Size and 2 for Step, and the bit 4 asks for a
    // recomputation. A changed range just adds that bit, so the value set last is kept and the
    // other one follows. The mode is one field for all three axes.
    int32_t& m = d.imagingMode;
    if (n != d.scanSizes[i] && n > 1) m = 5;
    else if (s != d.scanSteps[i] && s != 0.0) m = 6;
    else if (from != d.scanStarts[i] || to != d.scanEnds[i]) m |= 4;
    // Step from Size: 21 points over -10 to 10 have 20 gaps, so Step becomes 1. The test n > 1
    // keeps the divisor from being 0; with a smaller size the mode stays 5 until a usable one
    // arrives.
    if (m == 5 && n > 1) {
        m = 1;
        d.scanSizes[i] = n;
        d.scanSteps[i] = (to - from) / (n - 1);
        params["Step"][i] = d.scanSteps[i];
        // The values just used are recorded, so that the next pass sees no difference and does not
        // recompute.
        d.scanStarts[i] = from;
        d.scanEnds[i] = to;
    } else if (m == 6 && s != 0.0) {
        m = 2;
        d.scanSteps[i] = s;
        int32_t k = StepsIn(from, to, s);
        // A negative count means that the step points away from To. A negative step is turned
        // positive; with a positive one the ends are swapped. From 10, To -10, Step 1 becomes -10
        // to 10 with Size 21.
        if (k < 0) {
            if (s < 0) {
                params["Step"][i] = -s;
            } else {
                params["From"][i] = to;
                params["To"][i] = from;
            }
            // Read back from the tree because the ends may just have been swapped; fabs matches a
            // step that was turned positive.
            k = StepsIn(params["From"][i], params["To"][i], std::fabs(s));
        }
        params["Size"][i] = k + 1;
        d.scanSizes[i] = k + 1;
        d.scanStarts[i] = params["From"][i];
        d.scanEnds[i] = params["To"][i];
    }
}

void GridRows(CVQPanelWriter& p, CVQDetector& d, CVQStatus* ctx) {
    const CVQVar params = KtvParams(ctx);
    const CVQVar config = ConfigRoot(ctx);
    p.Grid(794, 0, 6);
    for (const char* heading : {"", "From", "To", "Size", "Step", ""})
        p.Add(VQW_KIND_SMALL_LABEL, *heading ? heading : nullptr);
    const int32_t t = config["Hardware"]["Selectors"]["Z"].Get(-1);
    const int32_t zp = config["Common"]["MotorPos"][t][0];
    int32_t rows = 3;
    if (config["Hardware"]["Motors"]["Z"][zp]["Mode"].Get(1) & 1) {
        rows = 2;
        // Clears the Z bit along with the row, so 7 becomes 3. Otherwise Oper, which reads Axes
        // itself, would scan an axis that the panel no longer shows.
        params["Axes"] = static_cast<int32_t>(params["Axes"]) & 3;
    }
    const CVQVar axes = params["Axes"];
    for (int32_t i = 0; i < rows; ++i) {
        p.Add(VQW_KIND_CHECK, kLetters[i], &axes, 0, 1 << i);
        Plain(p);
        uint32_t e = 0x100;
        // An axis that is not ticked still shows its fields, with the flag 0x100, but neither the
        // cursor nor KeepGrid touches them.
        if (static_cast<int32_t>(params["Axes"]) & (1 << i)) {
            e = 0;
            if (i < 2) TakeCursor(ctx, params, i);
            params["Size"][i].SetDefault(int32_t{21});
            params["Step"][i].SetDefault(0.1);
            KeepGrid(d, params, i);
        }
        params["From"][i].SetDefault(-10.0);
        params["To"][i].SetDefault(10.0);
        const struct {
            const char* name;
            int32_t kind;
        } edits[] = {{"From", 5}, {"To", 5}, {"Size", 4}, {"Step", 5}};
        for (const auto& edit : edits) {
            const CVQVar node = params[edit.name][i];
            p.Add(VQW_KIND_EDIT, nullptr, &node, e | 0x8000000, edit.kind);
            Plain(p);
            p.Size(5);
        }
        p.Label("\xB5m", e);
    }
    p.Close();
}

void SpeedRow(CVQPanelWriter& p, CVQStatus* ctx) {
    const CVQVar params = KtvParams(ctx);
    p.Grid(875, 0, 3);
    p.Label(" Acq. speed: ");
    const CVQVar speed = params["Speed"];
    p.Add(VQW_KIND_COMBO, nullptr, &speed, 0x8000000, -1);
    Plain(p);
    p.Open();
    for (const char* item : {"20 \xB5s", "30 \xB5s", "50 \xB5s", "0.1 ms", "0.2 ms", "0.5 ms"}) p.Label(item);
    p.Close();
    p.Label(" per point");
    p.Label("Accumulation:");
    params["Accu"].SetDefault(int32_t{1});
    const CVQVar accu = params["Accu"];
    p.Add(VQW_KIND_COMBO, nullptr, &accu, 0x8000000, -1);
    Plain(p);
    p.Open();
    // "continuous" takes place 0, so each number stands at its own place and Accu reads directly
    // as the number of passes. Oper turns 0 into 10000 passes.
    p.Label("continuous");
    for (int32_t n = 1; n <= 10; ++n) p.Label(std::to_string(n).c_str());
    p.Close();
    p.Close();
}

void StartButtons(CVQPanelWriter& p, uint32_t flags, const char* realTimeName, const char* realTimeTip,
                  const char* imageName, const char* imageTip) {
    p.Add(VQW_KIND_IMAGE, nullptr, nullptr, flags, 0, 0, realTimeName, realTimeTip);
    // The first argument reaches Oper as p1. With 0 the document in "DataID" is used again and the
    // pass counter never advances, so the scan repeats until stopped; with 1 a new document is
    // made and the passes are counted.
    p.Bind(&CVQDetector::Oper, 0, 0, kOperRealTime);
    p.Add(VQW_KIND_IMAGE, nullptr, nullptr, flags, 0, 0, imageName, imageTip);
    p.Bind(&CVQDetector::Oper, 1, 0, kOperImage);
}

}  // namespace

double DwellTime(int32_t speed) {
    // Out-of-range speeds take the nearest end of the table: -1 gives 2e-5 s and 9 gives 5e-4 s.
    return kDwell[std::clamp(speed, 0, 5)];
}

std::string EstimatedTimeText(const CVQVar& params) {
    int32_t a = params["Accu"];
    // The time is per pass group, and continuous running (0) is counted as a single pass.
    if (a < 2) a = 1;
    double t = a * DwellTime(params["Speed"]);
    const int32_t axes = params["Axes"];
    for (int32_t i = 0; i < 3; ++i) {
        const int32_t size = params["Size"][i];
        if ((axes & (1 << i)) && size > 1) t *= size;
    }
    // Example: 21 by 21 points at 2e-5 s take 0.00882 s; with this fixed 0.01 s the sum is 0.01882
    // s, shown as 20 ms because the last branch rounds to tens.
    t += 0.01;
    char text[80];
    if (t >= 4.5)
        std::snprintf(text, sizeof text, "Estimated time: %i s per image",
                      static_cast<int>(std::min(t + 0.5, static_cast<double>(INT32_MAX))));
    else if (t >= 0.95)
        std::snprintf(text, sizeof text, "Estimated time: %.1f s per image", t + 0.05);
    else
        std::snprintf(text, sizeof text, "Estimated time: %i ms per image",
                      static_cast<int>(t * 100 + 0.5) * 10);
    return text;
}

int32_t BuildImagingPanel(void* object, intptr_t widger, intptr_t, CVQStatus* ctx) {
    auto& d = *static_cast<CVQDetector*>(object);
    // No module lock: the grid fields are the GUI thread's alone, and a pass
    // never waits for a running scan.
    CVQPanelWriter p(reinterpret_cast<IVQWidger*>(widger), ctx, KtvModule().Key(), object);
    ChannelChooser(p, d, ctx);
    // The channel chooser is drawn in either mode. It has closed what it opened, so the pass can
    // end here.
    if (static_cast<int32_t>(KtvConfig(ctx)["Mode"]) != 0) return 0;
    // The frame's expander: in its title row, or where the skin puts
    // expanders on the left, at the end of the start buttons' row.
    p.SetCurrentFrame(kFrame);
    const CVQVar word = p.WidgetState(kFrame);
    word.SetDefault(int32_t{0x80400});
    const auto stored = static_cast<uint32_t>(static_cast<int32_t>(word));
    p.Add(VQW_KIND_FRAME, kFrame, &word, (stored & 0x10400u) | 0x88000u, 1);
    p.Open();
    TitleExpander(p, word, ctx);
    p.Close();
    p.Open();
    GridRows(p, d, ctx);
    SpeedRow(p, ctx);
    // Has to follow GridRows: KeepGrid may have changed a Size in this same pass, and the estimate
    // reads it from the tree.
    p.Label(EstimatedTimeText(KtvParams(ctx)).c_str());
    p.Grid(899, 0x40000005, 100);
    StartButtons(p, 0x80010, "Trianglesm", "Start real time display", "Circlesm", "Start image acquisition");
    if (CVQPanelWriter::SkinMode(ctx) & VQ_SKIN_LEFT_EXPANDERS)
        p.Add(VQW_KIND_COLLAPSE, nullptr, &word, 0x80000, 0, 0, "Plus");
    p.Close();
    p.Close();
    return 0;
}

int32_t BuildExtraPanel(void* object, intptr_t widger, intptr_t, CVQStatus* ctx) {
    auto& d = *static_cast<CVQDetector*>(object);
    CVQPanelWriter p(reinterpret_cast<IVQWidger*>(widger), ctx, KtvModule().Key(), object);
    // Added as unsigned numbers, where an overflow wraps around instead of being undefined.
    const int32_t key = static_cast<int32_t>(static_cast<uint32_t>(KtvModule().Key()) +
                                             static_cast<uint32_t>(d.extraMapIndex));
    const std::string name = ConfigRoot(ctx)["Common"]["Temp"]["ExtraMaps"][key]["Name"].GetString().c_str();
    p.Add(VQW_KIND_LINK, name.c_str(), nullptr, 0x200000);
    Plain(p);
    p.Open();
    p.Add(VQW_KIND_COMMAND_POPUP, nullptr, nullptr, 0x1000, 1);
    p.Open();
    p.Grid(929, 0, 3);
    p.Label("Acq.time");
    // Every extra block edits this same node, so the time is common to all extra channels.
    const CVQVar time = KtvParams(ctx)["ExtraTime"];
    p.Add(VQW_KIND_EDIT, nullptr, &time, 0x8000001, 5);
    Plain(p);
    p.Label("s");
    p.Close();
    p.Close();
    p.Close();
    // Each call draws one block and moves on to the next: with three extras the index runs 0, 1,
    // 2, 0. The names fit as long as the hook is called once per extra. The test also keeps a
    // count of 0 out of the remainder.
    if (d.extraCount > 1) d.extraMapIndex = (d.extraMapIndex + 1) % d.extraCount;
    return 0;
}

int32_t BuildTopBar(void* object, intptr_t widger, intptr_t, CVQStatus* ctx) {
    if (static_cast<int32_t>(KtvConfig(ctx)["Mode"]) != 0) return 0;
    CVQPanelWriter p(reinterpret_cast<IVQWidger*>(widger), ctx, KtvModule().Key(), object);
    uint32_t flags = 0x80011;
    // While bit 2 of the state flags is set, both buttons carry 0x100, the flag that GridRows
    // gives the fields of an unticked axis.
    if (KtvRoot()->RootCall(VQR_STATE_FLAGS, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr) & 2) flags |= 0x100;
    StartButtons(p, flags, "RtdKTV", "Start KTV real time display", "AcqKTV", "Start KTV acquisition");
    return 0;
}
