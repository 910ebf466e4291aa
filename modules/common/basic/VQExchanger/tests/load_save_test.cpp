// "LoadSave" of the exchange module: round trips through every format it
// writes, what survives, and damaged files.

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "app/assembly/testing/number_blocks.h"
#include "app/core/tree/tree_node.h"
#include "app/core/tree/tree_paging.h"
#include "exchanger_fixture.h"

namespace {

// Saves a document in each format, loads it under a new ID and compares intensities, spectral
// axis, axis texts and the recorded file name with the source. A tolerance of 0 asks for identical
// floats, so the .zmb, .zmc and .spc cases may lose no bit of any value.
TEST_F(ExchangerTest, DocumentsComeBackThroughEveryWrittenFormat) {
    struct Case {
        const char* file;
        int32_t points, rows;
        double xTolerance;
        double tolerance;  // of the values: text keeps two decimals, TIFF files 16 bits
    };
    // One point has no axis longer than 1: a spectrum all the same.
    const Case cases[] = {{"spectrum.zmb", 300, 1, 0, 0},       {"map.zmc", 64, 40, 0, 0},
                          {"spectrum.spc", 300, 1, 0, 0},       {"series.spc", 50, 20, 0, 0},
                          {"legacy.ms0", 40, 1, 0.005, 0.005},  {"noext", 30, 1, 0, 0},
                          {"spectrum.tsf", 300, 1, 0.02, 0.02}, {"map.tvf", 64, 40, 0.02, 0.02},
                          {"point.zmb", 1, 1, 0, 0},            {"point.ms0", 1, 1, 0.005, 0.005},
                          {"point.tsf", 1, 1, 0.02, 0.02}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const int32_t id = NewData(c.points, c.rows);
        // The "noext" case is saved under a bare name and read back as "noext.zmb", which shows
        // that a save without an extension adds the native one. The name saved and the name loaded
        // differ here, so RoundTrip, which takes one name, cannot serve this case.
        const char* name = std::string(c.file) == "noext" ? "noext.zmb" : c.file;
        if (std::string(c.file) == "noext") {
            // Exchange takes the ID by pointer, so it is handed a copy and id stays the source
            // document for the comparisons below.
            int32_t save = id;
            ASSERT_EQ(Exchange(1, &save, File("noext")), S_OK);
        }
        // The lambda returns a value, and the ASSERT macros return void from the function around
        // them, so only EXPECT can stand in it. A failed load leaves loaded at -1, and the
        // ASSERT_GE that follows ends the test before DataNode sees that ID.
        const int32_t back = std::string(c.file) == "noext" ? [&] {
            int32_t loaded = -1;
            EXPECT_EQ(Exchange(2, &loaded, File(name)), S_OK);
            return loaded;
        }() : RoundTrip(id, name);
        ASSERT_GE(back, VQ_FIRST_DATA_ID);
        ASSERT_NE(back, id);
        const std::vector<float> y0 = FloatsOf(DataNode(id)["Matrix"]["Axis"][0]["Values"]);
        const std::vector<float> y1 = FloatsOf(DataNode(back)["Matrix"]["Axis"][0]["Values"]);
        // Sizes are asserted before the loop because y1 is indexed by the length of y0; a shorter
        // result would otherwise be read past its end.
        ASSERT_EQ(y1.size(), y0.size());
        for (size_t i = 0; i < y0.size(); ++i) ASSERT_NEAR(y1[i], y0[i], c.tolerance) << i;
        const std::vector<float> x0 = FloatsOf(DataNode(id)["Matrix"]["Axis"][1]["Values"]);
        const std::vector<float> x1 = FloatsOf(DataNode(back)["Matrix"]["Axis"][1]["Values"]);
        ASSERT_EQ(x1.size(), x0.size());
        for (size_t i = 0; i < x0.size(); ++i) ASSERT_NEAR(x1[i], x0[i], c.xTolerance) << i;
        const CVQVar axis = DataNode(back)["Matrix"]["Axis"][1];
        EXPECT_STREQ(axis["Type"].GetString().c_str(), "Spectr");
        EXPECT_STREQ(axis["Unit"].GetString().c_str(), "1/cm");
        EXPECT_EQ(std::u16string(DataNode(back)["File"].GetWString().c_str()), Wide(File(name)));
        // Cases of one row skip this part. For "map.zmc" it compares 40 positions, with the same
        // tolerance as the spectral axis.
        if (c.rows > 1) {
            const std::vector<float> r0 = FloatsOf(DataNode(id)["Matrix"]["Axis"][2]["Values"]);
            const std::vector<float> r1 = FloatsOf(DataNode(back)["Matrix"]["Axis"][2]["Values"]);
            ASSERT_EQ(r1.size(), r0.size());
            for (size_t i = 0; i < r0.size(); ++i) EXPECT_NEAR(r1[i], r0[i], c.xTolerance);
        }
    }
}

// A name with characters no code page holds is read and written in place
// (the libraries take the file's own path): the file carries that name, the
// document its title and file name, and no temporary copy is made.
TEST_F(ExchangerTest, ANameOutsideTheCodePageIsReadAndWrittenInPlace) {
    // The two names lead to two different filters, SPC and native, so each must cope with such a
    // path. The characters are written as escapes, which keeps the test independent of the
    // encoding the source is compiled in.
    for (const char16_t* wide :
         {u"\u0421\u043f\u0435\u043a\u0442\u0440.spc", u"\u5149\u8c31.zmb"}) {
        const std::string name = kestrola::os::utf16ToUtf8(wide);
        SCOPED_TRACE(name);
        const int32_t id = NewData(25);
        const int32_t back = RoundTrip(id, name.c_str());
        ASSERT_TRUE(std::filesystem::exists(File(name.c_str())));
        ASSERT_GE(back, VQ_FIRST_DATA_ID);
        EXPECT_EQ(FloatsOf(DataNode(back)["Matrix"]["Axis"][0]["Values"]),
                  FloatsOf(DataNode(id)["Matrix"]["Axis"][0]["Values"]));
        EXPECT_EQ(std::u16string(DataNode(back)["File"].GetWString().c_str()),
                  Wide(File(name.c_str())));
        // The constructor takes a count of characters, and the index of the dot is that count: in
        // the first name the dot is at index 6, so the title is the six characters before it.
        const std::u16string title(wide, std::u16string_view(wide).find(u'.'));
        EXPECT_EQ(std::u16string(DataNode(back)["Title"].GetWString().c_str()), title);
    }
    // rfind with position 0 can match only at the start of the name, giving 0 for a name that
    // begins with the prefix. The whole temporary folder is scanned, so an entry with that prefix
    // fails the check whichever program made it.
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::temp_directory_path()))
        EXPECT_NE(entry.path().filename().string().rfind("KR5_", 0), 0u) << entry.path();
}

// A map whose axes are stored as doubles or integers goes out with their
// values, as float axes do; values that are not floats make no file.
TEST_F(ExchangerTest, AxesOfEveryNumberKindAreWrittenAsTheirValues) {
    // The same whole numbers are stored as each kind. They are small enough for a float to hold
    // exactly, so the values read back can be compared without a tolerance.
    for (const int32_t kind : {VQ_FLOAT, VQ_DOUBLE, VQ_INT}) {
        SCOPED_TRACE(kind);
        const int32_t id = NewData(6, 4);
        const CVQVar axes = DataNode(id)["Matrix"]["Axis"];
        // The spectral values are unevenly spaced on purpose. A writer that kept only the limits
        // 100 and 120 would give steps of 4 and bring back 104 as the second value instead of 102.
        const std::vector<std::vector<int32_t>> values = {{100, 102, 105, 109, 114, 120}, {-3, -1, 1, 3}};
        // Index 0 is the intensity axis and keeps its floats; axes 1 and 2 take values[0] and
        // values[1].
        for (int32_t a = 1; a <= 2; ++a)
            kestrola::testing::SetNumbers(axes[a]["Values"], kind, values[static_cast<size_t>(a - 1)]);
        for (const char* name : {"kinds.zmc", "kinds.spc"}) {
            SCOPED_TRACE(name);
            const int32_t back = RoundTrip(id, name);
            ASSERT_GE(back, VQ_FIRST_DATA_ID);
            const CVQVar read = DataNode(back)["Matrix"]["Axis"];
            for (int32_t a = 1; a <= 2; ++a) {
                const std::vector<int32_t>& v = values[static_cast<size_t>(a - 1)];
                EXPECT_EQ(FloatsOf(read[a]["Values"]), std::vector<float>(v.begin(), v.end())) << a;
            }
        }
    }
    // A fresh document gets 24 integers, 6 points by 4 rows, as its intensities. The count still
    // fits the axes, so the kind of the values is the only thing the save can refuse. The inner
    // braces end the block access before the save begins.
    const int32_t id = NewData(6, 4);
    { BlockAccess block(DataNode(id)["Matrix"]["Axis"][0]["Values"], VQT_NEW_BLOCK, VQ_INT, 24); }
    int32_t save = id;
    EXPECT_EQ(Exchange(1, &save, File("integers.zmc")), E_FAIL);
    // No earlier step of this test writes this name, so a file found here could only come from the
    // refused save.
    EXPECT_FALSE(std::filesystem::exists(File("integers.zmc")));
}

