// The module's smaller panels as a widget service records them: the data
// column's pages, the custom data tabs, the quick format, the frame
// templates, the integral panel, the splash and messages, the graph pop-up
// and the GUI options.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "modules/common/basic/VQPlayer/tests/player_fixture.h"
#include "platform/os/clock.h"
#include "platform/ui/application.h"
#include "platform/ui/synthetic_input.h"
#include "platform/ui/window.h"
#include "platform/ui/window_children.h"

namespace {

class PlayerPanelTest : public PlayerTest {
protected:
    // Answers of the widget system that these builders ask for.
    void AnswerWidgetCalls(int32_t element) {
        clicked = element;
        root.Calls().Register(VQR_VERSION, VQCallLock::Unlocked, [](VQGeneralCall&, int32_t& r) {
            r = 1;
            return true;
        });
        root.Calls().Register(VQR_WIDGET_HELPER_STATE, VQCallLock::Unlocked,
                              [this](VQGeneralCall&, int32_t& r) {
                                  r = clicked;
                                  return true;
                              });
        // The template service: only "B.ini" exists.
        root.Calls().Register(VQR_TEMPLATE_FILE, VQCallLock::Unlocked,
                              [](VQGeneralCall& c, int32_t& r) {
                                  if (c.p2) *static_cast<int32_t*>(c.p2) = 0x1234;
                                  const auto* file = static_cast<const char16_t*>(c.p1);
                                  r = (c.i1 == 3 && file) ? (file[0] == u'B' ? 0 : 1) : 0;
                                  return true;
                              });
    }
    // n spectra in the spectrum area, which is active.
    CVQVar SpectraInArea(int32_t n) {
        const CVQVar area = Data()["Areas"]["Spectrum"];
        for (int32_t i = 0; i < n; ++i) {
            const int32_t id = NewData();
            Data()["Datas"][id]["Title"] = u"spectrum";
            area["Datas"][id]["ID"] = id;
        }
        Data()["ActArea"] = area.GetID();
        return area;
    }
    std::vector<std::string> Labels(int32_t from) {
        std::vector<std::string> out;
        const auto& lines = Recorder().lines;
        for (size_t i = static_cast<size_t>(std::max(from, 0)); i < lines.size(); ++i) {
            if (lines[i].rfind("W 2 ", 0) == 0) break;
            if (lines[i].rfind("W 5 \"", 0) == 0)
                out.push_back(lines[i].substr(5, lines[i].find('"', 5) - 5));
        }
        return out;
    }
    int32_t clicked = -1;

    // The splash shown at start-up, with a user still to log in or not:
    // whether it was declared, and the first pass's lines.
    std::vector<std::string> StartUpSplash(bool loginPending) {
        Config()["Setup"][ownKey]["Mode"] = 0;  // "Show on startup"
        if (loginPending)
            root.RootCall(VQR_APP_FLAGS, gui, 0x10, 0, nullptr, nullptr, nullptr, nullptr);
        Build("Main");
        EXPECT_EQ(AppFlags() & 1, 1u);
        return Build("MainOverlay");
    }
    uint32_t AppFlags() {
        return static_cast<uint32_t>(
            root.RootCall(VQR_APP_FLAGS, gui, 0, 0, nullptr, nullptr, nullptr, nullptr));
    }
};

}  // namespace

TEST_F(PlayerPanelTest, DataColumnShowsItemsByPages) {
    struct Case {
        int32_t count;
        int32_t page;
        int32_t buttons;
        std::vector<std::string> pages;
        int32_t pageAfter;
    };
    const std::vector<Case> cases = {
        {0, 0, 0, {}, -1},
        {100, 0, 100, {}, 0},
        {101, 0, 100, {"1-100", "101-101"}, 0},
        // Pages whose first item lies past the integers: the last page, or the first.
        {150, 30000000, 50, {"1-100", "101-150"}, 29999999},
        {150, -30000000, 100, {"1-100", "101-150"}, -30000000},
        {150, 5, 50, {"1-100", "101-150"}, 4},
    };
    for (const Case& c : cases) {
        Data()["Areas"]["Spectrum"]["Datas"].Remove(1);
        SpectraInArea(c.count);
        Params()["Page"] = c.page;
        Build("Main");
        EXPECT_EQ(Recorder().Count("W 23 "), c.buttons) << c.count;
        const int32_t chooser = Recorder().Find("W 14 ");
        EXPECT_EQ(chooser >= 0, !c.pages.empty()) << c.count;
        if (chooser >= 0) {
            EXPECT_EQ(Labels(chooser + 4), c.pages);
        }
        if (c.pageAfter >= 0) {
            EXPECT_EQ(static_cast<int32_t>(Params()["Page"]), c.pageAfter);
        }
    }
    // Page 5 of 150 items shows the last page and steps down one page a pass.
    const int32_t first = Recorder().Find("W 23 ");
    EXPECT_NE(Recorder().lines[static_cast<size_t>(first)].find("b=100"), std::string::npos);
    Build("Main");
    EXPECT_EQ(static_cast<int32_t>(Params()["Page"]), 3);

    // An empty area has no page to step down to: the first page stays chosen
    // however many passes it is shown, and its items show when they come.
    Data()["Areas"]["Spectrum"]["Datas"].Remove(1);
    Params()["Page"] = 0;
    for (int pass = 0; pass < 3; ++pass) Build("Main");
    EXPECT_EQ(static_cast<int32_t>(Params()["Page"]), 0);
    SpectraInArea(150);
    Build("Main");
    EXPECT_EQ(Recorder().Count("W 23 "), 100);
    EXPECT_EQ(static_cast<int32_t>(Params()["Page"]), 0);
}

