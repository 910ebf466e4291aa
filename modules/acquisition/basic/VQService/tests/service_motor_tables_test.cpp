// The motor tables of the configuration menu: the parameter table of the
// listed motors and the folding position table of each motor with
// positions, as built from the motor records of the configuration tree.

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "service_test_support.h"

namespace service_testing {
namespace {

using Widget = RecordingWidger::Widget;

class MotorTablesTest : public ServiceTest {
protected:
    // appFlags: the application flags the module finds at its start.
    explicit MotorTablesTest(uint32_t appFlags = 0) {
        SetAccessCodes();
        std::atomic<uint32_t>& flags = w.world->Root().Runner().m_AppFlags;
        const uint32_t before = flags;
        flags |= appFlags;
        Load();
        flags = before;
        // The motors of the stand-in world are not on the configuration page.
        const CVQVar motors = w.Config()["Hardware"]["Motors"];
        for (int32_t m = 0; m < motors.GetSize(); ++m)
            for (int32_t r = 0; r < motors[m].GetSize(); ++r) {
                const CVQVar mode = motors[m][r]["Mode"];
                mode = static_cast<int32_t>(mode) & ~0x20;
            }
    }
    CVQVar Record(const char* motor) { return w.Config()["Hardware"]["Motors"][motor]["VQSim"]; }
    CVQVar AddMotor(const char* motor, int32_t mode, std::initializer_list<const char*> settings) {
        const CVQVar r = Record(motor);
        r["Mode"] = mode;
        r["Name"] = motor;
        r["ID"] = (std::string("id of ") + motor).c_str();
        int32_t v = 1;
        for (const char* s : settings) r[s] = v++;
        return r;
    }
    // The widgets between the opening of a frame and the next frame of the menu.
    std::vector<Widget> Section(const std::string& frame) {
        const RecordingWidger menu = Build("Config");
        const auto& all = menu.widgets;
        auto it = std::find_if(all.begin(), all.end(),
                               [&](const Widget& x) { return x.kind == VQW_KIND_FRAME && x.text == frame; });
        EXPECT_NE(it, all.end()) << frame;
        if (it == all.end()) return {};
        auto end = std::find_if(it + 1, all.end(), [&](const Widget& x) {
            return x.kind == VQW_KIND_FRAME &&
                   (x.text == "Logical motors" || x.text == "Instrument options");
        });
        return {it + 1, end};
    }
    // A compact text of the widgets: kind, text and, for check boxes, their mask.
    static std::string Dump(const std::vector<Widget>& widgets) {
        std::string out;
        for (const Widget& x : widgets) {
            out += std::to_string(x.kind);
            if (!x.text.empty()) out += ":" + x.text;
            if (!x.image.empty()) out += "=" + x.image;
            if (x.flags & VQWF_DISABLED) out += "~";
            out += " ";
        }
        return out;
    }
};

// Motors are listed by how many of their settings they have, most first and
// in tree order among equals; each half of the table shows the columns its
// motors have (the board column when any motor has one); a motor switched
// off is greyed, the laser shutter keeps its own title, and the logical
// table shows only the title and the on/off box.
TEST_F(MotorTablesTest, TheParameterTableOrdersTheMotorsAndShowsTheColumnsTheyHave) {
    AddMotor("MotorA", 0x20, {"Addr"});
    AddMotor("MotorB", 0x20, {"Card", "Addr", "Speed", "Accel"});
    AddMotor("MotorC", 0x20 | 0x1, {"Speed", "Back", "Bf"});
    AddMotor("Logic", 0x20 | 0x4, {"Addr", "Speed"});
    AddMotor("Hidden", 0x20 | 0x8, {"Addr"});
    AddMotor("HiddenToo", 0x20 | 0x1000, {"Addr"});
    AddMotor("NotOnPage", 0, {"Addr"});
    const CVQVar shutter = Record("LaserShutter");
    shutter["Mode"] = 0x20 | 0x4000;
    shutter["Name"] = "Shutter";
    const std::string frame = "1 18=Plus 2 1 ";
    const std::string noPositions = "32 6 1 6 1 2 32 32 6 1 2 2 ";
    EXPECT_EQ(Dump(Section("Controlled motors")),
              frame +
                  "6 1 6 1 21 21:Board 21:Addr 21:Speed 21:Accel 21:Back 21:Offset 21 "
                  "5:MotorB 8 8 8 8 5 5 9 5:MotorC~ 8~ 5 8~ 5 8~ 8~ 9 2 32 32 "
                  "6 1 21 21:Board 21:Addr 21 5:MotorA 8 8 9 5:Laser shutter 8 5 9~ 2 2 " +
                  noPositions + "2 ");
    EXPECT_EQ(Dump(Section("Logical motors")),
              frame + "6 1 6 1 5:Logic 9 2 32 32 6 1 2 2 " + noPositions + "2 ");

    const std::vector<Widget> table = Section("Controlled motors");
    const auto title = std::find_if(table.begin(), table.end(),
                                    [](const Widget& x) { return x.text == "MotorB"; });
    ASSERT_NE(title, table.end());
    EXPECT_EQ(title->tip, "id of MotorB");
    const Widget& card = title[1];
    EXPECT_EQ(card.a, 4) << "the board is an integer";
    EXPECT_EQ(static_cast<int32_t>(card.node), 1);
    EXPECT_EQ(static_cast<int32_t>(title[3].node), 3) << "the speed column holds the speed";
    const Widget& onOff = title[7];
    ASSERT_EQ(onOff.kind, VQW_KIND_CHECK);
    EXPECT_EQ(onOff.a, ~1) << "ticked while the motor is on";
    EXPECT_EQ(onOff.node.GetID(), Record("MotorB")["Mode"].GetID());
}

// The position tables: a named list loses its trailing empty name (with its
// value and step) and keeps one empty row for a new entry; a list that drops
// a trailing zero loses it; objective apertures replace the steps; skipped
// positions are greyed, or left out with every "use" box greyed while the
// configuration is restricted.
TEST_F(MotorTablesTest, PositionTablesTrimTheirListsAndFollowTheRestriction) {
    const CVQVar turret = AddMotor("Turret", 0x20 | 0x20000000, {});
    for (int32_t k = 0; k < 3; ++k) {
        turret["Names"][k] = k == 2 ? "" : (k == 0 ? "a" : "b");
        turret["Values"][k] = k + 1.0;
        turret["Steps"][k] = 10 * (k + 1);
    }
    turret["Skip"] = 2;
    const CVQVar lens = AddMotor("Lens", 0x20 | 0x2000000, {});
    lens["Values"][0] = 5.0;
    lens["Values"][1] = 0.0;
    lens["NAs"][0] = 0.5;
    lens["NAs"][1] = 0.9;
    lens["IDs"][0] = "x5";
    AddMotor("Off", 0x21, {})["Values"][0] = 1.0;
    AddMotor("NoPositions", 0x60, {})["Values"][0] = 1.0;

    const std::string parameters =
        "1 18=Plus 2 1 6 1 6 1 21 21 5:Turret 9 5:Lens 9 2 32 32 6 1 21 21 5:Off~ 9 "
        "5:NoPositions 9 2 2 32 6 1 6 1 ";
    const std::string turretHead = "7:Turret 1 18=Plus 2 1 6 1 21: #  21:Name 21:Value 21:Step 21 21 ";
    const std::string lensHead = "7:Lens 1 18=Plus 2 1 6 1 21: #  21:Name 21:Value 21:NA 21 21 ";
    EXPECT_EQ(Dump(Section("Controlled motors")),
              parameters + turretHead + "5:1 8 8 8 9 22=Run 5:2~ 8~ 8~ 8~ 9 22=Run~ 5:3 8 8 8 2 2 " +
                  "2 32 32 6 1 " + lensHead + "5:x5 8 8 8 9 22=Run 5:2 8 8 8 9 22=Run 2 2 2 2 2 ");
    EXPECT_EQ(turret["Names"].GetSize(), 2);
    EXPECT_EQ(turret["Values"].GetSize(), 2);
    EXPECT_EQ(turret["Steps"].GetSize(), 2);
    EXPECT_EQ(lens["Values"].GetSize(), 1) << "the trailing zero goes";
    EXPECT_EQ(lens["NAs"].GetSize(), 2);

    const std::vector<Widget> table = Section("Controlled motors");
    const auto run = std::find_if(table.begin(), table.end(),
                                  [](const Widget& x) { return x.image == "Run"; });
    ASSERT_NE(run, table.end());
    EXPECT_TRUE(run->bound && run->method);
    EXPECT_EQ(run->p1, Key("Turret"));
    EXPECT_EQ(run->p2, 0);
    EXPECT_EQ(run->tip, "Move motor");
    EXPECT_EQ(run[-1].a, ~1) << "the use box of position 1 clears its skip bit";

    // Restricted by the module's ConfigMode bit 0 or the instrument's
    // CommonMode bit 1, never while ConfigMode has bit 1.
    const CVQVar configMode = w.Config()["Hardware"]["Devices"][Key("VQService")]["ConfigMode"];
    const CVQVar commonMode = w.Config()["Hardware"]["Devices"][Key("VQSimSpectro")]["CommonMode"];
    const std::string open = parameters + turretHead +
                             "5:1 8 8 8 9 22=Run 5:2~ 8~ 8~ 8~ 9 22=Run~ 5:3 8 8 8 2 2 2 32 32 6 1 " +
                             lensHead + "5:x5 8 8 8 9 22=Run 2 2 2 2 2 ";
    const std::string restricted = parameters + turretHead + "5:1 8 8 8 9~ 22=Run 5:3 8 8 8 2 2 2 32 32 6 1 " +
                                   lensHead + "5:x5 8 8 8 9~ 22=Run 2 2 2 2 2 ";
    const struct {
        int32_t configMode, commonMode;
        bool restricted;
    } cases[] = {{0, 0, false}, {1, 0, true}, {0, 2, true}, {3, 0, false}, {2, 2, false}};
    for (const auto& c : cases) {
        configMode = c.configMode;
        commonMode = c.commonMode;
        EXPECT_EQ(Dump(Section("Controlled motors")), c.restricted ? restricted : open)
            << "ConfigMode " << c.configMode << " CommonMode " << c.commonMode;
    }
}

// The empty row of a named list for a new entry is never greyed nor left out,
// whatever the skip bit of its number says; a position beyond 32 uses the
// skip bit of its number modulo 32.
TEST_F(MotorTablesTest, TheNewEntryRowIgnoresItsSkipBitAndLongListsWrapTheirBits) {
    const CVQVar named = AddMotor("Named", 0x20 | 0x20000000, {});
    named["Names"][0] = "a";
    named["Names"][1] = "b";
    named["Values"][0] = 1.0;
    named["Values"][1] = 2.0;
    named["Skip"] = 0x4 | 0x1;  // positions 1 and 3: the new entry's number
    const CVQVar longList = AddMotor("Long", 0x20, {});
    for (int32_t k = 0; k < 34; ++k) longList["Values"][k] = k + 1.0;
    longList["Skip"] = 0x2;
    const auto rows = [&](const std::string& title) {
        const std::vector<Widget> table = Section("Controlled motors");
        auto it = std::find_if(table.begin(), table.end(),
                               [&](const Widget& x) { return x.kind == VQW_KIND_FRAME && x.text == title; });
        EXPECT_NE(it, table.end()) << title;
        std::string out;
        bool inGrid = false;
        for (; it != table.end() && !(inGrid && it->kind == VQW_KIND_CLOSE_GROUP); ++it) {
            inGrid = inGrid || it->kind == VQW_KIND_GRID;
            if (inGrid && it->kind == VQW_KIND_LABEL)
                out += it->text + ((it->flags & VQWF_DISABLED) ? "~ " : " ");
        }
        return out;
    };
    EXPECT_EQ(rows("Named"), "1~ 2 3 ");
    std::string wrapped;
    for (int32_t k = 1; k <= 34; ++k) wrapped += std::to_string(k) + (k == 2 || k == 34 ? "~ " : " ");
    EXPECT_EQ(rows("Long"), wrapped);
    w.Config()["Hardware"]["Devices"][Key("VQService")]["ConfigMode"] = 1;
    EXPECT_EQ(rows("Named"), "2 3 ") << "restricted: a skipped position goes, the new entry stays";
    wrapped.clear();
    for (int32_t k = 1; k <= 34; ++k)
        if (k != 2 && k != 34) wrapped += std::to_string(k) + " ";
    EXPECT_EQ(rows("Long"), wrapped);
}

// An instrument position below the first key (0 from a motor with no
// module, a small number) names no device: the restriction then never comes
// from the CommonMode of the device that stands at that place in the list.
TEST_F(MotorTablesTest, AnInstrumentPositionBelowTheFirstKeyTakesNoRestrictionFromAnotherDevice) {
    const CVQVar turret = AddMotor("Turret", 0x20 | 0x20000000, {});
    for (int32_t k = 0; k < 2; ++k) {
        turret["Names"][k] = k == 0 ? "a" : "b";
        turret["Values"][k] = k + 1.0;
    }
    turret["Skip"] = 2;
    const std::string open = Dump(Section("Controlled motors"));
    const CVQVar devices = w.Config()["Hardware"]["Devices"];
    devices[Key("VQSpareOne")]["S/N"] = "spare";
    devices[Key("VQSpareTwo")]["S/N"] = "spare";
    ASSERT_GE(devices.GetSize(), 3);
    for (int32_t i = 0; i < devices.GetSize(); ++i) devices[i]["CommonMode"] = 2;
    EXPECT_NE(Dump(Section("Controlled motors")), open) << "the instrument's own bit restricts";
    const CVQVar position = w.Config()["Hardware"]["Motors"]["Instrument"]["VQSim"]["Values"][0];
    for (const double at : {0.0, 2.0, 4095.5}) {
        position = at;
        EXPECT_EQ(Dump(Section("Controlled motors")), open) << at;
    }
}

// The laser shutter is titled "Laser shutter" in its position table too,
// whatever its record calls it, and its frame's state lives under that title.
TEST_F(MotorTablesTest, TheLaserShutterKeepsItsTitleInItsPositionTable) {
    const CVQVar shutter = AddMotor("LaserShutter", 0x20, {});
    shutter["Name"] = "Shutter";
    shutter["Values"][0] = 0.0;
    shutter["Values"][1] = 1.0;
    const std::vector<Widget> table = Section("Controlled motors");
    const auto frame = std::find_if(table.begin(), table.end(),
                                    [](const Widget& x) { return x.kind == VQW_KIND_FRAME; });
    ASSERT_NE(frame, table.end());
    EXPECT_EQ(frame->text, "Laser shutter");
    const CVQVar state = w.Data()["Widgets"][Key("VQService")][static_cast<int32_t>(GetHash("Laser shutter"))];
    EXPECT_EQ(frame->node.GetID(), state.GetID());
    EXPECT_EQ(static_cast<int32_t>(state) & 0x80400, 0x80400) << "a new frame's state";
    const auto run = std::find_if(table.begin(), table.end(), [](const Widget& x) { return x.image == "Run"; });
    ASSERT_NE(run, table.end());
    EXPECT_EQ(run->p1, Key("LaserShutter"));
    EXPECT_EQ(std::count_if(table.begin(), table.end(), [](const Widget& x) { return x.text == "Shutter"; }), 0);
}

class MotorTablesInfoTest : public MotorTablesTest {
protected:
    MotorTablesInfoTest() : MotorTablesTest(0x800000) {}
};

// With application flag 0x800000 at the start each position row gets an
// "Info" edit of the position's unique name; the widgets are bound to the
// record the selector chose, not the motor's first record; below each table
// the "MotorParam" hooks of that motor add their settings (the objective's
// turret settings of this module), and no other motor's table gets them.
TEST_F(MotorTablesInfoTest, PositionRowsOfTheSelectedRecordWithTheInfoColumnAndTheMotorsHooks) {
    const CVQVar first = AddMotor("Slit", 0x20, {});
    first["Values"][0] = 9.0;
    const CVQVar chosen = w.Config()["Hardware"]["Motors"]["Slit"]["Other"];
    chosen["Mode"] = 0x20;
    chosen["Name"] = "Slit chosen";
    chosen["Values"][0] = 2.5;
    chosen["UniqNames"][0] = "u0";
    w.Config()["Hardware"]["Selectors"]["Slit"] = 77;
    w.Config()["Common"]["MotorPos"][77][0] = 1;
    const CVQVar objective = SelectedRecordOf("Objective");
    objective["Mode"] = 0x20;

    const std::vector<Widget> table = Section("Controlled motors");
    const auto slit = std::find_if(table.begin(), table.end(), [](const Widget& x) {
        return x.kind == VQW_KIND_FRAME && x.text == "Slit chosen";
    });
    ASSERT_NE(slit, table.end()) << "titled by the chosen record";
    const auto grid = std::find_if(slit, table.end(), [](const Widget& x) { return x.kind == VQW_KIND_GRID; });
    ASSERT_NE(grid, table.end());
    EXPECT_EQ(grid->a, 6) << "number, name, info, value and the two last columns";
    std::string row;
    for (auto it = grid + 2; it != grid + 14; ++it) row += std::to_string(it->kind) + ":" + it->text + " ";
    EXPECT_EQ(row, "21: #  21:Name 21:Info 21:Value 21: 21: 5:1 8: 8: 8: 9: 22: ");
    EXPECT_STREQ(grid[10].node.GetString().c_str(), "u0") << "the info edit holds the unique name";
    EXPECT_EQ(grid[10].a, 7);
    EXPECT_EQ(static_cast<double>(grid[11].node), 2.5) << "the chosen record's value";
    grid[11].node = 3.5;
    EXPECT_EQ(static_cast<double>(chosen["Values"][0]), 3.5);
    EXPECT_EQ(static_cast<double>(first["Values"][0]), 9.0);

    // The objective's table ends with this module's turret settings.
    const std::string lensTitle = objective["Name"].GetString().c_str();
    const auto lens = std::find_if(table.begin(), table.end(), [&](const Widget& x) {
        return x.kind == VQW_KIND_FRAME && x.text == lensTitle;
    });
    ASSERT_NE(lens, table.end());
    const auto lensEnd = std::find_if(lens + 1, table.end(), [](const Widget& x) { return x.kind == VQW_KIND_FRAME; });
    const auto port = std::find_if(table.begin(), table.end(),
                                   [](const Widget& x) { return x.kind == VQW_KIND_LABEL && x.text == "Port"; });
    ASSERT_NE(port, table.end());
    EXPECT_GT(port, lens) << "the turret settings follow the objective's table";
    EXPECT_LT(port, lensEnd) << "inside the objective's frame";
    EXPECT_EQ(std::count_if(table.begin(), table.end(),
                            [](const Widget& x) { return x.kind == VQW_KIND_LABEL && x.text == "Port"; }),
              1);
}

}  // namespace
}  // namespace service_testing
