// What single names write and read, and the operation events of changes.

#include <climits>
#include <cmath>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "automation/tests/automation_fixture.h"
#include "sdk/vq_instrument_codes.h"

namespace automation_test {
namespace {

TEST_F(AutomationTest, EveryHandledPutValueIsAnnouncedAndARefusalWritesNothing) {
    EventObserver observer;
    observer.Install(&root, gui);
    const int32_t id = NewData(2, 4);
    Variant values = Doubles({1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(Put(id, "Data", &values), 0);
    Variant exposure(1.5);
    EXPECT_EQ(Put(0, "KestrolaExposureTime", &exposure), 0);
    ASSERT_EQ(observer.Count(32), 4);
    EXPECT_EQ(observer.events[0].detail, "PutValue Data");
    EXPECT_EQ(observer.events[0].value, id);
    EXPECT_EQ(observer.events[1].phase, "OK");
    EXPECT_EQ(observer.events[2].detail, "PutValue KestrolaExposureTime");

    observer.refuse = 1;
    Variant other = Doubles({9, 9, 9, 9, 9, 9, 9, 9});
    EXPECT_EQ(Put(id, "data", &other), -1);
    EXPECT_EQ(FloatsOf(DataNode(id)["Matrix"]["Axis"][0]["Values"]),
              (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8}));
    Variant unknown(int32_t(1));
    const size_t before = observer.events.size();
    EXPECT_EQ(Put(0, "NoSuchName", &unknown), -1);  // nothing to announce
    EXPECT_EQ(observer.events.size(), before);
}

// Only the listed words name a value: near misses (the usual spelling of
// the alignment records, a name cut short or run on, a space) reach no
// handler, answer -1 and leave the tree alone.
TEST_F(AutomationTest, PutValueNamesNearTheListedOnesAreNoNames) {
    EventObserver observer;
    observer.Install(&root, gui);
    const int32_t id = NewData(2, 4);
    const CVQVar K = *control->Status()->m_pConfigVars;
    const CVQVar records = K["Setup"]["VQAutoCalibration"];
    for (const char* name : {"AutoAlignmentResults", "CustomAutoAlignmentResults", "Colour", "Dat",
                             "Datas", "Axis ", " Axis", "XYData\t", "", "KestrolaExposure",
                             "ClipBoards"}) {
        Variant one(int32_t(1));
        EXPECT_EQ(Put(id, name, &one), -1) << "'" << name << "'";
    }
    EXPECT_EQ(observer.events.size(), 0u) << "no name was handled";
    EXPECT_FALSE(records["AutoAlignmentStatus"].Exists());
    EXPECT_FALSE(DataNode(id)["Color"].Exists());
}

TEST_F(AutomationTest, PutValueNamesWriteTheirNodes) {
    const CVQVar C = Data();
    const CVQVar P = *control->Status()->m_pParamVars;
    const CVQVar K = *control->Status()->m_pConfigVars;
    C["Areas"]["Main"]["ActTool"] = "Line";
    C["ActArea"] = 0;
    const CVQVar area = C["Areas"][0];
    Variant three(int32_t(3));
    EXPECT_EQ(Put(0, "CursorType", &three), 0);
    EXPECT_STREQ(area["Cursor"].GetString().c_str(), "Integ");
    EXPECT_EQ(static_cast<int32_t>(C["Cursors"]["Spectr"]["ActIndex"]), 11);
    EXPECT_EQ(static_cast<int32_t>(area["CursorTool"]), static_cast<int32_t>(GetHash("Int")));

    P["Params"]["VQAcquisition"]["AcqMode"] = 0;
    Variant pixel(u"PIXEL");
    EXPECT_EQ(Put(0, "DisplayUnit", &pixel), 0);
    EXPECT_EQ(static_cast<int32_t>(P["Params"]["VQAcquisition"]["AcqMode"]), 0x20000);
    Variant nm(u"nm");
    EXPECT_EQ(Put(0, "DisplayUnit", &nm), 0);
    EXPECT_EQ(static_cast<int32_t>(P["Params"]["VQAcquisition"]["AcqMode"]), 0);
    EXPECT_EQ(static_cast<int32_t>(C["Info"]["IndexUnit"]), 1);
    Variant cnt(u"CNT");
    EXPECT_EQ(Put(0, "IntensityUnit", &cnt), 0);
    EXPECT_EQ(static_cast<int32_t>(C["Info"]["IndexIUnit"]), 1);

    const CVQVar frames = P["Params"]["VQReport"]["Spectrum"]["Frames"];
    frames["F1"]["Type"] = 2;
    frames["F2"]["Type"] = 6;
    Variant note(u"caf\u00e9");
    EXPECT_EQ(Put(0, "ReportText", &note), 0);
    EXPECT_EQ(std::u16string(frames["F2"]["Text"].GetWString().c_str()), u"caf\u00e9");
    EXPECT_FALSE(frames["F1"]["Text"].Exists());

    const CVQVar R = K["Setup"]["VQAutoCalibration"];
    Variant expiration(12.9);
    EXPECT_EQ(Put(0, "AutoCalibrationExpiration", &expiration), 0);
    EXPECT_EQ(static_cast<int32_t>(R["AutoCalibrationExpirationTime"]), 12);
    EXPECT_EQ(static_cast<int32_t>(R["AutoCalibrationScheduler"]), 4);
    // A time no 32-bit integer holds stops at the end of the range; NaN is 0.
    for (const auto& [given, stored] : {std::pair{1e12, INT32_MAX}, std::pair{-1e12, INT32_MIN},
                                        std::pair{std::nan(""), 0}}) {
        Variant far(given);
        EXPECT_EQ(Put(0, "AutoCalibrationExpiration", &far), 0);
        EXPECT_EQ(static_cast<int32_t>(R["AutoCalibrationExpirationTime"]), stored) << given;
    }
    Variant status(int32_t(2));
    EXPECT_EQ(Put(1, "AutoAlignementResults", &status), 0);  // ID 1 forces the record
    EXPECT_EQ(static_cast<int32_t>(R["AutoAlignmentStatus"]), 3);
    EXPECT_EQ(std::string(R["AutoAlignmentTimeStamp"].GetString().c_str()).size(), 16u);
    EXPECT_EQ(Put(1, "CustomAutoAlignementResults", &status), 0);
    EXPECT_EQ(static_cast<int32_t>(R["AutoAlignmentStatus"]), 1);
    // The stored status is the given one plus one, as a 32-bit integer
    // counts: the largest status wraps round rather than overflowing.
    Variant largest(INT32_MAX);
    EXPECT_EQ(Put(1, "AutoAlignementResults", &largest), 0);
    EXPECT_EQ(static_cast<int32_t>(R["AutoAlignmentStatus"]), INT32_MIN);
    EXPECT_EQ(Put(7, "AutoCalibrationResults", &largest), 0);
    EXPECT_EQ(static_cast<int32_t>(R["CalibrationStatus"][7]), INT32_MIN);
    Variant integer(int32_t(4));
    K["Setup"]["VQAuxdevice"]["WaitForValue"] = 1;
    EXPECT_EQ(Put(0, "AuxDeviceValue", &integer), 0);
    EXPECT_EQ(static_cast<int32_t>(K["Setup"]["VQAuxdevice"]["WaitForValue"]), 0);
    EXPECT_FALSE(K["Setup"]["VQAuxdevice"]["Value"].Exists());

    Variant limits = Doubles({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    EXPECT_EQ(Put(0, "PointerLimits", &limits), 0);
    Variant back;
    EXPECT_EQ(Get(0, "PointerLimits", &back), 0);
    EXPECT_EQ(DoublesOf(back), (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    Variant point = Doubles({1.25, 2.5});
    EXPECT_EQ(Put(0, "CursorPoint", &point), 0);
    EXPECT_EQ(Get(0, "CursorPoint", &back), 0);
    EXPECT_EQ(DoublesOf(back), (std::vector<double>{1.25, 2.5}));
    // An array where a number pair is asked for is refused as a conversion.
    Variant scalar(int32_t(1));
    int32_t result = 0;
    EXPECT_NE(control->PutValue(0, Text("DoubleCursor"), &scalar, &result), S_OK);
}

// A name reaches only the nodes that exist on its path: no data item, area
// or frame is made for it, and the tool words are rewritten from the area's
// tool whatever the value.
// A number a script hands over by reference is the same number: the
// auxiliary device gets its value and the expiration its time, as they do
// for the number itself.
TEST_F(AutomationTest, NumbersGivenByReferenceAreTakenAsTheirNumbers) {
    const CVQVar K = *control->Status()->m_pConfigVars;
    const CVQVar aux = K["Setup"]["VQAuxdevice"];
    const CVQVar R = K["Setup"]["VQAutoCalibration"];
    double d = 12.9;
    float f = 7.5f;
    int32_t l = -7;
    int16_t i = 300;
    struct Case {
        VARTYPE vt;
        void* target;
        bool floating;   // a value "AuxDeviceValue" takes
        double aux;      // its "Value"
        int32_t expiry;  // "AutoCalibrationExpirationTime"
    } const cases[] = {
        {VT_R8, &d, true, 12.9, 12},
        {VT_R4, &f, true, 7.5, 7},
        {VT_I4, &l, false, 0, -7},
        {VT_I2, &i, false, 0, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vt);
        VARIANT ref{};
        ref.vt = static_cast<VARTYPE>(VT_BYREF | c.vt);
        ref.byref = c.target;
        aux["Value"].Remove(1);
        aux["WaitForValue"] = 1;
        EXPECT_EQ(Put(0, "AuxDeviceValue", &ref), 0);
        EXPECT_EQ(static_cast<int32_t>(aux["WaitForValue"]), 0);
        EXPECT_EQ(aux["Value"].Exists(), c.floating);
        if (c.floating) {
            EXPECT_DOUBLE_EQ(static_cast<double>(aux["Value"]), c.aux);
        }
        R["AutoCalibrationExpirationTime"] = 99;
        EXPECT_EQ(Put(0, "AutoCalibrationExpiration", &ref), 0);
        EXPECT_EQ(static_cast<int32_t>(R["AutoCalibrationExpirationTime"]), c.expiry);
    }
}

TEST_F(AutomationTest, PutValueSettingsWriteNoNodeTheirPathLacks) {
    const CVQVar C = Data();
    const CVQVar P = *control->Status()->m_pParamVars;
    const int32_t missing = 4242;
    ASSERT_FALSE(DataNode(missing).Exists());
    Variant red(int32_t(0xFF));
    EXPECT_EQ(Put(missing, "Color", &red), 0);
    EXPECT_FALSE(DataNode(missing).Exists());
    const int32_t id = NewData(1, 4);
    EXPECT_EQ(Put(id, "Color", &red), 0);
    EXPECT_EQ(static_cast<int32_t>(DataNode(id)["Color"]), 0xFF);
    // A colour a script computed as a floating value (2 ^ 16) is that colour,
    // not black; a text that holds no number writes nothing.
    Variant blue(65536.0);
    EXPECT_EQ(Put(id, "Color", &blue), 0);
    EXPECT_EQ(static_cast<int32_t>(DataNode(id)["Color"]), 0x10000);
    Variant white(int32_t(0xFFFFFF));
    EXPECT_EQ(Put(id, "Color", &white), 0);
    EXPECT_EQ(static_cast<int32_t>(DataNode(id)["Color"]), 0xFFFFFF);
    Variant word(u"red");
    int32_t result = 0;
    EXPECT_NE(control->PutValue(id, Text("Color"), &word, &result), S_OK);
    EXPECT_EQ(static_cast<int32_t>(DataNode(id)["Color"]), 0xFFFFFF);

    // No active area: only the cursor path's words change.
    const CVQVar cursor = C["Cursors"]["Spectr"];
    Variant one(int32_t(1));
    ASSERT_FALSE(C["ActArea"].Exists());
    C["Areas"]["Main"]["ActTool"] = "Point";
    EXPECT_EQ(Put(0, "CursorType", &one), 0);
    EXPECT_EQ(static_cast<int32_t>(cursor["ActIndex"]), 3);
    EXPECT_EQ(std::string(C["Areas"][0]["ActTool"].GetString().c_str()), "Point");
    EXPECT_FALSE(C["Areas"][0]["CursorTool"].Exists());
    EXPECT_EQ(C["Areas"].GetSize(), 1);

    // A tool outside 0..3 keeps the area's tool, yet both tool words follow it.
    C["ActArea"] = 0;
    const CVQVar area = C["Areas"][0];
    Variant seven(int32_t(7));
    EXPECT_EQ(Put(0, "CursorType", &seven), 0);
    EXPECT_EQ(std::string(area["ActTool"].GetString().c_str()), "Point");
    EXPECT_EQ(static_cast<int32_t>(area["CursorTool"]), static_cast<int32_t>(GetHash("Point")));
    EXPECT_EQ(static_cast<int32_t>(cursor["ActTool"]), static_cast<int32_t>(GetHash("Point")));
    EXPECT_EQ(static_cast<int32_t>(cursor["ActIndex"]), 3);
    EXPECT_FALSE(area["Cursor"].Exists());

    // A text frame number past the text frames writes nothing.
    const CVQVar frames = P["Params"]["VQReport"]["Spectrum"]["Frames"];
    frames["F1"]["Type"] = 6;
    frames["F2"]["Type"] = 1;
    Variant note(u"note");
    for (int32_t frame : {1, 5, -1}) EXPECT_EQ(Put(frame, "ReportText", &note), 0) << frame;
    EXPECT_FALSE(frames["F1"]["Text"].Exists());
    EXPECT_FALSE(frames["F2"]["Text"].Exists());
    EXPECT_EQ(frames.GetSize(), 2);
}

// The acquisition and mapping bit words: each name changes its own bits and
// keeps every other bit of the word; a value no integer comes from writes
// nothing.
TEST_F(AutomationTest, PutValueBitWordsChangeOnlyTheirOwnBits) {
    const CVQVar P = *control->Status()->m_pParamVars;
    const CVQVar A = P["Params"]["VQAcquisition"];
    const CVQVar mode = P["Params"]["VQMapping"]["Mode"];
    struct Case {
        const char* name;
        CVQVar word;
        int32_t before;
        int32_t value;
        int32_t after;
    } cases[] = {
        {"KESTO", A["AcqMode"], 0x1, 1, 0x400001},
        {"KESTO", A["AcqMode"], 0x400001, 0, 0x1},
        {"KESTO", A["AcqMode"], 0x400001, 5, 0x1},
        {"ShutterMode", A["AcqMode"], 0x8000, 1, 0xC000},
        {"ShutterMode", A["AcqMode"], 0xC000, 0, 0x8000},
        {"ShutterMode", A["AcqMode"], 0xC000, 2, 0xC000},
        {"CCDShutter", A["AcqExt"], 0x6001, 0, 0x4001},
        {"CCDShutter", A["AcqExt"], 0x4001, 1, 0x2001},
        {"CCDShutter", A["AcqExt"], 0x6001, 2, 0x1},
        {"CCDShutter", A["AcqExt"], 0x6001, 9, 0x1},
        {"LeaveVideoOn", A["RunMode"], 0x3, 0, 0x2},
        {"LeaveVideoOn", A["RunMode"], 0x2, 4, 0x3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.value));
        c.word = c.before;
        Variant v(c.value);
        EXPECT_EQ(Put(0, c.name, &v), 0);
        EXPECT_EQ(static_cast<int32_t>(c.word), c.after);
    }
    // Two bits a cursor: 0 upper only, 1 none, 2 both, another value lower only.
    for (const auto& [states, before, after] :
         {std::tuple{std::vector<double>{0, 1, 2}, 0, 0xC2}, std::tuple{std::vector<double>{7, 2, 1}, 0x4, 0x1D},
          std::tuple{std::vector<double>{1, 1, 1}, 0x1FF, 0x124}}) {
        mode = before;
        Variant cursors = Doubles(states);
        EXPECT_EQ(Put(0, "ActiveCursors", &cursors), 0);
        EXPECT_EQ(static_cast<int32_t>(mode), after) << before;
    }
    // A text where a number is asked for is refused before anything is written.
    A["AcqExt"] = 0x6001;
    A["Expo"] = 1.5;
    mode = 0x5;
    Variant word(u"fast");
    int32_t result = 0;
    for (const char* name : {"CCDShutter", "KestrolaExposureTime"})
        EXPECT_NE(control->PutValue(0, Text(name), &word, &result), S_OK) << name;
    Variant shortList = Doubles({0, 1});
    EXPECT_NE(control->PutValue(0, Text("ActiveCursors"), &shortList, &result), S_OK);
    EXPECT_EQ(static_cast<int32_t>(A["AcqExt"]), 0x6001);
    EXPECT_EQ(A["Expo"].Get(0.0), 1.5);
    EXPECT_EQ(static_cast<int32_t>(mode), 0x5);
}

// The plain settings land on their own nodes; the text names refuse a value
// that is not a text, "SpecialScriptType" silently.
TEST_F(AutomationTest, PutValueSettingsLandOnTheirNodes) {
    const CVQVar C = Data();
    const CVQVar P = *control->Status()->m_pParamVars;
    const CVQVar A = P["Params"]["VQAcquisition"];
    Variant mode(u"Batch");
    EXPECT_EQ(Put(0, "SpecialScriptType", &mode), 0);
    EXPECT_EQ(std::string(C["Params"]["VqScript"]["ScriptMode"].GetString().c_str()), "Batch");
    Variant number(int32_t(3));
    EXPECT_EQ(Put(0, "SpecialScriptType", &number), 0);
    EXPECT_EQ(std::string(C["Params"]["VqScript"]["ScriptMode"].GetString().c_str()), "Batch");

    Variant tab(int32_t(2));
    EXPECT_EQ(Put(0, "ActiveFrame", &tab), 0);
    EXPECT_EQ(static_cast<int32_t>(C["Widgets"]["VQPlayer"]["MainTab"]), 2);
    Variant exposure(0.25);
    EXPECT_EQ(Put(0, "KestrolaExposureTime", &exposure), 0);
    EXPECT_EQ(A["Expo"].Get(0.0), 0.25);
    Variant accumulations(int32_t(12));
    EXPECT_EQ(Put(0, "KestrolaAccumulation", &accumulations), 0);
    EXPECT_EQ(static_cast<int32_t>(A["Accum"]), 12);

    Variant pair = Doubles({100.5, 200.25});
    EXPECT_EQ(Put(0, "DoubleCursor", &pair), 0);
    const CVQVar cursor = C["Cursors"]["Spectr"]["Values"][3]["Spectr"];
    EXPECT_EQ(cursor[0].Get(0.0), 100.5);
    EXPECT_EQ(cursor[1].Get(0.0), 200.25);

    const CVQVar frames = P["Params"]["VQReport"]["Spectrum"]["Frames"];
    frames["F1"]["Type"] = 6;
    for (const char* name : {"ReportText", "ClipBoard"}) EXPECT_EQ(Put(0, name, &number), -1) << name;
    EXPECT_FALSE(frames["F1"]["Text"].Exists());
}

TEST_F(AutomationTest, GetValueNamesReadTheirNodes) {
    const int32_t id = NewData(3, 4);
    Variant table;
    EXPECT_EQ(Get(id, "XYData", &table), 0);
    VQAUTOMATIONLib::CVQArrayElements xy(table.parray);
    ASSERT_EQ(xy.Count(), 8u);
    EXPECT_EQ(xy.Double(0), 500.0);  // (0, 0) abscissa
    EXPECT_EQ(xy.Double(1), 0.0);    // (1, 0) first line
    EXPECT_EQ(xy.Double(6), 503.0);
    Variant point;
    EXPECT_EQ(Get(id, "mappoint:2", &point), -7);
    EXPECT_EQ(DoublesOf(point), (std::vector<double>{20000, 20001, 20002, 20003}));
    // A number after a blank is no number at the start: the point is line 0.
    Variant spaced;
    EXPECT_EQ(Get(id, "MapPoint: 2", &spaced), -7);
    EXPECT_EQ(DoublesOf(spaced), (std::vector<double>{0, 1, 2, 3}));
    // A point past the lines, however far (4294967296 is line 0 modulo 2^32),
    // leaves the value as it was.
    for (const char* name : {"MapPoint:7", "MapPoint:4294967296", "MapPoint:-4294967294"}) {
        Variant untouched(int32_t(9));
        EXPECT_EQ(Get(id, name, &untouched), -7) << name;
        EXPECT_EQ(untouched.vt, VT_I4) << name;
        EXPECT_EQ(untouched.lVal, 9) << name;
    }

    // "Dispersion" with a pixel count of its own: no number of pixels when
    // the count is no number, past the integer range (its conversion was
    // undefined) or more than any detector row holds (a script's wrong count
    // must not take the program's memory), else as many wavelengths as asked.
    for (const auto& [count, size] :
         {std::pair{3.0, size_t{3}}, std::pair{1e10, size_t{0}}, std::pair{std::nan(""), size_t{0}},
          std::pair{-5.0, size_t{0}}, std::pair{double(VQG_MOST_PIXELS), size_t{0}},
          std::pair{2147483647.0, size_t{0}}}) {
        Variant asked = Doubles({count, 0.02, 256});
        EXPECT_EQ(Get(0, "Dispersion", &asked), 0) << count;
        EXPECT_EQ(DoublesOf(asked).size(), size) << count;
    }

    const CVQVar P = *control->Status()->m_pParamVars;
    P["Params"]["VQMapping"]["Mode"] = 0x13;
    Variant cursors;
    EXPECT_EQ(Get(0, "ActiveCursors", &cursors), 0);
    EXPECT_EQ(DoublesOf(cursors), (std::vector<double>{3, 3, 3}));
    P["Params"]["VQAcquisition"]["WindMode"] = 0x5;
    Variant ranges;
    EXPECT_EQ(Get(0, "ActiveRanges", &ranges), 0);
    EXPECT_EQ(DoublesOf(ranges), (std::vector<double>{1, 0, 1, 0, 0}));
    Variant title;
    EXPECT_EQ(Get(id, "DataName", &title), 0);
    EXPECT_EQ(VQAUTOMATIONLib::Narrow(title.bstrVal), "fixture");
    Variant near(u"502.4");
    EXPECT_EQ(Get(id, "NearIndex", &near), 2);
    EXPECT_EQ(near.vt, VT_BSTR);  // the number passed in stays
}

}  // namespace
// The laser search answers 0 whatever the calibration module says; only a
// search the module took up marks the image for painting again.
TEST_F(AutomationTest, ALaserSearchNoModuleTookUpLeavesTheImageUnpainted) {
    const int32_t id = NewData(1, 4);
    DataNode(id)["Temp"]["Refresh"] = 5;
    for (Variant code : {Variant(25.0), Variant(9.5), Variant(u"7")}) {
        EXPECT_EQ(Put(id, "OptimizeLaserPosition", &code), 0);
        EXPECT_EQ(static_cast<int32_t>(DataNode(id)["Temp"]["Refresh"]), 5);
    }
}

}  // namespace automation_test
