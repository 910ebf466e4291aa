// The data matrix: shape, rows, axes, limits, nearest point and storage.

#include <cstring>

#include "formats/ZMBDataMatrix/data_matrix.h"
#include "formats/common/zmb_archive.h"
#include "zmb_test_host.h"

namespace {

TEST(DataMatrix, AllocateGivesTheShapeAndNoRowUntilWritten) {
    CZMBDataMatrix m(nullptr);
    const int32_t sizes[] = {2, 2, 3};
    ASSERT_EQ(m.Allocate(3, sizes, ZMB_FLOAT, -1), S_OK);
    int32_t n = 0, type = 0, filled = 9, user = 0;
    const int32_t* got = nullptr;
    ASSERT_EQ(m.GetShape(&n, &got, &type, &filled, &user), S_OK);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(std::vector<int32_t>(got, got + 3), std::vector<int32_t>({2, 2, 3}));
    EXPECT_EQ(type, ZMB_FLOAT);
    EXPECT_EQ(filled, 0);
    EXPECT_EQ(user, -1);
    void* row = nullptr;
    EXPECT_EQ(m.GetRow(0, &row, nullptr, ZMB_FLOAT), E_FAIL);
    EXPECT_EQ(m.Allocate(1, sizes, 11, -1), E_FAIL);
}

TEST(DataMatrix, SetRowCutsToTheRowAndRaisesFilled) {
    CZMBDataMatrix m(nullptr);
    const int32_t sizes[] = {2, 3};
    m.Allocate(2, sizes, ZMB_FLOAT, -1);
    const float source[] = {1, 2, 3, 4, 5};
    ASSERT_EQ(m.SetRow(1, source, 5, 1, ZMB_FLOAT), S_OK);
    int32_t filled = 0;
    m.GetShape(nullptr, nullptr, nullptr, &filled, nullptr);
    EXPECT_EQ(filled, 6);
    float v = 0;
    m.GetValue(4, &v, ZMB_FLOAT);
    EXPECT_EQ(v, 1);
    m.GetValue(5, &v, ZMB_FLOAT);
    EXPECT_EQ(v, 2);
    // A row read in another type comes converted.
    void* data = nullptr;
    int32_t count = 0;
    ASSERT_EQ(m.GetRow(1, &data, &count, ZMB_INT16), S_OK);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(static_cast<int16_t*>(data)[2], 2);
}

TEST(DataMatrix, AxesDefaultsLimitsAndNearestPoint) {
    CZMBDataMatrix m(nullptr);
    const int32_t size = 101;
    m.Allocate(1, &size, ZMB_FLOAT, -1);
    const char *name = nullptr, *shortName = nullptr, *unit = nullptr;
    m.GetAxis(0, nullptr, nullptr, &name, &shortName, &unit, 0, nullptr);
    EXPECT_STREQ(name, "Points");
    EXPECT_STREQ(unit, "Index");
    m.GetAxis(1, nullptr, nullptr, &name, &shortName, &unit, 0, nullptr);
    EXPECT_STREQ(name, "Intensity");
    EXPECT_STREQ(shortName, "Intens");
    EXPECT_STREQ(unit, "a.u.");
    EXPECT_EQ(m.GetAxis(0, nullptr, nullptr, nullptr, nullptr, nullptr, 1, nullptr), E_FAIL);

    const float first = 100, last = 200;
    ASSERT_EQ(m.SetLimits(0, &first, &last, 0, 8), S_OK);
    float v = 0;
    m.GetAxisValue(0, 50, &v, 0, 8);
    EXPECT_FLOAT_EQ(v, 150);
    const float wanted = 149.6f;
    int32_t index = -1;
    float at = 0;
    ASSERT_EQ(m.FindNearest(0, &wanted, &index, &at, nullptr, 0, 8), S_OK);
    EXPECT_EQ(index, 50);
    EXPECT_FLOAT_EQ(at, 150);
}

TEST(DataMatrix, ByteIntensityLimitsAndOversizedRequests) {
    CZMBDataMatrix bytes(nullptr);
    const int32_t sizes[] = {0};
    bytes.Allocate(1, sizes, ZMB_UINT8, -1);
    float lo = -1, hi = -1;
    ASSERT_EQ(bytes.GetLimits(1, &lo, &hi, 0, 8), S_OK);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 255);

