#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "app/data/tests/document_test_support.h"

namespace {

using testdocs::DocumentsTest;
using testdocs::Key;

class AreasTest : public DocumentsTest {
protected:
    CVQVar area(const char* name) { return ctx.data["Areas"][name]; }
    bool lists(const char* name, int32_t id) { return area(name)["Datas"][id].Exists(); }
    void makeArea(const char* name, const char* type) { area(name)["Type"] = type; }
};

TEST_F(AreasTest, ShowListsInEveryAreaOfTheTypeOnce) {
    makeArea("A1", "Spectrum");
    makeArea("A2", "Spectrum");
    makeArea("M", "Map");
    const int32_t id = newSpectrum(4);
    op(VQD_SHOW, id);
    EXPECT_TRUE(lists("A1", id));
    EXPECT_TRUE(lists("A2", id));
    EXPECT_FALSE(lists("M", id));
    EXPECT_EQ(docs->ShowCounter(), 2);
    op(VQD_SHOW, id);
    EXPECT_EQ(docs->ShowCounter(), 2);
}

TEST_F(AreasTest, UnknownTypesGoToFreeCustomAreasUntilAllEightAreUsed) {
    int32_t ids[9];
    char name[32];
    for (int i = 0; i < 9; ++i) {
        ids[i] = newData();
        std::snprintf(name, sizeof name, "T%iype", i);  // name keys of "Odd0" and "Odd8" coincide
        data(ids[i])["Type"] = name;
        op(VQD_SHOW, ids[i]);
    }
    for (int i = 0; i < 8; ++i) {
        std::snprintf(name, sizeof name, "CustAr%i", i);
        EXPECT_TRUE(lists(name, ids[i])) << i;
        EXPECT_EQ(static_cast<int32_t>(area(name)["Type"]),
                  static_cast<int32_t>(data(ids[i])["Type"]));
    }
    for (int i = 0; i < 8; ++i) {
        std::snprintf(name, sizeof name, "CustAr%i", i);
        EXPECT_FALSE(lists(name, ids[8]));
    }
}

TEST_F(AreasTest, ShowActiveMakesTheDataActiveInEachArea) {
    makeArea("A1", "Spectrum");
    const int32_t first = newSpectrum(4), second = newSpectrum(4);
    op(VQD_SHOW, first);
    op(VQD_SHOW_ACTIVE, second);
    EXPECT_EQ(static_cast<int32_t>(area("A1")["ActData"]), 1);
    op(VQD_SHOW_ACTIVE, first);
    EXPECT_EQ(static_cast<int32_t>(area("A1")["ActData"]), 0);
}

// The active area is named by its key, whatever its sign ("Spectrum" has
// the top bit set).
TEST_F(AreasTest, ClosingTheActiveDataMovesTheActiveDataOn) {
    for (const char* name : {"A1", "Spectrum"}) {
        SCOPED_TRACE(name);
        ctx.data["Areas"].Remove(1);
        makeArea(name, "Spectrum");
        ctx.data["ActArea"] = Key(name);
        const int32_t a = newSpectrum(4), b = newSpectrum(4), c = newSpectrum(4);
        for (int32_t id : {a, b, c}) op(VQD_SHOW, id);
        area(name)["ActData"] = 2;
        ctx.data["ActData"] = c;
        op(VQD_CLOSE, c);
        EXPECT_FALSE(data(c).Exists());
        EXPECT_FALSE(lists(name, c));
        EXPECT_EQ(static_cast<int32_t>(ctx.data["ActData"]), b);
        area(name)["ActData"] = 0;
        ctx.data["ActData"] = a;
        op(VQD_CLOSE, a);
        EXPECT_EQ(static_cast<int32_t>(ctx.data["ActData"]), b);
    }
}

// An entry that holds only drawing options (no "ID") names no data: the
// active data becomes none, not 0, which a reader would take for the data
// first in the list.
TEST_F(AreasTest, ClosingTheActiveDataBesideAnEntryWithoutAnIdLeavesNoActiveData) {
    makeArea("A1", "Spectrum");
    ctx.data["ActArea"] = Key("A1");
    const int32_t a = newSpectrum(4), b = newSpectrum(4);
    for (int32_t id : {a, b}) op(VQD_SHOW, id);
    area("A1")["Datas"][a]["ID"].Remove(1);
    area("A1")["Datas"][a]["Color"] = 0xFF;
    area("A1")["ActData"] = 0;
    ctx.data["ActData"] = b;
    op(VQD_CLOSE, b);
    EXPECT_EQ(static_cast<int32_t>(ctx.data["ActData"]), -1);
    EXPECT_TRUE(data(a).Exists());
}

TEST_F(AreasTest, HideClearsActiveEntries) {
    makeArea("A1", "Spectrum");
    const int32_t id = newSpectrum(4);
    op(VQD_SHOW, id);
    ctx.data["ActData"] = id;
    ctx.data["ActData1"] = id;
    ctx.data["ActDataType"][Key("Spectrum")] = id;
    op(VQD_HIDE, id);
    EXPECT_FALSE(lists("A1", id));
    EXPECT_EQ(static_cast<int32_t>(ctx.data["ActData"]), -1);
    EXPECT_EQ(static_cast<int32_t>(ctx.data["ActData1"]), -1);
    EXPECT_EQ(static_cast<int32_t>(ctx.data["ActDataType"][Key("Spectrum")]), -1);
}

TEST_F(AreasTest, RedrawCountsUpEveryAreaShowingTheData) {
    makeArea("A1", "Spectrum");
    makeArea("M", "Map");
    const int32_t id = newSpectrum(4);
    op(VQD_SHOW, id);
    op(VQD_REDRAW, id, nullptr, 1);
    op(VQD_REDRAW, id, nullptr, 1);
    EXPECT_EQ(static_cast<int32_t>(area("A1")["Redraw"]), 2);
    EXPECT_EQ(static_cast<int32_t>(area("M")["Redraw"]), 0);
}

// What the store asks of the graph areas' windows and layout undo.
class AreaHostProbe : public IVQDocumentHost {
public:
    std::vector<int32_t> dropped, broughtForward;
    std::vector<int32_t> visible;
    void DropAreaBackUp(int32_t areaKey, const VQDataContext&) override {
        dropped.push_back(areaKey);
    }
    void BringWindowForward(int32_t window) override { broughtForward.push_back(window); }
    bool WindowVisible(int32_t window) override {
        return std::find(visible.begin(), visible.end(), window) != visible.end();
    }
};

// An area of another subtype, or of another type than the one asked for,
// does not list the data; a newly listed entry drops its area's layout
// undo (a second show does not); closing drops it in every area listing the
// data. With code 12 a window is brought forward only when none of the
// areas' windows is on screen.
TEST_F(AreasTest, ShowingPicksAreasByTypeAndSubtypeAndFindsTheirWindows) {
    AreaHostProbe probe;
    docs = std::make_unique<CVQDocuments>(&probe);
    makeArea("A1", "Spectrum");
    area("A1")["Temp"]["Hwnd"] = 11;
    makeArea("A2", "Spectrum");
    area("A2")["SubType"] = 5;
    area("A2")["Temp"]["Hwnd"] = 12;
    makeArea("A3", "Spectrum");
    area("A3")["SubType"] = 7;
    area("A3")["Temp"]["Hwnd"] = 13;
    makeArea("M", "Map");
    const int32_t id = newSpectrum(4);
    data(id)["SubType"] = 5;

    op(VQD_SHOW_ACTIVE, id);
    EXPECT_TRUE(lists("A1", id));
    EXPECT_TRUE(lists("A2", id));
    EXPECT_FALSE(lists("A3", id));
    EXPECT_FALSE(lists("M", id));
    EXPECT_EQ(probe.dropped, (std::vector<int32_t>{Key("A1"), Key("A2")}));
    EXPECT_EQ(probe.broughtForward, std::vector<int32_t>{11});

    probe.dropped.clear();
    probe.broughtForward.clear();
    probe.visible = {12};
    op(VQD_SHOW_ACTIVE, id);
    EXPECT_TRUE(probe.dropped.empty());
    EXPECT_TRUE(probe.broughtForward.empty());

    // A type given in place of the data's own.
    op(VQD_SHOW, id, nullptr, Key("Map"));
    EXPECT_TRUE(lists("M", id));
    EXPECT_EQ(probe.dropped, std::vector<int32_t>{Key("M")});

    probe.dropped.clear();
    op(VQD_CLOSE, id);
    EXPECT_EQ(probe.dropped, (std::vector<int32_t>{Key("A1"), Key("A2"), Key("M")}));
    for (const char* name : {"A1", "A2", "M"}) EXPECT_FALSE(lists(name, id)) << name;
    docs = std::make_unique<CVQDocuments>();  // the probe goes with this test
}

// A data no area shows goes to the first free custom area, which takes the
// type asked for (or the data's own "Type" node) and, for an axis of the
// type "X", bit 0 of its "Style".
TEST_F(AreasTest, ACustomAreaTakesTheTypeAndMarksAnXAxis) {
    const int32_t plain = newData(), xy = newData();
    data(plain)["Type"] = "Odd";
    data(xy)["Type"] = "Odd";
    data(xy)["Matrix"]["Axis"][1]["Type"] = "X";
    op(VQD_SHOW, plain, nullptr, Key("Other"));
    op(VQD_SHOW, xy);
    EXPECT_TRUE(lists("CustAr0", plain));
    EXPECT_EQ(static_cast<int32_t>(area("CustAr0")["Type"]), Key("Other"));
    EXPECT_EQ(static_cast<int32_t>(area("CustAr0")["Style"]) & 1, 0);
    EXPECT_TRUE(lists("CustAr1", xy));
    EXPECT_EQ(area("CustAr1")["Type"].GetKind() & VQ_KIND_MASK, VQ_TEXT);
    EXPECT_EQ(static_cast<int32_t>(area("CustAr1")["Type"]), Key("Odd"));
    EXPECT_EQ(static_cast<int32_t>(area("CustAr1")["Style"]) & 1, 1);
}

}  // namespace
