// Large maps in native data files: saved from their page files and opened with
// their values left in the data file, read line by line when needed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "app/core/tree/tree_storage.h"
#include "app/data/tests/document_test_support.h"

namespace {

using testdocs::DocumentsTest;
namespace fs = std::filesystem;

float valueAt(int64_t k) {
    return float((k * 2654435761u) % 100003) * 0.5f;
}

int64_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    int64_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

class PagedFileTest : public DocumentsTest {
protected:
    CVQVar values(int32_t id) const { return data(id)["Matrix"]["Axis"][0]["Values"]; }

    // A map whose values were written line by line into a paged block, as an
    // acquisition fills it; only the first `filled` lines are written.
    int32_t pagedMap(int32_t lines, int32_t points, int32_t filled = -1) {
        const int32_t id = newData();
        const CVQVar d = data(id);
        d["Type"] = "Map";
        d["Title"] = u"map";
        testdocs::setFloats(d["Matrix"]["Axis"][1]["Values"], testdocs::ramp(points, 100, 1));
        testdocs::setFloats(d["Matrix"]["Axis"][2]["Values"], testdocs::ramp(lines, 0, 1));
        const CVQVar node = values(id);
        const int32_t count = lines * points;
        void* block = nullptr;
        EXPECT_EQ(node.Call(VQ_FLOAT, &block, count, VQT_NEW_BLOCK_PAGED), count);
        int32_t linePoints = points, total = lines;
        CVQMatrixAccess access(&node, static_cast<float*>(block), VQT_NEW_BLOCK_PAGED, VQ_FLOAT,
                               &linePoints);
        for (int32_t n = 0; n < (filled < 0 ? lines : filled); ++n) {
            float* line = access.GetLine(n, nullptr, nullptr, points, &total, nullptr, nullptr);
            for (int32_t i = 0; i < points; ++i) line[i] = valueAt(int64_t(n) * points + i);
        }
        return id;
    }

    // Every value compared with what the map was filled with, line by line.
    ::testing::AssertionResult holdsTheMap(int32_t id, int32_t lines, int32_t points,
                                           int32_t filled = -1) {
        const CVQVar node = values(id);
        void* block = nullptr;
        const int32_t count = node.Call(VQ_FLOAT, &block, 0, VQT_GET_BLOCK_PAGED);
        if (count != lines * points) return ::testing::AssertionFailure() << "count " << count;
        int32_t linePoints = points, total = lines;
        CVQMatrixAccess access(&node, static_cast<float*>(block), VQT_GET_BLOCK_PAGED, VQ_FLOAT,
                               &linePoints);
        for (int32_t n = 0; n < lines; ++n) {
            const float* line =
                access.GetLine(n, nullptr, nullptr, points, &total, nullptr, nullptr);
            if (!line) return ::testing::AssertionFailure() << "no line " << n;
            for (int32_t i = 0; i < points; ++i) {
                const float expected =
                    filled >= 0 && n >= filled ? 0.f : valueAt(int64_t(n) * points + i);
                if (line[i] != expected)
                    return ::testing::AssertionFailure() << "line " << n << " point " << i;
            }
        }
        return ::testing::AssertionSuccess();
    }

    std::string pageFileOf(int32_t id) const {
        void* block = nullptr;
        values(id).Call(VQ_FLOAT, &block, 0, VQT_GET_BLOCK_PAGED);
        if (!block) return {};
        const std::string name =
            VQPagingStore::Instance().BorrowedFile(BlockHeaderOf(static_cast<uint8_t*>(block)));
        values(id).Release(block, VQT_GET_BLOCK_PAGED);
        return name;
    }

    int32_t open(const std::u16string& name) {
        int32_t id = -1;
        EXPECT_EQ(op(VQD_OPEN, 0, &id, 0, name.c_str()), S_OK);
        return id;
    }

