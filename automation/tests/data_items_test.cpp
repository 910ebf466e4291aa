// Data items as wholes through the control: new items, the active item and
// the walk over an area, collected saves through the file module, info
// tables, the detector zone, the display scale and the map axes.

#include <fstream>
#include <thread>

#include "automation_fixture.h"
#include "sdk/vq_motor_codes.h"

namespace automation_test {
namespace {

class DataItemsTest : public AutomationTest {
protected:
    CVQVar Devices() { return control->Configuration()["Hardware"]["Devices"]; }
    // The detector motor's one position is the key of that detector's device.
    void SelectDetector(int32_t key) {
        const CVQVar config = control->Configuration();
        config["Hardware"]["RunMode"] = 1;
        const CVQVar t = config["Hardware"]["Motors"]["Detector"]["VQSim"];
        t["Mode"] = VQMM_SIMULATED;
        t["Names"][0] = "Ccd";
        t["Values"][0] = key;
        t["Steps"][0] = 0;
        config["Common"]["MotorPos"]["Detector"]["VQSim"] = 0;
    }
    int32_t Create(const char* type, int32_t size, int32_t size2, int32_t color = -1) {
        int32_t id = 0;
        EXPECT_EQ(control->CreateDataObject(Text(type), size, size2, color, &id), S_OK);
        return id;
    }
    int32_t Active(const char* text) {
        int32_t id = 0;
        control->GetActiveData(Text(text), &id);
        return id;
    }
};

TEST_F(DataItemsTest, NewItemsHaveIndexAxesAndTheirType) {
    const int32_t spectrum = Create("Spectrum", 1024, 7);
    ASSERT_GE(spectrum, 4096);
    const CVQVar d = DataNode(spectrum);
    EXPECT_STREQ(d["Type"].GetString().c_str(), "Spectrum");
    const std::vector<float> x = FloatsOf(d["Matrix"]["Axis"][1]["Values"]);
    ASSERT_EQ(x.size(), 1024u);
    EXPECT_EQ(x.front(), 0.0f);
    EXPECT_EQ(x.back(), 1023.0f);
    EXPECT_EQ(FloatsOf(d["Matrix"]["Axis"][0]["Values"]).size(), 1024u);  // Size2 is 1
    EXPECT_EQ(FloatsOf(d["Matrix"]["Axis"][2]["Values"]).size(), 1u);
    EXPECT_FALSE(d["Color"].Exists());

    const int32_t map = Create("SpIm", 16, 3, 0xFF00);
    const CVQVar m = DataNode(map);
    EXPECT_EQ(FloatsOf(m["Matrix"]["Axis"][0]["Values"]).size(), 48u);
    EXPECT_EQ(FloatsOf(m["Matrix"]["Axis"][2]["Values"]), (std::vector<float>{0, 1, 2}));
    EXPECT_EQ(static_cast<int32_t>(m["Color"]), 0xFF00);
    EXPECT_EQ(Create("Spectrum", 0, 1), static_cast<int32_t>(E_FAIL));
    // A map whose value count does not fit 32 bits is refused before any item is made.
    const int32_t items = Data()["Datas"].GetSize();
    EXPECT_EQ(Create("SpIm", 65537, 65537), static_cast<int32_t>(E_FAIL));
    EXPECT_EQ(Create("SpIm", 2, 0x40000000), static_cast<int32_t>(E_FAIL));
    EXPECT_EQ(Data()["Datas"].GetSize(), items);
}

TEST_F(DataItemsTest, TheActiveItemAndTheWalkOverAnArea) {
    const int32_t a = NewData(1, 8), b = NewData(1, 8), c = NewData(1, 8);
    Data()["ActData"] = b;
    EXPECT_EQ(Active(""), b);
    Data()["ActDataType"]["Spectrum"] = c;
    EXPECT_EQ(Active("Spectrum"), c);
    EXPECT_EQ(Active("Image"), -1);
    Data()["ActData"] = 0;  // a position: the first item
    EXPECT_EQ(Active(""), Data()["Datas"][0].GetID());
    // A position past the last item names none: not the first item's 0.
    const int32_t items = Data()["Datas"].GetSize();
    Data()["ActData"] = items + 5;
    EXPECT_EQ(Active(""), -1);
    Data()["ActDataType"]["Spectrum"] = items;
    EXPECT_EQ(Active("Spectrum"), -1);

    const CVQVar area = Data()["Areas"]["Plot"];
    for (int32_t id : {a, b, c}) area["Datas"][id]["ID"] = id;
    EXPECT_EQ(Active("GetFirstData:Plot"), a);
    EXPECT_EQ(Active("GetNextData:Plot"), b);
    EXPECT_EQ(Active("GetNextData:Plot"), c);
    EXPECT_EQ(Active("GetNextData:Plot"), -1);

    // Several script threads walking the one shared walk each get every
    // item at most once, and together every item.
    const CVQVar big = Data()["Areas"]["Big"];
    for (int32_t i = 0; i < 400; ++i) big["Datas"][4096 + i]["ID"] = 4096 + i;
    EXPECT_EQ(Active("GetFirstData:Big"), 4096);
    std::vector<std::vector<int32_t>> seen(4);
    std::vector<std::thread> walkers;
    for (auto& list : seen)
        walkers.emplace_back([&, p = &list] {
            for (int32_t id; (id = Active("GetNextData:Big")) != -1;) p->push_back(id);
        });
    for (auto& t : walkers) t.join();
    std::vector<int32_t> all;
    for (const auto& list : seen) all.insert(all.end(), list.begin(), list.end());
    std::sort(all.begin(), all.end());
    ASSERT_EQ(all.size(), 399u);
    for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i], static_cast<int32_t>(4097 + i));
}

