#include <bit>
#include <vector>

#include "app/core/tree/tests/tree_test_support.h"
#include "sdk/vq_matrix_access.h"

namespace {

class TreeMatrixAccess : public TreeTest {
protected:
    // Four lines of three points, line L holding L * 10 + i.
    void SetUp() override {
        TreeTest::SetUp();
        float* data = nullptr;
        values = root["doc"]["Values"];
        values.Call(VQ_FLOAT, &data, 12, VQT_NEW_BLOCK);
        for (int i = 0; i < 12; ++i) data[i] = float(i / 3 * 10 + i % 3);
        values.Release(data, VQT_NEW_BLOCK);
    }
    float* Open() {
        float* d = nullptr;
        values.Call(0, &d, 0, VQT_GET_BLOCK);
        return d;
    }
    void Table(const char* name, int32_t kind, std::initializer_list<int32_t> entries) {
        uint8_t* data = nullptr;
        root["doc"][name].Call(kind, &data, int32_t(entries.size()), VQT_NEW_BLOCK);
        int i = 0;
        for (int32_t e : entries) {
            if (kind == VQ_INT)
                reinterpret_cast<int32_t*>(data)[i++] = e;
            else
                data[i++] = uint8_t(e);
        }
        root["doc"][name].Release(data, VQT_NEW_BLOCK);
    }
    CVQVar values;
};

TEST_F(TreeMatrixAccess, RealTableSkipsLinesNotStored) {
    Table("Real", VQ_BYTES, {0x0D});  // lines 0, 2 and 3 are stored
    CVQVar real = root["doc"]["Real"];
    int32_t points = 3, total = 4, stored = -1, flags = 0;
    {
        CVQMatrixAccess access(&values, Open(), VQT_GET_BLOCK, VQ_FLOAT, &points, nullptr, &real);
        float* line = access.GetLine(3, nullptr, nullptr, 3, &total, &stored, &flags);
        ASSERT_TRUE(line);
        EXPECT_EQ(stored, 2);
        EXPECT_EQ(line[1], 21.0f);
        line = access.GetLine(1, nullptr, nullptr, 3, &total, &stored, &flags);
        ASSERT_TRUE(line);
        EXPECT_EQ(flags & 1, 1);
        EXPECT_EQ(line[0], 0.0f);
    }
    // every block access was given back: the table can be removed and freed
    root["doc"].Remove(1);
}

// A "Real" table of many runs of bytes: each present line reads the stored
// line that counts the lines present before it, in any order of the reads,
// the first and the last of them included.
TEST_F(TreeMatrixAccess, ARealTableOfManyBytesCountsThePresentLinesBeforeEachLine) {
    constexpr int32_t kBytes = 300;
    std::vector<int32_t> pattern(kBytes);
    int32_t present = 0;
    for (int32_t b = 0; b < kBytes; ++b) {
        pattern[size_t(b)] = (b * 37 + 11) & 0xFF;
        present += std::popcount(unsigned(pattern[size_t(b)]));
    }
    uint8_t* bits = nullptr;
    root["doc"]["Real"].Call(VQ_BYTES, &bits, kBytes, VQT_NEW_BLOCK);
    for (int32_t b = 0; b < kBytes; ++b) bits[b] = uint8_t(pattern[size_t(b)]);
    root["doc"]["Real"].Release(bits, VQT_NEW_BLOCK);
    float* data = nullptr;
    CVQVar stored = root["doc"]["Stored"];
    stored.Call(VQ_FLOAT, &data, present, VQT_NEW_BLOCK);
    for (int32_t i = 0; i < present; ++i) data[i] = float(i);
    stored.Release(data, VQT_NEW_BLOCK);

    auto isSet = [&](int32_t n) { return pattern[size_t(n / 8)] >> (n % 8) & 1; };
    std::vector<int32_t> lines;
    for (int32_t n = kBytes * 8 - 1; n >= 0; --n)  // last line first, then every line before
        if (isSet(n)) lines.push_back(n);
    CVQVar real = root["doc"]["Real"];
    float* block = nullptr;
    stored.Call(0, &block, 0, VQT_GET_BLOCK);
    int32_t points = 1, total = kBytes * 8;
    CVQMatrixAccess access(&stored, block, VQT_GET_BLOCK, VQ_FLOAT, &points, nullptr, &real);
    for (int32_t n : lines) {
        int32_t before = 0;
        for (int32_t i = 0; i < n; ++i) before += isSet(i);
        int32_t index = -1, flags = 0;
        const float* line = access.GetLine(n, nullptr, nullptr, 1, &total, &index, &flags);
        ASSERT_TRUE(line) << n;
        EXPECT_EQ(index, before) << n;
        EXPECT_EQ(line[0], float(before)) << n;
    }
    EXPECT_EQ(lines.size(), size_t(present));
}

// Lines of doubles, integers and bytes are read as floats through the same
// tables; a writing access gets none (its floats could not be written back),
// and a line past the block's end is no line.
TEST_F(TreeMatrixAccess, LinesOfOtherNumbersAreReadAsFloats) {
    Table("LookUp", VQ_INT, {3, 0, 1});
    CVQVar lookUp = root["doc"]["LookUp"];
    for (const int32_t kind : {VQ_DOUBLE, VQ_INT, VQ_BYTES}) {
        CVQVar numbers = root["doc"]["Numbers"];
        void* block = nullptr;
        numbers.Call(kind, &block, 9, VQT_NEW_BLOCK);
        for (int i = 0; i < 9; ++i) {
            const int v = i / 3 * 10 + i % 3;
            if (kind == VQ_DOUBLE) static_cast<double*>(block)[i] = v + 0.5;
            if (kind == VQ_INT) static_cast<int32_t*>(block)[i] = v;
            if (kind == VQ_BYTES) static_cast<uint8_t*>(block)[i] = uint8_t(v);
        }
        numbers.Release(block, VQT_NEW_BLOCK);
        const float half = kind == VQ_DOUBLE ? 0.5f : 0.0f;
        for (const int32_t code : {VQT_GET_BLOCK, VQT_EDIT_BLOCK}) {
            void* opened = nullptr;
            numbers.Call(0, &opened, 0, code);
            int32_t points = 3, total = 3, flags = 0;
            CVQMatrixAccess access(&numbers, static_cast<float*>(opened), code, kind, &points,
                                   nullptr, nullptr, &lookUp);
            const float* line = access.GetLine(0, nullptr, nullptr, 3, &total, nullptr, &flags);
            if (code != VQT_GET_BLOCK) {
                EXPECT_EQ(line, nullptr) << kind;
                continue;
            }
            ASSERT_TRUE(line) << kind;
            EXPECT_EQ(line[0], 20.0f + half) << kind;
            EXPECT_EQ(line[2], 22.0f + half) << kind;
            line = access.GetLine(1, nullptr, nullptr, 3, &total, nullptr, &flags);
            ASSERT_TRUE(line) << kind;
            EXPECT_EQ(flags & 1, 1) << kind;  // absent
            EXPECT_EQ(access.GetLine(2, nullptr, nullptr, 3, &total, nullptr, &flags)[1],
                      1.0f + half)
                << kind;
            // A line longer than the rest of the block is not read past its end.
            int32_t all = 3;
            EXPECT_EQ(access.GetLine(0, nullptr, nullptr, 4, &all, nullptr, &flags), nullptr)
                << kind;
        }
        numbers.Remove(1);
    }
}

TEST_F(TreeMatrixAccess, LookUpReplacesTheLineCount) {
    Table("LookUp", VQ_INT, {4, 0, 1, 9, 2});
    CVQVar lookUp = root["doc"]["LookUp"];
    int32_t points = 3, total = 4, flags = 0;
    CVQMatrixAccess access(&values, Open(), VQT_GET_BLOCK, VQ_FLOAT, &points, nullptr, nullptr,
                           &lookUp);
    float* line = access.GetLine(0, nullptr, nullptr, 3, &total, nullptr, &flags);
    EXPECT_EQ(total, 5);
    ASSERT_TRUE(line);
    EXPECT_EQ(line[0], 30.0f);
    EXPECT_EQ(access.GetLine(1, nullptr, nullptr, 3, &total, nullptr, &flags)[0], 0.0f);
    EXPECT_EQ(flags & 1, 1);
    EXPECT_EQ(access.GetLine(3, nullptr, nullptr, 3, &total, nullptr, &flags), nullptr);  // beyond
}

// A caller that asks for the stored lines themselves gets line n as stored,
// and its line count stays its own.
TEST_F(TreeMatrixAccess, NoLookUpFlagReadsTheStoredLine) {
    Table("LookUp", VQ_INT, {4, 0, 1, 9, 2});
    CVQVar lookUp = root["doc"]["LookUp"];
    int32_t points = 3, total = 4, stored = -1;
    CVQMatrixAccess access(&values, Open(), VQT_GET_BLOCK, VQ_FLOAT, &points, nullptr, nullptr,
                           &lookUp);
    for (int32_t n : {0, 1, 3}) {
        int32_t flags = VQMA_NO_LOOKUP;
        float* line = access.GetLine(n, nullptr, nullptr, 3, &total, &stored, &flags);
        ASSERT_TRUE(line) << n;
        EXPECT_EQ(line[0], float(n * 10)) << n;
        EXPECT_EQ(stored, n);
        EXPECT_EQ(flags & 1, 0) << n;
        EXPECT_EQ(total, 4);
    }
}

TEST_F(TreeMatrixAccess, LookUpOfAnotherKindIsNotReadAsIntegers) {
    Table("LookUp", VQ_BYTES, {2, 1, 3});
    CVQVar lookUp = root["doc"]["LookUp"];
    int32_t points = 3, total = 4, stored = -1, flags = 0;
    {
        CVQMatrixAccess access(&values, Open(), VQT_GET_BLOCK, VQ_FLOAT, &points, nullptr, nullptr,
                               &lookUp);
        float* line = access.GetLine(2, nullptr, nullptr, 3, &total, &stored, &flags);
        ASSERT_TRUE(line);
        EXPECT_EQ(total, 4);  // the count is not replaced
        EXPECT_EQ(stored, 2);
        EXPECT_EQ(line[0], 20.0f);
    }
    root["doc"].Remove(1);  // the table's block access was given back
}

TEST_F(TreeMatrixAccess, NegativeLookUpEntryGivesAnAbsentLine) {
    Table("LookUp", VQ_INT, {2, -5, 1});
    CVQVar lookUp = root["doc"]["LookUp"];
    int32_t points = 3, total = 4, flags = 0;
    CVQMatrixAccess access(&values, Open(), VQT_GET_BLOCK, VQ_FLOAT, &points, nullptr, nullptr,
                           &lookUp);
    float* line = access.GetLine(1, nullptr, nullptr, 3, &total, nullptr, &flags);
    ASSERT_TRUE(line);
    EXPECT_EQ(flags & 1, 1);
    EXPECT_EQ(line[0], 0.0f);
    EXPECT_EQ(access.GetLine(2, nullptr, nullptr, 3, &total, nullptr, &flags)[1], 1.0f);
}

// The three tables in their order: the "Mask" decides whether a logical line
// is there, the "Real" table which stored row it has, and the "LookUp" table,
// indexed by that row, where it is kept; a look-up past the caller's lines
// is no line at all.
TEST_F(TreeMatrixAccess, MaskRealAndLookUpApplyInTurn) {
    Table("Mask", VQ_BYTES, {0x3D});  // lines 0, 2, 3, 4 and 5
    Table("Real", VQ_BYTES, {0x3B});  // lines 0, 1, 3, 4 and 5 stored, as rows 0 to 4
    Table("LookUp", VQ_INT, {4, 1, 0, 2, 5});
    CVQVar mask = root["doc"]["Mask"], real = root["doc"]["Real"], lookUp = root["doc"]["LookUp"];
    int32_t points = 3, total = 4;
    {
        CVQMatrixAccess access(&values, Open(), VQT_GET_BLOCK, VQ_FLOAT, &points, &mask, &real,
                               &lookUp);
        const struct {
            int32_t n;
            bool exists, zero;
            float first;
        } cases[] = {
            {0, true, false, 30.0f},  // row 0, looked up as line 3
            {1, true, true, 0.0f},    // not in the mask
            {2, true, true, 0.0f},    // not stored
            {3, true, true, 0.0f},    // row 2, a look-up entry of 0
            {4, true, false, 10.0f},  // row 3, looked up as line 1
            {5, false, false, 0.0f},  // row 4, looked up past the caller's four lines
            {6, true, true, 0.0f},    // past the mask
        };
        for (const auto& c : cases) {
            int32_t flags = 0;
            const float* line = access.GetLine(c.n, nullptr, nullptr, 3, &total, nullptr, &flags);
            ASSERT_EQ(line != nullptr, c.exists) << c.n;
            if (!line) continue;
            EXPECT_EQ(flags & 1, c.zero ? 1 : 0) << c.n;
            EXPECT_EQ(line[0], c.first) << c.n;
        }
        EXPECT_EQ(total, 5);  // the look-up's count
    }
    root["doc"].Remove(1);  // every table's block access was given back
}

TEST_F(TreeMatrixAccess, ModifiedBufferedLineIsWrittenBack) {
    uint8_t* gray = nullptr;
    CVQVar image = root["doc"]["Image"];
    image.Call(VQ_GRAY, &gray, 6, VQT_NEW_BLOCK);
    int32_t points = 3, total = 2, flags = 0;
    {
        CVQMatrixAccess access(&image, reinterpret_cast<float*>(gray), VQT_NEW_BLOCK, VQ_GRAY,
                               &points);
        float* line = access.GetLine(1, nullptr, nullptr, 3, &total, nullptr, &flags);
        ASSERT_TRUE(line);
        line[2] = 200.0f;
    }
    uint8_t* check = nullptr;
    image.Call(0, &check, 0, VQT_GET_BLOCK);
    EXPECT_EQ(check[5], 200);
    image.Release(check, VQT_GET_BLOCK);
}

}  // namespace