    ZMBTestHost host;
    CZMBDataMatrix big(&host);
    const int32_t huge[] = {65536, 65536};
    EXPECT_EQ(big.Allocate(2, huge, ZMB_UINT8, -1), E_FAIL);
    const std::vector<std::string> messages = host.TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Data size is too big\n4 294 967 296 bytes");

    // The message names bytes, not elements, for wider elements too.
    EXPECT_EQ(big.Allocate(2, huge, ZMB_FLOAT, -1), E_FAIL);
    const std::vector<std::string> floats = host.TakeMessages();
    ASSERT_EQ(floats.size(), 1u);
    EXPECT_EQ(floats[0], "Data size is too big\n17 179 869 184 bytes");
}

// The user word takes at most 4 bytes whatever the count, a count so large
// that four times it overflows included; leading sizes must not be negative.
TEST(DataMatrix, TheUserWordAndLeadingDimensionsTakeOnlyWhatFits) {
    CZMBDataMatrix m(nullptr);
    const int32_t size = 3;
    m.Allocate(1, &size, ZMB_FLOAT, -1);
    const struct {
        int32_t count;
        int32_t expected;
    } cases[] = {{3, 0x11223344}, {1, 0x11223344}, {0x7FFFFFFF, 0x11223344}, {0, 0}, {-1, 0}};
    for (const auto& c : cases) {
        int32_t zero[2] = {0, 0};
        m.Command(4, zero, 1);
        int32_t in[2] = {0x11223344, 0x55667788};
        ASSERT_EQ(m.Command(4, in, c.count), S_OK);
        int32_t out[2] = {0, 0};
        ASSERT_EQ(m.Command(5, out, 1), S_OK);
        EXPECT_EQ(out[0], c.expected) << c.count;
        EXPECT_EQ(out[1], 0) << c.count;
    }

    int32_t lead[] = {2, -1};
    EXPECT_EQ(m.Command(1, lead, 2), E_FAIL);
    int32_t n = 0;
    const int32_t* sizes = nullptr;
    ASSERT_EQ(m.GetShape(&n, &sizes, nullptr, nullptr, nullptr), S_OK);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(sizes[0], 3);
    ASSERT_EQ(m.Command(1, lead, 1), S_OK);
    ASSERT_EQ(m.GetShape(&n, &sizes, nullptr, nullptr, nullptr), S_OK);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(sizes[0], 2);
    EXPECT_EQ(sizes[1], 3);
}

// The first guess is the truncated linear estimate: a value less than one
// point below the first starts the walk at 0 and, on an axis that turns
// back, stays there; far below the first, it starts from the last point.
TEST(DataMatrix, TheNearestPointWalkStartsFromTheTruncatedEstimate) {
    CZMBDataMatrix m(nullptr);
    const int32_t size = 3;
    m.Allocate(1, &size, ZMB_FLOAT, -1);
    const float axis[] = {100, 150, 120};
    ASSERT_EQ(m.SetAxis(0, axis, 3, nullptr, nullptr, nullptr, 0, 8), S_OK);
    const struct {
        float value;
        int32_t index;
    } cases[] = {{99.9f, 0}, {60.0f, 2}, {119.0f, 2}};
    for (const auto& c : cases) {
        int32_t index = -1;
        ASSERT_EQ(m.FindNearest(0, &c.value, &index, nullptr, nullptr, 0, 8), S_OK);
        EXPECT_EQ(index, c.index) << c.value;
    }
}

TEST(DataMatrix, ConversionsWrapTruncateAndExtend) {
    struct Case {
        int32_t from;
        int64_t raw;
        double real;
        int32_t to;
        double expected;
    };
    const Case cases[] = {
        {ZMB_INT16, 300, 0, ZMB_UINT8, 44},        // low byte
        {ZMB_INT8, -1, 0, ZMB_INT32, -1},          // sign extension
        {ZMB_UINT8, 255, 0, ZMB_INT16, 255},       // zero extension
        {ZMB_FLOAT, 0, -2.7, ZMB_INT32, -2},       // truncation toward zero
        {ZMB_DOUBLE, 0, 0.1, ZMB_FLOAT, 0.1f},
    };
    for (const Case& c : cases) {
        uint8_t source[8] = {}, target[8] = {};
        if (c.from == ZMB_FLOAT) {
            const float f = static_cast<float>(c.real);
            std::memcpy(source, &f, 4);
        } else if (c.from == ZMB_DOUBLE) {
            std::memcpy(source, &c.real, 8);
        } else {
            std::memcpy(source, &c.raw, CZMBDataMatrix::ElementSize(c.from));
        }
        CZMBDataMatrix::ConvertElement(source, c.from, target, c.to);
        double got = 0;
        CZMBDataMatrix::ConvertElement(target, c.to, &got, ZMB_DOUBLE);
        EXPECT_DOUBLE_EQ(got, c.expected) << c.from << " -> " << c.to;
    }
}