TEST_F(DataItemsTest, AThousandCollectedItemsAreSavedIntoOneFile) {
    int32_t count = 0;
    for (int32_t i = 0; i < 3; ++i) control->AddID(NewData(1, 4), &count);
    EXPECT_EQ(count, 3);
    const std::u16string file = Wide(folder / "three.k6s");
    int32_t r = -1;
    ASSERT_EQ(control->Save(0, Text(file), Text(""), &r), S_OK);
    EXPECT_EQ(r, 0);
    Variant loaded;
    control->LoadAll(Text(file), &loaded);
    EXPECT_EQ(DoublesOf(loaded).size(), 3u);

    // The list holds 1,000; the save of all of them makes one file and
    // empties the list.
    for (int32_t i = 0; i < 1000; ++i) control->AddID(NewData(1, 4), &count);
    EXPECT_EQ(count, 1000);
    control->AddID(NewData(1, 4), &count);
    EXPECT_EQ(count, -1);
    ASSERT_EQ(control->Save(0, Text(Wide(folder / "all.k6s")), Text(""), &r), S_OK);
    EXPECT_EQ(r, 0);
    EXPECT_TRUE(std::filesystem::exists(folder / "all.k6s"));
    // Loaded again, the file gives every one of its items back.
    Variant all;
    control->LoadAll(Text(Wide(folder / "all.k6s")), &all);
    const std::vector<double> ids = DoublesOf(all);
    ASSERT_EQ(ids.size(), 1000u);
    EXPECT_EQ(FloatsOf(DataNode(static_cast<int32_t>(ids.back()))["Matrix"]["Axis"][0]["Values"]),
              (std::vector<float>{0, 1, 2, 3}));
    control->AddID(NewData(1, 4), &count);
    EXPECT_EQ(count, 1);

    // One item by its ID; a refusing observer saves nothing.
    const int32_t one = NewData(1, 16);
    control->Save(one, Text(Wide(folder / "one.k6s")), Text(""), &r);
    EXPECT_EQ(r, 0);
    EXPECT_TRUE(std::filesystem::exists(folder / "one.k6s"));
    EventObserver observer;
    observer.Install(&root, gui);
    observer.refuse = 1;
    control->Save(one, Text(Wide(folder / "two.k6s")), Text(""), &r);
    EXPECT_EQ(r, -1);
    EXPECT_FALSE(std::filesystem::exists(folder / "two.k6s"));
    // A refused collective save keeps the list it was to save.
    control->Save(0, Text(Wide(folder / "three.k6s")), Text(""), &r);
    EXPECT_EQ(r, -1);
    control->AddID(one, &count);
    EXPECT_EQ(count, 2);
}