namespace {

// The selected-lines form: n counts the lines of the "Mask" (here 2 and 5 of
// eight) or the present lines of the "Real" table; without it a cleared line
// is a zeroed buffer, not a missing one.
TEST_F(TreeMatrixAccess, SelectedLinesCountTheMaskOrThePresentLines) {
    float* data = nullptr;
    values.Call(VQ_FLOAT, &data, 24, VQT_NEW_BLOCK);
    for (int i = 0; i < 24; ++i) data[i] = float(i / 3 * 10 + i % 3);
    values.Release(data, VQT_NEW_BLOCK);
    Table("Mask", VQ_BYTES, {0x24});
    CVQVar mask = root["doc"]["Mask"];
    int32_t points = 3, total = 8, index = -1, flags = VQMA_COMPACT;
    {
        CVQMatrixAccess access(&values, Open(), VQT_GET_BLOCK, VQ_FLOAT, &points, &mask);
        struct Case {
            int32_t n;
            float first;  // -1: no line
        };
        for (const Case c : {Case{0, 20.0f}, Case{1, 50.0f}, Case{2, -1.0f}, Case{-1, -1.0f}}) {
            SCOPED_TRACE(c.n);
            const float* line = access.GetLine(c.n, &index, nullptr, 3, &total, nullptr, &flags);
            if (c.first < 0) {
                EXPECT_EQ(line, nullptr);
                continue;
            }
            ASSERT_TRUE(line);
            EXPECT_EQ(line[0], c.first);
            EXPECT_EQ(index, int32_t(c.first) / 10);
            EXPECT_EQ(flags, VQMA_COMPACT);  // the mode stays for the next line; no marker
        }
        // A selected line at or beyond the caller's line count is none.
        int32_t five = 5;
        EXPECT_EQ(access.GetLine(1, nullptr, nullptr, 3, &five, nullptr, &flags), nullptr);
        // Without the flag, the cleared line 1 is a zeroed line with the marker.
        flags = 0;
        const float* zero = access.GetLine(1, nullptr, nullptr, 3, &total, nullptr, &flags);
        ASSERT_TRUE(zero);
        EXPECT_EQ(zero[0], 0.0f);
        EXPECT_EQ(flags & 1, 1);
    }
    root["doc"]["Mask"].Remove(1);
    Table("Real", VQ_BYTES, {0x0D});  // lines 0, 2 and 3 are present, stored as rows 0 .. 2
    CVQVar real = root["doc"]["Real"];
    {
        CVQMatrixAccess access(&values, Open(), VQT_GET_BLOCK, VQ_FLOAT, &points, nullptr, &real);
        int32_t selectable = 0;
        flags = VQMA_COMPACT;
        const float* line = access.GetLine(1, &index, &selectable, 3, &total, nullptr, &flags);
        ASSERT_TRUE(line);
        EXPECT_EQ(line[0], 10.0f);  // stored row 1
        EXPECT_EQ(index, 2);        // the second present line
        EXPECT_EQ(selectable, 3);
        EXPECT_EQ(access.GetLine(3, &index, &selectable, 3, &total, nullptr, &flags), nullptr);
    }
    root["doc"].Remove(1);
}

// With both a "Mask" and a "Real" table the selected lines are those in
// both, each read from its stored row, and their count is what the caller is
// told; a "Mask" alone gives the count of its lines.
TEST_F(TreeMatrixAccess, SelectedLinesOfAMaskAndARealTableAreThoseInBoth) {
    Table("Mask", VQ_BYTES, {0x0E});  // lines 1 to 3 selected
    Table("Real", VQ_BYTES, {0x0B});  // lines 0, 1 and 3 stored as rows 0 .. 2
    CVQVar mask = root["doc"]["Mask"], real = root["doc"]["Real"];
    int32_t points = 3, total = 4;
    {
        CVQMatrixAccess access(&values, Open(), VQT_GET_BLOCK, VQ_FLOAT, &points, &mask, &real);
        struct Case {
            int32_t n, line;
            float first;  // the stored row's first value; -1: no line
        };
        for (const Case c : {Case{0, 1, 10.0f}, Case{1, 3, 20.0f}, Case{2, -1, -1.0f}}) {
            SCOPED_TRACE(c.n);
            int32_t index = -1, stored = -1, selected = 0, flags = VQMA_COMPACT;
            const float* line = access.GetLine(c.n, &index, &selected, 3, &total, &stored, &flags);
            if (c.first < 0) {
                EXPECT_EQ(line, nullptr);
                continue;
            }
            ASSERT_TRUE(line);
            EXPECT_EQ(index, c.line);
            EXPECT_EQ(stored, int32_t(c.first) / 10);
            EXPECT_EQ(line[0], c.first);
            EXPECT_EQ(selected, 2);
        }
    }
    root["doc"]["Real"].Remove(1);
    {
        CVQMatrixAccess access(&values, Open(), VQT_GET_BLOCK, VQ_FLOAT, &points, &mask);
        int32_t selected = 0, flags = VQMA_COMPACT;
        ASSERT_TRUE(access.GetLine(0, nullptr, &selected, 3, &total, nullptr, &flags));
        EXPECT_EQ(selected, 3);
    }
    root["doc"].Remove(1);
}

}  // namespace

