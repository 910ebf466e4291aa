#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/core/tree/tests/tree_test_support.h"
#include "app/core/tree/tree_files.h"
#include "app/core/tree/tree_paging.h"
#include "app/core/tree/tree_storage.h"
#include "platform/os/files.h"

namespace {

class TreePaging : public TreeTest {
protected:
    VQBlockHeader* Header(const CVQVar& path) {
        VQResolution where;
        if (!tree->Resolve(path, false, 0, where)) return nullptr;
        return BlockHeaderOf(*where.pNode);
    }
    bool Paged(const CVQVar& path) { return VQPagingStore::Instance().IsPaged(Header(path)); }

    // Writes value(i) into every element through line access under code.
    template <typename Value>
    void WriteLines(const CVQVar& path, int32_t code, int32_t count, int32_t points, Value value,
                    int32_t dims = 1, int32_t rows = 0) {
        float* block = nullptr;
        const int32_t got = code == VQT_NEW_BLOCK_PAGED ? path.Call(VQ_FLOAT, &block, count, code)
                                                        : path.Call(0, &block, 0, code);
        ASSERT_EQ(got, count);
        VQVectorAccess a = Access(block, code, count, points, dims, rows);
        for (int32_t line = 0; line < count / points; ++line) {
            a.nLine = line;
            ASSERT_EQ(path.Call(0, nullptr, 0, VQT_READ_VECTOR, &a), points);
            for (int32_t i = 0; i < points; ++i) a.pBuffer[i] = value(line, i);
        }
        a.nFlags |= VQV_END;
        path.Call(0, nullptr, 0, VQT_READ_VECTOR, &a);
        path.Release(block, code);
    }

    static VQVectorAccess Access(float* block, int32_t code, int32_t count, int32_t points,
                                 int32_t dims, int32_t rows) {
        return FloatLines(block, code, count, points, dims == 2 ? rows : 0);
    }

