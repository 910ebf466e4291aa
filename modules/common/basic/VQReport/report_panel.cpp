// The report panel: the page window in its page area, the tool bar of the
// report commands, the properties of the selected frame and the report line.

#include <string>

#include "modules/common/basic/VQReport/reporter.h"
#include "sdk/name_key.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_panel.h"

namespace {

// Builds the report panel from the state of the tree: a scrolled page window with its popup of
// commands, and below it a line with the titles and page buttons. BuildReportPanel first settles
// the report key, the active frame and the shown page, and the greying and bindings that follow
// depend on them. Fields, boxes and radio buttons are tied straight to tree nodes, while most
// commands go to CVQReporter::Oper with two numbers. Widgets nest by Open and Close, so every path
// through a helper must close what it opened.
constexpr uint32_t kDisabled = 256;
// The panel's edit fields and the information type list: no left margin and
// no anchor, but laid out by their rows like every other cell.
constexpr uint32_t kField = 0x5000000;

// Declarations of the panel in the widget system's patterns.
// The report panel's patterns on the kit's panel writer: the report's Oper
// and the caption row of its tool, menu, check and zoom buttons.
class PanelWriter : public CVQPanelWriter {
public:
    PanelWriter(IVQWidger* widger, CVQReporter* reporter, CVQStatus* ctx)
        : CVQPanelWriter(widger, ctx, ReportModuleKey(), reporter), object(reporter) {}

    void Oper(int32_t p1, int32_t p2, const std::string& command) {
        Bind(&CVQReporter::Oper, p1, p2, command.c_str());
    }
    // The caption row shared by the tool, menu, check and zoom buttons.
    void Caption(int32_t n, int32_t markKind, const CVQVar* node, int32_t a, int32_t b,
                 const char* text) {
        // OpenMarkRow leaves two levels open. The first Close ends the mark's, so that the label
        // stands beside the mark, and the second ends the row.
        OpenMarkRow(n, markKind, node, 0, a, b, [this] { NoCommand(); });
        Close();
        Label(text, 0x10000);
        Close();
    }
    // Without a method the entry gets no command, and p1, p2 and command are ignored; MenuButton
    // relies on this.
    void Tool(const char* text, uint32_t flags, VQCommandProc method, int32_t p1, int32_t p2,
              const char* command, int32_t n) {
        Add(VQW_KIND_MENU_ENTRY, text, nullptr, flags);
        if (method)
            Bind(method, p1, p2, command);
        else
            NoCommand();
        Caption(n, VQW_KIND_LABEL, nullptr, 0, 0, text);
    }
    // The caller must go on with Open, the menu's content and the matching Close, as the button
    // itself does nothing.
    void MenuButton(const char* text, uint32_t flags, int32_t n) {
        Tool(text, flags | 0x4800, nullptr, 0, 0, nullptr, n);
    }
    // The entry and the mark in its caption get the same node and mask, so both show the same bit.
    // A negative mask is the complement of a bit, as in -17 for ~16.
    void Check(const char* text, const CVQVar& node, int32_t mask, int32_t n) {
        NextFlags(0x400000);
        NextFlags(0x800000);
        Add(VQW_KIND_CHECK_ENTRY, text, &node, 0, mask);
        NoCommand();
        Caption(n, VQW_KIND_CHECK, &node, mask, 0, text);
    }
    // The mask -1 covers all bits, so a button stands for the whole value of the node and not for
    // one bit in it.
    void Zoom(const char* text, const CVQVar& scale, int32_t value, int32_t n) {
        NextFlags(0x400000);
        Add(VQW_KIND_RADIO_ENTRY, text, &scale, 0, -1, value);
        NoCommand();
        Caption(n, VQW_KIND_RADIO, &scale, -1, value, text);
    }
    void BoxOn(const char* text, const CVQVar& node, int32_t mask) {
        Add(VQW_KIND_CHECK, text, &node, 0, mask);
        NoCommand();
    }
    void Edit(const CVQVar& node, uint32_t flags, int32_t a, int32_t b, double width,
              double height) {
        Add(VQW_KIND_EDIT, nullptr, &node, flags, a, b);
        NoCommand();
        Size(width, height);
    }

