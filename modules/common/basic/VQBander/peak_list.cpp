// The peak table at the end of the peak panel, or in a floating window of its
// own: one row per peak, for each parameter its value, fix and map flags and
// limits as chosen, 35 rows a page; and the formula variable table of the
// "Functions" frame.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "modules/common/basic/VQBander/panel_writer.h"
#include "sdk/vq_codes.h"

namespace {

// Lays out the peak table and the variable table as widget calls on a CVQPanelWriter, with the
// cells tied to nodes of the variable tree. BuildPeakTable lists the parameter names into the
// module, picks columns and page, lets PlacePeakTable choose between a floating window and a
// docked frame, and ends with check boxes that write the column bits it read. BuildVariableTable
// gathers the formulas in use into a working list and runs the same name listing on it. The frame
// helpers leave a contents group open that BuildPeakTable closes, so changes to openings and
// closings must be made together.
const char* LongName(const char* name) {
    struct Entry {
        const char* name;
        const char* text;
    };
    for (const Entry& e : {Entry{"a", "Amplitude"}, Entry{"w", "Width"}, Entry{"p", "Position"},
                           Entry{"g", "Gauss/Lorentz ratio"}, Entry{"ar", "Area"}})
        if (!strcasecmp(name, e.name)) return e.text;
    return nullptr;
}

constexpr const char* kColumnCaptions[5] = {nullptr, "Fix", "Map", "Min", "Max"};

// Leaves the contents group open, so the caller owes one Close per call. Only three bits of the
// stored state reach the frame flags: the default 0x80400 masked with 0x10010400 leaves 0x400, and
// the fixed bits make it 0x88400.
void FrameHeader(CVQPanelWriter& p, const CVQVar& state, const char* name, uint32_t mode) {
    state.SetDefault(0x80400);
    p.SetCurrentFrame(name);
    p.Add(VQW_KIND_FRAME, name, &state,
          (static_cast<uint32_t>(static_cast<int32_t>(state)) & 0x10010400u) | 0x88000u, 1);
    p.Open();
    p.Add(VQW_KIND_COLLAPSE, nullptr, &state, (mode & 0x1) ? 0x80005 : 0x80004, 0, 0, "Plus");
    p.Close();
    p.Open();
}

// Reports its choice through the two out parameters, because the return value is 0 on every path.
// On success a scroll area has just been added inside an open contents group, and the caller opens
// the scroll area and later closes both.
int32_t PlacePeakTable(CVQPanelWriter& p, uint8_t* ownFrame, uint32_t* captionFlags,
                       CVQStatus* ctx) {
    // Leaving here keeps *ownFrame and *captionFlags as the caller set them. BuildPeakTable starts
    // ownFrame at 1, so it then builds the frame and scroll area itself.
    if (BanderRoot()->RootCall(VQR_VERSION, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr) <= 0)
        return 0;
    *ownFrame = 0;
    const CVQVar params = ModuleParams(ctx);
    const CVQVar widgets = (*ctx->m_pCurrVars)["Widgets"][BanderKey()];
    const CVQVar scroll = widgets["BandsScroll"];
    const uint32_t mode = PanelModeWord(ctx);
    if (static_cast<int32_t>(params["PeakTMode"]) & 0x1) {
        p.Add(VQW_KIND_LINK, "Init peak table size and position");
        // The cast from the writer's untyped object pointer holds only if the writer was made with
        // the CVQPeaker itself, as BuildPeakTable does.
        p.BindTo(&static_cast<CVQPeaker*>(p.Object())->m_Beter, CVQBeter::Oper, 1, 0,
                 "&CVQBeter::Oper,GetParam_(1),GetParam_()");
        *captionFlags = 0;
        const CVQVar window = widgets["SmPeaks"];
        // Read before the window is declared, so the answer reflects the node as it was before
        // this build. Only a window without a stored node gets the starting size of 33 by 16.
        const bool placed = window.Exists();
        p.Add(VQW_KIND_FLOATING, "Peaks", &window, 0x800003, 1);
        p.BindTo(&static_cast<CVQPeaker*>(p.Object())->m_Beter, CVQBeter::Oper, 0, 0,
                 "&CVQBeter::Oper,GetParam_(),GetParam_()");
        if (!placed) p.Property(VQWP_SIZE, 33, 16);
        p.Open();
        p.Add(VQW_KIND_SCROLL, nullptr, &scroll, 3, 3);
    } else {
        const CVQVar state = widgets["Peak table"];
        state.SetDefault(0x80400);
        p.SetCurrentFrame("Peak table");
        p.Add(VQW_KIND_FRAME, "Peak table", &state,
              (static_cast<uint32_t>(static_cast<int32_t>(state)) & 0x10010400u) | 0x88000u, 1);
        p.Open();
        if (!(mode & 0x1)) p.Add(VQW_KIND_COLLAPSE, nullptr, &state, 0x80004, 0, 0, "Plus");
        p.Grid(35, kSmallMargins | 0x5, 100);
        const CVQVar tmode = params["PeakTMode"];
        // Switches bit 0x1 of PeakTMode, the bit tested at the top of the branch, so the next
        // build after a click takes the floating path.
        p.Add(VQW_KIND_TOGGLE, nullptr, &tmode, 0, 0x1, 0, "Extend", "Open as separete window");
        p.NoCommand();
        if (mode & 0x1) p.Add(VQW_KIND_COLLAPSE, nullptr, &state, 0x80000, 0, 0, "Plus");
        p.Close();
        p.Close();
        p.Open();
        p.Add(VQW_KIND_SCROLL, nullptr, &scroll, 3, 3);
        p.Property(VQWP_SIZE, 0, 16);
    }
    return 0;
}

// Names that get no row of their own in the variable table. The comparison ignores case, and the
// set includes "t", for which LongName has no text.
bool StandardName(const char* name) {
    for (const char* s : {"a", "p", "w", "g", "t", "ar"})
        if (!strcasecmp(name, s)) return true;
    return false;
}

// The formula texts last copied into the working list.
int32_t g_nVarStamp = -1;

}  // namespace