// A ".txt" target goes through the text filter: one line per point, with
// "Options" 0 the intensity alone, else the spectral value, a tab and the
// intensity.
TEST_F(ExchangerTest, ASpectrumSavedAsTextIsOneLinePerPoint) {
    int32_t id = NewData(30, 1);
    const std::vector<float> y = FloatsOf(DataNode(id)["Matrix"]["Axis"][0]["Values"]);
    const std::vector<float> x = FloatsOf(DataNode(id)["Matrix"]["Axis"][1]["Values"]);
    ASSERT_EQ(y.size(), 30u);
    for (int32_t options : {0, 1}) {
        SCOPED_TRACE(options);
        // Both passes write the same file, so the second also shows that a save replaces the old
        // text: were it appended, the file would hold 60 lines and the limit on lines below would
        // fail.
        ASSERT_EQ(Exchange(1, &id, File("spectrum.txt"), nullptr, options), S_OK);
        std::ifstream in(File("spectrum.txt"));
        size_t lines = 0;
        // The counter is advanced by the loop header, so it also moves on after the continue in
        // the branch for options 0.
        for (std::string line; std::getline(in, line); ++lines) {
            ASSERT_LT(lines, y.size());
            const size_t tab = line.find('\t');
            if (options == 0) {
                // std::stof stops at the first character that is not part of a number and ignores
                // the rest, so a second column would go unnoticed without this search for a tab.
                EXPECT_EQ(tab, std::string::npos) << line;
                EXPECT_FLOAT_EQ(std::stof(line), y[lines]);
                continue;
            }
            ASSERT_NE(tab, std::string::npos) << line;
            EXPECT_FLOAT_EQ(std::stof(line.substr(0, tab)), x[lines]);
            EXPECT_FLOAT_EQ(std::stof(line.substr(tab + 1)), y[lines]);
        }
        EXPECT_EQ(lines, y.size());
    }
}

// Fills parameter tables, a peak and the intensity axis texts, then saves the document as a native
// and as an SPC file. The native file has to bring back all that is checked here; for SPC only the
// laser's value and name and the intensity unit are required.
TEST_F(ExchangerTest, LaserPeaksAndAxisNamesSurvive) {
    const int32_t id = NewData(100);
    const CVQVar data = DataNode(id);
    // A CVQVar acts as a handle on a node of the tree: it can be const and still be assigned
    // through, and what is set here is in the document when it is saved below.
    const CVQVar laser = data["Tables"]["Acq"]["Laser"];
    laser["Value"] = "633";
    laser["Unit"] = "nm";
    laser["Name"] = "Laser";
    const CVQVar grating = data["Tables"]["Acq"]["Grating"];
    grating["Value"] = 1800;
    grating["Unit"] = "l/mm";
    grating["Name"] = "Grating";
    const CVQVar peak = data["Peaks"]["Table"][0];
    peak["Formula"] = "Gauss";
    peak["p"] = 520.5;
    peak["a"] = 1000.0;
    peak["w"] = 4.0;
    data["Matrix"]["Axis"][0]["Label"] = "Intensity";
    data["Matrix"]["Axis"][0]["Unit"] = "Cnt";

    struct Case {
        const char* file;
        bool peaks;
        const char* laser;
    };
    for (const Case& c : {Case{"tables.zmb", true, "633"}, Case{"tables.spc", false, "633"}}) {
        SCOPED_TRACE(c.file);
        const int32_t back = RoundTrip(id, c.file);
        ASSERT_GE(back, VQ_FIRST_DATA_ID);
        const CVQVar again = DataNode(back);
        EXPECT_STREQ(again["Tables"]["Acq"]["Laser"]["Value"].GetString().c_str(), c.laser);
        EXPECT_STREQ(again["Tables"]["Acq"]["Laser"]["Name"].GetString().c_str(), "Laser");
        EXPECT_STREQ(again["Matrix"]["Axis"][0]["Unit"].GetString().c_str(), "Cnt");
        // These entries are checked for the native file alone. The grating went in as the number
        // 1800 and is compared as text, and the single row of the peak table comes back as a count
        // of 1. "Raman shift" is not set in this test; it is the label NewData gives the spectral
        // axis.
        if (c.peaks) {
            EXPECT_STREQ(again["Tables"]["Acq"]["Laser"]["Unit"].GetString().c_str(), "nm");
            EXPECT_STREQ(again["Tables"]["Acq"]["Grating"]["Value"].GetString().c_str(), "1800");
            EXPECT_EQ(static_cast<int32_t>(again["AppoxPeaks"]), 1);
            EXPECT_STREQ(again["Peaks"]["Table"][0]["Formula"].GetString().c_str(), "Gauss");
            EXPECT_DOUBLE_EQ(static_cast<double>(again["Peaks"]["Table"][0]["p"]), 520.5);
            EXPECT_STREQ(again["Matrix"]["Axis"][1]["Label"].GetString().c_str(), "Raman shift");
        }
    }
    // The SPC log carries the laser under its older name.
    std::ifstream spc(File("tables.spc"), std::ios::binary);
    // The file is read whole in binary mode into a std::string, which keeps its length across zero
    // bytes, so the search reaches the log text wherever it lies among the binary data.
    const std::string bytes((std::istreambuf_iterator<char>(spc)), {});
    EXPECT_NE(bytes.find("EXCIT_LINE = 633"), std::string::npos);
}

// The laser's cells carry its position when it lies above 10, an entry
// whose name stands first gives only its second child, and axes named
// "Points" or not named come back with coordinate names.
TEST_F(ExchangerTest, TheLaserPositionEntryOrderAndAxisShortNamesOnTheWayThroughAMatrix) {
    struct Case {
        double pos;
        const char *value, *unit;
    };
    // With a position of 532, above 10, both of the laser's cells carry "532" in place of "785"
    // and "nm". With 5 the position is passed over and the entry's own texts come back.
    for (const Case& c : {Case{532.0, "532", "532"}, Case{5.0, "785", "nm"}}) {
        SCOPED_TRACE(c.pos);
        const int32_t id = NewData(16, 4);
        const CVQVar data = DataNode(id);
        const CVQVar laser = data["Tables"]["Acq"]["Laser"];
        laser["Value"] = "785";
        laser["Unit"] = "nm";
        laser["Name"] = "Laser";
        laser["Pos"] = c.pos;
        // The order of these assignments is part of the test, since it fixes the order of the
        // children. Name comes first, so Value is the second child and Unit the third. Setting
        // Value before Name would change which cells are written.
        const CVQVar named = data["Tables"]["Custom"]["Slit"];
        named["Name"] = "Slit";
        named["Value"] = 50;
        named["Unit"] = "um";
        data["Matrix"]["Axis"][1]["Type"] = "Points";
        data["Matrix"]["Axis"][2]["Type"] = "";
        const int32_t back = RoundTrip(id, "names.zmb");
        ASSERT_GE(back, VQ_FIRST_DATA_ID);
        const CVQVar again = DataNode(back);
        EXPECT_STREQ(again["Tables"]["Acq"]["Laser"]["Value"].GetString().c_str(), c.value);
        EXPECT_STREQ(again["Tables"]["Acq"]["Laser"]["Unit"].GetString().c_str(), c.unit);
        EXPECT_STREQ(again["Tables"]["Custom"]["Slit"]["Value"].GetString().c_str(), "50");
        // The check fails only if "um" itself comes back. A Unit that is absent or empty passes,
        // because either way the third child was not written.
        EXPECT_FALSE(again["Tables"]["Custom"]["Slit"]["Unit"].Exists() &&
                     std::string(again["Tables"]["Custom"]["Slit"]["Unit"].GetString().c_str()) == "um")
            << "the entry's third child is not written";
        // Two rules meet in the same letter here. "Points" on axis 1 is named by its place, which
        // gives X, while axis 2 with an empty type takes the first coordinate name, also X.
        EXPECT_STREQ(again["Matrix"]["Axis"][1]["Type"].GetString().c_str(), "X");
        EXPECT_STREQ(again["Matrix"]["Axis"][2]["Type"].GetString().c_str(), "X");
    }
}

