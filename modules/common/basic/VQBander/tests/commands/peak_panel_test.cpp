// The module's declarations to the widget service, recorded: the mouse tools,
// the pop-up menu, the peak table's pages, columns and precision, the formula
// variable table and the baseline panel's bindings.

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "app/assembly/testing/recording_widger.h"
#include "modules/common/basic/VQBander/peaker.h"
#include "modules/common/basic/VQBander/tests/bander_fixture.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_widger.h"
#include "sdk/vq_widget_kinds.h"

extern "C" int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params, CVQStatus* ctx);

namespace {

using kestrola::testing::RecordingWidger;
using Declared = RecordingWidger::Widget;

class PeakPanel : public Bander {
protected:
    PeakPanel() {
        VQEntryPoint(&root, static_cast<int32_t>(GetHash("VQBander")), nullptr, gui);
        id = NewSpectrum();
        Data()["ActData"] = id;
    }
    CVQVar Path() { return Data()["Datas"][id]; }
    void Peaks(int32_t n) {
        const CVQVar t = Path()["Peaks"]["Table"];
        for (int32_t j = 0; j < n; ++j) {
            t[j]["p"] = 200.0 + j;
            t[j]["a"] = 1.0;
            t[j]["w"] = 2.0;
            t[j]["Formula"] = "Gauss()";
        }
    }
    RecordingWidger Table() {
        RecordingWidger w;
        BuildPeakTable(w, gui, Peaker(), Path(), Path());
        return w;
    }
    static std::vector<std::string> Rows(const RecordingWidger& w) {
        std::vector<std::string> rows;
        for (const Declared* d : w.Of(VQW_KIND_LINK))
            if (d->method == OperPeak) rows.push_back(d->text);
        return rows;
    }
    int32_t id = 0;
};

TEST_F(PeakPanel, MouseToolsAppearOnlyInAreasThatTakeThemAndStartWithTheBaselineTool) {
    const CVQVar area = Data()["Areas"]["A"];
    Data()["ActArea"] = static_cast<int32_t>(GetHash("A"));
    for (const int32_t style : {0, 0x200000 | 0x8000}) {
        area["Style"] = style;
        RecordingWidger w;
        BuildMouseTools(&Peaker(), reinterpret_cast<intptr_t>(&w), 0, gui);
        EXPECT_TRUE(w.widgets.empty()) << style;
    }
    area["Style"] = 0x200000;
    RecordingWidger w;
    BuildMouseTools(&Peaker(), reinterpret_cast<intptr_t>(&w), 0, gui);
    const auto tools = w.Of(VQW_KIND_IMAGE_BUTTON);
    ASSERT_EQ(tools.size(), 2u);
    EXPECT_EQ(tools[0]->image, "Base");
    EXPECT_EQ(tools[0]->b, static_cast<int32_t>(GetHash("Base")));
    EXPECT_EQ(tools[1]->image, "Peak");
    EXPECT_EQ(tools[1]->b, static_cast<int32_t>(GetHash("Peak")));
    EXPECT_EQ(static_cast<int32_t>(area["ActTool"]), static_cast<int32_t>(GetHash("Base")));
    for (const Declared* t : tools) {
        EXPECT_EQ(t->a, -1);
        EXPECT_TRUE(t->text.empty());
        EXPECT_TRUE(t->bound && !t->method) << "choosing a tool only stores its key";
        t->node = static_cast<int32_t>(t->b);
        EXPECT_EQ(static_cast<int32_t>(area["ActTool"]), t->b) << t->image;
    }
    EXPECT_EQ(tools[0]->tip, "Add/remove baseline points");
    EXPECT_EQ(tools[1]->tip, "Add/remove/edit peaks");

    // A tool already chosen stays the area's tool.
    RecordingWidger again;
    BuildMouseTools(&Peaker(), reinterpret_cast<intptr_t>(&again), 0, gui);
    EXPECT_EQ(static_cast<int32_t>(area["ActTool"]), static_cast<int32_t>(GetHash("Peak")));
}

TEST_F(PeakPanel, PopUpMenuListsColumnsUntilSomethingIsPickedThenTheRemoveCommands) {
    Peaks(2);
    Peaker().m_nMenuMarker = 0;
    Table();  // lists the parameter names into the module object
    RecordingWidger columns;
    BuildPeakMenu(&Peaker(), reinterpret_cast<intptr_t>(&columns), 0, gui);
    std::vector<std::string> names;
    for (const Declared* d : columns.Of(VQW_KIND_CHECK)) names.push_back(d->text);
    EXPECT_EQ(names, (std::vector<std::string>{"p", "a", "w", "ar"}));
    EXPECT_TRUE(columns.Balanced());
    ASSERT_FALSE(columns.widgets.empty());
    EXPECT_EQ(columns.widgets[0].kind, VQW_KIND_COMMAND_POPUP);
    EXPECT_EQ(columns.widgets[0].flags, 4096u);
    EXPECT_EQ(columns.widgets[0].a, 1);
    // Each entry toggles the value column (bit 0) of its parameter in the
    // peak table's column bits, and runs nothing.
    for (const Declared* d : columns.Of(VQW_KIND_CHECK)) {
        EXPECT_EQ(d->a, 1) << d->text;
        EXPECT_TRUE(d->bound && !d->method) << d->text;
        d->node = 5;
        EXPECT_EQ(static_cast<int32_t>(Params()["PeakList"]["Mode"][d->text.c_str()]), 5) << d->text;
    }

    Peaker().m_nMenuMarker = 9;
    RecordingWidger picked;
    BuildPeakMenu(&Peaker(), reinterpret_cast<intptr_t>(&picked), 0, gui);
    const auto entries = picked.Of(VQW_KIND_MENU_ENTRY);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0]->text, "Remove");
    EXPECT_EQ(entries[0]->p1, VQI_PEAK_REMOVE);
    EXPECT_EQ(entries[1]->p1, VQI_PEAK_REMOVE_ALL);
    EXPECT_EQ(entries[2]->text, "Convert");
    EXPECT_EQ(entries[2]->p1, VQI_PEAK_SCONV);
    EXPECT_EQ(entries[0]->key,
              static_cast<int32_t>(
                  GetHash("&CVQPeaker::OperPeak,GetParam_(VQI_PEAK_REMOVE),GetParam_()") +
                  GetHash("VQBander")));
}

// Placing a peak of a user formula lists that formula's parameters for the
// menu's column entries, names cut to the cells' three characters, with the
// area last.
TEST_F(PeakPanel, PopUpMenuListsTheParametersOfTheUserFormulaPlacedLast) {
    Peaks(1);
    Table();
    Params()["ShapeUse"] = 0b1;
    Params()["ShapeForm"][0] = "height*loren((x-p)/bw)";
    Params()["PeakShape"] = 7;
    ASSERT_EQ(SetPeak(Peaker(), Path(), 1, false, false, gui, true, 250.0, 0.0), 0);
    Peaker().m_nMenuMarker = 0;
    RecordingWidger columns;
    BuildPeakMenu(&Peaker(), reinterpret_cast<intptr_t>(&columns), 0, gui);
    std::vector<std::string> names;
    for (const Declared* d : columns.Of(VQW_KIND_CHECK)) names.push_back(d->text);
    EXPECT_EQ(names, (std::vector<std::string>{"p", "height", "bw", "ar"}));
}

