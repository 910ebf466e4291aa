#include "platform/os/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/os/save_status.h"
#include "platform/os/testing/scratch_folder.h"

using namespace kestrola::os;
using kestrola::testing::ScratchFolder;
namespace fs = std::filesystem;

namespace {

size_t entriesIn(const fs::path& folder) {
    return static_cast<size_t>(std::distance(fs::directory_iterator(folder), {}));
}

}  // namespace

TEST(AtomicReplace, WritesNewAndReplacesOldFiles) {
    ScratchFolder dir;
    const fs::path target = dir / "VQSetup.ini";
    ASSERT_TRUE(replaceFileAtomically(target, "first"));
    EXPECT_EQ(ScratchFolder::read(target), "first");
    ::chmod(target.c_str(), 0640);
    ASSERT_TRUE(writeWholeFile(target, "second"));
    EXPECT_EQ(ScratchFolder::read(target), "second");
    struct stat st {};
    ::stat(target.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "permissions of the replaced file are kept";
    EXPECT_EQ(entriesIn(dir.path()), 1u) << "no temporary file is left";
}

TEST(AtomicReplace, FailedCommitLeavesOldFileAndNoTemporary) {
    ScratchFolder dir;
    const fs::path target = dir / "VQConfig.ini";
    ScratchFolder::write(target, "old content");
    injectAtomicCommitFailuresForTests(1);
    const IoStatus s = replaceFileAtomically(target, "new content");
    EXPECT_FALSE(s);
    EXPECT_NE(s.message.find("VQConfig.ini"), std::string::npos) << s.message;
    EXPECT_EQ(ScratchFolder::read(target), "old content");
    EXPECT_EQ(entriesIn(dir.path()), 1u);
    EXPECT_TRUE(replaceFileAtomically(target, "new content")) << "the fault was used up";
}

TEST(AtomicReplace, ErrorsAreReportedNotSwallowed) {
    ScratchFolder dir;
    EXPECT_FALSE(replaceFileAtomically(dir / "missing/sub/file.ini", "x"));
    fs::create_directory(dir / "folder");
    EXPECT_FALSE(replaceFileAtomically(dir / "folder", "x"));
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
}

TEST(AtomicReplace, AbandonedWriterRemovesItsTemporary) {
    ScratchFolder dir;
    const fs::path target = dir / "a.bin";
    ScratchFolder::write(target, "keep");
    {
        AtomicFileWriter writer;
        ASSERT_TRUE(writer.open(target));
        ASSERT_TRUE(writer.write("partial"));
        EXPECT_TRUE(fs::exists(writer.temporaryPath()));
    }
    EXPECT_EQ(ScratchFolder::read(target), "keep");
    EXPECT_EQ(entriesIn(dir.path()), 1u);
}

// A killed writer leaves its twin behind: the next save of the same target
// removes it, while a twin a live writer holds and twins of other targets stay.
TEST(AtomicReplace, StaleTemporaryOfAKilledSaveIsRemovedAtTheNextSave) {
    ScratchFolder dir;
    const fs::path target = dir / "map.xml";
    ScratchFolder::write(target, "old");
    const fs::path stale = dir / ".map.xml.k1ll3dabcd.tmp";
    const fs::path otherTarget = dir / ".other.xml.k1ll3dabcd.tmp";
    const fs::path notATwin = dir / ".map.xml.notmine.tmp";
    for (const fs::path& p : {stale, otherTarget, notATwin}) ScratchFolder::write(p, "cut");

    AtomicFileWriter live;
    ASSERT_TRUE(live.open(target));
    ASSERT_TRUE(live.write("half"));
    EXPECT_FALSE(fs::exists(stale));
    ASSERT_TRUE(replaceFileAtomically(target, "new"));
    EXPECT_TRUE(fs::exists(live.temporaryPath())) << "a writer at work keeps its twin";
    EXPECT_TRUE(fs::exists(otherTarget));
    EXPECT_TRUE(fs::exists(notATwin));
    EXPECT_EQ(ScratchFolder::read(target), "new");
    ASSERT_TRUE(live.commit()) << "the live writer still finishes";
    EXPECT_EQ(ScratchFolder::read(target), "half");
    EXPECT_EQ(entriesIn(dir.path()), 3u);
}

// What a failed save tells: the errno becomes a status code that crosses
// module calls, and the code gives the words the user reads.
TEST(AtomicReplace, FailureReasonsTravelAsCodes) {
    struct Case {
        int err;
        const char* reason;
    };
    for (const Case& c : {Case{EACCES, "permission denied"}, Case{EROFS, "permission denied"},
                          Case{ENOSPC, "disk full"}, Case{EFBIG, "disk full"},
                          Case{EDQUOT, "disk full"}, Case{ENOENT, "the folder does not exist"},
                          Case{EISDIR, "a folder has that name"}, Case{EIO, ""}}) {
        const HRESULT code = saveFailureCodeOfErrno(c.err);
        EXPECT_TRUE(FAILED(code)) << c.err;
        EXPECT_EQ(saveFailureReason(code), c.reason) << c.err;
    }
    EXPECT_EQ(saveFailureCode(IoStatus::success()), S_OK);
    ScratchFolder dir;
    fs::create_directory(dir / "folder");
    EXPECT_EQ(saveFailureReason(saveFailureCode(replaceFileAtomically(dir / "folder", "x"))),
              "a folder has that name");
    EXPECT_EQ(saveFailureReason(saveFailureCode(replaceFileAtomically(dir / "no/file", "x"))),
              "the folder does not exist");
}

TEST(AtomicReplace, WritesThroughSymbolicLinks) {
    ScratchFolder dir;
    ScratchFolder::write(dir / "real.ini", "a");
    fs::create_symlink(dir / "real.ini", dir / "link.ini");
    ASSERT_TRUE(replaceFileAtomically(dir / "link.ini", "b"));
    EXPECT_TRUE(fs::is_symlink(dir / "link.ini"));
    EXPECT_EQ(ScratchFolder::read(dir / "real.ini"), "b");
}

TEST(FileIo, PositionedReadWriteBeyondFourGigabytes) {
    ScratchFolder dir;
    File f;
    ASSERT_TRUE(f.open(dir / "big.dat", OpenMode::readWrite | OpenMode::create));
    const uint64_t far = (uint64_t{1} << 32) + 10;  // sparse, so cheap
    ASSERT_TRUE(f.writeAt(far, "tail", 4));
    uint64_t size = 0;
    ASSERT_TRUE(f.size(size));
    EXPECT_EQ(size, far + 4);
    char buf[8] = {};
    size_t done = 0;
    ASSERT_TRUE(f.readAt(far, buf, sizeof buf, done));
    EXPECT_EQ(done, 4u);
    EXPECT_EQ(std::string(buf, done), "tail");
    ASSERT_TRUE(f.truncate(2));
    ASSERT_TRUE(f.size(size));
    EXPECT_EQ(size, 2u);
}

TEST(FileIo, OpenErrorsCarryTheReason) {
    ScratchFolder dir;
    File f;
    const IoStatus missing = f.open(dir / "nope.txt", OpenMode::read);
    EXPECT_FALSE(missing);
    EXPECT_EQ(missing.error, ENOENT);
    EXPECT_NE(missing.message.find("nope.txt"), std::string::npos);
    ScratchFolder::write(dir / "there.txt", "x");
    EXPECT_EQ(f.open(dir / "there.txt", OpenMode::create | OpenMode::exclusive).error, EEXIST);
    std::string bytes = "junk";
    EXPECT_FALSE(readWholeFile(dir / "nope.txt", bytes));
    EXPECT_TRUE(bytes.empty());
}

TEST(TempFiles, PrivateFolderAndOwnFilesOnly) {
    ScratchFolder base;
    setTempBaseForTests(base.path());
    const fs::path folder = privateTempFolder();
    struct stat st {};
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    File a, b;
    ASSERT_TRUE(createTempFile("job", ".tmp", a));
    ASSERT_TRUE(createTempFile("job", ".tmp", b));
    EXPECT_NE(a.path(), b.path());
    EXPECT_EQ(a.path().parent_path(), folder);

    ScratchFolder::write(folder / "foreign.tmp", "not ours");
    EXPECT_FALSE(removeTempFile(folder / "foreign.tmp"));
    EXPECT_TRUE(fs::exists(folder / "foreign.tmp"));
    EXPECT_TRUE(removeTempFile(a.path()));
    EXPECT_FALSE(fs::exists(a.path()));
    removeAllTempFiles();
    EXPECT_FALSE(fs::exists(b.path()));

    ::chmod(folder.c_str(), 0755);
    EXPECT_THROW(privateTempFolder(), std::runtime_error) << "a folder open to others is refused";
    fs::remove_all(folder);
    fs::create_directory_symlink(base.path(), folder);
    EXPECT_THROW(privateTempFolder(), std::runtime_error) << "a link is not our folder";
    setTempBaseForTests({});
}