// An entry's two cells are its first two children: a position it has no
// child at goes out as an empty cell, which comes back as an empty text.
TEST_F(ExchangerTest, AParameterEntryShortOfTwoChildrenGoesOutWithEmptyCells) {
    // "Gain" has a Value but no Name, and "Note" has a Name but no Value, so each entry leaves a
    // different cell empty.
    const int32_t id = NewData(16);
    const CVQVar custom = DataNode(id)["Tables"]["Custom"];
    custom["Gain"]["Value"] = 3;
    custom["Note"]["Name"] = "Note";
    const CVQVar again = DataNode(RoundTrip(id, "short.zmb"))["Tables"]["Custom"];
    // An entry is found again under its name. "Gain" went out without one, so it comes back under
    // the empty key, with 3 as its value and an empty unit.
    EXPECT_STREQ(again[""]["Value"].GetString().c_str(), "3");
    ASSERT_TRUE(again[""]["Unit"].Exists());
    EXPECT_STREQ(again[""]["Unit"].GetString().c_str(), "");
    EXPECT_STREQ(again["Note"]["Name"].GetString().c_str(), "Note");
    ASSERT_TRUE(again["Note"]["Value"].Exists());
    EXPECT_STREQ(again["Note"]["Value"].GetString().c_str(), "");
    // Looking up a missing child during the export must not create it. Each entry was given one
    // child, and a size of 2 would mean that saving had altered the document.
    EXPECT_EQ(custom["Gain"].GetSize(), 1) << "the export adds nothing to the document";
    EXPECT_EQ(custom["Note"].GetSize(), 1);
}

// A document without tables brings back none (nor a peak count); an empty
// peak table still brings back its count of 0; wide texts and a value of no
// number or text kind go out as texts; an axis without texts goes out and
// comes back with empty ones (the intensity axis has none).
TEST_F(ExchangerTest, TablesAndAxisTextsThatAreAbsentOrEmptyStaySo) {
    // The plain document has neither tables nor peaks, and its intensity axis has no type. After
    // the round trip the tables and peaks must still be missing, while the axis texts read as
    // empty.
    const int32_t plain = NewData(16);
    ASSERT_FALSE(DataNode(plain)["Matrix"]["Axis"][0]["Type"].Exists());
    const CVQVar back = DataNode(RoundTrip(plain, "plain.zmb"));
    EXPECT_FALSE(back["Tables"].Exists());
    EXPECT_FALSE(back["Peaks"].Exists());
    EXPECT_FALSE(back["AppoxPeaks"].Exists());
    for (const char* text : {"Type", "Label", "Unit"})
        EXPECT_STREQ(back["Matrix"]["Axis"][0][text].GetString().c_str(), "") << text;

    const int32_t id = NewData(16);
    const CVQVar data = DataNode(id);
    // Assigning to the node makes it exist without giving it rows. That is what separates this
    // document from the plain one above: here a count of 0 must come back, there no count at all.
    data["Peaks"]["Table"] = 0;  // a table without peaks
    const CVQVar slit = data["Tables"]["Custom"]["Slit"];
    slit["Value"] = u"\u00b5m wide";
    // A block of two floats is neither a number nor a text. Its cell goes out empty, so Unit comes
    // back as an existing, empty text.
    SetFloats(slit["Unit"], {1.0f, 2.0f});
    slit["Name"] = "Slit";
    const CVQVar again = DataNode(RoundTrip(id, "empty.zmb"));
    EXPECT_EQ(static_cast<int32_t>(again["AppoxPeaks"]), 0);
    EXPECT_TRUE(again["AppoxPeaks"].Exists());
    // The wide text is read back as narrow characters, with the micro sign as the single byte B5.
    // The hexadecimal escape ends there because the "m" after it is not a hexadecimal digit.
    EXPECT_STREQ(again["Tables"]["Custom"]["Slit"]["Value"].GetString().c_str(), "\xB5m wide");
    EXPECT_STREQ(again["Tables"]["Custom"]["Slit"]["Unit"].GetString().c_str(), "");
    EXPECT_TRUE(again["Tables"]["Custom"]["Slit"]["Unit"].Exists());
}