// A formula parameter's columns carry its whole name, which the placement
// writes its value under: a name of four or more characters is not cut.
TEST_F(PeakPanel, TheTableBindsAFormulaParameterUnderItsWholeName) {
    Peaks(1);
    Table();
    Params()["ShapeUse"] = 0b1;
    Params()["ShapeForm"][0] = "height*loren((x-p)/bw)";
    Params()["PeakShape"] = 7;
    Params()["FitLim"]["height"]["Init"] = 3.5;
    ASSERT_EQ(SetPeak(Peaker(), Path(), 1, false, false, gui, true, 250.0, 0.0), 0);
    const int32_t placed = Path()["Peaks"]["Table"].GetSize() - 1;
    ASSERT_DOUBLE_EQ(static_cast<double>(Path()["Peaks"]["Table"][placed]["height"]), 3.5);
    Params()["PeakList"]["Mode"]["height"] = 0b11001;  // value, Min and Max
    RecordingWidger w = Table();
    std::vector<std::string> head;
    for (const Declared* d : w.Of(VQW_KIND_SMALL_LABEL)) head.push_back(d->text);
    EXPECT_NE(std::find(head.begin(), head.end(), "height"), head.end());
    EXPECT_EQ(std::find(head.begin(), head.end(), "hei"), head.end());
    // The row of the peak placed: its cells show and write the placed values.
    bool shown = false;
    for (const Declared* d : w.Of(VQW_KIND_EDIT))
        if (static_cast<double>(d->node) == 3.5) shown = true;
    EXPECT_TRUE(shown) << "no cell shows the placed value";
    for (const Declared* d : w.Of(VQW_KIND_EDIT)) d->node = 7.0;
    const CVQVar record = Path()["Peaks"]["Table"][placed];
    EXPECT_DOUBLE_EQ(static_cast<double>(record["height"]), 7.0);
    EXPECT_DOUBLE_EQ(static_cast<double>(record["Min"]["height"]), 7.0);
    EXPECT_DOUBLE_EQ(static_cast<double>(record["Max"]["height"]), 7.0);
    EXPECT_FALSE(record["hei"].Exists());
}

TEST_F(PeakPanel, TheTablePagesThirtyFiveRowsAtATime) {
    const CVQVar shift = Data()["Locals"][static_cast<int32_t>(GetHash("VQBander"))]["PeakShift"];
    Peaks(35);
    EXPECT_EQ(Rows(Table()).size(), 35u);
    EXPECT_EQ(Table().WithImage("Up"), nullptr);  // no pager

    Peaks(36);
    RecordingWidger first = Table();
    ASSERT_NE(first.WithImage("Up"), nullptr);
    EXPECT_TRUE(first.WithImage("Up")->flags & VQWF_DISABLED);
    EXPECT_FALSE(first.WithImage("Down")->flags & VQWF_DISABLED);

    Peaks(71);
    for (int i = 0; i < 2; ++i) OperTable(&Peaker(), VQI_PEAK_TABLE, kMaxBand, gui);
    RecordingWidger last = Table();
    EXPECT_EQ(static_cast<int32_t>(shift), 70);
    const auto rows = Rows(last);
    ASSERT_EQ(rows.size(), 35u);
    EXPECT_EQ(rows.front(), "37");
    EXPECT_EQ(rows.back(), "71");
    EXPECT_TRUE(last.WithImage("Down")->flags & VQWF_DISABLED);
    // The row button selects its peak by its 0-based index.
    for (const Declared* d : last.Of(VQW_KIND_LINK))
        if (d->text == "37") {
            EXPECT_EQ(d->p2, 36);
        }

    shift = -10;
    EXPECT_EQ(Rows(Table()).front(), "1");
    EXPECT_EQ(static_cast<int32_t>(shift), 0);
}

// Each shown column of a parameter is one cell per row, bound to its own node:
// the value and the limits as real fields (the limits empty while unset, all of
// them with 15 digits once chosen), "Fix" as bit 0x1 of the data's mode word;
// "Map" stays out for a single spectrum even when asked for. The head row
// names the columns in the same order and the grid holds them all.
TEST_F(PeakPanel, TheShownColumnsBindTheirCellsAndCaptionsInOrder) {
    Peaks(2);
    Params()["PeakList"]["Mode"]["p"] = 0x1F;  // every column, Map included
    Params()["PeakList"]["Mode"]["w"] = 0;     // hidden
    Params()["FitMode"] = 0x200;
    RecordingWidger w = Table();
    EXPECT_TRUE(w.Balanced());

    // p: value, Fix, Min, Max (no Map: one dimension); a: value.
    const int32_t key = static_cast<int32_t>(GetHash("VQBander"));
    const Declared* grid = nullptr;
    for (const Declared* d : w.Of(VQW_KIND_GRID))
        if (d->layout == static_cast<int32_t>(static_cast<uint32_t>(key) + 3475u)) grid = d;
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->a, 5 + 1);

    std::vector<std::string> head;
    for (const Declared& d : w.widgets) {
        if (d.kind == VQW_KIND_LINK && d.method == OperPeak) break;
        if (d.kind == VQW_KIND_SMALL_LABEL) head.push_back(d.text + "/" + d.tip);
    }
    EXPECT_EQ(head, (std::vector<std::string>{"p/Position", "Fix/", "Min/", "Max/",
                                              "a/Amplitude"}));

    // The option words given just before each edit field.
    auto optionsOf = [&](const Declared* d) {
        const size_t index = static_cast<size_t>(d - w.widgets.data());
        int32_t words = -1;
        for (const auto& q : w.properties)
            if (q.after == index && q.code == VQWP_NEXT_OPTION_WORDS)
                words = static_cast<int32_t>(q.a);
        return words;
    };
    const std::vector<const Declared*> edits = w.Of(VQW_KIND_EDIT);
    ASSERT_EQ(edits.size(), 2u * 4u);
    struct Cell {
        const char* group;  // nullptr: the value itself
        const char* name;
        int32_t options;
    };
    const Cell row[4] = {{nullptr, "p", 8}, {"Min", "p", 0x48}, {"Max", "p", 0x48},
                         {nullptr, "a", 8}};
    for (int32_t r = 0; r < 2; ++r)
        for (int32_t c = 0; c < 4; ++c) {
            const Declared* d = edits[static_cast<size_t>(r * 4 + c)];
            SCOPED_TRACE(testing::Message() << "row " << r << " cell " << c);
            EXPECT_EQ(optionsOf(d), row[c].options);
            EXPECT_EQ(d->a, 5);
            EXPECT_EQ(d->flags & 0x8000000u, 0x8000000u);
            const CVQVar peak = Path()["Peaks"]["Table"][r];
            const CVQVar target = row[c].group ? peak[row[c].group][row[c].name] : peak[row[c].name];
            d->node = 1000.0 + r * 10 + c;
            EXPECT_EQ(static_cast<double>(target), 1000.0 + r * 10 + c);
        }
    int32_t fixes = 0;
    for (const Declared* d : w.Of(VQW_KIND_CHECK)) {
        if (d->flags != (1u << 22)) continue;  // the option boxes carry bit 0 too
        EXPECT_EQ(d->a, 0x1);
        d->node = 1;
        EXPECT_EQ(static_cast<int32_t>(Path()["Peaks"]["Table"][fixes]["Mode"]["p"]), 1);
        ++fixes;
    }
    EXPECT_EQ(fixes, 2);

    // With the 6-digit choice only the limits keep their own option.
    Params()["FitMode"] = 0;
    RecordingWidger six = Table();
    const auto sixEdits = six.Of(VQW_KIND_EDIT);
    ASSERT_EQ(sixEdits.size(), 8u);
    for (const auto& q : six.properties)
        if (q.code == VQWP_NEXT_OPTION_WORDS && q.after < six.widgets.size() &&
            six.widgets[q.after].kind == VQW_KIND_EDIT) {
            EXPECT_TRUE(q.a == 0 || q.a == 0x40) << q.a;
        }
}

// "RefreshSm" starts the peaks' parameters: greyed while the data has no peaks,
// and marked while the table is declared without its parameter columns.
TEST_F(PeakPanel, TheRefreshPictureFollowsThePeaksAndTheOneBuildWithoutColumns) {
    auto refresh = [&] {
        RecordingWidger w = Table();
        const Declared* d = w.WithImage("RefreshSm");
        EXPECT_NE(d, nullptr);
        EXPECT_EQ(d ? d->method : nullptr, OperPeak);
        EXPECT_EQ(d ? d->p1 : -1, VQI_PEAK_REFRESH);
        EXPECT_TRUE(Rows(w).empty() || Rows(w).size() == 2u);
        return d ? d->flags : 0u;
    };
    EXPECT_EQ(refresh(), 0x80800u | VQWF_DISABLED | 0x10000u);  // no "Peaks", no names
    Peaks(2);
    EXPECT_EQ(refresh(), 0x80800u);
    OperTable(&Peaker(), VQI_PEAK_TABLE_REFRESH, 0, gui);
    EXPECT_EQ(refresh(), 0x80800u | 0x10000u);
    EXPECT_EQ(refresh(), 0x80800u);
}

