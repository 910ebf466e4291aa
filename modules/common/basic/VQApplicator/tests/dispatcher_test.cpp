// The data manager's entry, hooks and command dispatcher, each code checked
// by its effect on the tree.

#include <functional>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>

#include "applicator_fixture.h"
#include "platform/ui/testing/offscreen_application.h"

namespace {

// An unlisted name and the module's own name used as a service both give E_NOTIMPL, so a caller
// can tell a missing service from one that ran and returned 0.
TEST_F(ApplicatorTest, UnknownServicesAnswerNotImplemented) {
    CVQParList params("DataID", CVQPar(int32_t{1}));
    EXPECT_EQ(module->CallModule("VQApplicator", "NoSuchService", &params, gui, 0), E_NOTIMPL);
    EXPECT_EQ(module->CallModule("VQApplicator", "VQApplicator", &params, gui, 0), E_NOTIMPL);
}

// Each row of the table runs on freshly emptied areas: the loop sets up two areas, lets the row
// prepare its nodes, sends the code and then lets the row check the result. A new code needs just
// a new row.
TEST_F(ApplicatorTest, DispatcherCodesChangeTheTreeAsTheirCommandsSay) {
    const CVQVar areas = Data()["Areas"];
    // The lambdas of a row capture the locals of the test by reference, so the two area handles
    // must be declared before the table and live as long as the loop.
    struct Case {
        const char* name;
        int32_t code, argument;
        std::function<void()> before;
        std::function<void()> check;
    };
    // Assigning through these const handles still writes the tree. They are taken once and used
    // again after each removal of the areas, so the test relies on a handle reaching its node when
    // that node is made anew.
    const CVQVar area = Area(0), mouse = Area(1);
    // The numbers show which bits a code may touch. Code 3 turns 0x1F into 0x18, clearing the low
    // three bits and keeping the rest; code 97 does the same to the other area, 0xF to 8. Code 4
    // turns 4 into 5, adding bit 1 without losing bit 4. Code 76 with argument 2 turns 0 into 4,
    // which is 1 << 2. Codes 92 and 96 add 3 and 1, so 0 becomes 3 and 8 becomes 9.
    const Case cases[] = {
        {"3 clears the fixed axes", 3, 0, [&] { area["Axis"]["Mode"] = 0x1F; },
         [&] { EXPECT_EQ(static_cast<int32_t>(area["Axis"]["Mode"]), 0x18); }},
        {"4 sets the cursor bit", 4, 0, [&] { area["CursorMode"] = 4; },
         [&] { EXPECT_EQ(static_cast<int32_t>(area["CursorMode"]), 5); }},
        {"66 resets the brightness of the chosen channel", 66, 0,
         [&] {
             // The loop does not reset this index, so it is still 2 when the next row writes
             // Contr[2] without choosing a channel itself. Keep the two rows in this order.
             Params()["CBIndex"] = 2;
             area["Bright"][2] = 17;
         },
         [&] { EXPECT_EQ(static_cast<int32_t>(area["Bright"][2]), 0); }},
        {"67 resets the contrast", 67, 0, [&] { area["Contr"][2] = 9; },
         [&] { EXPECT_EQ(static_cast<int32_t>(area["Contr"][2]), 0); }},
        {"68 swaps the intensity limits", 68, 0,
         [&] {
             // The two ends differ, so a swap can be told from a copy of one end over the other:
             // 100 and 900 must come back as 900 and 100.
             area["Limits"][0][0] = 100.0;
             area["Limits"][0][1] = 900.0;
         },
         [&] {
             EXPECT_EQ(static_cast<double>(area["Limits"][0][0]), 900.0);
             EXPECT_EQ(static_cast<double>(area["Limits"][0][1]), 100.0);
         }},
        {"69 with an argument drops the limits of the area under the mouse", 69, 1,
         [&] { mouse["Limits"][1][0] = 3.0; }, [&] { EXPECT_FALSE(mouse["Limits"].Exists()); }},
        {"75 copies the displayed range", 75, 0,
         [&] {
             // Four different values make a mixed-up axis or end visible in the check.
             area["Style"] = 1;
             area["Limits"][1][0] = 10.0;
             area["Limits"][1][1] = 20.0;
             area["Limits"][2][0] = 30.0;
             area["Limits"][2][1] = 40.0;
         },
         [&] {
             // The ends move up by one index on the way: Limits[1][0] lands in Sizes[1][1] and
             // Limits[1][1] in Sizes[1][2], and axis 2 follows the same pattern.
             EXPECT_EQ(static_cast<double>(Params()["Sizes"][1][1]), 10.0);
             EXPECT_EQ(static_cast<double>(Params()["Sizes"][1][2]), 20.0);
             EXPECT_EQ(static_cast<double>(Params()["Sizes"][2][1]), 30.0);
             EXPECT_EQ(static_cast<double>(Params()["Sizes"][2][2]), 40.0);
         }},
        {"76 fixes the edited axis", 76, 2, [&] { area["Axis"]["Mode"] = 0; },
         [&] { EXPECT_EQ(static_cast<int32_t>(area["Axis"]["Mode"]), 4); }},
        {"78 to 82 drop the colour nodes", 78, 0, [&] { area["Hue"] = 5; },
         [&] { EXPECT_FALSE(area["Hue"].Exists()); }},
        {"79", 79, 0, [&] { area["Light"] = 5; }, [&] { EXPECT_FALSE(area["Light"].Exists()); }},
        {"80", 80, 0, [&] { area["Satur"] = 5; }, [&] { EXPECT_FALSE(area["Satur"].Exists()); }},
        {"81", 81, 0, [&] { area["ImpoTransp"] = 5; },
         [&] { EXPECT_FALSE(area["ImpoTransp"].Exists()); }},
        {"82", 82, 0, [&] { area["ImpoSize"] = 5; },
         [&] { EXPECT_FALSE(area["ImpoSize"].Exists()); }},
        {"83 asks for the about page", 83, 0, [] {},
         [&] {
             // The mask limits the check to one bit, as the other bits of this mode are not what
             // the code is tested for. The node belongs to the configuration, so emptying the
             // areas does not reset it.
             EXPECT_EQ(static_cast<int32_t>((*gui->m_pConfigVars)["Setup"]["VQPlayer"]["Mode"]) & 2,
                       2);
         }},
        {"84 copies the default axis style", 84, 0,
         [&] {
             Data()["Info"]["Areas"]["AxisMode"] = 1;
             area["Style"] = 2;
             Data()["Info"]["Areas"]["AxisStyleDef"][5] = 77;
         },
         [&] { EXPECT_EQ(static_cast<int32_t>(Data()["Info"]["Areas"]["AxisStylem"][5]), 77); }},
        {"84 with an axis mode past 1 drops the area's own axis style", 84, 0,
         [&] {
             // With mode 1 the row above expects the default to be copied; with mode 2 the same
             // code must leave the shared styles alone and remove the style node of the area
             // instead.
             Data()["Info"]["Areas"]["AxisMode"] = 2;
             area["Style"] = 2;
             area["Axis"]["Style"] = 9;
             Data()["Info"]["Areas"]["AxisStyleDef"][8] = 77;
             // The old value 5 differs from the default 77, so an unwanted copy would show.
             Data()["Info"]["Areas"]["AxisStylem"][8] = 5;
         },
         [&] {
             EXPECT_FALSE(area["Axis"]["Style"].Exists());
             EXPECT_EQ(static_cast<int32_t>(Data()["Info"]["Areas"]["AxisStylem"][8]), 5);
         }},
        {"88 drops the 3-D angles", 88, 0,
         [&] {
             area["3D"]["Fi1"] = 1.0;
             area["3D"]["Fi2"] = 2.0;
         },
         [&] {
             EXPECT_FALSE(area["3D"]["Fi1"].Exists());
             EXPECT_FALSE(area["3D"]["Fi2"].Exists());
         }},
        {"89 repaints", 89, 0, [&] { area["Redraw"] = 4; },
         [&] { EXPECT_EQ(static_cast<int32_t>(area["Redraw"]), 5); }},
        {"90 clears every superposition", 90, 0,
         [&] {
             // Both areas get a value, because the code must reach every area and not just the
             // active one.
             area["Imposition"] = 3;
             mouse["Imposition"] = 1;
         },
         [&] {
             EXPECT_EQ(static_cast<int32_t>(area["Imposition"]), 0);
             EXPECT_EQ(static_cast<int32_t>(mouse["Imposition"]), 0);
         }},
        {"92 sets two cursor bits under the mouse", 92, 0, [&] { mouse["CursorMode"] = 0; },
         [&] { EXPECT_EQ(static_cast<int32_t>(mouse["CursorMode"]), 3); }},
        {"96 sets one cursor bit under the mouse", 96, 0, [&] { mouse["CursorMode"] = 8; },
         [&] { EXPECT_EQ(static_cast<int32_t>(mouse["CursorMode"]), 9); }},
        {"97 frees the axes under the mouse", 97, 0, [&] { mouse["Axis"]["Mode"] = 0xF; },
         [&] { EXPECT_EQ(static_cast<int32_t>(mouse["Axis"]["Mode"]), 8); }},
        {"101 copies the X range to the scale", 101, 0,
         [&] {
             area["Limits"][1][0] = 5.0;
             area["Limits"][1][1] = 6.0;
         },
         [&] {
             EXPECT_EQ(static_cast<double>(area["Scale"]["From"]), 5.0);
             EXPECT_EQ(static_cast<double>(area["Scale"]["To"]), 6.0);
         }},
        {"103 closes the parameters window", 103, 0, [&] { Locals()["ParamsMode"] = 3; },
         [&] { EXPECT_EQ(static_cast<int32_t>(Locals()["ParamsMode"]), 2); }},
        {"104 keeps one scheme colour per data", 104, 0,
         [&] {
             area["Datas"][0]["Color"] = 0x0000FF;
             area["Datas"][1]["Color"] = 0x00FF00;
             // Five old entries for two data: the code must shorten the list as well as fill it.
             for (int i = 0; i < 5; ++i) area["SchemeColors"][i] = 1;
         },
         [&] {
             // Size 2 proves that the three surplus entries are gone, and entry 1 holds the colour
             // of Datas[1], so entries follow the order of the data.
             EXPECT_EQ(area["SchemeColors"].GetSize(), 2);
             EXPECT_EQ(static_cast<int32_t>(area["SchemeColors"][1]), 0x00FF00);
         }},
        {"14 and unknown codes change nothing", 14, 0, [&] { area["Redraw"] = 1; },
         [&] { EXPECT_EQ(static_cast<int32_t>(area["Redraw"]), 1); }},
        {"an unknown code", 12345, 0, [&] { area["Redraw"] = 1; },
         [&] { EXPECT_EQ(static_cast<int32_t>(area["Redraw"]), 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Bits left by one row would change the result of the next, so the areas start empty.
        // Params, Info, Locals and the configuration are not reset here and carry over between
        // rows.
        areas.Remove(1);
        area["Type"] = "Spectrum";
        mouse["Type"] = "Spectrum";
        // The active area and the one under the mouse differ on purpose: a code that writes to the
        // wrong one of them fails its check.
        SetActiveArea(0);
        SetMouseArea(1);
        // This has to come after the removal above, which would otherwise wipe what the row
        // prepared.
        c.before();
        // The result is 0 for unknown codes too, so it cannot tell whether a code was recognised;
        // the check on the tree does that.
        EXPECT_EQ(Oper(c.code, c.argument), 0);
        c.check();
    }
}

// The codes that act through general calls: which call, with which word, and
// for the layout changes the undo copy taken before the change.
TEST_F(ApplicatorTest, DispatcherCodesMakeTheirGeneralCalls) {
    SetActiveArea(0);
    SetMouseArea(1);
    Oper(14, 0);  // the toolbar that binds the method is built first; 14 does nothing
    const CVQVar area = Area(0);
    std::vector<std::pair<int32_t, int32_t>> calls;  // code, first word
    double lowAtUndo = 0;
    int32_t modeAtUndo = 0, deadline = 0;
    const int32_t watched[] = {VQR_UNDO, VQR_STOP, VQR_REFRESH, VQR_HELP, VQR_DEADLINE};
    for (const int32_t call : watched) {
        root.Calls().Register(call, VQCallLock::Unlocked, {});
        // The call number is captured by value because it changes with each turn of the loop; the
        // records are captured by reference.
        root.Calls().Register(call, VQCallLock::Unlocked, [&, call](VQGeneralCall& c, int32_t& r) {
            calls.emplace_back(call, c.i1);
            // The layout is read while the command is still running, at the moment it asks for the
            // copy. Reading it after Oper returned would show the changed layout and prove nothing
            // about the order.
            if (call == VQR_UNDO && c.i1 == 5) {
                lowAtUndo = area["Limits"][0][0];
                modeAtUndo = area["Axis"]["Mode"];
            }
            // The answer steers code 30: with 0 the stop call follows, with 1 the question stays
            // the only call.
            r = call == VQR_DEADLINE ? deadline : 0;
            return true;
        });
    }
    using Calls = std::vector<std::pair<int32_t, int32_t>>;
    // The expected list is compared whole and in order, so an empty list means that none of the
    // five watched calls was made.
    const struct {
        const char* name;
        int32_t code, argument, deadline;
        Calls expected;
    } cases[] = {
        {"1 undoes", 1, 0, 0, {{VQR_UNDO, 0}}},
        {"2 redoes", 2, 0, 0, {{VQR_UNDO, 1}}},
        {"3 saves the layout before freeing the axes", 3, 0, 0, {{VQR_UNDO, 5}}},
        {"68 saves the layout before swapping", 68, 0, 0, {{VQR_UNDO, 5}}},
        {"68 with an argument drops the limits without an undo copy", 68, 1, 0, {}},
        {"30 stops every operation outside a protected period", 30, 0, 0,
         {{VQR_DEADLINE, 0}, {VQR_STOP, -1}}},
        {"30 only asks within a protected period", 30, 0, 1, {{VQR_DEADLINE, 0}}},
        {"98 answered 0 stops", 98, 0, 0, {{VQR_STOP, -1}}},
        {"98 answered otherwise lets them run", 98, 1, 0, {}},
        {"95 refreshes the widget windows", 95, 0, 0, {{VQR_REFRESH, 3}}},
        {"102 opens the help", 102, 0, 0, {{VQR_HELP, 1}}},
        {"97 frees the axes under the mouse without an undo copy", 97, 0, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        deadline = c.deadline;
        // Style 0 keeps code 3 on its ordinary path; for a mapping area it leaves the axis mode as
        // it was, as a later test shows.
        area["Style"] = 0;
        // Mode and limits are written anew in each round because codes 3, 68 and 97 change or drop
        // them.
        area["Axis"]["Mode"] = 7;
        area["Limits"][0][0] = 100.0;
        area["Limits"][0][1] = 900.0;
        EXPECT_EQ(Oper(c.code, c.argument), 0);
        EXPECT_EQ(calls, c.expected);
        if (!calls.empty() && calls[0] == std::pair{int32_t{VQR_UNDO}, int32_t{5}}) {
            EXPECT_EQ(lowAtUndo, 100.0);  // the copy holds the layout before the change
            EXPECT_EQ(modeAtUndo, 7);
        }
    }
    // The recorders refer to locals of this test, so they must be replaced before it returns; a
    // later call would otherwise write to dead variables.
    for (const int32_t call : watched) root.Calls().Register(call, VQCallLock::Unlocked, {});
}

// With no active area, no area under the mouse and no active data the node
// paths lead nowhere: the codes that write an area or a data change nothing
// and make no node of their own.
TEST_F(ApplicatorTest, DispatcherCodesWithoutAnAreaOrDataChangeNothing) {
    const CVQVar area = Area(0);
    area["Type"] = "Spectrum";
    // Each value is one that a listed code would visibly change if it found the area: 89 would
    // make this 5, 3 would clear the 7 below, 101 would copy the limits into Scale and 104 would
    // build SchemeColors.
    area["Redraw"] = 4;
    area["Axis"]["Mode"] = 7;
    area["Limits"][1][0] = 1.0;
    area["Limits"][1][1] = 2.0;
    area["Datas"][NewData("Spectrum")]["Color"] = 5;
    Data()["ActArea"].Remove(1);
    Data()["MouseArea"].Remove(1);
    Data()["ActData"].Remove(1);
    // Counted after the setup, so a code that creates a node while following an empty path shows
    // up as growth.
    const int32_t areasBefore = Data()["Areas"].GetSize();
    const int32_t datasBefore = Data()["Datas"].GetSize();
    // The codes run one after another on the same tree without a reset, and the checks follow each
    // of them, so the trace names the first code that broke something.
    for (const int32_t code : {0, 3, 4, 64, 66, 68, 76, 89, 92, 96, 97, 101, 104}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(Oper(code, 0), 0);
        EXPECT_EQ(Data()["Areas"].GetSize(), areasBefore);
        EXPECT_EQ(Data()["Datas"].GetSize(), datasBefore);
        EXPECT_EQ(static_cast<int32_t>(area["Redraw"]), 4);
        EXPECT_EQ(static_cast<int32_t>(area["Axis"]["Mode"]), 7);
        EXPECT_EQ(static_cast<double>(area["Limits"][1][0]), 1.0);
        EXPECT_FALSE(area["Scale"].Exists());
        EXPECT_FALSE(area["SchemeColors"].Exists());
        EXPECT_FALSE(area["CursorMode"].Exists());
    }
}

TEST_F(ApplicatorTest, FullScaleOfAMappingAreaRenewsTheZoomStamp) {
    SetActiveArea(0);
    // The constant has its top bit set and does not fit a signed 32-bit literal; the cast keeps
    // the bit pattern.
    Area(0)["Style"] = static_cast<int32_t>(0x80000001u);
    Area(0)["Axis"]["Mode"] = 7;
    const CVQVar zoom = (*gui->m_pParamVars)["Params"]["VQMapping"]["ZoomG"];
    zoom = 5;
    const int32_t stamp = zoom.GetStamp();
    Oper(3, 0);
    // The value stays 5 while the stamp changes: the node is renewed for those who compare stamps,
    // not given a new zoom.
    EXPECT_EQ(static_cast<int32_t>(zoom), 5);
    EXPECT_NE(zoom.GetStamp(), stamp);
    EXPECT_EQ(static_cast<int32_t>(Area(0)["Axis"]["Mode"]), 7);
}

TEST_F(ApplicatorTest, HistogramCursorsGoBackToAQuarterAndThreeQuarters) {
    const int32_t id = NewData("Image");
    DataNode(id)["Matrix"]["Axis"][0]["Type"] = 3;
    Data()["ActData"] = id;
    Oper(100, 0);
    const CVQVar cursor = Data()["Cursors"]["Histo"]["Values"][3][3];
    // On a scale of 256 steps a quarter is 64 and three quarters are 192.
    EXPECT_EQ(static_cast<int32_t>(cursor[0]), 64);
    EXPECT_EQ(static_cast<int32_t>(cursor[1]), 192);
}

TEST_F(ApplicatorTest, ClosingAnOverlayOnlyTakesItOutOfTheArea) {
    const int32_t spectrum = NewData("Spectrum");
    SetActiveArea(0);
    Area(0)["Type"] = "Image";
    // The overlay is keyed by the data's own id and also stores it; the check after the command
    // looks under the same key.
    Area(0)["Datas"][spectrum]["ID"] = spectrum;
    Data()["ActData"] = spectrum;
    Oper(0, 0);
    EXPECT_FALSE(Area(0)["Datas"][spectrum].Exists());
    EXPECT_TRUE(DataNode(spectrum).Exists());
}

// The parameters panel's lower edge follows the pointer from where the left
// button went down: the height grows by what the pointer moved since then,
// never below 10 pixels, and the widgets are laid out again; a pointer that
// did not move changes nothing.
TEST_F(ApplicatorTest, DraggingTheParametersPanelEdgeFollowsThePointerDownToTenPixels) {
    Build("RightInfo");  // the panel reports its height: 0 under the recording service
    int32_t rebuilds = 0;
    root.Calls().Register(VQR_REBUILD_WIDGETS, VQCallLock::Unlocked, {});
    root.Calls().Register(VQR_REBUILD_WIDGETS, VQCallLock::Unlocked,
                          [&](VQGeneralCall&, int32_t& r) {
                              ++rebuilds;
                              r = 0;
                              return true;
                          });
    QWidget surface;
    // Only the global y varies while the local position stays at 5, 5, so the expected heights
    // hold only if the travel is measured in global coordinates.
    const auto pointerAt = [&](int y) {
        QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), QPointF(5, y), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&surface, &move);
    };
    // The command learns from the current message whether the button went down (0x201) or the
    // pointer moved (0x200), so the message is set for the call and put back afterwards.
    const auto drag = [&](int32_t message) {
        const int32_t before = gui->m_nMessage;
        gui->m_nMessage = message;
        Oper(94, 0);
        gui->m_nMessage = before;
    };
    const CVQVar height = Locals()["ParamH"];
    drag(0x201);  // the module starts watching the pointer
    pointerAt(100);
    drag(0x201);  // the left button goes down at y 100
    rebuilds = 0;
    pointerAt(160);
    drag(0x200);
    // The panel started at height 0 and the pointer went from 100 to 160, which gives 60.
    EXPECT_EQ(height.Get(-1), 60);
    EXPECT_EQ(rebuilds, 1);
    // A marker that no drag here would produce: if the command wrote the height without any
    // movement, 999 would be lost.
    height = 999;
    drag(0x200);  // the pointer stayed where it was
    EXPECT_EQ(height.Get(-1), 999);
    EXPECT_EQ(rebuilds, 1);
    pointerAt(200);
    drag(0x200);
    // The height is counted from the button press, 0 + (200 - 100) = 100. Adding the last step to
    // the stored height would give 999 + 40 instead.
    EXPECT_EQ(height.Get(-1), 100);
    pointerAt(-100000);  // far above where the drag began
    drag(0x200);
    EXPECT_EQ(height.Get(-1), 10);
    // The moves to 160, 200 and -100000 rebuilt the widgets once each; the repeated message at 160
    // did not.
    EXPECT_EQ(rebuilds, 3);
    root.Calls().Register(VQR_REBUILD_WIDGETS, VQCallLock::Unlocked, {});
}

}  // namespace
