// The module's panels: the set-up panel and the start button of the
// acquisition tab, and the plate tab with its menus and status row.

#include <cstdio>
#include <cstring>

#include "multiwell.h"
#include "multiwell_view.h"
#include "platform/ui/ui_constants.h"
#include "platform/ui/window.h"
#include "platform/os/clock.h"
#include "sdk/name_key.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_widget_kinds.h"

namespace {

// Draws the set-up panel, the start button and the plate tab, writing their widgets anew from the
// parameters and m_nState on each build. Buttons and menu entries are bound to OperProc, which
// hands code and param to CVQManager::Oper. The set-up panel also compares parameter stamps with
// those of its last build, to drop an outdated alignment or hidden-well list. The plate tab copies
// the plate's geometry into m_Plate for the view and finds the clicked well from the same
// structure.
constexpr uint32_t kOnCallThread = 0x10;
constexpr uint32_t kDisabled = 0x100;

int32_t OperProc(void* object, int32_t code, int32_t param, CVQStatus* ctx) {
    return static_cast<CVQManager*>(object)->Oper(code, param, ctx);
}

// The text has to match the code bound beside it. A code without a case gets the text of
// VQI_MW_RUN, so a new button command needs its own entry here.
const char* CommandText(int32_t code) {
    switch (code) {
        case VQI_MW_OPEN: return "&CVQManager::Oper,GetParam_(VQI_MW_OPEN),GetParam_()";
        case VQI_MW_SAVE: return "&CVQManager::Oper,GetParam_(VQI_MW_SAVE),GetParam_()";
        case VQI_MW_IMPORT: return "&CVQManager::Oper,GetParam_(VQI_MW_IMPORT),GetParam_()";
        case VQI_MW_LOAD: return "&CVQManager::Oper,GetParam_(VQI_MW_LOAD),GetParam_()";
        case VQI_MW_SETUP: return "&CVQManager::Oper,GetParam_(VQI_MW_SETUP),GetParam_()";
        case VQI_MW_ALIGN: return "&CVQManager::Oper,GetParam_(VQI_MW_ALIGN),GetParam_()";
        default: return "&CVQManager::Oper,GetParam_(VQI_MW_RUN),GetParam_()";
    }
}

bool Busy(const CVQManager& m, CVQStatus* ctx) { return (m.CoreState(ctx) & 2) != 0; }

// The order of the entries matters: the marker combo lists "0" to "3" in sequence, and its node is
// read back as the number of markers.
void Combo(CVQPanelWriter& w, const CVQVar& node, std::initializer_list<const char*> entries) {
    w.Add(VQW_KIND_COMBO, nullptr, &node, 0x8000001, -1);
    w.NoCommand();
    w.Open();
    for (const char* e : entries) w.Label(e);
    w.Close();
}

void Edit(CVQPanelWriter& w, const CVQVar& node, int32_t value = 0, uint32_t flags = 0x8000001) {
    w.Add(VQW_KIND_EDIT, nullptr, &node, flags, value);
    w.NoCommand();
}

// The status row's remaining time.
std::string Remaining(int32_t t) {
    char text[32];
    // Gives "59 sec." for 59, "1:15." for 75 and "1:02:05." for 3725.
    if (t < 60)
        std::snprintf(text, sizeof text, "%i sec.", t);
    else if (t < 3600)
        std::snprintf(text, sizeof text, "%i:%02i.", t / 60, t % 60);
    else
        std::snprintf(text, sizeof text, "%i:%02i:%02i.", t / 3600, (t / 60) % 60, t % 60);
    return text;
}

}  // namespace

int32_t CVQManager::BuildStartButton(IVQWidger* widger, CVQStatus* ctx) {
    CVQPanelWriter w(widger, ctx, Key(), this);
    // Only an aligned plate with no acquisition under way can start a run.
    const uint32_t off = Busy(*this, ctx) || m_nState.load() != VQ_MW_ALIGNED ? kDisabled : 0;
    w.Add(VQW_KIND_IMAGE, nullptr, nullptr, 0x8011 | off, 0, 0, "AcqMW", "Start MultiWell acquisition");
    w.Bind(OperProc, VQI_MW_RUN, 0, CommandText(VQI_MW_RUN));
    return 0;
}