TEST_F(PeakPanel, ChoosingThePrecisionDropsTheValueCellsForOneBuild) {
    Peaks(2);
    auto valueCells = [](const RecordingWidger& w) {
        int32_t n = 0;
        for (const Declared* d : w.Of(VQW_KIND_EDIT)) n += d->a == 5;
        return n;
    };
    EXPECT_EQ(valueCells(Table()), 2 * 3);  // p, a and w of two peaks
    OperTable(&Peaker(), VQI_PEAK_TABLE_REFRESH, 0, gui);
    EXPECT_EQ(valueCells(Table()), 0);
    EXPECT_EQ(valueCells(Table()), 2 * 3);
    // A single spectrum has no "Map" column to offer.
    RecordingWidger w = Table();
    for (const Declared* d : w.Of(VQW_KIND_LABEL))
        if (d->text == "Map") {
            EXPECT_TRUE(d->flags & VQWF_DISABLED);
        }
}

TEST_F(PeakPanel, WithAProfileTheTableMovesIntoAWindowOfItsOwnAndBack) {
    // No profile: the table's frame is the panel's own, with no way out of it.
    Peaks(2);
    EXPECT_TRUE(Table().Of(VQW_KIND_TOGGLE).empty());
    root.Calls().Register(VQR_VERSION, VQCallLock::Unlocked, [](VQGeneralCall&, int32_t& r) {
        r = 1;
        return true;
    });
    const CVQVar mode = Params()["PeakTMode"];
    const CVQVar window = Data()["Widgets"][static_cast<int32_t>(GetHash("VQBander"))]["SmPeaks"];
    auto frames = [](const RecordingWidger& w, const char* text) {
        int32_t n = 0;
        for (const Declared* d : w.Of(VQW_KIND_FRAME)) n += d->text == text;
        return n;
    };

    RecordingWidger side = Table();
    EXPECT_TRUE(side.Balanced());
    EXPECT_EQ(frames(side, "Peak table"), 1);
    const auto toggles = side.Of(VQW_KIND_TOGGLE);
    ASSERT_EQ(toggles.size(), 1u);
    EXPECT_EQ(toggles[0]->image, "Extend");
    EXPECT_EQ(toggles[0]->a, 0x1);
    EXPECT_TRUE(side.Of(VQW_KIND_FLOATING).empty());
    for (const Declared* d : side.Of(VQW_KIND_EDIT))
        EXPECT_TRUE(d->flags & VQWF_STRETCH_X) << "cells of a frame the table did not declare";
    // The first caption of the table's head row (the options' own name row follows).
    auto caption = [](const RecordingWidger& w) {
        const auto labels = w.Of(VQW_KIND_SMALL_LABEL);
        return labels.empty() ? ~0u : labels.front()->flags;
    };
    EXPECT_EQ(caption(side), 1u);

    mode = 1;  // what the toggle stores
    RecordingWidger floating = Table();
    EXPECT_TRUE(floating.Balanced());
    EXPECT_EQ(frames(floating, "Peak table"), 0);
    const auto windows = floating.Of(VQW_KIND_FLOATING);
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0]->text, "Peaks");
    EXPECT_EQ(windows[0]->flags, 0x800003u);
    EXPECT_EQ(windows[0]->a, 1);
    EXPECT_EQ(windows[0]->method, &CVQBeter::Oper);
    EXPECT_EQ(windows[0]->p1, 0);
    EXPECT_EQ(frames(floating, "Show options"), 1) << "the options go with the table";
    EXPECT_EQ(caption(floating), 0u) << "captions in the window carry no flags";
    const Declared* reset = nullptr;
    for (const Declared& d : floating.widgets)
        if (d.text == "Init peak table size and position") reset = &d;
    ASSERT_NE(reset, nullptr);
    EXPECT_EQ(reset->kind, VQW_KIND_LINK);
    EXPECT_EQ(reset->method, &CVQBeter::Oper);
    EXPECT_EQ(reset->p1, 1);

    // The link forgets where the window was; closing it only brings the table back.
    window = 7;
    CVQBeter::Oper(nullptr, 0, 0, gui);
    EXPECT_EQ(static_cast<int32_t>(mode), 0);
    EXPECT_TRUE(window.Exists());
    mode = 1;
    CVQBeter::Oper(nullptr, 1, 0, gui);
    EXPECT_EQ(static_cast<int32_t>(mode), 0);
    EXPECT_FALSE(window.Exists());
}

TEST_F(PeakPanel, APeakOwnerOfMoreThanOneSpectrumGetsMapColumnsInItsOwnTable) {
    const int32_t map = NewData({1, 2, 3}, {{1, 2, 1}, {2, 3, 2}});
    const CVQVar owner = Data()["Datas"][map];
    Peaks(1);
    Params()["PeakList"]["Mode"]["p"] = 0x5;  // value and Map
    RecordingWidger w;
    BuildPeakTable(w, gui, Peaker(), Path(), owner);
    int32_t maps = 0;
    for (const Declared* d : w.Of(VQW_KIND_CHECK)) {
        if (d->a != 0x2 || (d->flags & 1)) continue;  // the Map cells, not the option boxes
        ++maps;
        d->node = 2;
        EXPECT_EQ(static_cast<int32_t>(owner["Peaks"]["Table"][0]["Mode"]["p"]), 2);
        EXPECT_FALSE(Path()["Peaks"]["Table"][0]["Mode"]["p"].Exists());
    }
    EXPECT_EQ(maps, 1);
    for (const Declared* d : w.Of(VQW_KIND_LABEL)) {
        if (d->text == "Map") {
            EXPECT_FALSE(d->flags & VQWF_DISABLED);
        }
    }
}

TEST_F(PeakPanel, UserFormulaVariablesGetRowsOfTheirLimits) {
    Params()["ShapeUse"] = 0b1000;
    Params()["ShapeForm"][3] = "k*gauss((x-p)/w)+AR*0";
    RecordingWidger w;
    BuildVariableTable(Peaker(), w, gui);
    std::vector<std::string> labels;
    for (const Declared* d : w.Of(VQW_KIND_LABEL)) labels.push_back(d->text);
    EXPECT_EQ(labels, (std::vector<std::string>{"k"}));  // names are the parser's, in lower case
    const auto edits = w.Of(VQW_KIND_EDIT);
    ASSERT_EQ(edits.size(), 3u);
    const CVQVar limits = Params()["FitLim"]["k"];
    edits[0]->node = 1.5;
    EXPECT_DOUBLE_EQ(static_cast<double>(limits["Init"]), 1.5);
    EXPECT_TRUE(w.Balanced());

    // No slot in use: nothing at all.
    Params()["ShapeUse"] = 0;
    RecordingWidger none;
    BuildVariableTable(Peaker(), none, gui);
    EXPECT_TRUE(none.widgets.empty());
}

// A parameter's row carries its whole name, as the peak placement and the
// fit read its limits under it: a name longer than three characters is not
// cut, and two names alike in their first three characters get a row each.
TEST_F(PeakPanel, AVariableRowIsKeptUnderTheParametersWholeName) {
    Params()["ShapeUse"] = 0b1;
    Params()["ShapeForm"][0] = "ampl*gauss((x-p)/w)+ampx";
    RecordingWidger w;
    BuildVariableTable(Peaker(), w, gui);
    std::vector<std::string> labels;
    for (const Declared* d : w.Of(VQW_KIND_LABEL)) labels.push_back(d->text);
    EXPECT_EQ(labels, (std::vector<std::string>{"ampl", "ampx"}));
    const auto edits = w.Of(VQW_KIND_EDIT);
    ASSERT_EQ(edits.size(), 6u);
    edits[0]->node = 2.5;
    edits[5]->node = 9.0;
    EXPECT_DOUBLE_EQ(static_cast<double>(Params()["FitLim"]["ampl"]["Init"]), 2.5);
    EXPECT_DOUBLE_EQ(static_cast<double>(Params()["FitLim"]["ampx"]["Max"]), 9.0);
    EXPECT_FALSE(Params()["FitLim"]["amp"].Exists());
}