TEST_F(DataItemsTest, InfoTablesTitlesAndTypes) {
    const int32_t id = NewData(1, 4);
    const CVQVar d = DataNode(id);
    struct Case {
        const char *table, *entry, *value;
    } cases[] = {{"dataname", "", "Probe \u00E9"},
                 {"SpectrumType", "", "SpIm"},
                 {"AcqValue", "Exposure", "12abc"},
                 {"AcqValue", "Gain", "none"},
                 {"Custom", "Lens", "x50"}};
    for (const Case& c : cases) {
        int32_t r = -1;
        control->PutDataInfo(id, Text(c.table), Text(c.entry), Text(c.value), &r);
        EXPECT_EQ(r, 0) << c.table;
    }
    EXPECT_EQ(std::u16string(d["Title"].GetWString().c_str()), u"Probe \u00E9");
    EXPECT_EQ(static_cast<int32_t>(d["ShowType"]), 1);
    EXPECT_STREQ(d["Type"].GetString().c_str(), "SpIm");
    EXPECT_EQ(d["Tables"]["Acq"]["Exposure"]["Pos"].Get(-1.0), 12.0);
    EXPECT_EQ(d["Tables"]["Acq"]["Gain"]["Pos"].Get(-1.0), 0.0);
    EXPECT_STREQ(d["Tables"]["AcqValue"]["Exposure"]["Name"].GetString().c_str(), "Exposure");
    EXPECT_STREQ(d["Tables"]["Custom"]["Lens"]["Value"].GetString().c_str(), "x50");
    EXPECT_STREQ(d["Tables"]["custom"]["LENS"]["Name"].GetString().c_str(), "Lens");
    int32_t r = 0;
    control->PutDataInfo(999999, Text("Custom"), Text("a"), Text("b"), &r);
    EXPECT_EQ(r, -1);
    EXPECT_FALSE(DataNode(999999).Exists());
}

// An acquisition value is the decimal number its text begins with: words,
// hexadecimal and a dangling exponent add nothing.
TEST_F(DataItemsTest, AnAcquisitionValueIsTheDecimalNumberItsTextBeginsWith) {
    const int32_t id = NewData(1, 4);
    const CVQVar acq = DataNode(id)["Tables"]["Acq"];
    const struct {
        const char* text;
        double stored;
    } cases[] = {{"0.5", 0.5},      {"  -2.5e1 s", -25.0}, {"+3.", 3.0},    {".25mm", 0.25},
                 {"7e", 7.0},       {"7e+", 7.0},          {"1E3", 1000.0}, {"nan", 0.0},
                 {"Infinity", 0.0}, {"-inf", 0.0},         {"0x1A", 0.0},   {"-", 0.0},
                 {"", 0.0}};
    for (const auto& c : cases) {
        int32_t r = -1;
        control->PutDataInfo(id, Text("AcqValue"), Text("Gain"), Text(c.text), &r);
        EXPECT_EQ(r, 0) << c.text;
        EXPECT_EQ(acq["Gain"]["Pos"].Get(-1.0), c.stored) << c.text;
    }
}

// No detector motor, or one whose value is no 32-bit integer (no device key).
TEST_F(DataItemsTest, WithoutADetectorTheZoneIsRefusedAndNoDeviceIsWritten) {
    for (const double value : {0.0, 1e20, -1e20}) {
        SCOPED_TRACE(value);
        if (value != 0) {
            SelectDetector(0x31000017);
            control->Configuration()["Hardware"]["Motors"]["Detector"]["VQSim"]["Values"][0] = value;
        }
        // The first device of the configuration is a laser.
        Devices()["Laser"]["Zonesd"][2] = 7;
        Devices()["Laser"]["Power"] = 5;
        const int32_t before = Devices().GetSize();
        int32_t r = 0;
        control->SetDetectorZone(10, 1000, 2, 20, 200, 4, &r);
        EXPECT_EQ(r, -1);
        EXPECT_EQ(Devices().GetSize(), before) << "no device node made";
        EXPECT_EQ(static_cast<int32_t>(Devices()["Laser"]["Zonesd"][2]), 7);
        EXPECT_FALSE(Devices()["Laser"]["Zonesd"][3].Exists());
        EXPECT_FALSE(Devices()[0]["Zonesd"][5].Exists());
        Variant fx, tx, bx, fy, ty, by;
        control->GetDetectorZone(&fx, &tx, &bx, &fy, &ty, &by, &r);
        EXPECT_EQ(fx.vt, VT_I4);
        EXPECT_EQ(fx.lVal, 0) << "not the laser's zone";
    }
}