    std::string native(const std::u16string& name) const {
        return CanonicalFileName(kestrola::os::utf16ToUtf8(name));
    }
};

TEST_F(PagedFileTest, ALargeMapSavedAndOpenedStaysPagedInItsFile) {
    const int32_t lines = 32768, points = 1024;  // 128 MiB of values
    const int64_t bytes = int64_t(lines) * points * 4;
    const int32_t id = pagedMap(lines, points);
    const auto name = file("large.k6i");
    const int64_t beforeSave = residentBytes();
    ASSERT_EQ(op(VQD_SAVE, id, nullptr, 0, name.c_str()), S_OK);
    EXPECT_GT(int64_t(fs::file_size(native(name))), bytes);
    EXPECT_TRUE(testdocs::isPaged(values(id)));  // saving did not page the map in

    const int32_t back = open(name);
    ASSERT_GT(back, 0);
    EXPECT_LT(residentBytes() - beforeSave, bytes / 8);
    EXPECT_TRUE(testdocs::isPaged(values(back)));
    EXPECT_EQ(pageFileOf(back), native(name));
    EXPECT_TRUE(holdsTheMap(back, lines, points));
    EXPECT_LT(residentBytes() - beforeSave, bytes / 8);  // read line by line, not paged in
}

TEST_F(PagedFileTest, ACompressedMapStaysPagedInItsDecodedBody) {
    const int32_t lines = 200, points = 1024;
    const int32_t id = pagedMap(lines, points);
    const auto name = file("packed.k6i");
    ASSERT_EQ(op(VQD_SAVE, id, nullptr, VQ_SAVE_COMPRESSED, name.c_str()), S_OK);
    const int32_t back = open(name);
    ASSERT_GT(back, 0);
    EXPECT_TRUE(testdocs::isPaged(values(back)));
    EXPECT_NE(pageFileOf(back), "");
    EXPECT_NE(pageFileOf(back), native(name));
    EXPECT_TRUE(holdsTheMap(back, lines, points));
}

// An acquisition that stopped early leaves the page file shorter than the
// map: the lines never written are zeros in the data file too.
TEST_F(PagedFileTest, APartlyFilledMapKeepsItsUnwrittenLinesAsZeros) {
    const int32_t lines = 200, points = 1024, filled = 90;
    const int32_t id = pagedMap(lines, points, filled);
    data(id)["Temp"]["MaxRow"] = filled - 1;
    for (int32_t flags : {0, VQ_SAVE_COMPRESSED}) {
        const auto name = file(flags ? "partly.packed.k6i" : "partly.k6i");
        ASSERT_EQ(op(VQD_SAVE, id, nullptr, flags, name.c_str()), S_OK);
        const int32_t back = open(name);
        ASSERT_GT(back, 0);
        EXPECT_TRUE(holdsTheMap(back, lines, points, filled)) << flags;
    }
}

// Pages that live in a data file stay right whatever is written to that file
// later: a new save replaces the file by another one, an appended record
// leaves its bytes alone.
TEST_F(PagedFileTest, WritingTheFileAMapIsPagedFromKeepsItsValues) {
    const int32_t lines = 300, points = 512;
    const auto name = file("shared.k6i");
    ASSERT_EQ(op(VQD_SAVE, pagedMap(lines, points), nullptr, 0, name.c_str()), S_OK);
    const int32_t opened = open(name);
    ASSERT_EQ(pageFileOf(opened), native(name));

    const int32_t other = newSpectrum(64, "other");
    ASSERT_EQ(op(VQD_SAVE, other, nullptr, 0, name.c_str()), S_OK);
    EXPECT_TRUE(holdsTheMap(opened, lines, points));
    ASSERT_EQ(docs->SaveData(other, data(other), VQD_SAVE, 0, name.c_str(), ctx, true), S_OK);
    EXPECT_TRUE(holdsTheMap(opened, lines, points));

    // The opened map saved over its own file, and again elsewhere.
    ASSERT_EQ(op(VQD_SAVE, opened, nullptr, 0, name.c_str()), S_OK);
    EXPECT_TRUE(holdsTheMap(opened, lines, points));
    const auto copy = file("copy.k6i");
    ASSERT_EQ(op(VQD_SAVE, opened, nullptr, 0, copy.c_str()), S_OK);
    for (const auto& saved : {name, copy}) {
        const int32_t back = open(saved);
        ASSERT_GT(back, 0);
        EXPECT_TRUE(holdsTheMap(back, lines, points));
    }
}

// A change to a map paged from its data file goes to a page of its own; the
// file and the documents opened from it keep their values.
TEST_F(PagedFileTest, ChangingAMapPagedFromAFileLeavesTheFileAlone) {
    const int32_t lines = 300, points = 512;
    const auto name = file("edited.k6i");
    ASSERT_EQ(op(VQD_SAVE, pagedMap(lines, points), nullptr, 0, name.c_str()), S_OK);
    const int32_t edited = open(name), untouched = open(name);
    {
        const CVQVar node = values(edited);
        void* block = nullptr;
        const int32_t count = node.Call(VQ_FLOAT, &block, 0, VQT_EDIT_BLOCK_PAGED);
        int32_t linePoints = points, total = count / points;
        CVQMatrixAccess access(&node, static_cast<float*>(block), VQT_EDIT_BLOCK_PAGED, VQ_FLOAT,
                               &linePoints);
        float* line = access.GetLine(lines - 1, nullptr, nullptr, points, &total, nullptr, nullptr);
        ASSERT_NE(line, nullptr);
        line[0] = -7;
    }
    EXPECT_EQ(testdocs::pagedFloatsOf(values(edited), points)[size_t(lines - 1) * points], -7);
    EXPECT_TRUE(holdsTheMap(untouched, lines, points));
    EXPECT_TRUE(holdsTheMap(open(name), lines, points));
}

// The user stops a save while the paged tail is being copied: the save fails
// and the last good copy of the file stays.
TEST_F(PagedFileTest, AStopWhileTheTailIsCopiedKeepsTheLastGoodFile) {
    struct StopWhileSaving : IVQDocumentHost {
        std::atomic<uint32_t> stop{0};
        std::vector<std::string> phases;
        void Progress(const VQDataContext&, int32_t, int32_t, const char* text) override {
            if (std::string(text) == "Data saving.") stop = 1;
        }
        void Announce(const VQDataContext&, int32_t, int32_t*, const char*, const char16_t*,
                      const char* phase) override {
            phases.push_back(phase);
        }
    } host;
    const int32_t lines = 2000, points = 1024;
    const int32_t id = pagedMap(lines, points);
    const auto name = file("stopped.k6i");
    const int32_t small = newSpectrum(16, "small");
    ASSERT_EQ(op(VQD_SAVE, small, nullptr, 0, name.c_str()), S_OK);
    const auto good = fs::file_size(native(name));
    docs->SetHost(&host);
    ctx.stopWord = &host.stop;
    EXPECT_EQ(op(VQD_SAVE, id, nullptr, 0, name.c_str()), E_FAIL);
    docs->SetHost(nullptr);
    ctx.stopWord = nullptr;
    EXPECT_EQ(host.phases, (std::vector<std::string>{"Start", "Stop"}));
    EXPECT_EQ(fs::file_size(native(name)), good);
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_EQ(entry.path().filename(), "stopped.k6i");  // no temporary file left
    EXPECT_FALSE(data(id)["File"].Exists());
}

}  // namespace