// The working list follows the slots in use, copied only when a formula or
// the choice of slots changed; standard names (in any case) get no row, and
// formulas of standard names only declare the empty layout.
TEST_F(PeakPanel, TheVariableListFollowsTheSlotsInUseAndCopiesOnlyChanges) {
    const CVQVar list = ModuleLocals(gui)["Temp"]["VarTable"];
    const auto formula = [&](int32_t k) { return std::string(list[k]["Formula"].GetString()); };
    const auto labels = [](const RecordingWidger& w) {
        std::vector<std::string> out;
        for (const Declared* d : w.Of(VQW_KIND_LABEL)) out.push_back(d->text);
        return out;
    };
    Params()["ShapeForm"][0] = "k*gauss((x-p)/w)";
    Params()["ShapeForm"][2] = "A*gauss((x-p)/W)+b*x";
    Params()["ShapeUse"] = 0b101;
    RecordingWidger both;
    BuildVariableTable(Peaker(), both, gui);
    ASSERT_EQ(list.GetSize(), 2);
    EXPECT_EQ(formula(0), "k*gauss((x-p)/w)");
    EXPECT_EQ(formula(1), "A*gauss((x-p)/W)+b*x");
    EXPECT_EQ(labels(both), (std::vector<std::string>{"k", "b"}));
    EXPECT_EQ(both.Of(VQW_KIND_SMALL_LABEL).size(), 4u);
    EXPECT_EQ(both.Of(VQW_KIND_EDIT).size(), 6u);

    Params()["ShapeUse"] = 0b100;
    RecordingWidger one;
    BuildVariableTable(Peaker(), one, gui);
    ASSERT_EQ(list.GetSize(), 1);
    EXPECT_EQ(formula(0), "A*gauss((x-p)/W)+b*x");
    EXPECT_EQ(labels(one), (std::vector<std::string>{"b"}));

    // Nothing changed: the list is not copied again, its names still listed.
    list[0]["Formula"] = "q*x";
    RecordingWidger again;
    BuildVariableTable(Peaker(), again, gui);
    EXPECT_EQ(formula(0), "q*x");
    EXPECT_EQ(labels(again), (std::vector<std::string>{"q"}));
    EXPECT_TRUE(again.Balanced());

    Params()["ShapeForm"][2] = "A*gauss((x-P)/W)+AR*T";
    RecordingWidger standard;
    BuildVariableTable(Peaker(), standard, gui);
    EXPECT_EQ(formula(0), "A*gauss((x-P)/W)+AR*T");
    EXPECT_TRUE(labels(standard).empty());
    EXPECT_TRUE(standard.Of(VQW_KIND_SMALL_LABEL).empty());
    EXPECT_TRUE(standard.Of(VQW_KIND_EDIT).empty());
    EXPECT_EQ(standard.Of(VQW_KIND_GRID).size(), 1u) << "the layout alone";
    EXPECT_TRUE(standard.Balanced());
}

// At most eight names are considered, standard ones among them; every row's
// fields are real edits that stay empty until their limit exists.
TEST_F(PeakPanel, TheVariableTableConsidersEightNamesAndDeclaresRealEmptyFields) {
    Params()["ShapeUse"] = 0b10;
    Params()["ShapeForm"][1] = "b*x+c+d+p+e+f+h+k+m+n";
    Params()["FitLim"]["c"]["Min"] = -2.5;
    RecordingWidger w;
    BuildVariableTable(Peaker(), w, gui);
    std::vector<std::string> labels;
    for (const Declared* d : w.Of(VQW_KIND_LABEL)) labels.push_back(d->text);
    // The position comes first in the list and takes one of the eight cells.
    EXPECT_EQ(labels, (std::vector<std::string>{"b", "c", "d", "e", "f", "h", "k"}));
    const auto edits = w.Of(VQW_KIND_EDIT);
    ASSERT_EQ(edits.size(), 21u);
    for (const Declared* d : edits) {
        EXPECT_EQ(d->flags, 0x8000001u);
        EXPECT_EQ(d->a, 5);
        // Each field only writes its node: the module's key, no method.
        EXPECT_TRUE(d->bound);
        EXPECT_EQ(d->method, nullptr);
        EXPECT_EQ(d->object, &Peaker());
        EXPECT_EQ(d->key, static_cast<int32_t>(GetHash("VQBander")));
    }
    EXPECT_DOUBLE_EQ(static_cast<double>(edits[4]->node), -2.5) << "c's Min";
    EXPECT_FALSE(Params()["FitLim"]["c"]["Init"].Exists()) << "declaring writes no value";
    EXPECT_TRUE(w.Balanced());

    // The layout: four columns under the table's identity, each field given
    // "empty while absent" before it and three half characters after it.
    const auto grids = w.Of(VQW_KIND_GRID);
    ASSERT_EQ(grids.size(), 1u);
    EXPECT_EQ(grids[0]->a, 4);
    EXPECT_EQ(grids[0]->flags, 0u);
    EXPECT_EQ(grids[0]->layout, static_cast<int32_t>(GetHash("VQBander") + 3392u));
    for (size_t i = 0; i < w.widgets.size(); ++i) {
        if (w.widgets[i].kind != VQW_KIND_EDIT) continue;
        bool empty = false, sized = false;
        for (const auto& q : w.properties) {
            if (q.after == i && q.code == VQWP_NEXT_OPTION_WORDS) empty = q.a == 64;
            if (q.after == i + 1 && q.code == VQWP_SIZE) sized = q.a == 3 && q.b == 0;
        }
        EXPECT_TRUE(empty && sized) << "field " << i;
    }
}

TEST_F(PeakPanel, TheBaselinePanelShowsTheDatasSettingsAndGreysWhatCannotRun) {
    Params()["Base"]["Degree"] = 1;
    RecordingWidger empty;
    BuildBaselinePanel(&Peaker(), reinterpret_cast<intptr_t>(&empty), 0, gui);
    ASSERT_NE(empty.WithImage("Copy"), nullptr);
    EXPECT_TRUE(empty.WithImage("Copy")->flags & VQWF_DISABLED);
    EXPECT_TRUE(empty.WithImage("Rem")->flags & VQWF_DISABLED);
    EXPECT_TRUE(empty.Balanced());

    Path()["Base"]["Degree"] = 3;
    RecordingWidger w;
    BuildBaselinePanel(&Peaker(), reinterpret_cast<intptr_t>(&w), 0, gui);
    EXPECT_EQ(static_cast<int32_t>(Params()["Base"]["Degree"]), 3);
    EXPECT_FALSE(w.WithImage("Copy")->flags & VQWF_DISABLED);
    // "Max points" fits again at once; "Noise points" only writes its node.
    int32_t fits = 0;
    for (const Declared& d : w.widgets) fits += d.method == OperBase && d.p1 == 0;
    EXPECT_EQ(fits, 3);  // the edit, the slider and the "Fit" button
    EXPECT_TRUE(w.Balanced());
}

