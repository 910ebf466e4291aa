// The error list under "Info"/"Temp": its lines, its prefixes, its 33-entry
// limit, its type bits and the removal of a source.

#include <gtest/gtest.h>

#include "app/core/messages/error_list.h"
#include "app/core/messages/tests/message_test_support.h"

namespace {

struct ErrorList : ::testing::Test {
    VQMessageWorld world;
    CVQVar temp = world.Temp();

    void Report(const char* source, int32_t id, const char* message, uint32_t flags = 0) {
        world.root.ReportError(source, id, message, 0, 0, world.Gui(), flags);
    }
};

}  // namespace

TEST_F(ErrorList, FortyReportsKeepThirtyOneWithTheTenthFirst) {
    for (int32_t i = 1; i <= 40; ++i) Report("Fitter", i, "diverged");
    EXPECT_EQ(static_cast<int32_t>(temp["ErrCount"]), 40);
    EXPECT_EQ(temp["Error"].GetSize(), 31);
    EXPECT_EQ(temp["ErrFull"].GetSize(), 31);
    EXPECT_EQ(TextOf(temp["ErrFull"][0]), "10. Fitter diverged ID=10 (E)");
    EXPECT_EQ(TextOf(temp["ErrFull"][30]), "40. Fitter diverged ID=40 (E)");
    EXPECT_EQ(static_cast<int32_t>(temp["ErrNumb"]), 30);
}

TEST_F(ErrorList, TheListReachesThirtyThreeBeforeItDropsThree) {
    for (int32_t i = 1; i <= 33; ++i) Report("Fitter", i, "x");
    EXPECT_EQ(temp["Error"].GetSize(), 33);
    Report("Fitter", 34, "x");
    EXPECT_EQ(temp["Error"].GetSize(), 31);
    EXPECT_EQ(TextOf(temp["ErrFull"][0]), "4. Fitter x ID=4 (E)");
}

TEST(ErrorListText, PrefixesAndLines) {
    struct Case {
        const char* source;
        bool warning;
        const char* prefixed;
    };
    const Case cases[] = {
        {"Fitter", false, "Error : Fitter"},
        {"Fitter Error", false, "Fitter Error"},
        {"Fitter Error", true, "Warning : Fitter Error"},
        {"Stage Warning", true, "Stage Warning"},
        {nullptr, false, "Error : ?"},
        {nullptr, true, "Warning : ?"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VQPrefixedErrorSource(c.source, c.warning), c.prefixed) << c.prefixed;
    EXPECT_EQ(VQErrorLine(7, nullptr, nullptr, -3, true), "7. ? ? ID=-3 (W)");
    EXPECT_EQ(VQErrorLine(1, "CVQStage::Move", "Limit", 12, false),
              "1. CVQStage::Move Limit ID=12 (E)");
}

TEST_F(ErrorList, EntriesKeepThePrefixAndTheLineKeepsThePlainSource) {
    Report("Laser", 3, "Interlock open", VQE_WARNING);
    EXPECT_EQ(TextOf(temp["Error"][0]), "Warning : Laser");
    EXPECT_EQ(TextOf(temp["ErrFull"][0]), "1. Laser Interlock open ID=3 (W)");
}

TEST_F(ErrorList, TypeBitsTellWhatWasReportedAndWhatCameLast) {
    Report("A", 1, "x");
    EXPECT_EQ(static_cast<int32_t>(temp["ErrType"]), 0x5);
    Report("B", 2, "y", VQE_WARNING);
    EXPECT_EQ(static_cast<int32_t>(temp["ErrType"]), 0x1 | 0x2 | 0x8);
    Report("C", 3, "z");
    EXPECT_EQ(static_cast<int32_t>(temp["ErrType"]), 0x1 | 0x2 | 0x4);
}

TEST_F(ErrorList, RemovingASourceDropsAllItsEntriesFromBothLists) {
    Report("Stage", 1, "a");
    Report("Laser", 2, "b");
    Report("Stage", 3, "c");
    Report("Stage", 0, nullptr, VQE_REMOVE);
    ASSERT_EQ(temp["Error"].GetSize(), 1);
    EXPECT_EQ(TextOf(temp["Error"][0]), "Error : Laser");
    EXPECT_EQ(TextOf(temp["ErrFull"][0]), "2. Laser b ID=2 (E)");
    EXPECT_EQ(temp["ErrFull"].GetSize(), 1);
    EXPECT_EQ(static_cast<int32_t>(temp["ErrCount"]), 4);
}

TEST_F(ErrorList, ANullContextReportsIntoTheGuiContext) {
    world.root.ReportError("Filer", 9, "Disk full", 0, 0, nullptr, 0);
    EXPECT_EQ(TextOf(temp["ErrFull"][0]), "1. Filer Disk full ID=9 (E)");
}