    // Writes `from` into the store file `name` and reads it back as
    // root[into]; false when either file cannot be opened.
    bool StoreAndReadBack(const CVQVar& from, const std::string& name, const char* into) {
        auto& storage = VQTreeStorage::Instance();
        VQStorageFile* out = storage.OpenFile(name, VQS_WRITE);
        if (!out) return false;
        from.Call(0, nullptr, 0, VQT_WRITE_STORE, out);
        const bool copied = storage.ProcessCopies();
        storage.Close(out);
        VQStorageFile* in = storage.OpenFile(name, VQS_READ);
        if (!copied || !in) return false;
        storage.Seek(in, int64_t(VQ_FILE_PATH_SIZE), 0);
        root[into].Call(0, nullptr, 0, VQT_READ_STORE, in);
        storage.Close(in);
        return true;
    }
};

constexpr int32_t kCount = 200000;
float valueOf(int32_t line, int32_t i) {
    return float(line) * 1000.0f + float(i);
}

TEST_F(TreePaging, ExactlyOnePageStaysInMemory) {
    float* block = nullptr;
    root["a"].Call(VQ_FLOAT, &block, 65536, VQT_NEW_BLOCK_PAGED);
    root["a"].Release(block, VQT_NEW_BLOCK_PAGED);
    EXPECT_FALSE(Paged(root["a"]));
    root["b"].Call(VQ_FLOAT, &block, 200000, VQT_NEW_BLOCK_PAGED);
    EXPECT_TRUE(Paged(root["b"]));
    // one page of 65,536 floats plus the header, whatever the allocator rounds up to
    // (a whole block would need 800 kB)
    EXPECT_LT(malloc_usable_size(Header(root["b"])), 262152u + 8192u);
    root["b"].Release(block, VQT_NEW_BLOCK_PAGED);
}

TEST_F(TreePaging, LinesBeyondTheFirstPageGoToThePageFileAndReadBack) {
    WriteLines(root["v"], VQT_NEW_BLOCK_PAGED, kCount, 1000, valueOf);
    ASSERT_TRUE(Paged(root["v"]));
    EXPECT_TRUE(VQPagingStore::Instance().HasPageFile(Header(root["v"])));
    // read back line-wise without paging in
    float* block = nullptr;
    ASSERT_EQ(root["v"].Call(0, &block, 0, VQT_GET_BLOCK_PAGED), kCount);
    VQVectorAccess a = Access(block, VQT_GET_BLOCK_PAGED, kCount, 1000, 1, 0);
    for (int32_t line : {0, 65, 66, 150, 199}) {
        a.nLine = line;
        ASSERT_EQ(root["v"].Call(0, nullptr, 0, VQT_READ_VECTOR, &a), 1000);
        EXPECT_EQ(a.pBuffer[0], valueOf(line, 0)) << line;
        EXPECT_EQ(a.pBuffer[999], valueOf(line, 999)) << line;
    }
    a.nFlags |= VQV_END;
    root["v"].Call(0, nullptr, 0, VQT_READ_VECTOR, &a);
    root["v"].Release(block, VQT_GET_BLOCK_PAGED);
    EXPECT_TRUE(Paged(root["v"]));
    // plain access brings it wholly into memory
    const std::vector<float> all = AllFloats(root["v"]);
    EXPECT_FALSE(Paged(root["v"]));
    for (int32_t k = 0; k < kCount; ++k)
        ASSERT_EQ(all[size_t(k)], valueOf(k / 1000, k % 1000)) << k;
}

TEST_F(TreePaging, OtherBlocksStayWhole) {
    float* block = nullptr;
    root["plain"].Call(VQ_FLOAT, &block, kCount, VQT_NEW_BLOCK);
    block[kCount - 1] = 5.0f;
    root["plain"].Release(block, VQT_NEW_BLOCK);
    int32_t* ints = nullptr;
    root["ints"].Call(VQ_INT, &ints, kCount, VQT_NEW_BLOCK_PAGED);
    ints[kCount - 1] = 7;  // whole in memory: ASan would see an overrun otherwise
    root["ints"].Release(ints, VQT_NEW_BLOCK_PAGED);
    EXPECT_FALSE(Paged(root["plain"]));
    EXPECT_FALSE(Paged(root["ints"]));
}

TEST_F(TreePaging, EditingACopyLeavesTheSourcePageAlone) {
    WriteLines(root["v"], VQT_NEW_BLOCK_PAGED, kCount, 1000, valueOf);
    root["w"].CopyFrom(root["v"]);
    WriteLines(root["w"], VQT_EDIT_BLOCK_PAGED, kCount, 1000,
               [](int32_t, int32_t) { return -1.0f; });
    EXPECT_TRUE(Paged(root["w"]));
    const std::vector<float> source = AllFloats(root["v"]);
    EXPECT_EQ(source[150123], valueOf(150, 123));
    EXPECT_EQ(AllFloats(root["w"])[150123], -1.0f);
}

TEST_F(TreePaging, WriteOnlyLinesAreNotReadFirst) {
    WriteLines(root["v"], VQT_NEW_BLOCK_PAGED, kCount, 1000, valueOf);
    float* block = nullptr;
    root["v"].Call(0, &block, 0, VQT_EDIT_BLOCK_PAGED2);
    VQVectorAccess a = Access(block, VQT_EDIT_BLOCK_PAGED2, kCount, 1000, 1, 0);
    a.nLine = 120;
    root["v"].Call(0, nullptr, 0, VQT_READ_VECTOR, &a);
    EXPECT_EQ(a.pBuffer[5], 0.0f);  // handed out without reading the page
    for (int i = 0; i < 1000; ++i) a.pBuffer[i] = 3.0f;
    a.nFlags |= VQV_END;
    root["v"].Call(0, nullptr, 0, VQT_READ_VECTOR, &a);
    root["v"].Release(block, VQT_EDIT_BLOCK_PAGED2);
    const std::vector<float> all = AllFloats(root["v"]);
    EXPECT_EQ(all[120 * 1000 + 5], 3.0f);
    EXPECT_EQ(all[121 * 1000 + 5], valueOf(121, 5));
}

// One element past the first page: the block keeps one page in memory and
// its last element in the page file.
TEST_F(TreePaging, OneElementPastThePageLivesInThePageFile) {
    constexpr int32_t count = 65537;
    WriteLines(root["v"], VQT_NEW_BLOCK_PAGED, count, count,
               [](int32_t, int32_t i) { return float(i) + 0.5f; });
    ASSERT_TRUE(Paged(root["v"]));
    EXPECT_TRUE(VQPagingStore::Instance().HasPageFile(Header(root["v"])));
    EXPECT_LT(malloc_usable_size(Header(root["v"])), 262152u + 8192u);
    const std::vector<float> all = AllFloats(root["v"]);
    ASSERT_EQ(all.size(), size_t(count));
    EXPECT_EQ(all[65535], 65535.5f);
    EXPECT_EQ(all[65536], 65536.5f);
    EXPECT_FALSE(Paged(root["v"]));
}

// Resizing a block in place keeps every element both sizes hold, whether it
// becomes paged, stays paged or leaves its page.
TEST_F(TreePaging, ResizingKeepsTheElementsBothSizesHold) {
    struct Case {
        const char* what;
        bool pagedBefore;
        int32_t before, code, after;
        bool pagedAfter;
    } cases[] = {
        {"unpaged grown with a paging code", false, 100000, VQT_NEW_BLOCK_PAGED, 200000, true},
        {"paged shrunk to one page", true, 200000, VQT_NEW_BLOCK_PAGED, 65536, false},
        {"paged shrunk, still paged", true, 200000, VQT_NEW_BLOCK_PAGED, 150000, true},
        {"paged grown", true, 100000, VQT_NEW_BLOCK_PAGED, 200000, true},
        {"paged resized without paging", true, 200000, VQT_NEW_BLOCK, 150000, false},
    };
    const auto value = [](int32_t k) { return float(k % 9973) + 1.0f; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        root["r"].Remove(1);
        if (c.pagedBefore) {
            WriteLines(root["r"], VQT_NEW_BLOCK_PAGED, c.before, c.before / 100,
                       [&](int32_t line, int32_t i) { return value(line * (c.before / 100) + i); });
        } else {
            float* block = nullptr;
            ASSERT_EQ(root["r"].Call(VQ_FLOAT, &block, c.before, VQT_NEW_BLOCK), c.before);
            for (int32_t k = 0; k < c.before; ++k) block[k] = value(k);
            root["r"].Release(block, VQT_NEW_BLOCK);
        }
        ASSERT_EQ(Paged(root["r"]), c.pagedBefore);
        float* block = nullptr;
        ASSERT_EQ(root["r"].Call(VQ_FLOAT, &block, c.after, c.code), c.after);
        root["r"].Release(block, c.code);
        EXPECT_EQ(Paged(root["r"]), c.pagedAfter);
        const std::vector<float> all = AllFloats(root["r"]);
        ASSERT_EQ(all.size(), size_t(c.after));
        const int32_t kept = std::min(c.before, c.after);
        int32_t wrong = 0, first = -1;
        for (int32_t k = 0; k < kept; ++k)
            if (all[size_t(k)] != value(k) && wrong++ == 0) first = k;
        EXPECT_EQ(wrong, 0) << "first at " << first;
    }
}

TEST_F(TreePaging, PointMajorMatrixLinesRoundTrip) {
    const int32_t rows = 500, points = 400;  // 200,000 floats, lines of a map
    WriteLines(root["m"], VQT_NEW_BLOCK_PAGED, rows * points, points, valueOf, 2, rows);
    ASSERT_TRUE(Paged(root["m"]));
    const std::vector<float> all = AllFloats(root["m"]);
    for (int32_t line = 0; line < rows; line += 37)
        for (int32_t i = 0; i < points; i += 13)
            ASSERT_EQ(all[size_t(line + rows * i)], valueOf(line, i)) << line << " " << i;
}

TEST_F(TreePaging, BinaryFileCarriesThePagedTail) {
    WriteLines(root["v"], VQT_NEW_BLOCK_PAGED, kCount, 1000, valueOf);
    ASSERT_NO_FATAL_FAILURE(CopyThroughFile(root["v"], root["copy"]));
    EXPECT_EQ(AllFloats(root["copy"])[199999], valueOf(199, 999));
}

TEST_F(TreePaging, StoreKeepsMatrixTailsInTheDataFile) {
    CVQVar values = root["doc"]["Axis"][0]["Values"];
    root["doc"]["Axis"][0]["Values"] = 0;  // "Axis"/0 exists
    WriteLines(values, VQT_NEW_BLOCK_PAGED, kCount, 1000, valueOf);
    root["doc"]["Title"] = "a document title";
    char name[] = "/tmp/kestrola-store-XXXXXX";
    close(mkstemp(name));
    auto& storage = VQTreeStorage::Instance();
    VQStorageFile* out = storage.OpenFile(name, VQS_WRITE);
    ASSERT_TRUE(out);
    root["doc"].Call(0, nullptr, 0, VQT_WRITE_STORE, out);
    ASSERT_TRUE(storage.ProcessCopies());
    storage.Close(out);

    VQStorageFile* in = storage.OpenFile(name, VQS_READ);
    ASSERT_TRUE(in);
    storage.Seek(in, int64_t(VQ_FILE_PATH_SIZE), 0);
    root["back"].Call(0, nullptr, 0, VQT_READ_STORE, in);
    storage.Close(in);
    CVQVar backValues = root["back"]["Axis"][0]["Values"];
    EXPECT_STREQ(root["back"]["Title"].GetString(), "a document title");
    ASSERT_TRUE(Paged(backValues));
    EXPECT_EQ(VQPagingStore::Instance().BorrowedFile(Header(backValues)), CanonicalFileName(name));
    // the data file is written again: its borrowed pages move out first
    VQStorageFile* again = storage.OpenFile(name, VQS_WRITE);
    storage.Close(again);
    EXPECT_EQ(VQPagingStore::Instance().BorrowedFile(Header(backValues)), "");
    const std::vector<float> all = AllFloats(backValues);
    for (int32_t k = 0; k < kCount; k += 997)
        ASSERT_EQ(all[size_t(k)], valueOf(k / 1000, k % 1000));
    std::remove(name);
}

// Editing a matrix whose tail lives in the data file it was read from moves
// the tail to a page file of its own first: the data file stays as written.
TEST_F(TreePaging, EditingABorrowedPageLeavesTheDataFileAsItWas) {
    CVQVar values = root["doc"]["Axis"][0]["Values"];
    root["doc"]["Axis"][0]["Values"] = 0;
    WriteLines(values, VQT_NEW_BLOCK_PAGED, kCount, 1000, valueOf);
    const std::string name = ScratchFile("kestrola-borrowed");
    auto& storage = VQTreeStorage::Instance();
    VQStorageFile* out = storage.OpenFile(name, VQS_WRITE);
    ASSERT_TRUE(out);
    root["doc"].Call(0, nullptr, 0, VQT_WRITE_STORE, out);
    ASSERT_TRUE(storage.ProcessCopies());
    storage.Close(out);
    std::string before;
    ASSERT_TRUE(kestrola::os::readWholeFile(name, before).ok());

    VQStorageFile* in = storage.OpenFile(name, VQS_READ);
    ASSERT_TRUE(in);
    storage.Seek(in, int64_t(VQ_FILE_PATH_SIZE), 0);
    root["back"].Call(0, nullptr, 0, VQT_READ_STORE, in);
    storage.Close(in);
    CVQVar back = root["back"]["Axis"][0]["Values"];
    ASSERT_EQ(VQPagingStore::Instance().BorrowedFile(Header(back)), CanonicalFileName(name));
    WriteLines(back, VQT_EDIT_BLOCK_PAGED, kCount, 1000, [](int32_t line, int32_t i) {
        return line == 150 ? -1.0f : valueOf(line, i);
    });
    EXPECT_TRUE(Paged(back));
    EXPECT_EQ(VQPagingStore::Instance().BorrowedFile(Header(back)), "");
    std::string after;
    ASSERT_TRUE(kestrola::os::readWholeFile(name, after).ok());
    EXPECT_TRUE(after == before) << "the data file changed";
    const std::vector<float> all = AllFloats(back);
    EXPECT_EQ(all[150 * 1000 + 7], -1.0f);
    EXPECT_EQ(all[149 * 1000 + 7], valueOf(149, 7));
    EXPECT_EQ(all[199999], valueOf(199, 999));
    std::remove(name.c_str());
}

// A matrix whose tail lives in the data file it was read from grows: the new
// elements read as zeros, never as the bytes that follow the block in that file.
TEST_F(TreePaging, GrowingABorrowedPageReadsZerosBeyondTheOldEnd) {
    CVQVar values = root["doc"]["Axis"][0]["Values"];
    root["doc"]["Axis"][0]["Values"] = 0;
    WriteLines(values, VQT_NEW_BLOCK_PAGED, kCount, 1000, valueOf);
    float* block = nullptr;
    root["doc"]["Z"].Call(VQ_FLOAT, &block, 4000, VQT_NEW_BLOCK);
    std::fill(block, block + 4000, 5.0f);  // lies right after the matrix in the file
    root["doc"]["Z"].Release(block, VQT_NEW_BLOCK);
    const std::string name = ScratchFile("kestrola-grow");
    ASSERT_TRUE(StoreAndReadBack(root["doc"], name, "back"));
    CVQVar back = root["back"]["Axis"][0]["Values"];
    ASSERT_FALSE(VQPagingStore::Instance().BorrowedFile(Header(back)).empty());

    ASSERT_EQ(back.Call(VQ_FLOAT, &block, kCount + 1000, VQT_NEW_BLOCK_PAGED), kCount + 1000);
    back.Release(block, VQT_NEW_BLOCK_PAGED);
    ASSERT_TRUE(Paged(back));
    // the grown block as a copy (its page copied in the background), as saved
    // through the storage and read back, and paged in where it is
    root["copy"].CopyFrom(back);
    float* edit = nullptr;
    root["copy"].Call(0, &edit, 0, VQT_EDIT_BLOCK_PAGED);
    root["copy"].Release(edit, VQT_EDIT_BLOCK_PAGED);
    ASSERT_TRUE(Paged(root["copy"]));
    const std::string saved = ScratchFile("kestrola-grow-saved");
    ASSERT_TRUE(StoreAndReadBack(root["back"], saved, "again"));
    for (const CVQVar& grown : {root["copy"], root["again"]["Axis"][0]["Values"], back}) {
        const std::vector<float> all = AllFloats(grown);
        ASSERT_EQ(all.size(), size_t(kCount + 1000));
        EXPECT_EQ(all[kCount - 1], valueOf(199, 999));
        for (int32_t k = kCount; k < kCount + 1000; ++k) ASSERT_EQ(all[size_t(k)], 0.0f) << k;
    }
    std::remove(name.c_str());
    std::remove(saved.c_str());
}

// The data file a document's matrix tail still lives in cannot be written
// while that tail cannot move to a page file of its own: the open fails and
// the document keeps its values.
TEST_F(TreePaging, ADataFileHoldingATailThatCannotMoveIsNotOpenedForWriting) {
    CVQVar values = root["doc"]["Axis"][0]["Values"];
    root["doc"]["Axis"][0]["Values"] = 0;
    WriteLines(values, VQT_NEW_BLOCK_PAGED, kCount, 1000, valueOf);
    const std::string name = ScratchFile("kestrola-busy");
    ASSERT_TRUE(StoreAndReadBack(root["doc"], name, "back"));
    auto& storage = VQTreeStorage::Instance();
    CVQVar back = root["back"]["Axis"][0]["Values"];
    ASSERT_FALSE(VQPagingStore::Instance().BorrowedFile(Header(back)).empty());

    kestrola::os::setTempBaseForTests("/nonexistent-kestrola-folder");
    VQStorageFile* refused = storage.OpenFile(name, VQS_WRITE);
    VQStorageFile* refusedToo = storage.Open(name, "r+");
    kestrola::os::setTempBaseForTests({});
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(refusedToo, nullptr);
    storage.Close(refused);
    storage.Close(refusedToo);
    const std::vector<float> all = AllFloats(back);
    ASSERT_EQ(all.size(), size_t(kCount));
    for (int32_t k = 0; k < kCount; k += 997)
        ASSERT_EQ(all[size_t(k)], valueOf(k / 1000, k % 1000)) << k;
    // once the tail is in memory the file may be written again
    VQStorageFile* now = storage.OpenFile(name, VQS_WRITE);
    EXPECT_NE(now, nullptr);
    storage.Close(now);
    std::remove(name.c_str());
}

TEST_F(TreePaging, StoreWritesTheZeroTailOfAPageNeverWritten) {
    float* block = nullptr;
    root["doc"]["v"].Call(VQ_FLOAT, &block, kCount, VQT_NEW_BLOCK_PAGED);
    block[7] = 7.0f;
    root["doc"]["v"].Release(block, VQT_NEW_BLOCK_PAGED);
    ASSERT_FALSE(VQPagingStore::Instance().HasPageFile(Header(root["doc"]["v"])));
    char name[] = "/tmp/kestrola-store-XXXXXX";
    close(mkstemp(name));
    auto& storage = VQTreeStorage::Instance();
    VQStorageFile* out = storage.OpenFile(name, VQS_WRITE);
    root["doc"].Call(0, nullptr, 0, VQT_WRITE_STORE, out);
    ASSERT_TRUE(storage.ProcessCopies());
    EXPECT_EQ(storage.GetLength(out), int64_t(VQ_FILE_PATH_SIZE + 24 + 24 + 4 * kCount));
    storage.Close(out);
    FILE* in = std::fopen(name, "rb");
    std::fseek(in, long(VQ_FILE_PATH_SIZE), SEEK_SET);
    root["back"].Call(0, nullptr, 0, VQT_READ_FILE, in);
    std::fclose(in);
    const std::vector<float> all = AllFloats(root["back"]["v"]);
    ASSERT_EQ(all.size(), size_t(kCount));
    EXPECT_EQ(all[7], 7.0f);
    EXPECT_EQ(all[kCount - 1], 0.0f);
    std::remove(name);
}

// The sub-tree goes to the data file through a temporary file: when none can
// be made, the store counts a write error, so the save says it failed rather
// than leave a file holding its path record alone.
TEST_F(TreePaging, StoreWithoutATemporaryFileCountsAWriteError) {
    root["doc"]["Title"] = "a document title";
    char name[] = "/tmp/kestrola-store-XXXXXX";
    close(mkstemp(name));
    auto& storage = VQTreeStorage::Instance();
    VQStorageFile* out = storage.OpenFile(name, VQS_WRITE);
    ASSERT_TRUE(out);
    const int32_t errors = TreeCounters().nWriteErrors;
    kestrola::os::setTempBaseForTests("/nonexistent-kestrola-folder");
    root["doc"].Call(0, nullptr, 0, VQT_WRITE_STORE, out);
    kestrola::os::setTempBaseForTests({});
    storage.ProcessCopies();
    storage.Close(out);
    EXPECT_GT(TreeCounters().nWriteErrors, errors);
    std::remove(name);
}

// Without a temporary folder no page file can be made: a block that would
// become paged stays whole in memory, never losing the values it holds.
TEST_F(TreePaging, WithoutAPageFileBlocksStayWholeAndKeepTheirValues) {
    const auto fill = [](const CVQVar& path) {
        float* block = nullptr;
        ASSERT_EQ(path.Call(VQ_FLOAT, &block, kCount, VQT_NEW_BLOCK), kCount);
        for (int32_t k = 0; k < kCount; ++k) block[k] = float(k);
        path.Release(block, VQT_NEW_BLOCK);
    };
    fill(root["own"]);    // private: resized where it lies
    fill(root["source"]);
    root["shared"].CopyFrom(root["source"]);  // shared: copied on write
    kestrola::os::setTempBaseForTests("/nonexistent-kestrola-folder");
    for (const char* name : {"own", "shared", "fresh"}) {
        SCOPED_TRACE(name);
        if (std::string(name) == "fresh") {
            WriteLines(root[name], VQT_NEW_BLOCK_PAGED, kCount, 1000,
                       [](int32_t line, int32_t i) { return float(line * 1000 + i); });
        } else {
            float* block = nullptr;
            ASSERT_EQ(root[name].Call(0, &block, 0, VQT_EDIT_BLOCK_PAGED), kCount);
            root[name].Release(block, VQT_EDIT_BLOCK_PAGED);
        }
        EXPECT_FALSE(Paged(root[name]));
        const std::vector<float> all = AllFloats(root[name]);
        ASSERT_EQ(all.size(), size_t(kCount));
        for (int32_t k : {0, 65535, 65536, 150123, kCount - 1}) EXPECT_EQ(all[size_t(k)], float(k)) << k;
    }
    kestrola::os::setTempBaseForTests({});
    EXPECT_EQ(Failures(), 0);
}

}  // namespace

