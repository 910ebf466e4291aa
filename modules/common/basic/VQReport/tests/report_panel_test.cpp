// The report panel's declarations, recorded from one builder pass: which
// buttons are enabled, which entries exist and what the pass writes.

#include "app/assembly/testing/recording_widger.h"
#include "report_fixture.h"
#include "sdk/vq_widger.h"
#include "sdk/vq_widget_kinds.h"

namespace reporttest {
namespace {

// Records every widget declared; the page area answers its size.
class PanelRecorder final : public kestrola::testing::RecordingWidger {
public:
    int32_t SetProperty(int32_t code, double a, double b) override {
        RecordingWidger::SetProperty(code, a, b);
        if (code == VQWP_READ_SIZE) return a == 0 ? areaHeight : areaWidth;
        return 0;
    }
    // The size set on the widget of that kind; none: {0, 0, 0}.
    Property SizeOf(int32_t kind) const {
        for (const Property& p : properties)
            if (p.code == VQWP_SIZE && p.after > 0 && widgets[p.after - 1].kind == kind) return p;
        return {0, 0, 0};
    }
    int32_t areaHeight = 0, areaWidth = 0;
    // The flags of the first widget of that kind and text; -1 when none.
    int64_t Flags(int32_t kind, const std::string& text) const {
        const Widget* w = Find(kind, text);
        return w ? static_cast<int64_t>(w->flags) : -1;
    }
    int64_t LastFlags(int32_t kind, const std::string& text) const {
        for (auto w = widgets.rbegin(); w != widgets.rend(); ++w)
            if (w->kind == kind && w->text == text) return w->flags;
        return -1;
    }
};

class PanelTest : public ReportTest {
protected:
    PanelRecorder Pass(int32_t areaHeight = 0, int32_t areaWidth = 0) {
        PanelRecorder w;
        w.areaHeight = areaHeight;
        w.areaWidth = areaWidth;
        CVQReporter::BuildReportPanel(&Reporter(), reinterpret_cast<intptr_t>(&w), 0, Ctx());
        return w;
    }
};

TEST_F(PanelTest, ANewReportIsAnA4LandscapePageWithOnePage) {
    NewSpectrum();
    const PanelRecorder w = Pass();
    EXPECT_EQ(static_cast<int32_t>(Report()["X"]), 11692);
    EXPECT_EQ(static_cast<int32_t>(Report()["Y"]), 8267);
    EXPECT_EQ(w.Flags(VQW_KIND_RADIO, "1"), 0);
    for (const char* page : {"2", "3", "4", "5"}) EXPECT_EQ(w.Flags(VQW_KIND_RADIO, page), 256);
    EXPECT_EQ(w.LastFlags(VQW_KIND_MENU_ENTRY, "Remove"), 256);  // the page's
    EXPECT_EQ(w.Flags(VQW_KIND_MENU_ENTRY, "Insert after"), 0);
    EXPECT_EQ(w.Flags(VQW_KIND_MENU_ENTRY, "Particle Table"), -1);
    EXPECT_EQ(w.Flags(VQW_KIND_MENU_ENTRY, "3D Image"), -1);
}

TEST_F(PanelTest, FrameButtonsFollowTheSelection) {
    NewSpectrum();
    WriteDefaultLayout(Report());
    struct Case {
        int32_t active;
        int32_t page;  // of the selected frame
        bool disabled;
    };
    for (const Case c :
         {Case{-1, 0, true}, Case{3, 1, true}, Case{3, 0, false}, Case{0, 1, false}}) {
        SCOPED_TRACE(c.active);
        Report()["Active"] = c.active;
        if (c.active >= 0) Frames()[c.active]["Page"] = c.page;
        const PanelRecorder w = Pass();
        const int64_t remove = w.Flags(VQW_KIND_MENU_ENTRY, "Remove");
        EXPECT_EQ((remove & 256) != 0, c.disabled);
        if (c.active >= 0) Frames()[c.active]["Page"] = 0;
    }
    // An image frame offers "Properties...", a logo a disabled "Properties".
    Report()["Active"] = 4;
    EXPECT_EQ(Pass().Flags(VQW_KIND_MENU_ENTRY, "Properties"), 0x4900);
    Frames()[4]["Type"] = VQI_FRAME_IMAGE;
    EXPECT_EQ(Pass().Flags(VQW_KIND_MENU_ENTRY, "Properties..."), 0);
}

// Every frame type but the logo, the image and the particle table opens a
// "Properties" menu: the footer with its fields, every graph frame with its
// drawing options.
TEST_F(PanelTest, PropertiesMenuOfEveryFrameType) {
    NewSpectrum();
    WriteDefaultLayout(Report());
    Report()["Active"] = 3;
    Frames()[3]["Page"] = 0;
    for (int32_t type = 0; type <= 19; ++type) {
        SCOPED_TRACE(type);
        Frames()[3]["Type"] = type;
        const PanelRecorder w = Pass();
        if (type == VQI_FRAME_IMAGE) {
            EXPECT_EQ(w.Flags(VQW_KIND_MENU_ENTRY, "Properties..."), 0);
            continue;
        }
        const bool none = type == VQI_FRAME_LOGO || type == VQI_FRAME_PARTICLER;
        EXPECT_EQ(w.Flags(VQW_KIND_MENU_ENTRY, "Properties"), none ? 0x4900 : 0x4800);
        const bool graph = type == VQI_FRAME_GRAPH || (type >= VQI_FRAME_SPECTRUM &&
                                                       type <= VQI_FRAME_EXTRA_IMAGE);
        EXPECT_EQ(w.Flags(VQW_KIND_CHECK_ENTRY, "Exclude white space") >= 0, graph);
        EXPECT_EQ(w.Flags(VQW_KIND_CHECK, "Date") >= 0,
                  type == VQI_FRAME_HEADER || type == VQI_FRAME_FOOTER);
    }
}

// "Zoom to fit" puts the page into its area of 500 x 800 pixels (3 pixels
// spare) at the page's proportions, whatever paper size the report holds.
TEST_F(PanelTest, ZoomToFitKeepsThePageInsideItsArea) {
    NewSpectrum();
    Module()["Scale"] = 3;
    struct Case {
        int32_t x, y;
        double w, h;
    };
    for (const Case c : {Case{10000, 10000, -497, -497}, Case{2000000000, 2000000000, -497, -497},
                         Case{2000000000, 1000000000, -797, -398}}) {
        SCOPED_TRACE(testing::Message() << c.x << " x " << c.y);
        Report()["X"] = c.x;
        Report()["Y"] = c.y;
        const auto size = Pass(500, 800).SizeOf(VQW_KIND_HOST);
        EXPECT_EQ(size.a, c.w);
        EXPECT_EQ(size.b, c.h);
    }
}

// The frame activation row: its edit field and spinner stand under the
// "Activate frame" caption, inside the button's group, and the spinner is
// enabled only while the report has two frames or more.
TEST_F(PanelTest, TheActivationFieldStandsInsideItsButtonAndNeedsTwoFrames) {
    NewSpectrum();
    for (const int32_t frames : {1, 5}) {
        SCOPED_TRACE(frames);
        const CVQVar list = Frames();
        if (list.Exists()) list.Remove(1);
        WriteDefaultLayout(Report());
        while (Frames().GetSize() > frames) Frames()[Frames().GetSize() - 1].Remove(1);
        ASSERT_EQ(Frames().GetSize(), frames);
        const PanelRecorder w = Pass();
        size_t at = 0;
        while (at < w.widgets.size() &&
               !(w.widgets[at].kind == VQW_KIND_MENU_ENTRY && w.widgets[at].text == "Activate frame"))
            ++at;
        ASSERT_LT(at, w.widgets.size());
        int depth = 0, spinnerDepth = -1, captionDepth = -1;
        size_t i = at + 1;
        for (; i < w.widgets.size(); ++i) {
            const auto& widget = w.widgets[i];
            if (widget.kind == VQW_KIND_OPEN_GROUP) ++depth;
            if (widget.kind == VQW_KIND_CLOSE_GROUP && --depth == 0) break;
            if (widget.kind == VQW_KIND_LABEL && widget.text == "Activate frame") captionDepth = depth;
            if (widget.kind == VQW_KIND_SPINNER) {
                spinnerDepth = depth;
                EXPECT_EQ(widget.flags & 256, frames < 2 ? 256u : 0u);
            }
        }
        EXPECT_EQ(captionDepth, 1);
        EXPECT_EQ(spinnerDepth, 2);  // the spinner's row is inside the button's group
        // The group closes before the separator that ends the tool.
        ASSERT_LT(i + 1, w.widgets.size());
        EXPECT_EQ(w.widgets[i + 1].kind, VQW_KIND_SEPARATOR);
    }
}

// The window words given before an edit field reach that field, not the
// label before it: the text frame's edit is multi-line, and the name of the
// active window's report is shown read-only.
TEST_F(PanelTest, EditFieldsTakeTheWindowWordsGivenAfterTheirLabels) {
    NewSpectrum();
    WriteDefaultLayout(Report());
    Report()["Active"] = 3;
    Frames()[3]["Page"] = 0;
    Frames()[3]["Type"] = VQI_FRAME_TEXT;
    const PanelRecorder w = Pass();
    struct Case {
        const char* label;
        uint32_t options;
    };
    for (const Case& c : {Case{"Text", 196}, Case{"Current window", 2048}}) {
        SCOPED_TRACE(c.label);
        size_t at = 0;
        while (at < w.widgets.size() && w.widgets[at].text != c.label) ++at;
        ASSERT_LT(at + 1, w.widgets.size());
        EXPECT_EQ(w.widgets[at].options, 0u);
        EXPECT_EQ(w.widgets[at + 1].kind, VQW_KIND_EDIT);
        EXPECT_EQ(w.widgets[at + 1].options, c.options);
    }
}

// The text frame's field, the information table's column and row fields and
// its type list, and the two name fields of the report line all stand in
// their rows: none is left out of its row's layout, where it would lie over
// the label before it.
TEST_F(PanelTest, EveryFieldOfThePanelIsLaidOutByItsRow) {
    NewSpectrum();
    WriteDefaultLayout(Report());
    Report()["Active"] = 3;
    Frames()[3]["Page"] = 0;
    struct Case {
        int32_t type;
        size_t fields;  // edit fields and lists declared
    };
    // Text: its field, the font size, the activation field and the two
    // names; information: two fields and the type list in place of the text.
    for (const Case c : {Case{VQI_FRAME_TEXT, 5}, Case{VQI_FRAME_HISTORY, 7}}) {
        SCOPED_TRACE(c.type);
        Frames()[3]["Type"] = c.type;
        const PanelRecorder w = Pass();
        size_t fields = 0;
        for (const auto& widget : w.widgets) {
            if (widget.kind != VQW_KIND_EDIT && widget.kind != VQW_KIND_COMBO) continue;
            ++fields;
            EXPECT_EQ(widget.flags & VQWF_NO_GRID, 0u) << "field " << fields;
        }
        EXPECT_EQ(fields, c.fields);
    }
}

// Five pages disable both inserts and enable every page button; a page area
// of 10 pixels or less leaves the fitted page window its former size.
TEST_F(PanelTest, PageLimitsAndASmallFitArea) {
    NewSpectrum();
    Report()["SizePage"] = 5;
    const PanelRecorder full = Pass();
    EXPECT_EQ(full.Flags(VQW_KIND_MENU_ENTRY, "Insert before"), 256);
    EXPECT_EQ(full.Flags(VQW_KIND_MENU_ENTRY, "Insert after"), 256);
    EXPECT_EQ(full.LastFlags(VQW_KIND_MENU_ENTRY, "Remove"), 0);
    for (const char* page : {"1", "2", "3", "4", "5"}) EXPECT_EQ(full.Flags(VQW_KIND_RADIO, page), 0);
    Module()["Scale"] = 3;
    for (const auto& area : {std::pair{10, 800}, std::pair{500, 10}}) {
        const auto size = Pass(area.first, area.second).SizeOf(VQW_KIND_HOST);
        EXPECT_EQ(size.a, 0);
        EXPECT_EQ(size.b, 0);
    }
}

// A header offers "User", "Level" and "File" only when the observer of
// event 34 raises the field count to 4 or more; each box is ticked while its
// bit of "Field" is clear. "3D Image" is offered while the 3-D module is on.
TEST_F(PanelTest, HeaderFieldsBeyondThePageNumberNeedTheObserverAnd3DTheModule) {
    NewSpectrum();
    WriteDefaultLayout(Report());
    Report()["Active"] = 0;  // the header
    struct Answer {
        static int32_t Fields(void* count, int32_t event, int32_t, void* p1, void*, void*, void*,
                              CVQStatus*) {
            if (event == 34 && p1) *static_cast<int32_t*>(p1) = *static_cast<int32_t*>(count);
            return 0;
        }
    };
    int32_t answer = 3;
    ASSERT_EQ(VQRegisterEventObserver(root, &Answer::Fields, &answer, Ctx()), 0);
    const std::pair<const char*, int32_t> fields[] = {{"Date", -2},  {"Title", -3},
                                                      {"Page", -5},  {"User", -9},
                                                      {"Level", -17}, {"File", -33}};
    for (const int32_t count : {3, 4, 6}) {
        SCOPED_TRACE(count);
        answer = count;
        const PanelRecorder w = Pass();
        for (size_t f = 0; f < std::size(fields); ++f) {
            const auto* box = w.Find(VQW_KIND_CHECK, fields[f].first);
            if (f >= 3 && count < 4) {
                EXPECT_EQ(box, nullptr) << fields[f].first;
                continue;
            }
            ASSERT_NE(box, nullptr) << fields[f].first;
            EXPECT_EQ(box->a, fields[f].second) << fields[f].first;
            ASSERT_TRUE(box->hasNode);
            // Bound to the header's own "Field".
            box->node = 1 << f;
            EXPECT_EQ(static_cast<int32_t>(Frames()[0]["Field"]), 1 << f) << fields[f].first;
            Frames()[0]["Field"] = 0;
        }
    }
    EXPECT_EQ(Pass().Flags(VQW_KIND_MENU_ENTRY, "3D Image"), -1);
    (*Ctx()->m_pConfigVars)["Setup"]["Modules"]["Mode"]["VQ3D"] = 1;
    const PanelRecorder w = Pass();
    EXPECT_EQ(w.Flags(VQW_KIND_MENU_ENTRY, "3D Image"), 0);
    EXPECT_EQ(w.Find(VQW_KIND_MENU_ENTRY, "3D Image")->p2, VQI_FRAME_3D);
}

// The report line's common-report box: ticked while bit 1 of the module's
// "Mode" is clear, usable only for a report of a map area kind (bit 1 of the
// report's "State"), its caption chosen by the widget system's layout word.
TEST_F(PanelTest, TheCommonReportBoxFollowsTheAreaKindAndTheLayoutWord) {
    NewSpectrum();
    const CVQVar map = Data()["Areas"]["Map"];
    map["Type"] = "Map";
    int32_t layoutWord = 0;
    root->Calls().Register(VQR_GUI_INDEX, VQCallLock::Unlocked, {});
    root->Calls().Register(VQR_GUI_INDEX, VQCallLock::Unlocked,
                           [&layoutWord](VQGeneralCall& c, int32_t& r) {
                               r = c.i2 == 2 ? layoutWord : 0;
                               return true;
                           });
    const struct {
        const char* area;
        int32_t layout;
        const char* caption;
        bool usable;
    } cases[] = {{"Spectrum", 0, "Common", false},
                 {"Map", 1024, "Common", true},
                 {"Spectrum", 1025, "Use common report for map tab", false},
                 {"Map", 1025, "Use common report for map tab", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.area) + " " + std::to_string(c.layout));
        Data()["ActArea"] = static_cast<int32_t>(GetHash(c.area));
        layoutWord = c.layout;
        const PanelRecorder w = Pass();
        const auto* box = w.Find(VQW_KIND_CHECK, c.caption);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->a, -3);
        EXPECT_EQ((box->flags & 256) == 0, c.usable);
        ASSERT_TRUE(box->hasNode);
        box->node = 2;
        EXPECT_EQ(static_cast<int32_t>(Module()["Mode"]), 2);
        Module()["Mode"] = 0;
    }
}