// Writes the widgets first and then brings the parameters and the module state in line with what
// was edited. That second part leaves early when nothing has changed since the last build.
int32_t CVQManager::BuildSetupPanel(IVQWidger* widger, CVQStatus* ctx) {
    CVQPanelWriter w(widger, ctx, Key(), this);
    const CVQVar params = Params(ctx);
    const int32_t state = m_nState.load();
    const bool busy = Busy(*this, ctx);
    // B is for buttons that move the stage or open the wizard, so they are greyed during an
    // acquisition and in states other than idle and aligned. D greys the whole frame, and only
    // from VQ_MW_RUNNING upwards.
    const uint32_t B = kOnCallThread | (busy || (state != VQ_MW_IDLE && state != VQ_MW_ALIGNED) ? kDisabled : 0);
    const uint32_t D = state >= VQ_MW_RUNNING ? kDisabled : 0;
    auto button = [&](const char* text, uint32_t flags, const char* tip, int32_t code) {
        w.Add(VQW_KIND_BUTTON, text, nullptr, flags, 0, 0, nullptr, tip);
        w.Bind(OperProc, code, 0, CommandText(code));
    };
    // Read once before the marker combos are written, so the Align button, the marker rows and the
    // alignment check at the end of one build agree.
    const int32_t refs = params["Align"]["Refs"];

    const CVQVar widgets = CurrentRoot(ctx)["Widgets"][Key()];
    w.SetCurrentFrame("MultiWell");
    const CVQVar frame = widgets["MultiWell"];
    frame.SetDefault(state >= VQ_MW_RUNNING ? 0x500 : 0x400);
    // Read after the default is set, so a frame without stored flags starts from that default.
    // Only the masked bits of the stored value are carried over.
    const int32_t F = frame;
    w.Add(VQW_KIND_FRAME, "MultiWell", &frame, (F & 0x10010400) | D | 0x8000, 1);
    // The first Open and Close pair holds the frame's collapse mark, the second its content, so
    // the pair is needed even when no mark is written.
    w.Open();
    const bool left = (CVQPanelWriter::SkinMode(ctx) & VQ_SKIN_LEFT_EXPANDERS) != 0;
    if (!left) w.Add(VQW_KIND_COLLAPSE, nullptr, &frame, 0x80004, 0, 0, "Plus");
    w.Close();
    w.Open();
    w.Grid(151, 0, 2);
    button(" Unload ", B | 1, "Move XY stage to MW plate (un)load position", VQI_MW_LOAD);
    // Without markers there is nothing for the user to align by, and the stamp check at the end of
    // this method runs PlateWizard itself.
    button("  Align  ", B | 1 | (refs > 0 ? 0 : kDisabled), "Align MW plate position", VQI_MW_ALIGN);
    w.Close();
    if (static_cast<int32_t>(params["Progress"]) > 0) {
        w.Grid(159, 0, 1);
        const CVQVar progress = params["Progress"];
        w.Add(VQW_KIND_PROGRESS, nullptr, &progress, 0);
        w.Close();
    }
    w.Grid(164, 0, 2);
    const std::string instrument = multiwell::InstrumentPositionName(Root(), ctx);
    // At this instrument position the mode isn't offered and is set back to 0, so a choice made at
    // another position doesn't stay in force unseen.
    if (strcasecmp(instrument.c_str(), "Trucal") != 0) {
        w.Label("Acq. mode");
        Combo(w, params["AcqMode"], {"Single spectrum", "Average spectrum x9", "Average spectrum x25"});
    } else {
        params["AcqMode"] = 0;
    }
    w.Add(VQW_KIND_LINK, "Configuration", nullptr, 0, 0, 0, nullptr, "New plate configuration");
    w.NoCommand();
    w.Open();
    // The popup edits the same parameter nodes as the "Plate setup" frame further down, so a
    // change in one shows in the other.
    w.Add(VQW_KIND_COMMAND_POPUP, nullptr, nullptr, 0x1000, 1);
    w.Open();
    w.Grid(175, 0, 2);
    w.Label("Name");
    Edit(w, params["Name"], 8);
    // The defaults come before the edits that show them, so a new configuration starts as 4 by 4.
    params["H"].SetDefault(4);
    params["W"].SetDefault(4);
    w.Label("No. of rows");
    Edit(w, params["H"]);
    w.Label("No. of columns");
    Edit(w, params["W"]);
    w.Label("Well shape");
    Combo(w, params["Shape"], {"Circle", "Rectangle"});
    w.Label("No. of markers");
    Combo(w, params["Align"]["Refs"], {"0", "1", "2", "3"});
    w.Close();
    button("Plate Dimensions Wizard", B, nullptr, VQI_MW_SETUP);
    w.Close();
    w.Close();
    w.NextOptions(2048);
    params["Name"].SetDefault(u"");
    Edit(w, params["Name"]);
    w.Label(nullptr);
    w.Grid(188, 0, 4);
    const int32_t active = ctx->m_nCurrData ? ctx->m_nCurrData : CurrentRoot(ctx)["ActData"].Get(-1);
    const CVQVar data = CurrentRoot(ctx)["Datas"][active];
    // Import is enabled only for existing data that carries an "MW" table.
    const bool table = data.Exists() && data["Tables"]["MW"].Exists();
    auto image = [&](const char* name, const char* tip, uint32_t flags, int32_t code) {
        w.Add(VQW_KIND_IMAGE, nullptr, nullptr, flags, 0, 0, name, tip);
        w.Bind(OperProc, code, 0, CommandText(code));
    };
    image("Import", "Import plate configuration from data", table ? 0 : kDisabled, VQI_MW_IMPORT);
    image("Open", "Load plate configuration", 0, VQI_MW_OPEN);
    image("Save", "Save plate configuration", 0, VQI_MW_SAVE);
    w.Close();
    w.Close();

    w.SetCurrentFrame("Plate setup");
    const CVQVar setupFrame = widgets["Plate setup"];
    setupFrame.SetDefault(0x80400);
    const int32_t P = setupFrame;
    w.Add(VQW_KIND_FRAME, "Plate setup", &setupFrame, (P & 0x10010400) | 0x88000, 1);
    w.Open();
    w.Add(VQW_KIND_COLLAPSE, nullptr, &setupFrame, left ? 0x80005 : 0x80004, 0, 0, "Plus");
    w.Close();
    w.Open();
    w.Grid(199, 0, 2);
    w.Label("No. of rows", 0x200000);
    Edit(w, params["H"]);
    w.Label("No. of columns", 0x200000);
    Edit(w, params["W"]);
    w.Label("Well shape", 0x200000);
    Combo(w, params["Shape"], {"Circle", "Rectangle"});
    w.Label("No. of markers", 0x200000);
    Combo(w, params["Align"]["Refs"], {"0", "1", "2", "3"});
    w.Close();
    w.Grid(206, 0, 2);
    w.Label("Plate dimensions, mm  ");
    button(" Wizard ", B, nullptr, VQI_MW_SETUP);
    w.Close();
    w.Grid(211, (1u << 30) | 1, 4);
    for (const char* head : {" ", "X", "Y", "Z"}) w.Add(VQW_KIND_SMALL_LABEL, head);
    // Writes one line of the four-column grid. Spacing and well size have only X and Y, so the
    // third cell gets an empty label; without it the following rows would slip a column.
    auto row = [&](const char* label, const CVQVar& node, int32_t cells, double init) {
        w.Label(label);
        for (int32_t k = 0; k < 3; ++k) {
            if (k < cells) {
                node[k].SetDefault(init);
                Edit(w, node[k], 0, 0x8000000);
                w.Size(7);
            } else {
                w.Label(nullptr);
            }
        }
    };
    row("Spacing", params["Spacing"], 2, 10.0);
    row("Well size", params["WellSize"], 2, 9.0);
    row("1st well", params["Align"]["Org"], 3, 0.0);
    for (int32_t i = 0; i < std::min(refs, 3); ++i) {
        char label[32];
        if (refs == 1)
            std::snprintf(label, sizeof label, "Marker");
        else
            std::snprintf(label, sizeof label, "Marker %i", i + 1);
        row(label, params["Align"]["Ref"][i], 3, 0.0);
    }
    row("Load", params["Load"], 3, 0.0);
    w.Close();
    w.Close();
    w.Close();

    // Keep the module state consistent with what the user edited.
    if (static_cast<int32_t>(params["W"]) < 1) params["W"] = 1;
    // Wells are addressed by these numbers from here on, so the typed values are held within 1 and
    // the limits before they are used.
    if (static_cast<int32_t>(params["W"]) > multiwell::kMaxColumns)
        params["W"] = multiwell::kMaxColumns;
    if (static_cast<int32_t>(params["H"]) < 1) params["H"] = 1;
    if (static_cast<int32_t>(params["H"]) > multiwell::kMaxRows) params["H"] = multiwell::kMaxRows;
    // Taken after the limits were applied, so that a corrected value isn't seen as a fresh edit at
    // the next build.
    const int32_t stamp = params.GetStamp();
    if (stamp == m_nParamStamp) return 0;
    Locals(ctx)["Modif"] = 1;
    m_nParamStamp = stamp;
    // The alignment data has a stamp of its own, so a change of spacing or well size alone doesn't
    // cost the user the alignment.
    const int32_t alignStamp = params["Align"].GetStamp();
    if (alignStamp != m_nAlignStamp) {
        m_nAlignStamp = alignStamp;
        if (refs <= 0) {
            // With no markers the plate can be aligned at once without the user, unless an
            // alignment or a run is going on. With markers, a change to the alignment data sends
            // an aligned plate back to idle.
            if (m_nState.load() != VQ_MW_ALIGNING && m_nState.load() < VQ_MW_RUNNING) PlateWizard(0, ctx);
        } else if (m_nState.load() == VQ_MW_ALIGNED) {
            m_nState = VQ_MW_IDLE;
            m_nFillLevel = 0;
        }
    }
    const int32_t W = params["W"], H = params["H"];
    if (W == m_nColumns && H == m_nRows) return 0;
    // Hidden wells are stored by index, and a new width gives an index to another well: 6 is B3 on
    // a plate 4 wide but B1 on one 6 wide. The list is therefore dropped, not converted.
    SkipList(ctx).Remove(1);
    m_nHidden = 0;
    m_nColumns = W;
    m_nRows = H;
    params["Redraw"] += 1;
    // The Redraw count just changed the parameters, so the stamp is taken again to keep the next
    // build from treating that as an edit.
    m_nParamStamp = params.GetStamp();
    return 0;
}

