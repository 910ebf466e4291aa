// Every GetValue and PutValue name against its result codes, and the value
// forms of the data conversions.

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "automation/data_arrays.h"
#include "automation/tests/automation_fixture.h"

namespace automation_test {
namespace {

constexpr int32_t kMissingID = 4000;  // no data item has this ID

std::string Cased(const char* name, int variant) {
    std::string s = name;
    for (char& c : s)
        c = static_cast<char>(variant == 1 ? std::tolower(static_cast<unsigned char>(c))
                                           : std::toupper(static_cast<unsigned char>(c)));
    return variant == 0 ? std::string(name) : s;
}

struct GetCase {
    const char* name;
    int32_t missingItem;  // result for an ID without data item
    int32_t emptyItem;    // result for a data item without value blocks
};

// The whole name list in its order of comparison.
const GetCase kGetCases[] = {
    {"PixelSize", 0, 0},
    {"CenterPixel", 0, 0},
    {"InvSpectrum", 0, 0},
    {"Angle", 0, 0},
    {"Koeff", 0, 0},
    {"Offset", 0, 0},
    {"EAngle", 0, 0},
    {"FullOffset", 0, 0},
    {"KestrolaPath", 0, 0},
    {"DataName", -12, 0},
    {"Pointer", 0, 0},
    {"ActiveCursors", 0, 0},
    {"PointerLimits", 0, 0},
    {"SystemName", 0, 0},
    {"S/N", 0, 0},
    {"Institution", 0, 0},
    {"NearIndex", -12, -1},
    {"XYData", -12, -1},
    {"Data", -12, -1},
    {"AxisLabels", -12, 0},
    {"AxisUnits", -12, 0},
    {"AxisLimits", -12, 0},
    {"Axis", -12, 0},
    {"AxisIndex", -12, 0},
    {"AxisType", -12, 0},
    {"AxisSize", -12, -1},
    {"AcqInfo", -12, -1},
    {"CustomInfo", -12, -1},
    {"HistoryInfo", -12, -1},
    {"LeaveVideoOn", -7, -7},
    {"ICS", -7, -7},
    {"AlignmentDiode", 0, 0},
    {"CursorPoint", 0, 0},
    {"ActiveRanges", 0, 0},
    {"DoubleCursor", 0, 0},
    {"Color", -7, -7},
    {"DisplayUnit", -7, -7},
    {"ShutterMode", -7, -7},
    {"CCDShutter", -7, -7},
    {"Confocality", -7, -7},
    {"ConfocalityObjective", -7, -7},
    {"ConfocalityFilter", -7, -7},
    {"InstrumentType", -7, -7},
    {"UserLevel", -7, -7},
    {"Service", -7, -7},
    {"DispersionParams", 0, 0},
    {"UserName", -7, -7},
    {"Dispersion", 0, 0},
    {"MapPoint:3", E_FAIL, E_FAIL},
    {"AutoCalibrationExpiration", -7, -7},
    {"Version", -7, -7},
    {"SubVersion", -7, -7},
    {"AutofocusDiode", -7, -7},
    {"GratingLimit", -7, -7},
    {"PMTValue", -7, -7},
    {"KestrolaExposureTime", -7, -7},
    {"KestrolaAccumulation", -7, -7},
    {"KestrolaLiveTime", -7, -7},
    {"KESTO", -7, -7},
    {"StageKESTO", -7, -7},
    {"DetectorKESTO", -7, -7},
};

TEST_F(AutomationTest, EveryGetValueNameGivesItsResultCodeInAnyCase) {
    int32_t empty = -1;
    root.DataOperation(VQD_NEW_ID, 0, control->Status(), nullptr, &empty, 0, nullptr, nullptr,
                       nullptr);
    ASSERT_GT(empty, 0);
    for (const GetCase& c : kGetCases) {
        for (int variant = 0; variant < 3; ++variant) {
            const std::string name = Cased(c.name, variant);
            Variant v(12.5);  // a number: what "NearIndex" looks for
            EXPECT_EQ(Get(kMissingID, name.c_str(), &v), c.missingItem) << name;
            Variant w(12.5);
            EXPECT_EQ(Get(empty, name.c_str(), &w), c.emptyItem) << name;
            int32_t result = 0;
            EXPECT_EQ(control->GetValue(empty, Text(name.c_str()), nullptr, &result), S_OK);
            EXPECT_EQ(result, -2) << name;
        }
        // -12 and -1 leave the caller's value as it was.
        Variant kept(int32_t(77));
        const int32_t r = Get(kMissingID, c.name, &kept);
        if (r == -12 || r == -1) {
            EXPECT_EQ(kept.vt, VT_I4) << c.name;
            EXPECT_EQ(kept.lVal, 77) << c.name;
        }
    }
    // Near misses of the known names, a name with a letter outside ASCII and
    // one longer than any known name are no names at all.
    std::vector<std::string> unknown = {"NoSuchName", "Kestrola\xC3\xA9xposureTime",
                                        "KestrolaExposureTime" + std::string(60, 'x')};
    for (const GetCase& c : kGetCases) {
        const std::string name(c.name);
        if (VQAUTOMATIONLib::SameName(name.substr(0, 9), "MapPoint:")) continue;
        if (name.size() > 1) unknown.push_back(name.substr(0, name.size() - 1));
        unknown.push_back(name + "s");
    }
    for (const std::string& name : unknown) {
        if (std::any_of(std::begin(kGetCases), std::end(kGetCases),
                        [&](const GetCase& c) { return VQAUTOMATIONLib::SameName(c.name, name); }))
            continue;
        Variant untouched(int32_t(5));
        EXPECT_EQ(Get(0, name.c_str(), &untouched), -7) << name;
        EXPECT_EQ(untouched.vt, VT_I4) << name;
        EXPECT_EQ(untouched.lVal, 5) << name;
    }
}

// A data item whose block holds less than one spectrum converts without
// a failure and without a value: the caller's value stays as it was.
TEST_F(AutomationTest, AConversionThatYieldsNothingLeavesTheValueAsItWas) {
    const int32_t id = NewData(1, 10);
    SetFloats(DataNode(id)["Matrix"]["Axis"][0]["Values"], {1, 2, 3, 4, 5});
    Variant kept(int32_t(77));
    EXPECT_EQ(Get(id, "XYData", &kept), 0);
    EXPECT_EQ(kept.vt, VT_I4);
    EXPECT_EQ(kept.lVal, 77);
}

// "XYData" is a table of two columns, the abscissa and the first line, with
// a row per point: t(0, i) is the position, t(1, i) the value; "Data" of a
// map is every line one after the other.
TEST_F(AutomationTest, XYDataIsTwoColumnsOfPointsAndDataIsEveryLineInTurn) {
    const int32_t spectrum = NewData(1, 1024);
    Variant table;
    ASSERT_EQ(Get(spectrum, "XYData", &table), 0);
    ASSERT_EQ(table.vt, VT_ARRAY | VT_VARIANT);
    ASSERT_EQ(SafeArrayGetDim(table.parray), 2u);
    int32_t low = -1, high = -1;
    for (uint32_t dim : {1u, 2u}) {
        EXPECT_EQ(SafeArrayGetLBound(table.parray, dim, &low), S_OK);
        EXPECT_EQ(low, 0);
    }
    SafeArrayGetUBound(table.parray, 1, &high);
    EXPECT_EQ(high, 1);
    SafeArrayGetUBound(table.parray, 2, &high);
    EXPECT_EQ(high, 1023);
    for (int32_t i : {0, 7, 1023}) {
        for (int32_t column : {0, 1}) {
            const int32_t at[2] = {column, i};
            Variant element;
            ASSERT_EQ(SafeArrayGetElement(table.parray, at, &element), S_OK);
            EXPECT_EQ(element.vt, VT_R8);
            EXPECT_EQ(element.dblVal, column == 0 ? 500.0 + i : double(i)) << column << " " << i;
        }
    }
    Variant line;
    EXPECT_EQ(Get(spectrum, "Data", &line), 0);
    EXPECT_EQ(DoublesOf(line).size(), 1024u);

    const int32_t map = NewData(200, 1024);
    Variant all;
    ASSERT_EQ(Get(map, "Data", &all), 0);
    const auto values = DoublesOf(all);
    ASSERT_EQ(values.size(), 204800u);
    for (size_t at : {size_t(0), size_t(1023), size_t(1024), size_t(150 * 1024 + 9), size_t(204799)})
        EXPECT_EQ(values[at], double(at / 1024) * 10000.0 + double(at % 1024)) << at;
    const struct {
        int32_t start, size;
        size_t count;
    } parts[] = {{190, 50, 10240}, {190, -1, 10240}, {200, 1, 0}, {200, -1, 0}};
    for (const auto& p : parts) {
        Variant part;
        EXPECT_EQ(control->GetValueSimplePart(map, Text("Data"), 0, 0, p.start, p.size, &part), S_OK);
        EXPECT_EQ(DoublesOf(part).size(), p.count) << p.start << " " << p.size;
        if (p.count) {
            EXPECT_EQ(DoublesOf(part).front(), 190 * 10000.0);
        }
    }
}

// "Temp"/"MaxRow" limits the lines read only when it is neither 0 nor -1
// and within them; a data item whose first line cannot be read gives one
// 0.0 for "Data", and "XYData" leaves the value as it was.
TEST_F(AutomationTest, DataFollowsMaxRowAndAnUnreadableFirstLineGivesOneZero) {
    const int32_t points = 16;
    const int32_t id = NewData(200, points);
    const struct {
        int32_t maxRow;
        size_t lines;
    } cases[] = {{4, 5}, {0, 200}, {-1, 200}, {-3, 200}, {199, 200}, {198, 199}, {250, 200}};
    for (const auto& c : cases) {
        DataNode(id)["Temp"]["MaxRow"] = c.maxRow;
        Variant all;
        EXPECT_EQ(Get(id, "Data", &all), 0) << c.maxRow;
        const auto values = DoublesOf(all);
        ASSERT_EQ(values.size(), c.lines * points) << c.maxRow;
        EXPECT_EQ(values.back(), (c.lines - 1) * 10000.0 + points - 1) << c.maxRow;
        Variant part;
        EXPECT_EQ(control->GetValueSimplePart(id, Text("data"), 0, 0, 190, 50, &part), S_OK);
        EXPECT_EQ(DoublesOf(part).size(), c.lines > 190 ? (c.lines - 190) * points : 0u) << c.maxRow;
    }

    // Every line of a "LookUp" table points nowhere: line 0 cannot be read.
    const int32_t lost = NewData(3, points);
    const CVQVar lookUp = DataNode(lost)["Matrix"]["Axis"][0]["LookUp"];
    void* block = nullptr;
    lookUp.Call(VQ_INT, &block, 3, VQT_NEW_BLOCK);
    ASSERT_NE(block, nullptr);
    std::fill_n(static_cast<int32_t*>(block), 3, 7);
    lookUp.Release(block, VQT_NEW_BLOCK);
    Variant one;
    EXPECT_EQ(Get(lost, "Data", &one), 0);
    EXPECT_EQ(DoublesOf(one), std::vector<double>{0.0});
    Variant kept(int32_t(77));
    EXPECT_EQ(Get(lost, "XYData", &kept), 0);
    EXPECT_EQ(kept.vt, VT_I4);
}

// Names are narrowed several letters at a time: a letter outside ASCII at
// any place, even one whose low byte spells the known name, makes no name.
TEST_F(AutomationTest, ALetterOutsideAsciiAnywhereInANameMakesNoName) {
    const CVQVar params = *control->Status()->m_pParamVars;
    params["Params"]["VQAcquisition"]["Expo"] = 2.5;
    for (const std::u16string_view known : {u"KestrolaExposureTime", u"Data", u"S/N"}) {
        for (size_t at = 0; at < known.size(); ++at) {
            for (const char16_t high : {char16_t(0x0080), char16_t(0x0100), char16_t(0x8000)}) {
                std::u16string name(known);
                name[at] = static_cast<char16_t>(name[at] | high);
                Variant untouched(int32_t(5));
                int32_t result = 0;
                EXPECT_EQ(control->GetValue(0, Text(name).b, &untouched, &result), S_OK);
                EXPECT_EQ(result, -7) << at << " " << int(high);
                EXPECT_EQ(untouched.vt, VT_I4) << at << " " << int(high);
            }
        }
    }
    // The same name in plain letters is found, whatever its length.
    Variant v;
    int32_t result = 0;
    EXPECT_EQ(control->GetValue(0, Text(u"kestrolaexposuretime").b, &v, &result), S_OK);
    EXPECT_EQ(result, -7);
    ASSERT_EQ(v.vt, VT_R8);
    EXPECT_DOUBLE_EQ(v.dblVal, 2.5);
}

TEST_F(AutomationTest, GroupBNamesFillTheValueAndAnswerMinusSeven) {
    const CVQVar params = *control->Status()->m_pParamVars;
    const CVQVar config = *control->Status()->m_pConfigVars;
    params["Params"]["VQAcquisition"]["Expo"] = 2.5;
    params["Params"]["VQAcquisition"]["AcqExt"] = 8192;
    config["Common"]["Temp"]["User"]["Level"] = 2;
    config["OutLook"]["Version"] = "Version <%16.4.1> ";
    Data()["Info"]["IndexUnit"] = 3;
    struct Expect {
        const char* name;
        VARTYPE vt;
        double number;
        const char* text;
    } cases[] = {
        {"KestrolaExposureTime", VT_R8, 2.5, nullptr},
        {"CCDShutter", VT_I4, 1, nullptr},
        {"UserLevel", VT_I4, 8, nullptr},
        {"SubVersion", VT_I4, 5, nullptr},
        {"Version", VT_BSTR, 0, "6.4.1 x86"},
        {"DisplayUnit", VT_BSTR, 0, ""},
        {"Color", VT_I4, 0, nullptr},
    };
    for (const auto& c : cases) {
        Variant v;
        EXPECT_EQ(Get(kMissingID, c.name, &v), -7) << c.name;
        ASSERT_EQ(v.vt, c.vt) << c.name;
        if (c.vt == VT_BSTR)
            EXPECT_EQ(VQAUTOMATIONLib::Narrow(v.bstrVal), c.text) << c.name;
        else if (c.vt == VT_R8)
            EXPECT_DOUBLE_EQ(v.dblVal, c.number) << c.name;
        else
            EXPECT_EQ(v.lVal, static_cast<int32_t>(c.number)) << c.name;
    }
}

// The version text loses every "Version ", "<%1" and ">" and the white
// space at its ends, and gains the platform word.
TEST_F(AutomationTest, TheVersionIsTheStoredNumberWithItsPlatform) {
    const CVQVar stored = (*control->Status()->m_pConfigVars)["OutLook"]["Version"];
    const std::pair<const char*, const char*> cases[] = {
        {"Version <%16.4.1> ", "6.4.1 x86"},
        {"\f\tVersion 7.0.2\v\r\n", "7.0.2 x86"},
        {">8.1<%1 Version ", "8.1 x86"},
        {"", " x86"},
    };
    for (const auto& [text, read] : cases) {
        stored = text;
        Variant v;
        EXPECT_EQ(Get(0, "Version", &v), -7) << read;
        ASSERT_EQ(v.vt, VT_BSTR) << read;
        EXPECT_EQ(VQAUTOMATIONLib::Narrow(v.bstrVal), read);
    }
}

// The settings, user and cursor names read their bits, tables and nodes.
TEST_F(AutomationTest, TheSettingAndUserNamesReadTheirBitsAndTables) {
    const CVQVar A = (*control->Status()->m_pParamVars)["Params"]["VQAcquisition"];
    const CVQVar K = *control->Status()->m_pConfigVars;
    const CVQVar U = K["Common"]["Temp"]["User"];
    struct Case {
        const char* name;
        CVQVar node;
        int32_t stored;
        int32_t read;
    } cases[] = {
        {"LeaveVideoOn", A["RunMode"], 0x3, 1},
        {"LeaveVideoOn", A["RunMode"], 0x2, 0},
        {"ICS", A["AcqMode"], 0x8000, 1},
        {"ICS", A["AcqMode"], 0x4000, 0},
        {"ShutterMode", A["AcqMode"], 0x4000, 1},
        {"ShutterMode", A["AcqMode"], 0x8000, 0},
        {"CCDShutter", A["AcqExt"], 0, 2},
        {"CCDShutter", A["AcqExt"], 0x2000, 1},
        {"CCDShutter", A["AcqExt"], 0x4000, 0},
        {"CCDShutter", A["AcqExt"], 0x6000, 1},
        {"UserLevel", U["Level"], 0, 10},
        {"UserLevel", U["Level"], 1, 9},
        {"UserLevel", U["Level"], 3, 0},
        {"UserLevel", U["Level"], 7, 0},
        {"Service", Data()["Info"]["Modules"], 0x3, 1},
        {"Service", Data()["Info"]["Modules"], 0x5, 0},
        {"AutoCalibrationExpiration", K["Setup"]["VQAutoCalibration"]["AutoCalibrationExpirationTime"], 48, 48},
        {"KestrolaAccumulation", A["Accum"], 7, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.stored));
        c.node = c.stored;
        Variant v;
        EXPECT_EQ(Get(0, c.name, &v), -7);
        ASSERT_EQ(v.vt, VT_I4);
        EXPECT_EQ(v.lVal, c.read);
    }
    for (const auto& [unit, text] : {std::pair{0, "1/cm"}, std::pair{1, "nm"}, std::pair{2, "eV"}}) {
        Data()["Info"]["IndexUnit"] = unit;
        Variant v;
        EXPECT_EQ(Get(0, "DisplayUnit", &v), -7) << unit;
        ASSERT_EQ(v.vt, VT_BSTR) << unit;
        EXPECT_EQ(VQAUTOMATIONLib::Narrow(v.bstrVal), text) << unit;
    }
    A["Live"] = 1.5;
    Variant live;
    EXPECT_EQ(Get(0, "KestrolaLiveTime", &live), -7);
    ASSERT_EQ(live.vt, VT_R8);
    EXPECT_EQ(live.dblVal, 1.5);
    // The user's name in the narrow code page: what it cannot hold reads "?".
    U["Name"] = u"J\u00FCrgen \u03A9";
    Variant user;
    EXPECT_EQ(Get(0, "UserName", &user), -7);
    ASSERT_EQ(user.vt, VT_BSTR);
    EXPECT_EQ(std::u16string(kestrola::com::bstrView(user.bstrVal)), u"J\u00FCrgen ?");