TEST_F(PanelTest, ParticleTableIsOfferedOnlyWhileAnotherModulePlacesAnArea) {
    NewSpectrum();
    Data()["Locals"]["VQReport"]["Temp"]["Area"]["ProbeP"]["Type"] = "Particle Table";
    EXPECT_EQ(Pass().Flags(VQW_KIND_MENU_ENTRY, "Particle Table"), 0);
}

}  // namespace
}  // namespace reporttest

namespace reporttest {
namespace {

// The rows of the parameter panel, in order: each "<n>." label is followed
// by the default label, the name field, the shown box and the spinner.
struct ParameterRow {
    std::string label;
    const PanelRecorder::Widget *check, *spinner;
};
std::vector<ParameterRow> ParameterRows(const PanelRecorder& w) {
    std::vector<ParameterRow> rows;
    for (size_t i = 0; i + 4 < w.widgets.size(); ++i)
        if (w.widgets[i].kind == VQW_KIND_LABEL &&
            w.widgets[i].text == std::to_string(rows.size() + 1) + ".")
            rows.push_back({w.widgets[i + 1].text, &w.widgets[i + 3], &w.widgets[i + 4]});
    return rows;
}

// A new report's parameter panel lists the sixteen standard parameters,
// numbered and ticked, inside its own groups, each row's spinner moving its
// own entry. The data's own label of the exposure is taken at the next
// pass; from then on a pass collects nothing more, so an entry the data
// gains later waits for the next drawing.
TEST_F(PanelTest, TheParameterPanelListsTheEntriesAndTakesTheExposureLabelOnce) {
    const int32_t id = NewSpectrum();
    ASSERT_LT(GetReportKey(Ctx()), -1) << "the key of the fixture's area is negative";
    WriteDefaultLayout(Report());
    Report()["Active"] = 3;
    Frames()[3]["Type"] = VQI_FRAME_PARAMS;
    Frames()[3]["Page"] = 0;
    const PanelRecorder w = Pass();
    EXPECT_TRUE(w.Balanced()) << "the panel closes no group it did not open";
    const std::vector<ParameterRow> rows = ParameterRows(w);
    ASSERT_EQ(rows.size(), 16u);
    EXPECT_EQ(rows[0].label, "Title");
    EXPECT_EQ(rows[3].label, "Expo");
    EXPECT_EQ(rows[15].label, "Remark");
    for (const ParameterRow& row : rows) {
        SCOPED_TRACE(row.label);
        ASSERT_EQ(row.check->kind, VQW_KIND_CHECK);
        EXPECT_EQ(row.check->node.Get(0), 1);
        ASSERT_EQ(row.spinner->kind, VQW_KIND_SPINNER);
        EXPECT_EQ(row.spinner->p2, static_cast<int32_t>(GetHash(row.label.c_str())));
        EXPECT_NE(row.spinner->method, nullptr);
    }

    const CVQVar tables = Data()["Datas"][id]["Tables"];
    tables["Acq"]["Expo"]["Name"] = "Exposure (s)";
    const PanelRecorder again = Pass();
    ASSERT_EQ(ParameterRows(again).size(), 16u);
    EXPECT_EQ(ParameterRows(again)[3].label, "Exposure (s)");

    tables["Custom"]["Wafer"]["Name"] = "Wafer";
    EXPECT_EQ(ParameterRows(Pass()).size(), 16u);
}


// The parameter panel as the widget service receives it around its rows:
// the menu group, the scrolling container and its grid, the rows' fields,
// the two size rows with their identities and "Clear", each widget without
// a method still given the module key.
TEST_F(PanelTest, TheParameterPanelDeclaresItsGroupsSizeRowsAndClear) {
    NewSpectrum();
    WriteDefaultLayout(Report());
    Report()["Active"] = 3;
    Frames()[3]["Type"] = VQI_FRAME_PARAMS;
    Frames()[3]["Page"] = 0;
    const PanelRecorder w = Pass();
    const int32_t module = ReportModuleKey();
    const int32_t report = GetReportKey(Ctx());
    const PanelRecorder::Widget* caption = w.Find(VQW_KIND_SMALL_LABEL, "Parameters");
    ASSERT_NE(caption, nullptr);
    const size_t first = static_cast<size_t>(caption - w.widgets.data()) - 2;
    auto describe = [&](const PanelRecorder::Widget& x) {
        std::string d = "k" + std::to_string(x.kind);
        if (!x.text.empty()) d += " " + x.text;
        char word[32];
        if (x.flags) std::snprintf(word, sizeof word, " f0x%x", x.flags), d += word;
        if (x.a) d += " a" + std::to_string(x.a);
        if (x.bound && !x.method) d += x.key == module ? " nocmd" : " nocmd(wrong key)";
        if (x.bound && x.method) d += " cmd " + std::to_string(x.p1) + "," + std::to_string(x.p2);
        return d;
    };
    auto property = [&](const PanelRecorder::Property& q) {
        char text[64];
        if (q.code == VQWP_NEXT_LAYOUT)
            std::snprintf(text, sizeof text, "id+%lld",
                          static_cast<long long>(static_cast<int64_t>(q.a) - module));
        else if (q.code == VQWP_NEXT_OPTION_WORDS)
            std::snprintf(text, sizeof text, "nf%g", q.a);
        else
            std::snprintf(text, sizeof text, "p%d %g,%g", q.code, q.a, q.b);
        return std::string(text);
    };
    std::vector<std::string> seen;
    bool inRows = false;
    for (size_t i = first; i < w.widgets.size(); ++i) {
        for (const PanelRecorder::Property& q : w.properties)
            if (q.after == i) seen.push_back(property(q));
        const PanelRecorder::Widget& x = w.widgets[i];
        if (inRows && x.kind != VQW_KIND_CLOSE_GROUP) continue;  // the rows: checked below
        inRows = false;
        seen.push_back(describe(x));
        if (x.kind == VQW_KIND_GRID && x.a == 5) inRows = true, seen.push_back(describe(w.widgets[++i]));
        if (x.kind == VQW_KIND_BUTTON && x.text == "Clear") {
            for (size_t k = 1; k <= 2 && i + k < w.widgets.size(); ++k) seen.push_back(describe(w.widgets[i + k]));
            break;
        }
    }
    const std::string size = "p" + std::to_string(VQWP_SIZE) + " ";
    const std::vector<std::string> sizeRow = {"nf1024", "k6 f0x40000001 a100", "k1", "k8 f0x8100001 a4 nocmd",
                                              size + "3.5,0", "k15 f0x100000 nocmd", "k2"};
    std::vector<std::string> want = {"k19 f0x1000 a1", "k1", "k21 Parameters", "k32 f0x1", "k25 f0x3 a2",
                                     size + "0,16", "k1", "id+61", "k6 a5", "k1", "k2", "k2", "k32 f0x1",
                                     "id+78", "k6 a10", "k1", "k5 Row"};
    want.push_back(sizeRow[0]);
    want.push_back("id+81");
    want.insert(want.end(), sizeRow.begin() + 1, sizeRow.end());
    want.insert(want.end(), {"k5 Col", sizeRow[0], "id+83"});
    want.insert(want.end(), sizeRow.begin() + 1, sizeRow.end());
    want.insert(want.end(), {"k4 Clear cmd 0," + std::to_string(report), "k2", "k2"});
    EXPECT_EQ(seen, want);

    // The size fields edit the report's grid: rows first, then column pairs.
    std::vector<CVQVar> sizes;
    for (const PanelRecorder::Widget& x : w.widgets)
        if (x.kind == VQW_KIND_EDIT && x.flags == 0x8100001) sizes.push_back(x.node);
    ASSERT_EQ(sizes.size(), 2u);
    Report()["TableSize"][1] = 7;
    Report()["TableSize"][0] = 3;
    EXPECT_EQ(sizes[0].Get(0), 7);
    EXPECT_EQ(sizes[1].Get(0), 3);

    // A row's label field and shown box store only, into the entry's own nodes.
    const size_t title = static_cast<size_t>(w.Find(VQW_KIND_LABEL, "1.") - w.widgets.data());
    const PanelRecorder::Widget &name = w.widgets[title + 2], &shown = w.widgets[title + 3];
    EXPECT_EQ(describe(name), "k8 f0x8000000 a8 nocmd");
    EXPECT_EQ(describe(shown), "k9 a1 nocmd");
    Report()["Names"]["Title"] = "Heading";
    EXPECT_STREQ(name.node.GetString(), "Heading");
}

}  // namespace
}  // namespace reporttest