// The geometry, the view and the menu are handled only while the host window is visible; the
// status row is written either way.
int32_t CVQManager::BuildPlateTab(IVQWidger* widger, CVQStatus* ctx) {
    CVQPanelWriter w(widger, ctx, Key(), this);
    const CVQVar params = Params(ctx);
    const bool busy = Busy(*this, ctx);
    const int32_t state = m_nState.load();
    w.Identity(0x5E7);
    w.Add(VQW_KIND_GRID, "MultiWell", nullptr, 0x8003, 1);
    w.Open();
    const auto host = static_cast<HWND>(w.Add(VQW_KIND_HOST, nullptr, nullptr, 3));
    CVQPlate& plate = m_Plate;
    plate.viewShown = host != 0 && kestrola::ui::IsWindowVisible(host);
    if (plate.viewShown.load()) {
        plate.ctx = ctx;
        // No larger than the plate the set-up panel holds, also before it
        // has seen a parameter file beyond that size.
        plate.columns = std::min<int32_t>(params["W"], multiwell::kMaxColumns);
        plate.rows = std::min<int32_t>(params["H"], multiwell::kMaxRows);
        plate.shape = params["Shape"];
        // Set before the reads below, since the tab may be built before the set-up panel has given
        // these nodes a value.
        for (int32_t k = 0; k < 2; ++k) {
            params["Spacing"][k].SetDefault(10.0);
            params["WellSize"][k].SetDefault(9.0);
        }
        // Millimetres become thousandths here, so 10.0 is held as 10000, the scale VQI_MW_MOVE
        // uses when it turns pixels into distance.
        plate.spacingX = static_cast<double>(params["Spacing"][0]) * 1000;
        plate.spacingY = static_cast<double>(params["Spacing"][1]) * 1000;
        plate.sizeX = static_cast<double>(params["WellSize"][0]) * 1000;
        plate.sizeY = static_cast<double>(params["WellSize"][1]) * 1000;
        OnIdle(0, 0, ctx);
        const int32_t stamp = params.GetStamp();
        const HWND view = multiwell::PlateViewWindow(*this, host);
        // A full repaint only when the parameters changed since the last build, which is why
        // renaming and hiding count up "Redraw".
        if (view && stamp != m_nTabStamp)
            kestrola::ui::RedrawWindow(view, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        m_nTabStamp = stamp;
        // The menu of the place last clicked: only a view that is shown
        // takes clicks, so a hidden tab declares the status row alone.
        const auto px = static_cast<int32_t>(plate.pitchX), py = static_cast<int32_t>(plate.pitchY);
        // Integer division rounds towards zero, which would put a click just left of the plate in
        // column 0. Adding 100 pitches first keeps the dividend positive near the plate: with
        // pitch 40, origin 20 and a click at 10, 3990 / 40 - 100 gives -1. The lower bound of 1
        // covers a pitch of zero.
        const int32_t c = (px * 100 - static_cast<int32_t>(plate.originX) + static_cast<int32_t>(plate.clickX)) /
                              std::max(px, 1) - 100;
        const int32_t r = (py * 100 - static_cast<int32_t>(plate.originY) + static_cast<int32_t>(plate.clickY)) /
                              std::max(py, 1) - 100;
        const int32_t W = plate.columns, H = plate.rows;
        w.Add(VQW_KIND_CONTEXT_POPUP, nullptr, nullptr,
              0x101000 | (busy || state >= VQ_MW_RUNNING ? kDisabled : 0), 1);
        w.Open();
        auto entry = [&](const char* text, int32_t code, int32_t param, int32_t layout, const char* command) {
            w.Add(VQW_KIND_MENU_ENTRY, text);
            w.Bind(OperProc, code, param, command);
            w.Open();
            w.Grid(layout, (1u << 30) | 2, 100);
            w.Label(nullptr, 0x200000);
            w.Separator(2);
            w.Close();
            w.Label(text, 0x10000);
            w.Close();
        };
        // Counts the hidden wells of one column over its H rows, or of one row over its W columns,
        // so the menu offers only the entries that would change something.
        auto hiddenIn = [&](bool column, int32_t i) {
            int32_t hidden = 0;
            if (!SkipList(ctx).Exists()) return 0;
            for (int32_t j = 0; j < (column ? H : W); ++j)
                hidden += IsWellHidden(column ? i + j * W : i * W + j, ctx);
            return hidden;
        };
        auto renameEntry = [&](bool column, int32_t i) {
            w.Grid(column ? 0x652 : 0x672, 0, 2);
            // Counts from 1 in the half that applies and leaves the other 0: column 2 gives 3, row
            // 1 gives 131072. The first row or column therefore never gives 0, which would restore
            // all the names.
            const int32_t param = column ? (i + 1) & 0xFFFF : (i + 1) << 16;
            const char* command = column ? "&CVQManager::Oper,GetParam_(VQI_MW_NAME),GetParam_((((0)<<16)|((i+1)&0xFFFF)))"
                                         : "&CVQManager::Oper,GetParam_(VQI_MW_NAME),GetParam_((((j+1)<<16)|((0)&0xFFFF)))";
            entry("Rename to", VQI_MW_NAME, param, column ? 0x654 : 0x674, command);
            // The name is filled in only on the first build after the menu opens; doing it on each
            // build would overwrite what the user is typing. The exchange reads the flag and
            // clears it in one step.
            if (plate.menuOpened.exchange(0)) {
                const std::string d = column ? DefaultWellName(-1, i) : DefaultWellName(i, -1);
                const std::string renamed = RenameList(ctx)[GetHash(d.c_str())].GetString().c_str();
                Locals(ctx)["NewName"] = (renamed.empty() ? d : renamed).c_str();
            }
            const CVQVar typed = Locals(ctx)["NewName"];
            w.Add(VQW_KIND_EDIT, nullptr, &typed, 0x8000000, 7);
            // Bound to the same command as the entry above, so finishing the edit and clicking
            // "Rename to" both rename.
            w.Bind(OperProc, VQI_MW_NAME, param, command);
            w.Size(15);
            w.Close();
        };
        if (c >= 0 && c < W && r >= 0 && r < H) {
            // The move codes count wells from 0, show and hide from 1. For column 2 and row 1,
            // move is 65538 and mark is 131075.
            const int32_t move = (r << 16) | (c & 0xFFFF), mark = ((r + 1) << 16) | ((c + 1) & 0xFFFF);
            // Finding a well with the stage needs an aligned plate, so the two moves are left out
            // in other states.
            if (state == VQ_MW_ALIGNED) {
                entry("Move to well center", VQI_MW_CENTR, move, 0x62D,
                      "&CVQManager::Oper,GetParam_(VQI_MW_CENTR),GetParam_((((j)<<16)|((i)&0xFFFF)))");
                entry("Move to this position", VQI_MW_MOVE, move, 0x62E,
                      "&CVQManager::Oper,GetParam_(VQI_MW_MOVE),GetParam_((((j)<<16)|((i)&0xFFFF)))");
                w.Separator(1);
            }
            if (IsWellHidden(r * W + c, ctx))
                entry("Show well", VQI_MW_SHOW, mark, 0x63B,
                      "&CVQManager::Oper,GetParam_(VQI_MW_SHOW),GetParam_((((j+1)<<16)|((i+1)&0xFFFF)))");
            else
                entry("Hide well", VQI_MW_HIDE, mark, 0x63F,
                      "&CVQManager::Oper,GetParam_(VQI_MW_HIDE),GetParam_((((j+1)<<16)|((i+1)&0xFFFF)))");
            // A partly hidden plate gets both this entry and the next; a plate wholly shown or
            // wholly hidden gets only the one that has an effect.
            if (m_nHidden.load() < W * H)
                entry("Hide all wells", VQI_MW_HIDE, 0, 0x643,
                      "&CVQManager::Oper,GetParam_(VQI_MW_HIDE),GetParam_((((0)<<16)|((0)&0xFFFF)))");
            if (m_nHidden.load() > 0)
                entry("Show all wells", VQI_MW_SHOW, 0, 0x647,
                      "&CVQManager::Oper,GetParam_(VQI_MW_SHOW),GetParam_((((0)<<16)|((0)&0xFFFF)))");
        } else if (c >= 0 && c < W && r == H) {
            // One step below the last row stands for a whole column, and one step left of the
            // first column for a whole row.
            renameEntry(true, c);
            // The param of 0 clears every rename on the plate, not just the one of this column.
            entry("Restore default names", VQI_MW_NAME, 0, 0x65E, "&CVQManager::Oper,GetParam_(VQI_MW_NAME),GetParam_()");
            w.Separator(1);
            const int32_t hidden = hiddenIn(true, c);
            if (hidden < H)
                entry("Hide column", VQI_MW_HIDE, (c + 1) & 0xFFFF, 0x662,
                      "&CVQManager::Oper,GetParam_(VQI_MW_HIDE),GetParam_((((0)<<16)|((i+1)&0xFFFF)))");
            if (hidden > 0)
                entry("Show column", VQI_MW_SHOW, (c + 1) & 0xFFFF, 0x666,
                      "&CVQManager::Oper,GetParam_(VQI_MW_SHOW),GetParam_((((0)<<16)|((i+1)&0xFFFF)))");
        } else if (c == -1 && r >= 0 && r < H) {
            renameEntry(false, r);
            entry("Restore default names", VQI_MW_NAME, 0, 0x67E, "&CVQManager::Oper,GetParam_(VQI_MW_NAME),GetParam_()");
            w.Separator(1);
            const int32_t hidden = hiddenIn(false, r);
            if (hidden < W)
                entry("Hide row", VQI_MW_HIDE, (r + 1) << 16, 0x682,
                      "&CVQManager::Oper,GetParam_(VQI_MW_HIDE),GetParam_((((j+1)<<16)|((0)&0xFFFF)))");
            if (hidden > 0)
                entry("Show row", VQI_MW_SHOW, (r + 1) << 16, 0x686,
                      "&CVQManager::Oper,GetParam_(VQI_MW_SHOW),GetParam_((((j+1)<<16)|((0)&0xFFFF)))");
        } else if (!(r < 0 && c >= 0 && c < W)) {
            // Clicks elsewhere around the plate get the plate-wide commands. Straight above it no
            // branch applies and the popup stays empty.
            if (static_cast<int32_t>(params["Align"]["Refs"]) < 1)
                entry("Align plate", VQI_MW_ALIGN, 0, 0x690, "&CVQManager::Oper,GetParam_(VQI_MW_ALIGN),GetParam_()");
            entry("Move to load position", VQI_MW_LOAD, 0, 0x692, "&CVQManager::Oper,GetParam_(VQI_MW_LOAD),GetParam_()");
        }
        w.Close();
    }

    // The status row.
    w.Grid(0x696, 1, 5);
    w.Property(VQWP_COLOURS, 0xFFFFFF, 0xC89050);
    auto style = [&] { w.Property(VQWP_COLOURS, 0xFFFFFF, 0xC89050); };
    auto light = [&](const char* name) {
        w.NextOptions(14);
        w.Add(VQW_KIND_LABEL, nullptr, nullptr, 0, 0, 0, name);
        w.NoCommand();
        style();
    };
    auto label = [&](const char* text, uint32_t flags = 0) {
        w.Label(text, flags);
        style();
    };
    auto button = [&](const char* text, const char* tip, int32_t code) {
        w.Add(VQW_KIND_BUTTON, text, nullptr, kOnCallThread, 0, 0, nullptr, tip);
        w.Bind(OperProc, code, 0, CommandText(code));
        style();
    };
    const int32_t refs = params["Align"]["Refs"];
    if (state == VQ_MW_RUNNING) {
        // The module's own run is tested before `busy`, so it is never reported as another
        // acquisition.
        light("CyanRound");
        label("MultiWell acquisition");
        const uint32_t end = m_nEndTick.load();
        // An end tick of 0 means there is no estimate. Adding 900 rounds up nearly every started
        // second: 4200 ms left gives 5, 4050 gives 4. Once the estimate has passed, t is no longer
        // positive and the row says "in progress".
        const int32_t t = end ? (kestrola::os::tickDiff(end, kestrola::os::tickCount()) + 900) / 1000 : 0;
        if (end && t > 0) {
            label("time remaining");
            label(Remaining(t).c_str());
            w.Size(10);
        } else {
            label("in progress");
        }
        if (static_cast<int32_t>(params["Progress"]) > 0) {
            const CVQVar progress = params["Progress"];
            w.Add(VQW_KIND_PROGRESS, nullptr, &progress, 1);
            style();
        }
    } else if (busy) {
        light("RedRound");
        // No buttons here, since the stage belongs to the other acquisition until it ends.
        label(" Other acquisition in progress - MultiWell not available");
    } else if (state == VQ_MW_IDLE) {
        light("RedRound");
        label(" Plate not aligned", 1);
        button("  Align  ", "Align MW plate position", VQI_MW_ALIGN);
    } else if (state == VQ_MW_ALIGNED) {
        light("GreenRound");
        // A plate without markers was never aligned by the user, so the row calls it ready and
        // leaves the Align button out.
        label(refs > 0 ? " Plate aligned" : " Ready", 1);
        button(" Unload ", "Move XY stage to MW plate (un)load position", VQI_MW_LOAD);
        if (refs > 0) button("  Align  ", "Align MW plate position", VQI_MW_ALIGN);
    } else if (state == VQ_MW_ALIGNING) {
        light("OrangeRound");
        label(" Alignment in progress");
    } else if (state == VQ_MW_MOVING) {
        light("OrangeRound");
        label(" Stage moving");
    }
    // Closes the status row's grid and then the tab's outer grid; the popup was closed inside its
    // own block, so these two fit a hidden tab as well.
    w.Close();
    w.Close();
    return 0;
}
