/*
 * Exercises the storage layer beneath the tree through real files: opening, seeking, counted reads
 * and writes, temporary files, range copies and queued save jobs. The fixture gives each test its
 * own scratch file, but the storage object is one shared instance, so a flag raised or a job
 * queued in one test must be cleared or run before the next. Jobs gather through QueueCopy and run
 * in ProcessCopies or when their destination is closed. Outcomes are read from return values, file
 * lengths and the shared counters that the base fixture resets.
 */
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <cstdio>
#include <vector>

#include "app/core/tree/tests/tree_test_support.h"
#include "app/core/tree/tree_storage.h"
#include "platform/os/files.h"

namespace {

class TreeStorage : public TreeTest {
protected:
    void SetUp() override {
        TreeTest::SetUp();
        // The file exists and is empty from here on: opening it with "r" works at once, and a test
        // that needs it absent has to remove it first.
        name = ScratchFile("kestrola-storage");
    }
    void TearDown() override {
        std::remove(name.c_str());
        TreeTest::TearDown();
    }
    VQTreeStorage& storage = VQTreeStorage::Instance();
    std::string name;
};

TEST_F(TreeStorage, OpenModes) {
    std::remove(name.c_str());
    EXPECT_EQ(storage.Open(name, "r"), nullptr);   // reading needs an existing file
    VQStorageFile* rw = storage.Open(name, "r+");  // opens or creates
    ASSERT_TRUE(rw);
    int32_t values[3] = {1, 2, 3};
    // The result counts elements, not bytes: 3 values of 4 bytes give 3 here and a length of 12
    // below.
    EXPECT_EQ(storage.ReadWrite(true, values, 4, 3, rw), 3);
    EXPECT_EQ(storage.GetLength(rw), 12);
    EXPECT_EQ(storage.Tell(rw), 12);
    // Origin 2 counts from the end: 12 - 8 = 4, the start of the second value, so the read below
    // yields 2 and 3.
    EXPECT_EQ(storage.Seek(rw, -8, 2), 4);
    int32_t back[2] = {};
    EXPECT_EQ(storage.ReadWrite(false, back, 4, 2, rw), 2);
    EXPECT_EQ(back[1], 3);
    storage.Close(rw);
    VQStorageFile* fresh = storage.Open(name, "w");  // created anew
    EXPECT_EQ(storage.GetLength(fresh), 0);
    // A seek before the start is refused: -1, and the file stays where it was.
    EXPECT_EQ(storage.ReadWrite(true, values, 4, 2, fresh), 2);
    // Origin 1 counts from the current position, 8 after two values, so this asks for -12.
    EXPECT_EQ(storage.Seek(fresh, -20, 1), -1);
    EXPECT_EQ(storage.Seek(fresh, -1, 0), -1);
    EXPECT_EQ(storage.Tell(fresh), 8);
    storage.Close(fresh);
    EXPECT_EQ(storage.ReadWrite(false, back, 4, 1, nullptr), 0);  // no handle, nothing moves
}

TEST_F(TreeStorage, ShortReadCountsAsCorruptionOnlyWhileReadingBlocks) {
    VQStorageFile* f = storage.Open(name, "r");
    char buffer[16];
    EXPECT_EQ(storage.ReadWrite(false, buffer, 1, 16, f), 0);
    EXPECT_EQ(Corruptions(), 0);
    // The flag belongs to the shared instance, so it is raised for this one read only; left up,
    // short reads in later tests would count as corruption too.
    storage.m_nBlockReading = 1;
    storage.ReadWrite(false, buffer, 1, 16, f);
    storage.m_nBlockReading = 0;
    EXPECT_EQ(Corruptions(), 1);
    storage.Close(f);
}

TEST_F(TreeStorage, TemporaryFilesAreDeletedOnClose) {
    std::string made;
    VQStorageFile* temp = storage.OpenTemp(VQS_READ | VQS_WRITE | VQS_DELETE_ON_CLOSE, &made);
    ASSERT_TRUE(temp);
    EXPECT_NE(made.find("/KRT"), std::string::npos);
    // The name is still on disk while the file is open, so it is the close that removes it.
    EXPECT_EQ(access(made.c_str(), F_OK), 0);
    storage.Close(temp);
    EXPECT_NE(access(made.c_str(), F_OK), 0);
}

// Temporary files lie in the program's temporary folder, which the next
// start empties: one left by a run that ended abruptly does not stay for good.
TEST_F(TreeStorage, TemporaryFilesLieInTheProgramsTemporaryFolder) {
    std::string made;
    VQStorageFile* temp = storage.OpenTemp(VQS_READ | VQS_WRITE, &made);
    ASSERT_TRUE(temp);
    storage.Close(temp);
    EXPECT_EQ(std::filesystem::path(made).parent_path(), kestrola::os::applicationTempFolder());
    EXPECT_EQ(std::filesystem::path(made).parent_path().parent_path(),
              kestrola::os::privateTempFolder());
    // Opened without VQS_DELETE_ON_CLOSE, the file outlives Close and the test has to remove it.
    std::remove(made.c_str());
}

TEST_F(TreeStorage, CopyPadsAShortSourceWithZeros) {
    VQStorageFile* source = storage.Open(name, "r+");
    const char text[] = "abcdef";
    storage.ReadWrite(true, const_cast<char*>(text), 1, 6, source);
    std::string other;
    VQStorageFile* destination =
        storage.OpenTemp(VQS_READ | VQS_WRITE | VQS_DELETE_ON_CLOSE, &other);
    // From offset 2 only "cdef" is left, 4 of the 10 bytes asked for; the padding counts in the
    // result as well.
    EXPECT_EQ(storage.CopyRange(destination, 0, source->fd, 2, 1, 10), 10);
    char back[10];
    storage.Seek(destination, 0, 0);
    storage.ReadWrite(false, back, 1, 10, destination);
    EXPECT_EQ(std::string(back, 4), "cdef");
    EXPECT_EQ(back[9], 0);
    storage.Close(source);
    storage.Close(destination);
}

TEST_F(TreeStorage, StoppedSaveDiscardsTheRest) {
    VQStorageFile* destination = storage.Open(name, "w");
    for (int i = 0; i < 3; ++i) storage.QueueCopy({destination, -1, 0, -1, 1000});
    // Set before the run starts, so not even the first job may reach the file.
    std::atomic<int32_t> stop{1};
    EXPECT_FALSE(storage.ProcessCopies(&stop));
    EXPECT_EQ(storage.GetLength(destination), 0);
    EXPECT_TRUE(storage.ProcessCopies());  // nothing left over
    storage.Close(destination);
}

// A save job whose source ends early leaves the file short: running the jobs
// says so, and so does the write-error count when closing the file runs them.
TEST_F(TreeStorage, ASaveJobCutShortIsAFailure) {
    const std::string sourceName = ScratchFile("kestrola-short-source");
    for (const bool byClose : {false, true}) {
        SCOPED_TRACE(byClose ? "closing" : "running the jobs");
        VQStorageFile* source = storage.Open(sourceName, "w");
        storage.ReadWrite(true, const_cast<char*>("abcdef"), 1, 6, source);
        storage.Close(source);
        VQStorageFile* destination = storage.Open(name, "w");
        ASSERT_TRUE(destination);
        // Taken anew in each pass, since the first pass has already raised the count.
        const int32_t errors = TreeCounters().nWriteErrors;
        // Asks for 100 bytes of a file that holds 6.
        storage.QueueCopy({destination, ::open(sourceName.c_str(), O_RDONLY), 0, 100, 0});
        if (!byClose) {
            EXPECT_FALSE(storage.ProcessCopies());
        }
        // When byClose is set, the job is still queued and runs here, and the counter is what
        // shows its failure.
        storage.Close(destination);
        EXPECT_GT(TreeCounters().nWriteErrors, errors);
    }
    std::remove(sourceName.c_str());
}

TEST_F(TreeStorage, SavingReportsProgress) {
    VQStorageFile* destination = storage.Open(name, "w");
    storage.QueueCopy({destination, -1, 0, -1, 40000});
    std::vector<int32_t> seen;
    EXPECT_TRUE(storage.ProcessCopies(nullptr, [&](int32_t percent, const char* text) {
        seen.push_back(percent);
        EXPECT_STREQ(text, "Data saving.");
    }));
    // Stops the test if no progress was reported, because back() on an empty vector is undefined.
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), 100);
    EXPECT_EQ(storage.GetLength(destination), 40000);
    storage.Close(destination);
}

}  // namespace