    // The cursors: the active area's pointer, the probe point in single
    // precision, the two spectral cursors.
    Data()["ActArea"] = static_cast<int32_t>(GetHash("Zone"));
    const CVQVar pointer = Data()["Areas"]["Zone"]["CursorPos"];
    for (int32_t i = 0; i < 5; ++i) pointer[i] = 0.5 + i;
    Variant pos;
    EXPECT_EQ(Get(0, "Pointer", &pos), 0);
    EXPECT_EQ(DoublesOf(pos), (std::vector<double>{0.5, 1.5, 2.5, 3.5, 4.5}));
    const CVQVar probe = Data()["Cursors"]["Probe"]["Values"][0];
    probe["X"][0] = 0.1;
    probe["Y"][0] = -2.7;
    Variant point;
    EXPECT_EQ(Get(0, "CursorPoint", &point), 0);
    EXPECT_EQ(DoublesOf(point), (std::vector<double>{double(0.1f), double(-2.7f)}));
    const CVQVar spectral = Data()["Cursors"]["Spectr"]["Values"][3]["Spectr"];
    spectral[0] = 520.25;
    spectral[1] = 1.0 / 3;
    Variant cursors;
    EXPECT_EQ(Get(0, "DoubleCursor", &cursors), 0);
    EXPECT_EQ(DoublesOf(cursors), (std::vector<double>{520.25, 1.0 / 3}));
}

// The program folder is handed back as the program holds it, whatever
// letters its name has.
TEST_F(AutomationTest, TheProgramFolderKeepsEveryLetterOfItsName) {
    std::u16string& folder = root.Runner().m_ProgramFolder;
    const std::u16string kept = folder;
    folder = u"/opt/\u041A\u0435\u0441\u0442\u0440\u043E\u043B\u0430 \u00E9/";
    Variant v;
    const int32_t result = Get(0, "KestrolaPath", &v);
    const std::u16string read = v.vt == VT_BSTR ? std::u16string(kestrola::com::bstrView(v.bstrVal)) : u"";
    folder = kept;
    EXPECT_EQ(result, 0);
    EXPECT_EQ(read, u"/opt/\u041A\u0435\u0441\u0442\u0440\u043E\u043B\u0430 \u00E9/");
}

struct PutCase {
    const char* name;
    int32_t missingItem;  // result for an ID without data item
    int32_t emptyItem;    // result for a data item without value blocks
    int kind;             // value handed: 0 number, 1 text, 2 array of 12 numbers
};

const PutCase kPutCases[] = {
    {"SpecialScriptType", 0, 0, 1},
    {"Color", 0, 0, 0},
    {"Koeff", 0, 0, 0},
    {"Offset", 0, 0, 0},
    {"FullOffset", 0, 0, 0},
    {"ActiveFrame", 0, 0, 0},
    {"ReportText", 0, 0, 1},
    {"CursorType", 0, 0, 0},
    {"DoubleCursor", 0, 0, 2},
    {"KestrolaExposureTime", 0, 0, 0},
    {"KestrolaAccumulation", 0, 0, 0},
    {"DisplayUnit", 0, 0, 1},
    {"IntensityUnit", 0, 0, 1},
    {"XYData", -12, -1, 2},
    {"Data", -12, -1, 2},
    {"AxisLabels", -12, 0, 2},
    {"AxisUnits", -12, 0, 2},
    {"AxisType", -12, 0, 2},
    {"PointerLimits", 0, 0, 2},
    {"AxisLimits", -12, 0, 2},
    {"Axis", -12, 0, 2},
    {"OptimizeLaserPosition", 0, 0, 0},
    {"HeatDetector", 0, 0, 0},
    {"CoolDetector", 0, 0, 0},
    {"ShutDownDetector", 0, 0, 0},
    {"KESTO", 0, 0, 0},
    {"ShutterMode", 0, 0, 0},
    {"CCDShutter", 0, 0, 0},
    {"ActiveCursors", 0, 0, 2},
    {"AuxDeviceValue", 0, 0, 0},
    {"AutoAlignementResults", 0, 0, 0},
    {"CustomAutoAlignementResults", 0, 0, 0},
    {"AutoCalibrationResults", 0, 0, 0},
    {"AutoCalibrationExpiration", 0, 0, 0},
    {"ClipBoard", 0, 0, 1},
    {"BeginMapping", 0, 0, 0},
    {"EndMapping", 0, 0, 0},
    {"CursorPoint", 0, 0, 2},
    {"LeaveVideoOn", 0, 0, 0},
};

Variant ValueOf(int kind) {
    if (kind == 1) return Variant(u"nm");
    if (kind == 2) return Doubles({1, 2, 1, 0, 5, 6, 7, 8, 9, 10, 11, 12});
    return Variant(int32_t(1));
}

TEST_F(AutomationTest, EveryPutValueNameGivesItsResultCodeInAnyCase) {
    for (const PutCase& c : kPutCases) {
        for (int variant = 0; variant < 3; ++variant) {
            const std::string name = Cased(c.name, variant);
            const int32_t empty = [&] {
                int32_t id = -1;
                root.DataOperation(VQD_NEW_ID, 0, control->Status(), nullptr, &id, 0, nullptr,
                                   nullptr, nullptr);
                return id;
            }();
            Variant v = ValueOf(c.kind);
            EXPECT_EQ(Put(kMissingID, name.c_str(), &v), c.missingItem) << name;
            Variant w = ValueOf(c.kind);
            EXPECT_EQ(Put(empty, name.c_str(), &w), c.emptyItem) << name;
            int32_t result = 0;
            EXPECT_EQ(control->PutValue(empty, Text(name.c_str()), nullptr, &result), S_OK);
            EXPECT_EQ(result, -1) << name;
        }
    }
    Variant v(int32_t(1));
    EXPECT_EQ(Put(0, "NoSuchName", &v), -1);
    // Names that need a text refuse any other value.
    for (const char* name : {"ReportText", "ClipBoard"}) EXPECT_EQ(Put(0, name, &v), -1) << name;
}

// An unknown name, and any known one without a value, answer -1 before a
// node is touched: the stamps of the three trees stay as they were, while a
// handled name renews them.
TEST_F(AutomationTest, APutValueThatIsRefusedWritesNothing) {
    const CVQVar trees[] = {control->CurrentData(), control->Parameters(),
                            control->Configuration()};
    auto stamps = [&] {
        std::vector<int32_t> out;
        for (const CVQVar& t : trees) out.push_back(t.GetStamp());
        return out;
    };
    const int32_t id = NewData(1, 8);
    const std::vector<int32_t> before = stamps();
    Variant one(int32_t(1));
    for (const char* name : {"NoSuchName", "Colour", "DisplayUnits", "PointerLimit", ""})
        EXPECT_EQ(Put(id, name, &one), -1) << name;
    for (const PutCase& c : kPutCases) {
        int32_t result = 0;
        EXPECT_EQ(control->PutValue(id, Text(c.name), nullptr, &result), S_OK);
        EXPECT_EQ(result, -1) << c.name;
    }
    EXPECT_EQ(stamps(), before);
    Variant expo(1.5);
    ASSERT_EQ(Put(id, "kestrolaexposuretime", &expo), 0);
    EXPECT_NE(stamps(), before) << "a handled name writes";
}

TEST_F(AutomationTest, AConversionThatFailsIsADispatchException) {
    // Late-bound, as a script calls: the member's failure becomes DISP_E_EXCEPTION.
    struct Call {
        const char* member;
        const char* name;
    } calls[] = {
        {"putvalue", "KestrolaExposureTime"}, {"PutValue", "Data"}, {"GetValue", "NearIndex"}};
    const int32_t id = NewData(1, 8);
    for (const auto& c : calls) {
        DISPID member = 0;
        std::u16string wide = kestrola::os::utf8ToUtf16(c.member);
        const char16_t* names[] = {wide.c_str()};
        ASSERT_EQ(control->GetIDsOfNames(GUID{}, names, 1, 0, &member), S_OK);
        Variant notNumber(u"abc");
        VARIANT args[3];
        args[2].vt = VT_I4;
        args[2].lVal = id;
        args[1].vt = VT_BSTR;
        args[1].bstrVal = allocBstr(kestrola::os::utf8ToUtf16(c.name));
        args[0].vt = VT_BYREF | VT_VARIANT;
        args[0].pvarVal = &notNumber;
        DISPPARAMS params{args, nullptr, 3, 0};
        Variant result;
        EXCEPINFO info{};
        EXPECT_EQ(
            control->Invoke(member, GUID{}, 0, DISPATCH_METHOD, &params, &result, &info, nullptr),
            DISP_E_EXCEPTION)
            << c.member << " " << c.name;
        EXPECT_EQ(info.scode, DISP_E_TYPEMISMATCH) << "the conversion's own code";
        SysFreeString(args[1].bstrVal);
        SysFreeString(info.bstrSource);
        SysFreeString(info.bstrDescription);
        SysFreeString(info.bstrHelpFile);
        EXPECT_EQ(notNumber.vt, VT_BSTR);  // the caller's value is never changed
    }
}

// A text given for a numeric name goes through the same conversion: a text
// that holds a number is that number.
TEST_F(AutomationTest, ATextThatHoldsANumberIsTakenForANumericName) {
    const CVQVar A = (*control->Status()->m_pParamVars)["Params"]["VQAcquisition"];
    Variant exposure(u"2.5");
    EXPECT_EQ(Put(0, "KestrolaExposureTime", &exposure), 0);
    EXPECT_EQ(A["Expo"].Get(0.0), 2.5);
    Variant accumulations(u"12");
    EXPECT_EQ(Put(0, "kestrolaaccumulation", &accumulations), 0);
    EXPECT_EQ(static_cast<int32_t>(A["Accum"]), 12);
    EXPECT_EQ(exposure.vt, VT_BSTR);  // the caller's value is left as it was
}

TEST_F(AutomationTest, ANumberWhereATextIsDeclaredArrivesAsItsText) {
    // A script's Translate(5): the dispatch support hands the member the text "5".
    DISPID member = 0;
    const char16_t* names[] = {u"translate"};
    ASSERT_EQ(control->GetIDsOfNames(GUID{}, names, 1, 0, &member), S_OK);
    EXPECT_EQ(member, 40);
    VARIANT args[1];
    args[0].vt = VT_I4;
    args[0].lVal = 5;
    DISPPARAMS params{args, nullptr, 1, 0};
    Variant result;
    ASSERT_EQ(control->Invoke(member, GUID{}, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr),
              S_OK);
    ASSERT_EQ(result.vt, VT_BSTR);
    EXPECT_EQ(std::u16string(bstrView(result.bstrVal)), u"5");
}

TEST_F(AutomationTest, DataRoundTripsAFiftyByThousandMap) {
    const int32_t lines = 50, points = 1024;
    const int32_t id = NewData(lines, points);
    std::vector<double> values;
    for (int32_t i = 0; i < lines * points; ++i) values.push_back(0.25 * i);
    Variant in = Doubles(values);
    EXPECT_EQ(Put(id, "Data", &in), 0);
    EXPECT_EQ(in.vt, VT_ARRAY | VT_VARIANT);  // the caller keeps its array
    Variant out;
    EXPECT_EQ(Get(id, "Data", &out), 0);
    EXPECT_EQ(DoublesOf(out), values);
    Variant sizes;
    EXPECT_EQ(Get(id, "AxisSize", &sizes), 0);
    EXPECT_EQ(DoublesOf(sizes), (std::vector<double>{50, 1024, 1}));

    // While an acquisition fills rows 0 to 4 only those are read and written.
    DataNode(id)["Temp"]["MaxRow"] = 4;
    Variant part;
    EXPECT_EQ(Get(id, "Data", &part), 0);
    EXPECT_EQ(DoublesOf(part).size(), 5u * points);
    Variant shorter = Doubles(std::vector<double>(points * 5 / 2, -1.0));
    EXPECT_EQ(Put(id, "Data", &shorter), 0);
    const std::vector<float> stored = FloatsOf(DataNode(id)["Matrix"]["Axis"][0]["Values"]);
    EXPECT_EQ(stored[points * 2 + points / 2 - 1], -1.0f);  // half of line 2 written
    EXPECT_EQ(stored[points * 2 + points / 2], 0.25f * (points * 2 + points / 2));  // rest kept
}

// A line table that lists more lines than one array can hold values of is
// refused: the result would not fit, and nothing is written past it.
TEST_F(AutomationTest, DataOfMoreValuesThanOneArrayHoldsIsRefused) {
    const int32_t points = 65536;
    const int32_t id = NewData(2, points);
    void* block = nullptr;
    const CVQVar lookUp = DataNode(id)["Matrix"]["Axis"][0]["LookUp"];
    lookUp.Call(VQ_INT, &block, points + 1, VQT_NEW_BLOCK);
    ASSERT_NE(block, nullptr);
    std::fill_n(static_cast<int32_t*>(block), points + 1, 1);
    lookUp.Release(block, VQT_NEW_BLOCK);
    Variant out;
    EXPECT_EQ(Get(id, "Data", &out), -1);
    EXPECT_EQ(out.vt, VT_EMPTY);
    Variant part;
    EXPECT_EQ(control->GetValueSimplePart(id, Text("data"), 0, 0, 0, -1, &part), S_OK);
    EXPECT_EQ(part.vt, VT_EMPTY);
    // Within what an array holds the table still chooses the lines.
    lookUp.Call(VQ_INT, &block, 3, VQT_NEW_BLOCK);
    ASSERT_NE(block, nullptr);
    std::fill_n(static_cast<int32_t*>(block), 3, 1);
    lookUp.Release(block, VQT_NEW_BLOCK);
    Variant three;
    EXPECT_EQ(Get(id, "Data", &three), 0);
    EXPECT_EQ(DoublesOf(three).size(), 3u * points);
}

// Axes whose lengths multiply past any count of values give a last size of
// 0: the product stops once it passes the values present.
TEST_F(AutomationTest, AxisSizesOfAxesLongerThanTheValuesTogetherEndInZero) {
    const int32_t id = NewData(2, 4);
    const std::vector<float> longAxis(size_t{1} << 21, 1.0f);
    for (int32_t axis = 1; axis <= 3; ++axis)
        SetFloats(DataNode(id)["Matrix"]["Axis"][axis]["Values"], longAxis);
    Variant sizes;
    EXPECT_EQ(Get(id, "AxisSize", &sizes), 0);
    EXPECT_EQ(DoublesOf(sizes), (std::vector<double>{2097152, 2097152, 2097152, 0}));
}

// Sizes of a data item that is gone are a failure, the value left empty.
TEST_F(AutomationTest, AxisSizesOfADataItemThatIsGoneFail) {
    const int32_t id = NewData(2, 4);
    const CVQVar gone = DataNode(id);
    gone.Remove(1);
    Variant sizes;
    EXPECT_TRUE(FAILED(VQAUTOMATIONLib::VariantArrayFromAxisSizes(&root, gone, &sizes)));
    EXPECT_EQ(sizes.vt, VT_EMPTY);
}

TEST_F(AutomationTest, GetValueSimplePartReturnsRangesOfSpectra) {
    const int32_t id = NewData(25, 1024);
    struct Range {
        int32_t start, size;
        size_t lines;  // 0: empty VARIANT
    } ranges[] = {{10, -1, 15}, {10, 100, 15}, {10, 5, 5},  {0, -1, 25},
                  {24, 1, 1},   {25, 1, 0},    {30, -1, 0}, {10, 0, 0}};
    for (const auto& r : ranges) {
        Variant v;
        EXPECT_EQ(control->GetValueSimplePart(id, Text("data"), 0, 0, r.start, r.size, &v), S_OK);
        if (r.lines == 0) {
            EXPECT_EQ(v.vt, VT_EMPTY) << r.start << " " << r.size;
            continue;
        }
        const auto values = DoublesOf(v);
        ASSERT_EQ(values.size(), r.lines * 1024) << r.start << " " << r.size;
        EXPECT_EQ(values[0], r.start * 10000.0);
        EXPECT_EQ(values.back(), (r.start + r.lines - 1) * 10000.0 + 1023);
    }
    // Any other name is GetValueSimple: "XYData" gives the 2 x n table.
    Variant table;
    control->GetValueSimplePart(id, Text("XYData"), 0, 0, 10, 5, &table);
    ASSERT_EQ(table.vt, VT_ARRAY | VT_VARIANT);
    EXPECT_EQ(SafeArrayGetDim(table.parray), 2u);
    // GetValueSimple reports "NearIndex" as the index found.
    Variant index;
    control->GetValueSimple(id, Text("NearIndex"), 532.2, 0, &index);
    EXPECT_EQ(index.vt, VT_I4);
    EXPECT_EQ(index.lVal, 32);
}

// Called late-bound as a script calls it, GetValueSimple returns the value
// GetValue filled whatever GetValue answered, nothing for an unknown name,
// and for "NearIndex" the index found or the negative code.
TEST_F(AutomationTest, GetValueSimpleReturnsTheValueItselfWhenCalledByName) {
    const int32_t id = NewData(1, 101);  // x from 500 to 600
    control->Configuration()["Common"]["Temp"]["User"]["Level"] = 1;
    DISPID member = 0;
    const char16_t* names[] = {u"getvaluesimple"};
    ASSERT_EQ(control->GetIDsOfNames(GUID{}, names, 1, 0, &member), S_OK);
    EXPECT_EQ(member, 24);
    struct Case {
        int32_t id;
        const char* name;
        double value;
        VARTYPE vt;
        int32_t number;
    } cases[] = {{0, "UserLevel", 0, VT_I4, 9},          {id, "NearIndex", 532.0, VT_I4, 32},
                 {id, "nearindex", 599.6, VT_I4, 100},   {kMissingID, "NearIndex", 532, VT_I4, -12},
                 {id, "NoSuchName", 0, VT_EMPTY, 0},      {kMissingID, "Data", 0, VT_EMPTY, 0}};
    for (const Case& c : cases) {
        VARIANT args[4];  // in reverse order: VarType, Value, pName, ID
        args[0].vt = VT_I4;
        args[0].lVal = 0;
        args[1].vt = VT_R8;
        args[1].dblVal = c.value;
        args[2].vt = VT_BSTR;
        args[2].bstrVal = allocBstr(kestrola::os::utf8ToUtf16(c.name));
        args[3].vt = VT_I4;
        args[3].lVal = c.id;
        DISPPARAMS params{args, nullptr, 4, 0};
        Variant result;
        EXPECT_EQ(control->Invoke(member, GUID{}, 0, DISPATCH_METHOD, &params, &result, nullptr,
                                  nullptr),
                  S_OK)
            << c.name;
        SysFreeString(args[2].bstrVal);
        ASSERT_EQ(result.vt, c.vt) << c.name;
        if (c.vt == VT_I4) {
            EXPECT_EQ(result.lVal, c.number) << c.name;
        }
    }
}

// Members are looked up without regard to case; an ID outside the table or
// a call with too few arguments is refused before any member runs.
TEST_F(AutomationTest, UnknownMembersAndWrongArgumentCountsAreRefused) {
    for (const char16_t* name : {u"VIDEO", u"video", u"Video"}) {
        DISPID member = 0;
        const char16_t* names[] = {name};
        ASSERT_EQ(control->GetIDsOfNames(GUID{}, names, 1, 0, &member), S_OK);
        EXPECT_EQ(member, 21);
    }
    DISPID none = 0;
    const char16_t* unknown[] = {u"GetValueSimplest"};
    EXPECT_NE(control->GetIDsOfNames(GUID{}, unknown, 1, 0, &none), S_OK);
    Variant result;
    DISPPARAMS nothing{nullptr, nullptr, 0, 0};
    EXPECT_EQ(control->Invoke(60, GUID{}, 0, DISPATCH_METHOD, &nothing, &result, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);
    // Video(1) and Video(4) both need their mode: without it nothing runs.
    EXPECT_EQ(control->Invoke(21, GUID{}, 0, DISPATCH_METHOD, &nothing, &result, nullptr, nullptr),
              DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(result.vt, VT_EMPTY);
    VARIANT two[2];
    for (VARIANT& a : two) {
        a.vt = VT_I4;
        a.lVal = 4;
    }
    DISPPARAMS tooMany{two, nullptr, 2, 0};
    EXPECT_EQ(control->Invoke(21, GUID{}, 0, DISPATCH_METHOD, &tooMany, &result, nullptr, nullptr),
              DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(result.vt, VT_EMPTY);
}

// A range that names no spectrum of the item gives nothing: a negative
// start, or an item whose values do not fill one spectrum, is not answered
// with spectra the caller did not ask for, nor with a made-up 0.0.
TEST_F(AutomationTest, GetValueSimplePartGivesNothingForARangeOutsideTheSpectra) {
    const int32_t id = NewData(25, 64);
    const int32_t shortItem = NewData(1, 64);
    SetFloats(DataNode(shortItem)["Matrix"]["Axis"][0]["Values"], std::vector<float>(40, 3.0f));
    struct Case {
        int32_t id, start, size;
    } cases[] = {{id, -1, -1}, {id, -5, 10}, {id, INT32_MIN, 1},
                 {shortItem, 0, -1}, {shortItem, 0, 1}};
    for (const auto& c : cases) {
        Variant v;
        EXPECT_EQ(control->GetValueSimplePart(c.id, Text("Data"), 0, 0, c.start, c.size, &v), S_OK);
        EXPECT_EQ(v.vt, VT_EMPTY) << c.id << " " << c.start << " " << c.size;
    }
    // "Data" of GetValue still answers the short item with its one 0.0.
    Variant all;
    EXPECT_EQ(Get(shortItem, "Data", &all), 0);
    EXPECT_EQ(DoublesOf(all), std::vector<double>{0.0});
}

TEST_F(AutomationTest, AxisAndTableConversionsListTheLastAxisFirst) {
    const int32_t id = NewData(1, 101);
    DataNode(id)["Matrix"]["Axis"][1]["Label"] = "Raman Shift";
    DataNode(id)["Matrix"]["Axis"][0]["Label"] = "Intensity";
    Variant labels;
    EXPECT_EQ(Get(id, "AxisLabels", &labels), 0);
    VQAUTOMATIONLib::CVQArrayElements e(labels.parray);
    ASSERT_EQ(e.Count(), 2u);
    EXPECT_EQ(VQAUTOMATIONLib::Narrow(e.At(0)->bstrVal), "Raman Shift");
    EXPECT_EQ(VQAUTOMATIONLib::Narrow(e.At(1)->bstrVal), "Intensity");
    Variant ramp = Doubles({100, 200});
    EXPECT_EQ(Put(id, "AxisLimits", &ramp), 0);
    const auto x = FloatsOf(DataNode(id)["Matrix"]["Axis"][1]["Values"]);
    EXPECT_EQ(x[0], 100.0f);
    EXPECT_EQ(x[37], 137.0f);
    EXPECT_EQ(x[100], 200.0f);

    const CVQVar acq = DataNode(id)["Tables"]["Acq"];
    acq["Expo"]["Name"] = "whatever";
    acq["Expo"]["Value"] = 10.0;
    acq["Expo"]["Unit"] = "s";
    acq["Accum"]["Value"] = 2.0;
    Variant table;
    EXPECT_EQ(Get(id, "AcqInfo", &table), 0);
    VQAUTOMATIONLib::CVQArrayElements t(table.parray);
    ASSERT_EQ(t.Count(), 6u);
    EXPECT_EQ(VQAUTOMATIONLib::Narrow(t.At(0)->bstrVal), "Exposition");
    EXPECT_EQ(t.At(1)->dblVal, 10.0);
    EXPECT_EQ(VQAUTOMATIONLib::Narrow(t.At(2)->bstrVal), "s");
    EXPECT_EQ(VQAUTOMATIONLib::Narrow(t.At(3)->bstrVal), "Accumulation");
}

// A map of 10 by 20 points of 1024 values: the axes come last axis first,
// the sizes end in the line count per map point, and the index and limit
// places of the values axis stay empty.
TEST_F(AutomationTest, AMapsAxesComeLastAxisFirstAndTheValuesAxisPlacesStayEmpty) {
    const int32_t points = 1024;
    const int32_t id = NewData(200, points);
    std::vector<float> rows, columns;
    for (int32_t k = 0; k < 10; ++k) rows.push_back(static_cast<float>(k));
    for (int32_t k = 0; k < 20; ++k) columns.push_back(100.0f + static_cast<float>(k));
    SetFloats(DataNode(id)["Matrix"]["Axis"][2]["Values"], rows);
    SetFloats(DataNode(id)["Matrix"]["Axis"][3]["Values"], columns);
    for (int32_t k = 0; k <= 3; ++k)
        DataNode(id)["Matrix"]["Axis"][k]["Unit"] = std::string(1, static_cast<char>('a' + k)).c_str();

    Variant sizes;
    EXPECT_EQ(Get(id, "AxisSize", &sizes), 0);
    EXPECT_EQ(DoublesOf(sizes), (std::vector<double>{20, 10, 1024, 1}));
    Variant axis;
    EXPECT_EQ(Get(id, "Axis", &axis), 0);
    const std::vector<double> values = DoublesOf(axis);
    ASSERT_EQ(values.size(), 20u + 10u + 1024u);
    EXPECT_EQ(values[0], 100.0);
    EXPECT_EQ(values[19], 119.0);
    EXPECT_EQ(values[20], 0.0);
    EXPECT_EQ(values[29], 9.0);
    EXPECT_EQ(values[30], 500.0);
    EXPECT_EQ(values.back(), 500.0 + points - 1);
    Variant units;
    EXPECT_EQ(Get(id, "AxisUnits", &units), 0);
    {
        VQAUTOMATIONLib::CVQArrayElements e(units.parray);
        ASSERT_EQ(e.Count(), 4u);
        for (uint64_t k = 0; k < 4; ++k)
            EXPECT_EQ(VQAUTOMATIONLib::Narrow(e.At(k)->bstrVal),
                      std::string(1, static_cast<char>('d' - k)));
    }
    Variant indices;
    EXPECT_EQ(Get(id, "AxisIndex", &indices), 0);
    {
        VQAUTOMATIONLib::CVQArrayElements e(indices.parray);
        ASSERT_EQ(e.Count(), 4u);
        for (uint64_t k = 0; k < 3; ++k) {
            EXPECT_EQ(e.At(k)->vt, VT_I4);
            EXPECT_EQ(e.At(k)->lVal, static_cast<int32_t>(k));
        }
        EXPECT_EQ(e.At(3)->vt, VT_EMPTY);
    }
    Variant limits;
    EXPECT_EQ(Get(id, "AxisLimits", &limits), 0);
    {
        VQAUTOMATIONLib::CVQArrayElements e(limits.parray);
        ASSERT_EQ(e.Count(), 8u);
        for (uint64_t k = 0; k < 6; ++k) EXPECT_EQ(e.At(k)->vt, VT_R8) << k;
        EXPECT_EQ(e.At(6)->vt, VT_EMPTY);
        EXPECT_EQ(e.At(7)->vt, VT_EMPTY);
    }
}

// A single spectrum has one axis of its own: the abscissa's limits and then
// an empty pair, the index 0 and an empty place, its length and line count.
// An axis whose values are not floats fails the two conversions that read
// values and leaves the caller's value; the others do not open blocks.
TEST_F(AutomationTest, ASpectrumsAxesAndAnAxisOfAnotherKind) {
    const int32_t spectrum = NewData(1, 101);
    Variant limits, indices, sizes, axis;
    EXPECT_EQ(Get(spectrum, "AxisLimits", &limits), 0);
    EXPECT_EQ(Get(spectrum, "AxisIndex", &indices), 0);
    EXPECT_EQ(Get(spectrum, "AxisSize", &sizes), 0);
    EXPECT_EQ(Get(spectrum, "Axis", &axis), 0);
    {
        VQAUTOMATIONLib::CVQArrayElements e(limits.parray);
        ASSERT_EQ(e.Count(), 4u);
        ASSERT_EQ(e.At(0)->vt, VT_R8);
        ASSERT_EQ(e.At(1)->vt, VT_R8);
        EXPECT_EQ(e.At(0)->dblVal, 500.0);
        EXPECT_EQ(e.At(1)->dblVal, 600.0);
        EXPECT_EQ(e.At(2)->vt, VT_EMPTY);
        EXPECT_EQ(e.At(3)->vt, VT_EMPTY);
    }
    {
        VQAUTOMATIONLib::CVQArrayElements e(indices.parray);
        ASSERT_EQ(e.Count(), 2u);
        EXPECT_EQ(e.At(0)->vt, VT_I4);
        EXPECT_EQ(e.At(0)->lVal, 0);
        EXPECT_EQ(e.At(1)->vt, VT_EMPTY);
    }
    EXPECT_EQ(DoublesOf(sizes), (std::vector<double>{101, 1}));
    const std::vector<double> values = DoublesOf(axis);
    ASSERT_EQ(values.size(), 101u);
    EXPECT_EQ(values.front(), 500.0);
    EXPECT_EQ(values.back(), 600.0);

    const int32_t map = NewData(6, 8);
    const CVQVar rows = DataNode(map)["Matrix"]["Axis"][2]["Values"];
    void* block = nullptr;
    ASSERT_EQ(rows.Call(VQ_INT, &block, 6, VQT_NEW_BLOCK), 6);
    rows.Release(block, VQT_NEW_BLOCK);
    for (const char* name : {"Axis", "AxisSize"}) {
        Variant kept = Doubles({7});
        EXPECT_EQ(Get(map, name, &kept), -1) << name;
        EXPECT_EQ(DoublesOf(kept), std::vector<double>{7}) << name;
    }
    for (const char* name : {"AxisLabels", "AxisIndex", "AxisLimits"}) {
        Variant v;
        EXPECT_EQ(Get(map, name, &v), 0) << name;
        EXPECT_EQ(v.vt, VT_ARRAY | VT_VARIANT) << name;
    }

    // An abscissa of another kind holds no x values to hand back: "XYData"
    // fails and leaves the value, as "NearIndex" fails on it.
    const int32_t doubles = NewData(2, 3);
    const CVQVar x = DataNode(doubles)["Matrix"]["Axis"][1]["Values"];
    x.Remove(1);
    ASSERT_EQ(x.Call(VQ_DOUBLE, &block, 3, VQT_NEW_BLOCK), 3);
    x.Release(block, VQT_NEW_BLOCK);
    Variant kept = Doubles({7});
    EXPECT_EQ(Get(doubles, "XYData", &kept), -1);
    EXPECT_EQ(DoublesOf(kept), std::vector<double>{7});
    Variant near(500.0);
    EXPECT_EQ(Get(doubles, "NearIndex", &near), -1);
}

// Table values by their node type: a wide text is narrowed and widened again,
// so characters the narrow code page lacks come back replaced; an empty
// table fails.
TEST_F(AutomationTest, AHistoryTableGivesNameValueAndOperationPerEntry) {
    const int32_t id = NewData(1, 16);
    Variant none;
    EXPECT_EQ(Get(id, "HistoryInfo", &none), -1);
    const CVQVar history = DataNode(id)["Tables"]["History"];
    history["Smooth"]["Name"] = "Smoothing";
    history["Smooth"]["Value"] = u"5 \u00b5m \u4e2d";
    history["Smooth"]["Operation"] = "Filter";
    history["Base"]["Name"] = "Baseline";
    history["Base"]["Value"] = "linear";
    history["Base"]["Operation"] = "Subtract";
    history["Width"]["Name"] = "Width";
    history["Width"]["Value"] = 3;
    history["Width"]["Operation"] = "Crop";
    Variant table;
    EXPECT_EQ(Get(id, "HistoryInfo", &table), 0);
    ASSERT_EQ(table.vt, VT_ARRAY | VT_VARIANT);
    EXPECT_EQ(SafeArrayGetDim(table.parray), 2u);
    VQAUTOMATIONLib::CVQArrayElements t(table.parray);
    ASSERT_EQ(t.Count(), 9u);
    EXPECT_EQ(VQAUTOMATIONLib::Narrow(t.At(0)->bstrVal), "Smoothing");
    ASSERT_EQ(t.At(1)->vt, VT_BSTR);
    EXPECT_EQ(std::u16string(bstrView(t.At(1)->bstrVal)), u"5 \u00b5m ?");
    EXPECT_EQ(VQAUTOMATIONLib::Narrow(t.At(2)->bstrVal), "Filter");
    EXPECT_EQ(VQAUTOMATIONLib::Narrow(t.At(4)->bstrVal), "linear");
    EXPECT_EQ(VQAUTOMATIONLib::Narrow(t.At(5)->bstrVal), "Subtract");
    EXPECT_EQ(t.At(7)->vt, VT_R8);
    EXPECT_EQ(t.At(7)->dblVal, 3.0);
    Variant custom;
    DataNode(id)["Tables"]["Custom"]["Sample"]["Name"] = "Sample";
    DataNode(id)["Tables"]["Custom"]["Sample"]["Value"] = "quartz";
    EXPECT_EQ(Get(id, "CustomInfo", &custom), 0);
    VQAUTOMATIONLib::CVQArrayElements c(custom.parray);
    ASSERT_EQ(c.Count(), 2u);
    EXPECT_EQ(VQAUTOMATIONLib::Narrow(c.At(1)->bstrVal), "quartz");
}

TEST_F(AutomationTest, BitWordsChangeOneBitAtATime) {
    const CVQVar a = (*control->Status()->m_pParamVars)["Params"]["VQAcquisition"];
    a["AcqMode"] = 0x1;
    a["AcqExt"] = 0x6001;
    struct Step {
        const char* name;
        int32_t value;
        const char* word;
        int32_t expected;
    } steps[] = {
        {"KESTO", 1, "AcqMode", 0x1 | 4194304},     {"KESTO", 5, "AcqMode", 0x1},
        {"ShutterMode", 1, "AcqMode", 0x1 | 16384}, {"ShutterMode", 2, "AcqMode", 0x1 | 16384},
        {"CCDShutter", 2, "AcqExt", 0x1},           {"CCDShutter", 0, "AcqExt", 0x1 | 16384},
        {"LeaveVideoOn", 3, "RunMode", 0x1},
    };
    for (const auto& s : steps) {
        Variant v(s.value);
        EXPECT_EQ(Put(0, s.name, &v), 0);
        EXPECT_EQ(static_cast<int32_t>(a[s.word]), s.expected) << s.name << " " << s.value;
    }
    Variant cursors = Doubles({0, 1, 2});
    EXPECT_EQ(Put(0, "ActiveCursors", &cursors), 0);
    EXPECT_EQ(
        static_cast<int32_t>((*control->Status()->m_pParamVars)["Params"]["VQMapping"]["Mode"]),
        0xC2);
}

// The values of a data item are read as the kind they are stored in: a
// block of bytes, grey or colour pixels, doubles or integers comes back as
// its own values, line by line, not as floats read over its bytes (a colour
// image's lines are those of its first plane).
TEST_F(AutomationTest, DataValuesOfEveryStoredKindComeBackAsTheirValues) {
    const struct {
        int32_t kind;
        size_t bytes;  // of one element
    } cases[] = {{VQ_GRAY, 1}, {VQ_BYTES, 1}, {VQ_RGB, 3}, {VQ_PIXEL, 4}, {VQ_DOUBLE, 8}, {VQ_INT, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // Two lines of three points (a colour element holds a point of each plane).
        const int32_t id = NewData(2, 3);
        const CVQVar values = DataNode(id)["Matrix"]["Axis"][0]["Values"];
        values.Remove(1);
        void* block = nullptr;
        ASSERT_EQ(values.Call(c.kind, &block, 6, VQT_NEW_BLOCK), 6);
        auto* bytes = static_cast<uint8_t*>(block);
        for (int32_t e = 0; e < 6; ++e) {
            if (c.kind == VQ_DOUBLE) {
                static_cast<double*>(block)[e] = 10.0 + e;
            } else if (c.kind == VQ_INT) {
                static_cast<int32_t*>(block)[e] = 10 + e;
            } else {
                for (size_t b = 0; b < c.bytes; ++b)
                    bytes[static_cast<size_t>(e) * c.bytes + b] = static_cast<uint8_t>(10 + e + 100 * b);
            }
        }
        values.Release(block, VQT_NEW_BLOCK);
        // A colour element's first byte is its first plane.
        Variant all;
        EXPECT_EQ(Get(id, "Data", &all), 0);
        EXPECT_EQ(DoublesOf(all), (std::vector<double>{10, 11, 12, 13, 14, 15}));
        Variant line;
        EXPECT_EQ(Get(id, "MapPoint:1", &line), -7);
        EXPECT_EQ(DoublesOf(line), (std::vector<double>{13, 14, 15}));
        Variant xy;
        EXPECT_EQ(Get(id, "XYData", &xy), 0);
        ASSERT_EQ(xy.vt, VT_ARRAY | VT_VARIANT);
        VQAUTOMATIONLib::CVQArrayElements e(xy.parray);
        ASSERT_EQ(e.Count(), 6u);
        EXPECT_EQ(e.At(1)->dblVal, 10.0);
        EXPECT_EQ(e.At(5)->dblVal, 12.0);
        // Values put into a block the line access cannot write back are
        // refused, not answered as written.
        Variant in = Doubles({1, 2, 3, 4, 5, 6});
        const bool writable = c.kind != VQ_DOUBLE && c.kind != VQ_INT && c.kind != VQ_BYTES;
        EXPECT_EQ(Put(id, "Data", &in), writable ? 0 : -1);
        Variant back;
        EXPECT_EQ(Get(id, "Data", &back), 0);
        const std::vector<double> put{1, 2, 3, 4, 5, 6}, kept{10, 11, 12, 13, 14, 15};
        EXPECT_EQ(DoublesOf(back), writable ? put : kept);
    }
}

// The node readers never fail: missing children read as 0.0, the cursor
// mode is masked to its two low bits in every place, the three map cursors
// follow one another.
TEST_F(AutomationTest, CursorNodesComeAsFlatArraysWithMissingNodesZero) {
    const int32_t id = NewData(1, 8);
    const CVQVar area = Data()["Areas"]["Spectrum"];
    for (int32_t k = 0; k < 3; ++k) area["CursorPos"][k] = 1.5 + k;
    Data()["ActArea"] = area.GetID();
    control->Parameters()["Params"]["VQMapping"]["Mode"] = 6;
    const CVQVar cursors = Data()["Cursors"]["Map"]["Values"];
    for (int32_t c = 0; c < 3; ++c)
        for (int32_t q = 0; q < (c == 1 ? 2 : 4); ++q) cursors[c]["Spectr"][q] = 10.0 * c + q;
    struct Case {
        const char* name;
        std::vector<double> expected;
    };
    for (const Case& c : {Case{"Pointer", {1.5, 2.5, 3.5, 0, 0}},
                          Case{"ActiveCursors", {2, 2, 2}},
                          Case{"PointerLimits", {0, 1, 2, 3, 10, 11, 0, 0, 20, 21, 22, 23}}}) {
        Variant v;
        EXPECT_EQ(Get(id, c.name, &v), 0) << c.name;
        EXPECT_EQ(DoublesOf(v), c.expected) << c.name;
    }
    Variant mode;
    EXPECT_EQ(Get(id, "ActiveCursors", &mode), 0);
    VQAUTOMATIONLib::CVQArrayElements e(mode.parray);
    ASSERT_EQ(e.Count(), 3u);
    EXPECT_EQ(e.At(0)->vt, VT_I4);
    // Without an active area number no area is read, not the one at
    // position 0 (nor the one the number 0 would name).
    const CVQVar first = Data()["Areas"][0];
    ASSERT_TRUE(first.Exists());
    first["CursorPos"][0] = 9.25;
    Data()["ActArea"].Remove(1);
    {
        Variant v;
        EXPECT_EQ(Get(id, "Pointer", &v), 0);
        EXPECT_EQ(DoublesOf(v), std::vector<double>(5, 0.0));
    }
    Data()["ActArea"] = area.GetID();
    // Without the nodes the readers still answer, with zeros.
    Data()["Cursors"].Remove(1);
    area.Remove(1);
    for (const Case& c : {Case{"Pointer", std::vector<double>(5, 0.0)},
                          Case{"PointerLimits", std::vector<double>(12, 0.0)}}) {
        Variant v;
        EXPECT_EQ(Get(id, c.name, &v), 0) << c.name;
        EXPECT_EQ(DoublesOf(v), c.expected) << c.name;
    }
}

// "NearIndex" looks for the position the value holds (a text that reads as
// a number, an empty value as 0), on descending abscissae as well as
// ascending ones; a text that is no number is a dispatch exception (above).
TEST_F(AutomationTest, NearIndexLooksForThePositionItsValueHolds) {
    const int32_t id = NewData(1, 5);
    SetFloats(DataNode(id)["Matrix"]["Axis"][1]["Values"], {9, 4, 0.5f, -3, -8});
    const struct {
        Variant position;
        int32_t index;
    } cases[] = {{Variant(-7.5), 4}, {Variant(u"4.2"), 1}, {Variant(), 2}};
    for (const auto& c : cases) {
        Variant position = c.position;
        EXPECT_EQ(Get(id, "NearIndex", &position), c.index) << c.index;
    }
}

}  // namespace
}  // namespace automation_test