namespace {

// A tail whose page file gives a read error (a folder opened in its place)
// fails the write of the sub-tree: the file never holds zeros in its place.
TEST_F(TreePaging, ATailThatCannotBeReadFailsTheWriteOfTheFile) {
    WriteLines(root["v"], VQT_NEW_BLOCK_PAGED, kCount, 1000, valueOf);
    char folder[] = "/tmp/kestrola-unreadable-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    VQBlockHeader* header = Header(root["v"]);
    auto& paging = VQPagingStore::Instance();
    paging.Drop(header);
    ASSERT_TRUE(paging.RegisterBorrowed(header, kCount, folder, 0));
    const int32_t errors = TreeCounters().nWriteErrors;
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    root["v"].Call(0, nullptr, 0, VQT_WRITE_FILE, f);
    std::fclose(f);
    EXPECT_GT(TreeCounters().nWriteErrors, errors);
    paging.Drop(header);
    paging.Register(header, kCount);
    rmdir(folder);
}

// A data file renamed after its matrix was read keeps serving the tail under
// its new name: writing a file of that name, or of a name linked to it, first
// moves the tail out, so the document keeps its values.
TEST_F(TreePaging, WritingARenamedOrLinkedDataFileFirstMovesItsTailsOut) {
    for (const bool link : {false, true}) {
        CVQVar values = root["doc"]["Axis"][0]["Values"];
        root["doc"]["Axis"][0]["Values"] = 0;
        WriteLines(values, VQT_NEW_BLOCK_PAGED, kCount, 1000, valueOf);
        const std::string name = ScratchFile("kestrola-moved");
        ASSERT_TRUE(StoreAndReadBack(root["doc"], name, "back"));
        CVQVar back = root["back"]["Axis"][0]["Values"];
        ASSERT_FALSE(VQPagingStore::Instance().BorrowedFile(Header(back)).empty());
        const std::string other = name + (link ? "-link" : "-renamed");
        ASSERT_EQ(link ? ::link(name.c_str(), other.c_str()) : std::rename(name.c_str(), other.c_str()),
                  0);
        auto& storage = VQTreeStorage::Instance();
        VQStorageFile* out = storage.OpenFile(other, VQS_WRITE);
        ASSERT_NE(out, nullptr);
        const char text[] = "another file";
        storage.ReadWrite(true, const_cast<char*>(text), 1, sizeof text, out);
        storage.Close(out);
        const std::vector<float> all = AllFloats(back);
        ASSERT_EQ(all.size(), size_t(kCount));
        for (int32_t k = 0; k < kCount; k += 997)
            ASSERT_EQ(all[size_t(k)], valueOf(k / 1000, k % 1000)) << k << (link ? " linked" : " renamed");
        root["back"] = 0;
        root["doc"] = 0;
        std::remove(name.c_str());
        std::remove(other.c_str());
    }
}

}  // namespace