namespace {

// GetParameterNames fills one flat buffer with a stride of Width, which is then cut into cells.
// The buffer starts zeroed and all kNameCells cells are copied, so names from an earlier, longer
// list do not linger behind the new ones.
template <int32_t Width>
int32_t ListNamesInto(CVQVar& list, char (&cells)[kNameCells][Width]) {
    char names[kNameCells * Width] = {};
    int32_t listed = 0;
    BanderRoot()->GetParameterNames(&list, names, Width, kNameCells, &listed, 0, 0, nullptr);
    for (int32_t i = 0; i < kNameCells; ++i) std::memcpy(cells[i], names + i * Width, Width);
    return listed;
}

}  // namespace

int32_t ListParameterNames(CVQVar& list, char (&cells)[kNameCells][kVarNameWidth]) {
    return ListNamesInto(list, cells);
}

// The columns are counted before anything is drawn, and captions and rows then apply the same
// shown() test in the same order. This keeps each row at columns + 1 cells, the extra one being
// the peak number. The Map flag is read from owner, the other cells from data.
int32_t BuildPeakTable(IVQWidger& widger, CVQStatus* ctx, CVQPeaker& module, const CVQVar& data,
                       const CVQVar& owner) {
    if (!ctx || !ctx->m_pCurrVars) return 0;
    CVQPanelWriter p(&widger, ctx, BanderKey(), &module);
    IVQRoot* root = BanderRoot();
    CVQVar table = data["Peaks"]["Table"];
    const int32_t K = table.GetSize();
    // GetMatrixSize takes a pointer to a non-const variable, while owner is a const reference,
    // hence the local handle.
    CVQVar ownerPath = owner;
    const int32_t D =
        root->GetMatrixSize(&ownerPath, nullptr, nullptr, nullptr, nullptr, nullptr);
    const CVQVar params = ModuleParams(ctx);
    // Bit 0x200 is the one set by the "15 digits" radio button below; it adds option 8 to the
    // value and limit edits.
    const int32_t valueFlag = (static_cast<int32_t>(params["FitMode"]) & 0x200) ? 8 : 0;

    const int32_t listed = ListParameterNames(table, module.m_Names);
    module.m_nNames = listed;
    // A pending refresh builds the table once without parameter columns, leaving only the peak
    // numbers. The real count stays in m_nNames and is taken up again before the options frame.
    int32_t n = module.m_bTableRefresh ? 0 : listed;

    const CVQVar columnsOf = params["PeakList"]["Mode"];
    // Default 1 sets bit 0 only, so position, amplitude and width start with their Value column
    // and no flags or limits.
    for (const char* name : {"p", "a", "w"}) columnsOf[name].SetDefault(1);
    // Bit t of a parameter's word stands for column t: Value, Fix, Map, Min, Max. For example 27
    // (binary 11011) shows all but Map. Map also needs D above 1, whatever its bit says.
    auto shown = [&](int32_t i, int32_t t) {
        const int32_t bits = columnsOf[static_cast<const char*>(module.m_Names[i])];
        return ((bits >> t) & 1) && (t != 2 || D > 1);
    };
    int32_t columns = 0;
    for (int32_t i = 0; i < n; ++i)
        for (int32_t t = 0; t < 5; ++t) columns += shown(i, t) ? 1 : 0;

    int32_t first = 0, end = K;
    const CVQVar shiftNode = ModuleLocals(ctx)["PeakShift"];
    // The stored shift is clamped to a page start, then the first row is pulled back so the last
    // page is full. With 35 rows a page and K = 80, a shift of 90 is stored as 70, and first =
    // min(70, 45) = 45 shows rows 45 to 79. Shorter tables ignore the shift and leave it
    // unchanged.
    if (K > kMaxBand) {
        int32_t s = shiftNode;
        s = s < 0 ? 0 : std::min(s, K - (K % kMaxBand));
        shiftNode = s;
        first = std::max(std::min(s, K - kMaxBand), 0);
        end = first + kMaxBand;
    }

    uint8_t ownFrame = 1;
    uint32_t captionFlags = 1;
    PlacePeakTable(p, &ownFrame, &captionFlags, ctx);
    const uint32_t mode = PanelModeWord(ctx);
    const CVQVar widgets = (*ctx->m_pCurrVars)["Widgets"][BanderKey()];
    // Fallback for a placement that returned early. It must leave the same state as
    // PlacePeakTable, a scroll area inside an open contents group, since the code below opens and
    // closes the same groups in either case.
    if (ownFrame) {
        FrameHeader(p, widgets["Peak table"], "Peak table", mode);
        const CVQVar scroll = widgets["BandsScroll"];
        p.Add(VQW_KIND_SCROLL, nullptr, &scroll, 3, 3);
        p.Property(VQWP_SIZE, 0, 16);
    }
    p.Open();
    p.Grid(3475, 0, columns + 1);
    const bool hasPeaks = data["Peaks"].Exists();
    // Stands in the corner cell above the peak numbers, so the captions line up with their
    // columns. It also gets flag 0x10000 when no parameter columns are built.
    p.Add(VQW_KIND_IMAGE, nullptr, nullptr,
          0x80800u | (hasPeaks ? 0u : kDisabled) | (n == 0 ? 0x10000u : 0u), 0, 0, "RefreshSm",
          "Initialize peak parameters");
    p.Bind(OperPeak, VQI_PEAK_REFRESH, 0,
           "&CVQPeaker::OperPeak,GetParam_(VQI_PEAK_REFRESH),GetParam_()");
    for (int32_t i = 0; i < n; ++i)
        for (int32_t t = 0; t < 5; ++t) {
            if (!shown(i, t)) continue;
            if (t == 0)
                p.Add(VQW_KIND_SMALL_LABEL, module.m_Names[i], nullptr, captionFlags, 0, 0,
                      nullptr, LongName(module.m_Names[i]));
            else
                p.Add(VQW_KIND_SMALL_LABEL, kColumnCaptions[t], nullptr, captionFlags);
        }
    const uint32_t cellFlags = 0x8000000u | (ownFrame ? 0u : VQWF_STRETCH_X);
    for (int32_t r = first; r < end; ++r) {
        char number[16];
        // Rows are counted from 0 but shown from 1; the command still receives the zero-based r.
        std::snprintf(number, sizeof number, "%i", static_cast<int>(r + 1));
        p.Add(VQW_KIND_LINK, number);
        p.Bind(OperPeak, VQI_PEAK_SELECT, r,
               "&CVQPeaker::OperPeak,GetParam_(VQI_PEAK_SELECT),GetParam_(i)");
        const CVQVar record = table[r];
        const CVQVar ownerRecord = owner["Peaks"]["Table"][r];
        for (int32_t i = 0; i < n; ++i) {
            const char* name = module.m_Names[i];
            for (int32_t t = 0; t < 5; ++t) {
                if (!shown(i, t)) continue;
                CVQVar cell;
                switch (t) {
                    case 0:
                        cell = record[name];
                        p.Property(VQWP_NEXT_OPTION_WORDS, valueFlag);
                        p.Add(VQW_KIND_EDIT, nullptr, &cell, cellFlags, 5);
                        break;
                    case 1:
                        cell = record["Mode"][name];
                        p.Add(VQW_KIND_CHECK, nullptr, &cell, 1u << 22, 0x1);
                        break;
                    case 2:
                        // Fix and Map are two bits of "Mode" nodes with the same path below their
                        // record, 0x1 in the spectrum's own record and 0x2 in the owner's.
                        cell = ownerRecord["Mode"][name];
                        p.Add(VQW_KIND_CHECK, nullptr, &cell, 1u << 22, 0x2);
                        break;
                    default:
                        cell = record[t == 3 ? "Min" : "Max"][name];
                        p.Property(VQWP_NEXT_OPTION_WORDS, valueFlag | 0x40);
                        p.Add(VQW_KIND_EDIT, nullptr, &cell, cellFlags, 5);
                        break;
                }
                p.NoCommand();
            }
        }
    }
    if (K > kMaxBand) {
        p.Add(VQW_KIND_LABEL);
        p.Grid(3541, kSmallMargins | 0x1, 100);
        p.Add(VQW_KIND_IMAGE, nullptr, nullptr, first == 0 ? kDisabled : 0u, 0, 0, "Up",
              "Previous page");
        p.Bind(OperTable, VQI_PEAK_TABLE, -kMaxBand,
               "&CVQPeaker::Oper,GetParam_(VQI_PEAK_TABLE),GetParam_(-MaxBand)");
        p.Add(VQW_KIND_IMAGE, nullptr, nullptr, end >= K ? kDisabled : 0u, 0, 0, "Down",
              "Next page");
        p.Bind(OperTable, VQI_PEAK_TABLE, kMaxBand,
               "&CVQPeaker::Oper,GetParam_(VQI_PEAK_TABLE),GetParam_(MaxBand)");
        p.Close();
    }
    p.Close();
    p.Close();
    // The flag is cleared only after the table is built, so the reduced form lasts for one build.
    // Restoring n lets the options below list every parameter even in that build.
    if (module.m_bTableRefresh) {
        n = module.m_nNames;
        module.m_bTableRefresh = 0;
    }

    FrameHeader(p, widgets["Show options"], "Show options", mode);
    p.Grid(3557, 0, n + 1);
    p.Add(VQW_KIND_LABEL);
    for (int32_t i = 0; i < n; ++i)
        p.Add(VQW_KIND_SMALL_LABEL, module.m_Names[i], nullptr, 0, 0, 0, nullptr,
              LongName(module.m_Names[i]));
    constexpr const char* kRowNames[5] = {"Value", "Fix", "Map", "Min", "Max"};
    // Each box switches bit t of the same word that shown() tests, so a click changes the columns
    // of the next build. The Map row stays visible but disabled while D is 1 or less.
    for (int32_t t = 0; t < 5; ++t) {
        const uint32_t off = (t == 2 && D <= 1) ? kDisabled : 0u;
        p.Add(VQW_KIND_LABEL, kRowNames[t], nullptr, off);
        for (int32_t i = 0; i < n; ++i) {
            const CVQVar bits = columnsOf[static_cast<const char*>(module.m_Names[i])];
            p.Add(VQW_KIND_CHECK, nullptr, &bits, (1u << 22) + 1 + off, 1 << t);
            p.NoCommand();
        }
    }
    p.Close();
    p.Grid(3581, kSmallMargins | 0x1, 100);
    p.Add(VQW_KIND_LABEL, "Precision");
    const CVQVar fitMode = params["FitMode"];
    const char* refresh = "&CVQPeaker::Oper,GetParam_(VQI_PEAK_TABLE_REFRESH),GetParam_()";
    p.Add(VQW_KIND_RADIO, "6 digits", &fitMode, 0, 0x200, 0);
    p.Bind(OperTable, VQI_PEAK_TABLE_REFRESH, 0, refresh);
    p.Add(VQW_KIND_RADIO, "15 digits", &fitMode, 0, 0x200, 0x200);
    p.Bind(OperTable, VQI_PEAK_TABLE_REFRESH, 0, refresh);
    p.Close();
    p.Close();
    p.Close();
    return 0;
}