TEST(DataMatrix, ExchangesCompactGrowAndResizeKeepElementsAndAxesInPlace) {
    CZMBDataMatrix map(nullptr);
    const int32_t sizes[] = {2, 3, 4};
    ASSERT_EQ(map.Allocate(3, sizes, ZMB_FLOAT, -1), S_OK);
    for (uint32_t i = 0; i < 24; ++i) {
        const float v = static_cast<float>(i);
        map.SetValue(i, &v, ZMB_FLOAT);
    }
    EXPECT_EQ(map.Command(0, nullptr, 0), E_FAIL);  // no x and y names yet
    const float x0 = 10, x1 = 20, y0 = 100, y1 = 300;
    map.SetAxis(0, nullptr, 0, nullptr, "X", nullptr, 0, 8);
    map.SetAxis(1, nullptr, 0, nullptr, "Y", nullptr, 0, 8);
    map.SetLimits(0, &x0, &x1, 0, 8);
    map.SetLimits(1, &y0, &y1, 0, 8);
    ASSERT_EQ(map.Command(0, nullptr, 0), S_OK);
    const int32_t* got = nullptr;
    map.GetShape(nullptr, &got, nullptr, nullptr, nullptr);
    EXPECT_EQ(std::vector<int32_t>(got, got + 3), std::vector<int32_t>({3, 2, 4}));
    for (int32_t i = 0; i < 2; ++i)
        for (int32_t j = 0; j < 3; ++j)
            for (int32_t k = 0; k < 4; ++k) {
                float v = -1;
                map.GetValue(static_cast<uint32_t>((j * 2 + i) * 4 + k), &v, ZMB_FLOAT);
                EXPECT_EQ(v, static_cast<float>((i * 3 + j) * 4 + k)) << i << j << k;
            }
    float first = 0, last = 0;
    map.GetLimits(0, &first, &last, 0, 8);
    EXPECT_EQ(first, 100);
    EXPECT_EQ(last, 300);
    const char* name = nullptr;
    map.GetAxis(0, nullptr, nullptr, nullptr, &name, nullptr, 0, nullptr);
    EXPECT_STREQ(name, "Y");  // names stay with their records
    EXPECT_EQ(map.Command(0, nullptr, 0), E_FAIL);

    // Rows written into a larger allocation: the first dimension is cut to
    // them and a linear axis keeps its spacing.
    CZMBDataMatrix rows(nullptr);
    const int32_t grown[] = {10, 2};
    rows.Allocate(2, grown, ZMB_FLOAT, -1);
    const float a0 = 0, a9 = 9;
    rows.SetLimits(0, &a0, &a9, 0, 8);
    const float row[] = {5, 6};
    for (uint32_t r = 0; r < 3; ++r) rows.SetRow(r, row, 2, 0, ZMB_FLOAT);
    ASSERT_EQ(rows.Compact(), S_OK);
    rows.GetShape(nullptr, &got, nullptr, nullptr, nullptr);
    EXPECT_EQ(got[0], 3);
    rows.GetLimits(0, &first, &last, 0, 8);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 2);
    EXPECT_EQ(rows.Grow(-3), E_FAIL);
    ASSERT_EQ(rows.Grow(2), S_OK);
    int32_t filled = 0;
    rows.GetShape(nullptr, &got, nullptr, &filled, nullptr);
    EXPECT_EQ(got[0], 5);
    EXPECT_EQ(filled, 6);
    float v = -1;
    rows.GetValue(5, &v, ZMB_FLOAT);
    EXPECT_EQ(v, 6);

    // Resizing the last dimension keeps the bytes' linear places.
    int32_t last_dim = -1;
    ASSERT_EQ(rows.Command(7, &last_dim, 3), S_OK);
    rows.GetShape(nullptr, &got, nullptr, &filled, nullptr);
    EXPECT_EQ(got[1], 3);
    EXPECT_EQ(filled, 15);
    rows.GetValue(3, &v, ZMB_FLOAT);
    EXPECT_EQ(v, 6);
    int32_t missing = 2;
    EXPECT_EQ(rows.Command(7, &missing, 3), E_FAIL);
}