TEST_F(DataItemsTest, DetectorZoneAndScaleRoundTrip) {
    constexpr int32_t kCcd = 0x31000017;
    SelectDetector(kCcd);
    int32_t r = -1;
    control->SetDetectorZone(10, 1000, 2, 20, 200, 4, &r);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(static_cast<int32_t>(Devices()[kCcd]["Zonesd"][3]), 1000);
    Variant fx, tx, bx, fy, ty, by;
    control->GetDetectorZone(&fx, &tx, &bx, &fy, &ty, &by, &r);
    EXPECT_EQ(fx.lVal, 10);
    EXPECT_EQ(tx.lVal, 1000);
    EXPECT_EQ(bx.lVal, 2);
    EXPECT_EQ(fy.lVal, 20);
    EXPECT_EQ(ty.lVal, 200);
    EXPECT_EQ(by.vt, VT_I4);
    EXPECT_EQ(by.lVal, 0);

    const int32_t id = NewData(1, 4);
    const CVQVar areas = Data()["Areas"];
    areas["One"]["Style"] = 0;
    areas["Two"]["Datas"][id]["ID"] = id;
    struct Case {
        int32_t style, axis;
    } cases[] = {{0, 0}, {1, 2}, {2, 2}, {0x200001, 0}};
    for (const Case& c : cases) {
        const CVQVar A = areas["Two"];
        A["Style"] = c.style;
        A["Limits"].Remove(1);
        control->SetScaleEx(id, 500, 600, -1, 9, &r);
        EXPECT_EQ(static_cast<int32_t>(A["Axis"]["Mode"]) & 7, 7);
        EXPECT_EQ(A["Limits"][1][1].Get(0.0), 600.0) << c.style;
        EXPECT_EQ(A["Limits"][c.axis][1].Get(0.0), 9.0) << c.style;
    }
    areas["Two"]["Axis"]["Mode"] = 0x17;
    control->SetScaleEx(id, 0, 0, 0, 0, &r);
    EXPECT_EQ(static_cast<int32_t>(areas["Two"]["Axis"]["Mode"]), 0x10);
    EXPECT_EQ(areas["Two"]["Limits"][1][1].Get(0.0), 600.0);
    control->SetScaleEx(12345678, 1, 2, 3, 4, &r);
    EXPECT_EQ(r, 0);
    EXPECT_FALSE(areas["One"]["Limits"].Exists());
}

// SetScale scales the active area, the one at the position "ActArea" names.
TEST_F(DataItemsTest, SetScaleScalesTheActiveArea) {
    const CVQVar areas = Data()["Areas"];
    areas["One"]["Style"] = 0;
    areas["Two"]["Style"] = 1;
    Data()["ActArea"] = 1;
    int32_t r = -1;
    control->SetScale(500, 600, -1, 9, &r);
    EXPECT_EQ(r, 0);
    EXPECT_FALSE(areas["One"]["Limits"].Exists());
    EXPECT_EQ(static_cast<int32_t>(areas["Two"]["Axis"]["Mode"]) & 7, 7);
    EXPECT_EQ(areas["Two"]["Limits"][1][0].Get(0.0), 500.0);
    EXPECT_EQ(areas["Two"]["Limits"][2][1].Get(0.0), 9.0);
    // No active area, or one past the areas: nothing is scaled, and the
    // call says so.
    for (const int32_t active : {-2, 5}) {
        if (active == -2)
            Data()["ActArea"].Remove(1);
        else
            Data()["ActArea"] = active;
        r = 0;
        control->SetScale(1, 2, 3, 4, &r);
        EXPECT_EQ(r, -1) << active;
        EXPECT_EQ(areas.GetSize(), 2) << active;
        EXPECT_EQ(areas["Two"]["Limits"][1][0].Get(0.0), 500.0) << active;
    }
}