    // Kept besides the base class's copy so that FrameProperties can reach m_Tabler.
    CVQReporter* object;
};

// type is the number handed to Oper and constant is the name of the same number in the command
// text, so the two must be changed together. The rows stand in menu order, not in order of type.
struct AddEntry {
    const char* label;
    int32_t type;
    const char* constant;
};
constexpr AddEntry kAddFirst[] = {{"Active Graph", 0, "VQI_FRAME_GRAPH"},
                                  {"Parameters", 2, "VQI_FRAME_PARAMS"},
                                  {"Information", 18, "VQI_FRAME_HISTORY"},
                                  {"Particle Table", 19, "VQI_FRAME_PARTICLER"},
                                  {"Logo", 1, "VQI_FRAME_LOGO"},
                                  {"Header", 4, "VQI_FRAME_HEADER"},
                                  {"Footer", 5, "VQI_FRAME_FOOTER"},
                                  {"Image", 3, "VQI_FRAME_IMAGE"},
                                  {"Text", 6, "VQI_FRAME_TEXT"}};
constexpr AddEntry kAddAreas[] = {{"Spectra", 7, "VQI_FRAME_SPECTRUM"},
                                  {"Video", 8, "VQI_FRAME_VIDEO"},
                                  {"Maps - All spectra", 9, "VQI_FRAME_SPIM"},
                                  {"Maps - Cursor spectrum", 11, "VQI_FRAME_PROBE"},
                                  {"Maps - Cursor image", 10, "VQI_FRAME_MAP"},
                                  {"Maps - Scores image", 12, "VQI_FRAME_SCORE"},
                                  {"Maps - Peak fit image", 14, "VQI_FRAME_BAND"},
                                  {"Maps - Extra image", 17, "VQI_FRAME_EXTRA_IMAGE"},
                                  {"Maps - MVA info", 13, "VQI_FRAME_DISTR"},
                                  {"Maps - Video", 16, "VQI_FRAME_MAP_VIDEO"},
                                  {"3D Image", 15, "VQI_FRAME_3D"}};

// Spells the bound call with the names of its constants: "VQI_REPORT_PAGE" and "1" give
// "&CVQReporter::Oper,GetParam_(VQI_REPORT_PAGE),GetParam_(1)". The text must name the same
// command and parameter as the numbers passed beside it.
std::string OperText(const char* p1, const std::string& p2) {
    return std::string("&CVQReporter::Oper,GetParam_(") + p1 + "),GetParam_(" + p2 + ")";
}

// Writes the "Properties" entry to suit the frame type: a dialog for an image, a greyed entry
// where nothing can be set, the tabler's panel for parameters and a popup of fields for the rest.
// A type of -1 means that there is no valid active frame.
void FrameProperties(PanelWriter& p, CVQStatus* ctx, const CVQVar& frame, int32_t type, int32_t key,
                     uint32_t disabled) {
    if (type == VQI_FRAME_IMAGE) {
        p.Tool("Properties...", disabled, &CVQReporter::Properties, 0, 0,
               "&CVQReporter::Properties,GetParam_(),GetParam_()", 1608);
        return;
    }
    // The logo and the particle table have nothing to set (the image has its dialog).
    if (type < 0 || type > 18 || type == VQI_FRAME_LOGO) {
        // 0x4900 is the 0x4800 of MenuButton plus kDisabled, so the entry looks like the menu it
        // replaces but is greyed. The particle table, type 19, gets here through the upper bound.
        p.Tool("Properties", 0x4900, nullptr, 0, 0, nullptr, 1687);
        return;
    }
    p.MenuButton("Properties", disabled, 1613);
    p.Open();
    if (type == VQI_FRAME_PARAMS) {
        // The tabler fills the level just opened, so a single Close follows; the types below open
        // a popup as well and need two.
        CVQTabler::BuildPanel(ctx, &p.object->m_Tabler, key, p.Widger());
        p.Close();
        return;
    }
    p.Add(VQW_KIND_COMMAND_POPUP, nullptr, nullptr, 4096, 1);
    p.Open();
    if (type == VQI_FRAME_HEADER || type == VQI_FRAME_FOOTER) {
        const CVQVar field = frame["Field"];
        p.BoxOn("Date", field, -2);
        p.BoxOn("Title", field, -3);
        p.BoxOn("Page", field, -5);
        // Three fields are offered unless a listener raises the count. From 4 on, the other three
        // boxes appear together.
        int32_t count = 3;
        if (IVQRoot* root = ReportRoot())
            VQSendEvent(root, VQEV_HEADER_FIELD_COUNT, 0, &count, nullptr, nullptr, nullptr, ctx);
        if (count >= 4) {
            p.BoxOn("User", field, -9);
            p.BoxOn("Level", field, -17);
            p.BoxOn("File", field, -33);
        }
    } else if (type == VQI_FRAME_TEXT) {
        p.Add(VQW_KIND_SMALL_LABEL, "Text");
        p.NextOptions(196);
        p.Edit(frame["Text"], kField, 8, 0, 40, 30);
    } else if (type == VQI_FRAME_HISTORY) {
        const CVQVar history = frame["History"];
        const CVQVar mode = history["Mode"];
        p.Add(VQW_KIND_SMALL_LABEL, "Information");
        p.Identity(1652);
        // The mode node holds the boxes in its low bits and the list type in 12288, which is
        // 0x3000, a field of two bits. Any type other than 0 greys this grid, as its boxes then do
        // not apply.
        p.Add(VQW_KIND_GRID, nullptr, nullptr, (mode.Get(0) & 12288) ? 256 : 0, 2);
        p.Open();
        p.BoxOn("Name", mode, -2);
        p.BoxOn("Time", mode, -3);
        p.BoxOn("User", mode, 4);
        p.BoxOn("Level", mode, 8);
        p.BoxOn("Reason", mode, 16);
        p.BoxOn("Params", mode, -33);
        p.Close();
        p.Identity(1661);
        p.Add(VQW_KIND_GRID, nullptr, nullptr, 0, 2);
        p.Open();
        p.Add(VQW_KIND_LABEL, "Col");
        p.Identity(1664);
        p.Add(VQW_KIND_GRID, nullptr, nullptr, 1073741825, 100);
        p.Open();
        p.Edit(history["X"], kField, 4, 1, 4, 0);
        p.Add(VQW_KIND_LABEL, "Row");
        p.Edit(history["Y"], kField, 4, 10, 4, 0);
        p.Close();
        p.Add(VQW_KIND_LABEL, "Type");
        // The mask 12288 ties the list to the type bits of the same mode node that the boxes use.
        // The labels between Open and Close are its choices, in order.
        p.Add(VQW_KIND_COMBO, nullptr, &mode, kField | VQWF_STRETCH_X, 12288);
        p.NoCommand();
        p.Open();
        for (const char* choice : {"History", "Acq", "Custom"}) p.Add(VQW_KIND_LABEL, choice);
        p.Close();
        p.Close();
    } else {
        // The graph and the area frames, types 0 and 7 to 17, end up here. -17 is ~16, so "Show
        // cursors" is stored inverted, while 64 is a plain bit.
        p.Check("Show cursors", frame["DrawMode"], -17, 1677);
        p.Check("Exclude white space", frame["DrawMode"], 64, 1678);
    }
    p.Close();
    p.Close();
}

}  // namespace