TEST(DataMatrix, StorageKeepsValuesAxesAndTexts) {
    CZMBDataMatrix m(nullptr);
    const int32_t sizes[] = {2, 4};
    m.Allocate(2, sizes, ZMB_FLOAT, -1);
    const float row[] = {1.5f, -2, 3, 4};
    m.SetRow(0, row, 4, 0, ZMB_FLOAT);
    m.SetRow(1, row, 4, 0, ZMB_FLOAT);
    const float x[] = {10, 20, 25, 40};
    m.SetAxis(1, x, 4, "Raman shift", "Spectr", "1/cm", 0, 8);
    m.SetAxis(0, nullptr, 0, "Position", "X", "\xC2\xB5m", 0, 8);
    CZMBArchive out;
    ASSERT_EQ(m.Serialize(out), S_OK);

    CZMBDataMatrix back(nullptr);
    CZMBArchive in(out.Bytes());
    ASSERT_EQ(back.Serialize(in), S_OK);
    const float* values = nullptr;
    int32_t count = 0;
    const char *name = nullptr, *unit = nullptr;
    back.GetAxis(1, &values, &count, &name, nullptr, &unit, 0, nullptr);
    ASSERT_EQ(count, 4);
    EXPECT_EQ(std::vector<float>(values, values + 4), std::vector<float>(x, x + 4));
    EXPECT_STREQ(name, "Raman shift");
    back.GetAxis(0, nullptr, nullptr, nullptr, nullptr, &unit, 0, nullptr);
    EXPECT_STREQ(unit, "\xC2\xB5m");
    float v = 0;
    back.GetValue(5, &v, ZMB_FLOAT);
    EXPECT_EQ(v, -2);

    // Every cut of the record is refused and leaves the object as it was.
    for (size_t cut = 0; cut < out.Size(); cut += 7) {
        std::vector<uint8_t> bytes(out.Bytes().begin(), out.Bytes().begin() + cut);
        CZMBArchive damaged(bytes);
        EXPECT_EQ(back.Serialize(damaged), E_FAIL) << cut;
    }
    int32_t n = 0;
    back.GetShape(&n, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(n, 2);
}

// A matrix cut to the rows written keeps its whole block, and is stored with
// it: read back it has the cut shape and the rows it held.
TEST(DataMatrix, ACompactedMatrixIsReadBackWithItsRows) {
    CZMBDataMatrix m(nullptr);
    const int32_t sizes[] = {10, 3};
    m.Allocate(2, sizes, ZMB_FLOAT, -1);
    const float row[] = {1, 2, 3};
    for (uint32_t r = 0; r < 4; ++r) m.SetRow(r, row, 3, 0, ZMB_FLOAT);
    ASSERT_EQ(m.Compact(), S_OK);
    CZMBArchive out;
    ASSERT_EQ(m.Serialize(out), S_OK);

    CZMBDataMatrix back(nullptr);
    CZMBArchive in(out.Bytes());
    ASSERT_EQ(back.Serialize(in), S_OK);
    int32_t n = 0, filled = 0;
    const int32_t* got = nullptr;
    back.GetShape(&n, &got, nullptr, &filled, nullptr);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(got[0], 4);
    EXPECT_EQ(filled, 12);
    float v = 0;
    EXPECT_EQ(back.GetValue(11, &v, ZMB_FLOAT), S_OK);
    EXPECT_EQ(v, 3);
}

}  // namespace