// The frame as declared, one row a widget: kind, flags, the two values, its
// text or picture and the identity of a row group (less the module key). With
// "Correct noise" off the noise row is greyed, with it on it is not; the two
// point limits and the buttons keep their ranges and words.
TEST_F(PeakPanel, TheBaselineFrameDeclaresItsRowsAndGreysTheNoiseRowWhileNoiseIsOff) {
    const auto module = static_cast<uint32_t>(GetHash("VQBander"));
    const auto rows = [&](const RecordingWidger& w) {
        std::vector<std::string> out;
        for (const Declared& d : w.widgets) {
            char line[160];
            std::snprintf(line, sizeof line, "%d %X %d %d %s", d.kind, d.flags, d.a, d.b,
                          (d.text.empty() ? d.image : d.text).c_str());
            std::string row = line;
            if (d.kind == VQW_KIND_GRID)
                row += " @" + std::to_string(static_cast<uint32_t>(d.layout) - module);
            out.push_back(row);
            if (d.kind == VQW_KIND_BUTTON && d.text == "Sub") break;
        }
        return out;
    };
    const auto grid = [](int32_t id, uint32_t flags, int32_t a, int32_t b = 0) {
        char line[64];
        std::snprintf(line, sizeof line, "6 %X %d %d  @%d", flags, a, b, id);
        return std::string(line);
    };
    for (const bool noise : {false, true}) {
        SCOPED_TRACE(noise);
        Params()["Base"]["Mode"] = noise ? 4 : 0;
        RecordingWidger w;
        ASSERT_EQ(BuildBaselinePanel(&Peaker(), reinterpret_cast<intptr_t>(&w), 0, gui), 0);
        const std::vector<std::string> expected = {
            "7 8400 1 0 Baseline correction", "1 0 0 0 ", "18 80004 0 0 Plus", "44 80005 0 0 Cutb",
            "2 0 0 0 ", "1 0 0 0 ", grid(0xB36, 0, 2), "1 0 0 0 ", grid(0xB38, 0, 1, 1),
            "1 0 0 0 ", grid(0xB3A, 0, 2), "1 0 0 0 ",
            "5 0 0 0 Type", grid(0xB42, 0x40000001, 100), "1 0 0 0 ", "10 0 1 0 Line",
            "10 0 1 1 Poly", "2 0 0 0 ",
            "5 0 0 0 Degree", grid(0xB54, 0x40000001, 100), "1 0 0 0 ", "8 8000000 4 0 ",
            "16 8000001 0 20000 ", "2 0 0 0 ",
            "5 0 0 0 Max points", grid(0xB55, 0x40000001, 100), "1 0 0 0 ", "8 A000030 4 0 ",
            "16 A000031 4000 256000 ", "2 0 0 0 ",
            std::string("5 ") + (noise ? "0" : "100") + " 0 0 Noise points",
            grid(0xB56, 0x40000001, 100), "1 0 0 0 ", noise ? "8 8000000 4 0 " : "8 8000100 4 0 ",
            noise ? "16 8000001 4000 64000 " : "16 8000101 4000 64000 ", "2 0 0 0 ",
            "5 0 0 0 ", "9 0 2 0 Attach to curve", "5 0 0 0 ", "9 0 4 0 Correct noise",
            "5 0 0 0 Color", "29 1 955921 0 ", "2 0 0 0 ",
            grid(0xB62, 0, 10), "1 0 0 0 ", "22 100 0 0 Copy", "22 100 0 0 Paste",
            "22 2000100 0 0 Rem", "2 0 0 0 ", "2 0 0 0 ",
            grid(0xB69, 0, 1), "1 0 0 0 ", "4 2000830 0 0 Fit", "4 2000830 0 0 Sub"};
        EXPECT_EQ(rows(w), expected);
        EXPECT_TRUE(w.Balanced());
    }
}

// Extra baseline methods of other modules turn the method radios into a list:
// "Line" and "Poly" keep the panel's own rows, a further method hands those
// rows to the module that offers it. Either way the groups close as opened.
int32_t g_nBaselineHookRuns = 0;
int32_t BaselineRowsOfAnotherModule(void*, intptr_t, intptr_t, CVQStatus*) {
    ++g_nBaselineHookRuns;
    return 0;
}

TEST_F(PeakPanel, ExtraBaselineMethodsListTheirNamesAndTheChosenOneBuildsItsOwnRows) {
    const CVQVar extra = Params()["Temp"]["BaseType"];
    extra[0] = u"Spline";
    static const int32_t owner = 77;
    VQRegisterHook(&root, "Baseline", BaselineRowsOfAnotherModule, nullptr, extra[0].GetID(), 0,
                   &owner, gui);
    // Widgets of a kind bound to a node of that name.
    const auto bound = [](const RecordingWidger& w, int32_t kind, const char* name) {
        return std::count_if(w.widgets.begin(), w.widgets.end(), [&](const Declared& d) {
            return d.kind == kind && d.hasNode &&
                   d.node.GetID() == static_cast<int32_t>(GetHash(name));
        });
    };
    const struct {
        int32_t method;
        bool ownRows;
    } cases[] = {{0, true}, {1, true}, {2, false}};
    for (const auto& c : cases) {
        Params()["Base"]["BaseType"] = c.method;
        g_nBaselineHookRuns = 0;
        RecordingWidger w;
        BuildBaselinePanel(&Peaker(), reinterpret_cast<intptr_t>(&w), 0, gui);
        EXPECT_EQ(bound(w, VQW_KIND_COMBO, "BaseType"), 1) << c.method;
        EXPECT_EQ(bound(w, VQW_KIND_RADIO, "Mode"), 0) << c.method;
        EXPECT_EQ(std::count_if(w.widgets.begin(), w.widgets.end(),
                                [](const Declared& d) { return d.text == "Spline"; }),
                  1)
            << c.method;
        EXPECT_EQ(bound(w, VQW_KIND_EDIT, "Degree"), c.ownRows ? 1 : 0) << c.method;
        EXPECT_EQ(g_nBaselineHookRuns, c.ownRows ? 0 : 1) << c.method;
        EXPECT_NE(w.WithImage("Paste"), nullptr) << c.method;
        EXPECT_TRUE(w.Balanced()) << "method " << c.method;
    }
}

// After its frame (and the peak panel) the treatment panel hands the rest to
// other modules: the "ExtraCalibr" builders, then the "TreatSizes" ones,
// once each per build.
std::vector<std::string> g_TreatmentHookRuns;
int32_t CalibrationRows(void*, intptr_t, intptr_t, CVQStatus*) {
    g_TreatmentHookRuns.push_back("ExtraCalibr");
    return 0;
}
int32_t SizeRows(void*, intptr_t, intptr_t, CVQStatus*) {
    g_TreatmentHookRuns.push_back("TreatSizes");
    return 0;
}

TEST_F(PeakPanel, TheTreatmentPanelRunsTheCalibrationThenTheSizeBuildersOfOtherModules) {
    static const int32_t owner = 78;
    VQRegisterHook(&root, "TreatSizes", SizeRows, nullptr, 0, 0, &owner, gui);
    VQRegisterHook(&root, "ExtraCalibr", CalibrationRows, nullptr, 0, 0, &owner, gui);
    g_TreatmentHookRuns.clear();
    RecordingWidger w;
    BuildBaselinePanel(&Peaker(), reinterpret_cast<intptr_t>(&w), 0, gui);
    EXPECT_EQ(g_TreatmentHookRuns, (std::vector<std::string>{"ExtraCalibr", "TreatSizes"}));
    g_TreatmentHookRuns.clear();
    RecordingWidger map;
    BuildMapPeakPanel(&Peaker(), reinterpret_cast<intptr_t>(&map), 0, gui);
    EXPECT_TRUE(g_TreatmentHookRuns.empty()) << "the map panel adds no treatment rows";
}

// The skin decides which panel carries the peaks: the treatment panel after
// the baseline frame, or, with its mode bit 0x200000, the map panel.
TEST_F(PeakPanel, TheSkinPutsThePeakPanelInTheTreatmentOrTheMapPanel) {
    const CVQVar custom = (*gui->m_pConfigVars)["Setup"]["Custom"];
    custom["Skin"] = 2;
    for (const bool inMap : {false, true}) {
        custom["SkinMode"][2] = inMap ? 0x200000 : 0;
        RecordingWidger treat, map;
        BuildBaselinePanel(&Peaker(), reinterpret_cast<intptr_t>(&treat), 0, gui);
        BuildMapPeakPanel(&Peaker(), reinterpret_cast<intptr_t>(&map), 0, gui);
        EXPECT_NE(treat.Find(VQW_KIND_FRAME, "Baseline correction"), nullptr);
        EXPECT_EQ(treat.Find(VQW_KIND_FRAME, "Peaks") != nullptr, !inMap) << inMap;
        EXPECT_EQ(map.Find(VQW_KIND_FRAME, "Peaks") != nullptr, inMap) << inMap;
        EXPECT_EQ(map.Find(VQW_KIND_FRAME, "Baseline correction"), nullptr);
        EXPECT_TRUE(treat.Balanced());
        EXPECT_TRUE(map.Balanced());
    }
}