int32_t CVQReporter::BuildReportPanel(void* object, intptr_t widgerWord, intptr_t, CVQStatus* ctx) {
    auto* self = static_cast<CVQReporter*>(object);
    auto* widger = reinterpret_cast<IVQWidger*>(widgerWord);
    if (!widger || !ctx || !ctx->m_pCurrVars) return 0;
    // This has to come first: it also writes "ActTab", the report's title and the state bit that
    // the line at the bottom shows.
    const int32_t key = GetReportKey(ctx);
    const CVQVar report = ReportPath(ctx, key);
    const int32_t a = report["Active"].Get(0);
    const CVQVar frame = report["Frames"][a];
    const int32_t type = frame["Type"];
    const int32_t n = report["Frames"].GetSize();
    int32_t c = 1;
    const int32_t page = GetShownPage(key, ctx, &c);
    // Commands on the active frame are greyed when its index is out of range or it lies on another
    // page. Frames 0 and 1, header and footer in the default layout, are exempt from the page
    // test. Frame 2 on page 1 is greyed while page 0 is shown.
    const uint32_t disabled =
        (a < 0 || a >= n || (a > 1 && static_cast<int32_t>(frame["Page"]) != page)) ? kDisabled : 0;
    self->m_PageContext = *ctx;
    // A report without a paper size gets 11692 by 8267 mils written into the tree. The lower bound
    // of 1 keeps wp and hp usable as divisors further down.
    const int32_t wp = std::max(self->MilsToScreenPixels(report["X"].SetDefault(11692).Get(0)), 1);
    const int32_t hp = std::max(self->MilsToScreenPixels(report["Y"].SetDefault(8267).Get(0)), 1);
    // Key 0 asks for a fixed zoom. When the page is to fit, the result is not used, since the size
    // then comes from the scroll area.
    const double z = self->PageZoom(ctx, 0, 0);
    const CVQVar module = ModuleParams(ctx);
    const bool fit = module["Scale"].Get(0) == 3;
    const CVQVar current = *ctx->m_pCurrVars;
    const std::string active = std::to_string(a);

    PanelWriter p(widger, self, ctx);
    const CVQVar pageArea = p.WidgetState("Page");
    p.Add(VQW_KIND_SCROLL, nullptr, &pageArea, 3, 15);
    p.Open();
    int32_t areaH = 0, areaW = 0;
    if (fit) {
        areaH = widger->SetProperty(VQWP_READ_SIZE, 0, 0);
        areaW = widger->SetProperty(VQWP_READ_SIZE, 1, 0);
    }
    const HWND host = static_cast<HWND>(p.Add(VQW_KIND_HOST));
    self->UpdatePageWindow(host, ctx);
    if (!fit) {
        // Pixel sizes are passed negated, unlike the small positive widths of the edit fields.
        p.Size(-(wp * z) - 3, -(hp * z) - 3);
    } else if (areaW > 10 && areaH > 10) {
        // 64-bit: a report file may hold any paper size.
        const int64_t w = areaW - 3, h = areaH - 3;
        // Cross-multiplying compares the proportions without a division. An area 403 wide and 303
        // high with a page of 1122 by 794 gives 339966 > 319982, so the width decides: 400 by 283.
        // Otherwise the height decides and the width follows from it.
        if (int64_t{areaH} * wp > int64_t{areaW} * hp)
            p.Size(static_cast<double>(-w), static_cast<double>(-(w * hp / wp)));
        else
            p.Size(static_cast<double>(-(h * wp / hp)), static_cast<double>(-h));
    }
    p.Add(VQW_KIND_CONTEXT_POPUP, nullptr, nullptr, 0x101000, 1);
    p.Open();
    // Print gets the active area's own id and not key, which may be that of the shared report.
    p.Tool("Print", 0, &CVQReporter::OperPrint,
           current["Areas"][current["ActArea"].Get(-1)].GetID(), 0,
           "&CVQReporter::OperPrint,GetParam_((*Status.m_pCurrVars)[\"Areas\"][(int)(*Status.m_"
           "pCurrVars)[\"ActArea\"].Get(-1)].GetID()),GetParam_()",
           1599);
    p.Tool("Format...", 0, &CVQReporter::Format, 0, 0,
           "&CVQReporter::Format,GetParam_(),GetParam_()", 1600);
    p.Add(VQW_KIND_SEPARATOR, nullptr, nullptr, 1);
    // The second parameter chooses the direction: 0 loads, 1 saves.
    p.Tool("Load...", 0, &CVQReporter::Oper, VQI_REPORT_LOAD_SAVE, 0,
           OperText("VQI_REPORT_LOAD_SAVE", "0").c_str(), 1602);
    p.Tool("Save...", 0, &CVQReporter::Oper, VQI_REPORT_LOAD_SAVE, 1,
           OperText("VQI_REPORT_LOAD_SAVE", "1").c_str(), 1603);
    p.Tool("Default", 0, &CVQReporter::Oper, VQI_REPORT_DEFAULT, 0,
           OperText("VQI_REPORT_DEFAULT", "").c_str(), 1604);
    p.Add(VQW_KIND_SEPARATOR, nullptr, nullptr, 1);
    // For an index out of range the type read from the missing node could pass for 0, the graph,
    // so -1 is passed instead.
    FrameProperties(p, ctx, frame, a >= 0 && a < n ? type : -1, key, disabled);

    p.MenuButton("Options", disabled, 1689);
    p.Open();
    p.Add(VQW_KIND_COMMAND_POPUP, nullptr, nullptr, 4096, 4);
    p.Open();
    const int32_t d = current["Info"]["OutLook"]["FontDataSize"];
    const CVQVar fontWidth = frame["Font"]["Width"];
    p.Add(VQW_KIND_LABEL, "Font Size");
    p.Add(VQW_KIND_EDIT, nullptr, &fontWidth, 0x8100000, 4, d);
    p.NoCommand();
    p.Size(3.5, 0);
    p.Add(VQW_KIND_SPINNER, nullptr, &fontWidth, 0x100000, 0, d);
    p.NoCommand();
    p.Add(VQW_KIND_IMAGE, nullptr, nullptr, 0, 0, 0, "Init", "Default size");
    p.Oper(VQI_REPORT_INIT_FONT, a, OperText("VQI_REPORT_INIT_FONT", "Active"));
    p.Add(VQW_KIND_LABEL, "Frame");
    // The colour list and its reset button are greyed while the frame line is off. The box that
    // switches bit 1 is not greyed by g, or the line could not be turned on again.
    const uint32_t g = (frame["Mode"].Get(0) & 1) ? 0 : kDisabled;
    const CVQVar frameColour = frame["FrameColor"], frameMode = frame["Mode"];
    p.Add(VQW_KIND_COLOUR_LIST, nullptr, &frameColour, g, 0x10101);
    p.NoCommand();
    p.BoxOn(nullptr, frameMode, 1);
    p.Add(VQW_KIND_IMAGE, nullptr, nullptr, g, 0, 0, "Init", "Default color");
    p.Oper(VQI_REPORT_INIT_FRAME, a, OperText("VQI_REPORT_INIT_FRAME", "Active"));
    p.Close();
    p.Close();

    // These switches sit in the module's "Mode" and so hold for all its reports, unlike the
    // frame's own "Mode" above. Bit 2 of the same node belongs to the common report box below.
    p.Check("Gray scale", module["Mode"], 1, 1707);
    p.Check("Inverse images", module["Mode"], 4, 1709);
    p.Add(VQW_KIND_SEPARATOR, nullptr, nullptr, 1);

    p.MenuButton("Add", 0, 1713);
    p.Open();
    p.Add(VQW_KIND_COMMAND_POPUP, nullptr, nullptr, 4096, 1);
    p.Open();
    // The same node makes GetReportKey replace the active area, so the particle table is offered
    // just while such a substitute exists.
    const bool particles = ModuleLocals(ctx)["Temp"]["Area"][0].Exists() != 0;
    // The configuration path may be null, so it is tested before the module's bit is read; without
    // it the 3D entry is left out.
    const bool threeD = ctx->m_pConfigVars &&
                        ((*ctx->m_pConfigVars)["Setup"]["Modules"]["Mode"]["VQ3D"].Get(0) & 1);
    auto entry = [&](const AddEntry& e) {
        p.Add(VQW_KIND_MENU_ENTRY, e.label);
        p.Oper(VQI_REPORT_ADD, e.type, OperText("VQI_REPORT_ADD", e.constant));
    };
    for (const AddEntry& e : kAddFirst)
        if (e.type != VQI_FRAME_PARTICLER || particles) entry(e);
    p.Add(VQW_KIND_SEPARATOR, nullptr, nullptr, 1);
    for (const AddEntry& e : kAddAreas)
        if (e.type != VQI_FRAME_3D || threeD) entry(e);
    p.Close();
    p.Close();
    p.Tool("Remove", disabled, &CVQReporter::Oper, VQI_REPORT_REMOVE, a,
           OperText("VQI_REPORT_REMOVE", "Active").c_str(), 1749);

    const CVQVar move = module["Temp"]["Move"];
    // The button's caption column holds the edit field and its spinner too.
    p.Add(VQW_KIND_MENU_ENTRY, "Activate frame");
    p.NoCommand();
    p.OpenMarkRow(1750, VQW_KIND_LABEL, nullptr, 0, 0, 0, [&p] { p.NoCommand(); });
    p.Close();
    p.Label("Activate frame", 0x10000);
    p.Identity(1750);
    p.Add(VQW_KIND_GRID, nullptr, nullptr, 1073741825, 100);
    p.Open();
    p.Edit(move, 0x8010000, 4, 0, 1.7, 0);
    // The spinner and the edit field share the "Move" node. The command carries 0 and no frame
    // number, and with fewer than two frames there is nothing to step to.
    p.Add(VQW_KIND_SPINNER, nullptr, &move, n < 2 ? kDisabled : 0);
    p.Oper(VQI_REPORT_ACTIVATE, 0, OperText("VQI_REPORT_ACTIVATE", ""));
    p.Close();
    p.Close();
    p.Add(VQW_KIND_SEPARATOR, nullptr, nullptr, 1);

    // The values are those PageZoom reads: 0 to 2 pick its fixed factors, and 3 is the value
    // tested for fit above.
    const CVQVar scale = module["Scale"];
    p.Zoom("Zoom 25 %", scale, 0, 1758);
    p.Zoom("Zoom 50 %", scale, 1, 1759);
    p.Zoom("Zoom 100 %", scale, 2, 1760);
    p.Zoom("Zoom to fit", scale, 3, 1762);
    p.Add(VQW_KIND_SEPARATOR, nullptr, nullptr, 1);

    p.MenuButton("Page", 0, 1766);
    p.Open();
    p.Add(VQW_KIND_COMMAND_POPUP, nullptr, nullptr, 4096, 1);
    p.Open();
    // GetShownPage has already held c to 1..kMaxPages. Inserting is greyed at the upper limit and
    // removing at one page, since a report keeps at least one.
    const uint32_t insert = c < kMaxPages ? 0 : kDisabled;
    p.Add(VQW_KIND_MENU_ENTRY, "Insert before", nullptr, insert);
    p.Oper(VQI_REPORT_PAGE, 0, OperText("VQI_REPORT_PAGE", "0"));
    p.Add(VQW_KIND_MENU_ENTRY, "Insert after", nullptr, insert);
    p.Oper(VQI_REPORT_PAGE, 1, OperText("VQI_REPORT_PAGE", "1"));
    p.Add(VQW_KIND_MENU_ENTRY, "Remove", nullptr, c < 2 ? kDisabled : 0);
    p.Oper(VQI_REPORT_PAGE, 2, OperText("VQI_REPORT_PAGE", "2"));
    p.Close();
    p.Close();
    // After the page menu's two levels are closed, these two end the context popup and the scroll
    // area, so the line below does not scroll with the page.
    p.Close();
    p.Close();

    p.Identity(1778);
    p.Add(VQW_KIND_GRID, nullptr, nullptr, 1073741825, 100);
    p.Open();
    p.Add(VQW_KIND_LABEL, "Current window");
    p.NextOptions(0x800);  // read-only: the active window's report name is shown, not edited
    p.Edit(ModuleLocals(ctx)["ActTab"], kField, 0, 0, 14, 0);
    p.Add(VQW_KIND_LABEL, "Report");
    p.Edit(report["Title"], kField, 0, 0, 14, 0);
    // Without a root the index stays 0, which selects the short caption.
    int32_t layout = 0;
    if (IVQRoot* root = ReportRoot())
        layout = root->RootCall(VQR_GUI_INDEX, ctx, 0, 2, nullptr, nullptr, nullptr, nullptr);
    const CVQVar moduleMode = module["Mode"];
    // -3 is ~2, so the box stands for a clear bit 2, which GetReportKey reads as "use the common
    // report". The report's state bit 2 is set for map areas alone, and the box is greyed for the
    // others.
    p.Add(VQW_KIND_CHECK, layout <= 1024 ? "Common" : "Use common report for map tab", &moduleMode,
          (report["State"].Get(0) & 2) ? 0 : kDisabled, -3);
    p.NoCommand();
    p.Add(VQW_KIND_LABEL);
    p.Size(1, 0);
    p.Add(VQW_KIND_LABEL, "Page");
    const CVQVar actPage = report["ActPage"];
    static const char* const kPages[] = {"1", "2", "3", "4", "5"};
    for (int32_t k = 0; k < kMaxPages; ++k) {
        // The labels count from 1 but the stored page counts from 0. With c = 2, button k = 1
        // stays enabled and k = 2 is greyed, because 2 < 3.
        p.Add(VQW_KIND_RADIO, kPages[k], &actPage, k >= 1 && c < k + 1 ? kDisabled : 0, -1, k);
        p.NoCommand();
    }
    p.Close();
    return 0;
}