TEST_F(DataItemsTest, MapAxesRoundTripAndSwitchOff) {
    Data()["Cursors"]["Acq"]["ActIndex"] = 65;  // cursor 1
    int32_t r = -1;
    control->SetMappingParams(Text("x"), 0, 100, 2, 0, 1, &r);
    control->SetMappingParams(Text("Z"), -5, 5, 0.5, 1, 1, &r);
    Variant from, to, step, mode, use;
    control->GetMappingParams(Text("X"), &from, &to, &step, &mode, &use, &r);
    EXPECT_EQ(from.dblVal, 0.0);
    EXPECT_EQ(to.dblVal, 100.0);
    EXPECT_EQ(step.dblVal, 2.0);
    EXPECT_EQ(mode.lVal, 1);
    EXPECT_EQ(use.lVal, 1);
    EXPECT_EQ(Data()["Cursors"]["Acq"]["Values"][1]["X"][1].Get(0.0), 100.0);
    // Mode 2 with Use 0 only switches the axis off.
    control->SetMappingParams(Text("X"), 7, 8, 9, 2, 0, &r);
    control->GetMappingParams(Text("X"), &from, &to, &step, &mode, &use, &r);
    EXPECT_EQ(to.dblVal, 100.0);
    EXPECT_EQ(use.lVal, 0);
    EXPECT_EQ(mode.lVal, 1);
    // Mode 3 switches off every axis.
    control->SetMappingParams(Text("X"), 0, 0, 0, 1, 1, &r);
    control->SetMappingParams(Text(""), 0, 0, 0, 3, 1, &r);
    for (const char* axis : {"X", "Y", "z"}) {
        control->GetMappingParams(Text(axis), &from, &to, &step, &mode, &use, &r);
        EXPECT_EQ(use.lVal, 0) << axis;
    }
    control->GetMappingParams(Text("Never"), &from, &to, &step, &mode, &use, &r);
    EXPECT_EQ(use.lVal, 1);
    EXPECT_EQ(to.dblVal, 0.0);
}

// Each cursor keeps its own axes, also a cursor whose number lies beyond
// the cursors listed so far: what is written for one is read back for it
// and for no other.
TEST_F(DataItemsTest, EachAcquisitionCursorKeepsItsOwnMapAxes) {
    int32_t r = -1;
    for (const int32_t cursor : {5, 0, 2}) {
        Data()["Cursors"]["Acq"]["ActIndex"] = cursor;
        control->SetMappingParams(Text("X"), cursor, cursor + 100.0, 1, 0, 1, &r);
        control->SetMappingParams(Text("Y"), cursor, cursor + 50.0, 1, 0, cursor == 2 ? 0 : 1, &r);
    }
    for (const int32_t cursor : {0, 2, 5}) {
        SCOPED_TRACE(cursor);
        Data()["Cursors"]["Acq"]["ActIndex"] = cursor;
        Variant from, to, step, mode, use;
        control->GetMappingParams(Text("X"), &from, &to, &step, &mode, &use, &r);
        EXPECT_EQ(from.dblVal, cursor);
        EXPECT_EQ(to.dblVal, cursor + 100.0);
        control->GetMappingParams(Text("y"), &from, &to, &step, &mode, &use, &r);
        EXPECT_EQ(to.dblVal, cursor + 50.0);
        EXPECT_EQ(use.lVal, cursor == 2 ? 0 : 1);
    }
    Data()["Cursors"]["Acq"]["ActIndex"] = 7;
    Variant from, to, step, mode, use;
    control->GetMappingParams(Text("X"), &from, &to, &step, &mode, &use, &r);
    EXPECT_EQ(to.dblVal, 0.0) << "a cursor never set";
}