// A first session: no degree chosen yet and a spectrum without a baseline.
// The panel offers degree 1, and its "Fit" then "Sub" take a sloped
// background away: the rest lies around zero at both ends. (A degree of 0
// keeps only the lowest points, all at one end, and their straight line
// carried on over the spectrum falls far below zero at the other end.)
TEST_F(PeakPanel, AFirstPanelOffersDegreeOneAndItsFitAndSubFlattenASlopedBackground) {
    std::vector<float> x, y;
    for (int i = 0; i < 701; ++i) {
        const double at = 400 + 2 * i;
        x.push_back(static_cast<float>(at));
        y.push_back(static_cast<float>(150 + 0.05 * (at - 400) + 5 * std::sin(i * 2.3) +
                                       3 * std::sin(i * 0.77 + 1) + Loren(at, 600, 1000, 8) +
                                       Loren(at, 400, 1350, 10)));
    }
    const int32_t sloped = NewData(x, {y});
    Data()["ActData"] = sloped;
    RecordingWidger w;
    BuildBaselinePanel(&Peaker(), reinterpret_cast<intptr_t>(&w), 0, gui);
    EXPECT_EQ(static_cast<int32_t>(Params()["Base"]["Degree"]), 1);
    const auto degreeEdit = std::find_if(w.widgets.begin(), w.widgets.end(), [](const Declared& d) {
        return d.kind == VQW_KIND_EDIT && d.hasNode &&
               d.node.GetID() == static_cast<int32_t>(GetHash("Degree"));
    });
    ASSERT_NE(degreeEdit, w.widgets.end());
    EXPECT_EQ(static_cast<int32_t>(degreeEdit->node), 1);

    ASSERT_EQ(OperBase(&Peaker(), 0, 0, gui), 0);  // "Fit"
    ASSERT_EQ(OperBase(&Peaker(), 1, 0, gui), 0);  // "Sub"
    const std::vector<float> after = Values(Data()["Datas"][sloped]);
    ASSERT_EQ(after.size(), x.size());
    for (size_t i : {size_t{0}, size_t{50}, size_t{400}, size_t{650}, size_t{700}})
        EXPECT_NEAR(after[i], y[i] - (150 + 0.05 * (x[i] - 400)), 15.0) << "at " << x[i];
}

}  // namespace

namespace {

// The search and fit section follows the tree at every build: the shape list
// names the user formulas in use, "Paste" waits only for copied peaks, the
// buttons that need peaks wait for them, hidden labels grey their settings,
// and the sliders keep their ranges.
TEST_F(PeakPanel, TheSearchSectionFollowsTheShapesThePeaksAndTheLabelSwitch) {
    const auto disabled = [](const Declared& d) { return (d.flags & VQWF_DISABLED) != 0; };
    Params()["ShapeUse"] = 0b00101;
    Params()["ShapeName"][0] = u"Mine";
    Params()["ShapeName"][2] = u"Yours";
    Params()["PeaksCopy"]["Table"][0]["p"] = 100.0;
    Params()["FitMode"] = 0x400 | 0x10;
    Data()["Info"]["AppMode"] = 0x100000 | 0x1;
    const auto area = static_cast<int32_t>(GetHash("A"));
    Data()["ActArea"] = area;
    Data()["Areas"][area]["Peaks"]["Mode"] = 0x1;  // labels hidden
    RecordingWidger w;
    EXPECT_EQ(BuildPeakPanel(gui, Peaker(), w), 0);
    EXPECT_TRUE(w.Balanced());

    EXPECT_EQ(w.Of(VQW_KIND_MENU_ENTRY).size(), 2u);
    std::vector<std::string> shapes;
    bool afterCombo = false;
    for (const Declared& d : w.widgets) {
        if (d.kind == VQW_KIND_COMBO && d.node.GetID() == Params()["PeakShape"].GetID())
            afterCombo = true;
        else if (afterCombo && d.kind == VQW_KIND_LABEL && shapes.size() < 7)
            shapes.push_back(d.text);
    }
    EXPECT_EQ(shapes, (std::vector<std::string>{" ", "Gauss()", "Loren()", "GaussLor()", "AGauss()",
                                                "ALoren()", "AGaussLor()"}));

    ASSERT_NE(w.WithImage("Paste"), nullptr);
    EXPECT_FALSE(disabled(*w.WithImage("Paste"))) << "copied peaks can be pasted onto none";
    for (const char* image : {"Copy", "Rem", "Refresh"}) {
        ASSERT_NE(w.WithImage(image), nullptr) << image;
        EXPECT_TRUE(disabled(*w.WithImage(image))) << image;
    }

    std::vector<std::pair<int32_t, int32_t>> sliders;
    for (const Declared* d : w.Of(VQW_KIND_SLIDER)) sliders.emplace_back(d->a, d->b);
    EXPECT_EQ(sliders, (std::vector<std::pair<int32_t, int32_t>>{{0, 100000}, {1000, 100000}}));

    std::map<std::string, bool> greyed;
    for (const Declared& d : w.widgets)
        if (!d.text.empty()) greyed[d.text] = disabled(d);
    for (const char* text : {"Attach to curve", "Use data color", "Decimals"})
        EXPECT_TRUE(greyed[text]) << text;
    EXPECT_FALSE(greyed["Multi color"]);
    EXPECT_EQ(static_cast<int32_t>(Params()["FitMode"]), 0x10);
    EXPECT_EQ(static_cast<int32_t>(Data()["Info"]["AppMode"]), 0x1);

    // Peaks on the data enable what needs them.
    Peaks(1);
    RecordingWidger withPeaks;
    BuildPeakPanel(gui, Peaker(), withPeaks);
    for (const char* image : {"Copy", "Rem", "Refresh", "Paste"})
        EXPECT_FALSE(disabled(*withPeaks.WithImage(image))) << image;

    // A changed threshold is applied once, at the next build with its box set.
    Params()["FitMode"] = 0x800;
    Params()["FitIntens"] = 3.25;
    const CVQVar applied = Path()["Peaks"]["FitIntens"];
    RecordingWidger first, again, changed;
    BuildPeakPanel(gui, Peaker(), first);
    ASSERT_EQ(static_cast<double>(applied), 3.25);
    const int32_t stamp = applied.GetStamp();
    BuildPeakPanel(gui, Peaker(), again);
    EXPECT_EQ(applied.GetStamp(), stamp) << "the same threshold is not applied again";
    Params()["FitIntens"] = 4.5;
    BuildPeakPanel(gui, Peaker(), changed);
    EXPECT_EQ(static_cast<double>(applied), 4.5);
}

}  // namespace