// Explicit axis values are the caller's: growing or resizing a dimension
// keeps them where they were, and cutting the rows keeps every linear axis
// of the first dimension spaced as before, a second axis too.
TEST(DataMatrix, GrowResizeAndCompactKeepTheAxesOfTheFirstDimension) {
    CZMBDataMatrix m(nullptr);
    const int32_t sizes[] = {3, 2};
    ASSERT_EQ(m.Allocate(2, sizes, ZMB_FLOAT, -1), S_OK);
    const float times[] = {0.5f, 1.5f, 4.0f};
    ASSERT_EQ(m.SetAxis(0, times, 3, "Time", "t", "s", 0, 8), S_OK);
    auto values = [&](int32_t dim) {
        const float* v = nullptr;
        int32_t count = 0;
        m.GetAxis(dim, &v, &count, nullptr, nullptr, nullptr, 0, nullptr);
        return std::vector<float>(v, v + count);
    };
    ASSERT_EQ(m.Grow(2), S_OK);
    EXPECT_EQ(values(0), (std::vector<float>{0.5f, 1.5f, 4.0f, 0, 0}));
    int32_t first_dim = 0;
    ASSERT_EQ(m.Command(7, &first_dim, 4), S_OK);
    EXPECT_EQ(values(0), (std::vector<float>{0.5f, 1.5f, 4.0f, 0}));

    // A second linear axis of the first dimension, the main one left linear
    // without a record of its own.
    CZMBDataMatrix rows(nullptr);
    const int32_t grown[] = {10, 2};
    rows.Allocate(2, grown, ZMB_FLOAT, -1);
    const float from = 0, to = 90;
    ASSERT_EQ(rows.SetLimits(0, &from, &to, 1, 8), S_OK);
    const float row[] = {5, 6};
    for (uint32_t r = 0; r < 4; ++r) rows.SetRow(r, row, 2, 0, ZMB_FLOAT);
    ASSERT_EQ(rows.Compact(), S_OK);
    float v = -1;
    ASSERT_EQ(rows.GetAxisValue(0, 3, &v, 1, 8), S_OK);
    EXPECT_EQ(v, 30);  // 10 per row, as before the cut

    // The nearest point's data value is an element written, never one past them.
    float data = -1;
    int32_t index = -1;
    const float wanted = 100;
    ASSERT_EQ(rows.FindNearest(0, &wanted, &index, nullptr, &data, 1, 8), S_OK);
    EXPECT_EQ(index, 3);
    EXPECT_EQ(data, 6);  // linear index 3: the second element of row 1
    CZMBDataMatrix empty(nullptr);
    empty.Allocate(2, grown, ZMB_FLOAT, -1);
    data = -1;
    ASSERT_EQ(empty.FindNearest(0, &wanted, &index, nullptr, &data, 0, 8), S_OK);
    EXPECT_EQ(data, -1);
}

namespace {

// A matrix whose block is longer than its shape or ends inside its last row:
// a single dimension cut to the values written, and a block of 6.5 floats
// read from a file for a shape of 2 x 3.
void CutSpectrum(CZMBDataMatrix& m) {
    const int32_t sizes[] = {10};
    m.Allocate(1, sizes, ZMB_FLOAT, -1);
    const float v = 7;
    m.SetValue(3, &v, ZMB_FLOAT);
    m.Compact();  // the spectrum is 4 long, its block still 10
}

void OddBlock(CZMBDataMatrix& m) {
    CZMBArchive out;
    out.WriteI32(0);
    out.WriteI32(ZMB_FLOAT);
    out.WriteI32(-1);
    out.WriteI32(0);
    out.WriteCount(2);
    out.WriteU32(2);
    out.WriteU32(3);
    const std::vector<uint8_t> bytes(26, 0);
    out.WriteCount(static_cast<uint32_t>(bytes.size()));
    out.WriteBytes(bytes.data(), bytes.size());
    for (int i = 0; i < 7; ++i) out.WriteCount(0);  // no axis records
    CZMBArchive in(out.Bytes());
    EXPECT_EQ(m.Serialize(in), S_OK);
}

}  // namespace