namespace {

// "Mask" and "Real" tables may be blocks of 32-bit words (bit n of word
// n / 32): every bit the block holds counts, not only those of its first
// bytes. Here lines 2 and 20 of 24 are selected in one word.
TEST_F(TreeMatrixAccess, AMaskOfWordsCoversEveryLineItsWordsHold) {
    float* data = nullptr;
    values.Call(VQ_FLOAT, &data, 72, VQT_NEW_BLOCK);
    for (int i = 0; i < 72; ++i) data[i] = float(i / 3 * 10 + i % 3);
    values.Release(data, VQT_NEW_BLOCK);
    Table("Mask", VQ_INT, {(1 << 20) | (1 << 2)});
    CVQVar mask = root["doc"]["Mask"];
    int32_t points = 3, total = 24, index = -1, selectable = 0;
    CVQMatrixAccess access(&values, Open(), VQT_GET_BLOCK, VQ_FLOAT, &points, &mask);
    int32_t flags = 0;
    const float* line = access.GetLine(20, nullptr, nullptr, 3, &total, nullptr, &flags);
    ASSERT_TRUE(line);
    EXPECT_EQ(line[0], 200.0f);
    EXPECT_EQ(flags & 1, 0);
    flags = VQMA_COMPACT;
    line = access.GetLine(1, &index, &selectable, 3, &total, nullptr, &flags);
    ASSERT_TRUE(line);
    EXPECT_EQ(line[0], 200.0f);
    EXPECT_EQ(index, 20);
    EXPECT_EQ(selectable, 2);
}

}  // namespace