// The column's header follows group operation (here over an area whose
// window is not shown), and its slider appears only
// when the item column is more than 5 higher than its frame, scrolling the
// column's own window.
TEST_F(PlayerPanelTest, DataColumnGroupFrameAndSlider) {
    namespace ui = kestrola::ui;
    SpectraInArea(3);
    // The column is a real window inside its scroll panel's.
    const HWND panelWindow = TestWindow();
    const HWND columnWindow = TestWindow(true, panelWindow);
    Recorder().windowOf = [columnWindow](const std::string& line) {
        return line.rfind("W 6 f=0x40000000 a=1 ", 0) == 0 ? static_cast<int32_t>(columnWindow) : 0;
    };
    const auto columnPlace = [&] {
        RECT box{};
        ui::GetWindowRect(columnWindow, &box);
        POINT at{box.left, box.top};
        ui::ScreenToClient(panelWindow, &at);
        return RECT{at.x, at.y, at.x + box.right - box.left, at.y + box.bottom - box.top};
    };
    int32_t inner = 0;
    Recorder().sizeOf = [&inner](const std::string& line) {
        if (line.rfind("W 25 f=0x40000003 a=66 ", 0) == 0) return 100;
        if (line.rfind("W 6 f=0x40000000 a=1 ", 0) == 0) return inner;
        return 0;
    };
    const std::string scrollCommand =
        CommandLine("&CVQManager::Oper,GetParam_(VQI_PL_DATA_SCROLL),GetParam_((int)hWnd)",
                    24 /* VQI_PL_DATA_SCROLL */, 0);
    struct Case {
        int32_t mode;
        int32_t inner;
        const char* header;
        bool slider;
    };
    const Case cases[] = {
        {0, 105, "W 6 \"Datas\" f=0x18002 a=1", false},
        {4, 106, "W 7 f=0x18002 a=1 b=0 n=Datas", true},
        {0, 300, "W 6 \"Datas\" f=0x18002 a=1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inner);
        Data()["Info"]["Mode"] = c.mode;
        Own("Locals")["DataScrollI"] = 2;
        inner = c.inner;
        Build("Main");
        const int32_t header = Recorder().Find(c.header);
        ASSERT_GE(header, 0);
        EXPECT_EQ(Recorder().lines[static_cast<size_t>(header) - 1],
                  c.mode & 4 ? "P 13 4096 0" : IdLine(113));
        const int32_t column = Recorder().Find("W 6 f=0x40000000 a=1 ", header);
        ASSERT_GE(column, 0);
        const int32_t slider = Recorder().Find("W 16 ", column);
        EXPECT_EQ(slider >= 0, c.slider);
        if (!c.slider) continue;
        const int32_t range = c.inner - 100;
        // From 0 to the range in thousandths, bound to the stored position.
        const std::string sliderLine = Recorder().lines[static_cast<size_t>(slider)];
        EXPECT_EQ(
            sliderLine.rfind("W 16 f=0x400000 a=0 b=" + std::to_string(range * 1000) + " @", 0), 0u)
            << sliderLine;
        EXPECT_EQ(Recorder().lines[static_cast<size_t>(slider) - 1], "P 2 2 0");
        EXPECT_EQ(static_cast<int32_t>(Own("Locals")["DataScroll"]), range - 2);
        const std::string bound = Recorder().lines[static_cast<size_t>(slider) + 1];
        EXPECT_EQ(bound, scrollCommand.substr(0, scrollCommand.rfind(' ') + 1) +
                             std::to_string(Recorder().HandleOf(column)));
        EXPECT_EQ(Recorder().lines[static_cast<size_t>(slider) + 2], "P 0 -15 0");
        // The slider moved: the column's offset is the range less its position,
        // and the column's window goes up by what the offset grew (the layout
        // had placed it 2 up, at the offset then stored).
        Own("Widgets")["DataScroll"].SetPoint(VQPoint{0.0f, 2.0f});
        ui::MoveWindow(columnWindow, 4, -2, 50, c.inner, 1);
        Own("Locals")["DataScroll"] = range - 7;
        EXPECT_EQ(Recorder().Press(slider, gui), 0);
        EXPECT_EQ(static_cast<int32_t>(Own("Locals")["DataScrollI"]), 7);
        const VQPoint offset = Own("Widgets")["DataScroll"].GetPoint();
        EXPECT_EQ(offset.x, 0.0f);
        EXPECT_EQ(offset.y, 7.0f);
        const RECT placed = columnPlace();
        EXPECT_EQ(placed.left, 4);
        EXPECT_EQ(placed.top, -7);
        EXPECT_EQ(placed.right - placed.left, 50);
        EXPECT_EQ(placed.bottom - placed.top, c.inner);
    }
    Recorder().sizeOf = nullptr;
}

TEST_F(PlayerPanelTest, CustomTabsFollowTheirData) {
    const CVQVar tab = Data()["Areas"]["CustAr2"];
    const int32_t id = NewData();
    Data()["Datas"][id]["Title"] = u"Silicon";  // exactly seven characters
    Data()["Datas"][id]["File"] = u"/data/silicon.xml";
    tab["Datas"][id]["ID"] = id;
    Build("Main");
    const int32_t at = Recorder().Find("W 6 \"Silicon...\" f=0x80000003 a=2 b=0 n=CustAr2");
    ASSERT_GE(at, 0);
    EXPECT_EQ(static_cast<int32_t>(tab["Type"]), static_cast<int32_t>(GetHash("CustAr2")));
    EXPECT_EQ(static_cast<int32_t>(tab["ActTool"]), static_cast<int32_t>(GetHash("Line")));
    const int32_t close = Recorder().Find("W 22 f=0x5 a=0 b=0 n=Cut t=Close data tab");
    ASSERT_GE(close, 0);
    EXPECT_EQ(Recorder().lines[static_cast<size_t>(close) + 1],
              CommandLine("&CVQManager::Oper,GetParam_(VQI_PL_CLOSEA),GetParam_(i)", 13, 2));
    // Its data closed elsewhere: the tab goes on the next pass.
    Data()["Datas"][id].Remove(1);
    Build("Main");
    EXPECT_EQ(Recorder().Find("W 6 \"Silicon..."), -1);
    EXPECT_EQ(tab["Datas"].GetSize(), 0);
    EXPECT_EQ(static_cast<int32_t>(tab["Type"]), 0);
}

// The tab's label: seven characters of the title and "...", or the whole
// title in the floated tab, wide only for a data read from a file; without
// a title the area's type. The style's image bit follows the active data.
TEST_F(PlayerPanelTest, CustomTabLabelsFollowTitleFileAndFloating) {
    const CVQVar tab = Data()["Areas"]["CustAr5"];
    const CVQVar floated = Own("Widgets")[static_cast<int32_t>(GetHash("MainTab")) + 1][0];
    const int32_t id = NewData();
    const CVQVar data = Data()["Datas"][id];
    tab["Datas"][0]["ID"] = id;
    const struct {
        const char16_t* title;
        bool file, floating;
        const char* tab;
    } cases[] = {
        {u"Polystyrene", true, false, "W 6 \"Polysty...\" f=0x80000003 a=2 b=0 n=CustAr5"},
        {u"Polystyrene", false, false, "W 6 \"Polysty...\" f=0x3 a=2 b=0 n=CustAr5"},
        {u"PS", false, false, "W 6 \"PS...\" f=0x3 a=2 b=0 n=CustAr5"},
        {u"Polystyrene", true, true, "W 6 \"Polystyrene\" f=0x80000003 a=2 b=0 n=CustAr5"},
        {u"Polystyrene", false, true, "W 6 \"Data\" f=0x3 a=2 b=0 n=CustAr5"},
        {u"", false, false, "W 6 \"CustAr5...\" f=0x3 a=2 b=0 n=CustAr5"},
        {u"", true, true, "W 6 \"CustAr5\" f=0x3 a=2 b=0 n=CustAr5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tab);
        tab["Type"] = "CustAr5";
        data["Title"] = c.title;
        if (c.file)
            data["File"] = u"/data/ps.xml";
        else
            data["File"].Remove(1);
        floated = c.floating ? static_cast<int32_t>(GetHash("CustAr5")) : 0;
        Build("Main");
        EXPECT_GE(Recorder().Find(c.tab), 0);
    }
    floated = 0;
    for (const bool image : {true, false}) {
        data["Type"] = static_cast<int32_t>(GetHash(image ? "Image" : "Spectrum"));
        Build("Main");
        EXPECT_EQ((static_cast<int32_t>(tab["Style"]) & 0x800000) != 0, image);
    }
}

// The area menu offers the spectra tab only for an area showing spectra of
// a data that is not in the spectrum area's kind; other modules add theirs.
TEST_F(PlayerPanelTest, AreaMenuOffersTheSpectraTabForSpectraOfAnotherArea) {
    const CVQVar area = Data()["Areas"]["Profile1"];
    Data()["MouseArea"] = area.GetID();
    const struct {
        int32_t style;
        const char* type;
        bool offered;
    } cases[] = {{0x100000, "Profile", true},
                 {0x100000, "Spectrum", false},
                 {0, "Profile", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.style << " " << c.type);
        area["Style"] = c.style;
        area["Type"] = static_cast<int32_t>(GetHash(c.type));
        Build("MainPopUp", "Area");
        EXPECT_EQ(Recorder().Find("W 19 f=0x101000 a=1 b=0"), 0);
        const int32_t open = Recorder().Find("W 28 \"Show in new Tab\"");
        ASSERT_GE(open, 0);
        EXPECT_EQ(Recorder().lines[static_cast<size_t>(open) + 1],
                  CommandLine("&CVQManager::Oper,GetParam_(VQI_PL_OPENA),GetParam_()", 12, 0));
        const int32_t spectra = Recorder().Find("W 28 \"Show in spectra Tab\"");
        EXPECT_EQ(spectra >= 0, c.offered);
        if (spectra < 0) continue;
        EXPECT_EQ(Recorder().lines[static_cast<size_t>(spectra) - 1], "P 13 16384 0");
        EXPECT_EQ(Recorder().lines[static_cast<size_t>(spectra) + 1],
                  CommandLine("&CVQManager::Oper,GetParam_(VQI_PL_OPENS),GetParam_()", 18, 0));
    }
}

// A tab the main program opened for a data type (no area of that type was
// there) keeps its type: only a tab without one is given its own name.
TEST_F(PlayerPanelTest, ACustomTabOpenedForADataTypeKeepsIt) {
    for (const char* type : {"Spectrum", "Profile"}) {
        SCOPED_TRACE(type);
        const CVQVar tab = Data()["Areas"]["CustAr4"];
        const int32_t id = NewData();
        Data()["Datas"][id]["Title"] = u"Spot";
        tab["Datas"][id]["ID"] = id;
        tab["Type"] = static_cast<int32_t>(GetHash(type));
        Build("Main");
        EXPECT_EQ(static_cast<int32_t>(tab["Type"]), static_cast<int32_t>(GetHash(type)));
        EXPECT_FALSE(tab["ActTool"].Exists());
        tab.Remove(1);
    }
}

TEST_F(PlayerPanelTest, QuickFormatOffersWhatTheClickedElementHas) {
    const int32_t id = NewData();
    Data()["ActData"] = id;
    const CVQVar data = Data()["Datas"][id];
    data["Matrix"]["Axis"][1]["Type"] = "X";  // an image: no spectral unit to choose
    data["Matrix"]["Axis"][0]["Type"] = "Intens";
    const CVQVar area = SpectraInArea(2);
    AnswerWidgetCalls(0);
    EXPECT_TRUE(Build("MainPopUp", "QFormat").empty());
    clicked = 1;
    Build("MainPopUp", "QFormat");
    EXPECT_EQ(Recorder().Count("W 40 "), 2);
    clicked = 9;  // the legend entry of the second item
    Build("MainPopUp", "QFormat");
    const int32_t chooser = Recorder().Find("W 29 ");
    ASSERT_GE(chooser, 0);
    char node[32];
    std::snprintf(node, sizeof node, "@5:0x%x", GetHash("Color"));
    EXPECT_NE(Recorder().lines[static_cast<size_t>(chooser)].find(node), std::string::npos);
    // An axis scale of an image area: the typed limits go to data axis 2,
    // into the two limits the drawer reads ("Limits"/2/0 and /1).
    area["Style"] = 1;
    area["Limits"][2][0] = 1.0;
    area["Limits"][2][1] = 9.25;
    clicked = 3;
    Build("MainPopUp", "QFormat");
    EXPECT_DOUBLE_EQ(Params()["QLimits"][0].Get(0.0), 1.0);
    EXPECT_DOUBLE_EQ(Params()["QLimits"][1].Get(0.0), 9.25);
    Params()["QLimits"][0] = 2.5;
    EXPECT_EQ(Press("W 22 f=0x0 a=0 b=0 n=Run t=Set axis limits"), 0);
    EXPECT_EQ(static_cast<int32_t>(area["Axis"]["Mode"]), 4);
    EXPECT_DOUBLE_EQ(area["Limits"][2][0].Get(0.0), 2.5);
    EXPECT_DOUBLE_EQ(area["Limits"][2][1].Get(0.0), 9.25);
    // Typed but not applied values survive passes while the limits stay.
    Build("MainPopUp", "QFormat");
    Params()["QLimits"][1] = 7.0;
    Build("MainPopUp", "QFormat");
    EXPECT_DOUBLE_EQ(Params()["QLimits"][1].Get(0.0), 7.0);
}

// An axis scale names its data axis by the element and the area's kind:
// even elements the horizontal axis 1, odd ones axis 2 of an image area and
// axis 0 of a spectral one (an image shown as spectra counts as spectral).
// Both edits and both "Run" buttons set that axis; the spectral units are
// offered by the spectral axis title.
TEST_F(PlayerPanelTest, QuickFormatLimitsGoToTheAxisTheScaleShows) {
    const int32_t id = NewData();
    Data()["ActData"] = id;
    Data()["Datas"][id]["Matrix"]["Axis"][1]["Type"] = "Spectr";
    const CVQVar area = SpectraInArea(1);
    AnswerWidgetCalls(0);
    clicked = 0;
    Build("MainPopUp", "QFormat");
    EXPECT_GE(Recorder().Find("W 19 f=0x1000 a=1 b=0"), 0);
    EXPECT_GE(Recorder().Find("W 40 \"Raman shift (1/cm)\""), 0);
    EXPECT_GE(Recorder().Find("W 40 \"Wavenumber (1/cm)\""), 0);
    EXPECT_EQ(Recorder().Count("W 40 "), 4);
    const char* setLimits = "&CVQBeter::Oper,GetParam_(VQI_PL_QFORMAT),GetParam_(Index)";
    const struct {
        int32_t style, element, axis;
    } cases[] = {{1, 2, 1}, {1, 3, 2}, {2, 5, 2}, {0, 3, 0}, {1 | 0x200000, 3, 0}, {0, 4, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.style << " " << c.element);
        area["Style"] = c.style;
        area["Axis"]["Mode"] = 0;
        area["Limits"][c.axis][0] = 10.0 + c.element;
        area["Limits"][c.axis][1] = 20.0;
        clicked = c.element;
        Build("MainPopUp", "QFormat");
        EXPECT_GE(Recorder().Find("W 19 f=0x1000 a=3 b=0"), 0);
        EXPECT_DOUBLE_EQ(Params()["QLimits"][0].Get(0.0), 10.0 + c.element);
        for (const char* widget : {"W 8 f=0x8000000 a=5", "W 22 f=0x0 a=0 b=0 n=Run"}) {
            EXPECT_EQ(Recorder().Count(widget), 2) << widget;
            const int32_t at = Recorder().Find(widget);
            ASSERT_GE(at, 0);
            EXPECT_EQ(Recorder().lines[static_cast<size_t>(at) + 1],
                      CommandLine(setLimits, 19, c.axis));
        }
        Params()["QLimits"][1] = 30.0;
        EXPECT_EQ(Press("W 22 f=0x0 a=0 b=0 n=Run t=Set axis limits"), 0);
        EXPECT_EQ(static_cast<int32_t>(area["Axis"]["Mode"]), 1 << c.axis);
        EXPECT_DOUBLE_EQ(area["Limits"][c.axis][0].Get(0.0), 10.0 + c.element);
        EXPECT_DOUBLE_EQ(area["Limits"][c.axis][1].Get(0.0), 30.0);
    }
}

TEST_F(PlayerPanelTest, FrameTemplatesShowFiveSlots) {
    AnswerWidgetCalls(0);
    const auto& lines = Build("MainPopUp", "Frame");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(Recorder().Count("W 8 "), 5);
    // Only B.ini exists: the other load buttons are disabled.
    EXPECT_EQ(Recorder().Count("W 22 f=0x80100 a=0 b=0 n=Open t=Load"), 4);
    EXPECT_EQ(Recorder().Count("W 22 f=0x80000 a=0 b=0 n=Open t=Load"), 1);
    const CVQVar names = Own("Locals")["Names"][0x1234];
    EXPECT_EQ(kestrola::os::utf16ToUtf8(names[2].GetWString().c_str()), "C");
    // A renamed slot keeps its name; one emptied takes its letter again.
    names[1] = u"Mine";
    names[3] = u"";
    Build("MainPopUp", "Frame");
    EXPECT_EQ(kestrola::os::utf16ToUtf8(names[1].GetWString().c_str()), "Mine");
    EXPECT_EQ(kestrola::os::utf16ToUtf8(names[3].GetWString().c_str()), "D");
    const int32_t load = Recorder().Find("W 31 \"Load from file...\"");
    ASSERT_GE(load, 0);
    EXPECT_EQ(lines[static_cast<size_t>(load) + 1],
              CommandLine("&CVQManager::Oper,GetParam_(VQI_PL_LOAD),GetParam_(ID)", 9, 0x1234));
    EXPECT_EQ(Recorder().Find("W 9 \"Hide extra parameters\""), -1);
    // The switch follows a separator and toggles the hidden bit of the frame's
    // own word, its bound node "Widgets"/<module that declared it>/<its name
    // key>: the frame clicked, or the one holding the widget clicked. General
    // call 47 answers what the program answers (the language name's key and
    // three zero words), which names no frame.
    root.Calls().Register(VQR_FRAME_INFO, VQCallLock::Unlocked, nullptr);
    root.Calls().Register(VQR_FRAME_INFO, VQCallLock::Unlocked, [](VQGeneralCall& c, int32_t& r) {
        *static_cast<int32_t*>(c.p1) = static_cast<int32_t>(GetHashW(u"en"));
        for (void* word : {c.p2, c.p3, c.p4}) *static_cast<int32_t*>(word) = 0;
        r = 0;
        return true;
    });
    struct Window {
        int32_t parent, kind, bound, owner;
    };
    const std::map<int32_t, Window> windows = {
        // A frame of module 0x66 bound to its word 0x55, holding a grid and in
        // it an edit that another module (0x77) declared; the panel around it.
        {0x500, {0x400, VQW_KIND_FRAME, 0x55, 0x66}},
        {0x501, {0x500, VQW_KIND_GRID, -1, 0x66}},
        {0x502, {0x501, VQW_KIND_EDIT, 0x99, 0x77}},
        {0x400, {0, VQW_KIND_GRID, -1, 0x66}},
        // A second frame, of module 0x88, and one bound to no node.
        {0x700, {0x400, VQW_KIND_FRAME, 0x44, 0x88}},
        {0x800, {0x400, VQW_KIND_FRAME, -1, 0x88}},
        // A check box of the pop-up itself.
        {0x901, {0x900, VQW_KIND_CHECK, 0x33, 0}},
        {0x900, {0, VQW_KIND_COMMAND_POPUP, -1, 0}},
    };
    int32_t clickedWindow = 0;
    root.Calls().Register(VQR_POPUP_TARGET, VQCallLock::Unlocked, nullptr);
    root.Calls().Register(VQR_WIDGET_FROM_WINDOW, VQCallLock::Unlocked, nullptr);
    root.Calls().Register(
        VQR_POPUP_TARGET, VQCallLock::Unlocked, [&](VQGeneralCall& c, int32_t& r) {
            auto* window = static_cast<int32_t*>(c.p1);
            if (c.i1 == 0) *window = clickedWindow;
            if (c.i1 == 2) *window = windows.contains(*window) ? windows.at(*window).parent : 0;
            *static_cast<int32_t*>(c.p2) = -1;
            *static_cast<int32_t*>(c.p3) =
                windows.contains(*window) ? windows.at(*window).owner : -1;
            r = 0;
            return true;
        });
    root.Calls().Register(
        VQR_WIDGET_FROM_WINDOW, VQCallLock::Unlocked, [&](VQGeneralCall& c, int32_t& r) {
            const auto at = windows.find(c.i1);
            if (c.p1) *static_cast<int32_t*>(c.p1) = at == windows.end() ? -1 : at->second.bound;
            r = at == windows.end() ? 0 : at->second.kind;
            return true;
        });
    Data()["Info"]["AppMode"] = 0x10000000;
    const int32_t widgets = static_cast<int32_t>(GetHash("Widgets"));
    const std::vector<int32_t> first = {widgets, 0x66, 0x55}, second = {widgets, 0x88, 0x44};
    // Clicks in order; a click in the pop-up (declared again on every pass
    // while it is up) keeps the frame it was opened on.
    const struct {
        int32_t clicked;
        std::vector<int32_t> word;  // empty: no switch
    } cases[] = {
        {0, {}},         {0x400, {}},     {0x500, first}, {0x901, first}, {0x502, first},
        {0x700, second}, {0x901, second}, {0x800, {}},    {0x901, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clicked);
        clickedWindow = c.clicked;
        Build("MainPopUp", "Frame");
        const int32_t hide = Recorder().Find("W 9 \"Hide extra parameters\"");
        if (c.word.empty()) {
            EXPECT_EQ(hide, -1);
            continue;
        }
        ASSERT_GE(hide, 1);
        EXPECT_EQ(lines[static_cast<size_t>(hide) - 1], "W 5 f=0x0 a=0 b=0");
        EXPECT_EQ(lines[static_cast<size_t>(hide)].rfind(
                      "W 9 \"Hide extra parameters\" f=0x0 a=268435456 b=0 @3:", 0),
                  0u);
        EXPECT_EQ(Recorder().paths[static_cast<size_t>(hide)], c.word);
        EXPECT_EQ(
            lines[static_cast<size_t>(hide) + 1],
            CommandLine("&CVQManager::Oper,GetParam_(VQI_PL_SHOWEXTRA),GetParam_(ID)", 41, 0x1234));
    }
}

// "Apply to all frames" goes with every call to the template service; a slot
// keeps its letter's file whatever its shown name; the user-rights answers
// retitle the pop-up, keep the names per configuration and disable saving.
TEST_F(PlayerPanelTest, FrameTemplateCommandsCarryTheScopeAndTheSlotsFile) {
    AnswerWidgetCalls(0);
    struct TemplateCall {
        int32_t mode, scope;
        std::string file;
        bool operator==(const TemplateCall&) const = default;
    };
    std::vector<TemplateCall> calls;
    root.Calls().Register(VQR_TEMPLATE_FILE, VQCallLock::Unlocked, nullptr);
    root.Calls().Register(VQR_TEMPLATE_FILE, VQCallLock::Unlocked,
                          [&](VQGeneralCall& c, int32_t& r) {
                              if (c.p2) *static_cast<int32_t*>(c.p2) = 0x4321;
                              const auto* file = static_cast<const char16_t*>(c.p1);
                              calls.push_back({c.i1, c.i2,
                                               file ? kestrola::os::utf16ToUtf8(file) : "-"});
                              r = c.i1 == 3 ? 1 : 0;
                              return true;
                          });
    struct Rights {
        static int32_t Answer(void*, int32_t event, int32_t, void* p1, void* p2, void* p3, void* p4,
                              CVQStatus*) {
            if (event != VQEV_TEMPLATES_DIALOG) return 0;
            *static_cast<int32_t*>(p1) = 0x100;
            *static_cast<int32_t*>(p2) = 1;
            *static_cast<int32_t*>(p3) = 0x100;
            *static_cast<const char**>(p4) = "Frame set";
            return 0;
        }
    };
    Rights rights;
    VQRegisterEventObserver(&root, &Rights::Answer, &rights, gui);
    Own("Locals")["FrameMode"] = 1;
    Build("MainPopUp", "Frame");
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[0], (TemplateCall{3, 1, "-"}));
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(calls[1 + i], (TemplateCall{3, 1, std::string(1, char('A' + i)) + ".ini"}));
    EXPECT_GE(Recorder().Find("W 21 \"Frame set\""), 0);
    EXPECT_EQ(Recorder().Count("W 8 f=0x8000100 a=8"), 5);
    EXPECT_EQ(Recorder().Count("W 22 f=0x80100 a=0 b=0 n=Save t=Save"), 5);
    EXPECT_GE(Recorder().Find("W 31 \"Save to file...\" f=0x100"), 0);
    const CVQVar names = Config()["Setup"][ownKey]["Names"][0x4321];
    EXPECT_EQ(kestrola::os::utf16ToUtf8(names[2].GetWString().c_str()), "C");
    EXPECT_FALSE(Own("Locals")["Names"][0x4321].Exists());

    // Renamed, slot 2 still loads and saves C.ini; the defaults have no file.
    names[2] = u"Night";
    Build("MainPopUp", "Frame");
    calls.clear();
    auto nth = [&](const std::string& head, int32_t k) {
        int32_t line = -1;
        for (int32_t i = 0; i <= k; ++i) line = Recorder().Find(head, static_cast<size_t>(line + 1));
        return line;
    };
    Recorder().Press(nth("W 22 f=0x80100 a=0 b=0 n=Open", 2), gui);
    Recorder().Press(nth("W 22 f=0x80100 a=0 b=0 n=Save", 2), gui);
    Press("W 31 \"Restore defaults\"");
    EXPECT_EQ(calls, (std::vector<TemplateCall>{{0, 1, "C.ini"}, {1, 1, "C.ini"}, {2, 1, "-"}}));
    VQRegisterEventObserver(&root, nullptr, nullptr, gui);
}

// A slot command with a slot outside the five names no file: not another
// file of the template folder, and not one outside it (slots whose letter
// would be a separator or a dot). It is refused with a message.
TEST_F(PlayerPanelTest, TemplateSlotsOutsideTheFiveAreRefused) {
    AnswerWidgetCalls(0);
    std::vector<std::string> files;
    root.Calls().Register(VQR_TEMPLATE_FILE, VQCallLock::Unlocked, nullptr);
    root.Calls().Register(VQR_TEMPLATE_FILE, VQCallLock::Unlocked,
                          [&](VQGeneralCall& c, int32_t& r) {
                              if (c.p2) *static_cast<int32_t*>(c.p2) = 0x4321;
                              if (const auto* file = static_cast<const char16_t*>(c.p1))
                                  files.push_back(kestrola::os::utf16ToUtf8(file));
                              r = 0;
                              return true;
                          });
    constexpr int32_t kLoad = 1, kSave = 2, kExists = 4;  // the slot commands' codes
    Build("MainPopUp", "Frame");
    const RecordingWidger::Command* oper = nullptr;
    for (const auto& c : Recorder().commands)
        if (c.method && c.p1 == kLoad) oper = &c;
    ASSERT_NE(oper, nullptr);
    for (int32_t slot : {-18, 27, -19, -1, 5, 0x10000 - 'A' + '/', INT32_MAX}) {
        SCOPED_TRACE(slot);
        files.clear();
        Data()["Info"]["Temp"]["Error"].Remove(1);
        EXPECT_EQ(oper->method(oper->object, kLoad, slot, gui), 0);
        EXPECT_EQ(oper->method(oper->object, kSave, slot, gui), 0);
        EXPECT_NE(oper->method(oper->object, kExists, slot, gui), 0);  // no such file
        EXPECT_TRUE(files.empty()) << files.front();
        EXPECT_GT(Data()["Info"]["Temp"]["Error"].GetSize(), 0);
    }
    files.clear();
    for (int32_t slot = 0; slot < 5; ++slot)
        EXPECT_EQ(oper->method(oper->object, kExists, slot, gui), 0);
    EXPECT_EQ(files, (std::vector<std::string>{"A.ini", "B.ini", "C.ini", "D.ini", "E.ini"}));
}

TEST_F(PlayerPanelTest, IntegralPanelKeepsOneKindShown) {
    const CVQVar area = SpectraInArea(1);
    ShowArea(area);
    area["Cursor"] = static_cast<int32_t>(GetHash("Integ"));
    Data()["Cursors"]["Integ"]["ActIndex"] = 11;
    Data()["Info"]["Integral"][9] = area.GetID();
    Build("MainOverlay");
    EXPECT_GE(Recorder().Find("W 33 f=0x800000 a=2 b=230"), 0);
    EXPECT_EQ(static_cast<int32_t>(Data()["Info"]["Integral"][0]), 1);  // never left 0
    EXPECT_GE(Recorder().Find("W 9 \"Area\" f=0x100 a=1"), 0);          // the last shown kind
    Data()["Info"]["Integral"][0] = 0x801;
    Build("MainOverlay");
    EXPECT_GE(Recorder().Find("W 9 \"Area\" f=0x0 a=1"), 0);
    EXPECT_GE(Recorder().Find("W 5 \"To\""), 0);
}

// The integral and length panels show only over an area whose window is on
// screen (not on a hidden page), and put the area's pane just behind them.
TEST_F(PlayerPanelTest, CursorPanelsShowOverAShownAreaAndStayInFrontOfIt) {
    namespace ui = kestrola::ui;
    AnswerWidgetCalls(0);
    const HWND main = TestWindow();
    const HWND panel = TestWindow(true, main);
    const HWND pane = TestWindow(true, main);  // created later: above the panel
    const HWND areaWindow = TestWindow(true, pane);
    Recorder().windowOf = [panel](const std::string& line) {
        return line.rfind("W 33 ", 0) == 0 ? static_cast<int32_t>(panel) : 0;
    };
    const CVQVar area = SpectraInArea(1);
    area["Temp"]["HWND"] = static_cast<int32_t>(areaWindow);
    area["Cursor"] = static_cast<int32_t>(GetHash("Integ"));
    area["ActTool"] = static_cast<int32_t>(GetHash("Length"));
    Data()["Info"]["Integral"][9] = area.GetID();
    const CVQVar length = Data()["Cursors"]["Length"];
    length["Values"][13]["AreaID"] = area.GetID();
    length["Values"][13]["ScrPoint"][0].SetPoint({150, 150});
    length["Values"][13]["ScrPoint"][1].SetPoint({250, 250});
    const uint32_t keep = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE;
    const struct {
        bool integral;
        const char* head;
    } cases[] = {{true, "W 33 f=0x800000 a=2 b=230"}, {false, "W 33 f=0x800001 a=2 b=210"}};
    for (const auto& [integral, head] : cases) {
        SCOPED_TRACE(head);
        Data()["Cursors"]["Integ"]["ActIndex"] = integral ? 11 : 0;
        length["ActIndex"] = integral ? 0 : 13;
        ui::SetWindowPos(pane, 0, 0, 0, 0, 0, keep);
        ASSERT_EQ(ui::GetWindow(pane, GW_HWNDNEXT), panel);
        Build("MainOverlay");
        EXPECT_GE(Recorder().Find(head), 0);
        EXPECT_EQ(ui::GetWindow(panel, GW_HWNDNEXT), pane) << "the area's pane just behind";
        // On a page that is not shown: no panel.
        ui::ShowWindow(pane, SW_HIDE);
        Build("MainOverlay");
        EXPECT_EQ(Recorder().Find("W 33 "), -1);
        ui::ShowWindow(pane, SW_SHOW);
    }
}

TEST_F(PlayerPanelTest, PostedMessageIsShownOnceMoreAfterItsTime) {
    const CVQVar message = Data()["Info"]["Temp"]["Message"];
    message["Title"] = "Note";
    message["Text"] = "Stage moved";
    message["Transp"] = 200;
    message["Time"] = static_cast<int32_t>(kestrola::os::tickCount() + 60000);
    Build("MainOverlay");
    EXPECT_GE(Recorder().Find("W 33 f=0x800003 a=1 b=200"), 0);
    EXPECT_TRUE(message.Exists());
    message["Time"] = static_cast<int32_t>(kestrola::os::tickCount() - 10);
    Build("MainOverlay");
    EXPECT_GE(Recorder().Find("W 5 \"Stage moved\""), 0);
    EXPECT_FALSE(message.Exists());
    Build("MainOverlay");
    EXPECT_EQ(Recorder().Find("W 5 \"Stage moved\""), -1);
}

TEST_F(PlayerPanelTest, SplashOpenedByAModuleClosesWithItsButton) {
    Config()["Setup"][ownKey]["Mode"] = 1 | 2;  // not at start-up, asked for by a module
    Build("MainOverlay");
    const int32_t overlay = Recorder().Find("W 33 \"SplashOv\" f=0x800003 a=2 b=255");
    ASSERT_GE(overlay, 0);
    EXPECT_GE(Recorder().Find("W 9 \"Show on startup\" f=0x0 a=-2"), 0);
    EXPECT_EQ(Press("W 22 f=0x5 a=0 b=0 n=Cut t=Close"), 0);
    EXPECT_EQ(static_cast<int32_t>(Config()["Setup"][ownKey]["Mode"]), 1);
    Build("MainOverlay");
    EXPECT_EQ(Recorder().Find("W 33 \"SplashOv\""), -1);
}

// The start-up splash carries the login section only while no user is
// logged in, the spacer before the tile hooks only without it.
TEST_F(PlayerPanelTest, StartUpSplashWithoutALoginPending) {
    const std::vector<std::string> lines = StartUpSplash(false);
    ASSERT_GE(Recorder().Find("W 33 \"SplashOv\" f=0x800003 a=2 b=255"), 0);
    EXPECT_EQ(Recorder().Find("W 7 f=0x4000004 a=1"), -1);
    const int32_t options = Recorder().Find("W 6 \"SplashOpt\" f=0x7 a=10");
    ASSERT_GE(options, 0);
    const auto spacer = std::find(lines.begin() + options, lines.end(), "W 5 f=0x0 a=0 b=0");
    ASSERT_NE(spacer, lines.end());
    ASSERT_NE(spacer + 1, lines.end());
    EXPECT_EQ(spacer[1], "P 0 3 0") << "three wide";
}

// With a login pending the splash holds the login section; the first login
// closes it at once, whatever its time.
TEST_F(PlayerPanelTest, StartUpSplashWithALoginClosesAtTheFirstLogin) {
    const std::string splash = "W 33 \"SplashOv\" f=0x800003 a=2 b=255";
    const std::vector<std::string> lines = StartUpSplash(true);
    ASSERT_GE(Recorder().Find(splash), 0);
    EXPECT_GE(Recorder().Find("W 7 f=0x4000004 a=1"), 0);
    const int32_t options = Recorder().Find("W 6 \"SplashOpt\" f=0x7 a=10");
    ASSERT_GE(options, 0);
    EXPECT_EQ(std::count(lines.begin() + options, lines.end(), "W 5 f=0x0 a=0 b=0"), 0) << "no spacer";
    EXPECT_EQ(Recorder().Find("W 30 "), -1) << "the login is on the splash";
    root.RootCall(VQR_APP_FLAGS, gui, 0, 0x10, nullptr, nullptr, nullptr, nullptr);
    Build("MainOverlay");
    EXPECT_EQ(Recorder().Find(splash), -1) << "closed at once by the first login";
    EXPECT_EQ(AppFlags() & 1, 0u);
}

// Without the splash at start-up and before any login, only the login
// dialog is shown; the first login closes it.
TEST_F(PlayerPanelTest, LoginDialogAloneWhenTheSplashIsOff) {
    root.RootCall(VQR_APP_FLAGS, gui, 0x10, 0, nullptr, nullptr, nullptr, nullptr);
    Build("Main");
    Build("MainOverlay");
    const int32_t dialog = Recorder().Find("W 30 \"Login\" f=0x1000 a=0 b=0");
    ASSERT_GE(dialog, 0);
    EXPECT_EQ(Recorder().lines[static_cast<size_t>(dialog) + 1].rfind("C ", 0), 0u);
    EXPECT_EQ(Recorder().Find("W 33 "), -1);
    root.RootCall(VQR_APP_FLAGS, gui, 0, 0x10, nullptr, nullptr, nullptr, nullptr);
    Build("MainOverlay");
    EXPECT_EQ(Recorder().Find("W 30 "), -1);
    EXPECT_EQ(root.RootCall(VQR_APP_FLAGS, gui, 0, 0, nullptr, nullptr, nullptr, nullptr) & 1, 0);
}

// The help window shows while either help bit is set; the file name is
// editable only by a super user.
TEST_F(PlayerPanelTest, HelpWindowFollowsItsModeBits) {
    const CVQVar info = Data()["Info"];
    info["Help"]["Path"] = u"index.html";
    struct Case {
        int32_t infoMode, helpMode;
        uint32_t appFlags;
        bool shown, edit;
    } cases[] = {{0, 0, 0, false, false}, {0, 1, 0, false, false}, {1, 0, 0, true, false},
                 {0, 2, 0, true, false},  {0, 2, 0x40, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.infoMode << " " << c.helpMode << " " << c.appFlags);
        info["Mode"] = c.infoMode;
        info["Help"]["Mode"] = c.helpMode;
        root.RootCall(VQR_APP_FLAGS, gui, c.appFlags, 0x40, nullptr, nullptr, nullptr, nullptr);
        Build("MainOverlay");
        const int32_t window = Recorder().Find("W 42 \"Help\" f=0x800000 a=1 b=0");
        EXPECT_EQ(window >= 0, c.shown);
        if (window < 0) continue;
        EXPECT_EQ(Recorder().lines[static_cast<size_t>(window) - 1], "P 13 131072 0");
        EXPECT_GE(Recorder().Find("W 38 \"index.html\" f=0x80000003", window), 0);
        EXPECT_EQ(Recorder().Find("W 8 ", window) >= 0, c.edit);
    }
}

TEST_F(PlayerPanelTest, NewsPageStaysOnTheMachine) {
    Config()["Setup"][ownKey]["Mode"] = 1 | 2 | 16;
    for (const char* address : {"http://news.example.com/", "https://x.example/feed", "//host/x"}) {
        Params()["HTML"] = address;
        Build("MainOverlay");
        const int32_t web = Recorder().Find("W 38 \"");
        ASSERT_GE(web, 0) << address;
        EXPECT_NE(Recorder().lines[static_cast<size_t>(web)].find("\"file://"), std::string::npos)
            << Recorder().lines[static_cast<size_t>(web)];
    }
    Params()["HTML"] = "file:///opt/news.html";
    Build("MainOverlay");
    EXPECT_GE(Recorder().Find("W 38 \"file:///opt/news.html\""), 0);
}

TEST_F(PlayerPanelTest, StartUpChoiceNeedsTheAcquisition) {
    Build("ExtraLogin");
    EXPECT_GE(Recorder().Find("W 9 \"Initialize instrument\" f=0x0 a=1"), 0);
    root.RootCall(VQR_APP_FLAGS, gui, 0x400, 0, nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(Build("ExtraLogin").empty());
}

TEST_F(PlayerPanelTest, GraphPopupDefaultsAreTakenOnTheNextBuild) {
    CVQVar colour = Data()["Areas"]["Spectrum"]["Datas"][4097]["Color"];
    CVQVar style = Data()["Areas"]["Spectrum"]["Style2"];
    colour = 0x40000123;
    style["Width"] = 3;
    // What the graph area recorded for the element under the pointer.
    root.Runner().m_SavedPath1 = colour;
    root.Runner().m_SavedWord1 = 0x40000123;
    root.Runner().m_SavedPath2 = style;
    Build("MainPopUp", "Graph");
    EXPECT_EQ(Recorder().Find("W 14 "), -1);           // no unit on offer
    EXPECT_EQ(Recorder().Find("W 9 "), -1);            // colour word without bit 31: no auto box
    EXPECT_GE(Recorder().Find("W 29 f=0x200000"), 0);  // and an enabled chooser
    EXPECT_EQ(Press("W 22 f=0x0 a=0 b=0 n=Init t=Default color"), 0);
    EXPECT_TRUE(colour.Exists());
    Build("MainPopUp", "Graph");
    EXPECT_FALSE(colour.Exists());
    EXPECT_EQ(static_cast<int32_t>(style["Width"]), 3);

    // "Default size" likewise removes the width on the next build, and only
    // once: a width set after that build stays.
    colour = 0x40000123;
    EXPECT_EQ(Press("W 22 f=0x0 a=0 b=0 n=Init t=Default size"), 0);
    EXPECT_TRUE(style["Width"].Exists());
    Build("MainPopUp", "Graph");
    EXPECT_FALSE(style["Width"].Exists());
    EXPECT_TRUE(colour.Exists());
    style["Width"] = 5;
    Build("MainPopUp", "Graph");
    EXPECT_EQ(static_cast<int32_t>(style["Width"]), 5);
}

// A colour that may be automatic gets the "Use auto color" box toggling bit
// 30, and the chooser is disabled while the colour is automatic; the unit
// combos follow the word of the element, one entry per unit name the
// program lists.
TEST_F(PlayerPanelTest, GraphPopupOffersAutoColourAndTheUnitsTheElementAsks) {
    CVQVar colour = Data()["Areas"]["Spectrum"]["Datas"][4097]["Color"];
    colour = 0x123;  // bit 30 clear: automatic
    const int32_t spectral = Data()["Info"]["NameBUnits"].GetSize();
    const int32_t intensity = Data()["Info"]["NameBIUnits"].GetSize();
    ASSERT_GT(spectral, 0);
    ASSERT_GT(intensity, 0);
    root.Runner().m_SavedPath1 = colour;
    root.Runner().m_SavedWord1 = static_cast<int32_t>(0x80000123u);
    root.Runner().m_SavedPath2 = Data()["Areas"]["Spectrum"]["Style2"];
    const struct {
        uint32_t word;
        int32_t combos, entries;
    } cases[] = {{0x80000, 1, spectral}, {0x100000, 1, intensity}, {0x180000, 2, spectral + intensity}};
    for (const auto& c : cases) {
        root.Runner().m_ViewState = c.word;
        Build("MainPopUp", "Graph");
        EXPECT_GE(Recorder().Find("W 29 f=0x200100"), 0) << "automatic: chooser disabled";
        const int32_t box = Recorder().Find("W 9 ");
        ASSERT_GE(box, 0);
        const std::string& line = Recorder().lines[static_cast<size_t>(box)];
        EXPECT_NE(line.find("a=-1073741825"), std::string::npos) << line;
        EXPECT_NE(line.find("Use auto color"), std::string::npos) << line;
        EXPECT_EQ(Recorder().Count("W 14 "), c.combos) << c.word;
        EXPECT_EQ(Recorder().Count("W 28 "), c.entries) << c.word;
    }
    colour = 0x40000123;  // a fixed colour: the chooser is enabled
    Build("MainPopUp", "Graph");
    EXPECT_GE(Recorder().Find("W 29 f=0x200000"), 0);
}

TEST_F(PlayerPanelTest, OptionsAreForTheSuperUserWithSkinSwitches) {
    Build("Main");
    EXPECT_EQ(Recorder().Find("W 4 \"Start Level Set Up\""), -1);
    root.RootCall(VQR_APP_FLAGS, gui, 0x40, 0, nullptr, nullptr, nullptr, nullptr);
    Build("Main");
    EXPECT_GE(Recorder().Find("W 4 \"Start GUI Set Up\" f=0x100"), 0);  // skin 0
    EXPECT_EQ(Recorder().Count("W 9 \"Standard "), 13);
    Config()["Setup"]["Custom"]["Skin"] = 2;
    Build("Main");
    EXPECT_GE(Recorder().Find("W 4 \"Start GUI Set Up\" f=0x0"), 0);
    const int32_t left = Recorder().Find("W 9 \"Left expander mode\"");
    ASSERT_GE(left, 0);
    EXPECT_NE(Recorder().lines[static_cast<size_t>(left)].find("a=-32769"), std::string::npos);
    EXPECT_EQ(Recorder().lines[static_cast<size_t>(left) + 1],
              CommandLine("&CVQManager::Oper,GetParam_(VQI_PL_REFRESH),GetParam_()", 32, 0));
}

TEST_F(PlayerPanelTest, SuperUserSectionHeaderFollowsTheSkinsSectionBits) {
    root.RootCall(VQR_APP_FLAGS, gui, 0x40, 0, nullptr, nullptr, nullptr, nullptr);
    Config()["Setup"]["Custom"]["Skin"] = 2;
    const CVQVar skinMode = Config()["Setup"]["Custom"]["SkinMode"][2];
    // The header between the frame and its first button.
    auto header = [&] {
        Build("Main");
        const int32_t from = Recorder().Find("W 7 \"Super User\"");
        const int32_t to = Recorder().Find("W 4 \"Start Level Set Up\"");
        std::vector<std::string> lines;
        if (from < 0 || to < from) return lines;
        for (int32_t i = from + 1; i < to; ++i)
            if (Recorder().lines[static_cast<size_t>(i)].rfind("W ", 0) == 0)
                lines.push_back(Recorder().lines[static_cast<size_t>(i)]);
        return lines;
    };
    struct Case {
        int32_t mode;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {0, {"W 1 f=0x0 a=0 b=0", "W 18 f=0x80004 a=0 b=0 n=Plus", "W 6 f=0x40000005 a=100 b=0",
             "W 1 f=0x0 a=0 b=0", "W 44 f=0x80005 a=0 b=0 n=Cutb"}},
        // 0x10000: sections may not be hidden, so there is no cut button.
        {0x10000, {"W 1 f=0x0 a=0 b=0", "W 18 f=0x80004 a=0 b=0 n=Plus",
                   "W 6 f=0x40000005 a=100 b=0", "W 1 f=0x0 a=0 b=0"}},
        {0x8000, {"W 1 f=0x0 a=0 b=0", "W 6 f=0x40000005 a=100 b=0", "W 1 f=0x0 a=0 b=0",
                  "W 18 f=0x80000 a=0 b=0 n=Plus", "W 44 f=0x0 a=0 b=0 n=Cutb",
                  "W 2 f=0x0 a=0 b=0"}},
        {0x18000, {"W 1 f=0x0 a=0 b=0", "W 6 f=0x40000005 a=100 b=0", "W 1 f=0x0 a=0 b=0",
                   "W 18 f=0x80005 a=0 b=0 n=Plus"}},
    };
    for (const Case& c : cases) {
        skinMode = c.mode;
        std::vector<std::string> lines = header();
        // Node suffixes ("@n:key") are left out of the comparison.
        for (std::string& line : lines)
            if (const size_t at = line.find(" @"); at != std::string::npos) line.resize(at);
        EXPECT_EQ(lines, c.expected) << std::hex << c.mode;
    }
}

TEST_F(PlayerPanelTest, LengthPanelSitsBesideTheLineByItsDirection) {
    AnswerWidgetCalls(0);
    const CVQVar area = SpectraInArea(1);
    ShowArea(area);
    area["ActTool"] = static_cast<int32_t>(GetHash("Length"));
    const CVQVar length = Data()["Cursors"]["Length"];
    length["ActIndex"] = 13;
    length["Values"][13]["AreaID"] = area.GetID();
    struct Case {
        VQPoint p0, p1;
        int32_t prof;
        uint32_t corner;
    };
    // Screen y grows downwards; the panel keeps off the line's far side.
    for (const Case c : {Case{{10, 10}, {50, 50}, 1, 2}, Case{{10, 50}, {50, 10}, 1, 0},
                         Case{{50, 10}, {10, 50}, 1, 4}, Case{{50, 50}, {10, 10}, 1, 1},
                         Case{{10, 10}, {50, 50}, 0, 1}}) {
        length["Prof"] = c.prof;
        length["Values"][13]["ScrPoint"][0].SetPoint(c.p0);
        length["Values"][13]["ScrPoint"][1].SetPoint(c.p1);
        Build("MainOverlay");
        char head[48];
        std::snprintf(head, sizeof head, "W 33 f=0x%x a=2 b=210", 0x800000u | c.corner);
        EXPECT_GE(Recorder().Find(head), 0) << head;
    }
}

// A line whose ends lie far beyond its area (zoomed out of view) keeps the
// panel within 30 pixels around the area's window.
TEST_F(PlayerPanelTest, LengthPanelStaysByItsAreaWhenTheLineLeavesIt) {
    AnswerWidgetCalls(0);
    namespace ui = kestrola::ui;
    ui::ensureApplication();
    ui::RegisterWindowClass(u"VQTestLengthArea", ui::DefWindowProcW, -1, 0);
    const HWND window = ui::CreateWindowExW(0, u"VQTestLengthArea", u"area", WS_POPUP | WS_VISIBLE,
                                            100, 100, 300, 200, 0, 0);
    ASSERT_NE(window, HWND{0});
    ui::ShowWindow(window, SW_SHOWNORMAL);
    ui::FlushWindowEvents();
    RECT r{};
    ASSERT_TRUE(ui::GetWindowRect(window, &r));
    const CVQVar area = SpectraInArea(1);
    area["Temp"]["HWND"] = static_cast<int32_t>(window);
    area["ActTool"] = static_cast<int32_t>(GetHash("Length"));
    const CVQVar length = Data()["Cursors"]["Length"];
    length["ActIndex"] = 13;
    length["Values"][13]["AreaID"] = area.GetID();
    const struct {
        VQPoint p0, p1;
        double x, y;  // where the panel goes (corner 1: 10 right of and 10 above the middle)
    } cases[] = {
        {{5000, 5000}, {5040, 5040}, r.right + 30 + 10.0, r.bottom + 30 - 10.0},
        {{-900, -700}, {-940, -760}, r.left - 30 + 10.0, r.top - 30 - 10.0},
        {{150, 150}, {250, 250}, 200 + 10.0, 200 - 10.0},  // inside: as it is
    };
    for (const auto& c : cases) {
        length["Values"][13]["ScrPoint"][0].SetPoint(c.p0);
        length["Values"][13]["ScrPoint"][1].SetPoint(c.p1);
        Build("MainOverlay");
        const int32_t panel = Recorder().Find("W 33 f=0x800001 a=2 b=210");
        ASSERT_GE(panel, 0);
        char place[64];
        std::snprintf(place, sizeof place, "P %d %.10g %.10g", VQWP_POSITION, c.x, c.y);
        EXPECT_EQ(Recorder().lines[static_cast<size_t>(panel) + 1], place) << c.p0.x;
    }
    ui::DestroyWindow(window);
}

TEST_F(PlayerPanelTest, FloatingTabAndUserLevelCommands) {
    const CVQVar companion = Own("Widgets")[static_cast<int32_t>(GetHash("MainTab")) + 1];
    companion[1][0] = 111;
    companion[1][2] = 333;
    Own("Widgets")["MainTab"] = 2;
    Build("Main");
    EXPECT_EQ(Press("W 28 \"Initialize float tab\""), 0);
    EXPECT_EQ(static_cast<int32_t>(companion[0]), 333);
    EXPECT_EQ(static_cast<int32_t>(companion[2]), 1);
    Own("Widgets")["MainTab"] = 0;
    Build("Main");
    EXPECT_EQ(Press("W 28 \"Initialize float tab\""), 0);
    EXPECT_EQ(static_cast<int32_t>(companion[0]), 333);  // kept once set
    EXPECT_EQ(Press("W 28 \"Float active tab\""), 0);
    EXPECT_EQ(static_cast<int32_t>(companion[0]), 111);
    // The level shown in the set-up becomes the user's; "Super user" also sets the flag.
    const auto flags = [&] {
        return root.RootCall(VQR_APP_FLAGS, gui, 0, 0, nullptr, nullptr, nullptr, nullptr);
    };
    Own("Locals")["Temp"]["SuperShow"] = 3;
    EXPECT_EQ(Run(26), 0);
    EXPECT_EQ(static_cast<int32_t>(Config()["Common"]["Temp"]["User"]["Level"]), 2);
    EXPECT_EQ(flags() & 0x40, 0);
    Own("Locals")["Temp"]["SuperShow"] = 0;
    EXPECT_EQ(Run(26), 0);
    EXPECT_EQ(static_cast<int32_t>(Config()["Common"]["Temp"]["User"]["Level"]), 0);
    EXPECT_EQ(flags() & 0x40, 0x40);
}

// The length panel's profile options: disabled entries while the profile is
// off, the width written back into 1 .. 15, the height starting at 30, and
// "Open profile in Tab" asking the active area for a profile tab.
TEST_F(PlayerPanelTest, ProfileOptionsFollowTheProfileSwitchAndClampTheWidth) {
    AnswerWidgetCalls(0);
    const CVQVar area = SpectraInArea(1);
    ShowArea(area);
    area["ActTool"] = static_cast<int32_t>(GetHash("Length"));
    Data()["ActArea"] = area.GetID();
    const CVQVar length = Data()["Cursors"]["Length"];
    length["ActIndex"] = 13;
    length["Values"][13]["AreaID"] = area.GetID();
    length["Values"][13]["ScrPoint"][0].SetPoint({10, 10});
    length["Values"][13]["ScrPoint"][1].SetPoint({50, 50});
    for (const auto& [prof, width, kept, disabled] :
         {std::tuple{0, 20, 15, 0x100u}, std::tuple{1, 0, 1, 0u}, std::tuple{1, 7, 7, 0u}}) {
        SCOPED_TRACE(testing::Message() << "Prof " << prof << " ProfW " << width);
        length["Prof"] = prof;
        length["ProfW"] = width;
        length["ProfH"].Remove(-1);
        Build("MainOverlay");
        EXPECT_GE(Recorder().Find("W 22 f=0x0 a=0 b=0 n=Option t=Profile"), 0);
        EXPECT_GE(Recorder().Find("W 39 \"Show profile\""), 0);
        char entry[64];
        std::snprintf(entry, sizeof entry, "W 28 \"Width\" f=0x%x", disabled);
        EXPECT_GE(Recorder().Find(entry), 0) << entry;
        std::snprintf(entry, sizeof entry, "W 28 \"Open profile in Tab\" f=0x%x", disabled);
        EXPECT_GE(Recorder().Find(entry), 0) << entry;
        EXPECT_EQ(static_cast<int32_t>(length["ProfW"]), kept);
        EXPECT_EQ(length["ProfH"].Get(0.0), 30.0);
    }
    area["Temp"]["Profile"] = 0;
    Press("W 28 \"Open profile in Tab\"");
    EXPECT_EQ(static_cast<int32_t>(area["Temp"]["Profile"]), 1);
}

namespace {

// The declaration lines from the one starting with `from` up to, not
// including, the one starting with `to`, without their node suffixes.
std::vector<std::string> LinesBetween(const RecordingWidger& r, const std::string& from,
                                      const std::string& to) {
    std::vector<std::string> out;
    const int32_t start = r.Find(from);
    if (start < 0) return out;
    const int32_t end = r.Find(to, static_cast<size_t>(start));
    for (int32_t i = start + 1; i < (end < 0 ? start + 1 : end); ++i) {
        std::string line = r.lines[static_cast<size_t>(i)];
        if (const size_t at = line.find(" @"); at != std::string::npos) line.resize(at);
        out.push_back(line);
    }
    return out;
}

std::vector<int32_t> KeysOf(const CVQVar& node) {
    return {node.m_aKeys, node.m_aKeys + node.m_nCount};
}

}  // namespace

// The width row: the edit and the spinner carry the style word as their
// second value; a colour that can never be automatic puts the next-widget
// word 0x400 before the inner grid and gives the edit 0x8100001, one that
// may be automatic gives it 0x8300000 and no next-widget word.
TEST_F(PlayerPanelTest, GraphPopupWidthRowFollowsWhetherTheColourMayBeAutomatic) {
    CVQVar colour = Data()["Areas"]["Spectrum"]["Datas"][4097]["Color"];
    colour = 0x40000123;
    const CVQVar style = Data()["Areas"]["Spectrum"]["Style2"];
    root.Runner().m_SavedPath1 = colour;
    root.Runner().m_SavedPath2 = style;
    root.Runner().m_SavedWord2 = 77;
    const std::vector<std::string> inner = {"W 6 f=0x40000001 a=100 b=0", "W 1 f=0x0 a=0 b=0"};
    const struct {
        uint32_t colourWord;
        bool nextWord;
        const char* edit;
    } cases[] = {{0x123, true, "W 8 f=0x8100001 a=4 b=77"},
                 {0x80000123u, false, "W 8 f=0x8300000 a=4 b=77"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.colourWord);
        root.Runner().m_SavedWord1 = static_cast<int32_t>(c.colourWord);
        Build("MainPopUp", "Graph");
        std::vector<std::string> expected = {"W 6 f=0x40000001 a=100 b=0", "W 1 f=0x0 a=0 b=0"};
        if (c.nextWord) expected.push_back("P 13 1024 0");
        expected.insert(expected.end(), inner.begin(), inner.end());
        expected.insert(expected.end(), {c.edit, "P 0 3.5 0", "W 15 f=0x100000 a=0 b=77",
                                         "W 2 f=0x0 a=0 b=0"});
        EXPECT_EQ(LinesBetween(Recorder(), "W 5 \"Size\"", "W 22 f=0x0 a=0 b=0 n=Init t=Default size"),
                  expected);
        for (const char* head : {"W 8 ", "W 15 "}) {
            const int32_t line = Recorder().Find(head);
            ASSERT_GE(line, 0) << head;
            EXPECT_EQ(Recorder().paths[static_cast<size_t>(line)], KeysOf(style["Width"])) << head;
        }
    }
}

// The options: the margin's edit and spinner set the spacing and its image
// button clears it; the skin switches and the three size rows are bound to
// the current skin's nodes, and with skin 0 the switches' grid is disabled.
// An open set-up shows the options to a user who is not a super user.
TEST_F(PlayerPanelTest, OptionsRowsAreBoundToTheCurrentSkin) {
    const CVQVar custom = Config()["Setup"]["Custom"];
    root.RootCall(VQR_APP_FLAGS, gui, 0x40, 0, nullptr, nullptr, nullptr, nullptr);
    const char* spaceSet = "&CVQManager::Oper,GetParam_(VQI_PL_SPACE_SET),GetParam_()";
    const char* spaceClear = "&CVQManager::Oper,GetParam_(VQI_PL_SPACE_CLEAR),GetParam_()";
    const struct {
        int32_t skin;
        const char* switches;
    } cases[] = {{0, "W 6 f=0x100 a=1 b=0"}, {3, "W 6 f=0x0 a=1 b=0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.skin);
        custom["Skin"] = c.skin;
        Build("Main");
        EXPECT_EQ(LinesBetween(Recorder(), "W 5 \"Margin\"", "W 9 \"Show section frame\""),
                  (std::vector<std::string>{
                      "W 6 f=0x40000001 a=100 b=0", "W 1 f=0x0 a=0 b=0", "W 8 f=0x8100001 a=4 b=0",
                      CommandLine(spaceSet, 30, 0), "W 15 f=0x100000 a=0 b=0",
                      CommandLine(spaceSet, 30, 0), "W 22 f=0x0 a=0 b=0 n=Init t=Initialize",
                      CommandLine(spaceClear, 31, 0), "W 2 f=0x0 a=0 b=0", c.switches,
                      "W 1 f=0x0 a=0 b=0"}));
        const int32_t margin = Recorder().Find("W 8 f=0x8100001 a=4");
        ASSERT_GE(margin, 0);
        EXPECT_EQ(Recorder().paths[static_cast<size_t>(margin)],
                  KeysOf(Data()["Info"]["OutLook"]["Spaces"]["Margin"][1]));
        const int32_t first = Recorder().Find("W 9 \"Show section frame\"");
        ASSERT_GE(first, 0);
        EXPECT_EQ(Recorder().paths[static_cast<size_t>(first)], KeysOf(custom["SkinMode"][c.skin]));
        size_t from = 0;
        for (const char* node : {"SkinRad", "SkinMRad", "SkinAFrame"}) {
            SCOPED_TRACE(node);
            const int32_t edit = Recorder().Find("W 8 f=0x8000000 a=4 b=0", from);
            ASSERT_GE(edit, 0);
            EXPECT_EQ(Recorder().paths[static_cast<size_t>(edit)], KeysOf(custom[node][c.skin]));
            EXPECT_EQ(Recorder().paths[static_cast<size_t>(edit) + 1], KeysOf(custom[node][c.skin]));
            // No command: the next line is the spinner, then the row closes.
            EXPECT_EQ(Recorder().lines[static_cast<size_t>(edit) + 1].rfind("W 15 f=0x0", 0), 0u);
            from = static_cast<size_t>(edit) + 1;
        }
    }
    // An open set-up keeps the options for a user without the super user bit.
    EXPECT_EQ(Press("W 4 \"Start Level Set Up\""), 0);
    root.RootCall(VQR_APP_FLAGS, gui, 0, 0x40, nullptr, nullptr, nullptr, nullptr);
    Build("Main");
    EXPECT_GE(Recorder().Find("W 7 \"Options\""), 0);
}