// Writes stop at the end of the block: a row that runs past it keeps the
// elements inside, and an element only partly inside is no element.
TEST(DataMatrix, RowsAndValuesStayInsideTheBlock) {
    struct Case {
        const char* name;
        void (*make)(CZMBDataMatrix&);
        uint32_t row, start;
        int32_t filled;  // after writing 4 values from start
        uint32_t lastWhole;
    } cases[] = {
        {"cut spectrum", &CutSpectrum, 2, 0, 10, 9},   // row 2 = elements 8..11
        {"odd block", &OddBlock, 1, 0, 6, 5},           // elements 3..5 whole, 6 half
        {"odd block, late start", &OddBlock, 2, 0, -1, 5},
    };
    const float source[] = {1, 2, 3, 4};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CZMBDataMatrix m(nullptr);
        c.make(m);
        const HRESULT written = m.SetRow(c.row, source, 4, c.start, ZMB_FLOAT);
        int32_t filled = 0;
        m.GetShape(nullptr, nullptr, nullptr, &filled, nullptr);
        if (c.filled < 0) {
            EXPECT_EQ(written, E_FAIL) << "no element of the row lies inside the block";
        } else {
            EXPECT_EQ(written, S_OK);
            EXPECT_EQ(filled, c.filled);
        }
        float v = 0;
        EXPECT_EQ(m.SetValue(c.lastWhole, &v, ZMB_FLOAT), S_OK);
        EXPECT_EQ(m.SetValue(c.lastWhole + 1, &v, ZMB_FLOAT), E_FAIL);
        EXPECT_EQ(m.GetValue(c.lastWhole + 1, &v, ZMB_FLOAT), E_FAIL);
    }
}

// A slice runs along one dimension with the others fixed; slices are
// numbered in row-major order over the other dimensions.
TEST(DataMatrix, SlicesRunAlongTheirDimension) {
    CZMBDataMatrix m(nullptr);
    const int32_t sizes[] = {2, 3, 4};
    ASSERT_EQ(m.Allocate(3, sizes, ZMB_INT16, -1), S_OK);
    for (uint32_t i = 0; i < 24; ++i) {
        const int16_t v = static_cast<int16_t>(i);
        ASSERT_EQ(m.SetValue(i, &v, ZMB_INT16), S_OK);
    }
    const struct {
        int32_t dim;
        uint32_t slice;
        std::vector<float> expected;
    } cases[] = {
        {0, 0, {0, 12}},         {0, 5, {5, 17}},          {0, 11, {11, 23}},
        {1, 0, {0, 4, 8}},       {1, 4, {12, 16, 20}},     {1, 7, {15, 19, 23}},
        {2, 0, {0, 1, 2, 3}},    {2, 5, {20, 21, 22, 23}},
    };
    for (const auto& c : cases) {
        void* data = nullptr;
        int32_t count = 0;
        const int32_t spec = ZMB_SLICE * (c.dim + 1) + ZMB_FLOAT;
        ASSERT_EQ(m.GetRow(c.slice, &data, &count, spec), S_OK) << c.dim << "/" << c.slice;
        const float* got = static_cast<const float*>(data);
        EXPECT_EQ(std::vector<float>(got, got + count), c.expected) << c.dim << "/" << c.slice;
    }
    // Past the last slice, or along a dimension that does not exist.
    EXPECT_EQ(m.GetRow(12, nullptr, nullptr, ZMB_SLICE + ZMB_FLOAT), E_FAIL);
    EXPECT_EQ(m.GetRow(0, nullptr, nullptr, ZMB_SLICE * 4 + ZMB_FLOAT), E_FAIL);

    // Writing a slice from its second element on converts into place.
    const float column[] = {-1, -2, -3};
    ASSERT_EQ(m.SetRow(6, column, 3, 1, ZMB_SLICE * 2 + ZMB_FLOAT), S_OK);  // (1, *, 2)
    const std::pair<uint32_t, int16_t> written[] = {{14, 14}, {18, -1}, {22, -2}};
    for (const auto& [index, value] : written) {
        int16_t v = 0;
        ASSERT_EQ(m.GetValue(index, &v, ZMB_INT16), S_OK);
        EXPECT_EQ(v, value) << index;
    }
}

