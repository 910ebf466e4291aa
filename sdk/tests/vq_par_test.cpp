#include <gtest/gtest.h>

#include <cstring>

#include "sdk/vq_par.h"

namespace {

TEST(NamedParameters, MissingNameReadsTheClosingRecord) {
    CVQParList list("Mode", CVQPar(2), "Size", CVQPar(1.5));
    ASSERT_EQ(list.m_nCount, 3);
    const CVQPar expo = list.GetParam("Expo");
    EXPECT_EQ(expo.m_nKey, 0);
    EXPECT_EQ(expo.m_nKind, 0);
    EXPECT_EQ(expo.m_dValue, 0.0);
    EXPECT_EQ(list.GetParam("size").GetDouble(), 1.5);  // keys fold case
}

TEST(NamedParameters, FirstOfTwoEqualNamesWins) {
    CVQParList list("Mode", CVQPar(1), "Mode", CVQPar(2), "Other", CVQPar(3));
    EXPECT_EQ(list.m_nCount, 4);
    EXPECT_EQ(list.GetParam("Mode").GetInt(), 1);
}

TEST(NamedParameters, GetDataPointsAtTheValueOrTheCallersData) {
    CVQPar value(2.5);
    EXPECT_EQ(value.m_nKind, VQ_DOUBLE);
    EXPECT_EQ(value.GetData(), static_cast<void*>(value.m_aValue));
    int32_t callers = 9;
    CVQPar pointer = CVQPar::ByPointer(VQ_INT, &callers);
    EXPECT_EQ(pointer.m_nKind, VQ_INT | VQ_BLOCK_FLAG);
    EXPECT_EQ(pointer.GetData(), &callers);
    CVQParList list("DataID", pointer);
    *static_cast<int32_t*>(list.GetParam("DataID").GetData()) = 4097;  // a callee writes back
    EXPECT_EQ(callers, 4097);
}

TEST(NamedParameters, EmptyAndKeyedLists) {
    CVQParList empty;
    ASSERT_EQ(empty.m_nCount, 1);
    EXPECT_EQ(empty.m_pData[0].m_nKey, 0);
    EXPECT_EQ(empty.m_pData[0].m_nKind, 0);
    EXPECT_EQ(empty.GetParam("Mode").m_nKind, 0);
    CVQParList keyed;
    CVQPar* first = keyed.SetKeyed(0x12345678, CVQPar(7));
    ASSERT_TRUE(first);
    EXPECT_EQ(keyed.m_nCount, 2);
    EXPECT_EQ(first->m_nKey, 0x12345678);
    EXPECT_EQ(keyed.m_pData[1].m_nKind, 0);
}

// A built list holds one record per name, in order, each with the name's key
// and the value's kind and value, then an all-zero closing record that the
// count includes.
TEST(NamedParameters, BuiltListsHoldTheirValuesInOrderAndAClosingRecord) {
    const CVQParList one("DataID", CVQPar(7));
    ASSERT_EQ(one.m_nCount, 2);
    EXPECT_EQ(one.m_pData[0].m_nKey, static_cast<int32_t>(GetHash("DataID")));
    EXPECT_EQ(one.m_pData[0].m_nKind, CVQPar(7).m_nKind);
    EXPECT_EQ(one.GetParam("DataID").m_nKind, CVQPar(7).m_nKind);
    const CVQPar zero{};
    EXPECT_EQ(std::memcmp(&one.m_pData[1], &zero, sizeof zero), 0);

    double x = 0;
    const char* names[] = {"ExpType", "Mode", "DataID", "IndexX", "IndexY", "Name", "SizeX", "SizeY"};
    const CVQParList eight(names[0], CVQPar(1), names[1], CVQPar(2), names[2], CVQPar(3), names[3], CVQPar(4),
                           names[4], CVQPar(5), names[5], CVQPar(static_cast<void*>(&x)), names[6], CVQPar(7),
                           names[7], CVQPar(8));
    ASSERT_EQ(eight.m_nCount, 9);
    for (int32_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(eight.m_pData[i].m_nKey, static_cast<int32_t>(GetHash(names[i])));
        if (i == 5) {
            EXPECT_EQ(eight.m_pData[i].m_pValue, &x) << "the caller's data by address";
        } else {
            const CVQPar value(i + 1);
            EXPECT_EQ(eight.m_pData[i].m_nKind, value.m_nKind);
            EXPECT_EQ(std::memcmp(eight.m_pData[i].m_aValue, value.m_aValue, sizeof value.m_aValue), 0);
        }
    }
    EXPECT_EQ(std::memcmp(&eight.m_pData[8], &zero, sizeof zero), 0);
}

TEST(NamedParameters, ListWithoutArrayIsSafeToSearch) {
    CVQParList list;
    list.Clear();
    EXPECT_EQ(list.m_nCount, 0);
    EXPECT_EQ(list.GetParam("Mode").m_nKind, 0);
}

TEST(NamedParameters, ValueFromHalves) {
    const CVQPar par = CVQPar::FromHalves(VQ_DOUBLE, 0, 0x40040000);  // 2.5
    EXPECT_EQ(par.GetDouble(), 2.5);
    EXPECT_EQ(CVQPar::FromHalves(VQ_INT, -7, 0).GetInt(), -7);
}

}  // namespace

namespace {

// A value of one kind read as another: integers and reals are converted, texts,
// blocks and a missing pointer read as 0, an untyped pointer as the type asked.
TEST(NamedParameters, AValueOfAnotherKindIsConvertedOrReadAsZero) {
    int32_t callersInt = 6;
    double callersReal = 7.75;
    double callersHuge = 1e12;
    char text[16] = "abcdefghijklmno";
    struct Case {
        const char* what;
        CVQPar par;
        int32_t asInt;
        double asReal;
    };
    const Case cases[] = {
        {"integer", CVQPar(3), 3, 3.0},
        {"real", CVQPar(2.9), 2, 2.9},
        {"negative real", CVQPar(-2.9), -2, -2.9},
        {"real past 32 bits", CVQPar(5e10), 2147483647, 5e10},
        {"integer by address", CVQPar::ByPointer(VQ_INT, &callersInt), 6, 6.0},
        {"real by address", CVQPar::ByPointer(VQ_DOUBLE, &callersReal), 7, 7.75},
        {"huge real by address", CVQPar::ByPointer(VQ_DOUBLE, &callersHuge), 2147483647, 1e12},
        {"untyped pointer to a real", CVQPar(static_cast<void*>(&callersReal)), 0, 7.75},  // 7.75: low half 0
        {"null pointer", CVQPar::ByPointer(VQ_INT, nullptr), 0, 0.0},
        {"null real pointer", CVQPar::ByPointer(VQ_DOUBLE, nullptr), 0, 0.0},
        {"text by address", CVQPar::ByPointer(VQ_TEXT, text), 0, 0.0},
        {"missing", CVQPar(), 0, 0.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.par.GetInt(), c.asInt) << c.what;
        EXPECT_EQ(c.par.GetDouble(), c.asReal) << c.what;
        // A list's named integer reads the value the same way.
        CVQParList list("Value", c.par);
        EXPECT_EQ(ParamInt(&list, "Value"), c.asInt) << c.what;
    }
}

}  // namespace