// The names come from the formula texts, not from a table of peaks. Each exit before the grid is
// opened leaves no group to close.
int32_t BuildVariableTable(CVQPeaker& module, IVQWidger& widger, CVQStatus* ctx) {
    if (!ctx || !ctx->m_pCurrVars) return 0;
    CVQPanelWriter p(&widger, ctx, BanderKey(), &module);
    const CVQVar params = ModuleParams(ctx);
    const CVQVar forms = params["ShapeForm"], use = params["ShapeUse"];
    // A change to either node can move the larger stamp, so both an edited formula and a slot
    // switched on or off lead to a fresh copy.
    const int32_t stamp = std::max(forms.GetStamp(), use.GetStamp());
    CVQVar list = ModuleLocals(ctx)["Temp"]["VarTable"];
    int32_t k = 0;
    const int32_t slots = use;
    // Formulas in use are packed without gaps: slots 0, 2 and 4 become entries 0, 1 and 2. The
    // index k therefore differs from the slot number as soon as a slot is skipped.
    for (int32_t i = 0; i < 5; ++i) {
        if (!((slots >> i) & 1)) continue;
        if (stamp != g_nVarStamp || !list[k]["Formula"].Exists()) {
            const CVQVar target = list[k]["Formula"];
            target.Remove(1);
            target.CopyFrom(forms[i]);
        }
        ++k;
    }
    g_nVarStamp = stamp;
    if (k == 0) return 0;
    // A REMOVE with a negative count takes every entry from index k to the end.
    if (list.GetSize() > k) list[k].Remove(-1);
    const int32_t listed = ListParameterNames(list, module.m_Vars);
    if (listed < 1) return 0;
    p.Grid(3392, 0, 4);
    bool captions = false;
    for (int32_t i = 0; i < listed; ++i) {
        const char* name = module.m_Vars[i];
        if (StandardName(name)) continue;
        // The captions wait for the first name that is not standard, so formulas using only
        // standard names show no caption row.
        if (!captions) {
            for (const char* c : {"Var", "Init", "Min", "Max"}) p.Add(VQW_KIND_SMALL_LABEL, c);
            captions = true;
        }
        p.Add(VQW_KIND_LABEL, name);
        for (const char* node : {"Init", "Min", "Max"}) {
            // Limits are stored under the variable's name rather than its formula, so formulas
            // that share a name share its Init, Min and Max.
            const CVQVar cell = params["FitLim"][name][node];
            p.Property(VQWP_NEXT_OPTION_WORDS, 64);
            p.Add(VQW_KIND_EDIT, nullptr, &cell, 0x8000001, 5);
            p.NoCommand();
            p.Property(VQWP_SIZE, 3);
        }
    }
    p.Close();
    return 0;
}