// The data's minimum and maximum are cached until the data changes: a
// write, or a shape change that drops elements.
TEST(DataMatrix, DataLimitsFollowTheElementsWritten) {
    CZMBDataMatrix m(nullptr);
    const int32_t sizes[] = {3, 2};
    ASSERT_EQ(m.Allocate(2, sizes, ZMB_INT8, -1), S_OK);
    const int8_t row0[] = {5, -3}, row1[] = {7, 2}, row2[] = {-9, 40};
    m.SetRow(0, row0, 2, 0, ZMB_INT8);
    m.SetRow(1, row1, 2, 0, ZMB_INT8);
    float lo = 0, hi = 0;
    ASSERT_EQ(m.GetLimits(2, &lo, &hi, 0, 8), S_OK);
    EXPECT_EQ(lo, -3);
    EXPECT_EQ(hi, 7);
    m.SetRow(2, row2, 2, 0, ZMB_INT8);
    ASSERT_EQ(m.GetLimits(-1 + 3, &lo, &hi, 0, 8), S_OK);
    EXPECT_EQ(lo, -9);
    EXPECT_EQ(hi, 40);
    const int8_t big = 100;
    m.SetValue(1, &big, ZMB_INT8);
    m.GetLimits(2, &lo, &hi, 0, 8);
    EXPECT_EQ(hi, 100);
    EXPECT_EQ(m.GetLimits(2, &lo, &hi, 1, 8), E_FAIL);  // the intensity has one axis

    // Dropping the last row drops its elements from the limits.
    ASSERT_EQ(m.Grow(-1), S_OK);
    ASSERT_EQ(m.GetLimits(2, &lo, &hi, 0, 8), S_OK);
    EXPECT_EQ(lo, 2);
    EXPECT_EQ(hi, 100);
    // So does a dimension made shorter: elements 0..2 remain (5, 100, 7).
    int32_t last = 1;
    ASSERT_EQ(m.Command(7, &last, 1), S_OK);
    ASSERT_EQ(m.GetLimits(2, &lo, &hi, 0, 8), S_OK);
    EXPECT_EQ(lo, 5);
    EXPECT_EQ(hi, 100);
}

// A row edited in place through the pointer GetRow gave is only recorded.
TEST(DataMatrix, ARowEditedInPlaceIsRecorded) {
    CZMBDataMatrix m(nullptr);
    const int32_t sizes[] = {2, 3};
    m.Allocate(2, sizes, ZMB_FLOAT, -1);
    const float source[] = {1, 2, 3};
    m.SetRow(0, source, 3, 0, ZMB_FLOAT);
    m.SetRow(1, source, 3, 0, ZMB_FLOAT);
    float lo = 0, hi = 0;
    m.GetLimits(2, &lo, &hi, 0, 8);
    void* data = nullptr;
    ASSERT_EQ(m.GetRow(1, &data, nullptr, ZMB_FLOAT), S_OK);
    static_cast<float*>(data)[2] = 50;
    ASSERT_EQ(m.SetRow(1, data, 3, 0, ZMB_FLOAT), S_OK);
    float v = 0;
    m.GetValue(5, &v, ZMB_FLOAT);
    EXPECT_EQ(v, 50);
    m.GetLimits(2, &lo, &hi, 0, 8);
    EXPECT_EQ(hi, 50);
}

// A shape change whose element count does not fit in 64 bits is refused
// and leaves the shape and the data as they were.
TEST(DataMatrix, ShapeChangesTooLargeToCountAreRefused) {
    struct Case {
        const char* name;
        std::vector<int32_t> sizes;
        HRESULT (*change)(CZMBDataMatrix&);
    } cases[] = {
        {"leading dimensions", {3},
         [](CZMBDataMatrix& m) {
             int32_t lead[] = {65536, 65536, 65536, 65536};
             return m.Command(1, lead, 4);
         }},
        {"resized dimension", {0, 65536, 65536, 65536},
         [](CZMBDataMatrix& m) {
             int32_t dim = 0;
             return m.Command(7, &dim, 65536);
         }},
        {"grown first dimension", {0, 65536, 65536, 65536, 65536},
         [](CZMBDataMatrix& m) { return m.Grow(1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CZMBDataMatrix m(nullptr);
        ASSERT_EQ(m.Allocate(static_cast<uint32_t>(c.sizes.size()), c.sizes.data(), ZMB_UINT8, -1),
                  S_OK);
        const uint8_t v = 7;
        const bool hasData = c.sizes[0] > 0;
        if (hasData) {
            ASSERT_EQ(m.SetValue(2, &v, ZMB_UINT8), S_OK);
        }
        EXPECT_EQ(c.change(m), E_FAIL);
        int32_t n = 0;
        const int32_t* sizes = nullptr;
        EXPECT_EQ(m.GetShape(&n, &sizes, nullptr, nullptr, nullptr), S_OK);
        EXPECT_EQ(std::vector<int32_t>(sizes, sizes + n), c.sizes);
        if (hasData) {
            uint8_t got = 0;
            EXPECT_EQ(m.GetValue(2, &got, ZMB_UINT8), S_OK);
            EXPECT_EQ(got, 7);
        }
    }
}