namespace {

// A paged block whose first page file cannot be made (the temporary folder is
// gone): writing back a line beyond the first page fails the access, and the
// failure is counted, so no caller takes the lost line for written.
TEST_F(TreePaging, ALineThatCannotReachItsPageFileFailsTheAccess) {
    struct Case {
        const char* name;
        int32_t dims, rows, points;
    };
    for (const Case& c : {Case{"lines", 1, 0, 1000}, Case{"matrix", 2, 500, 400}}) {
        SCOPED_TRACE(c.name);
        float* block = nullptr;
        ASSERT_EQ(root[c.name].Call(VQ_FLOAT, &block, kCount, VQT_NEW_BLOCK_PAGED), kCount);
        ASSERT_TRUE(Paged(root[c.name]));
        const int32_t errors = TreeCounters().nWriteErrors;
        kestrola::os::setTempBaseForTests("/nonexistent-kestrola-folder");
        VQVectorAccess a = Access(block, VQT_NEW_BLOCK_PAGED, kCount, c.points, c.dims, c.rows);
        int32_t failed = 0;
        for (int32_t line = 0; line < kCount / c.points; ++line) {
            a.nLine = line;
            if (root[c.name].Call(0, nullptr, 0, VQT_READ_VECTOR, &a) != c.points) {
                ++failed;
                break;
            }
            for (int32_t i = 0; i < c.points; ++i) a.pBuffer[i] = 1.0f;
        }
        a.nFlags |= VQV_END;
        if (root[c.name].Call(0, nullptr, 0, VQT_READ_VECTOR, &a) != c.points) ++failed;
        kestrola::os::setTempBaseForTests({});
        root[c.name].Release(block, VQT_NEW_BLOCK_PAGED);
        EXPECT_GT(failed, 0);
        EXPECT_GT(TreeCounters().nWriteErrors, errors);
    }
}

}  // namespace