// The use flag changes bit 1 of "Mode" only, for Use 0 and 1 alone; the
// sequencer's other bits stay, and every call names the axis in bit 0.
TEST_F(DataItemsTest, MapAxisUseChangesOnlyItsOwnBits) {
    const CVQVar map = control->Parameters()["Params"]["VQAcquisition"]["Map"];
    map["Focus"]["Mode"] = 0x70;
    Data()["Cursors"]["Acq"]["ActIndex"] = 2;
    const CVQVar y = Data()["Cursors"]["Acq"]["Values"][2]["Acq"]["Y"];
    y["Mode"] = 0x102;
    const struct {
        const char* axis;
        int32_t use;
        CVQVar mode;
        int32_t expected;
    } cases[] = {{"focus", 0, map["Focus"]["Mode"], 0x73}, {"FOCUS", 7, map["Focus"]["Mode"], 0x73},
                 {"FOCUS", 1, map["Focus"]["Mode"], 0x71}, {"focus", -1, map["Focus"]["Mode"], 0x71},
                 {"y", 5, y["Mode"], 0x103},                {"Y", 1, y["Mode"], 0x101}};
    int32_t r = -1;
    for (const auto& c : cases) {
        control->SetMappingParams(Text(c.axis), 1, 2, 0.5, 2, c.use, &r);
        EXPECT_EQ(r, 0);
        EXPECT_EQ(static_cast<int32_t>(c.mode), c.expected) << c.axis << " " << c.use;
    }
    // Mode 2 left range and step alone; Mode 3 keeps the other bits too.
    EXPECT_FALSE(map["Focus"]["Limits"].Exists());
    EXPECT_FALSE(y["Step"].Exists());
    control->SetMappingParams(Text("ignored"), 0, 0, 0, 3, 1, &r);
    EXPECT_EQ(static_cast<int32_t>(map["Focus"]["Mode"]), 0x73);
    EXPECT_EQ(static_cast<int32_t>(y["Mode"]), 0x103);
    EXPECT_FALSE(map["ignored"].Exists());
}

TEST_F(DataItemsTest, UnitConversionDirections) {
    double out = 0;
    control->ConvertUnit(532.0, 4, &out);
    EXPECT_EQ(out, 532.0);
    control->ConvertUnit(532.0, -1, &out);
    EXPECT_EQ(out, 532.0);
    // Each direction is the root's conversion between its two units.
    const char* units[][2] = {{"1/cm", "nm"}, {"nm", "1/cm"}, {"eV", "nm"}, {"nm", "eV"}};
    for (int32_t d = 0; d < 4; ++d) {
        control->ConvertUnit(600.0, d, &out);
        EXPECT_EQ(out, root.ConvertUnits(600.0, units[d][0], units[d][1], nullptr, nullptr, 0,
                                         nullptr, 0, 0))
            << d;
    }
    // With the instrument's laser at 532 nm, "1/cm" is the shift from the
    // laser line: the two directions through it are not each other's copy.
    const CVQVar config = control->Configuration();
    config["Hardware"]["RunMode"] = 1;
    const CVQVar laser = config["Hardware"]["Motors"]["Laser"]["VQSim"];
    laser["Mode"] = VQMM_SIMULATED;
    laser["Names"][0] = "Green";
    laser["Values"][0] = 532.0;
    laser["Steps"][0] = 0;
    config["Common"]["MotorPos"]["Laser"]["VQSim"] = 0;
    control->ConvertUnit(600.0, 0, &out);
    EXPECT_NEAR(out, 1e7 / (1e7 / 532.0 - 600.0), 1e-6);
    control->ConvertUnit(600.0, 1, &out);
    EXPECT_NEAR(out, 1e7 / 532.0 - 1e7 / 600.0, 1e-6);
    control->ConvertUnit(600.0, 3, &out);
    EXPECT_NEAR(out, 1239.84 / 600.0, 1e-3);
}

// A file the file module cannot write (its folder is a file) is said to the
// user by the module, and the script's save answers -1, not 0: one item by
// its ID and the collected list alike; the list is emptied all the same.
TEST_F(DataItemsTest, ASaveTheFileModuleCannotWriteAnswersMinusOne) {
    const int32_t one = NewData(1, 16);
    { std::ofstream(folder / "blocker") << "x"; }
    for (const int32_t id : {one, 0}) {
        int32_t count = 0;
        control->AddID(one, &count);
        VQHeadlessPrompt().ClearLog();
        int32_t r = 7;
        ASSERT_EQ(control->Save(id, Text(Wide(folder / "blocker" / "x.k6s")), Text(""), &r), S_OK);
        EXPECT_EQ(r, -1) << id;
        EXPECT_EQ(VQHeadlessPrompt().Asked().size(), 1u) << id;
    }
    int32_t count = 0;
    control->AddID(one, &count);
    EXPECT_EQ(count, 1) << "the collective save emptied the list";
}

}  // namespace
}  // namespace automation_test