namespace {

// The display options follow the drawing's mode bits: hidden labels grey
// their colour, width, placement and decimals; hidden peaks their colour and
// width; a multi-coloured drawing its single colour; labels in the data's
// colour their own colour; the sum and residual curves their rows until shown.
TEST_F(PeakPanel, TheDisplayOptionsGreyWhatTheDrawingsModeLeavesUnused) {
    const auto area = static_cast<int32_t>(GetHash("A"));
    Data()["ActArea"] = area;
    const CVQVar peaks = Data()["Areas"][area]["Peaks"];
    // Greyed widgets among: the label colour, the label width edit and
    // spinner, the "Attach to curve" and "Use data color" boxes, the
    // "Decimals" caption, edit and spinner, the peak colour, the peak width
    // edit and spinner, "Multi color", the sum colour and width edit and
    // spinner, the residual colour and width edit and spinner.
    const struct {
        int32_t mode;
        const char* greyed;
    } cases[] = {
        {0x0, "L.. .. ... P.. . SSS RRR"},
        {0x10, "... .. ... P.. . SSS RRR"},
        {0x1 | 0x10, "LLL LL LLL P.. . SSS RRR"},
        {0x8 | 0x10, "... .. ... ... . SSS RRR"},
        {0x4 | 0x8 | 0x10, "... .. ... PPP P SSS RRR"},
        {0x8 | 0x10 | 0x20, "... .. ... ... . ... RRR"},
        {0x8 | 0x10 | 0x40, "... .. ... ... . SSS ..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        peaks["Mode"] = c.mode;
        RecordingWidger w;
        ASSERT_EQ(BuildPeakPanel(gui, Peaker(), w), 0);
        const auto node = [&](const CVQVar& n, int32_t kind, int32_t nth = 0) -> const Declared* {
            for (const Declared& d : w.widgets)
                if (d.kind == kind && d.hasNode && d.node.GetID() == n.GetID() && nth-- == 0)
                    return &d;
            return nullptr;
        };
        const auto mark = [](const Declared* d, char on) {
            return d ? ((d->flags & VQWF_DISABLED) ? on : '.') : '?';
        };
        // The four width nodes share their name: the n-th of them, in row order.
        const auto widthRow = [&](int32_t nth, char on) {
            const CVQVar width = peaks["ArrowStyle"]["Width"];
            return std::string{mark(node(width, VQW_KIND_EDIT, nth), on),
                               mark(node(width, VQW_KIND_SPINNER, nth), on)};
        };
        std::string shown;
        shown += mark(node(peaks["ArrowColor"], VQW_KIND_COLOUR_LIST), 'L');
        shown += widthRow(0, 'L');
        shown += ' ';
        shown += mark(w.Find(VQW_KIND_CHECK, "Attach to curve"), 'L');
        shown += mark(w.Find(VQW_KIND_CHECK, "Use data color"), 'L');
        shown += ' ';
        shown += mark(w.Find(VQW_KIND_LABEL, "Decimals"), 'L');
        shown += mark(node(peaks["Prec"], VQW_KIND_EDIT), 'L');
        shown += mark(node(peaks["Prec"], VQW_KIND_SPINNER), 'L');
        shown += ' ';
        shown += mark(node(peaks["Color"], VQW_KIND_COLOUR_LIST), 'P');
        shown += widthRow(1, 'P');
        shown += ' ';
        shown += mark(w.Find(VQW_KIND_CHECK, "Multi color"), 'P');
        shown += ' ';
        shown += mark(node(peaks["SumColor"], VQW_KIND_COLOUR_LIST), 'S');
        shown += widthRow(2, 'S');
        shown += ' ';
        shown += mark(node(peaks["ResColor"], VQW_KIND_COLOUR_LIST), 'R');
        shown += widthRow(3, 'R');
        EXPECT_EQ(shown, c.greyed);
        EXPECT_EQ(static_cast<int32_t>(peaks["Prec"]), 2);
    }
}

// Every button of the search section runs its own peak command under the key
// of its command text; the amplitude and size edits and sliders share the
// search with p2 = 1, and only "Find" and "Fit" go to the call thread.
TEST_F(PeakPanel, TheButtonsAndSearchSettingsRunTheirPeakCommands) {
    RecordingWidger w;
    ASSERT_EQ(BuildPeakPanel(gui, Peaker(), w), 0);
    const auto module = static_cast<uint32_t>(GetHash("VQBander"));
    const auto key = [&](const char* text) { return static_cast<int32_t>(GetHash(text) + module); };
    const struct {
        const char* name;  // text or picture
        int32_t code, second;
        const char* command;
        bool callThread;
    } cases[] = {
        {"Find", VQI_PEAK_FIND, 0, "&CVQPeaker::OperPeak,GetParam_(VQI_PEAK_FIND),GetParam_()", true},
        {"Fit", VQI_PEAK_FIT, 0, "&CVQPeaker::OperPeak,GetParam_(VQI_PEAK_FIT),GetParam_()", true},
        {"Conv", VQI_PEAK_CONV, 0, "&CVQPeaker::OperPeak,GetParam_(VQI_PEAK_CONV),GetParam_()", false},
        {"Run", VQI_PEAK_CHANGE, 0, "&CVQPeaker::OperPeak,GetParam_(VQI_PEAK_CHANGE),GetParam_()", false},
        {"Copy", VQI_PEAK_COPY, 0, "&CVQPeaker::OperPeak,GetParam_(VQI_PEAK_COPY),GetParam_()", false},
        {"Paste", VQI_PEAK_PASTE, 0, "&CVQPeaker::OperPeak,GetParam_(VQI_PEAK_PASTE),GetParam_()", false},
        {"Rem", VQI_PEAK_CLEAR, 0, "&CVQPeaker::OperPeak,GetParam_(VQI_PEAK_CLEAR),GetParam_()", false},
        {"Refresh", VQI_PEAK_REFRESH, 0, "&CVQPeaker::OperPeak,GetParam_(VQI_PEAK_REFRESH),GetParam_()", false},
        {"Peak map intensity threshold", VQI_PEAK_INTENS, 0,
         "&CVQPeaker::OperPeak,GetParam_(VQI_PEAK_INTENS),GetParam_()", false},
        {"Width", VQI_PEAK_ADJUST, 0, "&CVQPeaker::OperPeak,GetParam_(VQI_PEAK_ADJUST),GetParam_()", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Declared* d = w.Find(c.name);
        if (!d) d = w.WithImage(c.name);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->method, OperPeak);
        EXPECT_EQ(d->p1, c.code);
        EXPECT_EQ(d->p2, c.second);
        EXPECT_EQ(d->key, key(c.command));
        EXPECT_EQ((d->flags & 0x30) == 0x30, c.callThread);
    }
    const int32_t search = key("&CVQPeaker::OperPeak,GetParam_(VQI_PEAK_FIND),GetParam_(1)");
    int32_t settings = 0;
    for (const Declared& d : w.widgets)
        if (d.bound && d.key == search) {
            ++settings;
            EXPECT_EQ(d.method, OperPeak);
            EXPECT_EQ(d.p1, VQI_PEAK_FIND);
            EXPECT_EQ(d.p2, 1);
            EXPECT_TRUE(d.node.GetID() == Params()["PeakAmpl"].GetID() ||
                        d.node.GetID() == Params()["PeakSize"].GetID());
        }
    EXPECT_EQ(settings, 4);
    const Declared* base = w.Find(VQW_KIND_CHECK, "Fit baseline");
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->a, -2);
    EXPECT_EQ(base->node.GetID(), Params()["FitMode"].GetID());
}

// The fit options: the iteration count and the four width limits get their
// defaults, each limit's caption row shows the current x unit, the mode
// boxes carry their masks, and the three "Auto adjust" boxes run the
// adjustment. The formula rows grey the slots that are not in use.
bool SamePath(const CVQVar& a, const CVQVar& b) {
    return a.m_nCount == b.m_nCount && std::equal(a.m_aKeys, a.m_aKeys + a.m_nCount, b.m_aKeys);
}

TEST_F(PeakPanel, TheOptionsAndFunctionsFramesBindTheirNodesWithTheirDefaultsAndMasks) {
    Data()["Info"]["IndexUnit"] = 3;
    Data()["Info"]["NameBUnits()"][3] = "nm";
    Params()["ShapeUse"] = 0b00101;
    RecordingWidger w;
    ASSERT_EQ(BuildPeakPanel(gui, Peaker(), w), 0);
    ASSERT_TRUE(w.Balanced());
    const auto bound = [&](const CVQVar& n, int32_t kind) -> const Declared* {
        for (const Declared& d : w.widgets)
            if (d.kind == kind && d.hasNode && d.node.GetID() == n.GetID()) return &d;
        return nullptr;
    };
    const CVQVar iterations = Params()["CountIter"];
    EXPECT_EQ(static_cast<int32_t>(iterations), 25);
    const Declared* count = bound(iterations, VQW_KIND_EDIT);
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->flags, 0x8100001u);
    EXPECT_EQ(count->a, 4);
    ASSERT_NE(bound(iterations, VQW_KIND_SPINNER), nullptr);
    EXPECT_EQ(bound(iterations, VQW_KIND_SPINNER)->flags, 0x100000u);

