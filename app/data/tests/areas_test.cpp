#include <gtest/gtest.h>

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

TEST_F(AreasTest, ClosingTheActiveDataMovesTheActiveDataOn) {
    makeArea("A1", "Spectrum");
    ctx.data["ActArea"] = Key("A1");
    const int32_t a = newSpectrum(4), b = newSpectrum(4), c = newSpectrum(4);
    for (int32_t id : {a, b, c}) op(VQD_SHOW, id);
    area("A1")["ActData"] = 2;
    ctx.data["ActData"] = c;
    op(VQD_CLOSE, c);
    EXPECT_FALSE(data(c).Exists());
    EXPECT_FALSE(lists("A1", c));
    EXPECT_EQ(static_cast<int32_t>(ctx.data["ActData"]), b);
    area("A1")["ActData"] = 0;
    ctx.data["ActData"] = a;
    op(VQD_CLOSE, a);
    EXPECT_EQ(static_cast<int32_t>(ctx.data["ActData"]), b);
}

TEST_F(AreasTest, HideClearsActiveEntries) {
    makeArea("A1", "Spectrum");
    const int32_t id = newSpectrum(4);
    op(VQD_SHOW, id);
    ctx.data["ActData1"] = id;
    ctx.data["ActDataType"][Key("Spectrum")] = id;
    op(VQD_HIDE, id);
    EXPECT_FALSE(lists("A1", id));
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

}  // namespace