// A map's lines go into an SPC file as the tree serves them: masked and
// unmapped lines as zeros, lines past "MaxRow" as zeros, and nothing after a
// line the look-up table sends past the block's end; with the spectral axis
// turned ascending on request the lines are reversed.
TEST_F(ExchangerTest, MapLinesGoOutAsTheTreeServesThem) {
    constexpr int32_t kPoints = 8, kRows = 30;
    struct Case {
        const char* name;
        bool lookUp, descending;
        int32_t options;
        // The rule is a plain function pointer, so the lambdas in the table must not capture
        // anything. It names the stored line expected in each written row, and the comparison at
        // the end rests on it alone.
        int32_t (*source)(int32_t r);  // the line written as row r, -1 for zeros
    };
    const Case cases[] = {
        {"mask.spc", false, false, 0, [](int32_t r) { return r % 3 == 1 || r > 25 ? -1 : r; }},
        {"lookup.spc", true, false, 0, [](int32_t r) { return r == 4 || r >= 12 ? -1 : r; }},
        {"ascending.spc", false, true, 4, [](int32_t r) { return r % 3 == 1 || r > 25 ? -1 : r; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t id = NewData(kPoints, kRows);
        const CVQVar axis0 = DataNode(id)["Matrix"]["Axis"][0];
        if (c.lookUp) {
            BlockAccess table(axis0["LookUp"], VQT_NEW_BLOCK, VQ_INT, kRows);
            auto* entries = static_cast<int32_t*>(table.data());
            // Entries count stored lines from 1, so r + 1 stands for line r, and 0 for no line.
            // Row 12 points to 5000, far past the 30 stored lines. Rows 13 to 29 have valid
            // entries again but are still expected as zeros, because nothing is written after the
            // row that runs past the end.
            for (int32_t r = 0; r < kRows; ++r) entries[r] = r == 4 ? 0 : r == 12 ? 5000 : r + 1;
        } else {
            // One bit per row, lowest bit first: 30 rows need (30 + 7) / 8 = 4 bytes, and row 11
            // is bit 3 of byte 1. The loop only sets bits, so the masked rows, 1, 4, 7 and so on,
            // depend on the new block starting at zero.
            BlockAccess mask(axis0["Mask"], VQT_NEW_BLOCK, VQ_GRAY, (kRows + 7) / 8);
            auto* bits = static_cast<uint8_t*>(mask.data());
            for (int32_t r = 0; r < kRows; ++r)
                if (r % 3 != 1) bits[r / 8] |= static_cast<uint8_t>(1 << (r % 8));
            // "MaxRow" names the last row that may carry values. Rows 26, 27 and 29 show the
            // limit, as the mask would let them through; row 25 itself is masked already, since 25
            // % 3 is 1.
            DataNode(id)["Temp"]["MaxRow"] = 25;
        }
        if (c.descending) {
            // The axis falls from 900 in steps of 3 to 879. Option 4 in the case table asks for it
            // to be turned, so 879 must come back first.
            std::vector<float> x;
            for (int32_t i = 0; i < kPoints; ++i) x.push_back(900.0f - 3.0f * i);
            SetFloats(DataNode(id)["Matrix"]["Axis"][1]["Values"], x);
        }
        int32_t save = id;
        // Save and load are called one by one because the save takes the case's options.
        ASSERT_EQ(Exchange(1, &save, File(c.name), nullptr, c.options), S_OK);
        int32_t back = -1;
        ASSERT_EQ(Exchange(2, &back, File(c.name)), S_OK);
        const std::vector<float> y0 = FloatsOf(axis0["Values"]);
        const std::vector<float> y1 = FloatsOf(DataNode(back)["Matrix"]["Axis"][0]["Values"]);
        ASSERT_EQ(y1.size(), y0.size());
        if (c.descending) {  // the spectral axis went out ascending
            const std::vector<float> x = FloatsOf(DataNode(back)["Matrix"]["Axis"][1]["Values"]);
            ASSERT_EQ(x.size(), size_t{kPoints});
            EXPECT_EQ(x.front(), 900.0f - 3.0f * (kPoints - 1));
            EXPECT_EQ(x.back(), 900.0f);
        }
        for (int32_t r = 0; r < kRows; ++r)
            for (int32_t i = 0; i < kPoints; ++i) {
                const int32_t line = c.source(r);
                // With the axis turned, point i of the file is point 7 - i of the stored line:
                // point 0, at 879, holds what was stored at index 7.
                const int32_t at = c.descending ? kPoints - 1 - i : i;
                // y0 is the stored block itself, without mask or look-up table, so line has to be
                // the index of a stored line and not of a written row.
                const float expected = line < 0 ? 0.0f : y0[static_cast<size_t>(line) * kPoints + at];
                ASSERT_EQ(y1[static_cast<size_t>(r) * kPoints + i], expected) << r << " " << i;
            }
    }
}

// A map whose positions share stored spectra through a look-up table has as
// many lines as its table: every position is written.
TEST_F(ExchangerTest, EveryPositionOfALookUpTableIsWritten) {
    constexpr int32_t kPoints = 8, kStored = 10, kPositions = 30;
    const int32_t id = NewData(kPoints, kStored);
    const CVQVar data = DataNode(id);
    std::vector<float> positions;
    for (int32_t i = 0; i < kPositions; ++i) positions.push_back(static_cast<float>(i));
    // The position axis grows to 30 values while the intensities stay at 10 spectra. From here on
    // the document has more positions than stored lines, and only the table joins the two.
    SetFloats(data["Matrix"]["Axis"][2]["Values"], positions);
    {
        BlockAccess table(data["Matrix"]["Axis"][0]["LookUp"], VQT_NEW_BLOCK, VQ_INT, kPositions);
        auto* entries = static_cast<int32_t*>(table.data());
        // Entries count from 1 and run backwards: position 0 has 10, position 9 has 1, and
        // position 10 starts again at 10. The reversed order makes a writer that ignores the table
        // fail at the first position.
        for (int32_t r = 0; r < kPositions; ++r) entries[r] = kStored - r % kStored;
    }
    for (const char* name : {"shared.zmc", "shared.spc"}) {
        SCOPED_TRACE(name);
        const int32_t back = RoundTrip(id, name);
        ASSERT_GE(back, VQ_FIRST_DATA_ID);
        const std::vector<float> y0 = FloatsOf(data["Matrix"]["Axis"][0]["Values"]);
        const std::vector<float> y1 = FloatsOf(DataNode(back)["Matrix"]["Axis"][0]["Values"]);
        ASSERT_EQ(y1.size(), size_t{kPoints * kPositions});
        for (int32_t r = 0; r < kPositions; ++r)
            for (int32_t i = 0; i < kPoints; ++i)
                ASSERT_EQ(y1[static_cast<size_t>(r * kPoints + i)],
                          y0[static_cast<size_t>((kStored - 1 - r % kStored) * kPoints + i)])
                    << r << " " << i;
    }
}

// Builds four files that cannot be read: a native map cut in half, an SPC map that claims too many
// subfiles, a text file without a version and a file of a foreign format. Each load must fail, add
// one error line naming the file, make no document and leave the existing one as it was.
TEST_F(ExchangerTest, DamagedFilesNameTheFileAndMakeNothing) {
    const int32_t existing = NewData(64, 30);
    int32_t save = existing;
    ASSERT_EQ(Exchange(1, &save, File("good.zmc")), S_OK);
    ASSERT_EQ(Exchange(1, &save, File("good.spc")), S_OK);
    auto bytes = [&](const char* name) {
        std::ifstream in(File(name), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    };
    auto write = [&](const char* name, const std::string& b) {
        std::ofstream(File(name), std::ios::binary) << b;
    };
    std::string zmc = bytes("good.zmc");
    write("truncated.zmc", zmc.substr(0, zmc.size() / 2));
    std::string spc = bytes("good.spc");
    const uint32_t subfiles = 1000000;
    // The count of subfiles is a 32-bit number at byte 24 of the SPC header. Raising it from 30 to
    // a million leaves the rest of the file intact, so the reader has to notice that the data
    // cannot hold what the header promises.
    std::memcpy(&spc[24], &subfiles, 4);
    write("toomany.spc", spc);
    write("noversion.ms0", "Points\n1\n2\n3\n");
    write("archive.zip", "PK\x03\x04 not read");
    const std::vector<float> before = FloatsOf(DataNode(existing)["Matrix"]["Axis"][0]["Values"]);
    for (const char* name : {"truncated.zmc", "toomany.spc", "noversion.ms0", "archive.zip"}) {
        SCOPED_TRACE(name);
        // Both counts are taken anew for every file, because the error list keeps the lines of the
        // loads before it.
        const int32_t count = DataCount();
        const size_t errors = Errors().size();
        int32_t id = -1;
        EXPECT_EQ(Exchange(0, &id, File(name)), E_FAIL);
        EXPECT_LT(id, VQ_FIRST_DATA_ID);
        EXPECT_EQ(DataCount(), count);
        const std::vector<std::string> lines = Errors();
        ASSERT_EQ(lines.size(), errors + 1);
        EXPECT_NE(lines.back().find("Cannot open <" + File(name).string() + ">"), std::string::npos)
            << lines.back();
    }
    // The document opened before the failed loads must hold the same values after them.
    EXPECT_EQ(FloatsOf(DataNode(existing)["Matrix"]["Axis"][0]["Values"]), before);
}

// Saving and loading are both modes of the "LoadSave" command. A command named "Save" is refused
// like "Close", even though the parameters carry a valid mode.
TEST_F(ExchangerTest, OtherCommandsAreNotServed) {
    CVQParList params("Mode", CVQPar(int32_t{0}));
    EXPECT_EQ(root->CallModule("VQExchanger", "Close", &params, gui, 0), E_NOTIMPL);
    EXPECT_EQ(root->CallModule("VQExchanger", "Save", &params, gui, 0), E_NOTIMPL);
}

TEST_F(ExchangerTest, IdListTakesWhatFitsAndHiddenLoadsShowNothing) {
    const int32_t id = NewData(20);
    int32_t save = id;
    ASSERT_EQ(Exchange(1, &save, File("one.zmb")), S_OK);
    // The list's record is an array, its room and a pointer to the count of entries in use. It
    // starts out full, so the first load has to leave both the array and the count alone, yet
    // still return its document through loaded.
    int32_t ids[1] = {0}, filled = 1;
    VQIdList full{ids, 1, &filled};
    int32_t loaded = -1;
    ASSERT_EQ(Exchange(2, &loaded, File("one.zmb"), &full), S_OK);
    EXPECT_EQ(filled, 1);
    EXPECT_EQ(ids[0], 0);
    // The record points to this variable, so setting it to 0 empties the same list for the next
    // load, which then fills its one place.
    filled = 0;
    ASSERT_EQ(Exchange(2, &loaded, File("one.zmb"), &full), S_OK);
    EXPECT_EQ(filled, 1);
    EXPECT_EQ(ids[0], loaded);
    // A record whose count is below zero takes nothing.
    int32_t guarded[3] = {-7, -7, -7};
    filled = -1;
    // The list starts one element into the array. Were the count of -1 used as an index, the write
    // would land on guarded[0], inside the array, where the last comparison finds it.
    VQIdList broken{&guarded[1], 2, &filled};
    ASSERT_EQ(Exchange(2, &loaded, File("one.zmb"), &broken), S_OK);
    EXPECT_GE(loaded, VQ_FIRST_DATA_ID);
    EXPECT_EQ(filled, -1);
    EXPECT_EQ(std::vector<int32_t>(guarded, guarded + 3), std::vector<int32_t>({-7, -7, -7}));
}

// A file of three documents: a list with room for two takes the first two
// IDs, "DataID" ends on the third, and all three are made.
TEST_F(ExchangerTest, AFullIdListKeepsTheFirstIdsAndDataIdTheLast) {
    // Three single-document native files joined into one of three records.
    std::string joined;
    // The three lengths differ so that each document can be told apart after loading.
    for (int32_t points : {10, 20, 30}) {
        const std::string name = "part" + std::to_string(points) + ".zmb";
        int32_t save = NewData(points);
        ASSERT_EQ(Exchange(1, &save, File(name.c_str())), S_OK);
        std::ifstream in(File(name.c_str()), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        ASSERT_GT(bytes.size(), 18u);
        uint32_t flags = 0, records = 0;
        std::memcpy(&flags, bytes.data() + 10, 4);
        std::memcpy(&records, bytes.data() + 14, 4);
        // The files are joined by copying raw bytes, which works only while the records are not
        // compressed. Bit 1 of the flags at byte 10 marks compression, so it must be clear, and
        // each file must hold exactly one record.
        ASSERT_EQ(flags & 2, 0u) << "an uncompressed native file";
        ASSERT_EQ(records, 1u);
        // The 18 bytes of header are taken once, from the first file; from every file, the first
        // included, only what follows the header is appended.
        if (joined.empty()) joined = bytes.substr(0, 18);
        joined += bytes.substr(18);
    }
    const uint32_t three = 3;
    // The header still counts one record. It has to say three, or the reader would have no reason
    // to go past the first.
    std::memcpy(&joined[14], &three, 4);
    std::ofstream(File("three.zmb"), std::ios::binary) << joined;

    const int32_t before = DataCount();
    // The array has one element more than the list is told of. The -7 in it shows whether the
    // third ID was written past the room for two.
    int32_t ids[3] = {0, 0, -7}, filled = 0;
    VQIdList list{ids, 2, &filled};
    int32_t last = -1;
    ASSERT_EQ(Exchange(2, &last, File("three.zmb"), &list), S_OK);
    ASSERT_EQ(DataCount(), before + 3);
    EXPECT_EQ(filled, 2);
    EXPECT_EQ(ids[2], -7) << "nothing past the list's room";
    ASSERT_GE(ids[0], VQ_FIRST_DATA_ID);
    ASSERT_GE(ids[1], VQ_FIRST_DATA_ID);
    ASSERT_GE(last, VQ_FIRST_DATA_ID);
    EXPECT_NE(ids[0], ids[1]);
    EXPECT_NE(ids[1], last);
    // In the file's order, by their lengths.
    const std::pair<int32_t, size_t> made[] = {{ids[0], 10}, {ids[1], 20}, {last, 30}};
    for (const auto& [id, points] : made)
        EXPECT_EQ(FloatsOf(DataNode(id)["Matrix"]["Axis"][1]["Values"]).size(), points) << id;
}

// The target's extension, in any case, picks the filter; any other
// extension is a native file.
TEST_F(ExchangerTest, TheExtensionPicksTheFilterWithoutRegardToCase) {
    struct Case {
        const char* file;
        std::string start;  // the file's first bytes, '?' any; empty: text lines
        bool nativeAdded = false;
    };
    const Case cases[] = {{"upper.TXT", ""},
                          {"mixed.Spc", "?K"},
                          {"other.dat", "ZMBNextGen"},
                          {"kind.zmc", "ZMBNextGen"},
                          {"plain.TSF", "II"},
                          {"dotted.x/inside", "ZMBNextGen", true}};
    // The folder's name holds a dot and the file's name does not. An extension searched for in the
    // whole path would be found in the folder; the right answer is none, so ".zmb" is added to the
    // end.
    std::filesystem::create_directories(File("dotted.x"));
    const int32_t id = NewData(12);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        int32_t save = id;
        ASSERT_EQ(Exchange(1, &save, File(c.file)), S_OK);
        std::filesystem::path written = File(c.file);
        // The += operator of a path appends text without a separator, giving
        // "dotted.x/inside.zmb".
        if (c.nativeAdded) written += ".zmb";
        std::ifstream in(written, std::ios::binary);
        ASSERT_TRUE(in) << written;
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        if (c.start.empty()) {
            EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 12);
        } else {
            // A file shorter than the expected start gives a shorter string, which keeps the loop
            // within bounds and makes the comparison fail.
            std::string start = bytes.substr(0, c.start.size());
            for (size_t i = 0; i < start.size(); ++i)
                if (c.start[i] == '?') start[i] = '?';
            EXPECT_EQ(start, c.start);
        }
    }
}

// Only a name ending in ".spc", in any case, is offered to the GRAMS
// reader: the same file under another name is of no format the other
// readers take.
TEST_F(ExchangerTest, OnlyASpcNameIsOfferedToTheGramsReader) {
    int32_t save = NewData(16);
    ASSERT_EQ(Exchange(1, &save, File("grams.spc")), S_OK);
    // The copies have the same bytes as the original, so the name alone can decide how each load
    // ends.
    for (const char* copy : {"upper.SPC", "other.dat"})
        std::filesystem::copy_file(File("grams.spc"), File(copy),
                                   std::filesystem::copy_options::overwrite_existing);
    const struct {
        const char* file;
        bool read;
    } cases[] = {{"grams.spc", true}, {"upper.SPC", true}, {"other.dat", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const int32_t before = DataCount();
        int32_t id = -1;
        EXPECT_EQ(Exchange(2, &id, File(c.file)), c.read ? S_OK : E_FAIL);
        // A refused file must not leave a document behind, so the count is checked for failed
        // loads as well.
        ASSERT_EQ(DataCount(), before + (c.read ? 1 : 0));
        if (c.read) {
            ASSERT_GE(id, VQ_FIRST_DATA_ID);
            EXPECT_EQ(FloatsOf(DataNode(id)["Matrix"]["Axis"][1]["Values"]).size(), 16u);
        } else {
            EXPECT_LT(id, VQ_FIRST_DATA_ID);
        }
    }
}

TEST_F(ExchangerTest, LoadsAreShownUnlessModeBitOneIsSet) {
    int32_t save = NewData(20);
    ASSERT_EQ(Exchange(1, &save, File("shown.zmb")), S_OK);
    int32_t hidden = -1;
    ASSERT_EQ(Exchange(2, &hidden, File("shown.zmb")), S_OK);
    ASSERT_GE(hidden, VQ_FIRST_DATA_ID);
    const CVQVar area = Data()["Areas"][0];
    // The area is set to the type of the loaded document before anything is to be shown, so that a
    // document of this kind has an area to go to. The first load is hidden and supplies the type.
    area["Type"] = static_cast<int32_t>(DataNode(hidden)["Type"]);
    // Mode 3 also has the bit of value 2 set. The ID it leaves in hidden is the one that must not
    // appear in the area below, while the load with mode 0 must appear there.
    ASSERT_EQ(Exchange(3, &hidden, File("shown.zmb")), S_OK);
    ASSERT_GE(hidden, VQ_FIRST_DATA_ID);
    int32_t shown = -1;
    ASSERT_EQ(Exchange(0, &shown, File("shown.zmb")), S_OK);
    ASSERT_GE(shown, VQ_FIRST_DATA_ID);
    EXPECT_FALSE(area["Datas"][hidden].Exists());
    EXPECT_EQ(static_cast<int32_t>(area["Datas"][shown]["ID"]), shown);
}

}  // namespace

namespace {

TEST_F(ExchangerTest, ColourImagesComeBackAsVideoThroughJpegAndNativeFiles) {
    int32_t id = -1;
    root->DataOperation(VQD_NEW_ID, 0, gui, nullptr, &id, 0, nullptr, nullptr, nullptr);
    const CVQVar data = DataNode(id);
    data["Type"] = "Video";
    const int32_t width = 64, height = 48;
    {
        // The count is in pixels, each of three bytes, so the loop below fills 3 * 64 * 48 bytes.
        // The block is released at the closing brace, before the axes are set and the document is
        // saved.
        BlockAccess block(data["Matrix"]["Axis"][0]["Values"], VQT_NEW_BLOCK, VQ_RGB, width * height);
        auto* pixels = static_cast<uint8_t*>(block.data());
        ASSERT_TRUE(pixels);
        for (int32_t i = 0; i < width * height; ++i) {
            pixels[3 * i] = 200;      // blue
            pixels[3 * i + 1] = 100;  // green
            pixels[3 * i + 2] = 30;   // red
        }
    }
    std::vector<float> x, y;
    for (int32_t i = 0; i < width; ++i) x.push_back(static_cast<float>(i));
    for (int32_t i = 0; i < height; ++i) y.push_back(static_cast<float>(i));
    SetFloats(data["Matrix"]["Axis"][1]["Values"], x);
    SetFloats(data["Matrix"]["Axis"][2]["Values"], y);
    // The picture extensions in any case go through the image filter: a
    // JPEG stream; the native extension keeps the native file.
    for (const char* name : {"picture.jpg", "picture.JPG", "picture.Jpeg", "picture.zmv"}) {
        SCOPED_TRACE(name);
        const int32_t back = RoundTrip(id, name);
        ASSERT_GE(back, VQ_FIRST_DATA_ID);
        std::ifstream written(File(name), std::ios::binary);
        char start[2] = {};
        written.read(start, 2);
        const bool jpeg = std::string(name) != "picture.zmv";
        // A JPEG stream opens with the bytes FF D8. The comparison works both ways: the three
        // picture names must have them, and the native file must not.
        EXPECT_EQ(start[0] == '\xFF' && start[1] == '\xD8', jpeg);
        EXPECT_STREQ(DataNode(back)["Type"].GetString().c_str(), "Video");
        BlockAccess block(DataNode(back)["Matrix"]["Axis"][0]["Values"], VQT_GET_BLOCK);
        ASSERT_EQ(block.kind(), VQ_RGB);
        ASSERT_EQ(block.count(), width * height);
        const auto* pixels = static_cast<const uint8_t*>(block.data());
        // Byte 300 is the first byte of pixel 100, as each pixel takes three, and the order is
        // blue, green, red. JPEG is lossy, hence the tolerance of 3 levels.
        EXPECT_NEAR(pixels[300], 200, 3);
        EXPECT_NEAR(pixels[301], 100, 3);
        EXPECT_NEAR(pixels[302], 30, 3);
        EXPECT_EQ(FloatsOf(DataNode(back)["Matrix"]["Axis"][1]["Values"]).size(), size_t{width});
    }
}

// A grey picture series (frames of rows of pixels) keeps every frame.
TEST_F(ExchangerTest, EveryFrameOfAGreySeriesGoesIntoTheNativeFile) {
    const int32_t width = 8, height = 4, frames = 2;
    int32_t id = -1;
    root->DataOperation(VQD_NEW_ID, 0, gui, nullptr, &id, 0, nullptr, nullptr, nullptr);
    const CVQVar data = DataNode(id);
    data["Type"] = "Video";
    {
        BlockAccess block(data["Matrix"]["Axis"][0]["Values"], VQT_NEW_BLOCK, VQ_GRAY, width * height * frames);
        auto* pixels = static_cast<uint8_t*>(block.data());
        ASSERT_TRUE(pixels);
        // The 8 * 4 * 2 = 64 pixels hold 0 to 63, each value once. Frame 1 begins at 32, so a
        // frame that is dropped, repeated or moved shows in the values.
        for (int32_t i = 0; i < width * height * frames; ++i) pixels[i] = static_cast<uint8_t>(i);
    }
    std::vector<float> x(width), y(height), t(frames);
    for (int32_t i = 0; i < width; ++i) x[i] = static_cast<float>(i);
    for (int32_t i = 0; i < height; ++i) y[i] = static_cast<float>(i);
    for (int32_t i = 0; i < frames; ++i) t[i] = static_cast<float>(i);
    SetFloats(data["Matrix"]["Axis"][1]["Values"], x);
    SetFloats(data["Matrix"]["Axis"][2]["Values"], y);
    SetFloats(data["Matrix"]["Axis"][3]["Values"], t);
    // The grey levels come back as the intensity axis with nothing but its
    // type; unnamed coordinate axes take coordinate names.
    data["Matrix"]["Axis"][0]["Type"] = "Lvl";
    data["Matrix"]["Axis"][0]["Label"] = "Grey";
    data["Matrix"]["Axis"][1]["Type"] = "points";
    data["Matrix"]["Axis"][1]["Label"] = "Column";
    data["Matrix"]["Axis"][3]["Type"] = "";
    const int32_t back = RoundTrip(id, "series.zmv");
    ASSERT_GE(back, VQ_FIRST_DATA_ID);
    const CVQVar axes = DataNode(back)["Matrix"]["Axis"];
    EXPECT_STREQ(axes[0]["Type"].GetString().c_str(), "Intens");
    EXPECT_FALSE(axes[0]["Label"].Exists());
    EXPECT_FALSE(axes[0]["Unit"].Exists());
    // "points" on axis 1 is named by its place and gives X. Axis 2 was given no type and axis 3 an
    // empty one; as unnamed axes they become X and Y here, one letter behind their places. The
    // labels come back unchanged, or empty where none was set.
    const std::pair<const char*, const char*> named[] = {{"X", "Column"}, {"X", ""}, {"Y", ""}};
    for (int32_t n = 1; n <= 3; ++n) {
        EXPECT_STREQ(axes[n]["Type"].GetString().c_str(), named[n - 1].first) << n;
        EXPECT_STREQ(axes[n]["Label"].GetString().c_str(), named[n - 1].second) << n;
    }
    BlockAccess block(DataNode(back)["Matrix"]["Axis"][0]["Values"], VQT_GET_BLOCK);
    ASSERT_EQ(block.count(), width * height * frames);
    const auto* pixels = static_cast<const uint8_t*>(block.data());
    for (int32_t i = 0; i < width * height * frames; ++i) ASSERT_EQ(pixels[i], i) << i;

    // "Points" in any case names each axis by its place; other names stay.
    data["Matrix"]["Axis"][1]["Type"] = "Row";
    data["Matrix"]["Axis"][2]["Type"] = "POINTS";
    data["Matrix"]["Axis"][3]["Type"] = "Points";
    const CVQVar named2 = DataNode(RoundTrip(id, "series2.zmv"))["Matrix"]["Axis"];
    // Now "Points" stands on axes 2 and 3 and follows the place, giving Y and Z, where the unnamed
    // axes above gave X and Y.
    const char* const types[] = {"Intens", "Row", "Y", "Z"};
    for (int32_t n = 0; n <= 3; ++n) EXPECT_STREQ(named2[n]["Type"].GetString().c_str(), types[n]) << n;
}

// Axes that run downward are written upward, and the pixels go with them:
// the picture's rows and columns are mirrored, so that each pixel keeps its
// place on the axes.
TEST_F(ExchangerTest, APictureWithDownwardAxesIsWrittenUpwardWithItsPixelsMirrored) {
    // The halves meet at row 24 and column 32, both multiples of 8. JPEG works on blocks of 8 by 8
    // pixels, so no block holds two levels, and the flat quadrants come through with little loss.
    const int32_t width = 64, height = 48;
    // Quadrants of grey levels: top left 40, top right 90, bottom left 160, bottom right 220.
    const auto level = [&](int32_t r, int32_t c) -> uint8_t {
        // The upper half gives 40 and 40 + 50 = 90. In the lower half the last term adds 10, so
        // the left gives 170 and the right 220. All four levels lie far more than the tolerance of
        // 3 apart.
        return static_cast<uint8_t>((r < height / 2 ? 40 : 160) + (c < width / 2 ? 0 : 50) + (r < height / 2 ? 0 : 10));
    };
    for (const int32_t kind : {VQ_GRAY, VQ_RGB}) {
        SCOPED_TRACE(kind);
        int32_t id = -1;
        root->DataOperation(VQD_NEW_ID, 0, gui, nullptr, &id, 0, nullptr, nullptr, nullptr);
        const CVQVar data = DataNode(id);
        data["Type"] = "Video";
        // Bytes per pixel. In the colour case all three bytes get the same level, so one level
        // function serves both kinds.
        const int32_t size = kind == VQ_GRAY ? 1 : 3;
        {
            BlockAccess block(data["Matrix"]["Axis"][0]["Values"], VQT_NEW_BLOCK, kind, width * height);
            auto* pixels = static_cast<uint8_t*>(block.data());
            ASSERT_TRUE(pixels);
            for (int32_t r = 0; r < height; ++r)
                for (int32_t c = 0; c < width; ++c)
                    for (int32_t b = 0; b < size; ++b) pixels[(r * width + c) * size + b] = level(r, c);
        }
        std::vector<float> x, y;
        // The axes fall from 63 to 0 and from 47 to 0, so both directions have to be turned when
        // the picture is written.
        for (int32_t i = 0; i < width; ++i) x.push_back(static_cast<float>(width - 1 - i));
        for (int32_t i = 0; i < height; ++i) y.push_back(static_cast<float>(height - 1 - i));
        SetFloats(data["Matrix"]["Axis"][1]["Values"], x);
        SetFloats(data["Matrix"]["Axis"][2]["Values"], y);
        const int32_t back = RoundTrip(id, "downward.jpg");
        ASSERT_GE(back, VQ_FIRST_DATA_ID);
        BlockAccess block(DataNode(back)["Matrix"]["Axis"][0]["Values"], VQT_GET_BLOCK);
        ASSERT_EQ(block.count(), width * height);
        // The step between pixels follows the kind that came back rather than the kind that was
        // saved, since the two need not agree.
        const int32_t backSize = block.kind() == VQ_GRAY ? 1 : 3;
        const auto* pixels = static_cast<const uint8_t*>(block.data());
        // One sample lies well inside each quadrant. Pixel (4, 4) of the result must hold what was
        // at row 43, column 59 of the source, the lower right level of 220.
        for (const auto& [r, c] : {std::pair{4, 4}, std::pair{4, 60}, std::pair{44, 4}, std::pair{44, 60}})
            EXPECT_NEAR(pixels[(r * width + c) * backSize], level(height - 1 - r, width - 1 - c), 3) << r << " " << c;
    }
}

}  // namespace

namespace {

// An X-ray analyser cube becomes a map whose channels carry their energy.
TEST_F(ExchangerTest, AnalyserCubeOpensAsAMapWithChannelEnergies) {
    // The data file holds one image of two pixels per channel: 1 2, then 3 4, then 5 6. The
    // document wants whole spectra, so the reader turns this around into 1 3 5 for the first pixel
    // and 2 4 6 for the second.
    const std::vector<uint16_t> values = {1, 2, 3, 4, 5, 6};
    std::ofstream(File("cube.rpl")) << "(\n(MLX::WIDTH 2)\n(MLX::HEIGHT 1)\n(MLX::DEPTH 3)\n"
                                       "(MLX::OFFSET 0 )\n(MLX::DATA-LENGTH 2)\n)\n";
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before the load. Six values of two bytes make the 12 bytes.
    std::ofstream(File("cube.raw"), std::ios::binary)
        .write(reinterpret_cast<const char*>(values.data()), 12);
    int32_t id = -1;
    // Only the header's name is passed on; the values are found in the .raw file of the same name
    // beside it.
    ASSERT_EQ(Exchange(2, &id, File("cube.rpl")), S_OK);
    ASSERT_GE(id, VQ_FIRST_DATA_ID);
    const CVQVar data = DataNode(id);
    EXPECT_STREQ(data["Type"].GetString().c_str(), "SpIm");
    EXPECT_EQ(FloatsOf(data["Matrix"]["Axis"][0]["Values"]), std::vector<float>({1, 3, 5, 2, 4, 6}));
    const std::vector<float> energy = FloatsOf(data["Matrix"]["Axis"][1]["Values"]);
    ASSERT_EQ(energy.size(), 3u);
    // The header says nothing of energies. They follow from the channel number alone: channel 0 is
    // at -0.4 and channel 2 at -0.4 + 2 * 0.01 = -0.38.
    EXPECT_FLOAT_EQ(energy[0], -0.4f);
    EXPECT_FLOAT_EQ(energy[2], -0.38f);
    EXPECT_STREQ(data["Matrix"]["Axis"][1]["Label"].GetString().c_str(), "Energy (keV)");
    EXPECT_STREQ(data["Matrix"]["Axis"][2]["Type"].GetString().c_str(), "X");
    EXPECT_STREQ(data["Matrix"]["Axis"][2]["Unit"].GetString().c_str(), "pixels");
}

// A cube of 4-byte values is read as floats, one image per channel in the
// data file.
TEST_F(ExchangerTest, AnalyserCubeOfFourByteValuesOpensAsFloats) {
    // The layout is that of the cube above, but the data length of 4 in the header selects floats.
    // The halves in the values would be lost if they were taken for integers on the way.
    const std::vector<float> values = {1.5f, 2.5f, 3.5f, 4.5f, 5.5f, 6.5f};
    std::ofstream(File("floats.rpl")) << "(\n(MLX::WIDTH 2)\n(MLX::HEIGHT 1)\n(MLX::DEPTH 3)\n"
                                         "(MLX::OFFSET 0 )\n(MLX::DATA-LENGTH 4)\n)\n";
    std::ofstream(File("floats.raw"), std::ios::binary)
        .write(reinterpret_cast<const char*>(values.data()), 24);
    int32_t id = -1;
    ASSERT_EQ(Exchange(2, &id, File("floats.rpl")), S_OK);
    ASSERT_GE(id, VQ_FIRST_DATA_ID);
    const CVQVar data = DataNode(id);
    EXPECT_EQ(FloatsOf(data["Matrix"]["Axis"][0]["Values"]),
              std::vector<float>({1.5f, 3.5f, 5.5f, 2.5f, 4.5f, 6.5f}));
    const std::vector<float> energy = FloatsOf(data["Matrix"]["Axis"][1]["Values"]);
    ASSERT_EQ(energy.size(), 3u);
    EXPECT_FLOAT_EQ(energy[1], -0.39f);
}

// Every channel carries its energy, 0.01 keV apart from -0.4 keV, rounded
// once to float: a channel on a whole step comes back as that step exactly.
TEST_F(ExchangerTest, AnalyserChannelsCarryTheirEnergyRoundedOnce) {
    constexpr int32_t kDepth = 1024;
    // The intensities play no part here, so all are equal.
    const std::vector<uint16_t> values(kDepth, 7);
    std::ofstream(File("channels.rpl")) << "(\n(MLX::WIDTH 1)\n(MLX::HEIGHT 1)\n(MLX::DEPTH 1024)\n"
                                           "(MLX::OFFSET 0 )\n(MLX::DATA-LENGTH 2)\n)\n";
    std::ofstream(File("channels.raw"), std::ios::binary)
        .write(reinterpret_cast<const char*>(values.data()), kDepth * 2);
    int32_t id = -1;
    ASSERT_EQ(Exchange(2, &id, File("channels.rpl")), S_OK);
    ASSERT_GE(id, VQ_FIRST_DATA_ID);
    const std::vector<float> energy = FloatsOf(DataNode(id)["Matrix"]["Axis"][1]["Values"]);
    ASSERT_EQ(energy.size(), static_cast<size_t>(kDepth));
    // Counts every channel that is off, while only the first three are reported one by one. The
    // increment stands behind the &&, so it runs for a mismatch alone.
    int32_t off = 0;
    for (int32_t i = 0; i < kDepth; ++i)
        if (energy[static_cast<size_t>(i)] != static_cast<float>(0.01 * i - 0.4) && off++ < 3)
            ADD_FAILURE() << "channel " << i << ": " << energy[static_cast<size_t>(i)];
    EXPECT_EQ(off, 0) << "channels off their energy";
    // Exact comparisons, without a tolerance: channel 100 is 0.01 * 100 - 0.4 in double, then made
    // a float once. Steps added up in float would gather rounding errors, and channel 40 might
    // miss 0 by a little.
    EXPECT_EQ(energy[100], 0.6f);
    EXPECT_EQ(energy[40], 0.0f);
}

// A large map comes in pageable, row by row: its block never has to stand
// whole in memory, and every row arrives.
TEST_F(ExchangerTest, LargeMapsArePagedAndComeInWhole) {
    constexpr int32_t kWidth = 300, kDepth = 256;
    std::vector<uint16_t> values(static_cast<size_t>(kWidth) * kDepth);
    // The values repeat after 4093, a multiple of neither the 300 pixels nor the 256 channels, so
    // a row that is shifted or read twice does not match by chance.
    for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<uint16_t>(i % 4093);
    std::ofstream(File("large.rpl")) << "(\n(MLX::WIDTH 300)\n(MLX::HEIGHT 1)\n(MLX::DEPTH 256)\n"
                                        "(MLX::OFFSET 0 )\n(MLX::DATA-LENGTH 2)\n)\n";
    std::ofstream(File("large.raw"), std::ios::binary)
        .write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * 2));
    int32_t id = -1;
    ASSERT_EQ(Exchange(2, &id, File("large.rpl")), S_OK);
    ASSERT_GE(id, VQ_FIRST_DATA_ID);
    const CVQVar block = DataNode(id)["Matrix"]["Axis"][0]["Values"];
    void* elements = nullptr;
    // The call returns the number of elements, 300 * 256 = 76800, and leaves their address in
    // elements. The paging store is then asked, by the block's header, whether it manages this
    // block.
    ASSERT_EQ(block.Call(VQ_FLOAT, &elements, 0, VQT_GET_BLOCK_PAGED), kWidth * kDepth);
    ASSERT_NE(elements, nullptr);
    EXPECT_TRUE(VQPagingStore::Instance().IsPaged(BlockHeaderOf(static_cast<uint8_t*>(elements))));
    // A block has to be given back with the same flag it was taken with.
    block.Release(elements, VQT_GET_BLOCK_PAGED);
    // Pixel p's channel c is value c * width + p of the data file.
    const std::vector<float> got = FloatsOf(block);
    ASSERT_EQ(got.size(), values.size());
    // Samples the first, second and last pixel against the first, one inner and the last channel.
    // Pixel 1, channel 77 is element 1 * 256 + 77 = 333 of the document and value 77 * 300 + 1 =
    // 23101 of the file.
    for (int32_t p : {0, 1, kWidth - 1})
        for (int32_t c : {0, 77, kDepth - 1})
            EXPECT_EQ(got[static_cast<size_t>(p) * kDepth + c], values[static_cast<size_t>(c) * kWidth + p]);
}

}  // namespace