    const struct {
        const char* caption;
        const char* node;
        double value;
        uint32_t flags;
    } limits[] = {{"Max shift", "CenterP", 15.0, 0x8000001}, {"Init width", "InitW", 10.0, 0x8000000},
                  {"Min width", "MinW", 0.01, 0x8000000}, {"Max width", "MaxW", 200.0, 0x8000000}};
    for (const auto& l : limits) {
        SCOPED_TRACE(l.caption);
        const CVQVar node = Params()["RelUnit"][l.node];
        EXPECT_EQ(node.Get(0.0), l.value);
        const Declared* edit = bound(node, VQW_KIND_EDIT);
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->flags, l.flags);
        EXPECT_FALSE(edit->method);
        const Declared* caption = w.Find(VQW_KIND_LABEL, l.caption);
        ASSERT_NE(caption, nullptr);
        EXPECT_EQ(caption->flags, 2u);
        EXPECT_EQ(caption[1].text, "nm");
        EXPECT_EQ(caption[1].kind, VQW_KIND_LABEL);
    }
    // A user value stays.
    Params()["RelUnit"]["MaxW"] = 50.0;
    RecordingWidger again;
    BuildPeakPanel(gui, Peaker(), again);
    EXPECT_EQ(Params()["RelUnit"]["MaxW"].Get(0.0), 50.0);

    const struct {
        const char* text;
        int32_t mask;
        bool adjusts;
    } boxes[] = {{"Convert peak fits to file", 0x10, false},
                 {"Allow fitting of negative peaks", 0x40, false},
                 {"Fit baseline", -2, false},
                 {"Use display digit number for copy", 0x1000, false},
                 {"Copy parameters of all spectra", 0x10000, false},
                 {"Use limits of each spectrum for fit", 0x2000, false},
                 {"Position", 0x20, true},
                 {"Height", -257, true},
                 {"Width", -5, true}};
    for (const auto& b : boxes) {
        SCOPED_TRACE(b.text);
        const Declared* d = w.Find(VQW_KIND_CHECK, b.text);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->a, b.mask);
        EXPECT_EQ(d->node.GetID(), Params()["FitMode"].GetID());
        EXPECT_EQ(d->method == OperPeak && d->p1 == VQI_PEAK_ADJUST, b.adjusts);
    }
    EXPECT_EQ(w.Find(VQW_KIND_CHECK, "Position")->flags, 0x200000u);
    ASSERT_NE(w.Find(VQW_KIND_SEPARATOR, "Auto adjust when modifying peaks"), nullptr);

    // The rows follow the captions "Name", "Formula" and an untitled one.
    const Declared* formula = w.Find(VQW_KIND_SMALL_LABEL, "Formula");
    ASSERT_NE(formula, nullptr);
    EXPECT_EQ(formula[1].kind, VQW_KIND_SMALL_LABEL);
    EXPECT_EQ(formula[-1].text, "Name");
    for (int32_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const bool used = (0b00101 >> i) & 1;
        const Declared* name = formula + 2 + 3 * i;
        const Declared* form = name + 1;
        ASSERT_LE(form + 1, &w.widgets.back());
        EXPECT_TRUE(SamePath(name->node, Params()["ShapeName"][i]));
        EXPECT_TRUE(SamePath(form->node, Params()["ShapeForm"][i]));
        EXPECT_EQ(name->flags, 0x8000000u | (used ? 0u : VQWF_DISABLED));
        EXPECT_EQ(name->a, 8);
        EXPECT_EQ(form->flags, 0x8000001u | (used ? 0u : VQWF_DISABLED));
        EXPECT_EQ(form->a, 7);
        EXPECT_EQ(form[1].kind, VQW_KIND_CHECK);
        EXPECT_EQ(form[1].a, 1 << i);
        EXPECT_TRUE(SamePath(form[1].node, Params()["ShapeUse"]));
    }
}

// Without an active data the threshold has nothing to go into: no data
// branch is made up for it, by the panel or by the command.
TEST_F(PeakPanel, TheThresholdWithoutActiveDataMakesNoDataUp) {
    Data()["ActData"].Remove(1);
    Params()["FitMode"] = 0x800;
    Params()["FitIntens"] = 2.5;
    RecordingWidger w;
    ASSERT_EQ(BuildPeakPanel(gui, Peaker(), w), 0);
    EXPECT_EQ(OperPeak(&Peaker(), VQI_PEAK_INTENS, 0, gui), 0);
    EXPECT_FALSE(Data()["Datas"][-1].Exists());
    EXPECT_FALSE(Path()["Peaks"].Exists());
}

}  // namespace

namespace {

// The frame headers follow the skin's mode bits 0x8000 and 0x10000; a frame
// takes its folded, hidden and restricted bits from its state word.
TEST_F(PeakPanel, TheFrameHeadersFollowTheSkinAndTheFramesTheirStateBits) {
    const CVQVar custom = (*gui->m_pConfigVars)["Setup"]["Custom"];
    custom["Skin"] = 1;
    const auto module = static_cast<uint32_t>(GetHash("VQBander"));
    const CVQVar widgets = Data()["Widgets"][static_cast<int32_t>(module)];
    widgets["Peaks"] = static_cast<int32_t>(0x10010400u | 0x3u);
    // The declarations from a frame to its contents.
    const auto header = [&](const RecordingWidger& w, const char* frame) {
        std::string text;
        const Declared* at = w.Find(VQW_KIND_FRAME, frame);
        if (!at) return text;
        int32_t opened = 0;
        for (const Declared* d = at + 1; d != w.widgets.data() + w.widgets.size(); ++d) {
            text += std::to_string(d->kind);
            char flags[16];
            std::snprintf(flags, sizeof flags, "%X", d->flags);
            if (!d->image.empty()) text += ":" + d->image + ":" + flags;
            if (d->kind == VQW_KIND_GRID)
                text += "@" + std::to_string(static_cast<uint32_t>(d->layout) - module) + ":" +
                        flags + ":" + std::to_string(d->a);
            text += " ";
            if (d->kind == VQW_KIND_OPEN_GROUP && ++opened >= 2 && d[-1].kind == VQW_KIND_CLOSE_GROUP)
                break;
        }
        return text;
    };
    const struct {
        int32_t skin;
        const char* peaks;
        const char* options;
    } cases[] = {
        {0, "1 18:Plus:80004 44:Cutb:80005 2 1 ", "1 18:Plus:80004 2 1 "},
        {0x8000, "1 6@2963:40000005:100 1 18:Plus:80000 44:Cutb:80000 2 2 1 ",
         "1 18:Plus:80005 2 1 "},
        {0x18000, "1 18:Plus:80005 2 1 ", "1 18:Plus:80005 2 1 "},
        {0x10000, "1 18:Plus:80004 2 1 ", "1 18:Plus:80004 2 1 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.skin);
        custom["SkinMode"][1] = c.skin;
        RecordingWidger w;
        ASSERT_EQ(BuildPeakPanel(gui, Peaker(), w), 0);
        EXPECT_TRUE(w.Balanced());
        EXPECT_EQ(header(w, "Peaks"), c.peaks);
        EXPECT_EQ(header(w, "Options"), c.options);
        EXPECT_EQ(w.Find(VQW_KIND_FRAME, "Peaks")->flags, 0x10010400u | 0x8000u);
        EXPECT_EQ(w.Find(VQW_KIND_FRAME, "Options")->flags, 0x400u | 0x188000u);
        EXPECT_EQ(w.Find(VQW_KIND_FRAME, "Display options")->a, 2);
    }
}

// "Copy parameters of all spectra" is offered only while the active map data exists.
TEST_F(PeakPanel, CopyingTheParametersOfAllSpectraWaitsForAnActiveMap) {
    const auto greyed = [&] {
        RecordingWidger w;
        BuildPeakPanel(gui, Peaker(), w);
        const Declared* box = w.Find(VQW_KIND_CHECK, "Copy parameters of all spectra");
        EXPECT_NE(box, nullptr);
        return box && (box->flags & VQWF_DISABLED) != 0;
    };
    EXPECT_TRUE(greyed());
    Data()["ActDataType"]["SpIm"] = id;
    EXPECT_FALSE(greyed());
    Data()["ActDataType"]["SpIm"] = id + 1000;  // no such data
    EXPECT_TRUE(greyed());
}

}  // namespace