namespace {

// A page file that gives a read error (a folder opened in its place) fails the
// line access of a line beyond the first page, one-dimensional or point-major:
// the caller never takes zeros for the line.
TEST_F(TreePaging, ALineThatCannotBeReadFromItsPageFileFailsTheAccess) {
    char folder[] = "/tmp/kestrola-unreadable-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    struct Case {
        const char* name;
        int32_t dims, rows, points, line;
    };
    for (const Case& c : {Case{"lines", 1, 0, 1000, 150}, Case{"matrix", 2, 500, 400, 30}}) {
        SCOPED_TRACE(c.name);
        WriteLines(root[c.name], VQT_NEW_BLOCK_PAGED, kCount, c.points, valueOf, c.dims, c.rows);
        VQBlockHeader* header = Header(root[c.name]);
        auto& paging = VQPagingStore::Instance();
        paging.Drop(header);
        ASSERT_TRUE(paging.RegisterBorrowed(header, kCount, folder, 0));
        float* block = nullptr;
        ASSERT_EQ(root[c.name].Call(0, &block, 0, VQT_GET_BLOCK_PAGED), kCount);
        VQVectorAccess a = Access(block, VQT_GET_BLOCK_PAGED, kCount, c.points, c.dims, c.rows);
        for (const int32_t attempt : {0, 1}) {  // a failed group is not kept as read
            a.nLine = c.line;
            EXPECT_EQ(root[c.name].Call(0, nullptr, 0, VQT_READ_VECTOR, &a), 0) << attempt;
        }
        a.nFlags |= VQV_END;
        root[c.name].Call(0, nullptr, 0, VQT_READ_VECTOR, &a);
        root[c.name].Release(block, VQT_GET_BLOCK_PAGED);
        paging.Drop(header);
        paging.Register(header, kCount);
    }
    rmdir(folder);
}

}  // namespace