// A save is marked in the document only when its file was written: a target
// folder that does not exist and a document whose spectral axis lost its
// values both fail, write nothing and leave the document unsaved.
TEST_F(ExchangerTest, OnlyAWrittenFileMarksTheDocumentSaved) {
    const struct {
        const char* name;
        bool dropAxis;
        bool written;
    } cases[] = {{"missing/map.zmc", false, false},
                 {"noaxis.zmc", true, false},
                 {"noaxis.spc", true, false},
                 {"written.zmc", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t id = NewData(8, 3);
        if (c.dropAxis) DataNode(id)["Matrix"]["Axis"][1]["Values"].Remove(1);
        const CVQVar stamp = DataNode(id)["Stamp"]["FileDirty"];
        // The number stands for a stamp that does not exist. A stamp that first appears during the
        // save then counts as a change, just like one whose value moves.
        const int32_t before = stamp.Exists() ? static_cast<int32_t>(stamp) : -12345;
        const int32_t result = Exchange(1, &id, File(c.name));
        EXPECT_EQ(result == S_OK, c.written) << result;
        EXPECT_EQ(std::filesystem::exists(File(c.name)), c.written);
        const int32_t after = stamp.Exists() ? static_cast<int32_t>(stamp) : -12345;
        // The test asks only whether the stamp changed, not what it holds: it must change exactly
        // when the file was written.
        EXPECT_EQ(after != before, c.written) << before << " " << after;
    }
}

// A line map comes back as a line scan along its position axis: its
// positions become that cursor axis's limits (the other stays 0), and the
// document is titled by the file's name.
TEST_F(ExchangerTest, ALineMapOpensAsALineScanTitledByItsFile) {
    struct Case {
        const char* along;
        const char* across;
        int32_t type;
    };
    // The two cases swap the position axis, and the type of acquisition tells the direction: 5
    // along X, 6 along Y.
    for (const Case& c : {Case{"X", "Y", 5}, Case{"Y", "X", 6}}) {
        SCOPED_TRACE(c.along);
        const int32_t id = NewData(8, 5);
        DataNode(id)["Matrix"]["Axis"][2]["Type"] = c.along;
        int32_t save = id;
        const std::filesystem::path file = File((std::string("line") + c.along + ".zmb").c_str());
        ASSERT_EQ(Exchange(1, &save, file), S_OK);
        int32_t back = -1;
        ASSERT_EQ(Exchange(2, &back, file), S_OK);
        ASSERT_GE(back, VQ_FIRST_DATA_ID);
        const CVQVar data = DataNode(back);
        EXPECT_EQ(static_cast<int32_t>(data["AcqType"]), c.type);
        const CVQVar cursor = data["AcqCursor"];
        // The five positions of the map run from -5 to -3, and these ends become the cursor's
        // limits. The size along the line is the number of positions, 5, and across it 1.
        EXPECT_DOUBLE_EQ(static_cast<double>(cursor[c.along][0]), -5.0);
        EXPECT_DOUBLE_EQ(static_cast<double>(cursor[c.along][1]), -3.0);
        EXPECT_DOUBLE_EQ(static_cast<double>(cursor[c.across][0]), 0.0);
        EXPECT_DOUBLE_EQ(static_cast<double>(cursor[c.across][1]), 0.0);
        EXPECT_EQ(static_cast<int32_t>(cursor["Acq"][c.along]["Size"]), 5);
        EXPECT_EQ(static_cast<int32_t>(cursor["Acq"][c.across]["Size"]), 1);
        EXPECT_EQ(std::u16string(data["Title"].GetWString().c_str()), u"line" + Wide(c.along));
        EXPECT_EQ(std::u16string(data["File"].GetWString().c_str()), Wide(file));
    }
}

// Only data matrices are data: a native file's records of other classes
// (a filter, a commander) are not opened as documents; the matrices beside
// them are, and a file holding none is reported as not readable.
TEST_F(ExchangerTest, RecordsOfOtherClassesThanDataMatricesAreNotOpenedAsData) {
    int32_t save = NewData(8);
    ASSERT_EQ(Exchange(1, &save, File("one.zmb")), S_OK);
    std::ifstream in(File("one.zmb"), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GT(bytes.size(), 30u);
    uint32_t flags = 0;
    std::memcpy(&flags, bytes.data() + 10, 4);
    ASSERT_EQ(flags & 2, 0u) << "an uncompressed native file";
    // A record opens with the length of its class name, here 10, and then the name, 11 bytes in
    // all. The cases below are built on this layout, so it is checked first.
    ASSERT_EQ(bytes.substr(18, 11), std::string("\x0A") + "DataMatrix");
    const std::string matrix = bytes.substr(18);
    // Puts another class name, with its own length byte, before an otherwise unchanged matrix
    // record: "FileFilter.Text" gets a length of 15. The body size that follows the name does not
    // include the name, so it remains right.
    auto renamed = [&](const std::string& name) {
        return std::string(1, static_cast<char>(name.size())) + name + matrix.substr(11);
    };
    struct Case {
        const char* file;
        std::vector<std::string> records;
        int32_t documents;
    };
    const Case cases[] = {{"filter.zmb", {renamed("FileFilter.Text")}, 0},
                          {"commander.zmb", {renamed("Commander.File")}, 0},
                          {"mixed.zmb", {renamed("FileFilter.Native"), matrix}, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string file = bytes.substr(0, 18);
        const uint32_t records = static_cast<uint32_t>(c.records.size());
        // The count in the header must match the records appended, 2 in the mixed file, or the
        // matrix after the filter would not be reached.
        std::memcpy(&file[14], &records, 4);
        for (const std::string& r : c.records) file += r;
        std::ofstream(File(c.file), std::ios::binary) << file;
        const int32_t before = DataCount();
        const size_t errors = Errors().size();
        int32_t id = -1;
        const int32_t result = Exchange(2, &id, File(c.file));
        EXPECT_EQ(DataCount(), before + c.documents);
        if (c.documents == 0) {
            EXPECT_EQ(result, E_FAIL);
            EXPECT_LT(id, VQ_FIRST_DATA_ID);
            // A file with no matrix adds exactly one error line, even though its records can be
            // walked through without trouble.
            ASSERT_EQ(Errors().size(), errors + 1);
            EXPECT_NE(Errors().back().find("the file is damaged or not of a format"), std::string::npos)
                << Errors().back();
        } else {
            EXPECT_EQ(result, S_OK);
            ASSERT_GE(id, VQ_FIRST_DATA_ID);
            EXPECT_EQ(FloatsOf(DataNode(id)["Matrix"]["Axis"][1]["Values"]).size(), 8u);
            EXPECT_EQ(std::u16string(DataNode(id)["Title"].GetWString().c_str()), u"mixed");
        }
    }
}
